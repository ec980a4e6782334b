// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/DeviceCmdUnit.h"
#include "commands/DeviceCmdUnit_Access.h"
#include "commands/DeviceCmdUnit_Trace.h"
#include "support/HexBytes.h"

#include <gtest/gtest.h>

using namespace kpl27;

// Each key is a direction letter followed by the hexadecimal command code, and the registry must
// list them in exactly this order. For example, "R95" is a reply class for code 0x95.
TEST(Registry, HoldsEveryClassInRegistrationOrder)
{
    const char *expected[] = {
        "S30", "S31", "R31", "S32", "S33", "S34", "R34", "S35", "S36", "R36", "S37", "R37", "S38",
        "S90", "R91", "S92", "S93", "S94", "S95", "R95", "S96", "R96", "S97", "R97",
        "SC0", "RC0", "SC1", "RC1", "SC2", "RC2", "SC3", "RC3", "SC4", "RC4", "SC5", "RC5",
        "SC6", "RC6", "SC7", "RC7", "SC8", "RC8", "SC9", "RC9"};
    const auto &entries = DeviceCmdManager().Entries();
    ASSERT_EQ(entries.size(), std::size(expected));
    for (size_t i = 0; i < entries.size(); ++i) {
        // Every position is compared, so any reordering, duplicate or missing key fails here, not
        // only a wrong count.
        EXPECT_EQ(entries[i].Key, QString::fromLatin1(expected[i]));
        // Every class knows its own code and direction.
        const auto cmd = entries[i].CmdClass->Create();
        // expected[i] + 1 skips the direction letter. For "SC5" the rest is "C5", which parses in
        // base 16 to 0xC5, so the created object must report that code.
        EXPECT_EQ(cmd->CmdCode(), QString::fromLatin1(expected[i] + 1).toUInt(nullptr, 16));
        EXPECT_EQ(cmd->ClassType(), entries[i].CmdClass);
        // The last character of the class name must equal the key's direction letter, so a class
        // ending in R must be registered under an R key.
        EXPECT_EQ(QString::fromLatin1(cmd->ClassType()->ClassName).right(1), QString(QLatin1Char(expected[i][0])));
    }
}

TEST(Registry, LooksUpByDirectionAndCodeIgnoringCase)
{
    const auto &m = DeviceCmdManager();
    // Code 0x30 is registered only with an S class, so asking for the R direction gives null
    // rather than the sender.
    EXPECT_EQ(m.GetCmdClass("R", 0x30), nullptr);
    EXPECT_EQ(m.GetCmdClass("R", 0x91), ClassRef<TDeviceCmd_91_R>());
    // The direction letter is matched ignoring case, so "r" finds the same class as "R".
    EXPECT_EQ(m.GetCmdClass("r", 0x91), ClassRef<TDeviceCmd_91_R>());
    EXPECT_EQ(m.GetCmdClass("S", 0x91), nullptr);
    EXPECT_EQ(m.GetCmdClass("s", 0xc5), ClassRef<TDeviceCmd_C5_S>());
    // The reverse lookup goes from a class to its code.
    EXPECT_EQ(m.GetCmdClassCode(ClassRef<TDeviceCmd_C9_R>()), 0xC9);
}

TEST(Registry, ANewCommandHasItsDefaults)
{
    TDeviceCmd_C5_S cmd;
    EXPECT_EQ(cmd.CmdCode(), 0xC5);
    EXPECT_EQ(cmd.TimeOutLen(), 2000);
    EXPECT_FALSE(cmd.WantReturnData());
    EXPECT_EQ(cmd.ParamVer(), '0');
}

TEST(ParseReplyFrame, MakesTheReplyObjectOfTheFramesCode)
{
    // The first payload byte must come back as ParamVer and the second as SuccCode of the reply
    // object created for code 0xC2.
    const auto reply = ParseReplyFrame(BuildFrame(0xC2, Hex("30 31")));
    const auto *ret = dynamic_cast<const TDeviceCmd_C2_R *>(reply.get());
    ASSERT_NE(ret, nullptr);
    EXPECT_EQ(ret->CmdCode(), 0xC2);
    EXPECT_EQ(ret->ParamVer(), '0');
    EXPECT_EQ(ret->SuccCode(), '1');
}

TEST(ParseReplyFrame, GivesNothingForCodesWithoutReplyClassOrUnreadablePayloads)
{
    // A hand-built frame with code 0xB1, which has no registered class, gives null.
    EXPECT_EQ(ParseReplyFrame(Hex("02 B1 30 31 30 44 03")), nullptr);  // host acknowledgement
    EXPECT_EQ(ParseReplyFrame(BuildFrame(0x30, Hex("30"))), nullptr);  // 'S' only
    // RC0 is registered, yet this C0 payload is refused and gives null.
    EXPECT_EQ(ParseReplyFrame(BuildFrame(0xC0, Hex("30 31 30 3A 30 30 30 30 30 30 30 30"))), nullptr);
    // A single data byte: outcome NUL, not a refusal character from past the end.
    const auto one = ParseReplyFrame(BuildFrame(0xC9, Hex("30")));
    ASSERT_NE(one, nullptr);
    // With one payload byte, that byte becomes ParamVer and the outcome stays NUL.
    EXPECT_EQ(static_cast<const TDeviceCmd_Ret *>(one.get())->SuccCode(), '\0');
}
