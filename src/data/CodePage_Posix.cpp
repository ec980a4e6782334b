#include "CodePage.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace kpl27 {

namespace {
void Report(bool *flag, bool value)
{
    if (flag)
        *flag = value;
}
qsizetype FirstBeyondLatin1(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i].unicode() > 0xFF)
            return i;
    return -1;
}
}  // namespace

bool CodePageKnown(const QByteArray &name)
{
    return !name.isEmpty() && QStringEncoder(name.constData()).isValid();
}

QString DecodeCodePage(const QByteArray &name, const QByteArray &bytes, bool *valid)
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

QByteArray EncodeCodePage(const QByteArray &name, const QString &text, bool *lossless)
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
    Report(lossless, !enc.hasError() && !(latin1 && FirstBeyondLatin1(text) >= 0));
    return bytes;
}

}  // namespace kpl27
