// SPDX-License-Identifier: GPL-3.0-or-later
// The printed result lists: online check, diagnose and trace.

#include "Reports.h"

#include "data/MyADODataSetUnit.h"

namespace kpl27 {

namespace {

// Widths are scaled by the canvas width over their sum, so only their proportions count; the
// columns of each list here sum to 190.
struct TListColumn {
    QString Heading;
    double Width;  // millimetres
    int Align = Qt::AlignLeft | Qt::AlignVCenter;
};

// PictureWidth is taken off the text width when row heights are measured. A picture with no text
// fills the whole cell instead.
struct TListCell {
    TListCell(QString text = QString(), QImage picture = QImage(), double pictureWidth = 0)
        : Text(std::move(text)), Picture(std::move(picture)), PictureWidth(pictureWidth) {}
    QString Text;
    QImage Picture;
    double PictureWidth;  // millimetres; the picture sits left of the text
};

// Padding inside each side of a cell, in the units of the column widths.
constexpr double CellPad = 1.5;

// A column missing from the dataset gives an invalid value, so Text returns an empty string.
QVariant Value(const TMyADODataset &ds, int row, const char *column)
{
    const TField *f = ds.FindField(QString::fromLatin1(column));
    return f ? ds.DisplayValue(row, f->Index()) : QVariant();
}

QString Text(const TMyADODataset &ds, int row, const char *column)
{
    return Value(ds, row, column).toString();
}

QImage Picture(const TMyADODataset &ds, int row, const char *column)
{
    return PictureFromBytes(Value(ds, row, column).toByteArray());
}

// Two decimals, so 5 gives 5.00. An invalid or null value leaves the cell empty.
QString Volts(const QVariant &v)
{
    return v.isValid() && !v.isNull() ? QString::asprintf("%.2f", v.toDouble()) : QString();
}

// An inactive dataset counts as empty, and the list then prints only its title and heading.
int RowCount(const TMyADODataset &ds)
{
    return ds.Active() ? ds.RecordCount() : 0;
}

// A titled, ruled list whose heading row repeats on every page. Rows are at
// least minRow high and grow with wrapped text.
void LayoutList(TReportCanvas &c, const QString &title, const std::vector<TListColumn> &columns, int rows,
                const std::function<std::vector<TListCell>(int)> &cellsOf, double minRow, double textPoints)
{
    const QFont titleFont = TReportCanvas::Font(18, true);
    const QFont headFont = TReportCanvas::Font(textPoints, true);
    const QFont cellFont = TReportCanvas::Font(textPoints);
    // Example: widths summing to 190 on a canvas 180 wide give a scale of about 0.947.
    double total = 0;
    for (const TListColumn &col : columns)
        total += col.Width;
    const double scale = c.Width() / total;

    // The title takes the top 12 units, and the heading starts at 16.
    c.Text(QRectF(0, 0, c.Width(), 12), title, titleFont, Qt::AlignCenter);
    c.Y = 16;

    // The heading row is at least 8 high and as tall as the most wrapped caption plus padding. It
    // is drawn again at the top of each new page.
    auto heading = [&] {
        double headH = 8;
        for (const TListColumn &col : columns)
            headH = std::max(headH, c.TextHeight(col.Width * scale - 2 * CellPad, col.Heading, headFont) + 2 * CellPad);
        double x = 0;
        c.Fill(QRectF(0, c.Y, c.Width(), headH), QColor(225, 225, 225));
        for (const TListColumn &col : columns) {
            const QRectF cell(x, c.Y, col.Width * scale, headH);
            c.Box(cell);
            c.Text(cell.adjusted(CellPad, 0, -CellPad, 0), col.Heading, headFont,
                   Qt::AlignCenter | Qt::TextWordWrap);
            x += cell.width();
        }
        c.Y += headH;
    };
    heading();

    for (int r = 0; r < rows; ++r) {
        const std::vector<TListCell> cells = cellsOf(r);
        // Text is measured at the column width less padding and the picture width. The tallest
        // cell sets the row height, never below minRow.
        double h = minRow;
        for (size_t k = 0; k < columns.size() && k < cells.size(); ++k) {
            const double w = columns[k].Width * scale - 2 * CellPad - cells[k].PictureWidth;
            h = std::max(h, c.TextHeight(w, cells[k].Text, cellFont) + 2 * CellPad);
        }
        // A row that does not fit goes whole to a new page, after a fresh heading.
        if (!c.Fits(h)) {
            c.NewPage();
            heading();
        }
        double x = 0;
        // Boxes are drawn for every column, so a row with fewer cells shows empty boxes.
        for (size_t k = 0; k < columns.size(); ++k) {
            const QRectF cell(x, c.Y, columns[k].Width * scale, h);
            c.Box(cell);
            if (k < cells.size()) {
                const TListCell &v = cells[k];
                QRectF inner = cell.adjusted(CellPad, CellPad, -CellPad, -CellPad);
                if (!v.Picture.isNull()) {
                    // With text, the picture takes PictureWidth and the text starts after it and a
                    // pad. Without text, the picture takes the whole inner width.
                    const double pw = v.Text.isEmpty() ? inner.width() : v.PictureWidth;
                    c.Picture(QRectF(inner.left(), inner.top(), pw, inner.height()), v.Picture);
                    inner.setLeft(inner.left() + pw + CellPad);
                }
                // TextWrapAnywhere lets a long value without spaces break at any character.
                c.Text(inner, v.Text, cellFont, columns[k].Align | Qt::TextWrapAnywhere);
            }
            x += cell.width();
        }
        c.Y += h;
    }
}

}  // namespace

// The document keeps a pointer to the dataset and reads its rows when drawn, so the dataset must
// outlive the document. The Online text follows a picture 10 wide, and the DIP cell is a picture
// alone. Rows are at least 15 high, with text at 10 points.
TReportDocument OnlineCheckReport(const TMyADODataset &RepData_Online)
{
    const TMyADODataset *ds = &RepData_Online;
    return TReportDocument(QStringLiteral("Online Check"), [ds](TReportCanvas &c) {
        const std::vector<TListColumn> columns = {
            {QStringLiteral("User Code"), 26, Qt::AlignCenter},
            {QStringLiteral("RoomNo."), 32},
            {QStringLiteral("Name"), 52},
            {QStringLiteral("Online"), 40},
            {QStringLiteral("FDDip"), 40, Qt::AlignCenter},
        };
        LayoutList(c, QStringLiteral("Online Check"), columns, RowCount(*ds),
                   [ds](int r) {
                       return std::vector<TListCell>{
                           {Text(*ds, r, "Address")},
                           {Text(*ds, r, "RoomNo")},
                           {Text(*ds, r, "Name")},
                           {Text(*ds, r, "Online"), Picture(*ds, r, "OnlineMap"), 10},
                           {QString(), Picture(*ds, r, "DIPMap")},
                       };
                   },
                   15, 10);
    });
}

// Same shape as the online check, with two right-aligned voltage columns and an online picture 9
// wide. Rows are at least 13 high, with text at 9.5 points.
TReportDocument DiagnoseReport(const TMyADODataset &RepData_Diagnose)
{
    const TMyADODataset *ds = &RepData_Diagnose;
    return TReportDocument(QStringLiteral("Diagnose"), [ds](TReportCanvas &c) {
        const std::vector<TListColumn> columns = {
            {QStringLiteral("User Code"), 18, Qt::AlignCenter},
            {QStringLiteral("RoomNo."), 24},
            {QStringLiteral("Name"), 38},
            {QStringLiteral("Online"), 32},
            {QStringLiteral("Working Voltage"), 24, Qt::AlignRight | Qt::AlignVCenter},
            {QStringLiteral("Stadnby Voltage"), 24, Qt::AlignRight | Qt::AlignVCenter},
            {QStringLiteral("Dip"), 30, Qt::AlignCenter},
        };
        LayoutList(c, QStringLiteral("Diagnose"), columns, RowCount(*ds),
                   [ds](int r) {
                       return std::vector<TListCell>{
                           {Text(*ds, r, "Address")},
                           {Text(*ds, r, "RoomNo")},
                           {Text(*ds, r, "Name")},
                           {Text(*ds, r, "Online"), Picture(*ds, r, "OnlineMap"), 9},
                           {Volts(Value(*ds, r, "WorkVoltage"))},
                           {Volts(Value(*ds, r, "StandbyVoltage"))},
                           {QString(), Picture(*ds, r, "DIPMap")},
                       };
                   },
                   13, 9.5);
    });
}

// One row per dataset record, at least 6 high, with text at 8.5 points. The wide last column takes
// the command data.
TReportDocument TraceReport(const TMyADODataset &Query_Trace)
{
    const TMyADODataset *ds = &Query_Trace;
    return TReportDocument(QStringLiteral("Trace"), [ds](TReportCanvas &c) {
        const std::vector<TListColumn> columns = {
            {QStringLiteral("Number"), 17, Qt::AlignRight | Qt::AlignVCenter},
            {QStringLiteral("Time"), 27, Qt::AlignCenter},
            {QStringLiteral("Statu"), 16, Qt::AlignCenter},
            {QStringLiteral("Source"), 16, Qt::AlignCenter},
            {QStringLiteral("Destination"), 23, Qt::AlignCenter},
            {QStringLiteral("Code"), 13, Qt::AlignCenter},
            {QStringLiteral("Command Data"), 78},
        };
        LayoutList(c, QStringLiteral("Trace"), columns, RowCount(*ds),
                   [ds](int r) {
                       // The time prints with milliseconds, for example 09:05:03.120. An invalid
                       // time gives an empty cell.
                       const QTime t = Value(*ds, r, "TraceTime").toTime();
                       return std::vector<TListCell>{
                           {Text(*ds, r, "No")},
                           {t.isValid() ? t.toString(QStringLiteral("hh:mm:ss.zzz")) : QString()},
                           {Text(*ds, r, "TransSucc")},
                           {Text(*ds, r, "SrcAddr")},
                           {Text(*ds, r, "DestAddr")},
                           {Text(*ds, r, "TransCode")},
                           {Text(*ds, r, "TransData")},
                       };
                   },
                   6, 8.5);
    });
}

}  // namespace kpl27
