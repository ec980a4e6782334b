// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's message table (every user-visible message, English by
// default, six of them replaceable by Interface.lng), the program folder and
// the user's settings folder.

#include <QString>

namespace kpl27 {

// Positions in the message table, 1 to 86.
enum class TMsg : int {
    Error = 1,
    Confirm,
    Warnning,
    UnNamed,
    Unknown,
    Com,
    Device,
    ComConnected,
    ComDisconnected,
    DeviceConnected,
    DeviceDisconnected,  // 11
    DeviceNotConnected,
    NotReading,
    DownloadSuccess,
    UploadSuccess,
    Download,
    Close,
    Uploading,
    Downloading,
    DownloadFail,        // 20
    UploadFail,
    DeviceDataChangedSave,
    DeleteCardAsk,
    DeleteSelectedCardsAsk,
    ClearCardListAsk,
    SelectedCardsDeleted,
    NoCardSelected,
    CardAddedToDevice,
    BackupAccessCompleted,
    RestoreAccessSucceeded,  // 30
    ManageCardSet,
    CommFailure,
    CommError,
    CardTypeExists,
    CardNoExists,
    ManageCardCannotDelete,
    CannotChangeCardType,
    CardNoLength,
    CardNoDigits,
    CardNoRange,         // 40
    ClearAccessAsk,
    AccessDataRemoved,
    ClearAccessFail,
    LoadAccessAsk,
    ClearCurrentAccessAsk,
    InputCardNoPrefix,
    CardCountMax1000,
    AccessNotSupported,
    AccessChangedSave,
    Support,             // 50
    NotSupport,
    ImportCompleted,
    InputCardNo,
    InputMasterCardAdd,
    MasterCardAddLength,
    MasterCardAddDigits,
    MasterCardAddRange,
    InputMasterCardDel,
    MasterCardDelLength,
    MasterCardDelDigits,  // 60
    MasterCardDelRange,
    MasterCardsSame,
    CardCountLess1000,
    UserCardIsMasterCard,
    InvalidFile,
    UploadingDeviceProperty,
    UploadingProjectName,
    UploadingDeviceName,
    UploadingButtonMap,
    UploadingNameList,   // 70
    OutOfSystemRange,
    Online,
    Offline,
    OnlineError,
    PanelPresetNeeded,
    ButtonPosDuplicate,
    RoomNoNameTooLong,
    NewDeviceFound,
    ButtonLabel,
    Success,             // 80
    Fail,
    Test,
    None,
    StopTraceFail,
    InvalidDeviceModel,
    UpdateAllDevicesAsk,  // 86
};
constexpr int MessageCount = 86;
static_assert(int(TMsg::UpdateAllDevicesAsk) == MessageCount);

// The current text of a message (English unless Interface.lng replaced it).
// Messages are read and replaced on the user-interface thread only.
const QString &Msg(TMsg id);
void SetMsg(TMsg id, const QString &text);
// The English text of a message.
QString DefaultMsg(TMsg id);
// Every message back to its English text.
void ResetMessages();

// The program's folder with a trailing '/'. Taken from the running
// application on first use unless SetAppPath chose another one.
QString AppPath();
void SetAppPath(const QString &path);

// The user's settings folder, with a trailing '/': "KPL27-Config" in
// $XDG_CONFIG_HOME (~/.config/KPL27-Config/ when that is not set), or in
// %APPDATA% on Windows, where an installed program keeps Config.xml and
// finds Interface.lng. SetUserConfigPath
// chooses another folder (an empty path goes back to that one).
QString UserConfigPath();
void SetUserConfigPath(const QString &path);

// Where a settings file (Config.xml, Interface.lng) is read from: the
// program's folder when the file is there, so that a copied program folder
// keeps working, else the user's settings folder (whether the file exists
// there or not).
QString SettingsFileName(const QString &name);

}  // namespace kpl27
