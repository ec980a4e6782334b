// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Card lists and name lists as a spreadsheet's CSV: UTF-8 with or without
// its byte-order mark, a header line naming the columns, fields separated by
// ";" or "," as the header line shows, quotes as RFC 4180 has them (a field
// in double quotes may hold the separator, line breaks and "" for a quote).
//
// A file is read and checked whole: a row that does not fit is reported
// with its line number, and then nothing is taken from the file.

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
    std::vector<TCsvRecord> Rows;  // blank lines left out
};

// Throws ESiteFileError ("FILE:LINE: reason") for text that is not UTF-8 or
// a quote that does not close.
TCsvTable ParseCsv(const QByteArray &bytes, const QString &fileName);
// UTF-8 with a byte-order mark (so that a spreadsheet takes it as UTF-8),
// CR LF line ends, fields quoted where they need it.
QByteArray CsvText(const QStringList &header, const std::vector<QStringList> &rows, QChar separator = u',');

// Whether a file chosen in a dialog is a spreadsheet's CSV (by its name).
bool IsCsvFileName(const QString &fileName);

// "Card No.", "User Code". A card number of fewer than 8 digits (a
// spreadsheet drops leading zeros) is taken with its zeros; an empty user
// code is 00. Throws ESiteFileError with every row that does not fit, or
// EFileError when the file cannot be read.
std::vector<TSiteCard> ReadCardsCsv(const QString &fileName);
void WriteCardsCsv(const QString &fileName, const std::vector<TSiteCard> &cards);

// "User Code", "Room No.", "Name".
std::vector<TSiteNameRow> ReadNameListCsv(const QString &fileName);
void WriteNameListCsv(const QString &fileName, const std::vector<TSiteNameRow> &rows);

}  // namespace kpl27
