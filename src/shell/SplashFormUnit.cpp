// SPDX-License-Identifier: GPL-3.0-or-later
#include "SplashFormUnit.h"

#include "workbench/Artwork.h"

#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>

namespace kpl27 {

// Draws the start-up splash: a fixed 350 by 200 frameless window that stays on top, centred on the
// primary screen and hidden after five seconds unless hidden sooner. Its painting fills a dark
// blue vertical gradient, puts the door-station picture on the left, and writes the name, a
// subtitle and the application version in white.
TSplashForm::TSplashForm(QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("SplashForm"));
    setFixedSize(350, 200);
    // With no primary screen the window stays where Qt places it. On a 1920 by 1040 area at the
    // origin, the centre (959, 519) minus (174, 99) gives (785, 420).
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // Gone after five seconds at the latest.
    QTimer::singleShot(5000, this, &QWidget::hide);
}

void TSplashForm::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bg(0, 0, 0, height());
    bg.setColorAt(0, QColor(32, 72, 120));
    bg.setColorAt(1, QColor(14, 34, 60));
    p.fillRect(rect(), bg);
    p.drawPixmap(24, 10, DoorStationPicture(QSize(84, 158)));
    p.setPen(Qt::white);
    QFont title = font();
    title.setPointSize(20);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRect(125, 40, 215, 40), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("KPL27"));
    // A fresh copy of the widget's font, so the subtitle is not bold.
    QFont sub = font();
    sub.setPointSize(10);
    p.setFont(sub);
    p.drawText(QRect(125, 80, 215, 40), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               QStringLiteral("Door station configuration"));
    p.drawText(QRect(10, 172, 200, 22), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("KPL27-Config"));
    // Right-aligned in 140 to 340, the version ends 10 pixels from the right edge, the same margin
    // as the left text.
    p.drawText(QRect(140, 172, 200, 22), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("Version %1").arg(QCoreApplication::applicationVersion()));
}

}  // namespace kpl27
