// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The splash window shown while the main window is made.

#include <QWidget>

namespace kpl27 {

class TSplashForm : public QWidget {
    Q_OBJECT
public:
    explicit TSplashForm(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *e) override;
};

}  // namespace kpl27
