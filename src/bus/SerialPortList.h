// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The serial ports this machine has now, for the Com Setting dialog's list
// (which always offers COM1 to COM12 besides). One unit per platform.

#include <QString>

#include <vector>

namespace kpl27 {

struct TFoundPort {
    // What the list shows: a device path ("/dev/serial/by-id/...",
    // "/dev/ttyUSB0") or a port name ("COM15").
    QString Name;
    // The port number when Name is COMn (opened as \\.\COMn), else 0: Name
    // is then the device path to open.
    int ComNumber = 0;
    // The adapter's own name where the system knows it ("USB Serial Port").
    QString Description;
};

// Linux: the stable /dev/serial/by-id names first, then ttyUSB*, then
// ttyACM*. Windows: the COM ports in HARDWARE\DEVICEMAP\SERIALCOMM, by
// number, with the adapter's friendly name.
std::vector<TFoundPort> FoundSerialPorts();

// The highest COMn that Config.xml, Com Setting and --port take: COM12 on
// Linux (COMn names /dev/ttyUSB(n-1) there, a device path the rest),
// COM256 on Windows, which numbers its ports that far.
int HighestComPort();
// What COMn opens, for the programs' help: "/dev/ttyUSB(n-1) when it
// exists, else /dev/ttyS(n-1)", or "\\.\COMn".
QString ComPortMeaning();

// What stops a port from opening and what helps, for the programs' help:
// PortErrorHelp in short lines (kpl27ctl's exit code 4), PortAccessHelp in
// one sentence (the window's --help). Linux: the dialout group; Windows:
// Device Manager's COM numbers.
QString PortErrorHelp();
QString PortAccessHelp();

// Whether text typed by hand names a serial device to open by its path
// (a COMn name or a network address aside): an absolute path on Linux,
// a \\.\ device name on Windows.
bool IsSerialDevicePath(const QString &text);

}  // namespace kpl27
