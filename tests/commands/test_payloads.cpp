// SPDX-License-Identifier: GPL-3.0-or-later
// Payloads against the worked byte examples, written out by hand.

#include "commands/DeviceCmdUnit_Access.h"
#include "commands/DeviceCmdUnit_NameList.h"
#include "commands/DeviceCmdUnit_Param.h"
#include "commands/DeviceCmdUnit_Trace.h"
#include "data/Conversions.h"
#include "support/HexBytes.h"

#include <gtest/gtest.h>

using namespace kpl27;

// Builds a complete frame around the payload, lets the reply parser pick the reply type, and hands
// back the reply only if it is an R. A reply of another type yields null, and the original
// unique_ptr still frees it. Ownership moves to the typed pointer only after the cast succeeds, so
// the object is never owned twice.
template <class R>
static std::unique_ptr<R> Parse(quint8 code, const QByteArray &payload)
{
    auto reply = ParseReplyFrame(BuildFrame(code, payload));
    auto *typed = dynamic_cast<R *>(reply.get());
    if (!typed)
        return nullptr;
    reply.release();
    return std::unique_ptr<R>(typed);
}

// DoPacking has to run before CmdData, because CmdData holds the last packed bytes. The result is
// hex text so that a failed comparison prints readable bytes.
template <class S>
static QString Packed(S &cmd)
{
    cmd.DoPacking();
    return HexOf(cmd.CmdData());
}

// --- parameters and identity -----------------------------------------------

TEST(ParameterCommands, SetParametersPacksFourteenBytesInWireOrder)
{
    TDeviceCmd_30_S c;
    c.SetParamVer('1');
    c.MonTime = 30; c.CameraSwitchTime = 40; c.WaitTime = 30; c.TalkTime = 90; c.UnlockTime = 5;
    c.MonSpeak = 1; c.MonUnLock = 1; c.UnlockRelay = 0; c.RingNum = 1;
    // These vectors show each number going out as 0x30 plus its BCD digits. For example, 30 gives
    // 0x60 and 90 gives 0xC0. The two-byte times split into hundreds and the rest, so 600 gives 36
    // 30.
    EXPECT_EQ(Packed(c), HexOf(Hex("31 30 60 30 70 30 60 30 C0 35 31 31 30 31")));
    c.TalkTime = 600; c.UnlockTime = 99; c.MonUnLock = 3; c.RingNum = 4;
    EXPECT_EQ(Packed(c), HexOf(Hex("31 30 60 30 70 30 60 36 30 C9 31 33 30 34")));
    // One BCD byte holds at most 99, so an UnlockTime of 100 must throw rather than be packed.
    c.UnlockTime = 100;
    EXPECT_THROW(c.DoPacking(), EConvertError);
    // RingNum goes out as a single digit (1 gives 0x31, 4 gives 0x34), so 10 is refused.
    c.UnlockTime = 5; c.RingNum = 10;
    EXPECT_THROW(c.DoPacking(), EConvertError);
}

TEST(ParameterCommands, SmallRequestsAndUpdateNow)
{
    TDeviceCmd_31_S r31;
    EXPECT_EQ(Packed(r31), "30");
    TDeviceCmd_37_S r37;
    r37.DoPacking();
    // The 0x37 and 0x38 checks use Frame() instead of CmdData(). This pins the start byte, the
    // command code, the checksum and the end byte around the data.
    EXPECT_EQ(HexOf(r37.Frame()), HexOf(Hex("02 37 30 31 30 CA 03")));
    TDeviceCmd_38_S u;
    u.DoPacking();
    EXPECT_EQ(HexOf(u.Frame()), HexOf(Hex("02 38 30 30 9A 03")));
    TDeviceCmd_32_S s;
    s.Serial = "1203456789";
    // The leading 0x30 comes first. Then "12" goes out as 0x30+12 = 0x3C and "03" as 0x30+3 =
    // 0x33. The last six digits travel as plain ASCII.
    EXPECT_EQ(Packed(s), HexOf(Hex("30 3C 33 34 35 36 37 38 39")));
    s.Serial = "AB03456789";
    EXPECT_THROW(s.DoPacking(), EConvertError);
}

