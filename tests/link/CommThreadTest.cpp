// SPDX-License-Identifier: GPL-3.0-or-later
// The communication thread against the simulated station over a real
// pseudo-terminal: link checks, the device-type request and its hand-over,
// reception and acknowledgement, tracing, losing and finding the station.

#include "bus/BusTestSupport.h"
#include "commands/DeviceCmdUnit_Trace.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <mutex>
#include <random>
#include <stdexcept>

using namespace kpl27;

namespace {
const QString ProbeHex = QStringLiteral("0A");
const QString HostAckHex = QStringLiteral("02B1303130" "4403");
const QString DevTypeRequestHex = QStringLiteral("0237303130CA03");
}  // namespace

TEST(CommThread, withNoStationEveryLinkCheckSendsFiveProbesAndNothingLinks)
{
    TStationRig rig;
    rig.Station.SetFault(TSimFault::Mute);
    rig.StartThread();
    ASSERT_TRUE(WaitFor([&] { return rig.Thread->Connected(); }, 3000));
    ASSERT_TRUE(WaitFor([&] { return HexOf(ParseLog(rig.TakeLog())).count(ProbeHex) >= 15; }, 8000));
    EXPECT_FALSE(rig.Thread->DeviceLinked());

    const auto lines = ParseLog(rig.Log);
    for (const TLogLine &l : lines)
        ASSERT_EQ(l.Hex, ProbeHex) << "only probes go out and nothing comes back";
    // Group into link checks: probes of one check are about 60 ms apart
    // (50 ms answer wait + 10 ms pause), checks more than 500 ms apart.
    std::vector<std::vector<quint32>> checks;
    for (const TLogLine &l : lines) {
        if (checks.empty() || l.Tick - checks.back().back() > 300)
            checks.push_back({});
        checks.back().push_back(l.Tick);
    }
    ASSERT_GE(checks.size(), 3u);
    for (size_t i = 0; i + 1 < checks.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(checks[i].size(), 5u);
        for (size_t k = 1; k < 5; ++k) {
            EXPECT_GE(checks[i][k] - checks[i][k - 1], 55u);
            EXPECT_LE(checks[i][k] - checks[i][k - 1], 250u);
        }
        EXPECT_GT(checks[i + 1].front() - checks[i].back(), 500u);
    }
}

TEST(CommThread, anAnswerThatComesDuringThePauseAfterAProbeIsReadAfterTheNextProbe)
{
    // The station answers every probe 54 ms late: after the 50 ms answer wait,
    // inside the 10 ms pause. That byte is not this probe's answer; the next
    // probe goes out on time and finds it waiting.
    TStationRig rig;
    rig.Station.SetLatencyMs(54);
    rig.StartThread();
    ASSERT_TRUE(WaitFor([&] { return rig.Thread->DeviceLinked(); }, 5000));
    const auto lines = ParseLog(rig.TakeLog());
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0].Hex, ProbeHex);
    EXPECT_EQ(lines[1].Hex, ProbeHex) << "the late answer was taken for the first probe";
    EXPECT_EQ(lines[2].Hex, QStringLiteral("0B"));
    EXPECT_GE(lines[1].Tick - lines[0].Tick, 55u);
    EXPECT_LE(lines[2].Tick - lines[1].Tick, 5u) << "read as soon as the second probe was sent";
}

