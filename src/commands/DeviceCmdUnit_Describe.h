// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Frames in words: the command's name and its fields, for the support log,
// kpl27ctl monitor and the Trace page. The names come from the command
// table, which the Wireshark dissector (contrib/wireshark/kpl27.lua) follows.

#include "DeviceCmdTable.h"  // CommandName

#include <QByteArray>
#include <QString>

#include <vector>

namespace kpl27 {

struct TFrameField {
    QString Name;
    QString Value;  // with its unit where it has one ("30 s", "24.10 V")
};

struct TDecodedFrame {
    QString Name;  // "read cards", "acknowledgement from the station"
    std::vector<TFrameField> Fields;
};

// The fields of a valid, unstuffed frame. A payload shorter than its layout
// gives the fields it holds.
TDecodedFrame DecodeFrame(const QByteArray &frame, bool toStation);
// "name: field value, field value, ..." (the name alone without fields).
QString DescribeFrame(const QByteArray &frame, bool toStation);
// Bytes as they passed on the wire: a probe or its answer, a frame (doubled
// bytes of the station's undone), noise, or a broken frame.
QString DescribeWire(const QByteArray &bytes, bool toStation);

}  // namespace kpl27
