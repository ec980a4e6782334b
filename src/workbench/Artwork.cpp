// SPDX-License-Identifier: GPL-3.0-or-later
#include "Artwork.h"

#include "data/PanelLayout.h"

#include <map>

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace kpl27 {

// Uses the application's device pixel ratio while a QGuiApplication exists; with none (qGuiApp
// null) it falls back to 1.
qreal ScreenPixelRatio()
{
    return qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
}

QPixmap PictureCanvas(QSize size, qreal dpr, const QColor &fill)
{
    // The negated test also catches zero, negative ratios and NaN, which would otherwise give an
    // empty or invalid pixmap.
    if (!(dpr > 0))
        dpr = 1;
    // Rounding up keeps the last logical pixel at fractional ratios: 391 x 209 at 1.25 becomes 489
    // x 262 pixels, not 488 x 261.
    QPixmap pm(QSize(int(std::ceil(size.width() * dpr)), int(std::ceil(size.height() * dpr))));
    // With the ratio set, painters on the pixmap work in logical units, so every drawing routine
    // below uses the same coordinates at any ratio.
    pm.setDevicePixelRatio(dpr);
    pm.fill(fill);
    return pm;
}

namespace {
const QColor Good(0, 150, 60);
const QColor Bad(200, 40, 40);

// Draws inside a 16 x 16 logical box; the half-pixel coordinates put the 1-pixel outlines on pixel
// centres so they stay sharp.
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

// The cross fills the lower-right quarter (9 to 15) as a badge over a plug or station already
// drawn.
void DrawCross(QPainter &p)
{
    p.setPen(QPen(Bad, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(9, 9), QPointF(15, 15));
    p.drawLine(QPointF(15, 9), QPointF(9, 15));
}
}  // namespace

QPixmap StatusImage(int index, qreal dpr)
{
    // Drawn once each size: the status panels blink with them twice a second.
    static std::map<std::pair<int, int>, QPixmap> cache;
    // Any index outside 0..2 draws the grey station with a cross; -1 or 7 look the same as
    // siNoDevice.
    const int slot = index >= siPortOpen && index <= siDeviceLinked ? index : siNoDevice;
    // The ratio is keyed in hundredths so tiny float differences share an entry: 1.25 and
    // 1.2500001 both give 125. Entries are never removed.
    const std::pair<int, int> key{slot, qRound(dpr * 100)};
    if (const auto it = cache.find(key); it != cache.end())
        return it->second;
    QPixmap pm = PictureCanvas(QSize(16, 16), dpr, Qt::transparent);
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
    cache[key] = pm;
    return pm;
}

QPixmap DipSwitchPicture(int address, QSize size, qreal dpr)
{
    QPixmap pm = PictureCanvas(size, dpr, Qt::white);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = size.width(), h = size.height();
    // For the small 82 x 44 picture the margin is 4.1, the body 73.8 x 36.96 from (4.1, 3.52), so
    // each of the five switches gets a 14.76-wide fifth.
    const qreal margin = w * 0.05;
    const QRectF body(margin, h * 0.08, w - 2 * margin, h * 0.84);
    // The frame pen thickens with width: 1 at 82 wide, about 2.44 at 391.
    p.setPen(QPen(QColor(40, 40, 40), std::max(1.0, w / 160)));
    p.setBrush(QColor(200, 30, 30));
    p.drawRect(body);
    QFont f = p.font();
    // Text is 16 % of the height, at least 6 pixels: 7 at height 44, 33 at height 209.
    f.setPixelSize(int(std::max(6.0, h * 0.16)));
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(body.left(), body.top(), body.width() * 0.3, body.height() * 0.3), Qt::AlignCenter,
               QStringLiteral("ON"));
    // Only the low five bits count, so 32 shows all off and 33 looks like 1; address 5 (binary
    // 00101) sets switches 1 and 3.
    const int bits = address % 32;
    const qreal slotW = body.width() / 5.0;
    for (int k = 0; k < 5; ++k) {
        const bool on = (bits >> k) & 1;
        // Each switch is the middle half of its fifth, from 30 % to 75 % of the body height; its
        // number goes in the 25 % below.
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

QPixmap DoorStationPicture(QSize size, qreal dpr)
{
    QPixmap pm = PictureCanvas(size, dpr, Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = size.width(), h = size.height();
    // Horizontal gradient, darker at both edges than in the middle; every part below scales with w
    // and h so the front keeps its layout at any size.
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
    // Four call buttons at 8, 31, 54 and 77 % of the plate height, each 15 % tall, so the last
    // ends at 92 %.
    for (int i = 0; i < 4; ++i) {
        const qreal y = plate.top() + plate.height() * (0.08 + 0.23 * i);
        p.setBrush(QColor(200, 205, 210));
        p.drawRoundedRect(QRectF(plate.left() + plate.width() * 0.62, y, plate.width() * 0.28, plate.height() * 0.15), 2, 2);
        p.setPen(QPen(QColor(150, 150, 150), 1));
        p.drawLine(QPointF(plate.left() + plate.width() * 0.1, y + plate.height() * 0.08),
                   QPointF(plate.left() + plate.width() * 0.52, y + plate.height() * 0.08));
        // Restores the outline pen that the grey name line replaced, ready for the next button.
        p.setPen(QPen(QColor(90, 95, 100), 1));
    }
    // card reader
    p.setBrush(QColor(60, 110, 170));
    // The reader sits below the plate, which ends at 78 % of the height.
    p.drawRoundedRect(QRectF(w * 0.3, h * 0.83, w * 0.4, h * 0.1), 4, 4);
    return pm;
}

QPixmap PanelFrontPicture(const TPanelType &type, bool mainPanel, qreal dpr)
{
    QPixmap pm = PictureCanvas(QSize(PanelPictureWidth, PanelPictureHeight), dpr, Qt::white);
    QPainter p(&pm);
    // One-pixel lines run through the middle of their pixels, so they are as
    // sharp at 200 % as at 100 % and in the same place.
    p.setRenderHint(QPainter::Antialiasing);
    const auto line = [](const QColor &c, Qt::PenStyle style = Qt::SolidLine) {
        return QPen(c, 1, style, Qt::FlatCap, Qt::MiterJoin);
    };
    // Shifting an integer rectangle by half a pixel makes its 1-pixel stroke cover exactly its
    // edge pixels.
    const auto outline = [](const QRect &r) { return QRectF(r).translated(0.5, 0.5); };
    // With a 44-wide picture the outline covers columns 1 to 42, leaving a white column at 0 and
    // 43.
    const QRect body(1, 1, PanelPictureWidth - 3, PanelPictureHeight - 3);
    // A type without columns is the empty "---" entry: only a dashed outline and the text, no
    // buttons.
    if (type.Columns == 0) {
        p.setPen(line(QColor(150, 150, 150), Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(outline(body));
        p.setPen(QColor(150, 150, 150));
        p.drawText(body, Qt::AlignCenter, QStringLiteral("---"));
        return pm;
    }
    p.setPen(line(QColor(70, 75, 80)));
    p.setBrush(QColor(176, 182, 190));
    p.drawRect(outline(body));
    if (mainPanel) {
        p.setBrush(QColor(30, 30, 35));
        p.drawEllipse(QPointF(22, 11), 5, 5);  // camera
        p.setPen(line(QColor(80, 80, 85)));
        // Five grille lines at y 22, 25, 28, 31 and 34.
        for (int y = 22; y <= 34; y += 3)
            p.drawLine(QLineF(12, y + 0.5, 32, y + 0.5));  // speaker grille
    }
    // The buttons, where their marks go: name plate and push button.
    const TPanelSet one = [&] {
        TPanelSet s;
        s.Main = type;
        return s;
    }();
    for (int k = 0; k < type.Buttons; ++k) {
        const QRect r = ButtonMarkRect(one, k);
        p.setPen(line(QColor(90, 95, 100)));
        p.setBrush(QColor(238, 238, 232));
        // Growing r by one pixel up and left puts the frame on the pixels just outside r on every
        // side, so a mark later filled into r leaves the frame intact.
        p.drawRect(outline(r.adjusted(-1, -1, 0, 0)));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(120, 126, 134));
        // The push button is a strip three pixels wide ending one pixel before r's right edge, one
        // pixel short at top and bottom.
        p.drawRect(QRect(r.right() - 3, r.top() + 1, 3, r.height() - 2));
    }
    return pm;
}

QPixmap MainDevicePicture(int entry, qreal dpr)
{
    // The first type whose Picture matches wins; an unknown entry shows the "---" panel.
    for (const TPanelType &t : MainPanelTypes)
        if (t.Picture == entry)
            return PanelFrontPicture(t, true, dpr);
    return PanelFrontPicture(MainPanelTypes[MainNoneIndex], true, dpr);
}

QPixmap ExtDevicePicture(int entry, qreal dpr)
{
    for (const TPanelType &t : ExtPanelTypes)
        if (t.Picture == entry)
            return PanelFrontPicture(t, false, dpr);
    return PanelFrontPicture(ExtPanelTypes[ExtNoneIndex], false, dpr);
}

QPixmap PanelsPicture(const TPanelSet &panels, qreal dpr)
{
    // Main at x 0, the first extension at one panel width, the second at two; an extension without
    // columns stays white, and Ext2 keeps its place even when Ext1 is absent.
    QPixmap pm = PictureCanvas(PanelsPictureSize(panels), dpr, Qt::white);
    QPainter p(&pm);
    p.drawPixmap(0, 0, PanelFrontPicture(panels.Main, true, dpr));
    if (panels.Ext1.Columns > 0)
        p.drawPixmap(PanelPictureWidth, 0, PanelFrontPicture(panels.Ext1, false, dpr));
    if (panels.Ext2.Columns > 0)
        p.drawPixmap(2 * PanelPictureWidth, 0, PanelFrontPicture(panels.Ext2, false, dpr));
    return pm;
}

QPixmap DrawButtonImage(const QPixmap &panels, const TPanelSet &set, int i)
{
    QPixmap pm = panels.copy();
    // The copy gets the same ratio, so r below is in the same logical units as the panel pictures.
    pm.setDevicePixelRatio(panels.devicePixelRatio());
    const QRect r = ButtonMarkRect(set, i);
    // An empty rectangle leaves an unmarked copy.
    if (!r.isEmpty()) {
        QPainter p(&pm);
        p.fillRect(r, ButtonMarkColor());
    }
    return pm;
}

QPixmap CallButtonPicture(const QString &panelStr, int btnIndex, qreal dpr)
{
    const TPanelSet set = PanelSetOf(panelStr);
    // Button numbers start at 1 here and at 0 in DrawButtonImage; -1 (no button), 0 or a number
    // past the last button give a null pixmap.
    if (!set.Known || btnIndex < 1 || btnIndex > set.TotalButtons())
        return {};
    return DrawButtonImage(PanelsPicture(set, dpr), set, btnIndex - 1);
}

QImage AppIconImage(int size)
{
    QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    // The front is about half as wide as it is high.
    const int h = std::max(1, size * 15 / 16);
    // Width is h x 96 / 180 rounded to the nearest integer by the +90: at 256, 23130 / 180 gives
    // 128; at 16, 1530 / 180 gives 8.
    const int w = std::max(1, (h * 96 + 90) / 180);
    // Centred: at 256 the front starts at (64, 8).
    const QRect target((size - w) / 2, (size - h) / 2, w, h);
    QPainter p(&icon);
    if (size >= 48) {
        // Large enough to draw the front itself at this size.
        p.drawPixmap(target.topLeft(), DoorStationPicture(target.size()));
    } else {
        // Small sizes: the Information page's picture, scaled down smoothly.
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Draws the 96 x 180 picture and scales it down with smooth filtering to the target size.
        p.drawImage(target, DoorStationPicture().toImage().scaled(target.size(), Qt::IgnoreAspectRatio,
                                                                   Qt::SmoothTransformation));
    }
    return icon;
}

QIcon AppIcon()
{
    QIcon icon;
    // One pixmap per size in AppIconSizes, so the icon can pick the closest size for each use.
    for (const int s : AppIconSizes)
        icon.addPixmap(QPixmap::fromImage(AppIconImage(s)));
    return icon;
}

}  // namespace kpl27

