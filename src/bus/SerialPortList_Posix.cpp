// SPDX-License-Identifier: GPL-3.0-or-later
#include "SerialPortList.h"

#include <QDir>

namespace kpl27 {

std::vector<TFoundPort> FoundSerialPorts()
{
    std::vector<TFoundPort> found;
    const QDir byId(QStringLiteral("/dev/serial/by-id"));
    for (const QString &name : byId.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name))
        found.push_back({byId.absoluteFilePath(name), 0, {}});
    const QDir dev(QStringLiteral("/dev"));
    for (const char *pattern : {"ttyUSB*", "ttyACM*"})
        for (const QString &name : dev.entryList({QString::fromLatin1(pattern)}, QDir::System, QDir::Name))
            found.push_back({dev.absoluteFilePath(name), 0, {}});
    return found;
}

int HighestComPort() { return 12; }

QString ComPortMeaning() { return QStringLiteral("/dev/ttyUSB(n-1) when it exists, else /dev/ttyS(n-1)"); }

QString PortErrorHelp()
{
    return QStringLiteral("not found; permission: join the dialout group with\n"
                          "'sudo usermod -aG dialout $USER' and log in again; in use by another program;\n"
                          "the connection lost");
}

QString PortAccessHelp()
{
    return QStringLiteral("Opening a serial port needs membership of the dialout group: "
                          "sudo usermod -aG dialout $USER, then log in again.");
}

bool IsSerialDevicePath(const QString &text) { return QDir::isAbsolutePath(text) && !text.endsWith(u'/'); }

}  // namespace kpl27
