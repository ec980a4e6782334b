// SPDX-License-Identifier: GPL-3.0-or-later
#include "CodePageQt.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>

namespace kpl27 {

namespace {
// Text conversion through Qt's own converters. Each call builds a fresh stateless encoder or
// decoder from the name, so no state carries from one call to the next. Results go back through
// optional flags, which Report sets only when the caller passed one. An empty or unknown name
// gives empty output and a false flag.
void Report(bool *flag, bool value)
{
    if (flag)
        *flag = value;
}
}  // namespace

bool QtCodePageKnown(const QByteArray &name)
{
    return !name.isEmpty() && QStringEncoder(name.constData()).isValid();
}

QString QtDecodeCodePage(const QByteArray &name, const QByteArray &bytes, bool *valid)
{
    QStringDecoder dec(name.constData(), QStringDecoder::Flag::Stateless);
    if (name.isEmpty() || !dec.isValid()) {
        Report(valid, false);
        return {};
    }
    QString text = dec.decode(bytes);
    Report(valid, !dec.hasError());
    return text;
}

QByteArray QtEncodeCodePage(const QByteArray &name, const QString &text, bool *lossless)
{
    QStringEncoder enc(name.constData(), QStringEncoder::Flag::Stateless);
    if (name.isEmpty() || !enc.isValid()) {
        Report(lossless, false);
        return {};
    }
    QByteArray bytes = enc.encode(text);
    // Qt's own Latin-1 encoder writes "?" for what it cannot hold without
    // reporting it.
    const bool latin1 = QStringConverter::encodingForName(name.constData()) == QStringConverter::Latin1;
    // The whole text is scanned because Qt's Latin-1 encoder does not flag loss itself; any code
    // unit above 0xFF cannot fit in one Latin-1 byte.
    const bool beyondLatin1 = std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() > 0xFF; });
    Report(lossless, !enc.hasError() && !(latin1 && beyondLatin1));
    return bytes;
}

}  // namespace kpl27
