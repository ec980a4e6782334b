// SPDX-License-Identifier: GPL-3.0-or-later
// The installer's session with the station, without any window: what the
// station says of itself, the upload, the parameter, tag and name-list
// downloads, the monitor checks and the trace, each against the simulated
// station over a real pseudo-terminal and the real communication thread.

#include "BusTestSupport.h"
#include "data/ShareDataUnit.h"
#include "operations/DiagnosticsOps.h"
#include "operations/StationOps.h"
#include "support/ScriptedInteraction.h"

#include <gtest/gtest.h>

using namespace kpl27;
using kpl27::testing::TScriptedInteraction;

namespace {

// Drives the installer's station operations with no window: upload, the parameter, tag and
// name-list downloads, flat polling, and trace start and stop, each against the simulated station
// through the real link thread. Every test gets a fresh rig, linked in SetUp, and a
// TScriptedInteraction. The interaction records progress steps, tips and questions, and supplies
// scripted answers or a cancel at a chosen progress position. The tests check what each operation
// returned and what the simulated station ended up holding or counting per command code.
struct TLinked : ::testing::Test {
    TStationRig Rig;
    TScriptedInteraction Installer;
    // ASSERT in SetUp is fatal, so a rig that fails to link skips the test body rather than
    // running operations on a dead link.
    void SetUp() override { ASSERT_TRUE(Rig.LinkUp()); }
};

// Simulated name entries are raw bytes in the station's "[room]name" form, as the upload test
// stores them.
QByteArray Entry(const char *text) { return QByteArray(text); }

// Builds all 32 flats, addresses 1 to 32. A flat found in named takes the pair's first string as
// room number and its second as owner name; the rest get two empty strings. For example, {3, {"",
// "No room"}} gives flat 3 an owner but no room number.
std::vector<TNameEntry> ThirtyTwoFlats(const std::map<int, std::pair<QString, QString>> &named)
{
    std::vector<TNameEntry> list;
    for (int a = 1; a <= 32; ++a) {
        const auto it = named.find(a);
        list.push_back({a, it == named.end() ? QString() : it->second.first,
                        it == named.end() ? QString() : it->second.second});
    }
    return list;
}

}  // namespace

using StationOps = TLinked;

TEST_F(StationOps, UploadReadsEverythingInFortyStepsWithTheFlatsInWords)
{
    // Every field read back by the upload is set here first, so each check below can be matched to
    // a known value.
    Rig.Station.EditState([](TSimDeviceState &s) {
        s.WaitTime = 45;
        s.ProjectName = "Park Lane";
        s.BlockName = "Block B";
        s.PanelString = "2S04S12---";
        s.MapStr[0] = char(0x30 + 4);
        s.NameEntries[1] = Entry("[1.01]Miller");
        s.HasNameEntry[1] = true;
        s.NameEntries[0] = Entry("[9.99]Last");  // flat 32 travels as address 0
        s.HasNameEntry[0] = true;
    });
    TUploadedDevice up;
    const TOpResult r = UploadDevice(Installer, up);
    ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
    EXPECT_EQ(r.Message, "Upload success!");
    EXPECT_EQ(up.Identity.Serial, "1203456789");
    EXPECT_EQ(up.Parameters.WaitTime, 45);
    EXPECT_TRUE(up.AccessStatus.HavAccess);
    EXPECT_EQ(up.ProjectName, "Park Lane");
    EXPECT_EQ(up.BlockName, "Block B");
    EXPECT_EQ(up.NameList.MapType, "2S04S12---");
    ASSERT_TRUE(up.NameList.Entries[1].has_value());
    EXPECT_EQ(up.NameList.Entries[1]->RoomNo, "1.01");
    EXPECT_EQ(up.NameList.Entries[1]->OwnerName, "Miller");
    ASSERT_TRUE(up.NameList.Entries[32].has_value());
    EXPECT_EQ(up.NameList.Entries[32]->OwnerName, "Last");
    EXPECT_FALSE(up.NameList.Entries[2].has_value());
    // FramesReceived counts per command code since the rig linked, so on a fresh rig this total
    // belongs to this upload alone.
    EXPECT_EQ(Rig.Station.FramesReceived(0x36), 2 + 1 + 2);  // tags, map, two entries

    // The bar runs to 40, never back, and says where it is in words.
    ASSERT_FALSE(Installer.Steps.empty());
    EXPECT_EQ(Installer.Steps.back().Position, UploadSteps);
    for (size_t i = 1; i < Installer.Steps.size(); ++i)
        EXPECT_GE(Installer.Steps[i].Position, Installer.Steps[i - 1].Position);
    // "Flat 12 of 32" appears although only flats 1 and 32 have entries, so the name-list progress
    // walks every flat.
    EXPECT_TRUE(std::any_of(Installer.Steps.begin(), Installer.Steps.end(),
                            [](const auto &s) { return s.Text == "Flat 12 of 32"; }));
    EXPECT_EQ(Installer.Tips.first(), "Uploading device property....");
    EXPECT_TRUE(Installer.Tips.contains("Uploading name list 32"));
    // A successful upload never asks the installer anything.
    EXPECT_TRUE(Installer.Questions.isEmpty());
}

