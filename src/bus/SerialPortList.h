// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The serial ports this machine has now, with what the system knows of
// them: the adapter's name, a stable path, and whether another program
// holds the port. For the Com Setting dialog's list (which always offers
// COM1 to COM12 besides), `kpl27ctl ports` and the search for the station.
// One unit per platform.

#include <QString>
#include <QStringList>

#include <vector>

namespace kpl27 {

// Whether the port may be opened, as far as the system tells before it is.
enum class TPortUse {
    Free,          // nobody else holds it
    InUse,         // another program holds it: it is never opened
    NoPermission,  // this user may not open it (Linux: the dialout group)
};

struct TFoundPort {
    // What the list shows and what opens it: a device path
    // ("/dev/ttyUSB0", "/dev/serial/by-id/...", a pseudo-terminal's link)
    // or a port name ("COM15").
    QString Name;
    // The port number when Name is COMn (opened as \\.\COMn), else 0: Name
    // is then the device path to open.
    int ComNumber = 0;
    // The adapter's own name where the system knows it ("FTDI FT232R USB
    // UART (ftdi_sio)", "USB Serial Port (COM5)").
    QString Description;
    // Linux: the /dev/serial/by-id/... name of the same device, which stays
    // the same in any USB socket; empty where there is none.
    QString StablePath;
    // The device itself: Linux "/dev/ttyUSB0" (where Name is a link, its
    // target), Windows "\\.\COM5".
    QString Device;
    TPortUse Use = TPortUse::Free;
    // Who holds it ("minicom (pid 4242)") or why it counts as held, when
    // Use is InUse; the reason when NoPermission.
    QString UsedBy;
};

// The ports, each device once. Linux: ttyUSB*, ttyACM* and the built-in
// serial ports that have a UART (ttyS* of a known type), by name; then the
// devices of /dev/serial/by-id that are none of these. Windows: the COM
// ports in HARDWARE\DEVICEMAP\SERIALCOMM, by number, with the adapter's
// friendly name. Then, on both, the ports named in the environment
// variable KPL27_EXTRA_PORTS (ExtraPortNames). Whether another program
// holds a port is found out without taking it from that program: on Linux
// from /proc/*/fd (the server of a pseudo-terminal, which holds both of its
// ends, does not count), else by an open that is refused as busy or finds
// the port locked or exclusive; on Windows by an open refused with "access
// denied". A port that turns out free is closed again at once.
std::vector<TFoundPort> FoundSerialPorts();

// KPL27_EXTRA_PORTS: further ports for the list, separated by the
// platform's list separator (":" on Linux, ";" on Windows): on Linux
// device paths (a pseudo-terminal's link, a device the list does not
// know), on Windows COMn names. For tests, and for devices outside the
// usual names.
constexpr const char *ExtraPortsVariable = "KPL27_EXTRA_PORTS";
QStringList ExtraPortNames();
// KPL27_ONLY_EXTRA_PORTS=1: the list holds those ports alone, and none of
// the machine's own (tests, and the manual's pictures, touch no real port).
constexpr const char *OnlyExtraPortsVariable = "KPL27_ONLY_EXTRA_PORTS";
bool OnlyExtraPorts();

// Where to set a USB adapter's latency timer (it holds received bytes
// back up to that long), in words, for the line doctor's advice.
QString AdapterLatencyAdvice();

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
