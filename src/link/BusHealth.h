// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the line has been since the port opened, counted by the
// communication thread (TRS485CommThread::BusHealth): what went out, what
// came back whole, damaged, late, as our own echo or mixed with another
// sender's bytes. The same figures for the window's tooltip, the support
// log and JSON.

#include <QJsonObject>
#include <QString>

namespace kpl27 {

struct TBusHealth {
    qint64 FramesSent = 0;        // frames written: commands, model requests, host acknowledgements
    qint64 FramesReceived = 0;    // whole, valid frames read
    qint64 ChecksumFailures = 0;  // frames begun but not valid: checksum, length, cut short
    qint64 Repeats = 0;           // frames sent again for want of an acknowledgement
    // Answers that came after their wait was over: a link answer to an
    // earlier probe, an acknowledgement or a reply nobody waited for any more.
    qint64 LateAnswers = 0;
    qint64 EchoBytes = 0;         // our own bytes that came back and were taken away
    qint64 Collisions = 0;        // sends that came back different: another sender on the bus
    qint64 ProbesSent = 0;        // link probes (0x0A)
    qint64 ProbesAnswered = 0;    // of them answered with 0x0B
    qint64 StrayBytes = 0;        // bytes that were neither part of a frame nor a link answer
    int SlowestAnswerMs = -1;     // the longest time a probe took to be answered; -1 before the first

    bool operator==(const TBusHealth &) const = default;
};

// The figures in words, on one line: "12 frames sent, 12 received, 0
// checksum failures, ...".
QString DescribeBusHealth(const TBusHealth &health);
// The figures for --json, camelCase names ("framesSent", ...).
QJsonObject BusHealthJson(const TBusHealth &health);

}  // namespace kpl27
