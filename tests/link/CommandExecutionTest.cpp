// SPDX-License-Identifier: GPL-3.0-or-later
// ExecuteCommand through the command cache and the real thread, against the
// simulated station: outcomes, tries, time-outs and the fault knobs.

#include "bus/BusTestSupport.h"
#include "commands/DeviceCmdUnit_Access.h"
#include "commands/DeviceCmdUnit_Param.h"
#include "commands/DeviceCmdUnit_Trace.h"

#include <gtest/gtest.h>

using namespace kpl27;

namespace {

// Download Parameter as the Parameter page builds it (the payload of the
// worked example 31 30 60 30 70 30 60 30 C0 35 31 31 30 31).
std::unique_ptr<TDeviceCmd_30_S> ParameterDownload(int timeOut = 2000)
{
    auto cmd = std::make_unique<TDeviceCmd_30_S>();
    // DoPacking runs only after every field is set, so the packed payload is the one DownloadHex
    // expects. CameraSwitchTime 40 differs from the station's default 99, so reading 40 back later
    // proves the download landed.
    cmd->SetParamVer('1');
    cmd->MonTime = 30;
    cmd->CameraSwitchTime = 40;
    cmd->WaitTime = 30;
    cmd->TalkTime = 90;
    cmd->UnlockTime = 5;
    cmd->MonSpeak = 1;
    cmd->MonUnLock = 1;
    cmd->UnlockRelay = 0;
    cmd->RingNum = 1;
    cmd->DoPacking();
    cmd->SetTimeOutLen(timeOut);
    return cmd;
}

std::unique_ptr<TDeviceCmd_31_S> ParameterRead(int timeOut = 2000)
{
    auto cmd = std::make_unique<TDeviceCmd_31_S>();
    cmd->DoPacking();
    // Asking for return data is what makes ExecuteCommand hand back the parsed reply in ReturnCmd.
    // The download leaves this unset, and its test expects ReturnCmd to stay null.
    cmd->SetWantReturnData(true);
    cmd->SetTimeOutLen(timeOut);
    return cmd;
}

// Its frame: length 14 is 30 44; the byte sum 0x47F gives the checksum 7F.
const QString DownloadHex = QStringLiteral("02303044" "3130603070306030C03531313031" "7F03");

void SetStationDefaults(TSimStation &st)
{
    // These values only have to differ from what the download writes and be recognisable in a read
    // reply: 99 against the download's 40, plus a serial and a model to match.
    st.EditState([](TSimDeviceState &s) {
        s.CameraSwitchTime = 99;
        s.Serial = "1203456789";
        s.Model = "KPL27";
    });
}

}  // namespace

TEST(CommandExecution, downloadWithoutReplySucceedsAndTheStationKeepsTheValues)
{
    TStationRig rig;
    SetStationDefaults(rig.Station);
    ASSERT_TRUE(rig.LinkUp());
    // The log from link-up is taken and dropped, so the hex searched below holds this command's
    // exchange rather than the earlier probes and model request.
    rig.TakeLog();
    auto cmd = ParameterDownload();
    const TCmdExecuteResult r = ExecuteCommand(*cmd);
    EXPECT_TRUE(r.ExecuteSucc);
    EXPECT_FALSE(r.ExecuteTimeOut);
    EXPECT_EQ(r.ReturnCmd, nullptr);
    EXPECT_TRUE(r.ErrorStr.isEmpty());
    EXPECT_EQ(rig.Station.State().CameraSwitchTime, 40);
    const QStringList hex = HexOf(ParseLog(rig.TakeLog()));
    const int at = int(hex.indexOf(DownloadHex));
    ASSERT_GE(at, 1) << hex.join(' ').toStdString();
    // Around the download the log must read the probe 0A, its answer 0B, the download frame, and
    // then the station's acknowledgement frame with code B0.
    EXPECT_EQ(hex.value(at - 2), QStringLiteral("0A")) << "every send is preceded by a probe";
    EXPECT_EQ(hex.value(at - 1), QStringLiteral("0B"));
    EXPECT_EQ(hex.value(at + 1), QStringLiteral("02B03031304303"));
}

