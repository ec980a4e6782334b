// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The device record of one door station (TDevice_KPL27), its XML device
// file (.ddx) and the XML card list file (.acd).
//
// Both files are read and checked whole before anything changes: a file that
// is refused (EFileError: "Invalid file", the parser's message, a value that
// is not a number) leaves the record and DeviceFile as they were. Both are
// written through QSaveFile in UTF-16 LE with BOM, encoding="Unicode".

#include "MyObjectList.h"
#include "XmlUtil.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace kpl27 {

// Whether a station's model text names a door station this program works
// with: one that begins with "KPL27" ("KPL27", "KPL27-P1"). The window,
// kpl27ctl and the imports all go by this one check.
bool IsSupportedModel(const QString &model);

class TBaseDeviceItem {
public:
    virtual ~TBaseDeviceItem() = default;
    bool DataChanged() const { return FDataChanged; }
    void SetDataChanged(bool v) { FDataChanged = v; }

private:
    bool FDataChanged = false;
};

// One name-list entry: a flat bound to a call button.
struct TNameListMapItem {
    QString OwnerName;
    qint32 Address = 0;   // user code 1 to 32
    QString RoomNo;
    qint32 BtnIndex = -1;  // button number, -1 for none
    qint32 BtnPos = -1;    // position code on the panels, -1 for none
};
using TNameList = TMyObjectList<TNameListMapItem>;

// One card of a card list.
struct TCardItem {
    QString UserCode;   // "00" to "32"
    QString CardNo;     // 8 decimal digits
    QString CardOwner;
    int Line = 0;  // the line of its Access element in the file it was read from; 0 otherwise
};
// A card list: card numbers as the strings, their TCardItem as the objects.
using TCardList = TMyObjectList<TCardItem>;

class TDevice_KPL27 : public TBaseDeviceItem {
public:
    TDevice_KPL27();
    TDevice_KPL27(const TDevice_KPL27 &) = delete;
    TDevice_KPL27 &operator=(const TDevice_KPL27 &) = delete;

    // Back to the defaults of a new configuration; Model, CardCount,
    // HaveAccess and the master cards stay.
    void Init();
    // Takes every entry of aList, in order, in place of the current ones;
    // aList is left empty.
    void SetNameList(TNameList &aList);
    // Writes the device file; DeviceFile becomes FileName on success.
    // Throws EFileError when the file cannot be written (the old file stays).
    void SaveToFile(const QString &FileName);
    // Reads a device file. Returns false, changing nothing, when there is no
    // such file. Throws EFileError, changing nothing, for a folder, a device
    // or a file that cannot be read, and for a file that is not a KPL27
    // device file. The file's name-list entries follow the entries
    // already in the list; fields the file does not carry keep their values.
    bool LoadFromFile(const QString &FileName);
    // The 34-byte button map of the name list for the station: byte n the
    // position of flat n (0x30 + code, 0xFF for none), byte 33 Cancel, 34 Manage.
    QByteArray GetNameListMapStr() const;

    // Card list files. They touch no field of the record.
    // Throws EFileError when the file cannot be written.
    static void SaveCardList(const TCardList &CardList, const QString &ManagerCard_Add,
                             const QString &ManagerCard_Del, const QString &FileName);
    // Throws EFileError, master cards unchanged, for a missing file, a folder,
    // a device, a file that cannot be read and an invalid file: only a card
    // list file that holds no card gives an empty list.
    static TCardList LoadCardList(const QString &FileName, QString &ManagerCard_Add,
                                  QString &ManagerCard_Del);

    int MonTime() const { return FMonTime; }
    void SetMonTime(int v) { FMonTime = v; }
    int CamSwitchTime() const { return FCamSwitchTime; }
    void SetCamSwitchTime(int v) { FCamSwitchTime = v; }
    const QString &ProjectName() const { return FProjectName; }
    void SetProjectName(const QString &v) { FProjectName = v; }
    const QString &DeviceName() const { return FDeviceName; }
    void SetDeviceName(const QString &v) { FDeviceName = v; }
    int UnLockTime() const { return FUnLockTime; }
    void SetUnLockTime(int v) { FUnLockTime = v; }
    int WaitTime() const { return FWaitTime; }
    void SetWaitTime(int v) { FWaitTime = v; }
    int TalkTime() const { return FTalkTime; }
    void SetTalkTime(int v) { FTalkTime = v; }
    int MonSpeak() const { return FMonSpeak; }
    void SetMonSpeak(int v) { FMonSpeak = v; }
    int MonUnLock() const { return FMonUnLock; }
    void SetMonUnLock(int v) { FMonUnLock = v; }
    const QString &SoftVersion() const { return FSoftVersion; }
    void SetSoftVersion(const QString &v) { FSoftVersion = v; }
    const QString &Model() const { return FModel; }
    void SetModel(const QString &v) { FModel = v; }
    const QString &Serial() const { return FSerial; }
    void SetSerial(const QString &v) { FSerial = v; }
    const QString &HDVersion() const { return FHDVersion; }
    void SetHDVersion(const QString &v) { FHDVersion = v; }
    const QString &DeviceFile() const { return FDeviceFile; }
    const QString &NameListModel() const { return FNameListModel; }
    void SetNameListModel(const QString &v) { FNameListModel = v; }
    const TNameList &NameList() const { return FNameList; }
    int CancelBtnPos() const { return FCancelBtnPos; }
    void SetCancelBtnPos(int v) { FCancelBtnPos = v; }
    int GMBtnPos() const { return FGMBtnPos; }
    void SetGMBtnPos(int v) { FGMBtnPos = v; }
    int UnLockRelay() const { return FUnLockRelay; }
    void SetUnLockRelay(int v) { FUnLockRelay = v; }
    int CardCount() const { return FCardCount; }
    void SetCardCount(int v) { FCardCount = v; }
    bool HaveAccess() const { return FHaveAccess; }
    void SetHaveAccess(bool v) { FHaveAccess = v; }
    const QString &MCard_Del() const { return FMCard_Del; }
    void SetMCard_Del(const QString &v) { FMCard_Del = v; }
    const QString &MCard_Add() const { return FMCard_Add; }
    void SetMCard_Add(const QString &v) { FMCard_Add = v; }
    double StandbyVoltage() const { return FStandbyVoltage; }
    void SetStandbyVoltage(double v) { FStandbyVoltage = v; }
    double WorkVoltage() const { return FWorkVoltage; }
    void SetWorkVoltage(double v) { FWorkVoltage = v; }
    int RingNum() const { return FRingNum; }
    void SetRingNum(int v) { FRingNum = v; }

private:
    int FMonTime = 0;
    int FCamSwitchTime = 0;
    QString FProjectName;
    QString FDeviceName;
    int FUnLockTime = 0;
    int FWaitTime = 0;
    int FTalkTime = 0;
    int FMonSpeak = 0;
    int FMonUnLock = 0;
    QString FSoftVersion;
    QString FModel;
    QString FSerial;
    QString FHDVersion;
    QString FDeviceFile;
    QString FNameListModel;
    TNameList FNameList;
    int FCancelBtnPos = -1;
    int FGMBtnPos = -1;
    int FUnLockRelay = 0;
    int FCardCount = 0;
    bool FHaveAccess = false;
    QString FMCard_Del;
    QString FMCard_Add;
    double FStandbyVoltage = -1;
    double FWorkVoltage = -1;
    int FRingNum = 1;
};

}  // namespace kpl27
