// SPDX-License-Identifier: GPL-3.0-or-later
#include "bus/BusFrame.h"
#include "bus/EchoFilter.h"
#include "support/HexBytes.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <random>
#include <thread>

using namespace kpl27;

// --- packed decimal -------------------------------------------------------

TEST(PackedDecimal, PacksTheWorkedValues)
{
    const struct { qint64 value; int count; const char *bytes; } cases[] = {
        {1, 2, "30 31"}, {12, 2, "30 42"}, {99, 2, "30 C9"}, {250, 2, "32 80"},
        {1234, 2, "42 64"}, {7, 1, "37"}, {99, 1, "C9"}, {600, 2, "36 30"},
        {16777215, 4, "46 A7 A2 45"}, {0, 4, "30 30 30 30"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(HexOf(PackDecimal(c.value, c.count)), HexOf(Hex(c.bytes))) << c.value;
        EXPECT_EQ(UnpackDecimal(Hex(c.bytes)), c.value) << c.bytes;
    }
}

TEST(PackedDecimal, RefusesWhatDoesNotFit)
{
    EXPECT_THROW(PackDecimal(-1, 2), EConvertError);
    EXPECT_THROW(PackDecimal(10000, 2), EConvertError);
    EXPECT_THROW(PackDecimal(100, 1), EConvertError);
    EXPECT_THROW(UnpackDecimal(Hex("30 3A")), EConvertError);  // nibble A
    EXPECT_THROW(UnpackDecimal(Hex("2F")), EConvertError);     // below 0x30 wraps to 0xFF
    EXPECT_THROW(UnpackDecimal(QByteArray()), EConvertError);
}

// --- building and checking frames -----------------------------------------

TEST(BuildFrame, MatchesTheFixedFrames)
{
    const struct { quint8 code; const char *data; const char *frame; } cases[] = {
        {0x37, "30", "02 37 30 31 30 CA 03"},
        {0xB1, "30", "02 B1 30 31 30 44 03"},
        {0xB0, "30", "02 B0 30 31 30 43 03"},
        {0x31, "30", "02 31 30 31 30 C4 03"},
        {0x33, "31 32 33 34 35 36 37 38 39 30 31 32",
         "02 33 30 42 31 32 33 34 35 36 37 38 39 30 31 32 47 03"},
        {0x38, "", "02 38 30 30 9A 03"},
        // STX and ETX data bytes go out single; 02+C3+30+32+02+03 = 0x12C -> 2C -> 5C
        {0xC3, "02 03", "02 C3 30 32 02 03 5C 03"},
    };
    for (const auto &c : cases) {
        const QByteArray f = BuildFrame(c.code, Hex(c.data));
        EXPECT_EQ(HexOf(f), HexOf(Hex(c.frame)));
        EXPECT_EQ(CheckFrame(f), !QByteArray(c.data).isEmpty());  // a 6-byte frame is never accepted
        EXPECT_EQ(FrameCode(f), c.code);
        EXPECT_EQ(FrameData(f), Hex(c.data));
    }
}

TEST(CheckFrame, RejectsDamagedFrames)
{
    EXPECT_FALSE(CheckFrame(Hex("02 37 30 31 30 CB 03")));     // checksum off by one
    EXPECT_FALSE(CheckFrame(Hex("02 37 30 32 30 CA 03")));     // length says 2
    EXPECT_FALSE(CheckFrame(Hex("02 38 30 30 9A 03")));        // 6 bytes: never accepted
    EXPECT_FALSE(CheckFrame(Hex("02 37 2F 31 30 CA 03")));     // length byte below 0x30
    EXPECT_THROW(CheckFrame(Hex("02 37 30 3A 30 CA 03")), EConvertError);
}

TEST(UnstuffFrame, ReadsAStationFrameByItsLengthField)
{
    // As the station sends them: doubled STX/ETX data bytes, the checksum
    // counting the copies. That checksum can itself be 0x02 or 0x03.
    const struct { const char *wire, *frame; } cases[] = {
        {"02 91 30 33 41 03 03 42 7F 03", "02 91 30 33 41 03 42 7C 03"},
        // A 0x97 reply for flat 5, standby raw 345 (02 59), work raw 444
        // (03 3C): the checksum FE plus the copies 02 and 03 is 0x03.
        {"02 97 30 36 30 35 02 02 59 03 03 3C 03 03", "02 97 30 36 30 35 02 59 03 3C FE 03"},
        // Checksum 0x02 on the wire (FF + 03).
        {"02 91 30 33 30 D6 03 03 02 03", "02 91 30 33 30 D6 03 FF 03"},
        // Three doubled ETX data bytes, then the checksum 0x03 (FA + 9), then ETX.
        {"02 91 30 34 FA 03 03 03 03 03 03 03 03", "02 91 30 34 FA 03 03 03 FA 03"},
        // Undoubled, as the program's own frames go out: read as they stand.
        {"02 C3 30 32 02 03 5C 03", "02 C3 30 32 02 03 5C 03"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.wire);
        const QByteArray wire = Hex(c.wire);
        EXPECT_EQ(HexOf(UnstuffReceived(wire)), HexOf(Hex(c.frame)));
        EXPECT_TRUE(CheckFrame(Hex(c.frame)));
        EXPECT_EQ(HexOf(TryCompleteFrame(wire)), HexOf(Hex(c.frame)));
        // No shorter piece completes the frame or gives it up, ETX or not.
        for (qsizetype n = 1; n < wire.size(); ++n) {
            EXPECT_TRUE(TryCompleteFrame(wire.left(n)).isEmpty()) << n;
            EXPECT_FALSE(IsFrameBroken(wire.left(n))) << n;
        }
        EXPECT_FALSE(IsFrameBroken(wire));
        EXPECT_TRUE(IsFrameBroken(wire + Hex("03"))) << "longer than its length";
    }
    // The primitive: three equal bytes in a row become two.
    EXPECT_EQ(HexOf(UnstuffFrame(Hex("41 02 02 02 42 50 03"), STX)), HexOf(Hex("41 02 02 42 4E 03")));
}

TEST(IsFrameBroken, StopsFramesThatCanNeverBecomeValid)
{
    EXPECT_FALSE(IsFrameBroken(Hex("02 31 30 31 30 C4")));       // under 7: undecided
    EXPECT_TRUE(IsFrameBroken(Hex("02 31 20 31 30 C4 03")));     // length byte below 0x30
    EXPECT_TRUE(IsFrameBroken(Hex("02 31 30 31 30 C5 03")));     // full length, bad checksum
    EXPECT_TRUE(IsFrameBroken(Hex("02 31 30 31 30 C4 03 00")));  // longer than its length
    EXPECT_TRUE(IsFrameBroken(Hex("02 31 32 86 30 30 30")));     // 256 > 255
    EXPECT_FALSE(IsFrameBroken(Hex("02 33 30 42 31 32 33")));    // still growing
}

TEST(HexDump, IsUpperCaseWithoutSeparators)
{
    EXPECT_EQ(HexDump(Hex("0a 0b ff 02")), QByteArray("0A0BFF02"));
}

TEST(TickElapsed, SurvivesTheWrapOfTheCounter)
{
    EXPECT_EQ(TickElapsed(0xFFFFFF00u, 0x00000010u), 0x110u);
    EXPECT_EQ(TickElapsed(100u, 600u), 500u);
    SetTickOffset(0xFFFFFFFFu - GetTickCount32() - 20);  // wraps 20 ms from now
    const quint32 t = GetTickCount32();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    const quint32 e = TickElapsed(t);
    EXPECT_GE(e, 55u);
    EXPECT_LT(e, 5000u);
    SetTickOffset(0);
}

// --- reading frames from a byte stream ------------------------------------

// Bytes delivered by a feeder thread at given moments, like a serial line.
class TimedSource : public IByteSource {
public:
    bool CharReady() override
    {
        std::lock_guard<std::mutex> l(m);
        return !q.empty();
    }
    quint8 ReadChar() override
    {
        std::lock_guard<std::mutex> l(m);
        const quint8 b = q.front();
        q.pop_front();
        return b;
    }
    bool WaitChar(int ms) override
    {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, std::chrono::milliseconds(ms), [&] { return !q.empty(); });
    }
    void Push(const QByteArray &bytes)
    {
        std::lock_guard<std::mutex> l(m);
        for (char c : bytes)
            q.push_back(quint8(c));
        cv.notify_all();
    }
    // Delivers each piece after its pause, on a thread of its own.
    void Feed(std::vector<std::pair<int, QByteArray>> pieces)
    {
        feeder = std::thread([this, pieces] {
            for (const auto &[pauseMs, bytes] : pieces) {
                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
                Push(bytes);
            }
        });
    }
    ~TimedSource() override
    {
        if (feeder.joinable())
            feeder.join();
    }

private:
    std::mutex m;
    std::condition_variable cv;
    std::deque<quint8> q;
    std::thread feeder;
};

