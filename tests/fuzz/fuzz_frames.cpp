// SPDX-License-Identifier: GPL-3.0-or-later
// Bytes off the wire: the frame reader cuts frames out of them, and every
// frame that passes the check becomes a reply object of its code. Also every
// reply class parses the input as its payload.
//
// Two oracles: no crash (the sanitizers), and agreement with a plain
// positional decoder written here on its own. For every read it predicts
// where the reader stops, which bytes it hands to the log, and the frame it
// returns, if any; a read that differs aborts.

#include "bus/BusFrame.h"
#include "commands/DeviceCmdUnit.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace kpl27;

namespace {
// A line that has delivered everything it will: waiting advances the clock
// instead of sleeping, so the reader's 50 ms and window rules run instantly.
class BufferSource : public IByteSource {
public:
    BufferSource(const uint8_t *d, size_t n) : data(d), size(n) {}
    bool CharReady() override { return pos < size; }
    quint8 ReadChar() override { return data[pos++]; }
    bool WaitChar(int ms) override
    {
        if (pos < size)
            return true;
        SetTickOffset(TickOffset() + quint32(ms));
        return false;
    }
    size_t Pos() const { return pos; }

private:
    const uint8_t *data;
    size_t size;
    size_t pos = 0;
};

// What one read should give, worked out by position from the STX on:
// STX, code, two packed-decimal length bytes, n data bytes of which an STX
// or ETX comes doubled (the pair is one byte, and the station's checksum
// counts both copies), the checksum, and the ETX. Nothing is decided before
// the seventh byte; the length field is judged there. No frame is longer
// than 256 bytes as received. A frame exists only when the byte at the ETX
// position is ETX and the checksum, less the doubled copies, is the sum of
// STX through data (mod 256, at least 0x30).
struct TExpected {
    enum { NoStx, Whole, NoFrame, Throws } Kind = NoStx;
    QByteArray Raw;    // from the STX through the byte the read stops at
    QByteArray Frame;  // the frame with the doubled copies taken out
    size_t Next = 0;   // where the next read begins
};

TExpected Expect(const uint8_t *b, size_t size, size_t p)
{
    TExpected e;
    size_t s = p;
    while (s < size && b[s] != 0x02)
        ++s;
    if (s == size) {
        e.Next = size;
        return e;
    }
    auto stopAt = [&](size_t last, bool frame) {
        // The read stops after byte last, or runs out of bytes first.
        if (last >= size) {
            e.Kind = TExpected::NoFrame;
            e.Raw = QByteArray(reinterpret_cast<const char *>(b + s), qsizetype(size - s));
            e.Next = size;
            return e;
        }
        e.Kind = frame ? TExpected::Whole : TExpected::NoFrame;
        e.Raw = QByteArray(reinterpret_cast<const char *>(b + s), qsizetype(last - s + 1));
        e.Next = last + 1;
        if (!frame)
            e.Frame.clear();
        return e;
    };
    const size_t seventh = s + 6, longest = s + 255;  // 256 bytes at most
    if (s + 3 >= size)
        return stopAt(size, false);
    const uint8_t l1 = b[s + 2], l2 = b[s + 3];
    if (l1 < 0x30 || l2 < 0x30)
        return stopAt(seventh, false);
    const int n1 = l1 - 0x30, n2 = l2 - 0x30;
    if ((n1 >> 4) > 9 || (n1 & 15) > 9 || (n2 >> 4) > 9 || (n2 & 15) > 9) {
        if (seventh >= size)
            return stopAt(size, false);
        e.Kind = TExpected::Throws;
        e.Next = seventh + 1;
        return e;
    }
    const int n = (n1 >> 4) * 1000 + (n1 & 15) * 100 + (n2 >> 4) * 10 + (n2 & 15);
    if (n > 255)
        return stopAt(seventh, false);

    QByteArray frame(reinterpret_cast<const char *>(b + s), 4);
    unsigned removed = 0;
    size_t i = s + 4;
    for (int got = 0; got < n; ++got) {
        if (i > longest)
            return stopAt(longest + 1, false);
        if (i >= size)
            return stopAt(size, false);
        const uint8_t d = b[i];
        if (d == 0x02 || d == 0x03) {
            if (i + 1 >= size)
                return stopAt(size, false);  // its second copy may yet come
            if (b[i + 1] == d) {
                removed += d;
                ++i;
            }
        }
        frame += char(d);
        ++i;
    }
    const size_t etx = i + 1;
    const size_t last = std::max(etx, seventh);
    if (last > longest)
        return stopAt(longest + 1, false);
    if (last >= size)
        return stopAt(size, false);
    unsigned sum = 0;
    for (char c : frame)
        sum += uint8_t(c);
    uint8_t cs = uint8_t(sum);
    if (cs < 0x30)
        cs += 0x30;
    const bool ok = n >= 1 && b[etx] == 0x03 && uint8_t(b[i] - removed) == cs;
    e.Frame = frame + char(cs) + char(0x03);
    return stopAt(last, ok);
}

[[noreturn]] void Finding(const char *what, const uint8_t *data, size_t size, size_t at)
{
    QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    std::fprintf(stderr, "frame reader and positional decoder differ (%s) reading at %zu of:\n%s\n", what, at,
                 input.toHex(' ').constData());
    std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    BufferSource src(data, size);
    for (int reads = 0; reads < 4096 && src.CharReady(); ++reads) {
        const size_t at = src.Pos();
        const TExpected want = Expect(data, size, at);
        TReadFrameResult r;
        bool threw = false;
        const auto started = std::chrono::steady_clock::now();
        try {
            r = ReadFrame(src, 50, 500);
        } catch (const EConvertError &) {
            threw = true;  // an undecodable length: the thread abandons its cycle
        }
        // The reader's 50 ms and window rules also run on the real clock: a
        // read that a busy machine held up for tens of milliseconds may
        // rightly stop early, so it gets no verdict (and nor does the rest).
        if (std::chrono::steady_clock::now() - started > std::chrono::milliseconds(40))
            break;
        if (threw != (want.Kind == TExpected::Throws))
            Finding(threw ? "the reader threw" : "the reader did not throw", data, size, at);
        if (src.Pos() != want.Next)
            Finding("stopped elsewhere", data, size, at);
        if (threw)
            continue;
        if (r.Raw != want.Raw)
            Finding("raw bytes", data, size, at);
        // What the communication thread does with the result.
        bool accepted = false;
        try {
            accepted = CheckFrame(r.Frame);
        } catch (const EConvertError &) {
        }
        if (accepted != (want.Kind == TExpected::Whole))
            Finding(accepted ? "a frame was taken" : "a frame was missed", data, size, at);
        if (accepted && r.Frame != want.Frame)
            Finding("the frame", data, size, at);
        if (accepted)
            (void)ParseReplyFrame(r.Frame);
    }
    const QByteArray payload(reinterpret_cast<const char *>(data), qsizetype(std::min<size_t>(size, 300)));
    for (const auto &entry : DeviceCmdManager().Entries()) {
        if (!entry.Key.startsWith('R'))
            continue;
        auto cmd = entry.CmdClass->Create();
        cmd->SetCmdData(payload);
        try {
            cmd->DoParse();
        } catch (const std::exception &) {
        }
    }
    return 0;
}
