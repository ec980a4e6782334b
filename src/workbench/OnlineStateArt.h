// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pictures of a monitor's online state, drawn in code: 0 online, 1 offline,
// 2 error (no answer). 32 x 32 for the Debug grid, 72 x 72 for the printed
// lists; drawn at a device pixel ratio as the pictures of Artwork.h are.

#include <QPixmap>

namespace kpl27 {

enum TOnlineState { osOnline = 0, osOffline = 1, osError = 2 };
constexpr int OnlineSmallSize = 32;
constexpr int OnlineBigSize = 72;

// A state outside 0..2 gives a null picture.
QPixmap OnlineStatePicture(int state, int size = OnlineSmallSize, qreal dpr = 1);
// "Online", "Offline" or "Error" from the message table; any other value is an error.
QString OnlineStateText(int state);

}  // namespace kpl27
