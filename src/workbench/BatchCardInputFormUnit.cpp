// SPDX-License-Identifier: GPL-3.0-or-later
#include "BatchCardInputFormUnit.h"

#include "AccessControlPage.h"
#include "data/MyADODataSetUnit.h"
#include "data/ShareDataUnit.h"
#include "ui/UtilityUnit.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

namespace kpl27 {

// Card count runs 1..1000, starting at 1; each label is the buddy of its field.
TBatchCardInputForm::TBatchCardInputForm(QWidget *owner) : TBaseBoxForm(owner)
{
    setObjectName(QStringLiteral("BatchCardInputForm"));
    setWindowTitle(QStringLiteral("Batch Card Input"));
    auto *form = new QFormLayout(BKPanel);
    Edit_CardNo = new QLineEdit(BKPanel);
    Edit_CardNo->setObjectName(QStringLiteral("Edit_CardNo"));
    Edit_CardNo->setMinimumWidth(180);
    Edit_CardCount = new QSpinBox(BKPanel);
    Edit_CardCount->setObjectName(QStringLiteral("Edit_CardCount"));
    Edit_CardCount->setRange(1, 1000);
    Edit_CardCount->setValue(1);
    auto *lblCard = new QLabel(QStringLiteral("card no start"), BKPanel);
    lblCard->setBuddy(Edit_CardNo);
    auto *lblCount = new QLabel(QStringLiteral("card count"), BKPanel);
    lblCount->setBuddy(Edit_CardCount);
    form->addRow(lblCard, Edit_CardNo);
    form->addRow(lblCount, Edit_CardCount);
}

void TBatchCardInputForm::Btn_OKClick()
{
    // The checks run in order: empty start number, its format from CardNoFault (an empty text
    // passes), then the capacity; accept closes the dialog only after all of them.
    const QString cardNo = Edit_CardNo->text().trimmed();
    if (cardNo.isEmpty())
        ShowErrorAndAbort(Msg(TMsg::InputCardNoPrefix));
    const QString fault = CardNoFault(cardNo, true);
    if (!fault.isEmpty())
        ShowErrorAndAbort(fault);
    // A missing or inactive table counts as 0 rows.
    const int rows = MastData && MastData->Active() ? MastData->RecordCount() : 0;
    // New cards plus existing rows may not pass 1000: 950 rows with a count of 60 gives 1010 and
    // is refused; 940 plus 60 is accepted.
    if (Edit_CardCount->value() + rows > 1000)
        ShowErrorAndAbort(Msg(TMsg::CardCountMax1000));
    accept();
}

}  // namespace kpl27
