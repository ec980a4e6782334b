// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The base of the program's small dialogs: a background panel for the
// dialog's own controls and the buttons "&OK" and "&Cancel". Cancel closes
// with the result Cancel; the dialog closes with OK only when its own OK
// handler says so.

#include <QDialog>

class QPushButton;
class QHBoxLayout;

namespace kpl27 {

class TBaseBoxForm : public QDialog {
    Q_OBJECT
public:
    explicit TBaseBoxForm(QWidget *parent = nullptr);

    QWidget *BKPanel = nullptr;
    QPushButton *Btn_OK = nullptr;
    QPushButton *Btn_Cancel = nullptr;

protected:
    // The OK button's action, run guarded: accept() closes with OK.
    virtual void Btn_OKClick() { accept(); }
    QHBoxLayout *ButtonRow = nullptr;
};

}  // namespace kpl27
