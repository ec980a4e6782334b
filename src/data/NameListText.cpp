// SPDX-License-Identifier: GPL-3.0-or-later
#include "NameListText.h"

#include "Conversions.h"

#include <QStringConverter>
#include <QStringDecoder>
#include <QStringList>

namespace kpl27 {

QList<TNameListLine> ParseNameListText(const QByteArray &bytes)
{
    // ANSI text in the configured code page, or Unicode after a byte-order mark.
    QString text;
    if (auto encoding = QStringConverter::encodingForData(bytes))
        text = QStringDecoder(*encoding)(bytes);
    else
        text = AnsiToUnicode(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();  // the line break after the last line

    QList<TNameListLine> out;
    for (int i = 0; i <= 31 && i < lines.size(); ++i) {
        QString line = lines.at(i);
        if (line.size() > 20)
            line = line.left(line.contains(QLatin1Char(' ')) ? 21 : 20);
        const int blank = line.indexOf(QLatin1Char(' '));
        out.append({blank < 0 ? QString() : line.left(blank), blank < 0 ? line : line.mid(blank + 1)});
    }
    return out;
}

}  // namespace kpl27
