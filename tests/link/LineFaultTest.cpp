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
            for (const TWireRecord &r : WireRecordsSince(rig.StartUs)) {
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
