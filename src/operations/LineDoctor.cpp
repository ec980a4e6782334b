// SPDX-License-Identifier: GPL-3.0-or-later
#include "LineDoctor.h"

#include "DiagnosticsOps.h"
#include "StationOps.h"
#include "bus/BusFrame.h"
#include "bus/BusPort.h"
#include "link/RS485CommThreadUnit.h"

#include <QElapsedTimer>

#include <algorithm>
#include <functional>
#include <optional>
#include <thread>

namespace kpl27 {

namespace {

// How long one probe waits for its answer: far longer than the link check's
// 50 ms, so that a late answer is seen.
constexpr int LookWaitMs = 1000;
// Three probes; two more when all answers so far were late, for one answer
// held up by a busy machine is no late line.
constexpr int Looks = 3;
constexpr int MaxLooks = 5;
// A port that is opening (a device server: connecting) gets this long.
constexpr int PortOpenWaitMs = 3000;
// A station found by the probes is linked by the thread's next link check.
constexpr int LinkWaitMs = 1200;
// The identity reads: at most this many, each given this long, and none is
// started with less than that left of the look.
constexpr int MaxReads = 6;
constexpr int ReadTimeOutMs = 1000;
constexpr int ReadReserveMs = 1300;
constexpr int PollMs = 20;
// The look lasts at least this long, listening once the reads are done: a
// device that sends now and then on its own (another master polling the
// bus) is heard within it.
constexpr int ListenMs = 1500;
constexpr int StraySampleBytes = 16;

// Whole frames in bytes that came back: they are the station's or another
// sender's, not stray bytes.
int CountFrames(const QByteArray &bytes, int *frameBytes)
{
    int frames = 0;
    *frameBytes = 0;
    for (qsizetype i = bytes.indexOf(char(STX)); i >= 0; i = bytes.indexOf(char(STX), i + 1)) {
        for (qsizetype end = bytes.indexOf(char(ETX), i + 1); end >= 0 && end - i < 260;
             end = bytes.indexOf(char(ETX), end + 1)) {
            const QByteArray frame = TryCompleteFrame(bytes.mid(i, end - i + 1));
            if (!frame.isEmpty()) {
                frames += FrameCode(frame) != TraceCode;  // the station's own trace records aside
                *frameBytes += int(end - i + 1);
                i = end;
                break;
            }
        }
    }
    return frames;
}

void AddLook(TLineFigures &f, const TLineLook &look)
{
    ++f.Probes;
    QByteArray back = look.Received;
    // An adapter whose receiver stays on returns the probe first.
    if (back.startsWith(char(LinkProbe))) {
        ++f.EchoBytes;
        back.remove(0, 1);
    }
    f.BytesBack += int(back.size());
    int answerBytes = 0;
    if (look.AnswerMs >= 0) {
        ++f.ProbesAnswered;
        f.AnswerMs << look.AnswerMs;
        answerBytes = 1;
    }
    int frameBytes = 0;
    f.UnaskedFrames += CountFrames(back, &frameBytes);
    const int stray = int(back.size()) - answerBytes - frameBytes;
    if (stray > 0) {
        f.StrayBytes += stray;
        for (char c : back)
            if (c != char(LinkAnswer) && f.StraySample.size() < StraySampleBytes)
                f.StraySample.append(c);
    }
}

}  // namespace

int TLineFigures::GarbledProbes() const { return StrayBytes > 0 ? Probes - ProbesAnswered : 0; }

int TLineFigures::DelayMs() const
{
    return AnswerMs.isEmpty() ? -1 : *std::min_element(AnswerMs.begin(), AnswerMs.end());
}

bool TLineReport::Clean() const
{
    return !Cancelled && std::none_of(Findings.begin(), Findings.end(), [](const TLineFinding &f) { return f.Problem; });
}

std::vector<TLineFinding> DiagnoseLine(const TLineFigures &f)
{
    std::vector<TLineFinding> out;
    const auto add = [&](TLineFindingKind kind, bool problem = true) { out.push_back({kind, problem}); };
    if (!f.PortOpen) {
        add(TLineFindingKind::PortNotOpen);
        return out;
    }
    const bool answers = f.ProbesAnswered > 0 || f.ReadsAnswered > 0;
    if (!answers) {
        if (f.BytesBack == 0 && f.FramesReceived == 0 && f.DamagedFrames == 0)
            add(f.EchoBytes > 0 ? TLineFindingKind::OnlyEcho : TLineFindingKind::NothingBack);
        else
            add(TLineFindingKind::NoFrames);
    } else {
        if (!f.Model.isEmpty() && !f.Model.startsWith(QLatin1String("KPL27")))
            add(TLineFindingKind::OtherModel);
        // Late answers make reads fail too: then they are the finding.
        const bool late = f.DelayMs() > LateAnswerMs;
        if (late)
            add(TLineFindingKind::LateAnswers);
        // Another sender's frames collide with ours: that is the finding,
        // the damage it does comes second.
        if (f.UnaskedFrames > 0 || f.Collisions > 0)
            add(TLineFindingKind::OtherSender);
        // A probe whose answer came back as another byte is a damaged
        // answer too, as is a read that got no whole answer (on a line
        // that answers in time).
        if (f.DamagedFrames > 0 || f.GarbledProbes() > 0 || (!late && f.ReadsAnswered < f.Reads))
            add(TLineFindingKind::DamagedAnswers);
    }
    if (!answers && (f.UnaskedFrames > 0 || f.Collisions > 0))
        add(TLineFindingKind::OtherSender);
    if (f.EchoBytes > 0 && (out.empty() || out.front().Kind != TLineFindingKind::OnlyEcho))
        add(TLineFindingKind::Echo, false);
    return out;
}

TLineReport LinkCheckReport(const TBusHealth &from, qint64 unaskedFrom, const TBusHealth &to, qint64 unaskedTo, int ms)
{
    const TBusHealth start = to.ProbesSent < from.ProbesSent ? TBusHealth{} : from;
    TLineReport report;
    TLineFigures &f = report.Figures;
    f.PortOpen = true;
    f.LongProbes = false;
    f.LookedMs = ms;
    f.Probes = int(to.ProbesSent - start.ProbesSent);
    f.ProbesAnswered = int(to.ProbesAnswered - start.ProbesAnswered);
    f.EchoBytes = int(to.EchoBytes - start.EchoBytes);
    f.Collisions = int(to.Collisions - start.Collisions);
    f.StrayBytes = int(to.StrayBytes - start.StrayBytes);
    f.BytesBack = f.StrayBytes + f.ProbesAnswered;
    f.FramesReceived = int(to.FramesReceived - start.FramesReceived);
    f.DamagedFrames = int(to.ChecksumFailures - start.ChecksumFailures);
    f.UnaskedFrames = int(std::max<qint64>(0, unaskedTo - unaskedFrom));
    report.Findings = DiagnoseLine(f);
    return report;
}

TOpResult CheckConnection(TInteraction &ui, TRS485CommThread &thread, TLineReport &out)
{
    out = {};
    TLineFigures &f = out.Figures;
    const QString device = thread.DevicePath();
    f.Network = IsNetPortName(device);
    f.Port = QStringLiteral("%1 at %2 baud")
                 .arg(device.isEmpty() ? QStringLiteral("COM%1").arg(thread.ComPort()) : device)
                 .arg(thread.Baud());
    QElapsedTimer clock;
    clock.start();
    const auto left = [&] { return DoctorLookMs - int(clock.elapsed()); };
    const auto step = [&](const QString &text) {
        ui.Progress(std::min(int(clock.elapsed()), DoctorLookMs), DoctorLookMs, text);
        return !ui.CancelRequested();
    };
    std::function<void()> takeCounts = [] {};
    const auto finish = [&](bool cancelled) {
        takeCounts();
        f.LookedMs = int(clock.elapsed());
        out.Cancelled = cancelled;
        out.Findings = DiagnoseLine(f);
        return cancelled ? TOpResult::Failure(TOpStatus::Cancelled, QStringLiteral("Check Connection cancelled."))
                         : TOpResult::Success();
    };

    // The port: open, or opening (a device server: connecting), or refused.
    while (!thread.Connected() && clock.elapsed() < PortOpenWaitMs && PortStillOpening(thread.PortError())) {
        if (!step(QStringLiteral("Opening %1").arg(f.Port)))
            return finish(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(PollMs));
    }
    f.PortOpen = thread.Connected();
    if (!f.PortOpen) {
        f.PortError = thread.PortError();
        return finish(false);
    }

    // The thread's figures over the look: frames, damaged ones, the echo
    // its reader took away, collisions, frames that answered nothing.
    const TBusHealth healthBefore = thread.BusHealth();
    const qint64 unaskedBefore = thread.UnaskedFrames();
    takeCounts = [&] {
        const TBusHealth now = thread.BusHealth();
        const TBusHealth from = now.ProbesSent < healthBefore.ProbesSent ? TBusHealth{} : healthBefore;
        f.FramesReceived = int(now.FramesReceived - from.FramesReceived);
        f.DamagedFrames = int(now.ChecksumFailures - from.ChecksumFailures);
        f.EchoBytes = std::max(f.EchoBytes, int(now.EchoBytes - from.EchoBytes));
        f.Collisions = int(now.Collisions - from.Collisions);
        f.UnaskedFrames += int(thread.UnaskedFrames() - unaskedBefore);
    };

    // Probes that wait long: is anything there, and how late does it answer?
    // The thread's own link checks keep off the line meanwhile.
    std::optional<TLinkDetectionOff> detectionOff(std::in_place, &thread);
    for (int i = 0; i < MaxLooks; ++i) {
        if (i >= Looks && !(f.DelayMs() > LateAnswerMs && left() > 2 * ReadReserveMs))
            break;
        if (!step(QStringLiteral("Link probe %1").arg(i + 1)))
            return finish(true);
        const TLineLook look = thread.LookAtLine(std::min(LookWaitMs, std::max(left(), 100)));
        if (!look.Done) {
            f.PortOpen = thread.Connected();
            f.PortError = thread.PortError();
            if (!f.PortOpen)
                return finish(false);
            continue;
        }
        AddLook(f, look);
        // Two probes in silence say enough.
        if (i == 1 && f.BytesBack == 0 && f.ProbesAnswered == 0)
            break;
    }

    detectionOff.reset();

    // A station answers: its identity, a few times over, whenever the
    // thread counts it as linked (its link checks are back on).
    if (f.ProbesAnswered > 0) {
        const qint64 linkDeadline = clock.elapsed() + LinkWaitMs;
        while (f.Reads < MaxReads && left() > ReadReserveMs) {
            if (!thread.DeviceLinked()) {
                if (clock.elapsed() > linkDeadline)
                    break;
                if (!step(QStringLiteral("Waiting for the station to link")))
                    return finish(true);
                std::this_thread::sleep_for(std::chrono::milliseconds(PollMs));
                continue;
            }
            if (!step(QStringLiteral("Reading the station's identity (%1 of %2)").arg(f.Reads + 1).arg(MaxReads)))
                return finish(true);
            TStationIdentity identity;
            ++f.Reads;
            if (ReadIdentity(identity, nullptr, ReadTimeOutMs).Ok()) {
                ++f.ReadsAnswered;
                f.Model = identity.Model.trimmed();
            }
        }
    }
    // Listening: the thread keeps reading, and counts what answered
    // nothing it sent.
    const qint64 unaskedBeforeListening = thread.UnaskedFrames();
    const qint64 collisionsBeforeListening = thread.BusHealth().Collisions;
    while (clock.elapsed() < ListenMs && thread.Connected() && thread.UnaskedFrames() == unaskedBeforeListening
           && thread.BusHealth().Collisions == collisionsBeforeListening) {
        if (!step(QStringLiteral("Listening for other senders")))
            return finish(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(PollMs));
    }
    step(QStringLiteral("Done"));
    return finish(false);
}

}  // namespace kpl27
