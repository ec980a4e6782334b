// SPDX-License-Identifier: GPL-3.0-or-later
// The report module: page layout in millimetres, painting on printers and
// PDF writers, and the print preview.

#include "Reports.h"

#include "data/Conversions.h"
#include "data/XmlUtil.h"
#include "ui/UtilityUnit.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QStyle>
#include <QToolBar>

namespace kpl27 {

// ---------------------------------------------------------------------------
// Canvas

TReportCanvas::TReportCanvas(QPaintDevice *measure, QSizeF areaMm) : FMeasure(measure), FArea(areaMm)
{
    // The canvas starts with one empty page, so add() can always append to FPages.back(), and
    // PageCount() is at least 1 even when a layout places nothing.
    FPages.emplace_back();
}

void TReportCanvas::NewPage()
{
    // A new page puts the running position back at its top; items already placed stay on the
    // earlier pages.
    FPages.emplace_back();
    Y = 0;
}

void TReportCanvas::add(TItem item)
{
    // Items always go to the current, last page: breaking pages is the layout's job, using Fits
    // and NewPage.
    FPages.back().push_back(std::move(item));
}

void TReportCanvas::Text(const QRectF &mm, const QString &text, const QFont &font, int flags)
{
    // Empty text places no item at all, so Render has nothing to paint for it.
    if (text.isEmpty())
        return;
    TItem i;
    i.Kind = TItem::Text;
    i.Rect = mm;
    i.Str = text;
    i.TextFont = font;
    i.Flags = flags;
    add(std::move(i));
}

void TReportCanvas::Line(QPointF from, QPointF to, double widthMm)
{
    TItem i;
    i.Kind = TItem::Line;
    // The two points are kept as the rectangle's top-left and bottom-right corners. Render reads
    // them back through left/top and right/bottom, so a line drawn upwards or leftwards keeps its
    // endpoints even though the rectangle has a negative size.
    i.Rect = QRectF(from, to);
    // Pen holds the width in millimetres; Render turns it into device units with the horizontal
    // scale.
    i.Pen = widthMm;
    add(std::move(i));
}

void TReportCanvas::Box(const QRectF &mm, double widthMm)
{
    TItem i;
    i.Kind = TItem::Box;
    i.Rect = mm;
    i.Pen = widthMm;
    add(std::move(i));
}

void TReportCanvas::Fill(const QRectF &mm, const QColor &colour)
{
    TItem i;
    i.Kind = TItem::Fill;
    i.Rect = mm;
    i.Colour = colour;
    add(std::move(i));
}

void TReportCanvas::Picture(const QRectF &mm, const QImage &picture)
{
    // A null picture or an empty target rectangle places nothing.
    if (picture.isNull() || mm.isEmpty())
        return;
    // Keep the proportions: the largest rectangle of the picture's shape
    // that fits, centred.
    QSizeF s = QSizeF(picture.size()).scaled(mm.size(), Qt::KeepAspectRatio);
    TItem i;
    i.Kind = TItem::Picture;
    // For example, a 200×100 picture in a 50×50 mm rectangle scales to 50×25 mm, and centring puts
    // its top 12.5 mm below the rectangle's top.
    i.Rect = QRectF(mm.center() - QPointF(s.width() / 2, s.height() / 2), s);
    i.Image = picture;
    add(std::move(i));
}

double TReportCanvas::TextHeight(double widthMm, const QString &text, const QFont &font) const
{
    if (text.isEmpty())
        return 0;
    // Millimetres become device units through dpi / 25.4, since an inch is 25.4 mm; at 600 dpi one
    // millimetre is about 23.6 units.
    const double sx = FMeasure->logicalDpiX() / 25.4, sy = FMeasure->logicalDpiY() / 25.4;
    const QFontMetricsF fm(font, FMeasure);
    // The width is fixed and the height practically unbounded (1e7 units), so the height of the
    // bounding rectangle is what the wrapped text needs. TextWrapAnywhere may break lines inside a
    // word.
    const QRectF r = fm.boundingRect(QRectF(0, 0, widthMm * sx, 1e7), Qt::TextWrapAnywhere, text);
    return r.height() / sy;
}

QFont TReportCanvas::Font(double points, bool bold)
{
    QFont f(QStringLiteral("Sans Serif"));
    // The style hint lets the font system choose a sans serif family when the named family is not
    // installed.
    f.setStyleHint(QFont::SansSerif);
    // No ligatures: text copied or searched in a PDF reads "Offline", not "O\uFB04ine".
    f.setStyleStrategy(QFont::PreferNoShaping);
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

// ---------------------------------------------------------------------------
// Document

void SetReportPage(QPagedPaintDevice &device)
{
    // The same margin on all four sides, in millimetres; paintRect in Render then gives the area
    // inside these margins.
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(ReportMarginMm, ReportMarginMm, ReportMarginMm, ReportMarginMm),
                                     QPageLayout::Millimeter));
}