static qint64 MsSince(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
}

TEST(ReadFrame, DropsNoiseBeforeTheStxAndKeepsRawBytesForTheLog)
{
    TimedSource src;
    src.Push(Hex("55 AA 0B 02 91 30 33 41 03 03 42 7F 03 31"));
    const TReadFrameResult r = ReadFrame(src, 50, 500);
    EXPECT_EQ(HexOf(r.Frame), HexOf(Hex("02 91 30 33 41 03 42 7C 03")));
    EXPECT_EQ(HexOf(r.Raw), HexOf(Hex("02 91 30 33 41 03 03 42 7F 03")));
    EXPECT_EQ(r.Dropped, 3);  // counted for the line's figures, a link answer among them
    EXPECT_EQ(r.DroppedLinkAnswers, 1);
    EXPECT_TRUE(src.CharReady());  // the byte after the frame stays for the next read
}

TEST(ReadFrame, AFrameWhoseLastDataByteIsDoubledIsReadWhole)
{
    // Byte by byte, as a slow line delivers them: the frame is judged after
    // every byte, also while the checksum is the last byte read.
    const struct { const char *wire, *frame; } cases[] = {
        {"02 91 30 32 41 03 03 3C 03", "02 91 30 32 41 03 39 03"},
        {"02 91 30 32 41 02 02 3A 03", "02 91 30 32 41 02 38 03"},
        {"02 91 30 33 03 03 03 03 41 43 03", "02 91 30 33 03 03 41 3D 03"},
        {"02 97 30 36 30 35 02 02 59 03 03 3C 03 03", "02 97 30 36 30 35 02 59 03 3C FE 03"},
        {"02 91 30 34 FA 03 03 03 03 03 03 03 03", "02 91 30 34 FA 03 03 03 FA 03"},
    };
    for (const auto &c : cases) {
        TimedSource src;
        std::vector<std::pair<int, QByteArray>> bytes;
        for (char b : Hex(c.wire))
            bytes.push_back({1, QByteArray(1, b)});
        src.Feed(bytes);
        const TReadFrameResult r = ReadFrame(src, 200, 500);
        EXPECT_EQ(HexOf(r.Frame), HexOf(Hex(c.frame))) << c.wire;
        EXPECT_TRUE(CheckFrame(r.Frame)) << c.wire;
    }
}

