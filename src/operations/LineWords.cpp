// SPDX-License-Identifier: GPL-3.0-or-later
#include "LineWords.h"

#include "bus/BusFrame.h"
#include "bus/SerialPortList.h"

#include <algorithm>

namespace kpl27 {

namespace {

// Milliseconds as seconds with one decimal, rounded by QString::number: 5000 gives "5.0" and 1234
// gives "1.2".
QString Seconds(int ms) { return QString::number(ms / 1000.0, 'f', 1); }

// The singular is used only when n is exactly 1, so zero and negatives take the plural: Plural(0,
// "byte", "bytes") gives "0 bytes".
QString Plural(int n, const QString &one, const QString &many) { return QStringLiteral("%1 %2").arg(n).arg(n == 1 ? one : many); }

// Each byte becomes two upper-case hex digits followed by a space, and the last space is trimmed.
// Bytes 0x0B and 0xA0 give "0B A0", and an empty array gives an empty string.
QString Hex(const QByteArray &bytes)
{
    QString text;
    // The cast to quint8 keeps a byte above 0x7F from becoming a negative number before it is
    // formatted.
    for (char c : bytes)
        text += QStringLiteral("%1 ").arg(quint8(c), 2, 16, QLatin1Char('0')).toUpper();
    return text.trimmed();
}

}  // namespace

// Builds the headline, figures sentence and advice from the finding's kind and the measured
// figures; Problem is not read. The text is the same in the window and on the command line.
TFindingWords FindingWords(const TLineFinding &finding, const TLineFigures &f)
{
    switch (finding.Kind) {
    case TLineFindingKind::PortNotOpen:
        // An empty PortError falls back to the port text plus "no reason given". The advice
        // depends on Network: for a device server it is about the network, otherwise about the
        // local adapter.
        return {QStringLiteral("The port does not open"),
                f.PortError.isEmpty() ? QStringLiteral("%1: no reason given").arg(f.Port) : f.PortError,
                f.Network ? QStringLiteral("Check the device server's address and port, its power, and the network (or VPN) to it.")
                          : QStringLiteral("Check that the adapter is plugged in and that this is its port: \"kpl27ctl ports\", or "
                                           "\"Find Station\" in Com Setting, lists the ports. A port in use by another program "
                                           "opens once that program lets it go.")};
    case TLineFindingKind::NothingBack:
        // The "each waiting up to 1 s" clause appears only for the doctor's own long probes, not
        // for figures taken from the link checks.
        return {QStringLiteral("Nothing comes back"),
                QStringLiteral("%1 sent in %2 s%3; not a byte came back.")
                    .arg(Plural(f.Probes, QStringLiteral("link probe"), QStringLiteral("link probes")), Seconds(f.LookedMs),
                         f.LongProbes ? QStringLiteral(", each waiting up to 1 s for the station") : QString()),
                QStringLiteral("Check the station's power; that this is the adapter's port (\"Find Station\" tries every "
                               "port); and the two bus wires, A and B, from the adapter to the station (a loose terminal, a "
                               "broken wire).")};
    case TLineFindingKind::OnlyEcho:
        return {QStringLiteral("Only our own bytes come back"),
                QStringLiteral("%1 of %2 came back as sent (the adapter's receiver stays on while it sends), and no "
                               "answer after them.")
                    .arg(std::min(f.EchoBytes, f.Probes))
                    .arg(Plural(f.Probes, QStringLiteral("link probe"), QStringLiteral("link probes"))),
                QStringLiteral("The adapter works; the station does not answer. Check the station's power and the two bus "
                               "wires, A and B, from the adapter to the station.")};
    case TLineFindingKind::NoFrames:
        return {QStringLiteral("Bytes come back, but none is an answer"),
                QStringLiteral("%1 came back for %2, none of them the station's answer%3.")
                    .arg(Plural(f.BytesBack, QStringLiteral("byte"), QStringLiteral("bytes")),
                         Plural(f.Probes, QStringLiteral("link probe"), QStringLiteral("link probes")),
                         f.StraySample.isEmpty() ? QString() : QStringLiteral(" (the first: %1)").arg(Hex(f.StraySample))),
                QStringLiteral("Check: A and B swapped (swap the two bus wires at the adapter); the speed of a device "
                               "server's serial port (9615 baud, 8 data bits, no parity, 1 stop bit); another device on "
                               "the bus that is not a door station.")};
    case TLineFindingKind::OtherModel:
        return {QStringLiteral("A station answers, but it is not a KPL27"),
                QStringLiteral("It reports the model \"%1\".").arg(f.Model),
                QStringLiteral("This program works with KPL27 door stations only. Check that the adapter is on the "
                               "KPL27's bus.")};
    case TLineFindingKind::DamagedAnswers: {
        // Garbled probes and damaged frames always count as damage. Failed reads count only when
        // the line is not late (DelayMs at most 40, or -1 when nothing came), because on a late
        // line LateAnswers reports the unanswered reads instead.
        const int garbled = f.GarbledProbes();
        const int failedReads = f.DelayMs() > LateAnswerMs ? 0 : f.Reads - f.ReadsAnswered;
        const int damaged = f.DamagedFrames + garbled + failedReads;
        // Whole answers are the answered probes plus the larger of FramesReceived and
        // ReadsAnswered. For example, 2 damaged frames, 1 garbled probe and no failed reads make
        // damaged 3. With 9 probes answered and 12 frames against 3 reads, whole is 21, giving "3
        // of 24 answers damaged (12 %)" by integer division.
        const int whole = f.ProbesAnswered + std::max(f.FramesReceived, f.ReadsAnswered);
        QStringList parts;
        // A part is listed only when its count is above zero, and the parts are joined with "; ".
        // Repeats are listed but are not added to the damaged count.
        if (f.DamagedFrames > 0)
            parts << Plural(f.DamagedFrames, QStringLiteral("frame with a wrong checksum or cut short"),
                            QStringLiteral("frames with a wrong checksum or cut short"));
        if (garbled > 0)
            parts << QStringLiteral("%1 of %2 came back as other bytes").arg(garbled).arg(Plural(f.Probes, QStringLiteral("link answer"), QStringLiteral("link answers")));
        if (failedReads > 0)
            parts << QStringLiteral("%1 of %2 without a whole answer").arg(failedReads).arg(Plural(f.Reads, QStringLiteral("read"), QStringLiteral("reads")));
        if (f.Repeats > 0)
            parts << QStringLiteral("%1 sent again").arg(Plural(f.Repeats, QStringLiteral("frame"), QStringLiteral("frames")));
        return {QStringLiteral("Answers come, but some are damaged"),
                QStringLiteral("%1 of %2 answers damaged (%3 %): %4.")
                    .arg(damaged)
                    .arg(damaged + whole)
                    .arg(damaged + whole > 0 ? 100 * damaged / (damaged + whole) : 0)
                    .arg(parts.join(QStringLiteral("; "))),
                QStringLiteral("Check: a 120 ohm termination resistor at each end of the bus and none in between; a long "
                               "branch (stub) from the bus to the adapter; a loose or corroded joint; the bus cable "
                               "beside mains cables.")};
    }
    case TLineFindingKind::LateAnswers: {
        // Every answer time is listed in the order it was measured, while the headline time is
        // DelayMs, the smallest of them.
        QStringList times;
        for (int ms : f.AnswerMs)
            times << QString::number(ms);
        return {QStringLiteral("Answers come late"),
                QStringLiteral("The station's answers take %1 ms (link probes answered after %2 ms); a station on a "
                               "serial line answers within a few milliseconds%3.%4")
                    .arg(f.DelayMs())
                    .arg(times.join(QStringLiteral(", ")))
                    .arg(f.Network ? QString()
                                   : QStringLiteral(", and this program waits 50 ms for the answer to a link probe"))
                    .arg(f.Reads > f.ReadsAnswered
                             ? QStringLiteral(" %1 of %2 got no answer in time.")
                                   .arg(f.Reads - f.ReadsAnswered)
                                   .arg(Plural(f.Reads, QStringLiteral("identity read"), QStringLiteral("identity reads")))
                             : QString()),
                f.Network ? QStringLiteral("The device server, or the network to it, holds the answers back: a server far "
                                           "away, behind a VPN or a mobile network. Prefer one on the same local network "
                                           "as the laptop, or an adapter plugged into the laptop.")
                          : AdapterLatencyAdvice()};
    }
    case TLineFindingKind::OtherSender: {
        // Each cause is listed only when its count is above zero: frames nobody asked for, and
        // sends of ours that came back changed.
        QStringList parts;
        if (f.UnaskedFrames > 0)
            parts << QStringLiteral("%1 that answered nothing this program sent")
                         .arg(Plural(f.UnaskedFrames, QStringLiteral("frame came"), QStringLiteral("frames came")));
        if (f.Collisions > 0)
            parts << QStringLiteral("%1 came back changed (collisions)")
                         .arg(Plural(f.Collisions, QStringLiteral("send of ours"), QStringLiteral("sends of ours")));
        return {QStringLiteral("Another device sends on the bus"),
                parts.join(QStringLiteral("; ")) + QLatin1Char('.'),
                QStringLiteral("Check for a second PC or programming tool on the bus, or another controller, and "
                               "disconnect it while you configure the station: while two send, commands fail.")};
    }
    case TLineFindingKind::Echo:
        // Echo is a finding with nothing to do. The figures give the echoed byte count with no
        // cap.
        return {QStringLiteral("Our bytes come back (handled)"),
                QStringLiteral("%1 came back as sent, before the answers: the adapter's receiver stays on while it "
                               "sends.")
                    .arg(Plural(f.EchoBytes, QStringLiteral("byte"), QStringLiteral("bytes"))),
                QStringLiteral("Nothing to do: the program takes them away.")};
    }
    // This is reached only for a kind that matches no case, and it gives empty headline, figures
    // and advice.
    return {};
}

// Short hyphenated names for JSON, one per kind. A kind that matches no case gives an empty
// string.
QString FindingName(TLineFindingKind kind)
{
    switch (kind) {
    case TLineFindingKind::PortNotOpen: return QStringLiteral("port-not-open");
    case TLineFindingKind::NothingBack: return QStringLiteral("nothing-back");
    case TLineFindingKind::OnlyEcho: return QStringLiteral("only-echo");
    case TLineFindingKind::NoFrames: return QStringLiteral("no-frames");
    case TLineFindingKind::OtherModel: return QStringLiteral("other-model");
    case TLineFindingKind::DamagedAnswers: return QStringLiteral("damaged-answers");
    case TLineFindingKind::LateAnswers: return QStringLiteral("late-answers");
    case TLineFindingKind::OtherSender: return QStringLiteral("other-sender");
    case TLineFindingKind::Echo: return QStringLiteral("echo");
    }
    return {};
}

QString DoctorSummary(const TLineReport &report)
{
    const TLineFigures &f = report.Figures;
    // The cancelled check comes first, so a cancelled look is reported as cancelled even if its
    // figures look clean.
    if (report.Cancelled)
        return QStringLiteral("Check Connection cancelled after %1 s: what it saw so far is below.").arg(Seconds(f.LookedMs));
    if (report.Clean())
        return QStringLiteral("The station answers cleanly on %1: %2 of %3 answered in %4, %5 of %6 whole.")
            .arg(f.Port)
            .arg(f.ProbesAnswered)
            .arg(Plural(f.Probes, QStringLiteral("link probe"), QStringLiteral("link probes")))
            .arg(f.DelayMs() < 1 ? QStringLiteral("under 1 ms") : QStringLiteral("%1 ms").arg(f.DelayMs()))
            .arg(f.ReadsAnswered)
            .arg(Plural(f.Reads, QStringLiteral("identity read"), QStringLiteral("identity reads")));
    // The two-argument arg fills both places in one pass, so a "%" inside the port text is not
    // taken as a place to fill.
    return QStringLiteral("Looked at the line on %1 for %2 s. What is wrong, and what to check:").arg(f.Port, Seconds(f.LookedMs));
}

QString DoctorFirstWords(const TLineReport &report)
{
    // A clean line has no findings, so the tooltip text is empty.
    if (report.Findings.empty())
        return {};
    // Only the first finding is used, which is the most important because DiagnoseLine orders
    // them.
    const TFindingWords words = FindingWords(report.Findings.front(), report.Figures);
    return QStringLiteral("%1: %2").arg(words.Headline, words.Figures);
}

// Fixed short names for JSON. An outcome that matches no case gives an empty string.
QString ProbeOutcomeName(TProbeOutcome outcome)
{
    switch (outcome) {
    case TProbeOutcome::StationAnswers: return QStringLiteral("station");
    case TProbeOutcome::Silent: return QStringLiteral("silent");
    case TProbeOutcome::OnlyEcho: return QStringLiteral("echo-only");
    case TProbeOutcome::Garbled: return QStringLiteral("garbled");
    case TProbeOutcome::InUse: return QStringLiteral("in-use");
    case TProbeOutcome::NoPermission: return QStringLiteral("no-permission");
    case TProbeOutcome::CannotOpen: return QStringLiteral("cannot-open");
    case TProbeOutcome::NotProbed: return QStringLiteral("not-probed");
    }
    return {};
}

// The Detail and Received fields are put into the text as they are, with Received shown in hex.
QString ProbeOutcomeWords(const TPortProbe &p)
{
    switch (p.Outcome) {
    case TProbeOutcome::StationAnswers:
        return QStringLiteral("a station answers (%1 ms)").arg(p.AnswerMs);
    case TProbeOutcome::Silent:
        return QStringLiteral("nothing comes back");
    case TProbeOutcome::OnlyEcho:
        return QStringLiteral("only our own probes come back (no station answers)");
    case TProbeOutcome::Garbled:
        return QStringLiteral("bytes come back, none is a station's answer (%1)").arg(Hex(p.Received));
    case TProbeOutcome::InUse:
        return QStringLiteral("in use by %1: not opened").arg(p.Detail);
    case TProbeOutcome::NoPermission:
        return QStringLiteral("not opened: %1").arg(p.Detail);
    case TProbeOutcome::CannotOpen:
        return QStringLiteral("does not open: %1").arg(p.Detail);
    case TProbeOutcome::NotProbed:
        return QStringLiteral("not probed (cancelled)");
    }
    return {};
}

// For NoPermission, UsedBy already holds the whole text and is returned without a prefix.
QString PortUseWords(const TFoundPort &port)
{
    switch (port.Use) {
    case TPortUse::Free: return QStringLiteral("free");
    case TPortUse::InUse: return QStringLiteral("in use by %1").arg(port.UsedBy);
    case TPortUse::NoPermission: return port.UsedBy;
    }
    return {};
}

}  // namespace kpl27
