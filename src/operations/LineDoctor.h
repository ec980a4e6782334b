// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The line doctor: looks at the bus for at most five seconds and says what
// it sees, each finding with the figures behind it. It sends link probes
// that wait long for their answer (so a late answer is seen and timed),
// then, when a station answers, reads its identity (0x31) a few times; it
// changes nothing on the station. What the communication thread counted
// meanwhile (damaged frames, frames nobody asked for, our own bytes coming
// back) goes in as well. The findings are typed; the words are chosen where
// they are shown (LineDoctorText.h).

#include "Interaction.h"
#include "OperationResult.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <vector>

namespace kpl27 {

class TRS485CommThread;
struct TBusHealth;

// Everything the doctor measured.
struct TLineFigures {
    QString Port;           // "/dev/ttyUSB0 at 9615 baud"
    bool Network = false;   // a serial device server (tcp://, rfc2217://)
    bool PortOpen = false;
    QString PortError;      // why it did not open
    int LookedMs = 0;       // how long the doctor looked

    // The probes: the doctor's own, which wait long for their answer, or
    // (LongProbes false) the link checks'.
    bool LongProbes = true;
    int Probes = 0;             // sent
    int ProbesAnswered = 0;     // answered with the station's 0x0B
    QList<int> AnswerMs;        // the time each answer took
    int BytesBack = 0;          // bytes that came back, our own returned bytes not counted
    int StrayBytes = 0;         // of those, neither the answer nor part of a whole frame
    QByteArray StraySample;     // the first stray bytes, as they came
    int EchoBytes = 0;          // our own bytes that came back

    // From the communication thread, while the doctor looked.
    int FramesReceived = 0;     // whole frames with a right checksum
    int DamagedFrames = 0;      // frames with a wrong checksum, cut short or overlong
    int Repeats = 0;            // frames sent again for want of an acknowledgement
    int UnaskedFrames = 0;      // whole frames that answered nothing sent (another sender)
    int Collisions = 0;         // returned bytes that differed from those sent

    // The reads of the station's identity.
    int Reads = 0, ReadsAnswered = 0;
    QString Model;              // as the station reports it

    // The smallest time an answer took (the line's own delay; the rest is
    // the load of the machines): -1 when none came.
    int DelayMs() const;
    // Probes whose answer came back as other bytes.
    int GarbledProbes() const;
};

enum class TLineFindingKind {
    PortNotOpen,     // the port does not open
    NothingBack,     // nothing at all comes back
    OnlyEcho,        // only our own bytes come back: no station answers
    NoFrames,        // bytes come back, but no answer is one
    OtherModel,      // a station answers, but it is not a KPL27
    DamagedAnswers,  // answers come, some of them damaged
    LateAnswers,     // answers come late
    OtherSender,     // another device sends on the bus
    Echo,            // our bytes come back; they are taken away (nothing to do)
};

struct TLineFinding {
    TLineFindingKind Kind;
    // False for a finding that needs nothing done (echo, handled).
    bool Problem = true;
};

// An answer that takes longer than this is late: a station on a serial
// line answers within a few milliseconds, a USB adapter adds its latency
// timer (up to 16 ms by default) on each direction.
constexpr int LateAnswerMs = 40;
// The doctor looks at most this long.
constexpr int DoctorLookMs = 5000;

struct TLineReport {
    TLineFigures Figures;
    std::vector<TLineFinding> Findings;  // most important first; none on a clean line
    bool Cancelled = false;
    // The station answers cleanly: no finding that needs something done.
    bool Clean() const;
};

// The findings the figures show, most important first.
std::vector<TLineFinding> DiagnoseLine(const TLineFigures &figures);

// What the thread's link checks saw between two of its bus health figures
// (and its counts of unasked frames), ms apart, as the doctor would say it
// (no probe of its own): for the "Com" panel's tooltip while no station
// answers. Figures that start again (the port opened again) count from zero.
TLineReport LinkCheckReport(const TBusHealth &from, qint64 unaskedFrom, const TBusHealth &to, qint64 unaskedTo, int ms);

// Looks at the line through thread (which must be running). Progress goes
// from 0 to DoctorLookMs in milliseconds, with the step in words; Cancel
// ends the look between two steps, with the findings so far. Done with the
// report in out (whatever it found); Cancelled after Cancel.
TOpResult CheckConnection(TInteraction &ui, TRS485CommThread &thread, TLineReport &out);

}  // namespace kpl27
