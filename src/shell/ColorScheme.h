// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Light or dark: the program takes the desktop's palette. Where the desktop
// gives Qt none of its own (no platform theme, as on many Linux desktops),
// a dark desktop is followed by the program's own dark palette.

#include <QPalette>

namespace kpl27 {

// A dark palette for the Fusion style, its texts readable on its grounds.
QPalette DarkPalette();
// Applies the Fusion style with DarkPalette when a dark scheme is asked
// for: KPL27_COLOR_SCHEME=dark, or a GTK theme named with ":dark" (the
// GTK_THEME setting of a dark GNOME session). KPL27_COLOR_SCHEME=light
// keeps the desktop's palette. Returns whether the dark palette was applied.
bool ApplyColorScheme();

}  // namespace kpl27
