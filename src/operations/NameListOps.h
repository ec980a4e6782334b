// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The name list and the button map on the station: downloads and the read
// of both during an upload.

#include "Interaction.h"
#include "OperationResult.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace kpl27 {

// One name entry as it travels: "[room]name" cut to 20 bytes.
struct TNameEntry {
    int Address = 0;  // 1 to 32
    QString RoomNo, OwnerName;
};

// The button map and the name entries as the station holds them.
struct TStationNameList {
    QByteArray MapType;  // the panel string, e.g. "2S04S12---"
    QByteArray MapStr;   // 34 bytes: flats 1 to 32, Cancel, Manage (0xFF: none)
    // Index 1 to 32: the entry the station holds for that flat, if any.
    std::array<std::optional<TNameEntry>, 33> Entries;
};

// Sends the button map (0x33, frame type button map). "Download success!" or
// "Download failed,Please try again!".
TOpResult DownloadButtonMap(const QByteArray &mapType, const QByteArray &mapStr);

// Opens the name-list download (0x35) and sends each entry that has both a
// room number and a name (0x33), advancing one step per entry of the list:
// 34 steps with the page's own first step. Then asks whether every device
// is to take the new list now; on Yes sends 0x38 (not confirmed).
// "Download success!" or "Download failed,Please try again!"; the entries
// already sent stay on the station. progress, when given, counts the
// opening (which empties the station's list) and the entries sent, and the
// entries confirmed of those to send.
constexpr int NameListDownloadSteps = 34;
TOpResult DownloadNameList(TInteraction &ui, const std::vector<TNameEntry> &entries, TWriteProgress *progress = nullptr);

// Reads the button map (0x36), which frames the station holds (0x34) and
// those name entries (0x36): steps firstStep + 1 .. firstStep + 34 of total.
// Fails with "Upload failed,Please try again!".
TOpResult ReadNameList(TInteraction &ui, TStationNameList &out, int firstStep, int totalSteps);

}  // namespace kpl27
