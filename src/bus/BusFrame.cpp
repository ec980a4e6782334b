// SPDX-License-Identifier: GPL-3.0-or-later
#include "BusFrame.h"

#include <atomic>
#include <chrono>

namespace kpl27 {

namespace {
std::atomic<quint32> g_tickOffset{0};
constexpr int SilenceLimitMs = 50;
constexpr int MaxFrameChars = 256;
}  // namespace

QByteArray PackDecimal(qint64 value, int count)
{
    if (count <= 0)
        throw EConvertError("PackDecimal: count must be positive");
    if (value < 0)
        throw EConvertError(QStringLiteral("PackDecimal: negative value %1").arg(value).toStdString());
    const QByteArray digits = QByteArray::number(value);
    if (digits.size() > 2 * count)
        throw EConvertError(
            QStringLiteral("PackDecimal: %1 does not fit in %2 bytes").arg(value).arg(count).toStdString());
    const QByteArray padded = QByteArray(2 * count - digits.size(), '0') + digits;
    QByteArray out(count, '\0');
    for (int i = 0; i < count; ++i) {
        const int d1 = padded[2 * i] - '0';
        const int d2 = padded[2 * i + 1] - '0';
        out[i] = char(0x30 + 16 * d1 + d2);
    }
    return out;
}

qint64 UnpackDecimal(const QByteArray &chars)
{
    if (chars.isEmpty())
        throw EConvertError("'' is not a valid integer value");
    qint64 value = 0;
    for (char c : chars) {
        const quint8 b = quint8(quint8(c) - 0x30);
        const int hi = b >> 4, lo = b & 0x0F;
        if (hi > 9 || lo > 9)
            throw EConvertError(("'" + HexDump(chars) + "' is not a packed decimal number").toStdString());
        if (value > (std::numeric_limits<qint64>::max() - 99) / 100)
            throw EConvertError("packed decimal number too large");
        value = value * 100 + hi * 10 + lo;
    }
    return value;
}

quint8 FrameChecksum(const QByteArray &bytes)
{
    quint32 sum = 0;
    for (char c : bytes)
        sum += quint8(c);
    quint8 cs = quint8(sum & 0xFF);
    if (cs < 0x30)
        cs += 0x30;
    return cs;
}

QByteArray BuildFrame(quint8 code, const QByteArray &data)
{
    QByteArray f;
    f.reserve(data.size() + 6);
    f.append(char(STX));
    f.append(char(code));
    f.append(PackDecimal(data.size(), 2));
    f.append(data);
    f.append(char(FrameChecksum(f)));
    f.append(char(ETX));
    return f;
}

namespace {
// Collapses doubled b bytes (pairs from the left) and reports which byte of
// the result came from input position mark (-1 when it was dropped) and the
// total value removed.
QByteArray collapsePairs(const QByteArray &s, quint8 b, qsizetype &mark, quint32 &removed)
{
    QByteArray r;
    r.reserve(s.size());
    qsizetype newMark = -1;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (i == mark)
            newMark = r.size();
        r.append(s[i]);
        if (quint8(s[i]) == b && i + 1 < s.size() && quint8(s[i + 1]) == b) {
            ++i;
            removed += b;
        }
    }
    mark = newMark;
    return r;
}

// A station frame read by its length field. Only the n data bytes can come
// doubled: STX, code and length are taken as they stand (a length byte is
// never below 0x30), the n data bytes are read with every doubled STX or
// ETX taken once, and the two bytes after them are the checksum and the
// ETX, whatever their values. The station's checksum counts the doubled
// copies, so it can itself be 0x02 or 0x03; searching pairs over the whole
// frame would take such a checksum and the ETX behind it for one more
// doubled byte.
struct TFrameScan {
    QByteArray Frame;       // STX, code, length, the data read so far, then checksum (lowered) and ETX
    qint64 N = -1;          // the data length; -1 while the length field is incomplete or below 0x30
    bool BadLength = false; // a length byte below 0x30
    bool Complete = false;  // every byte up to the ETX position has been read
    qsizetype Used = 0;     // bytes of s that belong to the frame
};

// Throws EConvertError when the length field is not packed decimal.
TFrameScan ScanReceived(const QByteArray &s)
{
    TFrameScan sc;
    const qsizetype L = s.size();
    if (L < 4) {
        sc.Frame = s;
        sc.Used = L;
        return sc;
    }
    if (quint8(s[2]) < 0x30 || quint8(s[3]) < 0x30) {
        sc.BadLength = true;
        sc.Frame = s;
        sc.Used = L;
        return sc;
    }
    sc.N = UnpackDecimal(s.mid(2, 2));
    sc.Frame = s.left(4);
    qsizetype i = 4;
    qint64 got = 0;
    quint32 removed = 0;
    while (got < sc.N && i < L) {
        const quint8 b = quint8(s[i]);
        if (b == STX || b == ETX) {
            if (i + 1 >= L) {
                // Its second copy may be on its way: the frame goes on.
                sc.Frame.append(char(b));
                sc.Used = L;
                return sc;
            }
            if (quint8(s[i + 1]) == b) {
                ++i;
                removed += b;
            }
        }
        sc.Frame.append(char(b));
        ++got;
        ++i;
    }
    if (got == sc.N && i < L) {
        sc.Frame.append(char(quint8(quint8(s[i]) - removed)));  // the checksum, copies taken out
        ++i;
        if (i < L) {
            sc.Frame.append(s[i]);  // the ETX position
            ++i;
            sc.Complete = true;
        }
    }
    sc.Used = i;
    return sc;
}
}  // namespace

