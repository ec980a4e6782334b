// SPDX-License-Identifier: GPL-3.0-or-later
#include "CodePage.h"

#include "CodePageQt.h"

#include <windows.h>

#include <climits>
#include <string>

namespace kpl27 {

namespace {

void Report(bool *flag, bool value)
{
    if (flag)
        *flag = value;
}

struct TCodePageName {
    const char *Name;
    UINT Number;
};

// The names a setting or a file's encoding declaration may carry, as the
// system's code page numbers. The Unicode encodings not listed here are
// Qt's own and need no system table.
constexpr TCodePageName CodePageNames[] = {
    {"windows-874", 874},   {"cp874", 874},         {"tis-620", 874},
    {"windows-1250", 1250}, {"cp1250", 1250},       {"windows-1251", 1251}, {"cp1251", 1251},
    {"windows-1252", 1252}, {"cp1252", 1252},       {"windows-1253", 1253}, {"cp1253", 1253},
    {"windows-1254", 1254}, {"cp1254", 1254},       {"windows-1255", 1255}, {"cp1255", 1255},
    {"windows-1256", 1256}, {"cp1256", 1256},       {"windows-1257", 1257}, {"cp1257", 1257},
    {"windows-1258", 1258}, {"cp1258", 1258},
    {"gbk", 936},           {"gb2312", 936},        {"cp936", 936},         {"ms936", 936},
    {"windows-936", 936},   {"x-gbk", 936},         {"gb18030", 54936},
    {"big5", 950},          {"cp950", 950},         {"windows-950", 950},
    {"shift_jis", 932},     {"shift-jis", 932},     {"sjis", 932},          {"ms_kanji", 932},
    {"windows-31j", 932},   {"cp932", 932},         {"windows-932", 932},   {"euc-jp", 20932},
    {"euc-kr", 949},        {"windows-949", 949},   {"cp949", 949},         {"ms949", 949},
    {"ks_c_5601-1987", 949},
    {"koi8-r", 20866},      {"koi8-u", 21866},
    {"iso-8859-1", 28591},  {"iso-8859-2", 28592},  {"iso-8859-3", 28593},  {"iso-8859-4", 28594},
    {"iso-8859-5", 28595},  {"iso-8859-6", 28596},  {"iso-8859-7", 28597},  {"iso-8859-8", 28598},
    {"iso-8859-9", 28599},  {"iso-8859-13", 28603}, {"iso-8859-15", 28605}, {"latin1", 28591},
    {"us-ascii", 20127},    {"ascii", 20127},
    {"ibm437", 437},        {"cp437", 437},         {"ibm850", 850},        {"cp850", 850},
    {"ibm866", 866},        {"cp866", 866},
};

// The system's number for the name, 0 when it has none here.
UINT CodePageNumber(const QByteArray &name)
{
    const QByteArray lower = name.trimmed().toLower();
    for (const auto &entry : CodePageNames)
        if (lower == entry.Name)
            return entry.Number;
    return 0;
}

}  // namespace

bool CodePageKnown(const QByteArray &name)
{
    const UINT cp = CodePageNumber(name);
    if (cp != 0)
        return IsValidCodePage(cp) != 0;
    // Qt's own converters (UTF-8, UTF-16, UTF-32) for names without a number.
    return QtCodePageKnown(name);
}

QString DecodeCodePage(const QByteArray &name, const QByteArray &bytes, bool *valid)
{
    const UINT cp = CodePageNumber(name);
    if (cp == 0)
        return QtDecodeCodePage(name, bytes, valid);
    if (!IsValidCodePage(cp) || bytes.size() > INT_MAX) {
        Report(valid, false);
        return {};
    }
    Report(valid, true);
    if (bytes.isEmpty())
        return {};
    const int size = int(bytes.size());
    // First strictly; a sequence the code page does not define fails the
    // strict call, and the lenient one then gives U+FFFD in its place.
    DWORD flags = MB_ERR_INVALID_CHARS;
    int n = MultiByteToWideChar(cp, flags, bytes.constData(), size, nullptr, 0);
    if (n == 0) {
        if (GetLastError() == ERROR_NO_UNICODE_TRANSLATION)
            Report(valid, false);
        flags = 0;
        n = MultiByteToWideChar(cp, flags, bytes.constData(), size, nullptr, 0);
        if (n == 0) {
            Report(valid, false);
            return {};
        }
    }
    std::wstring wide(size_t(n), L'\0');
    n = MultiByteToWideChar(cp, flags, bytes.constData(), size, wide.data(), n);
    return QString::fromWCharArray(wide.data(), n);
}

QByteArray EncodeCodePage(const QByteArray &name, const QString &text, bool *lossless)
{
    const UINT cp = CodePageNumber(name);
    if (cp == 0 || cp == CP_UTF8)
        return QtEncodeCodePage(cp == CP_UTF8 ? QByteArray("UTF-8") : name, text, lossless);
    if (!IsValidCodePage(cp) || text.size() > INT_MAX) {
        Report(lossless, false);
        return {};
    }
    Report(lossless, true);
    if (text.isEmpty())
        return {};
    const std::wstring wide = text.toStdWString();
    const int size = int(wide.size());
    // No best fit: a character the code page lacks becomes the default
    // character and is reported, never a look-alike ("e" for "é").
    DWORD flags = WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL *usedDefaultOut = &usedDefault;
    int n = WideCharToMultiByte(cp, flags, wide.data(), size, nullptr, 0, nullptr, usedDefaultOut);
    if (n == 0 && (GetLastError() == ERROR_INVALID_FLAGS || GetLastError() == ERROR_INVALID_PARAMETER)) {
        // Code pages that hold all of Unicode (GB18030) take neither.
        flags = 0;
        usedDefaultOut = nullptr;
        n = WideCharToMultiByte(cp, flags, wide.data(), size, nullptr, 0, nullptr, nullptr);
    }
    if (n == 0) {
        Report(lossless, false);
        return {};
    }
    QByteArray bytes(n, '\0');
    n = WideCharToMultiByte(cp, flags, wide.data(), size, bytes.data(), n, nullptr, usedDefaultOut);
    bytes.truncate(n);
    if (usedDefault)
        Report(lossless, false);
    return bytes;
}

}  // namespace kpl27