int TReportDocument::Render(QPagedPaintDevice &device) const
{
    // A default-constructed document has no layout and renders no pages; SavePdf treats this 0 as
    // a failure.
    if (!FLayout)
        return 0;
    const QRectF area = device.pageLayout().paintRect(QPageLayout::Millimeter);
    TReportCanvas canvas(&device, area.size());
    // The layout runs again on each call, measured against this device's printable area and
    // resolution.
    FLayout(canvas);

    QPainter p;
    // When the painter cannot start on the device, nothing is painted and 0 is returned, even
    // though the layout has already run.
    if (!p.begin(&device))
        return 0;
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const double sx = device.logicalDpiX() / 25.4, sy = device.logicalDpiY() / 25.4;
    auto px = [&](const QRectF &mm) {
        return QRectF(mm.x() * sx, mm.y() * sy, mm.width() * sx, mm.height() * sy);
    };
    const int pageCount = canvas.PageCount();
    const QFont footerFont = TReportCanvas::Font(8);
    for (int n = 0; n < pageCount; ++n) {
        // The device starts out on its first page. newPage is called only between pages, because
        // calling it first would add a blank page.
        if (n > 0)
            device.newPage();
        for (const TReportCanvas::TItem &i : canvas.Pages()[size_t(n)]) {
            switch (i.Kind) {
            case TReportCanvas::TItem::Text:
                p.setPen(Qt::black);
                p.setFont(i.TextFont);
                p.drawText(px(i.Rect), i.Flags, i.Str);
                break;
            case TReportCanvas::TItem::Line:
                // For example, the default 0.25 mm at 600 dpi is about 5.9 units; the minimum of
                // one unit keeps very thin lines visible.
                p.setPen(QPen(Qt::black, std::max(1.0, i.Pen * sx), Qt::SolidLine, Qt::SquareCap));
                p.drawLine(QPointF(i.Rect.left() * sx, i.Rect.top() * sy),
                           QPointF(i.Rect.right() * sx, i.Rect.bottom() * sy));
                break;
            case TReportCanvas::TItem::Box:
                p.setPen(QPen(Qt::black, std::max(1.0, i.Pen * sx)));
                p.setBrush(Qt::NoBrush);
                p.drawRect(px(i.Rect));
                break;
            case TReportCanvas::TItem::Fill:
                p.fillRect(px(i.Rect), i.Colour);
                break;
            case TReportCanvas::TItem::Picture:
                p.drawImage(px(i.Rect), i.Image);
                break;
            }
        }
        // The page number, centred in the footer.
        p.setPen(Qt::black);
        p.setFont(footerFont);
        // The footer band is the last ReportFooterMm of the printable area, below Bottom(). On A4
        // with 10 mm margins the area is 277 mm high, so the footer runs from 269 to 277 mm.
        p.drawText(px(QRectF(0, area.height() - ReportFooterMm, area.width(), ReportFooterMm)),
                   Qt::AlignHCenter | Qt::AlignBottom,
                   QStringLiteral("Page %1 of %2").arg(n + 1).arg(pageCount));
    }
    p.end();
    return pageCount;
}

