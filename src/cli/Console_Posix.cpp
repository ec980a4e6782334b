#include "Console.h"
#include "TerminalInteraction.h"

#include <csignal>
#include <unistd.h>

namespace kpl27::cli {

namespace {
extern "C" void OnInterrupt(int)
{
    Interrupted = true;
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
}

void PrepareConsoleOutput() {}

bool StdErrIsTerminal() { return isatty(STDERR_FILENO); }
bool StdInIsTerminal() { return isatty(STDIN_FILENO); }

}  // namespace kpl27::cli
