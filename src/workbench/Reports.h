// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The printed sheets and lists: laid out with QPainter on A4 pages (10 mm
// margins, the page number centred in the footer) and shown in a preview
// from which the installer prints, sets up the page or exports a PDF.
//
// A report is a layout function that places text, rules and pictures in
// millimetres on a TReportCanvas; the canvas breaks pages and the document
// paints them on any paged device (a printer, a PDF writer). The preview is a
// replaceable service, so tests render the very report a button asks for to
// a PDF file instead of opening a window.

#include "data/Conversions.h"
#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTime>

#include <functional>
#include <memory>
#include <vector>

class QPagedPaintDevice;
class QPaintDevice;

namespace kpl27 {

class TDefDeviceWorkFrame;
class TMyADODataset;

constexpr double ReportMarginMm = 10.0;
// Space kept at the bottom of every page for the page number.
constexpr double ReportFooterMm = 8.0;

// Where a layout places its parts. Coordinates are millimetres from the
// top-left corner of the printable area (inside the margins).
class TReportCanvas {
public:
    TReportCanvas(QPaintDevice *measure, QSizeF areaMm);

    // Width of the printable area and the height above the footer.
    double Width() const { return FArea.width(); }
    double Bottom() const { return FArea.height() - ReportFooterMm; }
    // The running position of the layout on the current page.
    double Y = 0;
    // Whether h more millimetres fit below Y on this page.
    bool Fits(double h) const { return Y + h <= Bottom() + 1e-6; }
    void NewPage();
    int PageCount() const { return int(FPages.size()); }

    void Text(const QRectF &mm, const QString &text, const QFont &font, int flags = Qt::AlignLeft | Qt::AlignVCenter);
    void Line(QPointF from, QPointF to, double widthMm = 0.25);
    void Box(const QRectF &mm, double widthMm = 0.25);
    void Fill(const QRectF &mm, const QColor &colour);
    // The picture scaled into mm keeping its proportions, centred there.
    void Picture(const QRectF &mm, const QImage &picture);
    // Height in millimetres that text needs when wrapped into widthMm.
    double TextHeight(double widthMm, const QString &text, const QFont &font) const;

    // Fonts in points, as they print.
    static QFont Font(double points, bool bold = false);

    struct TItem {
        enum TKind { Text, Line, Box, Fill, Picture } Kind = Text;
        QRectF Rect;
        QString Str;
        QFont TextFont;
        int Flags = 0;
        double Pen = 0;
        QColor Colour;
        QImage Image;
    };
    const std::vector<std::vector<TItem>> &Pages() const { return FPages; }

private:
    void add(TItem item);
    QPaintDevice *FMeasure;
    QSizeF FArea;
    std::vector<std::vector<TItem>> FPages;
};

class TReportDocument {
public:
    using TLayout = std::function<void(TReportCanvas &)>;
    TReportDocument() = default;
    TReportDocument(QString title, TLayout layout) : FTitle(std::move(title)), FLayout(std::move(layout)) {}

    const QString &Title() const { return FTitle; }
    bool IsNull() const { return !FLayout; }
    // Lays the report out for the device's page and paints every page.
    // Returns the number of pages.
    int Render(QPagedPaintDevice &device) const;
    // Renders to a PDF file on A4; false when the file cannot be written.
    bool SavePdf(const QString &fileName) const;

private:
    QString FTitle;
    TLayout FLayout;
};

// A4 portrait with 10 mm margins on the device.
void SetReportPage(QPagedPaintDevice &device);

// Shows a report: the program opens its print preview (print, page setup,
// zoom, page navigation, export to PDF); tests put a recorder in its place.
using TReportPreviewer = std::function<void(const TReportDocument &)>;
// Replaces the previewer; returns the one before. An empty one restores the
// print preview window.
TReportPreviewer SetReportPreviewer(TReportPreviewer previewer);
void PreviewReport(const TReportDocument &report);

// The printed lists of the Debug and Trace pages, from their report tables
// (RepData_Online, RepData_Diagnose) and the trace table.
TReportDocument OnlineCheckReport(const TMyADODataset &RepData_Online);
TReportDocument DiagnoseReport(const TMyADODataset &RepData_Diagnose);
TReportDocument TraceReport(const TMyADODataset &Query_Trace);

// The configuration sheet: the pages are collected into the record, the two
// report tables (RepData_DevInfo, RepData_NameList, kept by the frame) are
// filled afresh, and the name-list table is left on its first row.
TReportDocument BuildConfigurationSheet(TDefDeviceWorkFrame &frame);
// "Print" on the NameList page: the sheet in the preview.
void ShowConfigurationSheet(TDefDeviceWorkFrame &frame);

// A picture as the report tables keep it (PNG data; empty for none), and back.
QByteArray PictureBytes(const QPixmap &picture);
QImage PictureFromBytes(const QByteArray &bytes);

// Time of day as the export files write it (the long time format).
QString TraceTimeText(const QTime &t);


}  // namespace kpl27
