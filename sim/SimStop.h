// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How kpl27-sim is told to stop, one unit per platform: SIGTERM or SIGINT
// on Linux; Ctrl+C, Ctrl+Break, the console closing, logoff or shutdown on
// Windows.

#include <QString>

namespace kpl27 {

// Before any thread starts: the stop requests are kept for WaitForStop.
void PrepareStop();
// Blocks until a stop is asked for.
void WaitForStop();
// After the station has stopped: a closing console may end the process now.
void StopDone();
// The words of --help for what stops it ("SIGTERM", "Ctrl+C").
QString StopWords();

}  // namespace kpl27
