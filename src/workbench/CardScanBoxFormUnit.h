// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A dialog that reads the station's card reader while it is open: its scan
// timer polls every 200 ms from the moment it shows until it hides, and
// each card presented at the reader goes to CardRead.

#include "ui/BaseBoxFormUnit.h"

class QTimer;

namespace kpl27 {

class TAccessControlPage;

class TCardScanBoxForm : public TBaseBoxForm {
    Q_OBJECT
public:
    TCardScanBoxForm(TAccessControlPage *page, QWidget *owner);

    QTimer *ScanTimer = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    // A card number read at the station's reader.
    virtual void CardRead(const QString &cardNo) = 0;

    TAccessControlPage *FPage;

private:
    void ScanTimerTimer();
    bool FResetPending = false;
};

}  // namespace kpl27
