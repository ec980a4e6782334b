// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's support log: Qt's own messages (the platform, fonts,
// printing, a failed painter), time-stamped, in "KPL27-Config.log" in the
// user's settings folder. The program has no console on Windows; what Qt
// says is kept there for a support case. Qt's own handler still gets every
// message (standard error on Linux, the debugger's output on Windows).

#include <QString>

namespace kpl27 {

// Opens (appends to) the log in folder, created when missing, and hands Qt's
// messages to it. A log grown past SupportLogLimit bytes starts afresh, the
// last one kept as "KPL27-Config.log.old". Returns the log's path; empty when
// it cannot be written (Qt's messages then go where they went before).
QString InstallSupportLog(const QString &folder);
// Qt's messages go where they went before; the log is closed.
void RemoveSupportLog();

constexpr qint64 SupportLogLimit = 1024 * 1024;

}  // namespace kpl27
