// SPDX-License-Identifier: GPL-3.0-or-later
#include "PageLook.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPalette>
#include <QTableView>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace kpl27 {

namespace {

// The room a cell gives its text besides the text itself: the style's
// margins on both sides and the grid line.
int CellTextWidth(const QTableView *grid, const QString &text)
{
    // With a focus-frame margin of 2 pixels, margin is 3, so a text 50 pixels wide asks for 50 + 6
    // + 2 = 58 pixels.
    const int margin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
    return grid->fontMetrics().horizontalAdvance(text) + 2 * margin + 2;
}

// The stretch column takes the room the others leave, but never less than
// its caption needs: in a window too narrow for all of it, the grid scrolls
// sideways instead of cutting the caption.
class TStretchKeeper : public QObject {
public:
    // Owned by the grid. Viewport resizes adjust at once, and resizes of the other columns adjust
    // on the next event-loop turn. The stretch column's own resizes are ignored, since Adjust
    // resizes that column and would call itself back.
    TStretchKeeper(QTableView *grid, int column)
        : QObject(grid), FGrid(grid), FViewport(grid->viewport()), FColumn(column)
    {
        FViewport->installEventFilter(this);
        connect(grid->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int logical) {
            if (logical != FColumn)
                Soon();
        });
    }
    // Called when the sizing is applied again. Waiting for the event loop lets the columns after
    // this one take their new sizes first.
    void SetColumn(int column)
    {
        FColumn = column;
        Soon();
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == FViewport && event->type() == QEvent::Resize)
            Adjust();
        return QObject::eventFilter(watched, event);
    }

private:
    // A burst of resizes queues one Adjust, because FPending stays set until it runs. With this
    // object as its context, the timer goes with it.
    void Soon()
    {
        if (FPending)
            return;
        FPending = true;
        QTimer::singleShot(0, this, [this] {
            FPending = false;
            Adjust();
        });
    }
    // Example: viewport 600, other visible columns 450, caption hint 120. That leaves 150, so the
    // column stretches. At 500 only 50 is left, so it turns Interactive at 120 and the grid
    // scrolls sideways. Modes and sizes are only set when they differ.
    void Adjust()
    {
        QHeaderView *header = FGrid->horizontalHeader();
        if (FColumn < 0 || FColumn >= header->count() || header->isSectionHidden(FColumn))
            return;
        int others = 0;
        for (int c = 0; c < header->count(); ++c)
            if (c != FColumn && !header->isSectionHidden(c))
                others += header->sectionSize(c);
        const int need = header->sectionSizeHint(FColumn);
        if (FGrid->viewport()->width() - others >= need) {
            if (header->sectionResizeMode(FColumn) != QHeaderView::Stretch)
                header->setSectionResizeMode(FColumn, QHeaderView::Stretch);
        } else {
            if (header->sectionResizeMode(FColumn) != QHeaderView::Interactive)
                header->setSectionResizeMode(FColumn, QHeaderView::Interactive);
            if (header->sectionSize(FColumn) != need)
                header->resizeSection(FColumn, need);
        }
    }

    QTableView *FGrid;
    QWidget *FViewport;
    int FColumn;
    bool FPending = false;
};

// Runs again on each model reset. Only stretchColumn stretches, and the minimum section size drops
// to at most 24 so narrow picture columns are not held wider. The one TStretchKeeper of a grid is
// reused for the new column.
void ApplyColumnSizes(QTableView *grid, int stretchColumn, const QStringList &samples)
{
    QHeaderView *header = grid->horizontalHeader();
    const int count = header->count();
    if (count == 0)
        return;
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(std::min(header->minimumSectionSize(), 24));
    for (int c = 0; c < count; ++c) {
        if (c == stretchColumn) {
            header->setSectionResizeMode(c, QHeaderView::Stretch);
            TStretchKeeper *keeper = nullptr;
            for (QObject *child : grid->children())
                if ((keeper = dynamic_cast<TStretchKeeper *>(child)))
                    break;
            if (keeper)
                keeper->SetColumn(c);
            else
                new TStretchKeeper(grid, c);
            continue;
        }
        const QString sample = c < samples.size() ? samples.at(c) : QString();
        // Without samples, the other columns follow their values. With samples, a column is
        // Interactive at the wider of its caption hint and its sample; an empty sample leaves the
        // caption width.
        if (samples.isEmpty()) {
            // The values decide (the grids that do this hold few rows).
            header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
            continue;
        }
        header->setSectionResizeMode(c, QHeaderView::Interactive);
        int width = header->sectionSizeHint(c);
        if (!sample.isEmpty())
            width = std::max(width, CellTextWidth(grid, sample));
        header->resizeSection(c, width);
    }
}

// Each channel is scaled to 0..1 and linearised, then weighted, so white gives 0.2126 + 0.7152 +
// 0.0722 = 1 and black gives 0.
double Luminance(const QColor &c)
{
    auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = c.toRgb();
    return 0.2126 * channel(rgb.red()) + 0.7152 * channel(rgb.green()) + 0.0722 * channel(rgb.blue());
}

// Good and Bad start from a fixed green and red. Every tone then passes through ReadableOn against
// the palette's window colour.
QColor ToneColor(TTextTone tone, const QPalette &palette)
{
    const QColor background = palette.color(QPalette::Window);
    switch (tone) {
    case TTextTone::Good: return ReadableOn(QColor(0, 140, 60), background);
    case TTextTone::Bad: return ReadableOn(QColor(200, 40, 40), background);
    case TTextTone::Secondary: break;
    }
    // Between the text and its background, nearer the text.
    const QColor text = palette.color(QPalette::WindowText);
    // The mix is 72 % text and 28 % background: black text on white gives about 0.28 per channel,
    // a dark grey near 71 of 255.
    const QColor mixed = QColor::fromRgbF(text.redF() * 0.72f + background.redF() * 0.28f,
                                          text.greenF() * 0.72f + background.greenF() * 0.28f,
                                          text.blueF() * 0.72f + background.blueF() * 0.28f);
    return ReadableOn(mixed, background);
}