// A 0x31 reply: parameters, HD/soft versions, model, serial, voltages, ring.
static QByteArray Reply31(char ver, const QByteArray &times, quint8 s1, quint8 s2, const QByteArray &tail)
{
    // The byte widths here follow the position comments: 15 bytes of hardware version, 8 of
    // software version, 10 of model, two serial parts, then six ASCII serial digits. The tail
    // carries the voltages and then the ring count.
    QByteArray p;
    p += ver;
    p += times;                                // positions 2..13
    p += QByteArray("HW-V1.2        ").left(15);  // 14..28
    p += QByteArray("SW-V3.04");               // 29..36
    p += QByteArray("KPL27-A   ");             // 37..46
    p += char(s1);
    p += char(s2);
    p += QByteArray("456789");                 // 49..54
    p += tail;
    return p;
}

TEST(ParameterCommands, ReadParametersReplyDecodesEveryField)
{
    const QByteArray times = Hex("30 60 30 70 30 60 30 C0 35 31 32 31");
    // In the tail, 35 3C is the standby pair, 34 D8 is the work pair, and the last 0x34 is ring
    // count 4.
    const auto r = Parse<TDeviceCmd_31_R>(0x31, Reply31('1', times, 0x3C, 0x33, Hex("35 3C 34 D8 34")));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->MonTime(), 30);
    EXPECT_EQ(r->CameraSwitchTime(), 40);
    EXPECT_EQ(r->WaitTime(), 30);
    EXPECT_EQ(r->TalkTime(), 90);
    EXPECT_EQ(r->UnlockTime(), 5);
    EXPECT_EQ(r->MonSpeak(), 1);
    EXPECT_EQ(r->MonUnLock(), 2);
    EXPECT_EQ(r->UnlockRelay(), 1);
    EXPECT_EQ(r->HDVersion(), "HW-V1.2        ");  // not trimmed
    EXPECT_EQ(r->SoftVersion(), "SW-V3.04");
    EXPECT_EQ(r->Modal(), "KPL27-A   ");
    EXPECT_EQ(r->Serial(), "1203456789");
    // standby raw (5 & 7)*128 + (0x3C & 0x7F) = 700, work raw (4&7)*128 + (0xD8&0x7F) = 600
    EXPECT_DOUBLE_EQ(r->StandbyVoltage(), 23.882421875);
    EXPECT_DOUBLE_EQ(r->WorkVoltage(), 21.99921875);
    EXPECT_EQ(r->RingNum(), 4);
}

TEST(ParameterCommands, ReadParametersReplyEdgeCases)
{
    const QByteArray times = Hex("30 60 30 70 30 60 30 C0 35 31 31 30");
    {   // an older layout: voltages unknown, no ring count, whatever follows
        // Version '0' gets the same tail bytes as the version '1' reply. The decoder must ignore
        // the tail and report -1 voltages and a zero ring count.
        const auto r = Parse<TDeviceCmd_31_R>(0x31, Reply31('0', times, 0x3C, 0x33, Hex("35 3C 34 D8 34")));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->StandbyVoltage(), -1);
        EXPECT_EQ(r->WorkVoltage(), -1);
        EXPECT_EQ(r->RingNum(), 0);
    }
    {   // both raws 0: standby 4.4 is below 5.3, so work becomes 3.9
        // Each 0x80 loses its high bit, so both raws are 0, and the trailing 0x31 is the ring
        // byte.
        const auto r = Parse<TDeviceCmd_31_R>(0x31, Reply31('1', times, 0x3C, 0x33, Hex("80 80 80 80 31")));
        ASSERT_TRUE(r);
        EXPECT_DOUBLE_EQ(r->StandbyVoltage(), 4.4);
        EXPECT_NEAR(r->WorkVoltage(), 3.9, 1e-12);
    }
    {   // an undecodable MonTime: that group stays empty, serial and voltages are still read
        // 0x3A leaves the low nibble A, which is not a decimal digit. Every field decoded from
        // that group, including Modal, falls back to empty or zero.
        const auto r = Parse<TDeviceCmd_31_R>(0x31, Reply31('1', Hex("30 3A") + times.mid(2), 0x3C, 0x33,
                                                             Hex("35 3C 34 D8 34")));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->MonTime(), 0);
        EXPECT_EQ(r->TalkTime(), 0);
        EXPECT_EQ(r->Modal(), "");
        EXPECT_EQ(r->Serial(), "1203456789");
        EXPECT_DOUBLE_EQ(r->StandbyVoltage(), 23.882421875);
    }
    {   // a serial part below 0x30 empties the serial; one of 100 or more gives three digits
        auto r = Parse<TDeviceCmd_31_R>(0x31, Reply31('1', times, 0x2F, 0x33, Hex("30 30 30 30 31")));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->Serial(), "");
        // 0xC9 - 0x30 = 153 gives three digits "153", and 0x30 gives "00", so the serial grows to
        // 11 characters.
        r = Parse<TDeviceCmd_31_R>(0x31, Reply31('1', times, 0xC9, 0x30, Hex("30 30 30 30 31")));
        EXPECT_EQ(r->Serial(), "15300456789");
    }
}

