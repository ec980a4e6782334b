#include "Artwork.h"

#include "PanelLayout.h"

#include <QPainter>
#include <QPainterPath>

namespace kpl27 {

namespace {
const QColor Good(0, 150, 60);
const QColor Bad(200, 40, 40);

void DrawPlug(QPainter &p, const QColor &c)
{
    p.setPen(QPen(c.darker(130), 1));
    p.setBrush(c);
    p.drawRoundedRect(QRectF(2.5, 5.5, 8, 7), 1.5, 1.5);  // plug body
    p.drawRect(QRectF(10.5, 7.5, 4, 1));                // pins
    p.drawRect(QRectF(10.5, 10.5, 4, 1));
    p.drawLine(QPointF(0.5, 9), QPointF(2.5, 9));        // cable
}

void DrawStation(QPainter &p, const QColor &c)
{
    p.setPen(QPen(c.darker(140), 1));
    p.setBrush(c);
    p.drawRoundedRect(QRectF(3.5, 0.5, 9, 15), 1.5, 1.5);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(5.5, 2.5, 5, 4));  // camera window
    p.drawEllipse(QPointF(8, 10.5), 1.5, 1.5);
}

void DrawCross(QPainter &p)
{
    p.setPen(QPen(Bad, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(9, 9), QPointF(15, 15));
    p.drawLine(QPointF(15, 9), QPointF(9, 15));
}
}  // namespace

QPixmap StatusImage(int index)
{
    // Drawn once each: the status panels blink with them twice a second.
    static QPixmap cache[4];
    const int slot = index >= siPortOpen && index <= siDeviceLinked ? index : siNoDevice;
    if (!cache[slot].isNull())
        return cache[slot];
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    {
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        switch (slot) {
        case siPortOpen: DrawPlug(p, Good); break;
        case siPortClosed: DrawPlug(p, QColor(150, 150, 150)); DrawCross(p); break;
        case siDeviceLinked: DrawStation(p, Good); break;
        default: DrawStation(p, QColor(150, 150, 150)); DrawCross(p); break;
        }
    }
    cache[slot] = pm;
    return pm;
}

QPixmap DipSwitchPicture(int address, QSize size)
{
    QPixmap pm(size);
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = size.width(), h = size.height();
    const qreal margin = w * 0.05;
    const QRectF body(margin, h * 0.08, w - 2 * margin, h * 0.84);
    p.setPen(QPen(QColor(40, 40, 40), std::max(1.0, w / 160)));
    p.setBrush(QColor(200, 30, 30));
    p.drawRect(body);
    QFont f = p.font();
    f.setPixelSize(int(std::max(6.0, h * 0.16)));
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(body.left(), body.top(), body.width() * 0.3, body.height() * 0.3), Qt::AlignCenter,
               QStringLiteral("ON"));
    const int bits = address % 32;
    const qreal slotW = body.width() / 5.0;
    for (int k = 0; k < 5; ++k) {
        const bool on = (bits >> k) & 1;
        const QRectF slot(body.left() + slotW * k + slotW * 0.25, body.top() + body.height() * 0.3, slotW * 0.5,
                          body.height() * 0.45);
        p.setPen(QPen(QColor(60, 60, 60), 1));
        p.setBrush(QColor(245, 245, 245));
        p.drawRect(slot);
        // The lever sits at the top when the switch is on.
        const QRectF lever(slot.left(), on ? slot.top() : slot.center().y(), slot.width(), slot.height() / 2);
        p.setBrush(QColor(30, 30, 30));
        p.drawRect(lever);
        p.setPen(Qt::white);
        p.drawText(QRectF(slot.left() - slotW * 0.25, slot.bottom(), slotW, body.bottom() - slot.bottom()),
                   Qt::AlignCenter, QString::number(k + 1));
    }
    return pm;
}

