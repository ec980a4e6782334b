// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The terminal kpl27ctl runs in, as the operating system offers it: one unit
// per platform. InstallInterruptHandler (TerminalInteraction.h) lives there
// too.

namespace kpl27::cli {

// Sets up the console for what kpl27ctl writes: UTF-8 text, and the
// terminal's line editing escapes for the progress bar. Nothing to do where
// the terminal already takes both. The console is the user's: what this
// changes is put back when the program ends (RestoreConsole).
void PrepareConsoleOutput();
// Puts the console back as PrepareConsoleOutput found it. Runs at a normal
// end by itself; an end that skips it (std::_Exit) calls it first. Once.
void RestoreConsole();

// Whether standard error (the progress bar's place) and standard input (the
// questions' answers) are an interactive terminal, not a file or a pipe.
bool StdErrIsTerminal();
bool StdInIsTerminal();

// Whether a read of standard input that just ended without a line ended
// because of Ctrl+C. Windows runs its console handler on a thread of its own,
// so the read can return before the handler has said so: there, this waits
// a moment for it.
bool ReadEndedByInterrupt();

}  // namespace kpl27::cli
