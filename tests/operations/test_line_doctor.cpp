// SPDX-License-Identifier: GPL-3.0-or-later
// The line doctor: what it finds on a clean line and on lines with faults,
// against the simulated station over a real pseudo-terminal and the real
// communication thread.

#include "BusTestSupport.h"
#include "bus/SerialPortList.h"
#include "operations/LineDoctor.h"
#include "operations/LineWords.h"
#include "support/ScriptedInteraction.h"

#include <gtest/gtest.h>

using namespace kpl27;
using kpl27::testing::TScriptedInteraction;

namespace {

// Fixture for one look at the line. Look starts the rig's own thread only when the test has not
// already put a thread in place, then runs the check and leaves the figures and findings in
// Report. A failed ASSERT inside Look leaves Look, not the whole test.
struct TDoctor : ::testing::Test {
    TStationRig Rig;
    TScriptedInteraction Installer;
    TLineReport Report;

    void Look()
    {
        if (!Rig.Thread)
            Rig.StartThread();
        const TOpResult r = CheckConnection(Installer, *Rig.Thread, Report);
        ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
    }
    // Reduces the findings to their kinds, in report order, so a test can compare the whole list
    // with one expected vector.
    std::vector<TLineFindingKind> Kinds() const
    {
        std::vector<TLineFindingKind> kinds;
        for (const TLineFinding &f : Report.Findings)
            kinds.push_back(f.Kind);
        return kinds;
    }
};

}  // namespace

TEST_F(TDoctor, aCleanLineGivesNoFindingAndItsFigures)
{
    ASSERT_TRUE(Rig.LinkUp());
    Look();
    EXPECT_TRUE(Report.Findings.empty()) << DoctorSummary(Report).toStdString();
    EXPECT_TRUE(Report.Clean());
    const TLineFigures &f = Report.Figures;
    // On a healthy line there are at least three probes and three reads, and every one of them is
    // answered.
    EXPECT_GE(f.Probes, 3);
    EXPECT_EQ(f.ProbesAnswered, f.Probes);
    EXPECT_GT(f.Reads, 0);
    EXPECT_EQ(f.ReadsAnswered, f.Reads);
    EXPECT_EQ(f.Model, QStringLiteral("KPL27"));
    // The look keeps to its planned length, with 500 ms allowed for scheduling.
    EXPECT_LE(f.LookedMs, DoctorLookMs + 500);
    EXPECT_TRUE(DoctorSummary(Report).startsWith(
        QStringLiteral("The station answers cleanly on %1 at 9615 baud: %2 of %2 link probes answered in").arg(Rig.Link).arg(f.Probes)))
        << DoctorSummary(Report).toStdString();
    // The bar runs in milliseconds up to the end of the look.
    ASSERT_FALSE(Installer.Steps.empty());
    EXPECT_EQ(Installer.Steps.back().Maximum, DoctorLookMs);
    // Nothing on the station changed: only reads went out.
    EXPECT_EQ(Rig.Station.FramesReceived(0x31), f.Reads);
    EXPECT_EQ(Rig.Station.FramesReceived(0x30), 0);
}

// Each case builds a fresh rig so that one fault never carries into the next. Only the first
// finding is checked, so further findings may follow it.
TEST_F(TDoctor, eachFaultGivesItsOwnFinding)
{
    struct TCase {
        const char *Name;
        std::function<void(TStationRig &)> Fault;
        TLineFindingKind Expected;
    };
    // A mute station gives NothingBack, 150 ms of latency gives LateAnswers, and damaged checksums
    // on the 0x31 replies give DamagedAnswers.
    const TCase cases[] = {
        {"a dead station", [](TStationRig &r) { r.Station.SetFault(TSimFault::Mute); }, TLineFindingKind::NothingBack},
        {"late answers", [](TStationRig &r) { r.Station.SetLatencyMs(150); }, TLineFindingKind::LateAnswers},
        {"damaged replies", [](TStationRig &r) { r.Station.SetFault(TSimFault::CorruptChecksum, 0x31); },
         TLineFindingKind::DamagedAnswers},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TStationRig rig;
        c.Fault(rig);
        rig.StartThread();
        TLineReport report;
        TScriptedInteraction installer;
        ASSERT_TRUE(CheckConnection(installer, *rig.Thread, report).Ok());
        ASSERT_FALSE(report.Findings.empty());
        EXPECT_EQ(report.Findings.front().Kind, c.Expected) << DoctorSummary(report).toStdString();
        EXPECT_FALSE(report.Clean());
        // Faulty lines get 1500 ms of slack rather than the clean line's 500, since probes there
        // wait out their timeouts.
        EXPECT_LE(report.Figures.LookedMs, DoctorLookMs + 1500);
    }
}