TEST(CommThread, theStateReceiverIsToldOfEachChangeAndOnlyThen)
{
    TStationRig rig;
    QObject window;
    std::vector<std::pair<bool, bool>> told;  // (Connected, DeviceLinked) at each call
    std::vector<bool> tracing;
    rig.Thread = std::make_unique<TRS485CommThread>();
    rig.Thread->SetDevicePath(rig.Link);
    rig.Thread->SetStateReceiver(&window, [&] {
        told.emplace_back(rig.Thread->Connected(), rig.Thread->DeviceLinked());
        tracing.push_back(rig.Thread->Tracing());
    });
    rig.Thread->Start();
    ASSERT_TRUE(WaitFor([&] { return !told.empty() && told.back() == std::make_pair(true, true); }, 5000));
    ASSERT_TRUE(WaitFor([&] { return !rig.Thread->DeviceType().isEmpty(); }, 5000));
    WaitFor([] { return false; }, 50);  // the model's call

    // Linked and idle: link checks go on, the receiver hears nothing.
    const size_t calls = told.size();
    const int probes = rig.Station.ProbesReceived();
    ASSERT_TRUE(WaitFor([&] { return rig.Station.ProbesReceived() >= probes + 3; }, 5000));
    WaitFor([] { return false; }, 50);
    EXPECT_EQ(told.size(), calls);

    // A change made from another thread is told at once, not at the end of
    // the thread's idle wait.
    rig.Thread->SetTracing(true);
    ASSERT_TRUE(WaitFor([&] { return !tracing.empty() && tracing.back(); }, 250));
    rig.Thread->SetTracing(false);

    // The station goes silent: told once it is seen gone.
    rig.Station.SetFault(TSimFault::Mute);
    ASSERT_TRUE(WaitFor([&] { return told.back() == std::make_pair(true, false); }, 5000));
}

TEST(CommThread, newStationIsLinkedAskedForItsModelAndHandedOver)
{
    TStationRig rig;
    rig.Station.EditState([](TSimDeviceState &s) { s.Model = "KPL27-TEST"; });
    ASSERT_TRUE(rig.LinkUp());
    EXPECT_EQ(rig.Models, std::vector<QString>{QStringLiteral("KPL27-TEST")});
    EXPECT_EQ(rig.Thread->DeviceType(), QStringLiteral("KPL27-TEST"));

    const QStringList hex = HexOf(ParseLog(rig.TakeLog()));
    const int probe = int(hex.indexOf(ProbeHex));
    ASSERT_GE(probe, 0);
    EXPECT_EQ(hex.value(probe + 1), QStringLiteral("0B")) << "linked after one probe";
    const int req = int(hex.indexOf(DevTypeRequestHex));
    ASSERT_GT(req, probe);
    EXPECT_EQ(hex.value(req + 1), QStringLiteral("02B0303130" "4303"));
    // The reply: 0x37, length 11, "0", "KPL27-TEST"; answered with the host acknowledgement.
    EXPECT_EQ(hex.value(req + 2), QStringLiteral("0237304130" "4B504C32372D54455354" "97" "03"));
    EXPECT_EQ(hex.value(req + 3), HostAckHex);

    // Still linked a few link checks later, and not handed over again.
    const int probes = rig.Station.ProbesReceived();
    ASSERT_TRUE(WaitFor([&] { return rig.Station.ProbesReceived() >= probes + 2; }, 3000));
    EXPECT_TRUE(rig.Thread->DeviceLinked());
    EXPECT_EQ(rig.Models.size(), 1u);
}

TEST(CommThread, stationThatIgnoresTheModelRequestIsAskedAgainUntilItAnswers)
{
    TStationRig rig;
    rig.Station.SetFault(TSimFault::DropAck, 0x37, 1, 2);
    ASSERT_TRUE(rig.LinkUp());
    EXPECT_EQ(rig.Station.FramesReceived(0x37), 3);
    EXPECT_EQ(rig.Models.size(), 1u);
}

// The station took the model request (acknowledged) but its answer was lost:
// the request goes again, or the station stays linked without a model and
// the window never shows it.
TEST(CommThread, modelAnswerLostAfterItsAcknowledgementIsAskedForAgain)
{
    for (const TSimFault fault : {TSimFault::CorruptChecksum, TSimFault::WrongCode}) {
        SCOPED_TRACE(int(fault));
        TStationRig rig;
        rig.Station.SetFault(fault, 0x37, 1, 1);
        ASSERT_TRUE(rig.LinkUp());
        EXPECT_GE(rig.Station.FramesReceived(0x37), 2);
        EXPECT_EQ(rig.Models.size(), 1u);
        EXPECT_FALSE(rig.Thread->DeviceType().isEmpty());
    }
}

