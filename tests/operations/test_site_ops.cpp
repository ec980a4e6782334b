// SPDX-License-Identifier: GPL-3.0-or-later
// Configuration as code against the simulated station over a pseudo-terminal
// and the real communication thread: the station read as a site, the plan,
// and an apply that writes only what differs, keeps a backup and reads back.

#include "BusTestSupport.h"
#include "support/ScriptedInteraction.h"

#include "data/ShareDataUnit.h"
#include "operations/SiteOps.h"

#include <QDir>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

using namespace kpl27;
using kpl27::testing::TScriptedInteraction;

namespace {

// Frames that change the station: parameters, name list frames, the
// opening of a name list, the card store and the master cards.
const quint8 WriteCodes[] = {0x30, 0x33, 0x35, 0x38, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7};

struct SiteOps : ::testing::Test {
    TStationRig Rig;
    TScriptedInteraction Installer;
    QString Backups;

    void SetUp() override
    {
        Backups = Rig.Dir.filePath(QStringLiteral("backups"));
        Rig.Station.EditState([](TSimDeviceState &s) {
            s.ProjectName = "Park Lane";
            s.BlockName = "Block B";
            s.PanelString = "2S04S12---";
            s.MapStr[0] = char(0x30 + 4);   // flat 1 on button 1
            s.MapStr[6] = char(0x30 + 20);  // flat 7 on button 9
            s.NameEntries[1] = "[101]Smith";
            s.HasNameEntry[1] = true;
            s.NameEntries[7] = "[7]Jones";
            s.HasNameEntry[7] = true;
        });
        for (int i = 1; i <= 40; ++i)
            Rig.Station.AddCard(QString::number(10000000 + i), i % 33);
        ASSERT_TRUE(Rig.LinkUp());
    }

    int Writes() const
    {
        int n = 0;
        for (const quint8 code : WriteCodes)
            n += Rig.Station.FramesReceived(code);
        return n;
    }

    TSiteConfig Station()
    {
        TSiteConfig s;
        const TOpResult r = ReadStationSite(Installer, TSiteScope{}, s);
        EXPECT_TRUE(r.Ok()) << r.Message.toStdString();
        return s;
    }
};

int Parameter(const TSiteConfig &s, const char *name)
{
    return s.Parameters[size_t(SiteParameterIndex(QString::fromLatin1(name)))].value_or(-1);
}

void SetParameter(TSiteConfig &s, const char *name, int v)
{
    s.Parameters[size_t(SiteParameterIndex(QString::fromLatin1(name)))] = v;
}

}  // namespace

TEST_F(SiteOps, theStationReadAsASitePlansAsNoChangeAndApplyWritesNothing)
{
    const TSiteConfig site = Station();
    EXPECT_EQ(site.Model, "KPL27");
    EXPECT_EQ(site.ProjectName, QStringLiteral("Park Lane"));
    EXPECT_EQ(site.Panels, "2S04S12---");
    ASSERT_EQ(site.Names.size(), 2u);
    EXPECT_EQ(site.Names[1].UserCode, 7);
    EXPECT_EQ(site.Names[1].Button, 9);
    EXPECT_EQ(site.Names[1].Name, "Jones");
    EXPECT_EQ(site.Cards.size(), 40u);
    EXPECT_EQ(site.MCard_Add, QStringLiteral("00000000"));
    EXPECT_TRUE(CheckSite(site).isEmpty()) << CheckSite(site).join(u'\n').toStdString();

    TSitePlan plan;
    ASSERT_TRUE(PlanSite(Installer, site, plan).Ok());
    EXPECT_FALSE(plan.Changes()) << plan.Diff.All().front().Text().toStdString();
    TSiteApplied applied;
    ASSERT_TRUE(ApplySite(Installer, site, plan, Backups, QStringLiteral("park-lane"), applied).Ok());
    EXPECT_TRUE(applied.BackupFile.isEmpty());
    EXPECT_FALSE(QDir(Backups).exists());
    EXPECT_EQ(Writes(), 0);
}

