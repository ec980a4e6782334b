// SPDX-License-Identifier: GPL-3.0-or-later
// Every reply class fed every prefix of a full payload: none reads past the
// end (the sanitizers watch), and what is missing reads as documented.

#include "commands/DeviceCmdUnit_Access.h"
#include "commands/DeviceCmdUnit_NameList.h"
#include "commands/DeviceCmdUnit_Param.h"
#include "commands/DeviceCmdUnit_Trace.h"
#include "support/HexBytes.h"

#include <gtest/gtest.h>

using namespace kpl27;

TEST(TruncatedReplies, EveryReplyClassSurvivesEveryPrefix)
{
    const QByteArray full(80, char(0x31));
    for (const auto &entry : DeviceCmdManager().Entries()) {
        if (!entry.Key.startsWith('R'))
            continue;
        const quint8 code = quint8(entry.Key.mid(1).toUInt(nullptr, 16));
        for (int len = 0; len <= full.size(); ++len) {
            auto cmd = entry.CmdClass->Create();
            cmd->SetCmdData(full.left(len));
            try {
                cmd->DoParse();
            } catch (const std::exception &) {
                // refused as not parseable: ParseReplyFrame yields none
            }
            (void)ParseReplyFrame(BuildFrame(code, full.left(len)));
        }
    }
}

TEST(TruncatedReplies, ShortRepliesReadAsTheSafeAnswer)
{
    // Missing bitmap bytes: no entry.
    auto bits = ParseReplyFrame(BuildFrame(0x34, Hex("30 7F")));
    auto *b = dynamic_cast<TDeviceCmd_34_R *>(bits.get());
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->HasFrame(6));
    EXPECT_FALSE(b->HasFrame(7));

    // A button map one byte short: the missing flat has no button.
    auto map = ParseReplyFrame(BuildFrame(0x36, Hex("30 32") + "1S04------" + QByteArray(33, '4')));
    auto *m = dynamic_cast<TDeviceCmd_36_R *>(map.get());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->MapStr(), QByteArray(33, '4') + char(0xFF));

    // Monitor replies cut short report the monitor offline.
    auto on = ParseReplyFrame(BuildFrame(0x95, Hex("30 35")));
    ASSERT_TRUE(dynamic_cast<TDeviceCmd_95_R *>(on.get()));
    EXPECT_FALSE(static_cast<TDeviceCmd_95_R *>(on.get())->Online());
    auto diag = ParseReplyFrame(BuildFrame(0x97, Hex("30 35 06 20 05")));
    ASSERT_TRUE(dynamic_cast<TDeviceCmd_97_R *>(diag.get()));
    EXPECT_FALSE(static_cast<TDeviceCmd_97_R *>(diag.get())->Online());

    // Parameters cut before the voltages: unknown voltages, not 0 V.
    auto p = ParseReplyFrame(BuildFrame(0x31, QByteArray("1") + Hex("30 60 30 70 30 60 30 C0 35")));
    auto *r31 = dynamic_cast<TDeviceCmd_31_R *>(p.get());
    ASSERT_TRUE(r31);
    EXPECT_EQ(r31->TalkTime(), 90);
    EXPECT_EQ(r31->StandbyVoltage(), -1);
    EXPECT_EQ(r31->Serial(), "");

    // Access status and reader replies that are too short are refused.
    EXPECT_EQ(ParseReplyFrame(BuildFrame(0xC0, Hex("30 31 30 31 42 64 86"))), nullptr);
    EXPECT_EQ(ParseReplyFrame(BuildFrame(0xC8, Hex("30 42 64"))), nullptr);
}