// Keeps a label's tone when the palette changes (a dark theme switched on
// while the program runs).
class TToneKeeper : public QObject {
public:
    TToneKeeper(QLabel *label, TTextTone tone) : QObject(label), FLabel(label), FTone(tone)
    {
        label->installEventFilter(this);
        Apply();
    }

    // FApplying stops the PaletteChange sent by Apply's own setPalette from running Apply again.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == FLabel && !FApplying
            && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange))
            Apply();
        return QObject::eventFilter(watched, event);
    }

private:
    // The background comes from the parent's palette, because the label's own palette carries the
    // colour set here. A colour that is already right sets nothing.
    void Apply()
    {
        const QPalette inherited = FLabel->parentWidget() ? FLabel->parentWidget()->palette() : FLabel->palette();
        const QColor colour = ToneColor(FTone, inherited);
        QPalette pal = FLabel->palette();
        if (pal.color(QPalette::WindowText) == colour)
            return;
        FApplying = true;
        pal.setColor(QPalette::WindowText, colour);
        FLabel->setPalette(pal);
        FApplying = false;
    }

    QLabel *FLabel;
    TTextTone FTone;
    bool FApplying = false;
};

// Runs its callback once on creation, so the caller's first state is set, then on every
// EnabledChange of the control it is parented to.
class TEnabledWatch : public QObject {
public:
    TEnabledWatch(QWidget *control, std::function<void()> changed) : QObject(control), FChanged(std::move(changed))
    {
        control->installEventFilter(this);
        FChanged();
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::EnabledChange && watched == parent())
            FChanged();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> FChanged;
};

const char *const RefitPending = "kpl27RefitPending";

// Values change row by row (a poll, typing): one refit once they settle.
void RefitSoon(QTableView *grid)
{
    // Signals in one event-loop turn give one RefitColumns. With the grid as the timer's context,
    // a destroyed grid gets no call.
    if (grid->property(RefitPending).toBool())
        return;
    grid->setProperty(RefitPending, true);
    QTimer::singleShot(0, grid, [grid] {
        grid->setProperty(RefitPending, false);
        RefitColumns(grid);
    });
}

}  // namespace

// Each call adds connections, so it belongs once per grid. They go to the grid's current model,
// with stretchColumn and samples captured by value.
void FitColumnsToText(QTableView *grid, int stretchColumn, const QStringList &samples)
{
    ApplyColumnSizes(grid, stretchColumn, samples);
    QAbstractItemModel *model = grid->model();
    // A rebuilt table comes with new columns.
    QObject::connect(model, &QAbstractItemModel::modelReset, grid,
                     [grid, stretchColumn, samples] { ApplyColumnSizes(grid, stretchColumn, samples); });
    if (!samples.isEmpty())
        return;
    QObject::connect(model, &QAbstractItemModel::dataChanged, grid, [grid] { RefitSoon(grid); });
    QObject::connect(model, &QAbstractItemModel::rowsInserted, grid, [grid] { RefitSoon(grid); });
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, grid, [grid] { RefitSoon(grid); });
}

void RefitColumns(QTableView *grid)
{
    QHeaderView *header = grid->horizontalHeader();
    for (int c = 0; c < header->count(); ++c)
        if (header->sectionResizeMode(c) == QHeaderView::ResizeToContents && !header->isSectionHidden(c))
            grid->resizeColumnToContents(c);
}

void OnEnabledChange(QWidget *control, std::function<void()> changed)
{
    new TEnabledWatch(control, std::move(changed));
}

// Example: a font 16 pixels high gives text rows of 24; pictures 32 high give max(34, 24) = 34.
// The minimum is lowered so that smaller rows are allowed.
void FitRowsTo(QTableView *grid, int pictureHeight)
{
    QHeaderView *rows = grid->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    // The style puts two pixels round a picture; text gets its line height
    // and room for an editor's frame.
    const int textHeight = grid->fontMetrics().height() + 8;
    const int height = pictureHeight > 0 ? std::max(pictureHeight + 2, textHeight) : textHeight;
    rows->setMinimumSectionSize(std::min(rows->minimumSectionSize(), height));
    rows->setDefaultSectionSize(height);
}

// The result is the same in either order. White and black give (1 + 0.05) / (0 + 0.05) = 21; equal
// colours give 1.
double ContrastRatio(const QColor &a, const QColor &b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A background with luminance under 0.18 is dark, so the colour is lightened; on any other
// background it is darkened. Each step moves lightness by 8, for at most 40 steps. Once lightness
// reaches 0 or 255, the result can stay below 4.5:1.
QColor ReadableOn(const QColor &wanted, const QColor &background)
{
    const bool darkBackground = Luminance(background) < 0.18;
    QColor c = wanted.toHsl();
    for (int step = 0; step < 40 && ContrastRatio(c, background) < 4.5; ++step) {
        const int l = c.lightness();
        c.setHsl(c.hslHue(), c.hslSaturation(), std::clamp(darkBackground ? l + 8 : l - 8, 0, 255));
    }
    return c.toRgb();
}

void SetTextTone(QLabel *label, TTextTone tone)
{
    new TToneKeeper(label, tone);
}

}  // namespace kpl27
