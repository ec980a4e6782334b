#pragma once
// Pictures drawn in code at their fixed sizes.

#include <QPixmap>

namespace kpl27 {

// Status bar images: 0 port open, 1 port not open, 2 device linked, 3 no device.
enum TStatusImage { siPortOpen = 0, siPortClosed = 1, siDeviceLinked = 2, siNoDevice = 3 };
QPixmap StatusImage(int index);

// The door station's front for the Information page.
QPixmap DoorStationPicture(QSize size = QSize(96, 180));

}  // namespace kpl27
