// SPDX-License-Identifier: GPL-3.0-or-later
#include "StationOps.h"

#include "CommandOutcome.h"
#include "OpCommand.h"
#include "commands/DeviceCmdUnit_Access.h"
#include "commands/DeviceCmdUnit_NameList.h"
#include "commands/DeviceCmdUnit_Param.h"
#include "data/Conversions.h"
#include "data/ShareDataUnit.h"

namespace kpl27 {

// Sends one 0x31 request and copies the reply into identity and, when parameters is not null, into
// parameters as well. If no reply comes back, it returns before any assignment, so neither output
// is touched on failure.
TOpResult ReadIdentity(TStationIdentity &identity, TStationParameters *parameters, int timeOut)
{
    TDeviceCmd_31_S cmd;
    // The reads pass true and take the reply from r. The downloads below pass false and look only
    // at ExecuteSucc.
    TCmdExecuteResult r = RunCommand(cmd, true, timeOut);
    const auto reply = TakeReply<TDeviceCmd_31_R>(r);
    if (!reply)
        return CommandFailure(r, Msg(TMsg::UploadFail));
    identity.Model = reply->Modal();
    identity.HDVersion = reply->HDVersion();
    identity.SoftVersion = reply->SoftVersion();
    identity.Serial = reply->Serial();
    identity.WorkVoltage = reply->WorkVoltage();
    identity.StandbyVoltage = reply->StandbyVoltage();
    // A null parameters pointer leaves the parameter block unread. UploadDevice always passes one.
    if (parameters) {
        TStationParameters &p = *parameters;
        p.MonTime = reply->MonTime();
        p.CameraSwitchTime = reply->CameraSwitchTime();
        p.WaitTime = reply->WaitTime();
        p.TalkTime = reply->TalkTime();
        p.UnlockTime = reply->UnlockTime();
        p.MonSpeak = reply->MonSpeak();
        p.MonUnLock = reply->MonUnLock();
        p.UnlockRelay = reply->UnlockRelay();
        p.RingNum = reply->RingNum();
    }
    return TOpResult::Success();
}

// The timeout is fixed at 2000 ms. Unlike ReadIdentity, a missing reply is reported as a
// communication failure, not an upload failure.
TOpResult ReadAccessStatus(TAccessStatus &status)
{
    TDeviceCmd_C0_S cmd;
    TCmdExecuteResult r = RunCommand(cmd, true, 2000);
    const auto reply = TakeReply<TDeviceCmd_C0_R>(r);
    if (!reply)
        return CommandFailure(r, Msg(TMsg::CommFailure));
    status.HavAccess = reply->HavAccess();
    status.CardCount = reply->CardCount();
    status.MCard_Add = reply->MCard_Add();
    status.MCard_Del = reply->MCard_Del();
    return TOpResult::Success();
}

// Each Have flag is set only after its read succeeds, so an early return leaves out with the parts
// read so far. Cancel is looked at after the identity, before each name frame and before the name
// list; there is no cancel check between the access status and the first name frame other than the
// loop's own.
TOpResult UploadDevice(TInteraction &ui, TUploadedDevice &out)
{
    const int total = UploadSteps;
    const auto cancelled = [] {
        return TOpResult::Failure(TOpStatus::Cancelled, QStringLiteral("Cancelled: nothing was uploaded"));
    };
    ui.Progress(0, total, QStringLiteral("Device property"));

    ui.SetTip(Msg(TMsg::UploadingDeviceProperty));
    // A failing read's result is passed through unchanged, with its own message.
    if (TOpResult r = ReadIdentity(out.Identity, &out.Parameters); !r.Ok())
        return r;
    out.HaveIdentity = true;
    ui.Progress(1, total, QStringLiteral("Access status"));
    if (ui.CancelRequested())
        return cancelled();

    if (TOpResult r = ReadAccessStatus(out.AccessStatus); !r.Ok())
        return r;
    out.HaveAccessStatus = true;
    ui.Progress(2, total, QStringLiteral("Project name"));

    // Starts at 2 to match the position just reported. After both name frames it is 4, and
    // ReadNameList carries it on towards total.
    int step = 2;
    // Both names use the same 0x36 command, told apart only by FrameType. The reply field read
    // depends on which frame was asked for.
    for (const quint8 frameType : {ftProjectName, ftBlockName}) {
        if (ui.CancelRequested())
            return cancelled();
        ui.SetTip(Msg(frameType == ftProjectName ? TMsg::UploadingProjectName : TMsg::UploadingDeviceName));
        TDeviceCmd_36_S cmd;
        cmd.FrameType = frameType;
        cmd.NameListAddr = NoFlatAddr;
        TCmdExecuteResult r = RunCommand(cmd, true, 2000);
        const auto reply = TakeReply<TDeviceCmd_36_R>(r);
        if (!reply)
            return CommandFailure(r, Msg(TMsg::UploadFail));
        if (frameType == ftProjectName) {
            out.ProjectName = reply->ProjectName();
            out.HaveProjectName = true;
        } else {
            out.BlockName = reply->DeviceName();
            out.HaveBlockName = true;
        }
        // The text names the step that comes next: "Block name" after the project name, "Button
        // map" after the block name.
        ui.Progress(++step, total, frameType == ftProjectName ? QStringLiteral("Block name") : QStringLiteral("Button map"));
    }
    if (ui.CancelRequested())
        return cancelled();

    if (TOpResult r = ReadNameList(ui, out.NameList, step, total); !r.Ok())
        return r;
    out.HaveNameList = true;
    // Reports total, whatever step ReadNameList ended on.
    ui.Progress(total, total, QStringLiteral("Everything read"));
    return TOpResult::Success(Msg(TMsg::UploadSuccess));
}

// Copies the nine parameter fields and tags them with parameter version '1'. No reply is taken:
// success is decided only by ExecuteSucc.
TOpResult DownloadParameters(const TStationParameters &p)
{
    TDeviceCmd_30_S cmd;
    cmd.MonTime = p.MonTime;
    cmd.CameraSwitchTime = p.CameraSwitchTime;
    cmd.WaitTime = p.WaitTime;
    cmd.TalkTime = p.TalkTime;
    cmd.UnlockTime = p.UnlockTime;
    cmd.MonSpeak = p.MonSpeak;
    cmd.MonUnLock = p.MonUnLock;
    cmd.UnlockRelay = p.UnlockRelay;
    cmd.RingNum = p.RingNum;
    cmd.SetParamVer('1');
    const TCmdExecuteResult r = RunCommand(cmd, false, 2000);
    if (!r.ExecuteSucc)
        return CommandFailure(r, Msg(TMsg::DownloadFail));
    return TOpResult::Success(Msg(TMsg::DownloadSuccess));
}

TOpResult DownloadTags(TInteraction &ui, const QString &projectName, const QString &blockName, TWriteProgress *progress)
{
    TWriteProgress own;
    // When the caller passes no progress, a local one takes the counts, so the increments below
    // always have a target.
    TWriteProgress &p = progress ? *progress : own;
    // Resets the counters, so a TWriteProgress reused from an earlier download starts over.
    p = TWriteProgress{0, 0, 2};
    for (const quint8 frameType : {ftProjectName, ftBlockName}) {
        // Cancel is looked at only before the block name. The project name is always sent once the
        // call starts.
        if (frameType == ftBlockName && ui.CancelRequested())
            return TOpResult::Failure(TOpStatus::Cancelled,
                                      QStringLiteral("Cancelled: the project name was written, the block name was not"));
        TDeviceCmd_33_S cmd;
        cmd.FrameType = frameType;
        // Only the name field matching the frame type is filled. Both are converted with
        // UnicodeToAnsi.
        if (frameType == ftProjectName)
            cmd.ProjectName = UnicodeToAnsi(projectName);
        else
            cmd.DeviceName = UnicodeToAnsi(blockName);
        // Sent counts up before the send and Confirmed only after it succeeds. A failed project
        // name leaves Sent 1 and Confirmed 0.
        ++p.Sent;
        const TCmdExecuteResult r = RunCommand(cmd, false, 2000);
        if (!r.ExecuteSucc)
            return CommandFailure(r, Msg(TMsg::DownloadFail));
        ++p.Confirmed;
    }
    return TOpResult::Success(Msg(TMsg::DownloadSuccess));
}

}  // namespace kpl27