TEST(ParameterCommands, ModelReply)
{
    // The leading '0' byte is skipped, and the model text keeps its trailing spaces.
    const auto r = Parse<TDeviceCmd_37_R>(0x37, QByteArray("0KPL27-B   "));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Modal(), "KPL27-B   ");
}

// --- name list and button map ----------------------------------------------

TEST(NameListCommands, NameEntriesAndRequests)
{
    TDeviceCmd_33_S e;
    e.FrameType = ftNameEntry;
    e.NameListAddr = 5;
    e.NameStr = "[101]Smith";
    // After the leading 0x30 come the frame type 0x33 for a name entry, the address 0x30+5, and
    // then the name bytes.
    EXPECT_EQ(Packed(e), HexOf(Hex("30 33 35 5B 31 30 31 5D 53 6D 69 74 68")));
    e.NameListAddr = 0;  // flat 32
    // HexOf's spaced output puts three bytes in the first 8 characters. Address 0 therefore checks
    // only the header bytes, with 0x30 standing for flat 32.
    EXPECT_EQ(Packed(e).left(8), HexOf(Hex("30 33 30")));

    TDeviceCmd_36_S q;
    q.FrameType = ftButtonMap;
    q.NameListAddr = NoFlatAddr;
    // NoFlatAddr is packed as the byte shown, not as 0x30 plus a number.
    EXPECT_EQ(Packed(q), HexOf(Hex("30 32 D1")));
    q.FrameType = ftNameEntry;
    q.NameListAddr = 0;
    EXPECT_EQ(Packed(q), HexOf(Hex("30 33 30")));

    TDeviceCmd_33_S tag;
    tag.FrameType = ftProjectName;
    tag.ProjectName = "Park";
    // The project name and block name frames carry no address byte. Their text follows the frame
    // type directly.
    EXPECT_EQ(Packed(tag), HexOf(Hex("30 30 50 61 72 6B")));
    EXPECT_EQ(tag.MapType, "##########");  // padded whatever the frame type
    tag.FrameType = ftBlockName;
    tag.DeviceName = "B";
    EXPECT_EQ(Packed(tag), HexOf(Hex("30 31 42")));
}

TEST(NameListCommands, ButtonMapOfTheS04PlusS12Example)
{
    TDeviceCmd_33_S m;
    m.FrameType = ftButtonMap;
    m.MapType = "2S04S12---";
    m.MapStr = Hex("34 35 36 37 3C 3D 3E 3F 44 45 46 47 4C 4D 4E 4F") + QByteArray(18, char(0xFF));
    const QString expected = HexOf(Hex("30 32") + QByteArray("2S04S12---") + Hex("34 35 36 37 3C 3D 3E 3F 44 45 46 47 4C 4D 4E 4F")
                                   + QByteArray(18, char(0xFF)));
    // The total is 2 header bytes, 10 map-type characters and 34 map bytes, giving the 46 checked
    // next.
    EXPECT_EQ(Packed(m), expected);
    EXPECT_EQ(m.CmdData().size(), 46);

    m.MapType = "1D08";
    m.MapStr = QByteArray(34, char(0xFF));
    m.DoPacking();
    // A map type shorter than 10 characters is padded with '#' up to 10.
    EXPECT_EQ(m.CmdData().mid(2, 10), QByteArray("1D08######"));
}