QPixmap DoorStationPicture(QSize size)
{
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = size.width(), h = size.height();
    QLinearGradient body(0, 0, w, 0);
    body.setColorAt(0, QColor(170, 175, 182));
    body.setColorAt(0.5, QColor(225, 228, 232));
    body.setColorAt(1, QColor(160, 165, 172));
    p.setPen(QPen(QColor(90, 95, 100), 1.5));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), 8, 8);
    // camera
    p.setBrush(QColor(30, 30, 35));
    p.drawEllipse(QPointF(w / 2, h * 0.11), w * 0.09, w * 0.09);
    // speaker grille
    p.setPen(QPen(QColor(80, 80, 85), 1.2));
    for (int i = 0; i < 4; ++i)
        p.drawLine(QPointF(w * 0.3, h * (0.2 + 0.025 * i)), QPointF(w * 0.7, h * (0.2 + 0.025 * i)));
    // name plate with call buttons
    p.setPen(QPen(QColor(90, 95, 100), 1));
    p.setBrush(QColor(245, 245, 240));
    const QRectF plate(w * 0.14, h * 0.32, w * 0.72, h * 0.46);
    p.drawRect(plate);
    for (int i = 0; i < 4; ++i) {
        const qreal y = plate.top() + plate.height() * (0.08 + 0.23 * i);
        p.setBrush(QColor(200, 205, 210));
        p.drawRoundedRect(QRectF(plate.left() + plate.width() * 0.62, y, plate.width() * 0.28, plate.height() * 0.15), 2, 2);
        p.setPen(QPen(QColor(150, 150, 150), 1));
        p.drawLine(QPointF(plate.left() + plate.width() * 0.1, y + plate.height() * 0.08),
                   QPointF(plate.left() + plate.width() * 0.52, y + plate.height() * 0.08));
        p.setPen(QPen(QColor(90, 95, 100), 1));
    }
    // card reader
    p.setBrush(QColor(60, 110, 170));
    p.drawRoundedRect(QRectF(w * 0.3, h * 0.83, w * 0.4, h * 0.1), 4, 4);
    return pm;
}

QPixmap PanelFrontPicture(const TPanelType &type, bool mainPanel)
{
    QPixmap pm(PanelPictureWidth, PanelPictureHeight);
    pm.fill(Qt::white);
    QPainter p(&pm);
    const QRect body(1, 1, PanelPictureWidth - 3, PanelPictureHeight - 3);
    if (type.Columns == 0) {
        p.setPen(QPen(QColor(150, 150, 150), 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(body);
        p.setPen(QColor(150, 150, 150));
        p.drawText(body, Qt::AlignCenter, QStringLiteral("---"));
        return pm;
    }
    p.setPen(QColor(70, 75, 80));
    p.setBrush(QColor(176, 182, 190));
    p.drawRect(body);
    if (mainPanel) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(30, 30, 35));
        p.drawEllipse(QPointF(22, 11), 5, 5);  // camera
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QColor(80, 80, 85));
        for (int y = 22; y <= 34; y += 3)
            p.drawLine(12, y, 31, y);  // speaker grille
    }
    // The buttons, where their marks go: name plate and push button.
    const TPanelSet one = [&] {
        TPanelSet s;
        s.Main = type;
        return s;
    }();
    for (int k = 0; k < type.Buttons; ++k) {
        const QRect r = ButtonMarkRect(one, k);
        p.setPen(QColor(90, 95, 100));
        p.setBrush(QColor(238, 238, 232));
        p.drawRect(r.adjusted(-1, -1, 0, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(120, 126, 134));
        p.drawRect(QRect(r.right() - 3, r.top() + 1, 3, r.height() - 2));
    }
    return pm;
}

QPixmap MainDevicePicture(int entry)
{
    for (const TPanelType &t : MainPanelTypes)
        if (t.Picture == entry)
            return PanelFrontPicture(t, true);
    return PanelFrontPicture(MainPanelTypes[MainNoneIndex], true);
}

QPixmap ExtDevicePicture(int entry)
{
    for (const TPanelType &t : ExtPanelTypes)
        if (t.Picture == entry)
            return PanelFrontPicture(t, false);
    return PanelFrontPicture(ExtPanelTypes[ExtNoneIndex], false);
}

QPixmap PanelsPicture(const TPanelSet &panels)
{
    QPixmap pm(PanelsPictureSize(panels));
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.drawPixmap(0, 0, PanelFrontPicture(panels.Main, true));
    if (panels.Ext1.Columns > 0)
        p.drawPixmap(PanelPictureWidth, 0, PanelFrontPicture(panels.Ext1, false));
    if (panels.Ext2.Columns > 0)
        p.drawPixmap(2 * PanelPictureWidth, 0, PanelFrontPicture(panels.Ext2, false));
    return pm;
}

QPixmap DrawButtonImage(const QPixmap &panels, const TPanelSet &set, int i)
{
    QPixmap pm = panels.copy();
    const QRect r = ButtonMarkRect(set, i);
    if (!r.isEmpty()) {
        QPainter p(&pm);
        p.fillRect(r, ButtonMarkColor());
    }
    return pm;
}

QPixmap CallButtonPicture(const QString &panelStr, int btnIndex)
{
    const TPanelSet set = PanelSetOf(panelStr);
    if (!set.Known || btnIndex < 1 || btnIndex > set.TotalButtons())
        return {};
    return DrawButtonImage(PanelsPicture(set), set, btnIndex - 1);
}

}  // namespace kpl27
