// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The frame layer of the KPL27 bus: STX, code, packed-decimal length, data,
// additive checksum, ETX; the station doubles STX/ETX data bytes in its own
// frames and the reader cuts frames out of the incoming byte stream.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <stdexcept>

namespace kpl27 {

constexpr quint8 STX = 0x02;
constexpr quint8 ETX = 0x03;
constexpr quint8 LinkProbe = 0x0A;   // PC -> bus: anyone there?
constexpr quint8 LinkAnswer = 0x0B;  // station -> PC
constexpr quint8 DeviceAckCode = 0xB0;
constexpr quint8 HostAckCode = 0xB1;
constexpr quint8 TraceCode = 0x91;

// A text that should hold a decimal number did not (bad nibble, bad digit,
// value out of range for its field).
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Decimal digits packed two to a byte, each byte 0x30 + 16*d1 + d2.
// Throws EConvertError for a negative value or one with more than 2*count digits.
QByteArray PackDecimal(qint64 value, int count);
// Inverse of PackDecimal for any number of bytes; throws EConvertError when a
// nibble is above 9 or the text is empty.
qint64 UnpackDecimal(const QByteArray &chars);

quint8 FrameChecksum(const QByteArray &bytes);
QByteArray BuildFrame(quint8 code, const QByteArray &data);
// Every doubled b reduced to one (pairs from the left), the checksum
// position (second to last) lowered by the copies removed.
QByteArray UnstuffFrame(const QByteArray &s, quint8 b);
// A frame as the station sends it (or its first bytes), read by its length
// field: doubled STX/ETX bytes are taken once inside the data only, the
// checksum is lowered by the copies removed, and checksum and ETX are taken
// by position. Bytes past the frame's end follow unchanged. Throws
// EConvertError when the length field is not packed decimal.
QByteArray UnstuffReceived(const QByteArray &s);
bool CheckFrame(const QByteArray &s);
// The raw bytes read so far (from the STX) can no longer become a valid frame.
bool IsFrameBroken(const QByteArray &s);
// The unstuffed frame when s is exactly one complete valid frame, else empty.
QByteArray TryCompleteFrame(const QByteArray &s);

// Field access on a frame that passed CheckFrame.
inline quint8 FrameCode(const QByteArray &frame) { return quint8(frame.at(1)); }
inline QByteArray FrameData(const QByteArray &frame) { return frame.mid(4, frame.size() - 6); }

// Each byte as two upper-case hexadecimal digits, no separator.
QByteArray HexDump(const QByteArray &bytes);

// The 32-bit millisecond tick and elapsed time with wrap-around arithmetic.
quint32 GetTickCount32();
inline quint32 TickElapsed(quint32 start, quint32 now) { return now - start; }
inline quint32 TickElapsed(quint32 start) { return TickElapsed(start, GetTickCount32()); }
// Shifts the tick so that tests can run a whole exchange across the wrap.
void SetTickOffset(quint32 offset);
quint32 TickOffset();

// Where ReadFrame takes its bytes from: the serial port, or a test buffer.
class IByteSource {
public:
    virtual ~IByteSource() = default;
    virtual bool CharReady() = 0;
    // Only called when CharReady said yes.
    virtual quint8 ReadChar() = 0;
    // Blocks up to ms milliseconds until a byte is waiting; true when one is.
    virtual bool WaitChar(int ms) = 0;
};

struct TReadFrameResult {
    // The unstuffed frame when the read ended on its ETX, where its length
    // field puts it, with length and checksum right; else empty.
    QByteArray Frame;
    QByteArray Raw;  // as received from the STX on, doubled bytes included
    // Bytes read before the STX and dropped, never logged; and how many of
    // them were link answers (0x0B): answers to a probe whose wait was over.
    int Dropped = 0;
    int DroppedLinkAnswers = 0;
};

// Reads one frame. Never waits longer than firstWait for the first byte, nor
// past window after it; while only noise has come (no STX yet), not more
// than 50 ms for a byte that does not come.
TReadFrameResult ReadFrame(IByteSource &source, int firstWait, int window);

}  // namespace kpl27