TEST(NameListCommands, BitmapAndReadBackReplies)
{
    // Bit 1 of the second byte must mark frame 8, which fits seven frame flags per byte. Five
    // bytes then cover the 35 frames looped over.
    const auto bits = Parse<TDeviceCmd_34_R>(0x34, Hex("30 07 02 00 00 00"));
    ASSERT_TRUE(bits);
    for (int i = 0; i < 35; ++i)
        EXPECT_EQ(bits->HasFrame(i), i == 0 || i == 1 || i == 2 || i == 8) << i;

    const QByteArray map = Hex("34 35 36 37 3C 3D 3E 3F 44 45 46 47 4C 4D 4E 4F") + QByteArray(16, char(0xFF)) + Hex("34 35");
    auto r = Parse<TDeviceCmd_36_R>(0x36, Hex("30 32") + "2S04S12---" + map);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->MapType(), "2S04S12---");
    EXPECT_EQ(r->MapStr(), map);

    // This reply is two bytes short of the 46-byte layout. The decoder returns the all-'0' map
    // type and an all-0xFF map instead of partial data.
    r = Parse<TDeviceCmd_36_R>(0x36, Hex("30 32") + "2S04S12---" + map.left(32));  // 44 bytes
    ASSERT_TRUE(r);
    EXPECT_EQ(r->MapType(), "0000000000");
    EXPECT_EQ(r->MapStr(), QByteArray(34, char(0xFF)));

    r = Parse<TDeviceCmd_36_R>(0x36, Hex("30 33 30") + "[1A]Lee");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->NameListAddr(), 0);  // flat 32
    EXPECT_EQ(r->NameStr(), "[1A]Lee");

    r = Parse<TDeviceCmd_36_R>(0x36, Hex("30 30") + "Park");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->ProjectName(), "Park");
}

TEST(NameListCommands, TextTravelsInTheConfiguredCodePage)
{
    const QByteArray saved = AnsiCodePage();
    ASSERT_TRUE(SetAnsiCodePage("GBK"));
    // 0x31 is the block-name frame type. The four bytes after it are two GBK characters, and they
    // decode only because the code page was switched first.
    const auto r = Parse<TDeviceCmd_36_R>(0x36, Hex("30 31 D6 D0 CE C4"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->DeviceName(), QString::fromUtf8("中文"));
    // Cut at 5 bytes: the second character would be split, so it goes whole.
    EXPECT_EQ(HexOf(UnicodeToAnsiCut(QString::fromUtf8("中文"), 3)), HexOf(Hex("D6 D0")));
    // The saved code page is restored so that later tests read text as before.
    SetAnsiCodePage(saved);
}

// --- trace and diagnostics ---------------------------------------------------

TEST(TraceCommands, RequestsCarryTheFlatAddress)
{
    TDeviceCmd_95_S a;
    a.FDAddr = 5;
    EXPECT_EQ(Packed(a), HexOf(Hex("30 35")));
    a.FDAddr = 0;
    // Address 0 is packed as 0x30, the same value that stands for flat 32 in the name list.
    EXPECT_EQ(Packed(a), HexOf(Hex("30 30")));
    TDeviceCmd_90_S start;
    EXPECT_EQ(Packed(start), "30");
    TDeviceCmd_93_S none;
    // A 0x93 request carries no data bytes.
    EXPECT_EQ(Packed(none), "");
}

TEST(TraceCommands, OnlineAndDiagnoseReplies)
{
    // The third byte 0x30 means online, and 0x31 below means offline.
    auto on = Parse<TDeviceCmd_95_R>(0x95, Hex("30 35 30"));
    ASSERT_TRUE(on);
    EXPECT_EQ(on->FDAddr(), 5);
    EXPECT_TRUE(on->Online());
    EXPECT_FALSE(Parse<TDeviceCmd_95_R>(0x95, Hex("30 35 31"))->Online());

    // Expected voltages are rounded to hundredths. The 1e-9 tolerance then demands the rounded
    // value itself, not merely a nearby one.
    const struct { const char *payload; bool online; double standby, work; } cases[] = {
        {"30 35 06 20 05 3C", true, 24.88, 21.58},
        {"30 35 86 A0 85 BC", true, 24.88, 21.58},  // high bits ignored
        {"30 35 07 7F 07 7F", true, 32.33, 31.83},  // corrected work 32.37 is above standby
        {"30 35 80 80 80 80", false, 0, 0},
        {"30 35 00 00 05 3C", true, 0, -0.5},
        // Work readings 128, 384 and 640 land exactly on a half hundredth
        // (2.475, 11.025, 19.575), which goes away from zero.
        {"30 35 07 7F 01 00", true, 32.33, 2.48},
        {"30 35 07 7F 03 00", true, 32.33, 11.03},
        {"30 35 07 7F 05 00", true, 32.33, 19.58},
        // So do standby readings 128 and 896 (2.435, 28.085).
        {"30 35 01 00 00 00", true, 2.44, 0},
        {"30 35 07 00 00 00", true, 28.09, 0},
    };
    for (const auto &c : cases) {
        const auto r = Parse<TDeviceCmd_97_R>(0x97, Hex(c.payload));
        ASSERT_TRUE(r) << c.payload;
        EXPECT_EQ(r->FDAddr(), 5);
        EXPECT_EQ(r->Online(), c.online) << c.payload;
        EXPECT_NEAR(r->StandByVoltage(), c.standby, 1e-9) << c.payload;
        EXPECT_NEAR(r->WorkVoltage(), c.work, 1e-9) << c.payload;
    }
}

TEST(TraceCommands, TraceRecords)
{
    // After the leading byte, the payload holds a success byte, source, destination, observed
    // command code and data. All but the first come back as hex text.
    auto t = Parse<TDeviceCmd_91_R>(0x91, Hex("30 30 11 01 33 41 42"));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->TransSucc(), 0x30);
    EXPECT_EQ(t->SrcAddr(), "11");
    EXPECT_EQ(t->DestAddr(), "01");
    EXPECT_EQ(t->TransCode(), "33");
    EXPECT_EQ(t->TransData(), "4142");
    EXPECT_TRUE(t->CmdTime().isValid());

    // A record cut before the command code leaves every field empty or zero. It still gets a valid
    // timestamp.
    t = Parse<TDeviceCmd_91_R>(0x91, Hex("30 30 11 01"));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->SrcAddr(), "");
    EXPECT_EQ(t->TransSucc(), 0);
    EXPECT_TRUE(t->CmdTime().isValid());

    // With only the code present, the data stays empty.
    t = Parse<TDeviceCmd_91_R>(0x91, Hex("30 31 AB 0C 95"));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->SrcAddr(), "AB");
    EXPECT_EQ(t->TransCode(), "95");
    EXPECT_EQ(t->TransData(), "");
}

