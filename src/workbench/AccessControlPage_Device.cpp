// SPDX-License-Identifier: GPL-3.0-or-later
// The Access Control page's Device Operation sub-page, and the routines
// that both sub-pages and the card dialogs share: the link and support
// checks, the card list dialog and the card scan cycle.

#include "AccessControlPage.h"

#include "AccessCardInputFormUnit.h"
#include "CardViewFormUnit.h"
#include "KPL27ConfigFrameUnit.h"
#include "MCardSettingFormUnit.h"
#include "OperationRunner.h"
#include "operations/AccessOps.h"
#include "data/ShareDataUnit.h"
#include "ui/UtilityUnit.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace kpl27 {

namespace {
// Restarts a stopped timer when the scope ends, however it ends.
struct TTimerRestart {
    QPointer<QTimer> Timer;
    ~TTimerRestart()
    {
        if (Timer)
            Timer->start();
    }
};
}  // namespace

// ---------------------------------------------------------------------------
// Shared routines: the window's side of the access operations

void TAccessControlPage::CheckDeviceLinked()
{
    if (!FFrame->DeviceLinked())
        ShowErrorAndAbort(Msg(TMsg::DeviceNotConnected));
}

void TAccessControlPage::CheckAccessSupport()
{
    RunAndReport(FFrame, [](TInteraction &) { return CheckAccessSupportOp(); }, TRunStyle::Quiet);
}

void TAccessControlPage::ShowCardList(TCardListMode mode, const TCardList &list, const QString &MCard_Add,
                                      const QString &MCard_Del)
{
    TCardViewForm form(this, FFrame);
    form.SetCardList(&list);
    form.Label_MCardAdd->setText(MCard_Add);
    form.Label_MCardDel->setText(MCard_Del);
    const bool download = mode == TCardListMode::Download;
    form.SetDeleted(mode == TCardListMode::Delete);
    if (!download) {
        form.Btn_OK->setText(Msg(TMsg::Close));
        form.Btn_Cancel->hide();
    }
    const int result = form.exec();
    if (download && result != QDialog::Accepted)
        throw EAbort();
}

bool TAccessControlPage::ResetCardScan()
{
    const TOpResult r = RunOperation(FFrame, [](TInteraction &) { return ResetCardScanOp(); }, TRunStyle::Quiet);
    if (r.Ok())
        return true;
    ShowError(r.Message);
    return false;
}

void TAccessControlPage::StartResetCardScan(const std::function<void()> &then)
{
    QPointer<TAccessControlPage> self(this);
    const bool started = StartJob(
        FFrame, [](TInteraction &) { return ResetCardScanOp(); },
        [then](const TOpResult &r) {
            // "Communication error!" does not stop the caller.
            if (!r.Ok())
                ShowError(r.Message);
            if (then)
                then();
        });
    // Another exchange holds the bus: ask again in a moment.
    if (!started)
        QTimer::singleShot(50, this, [self, then] {
            if (self)
                self->StartResetCardScan(then);
        });
}

void TAccessControlPage::CardScanTick(QTimer *timer, const std::function<void(const QString &)> &deliver,
                                      const std::function<bool()> &keepScanning)
{
    // Nothing is polled while another exchange holds the bus; the timer
    // keeps ticking.
    if (!FFrame->DeviceLinked() || FFrame->OperationRunning())
        return;
    timer->stop();
    auto poll = std::make_shared<TReaderPoll>();
    QPointer<QTimer> owner(timer);
    const bool started = StartJob(
        FFrame, [poll](TInteraction &) { return PollCardReader(*poll); },
        [poll, owner, deliver, keepScanning](const TOpResult &) {
            // The owner went, or stopped scanning, while the station was asked.
            if (!owner || !keepScanning())
                return;
            TTimerRestart restart{owner};
            if (poll->CardNo.isEmpty())
                return;  // nothing at the reader, or no answer: the next tick asks again
            if (!poll->ResetConfirmed)
                ShowError(Msg(TMsg::CommError));
            deliver(poll->CardNo);
        });
    if (!started)
        timer->start();
}

// ---------------------------------------------------------------------------
// Device Operation

void TAccessControlPage::Btn_BackupAccessClick()
{
    CheckDeviceLinked();
    CheckAccessSupport();
    const QString fileName = PromptSaveFileName(SaveAccessDialog());
    if (fileName.isEmpty())
        return;
    RunAndReport(FFrame, [fileName](TInteraction &ui) { return BackupCards(fileName, ui); });
}

TCardList TAccessControlPage::ReadCardFile(const QString &fileName, QString &cardAdd, QString &cardDel)
{
    try {
        return TDevice_KPL27::LoadCardList(fileName, cardAdd, cardDel);
    } catch (const EFileError &e) {
        ShowErrorAndAbort(e.Message());
    }
    return {};
}

void TAccessControlPage::Btn_RestoreAccessClick()
{
    CheckDeviceLinked();
    CheckAccessSupport();
    const QString fileName = PromptOpenFileName(OpenAccessDialog());
    if (fileName.isEmpty())
        return;
    QString cardAdd, cardDel;
    const TCardList list = ReadCardFile(fileName, cardAdd, cardDel);
    // The installer sees what will be written and confirms it first.
    ShowCardList(TCardListMode::Download, list, cardAdd, cardDel);
    RunAndReport(FFrame, [&list](TInteraction &ui) { return RestoreCards(list, ui); });
}

void TAccessControlPage::Btn_AddAccessClick()
{
    CheckDeviceLinked();
    CheckAccessSupport();
    TAccessCardInputForm form(this, FFrame->window());
    // The user code stays from one card to the next.
    do
        form.Edit_CardNo->clear();
    while (form.exec() == QDialog::Accepted);
}

void TAccessControlPage::ShowDeviceCards(TCardListMode mode)
{
    CheckDeviceLinked();
    TStoreCards store;
    if (!RunAndReport(FFrame, [&store](TInteraction &ui) { return ReadStoreCards(ui, store); }).Ok())
        return;  // cancelled
    ShowCardList(mode, store.Cards, store.MCard_Add, store.MCard_Del);
}

void TAccessControlPage::Btn_DeleteAccessClick()
{
    ShowDeviceCards(TCardListMode::Delete);
}

void TAccessControlPage::Btn_ViewCardClick()
{
    ShowDeviceCards(TCardListMode::View);
}

void TAccessControlPage::Btn_ClearCardClick()
{
    CheckDeviceLinked();
    RunAndReport(FFrame, [](TInteraction &ui) { return ClearCards(ui); });
}

void TAccessControlPage::Btn_SettingManangerCardClick()
{
    CheckDeviceLinked();
    TAccessStatus status;
    RunAndReport(FFrame, [&status](TInteraction &) { return ReadAccessStatus(status); }, TRunStyle::Quiet);
    if (!status.HavAccess)
        ShowErrorAndAbort(Msg(TMsg::AccessNotSupported));
    TMCardSettingForm form(this, FFrame);
    form.Edit_CardAdd->setText(status.MCard_Add);
    form.Edit_CardDel->setText(status.MCard_Del);
    form.exec();
}

}  // namespace kpl27
