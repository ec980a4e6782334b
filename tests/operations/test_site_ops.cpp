// SPDX-License-Identifier: GPL-3.0-or-later
// Configuration as code against the simulated station over a pseudo-terminal
// and the real communication thread: the station read as a site, the plan,
// and an apply that writes only what differs, keeps a backup and reads back.

#include "BusTestSupport.h"
#include "support/ScriptedInteraction.h"

#include "operations/SiteOps.h"

#include <QDir>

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