bool TReportDocument::SavePdf(const QString &fileName) const
{
    // QSaveFile writes to a temporary file and replaces the named file only on commit, so a failed
    // render leaves any earlier file as it was.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    {
        // The writer lives in its own block, so it is destroyed before commit() closes the file.
        QPdfWriter writer(&file);
        // Render derives its millimetre scale from this logical resolution.
        writer.setResolution(600);
        writer.setTitle(FTitle);
        writer.setCreator(QStringLiteral("KPL27-Config"));
        SetReportPage(writer);
        // A render with no pages (no layout, or the painter failed) cancels the save instead of
        // committing an empty PDF.
        if (Render(writer) == 0) {
            file.cancelWriting();
            return false;
        }
    }
    return file.commit();
}

// ---------------------------------------------------------------------------
// Preview

namespace {

void ExportPdf(const TReportDocument &report, QWidget *parent)
{
    Q_UNUSED(parent);
    TFileDialogSpec file;
    file.Title = QStringLiteral("Export to PDF");
    file.Filter = QStringLiteral("PDF File|*.pdf");
    file.DefaultExt = QStringLiteral("pdf");
    file.ConfirmOverwrite = true;
    file.InitialName = report.Title() + QStringLiteral(".pdf");
    // An empty name means the dialog was cancelled.
    const QString name = PromptSaveFileName(file);
    if (name.isEmpty())
        return;
    // The error is thrown out to the caller; the toolbar action runs this inside RunGuarded.
    if (!report.SavePdf(name))
        throw EFileError(QStringLiteral("Cannot write %1").arg(name));
}

void OpenPrintPreview(const TReportDocument &report)
{
    // Render reads the dpi of whichever printer the preview passes, so the resolution only sets
    // how finely the page is measured.
    QPrinter printer(QPrinter::HighResolution);
    SetReportPage(printer);
    printer.setDocName(report.Title());
    QPrintPreviewDialog dialog(&printer, QApplication::activeWindow());
    dialog.setWindowTitle(report.Title());
    // The dialog asks for the pages whenever it needs them, for example after a page setup change,
    // and each request lays the report out afresh. The report is captured by reference; exec()
    // blocks below, so it outlives the dialog.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [&report](QPrinter *target) { report.Render(*target); });
    // Beside print, page setup, zoom and page navigation: export to PDF.
    if (auto *bar = dialog.findChild<QToolBar *>()) {
        bar->addSeparator();
        QAction *pdf = bar->addAction(dialog.style()->standardIcon(QStyle::SP_DialogSaveButton),
                                      QStringLiteral("Export to PDF"));
        // The object name lets findChild reach the action.
        pdf->setObjectName(QStringLiteral("Action_ExportPdf"));
        QObject::connect(pdf, &QAction::triggered, &dialog,
                         [&report, &dialog] { RunGuarded([&] { ExportPdf(report, &dialog); }); });
    }
    dialog.resize(900, 720);
    dialog.exec();
}

TReportPreviewer &Previewer()
{
    // This function-local static is built on first use and shared by the whole program. It stays
    // empty until SetReportPreviewer installs one.
    static TReportPreviewer previewer;
    return previewer;
}

}  // namespace

TReportPreviewer SetReportPreviewer(TReportPreviewer previewer)
{
    // The current previewer is moved out and the new one put in its place.
    TReportPreviewer old = std::move(Previewer());
    Previewer() = std::move(previewer);
    return old;
}

void PreviewReport(const TReportDocument &report)
{
    // A previewer that is set takes over entirely; the print preview window opens only when none
    // is set.
    if (Previewer())
        Previewer()(report);
    else
        OpenPrintPreview(report);
}

QByteArray PictureBytes(const QPixmap &picture)
{
    // A null pixmap gives empty bytes, and PictureFromBytes reads these back as a null image.
    if (picture.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

QImage PictureFromBytes(const QByteArray &bytes)
{
    // Empty bytes give a null image without any attempt to decode; data that QImage cannot read
    // also gives a null image.
    return bytes.isEmpty() ? QImage() : QImage::fromData(bytes);
}

QString TraceTimeText(const QTime &t)
{
    // An invalid time gives an empty string. A valid time keeps whole seconds only, so
    // 14:05:09.250 writes as "14:05:09".
    return t.isValid() ? t.toString(QStringLiteral("hh:mm:ss")) : QString();
}

}  // namespace kpl27
