// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the station says of itself, the upload of everything it holds, and
// the parameter and tag downloads of the Information and Parameter pages.

#include "Interaction.h"
#include "NameListOps.h"
#include "OperationResult.h"

#include <QString>

namespace kpl27 {

// The identity of the station (0x31).
struct TStationIdentity {
    QString Model, HDVersion, SoftVersion, Serial;
    double WorkVoltage = 0, StandbyVoltage = 0;  // 0: not known
};

// The parameters of the station as the record holds them (RingNum 1 to 4).
struct TStationParameters {
    int MonTime = 0, CameraSwitchTime = 0, WaitTime = 0, TalkTime = 0, UnlockTime = 0;
    int MonSpeak = 0, MonUnLock = 0, UnlockRelay = 0, RingNum = 1;
};

// The access-control status (0xC0).
struct TAccessStatus {
    bool HavAccess = false;
    int CardCount = 0;
    QString MCard_Add, MCard_Del;
};

// Reads identity and parameters (0x31), given timeOut ms. Fails with
// "Upload failed,Please try again!".
TOpResult ReadIdentity(TStationIdentity &identity, TStationParameters *parameters = nullptr, int timeOut = 2000);
// Reads the access status (0xC0). Fails with "Communication Failure,Please
// try again!".
TOpResult ReadAccessStatus(TAccessStatus &status);

// What an upload read; a failed upload keeps what it read before the
// failing step (each part says whether it was read).
struct TUploadedDevice {
    bool HaveIdentity = false, HaveAccessStatus = false, HaveProjectName = false, HaveBlockName = false,
         HaveNameList = false;
    TStationIdentity Identity;
    TStationParameters Parameters;
    TAccessStatus AccessStatus;
    QString ProjectName, BlockName;
    TStationNameList NameList;
};

// The 40 steps of the upload: identity and parameters, access status,
// project name, block name, then the button map and the name list (36
// steps; the page builds and shows the list it read).
// Cancel is looked at between two reads; a cancelled upload leaves the
// record for the page to keep as it was.
constexpr int UploadSteps = 40;
TOpResult UploadDevice(TInteraction &ui, TUploadedDevice &out);

// Sends the parameters (0x30, parameter version '1'). "Download success!" or
// "Download failed,Please try again!".
TOpResult DownloadParameters(const TStationParameters &parameters);

// Sends the project name, then the block name (0x33). "Download success!"
// or "Download failed,Please try again!" (a failed project name stops
// before the block name). progress, when given, counts the two frames.
TOpResult DownloadTags(TInteraction &ui, const QString &projectName, const QString &blockName,
                       TWriteProgress *progress = nullptr);

}  // namespace kpl27
