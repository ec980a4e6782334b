// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows serial port and the communication thread against a real
// station on the other end of a COM port: tools/windows/test.sh maps the
// port of a wine prefix to the simulated station's pseudo-terminal and
// starts this program with
//   KPL27_TEST_COM       the COM number (COMn opens \\.\COMn)
//   KPL27_TEST_SERIAL    the serial number the station was started with
//   KPL27_TEST_BACKUP    a backup of the same 1000 cards made by the Linux
//                        kpl27ctl, to compare byte for byte
//   KPL27_TEST_FILE_COM  a COM number that leads to a plain file
// The station refuses the first card added (0xC7) and goes away for a while
// on the first master card set (0xC5). The tests run in the order written.

#include "link/RS485CommThreadUnit.h"
#include "bus/RS485CommUnit.h"
#include "commands/DeviceCmdUnit_Param.h"
#include "data/DeviceDataUnit.h"
#include "data/ShareDataUnit.h"
#include "operations/AccessOps.h"
#include "operations/StationOps.h"
#include "support/ScriptedInteraction.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

using namespace kpl27;
using kpl27::testing::TScriptedInteraction;

namespace {

QString Env(const char *name) { return qEnvironmentVariable(name); }

// Processes queued calls while it waits; true once cond holds.
bool WaitUntil(const std::function<bool()> &cond, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!cond()) {
        if (clock.elapsed() > timeoutMs)
            return cond();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

class SerialEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "windows_serial_e2e";
        static char *argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }

    void SetUp() override
    {
        bool ok = false;
        ComPort = Env("KPL27_TEST_COM").toInt(&ok);
        ASSERT_TRUE(ok && ComPort > 0) << "KPL27_TEST_COM names no COM port; run tools/windows/test.sh";
        Thread = std::make_unique<TRS485CommThread>();
        Thread->SetComPort(ComPort);
        Thread->SetBaud(9615);
        Thread->SetNewDeviceReceiver(&Window, [this](std::unique_ptr<TDeviceCmd_37_R> r) {
            if (r)
                Models << r->Modal();
        });
        Thread->SetLinkEventObserver([this](const QString &event) {
            std::lock_guard<std::mutex> g(EventLock);
            Events << event;
        });
        Thread->Start();
        ASSERT_TRUE(WaitUntil([&] { return Thread->DeviceLinked() && !Models.isEmpty(); }, 15000))
            << "COM" << ComPort << " did not link: " << Thread->PortError().toStdString();
    }

    void TearDown() override { Thread.reset(); }

    QStringList TakeEvents()
    {
        std::lock_guard<std::mutex> g(EventLock);
        return std::exchange(Events, {});
    }

    int ComPort = 0;
    QObject Window;  // the main window's stand-in: the hand-over arrives here
    QStringList Models;
    std::mutex EventLock;
    QStringList Events;
    std::unique_ptr<TRS485CommThread> Thread;
    TScriptedInteraction Ui;
};

}  // namespace

TEST_F(SerialEndToEnd, identityIsReadThroughTheComPort)
{
    EXPECT_TRUE(Models.front().startsWith(QLatin1String("KPL27"))) << Models.front().toStdString();
    TStationIdentity id;
    const TOpResult r = ReadIdentity(id);
    ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
    EXPECT_TRUE(id.Model.startsWith(QLatin1String("KPL27"))) << id.Model.toStdString();
    EXPECT_EQ(id.Serial, Env("KPL27_TEST_SERIAL"));
    EXPECT_GT(id.WorkVoltage, 0.0);
}

TEST_F(SerialEndToEnd, aThousandCardBackupEqualsTheLinuxBackupByteForByte)
{
    QFile reference(Env("KPL27_TEST_BACKUP"));
    ASSERT_TRUE(reference.open(QIODevice::ReadOnly)) << reference.fileName().toStdString();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("cards.acd"));

    const TOpResult r = BackupCards(file, Ui);

    ASSERT_EQ(r.Status, TOpStatus::Done) << r.Message.toStdString();
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    EXPECT_TRUE(bytes == reference.readAll()) << "the backup differs from the Linux one (" << bytes.size() << " bytes)";
    QString mAdd, mDel;
    const TCardList cards = TDevice_KPL27::LoadCardList(file, mAdd, mDel);
    ASSERT_EQ(cards.Count(), 1000);
    EXPECT_EQ(cards.Objects(0)->CardNo, "10000001");
    EXPECT_EQ(cards.Objects(999)->CardNo, "10001000");
}

TEST_F(SerialEndToEnd, aRefusedCommandGivesTheStationsCodeAndTheNextOneGoesThrough)
{
    const TOpResult refused = AddUserCard(QStringLiteral("10000001"), QStringLiteral("05"));
    EXPECT_EQ(refused.Status, TOpStatus::Refused);
    EXPECT_EQ(refused.Message, Msg(TMsg::DownloadFail) + QStringLiteral(" Code:30"));

    const TOpResult again = AddUserCard(QStringLiteral("10000001"), QStringLiteral("05"));
    EXPECT_EQ(again.Status, TOpStatus::Done) << again.Message.toStdString();
    EXPECT_TRUE(Thread->DeviceLinked());
}

