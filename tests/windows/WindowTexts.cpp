// SPDX-License-Identifier: GPL-3.0-or-later
// window_texts.exe TITLE: what a person sees in the visible windows whose
// title holds TITLE (the installer's pages, under wine on Xvfb): the
// title, then each control as CLASS<TAB>TEXT, one a line, in UTF-8. Exit
// code 1 when no such window is shown. tools/windows/test-installer.sh
// reads the installer's pages with it.

#include <cstdio>
#include <string>

#include <windows.h>

namespace {

std::wstring Title;
bool Found = false;

std::string Utf8(const std::wstring &text)
{
    if (text.empty())
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// A window of another program answers WM_GETTEXT for its controls.
std::wstring TextOf(HWND w)
{
    wchar_t buffer[1024] = {};
    DWORD_PTR n = 0;
    SendMessageTimeoutW(w, WM_GETTEXT, 1024, LPARAM(buffer), SMTO_ABORTIFHUNG, 2000, &n);
    return std::wstring(buffer, size_t(n));
}

BOOL CALLBACK PrintControl(HWND w, LPARAM)
{
    if (!IsWindowVisible(w))
        return TRUE;
    wchar_t cls[256] = {};
    GetClassNameW(w, cls, 256);
    std::string line = Utf8(cls) + "\t" + Utf8(TextOf(w));
    for (char &c : line)
        if (c == '\r' || c == '\n')
            c = ' ';
    std::printf("%s\n", line.c_str());
    return TRUE;
}

BOOL CALLBACK PrintWindow(HWND w, LPARAM)
{
    if (!IsWindowVisible(w))
        return TRUE;
    const std::wstring title = TextOf(w);
    if (title.find(Title) == std::wstring::npos)
        return TRUE;
    Found = true;
    std::printf("%s\n", Utf8(title).c_str());
    EnumChildWindows(w, PrintControl, 0);
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_texts TITLE\n");
        return 2;
    }
    Title = argv[1];
    EnumWindows(PrintWindow, 0);
    std::fflush(stdout);
    return Found ? 0 : 1;
}
