// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The name-list text file: one line per flat in address order, the room
// number, one blank, the name. Export writes 8-bit text in the configured
// code page; import also takes Unicode text that begins with a byte-order
// mark.

#include <QByteArray>
#include <QList>
#include <QString>

namespace kpl27 {

struct TNameListLine {
    QString RoomNo;
    QString Name;
};

// The first 32 lines of an imported file, each split at its first blank
// (a line without one is all name). A line longer than 20 characters is cut
// to 20, or to 21 when it holds a blank.
QList<TNameListLine> ParseNameListText(const QByteArray &bytes);

}  // namespace kpl27
