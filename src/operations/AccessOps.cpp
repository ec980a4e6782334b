// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccessOps.h"

#include "CommandOutcome.h"

#include "commands/DeviceCmdUnit_Access.h"
#include "data/ShareDataUnit.h"
#include "data/XmlUtil.h"
#include "operations/OpCommand.h"

#include <exception>
#include <memory>
#include <vector>

namespace kpl27 {

namespace {

// Time-outs of the access commands.
constexpr int StoreTimeOut = 10000;  // 0xC1, 0xC2, 0xC4, 0xC9
constexpr int CardTimeOut = 2000;    // 0xC3, 0xC5, 0xC6, 0xC7
constexpr int PollTimeOut = 500;     // 0xC8

// The station confirmed with a reply of class R (an outcome reply by
// default) whose SuccCode is "1". Otherwise the failure with text; withCode
// adds " Code:" and the outcome byte when a refusing outcome reply came.
template <class R = TDeviceCmd_Ret>
TOpResult Confirmed(const TCmdExecuteResult &r, const QString &text, bool withCode)
{
    // ret is set only when the command ran and its reply is an outcome reply. A failed run, or a
    // reply of another kind, leaves it null, and the result then comes from CommandFailure.
    const auto *ret = r.ExecuteSucc ? dynamic_cast<const TDeviceCmd_Ret *>(r.ReturnCmd.get()) : nullptr;
    // A success must also come as a reply of class R. DeleteUserCards asks for TDeviceCmd_C3_R, so
    // an outcome reply of another class saying "1" is not taken as a success.
    const bool ofClass = ret && dynamic_cast<const R *>(ret);
    if (ofClass && ret->SuccCode() == '1')
        return TOpResult::Success();
    // Any outcome reply that is not "1" counts as a refusal, whatever its class. The outcome byte
    // goes with the failure as its code, and its text is added only when withCode is set.
    if (ret && ret->SuccCode() != '1') {
        // Going through quint8 keeps the code within 0..255.
        const int code = quint8(ret->SuccCode());
        return TOpResult::Failure(TOpStatus::Refused, withCode ? text + SuccCodeText(ret->SuccCode()) : text, code);
    }
    // What is left: the run failed, no outcome reply came, or an outcome reply of another class
    // said "1".
    return CommandFailure(r, text);
}

// For example, StepText("Writing", 30, 45) gives "Writing cards 30 of 45".
QString StepText(const char *what, int done, int total)
{
    return QStringLiteral("%1 cards %2 of %3").arg(QLatin1String(what)).arg(done).arg(total);
}

// The list as packed 0xC4 commands of 15 cards.
using TBatches = std::vector<std::unique_ptr<TDeviceCmd_C4_S>>;

// A new command opens at each index that is a multiple of CardsPerFrame. With 40 cards and 15 per
// frame, commands open at 0, 15 and 30, giving batches of 15, 15 and 10; an empty list gives no
// batch. A card's number and user code come from its object when there is one, else the list's
// string with an empty user code.
TOpResult PackBatches(const TCardList &list, TBatches &batches)
{
    try {
        for (int i = 0; i < list.Count(); ++i) {
            if (i % CardsPerFrame == 0) {
                batches.push_back(std::make_unique<TDeviceCmd_C4_S>());
                batches.back()->SetWantReturnData(true);
                batches.back()->SetTimeOutLen(StoreTimeOut);
            }
            const TCardItem *item = list.Objects(i);
            batches.back()->AddCard(item ? item->CardNo : list.Strings(i), item ? item->UserCode : QString());
        }
        // Each command is packed once, after all its cards are in. The first one that cannot be
        // packed ends the work with CannotPack, and the caller then sends none of them.
        for (auto &cmd : batches)
            cmd->DoPacking();
    } catch (const std::exception &e) {
        // A card number or user code that is no number.
        return TOpResult::Failure(TOpStatus::CannotPack, QString::fromUtf8(e.what()));
    }
    return TOpResult::Success();
}

// A refusal of the clear carries no code text (withCode is false).
TOpResult ClearStore()
{
    TDeviceCmd_C2_S cmd;
    const TCmdExecuteResult r = RunCommand(cmd, true, StoreTimeOut);
    return Confirmed(r, Msg(TMsg::ClearAccessFail), false);
}

// The store is cleared, then the batches go in order; the first one not
// confirmed stops the rest. Cancel is looked at before the clear and
// between two commands.
TOpResult WriteStore(const TCardList &list, TInteraction &ui, TWriteProgress &progress)
{
    // Packing comes before anything is sent. A bad card number therefore fails while the store is
    // still uncleared.
    TBatches batches;
    TOpResult packed = PackBatches(list, batches);
    if (!packed.Ok())
        return packed;
    const int total = list.Count();
    progress.Total = total;
    // The bar counts the clear as one step plus one step per batch. With 40 cards there are 3
    // batches, so maximum is 4: the value is 1 after the clear and k + 2 after batch k, ending at
    // 4.
    const int maximum = int(batches.size()) + 1;
    ui.Progress(0, maximum, QStringLiteral("Clearing the card store"));
    if (ui.CancelRequested())
        return TOpResult::Failure(TOpStatus::Cancelled, CancelledNothingWritten());
    // Sent counts commands, including the clear. Confirmed and Total count cards.
    ++progress.Sent;
    TOpResult cleared = ClearStore();
    if (!cleared.Ok())
        return cleared;

    ui.SetTip(Msg(TMsg::Downloading));
    // This is an alias, so the caller's progress.Confirmed follows the cards confirmed as they
    // come in.
    int &written = progress.Confirmed;
    ui.Progress(1, maximum, StepText("Writing", written, total));
    for (size_t k = 0; k < batches.size(); ++k) {
        // The store is already cleared at this point, so the message tells how many cards the
        // station now holds rather than saying nothing was written.
        if (ui.CancelRequested())
            return TOpResult::Failure(TOpStatus::Cancelled, CancelledStationHolds(written, total));
        ++progress.Sent;
        // ExecuteCommand runs the batch with the reply wish and time-out set on it in PackBatches.
        const TCmdExecuteResult r = ExecuteCommand(*batches[k]);
        TOpResult sent = Confirmed(r, Msg(TMsg::DownloadFail), true);
        if (!sent.Ok())
            return sent;
        // After the second of three batches of 15, 15 and 10, written is 30.
        written += batches[k]->CardCount();
        ui.Progress(int(k) + 2, maximum, StepText("Writing", written, total));
    }
    return TOpResult::Success();
}

}  // namespace

QString CancelledNothingWritten()
{
    return QStringLiteral("Cancelled: nothing was written");
}

QString CancelledNothingRead()
{
    return QStringLiteral("Cancelled: nothing was read");
}

QString CancelledStationHolds(int held, int total)
{
    return QStringLiteral("Cancelled: the station now holds %1 of %2 cards").arg(held).arg(total);
}

// The status is handed out even when the station has no access control, so the caller still sees
// what was read. The read's own result is returned on success.
TOpResult CheckAccessSupportOp(TAccessStatus *status)
{
    TAccessStatus s;
    TOpResult r = ReadAccessStatus(s);
    if (!r.Ok())
        return r;
    if (status)
        *status = s;
    if (!s.HavAccess)
        return TOpResult::Failure(TOpStatus::NoAccessControl, Msg(TMsg::AccessNotSupported));
    return r;
}

TOpResult ReadDeviceCardsOp(TInteraction &ui, TStoreCards &out)
{
    TAccessStatus status;
    TOpResult r = ReadAccessStatus(status);
    if (!r.Ok())
        return r;
    // Every caller checked the support just before; a station that lost it
    // meanwhile says so.
    if (!status.HavAccess)
        return TOpResult::Failure(TOpStatus::NoAccessControl, Msg(TMsg::AccessNotSupported));
    TCardList cards;
    const int cardCount = status.CardCount;
    ui.SetTip(Msg(TMsg::Uploading));
    ui.Progress(0, cardCount, StepText("Reading", 0, cardCount));
    // Frames are read one by one until the cards reach the reported count or CardFrameCount frames
    // have been asked for. A count of 0 reads no frame. Running out of frames below the count is
    // not a failure.
    for (int frameNo = 0; cards.Count() < cardCount && frameNo < CardFrameCount; ++frameNo) {
        if (ui.CancelRequested())
            return TOpResult::Failure(TOpStatus::Cancelled, CancelledNothingRead());
        TDeviceCmd_C1_S cmd;
        cmd.FrameNo = frameNo;
        TCmdExecuteResult res = RunCommand(cmd, true, StoreTimeOut);
        // A reply that is not a TDeviceCmd_C1_R counts as no reply.
        const auto reply = TakeReply<TDeviceCmd_C1_R>(res);
        if (!reply)
            return CommandFailure(res, Msg(TMsg::UploadFail));
        for (int k = 0; k < reply->CardCount(); ++k) {
            auto item = std::make_unique<TCardItem>();
            item->CardNo = reply->CardNos(k);
            item->UserCode = reply->RoomNos(k);
            const QString key = item->CardNo;
            cards.AddObject(key, std::move(item));
        }
        ui.Progress(cards.Count(), cardCount, StepText("Reading", cards.Count(), cardCount));
    }
    // out is filled only here, so any failure or Cancel leaves it as it was.
    out.Cards = std::move(cards);
    out.MCard_Add = status.MCard_Add;
    out.MCard_Del = status.MCard_Del;
    return TOpResult::Success();
}

TOpResult ReadStoreCards(TInteraction &ui, TStoreCards &out)
{
    TOpResult r = CheckAccessSupportOp();
    if (!r.Ok())
        return r;
    if (ui.CancelRequested())
        return TOpResult::Failure(TOpStatus::Cancelled, CancelledNothingRead());
    return ReadDeviceCardsOp(ui, out);
}

TOpResult BackupCards(const QString &fileName, TInteraction &ui)
{
    TStoreCards store;
    TOpResult r = ReadDeviceCardsOp(ui, store);
    // A Cancel during the read is reported as "nothing written", because no file has been made
    // yet.
    if (r.Status == TOpStatus::Cancelled)
        return TOpResult::Failure(TOpStatus::Cancelled, CancelledNothingWritten());
    if (!r.Ok())
        return r;
    try {
        // Only EFileError is turned into a FileError result. Any other exception goes up to the
        // caller.
        TDevice_KPL27::SaveCardList(store.Cards, store.MCard_Add, store.MCard_Del, fileName);
    } catch (const EFileError &e) {
        return TOpResult::Failure(TOpStatus::FileError, e.Message());
    }
    return TOpResult::Success(Msg(TMsg::BackupAccessCompleted));
}

QString RestoreNoCardsAsk()
{
    return QStringLiteral("The file holds no card: the station will be left with no cards. Continue?");
}

TOpResult RestoreCards(const TCardList &list, TInteraction &ui, TWriteProgress *progress)
{
    TWriteProgress own;
    TWriteProgress &p = progress ? *progress : own;
    // The progress is reset, with Total set to the card count, before the question is asked.
    // Declining returns Declined with no text.
    p = TWriteProgress{0, 0, list.Count()};
    if (list.IsEmpty() && !ui.Ask(TQuestion::RestoreNoCards, RestoreNoCardsAsk()))
        return TOpResult::Failure(TOpStatus::Declined, QString());
    TOpResult r = WriteStore(list, ui, p);
    return r.Ok() ? TOpResult::Success(Msg(TMsg::RestoreAccessSucceeded)) : r;
}

// An empty list sends nothing at all, not even the clear. RestoreCards, by contrast, clears the
// store after asking.
TOpResult DownloadCards(const TCardList &list, TInteraction &ui)
{
    if (list.IsEmpty())
        return TOpResult::Success();
    TWriteProgress progress;
    TOpResult r = WriteStore(list, ui, progress);
    return r.Ok() ? TOpResult::Success(Msg(TMsg::DownloadSuccess)) : r;
}

// The order is: support check, Cancel, question, then the clear. Nothing is cleared unless the
// user agrees.
TOpResult ClearCards(TInteraction &ui)
{
    TOpResult r = CheckAccessSupportOp();
    if (!r.Ok())
        return r;
    // A Cancel pressed during the support check is not answered by a question.
    if (ui.CancelRequested())
        return TOpResult::Failure(TOpStatus::Cancelled, CancelledNothingWritten());
    if (!ui.Ask(TQuestion::ClearCards, Msg(TMsg::ClearAccessAsk)))
        return TOpResult::Failure(TOpStatus::Declined, QString());
    r = ClearStore();
    return r.Ok() ? TOpResult::Success(Msg(TMsg::AccessDataRemoved)) : r;
}

// The card is packed before it is sent, so a number that cannot be packed never reaches the
// station.
TOpResult AddUserCard(const QString &cardNo, const QString &userCode)
{
    TDeviceCmd_C7_S cmd;
    cmd.AddCard(cardNo, userCode);
    try {
        cmd.DoPacking();
    } catch (const std::exception &e) {
        return TOpResult::Failure(TOpStatus::CannotPack, QString::fromUtf8(e.what()));
    }
    const TCmdExecuteResult r = RunCommand(cmd, true, CardTimeOut);
    const TOpResult sent = Confirmed(r, Msg(TMsg::DownloadFail), true);
    return sent.Ok() ? TOpResult::Success(Msg(TMsg::CardAddedToDevice)) : sent;
}

// Each card is deleted by its own 0xC3 command, and progress is shown before each send. On any
// failure, deleted tells the caller how many were removed. An empty list sends nothing and
// succeeds with NoCardSelected.
TOpResult DeleteUserCards(const QStringList &cardNos, int &deleted, TInteraction &ui, TWriteProgress *progress)
{
    TWriteProgress own;
    TWriteProgress &p = progress ? *progress : own;
    p = TWriteProgress{0, 0, int(cardNos.size())};
    deleted = 0;
    for (const QString &cardNo : cardNos) {
        ui.Progress(deleted, int(cardNos.size()), StepText("Deleting", deleted, int(cardNos.size())));
        if (ui.CancelRequested())
            return TOpResult::Failure(TOpStatus::Cancelled,
                                      QStringLiteral("Cancelled: %1 of %2 cards deleted").arg(deleted).arg(cardNos.size()));
        TDeviceCmd_C3_S cmd;
        cmd.AddCard(cardNo);
        try {
            cmd.DoPacking();
        } catch (const std::exception &e) {
            return TOpResult::Failure(TOpStatus::CannotPack, QString::fromUtf8(e.what()));
        }
        ++p.Sent;
        const TCmdExecuteResult r = RunCommand(cmd, true, CardTimeOut);
        // Only a reply of class TDeviceCmd_C3_R saying "1" counts as a deleted card.
        const TOpResult sent = Confirmed<TDeviceCmd_C3_R>(r, Msg(TMsg::DownloadFail), true);
        if (!sent.Ok())
            return sent;
        p.Confirmed = ++deleted;
    }
    return TOpResult::Success(Msg(deleted > 0 ? TMsg::SelectedCardsDeleted : TMsg::NoCardSelected));
}

TOpResult SetMasterCards(const QString &cardAdd, const QString &cardDel, TInteraction *ui, TWriteProgress *progress)
{
    TWriteProgress own;
    TWriteProgress &p = progress ? *progress : own;
    p = TWriteProgress{0, 0, 2};
    TDeviceCmd_C5_S add;
    add.MCard_Add = cardAdd;
    TDeviceCmd_C6_S del;
    del.MCard_Del = cardDel;
    // Both commands are packed before either is sent. A card number that cannot be packed
    // therefore changes nothing on the station.
    try {
        add.DoPacking();
        del.DoPacking();
    } catch (const std::exception &e) {
        return TOpResult::Failure(TOpStatus::CannotPack, QString::fromUtf8(e.what()));
    }
    ++p.Sent;
    TOpResult r = Confirmed(RunCommand(add, true, CardTimeOut), Msg(TMsg::DownloadFail), true);
    if (!r.Ok())
        return r;  // the station keeps nothing new
    ++p.Confirmed;
    // With no ui there is no Cancel check, and both commands are sent.
    if (ui && ui->CancelRequested())
        return TOpResult::Failure(TOpStatus::Cancelled,
                                  QStringLiteral("Cancelled: the master card for adding was set, the one for deleting was not"));
    ++p.Sent;
    r = Confirmed(RunCommand(del, true, CardTimeOut), Msg(TMsg::DownloadFail), true);
    if (!r.Ok())
        return r;  // the new master card for adding stays set
    ++p.Confirmed;
    return TOpResult::Success(Msg(TMsg::ManageCardSet));
}

TOpResult ResetCardScanOp()
{
    TDeviceCmd_C9_S cmd;
    return Confirmed(RunCommand(cmd, true, StoreTimeOut), Msg(TMsg::CommError), false);
}

TOpResult PollCardReader(TReaderPoll &poll)
{
    // The poll is reset first. No answer, or an empty card number, still succeeds, with CardNo
    // left empty.
    poll = TReaderPoll{};
    TDeviceCmd_C8_S cmd;
    TCmdExecuteResult r = RunCommand(cmd, true, PollTimeOut);
    const auto reply = TakeReply<TDeviceCmd_C8_R>(r);
    if (!reply || reply->CardNo().isEmpty())
        return TOpResult::Success();  // nothing at the reader, or no answer
    poll.CardNo = reply->CardNo();
    // When a card is seen, the scan is reset with 0xC9. Its outcome is only recorded; a failed
    // reset does not fail the poll.
    poll.ResetConfirmed = ResetCardScanOp().Ok();
    return TOpResult::Success();
}

}  // namespace kpl27
