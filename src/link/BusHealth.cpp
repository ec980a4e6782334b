// SPDX-License-Identifier: GPL-3.0-or-later
#include "BusHealth.h"

namespace kpl27 {

// Turns one TBusHealth snapshot into either a single English line for people or a JSON object for
// --json, reading the same fields in both and changing none. A SlowestAnswerMs of -1, meaning no
// probe has been answered yet, is left out of both rather than shown as a number.
QString DescribeBusHealth(const TBusHealth &h)
{
    // An EchoBytes of zero or less reads "no echo" instead of a count.
    const QString echo = h.EchoBytes > 0 ? QStringLiteral("echo of %1 bytes taken away").arg(h.EchoBytes)
                                         : QStringLiteral("no echo");
    const QString slowest =
        h.SlowestAnswerMs >= 0 ? QStringLiteral(" (slowest %1 ms)").arg(h.SlowestAnswerMs) : QString();
    // %10 takes the slowest text, which is empty before the first answer and otherwise joins
    // straight onto the answered count, e.g. "3 answered (slowest 42 ms)".
    return QStringLiteral("%1 frames sent, %2 received, %3 checksum failures, %4 repeats, %5 late answers, %6, "
                          "%7 collisions; %8 link probes, %9 answered%10; %11 stray bytes")
        .arg(h.FramesSent)
        .arg(h.FramesReceived)
        .arg(h.ChecksumFailures)
        .arg(h.Repeats)
        .arg(h.LateAnswers)
        .arg(echo)
        .arg(h.Collisions)
        .arg(h.ProbesSent)
        .arg(h.ProbesAnswered)
        .arg(slowest)
        .arg(h.StrayBytes);
}

QJsonObject BusHealthJson(const TBusHealth &h)
{
    QJsonObject o{
        {QStringLiteral("framesSent"), h.FramesSent},
        {QStringLiteral("framesReceived"), h.FramesReceived},
        {QStringLiteral("checksumFailures"), h.ChecksumFailures},
        {QStringLiteral("repeats"), h.Repeats},
        {QStringLiteral("lateAnswers"), h.LateAnswers},
        {QStringLiteral("echoBytes"), h.EchoBytes},
        {QStringLiteral("collisions"), h.Collisions},
        {QStringLiteral("probesSent"), h.ProbesSent},
        {QStringLiteral("probesAnswered"), h.ProbesAnswered},
        {QStringLiteral("strayBytes"), h.StrayBytes},
    };
    if (h.SlowestAnswerMs >= 0)
        o.insert(QStringLiteral("slowestAnswerMs"), h.SlowestAnswerMs);
    return o;
}

}  // namespace kpl27
