// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QByteArray>
#include <QString>

// "02 37 30" -> the three bytes. Test vectors are written this way, by hand.
inline QByteArray Hex(const char *spaced)
{
    return QByteArray::fromHex(QByteArray(spaced).replace(' ', ""));
}

inline QString HexOf(const QByteArray &b)
{
    return QString::fromLatin1(b.toHex(' ').toUpper());
}