TEST(CommandExecution, readReturnsTheParsedReplyAfterAcknowledgingIt)
{
    TStationRig rig;
    SetStationDefaults(rig.Station);
    ASSERT_TRUE(rig.LinkUp());
    rig.TakeLog();
    auto cmd = ParameterRead();
    const TCmdExecuteResult r = ExecuteCommand(*cmd);
    ASSERT_TRUE(r.ExecuteSucc);
    // A successful read must carry a TDeviceCmd_31_R. Any other reply type, or none, fails here
    // before its fields are read.
    auto *reply = dynamic_cast<TDeviceCmd_31_R *>(r.ReturnCmd.get());
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->CameraSwitchTime(), 99);
    EXPECT_EQ(reply->Serial(), QStringLiteral("1203456789"));
    // Only the start of the model field is compared, so whatever follows the five characters is
    // not checked.
    EXPECT_TRUE(reply->Modal().startsWith(QStringLiteral("KPL27")));
    const QStringList hex = HexOf(ParseLog(rig.TakeLog()));
    // The read frame 02 31 30 31 30 C4 03 is expected to be followed by three frames in order: the
    // station's B0 acknowledgement, its reply starting 02 31, and our B1 acknowledgement of that
    // reply.
    const int at = int(hex.indexOf(QStringLiteral("0231303130C403")));
    ASSERT_GE(at, 0);
    EXPECT_EQ(hex.value(at + 1), QStringLiteral("02B03031304303"));
    EXPECT_TRUE(hex.value(at + 2).startsWith(QStringLiteral("0231")));
    EXPECT_EQ(hex.value(at + 3), QStringLiteral("02B13031304403"));
}

TEST(CommandExecution, unacknowledgedCommandIsSentAtMostThreeTimesAtLeast100msAfterEachAckWait)
{
    struct Row {
        int timeOutLen;
        int minSends, maxSends;
    } rows[] = {{2000, 3, 3}, {500, 1, 2}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.timeOutLen);
        TStationRig rig;
        // The station withholds its acknowledgement of code 0x30 frames, so every try waits in
        // vain and the command must end as a time-out.
        rig.Station.SetFault(TSimFault::DropAck, 0x30);
        ASSERT_TRUE(rig.LinkUp());
        rig.TakeLog();
        auto cmd = ParameterDownload(row.timeOutLen);
        const TCmdExecuteResult r = ExecuteCommand(*cmd);
        EXPECT_FALSE(r.ExecuteSucc);
        EXPECT_TRUE(r.ExecuteTimeOut);
        const auto lines = ParseLog(rig.TakeLog());
        // This keeps the tick of each log line that is exactly the download frame, so both the
        // number of tries and their spacing can be checked.
        std::vector<quint32> sends;
        for (const TLogLine &l : lines)
            if (l.Hex == DownloadHex)
                sends.push_back(l.Tick);
        EXPECT_GE(int(sends.size()), row.minSends);
        EXPECT_LE(int(sends.size()), row.maxSends);
        // Each acknowledgement wait lasts at least 200 ms, the next send comes
        // at least 100 ms after it.
        for (size_t i = 1; i < sends.size(); ++i)
            EXPECT_GE(sends[i] - sends[i - 1], 300u);
        // The station must have counted every logged send, so no try was lost between the log and
        // the station.
        EXPECT_EQ(rig.Station.FramesReceived(0x30), int(sends.size()));
    }
}

TEST(CommandExecution, withNoStationTheThreadGivesUpAfterTheCommandsOwnTimeOut)
{
    TStationRig rig;
    // A mute station still lets the port open, which is why the wait is on Connected and not on a
    // linked device.
    rig.Station.SetFault(TSimFault::Mute);
    rig.StartThread();
    ASSERT_TRUE(WaitFor([&] { return rig.Thread->Connected(); }, 3000));
    auto cmd = ParameterDownload(500);
    const quint32 t0 = GetTickCount32();
    const TCmdExecuteResult r = ExecuteCommand(*cmd);
    const quint32 took = TickElapsed(t0);
    EXPECT_TRUE(r.ExecuteTimeOut);
    EXPECT_FALSE(r.ExecuteSucc);
    // The bounds bracket the command's own 500 ms. The upper bound of 1500 stays below the 2500 ms
    // that the caller's own limit would take.
    EXPECT_GE(took, 400u);
    EXPECT_LE(took, 1500u) << "the thread's time-out, not the caller's 2500 ms";
    // No probe is answered, so the download frame never goes out, matching the rule that every
    // send follows an answered probe.
    EXPECT_EQ(rig.Station.FramesReceived(0x30), 0);
}

