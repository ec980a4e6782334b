// SPDX-License-Identifier: GPL-3.0-or-later
#include "NameListOps.h"

#include "CommandOutcome.h"
#include "OpCommand.h"
#include "commands/DeviceCmdUnit_NameList.h"
#include "commands/DeviceCmdUnit_Param.h"
#include "data/Conversions.h"
#include "data/ShareDataUnit.h"

#include <algorithm>

namespace kpl27 {

namespace {

// The bracketed room and the name together are cut to this many bytes by UnicodeToAnsiCut, so a
// long name loses its tail.
constexpr int NameEntryBytes = 20;  // "[room]name" on the station, never half a character
// Every download command waits up to 5 s for the station's confirmation.
constexpr int DownloadTimeOut = 5000;

// "Uploading name list %d" with the number in place of %d.
QString WithNumber(const QString &format, int n)
{
    // Only the first "%d" is replaced, and a format without one comes back unchanged: "Uploading
    // name list %d" with 7 gives "Uploading name list 7".
    QString s = format;
    const int at = s.indexOf(QLatin1String("%d"));
    return at < 0 ? s : s.replace(at, 2, QString::number(n));
}

TOpResult Written(const TCmdExecuteResult &r)
{
    // Any command that did not execute becomes a failure carrying the download-failed message,
    // with the details supplied by CommandFailure.
    return r.ExecuteSucc ? TOpResult::Success() : CommandFailure(r, Msg(TMsg::DownloadFail));
}

}  // namespace

TOpResult DownloadButtonMap(const QByteArray &mapType, const QByteArray &mapStr)
{
    TDeviceCmd_33_S cmd;
    cmd.FrameType = ftButtonMap;
    cmd.MapType = mapType;
    cmd.MapStr = mapStr;
    // No reply data is wanted; only the confirmation matters. The plain success is then replaced
    // by the download-success message.
    const TOpResult r = Written(RunCommand(cmd, false, DownloadTimeOut));
    return r.Ok() ? TOpResult::Success(Msg(TMsg::DownloadSuccess)) : r;
}

TOpResult DownloadNameList(TInteraction &ui, const std::vector<TNameEntry> &entries, TWriteProgress *progress)
{
    int toSend = 0;
    // Only entries with both a room number and a name are counted, which is the same filter the
    // send loop uses below.
    for (const TNameEntry &e : entries)
        toSend += !e.RoomNo.isEmpty() && !e.OwnerName.isEmpty();
    TWriteProgress own;
    // A local progress record stands in when the caller passes none, so the counting below needs
    // no null checks.
    TWriteProgress &p = progress ? *progress : own;
    p = TWriteProgress{0, 0, toSend};
    ui.SetTip(Msg(TMsg::Downloading));
    const int total = NameListDownloadSteps;
    int step = 1;  // the page has collected the list
    ui.Progress(step, total, QStringLiteral("Opening the name list"));
    if (ui.CancelRequested())
        return TOpResult::Failure(TOpStatus::Cancelled, QStringLiteral("Cancelled: nothing was written"));

    TDeviceCmd_35_S open;
    // Sent is raised before the open runs, so a failed open is still counted as tried. The open
    // empties the station's list.
    ++p.Sent;
    if (TOpResult r = Written(RunCommand(open, false, DownloadTimeOut)); !r.Ok())
        return r;
    ui.Progress(++step, total, QStringLiteral("Name list opened"));

    // sent refers to p.Confirmed, so it rises only after the station confirms an entry.
    int &sent = p.Confirmed;
    for (const TNameEntry &e : entries) {
        if (!e.RoomNo.isEmpty() && !e.OwnerName.isEmpty()) {
            if (ui.CancelRequested())
                return TOpResult::Failure(
                    TOpStatus::Cancelled,
                    QStringLiteral("Cancelled: %1 of %2 names were written; the station keeps them").arg(sent).arg(toSend));
            TDeviceCmd_33_S cmd;
            cmd.FrameType = ftNameEntry;
            // Flat 32 travels as address 0, while flats 1 to 31 keep their own numbers;
            // ReadNameList uses the same mapping.
            cmd.NameListAddr = quint8(e.Address == 32 ? 0 : e.Address);
            cmd.NameStr = UnicodeToAnsiCut(QLatin1Char('[') + e.RoomNo + QLatin1Char(']') + e.OwnerName, NameEntryBytes);
            ++p.Sent;
            if (TOpResult r = Written(RunCommand(cmd, false, DownloadTimeOut)); !r.Ok())
                return r;
            ++sent;
        }
        // The step advances for every entry, skipped or not, and is capped at total. Starting at 2
        // after the open, 32 entries reach step 34.
        ui.Progress(std::min(++step, total), total, QStringLiteral("Flat %1 of 32").arg(e.Address));
    }
    ui.Progress(total, total, QStringLiteral("%1 names written").arg(sent));

    if (ui.Ask(TQuestion::UpdateAllDevices, Msg(TMsg::UpdateAllDevicesAsk))) {
        // The station need not confirm the update request.
        TDeviceCmd_38_S update;
        // The result is ignored and the wait is only 500 ms, so the download succeeds whether or
        // not the station reacts.
        RunCommand(update, false, 500);
    }
    return TOpResult::Success(Msg(TMsg::DownloadSuccess));
}

TOpResult ReadNameList(TInteraction &ui, TStationNameList &out, int firstStep, int totalSteps)
{
    int step = firstStep;
    const auto failed = [](const TCmdExecuteResult &r) { return CommandFailure(r, Msg(TMsg::UploadFail)); };
    const auto cancelled = [] {
        return TOpResult::Failure(TOpStatus::Cancelled, QStringLiteral("Cancelled: nothing was uploaded"));
    };

    ui.SetTip(Msg(TMsg::UploadingButtonMap));
    TDeviceCmd_36_S mapCmd;
    mapCmd.FrameType = ftButtonMap;
    mapCmd.NameListAddr = NoFlatAddr;
    // A reply is wanted here, so TakeReply can return the typed button map, with a 2 s wait.
    TCmdExecuteResult mapResult = RunCommand(mapCmd, true, 2000);
    const auto map = TakeReply<TDeviceCmd_36_R>(mapResult);
    // TakeReply gives nothing when the command failed or the reply is of another class, and both
    // cases end the read.
    if (!map)
        return failed(mapResult);
    out.MapType = map->MapType();
    out.MapStr = map->MapStr();
    ui.Progress(++step, totalSteps, QStringLiteral("Button map"));
    if (ui.CancelRequested())
        return cancelled();

    TDeviceCmd_34_S framesCmd;
    TCmdExecuteResult framesResult = RunCommand(framesCmd, true, 2000);
    const auto frames = TakeReply<TDeviceCmd_34_R>(framesResult);
    if (!frames)
        return failed(framesResult);
    ui.Progress(++step, totalSteps, QStringLiteral("Names held by the station"));

    // Flat 32 is station frame 0. Only frames the station reports holding are read, and each read
    // needs its own command.
    for (int i = 1; i <= 32; ++i) {
        if (frames->HasFrame(i == 32 ? 0 : i)) {
            if (ui.CancelRequested())
                return cancelled();
            ui.SetTip(WithNumber(Msg(TMsg::UploadingNameList), i));
            TDeviceCmd_36_S cmd;
            cmd.FrameType = ftNameEntry;
            cmd.NameListAddr = quint8(i == 32 ? 0 : i);
            TCmdExecuteResult r = RunCommand(cmd, true, 2000);
            const auto reply = TakeReply<TDeviceCmd_36_R>(r);
            if (!reply)
                return failed(r);
            // "[room]name"; the first character is taken to be the "[".
            const QString t = reply->NameStr();
            TNameEntry e;
            e.Address = i;
            // The first "]" separates the room from the name, and the room is assumed to start
            // after the leading character. "[12]Smith" gives room "12" and name "Smith". With no
            // "]" the whole text becomes the name and the room stays empty.
            const int b = t.indexOf(QLatin1Char(']'));
            if (b >= 0) {
                e.RoomNo = b >= 1 ? t.mid(1, b - 1) : QString();
                e.OwnerName = t.mid(b + 1);
            } else {
                e.OwnerName = t;
            }
            // Entries is indexed by flat number 1 to 32, leaving index 0 unused. Slots for frames
            // the station does not hold are not cleared here.
            out.Entries[size_t(i)] = std::move(e);
        }
        // The step advances once per flat whether or not it was read, so the read always spans 32
        // steps here.
        ui.Progress(++step, totalSteps, QStringLiteral("Flat %1 of 32").arg(i));
    }
    return TOpResult::Success();
}

}  // namespace kpl27
