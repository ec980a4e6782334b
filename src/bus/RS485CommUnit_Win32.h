// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the Windows serial port says when Windows refuses it.

#include <QString>

namespace kpl27 {

// The reason a port could not be opened or set up, from the Win32 error
// code, naming the port: "\\.\COM3: port is in use by another program".
// Windows opens a COM port for one program at a time and answers any other
// with ERROR_ACCESS_DENIED.
QString Win32PortErrorText(quint32 error, const QString &port);

}  // namespace kpl27
