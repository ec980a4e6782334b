// SPDX-License-Identifier: GPL-3.0-or-later
#include "Conversions.h"

#include "CodePage.h"
#include "XmlUtil.h"

#include <QLocale>
#include <QSaveFile>

#include <cmath>
#include <mutex>

namespace kpl27 {

namespace {
// Holds the process-wide code page for 8-bit text and converts through it. The first read fills
// the empty setting from the system locale. SetAnsiCodePage replaces it only with a name
// CodePageKnown accepts, and the converters fall back to Latin-1 when the stored name is not
// known. The mutex guards only the stored name; each conversion works on a copy taken under it.
std::mutex g_codePageLock;
QByteArray g_codePage;  // empty: not chosen yet, use the locale's

QByteArray currentCodePage()
{
    std::lock_guard<std::mutex> lock(g_codePageLock);
    if (g_codePage.isEmpty())
        g_codePage = DefaultAnsiCodePage();
    return g_codePage;
}
}  // namespace

QByteArray DefaultAnsiCodePageFor(const QString &localeName)
{
    const QLocale loc(localeName);
    // The code page is chosen by language, then by territory or script where one language uses
    // two; for example "zh_TW" gives Big5, "zh_CN" gives GBK, and any language not listed gets
    // windows-1252.
    switch (loc.language()) {
    case QLocale::Chinese: {
        const auto t = loc.territory();
        if (t == QLocale::Taiwan || t == QLocale::HongKong || t == QLocale::Macao
            || loc.script() == QLocale::TraditionalChineseScript)
            return "Big5";
        return "GBK";
    }
    case QLocale::Japanese: return "Shift_JIS";
    case QLocale::Korean: return "windows-949";
    case QLocale::Thai: return "windows-874";
    case QLocale::Vietnamese: return "windows-1258";
    case QLocale::Russian: case QLocale::Ukrainian: case QLocale::Belarusian:
    case QLocale::Bulgarian: case QLocale::Macedonian: case QLocale::Kazakh:
    case QLocale::Kyrgyz: case QLocale::Mongolian: case QLocale::Tatar:
        return "windows-1251";
    case QLocale::Serbian:
        return loc.script() == QLocale::LatinScript ? "windows-1250" : "windows-1251";
    case QLocale::Polish: case QLocale::Czech: case QLocale::Slovak:
    case QLocale::Hungarian: case QLocale::Slovenian: case QLocale::Croatian:
    case QLocale::Romanian: case QLocale::Albanian: case QLocale::Bosnian:
        return "windows-1250";
    case QLocale::Greek: return "windows-1253";
    case QLocale::Turkish: case QLocale::Azerbaijani: case QLocale::Uzbek:
        return "windows-1254";
    case QLocale::Hebrew: return "windows-1255";
    case QLocale::Arabic: case QLocale::Persian: case QLocale::Urdu:
        return "windows-1256";
    case QLocale::Estonian: case QLocale::Latvian: case QLocale::Lithuanian:
        return "windows-1257";
    default:
        return "windows-1252";
    }
}

QByteArray DefaultAnsiCodePage()
{
    return DefaultAnsiCodePageFor(QLocale::system().name());
}

QByteArray AnsiCodePage()
{
    return currentCodePage();
}

bool SetAnsiCodePage(const QByteArray &name)
{
    if (name.isEmpty() || !CodePageKnown(name))
        return false;
    std::lock_guard<std::mutex> lock(g_codePageLock);
    g_codePage = name;
    return true;
}

QString AnsiToUnicode(const QByteArray &text)
{
    if (text.isEmpty())
        return {};
    const QByteArray cp = currentCodePage();
    // The stored name may be a locale default this system cannot convert, so Latin-1 stands in
    // rather than returning nothing.
    if (!CodePageKnown(cp))
        return QString::fromLatin1(text);
    return DecodeCodePage(cp, text);
}

QByteArray UnicodeToAnsi(const QString &text)
{
    if (text.isEmpty())
        return {};
    const QByteArray cp = currentCodePage();
    if (!CodePageKnown(cp))
        return text.toLatin1();
    return EncodeCodePage(cp, text);
}

QByteArray UnicodeToAnsiCut(const QString &text, int maxBytes)
{
    QByteArray out = UnicodeToAnsi(text);
    // The whole text is encoded first; the piece-by-piece path runs only when that result exceeds
    // the limit.
    if (out.size() <= maxBytes)
        return out;
    // Encode character by character (surrogate pairs kept together) so that
    // the cut falls between characters, whatever the code page.
    const QByteArray cp = currentCodePage();
    const bool known = CodePageKnown(cp);
    out.clear();
    for (qsizetype i = 0; i < text.size();) {
        // A lone high surrogate at the end of the text is encoded by itself.
        const qsizetype len = (text[i].isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const QByteArray piece = known ? EncodeCodePage(cp, text.mid(i, len)) : text.mid(i, len).toLatin1();
        // The loop stops at the first character that does not fit, so a smaller later character is
        // never squeezed in; with maxBytes 3, "ABC" where B takes two bytes gives A's byte and B's
        // two bytes, and C is dropped.
        if (out.size() + piece.size() > maxBytes)
            break;
        out += piece;
        i += len;
    }
    return out;
}

QString ZeroPadInt(qint64 v, int w)
{
    QString s = QString::number(v);
    // For example v 7 and w 3 give "007"; a number already w characters or longer stays as it is.
    if (s.size() < w)
        s.prepend(QString(w - s.size(), QLatin1Char('0')));
    return s;
}

double RoundFloat(double x, int n)
{
    // The value is scaled and rounded in long double; for example x -2.5 with n 0 gives -3, and n
    // 2 scales by 100 before rounding.
    const long double scale = std::pow(10.0L, n);
    return double(std::roundl(static_cast<long double>(x) * scale) / scale);
}

void SaveTextLines(const QString &fileName, const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines) {
        bytes += UnicodeToAnsi(line);
        bytes += "\r\n";
    }
    QSaveFile file(fileName);
    // QSaveFile replaces the target only on commit, so a failed open, a short write or a failed
    // commit leaves any earlier file in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw EFileError(QStringLiteral("Cannot write %1: %2").arg(fileName, file.errorString()));
}

}  // namespace kpl27