TEST_F(StationOps, AFailedUploadKeepsWhatWasReadAndACancelledOneStopsBetweenReads)
{
    // The project name is never acknowledged: identity and access status
    // were read, nothing after.
    Rig.Station.SetFault(TSimFault::DropAck, 0x36);
    // up is filled read by read, and its Have flags show which reads finished before the failure.
    TUploadedDevice up;
    TOpResult r = UploadDevice(Installer, up);
    EXPECT_EQ(r.Status, TOpStatus::TimeOut);
    EXPECT_EQ(r.Message, "Upload failed,Please try again!");
    EXPECT_TRUE(up.HaveIdentity && up.HaveAccessStatus);
    EXPECT_FALSE(up.HaveProjectName || up.HaveNameList);

    // No access status: its own message.
    Rig.Station.ClearFaults();
    Rig.Station.SetFault(TSimFault::DropAck, 0xC0);
    // Reset between runs so flags left by the previous upload cannot satisfy the checks.
    up = {};
    r = UploadDevice(Installer, up);
    EXPECT_EQ(r.Message, "Communication Failure,Please try again!");
    EXPECT_TRUE(up.HaveIdentity);
    EXPECT_FALSE(up.HaveAccessStatus);

    // Cancel pressed while the block name is read: no name entry is asked for.
    Rig.Station.ClearFaults();
    // The counter is cumulative over the whole test, so this upload's frames are counted from
    // here.
    const int before = Rig.Station.FramesReceived(0x36);
    TScriptedInteraction canceller;
    canceller.CancelAtPosition = 4;
    up = {};
    r = UploadDevice(canceller, up);
    EXPECT_EQ(r.Status, TOpStatus::Cancelled);
    EXPECT_EQ(r.Message, "Cancelled: nothing was uploaded");
    // Two 0x36 frames, against five in a full upload, show the reads stopped after the block name.
    EXPECT_EQ(Rig.Station.FramesReceived(0x36), before + 2);
    // This counter was never sampled, so zero covers all three uploads of this test.
    EXPECT_EQ(Rig.Station.FramesReceived(0x34), 0);
}

