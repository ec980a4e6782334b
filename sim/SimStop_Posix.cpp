// SPDX-License-Identifier: GPL-3.0-or-later
#include "SimStop.h"

#include <csignal>
#include <pthread.h>

namespace kpl27 {

namespace {
sigset_t StopSignals;
}  // namespace

void PrepareStop()
{
    // SIGTERM and SIGINT are taken by sigwait, on the main thread only:
    // blocked here, before any other thread inherits the mask.
    sigemptyset(&StopSignals);
    sigaddset(&StopSignals, SIGTERM);
    sigaddset(&StopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &StopSignals, nullptr);
    // A client that goes away must not end the station.
    std::signal(SIGPIPE, SIG_IGN);
}

void WaitForStop()
{
    int sig = 0;
    sigwait(&StopSignals, &sig);
}

void StopDone() {}

QString StopWords() { return QStringLiteral("SIGTERM"); }

}  // namespace kpl27
