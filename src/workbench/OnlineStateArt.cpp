// SPDX-License-Identifier: GPL-3.0-or-later
#include "OnlineStateArt.h"

#include "Artwork.h"
#include "data/ShareDataUnit.h"

#include <QPainter>
#include <QPainterPath>

namespace kpl27 {

namespace {
// A small indoor monitor: a screen in a housing, with a badge at the lower
// right saying what the bus reported.
void DrawMonitor(QPainter &p, qreal s, const QColor &housing, const QColor &screen)
{
    // Every length is a fraction of s, so the monitor scales with the picture. The housing spans
    // 0.06 to 0.76 across, with the screen inside it and the two dots to its right.
    p.setPen(QPen(housing.darker(150), s / 32));
    p.setBrush(housing);
    p.drawRoundedRect(QRectF(s * 0.06, s * 0.10, s * 0.70, s * 0.62), s * 0.06, s * 0.06);
    p.setBrush(screen);
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(s * 0.13, s * 0.17, s * 0.42, s * 0.46));
    p.setBrush(housing.darker(130));
    p.drawEllipse(QPointF(s * 0.65, s * 0.30), s * 0.04, s * 0.04);
    p.drawEllipse(QPointF(s * 0.65, s * 0.45), s * 0.04, s * 0.04);
}

void Badge(QPainter &p, qreal s, const QColor &colour)
{
    p.setPen(QPen(Qt::white, s / 24));
    p.setBrush(colour);
    // The badge covers 0.50 to 0.96, centred at 0.73, the same centre OnlineStatePicture uses for
    // its mark.
    p.drawEllipse(QRectF(s * 0.50, s * 0.50, s * 0.46, s * 0.46));
}
}  // namespace

QPixmap OnlineStatePicture(int state, int size, qreal dpr)
{
    // States outside osOnline..osError give a null pixmap.
    if (state < osOnline || state > osError)
        return {};
    QPixmap pm = PictureCanvas(QSize(size, size), dpr, Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // Badge centre and mark size in logical units: size 32 gives centre (23.36, 23.36) and r 4.16.
    const QPointF c(s * 0.73, s * 0.73);
    const qreal r = s * 0.13;
    switch (state) {
    case osOnline: {
        DrawMonitor(p, s, QColor(90, 96, 104), QColor(120, 190, 240));
        Badge(p, s, QColor(0, 150, 60));
        QPainterPath tick;
        tick.moveTo(c + QPointF(-r, 0));
        tick.lineTo(c + QPointF(-r * 0.25, r * 0.75));
        tick.lineTo(c + QPointF(r, -r * 0.7));
        p.setPen(QPen(Qt::white, s / 14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
        break;
    }
    case osOffline: {
        DrawMonitor(p, s, QColor(150, 150, 150), QColor(70, 70, 70));
        Badge(p, s, QColor(120, 120, 120));
        p.setPen(QPen(Qt::white, s / 14, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(c + QPointF(-r, 0), c + QPointF(r, 0));
        break;
    }
    // Any state in range other than online or offline draws the red cross.
    default: {
        DrawMonitor(p, s, QColor(150, 150, 150), QColor(70, 70, 70));
        Badge(p, s, QColor(210, 40, 40));
        p.setPen(QPen(Qt::white, s / 14, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(c + QPointF(-r * 0.8, -r * 0.8), c + QPointF(r * 0.8, r * 0.8));
        p.drawLine(c + QPointF(r * 0.8, -r * 0.8), c + QPointF(-r * 0.8, r * 0.8));
        break;
    }
    }
    return pm;
}

QString OnlineStateText(int state)
{
    switch (state) {
    case osOnline: return Msg(TMsg::Online);
    case osOffline: return Msg(TMsg::Offline);
    // Unlike the picture, any other value, in range or not, gets the error text.
    default: return Msg(TMsg::OnlineError);
    }
}

}  // namespace kpl27
