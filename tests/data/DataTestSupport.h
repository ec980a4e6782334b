// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small helpers shared by the data tests: files under a QTemporaryDir, text
// in the encodings the readers accept.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringEncoder>

namespace kpl27::test {

inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write test file %s", qPrintable(path));
}

inline QByteArray readBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

inline QByteArray utf16le(const QString &text)
{
    QStringEncoder enc(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    return enc.encode(text);
}

inline QByteArray utf16be(const QString &text)
{
    QStringEncoder enc(QStringEncoder::Utf16BE, QStringEncoder::Flag::WriteBom);
    return enc.encode(text);
}

// The text of a file written as UTF-16 LE with BOM; empty when it is not.
inline QString fromUtf16leWithBom(const QByteArray &bytes)
{
    if (bytes.size() < 2 || quint8(bytes[0]) != 0xFF || quint8(bytes[1]) != 0xFE || bytes.size() % 2)
        return {};
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
}

}  // namespace kpl27::test
