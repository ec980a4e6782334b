// SPDX-License-Identifier: GPL-3.0-or-later
// Frames in words, as the support log, kpl27ctl monitor and the Trace page
// show them, from bytes written out by hand.

#include "bus/BusFrame.h"
#include "commands/DeviceCmdUnit_Describe.h"
#include "support/HexBytes.h"

#include <gtest/gtest.h>

using namespace kpl27;

TEST(DescribeWire, NamesEveryKindOfBurstAndItsFields)
{
    struct TCase {
        bool ToStation;
        QByteArray Bytes;
        const char *Words;
    } cases[] = {
        {true, Hex("0A"), "link probe"},
        {false, Hex("0B"), "link answer"},
        {false, Hex("55 AA"), "noise"},
        {false, Hex("02 B0 30 31 30 43 03"), "acknowledgement from the station"},
        {true, BuildFrame(0x31, "0"), "read parameters"},
        // Two cards with user codes 05 and 32.
        {true, BuildFrame(0xC4, Hex("30 32 40 30 77 42 30 35 40 30 77 43 30 30")),
         "write cards: count 2, card 10004712, user code 05, card 10004713, user code 32"},
        {false, BuildFrame(0xC7, "00"), "add cards outcome: outcome refused (code 30)"},
        {true, BuildFrame(0x97, Hex("30 30")), "diagnose: flat 32"},
        {false, BuildFrame(0x97, Hex("30 35 06 20 05 3C")),
         "monitor voltages: flat 5, online yes, standby voltage 24.88 V, work voltage 21.58 V"},
        {true, BuildFrame(0x33, Hex("30 33 35 5B 31 30 31 5D 53 6D 69 74 68")),
         "write name list: frame type name entry, flat 5, name entry \"[101]Smith\""},
        // A trace record whose data byte 03 the station doubled; its checksum counts both.
        {false, Hex("02 91 30 33 41 03 03 42 7F 03"), "trace record"},
        {false, Hex("02 91 30 37 30 30 11 01 33 41 42 43 03"), "broken frame"},
        {false, Hex("FF 02 B0 30 31 30 43 03"), "noise, then acknowledgement from the station"},
        // A card-store frame: a card, a slot never used, a deleted one, the
        // no-card number, flat 32, and a user code below 0x30 read as the
        // card list reads it.
        {false,
         BuildFrame(0xC1, Hex("30 30 33  42 64 86 A8 30 35  30 30 30 31 FF FF  30 30 30 32 FF FE  46 A7 A2 45 30 31"
                              "  30 30 30 33 30 30  30 30 30 34 30 2F")),
         "cards: card frame 3, card 12345678, user code 05, card 00000003, user code 32, card 00000004, user code 255"},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(DescribeWire(c.Bytes, c.ToStation), QString::fromUtf8(c.Words)) << HexOf(c.Bytes).toStdString();

    EXPECT_EQ(CommandName(0x3F, false), "command 0x3f");
    EXPECT_EQ(DescribeWire(BuildFrame(0x91, Hex("30 30 11 01 33 41 42")), false),
              "trace record: transfer ok, source 11, destination 01, observed 0x33 write name list, observed data 4142");
}
