// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Debug and Trace pages' exchanges: polling the flats' monitors (Online
// Check, Diagnose) and starting and stopping the station's bus trace.

#include "Interaction.h"
#include "OperationResult.h"

#include <QString>
#include <QVariant>

#include <functional>

namespace kpl27 {

class TRS485CommThread;

// While alive, the thread's link detection is off: no link check and no
// model request goes out between the exchanges of an operation that needs
// the line to itself. On again in every outcome.
class TLinkDetectionOff {
public:
    explicit TLinkDetectionOff(TRS485CommThread *thread);
    ~TLinkDetectionOff();
    TLinkDetectionOff(const TLinkDetectionOff &) = delete;
    TLinkDetectionOff &operator=(const TLinkDetectionOff &) = delete;

private:
    TRS485CommThread *FThread;
};

// The state of one flat's monitor: 0 online, 1 offline, 2 no answer.
struct TFlatState {
    int Address = 0;  // 1 to 32
    int State = 2;
    QVariant WorkVoltage, StandbyVoltage;  // Diagnose of an online monitor only
};

// Polls flats start..end one by one (0x95, or 0x97 with the voltages for a
// diagnose; 3000 ms each; flat 32 travels as address 0). onFlat receives
// each flat as it is known (on the operation's thread). The thread's link
// detection is off meanwhile and on again in every outcome. Done with the
// summary "3 of 8 online"; cancel is looked at between two flats.
TOpResult PollFlats(TInteraction &ui, TRS485CommThread *thread, int start, int end, bool diagnose,
                    const std::function<void(const TFlatState &)> &onFlat);

// Sends 0x90 (whatever the station answers), drops the records queued before
// and lets the thread queue trace records from here on.
TOpResult StartTrace(TRS485CommThread *thread);
// The thread queues no more records; sends 0x92 (500 ms). When the station
// does not confirm it fails with "Stop trace failed,Please try again!" (the
// trace still counts as running); otherwise drops what was still queued.
TOpResult StopTrace(TRS485CommThread *thread);

}  // namespace kpl27