TEST_F(StationOps, ParametersAndTagsReachTheStationOrSayWhyNot)
{
    TStationParameters p;
    p.MonTime = 600, p.CameraSwitchTime = 6, p.WaitTime = 45, p.TalkTime = 120, p.UnlockTime = 99;
    p.MonSpeak = 0, p.MonUnLock = 3, p.UnlockRelay = 1, p.RingNum = 4;
    TOpResult r = DownloadParameters(p);
    EXPECT_EQ(r.Message, "Download success!");
    // The nine values are compared as one ordered vector, so a value that landed in the wrong
    // field fails.
    const TSimDeviceState s = Rig.Station.State();
    EXPECT_EQ((std::vector<int>{s.MonTime, s.CameraSwitchTime, s.WaitTime, s.TalkTime, s.UnlockTime, s.MonSpeak,
                                s.MonUnLock, s.UnlockRelay, s.RingNum}),
              (std::vector<int>{600, 6, 45, 120, 99, 0, 3, 1, 4}));

    Rig.Station.SetFault(TSimFault::DropAck, 0x30);
    p.TalkTime = 200;
    r = DownloadParameters(p);
    EXPECT_TRUE(r.Failed());
    EXPECT_EQ(r.Message, "Download failed,Please try again!");
    // The unacknowledged download leaves the earlier 120 in place, not the 200 just sent.
    EXPECT_EQ(Rig.Station.State().TalkTime, 120);
    Rig.Station.ClearFaults();

    r = DownloadTags(Installer, "Park Lane", "Block B");
    EXPECT_EQ(r.Message, "Download success!");
    EXPECT_EQ(Rig.Station.State().ProjectName, "Park Lane");
    EXPECT_EQ(Rig.Station.State().BlockName, "Block B");

    // Cancel between the two names: the project name is on the station.
    TScriptedInteraction canceller;
    // Cancelled is already set before the call, yet the project name is still written: the cancel
    // only takes effect at the check between the two names.
    canceller.Cancelled = true;
    r = DownloadTags(canceller, "Elm Court", "Block C");
    EXPECT_EQ(r.Status, TOpStatus::Cancelled);
    EXPECT_EQ(r.Message, "Cancelled: the project name was written, the block name was not");
    EXPECT_EQ(Rig.Station.State().ProjectName, "Elm Court");
    EXPECT_EQ(Rig.Station.State().BlockName, "Block B");
}

TEST_F(StationOps, NameListDownloadSendsTheNamedFlatsThenAsksAboutTheUpdate)
{
    // Flat 3 has an owner but no room number, and flat 32's name is longer than the station
    // stores.
    const auto list = ThirtyTwoFlats({{1, {"1.01", "Miller"}}, {2, {"1.02", "Smith"}}, {3, {"", "No room"}},
                                      {32, {"9.99", "A name longer than twenty bytes"}}});
    // The single Yes answers the question asked after the entries are sent; UpdateCount below
    // shows it was acted on.
    Installer.Answers = {TAnswer::Yes};
    TOpResult r = DownloadNameList(Installer, list);
    EXPECT_EQ(r.Message, "Download success!");
    EXPECT_EQ(Installer.Questions, QStringList{"yesno: " + Msg(TMsg::UpdateAllDevicesAsk)});
    EXPECT_EQ(Installer.Kinds, std::vector<TQuestion>{TQuestion::UpdateAllDevices});
    const TSimDeviceState s = Rig.Station.State();
    // One download session is opened for the whole list, not one per name.
    EXPECT_EQ(s.NameDownloadsOpened, 1);
    EXPECT_EQ(s.UpdateCount, 1);
    EXPECT_EQ(s.NameEntries[1], "[1.01]Miller");
    EXPECT_EQ(s.NameEntries[2], "[1.02]Smith");
    // Flat 3, which has no room number, is not stored.
    EXPECT_FALSE(s.HasNameEntry[3]);
    EXPECT_TRUE(s.NameEntries[0].startsWith("[9.99]A name longer"));  // 20 bytes on the station
    EXPECT_LE(s.NameEntries[0].size(), 20);
    EXPECT_EQ(Installer.Steps.back().Position, NameListDownloadSteps);

    // Cancel after the first name: the station keeps it, and says so.
    Rig.Station.EditState([](TSimDeviceState &st) { st.HasNameEntry.fill(false); });
    TScriptedInteraction canceller;
    canceller.CancelAtPosition = 3;
    r = DownloadNameList(canceller, list);
    EXPECT_EQ(r.Status, TOpStatus::Cancelled);
    // The three counted match the flats the first run stored, 1, 2 and 32; flat 3 is not among
    // them.
    EXPECT_EQ(r.Message, "Cancelled: 1 of 3 names were written; the station keeps them");
    EXPECT_TRUE(Rig.Station.State().HasNameEntry[1]);
    EXPECT_FALSE(Rig.Station.State().HasNameEntry[2]);
    // A cancelled download never reaches the update question.
    EXPECT_TRUE(canceller.Questions.isEmpty());

    // An entry the station does not confirm ends the download with its message.
    Rig.Station.SetFault(TSimFault::DropAck, 0x33);
    TScriptedInteraction again;
    r = DownloadNameList(again, list);
    EXPECT_EQ(r.Message, "Download failed,Please try again!");
    // Neither does a download that failed on an entry.
    EXPECT_TRUE(again.Questions.isEmpty());
}