TEST_F(SiteOps, applyWritesOnlyWhatDiffersKeepsABackupAndReadsItBack)
{
    TSiteConfig file = Station();
    SetParameter(file, "MonTime", 60);
    file.Names[1].Name = QStringLiteral("Miller");
    file.Cards.erase(file.Cards.begin() + 4);  // 10000005
    file.Cards.push_back({QStringLiteral("10004712"), QStringLiteral("05")});

    TSitePlan plan;
    ASSERT_TRUE(PlanSite(Installer, file, plan).Ok());
    QStringList texts;
    for (const TSiteChange &c : plan.Diff.All())
        texts << c.Text();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("parameter MonTime: 30 s -> 60 s"), QStringLiteral("name list row 07: 7 Jones -> 7 Miller"),
                                  QStringLiteral("cards -10000005"), QStringLiteral("cards +10004712 (User Code 05)")}));
    EXPECT_EQ(plan.CardMethod, TCardMethod::Difference);
    EXPECT_LT(plan.DifferenceBytes, plan.RestoreBytes);

    TSiteApplied applied;
    const TOpResult r = ApplySite(Installer, file, plan, Backups, QStringLiteral("park-lane"), applied);
    ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
    EXPECT_EQ(applied.Written, TSiteSection::Parameters | TSiteSection::NameList | TSiteSection::Cards);

    const TSimDeviceState s = Rig.Station.State();
    EXPECT_EQ(s.MonTime, 60);
    EXPECT_EQ(s.CameraSwitchTime, 30);  // the others as the station had them
    EXPECT_EQ(s.NameEntries[7], "[7]Miller");
    EXPECT_EQ(s.NameEntries[1], "[101]Smith");
    EXPECT_EQ(s.UpdateCount, 1);  // the monitors take the new list; nobody was asked
    EXPECT_TRUE(Installer.Questions.isEmpty());
    const QStringList cards = Rig.Station.Cards();
    EXPECT_EQ(cards.size(), 40);
    EXPECT_TRUE(cards.contains(QStringLiteral("10004712/05")));
    EXPECT_FALSE(cards.contains(QStringLiteral("10000005/05")));
    // The station's own commands, one card each; no clear, no button map, no tags.
    EXPECT_EQ(Rig.Station.FramesReceived(0x30), 1);
    EXPECT_EQ(Rig.Station.FramesReceived(0xC3), 1);
    EXPECT_EQ(Rig.Station.FramesReceived(0xC7), 1);
    EXPECT_EQ(Rig.Station.FramesReceived(0xC2), 0);
    EXPECT_EQ(Rig.Station.FramesReceived(0xC4), 0);
    EXPECT_EQ(Rig.Station.FramesReceived(0x35), 1);
    EXPECT_EQ(Rig.Station.FramesReceived(0x33), 2);  // the two names, no map, no tags

    // The backup is the station as it was, and reads as a site file.
    ASSERT_FALSE(applied.BackupFile.isEmpty());
    EXPECT_TRUE(QFileInfo(applied.BackupFile).fileName().startsWith(QStringLiteral("park-lane-")));
    const TSiteConfig backup = ReadSiteFile(applied.BackupFile);
    EXPECT_EQ(Parameter(backup, "MonTime"), 30);
    EXPECT_EQ(backup.Names[1].Name, "Jones");
    EXPECT_EQ(backup.Cards.size(), 40u);

    TSitePlan again;
    ASSERT_TRUE(PlanSite(Installer, file, again).Ok());
    EXPECT_FALSE(again.Changes());
}

