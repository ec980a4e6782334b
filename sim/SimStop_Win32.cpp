// SPDX-License-Identifier: GPL-3.0-or-later
#include "SimStop.h"

#include <windows.h>

namespace kpl27 {

namespace {

HANDLE StopAsked = nullptr;  // set by the console's handler
HANDLE Stopped = nullptr;    // set once the station has stopped

BOOL WINAPI OnConsoleEvent(DWORD event)
{
    SetEvent(StopAsked);
    // Windows ends the process as soon as the handler returns from a
    // close, logoff or shutdown: wait for the clean stop (it has 5 s).
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        WaitForSingleObject(Stopped, 4000);
    return TRUE;
}

}  // namespace

void PrepareStop()
{
    StopAsked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Stopped = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void WaitForStop() { WaitForSingleObject(StopAsked, INFINITE); }

void StopDone() { SetEvent(Stopped); }

QString StopWords() { return QStringLiteral("Ctrl+C"); }

}  // namespace kpl27