QByteArray UnstuffFrame(const QByteArray &s, quint8 b)
{
    // The checksum position of a complete frame is L-2; it is lowered by the
    // value of every copy removed.
    qsizetype mark = s.size() - 2;
    quint32 removed = 0;
    QByteArray r = collapsePairs(s, b, mark, removed);
    if (mark >= 0 && removed)
        r[mark] = char(quint8(quint8(r[mark]) - removed));
    return r;
}

QByteArray UnstuffReceived(const QByteArray &s)
{
    const TFrameScan sc = ScanReceived(s);
    return sc.Frame + s.mid(sc.Used);
}

bool CheckFrame(const QByteArray &s)
{
    const qsizetype L = s.size();
    if (L < 7)
        return false;
    const QByteArray body = s.left(L - 2);
    if (quint8(body[2]) < 0x30 || quint8(body[3]) < 0x30)
        return false;
    const qint64 n = UnpackDecimal(body.mid(2, 2));
    if (body.size() != n + 4)
        return false;
    return FrameChecksum(body) == quint8(s[L - 2]);
}

bool IsFrameBroken(const QByteArray &s)
{
    if (s.size() < 7)
        return false;
    const TFrameScan sc = ScanReceived(s);
    if (sc.BadLength || sc.N > 255)
        return true;
    if (sc.Used < s.size())
        return true;  // longer than its length field allows
    // At its full length: a wrong checksum, or no ETX where it belongs.
    if (sc.Complete && (quint8(sc.Frame.back()) != ETX || !CheckFrame(sc.Frame)))
        return true;
    return false;
}

QByteArray TryCompleteFrame(const QByteArray &s)
{
    if (s.size() < 7)
        return {};
    const TFrameScan sc = ScanReceived(s);
    if (sc.BadLength || !sc.Complete || sc.Used != s.size() || quint8(sc.Frame.back()) != ETX)
        return {};
    return CheckFrame(sc.Frame) ? sc.Frame : QByteArray();
}

QByteArray HexDump(const QByteArray &bytes)
{
    return bytes.toHex().toUpper();
}

quint32 GetTickCount32()
{
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return quint32(quint64(ms)) + g_tickOffset.load(std::memory_order_relaxed);
}

void SetTickOffset(quint32 offset)
{
    g_tickOffset.store(offset, std::memory_order_relaxed);
}

quint32 TickOffset()
{
    return g_tickOffset.load(std::memory_order_relaxed);
}

TReadFrameResult ReadFrame(IByteSource &source, int firstWait, int window)
{
    TReadFrameResult r;
    quint32 t0 = GetTickCount32();
    if (!source.CharReady()) {
        // Give up once more than firstWait ms have passed.
        if (!source.WaitChar(firstWait + 1) && !source.CharReady())
            return r;
    }
    t0 = GetTickCount32();
    quint32 tLast = t0;
    for (;;) {
        // An absent byte counts as a dropped character. Before the STX the
        // 50 ms rule ends a read that finds only noise. Once a frame has
        // begun, its remaining bytes are waited for up to the window, as a
        // read that blocks on the next byte would: on a busy machine the
        // bytes of one frame can arrive in bursts with pauses of tens of
        // milliseconds between them, and a frame given up in such a pause
        // is lost for good (a reply is sent once).
        bool have = source.CharReady();
        if (!have) {
            const qint64 untilWindow = qint64(window) + 1 - TickElapsed(t0);
            const qint64 untilSilence =
                r.Frame.isEmpty() ? qint64(SilenceLimitMs) + 1 - TickElapsed(tLast) : untilWindow;
            const qint64 wait = std::max<qint64>(0, std::min(untilSilence, untilWindow));
            have = source.WaitChar(int(wait)) || source.CharReady();
        }
        bool kept = false;
        quint8 ch = 0;
        if (have) {
            ch = source.ReadChar();
            kept = !r.Frame.isEmpty() || ch == STX;  // bytes before the STX are noise
            if (!kept) {
                ++r.Dropped;
                r.DroppedLinkAnswers += ch == LinkAnswer ? 1 : 0;
            }
        }
        if (kept) {
            r.Frame.append(char(ch));
            r.Raw.append(char(ch));
            if (r.Frame.size() > MaxFrameChars)
                break;
            if (ch == ETX) {
                const QByteArray done = TryCompleteFrame(r.Frame);
                if (!done.isEmpty()) {
                    r.Frame = done;
                    return r;  // the one way a frame is read whole
                }
            }
            if (IsFrameBroken(r.Frame))
                break;
            tLast = GetTickCount32();
        } else if (r.Frame.isEmpty() && TickElapsed(tLast) > quint32(SilenceLimitMs)) {
            break;
        }
        // Past the window nothing more is waited for. The bytes of a begun
        // frame that are in already are still taken: they came in time, only
        // this thread was late (a busy machine can hold it up that long),
        // and the station sends its reply once. The 256-byte limit still
        // ends such a frame.
        if (TickElapsed(t0) > quint32(window) && (r.Frame.isEmpty() || !source.CharReady()))
            break;
    }
    // Ended anywhere but on its ETX at the place its length field gives
    // (broken, overlong, or cut short by the window): no frame. A damaged
    // frame can still add up, length and checksum, when its last byte is
    // not the ETX; it must not be taken for one.
    r.Frame.clear();
    return r;
}

}  // namespace kpl27
