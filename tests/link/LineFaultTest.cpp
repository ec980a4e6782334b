// SPDX-License-Identifier: GPL-3.0-or-later
// The communication thread on a line that is not perfect, against the
// simulated station's line faults over a real pseudo-terminal and a device
// server: an adapter's echo taken away, another sender's collisions told and
// never taken for an answer.

#include "bus/BusTestSupport.h"
#include "commands/DeviceCmdUnit_Access.h"
#include "commands/DeviceCmdUnit_NameList.h"
#include "commands/DeviceCmdUnit_Param.h"
#include "commands/DeviceCmdUnit_Trace.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <functional>
#include <mutex>

using namespace kpl27;

namespace {

// The station on a pseudo-terminal ("pty") or as a device server ("tcp",
// "rfc2217"), its line's faults, and the thread on it.
struct TLineRig {
    QTemporaryDir Dir;
    TSimStation Station;
    std::unique_ptr<TRS485CommThread> Thread;
    std::mutex Lock;
    const qint64 StartUs = WireTimeNowUs();
    QStringList Events;            // the thread's link events
    std::vector<QByteArray> Heard;  // frames the station received, in order

    TLineRig(const QString &how, const TSimLineFaults &faults)
    {
        TakeLogLines();
        Station.SetLineFaults(faults);
        Station.SetWireObserver([this](bool fromStation, const QByteArray &bytes) {
            std::lock_guard<std::mutex> g(Lock);
            if (!fromStation && bytes.startsWith(char(STX)))
                Heard.push_back(bytes);
        });
        const bool started = how == QLatin1String("pty")
            ? Station.Start(Dir.filePath(QStringLiteral("station")))
            : Station.Listen(how + QStringLiteral("://127.0.0.1:0"));
        EXPECT_TRUE(started) << Station.ErrorText().toStdString();
        Thread = std::make_unique<TRS485CommThread>();
        Thread->SetDevicePath(how == QLatin1String("pty") ? Dir.filePath(QStringLiteral("station"))
                                                          : Station.ListenAddress());
        Thread->SetLinkEventObserver([this](const QString &e) {
            std::lock_guard<std::mutex> g(Lock);
            Events << e;
        });
        Thread->Start();
    }
    ~TLineRig()
    {
        Thread.reset();
        Station.Stop();  // its observer writes into this rig
    }
    bool LinkUp()
    {
        return WaitFor([&] { return Thread->DeviceLinked() && !Thread->DeviceType().isEmpty(); }, 8000);
    }
};

template <class Cmd>
QByteArray Run(Cmd &cmd, bool wantReturn, int timeOut = 2000)
{
    cmd.DoPacking();
    cmd.SetWantReturnData(wantReturn);
    cmd.SetTimeOutLen(timeOut);
    const TCmdExecuteResult r = ExecuteCommand(cmd);
    if (!r.ExecuteSucc)
        return QByteArrayLiteral("failed");
    return r.ReturnCmd ? r.ReturnCmd->Frame().toHex(' ') : QByteArrayLiteral("done");
}

// A little of every operation: identity, parameters, the name list, cards,
// monitors. What the station answered to each.
QList<QByteArray> Session()
{
    QList<QByteArray> out;
    TDeviceCmd_31_S params;
    out << Run(params, true);
    TDeviceCmd_30_S set;
    set.SetParamVer('1');
    set.MonTime = 45;
    set.CameraSwitchTime = 40;
    set.WaitTime = 30;
    set.TalkTime = 90;
    set.UnlockTime = 5;
    set.MonSpeak = 1;
    set.MonUnLock = 1;
    set.RingNum = 2;
    out << Run(set, false);
    TDeviceCmd_35_S open;
    out << Run(open, false, 5000);
    TDeviceCmd_33_S entry;
    entry.FrameType = '3';
    entry.NameListAddr = 5;
    entry.NameStr = "[105]Smith";
    out << Run(entry, false, 5000);
    TDeviceCmd_36_S back;
    back.FrameType = '3';
    back.NameListAddr = 5;
    out << Run(back, true);
    TDeviceCmd_C7_S add;
    add.AddCard(QStringLiteral("12345678"), QStringLiteral("05"));
    add.AddCard(QStringLiteral("00000302"), QStringLiteral("32"));  // 02 and 03 in the data
    out << Run(add, true);
    TDeviceCmd_C1_S store;
    store.FrameNo = 0;
    out << Run(store, true, 10000);
    TDeviceCmd_96_S monitors;
    out << Run(monitors, true);
    TDeviceCmd_C0_S access;
    out << Run(access, true);
    return out;
}

}  // namespace

