// SPDX-License-Identifier: GPL-3.0-or-later
#include "XmlUtil.h"

#include "CodePage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace kpl27 {

// A linear scan in document order, so among children with the same name the first one wins. The
// pointer does not own the child and stays valid only while this element lives.
const TXmlElement *TXmlElement::Child(const QString &name) const
{
    for (const auto &c : Children)
        if (c->Name == name)
            return c.get();
    return nullptr;
}

namespace {

// The encoding named in the XML declaration of 8-bit text
// (<?xml version="1.0" encoding="GBK"?>); empty when there is none.
QByteArray DeclaredEncoding(const QByteArray &bytes, qsizetype skip)
{
    // skip is the count of bytes already taken by a byte-order mark; the declaration must start
    // right after it.
    const QByteArrayView head = QByteArrayView(bytes).sliced(skip);
    if (!head.startsWith("<?xml"))
        return {};
    const qsizetype end = head.indexOf("?>");
    // Without a closing "?>", only the first 200 bytes are searched, so an unterminated
    // declaration cannot pull the whole file into the search.
    const QByteArrayView decl = head.first(end < 0 ? std::min<qsizetype>(head.size(), 200) : end);
    // This takes the first "encoding" in the declaration, and i starts past its 8 letters.
    // Example: `encoding = 'GBK'`: spaces skipped, '=' found, spaces skipped, quote ' taken,
    // closing ' found, so "GBK" is returned.
    const qsizetype at = decl.indexOf("encoding");
    if (at < 0)
        return {};
    qsizetype i = at + 8;
    const auto skipSpace = [&] {
        while (i < decl.size() && (decl[i] == ' ' || decl[i] == '\t' || decl[i] == '\r' || decl[i] == '\n'))
            ++i;
    };
    skipSpace();
    if (i >= decl.size() || decl[i] != '=')
        return {};
    ++i;
    skipSpace();
    if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\''))
        return {};
    // Either quote character is accepted, and the value ends at the next occurrence of that same
    // character.
    const char quote = decl[i++];
    const qsizetype close = decl.indexOf(quote, i);
    if (close < 0)
        return {};
    // trimmed() turns a value written as " GBK " into "GBK".
    return decl.sliced(i, close - i).toByteArray().trimmed();
}

// Names under which the program's files and older tools declare UTF-8 or
// UTF-16. 8-bit text carrying one of them is read as UTF-8, as it always was.
bool IsUnicodeName(const QByteArray &name)
{
    // The comparison ignores case, so "UTF-8" and "Unicode" match after toLower.
    const QByteArray n = name.toLower();
    return n == "utf-8" || n == "utf8" || n == "unicode" || n == "utf-16" || n == "utf-16le" || n == "utf-16be"
           || n == "ucs-2" || n == "iso-10646-ucs-2";
}

}  // namespace

QString DecodeXmlBytes(const QByteArray &bytes)
{
    QStringDecoder::Encoding enc = QStringDecoder::Utf8;
    qsizetype skip = 0;
    // Past the end, b returns 0x100, which no byte can equal. Input of 0, 1 or 2 bytes therefore
    // fails every mark test below and reaches the declaration branch.
    const auto b = [&](int i) { return i < bytes.size() ? quint8(bytes[i]) : 0x100; };
    if (b(0) == 0xFF && b(1) == 0xFE) {
        enc = QStringDecoder::Utf16LE;
        skip = 2;
    } else if (b(0) == 0xFE && b(1) == 0xFF) {
        enc = QStringDecoder::Utf16BE;
        skip = 2;
    } else if (b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) {
        skip = 3;
    } else if (b(0) == '<' && b(1) == 0) {
        enc = QStringDecoder::Utf16LE;
    } else if (b(0) == 0 && b(1) == '<') {
        enc = QStringDecoder::Utf16BE;
    } else {
        // No byte-order mark: 8-bit text in the encoding its declaration
        // names (files written by Windows tools in GBK, windows-1251, ...).
        const QByteArray declared = DeclaredEncoding(bytes, skip);
        // A declaration naming UTF-8 or any UTF-16 name in 8-bit text, or no declaration at all,
        // falls through to UTF-8 decoding below.
        if (skip == 0 && !declared.isEmpty() && !IsUnicodeName(declared)) {
            if (!CodePageKnown(declared))
                throw EFileError(QStringLiteral("The file declares the encoding \"%1\", which this system does not know.")
                                     .arg(QString::fromLatin1(declared.left(40))));
            bool valid = false;
            // The whole byte array, declaration included, is decoded in the declared code page,
            // and the result is returned directly.
            QString text = DecodeCodePage(declared, bytes, &valid);
            if (!valid)
                throw EFileError(QStringLiteral("The file is not valid %1 text.").arg(QString::fromLatin1(declared)));
            return text;
        }
    }
    // Stateless: the decoder keeps nothing between calls, so hasError() reports only invalid
    // sequences in this one decode.
    QStringDecoder dec(enc, QStringDecoder::Flag::Stateless);
    QString text = dec.decode(QByteArrayView(bytes).sliced(skip));
    // For UTF-16, an odd number of bytes after the mark is refused even when the decoder reports
    // no error. Example: FF FE followed by 5 bytes.
    if (dec.hasError() || ((enc != QStringDecoder::Utf8) && (bytes.size() - skip) % 2 != 0))
        throw EFileError(enc == QStringDecoder::Utf8
                             ? QStringLiteral("The file is not valid UTF-8 text.")
                             : QStringLiteral("The file is not valid UTF-16 text."));
    return text;
}

