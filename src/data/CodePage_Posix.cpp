// SPDX-License-Identifier: GPL-3.0-or-later
#include "CodePage.h"

#include "CodePageQt.h"

namespace kpl27 {

// Debian's Qt has ICU: it converts every code page the station may use.

bool CodePageKnown(const QByteArray &name) { return QtCodePageKnown(name); }

QString DecodeCodePage(const QByteArray &name, const QByteArray &bytes, bool *valid)
{
    return QtDecodeCodePage(name, bytes, valid);
}

QByteArray EncodeCodePage(const QByteArray &name, const QString &text, bool *lossless)
{
    return QtEncodeCodePage(name, text, lossless);
}

}  // namespace kpl27