TEST_F(SiteOps, manyCardChangesGoByAClearAndRestoreWhenThatMovesFewerBytes)
{
    TSiteConfig file = Station();
    file.Cards.clear();
    for (int i = 1; i <= 60; ++i)
        file.Cards.push_back({QString::number(12000000 + i), QStringLiteral("03")});
    TSitePlan plan;
    ASSERT_TRUE(PlanSite(Installer, file, plan).Ok());
    EXPECT_EQ(plan.CardMethod, TCardMethod::Restore);
    EXPECT_TRUE(plan.CardMethodText().startsWith(QStringLiteral("cards by clear and restore: 5 commands,")))
        << plan.CardMethodText().toStdString();
    TSiteApplied applied;
    const TOpResult r = ApplySite(Installer, file, plan, Backups, QStringLiteral("site"), applied);
    ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
    EXPECT_EQ(Rig.Station.FramesReceived(0xC2), 1);
    EXPECT_EQ(Rig.Station.FramesReceived(0xC4), 4);
    EXPECT_EQ(Rig.Station.FramesReceived(0xC3), 0);
    EXPECT_EQ(Rig.Station.Cards().size(), 60);
    EXPECT_EQ(Rig.Station.Cards().first(), "12000001/03");
}

TEST_F(SiteOps, aStationThatDoesNotKeepWhatWasWrittenFailsTheReadBackNamingTheField)
{
    TSiteConfig file;
    SetParameter(file, "MonTime", 60);
    Rig.Station.SetFault(TSimFault::Forget, 0x30);
    TSitePlan plan;
    ASSERT_TRUE(PlanSite(Installer, file, plan).Ok());
    TSiteApplied applied;
    const TOpResult r = ApplySite(Installer, file, plan, Backups, QStringLiteral("site"), applied);
    EXPECT_EQ(r.Status, TOpStatus::Refused);
    EXPECT_TRUE(r.Message.contains(QStringLiteral("parameter MonTime: 30 s on the station, 60 s in the file"))) << r.Message.toStdString();
    EXPECT_TRUE(r.Message.contains(applied.BackupFile));
    EXPECT_TRUE(QFileInfo::exists(applied.BackupFile));
}

TEST_F(SiteOps, aStationOfAnotherModelOrWithoutAccessControlIsRefusedBeforeAnythingIsWritten)
{
    TSiteConfig file;
    file.Model = QStringLiteral("KPL27-X");
    SetParameter(file, "MonTime", 60);
    TSitePlan plan;
    TOpResult r = PlanSite(Installer, file, plan);
    EXPECT_EQ(r.Status, TOpStatus::Refused);
    EXPECT_TRUE(r.Message.contains(QStringLiteral("The station is a \"KPL27\", the site file is for a \"KPL27-X\""))) << r.Message.toStdString();

    Rig.Station.EditState([](TSimDeviceState &s) { s.HasAccess = false; });
    TSiteConfig cards;
    cards.HasCards = true;
    r = PlanSite(Installer, cards, plan);
    EXPECT_EQ(r.Status, TOpStatus::NoAccessControl);
    EXPECT_EQ(Writes(), 0);
}

namespace {

// One way an apply ends part way: the station as the case sets it, the
// file (an edit of what the station holds), the station's fault, when the
// installer presses Cancel, and what the apply must say it wrote.
struct TStopCase {
    const char *Name;
    int StationCards;                        // cards 10000001.. on the station
    std::function<void(TSiteConfig &)> Edit;  // the file from the station
    TSimFault Fault = TSimFault::None;
    int FaultCode = -1, FaultTry = 1;
    int CancelAt = -1;  // Cancel at this progress position of the apply (0: at once)
    TOpStatus Status;
    TSiteSections Written;
    const char *Progress;  // how far the stopped step got; empty when none
    int CardsAfter;        // cards the station holds at the end
};

void PrintTo(const TStopCase &c, std::ostream *os)
{
    *os << c.Name;
}

// count new cards 12000001.. with user code 03.
void NewCards(TSiteConfig &s, int count)
{
    s.Cards.clear();
    for (int i = 1; i <= count; ++i)
        s.Cards.push_back({QString::number(12000000 + i), QStringLiteral("03")});
}

// Cards 10000001.. as the station holds them, the first `gone` left out
// and the next `recoded` given user code 31.
void Recode(TSiteConfig &s, int gone, int recoded)
{
    s.Cards.erase(s.Cards.begin(), s.Cards.begin() + gone);
    for (int i = 0; i < recoded; ++i)
        s.Cards[size_t(i)].UserCode = QStringLiteral("31");
}

struct SiteOpsStopping : SiteOps, ::testing::WithParamInterface<TStopCase> {};

}  // namespace

