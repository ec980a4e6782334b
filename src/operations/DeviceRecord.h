// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The device record and what the station holds, both ways: what an upload
// read goes into the record, and a download takes its values from it. The
// window shows the record after these; the command line saves or loads it
// as a device file.

#include "NameListOps.h"
#include "StationOps.h"
#include "data/DeviceDataUnit.h"

#include <vector>

namespace kpl27 {

// Identity (and, when given, the parameters) into the record.
void StoreIdentity(TDevice_KPL27 &d, const TStationIdentity &id, const TStationParameters *parameters);
void StoreAccessStatus(TDevice_KPL27 &d, const TAccessStatus &status);
// The button map and name entries the station holds, as the record's name
// list (flats with a button or a name), panel string and control buttons.
void StoreStationNameList(TDevice_KPL27 &d, const TStationNameList &station);
// Everything an upload read (a failed upload: what it read before the
// failing step); the record counts as changed when parameters, tags or the
// name list came.
void StoreUpload(TDevice_KPL27 &d, const TUploadedDevice &up);

TStationParameters ParametersOf(const TDevice_KPL27 &d);
// The record's name entries in the order of its list; with
// replaceUncarried, every character of a room number or name that the code
// page cannot carry is sent as the "?" the station shows for it.
std::vector<TNameEntry> NameEntriesOf(const TDevice_KPL27 &d, bool replaceUncarried = false);

}  // namespace kpl27
