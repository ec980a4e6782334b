// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the simulated station does with each command it is sent: one handler
// per command code, all of them in one table (SimCommands.cpp). A handler
// works on the device state and makes the reply's data; the station around
// it (SimStation.cpp) frames and acknowledges.

#include "SimStation.h"

#include <QByteArray>

namespace kpl27 {

// Executes one command on the state (the caller holds the station's lock).
// True when a reply goes back, its data in reply. A code the table does not
// know is acknowledged with nothing to answer. With refuse, a command whose
// reply is an outcome answers SuccCode "0" and changes nothing.
bool ExecuteSimCommand(TSimDeviceState &state, quint8 code, const QByteArray &data, bool refuse,
                       QByteArray &reply);

// A card slot: FF FF FF FF FF FF is empty, FF FF FF FF FF FE deleted; both
// are free.
bool SimSlotFree(const QByteArray &slot);

}  // namespace kpl27