TEST(ReadFrame, GivesUpAfterTheFirstCharacterWait)
{
    TimedSource src;
    const auto t = std::chrono::steady_clock::now();
    const TReadFrameResult r = ReadFrame(src, 50, 500);
    EXPECT_TRUE(r.Frame.isEmpty());
    EXPECT_TRUE(r.Raw.isEmpty());
    EXPECT_GE(MsSince(t), 50);
    EXPECT_LT(MsSince(t), 400);
}

TEST(ReadFrame, OnlyNoiseEndsTheReadAfterFiftyMilliseconds)
{
    TimedSource src;
    std::vector<std::pair<int, QByteArray>> noise;
    for (int i = 0; i < 40; ++i)
        noise.push_back({5, Hex("55")});
    src.Push(Hex("55"));
    src.Feed(noise);
    const auto t = std::chrono::steady_clock::now();
    const TReadFrameResult r = ReadFrame(src, 50, 500);
    EXPECT_TRUE(r.Frame.isEmpty());
    EXPECT_GE(MsSince(t), 50);
    EXPECT_LT(MsSince(t), 190);  // well before the 200 ms the noise lasts
}

TEST(ReadFrame, APauseMidFrameIsWaitedOutUntilTheWindowEnds)
{
    // On a busy machine the bytes of one frame can come in bursts: a pause
    // well over 50 ms inside a frame does not lose it.
    {
        TimedSource src;
        src.Push(Hex("02 33 30 42 31 32"));
        src.Feed({{150, Hex("33 34 35 36 37 38 39 30 31 32 47 03")}});
        const TReadFrameResult r = ReadFrame(src, 50, 500);
        EXPECT_TRUE(CheckFrame(r.Frame)) << HexOf(r.Raw).toStdString();
        EXPECT_EQ(FrameCode(r.Frame), 0x33);
    }
    // A line that falls silent for good ends the read at the window.
    TimedSource src;
    src.Push(Hex("02 33 30 42 31 32"));
    const auto t = std::chrono::steady_clock::now();
    const TReadFrameResult r = ReadFrame(src, 50, 500);
    EXPECT_GE(MsSince(t), 490);
    EXPECT_LT(MsSince(t), 900);
    EXPECT_FALSE(CheckFrame(r.Frame));
    EXPECT_EQ(HexOf(r.Raw), HexOf(Hex("02 33 30 42 31 32")));
}

