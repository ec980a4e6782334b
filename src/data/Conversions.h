// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small conversions shared across the program: the 8-bit "ANSI" text of
// payloads and export files, and a few number formats.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kpl27 {

// The code page of 8-bit payload text. On Windows this is the system ANSI
// code page; here it is a setting (Config.xml's CodePage), by default chosen
// from the locale the way Windows would choose it.
QByteArray DefaultAnsiCodePage();
QByteArray DefaultAnsiCodePageFor(const QString &localeName);
QByteArray AnsiCodePage();
// Returns false (and keeps the current one) for a name the converter does not know.
bool SetAnsiCodePage(const QByteArray &name);

QString AnsiToUnicode(const QByteArray &text);
QByteArray UnicodeToAnsi(const QString &text);
// The text in the code page, cut to at most maxBytes without splitting a
// multi-byte character.
QByteArray UnicodeToAnsiCut(const QString &text, int maxBytes);

// The result exports: lines written in the ANSI code page, each ended by
// CR LF, replacing the file. EFileError when it cannot be written.
void SaveTextLines(const QString &fileName, const QStringList &lines);

// v in decimal, left-padded with "0" to at least w characters ("-1" stays "-1").
QString ZeroPadInt(qint64 v, int w);
// x rounded to n decimals, a tie going away from zero.
double RoundFloat(double x, int n);

}  // namespace kpl27
