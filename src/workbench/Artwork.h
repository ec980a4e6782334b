// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pictures drawn in code at their fixed sizes.
//
// Every picture is drawn for a device pixel ratio: a picture of size S drawn
// at ratio r has S x r pixels and shows at S on the screen, so it stays crisp
// at 150 % or 200 % scaling. Pictures that only the screen shows default to
// the screen's ratio; those that also go onto paper take the ratio as an
// argument and default to 1, their fixed pixel size.

#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace kpl27 {

// The highest device pixel ratio of the screens (1 without a GUI).
qreal ScreenPixelRatio();
// An empty picture of size for ratio dpr, filled with fill; a painter on it
// draws in the picture's own (unscaled) coordinates.
QPixmap PictureCanvas(QSize size, qreal dpr, const QColor &fill);

struct TPanelType;
struct TPanelSet;

// Status bar images: 0 port open, 1 port not open, 2 device linked, 3 no device.
enum TStatusImage { siPortOpen = 0, siPortClosed = 1, siDeviceLinked = 2, siNoDevice = 3 };
QPixmap StatusImage(int index, qreal dpr = ScreenPixelRatio());

// The DIP-switch setting of a flat's monitor for address 1..32 (32 sets
// every switch off): five switches, switch k on when bit k-1 of the address
// is set. Drawn at 82 x 44 for the grids and 391 x 209 for the printed sheet.
constexpr QSize DipSmallSize(82, 44);
constexpr QSize DipLargeSize(391, 209);
QPixmap DipSwitchPicture(int address, QSize size = DipSmallSize, qreal dpr = 1);

// The door station's front for the Information page.
QPixmap DoorStationPicture(QSize size = QSize(96, 180), qreal dpr = ScreenPixelRatio());

// The program's icon: the door station's front, upright in a transparent
// square of size x size pixels. AppIcon holds it at the sizes of the icon
// theme (16 to 256), the same pictures the package installs.
QImage AppIconImage(int size);
QIcon AppIcon();
constexpr int AppIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// The front of one panel type, 44 x 100, on white (white is see-through in
// the button pictures). A main panel carries the camera and the speaker
// above its buttons; "---" is drawn as an empty dashed outline.
QPixmap PanelFrontPicture(const TPanelType &type, bool mainPanel, qreal dpr = 1);
// The pictures under the three type lists, by their entry in the type
// tables (main: 1 "---" to 6 "D08"; extensions: 0 "---" to 6 "D24").
QPixmap MainDevicePicture(int entry, qreal dpr = ScreenPixelRatio());
QPixmap ExtDevicePicture(int entry, qreal dpr = ScreenPixelRatio());
// The fitted panels side by side (see PanelsPictureSize).
QPixmap PanelsPicture(const TPanelSet &panels, qreal dpr = 1);
// The colour of a call button's mark.
inline QColor ButtonMarkColor() { return QColor(0, 128, 0); }
// A copy of the panels picture with call button i (from 0) marked in green,
// at the panels picture's ratio.
QPixmap DrawButtonImage(const QPixmap &panels, const TPanelSet &set, int i);
// The call-button picture of a name-list row, as the grid and the printed
// sheet show it: the panels of panelStr ("2S04S12---") with button btnIndex
// (from 1) marked. A null picture when the row has no button (-1) or the
// panel string names no known panels.
QPixmap CallButtonPicture(const QString &panelStr, int btnIndex, qreal dpr = 1);

}  // namespace kpl27
