#pragma once
// "Setting Manage Card": shows and sets the station's two master cards
// (0xC5 for adding, 0xC6 for deleting). A card held to the station's reader
// goes into the field that has the focus.

#include "shell/BaseBoxFormUnit.h"

class QLineEdit;
class QTimer;

namespace kpl27 {

class TAccessControlPage;

class TMCardSettingForm : public TBaseBoxForm {
    Q_OBJECT
public:
    TMCardSettingForm(TAccessControlPage *page, QWidget *owner);

    QLineEdit *Edit_CardAdd = nullptr;
    QLineEdit *Edit_CardDel = nullptr;
    QTimer *ScanTimer = nullptr;

protected:
    void Btn_OKClick() override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void ScanTimerTimer();
    void CardRead(const QString &cardNo);
    TAccessControlPage *FPage;
};

}  // namespace kpl27
