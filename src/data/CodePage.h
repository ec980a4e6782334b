// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace kpl27 {

// The 8-bit code pages the door station keeps its names in, and that text
// and XML files declare ("windows-1252", "GBK", "windows-1251", "Big5",
// "Shift_JIS", "KOI8-R", "ISO-8859-5", ...), named as in a file's
// encoding="..." declaration, case-insensitive. One unit per platform:
// Qt's converters where Qt knows them, the system's own where it does not.

// Whether this system can convert text in the named code page.
bool CodePageKnown(const QByteArray &name);

// bytes read in the named code page. A byte sequence the code page does not
// define comes out as U+FFFD and clears *valid; an unknown name gives an
// empty text and clears *valid.
QString DecodeCodePage(const QByteArray &name, const QByteArray &bytes, bool *valid = nullptr);

// text written in the named code page. A character the code page cannot hold
// is written as a substitute (never a look-alike) and clears *lossless; an
// unknown name gives no bytes and clears *lossless.
QByteArray EncodeCodePage(const QByteArray &name, const QString &text, bool *lossless = nullptr);

}  // namespace kpl27
