// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What Setting > "Check Connection..." found: a line that says how it
// ended, then each finding with the figures behind it and what to check.
// "Check Again" looks once more (after a wire was fixed); "OK" closes.

#include "operations/LineDoctor.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace kpl27 {

class TLineDoctorForm : public QDialog {
    Q_OBJECT
public:
    // The dialog's result when "Check Again" closed it.
    static constexpr int CheckAgain = 2;

    explicit TLineDoctorForm(const TLineReport &report, QWidget *parent = nullptr);

    QLabel *Label_Summary = nullptr;
    // One label per finding (headline, figures, advice), in order.
    QList<QLabel *> Label_Findings;
    QPushButton *Btn_CheckAgain = nullptr;
    QPushButton *Btn_OK = nullptr;
};

}  // namespace kpl27
