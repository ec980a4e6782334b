// SPDX-License-Identifier: GPL-3.0-or-later
// A real serial device server in front of the simulated station: Debian's
// ser2net bridges the station's pseudo-terminal to a TCP port on
// 127.0.0.1, raw and as RFC 2217. The real communication thread links
// through it, reads the identity and backs up 1000 cards; ser2net stopped
// in the middle of a backup fails that backup, and the link comes back by
// itself when ser2net is started again.

#include "NetTestSupport.h"

#include "bus/BusTestSupport.h"

#include <gtest/gtest.h>

using namespace kpl27;

namespace {

struct TSer2netRig {
    QTemporaryDir Dir;
    TSimStation Station;
    std::unique_ptr<TSer2net> Server;
    std::unique_ptr<TRS485CommThread> Thread;

    explicit TSer2netRig(bool rfc2217, int cards)
    {
        TakeLogLines();
        const QString link = Dir.filePath(QStringLiteral("station"));
        EXPECT_TRUE(Station.Start(link)) << Station.ErrorText().toStdString();
        for (int i = 1; i <= cards; ++i)
            Station.AddCard(QString::number(10000000 + i * 7), (i - 1) % 32 + 1);
        Server = std::make_unique<TSer2net>(Station.SlavePath(), rfc2217);
    }
    ~TSer2netRig()
    {
        Thread.reset();
        Server.reset();
        Station.Stop();
    }
    bool LinkUp()
    {
        Thread = std::make_unique<TRS485CommThread>();
        Thread->SetDevicePath(Server->Address());
        Thread->Start();
        return WaitFor([&] { return Thread->DeviceLinked() && !Thread->DeviceType().isEmpty(); }, 10000);
    }
};

// ser2net must run wherever the tests run (tools/install-deps.sh installs
// it); only a machine where it cannot start at all skips these tests.
#define START_SER2NET_OR_SKIP(rig)                                                   \
    do {                                                                             \
        if (!(rig).Server->Start())                                                  \
            GTEST_SKIP() << "ser2net cannot be started: " << (rig).Server->Error().toStdString(); \
    } while (0)

TEST(Ser2net, theProgramReadsTheIdentityAndBacksUp1000CardsThroughRawAndRfc2217)
{
    for (bool rfc2217 : {false, true}) {
        SCOPED_TRACE(rfc2217 ? "rfc2217" : "raw");
        TSer2netRig rig(rfc2217, 1000);
        START_SER2NET_OR_SKIP(rig);
        ASSERT_TRUE(rig.LinkUp()) << rig.Thread->PortError().toStdString();
        EXPECT_EQ(rig.Thread->DeviceType().trimmed(), QStringLiteral("KPL27"));
        int failedAt = 0;
        const QStringList cards = BackupCards(failedAt);
        EXPECT_EQ(failedAt, -1);
        ASSERT_EQ(cards.size(), 1000);
        EXPECT_EQ(cards, rig.Station.Cards());
    }
}

TEST(Ser2net, aDeviceServerStoppedMidBackupFailsItAndTheLinkComesBackWhenItIsRestarted)
{
    for (bool rfc2217 : {false, true}) {
        SCOPED_TRACE(rfc2217 ? "rfc2217" : "raw");
        TSer2netRig rig(rfc2217, 1000);
        START_SER2NET_OR_SKIP(rig);
        ASSERT_TRUE(rig.LinkUp()) << rig.Thread->PortError().toStdString();
        int failedAt = 0;
        const QStringList partial = BackupCards(failedAt, [&](int frame) {
            if (frame == 30)
                rig.Server->Stop();
        });
        EXPECT_EQ(failedAt, 31);  // the first frame asked after the stop
        EXPECT_EQ(partial.size(), 30 * 15);
        EXPECT_FALSE(rig.Thread->Connected());
        EXPECT_FALSE(rig.Thread->DeviceLinked());
        EXPECT_FALSE(rig.Thread->PortError().isEmpty());
        ASSERT_TRUE(rig.Server->Start()) << rig.Server->Error().toStdString();
        // Linked again, and the new station's model asked for (as at the start).
        EXPECT_TRUE(WaitFor([&] { return rig.Thread->DeviceLinked() && !rig.Thread->DeviceType().isEmpty(); }, 10000))
            << rig.Thread->PortError().toStdString();
        const QStringList cards = BackupCards(failedAt);
        EXPECT_EQ(failedAt, -1);
        EXPECT_EQ(cards, rig.Station.Cards());
    }
}

}  // namespace
