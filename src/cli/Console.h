#pragma once
// The terminal kpl27ctl runs in, as the operating system offers it: one unit
// per platform. InstallInterruptHandler (TerminalInteraction.h) lives there
// too.

namespace kpl27::cli {

// Sets up the console for what kpl27ctl writes: UTF-8 text, and the
// terminal's line editing escapes for the progress bar. Nothing to do where
// the terminal already takes both.
void PrepareConsoleOutput();

// Whether standard error (the progress bar's place) and standard input (the
// questions' answers) are an interactive terminal, not a file or a pipe.
bool StdErrIsTerminal();
bool StdInIsTerminal();

}  // namespace kpl27::cli