TEST(LineFaults, withAnEchoingAdapterEveryExchangeGivesTheSameAnswersAndTheStationTheSameFrames)
{
    for (const QString &how : {QStringLiteral("pty"), QStringLiteral("tcp"), QStringLiteral("rfc2217")}) {
        SCOPED_TRACE(how.toStdString());
        QList<QByteArray> answers[2];
        std::vector<QByteArray> heard[2];
        for (const bool echo : {false, true}) {
            SCOPED_TRACE(echo ? "echo" : "no echo");
            TLineRig rig(how, {.Echo = echo});
            rig.Station.EditState([](TSimDeviceState &s) { s.Monitors[2].Online = true; });
            ASSERT_TRUE(rig.LinkUp());
            answers[echo] = Session();
            EXPECT_FALSE(answers[echo].contains("failed")) << answers[echo].join('\n').toStdString();
            // The last reply's acknowledgement reaches the station after the reply was taken.
            WaitFor([&] {
                std::lock_guard<std::mutex> g(rig.Lock);
                return !rig.Heard.empty() && rig.Heard.back() == QByteArray("\x02\xB1\x30\x31\x30\x44\x03", 7);
            }, 2000);
            std::lock_guard<std::mutex> g(rig.Lock);
            heard[echo] = rig.Heard;
            EXPECT_EQ(rig.Events.filter(QStringLiteral("echo:")).size(), echo ? 1 : 0) << rig.Events.join('\n').toStdString();
            EXPECT_TRUE(rig.Events.filter(QStringLiteral("collision")).isEmpty());
            // The log shows the bus as without the echo: none of our probes or
            // acknowledgements among what was received.
            for (const TWireRecord &r : WireRecordsSince(rig.StartUs).Records) {
                if (r.Dir == TWireDir::FromStation) {
                    EXPECT_NE(r.Bytes.toHex(' '), QByteArray("0a"));
                    EXPECT_FALSE(r.Bytes.startsWith(QByteArray("\x02\xB1", 2))) << r.Bytes.toHex(' ').toStdString();
                }
            }
        }
        EXPECT_EQ(answers[1], answers[0]);
        EXPECT_EQ(heard[1], heard[0]);
    }
}

TEST(LineFaults, aCollisionIsToldAndWhatCameBackInItsPlaceIsNeverTakenForAnAnswer)
{
    // Another device talks every 40 ms, without waiting for a quiet line:
    // some of our bytes go out while its frame is on the wire and come back
    // mixed. The station does not take a mixed frame, so the try goes again.
    TLineRig rig(QStringLiteral("pty"), {.Echo = true, .OtherMasterMs = 40});
    rig.Station.EditState([](TSimDeviceState &s) { s.Serial = "1203456789"; });
    ASSERT_TRUE(rig.LinkUp());
    int answered = 0;
    for (int i = 0; i < 30 && rig.Station.Collisions() < 3; ++i) {
        TDeviceCmd_31_S read;
        read.DoPacking();
        read.SetWantReturnData(true);
        const TCmdExecuteResult r = ExecuteCommand(read);
        if (!r.ExecuteSucc)
            continue;  // all three tries collided: a time-out, never a wrong answer
        auto *params = dynamic_cast<TDeviceCmd_31_R *>(r.ReturnCmd.get());
        ASSERT_NE(params, nullptr);
        EXPECT_EQ(params->Serial(), QStringLiteral("1203456789"));
        ++answered;
    }
    EXPECT_GT(answered, 0);
    ASSERT_GE(rig.Station.Collisions(), 1);
    WaitFor([] { return false; }, 100);
    std::lock_guard<std::mutex> g(rig.Lock);
    const QStringList told = rig.Events.filter(QStringLiteral("collision on the bus: sent "));
    EXPECT_FALSE(told.isEmpty()) << rig.Events.join('\n').toStdString();
    // Each names what went out and what came back instead, place by place.
    for (const QString &e : told) {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("sent ([0-9A-F]+), came back ([0-9A-F]+)$")).match(e);
        ASSERT_TRUE(m.hasMatch()) << e.toStdString();
        EXPECT_EQ(m.captured(1).size(), m.captured(2).size());
        EXPECT_NE(m.captured(1), m.captured(2));
    }
}

// A figure of the bus health by its name, for the table below.
static qint64 Figure(const TBusHealth &h, const QString &name)
{
    return BusHealthJson(h).value(name).toInteger(-1);
}

