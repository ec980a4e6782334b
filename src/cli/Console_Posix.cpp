// SPDX-License-Identifier: GPL-3.0-or-later
#include "Console.h"
#include "TerminalInteraction.h"

#include <csignal>
#include <unistd.h>

namespace kpl27::cli {

namespace {
extern "C" void OnInterrupt(int)
{
    // The first asks the program to stop where it stands; the second is
    // obeyed at once, whatever the program waits for.
    if (Interrupted.exchange(true))
        _exit(130);
}
}  // namespace

void InstallInterruptHandler()
{
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // a blocking read returns EINTR
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    // A reader that went away (monitor | head) is seen as a failed write,
    // so that the program still ends in order.
    std::signal(SIGPIPE, SIG_IGN);
}

void PrepareConsoleOutput() {}
void RestoreConsole() {}

bool StdErrIsTerminal() { return isatty(STDERR_FILENO); }
bool StdInIsTerminal() { return isatty(STDIN_FILENO); }

// The signal handler has run before the interrupted read returns.
bool ReadEndedByInterrupt() { return Interrupted.load(); }

}  // namespace kpl27::cli