TEST(CommandExecution, withoutAThreadTheCallerGivesUpTwoSecondsAfterTheTimeOut)
{
    // There is no rig and no thread, so only the caller's limit can end this. That limit is 100 ms
    // plus the two seconds named in the test, 2100 ms in all.
    auto cmd = ParameterDownload(100);
    const quint32 t0 = GetTickCount32();
    const TCmdExecuteResult r = ExecuteCommand(*cmd);
    EXPECT_TRUE(r.ExecuteTimeOut);
    EXPECT_GE(TickElapsed(t0), 2100u);
    // The cache is read under CacheLock and must be back at ccsNone, so the abandoned command
    // leaves nothing pending in it.
    std::lock_guard<std::mutex> g(CacheLock);
    EXPECT_EQ(CommandCache.CacheState, ccsNone);
}

TEST(CommandExecution, replyWithAnotherCodeIsAcknowledgedAndTheCommandTimesOut)
{
    TStationRig rig;
    rig.Station.SetFault(TSimFault::WrongCode, 0x31);
    ASSERT_TRUE(rig.LinkUp());
    // Link-up has already acknowledged frames, so the count is taken first and only the difference
    // belongs to this read.
    const int acks = rig.Station.FramesReceived(0xB1);
    auto cmd = ParameterRead(1000);
    const TCmdExecuteResult r = ExecuteCommand(*cmd);
    EXPECT_TRUE(r.ExecuteTimeOut);
    EXPECT_EQ(r.ReturnCmd, nullptr);
    EXPECT_EQ(rig.Station.FramesReceived(0xB1), acks + 1);
    EXPECT_EQ(rig.Station.FramesReceived(0x31), 1) << "an acknowledged command is not sent again";
}

// Every knob against one download and one read: the outcome is a correct
// success or the time-out, never a success with wrong or missing data.
TEST(CommandExecution, faultKnobsNeverProduceAFalseSuccess)
{
    // Either covers faults whose timing can land on both sides of the command's time-out.
    enum Expect { Success, TimeOut, Either };
    struct Row {
        TSimFault fault;
        // firstTry and lastTry bound which tries the fault hits: 1-1 only the first, 1-99 every
        // one of the three.
        int firstTry, lastTry;
        Expect download, read;
    } rows[] = {
        {TSimFault::None, 1, 1, Success, Success},
        {TSimFault::DropAck, 1, 1, Success, Success},
        {TSimFault::DropAck, 1, 99, TimeOut, TimeOut},
        {TSimFault::CorruptChecksum, 1, 1, Success, TimeOut},  // a read's reply is lost after its acknowledgement
        {TSimFault::CorruptChecksum, 1, 99, TimeOut, TimeOut},
        {TSimFault::Noise, 1, 99, Success, Success},
        {TSimFault::Late, 1, 1, Either, Either},
        {TSimFault::Late, 1, 99, Either, Either},
        {TSimFault::WrongCode, 1, 99, Success, TimeOut},
        {TSimFault::Refuse, 1, 99, Success, Success},  // refusal only concerns outcome replies
        {TSimFault::Vanish, 1, 1, Either, Either},
        {TSimFault::Mute, 1, 99, TimeOut, TimeOut},
    };
    // Each row runs twice, once on the download and once on the read, each against a fresh rig, so
    // no fault or state carries over.
    for (const Row &row : rows) {
        for (int which = 0; which < 2; ++which) {
            const quint8 code = which == 0 ? 0x30 : 0x31;
            const Expect expect = which == 0 ? row.download : row.read;
            SCOPED_TRACE(std::string(FaultName(row.fault)) + " tries " + std::to_string(row.firstTry) + "-"
                         + std::to_string(row.lastTry) + (which ? " read" : " download"));
            TStationRig rig;
            SetStationDefaults(rig.Station);
            ASSERT_TRUE(rig.LinkUp());
            // The fault is set after LinkUp, so the link-up exchange runs on a clean line and only
            // the command under test meets the fault.
            rig.Station.SetFault(row.fault, code, row.firstTry, row.lastTry);
            TCmdExecuteResult r;
            if (which == 0) {
                auto cmd = ParameterDownload();
                r = ExecuteCommand(*cmd);
            } else {
                auto cmd = ParameterRead();
                r = ExecuteCommand(*cmd);
            }
            // Exactly one of success and time-out must hold, whatever the fault.
            EXPECT_NE(r.ExecuteSucc, r.ExecuteTimeOut);
            if (expect != Either) {
                EXPECT_EQ(r.ExecuteSucc, expect == Success);
            }
            if (r.ExecuteSucc && which == 0) {
                EXPECT_EQ(rig.Station.State().CameraSwitchTime, 40);
            }
            if (r.ExecuteSucc && which == 1) {
                auto *reply = dynamic_cast<TDeviceCmd_31_R *>(r.ReturnCmd.get());
                ASSERT_NE(reply, nullptr);
                EXPECT_EQ(reply->CameraSwitchTime(), 99);
                EXPECT_EQ(reply->Serial(), QStringLiteral("1203456789"));
            }
            if (r.ExecuteTimeOut) {
                EXPECT_EQ(r.ReturnCmd, nullptr);
            }
        }
    }
}

