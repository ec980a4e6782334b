// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccessCardInputFormUnit.h"

#include "KPL27ConfigFrameUnit.h"
#include "AccessControlPage.h"
#include "OperationRunner.h"
#include "operations/AccessOps.h"
#include "data/ShareDataUnit.h"
#include "ui/UtilityUnit.h"

#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

namespace kpl27 {

TAccessCardInputForm::TAccessCardInputForm(TAccessControlPage *page, QWidget *owner)
    : TCardScanBoxForm(page, owner)
{
    setObjectName(QStringLiteral("AccessCardInputForm"));
    setWindowTitle(QStringLiteral("Input Card"));
    auto *form = new QFormLayout(BKPanel);
    Edit_CardNo = new QLineEdit(BKPanel);
    Edit_CardNo->setObjectName(QStringLiteral("Edit_CardNo"));
    Edit_CardNo->setMinimumWidth(180);
    CB_UserCode = new QComboBox(BKPanel);
    CB_UserCode->setObjectName(QStringLiteral("CB_UserCode"));
    // Each item's data is the first two characters of its label, and that data is what
    // ChosenUserCode returns.
    FillUserCodes(CB_UserCode, page->UserCodeLabels());
    CB_UserCode->setCurrentIndex(0);
    auto *lblCard = new QLabel(QStringLiteral("Card No."), BKPanel);
    lblCard->setBuddy(Edit_CardNo);
    auto *lblUser = new QLabel(QStringLiteral("User Code"), BKPanel);
    lblUser->setBuddy(CB_UserCode);
    form->addRow(lblCard, Edit_CardNo);
    form->addRow(lblUser, CB_UserCode);
    // The filter shortens the number when the field loses focus.
    Edit_CardNo->installEventFilter(this);
}

bool TAccessCardInputForm::eventFilter(QObject *watched, QEvent *event)
{
    // Leaving the field keeps only the last 8 characters of a longer number.
    if (watched == Edit_CardNo && event->type() == QEvent::FocusOut) {
        // Example: " 0012345678 " trims to 10 characters, and the field is set to "12345678".
        const QString text = Edit_CardNo->text().trimmed();
        if (text.size() > 8)
            Edit_CardNo->setText(text.right(8));
    }
    return TCardScanBoxForm::eventFilter(watched, event);
}

void TAccessCardInputForm::CardRead(const QString &cardNo)
{
    // Focus goes back to the field, so leaving it again applies the 8-character trim to the number
    // the reader sent.
    Edit_CardNo->setText(cardNo);
    Edit_CardNo->setFocus();
}

void TAccessCardInputForm::Btn_OKClick()
{
    // Scanning pauses while the number is checked and sent, so a card read cannot replace the
    // number partway through.
    ScanTimer->stop();
    // Any refusal below leaves the dialog open and scanning again.
    struct TRestart {
        TAccessCardInputForm *f;
        bool done = false;
        // The destructor runs on every way out of Btn_OKClick, including the EAbort from
        // ShowErrorAndAbort, and it restarts the scan unless done was set.
        ~TRestart()
        {
            if (!done)
                f->ScanTimer->start();
        }
    } restart{this};

    // The trim is applied again here because OK can be pressed with Enter while the field still
    // has focus, so the focus-out trim never runs.
    QString cardNo = Edit_CardNo->text().trimmed();
    if (cardNo.size() > 8)
        cardNo = cardNo.right(8);
    const QString fault = CardNoFault(cardNo, false);
    // An empty fault text means the number passed the check.
    if (!fault.isEmpty())
        ShowErrorAndAbort(fault);
    const TDevice_KPL27 &d = FPage->Frame()->Device();
    // A number equal to either master card, the add card or the delete card, is refused as a user
    // card.
    if (cardNo == d.MCard_Add() || cardNo == d.MCard_Del())
        ShowErrorAndAbort(Msg(TMsg::UserCardIsMasterCard));

    const QString userCode = ChosenUserCode(CB_UserCode);
    RunAndReport(
        FPage->Frame(), [cardNo, userCode](TInteraction &) { return AddUserCard(cardNo, userCode); },
        TRunStyle::Quiet);
    // done is set only after RunAndReport has returned without throwing, so if it throws, scanning
    // restarts and the dialog stays open.
    restart.done = true;
    accept();
}

}  // namespace kpl27
