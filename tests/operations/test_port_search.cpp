// SPDX-License-Identifier: GPL-3.0-or-later
// The first contact with a bus: the list of serial ports with what the
// system knows of them, and the search for the station on every free port,
// against simulated stations on real pseudo-terminals (one of them held by
// another program).

#include "BusTestSupport.h"
#include "bus/SerialPortList.h"
#include "operations/LineWords.h"
#include "operations/StationSearch.h"
#include "support/ExtraPorts.h"
#include "support/ScriptedInteraction.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>

using namespace kpl27;
using kpl27::testing::TExtraPorts;
using kpl27::testing::TScriptedInteraction;

namespace {

// Another program holding a port: a process with the terminal as its
// standard input.
struct THolder {
    QProcess Process;
    explicit THolder(const QString &path)
    {
        Process.setStandardInputFile(path);
        Process.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        Process.waitForStarted();
    }
    ~THolder()
    {
        Process.kill();
        Process.waitForFinished();
    }
};

const TFoundPort *PortNamed(const std::vector<TFoundPort> &ports, const QString &name)
{
    for (const TFoundPort &p : ports)
        if (p.Name == name)
            return &p;
    return nullptr;
}

// The list's entries for the test's own terminals, in their order: the
// search never touches the machine's real ports.
std::vector<TFoundPort> OwnPorts(const QStringList &names)
{
    const std::vector<TFoundPort> all = FoundSerialPorts();
    std::vector<TFoundPort> own;
    for (const QString &name : names)
        if (const TFoundPort *p = PortNamed(all, name))
            own.push_back(*p);
    return own;
}

const TPortProbe *ProbeOf(const std::vector<TPortProbe> &probes, const QString &name)
{
    for (const TPortProbe &p : probes)
        if (p.Port.Name == name)
            return &p;
    return nullptr;
}

// Three stations on three terminals: one answers, one is dead, one is held
// by another program.
struct TThreePorts : ::testing::Test {
    QTemporaryDir Dir;
    TSimStation Answering, Dead, Held;
    QString AnsweringLink = Dir.filePath(QStringLiteral("answering"));
    QString DeadLink = Dir.filePath(QStringLiteral("dead"));
    QString HeldLink = Dir.filePath(QStringLiteral("held"));
    void SetUp() override
    {
        ASSERT_TRUE(Answering.Start(AnsweringLink));
        ASSERT_TRUE(Dead.Start(DeadLink));
        ASSERT_TRUE(Held.Start(HeldLink));
        Dead.SetFault(TSimFault::Mute);
    }
};

}  // namespace

TEST_F(TThreePorts, ThePortListNamesEachTerminalOnceWithItsDeviceAndWhoHoldsIt)
{
    TExtraPorts extra({AnsweringLink, HeldLink, DeadLink, AnsweringLink});
    THolder holder(HeldLink);
    std::vector<TFoundPort> ports;
    // The holder has opened the terminal once it is running.
    ASSERT_TRUE(WaitFor([&] {
        ports = FoundSerialPorts();
        const TFoundPort *held = PortNamed(ports, HeldLink);
        return held && held->Use == TPortUse::InUse;
    }, 5000));
    ASSERT_EQ(std::count_if(ports.begin(), ports.end(), [&](const TFoundPort &p) { return p.Name == AnsweringLink; }), 1);
    const TFoundPort *answering = PortNamed(ports, AnsweringLink);
    ASSERT_TRUE(answering);
    EXPECT_EQ(answering->Device, QFileInfo(AnsweringLink).canonicalFilePath());
    EXPECT_TRUE(answering->Device.startsWith(QStringLiteral("/dev/pts/")));
    // The station serving a terminal keeps its own end open: that is no use.
    EXPECT_EQ(answering->Use, TPortUse::Free) << answering->UsedBy.toStdString();
    EXPECT_EQ(answering->Description, QStringLiteral("pseudo-terminal"));
    const TFoundPort *held = PortNamed(ports, HeldLink);
    EXPECT_TRUE(held->UsedBy.contains(QStringLiteral("sleep (pid %1)").arg(holder.Process.processId())))
        << held->UsedBy.toStdString();
    EXPECT_EQ(PortUseWords(*held), QStringLiteral("in use by ") + held->UsedBy);
}

