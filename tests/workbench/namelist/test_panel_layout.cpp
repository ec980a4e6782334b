// SPDX-License-Identifier: GPL-3.0-or-later
// Call-button arithmetic and the pictures of the panels, without a window.

#include "workbench/Artwork.h"
#include "data/PanelLayout.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace kpl27;

namespace {
// One panel set and each button's expected position code, button 1 first. In the D08 row the codes
// alternate between 0..3 and 4..7, so button 1 is 0 and button 2 is 4. An S12 in the first
// extension slot starts at 12 after an S04, but at 4 when the main slot is empty.
struct TPanelsCase {
    const char *Main, *Ext1, *Ext2;
    std::vector<int> Codes;  // of buttons 1, 2, 3 ...
};
}  // namespace

TEST(PanelLayout, ButtonNumbersAndPositionCodesConvertBothWays)
{
    const TPanelsCase cases[] = {
        {"D08", "---", "---", {0, 4, 1, 5, 2, 6, 3, 7}},
        {"D06", "---", "---", {0, 4, 1, 5, 2, 6}},
        {"S03", "---", "---", {4, 5, 6}},
        {"S04", "S12", "---", {4, 5, 6, 7, 12, 13, 14, 15, 20, 21, 22, 23, 28, 29, 30, 31}},
        {"D04", "S08", "S04", {0, 4, 1, 5, 12, 13, 14, 15, 20, 21, 22, 23, 28, 29, 30, 31}},
        {"---", "S12", "---", {4, 5, 6, 7, 12, 13, 14, 15, 20, 21, 22, 23}},
        {"D08", "D16", "D08", {0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 16, 20, 17, 21, 18, 22, 19, 23,
                               24, 28, 25, 29, 26, 30, 27, 31}},
    };
    // Both conversions are checked for every button, so they must be exact inverses over the
    // listed codes.
    for (const TPanelsCase &c : cases) {
        const QString label = QStringLiteral("%1/%2/%3").arg(c.Main, c.Ext1, c.Ext2);
        const int count = int(c.Codes.size());
        for (int n = 1; n <= count; ++n) {
            const int code = c.Codes[size_t(n - 1)];
            EXPECT_EQ(BtnIndexToPos(c.Main, c.Ext1, c.Ext2, n), code) << label.toStdString() << " button " << n;
            EXPECT_EQ(BtnPosToIndex(c.Main, c.Ext1, c.Ext2, code), n) << label.toStdString() << " code " << code;
        }
        // Past the last button there is none.
        EXPECT_EQ(BtnIndexToPos(c.Main, c.Ext1, c.Ext2, count + 1), -1) << label.toStdString();
        EXPECT_EQ(BtnIndexToPos(c.Main, c.Ext1, c.Ext2, -1), -1) << label.toStdString();
        EXPECT_EQ(BtnPosToIndex(c.Main, c.Ext1, c.Ext2, -1), -1) << label.toStdString();
    }
    // Spot checks taken from the table: 13 is the sixth code of the S04/S12 row, and 9 and 24 are
    // the eleventh and twenty-fifth codes of the D08/D16/D08 row.
    EXPECT_EQ(BtnPosToIndex("S04", "S12", "---", 13), 6);
    EXPECT_EQ(BtnPosToIndex("D08", "D16", "D08", 9), 11);
    EXPECT_EQ(BtnPosToIndex("D08", "D16", "D08", 24), 25);
}

TEST(PanelLayout, NoPanelsOrUnknownPanelsHaveNoButtons)
{
    EXPECT_EQ(BtnIndexToPos("---", "---", "---", 1), -1);
    EXPECT_EQ(BtnPosToIndex("---", "---", "---", 4), -1);
    // The station's "no configuration" panel string.
    const TPanelSet none = PanelSetOf("0000000000");
    EXPECT_FALSE(none.Known);
    EXPECT_EQ(BtnPosToIndex(none, 4), -1);
    EXPECT_EQ(BtnIndexToPos(none, 1), -1);
    EXPECT_TRUE(CallButtonPicture("0000000000", 1).isNull());
}

