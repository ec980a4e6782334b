// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Card lists and name lists as a spreadsheet's CSV: UTF-8 with or without
// its byte-order mark, a header line naming the columns, fields separated by
// ";" or "," as the header line shows, quotes as RFC 4180 has them (a field
// in double quotes may hold the separator, line breaks and "" for a quote).
//
// A file is read and checked whole: a row that does not fit is reported
// with its line number, and then nothing is taken from the file. Rows whose
// fields are all empty (a spreadsheet's ";;") are left out.
//
// A text field that begins with "=", "+", "-" or "@" is written with a "'"
// before it, so that no spreadsheet takes a resident's name for a formula;
// reading takes that "'" away again (a field that begins with "'" is
// written with one more, so that it too reads back as it was).

#include "ListRules.h"
#include "SiteFile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace kpl27 {

struct TCsvRecord {
    int Line = 0;  // where the record begins, from 1
    QStringList Fields;
};

struct TCsvTable {
    QChar Separator = u',';
    TCsvRecord Header;
    std::vector<TCsvRecord> Rows;  // blank lines and rows of empty fields left out
};

// Throws ESiteFileError ("FILE:LINE: reason") for text that is not UTF-8 or
// a quote that does not close.
TCsvTable ParseCsv(const QByteArray &bytes, const QString &fileName);
// UTF-8 with a byte-order mark (so that a spreadsheet takes it as UTF-8),
// CR LF line ends, fields quoted where they need it.
QByteArray CsvText(const QStringList &header, const std::vector<QStringList> &rows, QChar separator = u',');

// Whether a file chosen in a dialog is a spreadsheet's CSV (by its name).
bool IsCsvFileName(const QString &fileName);

// "Card No.", "User Code" (a file without either column is refused, naming
// both). A card number of fewer than 8 digits (a spreadsheet drops leading
// zeros) is taken with its zeros; an empty user code is 00. Throws
// ESiteFileError with every row that does not fit, or EFileError when the
// file cannot be read.
std::vector<TSiteCard> ReadCardsCsv(const QString &fileName);
void WriteCardsCsv(const QString &fileName, const std::vector<TSiteCard> &cards);

// What an import asks or tells about before it takes a name list.
struct TNameListCsvNotes {
    // A row holding characters the code page cannot carry, one line each:
    // "FILE:LINE: The door station's code page windows-1252 cannot carry: Ж
    // (User Code 05)".
    QStringList Uncarried;
};

// "User Code", "Room No.", "Name"; a row with neither room number nor name
// is an empty flat and left out. Without notes, characters the code page
// cannot carry are faults like any other; with notes they are listed there
// and the rows come back as the file has them (every other rule is checked
// as if they were "?").
std::vector<TSiteNameRow> ReadNameListCsv(const QString &fileName, TNameListCsvNotes *notes = nullptr);
void WriteNameListCsv(const QString &fileName, const std::vector<TSiteNameRow> &rows);

// Room numbers that a spreadsheet seems to have shortened ("0103" saved as
// "103"): one that the list it replaces (before) holds for the same flat
// with zeros in front, and one of digits alone that is shorter than a room
// number of the same rows that begins with "0". One line each, naming the
// flat.
QStringList ShortenedRoomNos(const std::vector<TSiteNameRow> &rows, const QList<TNameRow> &before = {});

}  // namespace kpl27