TEST_F(TDoctor, lateAnswersAreTimedAndDeadLinesCounted)
{
    Rig.Station.SetLatencyMs(150);
    Look();
    const TLineFigures &f = Report.Figures;
    EXPECT_GE(f.DelayMs(), 145);  // 150 ms, timed with the millisecond tick
    EXPECT_LT(f.DelayMs(), 600);
    const TFindingWords words = FindingWords(Report.Findings.front(), f);
    EXPECT_EQ(words.Headline, QStringLiteral("Answers come late"));
    EXPECT_TRUE(words.Figures.startsWith(QStringLiteral("The station's answers take %1 ms").arg(f.DelayMs())))
        << words.Figures.toStdString();
    EXPECT_EQ(words.Advice, AdapterLatencyAdvice());

    // A second, separate rig with a mute station. The look stops after two silent probes. The
    // first words give LookedMs in seconds with one decimal, so 2140 ms reads as "2.1 s".
    TStationRig dead;
    dead.Station.SetFault(TSimFault::Mute);
    dead.StartThread();
    TLineReport report;
    ASSERT_TRUE(CheckConnection(Installer, *dead.Thread, report).Ok());
    EXPECT_EQ(report.Figures.Probes, 2);  // two probes in silence say enough
    EXPECT_EQ(report.Figures.BytesBack, 0);
    EXPECT_EQ(DoctorFirstWords(report),
              QStringLiteral("Nothing comes back: 2 link probes sent in %1 s, each waiting up to 1 s for the station; "
                             "not a byte came back.")
                  .arg(QString::number(report.Figures.LookedMs / 1000.0, 'f', 1)));
}

// The thread points at a path in the rig's directory that does not exist. Because Rig.Thread is
// already set, Look uses it instead of starting the rig's own. The port error carries the system's
// text, and no probe goes out.
TEST_F(TDoctor, aPortThatDoesNotOpenIsTheOnlyFinding)
{
    Rig.Thread = std::make_unique<TRS485CommThread>();
    Rig.Thread->SetDevicePath(Rig.Dir.filePath(QStringLiteral("nothing")));
    Rig.Thread->Start();
    Look();
    ASSERT_EQ(Kinds(), std::vector<TLineFindingKind>{TLineFindingKind::PortNotOpen});
    EXPECT_TRUE(Report.Figures.PortError.contains(QStringLiteral("No such file or directory")))
        << Report.Figures.PortError.toStdString();
    EXPECT_EQ(Report.Figures.Probes, 0);
}

// Cancelling at progress position 1 ends the check with status Cancelled, not a failure. The
// report keeps what was seen so far but does not count as clean.
TEST_F(TDoctor, cancelEndsTheLookWithWhatItSaw)
{
    ASSERT_TRUE(Rig.LinkUp());
    Installer.CancelAtPosition = 1;
    Rig.StartThread();
    const TOpResult r = CheckConnection(Installer, *Rig.Thread, Report);
    EXPECT_EQ(r.Status, TOpStatus::Cancelled);
    EXPECT_TRUE(Report.Cancelled);
    EXPECT_FALSE(Report.Clean());
    EXPECT_TRUE(DoctorSummary(Report).startsWith(QStringLiteral("Check Connection cancelled after")));
}

// DiagnoseLine is driven by hand-set figures alone, with no station. With 3 probes and nothing
// back, the finding is NothingBack. Adding 3 echo bytes makes OnlyEcho the single finding. Adding
// 9 bytes back, all stray, makes it NoFrames.
TEST(LineDoctorFindings, theFiguresDecideTheFindingsInOrder)
{
    TLineFigures f;
    f.PortOpen = true;
    f.Probes = 3;
    EXPECT_EQ(DiagnoseLine(f).front().Kind, TLineFindingKind::NothingBack);
    f.EchoBytes = 3;
    EXPECT_EQ(DiagnoseLine(f).front().Kind, TLineFindingKind::OnlyEcho);
    EXPECT_EQ(DiagnoseLine(f).size(), 1u);  // the echo is the finding, not a note beside it
    f.BytesBack = 9;
    f.StrayBytes = 9;
    EXPECT_EQ(DiagnoseLine(f).front().Kind, TLineFindingKind::NoFrames);
    // A station that answers through echo and another sender's frames.
    f = {};
    f.PortOpen = true;
    f.Probes = f.ProbesAnswered = 3;
    f.AnswerMs = {3, 2, 4};
    f.Reads = f.ReadsAnswered = 4;
    f.EchoBytes = 40;
    f.UnaskedFrames = 2;
    // Here the other sender's frames are a problem and come first, while echo follows as a finding
    // that is not a problem.
    const std::vector<TLineFinding> found = DiagnoseLine(f);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].Kind, TLineFindingKind::OtherSender);
    EXPECT_TRUE(found[0].Problem);
    EXPECT_EQ(found[1].Kind, TLineFindingKind::Echo);
    EXPECT_FALSE(found[1].Problem);
    // Echo alone needs nothing done: the line counts as clean.
    f.UnaskedFrames = 0;
    // The report is built straight from the figures and their diagnosis. With no unasked frames,
    // echo is the only finding left.
    TLineReport report{f, DiagnoseLine(f)};
    EXPECT_TRUE(report.Clean());
    EXPECT_EQ(FindingWords(report.Findings.front(), f).Figures,
              QStringLiteral("40 bytes came back as sent, before the answers: the adapter's receiver stays on while it sends."));
}
