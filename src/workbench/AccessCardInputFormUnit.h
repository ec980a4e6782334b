// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "Input Card": adds one user card to the station (0xC7). A card held to the
// station's reader fills the card number.

#include "CardScanBoxFormUnit.h"

class QComboBox;
class QLineEdit;
class QTimer;

namespace kpl27 {

class TAccessControlPage;

class TAccessCardInputForm : public TCardScanBoxForm {
    Q_OBJECT
public:
    TAccessCardInputForm(TAccessControlPage *page, QWidget *owner);

    QLineEdit *Edit_CardNo = nullptr;
    QComboBox *CB_UserCode = nullptr;

protected:
    void Btn_OKClick() override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void CardRead(const QString &cardNo) override;
};

}  // namespace kpl27