// --- access cards -------------------------------------------------------------

TEST(AccessCommands, CardsAndUserCodesOnTheWire)
{
    TDeviceCmd_C4_S w;
    w.AddCard("12345678", "05");
    w.AddCard("00000001", "32");
    w.AddCard("16777214", "00");
    // Each pair of card digits goes out as BCD plus 0x30, so 16777214 becomes 46 A7 A2 44. The
    // count byte is 0x30+3. User codes 05, 32 and 00 travel as 30 35, 30 30 and 30 C9.
    EXPECT_EQ(Packed(w), HexOf(Hex("30 33  42 64 86 A8 30 35  30 30 30 31 30 30  46 A7 A2 44 30 C9")));

    TDeviceCmd_C7_S add;
    add.AddCard("00000031", "31");
    EXPECT_EQ(Packed(add), HexOf(Hex("30 31 30 30 30 61 30 4F")));

    TDeviceCmd_C3_S del;
    // An empty list still packs a count byte of 0x30.
    EXPECT_EQ(Packed(del), HexOf(Hex("30 30")));
    del.AddCard("16777215");
    // 16777215 packs to the same bytes that the status and reader replies read back as no card.
    EXPECT_EQ(Packed(del), HexOf(Hex("30 31 46 A7 A2 45")));

    TDeviceCmd_C1_S f;
    f.FrameNo = 66;
    // The frame number is 0x30 plus the binary value: 0x30 + 66 = 0x72.
    EXPECT_EQ(Packed(f), HexOf(Hex("30 72")));  // "r"

    TDeviceCmd_C5_S m;
    m.MCard_Add = "00001234";
    EXPECT_EQ(Packed(m), HexOf(Hex("30 30 30 42 64")));
}

