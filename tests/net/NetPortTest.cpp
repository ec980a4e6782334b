// SPDX-License-Identifier: GPL-3.0-or-later
// The network port: port names, the Telnet COM port control bytes, and the
// real communication thread talking to the simulated station when it
// listens as a device server (raw and RFC 2217), with the reasons a
// connection fails and the reconnect after it was lost.

#include "NetTestSupport.h"

#include "bus/BusPort.h"
#include "bus/BusTestSupport.h"
#include "bus/RS485CommUnit_Net.h"
#include "bus/Rfc2217.h"
#include "commands/DeviceCmdUnit_NameList.h"
#include "support/HexBytes.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kpl27;

namespace {

TEST(NetPortName, acceptsTcpAndRfc2217AddressesAndExplainsTheRest)
{
    struct {
        const char *text;
        bool ok;
        bool rfc2217;
        const char *host;
        int port;
    } rows[] = {
        {"tcp://192.168.1.50:4001", true, false, "192.168.1.50", 4001},
        {"rfc2217://gateway.local:2217", true, true, "gateway.local", 2217},
        {"  RFC2217://Gateway:7000/ ", true, true, "gateway", 7000},
        {"tcp://[fe80::1]:4001", true, false, "fe80::1", 4001},
        {"tcp://host", false, false, "", 0},
        {"tcp://host:0", false, false, "", 0},
        {"tcp://host:70000", false, false, "", 0},
        {"tcp://:4001", false, false, "", 0},
        {"tcp://user@host:4001", false, false, "", 0},
        {"tcp://host:4001/x", false, false, "", 0},
        {"tcp://host:port", false, false, "", 0},
        {"udp://host:4001", false, false, "", 0},
        {"/dev/ttyUSB0", false, false, "", 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        TNetPortName name;
        QString error;
        EXPECT_EQ(ParseNetPortName(QString::fromLatin1(row.text), name, &error), row.ok) << error.toStdString();
        if (row.ok) {
            EXPECT_EQ(name.Rfc2217, row.rfc2217);
            EXPECT_EQ(name.Host, QLatin1String(row.host));
            EXPECT_EQ(name.Port, row.port);
        } else {
            EXPECT_FALSE(error.isEmpty());
        }
    }
    EXPECT_TRUE(IsNetPortName(QStringLiteral("tcp://host")));  // meant as one, though malformed
    EXPECT_FALSE(IsNetPortName(QStringLiteral("/dev/serial/by-id/usb-FTDI")));
    TNetPortName v6;
    ASSERT_TRUE(ParseNetPortName(QStringLiteral("rfc2217://[::1]:2217"), v6));
    EXPECT_EQ(v6.ToString(), QStringLiteral("rfc2217://[::1]:2217"));
}

TEST(Rfc2217Client, linesettingsAndEscapingAreTheBytesOfTheProtocol)
{
    // IAC SB COM-PORT-OPTION SET-BAUDRATE 00 00 25 8F (9615) IAC SE, then
    // SET-DATASIZE 8, SET-PARITY NONE (1), SET-STOPSIZE 1.
    EXPECT_EQ(TRfc2217Client::PortSettings(9615),
              Hex("FFFA2C010000258FFFF0 FFFA2C0208FFF0 FFFA2C0301FFF0 FFFA2C0401FFF0"));
    // A rate with 0xFF in it has that byte doubled.
    EXPECT_EQ(TRfc2217Client::PortSettings(0xFF).left(11), Hex("FFFA2C01000000FFFF FFF0"));
    TRfc2217Client c;
    // WILL COM-PORT-OPTION, WILL BINARY, WILL SUPPRESS-GO-AHEAD, DO BINARY, DO SUPPRESS-GO-AHEAD.
    EXPECT_EQ(c.Greeting(), Hex("FFFB2C FFFB00 FFFB03 FFFD00 FFFD03"));
    QByteArray none;
    c.Feed(Hex("FFFD00 FFFB00"), none);  // binary agreed both ways
    EXPECT_EQ(c.Escape(Hex("02 FF 03 FF FF 0D")), Hex("02 FFFF 03 FFFF FFFF 0D"));
}

TEST(Rfc2217Client, aRefusalOfOurRequestIsNotAnsweredAndWithoutBinaryACrTravelsAsCrNul)
{
    struct {
        const char *name;
        const char *server;  // what the server says after our greeting
        const char *answer;  // what we say back
        bool binary;
    } rows[] = {
        {"everything agreed", "FFFD2C FFFD00 FFFD03 FFFB00 FFFB03", "", true},
        // Refusals of our WILL and DO requests: taken, never acknowledged.
        {"binary refused both ways", "FFFD2C FFFE00 FFFC00", "", false},
        {"go-ahead refused", "FFFD2C FFFD00 FFFB00 FFFE03 FFFC03", "", true},
        // Once agreed, a request to stop is acknowledged (once).
        {"binary agreed, then stopped", "FFFD00 FFFB00 FFFE00 FFFC00 FFFE00", "FFFC00 FFFE00", false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        TRfc2217Client c;
        c.Greeting();
        QByteArray data;
        EXPECT_EQ(c.Feed(Hex(row.server), data), Hex(row.answer));
        EXPECT_TRUE(data.isEmpty());
        EXPECT_EQ(c.BinaryAgreed(), row.binary);
        // A station's lone 0D, its 0D 0A and an 0D 00 pair; the server's
        // CR NUL split between two reads.
        const QByteArray station = Hex("02 0D 41 0D 0A 0D");
        const QByteArray wire = row.binary ? Hex("02 0D 41 0D 0A 0D") : Hex("02 0D00 41 0D 0A 0D");
        c.Feed(wire, data);
        c.Feed(row.binary ? Hex("00 00 42") : Hex("00 0D00 00 42"), data);
        EXPECT_EQ(data, station + Hex(row.binary ? "00 00 42" : "0D 00 42"));
        EXPECT_EQ(c.Escape(station), row.binary ? station : Hex("02 0D00 41 0D00 0A 0D00"));
    }
}

TEST(Rfc2217Client, negotiationIsAnsweredAndConsumedAndOnlyDataReachesTheReader)
{
    TRfc2217Client c;
    c.Greeting();
    QByteArray data;
    // The server agrees to COM port control and binary (nothing to answer),
    // offers echo (refused once), asks for an option we lack (refused once).
    EXPECT_EQ(c.Feed(Hex("FFFD2C FFFB00 FFFB01 FFFD18"), data), Hex("FFFE01 FFFC18"));
    EXPECT_EQ(c.ComPortState(), TRfc2217Client::cpsAgreed);
    EXPECT_EQ(c.Feed(Hex("FFFB01"), data), QByteArray());  // no loop on a repeated offer
    EXPECT_TRUE(data.isEmpty());
    // Data with a doubled 0xFF, a line-state notice (106) in between, and
    // the answers to the four settings, split anywhere.
    // The server takes up binary first, so its 0D 00 is the station's.
    const QByteArray stream = Hex("FFFB00 02 FFFF 41 FFFA2C6A00FFF0 42 FFFA2C650000258FFFF0 FFFA2C6608FFF0"
                                  " FFFA2C6701FFF0 FFFA2C6801FFF0 FFF1 03 0D 00");
    for (int cut = 0; cut <= stream.size(); ++cut) {
        TRfc2217Client d;
        d.Greeting();
        QByteArray out;
        d.Feed(stream.left(cut), out);
        d.Feed(stream.mid(cut), out);
        ASSERT_EQ(out, Hex("02 FF 41 42 03 0D 00")) << "cut at " << cut;
        ASSERT_TRUE(d.SettingsAnswered());
        ASSERT_EQ(d.ServerBaud(), 9615u);
    }
    TRfc2217Client refused;
    refused.Greeting();
    QByteArray none;
    refused.Feed(Hex("FFFE2C"), none);
    EXPECT_EQ(refused.ComPortState(), TRfc2217Client::cpsRefused);
}

// The simulated station as a device server, and the thread on its address.
struct TNetRig {
    TSimStation Station;
    std::unique_ptr<TRS485CommThread> Thread;
    std::vector<QString> Models;

    explicit TNetRig(const char *scheme)
    {
        TakeLogLines();
        EXPECT_TRUE(Station.Listen(QStringLiteral("%1://127.0.0.1:0").arg(QLatin1String(scheme))))
            << Station.ErrorText().toStdString();
    }
    ~TNetRig() { Thread.reset(); }
    void StartThread(const QString &device)
    {
        Thread = std::make_unique<TRS485CommThread>();
        Thread->SetDevicePath(device);
        Thread->Start();
    }
    bool LinkUp()
    {
        StartThread(Station.ListenAddress());
        return WaitFor([&] { return Thread->DeviceLinked() && !Thread->DeviceType().isEmpty(); }, 8000);
    }
};

// A button map full of bytes that mean something to Telnet or the frame layer.
const QByteArray AwkwardMap = Hex("FF FF 0D 00 0D 0A FF F0 FA FB FC FD FE 02 03 02 02 03 03 FF"
                                  " 00 01 02 03 04 05 06 07 08 09 0A 0B FF FF");

QByteArray ReadMap()
{
    TDeviceCmd_36_S cmd;
    cmd.FrameType = '2';
    cmd.DoPacking();
    cmd.SetWantReturnData(true);
    const TCmdExecuteResult r = ExecuteCommand(cmd);
    auto *reply = dynamic_cast<TDeviceCmd_36_R *>(r.ReturnCmd.get());
    return reply ? reply->MapStr() : QByteArray("no reply");
}

TEST(NetPort, theThreadLinksThroughBothKindsOfDeviceServerAndEveryByteArrivesAsSent)
{
    for (const char *scheme : {"tcp", "rfc2217"}) {
        SCOPED_TRACE(scheme);
        TNetRig rig(scheme);
        rig.Station.EditState([](TSimDeviceState &s) { s.MapStr = AwkwardMap; });
        for (int i = 1; i <= 40; ++i)
            rig.Station.AddCard(QString::number(16777000 + i * 5), i % 32 + 1);
        ASSERT_TRUE(rig.LinkUp());
        EXPECT_EQ(rig.Thread->DeviceType().trimmed(), QStringLiteral("KPL27"));
        EXPECT_TRUE(rig.Thread->PortError().isEmpty()) << rig.Thread->PortError().toStdString();
        EXPECT_EQ(ReadMap(), AwkwardMap);
        int failedAt = 0;
        const QStringList cards = BackupCards(failedAt);
        EXPECT_EQ(failedAt, -1);
        EXPECT_EQ(cards, rig.Station.Cards());
        if (QLatin1String(scheme) == QLatin1String("rfc2217")) {
            const TSimStation::TLineSettings line = rig.Station.LineSettings();
            EXPECT_EQ(line.Baud, 9615u);
            EXPECT_EQ(line.DataSize, 8);
            EXPECT_EQ(line.Parity, 1);  // none
            EXPECT_EQ(line.StopSize, 1);
        }
    }
}

TEST(NetPort, aConnectionThatFailsIsAClosedPortThatSaysWhy)
{
    const int closed = FreeTcpPort();
    // A listener that never answers Telnet: the connection is made, the
    // COM port control never agreed.
    const int mute = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(mute, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(mute, 4), 0);
    getsockname(mute, reinterpret_cast<sockaddr *>(&a), &len);
    const int mutePort = ntohs(a.sin_port);
    const QString refusedTcp = QStringLiteral("tcp://127.0.0.1:%1").arg(closed);
    const QString refusedRfc = QStringLiteral("rfc2217://127.0.0.1:%1").arg(closed);
    const QString silentRfc = QStringLiteral("rfc2217://127.0.0.1:%1").arg(mutePort);
    const QString unknown = QStringLiteral("tcp://no-such-device-server.invalid:4001");
    struct {
        QString device;
        QString reason;
        int withinMs;
    } rows[] = {
        {refusedTcp, refusedTcp + QStringLiteral(": connection refused"), 2000},
        {refusedRfc, refusedRfc + QStringLiteral(": connection refused"), 2000},
        {unknown, unknown + QStringLiteral(": host unknown"), 15000},
        {silentRfc, silentRfc + QStringLiteral(": timed out"), 6000},
        {QStringLiteral("tcp://127.0.0.1"), QStringLiteral("tcp://127.0.0.1: the port number is missing"), 1000},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.device.toStdString());
        TakeLogLines();
        TRS485CommThread thread;
        thread.SetDevicePath(row.device);
        thread.Start();
        EXPECT_TRUE(WaitFor([&] { return thread.PortError().startsWith(row.reason); }, row.withinMs))
            << thread.PortError().toStdString();
        EXPECT_FALSE(thread.Connected());
        // A command placed meanwhile times out as on a missing serial port.
        TDeviceCmd_34_S cmd;
        cmd.DoPacking();
        cmd.SetWantReturnData(true);
        cmd.SetTimeOutLen(300);
        EXPECT_TRUE(ExecuteCommand(cmd).ExecuteTimeOut);
        EXPECT_TRUE(TakeLogLines().isEmpty());  // nothing went anywhere
    }
    ::close(mute);
}

TEST(NetPort, aLostConnectionClosesThePortAndTheThreadReconnectsWhenTheServerIsBack)
{
    for (const char *scheme : {"tcp", "rfc2217"}) {
        SCOPED_TRACE(scheme);
        TNetRig rig(scheme);
        ASSERT_TRUE(rig.LinkUp());
        const QString address = rig.Station.ListenAddress();
        rig.Station.Stop();
        EXPECT_TRUE(WaitFor([&] { return !rig.Thread->Connected(); }, 3000));
        EXPECT_FALSE(rig.Thread->DeviceLinked());
        EXPECT_TRUE(rig.Thread->PortError().startsWith(address + QStringLiteral(": ")))
            << rig.Thread->PortError().toStdString();
        // Back on the same address: the thread finds it by itself.
        ASSERT_TRUE(rig.Station.Listen(address)) << rig.Station.ErrorText().toStdString();
        EXPECT_TRUE(WaitFor([&] { return rig.Thread->DeviceLinked(); }, 8000));
        EXPECT_TRUE(rig.Thread->PortError().isEmpty());
        EXPECT_EQ(ReadMap().size(), MapStrLength);
    }
}

}  // namespace

namespace {

TEST(NetPort, theSimulatorsLatencyHoldsBackEveryAnswer)
{
    TNetRig rig("tcp");
    rig.Station.SetLatencyMs(30);
    ASSERT_TRUE(rig.LinkUp());
    // Each probe answer comes at least 30 ms after its probe.
    const std::vector<TLogLine> log = ParseLog(TakeLogLines());
    int answers = 0;
    for (size_t i = 1; i < log.size(); ++i) {
        if (log[i].Hex == QLatin1String("0B") && log[i - 1].Hex == QLatin1String("0A")) {
            EXPECT_GE(log[i].Tick - log[i - 1].Tick, 30u);
            ++answers;
        }
    }
    EXPECT_GT(answers, 0);
}

}  // namespace

namespace {

// The port alone, driven the way the thread drives it: opened step by step,
// then read as bytes come. Stops when done says so or after ms.
bool DrivePort(TMy485NetComm &port, int ms, const std::function<bool()> &done)
{
    return WaitFor([&] {
        if (!port.Opened())
            port.Open();
        else if (port.WaitChar(5))
            port.ReadChar();
        return done();
    }, ms);
}

// A device server that agrees to COM port control and answers the line
// settings, as the first thing on a connection.
const QByteArray TelnetAgreement =
    Hex("FFFD2C FFFD00 FFFB00 FFFA2C650000258FFFF0 FFFA2C6608FFF0 FFFA2C6701FFF0 FFFA2C6801FFF0");

TEST(NetPort, aServerThatSendsMoreThanALineCanCarryIsDroppedAndWhatIsHeldStaysSmall)
{
    struct {
        const char *name;
        const char *scheme;
        bool agreeFirst;  // the flood comes after the Telnet negotiation
    } rows[] = {
        {"raw", "tcp", false},
        {"rfc2217, once the line is set", "rfc2217", true},
        {"rfc2217, instead of an answer", "rfc2217", false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const bool agreeFirst = row.agreeFirst;
        TLoopbackServer server([agreeFirst](int fd, const std::atomic<bool> &stop) {
            if (agreeFirst)
                SendAll(fd, TelnetAgreement);
            FloodClient(fd, stop, qint64(64) << 20);
        });
        TMy485NetComm port;
        port.SetDevicePath(server.Address(row.scheme));
        qsizetype most = 0;
        const bool dropped = DrivePort(port, 15000, [&] {
            most = std::max(most, port.BufferedBytes());
            return port.LastError().endsWith(QStringLiteral(": the device server sends more than a serial line can carry"));
        });
        EXPECT_TRUE(dropped) << port.LastError().toStdString();
        EXPECT_FALSE(port.Opened());
        EXPECT_LE(most, TMy485NetComm::MaxHeldBytes);
    }
}

TEST(NetPort, aServerThatReadsNothingIsALostConnectionAndNoWriteWaitsLonger)
{
    for (const char *scheme : {"tcp", "rfc2217"}) {
        SCOPED_TRACE(scheme);
        const bool telnet = QLatin1String(scheme) == QLatin1String("rfc2217");
        TLoopbackServer server(
            [telnet](int fd, const std::atomic<bool> &stop) {
                if (telnet)
                    SendAll(fd, TelnetAgreement);
                IgnoreClient(fd, stop);
            },
            4096);
        TMy485NetComm port;
        port.SetDevicePath(server.Address(scheme));
        ASSERT_TRUE(DrivePort(port, 5000, [&] { return port.Opened(); })) << port.LastError().toStdString();
        // 0xFF bytes, each doubled on a Telnet connection, far more than the
        // socket buffers take.
        port.PutString(QByteArray(8 << 20, char(0xFF)));
        EXPECT_FALSE(port.Opened());
        EXPECT_TRUE(port.LastError().endsWith(QStringLiteral("the device server takes nothing that is sent to it)")))
            << port.LastError().toStdString();
        port.PutString(QByteArray(1 << 20, char(0xFF)));  // nothing goes, nothing waits
    }
}

TEST(NetPort, aServerThatClosesEveryConnectionIsTriedLessOftenUntilOneCarriesAnAnswer)
{
    TLoopbackServer server([](int, const std::atomic<bool> &) {});
    TMy485NetComm port;
    port.SetDevicePath(server.Address("tcp"));
    const quint32 offset = TickOffset();
    // Makes a connection and sees it closed; answered: the station answered on it.
    auto connectAndLose = [&](bool answered) {
        const int before = server.Accepted();
        EXPECT_TRUE(WaitFor([&] { return port.Opened() || (port.Open(), port.Opened()); }, 3000));
        EXPECT_TRUE(WaitFor([&] { return server.Accepted() > before; }, 3000));
        if (answered)
            port.NoteAnswer(3);
        EXPECT_TRUE(WaitFor([&] { return !port.WaitChar(5) && !port.Opened(); }, 3000));
        EXPECT_TRUE(port.LastError().endsWith(QStringLiteral(": connection closed by the device server")));
    };
    // The tick is moved on instead of waiting: the next try comes only once
    // the spacing has passed (the connection itself is made in two steps).
    auto expectSpacing = [&](int ms) {
        SCOPED_TRACE(ms);
        SetTickOffset(TickOffset() + quint32(ms - 500));
        for (int i = 0; i < 3; ++i)
            port.Open();
        EXPECT_FALSE(port.Opened()) << "tried again before " << ms << " ms";
        SetTickOffset(TickOffset() + 500);
    };
    connectAndLose(false);
    for (int ms : {1000, 2000, 4000, 5000, 5000}) {
        expectSpacing(ms);
        connectAndLose(false);
    }
    expectSpacing(5000);
    connectAndLose(true);
    // That one carried the station's answer: back to the shortest spacing.
    expectSpacing(1000);
    connectAndLose(false);
    expectSpacing(2000);
    SetTickOffset(offset);
}

TEST(NetPort, behindADeviceServerThatHoldsAnswersBackTheStationLinksAndAnswersEveryCommand)
{
    for (const char *scheme : {"tcp", "rfc2217"}) {
        SCOPED_TRACE(scheme);
        TNetRig rig(scheme);
        // Held back by the server, so TCP's round trip does not show it.
        rig.Station.SetLatencyMs(150);
        rig.Station.EditState([](TSimDeviceState &s) { s.MapStr = AwkwardMap; });
        ASSERT_TRUE(rig.LinkUp()) << rig.Thread->PortError().toStdString();
        EXPECT_EQ(rig.Thread->DeviceType().trimmed(), QStringLiteral("KPL27"));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(ReadMap(), AwkwardMap);
        // Every probe before a send was answered in time: no acknowledgement
        // came in the place of another, no frame was sent twice.
        EXPECT_EQ(rig.Station.FramesReceived(0x36), 3);
    }
}

}  // namespace