TEST_F(StationOps, OnlineCheckAndDiagnoseReportEachFlatAndASummary)
{
    // Only the first three monitors are set online; flat 4's monitor is left as the fresh rig has
    // it.
    Rig.Station.EditState([](TSimDeviceState &s) {
        for (int i = 0; i < 3; ++i)
            s.Monitors[size_t(i)] = {true, 700, 600};
    });
    Rig.Station.SetFault(TSimFault::DropAck, 0x95, 5);  // flats 5 to 8 do not answer
    std::vector<TFlatState> flats;
    TOpResult r = PollFlats(Installer, Rig.Thread.get(), 1, 8, false, [&](const TFlatState &f) { flats.push_back(f); });
    EXPECT_EQ(r.Message, "3 of 8 online");
    std::vector<int> states;
    for (const TFlatState &f : flats)
        states.push_back(f.State);
    // Flats 1 to 3 report online, and flat 4 answers but is not online. Flats 5 to 8, which never
    // acknowledge, share a third state. The callback fires once per flat, in address order.
    EXPECT_EQ(states, (std::vector<int>{0, 0, 0, 1, 2, 2, 2, 2}));
    EXPECT_EQ(flats.back().Address, 8);
    // Link detection is back on after the poll, even though four exchanges failed.
    EXPECT_TRUE(Rig.Thread->DetectDev());
    EXPECT_TRUE(std::any_of(Installer.Steps.begin(), Installer.Steps.end(),
                            [](const auto &s) { return s.Text == "Flat 4 (4 of 8)"; }));

    // Diagnose brings the voltages of the online monitors; Cancel stops
    // between two flats and says how far it came.
    Rig.Station.ClearFaults();
    flats.clear();
    TScriptedInteraction canceller;
    canceller.CancelAtPosition = 2;
    // The range 2 to 32 is 31 flats. The cancel at position 2 stops after flats 2 and 3, both
    // still online from the state set above.
    r = PollFlats(canceller, Rig.Thread.get(), 2, 32, true, [&](const TFlatState &f) { flats.push_back(f); });
    EXPECT_EQ(r.Status, TOpStatus::Cancelled);
    EXPECT_EQ(r.Message, "Cancelled after 2 of 31 flats: 2 of 2 online");
    ASSERT_EQ(flats.size(), 2u);
    EXPECT_TRUE(flats[0].WorkVoltage.isValid() && flats[0].StandbyVoltage.isValid());
    // One 0x97 frame per flat reached: diagnose read voltages for exactly the two flats it polled.
    EXPECT_EQ(Rig.Station.FramesReceived(0x97), 2);
    EXPECT_TRUE(Rig.Thread->DetectDev());
}

TEST_F(StationOps, TraceStartsAndAStopTheStationDoesNotConfirmFails)
{
    // A confirmed start sets the trace flag on both the link thread and the station.
    EXPECT_TRUE(StartTrace(Rig.Thread.get()).Ok());
    EXPECT_TRUE(Rig.Thread->Tracing());
    EXPECT_TRUE(Rig.Station.State().Tracing);

    Rig.Station.SetFault(TSimFault::DropAck, 0x92);
    TOpResult r = StopTrace(Rig.Thread.get());
    EXPECT_EQ(r.Message, "Stop trace failed,Please try again!");
    EXPECT_FALSE(Rig.Thread->Tracing());  // nothing more is queued meanwhile

    Rig.Station.ClearFaults();
    // With the fault cleared, a second stop is confirmed and the station stops tracing.
    EXPECT_TRUE(StopTrace(Rig.Thread.get()).Ok());
    EXPECT_FALSE(Rig.Station.State().Tracing);
}