namespace {

[[noreturn]] void throwParseError(const QXmlStreamReader &r, const QString &what)
{
    throw EFileError(QStringLiteral("%1 (line %2, column %3)")
                         .arg(what)
                         .arg(r.lineNumber())
                         .arg(r.columnNumber()));
}

}  // namespace

std::unique_ptr<TXmlElement> ParseXmlBytes(const QByteArray &bytes)
{
    const QString text = DecodeXmlBytes(bytes);
    // Reading from a QString locks the encoding: the declaration's
    // encoding="Unicode" is not looked at again.
    QXmlStreamReader r(text);
    r.setNamespaceProcessing(false);

    std::unique_ptr<TXmlElement> root;
    std::vector<TXmlElement *> stack;
    // This counts start tags across the whole document, not per level.
    int elements = 0;
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::DTD:
            // throwParseError never returns, so these cases need no break. Refusing the DTD means
            // no entity can be declared.
            throwParseError(r, QStringLiteral("Document type declarations are not allowed"));
        case QXmlStreamReader::EntityReference:
            throwParseError(r, QStringLiteral("Entity references are not allowed"));
        case QXmlStreamReader::StartElement: {
            if (++elements > MaxXmlElements)
                throwParseError(r, QStringLiteral("Too many elements"));
            // stack.size() is the number of open ancestors. With MaxXmlDepth 32, an element at a
            // 33rd level of nesting is refused.
            if (int(stack.size()) >= MaxXmlDepth)
                throwParseError(r, QStringLiteral("Elements nested too deeply"));
            auto e = std::make_unique<TXmlElement>();
            e->Name = r.qualifiedName().toString();
            e->Attributes = r.attributes();
            e->Line = r.lineNumber();
            for (const QXmlStreamAttribute &a : e->Attributes)
                if (a.value().size() > MaxXmlValueLength)
                    throwParseError(r, QStringLiteral("Attribute value too long"));
            // raw is taken before the move empties e. The stack holds non-owning pointers into the
            // tree that root owns.
            TXmlElement *raw = e.get();
            if (stack.empty())
                root = std::move(e);
            else
                stack.back()->Children.push_back(std::move(e));
            stack.push_back(raw);
            break;
        }
        case QXmlStreamReader::EndElement:
            if (!stack.empty())
                stack.pop_back();
            break;
        case QXmlStreamReader::Characters:
            // Character runs that are only whitespace, such as indentation, are dropped. Other
            // runs are appended, so in "a<b/>c" the outer element gets the text "ac".
            if (!stack.empty() && !r.isWhitespace()) {
                TXmlElement *e = stack.back();
                // The limit applies to the accumulated text of the element, not to each run.
                if (e->Text.size() + r.text().size() > MaxXmlValueLength)
                    throwParseError(r, QStringLiteral("Text too long"));
                e->Text += r.text();
            }
            break;
        default:
            break;
        }
    }
    // A reader error ends the loop through atEnd(), so it is checked only here.
    if (r.hasError())
        throwParseError(r, r.errorString());
    // root stays null when no start element was read.
    if (!root)
        throw EFileError(QStringLiteral("The file holds no XML element."));
    return root;
}

std::unique_ptr<TXmlElement> ReadXmlFile(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EFileError(QStringLiteral("Cannot open %1: %2").arg(fileName, f.errorString()));
    // For a regular file, the size is checked before anything is read.
    if (f.size() > MaxXmlFileSize)
        throw EFileError(QStringLiteral("%1 is too large (%2 bytes) to be a file of this program.")
                             .arg(fileName)
                             .arg(f.size()));
    // A regular file is read at its size; one whose size is not known in
    // advance (a pipe, a device) in pieces, one byte past the limit at most.
    QByteArray bytes;
    // A reported size of 0 is read in pieces as well, so such a file is read rather than taken as
    // empty.
    if (f.isSequential() || f.size() == 0) {
        // Reading stops after the first piece that takes the total past the limit, so bytes holds
        // at most MaxXmlFileSize plus one 64 KiB piece.
        while (bytes.size() <= MaxXmlFileSize) {
            const QByteArray piece = f.read(64 * 1024);
            if (piece.isEmpty())
                break;
            bytes += piece;
        }
    } else {
        // A short read is not caught by the size; f.error() is checked below.
        bytes = f.read(f.size());
    }
    // This catches input that grew past the limit while being read in pieces.
    if (bytes.size() > MaxXmlFileSize)
        throw EFileError(QStringLiteral("%1 is too large to be a file of this program.").arg(fileName));
    if (f.error() != QFileDevice::NoError)
        throw EFileError(QStringLiteral("Cannot read %1: %2").arg(fileName, f.errorString()));
    return ParseXmlBytes(bytes);
}

