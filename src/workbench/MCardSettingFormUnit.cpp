// SPDX-License-Identifier: GPL-3.0-or-later
#include "MCardSettingFormUnit.h"

#include "KPL27ConfigFrameUnit.h"
#include "AccessControlPage.h"
#include "OperationRunner.h"
#include "operations/AccessOps.h"
#include "data/ShareDataUnit.h"
#include "ui/UtilityUnit.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

namespace kpl27 {

// The two card fields sit on BKPanel in a form layout, each under a label whose buddy is its
// field. The add field gets a minimum width of 180 pixels.
TMCardSettingForm::TMCardSettingForm(TAccessControlPage *page, QWidget *owner)
    : TCardScanBoxForm(page, owner)
{
    setObjectName(QStringLiteral("MCardSettingForm"));
    setWindowTitle(QStringLiteral("Setting Manage Card"));
    auto *form = new QFormLayout(BKPanel);
    Edit_CardAdd = new QLineEdit(BKPanel);
    Edit_CardAdd->setObjectName(QStringLiteral("Edit_CardAdd"));
    Edit_CardAdd->setMinimumWidth(180);
    Edit_CardDel = new QLineEdit(BKPanel);
    Edit_CardDel->setObjectName(QStringLiteral("Edit_CardDel"));
    auto *lblAdd = new QLabel(QStringLiteral("Card For Add"), BKPanel);
    lblAdd->setBuddy(Edit_CardAdd);
    auto *lblDel = new QLabel(QStringLiteral("Card For Delete"), BKPanel);
    lblDel->setBuddy(Edit_CardDel);
    form->addRow(lblAdd, Edit_CardAdd);
    form->addRow(lblDel, Edit_CardDel);
}

void TMCardSettingForm::CardRead(const QString &cardNo)
{
    // The field the installer is in takes the card; from the first field the
    // focus moves on to the second.
    QWidget *focus = focusWidget();
    // When neither field has the focus, the card number is dropped. The delete field keeps the
    // focus, so a second card read there replaces the first one.
    if (focus == Edit_CardAdd) {
        Edit_CardAdd->setText(cardNo);
        Edit_CardDel->setFocus();
    } else if (focus == Edit_CardDel) {
        Edit_CardDel->setText(cardNo);
    }
}

void TMCardSettingForm::Btn_OKClick()
{
    // The scan timer stays stopped for the whole check and send.
    ScanTimer->stop();
    // TRestart restarts the scan timer when it goes out of scope unless done is set. Any early
    // exit, such as an exception from the check or the send, therefore leaves the dialog scanning
    // again.
    struct TRestart {
        TMCardSettingForm *f;
        bool done = false;
        ~TRestart()
        {
            if (!done)
                f->ScanTimer->start();
        }
    } restart{this};

    const QString cardAdd = Edit_CardAdd->text().trimmed();
    const QString cardDel = Edit_CardDel->text().trimmed();
    // Both cards are checked the same way, the add card first. CardNoFault returns an empty text
    // for an acceptable card, and a non-empty fault goes to ShowErrorAndAbort.
    for (const QString &card : {cardAdd, cardDel}) {
        const QString fault = CardNoFault(card, true);
        if (!fault.isEmpty())
            ShowErrorAndAbort(fault);
    }

    // 0xC5, then 0xC6; the record's master cards stay as they are.
    RunAndReport(
        FPage->Frame(), [cardAdd, cardDel](TInteraction &) { return SetMasterCards(cardAdd, cardDel); },
        TRunStyle::Quiet);
    // This is set only after the send has returned. The destructor then leaves the timer stopped
    // for a dialog that accept is closing.
    restart.done = true;
    accept();
}

}  // namespace kpl27