TEST(CommThread, unsolicitedFrameIsAcknowledgedAndDropped)
{
    TStationRig rig;
    ASSERT_TRUE(rig.LinkUp());
    const int acks = rig.Station.FramesReceived(0xB1);
    rig.Station.SendUnsolicited(0x31, "0");
    ASSERT_TRUE(WaitFor([&] { return rig.Station.FramesReceived(0xB1) == acks + 1; }, 3000));
    const QStringList hex = HexOf(ParseLog(rig.TakeLog()));
    const int at = int(hex.indexOf(QStringLiteral("0231303130C403")));
    ASSERT_GE(at, 0);
    EXPECT_EQ(hex.value(at + 1), HostAckHex);
    std::lock_guard<std::mutex> g(CacheLock);
    EXPECT_EQ(CommandCache.CacheState, ccsNone);
}

TEST(CommThread, traceFramesAreQueuedOnlyWhileTracingAndNeverAcknowledged)
{
    TStationRig rig;
    ASSERT_TRUE(rig.LinkUp());
    const int acks = rig.Station.FramesReceived(0xB1);
    auto traceLines = [&] { return int(rig.TakeLog().filter(QRegularExpression(QStringLiteral("^\\d+:   0291"))).size()); };

    rig.Station.SendTraceBurst(3);  // records 0, 1, 2
    ASSERT_TRUE(WaitFor([&] { return traceLines() == 3; }, 5000));
    EXPECT_TRUE(TakeTraceItems().empty());

    rig.Thread->SetTracing(true);
    rig.Station.SendTraceBurst(3);  // records 3, 4, 5; record 3 carries a doubled 0x03
    std::vector<std::unique_ptr<TDeviceCmd_91_R>> items;
    ASSERT_TRUE(WaitFor([&] {
        traceLines();
        for (auto &i : TakeTraceItems())
            items.push_back(std::move(i));
        return items.size() == 3;
    }, 5000));
    EXPECT_EQ(items[0]->SrcAddr(), QStringLiteral("11"));
    EXPECT_EQ(items[0]->DestAddr(), QStringLiteral("04"));
    EXPECT_EQ(items[0]->TransCode(), QStringLiteral("33"));
    EXPECT_EQ(items[0]->TransSucc(), 0x30);
    EXPECT_EQ(items[0]->TransData(), QStringLiteral("4103"));
    EXPECT_EQ(items[2]->TransData(), QStringLiteral("4105"));
    EXPECT_EQ(rig.Station.FramesReceived(0xB1), acks);

    // Two more, then a frame the thread acknowledges: frames are handled in
    // order, so once its acknowledgement arrives both records are queued.
    // Record 7 ends in 03 03 and goes out with the checksum 0x03 before its ETX.
    rig.Station.SendTraceBurst(2);
    ASSERT_TRUE(WaitFor([&] { return traceLines() == 6 + 2; }, 5000));
    rig.Station.SendUnsolicited(0x31, "0");
    ASSERT_TRUE(WaitFor([&] { return rig.Station.FramesReceived(0xB1) == acks + 1; }, 3000));
    const auto last = TakeTraceItems();
    ASSERT_EQ(last.size(), 2u);
    EXPECT_EQ(last[1]->DestAddr(), QStringLiteral("08"));
    EXPECT_TRUE(last[1]->TransData().endsWith(QStringLiteral("0303"))) << last[1]->TransData().toStdString();

    rig.Station.SendTraceBurst(1);
    rig.Station.SendUnsolicited(0x31, "0");
    ASSERT_TRUE(WaitFor([&] { return rig.Station.FramesReceived(0xB1) == acks + 2; }, 3000));
    ClearTraceItems();
    EXPECT_TRUE(TakeTraceItems().empty());
}

