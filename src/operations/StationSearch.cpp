// SPDX-License-Identifier: GPL-3.0-or-later
#include "StationSearch.h"

#include "bus/BusFrame.h"
#include "bus/RS485CommUnit.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace kpl27 {

namespace {

// Sets both the number of probes per port and the length of ProbeWaitMs.
constexpr int ProbeTries = 3;
// A station on a serial line answers within a few milliseconds; a USB
// adapter adds its latency timer (16 ms by default), so the first two
// probes wait 100 ms and the last one longer, for a slow adapter.
constexpr int ProbeWaitMs[ProbeTries] = {100, 100, 400};
// The pause goes before every probe except the first.
constexpr int ProbePauseMs = 10;
// At most this many ports are probed at the same time.
constexpr int MaxSideBySide = 16;
// What is kept of the bytes that came back, for the report.
constexpr int KeptBytes = 16;
// How often the calling thread wakes to report progress and pass Cancel on to the workers.
constexpr int ProgressPollMs = 20;

// Opens the port by COM number when it has one, otherwise by device path. It sends LinkProbe up to
// ProbeTries times and reads bytes until the wait for that probe runs out. The first LinkAnswer
// ends the probe at once. probe is written only by this call.
void ProbePort(TPortProbe &probe, int baud, const std::atomic<bool> &cancel)
{
    TMy485Comm port;
    if (probe.Port.ComNumber > 0)
        port.SetComPort(probe.Port.ComNumber);
    else
        port.SetDevicePath(probe.Port.Name);
    port.SetBaud(quint32(baud));
    if (!port.Open()) {
        probe.Outcome = TProbeOutcome::CannotOpen;
        probe.Detail = port.LastError();
        return;
    }
    bool echo = false, other = false;
    // Stops early on cancel or when the port is no longer open.
    for (int i = 0; i < ProbeTries && !cancel && port.Opened(); ++i) {
        if (i > 0)
            port.Rest(ProbePauseMs);
        port.PutString(QByteArray(1, char(LinkProbe)));
        ++probe.ProbesSent;
        const quint32 sent = GetTickCount32();
        // An adapter whose receiver stays on returns the probe itself
        // before the answer.
        bool echoSeen = false;
        for (;;) {
            // Signed arithmetic lets an overrun give a negative value instead of wrapping. With a
            // wait of 100 and 130 ms elapsed, left is -30 and the read ends.
            const qint64 left = qint64(ProbeWaitMs[i]) - qint64(TickElapsed(sent));
            if (left <= 0 || !port.WaitChar(int(left)))
                break;
            const quint8 b = port.ReadChar();
            // Received keeps the first KeptBytes bytes over all tries together, not per probe.
            if (probe.Received.size() < KeptBytes)
                probe.Received.append(char(b));
            // Only the first LinkProbe byte of a try counts as the echo. A second one in the same
            // try is counted as other, which makes the port Garbled.
            if (b == LinkProbe && !echoSeen) {
                echoSeen = echo = true;
            } else if (b == LinkAnswer) {
                probe.Outcome = TProbeOutcome::StationAnswers;
                probe.AnswerMs = int(TickElapsed(sent));
                port.Close();
                return;
            } else {
                other = true;
            }
        }
    }
    port.Close();
    // NotProbed only when cancelled with nothing heard and fewer than ProbeTries probes sent. One
    // silent probe, then cancel, gives NotProbed; three silent probes give Silent.
    if (cancel && !other && !echo && probe.ProbesSent < ProbeTries)
        probe.Outcome = TProbeOutcome::NotProbed;
    else
        probe.Outcome = other ? TProbeOutcome::Garbled : echo ? TProbeOutcome::OnlyEcho : TProbeOutcome::Silent;
}

}  // namespace

QString PortChoiceName(const TFoundPort &port)
{
    return port.StablePath.isEmpty() ? port.Name : port.StablePath;
}

// Returns a pointer into probes, so it stays valid only while that vector is neither changed nor
// destroyed.
const TPortProbe *StationPort(const std::vector<TPortProbe> &probes)
{
    for (const TPortProbe &p : probes)
        if (p.Outcome == TProbeOutcome::StationAnswers)
            return &p;
    return nullptr;
}

TOpResult FindStation(TInteraction &ui, const std::vector<TFoundPort> &ports, int baud, std::vector<TPortProbe> &out)
{
    // out is rebuilt with one entry per port in input order. toProbe holds the indexes in out of
    // the ports to be opened.
    out.clear();
    std::vector<size_t> toProbe;
    for (const TFoundPort &port : ports) {
        TPortProbe probe;
        probe.Port = port;
        // Ports held elsewhere or not permitted are never opened. Their Detail comes from UsedBy.
        if (port.Use == TPortUse::InUse) {
            probe.Outcome = TProbeOutcome::InUse;
            probe.Detail = port.UsedBy;
        } else if (port.Use == TPortUse::NoPermission) {
            probe.Outcome = TProbeOutcome::NoPermission;
            probe.Detail = port.UsedBy;
        } else {
            // Taken before the push_back below, so it is the index this probe is about to get.
            toProbe.push_back(out.size());
        }
        out.push_back(probe);
    }

    const int total = int(toProbe.size());
    std::atomic<bool> cancel{false};
    std::atomic<size_t> next{0};
    std::atomic<int> done{0};
    std::vector<std::thread> workers;
    // One worker per free port, up to MaxSideBySide. With no free ports none start, and the wait
    // loop below is skipped.
    for (int w = 0; w < std::min(total, MaxSideBySide); ++w)
        workers.emplace_back([&] {
            for (size_t i; (i = next++) < toProbe.size();) {
                // After Cancel the remaining ports are skipped and keep their default NotProbed,
                // but still count as done, so the wait loop can end.
                if (!cancel)
                    ProbePort(out[toProbe[i]], baud, cancel);
                ++done;
            }
        });
    // ui is used only from this calling thread: workers never touch it. Cancel reaches them
    // through the atomic flag.
    while (done < total) {
        ui.Progress(done, total, QStringLiteral("Sending the link probe on %1 ports: %2 done").arg(total).arg(done.load()));
        if (ui.CancelRequested())
            cancel = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(ProgressPollMs));
    }
    for (std::thread &t : workers)
        t.join();
    ui.Progress(total, total, QStringLiteral("Sending the link probe on %1 ports: %1 done").arg(total));

    const TPortProbe *found = StationPort(out);
    // left counts NotProbed entries, both the ports skipped and those cut short in ProbePort. With
    // 5 free ports and 2 left, it reads "3 of 5". Ports held elsewhere are not in total.
    if (cancel) {
        const auto left = std::count_if(out.begin(), out.end(),
                                        [](const TPortProbe &p) { return p.Outcome == TProbeOutcome::NotProbed; });
        return TOpResult::Failure(
            TOpStatus::Cancelled,
            QStringLiteral("Search cancelled: %1 of %2 ports probed%3.")
                .arg(total - left)
                .arg(total)
                .arg(found ? QStringLiteral(", a station answers on %1").arg(PortChoiceName(found->Port)) : QString()));
    }
    // A station found wins over none, even if other ports failed to open.
    if (found)
        return TOpResult::Success(QStringLiteral("A station answers on %1.").arg(PortChoiceName(found->Port)));
    return TOpResult::Failure(TOpStatus::TimeOut,
                              total == 0 ? QStringLiteral("No free serial port to search.")
                                         : QStringLiteral("No station answers on any of %1 free ports.").arg(total));
}

}  // namespace kpl27