TEST_F(TThreePorts, FindProbesEveryFreePortSideBySideAndNeverOpensAHeldOne)
{
    TExtraPorts extra({DeadLink, HeldLink, AnsweringLink});
    THolder holder(HeldLink);
    std::vector<TFoundPort> ports;
    ASSERT_TRUE(WaitFor([&] {
        ports = OwnPorts({DeadLink, HeldLink, AnsweringLink});
        const TFoundPort *held = PortNamed(ports, HeldLink);
        return held && held->Use == TPortUse::InUse;
    }, 5000));
    TScriptedInteraction installer;
    std::vector<TPortProbe> probes;
    const TOpResult r = FindStation(installer, ports, 9615, probes);
    ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
    EXPECT_EQ(r.Message, QStringLiteral("A station answers on %1.").arg(AnsweringLink));
    ASSERT_EQ(probes.size(), ports.size());
    EXPECT_EQ(ProbeOf(probes, AnsweringLink)->Outcome, TProbeOutcome::StationAnswers);
    EXPECT_GE(ProbeOf(probes, AnsweringLink)->AnswerMs, 0);
    EXPECT_EQ(ProbeOf(probes, DeadLink)->Outcome, TProbeOutcome::Silent);
    EXPECT_EQ(ProbeOf(probes, DeadLink)->ProbesSent, 3);
    EXPECT_EQ(ProbeOf(probes, HeldLink)->Outcome, TProbeOutcome::InUse);
    EXPECT_EQ(StationPort(probes)->Port.Name, AnsweringLink);
    // Only the link probe went out: nothing else reached the stations, and
    // the held one heard nothing at all.
    EXPECT_EQ(Held.ProbesReceived(), 0);
    EXPECT_GE(Answering.ProbesReceived(), 1);
    EXPECT_EQ(Dead.ProbesReceived(), 3);
    for (int code = 0; code < 256; ++code)
        EXPECT_EQ(Answering.FramesReceived(quint8(code)) + Dead.FramesReceived(quint8(code)), 0) << code;
    // The bar counts the free ports and ends full.
    ASSERT_FALSE(installer.Steps.empty());
    EXPECT_EQ(installer.Steps.back().Position, 2);
    EXPECT_EQ(installer.Steps.back().Maximum, 2);
}

TEST_F(TThreePorts, FindWithoutAStationAndCancelledSayWhatTheyDid)
{
    TExtraPorts extra({DeadLink});
    const std::vector<TFoundPort> ports = OwnPorts({DeadLink});
    ASSERT_EQ(ports.size(), 1u);
    TScriptedInteraction installer;
    std::vector<TPortProbe> probes;
    TOpResult r = FindStation(installer, ports, 9615, probes);
    EXPECT_EQ(r.Status, TOpStatus::TimeOut);
    EXPECT_EQ(r.Message, QStringLiteral("No station answers on any of 1 free ports."));
    EXPECT_EQ(ProbeOutcomeWords(probes.front()), QStringLiteral("nothing comes back"));

    // Cancel before the first probe: nothing is sent.
    const int before = Dead.ProbesReceived();
    installer.CancelAtPosition = 0;
    r = FindStation(installer, ports, 9615, probes);
    EXPECT_EQ(r.Status, TOpStatus::Cancelled);
    EXPECT_EQ(probes.front().Outcome, TProbeOutcome::NotProbed);
    EXPECT_TRUE(r.Message.startsWith(QStringLiteral("Search cancelled: 0 of 1 ports probed"))) << r.Message.toStdString();
    EXPECT_LE(Dead.ProbesReceived() - before, 1);
}

