// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The communication log: every byte the program sent and received, with the
// tick it was seen at.

#include <QDialog>

class QPlainTextEdit;

namespace kpl27 {

class TViewLogForm : public QDialog {
    Q_OBJECT
public:
    explicit TViewLogForm(QWidget *parent = nullptr);
    void SetLines(const QStringList &lines);
    QPlainTextEdit *LogList = nullptr;
};

}  // namespace kpl27
