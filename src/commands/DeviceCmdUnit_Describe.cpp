// SPDX-License-Identifier: GPL-3.0-or-later
#include "DeviceCmdUnit_Describe.h"

#include "DeviceCmdTable.h"
#include "DeviceCmdUnit.h"
#include "DeviceCmdUnit_Access.h"
#include "DeviceCmdUnit_Param.h"
#include "DeviceCmdUnit_Trace.h"
#include "bus/BusFrame.h"
#include "data/Conversions.h"

#include <QStringList>

namespace kpl27 {

namespace {

constexpr quint8 NoAddress = 161;  // name-list frames that concern no single flat

// Two uppercase hex digits, zero-padded, so 0x0A gives "0A" and 0xC3 gives "C3".
QString Hex2(quint8 b) { return QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper(); }

// A position past the end reads as 0, so the decoders below can read short payloads without their
// own bounds checks; the size tests before them only decide which fields appear.
quint8 At(const QByteArray &d, int pos) { return pos < d.size() ? quint8(d.at(pos)) : 0; }

// A card number: four bytes less 0x30, each as two hexadecimal digits.
QString CardText(const QByteArray &d, int pos) { return DecodeCardNo(d.mid(pos, 4)); }

// A flat address byte: 0x30 + address, flat 32 as 0x30.
QString FlatText(quint8 b)
{
    // The subtraction wraps in eight bits: byte 0x35 gives 5, byte 0x30 gives 0 and is shown as
    // 32, and a byte below 0x30 wraps to a large number (0x2F gives 255).
    const int a = quint8(b - 0x30);
    return QString::number(a == 0 ? 32 : a);
}

// The bytes go through AnsiToUnicode, so the text follows the configured code page.
QString Quoted(const QByteArray &text) { return QStringLiteral("\"%1\"").arg(AnsiToUnicode(text)); }

// Two decimals, so 24.1 prints as "24.10 V".
QString Volts(double v) { return QString::asprintf("%.2f V", v); }

QString Decimal(const QByteArray &d, int pos, int count)
{
    // A field that UnpackDecimal rejects by throwing is shown as "?" with its raw bytes in hex, so
    // one bad field does not stop the rest of the frame from being described.
    try {
        return QString::number(UnpackDecimal(d.mid(pos, count)));
    } catch (const std::exception &) {
        return QStringLiteral("? (%1)").arg(QString::fromLatin1(HexDump(d.mid(pos, count))));
    }
}

// Indexed by the frame-type byte less 0x30, so only '0' to '3' may look it up; FrameTypeText
// guards that range.
const char *const FrameTypeNames[] = {"project name", "block name", "button map", "name entry"};

QString FrameTypeText(quint8 t)
{
    // Any other byte is shown by value, e.g. 0x34 as "type 0x34".
    return t >= 0x30 && t <= 0x33 ? QString::fromLatin1(FrameTypeNames[t - 0x30]) : QStringLiteral("type 0x%1").arg(Hex2(t));
}

// The map string: the call-button position of each flat, then Cancel and Manage.
QString ButtonMapText(const QByteArray &map)
{
    QStringList parts;
    // Index 0 to 31 is flat 1 to 32, index 32 Cancel and any later index Manage; a byte 0xFF means
    // no button and is skipped. Example: byte 0x33 at index 4 reads "flat 5 button 3".
    for (int i = 0; i < map.size(); ++i) {
        const quint8 b = quint8(map.at(i));
        if (b == 0xFF)
            continue;
        const QString who = i < 32 ? QStringLiteral("flat %1").arg(i + 1) : i == 32 ? QStringLiteral("Cancel") : QStringLiteral("Manage");
        parts << QStringLiteral("%1 button %2").arg(who).arg(int(b) - 0x30);
    }
    return parts.isEmpty() ? QStringLiteral("no buttons") : parts.join(QStringLiteral(", "));
}

// Fields keep the order of the Add calls, which is the order DescribeFrame prints them in.
void Add(TDecodedFrame &f, const char *name, const QString &value) { f.Fields.push_back({QString::fromLatin1(name), value}); }

// The sent records of 0xC3 (card numbers) and 0xC4, 0xC7 (card, user code).
void AddCardBatch(TDecodedFrame &f, const QByteArray &d, bool withUserCodes)
{
    // The count byte is a digit offset by 0x30, so '3' announces three records; the records start
    // at byte 2.
    const int count = At(d, 1) - 0x30;
    Add(f, "count", QString::number(count));
    const int width = withUserCodes ? 6 : 4;
    // Stops at the announced count or when the next whole record would pass the end, so a short
    // payload lists fewer cards than its count. With user codes each record is 6 bytes: the second
    // one is bytes 8 to 13, card in 8 to 11, user code in 12 and 13.
    for (int k = 0; k < count && 2 + width * k + width <= d.size(); ++k) {
        const int pos = 2 + width * k;
        Add(f, "card", CardText(d, pos));
        if (withUserCodes)
            Add(f, "user code", DecodeUserCode(At(d, pos + 4), At(d, pos + 5)));
    }
}

// The parameters that 0x30 sends and the 0x31 reply starts with, in their
// order on the wire (RingNum differs in place).
void AddTimings(TDecodedFrame &f, const QByteArray &d)
{
    // Byte 0 is the parameter version; the four two-byte times fill bytes 1 to 8, UnLockTime byte
    // 9, and the three flags bytes 10 to 12, each flag shown less 0x30.
    Add(f, "MonTime", Decimal(d, 1, 2) + QStringLiteral(" s"));
    Add(f, "CamSwitchTime", Decimal(d, 3, 2) + QStringLiteral(" s"));
    Add(f, "WaitTime", Decimal(d, 5, 2) + QStringLiteral(" s"));
    Add(f, "TalkTime", Decimal(d, 7, 2) + QStringLiteral(" s"));
    Add(f, "UnLockTime", Decimal(d, 9, 1) + QStringLiteral(" s"));
    Add(f, "MonSpeak", QString::number(At(d, 10) - 0x30));
    Add(f, "MonUnLock", QString::number(At(d, 11) - 0x30));
    Add(f, "UnLockRelay", QString::number(At(d, 12) - 0x30));
}

// A frame of the name list, written (0x33) or read back (the 0x36 reply,
// whose button map counts only when it is whole).
void AddNameListFrame(TDecodedFrame &f, const QByteArray &d, bool reply)
{
    const quint8 type = At(d, 1);
    Add(f, "frame type", FrameTypeText(type));
    if (type == '0') {
        Add(f, "project name", Quoted(d.mid(2)));
    } else if (type == '1') {
        Add(f, "block name", Quoted(d.mid(2)));
    } else if (type == '2') {
        // The reply's button map needs more than 44 bytes, the same bound TDeviceCmd_36_R uses; a
        // shorter reply adds only the frame type.
        if (reply && d.size() <= 44)
            return;
        // Ten panel bytes at 2 to 11, then the 34-byte map from byte 12.
        Add(f, "panels", Quoted(d.mid(2, 10)));
        Add(f, "button map", ButtonMapText(d.mid(12, 34)));
    } else if (d.size() >= 3 && (type == '3' || !reply)) {
        Add(f, "flat", FlatText(At(d, 2)));
        Add(f, "name entry", Quoted(d.mid(3)));
    }
}

void DecodeToStation(TDecodedFrame &f, quint8 code, const QByteArray &d)
{
    // Codes not listed add no fields, so the frame is described by its command name alone.
    switch (code) {
    case 0x30:
        // Fourteen bytes: the version, nine timing bytes, three flags and RingNum at byte 13.
        if (d.size() < 14)
            break;
        AddTimings(f, d);
        Add(f, "RingNum", QString::number(At(d, 13) - 0x30));
        break;
    case 0x32:
        // The first two bytes are numbers offset by 0x30, printed as two decimal digits, and six
        // bytes of text follow; TDeviceCmd_32_S packs a serial starting "1203" as 0x3C, 0x33,
        // which decode back to "12" and "03".
        if (d.size() >= 9)
            Add(f, "serial",
                QStringLiteral("%1%2%3")
                    .arg(At(d, 1) - 0x30, 2, 10, QLatin1Char('0'))
                    .arg(At(d, 2) - 0x30, 2, 10, QLatin1Char('0'))
                    .arg(QString::fromLatin1(d.mid(3, 6))));
        break;
    case 0x33:
        AddNameListFrame(f, d, false);
        break;
    case 0x36:
        // TDeviceCmd_36_S always sends an address byte, but it names a flat only for name entries.
        Add(f, "frame type", FrameTypeText(At(d, 1)));
        if (At(d, 1) == '3')
            Add(f, "flat", FlatText(At(d, 2)));
        break;
    case 0x95:
    case 0x97:
        // Byte 1 is the flat address byte that TDeviceCmd_95_S and TDeviceCmd_97_S pack as 0x30 +
        // address.
        if (d.size() >= 2)
            Add(f, "flat", FlatText(At(d, 1)));
        break;
    case 0xC1:
        if (d.size() >= 2)
            Add(f, "card frame", QString::number(At(d, 1) - 0x30));
        break;
    case 0xC3:
        AddCardBatch(f, d, false);
        break;
    case 0xC4:
    case 0xC7:
        AddCardBatch(f, d, true);
        break;
    case 0xC5:
    case 0xC6:
        // The card number sits in bytes 1 to 4, hence five bytes.
        if (d.size() >= 5)
            Add(f, "master card", CardText(d, 1));
        break;
    default:
        break;
    }
}

void DecodeFromStation(TDecodedFrame &f, const QByteArray &frame, quint8 code, const QByteArray &d)
{
    switch (code) {
    case 0x31: {
        if (d.size() < 14)
            break;
        AddTimings(f, d);
        // The frame is parsed again so the serial, voltages and RingNum come from TDeviceCmd_31_R,
        // which clears a serial holding non-digits and applies the voltage offsets; if the parse
        // gives another type, only the timings appear. Hardware, software and model text are 15, 8
        // and 10 bytes from byte 13.
        if (const auto r = ParseReplyFrame(frame); auto *p = dynamic_cast<TDeviceCmd_31_R *>(r.get())) {
            Add(f, "hardware version", Quoted(d.mid(13, 15)));
            Add(f, "software version", Quoted(d.mid(28, 8)));
            Add(f, "model", Quoted(d.mid(36, 10)));
            Add(f, "serial", p->Serial());
            // Voltages and RingNum only for parameter version '1' with at least 59 payload bytes.
            if (At(d, 0) == '1' && d.size() >= 59) {
                Add(f, "standby voltage", Volts(p->StandbyVoltage()));
                Add(f, "work voltage", Volts(p->WorkVoltage()));
                Add(f, "RingNum", QString::number(p->RingNum()));
            }
        }
        break;
    }
    case 0x34: {
        QStringList flats;
        // Five bitmap bytes at 1 to 5 carry 7 bits each for entry indices 0 to 34; index i is bit
        // i % 7 of byte 1 + i / 7, and index 0 stands for flat 32. Example: index 9 is bit 2 of
        // byte 2.
        for (int i = 0; i < 35; ++i)
            if (At(d, 1 + i / 7) & (1 << (i % 7)))
                flats << QString::number(i == 0 ? 32 : i);
        Add(f, "flats with names", flats.isEmpty() ? QStringLiteral("none") : flats.join(QLatin1Char(',')));
        break;
    }
    case 0x36:
        AddNameListFrame(f, d, true);
        break;
    case 0x37:
        Add(f, "model", Quoted(d.mid(1, 10)));
        break;
    case 0x91:
        // Needs the result, source, destination and observed-code bytes 1 to 4; the observed code
        // is named from the to-station table, and bytes past 4 are dumped in hex.
        if (d.size() <= 4)
            break;
        Add(f, "transfer", At(d, 1) == 0x30 ? QStringLiteral("ok") : QStringLiteral("failed (0x%1)").arg(Hex2(At(d, 1))));
        Add(f, "source", Hex2(At(d, 2)));
        Add(f, "destination", Hex2(At(d, 3)));
        Add(f, "observed", QStringLiteral("0x%1 %2").arg(Hex2(At(d, 4)), CommandName(At(d, 4), true)));
        if (d.size() > 5)
            Add(f, "observed data", QString::fromLatin1(HexDump(d.mid(5))));
        break;
    case 0x95:
        if (d.size() >= 3) {
            Add(f, "flat", FlatText(At(d, 1)));
            // '0' means online, as TDeviceCmd_95_R reads it.
            Add(f, "online", At(d, 2) == '0' ? QStringLiteral("yes") : QStringLiteral("no"));
        }
        break;
    case 0x96: {
        Add(f, "states", QString::fromLatin1(HexDump(d.mid(1))));
        break;
    }
    case 0x97:
        // Voltages come from TDeviceCmd_97_R, already corrected and rounded to hundredths, and are
        // shown only when it reports the monitor online.
        if (const auto r = ParseReplyFrame(frame); auto *p = dynamic_cast<TDeviceCmd_97_R *>(r.get())) {
            Add(f, "flat", FlatText(At(d, 1)));
            Add(f, "online", p->Online() ? QStringLiteral("yes") : QStringLiteral("no"));
            if (p->Online()) {
                Add(f, "standby voltage", Volts(p->StandByVoltage()));
                Add(f, "work voltage", Volts(p->WorkVoltage()));
            }
        }
        break;
    case 0xC0:
        // Twelve bytes: the flag at 1, the two-byte count at 2 and 3, and the two master cards at
        // 4 to 7 and 8 to 11.
        if (d.size() < 12)
            break;
        Add(f, "access control", At(d, 1) == '1' ? QStringLiteral("yes") : QStringLiteral("no"));
        Add(f, "card count", Decimal(d, 2, 2));
        Add(f, "master card for adding", CardText(d, 4));
        Add(f, "master card for deleting", CardText(d, 8));
        break;
    case 0xC1: {
        Add(f, "card frame", QString::number(At(d, 2) - 0x30));
        // Slots start at byte 3; integer division drops a trailing partial slot, and slots for
        // which DecodeCardSlot gives nothing are skipped.
        const int n = (int(d.size()) - 3) / CardSlotSize;
        for (int k = 0; k < n; ++k)
            if (const auto slot = DecodeCardSlot(d.mid(3 + CardSlotSize * k, CardSlotSize))) {
                Add(f, "card", slot->CardNo);
                Add(f, "user code", slot->UserCode);
            }
        break;
    }
    case 0xC8:
        if (d.size() >= 5) {
            const QString card = CardText(d, 1);
            // The NoCardNo value is shown as "none".
            Add(f, "card", card == QLatin1String(NoCardNo) ? QStringLiteral("none") : card);
        }
        break;
    case 0xB0:
    // These replies get their name only.
    case 0xB1:
        break;
    default:
        // The replies that carry only an outcome character.
        if (const auto r = ParseReplyFrame(frame); d.size() >= 2 && dynamic_cast<TDeviceCmd_Ret *>(r.get()))
            Add(f, "outcome", At(d, 1) == '1' ? QStringLiteral("done") : QStringLiteral("refused (code %1)").arg(Hex2(At(d, 1))));
        break;
    }
}

}  // namespace

// Frames under six bytes give an empty name and no fields; otherwise the direction selects both
// the command-name table and the decoder.
TDecodedFrame DecodeFrame(const QByteArray &frame, bool toStation)
{
    TDecodedFrame f;
    if (frame.size() < 6)
        return f;
    const quint8 code = FrameCode(frame);
    f.Name = CommandName(code, toStation);
    const QByteArray d = FrameData(frame);
    if (toStation)
        DecodeToStation(f, code, d);
    else
        DecodeFromStation(f, frame, code, d);
    return f;
}

QString DescribeFrame(const QByteArray &frame, bool toStation)
{
    const TDecodedFrame f = DecodeFrame(frame, toStation);
    QStringList parts;
    for (const TFrameField &field : f.Fields)
        parts << field.Name + QLatin1Char(' ') + field.Value;
    return parts.isEmpty() ? f.Name : f.Name + QStringLiteral(": ") + parts.join(QStringLiteral(", "));
}

QString DescribeWire(const QByteArray &bytes, bool toStation)
{
    // A single byte is matched against the link probe and its answer before any frame is looked
    // for.
    if (bytes.size() == 1 && quint8(bytes.at(0)) == LinkProbe)
        return QStringLiteral("link probe");
    if (bytes.size() == 1 && quint8(bytes.at(0)) == LinkAnswer)
        return QStringLiteral("link answer");
    // Everything before the first STX is dropped and reported as a noise prefix; no STX at all
    // means the whole chunk is noise.
    const int stx = bytes.indexOf(char(STX));
    if (stx < 0)
        return QStringLiteral("noise");
    const QByteArray raw = bytes.mid(stx);
    // Only frames from the station carry doubled bytes, so only they are unstuffed before the
    // check.
    const QByteArray frame = toStation ? raw : UnstuffReceived(raw);
    bool ok = false;
    try {
        // A check that throws counts as a broken frame, the same as one that fails.
        ok = CheckFrame(frame);
    } catch (const std::exception &) {
    }
    if (!ok)
        return QStringLiteral("broken frame");
    return (stx > 0 ? QStringLiteral("noise, then ") : QString()) + DescribeFrame(frame, toStation);
}

}  // namespace kpl27