TEST(LineFaults, theBusHealthFiguresCountWhatEachFaultOfTheLineDoes)
{
    // The link found (or not), then parameter downloads (an acknowledgement
    // each) with link checks between.
    const QStringList all{"checksumFailures", "repeats", "lateAnswers", "echoBytes", "collisions", "strayBytes"};
    const struct {
        const char *what;
        std::function<void(TSimStation &)> setUp;
        bool links;
        int downloads;
        QStringList raised;  // above zero
        QStringList maybe;   // either; the rest of `all` stay at zero
    } rows[] = {
        {"a clean line", [](TSimStation &) {}, true, 10, {}, {}},
        {"an echoing adapter", [](TSimStation &s) { s.SetLineFaults({.Echo = true}); }, true, 10, {"echoBytes"}, {}},
        {"acknowledgements damaged on the way",
         [](TSimStation &s) { s.SetFault(TSimFault::CorruptChecksum, 0x30, 1, 3); }, true, 10,
         {"checksumFailures", "repeats"}, {}},
        // A flipped bit can make a byte of a damaged frame look like a link
        // answer, or a link answer into a stray byte.
        {"noise on the answers", [](TSimStation &s) { s.SetLineFaults({.NoiseRate = 0.05, .NoiseSeed = 5}); }, true,
         20, {"checksumFailures", "repeats"}, {"strayBytes", "lateAnswers"}},
        // Every probe is answered after its wait, so commands never go out;
        // a late link answer before the model request's acknowledgement can
        // make the reader give that up (50 ms of noise only).
        {"answers held back past the probe's wait", [](TSimStation &s) { s.SetLatencyMs(54); }, true, 0,
         {"lateAnswers"}, {"repeats"}},
        {"A and B swapped", [](TSimStation &s) { s.SetLineFaults({.Garble = true}); }, false, 0, {"strayBytes"}, {}},
        {"no station", [](TSimStation &s) { s.SetLineFaults({.Silent = true}); }, false, 0, {}, {}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        TStationRig rig;
        r.setUp(rig.Station);
        rig.StartThread();
        ASSERT_TRUE(WaitFor([&] { return rig.Thread->Connected(); }, 3000));
        if (r.links) {
            ASSERT_TRUE(WaitFor([&] { return rig.Thread->DeviceLinked() && !rig.Models.empty(); }, 8000));
        } else {
            ASSERT_TRUE(WaitFor([&] { return rig.Thread->BusHealth().ProbesSent >= 15; }, 8000));
        }
        for (int i = 0; i < r.downloads; ++i) {
            TDeviceCmd_30_S set;
            set.SetParamVer('1');
            set.MonTime = 30 + i;
            set.CameraSwitchTime = set.WaitTime = 30;
            set.TalkTime = 90;
            set.UnlockTime = 5;
            set.RingNum = 1;
            set.DoPacking();
            set.SetTimeOutLen(2000);
            ExecuteCommand(set);
        }
        const TBusHealth h = rig.Thread->BusHealth();
        SCOPED_TRACE(DescribeBusHealth(h).toStdString());
        EXPECT_GT(h.ProbesSent, 0);
        EXPECT_EQ(h.ProbesAnswered > 0, r.links);
        EXPECT_EQ(h.FramesReceived > 0, r.links);
        EXPECT_EQ(h.SlowestAnswerMs >= 0, r.links);
        if (r.links) {
            EXPECT_GE(h.FramesSent, 2 + r.downloads);  // the model request, its reply's acknowledgement, the downloads
        }
        for (const QString &name : all) {
            if (!r.maybe.contains(name)) {
                EXPECT_EQ(Figure(h, name) > 0, r.raised.contains(name)) << name.toStdString();
            }
        }
    }
}

TEST(LineFaults, theFiguresStartAgainWhenThePortOpensAndAreToldWhenItCloses)
{
    TStationRig rig;
    QStringList events;
    std::mutex lock;
    rig.Thread = std::make_unique<TRS485CommThread>();
    rig.Thread->SetDevicePath(rig.Link);
    rig.Thread->SetLinkEventObserver([&](const QString &e) {
        std::lock_guard<std::mutex> g(lock);
        events << e;
    });
    rig.Thread->Start();
    ASSERT_TRUE(WaitFor([&] { return rig.Thread->DeviceLinked() && !rig.Thread->DeviceType().isEmpty(); }, 8000));
    for (int i = 0; i < 10; ++i) {
        TDeviceCmd_31_S read;
        read.DoPacking();
        read.SetWantReturnData(true);
        ASSERT_TRUE(ExecuteCommand(read).ExecuteSucc);
    }
    const qint64 before = rig.Thread->BusHealth().FramesSent;
    ASSERT_GE(before, 20);
    rig.Station.Vanish(300);  // the adapter pulled out and put back
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> g(lock);
        return events.filter(QRegularExpression(QStringLiteral("^port opened"))).size() == 2;
    }, 8000));
    EXPECT_LT(rig.Thread->BusHealth().FramesSent, 10);
    rig.Thread.reset();
    std::lock_guard<std::mutex> g(lock);
    // Each time the port goes, its figures go in the log first.
    const QRegularExpression told(QStringLiteral("^bus health since the port opened: \\d+ frames sent, \\d+ received, "
                                                 "0 checksum failures, 0 repeats, \\d+ late answers, no echo, "
                                                 "0 collisions; \\d+ link probes, \\d+ answered( \\(slowest \\d+ ms\\))?; "
                                                 "0 stray bytes$"));
    const qsizetype lost = events.indexOf(QRegularExpression(QStringLiteral("port lost.*")));
    ASSERT_GT(lost, 0) << events.join('\n').toStdString();
    EXPECT_TRUE(told.match(events.at(lost - 1)).hasMatch()) << events.at(lost - 1).toStdString();
    ASSERT_EQ(events.last(), QStringLiteral("port closed"));
    EXPECT_TRUE(told.match(events.at(events.size() - 2)).hasMatch()) << events.at(events.size() - 2).toStdString();
}
