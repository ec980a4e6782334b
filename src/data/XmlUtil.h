// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// XML files of the program: reading a whole file into a small element tree
// (encoding from the byte-order mark, else the declared one, else UTF-8;
// document type declarations refused, so no entity is ever declared or
// resolved), and writing a file through QSaveFile in UTF-16 LE with BOM
// (device and card list files) or UTF-8 (Config.xml).

#include "MessageError.h"

#include <QByteArray>
#include <QString>
#include <QXmlStreamAttributes>

#include <functional>
#include <memory>
#include <vector>

class QXmlStreamWriter;

namespace kpl27 {

// A file could not be read, written or understood. Message() is the text
// meant for the user ("Invalid file", the parser's message, a write error).
class EFileError : public EMessageError {
public:
    using EMessageError::EMessageError;
};

// Limits that keep a hostile or damaged file from exhausting memory. The
// program's own files stay far below them (a 1000-card list is ~100 KB).
constexpr qint64 MaxXmlFileSize = 8 * 1024 * 1024;
constexpr int MaxXmlDepth = 32;
constexpr int MaxXmlElements = 100000;
constexpr int MaxXmlValueLength = 64 * 1024;  // characters of one attribute value or text

struct TXmlElement {
    QString Name;
    QXmlStreamAttributes Attributes;
    QString Text;  // the element's own character data, concatenated
    qint64 Line = 0;  // the line of its start tag in the file (from 1)
    std::vector<std::unique_ptr<TXmlElement>> Children;

    // The first child element named name (case-sensitive); nullptr when none.
    const TXmlElement *Child(const QString &name) const;
    bool HasAttribute(const QString &name) const { return Attributes.hasAttribute(name); }
    // The attribute's value; empty text when it is absent.
    QString Attribute(const QString &name) const { return Attributes.value(name).toString(); }
};

// Bytes to text: UTF-16 LE/BE by their byte-order mark (or a leading '<' in
// either byte order); without a BOM, the 8-bit encoding the XML declaration
// names (encoding="GBK", "windows-1251", ...); UTF-8 otherwise (with or
// without its BOM, or when the declaration names UTF-8 or UTF-16/"Unicode").
// Throws EFileError when the declared encoding is unknown or the bytes are
// not valid text in their encoding.
QString DecodeXmlBytes(const QByteArray &bytes);

// Parses a whole document; returns its document element. Throws EFileError
// with the parser's message (and position) when the document is not
// well-formed, holds a DTD, or exceeds the limits above.
std::unique_ptr<TXmlElement> ParseXmlBytes(const QByteArray &bytes);

// Reads and parses a whole file. Throws EFileError when it cannot be read,
// is larger than MaxXmlFileSize, or does not parse.
std::unique_ptr<TXmlElement> ReadXmlFile(const QString &fileName);

// A file that is to be read: throws EFileError naming the file and the
// reason when there is no such file, when it is a folder, a device or a
// pipe rather than a regular file, or when it cannot be opened for reading.
// "Could not read" is never taken for "empty".
void CheckReadableFile(const QString &fileName);
// A file that is to be written later: why it could not be ("Cannot write
// nosuchdir/cards.acd: the folder nosuchdir does not exist"), empty when it
// can. Tries a temporary file beside it and leaves an existing file as it was.
QString WritableFileFault(const QString &fileName);

enum class TXmlFileEncoding {
    Utf16LE,  // BOM FF FE, declaration encoding="Unicode"
    Utf8,     // no BOM, declaration encoding="UTF-8"
};

// Writes a document: the XML declaration, then whatever body writes
// (indented, one element per line, CR LF line ends), encoded as asked, to
// fileName through QSaveFile, so that a failed write leaves the old file as
// it was. Throws EFileError naming the file and the reason.
void SaveXmlFile(const QString &fileName, TXmlFileEncoding encoding,
                 const std::function<void(QXmlStreamWriter &)> &body);

// Attribute values as XML 1.0 can carry them: characters that no XML
// document may contain (C0 controls other than tab, LF and CR, lone
// surrogates, U+FFFE and U+FFFF) are left out.
QString XmlSafeText(const QString &text);
void WriteXmlAttribute(QXmlStreamWriter &w, const QString &name, const QString &value);
// Writes an element that was read, with its attributes, text and children,
// so that a file can carry back what this program does not understand.
void WriteXmlElement(QXmlStreamWriter &w, const TXmlElement &e);

}  // namespace kpl27
