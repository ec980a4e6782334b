// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows programs as a console user starts them, under wine: the
// programs of the build beside this test, started on this test's console
// (as cmd.exe starts them) or with their output in a pipe.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

#include <windows.h>

namespace {

std::wstring BinFolder()
{
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p(path, n);
    return p.substr(0, p.find_last_of(L"\\/") + 1);
}

struct TRun {
    DWORD Code = DWORD(-1);
    std::string Out;  // standard output and standard error, when piped
};

// Runs program (beside this test) with args to its end. piped: its output
// into a pipe read here; else it starts with nothing but this console, as
// cmd.exe starts a program.
TRun RunProgram(const std::wstring &program, const std::wstring &args, bool piped)
{
    TRun r;
    std::wstring line = L"\"" + BinFolder() + program + L"\" " + args;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (piped) {
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        if (!CreatePipe(&readEnd, &writeEnd, &sa, 0))
            return r;
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = nullptr;
        si.hStdOutput = writeEnd;
        si.hStdError = writeEnd;
    }
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, piped, 0, nullptr, nullptr, &si, &pi)) {
        if (piped) {
            CloseHandle(readEnd);
            CloseHandle(writeEnd);
        }
        return r;
    }
    if (piped) {
        CloseHandle(writeEnd);
        char buffer[4096];
        DWORD n = 0;
        while (ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n > 0)
            r.Out.append(buffer, n);
        CloseHandle(readEnd);
    }
    WaitForSingleObject(pi.hProcess, 60000);
    GetExitCodeProcess(pi.hProcess, &r.Code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return r;
}

// Whether this test runs on a console (wine gives a program started on a
// terminal one; tools/windows/test.sh runs these tests on a tmux terminal
// and sets KPL27_TEST_CONSOLE, under CTest they are skipped).
bool OnConsole()
{
    return GetConsoleOutputCP() != 0;
}
#define REQUIRE_CONSOLE()                                                                              \
    do {                                                                                               \
        if (!OnConsole()) {                                                                            \
            ASSERT_EQ(std::getenv("KPL27_TEST_CONSOLE"), nullptr) << "KPL27_TEST_CONSOLE: no console"; \
            GTEST_SKIP() << "not on a console (tools/windows/test.sh runs this on one)";               \
        }                                                                                              \
    } while (false)

// This test's console screen, as text.

std::string Screen()
{
    HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    std::string text;
    if (out != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(out, &info)) {
        for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
            std::string row(size_t(info.dwSize.X), ' ');
            DWORD n = 0;
            ReadConsoleOutputCharacterA(out, row.data(), DWORD(row.size()), COORD{0, y}, &n);
            row.resize(n);
            text += row.substr(0, row.find_last_not_of(' ') + 1) + "\n";
        }
    }
    if (out != INVALID_HANDLE_VALUE)
        CloseHandle(out);
    return text;
}

}  // namespace

// A port that does not open: the advice a Windows user can follow.
TEST(WindowsPrograms, theHelpGivesWindowsAdviceForAPortThatDoesNotOpen)
{
    const TRun ctl = RunProgram(L"kpl27ctl.exe", L"--help", true);
    ASSERT_EQ(ctl.Code, 0u) << ctl.Out;
    const size_t four = ctl.Out.find("  4    port error (");
    ASSERT_NE(four, std::string::npos) << ctl.Out;
    const std::string advice = ctl.Out.substr(four, ctl.Out.find("  5    ") - four);
    EXPECT_NE(advice.find("Device Manager"), std::string::npos) << advice;
    EXPECT_NE(advice.find("\"Ports (COM & LPT)\""), std::string::npos) << advice;
    EXPECT_EQ(ctl.Out.find("dialout"), std::string::npos) << ctl.Out;

    const TRun window = RunProgram(L"kpl27-config.exe", L"--help", true);
    ASSERT_EQ(window.Code, 0u) << window.Out;
    EXPECT_NE(window.Out.find("Usage: "), std::string::npos) << window.Out;
    EXPECT_NE(window.Out.find("%APPDATA%\\KPL27-Config"), std::string::npos) << window.Out;
    EXPECT_NE(window.Out.find("Device Manager"), std::string::npos) << window.Out;
    EXPECT_EQ(window.Out.find("dialout"), std::string::npos) << window.Out;
    EXPECT_EQ(window.Out.find("XDG_CONFIG_HOME"), std::string::npos) << window.Out;
}

// kpl27ctl writes UTF-8 while it runs; the console it shares with cmd.exe
// gets its code pages back when it ends.
TEST(WindowsPrograms, kpl27ctlPutsTheConsolesCodePagesBack)
{
    REQUIRE_CONSOLE();
    ASSERT_TRUE(SetConsoleOutputCP(850) && SetConsoleCP(850));
    ASSERT_EQ(GetConsoleOutputCP(), 850u);
    // An answer at once, and a run that fails to open its port.
    for (const auto &[args, words] : {std::pair{L"--version", "--version"}, std::pair{L"--port 250 info", "--port 250 info"}}) {
        SCOPED_TRACE(words);
        const TRun r = RunProgram(L"kpl27ctl.exe", args, false);
        EXPECT_NE(r.Code, DWORD(-1));
        EXPECT_EQ(GetConsoleOutputCP(), 850u);
        EXPECT_EQ(GetConsoleCP(), 850u);
    }
}

// The window is a GUI program: started from a console with --version it
// still answers there.
TEST(WindowsPrograms, theWindowAnswersVersionOnTheConsoleItWasStartedFrom)
{
    REQUIRE_CONSOLE();
    const TRun r = RunProgram(L"kpl27-config.exe", L"--version", false);
    EXPECT_EQ(r.Code, 0u);
    const std::string screen = Screen();
    EXPECT_NE(screen.find("kpl27-config " KPL27_VERSION), std::string::npos) << screen;
}