TEST(ReadFrame, AWrongChecksumStopsTheReadAtTheEtx)
{
    TimedSource src;
    src.Push(Hex("02 31 30 31 30 C5 03 02 31 30 31 30 C4 03"));
    const TReadFrameResult r = ReadFrame(src, 50, 500);
    EXPECT_FALSE(CheckFrame(r.Frame));
    EXPECT_EQ(HexOf(r.Raw), HexOf(Hex("02 31 30 31 30 C5 03")));
    // The next read finds the good frame behind it.
    EXPECT_TRUE(CheckFrame(ReadFrame(src, 50, 500).Frame));
}

TEST(ReadFrame, StopsAFrameThatOutgrowsTheWindow)
{
    TimedSource src;
    std::vector<std::pair<int, QByteArray>> slow;
    for (int i = 0; i < 30; ++i)
        slow.push_back({30, Hex("31")});
    src.Push(Hex("02 33 32 80"));  // announces 250 bytes, then trickles
    src.Feed(slow);
    const auto t = std::chrono::steady_clock::now();
    const TReadFrameResult r = ReadFrame(src, 50, 500);
    EXPECT_FALSE(CheckFrame(r.Frame));
    EXPECT_GE(MsSince(t), 490);
    EXPECT_LT(MsSince(t), 900);
}

TEST(ReadFrame, AFrameThatCameInTimeIsReadWholeWhenTheReaderWasHeldUp)
{
    // The whole frame is in the queue, but the reading thread stops for
    // longer than the window after its third byte.
    class THeldUp : public TimedSource {
    public:
        quint8 ReadChar() override
        {
            if (++reads == 3)
                std::this_thread::sleep_for(std::chrono::milliseconds(600));
            return TimedSource::ReadChar();
        }
        int reads = 0;
    };
    THeldUp src;
    src.Push(Hex("02 33 30 42 31 32 33 34 35 36 37 38 39 30 31 32 47 03"));
    const TReadFrameResult r = ReadFrame(src, 50, 500);
    EXPECT_EQ(HexOf(r.Frame), HexOf(Hex("02 33 30 42 31 32 33 34 35 36 37 38 39 30 31 32 47 03")));
}

// What the station puts on the wire: STX/ETX data bytes doubled, and the
// checksum byte counting the extra copies on top of the frame's own checksum
// (the receiver takes them back out), which can make it 0x02 or 0x03.
// Written out here by hand: the frame's own checksum is the byte sum with
// its 0x30 floor.
static QByteArray StationFrame(quint8 code, const QByteArray &data)
{
    QByteArray f;
    f += char(STX);
    f += char(code);
    f += PackDecimal(data.size(), 2);
    quint32 sum = quint8(STX) + code + quint8(f[2]) + quint8(f[3]);
    quint32 extra = 0;
    for (char c : data) {
        f += c;
        sum += quint8(c);
        if (quint8(c) == STX || quint8(c) == ETX) {
            f += c;
            extra += quint8(c);
        }
    }
    quint8 cs = quint8(sum);
    if (cs < 0x30)
        cs += 0x30;
    cs = quint8(cs + extra);
    f += char(cs);
    f += char(ETX);
    return f;
}

