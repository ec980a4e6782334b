// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The arithmetic of the call-button panels, without any widget: the panel
// type tables, button number <-> position code, the panel string and where
// a button's mark is drawn on the panels picture.
//
// Button numbers count the call buttons from 1 over the main panel, then
// extension panel 1, then extension panel 2. Position codes (0 to 55) are
// what the station stores: blocks of eight, codes 8b..8b+3 the left column
// (rows 0..3 of block b), 8b+4..8b+7 the right column. A one-column panel
// uses only the right half of each of its blocks.

#include <QRect>
#include <QString>
#include <QStringList>

#include <array>

namespace kpl27 {

struct TPanelType {
    const char *Code;  // "D08", "S12", "---"
    int Buttons;
    int Columns;  // 2, 1, or 0 for no panel
    int Blocks;   // position blocks of eight codes
    int Picture;  // entry of the panel front list shown under the type's list
};

// The item lists of the three type lists, in their order. The main list
// starts on S04, extension 1 on S12, extension 2 on ---.
extern const std::array<TPanelType, 6> MainPanelTypes;
extern const std::array<TPanelType, 7> ExtPanelTypes;
constexpr int MainNoneIndex = 5;
constexpr int ExtNoneIndex = 6;
constexpr int MainDefaultIndex = 3;  // S04
constexpr int Ext1DefaultIndex = 3;  // S12
QStringList MainPanelCodes();
QStringList ExtPanelCodes();
// Index in the list, -1 for a code the list does not hold.
int MainTypeIndex(const QString &code);
int ExtTypeIndex(const QString &code);

// The three fitted panels, looked up from their codes.
struct TPanelSet {
    TPanelType Main = MainPanelTypes[MainNoneIndex];
    TPanelType Ext1 = ExtPanelTypes[ExtNoneIndex];
    TPanelType Ext2 = ExtPanelTypes[ExtNoneIndex];
    bool Known = true;  // false when a code is in none of the lists
    int TotalButtons() const { return Main.Buttons + Ext1.Buttons + Ext2.Buttons; }
};
TPanelSet PanelSet(const QString &mainType, const QString &ext1Type, const QString &ext2Type);
// From characters 2-4, 5-7 and 8-10 of a panel string.
TPanelSet PanelSetOf(const QString &panelStr);

// Button number n (from 1) -> position code; -1 for n < 1, for panels
// without buttons, beyond the last button, or for unknown type codes.
int BtnIndexToPos(const QString &mainType, const QString &ext1Type, const QString &ext2Type, int n);
int BtnIndexToPos(const TPanelSet &panels, int n);
// Position code p -> button number; -1 for p < 0, for panels without
// buttons or unknown type codes. Codes beyond the panels are not refused.
int BtnPosToIndex(const QString &mainType, const QString &ext1Type, const QString &ext2Type, int p);
int BtnPosToIndex(const TPanelSet &panels, int p);

// "2S04S12---": the number of fitted panels (the main panel always counts)
// followed by the three type codes.
QString GetPanelStr(const QString &mainType, const QString &ext1Type, const QString &ext2Type);
// A panel string in words: "2 panels: main S04, extension S12; 16 call
// buttons"; for "0000000000" (none set) and types this program does not
// know, what that means for the buttons.
QString PanelStrMeaning(const QString &panelStr);

// The panels picture: 44 pixels wide per fitted panel (the main panel always,
// the extensions when not ---), 100 high.
constexpr int PanelPictureWidth = 44;
constexpr int PanelPictureHeight = 100;
QSize PanelsPictureSize(const TPanelSet &panels);
// The small button pictures: 22 x 50 per panel.
constexpr int SmallButtonPictureHeight = 50;
QSize SmallButtonPictureSize(const TPanelSet &panels);
// The green mark of call button i (from 0) on the panels picture; an empty
// rectangle when there is no such button. Row 0 is at the bottom (y 90) and
// rows climb by 8 pixels.
QRect ButtonMarkRect(const TPanelSet &panels, int i);

}  // namespace kpl27
