// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the pages look on today's desktops: grids whose columns show their
// header and their values, and text colours that stay readable on a light
// and a dark palette.

#include <QColor>
#include <QStringList>

#include <functional>

class QLabel;
class QPalette;
class QTableView;
class QWidget;

namespace kpl27 {

// Columns sized to their header and content; the stretch column (-1 for
// none) takes the room that is left, so nothing hides behind the scroll bar.
// A picture column fits its picture through its content. samples, by
// column, are texts a column must hold before any row is there (an empty
// string for none); with samples the widths stay put as rows arrive, which
// suits a grid that fills continuously. The sizing follows the model when it
// is reset, and without samples also its values as they change.
void FitColumnsToText(QTableView *grid, int stretchColumn, const QStringList &samples = {});
// Sizes the columns that follow their values again (the pictures of a
// column changed).
void RefitColumns(QTableView *grid);
// Rows as tall as the pictures of the grid need (pictureHeight), or as one
// line of text when it has none (0).
void FitRowsTo(QTableView *grid, int pictureHeight);

// The contrast ratio of two colours (1 to 21), as accessibility guides
// measure it; 4.5 is what body text needs.
double ContrastRatio(const QColor &a, const QColor &b);
// wanted, made lighter or darker until it reads on background (4.5:1).
QColor ReadableOn(const QColor &wanted, const QColor &background);

// The tone a label's text keeps on any palette: a state colour (green for a
// linked station, red for none) or the quieter tone of help texts. The
// label follows palette changes while it lives.
enum class TTextTone { Good, Bad, Secondary };
void SetTextTone(QLabel *label, TTextTone tone);

// Runs changed whenever control is enabled or disabled (a disabled button
// says why in its tooltip).
void OnEnabledChange(QWidget *control, std::function<void()> changed);

}  // namespace kpl27
