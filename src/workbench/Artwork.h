#pragma once
// Pictures drawn in code at their fixed sizes.

#include <QPixmap>

namespace kpl27 {

// Status bar images: 0 port open, 1 port not open, 2 device linked, 3 no device.
enum TStatusImage { siPortOpen = 0, siPortClosed = 1, siDeviceLinked = 2, siNoDevice = 3 };
QPixmap StatusImage(int index);

// The DIP-switch setting of a flat's monitor for address 1..32 (32 sets
// every switch off): five switches, switch k on when bit k-1 of the address
// is set. Drawn at 82 x 44 for the grids and 391 x 209 for the printed sheet.
constexpr QSize DipSmallSize(82, 44);
constexpr QSize DipLargeSize(391, 209);
QPixmap DipSwitchPicture(int address, QSize size = DipSmallSize);

// The door station's front for the Information page.
QPixmap DoorStationPicture(QSize size = QSize(96, 180));

}  // namespace kpl27