TEST(CommandExecution, refusedCardCommandReportsItsCodeAndChangesNothing)
{
    TStationRig rig;
    ASSERT_TRUE(rig.LinkUp());
    // Refuse is set for code 0xC5 after link-up, so only the card command's outcome reply is
    // affected.
    rig.Station.SetFault(TSimFault::Refuse, 0xC5);
    TDeviceCmd_C5_S cmd;
    cmd.MCard_Add = QStringLiteral("12345678");
    cmd.DoPacking();
    cmd.SetWantReturnData(true);
    const TCmdExecuteResult r = ExecuteCommand(cmd);
    ASSERT_TRUE(r.ExecuteSucc);
    auto *reply = dynamic_cast<TDeviceCmd_C5_R *>(r.ReturnCmd.get());
    ASSERT_NE(reply, nullptr);
    // A refusal still arrives as a successful execution whose reply reports the refusal in
    // SuccCode.
    EXPECT_EQ(reply->SuccCode(), '0');
    // The proof that nothing changed rests on MCardAdd still equalling this fixed four-byte value
    // after the refusal.
    EXPECT_EQ(rig.Station.State().MCardAdd, QByteArray("\x46\xA7\xA2\x45", 4));
}

// The station's checksum counts the copies of doubled data bytes, so it can
// go out as 0x03 right before the ETX: flat 5 with standby raw 345 (02 59)
// and work raw 444 (03 3C) answers 02 97 30 36 30 35 02 02 59 03 03 3C 03 03.
TEST(CommandExecution, aReplyWhoseChecksumOnTheWireIsEtxIsReadAndAcknowledged)
{
    TStationRig rig;
    // Monitors[4] is the entry that FDAddr 5 below reads.
    rig.Station.EditState([](TSimDeviceState &s) { s.Monitors[4] = {true, 345, 444}; });
    ASSERT_TRUE(rig.LinkUp());
    rig.TakeLog();
    TDeviceCmd_97_S cmd;
    cmd.FDAddr = 5;
    cmd.DoPacking();
    cmd.SetWantReturnData(true);
    cmd.SetTimeOutLen(3000);
    const TCmdExecuteResult r = ExecuteCommand(cmd);
    ASSERT_TRUE(r.ExecuteSucc);
    auto *reply = dynamic_cast<TDeviceCmd_97_R *>(r.ReturnCmd.get());
    ASSERT_NE(reply, nullptr);
    EXPECT_TRUE(reply->Online());
    EXPECT_NEAR(reply->StandByVoltage(), 9.68, 1e-9);
    EXPECT_NEAR(reply->WorkVoltage(), 9.18, 1e-9);  // 13.03 is above standby
    const QStringList hex = HexOf(ParseLog(rig.TakeLog()));
    // In this reply the data bytes 02 and 03 go out doubled (02 02 59, 03 03 3C), and the checksum
    // byte 03 sits just before the closing 03. The reader must take the second-to-last 03 as the
    // checksum, not as the frame's end.
    const int at = int(hex.indexOf(QStringLiteral("02973036303502025903033C0303")));
    ASSERT_GE(at, 0) << hex.join(' ').toStdString();
    EXPECT_EQ(hex.value(at + 1), QStringLiteral("02B13031304403")) << "acknowledged at once";
}