TEST(ReadFrame, RandomPayloadsRichInStxAndEtxComeBackWholeInAnyChunking)
{
    std::mt19937 rng(27);
    const quint8 alphabet[] = {0x02, 0x03, 0x02, 0x03, 0x30, 0x31, 0xFF, 0x00, 0x7F, 0xB0};
    int checksumStxOrEtx = 0;
    for (int round = 0; round < 300; ++round) {
        const int n = 1 + int(rng() % 60);
        QByteArray data;
        for (int i = 0; i < n; ++i)
            data += char(alphabet[rng() % std::size(alphabet)]);
        const quint8 code = quint8(0x30 + rng() % 0x9A);
        if (round % 4 == 0) {
            // Every fourth round ends its data so that the checksum on the
            // wire is 0x03 (or 0x02), right before the ETX.
            const quint8 target = round % 8 ? STX : ETX;
            for (int w = 0x30; w < 0x130; ++w) {
                const QByteArray longer = data + char(w) + Hex("03 03");
                const QByteArray f = StationFrame(code, longer);
                if (quint8(f.at(f.size() - 2)) == target) {
                    data = longer;
                    break;
                }
            }
        }
        const QByteArray frame = StationFrame(code, data);
        const quint8 cs = quint8(frame.at(frame.size() - 2));
        checksumStxOrEtx += cs == STX || cs == ETX;
        const QByteArray wire = QByteArray(int(rng() % 4), char(0x55)) + frame;

        TimedSource src;
        std::vector<std::pair<int, QByteArray>> chunks;
        for (int pos = 0; pos < wire.size();) {
            const int len = 1 + int(rng() % 9);
            chunks.push_back({int(rng() % 2), wire.mid(pos, len)});
            pos += len;
        }
        src.Feed(chunks);
        // Noise followed by 50 ms of silence ends a read with nothing (a busy
        // machine can hold the feeder that long); the thread simply reads
        // again, and so does this test.
        TReadFrameResult r = ReadFrame(src, 200, 500);
        for (int again = 0; again < 3 && r.Raw.isEmpty(); ++again)
            r = ReadFrame(src, 200, 500);
        ASSERT_TRUE(CheckFrame(r.Frame)) << HexOf(wire).toStdString() << " read " << HexOf(r.Raw).toStdString();
        EXPECT_EQ(FrameCode(r.Frame), code);
        EXPECT_EQ(HexOf(FrameData(r.Frame)), HexOf(data)) << HexOf(wire).toStdString();
    }
    EXPECT_GE(checksumStxOrEtx, 60) << "the rounds include frames whose checksum is 0x02 or 0x03";
}

