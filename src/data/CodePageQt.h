// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace kpl27 {

// The code pages Qt converts itself (all of them where Qt has ICU, the
// Unicode ones and Latin-1 everywhere), with the same reports as CodePage.h.
bool QtCodePageKnown(const QByteArray &name);
QString QtDecodeCodePage(const QByteArray &name, const QByteArray &bytes, bool *valid);
QByteArray QtEncodeCodePage(const QByteArray &name, const QString &text, bool *lossless);

}  // namespace kpl27