TEST_F(SerialEndToEnd, anUnpluggedPortIsToldAndThePortComesBack)
{
    TakeEvents();
    // The station goes away when it receives this command.
    const TOpResult lost = SetMasterCards(QStringLiteral("00001111"), QStringLiteral("00002222"));
    EXPECT_EQ(lost.Status, TOpStatus::TimeOut) << lost.Message.toStdString();
    EXPECT_EQ(lost.Message, Msg(TMsg::DownloadFail));

    ASSERT_TRUE(WaitUntil([&] { return !Thread->Connected(); }, 10000)) << "the port still counts as open";
    const QString why = Thread->PortError();
    EXPECT_TRUE(why.startsWith(QStringLiteral("\\\\.\\COM%1: ").arg(ComPort))) << why.toStdString();
    EXPECT_TRUE(why.contains(QLatin1String("went away")) || why.contains(QLatin1String("no such port")))
        << why.toStdString();
    EXPECT_FALSE(Thread->DeviceLinked());

    // Back: the port opens again by itself and the station links.
    ASSERT_TRUE(WaitUntil([&] { return Thread->Connected() && Thread->DeviceLinked(); }, 20000))
        << Thread->PortError().toStdString();
    const QStringList events = TakeEvents();
    EXPECT_TRUE(events.filter(QStringLiteral("port opened: ")).size() >= 1) << events.join('\n').toStdString();
    TStationIdentity id;
    const TOpResult r = ReadIdentity(id);
    EXPECT_TRUE(r.Ok()) << r.Message.toStdString();
    EXPECT_TRUE(SetMasterCards(QStringLiteral("00001111"), QStringLiteral("00002222")).Ok());
}

// The port alone, no thread: the wait for a byte keeps a read pending on the
// port, and the byte that read takes must reach the next read once, in
// order, whichever read comes.
TEST(SerialPortWait, theByteThePendingWaitTakesIsReadOnceAndCloseEndsTheWait)
{
    TMy485Comm port;
    port.SetComPort(Env("KPL27_TEST_COM").toInt());
    port.SetBaud(9615);
    ASSERT_TRUE(port.Open()) << port.LastError().toStdString();

    for (const bool byString : {false, true}) {
        SCOPED_TRACE(byString ? "ReadString" : "ReadChar");
        EXPECT_FALSE(port.WaitChar(30));  // nothing comes: the read stays pending
        port.PutString(QByteArray(1, char(LinkProbe)));
        ASSERT_TRUE(port.WaitChar(500));
        EXPECT_TRUE(port.CharReady());
        if (byString) {
            EXPECT_EQ(port.ReadString(), QByteArray(1, char(LinkAnswer)));
        } else {
            EXPECT_EQ(port.ReadChar(), LinkAnswer);
            EXPECT_EQ(port.ReadString(), QByteArray());
        }
        EXPECT_FALSE(port.CharReady());
        EXPECT_FALSE(port.WaitChar(150));  // the station says nothing unasked
    }

    // A wake-up ends a wakeable wait at once, the read left pending.
    port.SetWakeable(true);
    QElapsedTimer clock;
    clock.start();
    std::thread waker([&] {
        QThread::msleep(50);
        port.Wake();
    });
    EXPECT_FALSE(port.WaitChar(3000));
    waker.join();
    EXPECT_LT(clock.elapsed(), 2000);

    // The pending read is cancelled on close, and a new open reads afresh.
    port.Close();
    EXPECT_FALSE(port.Opened());
    ASSERT_TRUE(port.Open()) << port.LastError().toStdString();
    port.PutString(QByteArray(1, char(LinkProbe)));
    ASSERT_TRUE(port.WaitChar(500));
    EXPECT_EQ(port.ReadChar(), LinkAnswer);
    port.Close();
}

// A COM port whose device Windows does not call a character device (a
// virtual port's driver may not): the port is not turned away for it; the
// device's own answers to the serial settings decide, and the type is noted.
// tools/windows/test.sh maps KPL27_TEST_FILE_COM to a file.
TEST(SerialPortOpen, aDeviceOfAnotherFileTypeIsNotedNotRefused)
{
    const int com = Env("KPL27_TEST_FILE_COM").toInt();
    if (com <= 0)
        GTEST_SKIP() << "KPL27_TEST_FILE_COM names no COM port";
    TMy485Comm port;
    port.SetComPort(com);
    const bool opened = port.Open();
    const QString said = opened ? port.OpenNote() : port.LastError();
    EXPECT_FALSE(said.contains(QLatin1String("not a serial device"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QLatin1String("not a character device"))) << said.toStdString();
    if (!opened) {  // refused by the serial settings, not by its type
        EXPECT_TRUE(said.contains(QLatin1String("baud rate 9615")) || said.contains(QLatin1String("applying the settings")))
            << said.toStdString();
    }
    port.Close();
}