TEST(AccessCommands, BadCardTextsAreRefusedNotSent)
{
    // Each text is rejected: empty, non-digits, a space, a sign, and nine digits.
    for (const char *bad : {"", "12AB5678", " 1234567", "-1234567", "123456789"}) {
        TDeviceCmd_C6_S m;
        m.MCard_Del = QString::fromLatin1(bad);
        EXPECT_THROW(m.DoPacking(), EConvertError) << bad;
    }
    TDeviceCmd_C3_S full;
    // The list takes 21 cards, and the 22nd throws length_error before anything is packed.
    for (int i = 0; i < 21; ++i)
        full.AddCard("00000001");
    EXPECT_THROW(full.AddCard("00000002"), std::length_error);
}

TEST(AccessCommands, StatusReply)
{
    // 39 90 reads as BCD 9 and 60, giving 960. The second card is the no-card number, which reads
    // back as "00000000".
    auto s = Parse<TDeviceCmd_C0_R>(0xC0, Hex("30 31 39 90 42 64 86 A8 46 A7 A2 45"));
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->HavAccess());
    EXPECT_EQ(s->CardCount(), 960);
    EXPECT_EQ(s->MCard_Add(), "12345678");
    EXPECT_EQ(s->MCard_Del(), "00000000");  // no card
    s = Parse<TDeviceCmd_C0_R>(0xC0, Hex("30 30 30 30 30 30 30 30 30 30 30 30"));
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->HavAccess());
    EXPECT_EQ(s->MCard_Add(), "00000000");
}

// Each store record is six bytes: four for the card, then two for the user code.
static QByteArray Record(const char *card, const char *code) { return Hex(card) + Hex(code); }

TEST(AccessCommands, CardStoreFrameKeepsRealCardsOnly)
{
    QByteArray p = Hex("30 30 35");  // frame 5
    p += Record("42 64 86 A8", "30 35");  // kept: 12345678, user 05
    p += Record("30 30 30 31", "FF FF");  // empty slot
    p += Record("30 30 30 32", "FF FE");  // deleted slot
    p += Record("46 A7 A2 45", "30 31");  // no card
    p += Record("30 30 30 33", "30 30");  // kept: user 32
    p += Record("30 30 30 34", "30 C9");  // kept: user 00
    const auto r = Parse<TDeviceCmd_C1_R>(0xC1, p);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->FrameNo(), 5);
    ASSERT_EQ(r->CardCount(), 3);
    EXPECT_EQ(r->CardNos(0), "12345678");
    EXPECT_EQ(r->RoomNos(0), "05");
    EXPECT_EQ(r->CardNos(1), "00000003");
    EXPECT_EQ(r->RoomNos(1), "32");
    EXPECT_EQ(r->CardNos(2), "00000004");
    EXPECT_EQ(r->RoomNos(2), "00");
}

TEST(AccessCommands, CardStoreFrameLimits)
{
    QByteArray last = Hex("30 30 72");  // frame 66 holds at most 10
    QByteArray many = Hex("30 30 35");
    for (int k = 0; k < 30; ++k) {
        // PackDecimal writes card numbers 1 to 30. The frame-66 payload gets only the first 15, so
        // the decoder's cap of 10 decides the count.
        const QByteArray rec = PackDecimal(k + 1, 4) + Hex("30 31");
        if (k < 15)
            last += rec;
        many += rec;
    }
    auto r = Parse<TDeviceCmd_C1_R>(0xC1, last);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->CardCount(), 10);
    EXPECT_EQ(r->CardNos(9), "00000010");
    r = Parse<TDeviceCmd_C1_R>(0xC1, many);  // more than the lists hold
    ASSERT_TRUE(r);
    // Of the 30 records, only 21 fit the card lists.
    EXPECT_EQ(r->CardCount(), 21);
}

TEST(AccessCommands, ReaderReply)
{
    // The no-card number yields an empty card text, not "00000000" as in the status reply.
    EXPECT_EQ(Parse<TDeviceCmd_C8_R>(0xC8, Hex("30 46 A7 A2 45"))->CardNo(), "");
    EXPECT_EQ(Parse<TDeviceCmd_C8_R>(0xC8, Hex("30 42 64 86 A8"))->CardNo(), "12345678");
    // The code character is shown as its hex value after a leading space.
    EXPECT_EQ(SuccCodeText('0'), " Code:30");
}
