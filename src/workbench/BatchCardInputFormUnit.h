// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "Batch Card Input": a run of consecutive card numbers for the offline
// card table.

#include "ui/BaseBoxFormUnit.h"

class QLineEdit;
class QSpinBox;

namespace kpl27 {

class TMyADODataset;

class TBatchCardInputForm : public TBaseBoxForm {
    Q_OBJECT
public:
    explicit TBatchCardInputForm(QWidget *owner);

    // The table that will receive the cards.
    TMyADODataset *MastData = nullptr;

    QLineEdit *Edit_CardNo = nullptr;
    QSpinBox *Edit_CardCount = nullptr;

protected:
    void Btn_OKClick() override;
};

}  // namespace kpl27
