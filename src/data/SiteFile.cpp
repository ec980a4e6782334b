// SPDX-License-Identifier: GPL-3.0-or-later
// The site model: the parameters' table, the button map and name entries a
// site gives the station, and a device file's record as a site and back.
#include "SiteFile.h"

#include "PanelLayout.h"
#include "SiteFileRules.h"

#include <algorithm>

namespace kpl27 {

// The index of each entry is what SiteFromDevice's values array and SiteToDevice's value(i, …)
// calls rely on: 0 is MonTime and 8 is RingNum. Each entry holds the name, minimum, maximum, unit
// and a description of the values.
const std::array<TSiteParameter, SiteParameterCount> SiteParameters = {{
    {"MonTime", 6, 600, "s", "seconds, 6 to 600"},
    {"CamSwitchTime", 6, 600, "s", "seconds, 6 to 600"},
    {"WaitTime", 10, 600, "s", "seconds, 10 to 600"},
    {"TalkTime", 10, 600, "s", "seconds, 10 to 600"},
    {"UnLockTime", 1, 99, "s", "seconds, 1 to 99"},
    {"MonSpeak", 0, 1, "", "0 Disabled, 1 Enabled"},
    {"MonUnLock", 0, 3, "", "0 Disable, 1 Enable, 2 Enable and Close, 3 Enable and Close in 5s"},
    {"UnLockRelay", 0, 1, "", "0 Normally Open, 1 Normally Close"},
    {"RingNum", 1, 4, "", "1 Ring Once, 2 Ring Twice, 3 Ring Thrice, 4 Cycle Ring"},
}};

namespace site {

// The position of call button n on the panels, -1 when n is none or not on them.
int PositionOf(const TPanelSet &panels, int button)
{
    // A number below 1, or unknown panel types, gives -1 without a lookup. Otherwise BtnIndexToPos
    // gives -1 past the last button.
    return button < 1 || !panels.Known ? -1 : BtnIndexToPos(panels, button);
}

}  // namespace site

using namespace site;

int SiteParameterIndex(const QString &name)
{
    // The match is exact and case-sensitive. A name that is not in the table gives -1.
    for (int i = 0; i < SiteParameterCount; ++i)
        if (name == QLatin1String(SiteParameters[size_t(i)].Name))
            return i;
    return -1;
}

QString SiteParameterText(int index, int value)
{
    // The index is not checked and must be 0 to SiteParameterCount-1. With a unit, 30 for MonTime
    // gives "30 s". With an empty unit, 1 for MonSpeak gives "1".
    const char *unit = SiteParameters[size_t(index)].Unit;
    return *unit ? QStringLiteral("%1 %2").arg(value).arg(QString::fromLatin1(unit)) : QString::number(value);
}

bool TSiteConfig::HasParameters() const
{
    return std::any_of(Parameters.begin(), Parameters.end(), [](const std::optional<int> &v) { return v.has_value(); });
}

QByteArray TSiteConfig::MapStr() const
{
    // The map has 34 bytes: slots 0-31 for user codes 1-32, slot 32 for the cancel button and slot
    // 33 for the manage button. 0xFF marks an unused slot. A position is stored as 0x30 plus the
    // position, so position 12 becomes 0x3C. Rows without a position, or with a code outside 1-32,
    // are skipped. A later row with the same code overwrites an earlier one.
    QByteArray map(34, char(0xFF));
    for (const TSiteNameRow &r : Names)
        if (r.Position >= 0 && r.UserCode >= 1 && r.UserCode <= 32)
            map[r.UserCode - 1] = char(quint8(0x30 + r.Position));
    if (CancelPosition >= 0)
        map[32] = char(quint8(0x30 + CancelPosition));
    if (ManagePosition >= 0)
        map[33] = char(quint8(0x30 + ManagePosition));
    return map;
}

QString TSiteConfig::EntryText(const TSiteNameRow &row)
{
    // If either part is empty the result is an empty text. RoomNo "101" with Name "A" gives
    // "[101]A".
    if (row.RoomNo.isEmpty() || row.Name.isEmpty())
        return {};
    return u'[' + row.RoomNo + u']' + row.Name;
}

TSiteConfig SiteFromDevice(const TDevice_KPL27 &d, const TCardList *cards, const QString &mCardAdd, const QString &mCardDel)
{
    TSiteConfig s;
    // A blank model keeps the default that TSiteConfig starts with.
    if (!d.Model().trimmed().isEmpty())
        s.Model = d.Model().trimmed();
    const int values[SiteParameterCount] = {d.MonTime(),  d.CamSwitchTime(), d.WaitTime(),    d.TalkTime(), d.UnLockTime(),
                                            d.MonSpeak(), d.MonUnLock(),     d.UnLockRelay(), d.RingNum()};
    // Every parameter gets a value, so the result's HasParameters is true.
    for (int i = 0; i < SiteParameterCount; ++i)
        s.Parameters[size_t(i)] = values[i];
    s.ProjectName = d.ProjectName();
    s.BlockName = d.DeviceName();
    s.HasPanels = s.HasButtons = s.HasNames = true;
    s.Panels = d.NameListModel();
    const TPanelSet panels = PanelSetOf(s.Panels);
    s.CancelPosition = d.CancelBtnPos();
    // A negative position stays -1 without a lookup. Any other position becomes a button number on
    // the record's own panels.
    s.CancelButton = d.CancelBtnPos() < 0 ? -1 : BtnPosToIndex(panels, d.CancelBtnPos());
    s.ManagePosition = d.GMBtnPos();
    s.ManageButton = d.GMBtnPos() < 0 ? -1 : BtnPosToIndex(panels, d.GMBtnPos());
    for (int i = 0; i < d.NameList().Count(); ++i) {
        const TNameListMapItem &e = *d.NameList().Objects(i);
        TSiteNameRow r;
        r.UserCode = e.Address;
        r.RoomNo = e.RoomNo;
        r.Name = e.OwnerName;
        // A position without a button never reaches the station; button 0
        // stands for a position that no button number names.
        r.Button = e.BtnIndex >= 1 ? e.BtnIndex : -1;
        // A BtnIndex of 0 keeps its position as a button-less row. A negative BtnIndex drops the
        // position too.
        r.Position = e.BtnIndex >= 0 ? e.BtnPos : -1;
        s.Names.push_back(r);
    }
    // The stable sort orders rows by user code and keeps the record's order among rows with equal
    // codes.
    std::stable_sort(s.Names.begin(), s.Names.end(), [](const TSiteNameRow &a, const TSiteNameRow &b) { return a.UserCode < b.UserCode; });
    // Cards only appear when a list is handed in. An empty master-card argument keeps the default
    // value.
    if (cards) {
        s.HasCards = true;
        s.Cards = SiteCardsOf(*cards);
        if (!mCardAdd.isEmpty())
            s.MCard_Add = mCardAdd;
        if (!mCardDel.isEmpty())
            s.MCard_Del = mCardDel;
    }
    return s;
}

void SiteToDevice(const TSiteConfig &s, TDevice_KPL27 &d)
{
    // A site model of "KPL27" leaves the record's model as it is.
    if (s.Model != QLatin1String("KPL27"))
        d.SetModel(s.Model);
    // A parameter the site leaves out keeps the record's value.
    const auto value = [&](int i, int old) { return s.Parameters[size_t(i)].value_or(old); };
    d.SetMonTime(value(0, d.MonTime()));
    d.SetCamSwitchTime(value(1, d.CamSwitchTime()));
    d.SetWaitTime(value(2, d.WaitTime()));
    d.SetTalkTime(value(3, d.TalkTime()));
    d.SetUnLockTime(value(4, d.UnLockTime()));
    d.SetMonSpeak(value(5, d.MonSpeak()));
    d.SetMonUnLock(value(6, d.MonUnLock()));
    d.SetUnLockRelay(value(7, d.UnLockRelay()));
    d.SetRingNum(value(8, d.RingNum()));
    if (s.ProjectName)
        d.SetProjectName(*s.ProjectName);
    if (s.BlockName)
        d.SetDeviceName(*s.BlockName);
    // Without any name-list section, only the parameters and the two names are applied. The
    // panels, buttons and name list stay as they were.
    if (!s.HasNameList())
        return;
    // A section the site leaves out keeps the record's.
    const TSiteConfig t = NameListTarget(s, SiteFromDevice(d));
    d.SetNameListModel(t.Panels);
    d.SetCancelBtnPos(t.CancelPosition);
    d.SetGMBtnPos(t.ManagePosition);
    // The list is built fresh and replaces the record's whole name list, so rows absent from t are
    // gone afterwards.
    TNameList list;
    for (const TSiteNameRow &r : t.Names) {
        auto item = std::make_unique<TNameListMapItem>();
        item->Address = r.UserCode;
        item->RoomNo = r.RoomNo;
        item->OwnerName = r.Name;
        item->BtnIndex = r.Button;
        item->BtnPos = r.Position;
        // A position that no button number names still goes to the station.
        if (item->BtnIndex < 0 && item->BtnPos >= 0)
            item->BtnIndex = 0;
        list.AddObject(r.Name, std::move(item));
    }
    d.SetNameList(list);
}

TSiteConfig NameListTarget(const TSiteConfig &file, const TSiteConfig &held)
{
    TSiteConfig t = file;
    // A file with none of the three sections comes back unchanged, with no merge and no section
    // flags set.
    if (!file.HasNameList())
        return t;
    if (!file.HasPanels)
        t.Panels = held.Panels;
    // Resolved after any held panels are taken, so both placing and naming use the panels the
    // result will carry.
    const TPanelSet panels = PanelSetOf(t.Panels);
    // The file's buttons: a number without a position is placed on the
    // panels. Kept ones: the position stays, and is named by the number
    // that gives exactly it on the panels, or by none.
    const auto place = [&](int &button, int &position) {
        // Only a missing position is filled. A given position is kept even where it disagrees with
        // the button number.
        if (position < 0)
            position = site::PositionOf(panels, button);
    };
    const auto name = [&](int &button, int position) {
        // The round trip rejects positions that BtnPosToIndex does not refuse but that lie past
        // the panels. If PositionOf(b) does not give back the same position, the button becomes
        // -1.
        const int b = position < 0 || !panels.Known ? -1 : BtnPosToIndex(panels, position);
        button = b >= 1 && site::PositionOf(panels, b) == position ? b : -1;
    };
    if (file.HasButtons) {
        place(t.CancelButton, t.CancelPosition);
        place(t.ManageButton, t.ManagePosition);
    } else {
        // The held positions are kept, and their button numbers are worked out again for the
        // panels the result will carry.
        t.CancelPosition = held.CancelPosition;
        t.ManagePosition = held.ManagePosition;
        name(t.CancelButton, t.CancelPosition);
        name(t.ManageButton, t.ManagePosition);
    }
    if (file.HasNames) {
        for (TSiteNameRow &r : t.Names)
            place(r.Button, r.Position);
    } else {
        t.Names = held.Names;
        for (TSiteNameRow &r : t.Names)
            name(r.Button, r.Position);
    }
    // Every merged result claims all three sections, so SiteToDevice writes panels, buttons and
    // names together.
    t.HasPanels = t.HasButtons = t.HasNames = true;
    return t;
}

TCardList SiteCardList(const TSiteConfig &s)
{
    return CardListOf(s.Cards);
}

std::vector<TSiteCard> SiteCardsOf(const TCardList &list)
{
    std::vector<TSiteCard> cards;
    for (int i = 0; i < list.Count(); ++i) {
        const TCardItem *item = list.Objects(i);
        // A row without an item takes its card number from the list's string and the user code
        // "00".
        cards.push_back({item ? item->CardNo : list.Strings(i), item ? item->UserCode : QStringLiteral("00")});
    }
    return cards;
}

TCardList CardListOf(const std::vector<TSiteCard> &cards)
{
    TCardList list;
    for (const TSiteCard &c : cards) {
        auto item = std::make_unique<TCardItem>();
        item->CardNo = c.CardNo;
        item->UserCode = c.UserCode;
        // Each card is added under its card number as the list's string, matching SiteCardsOf's
        // fallback.
        list.AddObject(c.CardNo, std::move(item));
    }
    return list;
}

}  // namespace kpl27
