// SPDX-License-Identifier: GPL-3.0-or-later
#include "PanelLayout.h"

#include <cmath>

namespace kpl27 {

// Tables of the main and extension panel types, looked up by their three-letter codes, with the
// conversions between a call button's 1-based number, counted across the main panel, then
// extension 1, then extension 2, and its position code, counted in blocks of 8. It also builds and
// explains the ten-character panel string and lays out the panel pictures and button marks. A
// TPanelSet, from PanelSet or PanelSetOf, feeds each conversion, and the two directions must stay
// inverses of each other.
const std::array<TPanelType, 6> MainPanelTypes = {{
    {"D08", 8, 2, 1, 6},
    {"D06", 6, 2, 1, 5},
    {"D04", 4, 2, 1, 4},
    {"S04", 4, 1, 1, 3},
    {"S03", 3, 1, 1, 2},
    {"---", 0, 0, 0, 1},
}};

const std::array<TPanelType, 7> ExtPanelTypes = {{
    {"D24", 24, 2, 3, 6},
    {"D16", 16, 2, 2, 5},
    {"D08", 8, 2, 1, 4},
    {"S12", 12, 1, 3, 3},
    {"S08", 8, 1, 2, 2},
    {"S04", 4, 1, 1, 1},
    {"---", 0, 0, 0, 0},
}};

// The list keeps table order, so a code's index in it equals what MainTypeIndex or ExtTypeIndex
// returns.
template <size_t N>
static QStringList Codes(const std::array<TPanelType, N> &types)
{
    QStringList list;
    for (const TPanelType &t : types)
        list << QString::fromLatin1(t.Code);
    return list;
}

template <size_t N>
static int IndexOf(const std::array<TPanelType, N> &types, const QString &code)
{
    for (size_t i = 0; i < N; ++i)
        if (code == QLatin1String(types[i].Code))
            return int(i);
    return -1;
}

QStringList MainPanelCodes() { return Codes(MainPanelTypes); }
QStringList ExtPanelCodes() { return Codes(ExtPanelTypes); }
int MainTypeIndex(const QString &code) { return IndexOf(MainPanelTypes, code); }
int ExtTypeIndex(const QString &code) { return IndexOf(ExtPanelTypes, code); }

// Known is true only when all three codes are found. A slot whose code is not found keeps its
// default value.
TPanelSet PanelSet(const QString &mainType, const QString &ext1Type, const QString &ext2Type)
{
    TPanelSet s;
    const int m = MainTypeIndex(mainType), e1 = ExtTypeIndex(ext1Type), e2 = ExtTypeIndex(ext2Type);
    s.Known = m >= 0 && e1 >= 0 && e2 >= 0;
    if (m >= 0)
        s.Main = MainPanelTypes[size_t(m)];
    if (e1 >= 0)
        s.Ext1 = ExtPanelTypes[size_t(e1)];
    if (e2 >= 0)
        s.Ext2 = ExtPanelTypes[size_t(e2)];
    return s;
}

TPanelSet PanelSetOf(const QString &panelStr)
{
    // Character 0 holds the panel count that GetPanelStr writes, and it is not read here.
    // "1D08------" gives D08, ---, ---.
    return PanelSet(panelStr.mid(1, 3), panelStr.mid(4, 3), panelStr.mid(7, 3));
}

// The code of button k (from 0) inside an extension panel, counted from the
// panel's first block.
static int ExtCode(const TPanelType &t, int k)
{
    // With two columns, even buttons take codes 0–3 of each block and odd buttons take 4–7. For
    // k=9, r=1 gives 8+0+4=12. A single column uses only codes 4–7, so k=5 gives 8+4+1=13.
    if (t.Columns == 2) {
        const int r = k % 8;
        return 8 * (k / 8) + r / 2 + (r % 2 ? 4 : 0);
    }
    return 8 * (k / 4) + 4 + k % 4;
}

// Button k (from 0) of an extension panel for the code q counted from the
// panel's first block.
static int ExtIndex(const TPanelType &t, int q)
{
    // Inverse of ExtCode: q=12 gives 8+1=9 with two columns, and q=13 gives 4+1=5 with one column.
    const int blk = q / 8, r = q % 8;
    if (t.Columns == 2)
        return 8 * blk + (r < 4 ? 2 * r : 2 * (r - 4) + 1);
    return 4 * blk + r - 4;
}

int BtnIndexToPos(const TPanelSet &p, int n)
{
    const int M = p.Main.Buttons, E1 = p.Ext1.Buttons, E2 = p.Ext2.Buttons;
    // Both lookups return -1 for a number below 1, for a set that is not Known, or when neither
    // the main panel nor extension 1 has buttons.
    if (n < 1 || !p.Known || M + E1 == 0)
        return -1;
    if (n <= M) {
        const int k = n - 1;
        // For a two-column D08, n=3 (k=2) gives 1 and n=4 (k=3) gives 5.
        if (p.Main.Columns == 2)
            return k / 2 + (k % 2 ? 4 : 0);
        return k + 4;
    }
    if (n <= M + E1)
        return ExtCode(p.Ext1, n - M - 1) + (M > 0 ? 8 : 0);
    if (n > M + E1 + E2)
        return -1;
    return ExtCode(p.Ext2, n - M - E1 - 1) + 8 * (p.Main.Blocks + p.Ext1.Blocks);
}

int BtnIndexToPos(const QString &mainType, const QString &ext1Type, const QString &ext2Type, int n)
{
    return BtnIndexToPos(PanelSet(mainType, ext1Type, ext2Type), n);
}

int BtnPosToIndex(const TPanelSet &p, int pos)
{
    const int M = p.Main.Buttons, E1 = p.Ext1.Buttons;
    if (pos < 0 || !p.Known || M + E1 == 0)
        return -1;
    const int mainEnd = 8 * p.Main.Blocks, ext1End = 8 * (p.Main.Blocks + p.Ext1.Blocks);
    if (pos < mainEnd) {
        // Undoes the main-panel mapping and adds 1 back. With two columns, pos=5 gives 2*1+1=3, so
        // button 4.
        const int index = p.Main.Columns == 2 ? (pos < 4 ? 2 * pos : 2 * (pos - 4) + 1) : pos - 4;
        return index + 1;
    }
    if (pos < ext1End)
        return M + ExtIndex(p.Ext1, pos - mainEnd) + 1;
    return M + E1 + ExtIndex(p.Ext2, pos - ext1End) + 1;
}

int BtnPosToIndex(const QString &mainType, const QString &ext1Type, const QString &ext2Type, int p)
{
    return BtnPosToIndex(PanelSet(mainType, ext1Type, ext2Type), p);
}

QString GetPanelStr(const QString &mainType, const QString &ext1Type, const QString &ext2Type)
{
    const QString none = QStringLiteral("---");
    // The leading digit counts the main panel plus each extension that is not "---". Main D08 with
    // extension S12 gives "2D08S12---".
    const int count = 1 + (ext1Type != none ? 1 : 0) + (ext2Type != none ? 1 : 0);
    return QString::number(count) + mainType + ext1Type + ext2Type;
}

QString PanelStrMeaning(const QString &panelStr)
{
    if (panelStr == QLatin1String("0000000000"))
        return QStringLiteral("no panels set (2S04S12--- would be 2 panels: main S04, extension S12)");
    const TPanelSet p = PanelSetOf(panelStr);
    // A string of the wrong length, or one holding an unknown code, is explained only in general
    // terms.
    if (panelStr.size() != 10 || !p.Known)
        return QStringLiteral("panel types this program does not know: buttons go by their positions");
    QStringList parts{QStringLiteral("main %1").arg(QString::fromLatin1(p.Main.Columns > 0 ? p.Main.Code : "none"))};
    QStringList extensions;
    for (const TPanelType *e : {&p.Ext1, &p.Ext2})
        if (e->Columns > 0)
            extensions << QString::fromLatin1(e->Code);
    if (!extensions.isEmpty())
        parts << QStringLiteral("extension%1 %2").arg(extensions.size() > 1 ? QStringLiteral("s") : QString(),
                                                      extensions.join(QStringLiteral(" and ")));
    const int count = 1 + int(extensions.size());
    return QStringLiteral("%1 panel%2: %3; %4 call buttons")
        .arg(count)
        .arg(count > 1 ? QStringLiteral("s") : QString(), parts.join(QStringLiteral(", ")))
        .arg(p.TotalButtons());
}

QSize PanelsPictureSize(const TPanelSet &panels)
{
    int w = PanelPictureWidth;
    if (panels.Ext1.Columns > 0)
        w += PanelPictureWidth;
    if (panels.Ext2.Columns > 0)
        w += PanelPictureWidth;
    return {w, PanelPictureHeight};
}

QSize SmallButtonPictureSize(const TPanelSet &panels)
{
    const QSize large = PanelsPictureSize(panels);
    // The height is fixed at SmallButtonPictureHeight, and the width is scaled to keep the large
    // picture's aspect ratio.
    return {int(std::lround(double(SmallButtonPictureHeight) * large.width() / large.height())), SmallButtonPictureHeight};
}

// The mark of button k (from 0) inside one panel whose left edge is at x0.
static QRect MarkIn(const TPanelType &t, int k, int x0)
{
    // With two columns, even k sits on the left at x0+6 and odd k on the right at x0+24. Each pair
    // of buttons moves 8 up from y 90. A single column gives a wider mark, and each button moves 8
    // up.
    if (t.Columns == 2)
        return QRect(x0 + (k % 2 ? 24 : 6), 90 - 8 * (k / 2), 15, 5);
    return QRect(x0 + 6, 90 - 8 * k, 32, 5);
}

QRect ButtonMarkRect(const TPanelSet &p, int i)
{
    const int M = p.Main.Buttons, E1 = p.Ext1.Buttons, E2 = p.Ext2.Buttons;
    // An index outside the set's buttons gives an empty rectangle.
    if (i < 0 || i >= M + E1 + E2)
        return {};
    if (i < M)
        return MarkIn(p.Main, i, 0);
    if (i < M + E1)
        return MarkIn(p.Ext1, i - M, PanelPictureWidth);
    return MarkIn(p.Ext2, i - M - E1, 2 * PanelPictureWidth);
}

}  // namespace kpl27