void CheckReadableFile(const QString &fileName)
{
    const QFileInfo info(fileName);
    if (!info.exists())
        throw EFileError(QStringLiteral("Cannot read %1: there is no such file.").arg(fileName));
    if (info.isDir())
        throw EFileError(QStringLiteral("Cannot read %1: it is a folder, not a file.").arg(fileName));
    // A pipe would block the reader, a device give endless or no bytes.
    if (!info.isFile())
        throw EFileError(QStringLiteral("Cannot read %1: it is a device or a pipe, not a file.").arg(fileName));
    // Opening tests permission to read; f closes the file when it goes out of scope.
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EFileError(QStringLiteral("Cannot read %1: %2").arg(fileName, f.errorString()));
}

QString WritableFileFault(const QString &fileName)
{
    if (fileName.isEmpty())
        return QStringLiteral("No file name given.");
    const QFileInfo info(fileName);
    // A folder gets its own message before the device-or-pipe test, which would also match it.
    if (info.isDir())
        return QStringLiteral("Cannot write %1: it is a folder, not a file.").arg(fileName);
    if (info.exists() && !info.isFile())
        return QStringLiteral("Cannot write %1: it is a device or a pipe, not a file.").arg(fileName);
    // absoluteDir() resolves a relative name against the current directory.
    if (!info.absoluteDir().exists())
        return QStringLiteral("Cannot write %1: the folder %2 does not exist.").arg(fileName, info.path());
    // The writer replaces the file through a temporary one beside it: so is
    // the test, and the temporary file goes again.
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly))
        return QStringLiteral("Cannot write %1: %2").arg(fileName, f.errorString());
    // Cancelling removes the temporary file, and the target file is never touched.
    f.cancelWriting();
    return {};
}

QString XmlSafeText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += c;
            out += text[++i];
        } else if (c.isSurrogate()) {
            continue;
        } else if ((u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D) || u == 0xFFFE || u == 0xFFFF) {
            continue;
        } else {
            out += c;
        }
    }
    return out;
}

void WriteXmlAttribute(QXmlStreamWriter &w, const QString &name, const QString &value)
{
    w.writeAttribute(name, XmlSafeText(value));
}

void WriteXmlElement(QXmlStreamWriter &w, const TXmlElement &e)
{
    w.writeStartElement(e.Name);
    for (const QXmlStreamAttribute &a : e.Attributes)
        WriteXmlAttribute(w, a.qualifiedName().toString(), a.value().toString());
    // Text is written before the children, so text that sat between children comes out ahead of
    // the first child.
    if (!e.Text.isEmpty())
        w.writeCharacters(XmlSafeText(e.Text));
    for (const auto &c : e.Children)
        WriteXmlElement(w, *c);
    w.writeEndElement();
}

void SaveXmlFile(const QString &fileName, TXmlFileEncoding encoding,
                 const std::function<void(QXmlStreamWriter &)> &body)
{
    QString text;
    {
        // The writer targets a QString, so it encodes nothing itself; the bytes are produced
        // below.
        QXmlStreamWriter w(&text);
        w.setAutoFormatting(true);
        w.setAutoFormattingIndent(2);
        body(w);
        w.writeEndDocument();
        if (w.hasError())
            throw EFileError(QStringLiteral("Cannot write %1: the data holds characters XML cannot carry.")
                                 .arg(fileName));
    }
    // QXmlStreamWriter writes no encoding into a string; the declaration is ours.
    const QString decl = encoding == TXmlFileEncoding::Utf16LE
                             ? QStringLiteral("<?xml version=\"1.0\" encoding=\"Unicode\"?>")
                             : QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    // Leading line feeds are removed so that exactly one line break follows the declaration added
    // next.
    while (!text.isEmpty() && text.front() == u'\n')
        text.remove(0, 1);
    text = decl + u'\n' + text;
    if (!text.endsWith(u'\n'))
        text += u'\n';
    // Line feeds only occur between elements: the writer escapes them in values.
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));

    QByteArray bytes;
    if (encoding == TXmlFileEncoding::Utf16LE) {
        // WriteBom puts FF FE first, which is the mark DecodeXmlBytes recognises for UTF-16 LE.
        QStringEncoder enc(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
        bytes = enc.encode(text);
    } else {
        bytes = text.toUtf8();
    }

    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly))
        throw EFileError(QStringLiteral("Cannot write %1: %2").arg(fileName, f.errorString()));
    // Flushed here and checked: commit() of Qt 6.4 reports success even when
    // its own final flush wrote only part of the data (a full disk).
    if (f.write(bytes) != bytes.size() || !f.flush()) {
        // The error text is taken before cancelWriting(), which could replace it.
        const QString why = f.errorString();
        f.cancelWriting();
        throw EFileError(QStringLiteral("Cannot write %1: %2").arg(fileName, why));
    }
    // commit() puts the temporary file in place of the target; if it fails, the old file stays as
    // it was.
    if (!f.commit())
        throw EFileError(QStringLiteral("Cannot write %1: %2").arg(fileName, f.errorString()));
}

}  // namespace kpl27