TEST(CommThread, aFrameThatDoesNotEndOnItsEtxIsNeitherAcknowledgedNorQueued)
{
    // Length and checksum add up, but the byte where the ETX belongs is 0x13.
    TStationRig rig;
    ASSERT_TRUE(rig.LinkUp());
    rig.Thread->SetTracing(true);  // no link checks in between
    rig.TakeLog();
    rig.Log.clear();
    rig.Station.SendBytes(QByteArray::fromHex("02913034593CD5C7581300"));  // a trace record 593CD5C7
    rig.Station.SendBytes(QByteArray::fromHex("0231303130C41341"));
    rig.Station.SendUnsolicited(0x31, "0");
    ASSERT_TRUE(WaitFor([&] { return HexOf(ParseLog(rig.TakeLog())).contains(HostAckHex); }, 5000));
    // Only the good frame is acknowledged; the bytes after a damaged one are
    // noise before the next STX.
    EXPECT_EQ(HexOf(ParseLog(rig.Log)),
              (QStringList{"02913034593CD5C75813", "0231303130C413", "0231303130C403", HostAckHex}));
    EXPECT_TRUE(TakeTraceItems().empty());
}

TEST(CommThread, stationThatVanishesIsSeenGoneAndFoundAgainWhenItComesBack)
{
    TStationRig rig;
    ASSERT_TRUE(rig.LinkUp());
    rig.Station.Vanish(1000);
    ASSERT_TRUE(WaitFor([&] { return !rig.Thread->Connected() && !rig.Thread->DeviceLinked(); }, 3000));
    EXPECT_FALSE(rig.Thread->PortError().isEmpty());
    ASSERT_TRUE(WaitFor([&] { return rig.Thread->DeviceLinked() && rig.Models.size() == 2; }, 6000));
    EXPECT_TRUE(rig.Thread->Connected());
}

TEST(CommThread, stoppingTheThreadInsideAReceiveEndsItBeforeThePortGoes)
{
    TStationRig rig;
    rig.Station.SetFault(TSimFault::Late);  // keeps the thread inside its waits
    std::mt19937 rnd(7);
    for (int i = 0; i < 6; ++i) {
        rig.StartThread();
        WaitFor([] { return false; }, int(rnd() % 300));  // somewhere in the loop
        const quint32 t0 = GetTickCount32();
        rig.Thread.reset();
        EXPECT_LT(TickElapsed(t0), 2500u);
    }
}

TEST(CommThread, logLinesAreTickColonThreeBlanksAndHexAndTheLogIsBounded)
{
    TakeLogLines();
    TRS485CommThread thread;  // not started
    thread.WriteLogLine(QByteArray("\x0A", 1), 812);
    thread.WriteLogLine(QByteArray(), 813);  // nothing to log
    thread.SetWriteLog(false);
    thread.WriteLogLine(QByteArray("\x0B", 1), 814);
    EXPECT_EQ(TakeLogLines(), QStringList{QStringLiteral("812:   0A")});

    thread.SetWriteLog(true);
    for (int i = 0; i < MaxLogLines + 5; ++i)
        thread.WriteLogLine(QByteArray("\x02\xB1", 2), quint32(i + 1));
    const QStringList lines = TakeLogLines();
    ASSERT_EQ(lines.size(), MaxLogLines);
    EXPECT_EQ(lines.first(), QStringLiteral("6:   02B1")) << "the oldest lines make room";
    EXPECT_TRUE(TakeLogLines().isEmpty());
}

TEST(CommThread, aFailureThatEndsTheLoopIsToldAsALinkEventAndThePortErrorBeforeTheThreadEnds)
{
    // A link event observer (the capture, the support log) that fails is the
    // one part of the loop that nothing inside catches.
    TStationRig rig;
    auto thread = std::make_unique<TRS485CommThread>();
    thread->SetDevicePath(rig.Link);
    std::mutex lock;
    QStringList events;
    bool failed = false;
    thread->SetLinkEventObserver([&](const QString &event) {
        std::lock_guard<std::mutex> g(lock);
        events << event;
        if (!failed && event.startsWith(QStringLiteral("port opened"))) {
            failed = true;
            throw std::runtime_error("the capture disk is full");
        }
    });
    thread->Start();
    ASSERT_TRUE(WaitFor([&] { return failed && !thread->IsRunning(); }, 5000));
    std::lock_guard<std::mutex> g(lock);
    EXPECT_TRUE(events.contains(QStringLiteral("communication stopped: the capture disk is full"))) << events.join(u'\n').toStdString();
    EXPECT_EQ(thread->PortError(), QStringLiteral("communication stopped: the capture disk is full"));
    EXPECT_FALSE(thread->Connected());
}
