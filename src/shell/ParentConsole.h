// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window program and the console it may have been started from. On
// Windows it is a GUI program: started from the Start menu it has no console
// (none opens beside the window, and none can end it). Started from a
// console (cmd.exe, PowerShell) with --help or --version, it writes there.
// One unit per platform.

namespace kpl27 {

// Standard output and standard error lead to the console of the program
// that started this one, where they lead nowhere yet; output redirected to a
// file or a pipe stays there. For the few lines that --help, --version and
// a wrong command line print. Nothing to do on Linux.
void UseParentConsole();

}  // namespace kpl27
