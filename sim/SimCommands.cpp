// SPDX-License-Identifier: GPL-3.0-or-later
#include "SimCommands.h"

#include <algorithm>
#include <iterator>

namespace kpl27 {

namespace {

// One command as it reaches its handler.
struct TSimCall {
    // S, D and Reply are bound for one call only: handlers write the device state and the reply in
    // place. Code lets one handler serve two codes, as SetMasterCard does for 0xC5 and 0xC6.
    TSimDeviceState &S;
    const QByteArray &D;  // the frame's data
    QByteArray &Reply;
    quint8 Code;
    // The data byte at pos, 0 past the end.
    quint8 Byte(int pos) const { return pos < D.size() ? quint8(D.at(pos)) : 0; }
    // An outcome reply: "0" and the SuccCode.
    bool Outcome(bool ok)
    {
        // Always returns true, so the outcome goes back even when ok is false: a failed command
        // answers "00" and a done one answers "01".
        Reply = QByteArray("0") + (ok ? "1" : "0");
        return true;
    }
};

// True when a reply goes back (its data in the call's Reply).
using TSimHandler = bool (*)(TSimCall &);

// Cuts text to width and then pads it with spaces. "AB" at width 4 gives "AB  ", and an 8-byte
// text at width 4 keeps only its first 4 bytes.
QByteArray Padded(const QByteArray &text, int width)
{
    QByteArray t = text.left(width);
    t.append(QByteArray(width - t.size(), ' '));
    return t;
}

// The byte carries the flat number plus 0x30, and 0x30 itself stands for flat 32: 0x35 gives 5,
// 0x30 gives 32. The quint8 cast turns a byte below 0x30 into 208 or more, which callers reject by
// comparing with MonitorCount.
int FlatOfAddrByte(quint8 b)
{
    const int a = quint8(b - 0x30);
    return a == 0 ? 32 : a;
}

// Both free markers keep FF at byte 4 and FF or FE at byte 5, which is exactly what SimSlotFree
// tests.
const QByteArray EmptySlot(6, char(0xFF));
const QByteArray NoCard("\x46\xA7\xA2\x45", 4);  // 16777215
QByteArray DeletedSlot() { return QByteArray("\xFF\xFF\xFF\xFF\xFF\xFE", 6); }

// ---- parameters and identity ----

bool SetParameters(TSimCall &c)  // 0x30
{
    // Byte 0 is skipped. Bytes 1–9 hold five BCD times, two bytes each except the unlock time's
    // one byte, and bytes 10–13 hold four flags as digits plus 0x30. A frame shorter than 14
    // bytes, or one whose times are not BCD, changes nothing.
    const QByteArray &d = c.D;
    if (d.size() < 14)
        return false;
    qint64 v[5];
    if (!SimUnBcd(d.mid(1, 2), v[0]) || !SimUnBcd(d.mid(3, 2), v[1]) || !SimUnBcd(d.mid(5, 2), v[2])
        || !SimUnBcd(d.mid(7, 2), v[3]) || !SimUnBcd(d.mid(9, 1), v[4]))
        return false;
    TSimDeviceState &s = c.S;
    s.MonTime = int(v[0]);
    s.CameraSwitchTime = int(v[1]);
    s.WaitTime = int(v[2]);
    s.TalkTime = int(v[3]);
    s.UnlockTime = int(v[4]);
    // The flag bytes are stored as they come, minus 0x30, without a range check.
    s.MonSpeak = c.Byte(10) - 0x30;
    s.MonUnLock = c.Byte(11) - 0x30;
    s.UnlockRelay = c.Byte(12) - 0x30;
    s.RingNum = c.Byte(13) - 0x30;
    // No data reply goes back; the station only acknowledges.
    return false;
}

bool ReadParameters(TSimCall &c)  // 0x31: parameters, versions, model, serial number, voltages
{
    const TSimDeviceState &s = c.S;
    QByteArray &reply = c.Reply;
    // Layout: "1", the five times in BCD, three flag digits, then the hardware version (15 bytes),
    // software version (8) and model (10), each padded with spaces, then the serial, the two
    // voltages and the ring count.
    reply = "1";
    reply += SimBcd(s.MonTime, 2) + SimBcd(s.CameraSwitchTime, 2) + SimBcd(s.WaitTime, 2) + SimBcd(s.TalkTime, 2)
        + SimBcd(s.UnlockTime, 1);
    reply += char(0x30 + s.MonSpeak);
    reply += char(0x30 + s.MonUnLock);
    reply += char(0x30 + s.UnlockRelay);
    reply += Padded(s.HDVersion, 15) + Padded(s.SoftVersion, 8) + Padded(s.Model, 10);
    // The serial is taken as ten digits, zero-filled on the left and cut to ten. "0312345678" goes
    // out as 0x33, 0x3C (0x30 + 12) and "345678".
    const QByteArray serial = s.Serial.rightJustified(10, '0').left(10);
    reply += char(0x30 + serial.mid(0, 2).toInt());
    reply += char(0x30 + serial.mid(2, 2).toInt());
    reply += serial.mid(4, 6);
    // Each raw voltage goes out as two bytes, bits 7–9 and then bits 0–6, so no byte exceeds 0x7F:
    // 300 becomes 2 and 44.
    reply += char((s.StandbyRaw >> 7) & 0x07);
    reply += char(s.StandbyRaw & 0x7F);
    reply += char((s.WorkRaw >> 7) & 0x07);
    reply += char(s.WorkRaw & 0x7F);
    reply += char(0x30 + s.RingNum);
    return true;
}

bool SetSerial(TSimCall &c)  // 0x32
{
    // This is the reverse of ReadParameters' serial: two bytes minus 0x30 are each written as two
    // decimal digits, then six bytes follow as they are. A frame shorter than 9 bytes leaves the
    // serial alone.
    if (c.D.size() >= 9)
        c.S.Serial = QByteArray::number(c.Byte(1) - 0x30).rightJustified(2, '0')
            + QByteArray::number(c.Byte(2) - 0x30).rightJustified(2, '0') + c.D.mid(3, 6);
    return false;
}

bool ReadModel(TSimCall &c)  // 0x37
{
    c.Reply = "0" + Padded(c.S.Model, 10);
    return true;
}

bool UpdateDevice(TSimCall &c)  // 0x38
{
    // Only counted; nothing else in the state changes.
    ++c.S.UpdateCount;
    return false;
}

// ---- name list, tags and button map ----

bool WriteNameFrame(TSimCall &c)  // 0x33: one name-list frame
{
    TSimDeviceState &s = c.S;
    const QByteArray &d = c.D;
    // The type byte picks the part. '0' is the project name and '1' the block name. '2' is the
    // panel string and map, and needs 46 bytes. '3' is one of 32 name entries, indexed by byte 2
    // minus 0x30. Other types are ignored.
    const quint8 type = c.Byte(1);
    if (type == '0')
        s.ProjectName = d.mid(2);
    else if (type == '1')
        s.BlockName = d.mid(2);
    else if (type == '2' && d.size() >= 46) {
        s.PanelString = d.mid(2, 10);
        s.MapStr = d.mid(12, 34);
    } else if (type == '3' && d.size() >= 3) {
        // The quint8 cast turns an index byte below 0x30 into 208 or more, so the single bound
        // check also rejects it.
        const int idx = quint8(c.Byte(2) - 0x30);
        if (idx < 32) {
            s.NameEntries[idx] = d.mid(3);
            s.HasNameEntry[idx] = true;
        }
    }
    return false;
}

bool StoredNameEntries(TSimCall &c)  // 0x34: which name entries are stored, 7 flags a byte
{
    // 32 entries at 7 flags a byte need 5 bytes, and bit 7 of each byte stays clear. Entry 9 sets
    // bit 2 of byte 1.
    QByteArray bits(5, '\0');
    for (int i = 0; i < 32; ++i)
        if (c.S.HasNameEntry[i])
            bits[i / 7] = char(quint8(bits[i / 7]) | (1 << (i % 7)));
    c.Reply = "0" + bits;
    return true;
}

bool OpenNameDownload(TSimCall &c)  // 0x35: a name-list download begins, the old list goes
{
    // Both the texts and the flags are cleared, so StoredNameEntries reports nothing until new '3'
    // frames arrive.
    c.S.NameEntries.fill(QByteArray());
    c.S.HasNameEntry.fill(false);
    ++c.S.NameDownloadsOpened;
    return false;
}

bool ReadNameFrame(TSimCall &c)  // 0x36: one name-list frame back
{
    const TSimDeviceState &s = c.S;
    QByteArray &reply = c.Reply;
    const quint8 type = c.Byte(1);
    reply = "0";
    reply += char(type);
    if (type == '0')
        reply += s.ProjectName;
    else if (type == '1')
        reply += s.BlockName;
    else if (type == '2')
        reply += Padded(s.PanelString, 10) + s.MapStr.leftJustified(34, char(0xFF)).left(34);
    else if (type == '3') {
        const int idx = quint8(c.Byte(2) - 0x30);
        // The index byte is echoed even when it is out of range; in that case no entry text
        // follows it.
        reply += char(c.Byte(2));
        if (idx < 32)
            reply += s.NameEntries[idx];
    }
    return true;
}

// ---- trace and monitors ----

bool StartTrace(TSimCall &c)  // 0x90
{
    // Run reads this flag under the lock and sends trace frames at the trace interval while it is
    // set.
    c.S.Tracing = true;
    return false;
}

bool StopTrace(TSimCall &c)  // 0x92
{
    c.S.Tracing = false;
    return false;
}

bool MonitorOnline(TSimCall &c)  // 0x95: one flat's monitor
{
    const int flat = FlatOfAddrByte(c.Byte(1));
    // flat is at least 1, so the index is valid whenever flat <= MonitorCount. The reply byte is
    // '0' for online and '1' otherwise.
    const bool online = flat <= MonitorCount && c.S.Monitors[flat - 1].Online;
    c.Reply = "0";
    c.Reply += char(c.Byte(1));
    c.Reply += online ? '0' : '1';
    return true;
}

bool MonitorsOnline(TSimCall &c)  // 0x96: every flat's monitor
{
    c.Reply = "0";
    for (const TSimMonitor &m : c.S.Monitors)
        c.Reply += m.Online ? '0' : '1';
    return true;
}

bool MonitorVoltages(TSimCall &c)  // 0x97
{
    const int flat = FlatOfAddrByte(c.Byte(1));
    QByteArray &reply = c.Reply;
    reply = "0";
    reply += char(c.Byte(1));
    // An offline or unknown monitor answers four 0x80 bytes instead of voltages. The split form
    // never produces this value, because each of its bytes stays at or below 0x7F.
    if (flat <= MonitorCount && c.S.Monitors[flat - 1].Online) {
        const TSimMonitor &m = c.S.Monitors[flat - 1];
        reply += char((m.StandbyRaw >> 7) & 0x07);
        reply += char(m.StandbyRaw & 0x7F);
        reply += char((m.WorkRaw >> 7) & 0x07);
        reply += char(m.WorkRaw & 0x7F);
    } else {
        reply += QByteArray(4, char(0x80));
    }
    return true;
}

// ---- access control ----

bool AccessStatus(TSimCall &c)  // 0xC0
{
    const TSimDeviceState &s = c.S;
    int count = 0;
    for (const QByteArray &slot : s.Slots)
        count += SimSlotFree(slot) ? 0 : 1;
    c.Reply = "0";
    c.Reply += s.HasAccess ? '1' : '0';
    c.Reply += SimBcd(count, 2) + s.MCardAdd + s.MCardDel;
    return true;
}

bool ReadCardFrame(TSimCall &c)  // 0xC1: one frame of the store, 15 slots (the last frame 10)
{
    // Frame f covers slots 15f to 15f+14, cut at CardSlots, so frame byte 0x32 gives slots 30–44.
    // A byte below 0x30 makes frame negative, and then no slots are sent.
    const int frame = c.Byte(1) - 0x30;
    c.Reply = "0";
    c.Reply += '0';
    c.Reply += char(c.Byte(1));
    for (int i = frame * 15; frame >= 0 && i < frame * 15 + 15 && i < CardSlots; ++i)
        c.Reply += c.S.Slots[i];
    return true;
}

bool ClearCards(TSimCall &c)  // 0xC2
{
    // Every slot is marked empty, not deleted.
    std::fill(c.S.Slots.begin(), c.S.Slots.end(), EmptySlot);
    return c.Outcome(true);
}

bool DeleteCards(TSimCall &c)  // 0xC3: delete the listed cards
{
    // The count is byte 1 minus 0x30, followed by 4-byte card numbers. A short frame fails before
    // anything changes. Every slot holding a listed card is marked deleted, so a card stored twice
    // goes from both slots.
    const int n = c.Byte(1) - 0x30;
    if (n < 0 || c.D.size() < 2 + 4 * n)
        return c.Outcome(false);
    for (int k = 0; k < n; ++k) {
        const QByteArray card = c.D.mid(2 + 4 * k, 4);
        for (QByteArray &slot : c.S.Slots)
            if (!SimSlotFree(slot) && slot.left(4) == card)
                slot = DeletedSlot();
    }
    return c.Outcome(true);
}

bool WriteCards(TSimCall &c)  // 0xC4 and 0xC7: write or add the listed cards with their user codes
{
    const int n = c.Byte(1) - 0x30;
    if (n < 0 || c.D.size() < 2 + 6 * n)
        return c.Outcome(false);
    // The records are applied to a copy, so a full store fails the whole command. A card already
    // held gets its record replaced in place; otherwise the first free slot, empty or deleted,
    // takes it.
    std::vector<QByteArray> next = c.S.Slots;
    for (int k = 0; k < n; ++k) {
        const QByteArray rec = c.D.mid(2 + 6 * k, 6);
        auto same = std::find_if(next.begin(), next.end(), [&](const QByteArray &slot) {
            return !SimSlotFree(slot) && slot.left(4) == rec.left(4);
        });
        if (same == next.end())
            same = std::find_if(next.begin(), next.end(), SimSlotFree);
        if (same == next.end())
            return c.Outcome(false);  // the store is full: nothing is written
        *same = rec;
    }
    c.S.Slots = std::move(next);
    return c.Outcome(true);
}

bool SetMasterCard(TSimCall &c)  // 0xC5 (add card) and 0xC6 (delete card)
{
    // Needs bytes 1–4 as the card. Code picks the field: 0xC5 sets the add master card and 0xC6
    // the delete master card.
    if (c.D.size() < 5)
        return c.Outcome(false);
    (c.Code == 0xC5 ? c.S.MCardAdd : c.S.MCardDel) = c.D.mid(1, 4);
    return c.Outcome(true);
}

bool ReadReader(TSimCall &c)  // 0xC8: the card last presented at the reader
{
    c.Reply = "0";
    // NoCard answers when nothing was presented. Reading does not remove the card; only
    // ResetReader does.
    c.Reply += c.S.ReaderQueue.empty() ? NoCard : c.S.ReaderQueue.front();
    return true;
}

bool ResetReader(TSimCall &c)  // 0xC9
{
    if (!c.S.ReaderQueue.empty())
        c.S.ReaderQueue.pop_front();
    return c.Outcome(true);
}

// The table: every code the station answers, whether its reply is an
// outcome (SuccCode; a refusing station answers "0" and changes nothing),
// and its handler.
struct TSimCommandRow {
    quint8 Code;
    bool Outcome;
    TSimHandler Handler;
};

// ExecuteSimCommand searches this table in order, so a code listed twice would only ever reach its
// first row.
constexpr TSimCommandRow CommandTable[] = {
    {0x30, false, SetParameters},
    {0x31, false, ReadParameters},
    {0x32, false, SetSerial},
    {0x33, false, WriteNameFrame},
    {0x34, false, StoredNameEntries},
    {0x35, false, OpenNameDownload},
    {0x36, false, ReadNameFrame},
    {0x37, false, ReadModel},
    {0x38, false, UpdateDevice},
    {0x90, false, StartTrace},
    {0x92, false, StopTrace},
    {0x95, false, MonitorOnline},
    {0x96, false, MonitorsOnline},
    {0x97, false, MonitorVoltages},
    {0xC0, false, AccessStatus},
    {0xC1, false, ReadCardFrame},
    {0xC2, true, ClearCards},
    {0xC3, true, DeleteCards},
    {0xC4, true, WriteCards},
    {0xC5, true, SetMasterCard},
    {0xC6, true, SetMasterCard},
    {0xC7, true, WriteCards},
    {0xC8, false, ReadReader},
    {0xC9, true, ResetReader},
};

}  // namespace

// Bytes 4 and 5 hold the user code, so the slot must have at least 6 bytes.
bool SimSlotFree(const QByteArray &slot) { return quint8(slot.at(4)) == 0xFF && quint8(slot.at(5)) >= 0xFE; }

bool ExecuteSimCommand(TSimDeviceState &state, quint8 code, const QByteArray &data, bool refuse, QByteArray &reply)
{
    const auto row = std::find_if(std::begin(CommandTable), std::end(CommandTable),
                                  [code](const TSimCommandRow &r) { return r.Code == code; });
    if (row == std::end(CommandTable))
        return false;  // acknowledged, nothing to answer
    TSimCall call{state, data, reply, code};
    // Refusal comes before the handler runs, so the state stays as it was. Rows without an outcome
    // are never refused.
    if (refuse && row->Outcome)
        return call.Outcome(false);
    return row->Handler(call);
}

}  // namespace kpl27
