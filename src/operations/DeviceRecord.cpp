// SPDX-License-Identifier: GPL-3.0-or-later
#include "DeviceRecord.h"

#include "data/ListRules.h"

#include "commands/DeviceCmdUnit_NameList.h"
#include "data/PanelLayout.h"

namespace kpl27 {

void StoreIdentity(TDevice_KPL27 &d, const TStationIdentity &id, const TStationParameters *p)
{
    d.SetModel(id.Model);
    d.SetHDVersion(id.HDVersion);
    d.SetSoftVersion(id.SoftVersion);
    d.SetSerial(id.Serial);
    d.SetWorkVoltage(id.WorkVoltage);
    d.SetStandbyVoltage(id.StandbyVoltage);
    // Without parameters, only the identity is stored and the record is not marked changed. With
    // parameters, they follow and the record counts as changed.
    if (!p)
        return;
    d.SetMonTime(p->MonTime);
    d.SetCamSwitchTime(p->CameraSwitchTime);
    d.SetWaitTime(p->WaitTime);
    d.SetTalkTime(p->TalkTime);
    d.SetUnLockTime(p->UnlockTime);
    d.SetMonSpeak(p->MonSpeak);
    d.SetMonUnLock(p->MonUnLock);
    d.SetUnLockRelay(p->UnlockRelay);
    d.SetRingNum(p->RingNum);
    d.SetDataChanged(true);
}

// The access status is copied as it came, and the record is not marked changed.
void StoreAccessStatus(TDevice_KPL27 &d, const TAccessStatus &status)
{
    d.SetHaveAccess(status.HavAccess);
    d.SetCardCount(status.CardCount);
    d.SetMCard_Add(status.MCard_Add);
    d.SetMCard_Del(status.MCard_Del);
}

void StoreStationNameList(TDevice_KPL27 &d, const TStationNameList &station)
{
    const auto &entries = station.Entries;
    // A short map reads as flats without buttons.
    const QByteArray mapStr = station.MapStr.leftJustified(MapStrLength, char(0xFF));
    const QString panelStr = QString::fromLatin1(station.MapType);
    const TPanelSet panels = PanelSetOf(panelStr);
    TNameList list;
    // Flat j uses map byte j-1 and name entry entries[j], so entries must have a slot for every
    // address from 1 to 32.
    for (int j = 1; j <= 32; ++j) {
        const quint8 m = quint8(mapStr.at(j - 1));
        const std::optional<TNameEntry> &e = entries[size_t(j)];
        // A flat with neither a button (0xFF) nor a name entry is left out of the list altogether.
        if (m == 0xFF && !e)
            continue;
        auto item = std::make_unique<TNameListMapItem>();
        item->Address = j;
        if (e) {
            item->OwnerName = e->OwnerName;
            item->RoomNo = e->RoomNo;
        }
        if (m != 0xFF) {
            // The map byte is a digit character, so 0x35 gives button position 5.
            item->BtnPos = m - 0x30;
            // BtnIndex comes from the position before an unknown panel sets BtnPos to -1.
            item->BtnIndex = BtnPosToIndex(panels, item->BtnPos);
            // Panels this program does not know: the flat gets no button.
            if (!panels.Known)
                item->BtnPos = -1;
        }
        // The key is the address as two digits, for example "07" for flat 7.
        list.AddObject(QStringLiteral("%1").arg(j, 2, 10, QLatin1Char('0')), std::move(item));
    }
    // Map bytes 32 and 33 hold the cancel and GM buttons in the same encoding. For example, 0xFF
    // gives -1 and 0x32 gives 2.
    const auto position = [](quint8 b) { return b == 0xFF ? -1 : int(b) - 0x30; };
    d.SetCancelBtnPos(position(quint8(mapStr.at(32))));
    d.SetGMBtnPos(position(quint8(mapStr.at(33))));
    d.SetNameListModel(panelStr);
    d.SetNameList(list);
    d.SetDataChanged(true);
}

void StoreUpload(TDevice_KPL27 &d, const TUploadedDevice &up)
{
    // Parameters go in only together with the identity, so an upload that read an identity also
    // marks the record changed.
    if (up.HaveIdentity)
        StoreIdentity(d, up.Identity, &up.Parameters);
    if (up.HaveAccessStatus)
        StoreAccessStatus(d, up.AccessStatus);
    // A project or block name alone is enough to mark the record changed.
    if (up.HaveProjectName) {
        d.SetProjectName(up.ProjectName);
        d.SetDataChanged(true);
    }
    if (up.HaveBlockName) {
        d.SetDeviceName(up.BlockName);
        d.SetDataChanged(true);
    }
    if (up.HaveNameList)
        StoreStationNameList(d, up.NameList);
}

TStationParameters ParametersOf(const TDevice_KPL27 &d)
{
    TStationParameters p;
    p.MonTime = d.MonTime();
    p.CameraSwitchTime = d.CamSwitchTime();
    p.WaitTime = d.WaitTime();
    p.TalkTime = d.TalkTime();
    p.UnlockTime = d.UnLockTime();
    p.MonSpeak = d.MonSpeak();
    p.MonUnLock = d.MonUnLock();
    p.UnlockRelay = d.UnLockRelay();
    p.RingNum = d.RingNum();
    return p;
}

std::vector<TNameEntry> NameEntriesOf(const TDevice_KPL27 &d, bool replaceUncarried)
{
    std::vector<TNameEntry> entries;
    const TNameList &list = d.NameList();
    for (int i = 0; i < list.Count(); ++i) {
        const TNameListMapItem &e = *list.Objects(i);
        // Room number and owner name both go through ReplaceUncarried. Address is copied as it is.
        if (replaceUncarried)
            entries.push_back({e.Address, ReplaceUncarried(e.RoomNo), ReplaceUncarried(e.OwnerName)});
        else
            entries.push_back({e.Address, e.RoomNo, e.OwnerName});
    }
    return entries;
}

}  // namespace kpl27
