// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the parts of the site file share among themselves (the model in
// SiteFile.cpp, the rules in SiteFileRules.cpp, the YAML/JSON text in
// SiteFileText.cpp, the comparison in SiteFileCompare.cpp). Callers use
// SiteFile.h.

#include "PanelLayout.h"
#include "SiteFile.h"

#include <QString>
#include <QStringList>

#include <array>
#include <vector>

namespace kpl27::site {

inline const QString NoCard = QStringLiteral("00000000");

inline QString TwoDigits(int v)
{
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

// Where each part of a file stood, for the faults; 0 where unknown.
struct TSiteLines {
    int Model = 0, CodePage = 0;
    std::array<int, SiteParameterCount> Parameters{};
    int ProjectName = 0, BlockName = 0, Panels = 0, Cancel = 0, Manage = 0, MCardAdd = 0, MCardDel = 0;
    std::vector<int> Names, Cards;
};

struct TFault {
    int Line;
    QString Reason;
};

inline int LineAt(const std::vector<int> &lines, size_t i)
{
    return i < lines.size() ? lines[i] : 0;
}

// The position of call button n on the panels, -1 when n is none or not on them.
int PositionOf(const TPanelSet &panels, int button);

// The first control character of text (a C0 control such as NUL, a line
// break or a tab, or DEL), -1 when it has none.
int ControlCharAt(const QString &text);
// text with its control characters written as escapes ("\n", "\0",
// "\x1B"), so that a message shows them and a terminal is not steered by them.
QString VisibleText(const QString &text);

// Every rule a site must keep; faults in the order of the file.
std::vector<TFault> Check(const TSiteConfig &s, const TSiteLines &at);

// "FILE:LINE: reason" (or "FILE: reason" without a line, or the reason
// alone without a file), sorted by line.
QStringList FaultTexts(const QString &fileName, std::vector<TFault> faults);

}  // namespace kpl27::site
