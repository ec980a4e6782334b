// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "Setting Manage Card": shows and sets the station's two master cards
// (0xC5 for adding, 0xC6 for deleting). A card held to the station's reader
// goes into the field that has the focus.

#include "CardScanBoxFormUnit.h"

class QLineEdit;
class QTimer;

namespace kpl27 {

class TAccessControlPage;

class TMCardSettingForm : public TCardScanBoxForm {
    Q_OBJECT
public:
    TMCardSettingForm(TAccessControlPage *page, QWidget *owner);

    QLineEdit *Edit_CardAdd = nullptr;
    QLineEdit *Edit_CardDel = nullptr;

protected:
    void Btn_OKClick() override;
    void CardRead(const QString &cardNo) override;

};

}  // namespace kpl27