TEST_P(SiteOpsStopping, theEndSaysWhatWasWrittenHowFarTheStepGotAndWhereTheBackupIs)
{
    const TStopCase &c = GetParam();
    Rig.Station.EditState([](TSimDeviceState &s) { s.Slots.assign(CardSlots, QByteArray(6, char(0xFF))); });
    for (int i = 1; i <= c.StationCards; ++i)
        Rig.Station.AddCard(QString::number(10000000 + i), i % 30 + 1);
    TSiteConfig file = Station();
    SetParameter(file, "MonTime", 60);
    c.Edit(file);
    TSitePlan plan;
    ASSERT_TRUE(PlanSite(Installer, file, plan).Ok());
    Rig.Station.SetFault(c.Fault, c.FaultCode, c.FaultTry);

    TScriptedInteraction installer;
    installer.Cancelled = c.CancelAt == 0;  // before anything is sent
    installer.CancelAtPosition = c.CancelAt > 0 ? c.CancelAt : -1;
    TSiteApplied applied;
    const TOpResult r = ApplySite(installer, file, plan, Backups, QStringLiteral("site"), applied);
    Rig.Station.ClearFaults();

    EXPECT_EQ(r.Status, c.Status) << r.Message.toStdString();
    EXPECT_EQ(applied.Written, c.Written) << SiteSectionNames(applied.Written).join(u',').toStdString();
    EXPECT_EQ(applied.Progress, QString::fromUtf8(c.Progress));
    EXPECT_EQ(Rig.Station.Cards().size(), c.CardsAfter);
    EXPECT_TRUE(r.Message.contains(applied.BackupFile)) << r.Message.toStdString();
    EXPECT_TRUE(QFileInfo::exists(applied.BackupFile));
    EXPECT_EQ(r.Message.contains(QStringLiteral("Nothing was written")), !c.Written) << r.Message.toStdString();
    if (*c.Progress) {
        EXPECT_TRUE(r.Message.contains(QString::fromUtf8(c.Progress))) << r.Message.toStdString();
    }
    // A card whose user code was to change is on the station, with the old
    // code or the new one, or the message names it.
    const QStringList now = Rig.Station.Cards();
    for (const TSiteCard &want : file.Cards) {
        const bool held = std::any_of(now.begin(), now.end(), [&](const QString &e) { return e.startsWith(want.CardNo + u'/'); });
        const bool wasHeld = std::any_of(plan.Station.Cards.begin(), plan.Station.Cards.end(),
                                         [&](const TSiteCard &h) { return h.CardNo == want.CardNo; });
        if (wasHeld && !held && plan.CardMethod == TCardMethod::Difference) {
            EXPECT_TRUE(r.Message.contains(QStringLiteral("Card %1 was deleted").arg(want.CardNo))) << r.Message.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    FaultsAndCancel, SiteOpsStopping,
    ::testing::Values(
        TStopCase{"theThirdAddRefused", 40, [](TSiteConfig &s) { for (int i = 1; i <= 10; ++i) s.Cards.push_back({QString::number(12000000 + i), QStringLiteral("03")}); },
                  TSimFault::Refuse, 0xC7, 3, -1, TOpStatus::Refused, TSiteSection::Parameters | TSiteSection::Cards,
                  "cards: 2 of 10 added", 42},
        TStopCase{"theThirdBatchOfARestoreRefused", 40, [](TSiteConfig &s) { NewCards(s, 60); }, TSimFault::Refuse, 0xC4, 3, -1,
                  TOpStatus::Refused, TSiteSection::Parameters | TSiteSection::Cards,
                  "cards: the card store cleared, 30 of 60 cards restored", 30},
        TStopCase{"theStationVanishesMidRestore", 40, [](TSiteConfig &s) { NewCards(s, 60); }, TSimFault::Vanish, 0xC4, 2, -1,
                  TOpStatus::TimeOut, TSiteSection::Parameters | TSiteSection::Cards,
                  "cards: the card store cleared, 15 of 60 cards restored", 15},
        // Positions of a restore: 0 clearing, 1 cleared, then one a batch.
        TStopCase{"cancelMidRestore", 40, [](TSiteConfig &s) { NewCards(s, 60); }, TSimFault::None, -1, 1, 3,
                  TOpStatus::Cancelled, TSiteSection::Parameters | TSiteSection::Cards,
                  "cards: the card store cleared, 30 of 60 cards restored", 30},
        // 20 deletes, then 5 cards deleted and added again with user code
        // 31: Cancel after the 5th delete stops the deletes there and
        // touches none of the 5.
        TStopCase{"cancelDuringTheDeletes", 300, [](TSiteConfig &s) { Recode(s, 20, 5); }, TSimFault::None, -1, 1, 5,
                  TOpStatus::Cancelled, TSiteSection::Parameters | TSiteSection::Cards, "cards: 5 of 25 deleted, 0 of 5 added",
                  295},
        // Cancel after the 2nd card whose code changes: it is added again
        // before the apply stops.
        TStopCase{"cancelBetweenCardsWhoseUserCodeChanges", 300, [](TSiteConfig &s) { Recode(s, 20, 5); }, TSimFault::None, -1, 1,
                  22, TOpStatus::Cancelled, TSiteSection::Parameters | TSiteSection::Cards,
                  "cards: 22 of 25 deleted, 2 of 5 added", 280},
        // The station refuses to take back a card deleted to change its
        // code: the message names it.
        TStopCase{"aCardWhoseUserCodeChangesIsNotTakenBack", 300, [](TSiteConfig &s) { Recode(s, 0, 2); }, TSimFault::Refuse, 0xC7,
                  2, -1, TOpStatus::Refused, TSiteSection::Parameters | TSiteSection::Cards,
                  "cards: 2 of 2 deleted, 1 of 2 added", 299},
        // Cancel before the first frame: nothing was written, and it says so.
        TStopCase{"cancelBeforeTheFirstWrite", 40, [](TSiteConfig &s) { NewCards(s, 60); }, TSimFault::None, -1, 1, 0,
                  TOpStatus::Cancelled, {}, "", 40}),
    [](const ::testing::TestParamInfo<TStopCase> &info) { return std::string(info.param.Name); });

TEST_F(SiteOps, aMasterCardThatWouldAlsoBeAUserCardIsRefusedBeforeAnythingIsWritten)
{
    Rig.Station.EditState([](TSimDeviceState &s) { s.MCardDel = SimCardBytes(QStringLiteral("12345678")); });
    const struct {
        const char *name;
        std::function<void(TSiteConfig &)> edit;
        const char *clash;
    } cases[] = {
        // The file's master card is a card the station holds.
        {"master card of the file", [](TSiteConfig &s) { s.MCard_Add = QStringLiteral("10000003"); },
         "Card 10000003 would be a user card (User Code 03, held by the station) and the master card for adding."},
        // The file's cards hold the station's master card.
        {"cards of the file",
         [](TSiteConfig &s) {
             s.HasCards = true;
             s.Cards = {{QStringLiteral("12345678"), QStringLiteral("07")}};
         },
         "Card 12345678 would be a user card (User Code 07, in the site file) and the master card for deleting."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TSiteConfig file;
        SetParameter(file, "MonTime", 60);
        c.edit(file);
        TSitePlan plan;
        const TOpResult r = PlanSite(Installer, file, plan);
        EXPECT_EQ(r.Status, TOpStatus::Refused);
        EXPECT_TRUE(r.Message.startsWith(QStringLiteral("The user card can't be same as master card!\n"))) << r.Message.toStdString();
        EXPECT_TRUE(r.Message.contains(QString::fromUtf8(c.clash))) << r.Message.toStdString();
    }
    EXPECT_EQ(Writes(), 0);
}

TEST_F(SiteOps, panelsButtonsAndNamesAreSectionsOfTheirOwnAndOneLeftOutStaysAsTheStationHasIt)
{
    const TSiteConfig held = Station();
    // The station's rows in a file: flat 1 and flat 7 with their buttons.
    const auto row = [&](size_t i, const char *name) {
        return QStringLiteral("  - {user_code: %1, room: \"%2\", name: \"%3\", button: %4}\n")
            .arg(held.Names[i].UserCode)
            .arg(held.Names[i].RoomNo, QString::fromUtf8(name))
            .arg(held.Names[i].Button)
            .toUtf8();
    };
    const struct {
        const char *name;
        QByteArray text;
        QStringList changes;
        int nameLists, buttonMaps;  // 0x35 opened, button-map frames sent
    } cases[] = {
        {"names alone: the residents change, the panels and buttons stay",
         "model: KPL27\nnames:\n" + row(0, "Smith") + row(1, "Miller"),
         {QStringLiteral("name list row 07: 7 Jones -> 7 Miller")}, 1, 0},
        {"panels alone: the names and their positions stay", "model: KPL27\npanels: 2S04S04---\n",
         {QStringLiteral("panels: 2S04S12--- -> 2S04S04---")}, 0, 1},
        {"buttons alone", "model: KPL27\nbuttons:\n  cancel: 2\n",
         {QStringLiteral("cancel button: none -> button 2")}, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int opened = Rig.Station.State().NameDownloadsOpened, maps = Rig.Station.FramesReceived(0x33);
        const TSiteConfig file = ParseSiteText(c.text, QStringLiteral("site.yaml"));
        TSitePlan plan;
        ASSERT_TRUE(PlanSite(Installer, file, plan).Ok());
        QStringList texts;
        for (const TSiteChange &ch : plan.Diff.All())
            texts << ch.Text();
        EXPECT_EQ(texts, c.changes);
        TSiteApplied applied;
        const TOpResult r = ApplySite(Installer, file, plan, Backups, QStringLiteral("site"), applied);
        ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
        EXPECT_EQ(Rig.Station.State().NameDownloadsOpened - opened, c.nameLists);
        // The name list sends the two names; a button map is one frame.
        EXPECT_EQ(Rig.Station.FramesReceived(0x33) - maps, 2 * c.nameLists + c.buttonMaps);
        TSitePlan again;
        ASSERT_TRUE(PlanSite(Installer, file, again).Ok());
        EXPECT_FALSE(again.Changes());
    }
    // What the three files left out is as it was.
    const TSimDeviceState s = Rig.Station.State();
    EXPECT_EQ(s.NameEntries[1], "[101]Smith");
    EXPECT_EQ(s.NameEntries[7], "[7]Miller");
    EXPECT_EQ(s.PanelString, "2S04S04---");
    EXPECT_EQ(quint8(s.MapStr[6]), 0x30 + 20);  // flat 7 keeps its position
}

TEST_F(SiteOps, aButtonOfTheFileThatTheStationsButtonsAlreadyHoldIsRefusedBeforeAnythingIsWritten)
{
    Rig.Station.EditState([](TSimDeviceState &s) { s.MapStr[32] = char(0x30 + 20); });  // Cancel where flat 7 is
    const TSiteConfig held = Station();
    const TSiteConfig file = ParseSiteText(QStringLiteral("model: KPL27\nnames:\n  - {user_code: 3, room: \"3\", name: \"Lee\", button: %1}\n")
                                               .arg(held.CancelButton)
                                               .toUtf8(),
                                           QStringLiteral("site.yaml"));
    TSitePlan plan;
    const TOpResult r = PlanSite(Installer, file, plan);
    EXPECT_EQ(r.Status, TOpStatus::Refused);
    EXPECT_TRUE(r.Message.contains(Msg(TMsg::ButtonPosDuplicate))) << r.Message.toStdString();
    EXPECT_EQ(Writes(), 0);
}