TEST(ReadFrame, OnlyAFrameEndingOnItsEtxWhereItsLengthPutsItIsRead)
{
    // Each of these adds up (length field and checksum) as far as it goes.
    const QByteArray longest = StationFrame(0x33, QByteArray(250, '1'));        // 256 bytes
    const QByteArray tooLong = StationFrame(0x33, QByteArray(251, '1'));        // 257 bytes
    const struct {
        const char *what;
        QByteArray wire, frame, raw, left;
    } cases[] = {
        {"a trace record with 0x13 for its ETX", Hex("02 91 30 34 59 3C D5 C7 58 13 00"), {},
         Hex("02 91 30 34 59 3C D5 C7 58 13"), Hex("00")},
        {"a command with 0x13 for its ETX", Hex("02 31 30 31 30 C4 13 41"), {}, Hex("02 31 30 31 30 C4 13"),
         Hex("41")},
        {"nothing after it", Hex("02 31 30 31 30 C4 13"), {}, Hex("02 31 30 31 30 C4 13"), {}},
        {"the same with its ETX", Hex("02 31 30 31 30 C4 03 41"), Hex("02 31 30 31 30 C4 03"),
         Hex("02 31 30 31 30 C4 03"), Hex("41")},
        {"250 data bytes", longest, longest, longest, {}},
        {"251 data bytes: over 256 characters", tooLong, {}, tooLong, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TimedSource src;
        src.Push(c.wire);
        const TReadFrameResult r = ReadFrame(src, 50, 500);
        EXPECT_EQ(HexOf(r.Frame), HexOf(c.frame));
        EXPECT_EQ(CheckFrame(r.Frame), !c.frame.isEmpty());
        EXPECT_EQ(HexOf(r.Raw), HexOf(c.raw));
        QByteArray left;
        while (src.CharReady())
            left += char(src.ReadChar());
        EXPECT_EQ(HexOf(left), HexOf(c.left));
    }
}

// --- the adapter's echo ---------------------------------------------------

// Sends and arrivals in order ("> HEX" sent, "< HEX" arriving), then
// everything read through the filter; what it told, one word per event.
struct TEchoOutcome {
    QByteArray Read;
    QStringList Events;
    bool EchoSeen = false;
};

static TEchoOutcome RunEcho(const std::vector<const char *> &steps)
{
    TimedSource src;
    TEchoFilter line(src);
    TEchoOutcome out;
    line.SetObserver([&](TEchoFilter::TEvent e, const QByteArray &sent, const QByteArray &got) {
        out.Events << (e == TEchoFilter::TEvent::Echo
                           ? QStringLiteral("echo")
                           : QStringLiteral("collision %1/%2")
                                 .arg(QString::fromLatin1(HexDump(sent)), QString::fromLatin1(HexDump(got))));
    });
    for (const char *step : steps) {
        const QByteArray bytes = Hex(step + 2);
        if (step[0] == '>')
            line.Sending(bytes);
        else
            src.Push(bytes);
    }
    while (line.WaitChar(30))
        out.Read.append(char(line.ReadChar()));
    out.EchoSeen = line.EchoSeen();
    return out;
}

TEST(EchoFilter, TakesAwayExactlyWhatWasSentAndCallsAByteThatCameBackDifferentACollision)
{
    const char *frame = "> 02 31 30 31 30 C4 03";
    const char *ack = "< 02 B0 30 31 30 43 03";
    const struct {
        const char *what;
        std::vector<const char *> steps;
        const char *read;
        QStringList events;
        bool echoSeen;
    } cases[] = {
        {"no echo: the answer goes through", {"> 0A", "< 0B"}, "0B", {}, false},
        {"no echo: an answer that begins like the frame sent", {frame, ack}, "02 B0 30 31 30 43 03", {}, false},
        {"no echo: the start of a frame sent, and nothing after it", {frame, "< 02"}, "02", {}, false},
        {"echo: the probe comes back before its answer", {"> 0A", "< 0A 0B"}, "0B", {"echo"}, true},
        {"echo of two sends in a row, then the answer",
         {"> 0A", "< 0A 0B", "> 02 B1 30 31 30 44 03", "> 0A", "< 02 B1 30 31 30 44 03 0A 0B"},
         "0B 0B", {"echo", "echo", "echo"}, true},
        {"a collision inside a frame: its places are taken away, the acknowledgement after them read",
         {"> 0A", "< 0A 0B", frame, "< 02 31 30 21 30 C4 03", ack},
         "0B 02 B0 30 31 30 43 03", {"echo", "collision 0231303130C403/0231302130C403"}, true},
        {"a collision on a probe's one byte is not its answer",
         {"> 0A", "< 0A", "> 0A", "< 0B"}, "", {"echo", "collision 0A/0B"}, true},
        {"what was waiting before a send is not its echo",
         {"> 0A", "< 0A 0B", "< 0B", "> 0A", "< 0A"}, "0B 0B", {"echo", "echo"}, true},
        {"an echo that stops: three sends later the answers go through again",
         {"> 0A", "< 0A 0B", "> 0A", "< 0B", "> 0A", "< 0B", "> 0A", "< 0B"},
         "0B 0B", {"echo", "collision 0A/0B", "collision 0A/0B"}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const TEchoOutcome out = RunEcho(c.steps);
        EXPECT_EQ(HexOf(out.Read), HexOf(Hex(c.read)));
        EXPECT_EQ(out.Events, c.events);
        EXPECT_EQ(out.EchoSeen, c.echoSeen);
    }
}

TEST(EchoFilter, AWaitGoesOnThroughTheEchoAndEndsWithTheAnswer)
{
    TimedSource src;
    TEchoFilter line(src);
    line.Sending(Hex("0A"));
    src.Feed({{5, Hex("0A")}, {40, Hex("0B")}});
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(line.WaitChar(20)) << "the echo alone is no answer";
    EXPECT_TRUE(line.WaitChar(200));
    EXPECT_GE(MsSince(t0), 40);
    EXPECT_LT(MsSince(t0), 150);
    EXPECT_EQ(line.ReadChar(), 0x0B);
    EXPECT_TRUE(line.EchoSeen());
}
