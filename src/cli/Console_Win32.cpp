// SPDX-License-Identifier: GPL-3.0-or-later
#include "Console.h"
#include "TerminalInteraction.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <windows.h>

namespace kpl27::cli {

namespace {

// Runs on a thread of its own that the console starts. Ctrl+C and
// Ctrl+Break end the command as SIGINT does on Linux (between two commands,
// a trace stopped cleanly, exit code 130); a closing console window or a
// logoff asks the same, and Windows ends the process when the handler
// returns.
BOOL WINAPI OnConsoleControl(DWORD type)
{
    switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        // The first asks the program to stop where it stands; the second is
        // obeyed at once, whatever the program waits for.
        if (Interrupted.exchange(true)) {
            RestoreConsole();
            std::_Exit(130);
        }
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        Interrupted = true;
        // The few seconds Windows grants: let the command stop the trace.
        Sleep(2000);
        return TRUE;
    default:
        return FALSE;
    }
}

// The console as the program found it: its code pages (0 without a
// console) and the mode of standard error when the program changed it.
struct TConsoleBefore {
    UINT OutputCP = 0;
    UINT InputCP = 0;
    HANDLE Err = nullptr;
    DWORD ErrMode = 0;
    bool ErrModeChanged = false;
};
TConsoleBefore Before;
std::atomic<bool> Prepared{false}, Restored{false};

// A console handle answers GetConsoleMode; a file, a pipe or NUL does not.
bool IsConsole(DWORD stdHandle)
{
    HANDLE h = GetStdHandle(stdHandle);
    DWORD mode = 0;
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
}

}  // namespace

void InstallInterruptHandler()
{
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

void PrepareConsoleOutput()
{
    if (Prepared.exchange(true))
        return;
    // The program's own code page is UTF-8 (its manifest says so), and so is
    // the console's while it runs; the console shared with cmd.exe gets its
    // own back at the end.
    Before.OutputCP = GetConsoleOutputCP();
    Before.InputCP = GetConsoleCP();
    if (Before.OutputCP != CP_UTF8)
        SetConsoleOutputCP(CP_UTF8);
    if (Before.InputCP != CP_UTF8)
        SetConsoleCP(CP_UTF8);
    // "\r\033[K" redraws the progress bar in place.
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (err != nullptr && err != INVALID_HANDLE_VALUE && GetConsoleMode(err, &mode)
        && !(mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING)
        && SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
        Before.Err = err;
        Before.ErrMode = mode;
        Before.ErrModeChanged = true;
    }
    std::atexit(RestoreConsole);
}

void RestoreConsole()
{
    if (!Prepared.load() || Restored.exchange(true))
        return;
    std::fflush(stdout);
    std::fflush(stderr);
    if (Before.OutputCP != 0 && Before.OutputCP != CP_UTF8)
        SetConsoleOutputCP(Before.OutputCP);
    if (Before.InputCP != 0 && Before.InputCP != CP_UTF8)
        SetConsoleCP(Before.InputCP);
    if (Before.ErrModeChanged)
        SetConsoleMode(Before.Err, Before.ErrMode);
}

bool StdErrIsTerminal() { return IsConsole(STD_ERROR_HANDLE); }
bool StdInIsTerminal() { return IsConsole(STD_INPUT_HANDLE); }

bool ReadEndedByInterrupt()
{
    // Ctrl+C ends a console read at once, and the control handler's thread
    // starts after it; a read that ended for another reason (Ctrl+Z, a
    // closed input) costs the wait once, at the end of the input.
    for (int i = 0; i < 50 && !Interrupted.load(); ++i)
        Sleep(10);
    return Interrupted.load();
}

}  // namespace kpl27::cli
