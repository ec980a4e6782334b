// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Finding the station: the link probe (0x0A, answered with 0x0B) on every
// free serial port, side by side, and nothing else. A port that another
// program holds is never opened. The communication thread takes no part:
// the caller makes sure it holds none of the ports (the window stops it
// for the search).

#include "Interaction.h"
#include "OperationResult.h"
#include "bus/SerialPortList.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace kpl27 {

// How a port answered.
enum class TProbeOutcome {
    StationAnswers,  // the station's answer (0x0B) came back
    Silent,          // nothing came back
    OnlyEcho,        // only our own probes came back (an adapter whose receiver stays on)
    Garbled,         // bytes came back, none of them the station's answer
    InUse,           // another program holds the port: not opened
    NoPermission,    // this user may not open the port
    CannotOpen,      // the open failed (Detail says why)
    NotProbed,       // cancelled before the port's turn
};

struct TPortProbe {
    TFoundPort Port;
    TProbeOutcome Outcome = TProbeOutcome::NotProbed;
    QString Detail;          // CannotOpen, InUse, NoPermission: why
    int AnswerMs = -1;       // StationAnswers: from the probe to its answer
    int ProbesSent = 0;
    QByteArray Received;     // the first bytes that came back, echo included
};

// The name to use for a port found: its stable name where it has one.
QString PortChoiceName(const TFoundPort &port);

// Probes every port of ports that is free, all at once, up to three probes
// each (the last one waiting longer, for a slow adapter); out gets one
// entry per port, in the order given. Progress counts the ports done;
// Cancel ends the search between two probes (the ports not probed yet say
// so). Done when a station answers on one port at least, TimeOut when on
// none, Cancelled after Cancel. baud: the line's rate.
TOpResult FindStation(TInteraction &ui, const std::vector<TFoundPort> &ports, int baud, std::vector<TPortProbe> &out);

// The first port where a station answers, or nullptr.
const TPortProbe *StationPort(const std::vector<TPortProbe> &probes);

}  // namespace kpl27
