// SPDX-License-Identifier: GPL-3.0-or-later
#include "DiagnosticsOps.h"

#include "CommandOutcome.h"
#include "OpCommand.h"
#include "link/RS485CommThreadUnit.h"
#include "commands/DeviceCmdUnit_Trace.h"
#include "data/ShareDataUnit.h"

#include <algorithm>

namespace kpl27 {

namespace {
// These are the State values of TFlatState. The default 2 (no answer) stays when no reply can be
// taken.
constexpr int StateOnline = 0, StateOffline = 1;
}

// Detection goes off at construction and back on in the destructor, so every return path restores
// it.
TLinkDetectionOff::TLinkDetectionOff(TRS485CommThread *thread) : FThread(thread)
{
    if (FThread)
        FThread->SetDetectDev(false);
}

TLinkDetectionOff::~TLinkDetectionOff()
{
    if (FThread)
        FThread->SetDetectDev(true);
}

TOpResult PollFlats(TInteraction &ui, TRS485CommThread *thread, int start, int end, bool diagnose,
                    const std::function<void(const TFlatState &)> &onFlat)
{
    // This is held for the whole loop, so a cancel that returns early also turns detection back
    // on.
    const TLinkDetectionOff detectionOff(thread);

    // When end is below start, count is 0, the loop does not run, and the final progress reads 0
    // of 1.
    const int count = std::max(0, end - start + 1);
    int polled = 0, online = 0;
    const auto summary = [&] { return QStringLiteral("%1 of %2 online").arg(online).arg(polled); };
    for (int i = start; i <= end; ++i) {
        // For start 5 and end 8, the first step reads "Flat 5 (1 of 4)".
        ui.Progress(polled, count, QStringLiteral("Flat %1 (%2 of %3)").arg(i).arg(polled + 1).arg(count));
        // Cancel is checked before each command, so the text counts only flats already polled.
        if (ui.CancelRequested())
            return TOpResult::Failure(TOpStatus::Cancelled,
                                      QStringLiteral("Cancelled after %1 of %2 flats: %3").arg(polled).arg(count).arg(summary()));
        const int wireAddr = i == 32 ? 0 : i;  // flat 32 travels as address 0
        TFlatState flat;
        flat.Address = i;
        if (diagnose) {
            TDeviceCmd_97_S cmd;
            cmd.FDAddr = wireAddr;
            TCmdExecuteResult r = RunCommand(cmd, true, 3000);
            if (const auto reply = TakeReply<TDeviceCmd_97_R>(r)) {
                flat.State = reply->Online() ? StateOnline : StateOffline;
                if (reply->Online()) {
                    flat.StandbyVoltage = reply->StandByVoltage();
                    flat.WorkVoltage = reply->WorkVoltage();
                }
            }
        } else {
            TDeviceCmd_95_S cmd;
            cmd.FDAddr = wireAddr;
            TCmdExecuteResult r = RunCommand(cmd, true, 3000);
            if (const auto reply = TakeReply<TDeviceCmd_95_R>(r))
                flat.State = reply->Online() ? StateOnline : StateOffline;
        }
        ++polled;
        // The comparison adds 1 only for an online flat. Offline and unanswered flats add 0.
        online += flat.State == StateOnline;
        if (onFlat)
            onFlat(flat);
    }
    // The maximum of 1 keeps an empty range from reporting 0, which would mean busy.
    ui.Progress(polled, std::max(1, count), summary());
    return TOpResult::Success(summary());
}

TOpResult StartTrace(TRS485CommThread *thread)
{
    TDeviceCmd_90_S cmd;
    // The result is ignored, so the start never fails.
    RunCommand(cmd, false, 2000);  // the station answers nothing worth checking
    // Records queued before the start are not part of this trace.
    ClearTraceItems();
    if (thread)
        thread->SetTracing(true);
    return TOpResult::Success();
}

TOpResult StopTrace(TRS485CommThread *thread)
{
    // Nothing more is queued from here on, even while the station still
    // sends trace frames.
    if (thread)
        thread->SetTracing(false);
    TDeviceCmd_92_S cmd;
    const TCmdExecuteResult r = RunCommand(cmd, false, 500);
    // On failure the queued records are left as they are.
    if (!r.ExecuteSucc)
        return CommandFailure(r, Msg(TMsg::StopTraceFail));
    // This drops whatever was queued before tracing was switched off.
    ClearTraceItems();
    return TOpResult::Success();
}

}  // namespace kpl27
