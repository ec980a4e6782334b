// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shared by the device file tests: a record's whole content as one text, a
// name list entry, and a fixture with a temporary folder and the default
// message table.

#include "DataTestSupport.h"

#include "data/DeviceDataUnit.h"
#include "data/ShareDataUnit.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace kpl27::test {

inline void addEntry(TNameList &list, const QString &key, const QString &owner, int address,
              const QString &room, int btnIndex, int btnPos)
{
    auto item = std::make_unique<TNameListMapItem>();
    item->OwnerName = owner;
    item->Address = address;
    item->RoomNo = room;
    item->BtnIndex = btnIndex;
    item->BtnPos = btnPos;
    list.AddObject(key, std::move(item));
}

// Everything a device file carries or must leave alone, as one comparable text.
inline QString snapshot(const TDevice_KPL27 &d)
{
    QStringList s;
    s << d.ProjectName() << d.DeviceName() << d.NameListModel() << d.DeviceFile() << d.Model()
      << d.Serial() << d.SoftVersion() << d.HDVersion();
    for (int v : {d.MonTime(), d.CamSwitchTime(), d.UnLockTime(), d.WaitTime(), d.TalkTime(),
                  d.MonSpeak(), d.MonUnLock(), d.UnLockRelay(), d.CancelBtnPos(), d.GMBtnPos(),
                  d.RingNum()})
        s << QString::number(v);
    s << QString::number(d.WorkVoltage()) << QString::number(d.StandbyVoltage());
    for (int i = 0; i < d.NameList().Count(); ++i) {
        const TNameListMapItem &e = *d.NameList().Objects(i);
        s << QStringLiteral("%1=%2/%3/%4/%5/%6")
                 .arg(d.NameList().Strings(i), e.OwnerName)
                 .arg(e.Address)
                 .arg(e.RoomNo)
                 .arg(e.BtnIndex)
                 .arg(e.BtnPos);
    }
    return s.join(u'|');
}

class DeviceFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ResetMessages();
    }
    QString path(const QString &name) const { return dir.filePath(name); }

    QTemporaryDir dir;
};

}  // namespace kpl27::test
