#pragma once
// "Input Card": adds one user card to the station (0xC7). A card held to the
// station's reader fills the card number.

#include "shell/BaseBoxFormUnit.h"

class QComboBox;
class QLineEdit;
class QTimer;

namespace kpl27 {

class TAccessControlPage;

class TAccessCardInputForm : public TBaseBoxForm {
    Q_OBJECT
public:
    TAccessCardInputForm(TAccessControlPage *page, QWidget *owner);

    QLineEdit *Edit_CardNo = nullptr;
    QComboBox *CB_UserCode = nullptr;
    QTimer *ScanTimer = nullptr;

protected:
    void Btn_OKClick() override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ScanTimerTimer();
    TAccessControlPage *FPage;
};

}  // namespace kpl27
