// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command table: one row for every code the bus carries, with the class
// the PC sends, the class the station's reply parses into, and the names the
// support log, kpl27ctl monitor, the Trace page and the Wireshark dissector
// (contrib/wireshark/kpl27.lua, held to this table by a test) give the frame
// in each direction. The registry is filled from it, row by row.

#include "DeviceCmdUnit.h"

#include <QString>

#include <span>

namespace kpl27 {

struct TDeviceCmdRow {
    quint8 Code;
    TDeviceCmdClass SentClass;   // none: the PC never sends this code
    TDeviceCmdClass ReplyClass;  // none: no frame of this code is read into an object
    const char *SentName;        // the frame as the PC sends it ("read parameters")
    const char *ReplyName;       // the frame as the station sends it ("parameters")
};

// Every row, in code order (the registry's order).
std::span<const TDeviceCmdRow> DeviceCmdTable();
// The row of a code, or none for a code the station's command set lacks.
const TDeviceCmdRow *FindDeviceCmd(quint8 code);

// The name of a frame of this code in one direction (toStation: sent by the
// PC), "command 0x3f" for a code the table does not hold.
QString CommandName(quint8 code, bool toStation);

}  // namespace kpl27