// The digit counts the main slot even when it is empty, plus each fitted extension in these cases,
// so "---S12S04" gives 3. Parsing back, D04, S08 and S04 give 4 + 8 + 4 = 16 buttons.
TEST(PanelLayout, PanelStringCountsTheMainPanelAlways)
{
    EXPECT_EQ(GetPanelStr("S04", "S12", "---"), "2S04S12---");
    EXPECT_EQ(GetPanelStr("D08", "---", "---"), "1D08------");
    EXPECT_EQ(GetPanelStr("---", "S12", "S04"), "3---S12S04");
    EXPECT_EQ(GetPanelStr("---", "---", "---"), "1---------");
    const TPanelSet p = PanelSetOf("3D04S08S04");
    EXPECT_TRUE(p.Known);
    EXPECT_EQ(p.TotalButtons(), 16);
}

TEST(PanelLayout, ButtonMarkIsGreenAtItsPlaceOnThePanelsPicture)
{
    // Each panel front is 44 by 100, so D08 with S12 is 88 wide and three panels are 132 wide. The
    // small button picture is 44 by 50.
    const TPanelSet p = PanelSet("D08", "S12", "---");
    const QPixmap panels = PanelsPicture(p);
    ASSERT_EQ(panels.size(), QSize(88, 100));
    EXPECT_EQ(SmallButtonPictureSize(p), QSize(44, 50));
    EXPECT_EQ(PanelsPictureSize(PanelSet("D08", "D24", "S04")), QSize(132, 100));

    const QColor green(0, 128, 0);
    // i is a zero-based index: D08 plus S12 give 20 buttons, and index 20 has no mark. D08 marks
    // are 15 wide, S12 marks are 32 wide at x 50, and rows step 8 pixels upward, so index 8 sits
    // at y 90 and index 19 at y 2.
    struct TMark {
        int i;
        QRect Rect;
    } marks[] = {{2, QRect(6, 82, 15, 5)}, {8, QRect(50, 90, 32, 5)}, {1, QRect(24, 90, 15, 5)}, {19, QRect(50, 2, 32, 5)}};
    for (const TMark &m : marks) {
        EXPECT_EQ(ButtonMarkRect(p, m.i), m.Rect) << m.i;
        const QImage img = DrawButtonImage(panels, p, m.i).toImage();
        ASSERT_EQ(img.size(), QSize(88, 100));
        const QRect r = m.Rect;
        // Every pixel inside is green; the right and bottom edges are not.
        int inside = 0;
        // QRect's right() and bottom() are inclusive, so these loops cover exactly width times
        // height pixels.
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                inside += QColor(img.pixel(x, y)) == green;
        EXPECT_EQ(inside, r.width() * r.height()) << m.i;
        for (const QPoint outside : {QPoint(r.left() - 1, r.top()), QPoint(r.right() + 1, r.top()),
                                     QPoint(r.left(), r.top() - 1), QPoint(r.left(), r.bottom() + 1)})
            EXPECT_NE(QColor(img.pixel(outside)), green) << m.i << " at " << outside.x() << "," << outside.y();
        // Nothing else of the picture is green.
        int all = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                all += QColor(img.pixel(x, y)) == green;
        // This holds only if the panels picture has no green of its own and DrawButtonImage leaves
        // it unmarked, so no earlier iteration's mark remains.
        EXPECT_EQ(all, inside) << m.i;
    }
    EXPECT_TRUE(ButtonMarkRect(p, 20).isEmpty());  // only 20 buttons
    // The printed sheet's picture of a row is the same as the grid's.
    EXPECT_EQ(CallButtonPicture("2D08S12---", 3).toImage(), DrawButtonImage(panels, p, 2).toImage());
    // CallButtonPicture numbers buttons from 1, as button 3 matching index 2 shows, so -1 yields a
    // null picture.
    EXPECT_TRUE(CallButtonPicture("2D08S12---", -1).isNull());
}

TEST(PanelLayout, EveryPanelFrontIsDrawnAtItsSize)
{
    for (int entry = 1; entry <= 6; ++entry)
        EXPECT_EQ(MainDevicePicture(entry).size(), QSize(44, 100)) << entry;
    for (int entry = 0; entry <= 6; ++entry)
        EXPECT_EQ(ExtDevicePicture(entry).size(), QSize(44, 100)) << entry;
    // A fitted panel is not blank, and the S04 front differs from the D04 one.
    EXPECT_NE(MainDevicePicture(3).toImage(), MainDevicePicture(4).toImage());
    EXPECT_NE(ExtDevicePicture(3).toImage(), ExtDevicePicture(0).toImage());
    EXPECT_EQ(DipSwitchPicture(5, DipLargeSize).size(), QSize(391, 209));
}
