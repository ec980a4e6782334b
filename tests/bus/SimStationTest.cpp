// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated station as an independent host sees it (raw bytes on the
// terminal, expected bytes worked out by hand), and its device side driven
// by the program's own commands through the real thread.

#include "BusTestSupport.h"
#include "commands/DeviceCmdUnit_Access.h"
#include "commands/DeviceCmdUnit_NameList.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <bit>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

using namespace kpl27;

namespace {

// A plain host on the terminal (raw mode) or on a connected socket: write,
// collect what comes back.
struct TRawHost {
    int Fd = -1;
    explicit TRawHost(const QString &path)
    {
        // Opens the station's link path itself, with O_NOCTTY so the pseudo-terminal never becomes
        // the test process's controlling terminal.
        Fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        termios t{};
        tcgetattr(Fd, &t);
        // cfmakeraw turns off echo, line editing and byte translation, so 0x0A, 0x0D and the frame
        // bytes pass exactly as written and read; a cooked terminal could change or echo the
        // probe.
        cfmakeraw(&t);
        tcsetattr(Fd, TCSANOW, &t);
    }
    // Takes over an already connected socket; the destructor closes it like an opened terminal.
    explicit TRawHost(int socket) : Fd(socket) {}
    ~TRawHost() { ::close(Fd); }
    // Waits up to ms for bytes and adds them to in; false when none came.
    bool ReadWithin(int ms, QByteArray &in)
    {
        pollfd p{Fd, POLLIN, 0};
        // A timeout, a poll error and an event other than readable input all count as nothing
        // having come.
        if (poll(&p, 1, ms) <= 0 || !(p.revents & POLLIN))
            return false;
        char buf[512];
        // One read takes whatever is queued, up to 512 bytes, so a single call may add several
        // bytes to in.
        const ssize_t n = ::read(Fd, buf, sizeof buf);
        if (n <= 0)
            return false;
        in.append(buf, int(n));
        return true;
    }
    // Everything that comes within ms.
    QByteArray ReadFor(int ms)
    {
        QByteArray in;
        const quint32 start = GetTickCount32();
        // The time left is worked out again from the tick counter after every attempt, so the loop
        // ends once ms have passed however the bytes arrive; the qint64 difference goes negative
        // instead of wrapping when more than ms has gone by.
        for (qint64 left = ms; left > 0; left = qint64(ms) - qint64(TickElapsed(start)))
            ReadWithin(int(left), in);
        return in;
    }
    // Sends bytes and collects the answer until the line is quiet for 150 ms.
    QByteArray Exchange(const QByteArray &out, int firstWaitMs = 1000)
    {
        // An empty out only listens.
        if (!out.isEmpty()) {
            EXPECT_EQ(::write(Fd, out.constData(), size_t(out.size())), out.size());
        }
        QByteArray in;
        // The first byte gets firstWaitMs, every later one 150 ms, so the answer ends at its first
        // 150 ms gap. With firstWaitMs 0 an answer not yet queued is missed and left for a later
        // read.
        while (ReadWithin(in.isEmpty() ? firstWaitMs : 150, in)) {
        }
        return in;
    }
};

QByteArray Hex(const char *text) { return QByteArray::fromHex(text); }

// The station's acknowledgement, which comes ahead of every data reply expected below.
const QByteArray DeviceAck = Hex("02B03031304303");

// Packs the command, says whether a reply frame is wanted and for how long to wait, then runs it
// through ExecuteCommand; callers check ExecuteSucc or cast ReturnCmd to the reply type they
// expect.
template <class Cmd>
TCmdExecuteResult Exchange(Cmd &cmd, bool wantReturn, int timeOut = 2000)
{
    cmd.DoPacking();
    cmd.SetWantReturnData(wantReturn);
    cmd.SetTimeOutLen(timeOut);
    return ExecuteCommand(cmd);
}

}  // namespace

TEST(SimStation, answersAPlainHostAsTheStationDoes)
{
    QTemporaryDir dir;
    TSimStation st;
    ASSERT_TRUE(st.Start(dir.filePath(QStringLiteral("station")))) << st.ErrorText().toStdString();
    st.EditState([](TSimDeviceState &s) {
        // The state is set before the host opens the link, so the very first monitor request
        // already sees it.
        s.Monitors[4] = {true, 3 * 128 + 3, 700};  // standby reading 03 03, work 05 3C
    });
    TRawHost host(dir.filePath(QStringLiteral("station")));

    struct Row {
        const char *what;
        QByteArray send, expect;
    } rows[] = {
        {"link probe", Hex("0A"), Hex("0B")},
        // Model "KPL27" blank-padded to 10: length 11 (30 41), byte sum 0x2CA.
        {"device type", Hex("0237303130CA03"), DeviceAck + Hex("0237304130" "4B504C32372020202020" "CA03")},
        // Flat 5's monitor: the data bytes 03 03 go out doubled and the checksum
        // counts the copies (byte sum 0x1B1).
        {"monitor voltages", Hex("02973032303560" "03"), DeviceAck + Hex("0297303630350303030305" "3C" "B1" "03")},
        {"offline monitor", Hex("0297303230366103"), DeviceAck + Hex("029730363036808080806503")},
        {"bad checksum: no acknowledgement", Hex("0231303130C503"), QByteArray()},
        {"probe still answered", Hex("0A"), Hex("0B")},
        {"host acknowledgement: silence", Hex("02B13031304403"), QByteArray()},
    };
    // The rows share one station and run in order; the second probe shows that the frame with a
    // bad checksum left the station answering.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // A row that expects silence waits only 300 ms for a first byte; hex with spaces makes a
        // mismatch readable in the failure message.
        EXPECT_EQ(host.Exchange(r.send, r.expect.isEmpty() ? 300 : 1000).toHex(' '), r.expect.toHex(' '));
    }
    // What the station sends parses on the program's side.
    const QByteArray reply = Hex("0297303630350303030305" "3C" "B1" "03");
    // The doubled bytes are taken out before the check, since CheckFrame is given the frame with
    // single data bytes.
    EXPECT_TRUE(CheckFrame(UnstuffReceived(reply)));
}

TEST(SimStation, keepsAThousandCardsAndReadsThemBackIn67Frames)
{
    TStationRig rig;
    // 995 cards with rooms i % 33, from 00 to 32; with two added and one deleted below this makes
    // the 996 checked after.
    for (int i = 0; i < 995; ++i)
        rig.Station.AddCard(QString::number(20000000 + i), i % 33);
    ASSERT_TRUE(rig.LinkUp());

    TDeviceCmd_C7_S add;
    add.AddCard(QStringLiteral("12345678"), QStringLiteral("32"));
    add.AddCard(QStringLiteral("00000001"), QStringLiteral("00"));
    ASSERT_TRUE(Exchange(add, true).ExecuteSucc);
    TDeviceCmd_C3_S del;
    del.AddCard(QStringLiteral("20000007"));
    ASSERT_TRUE(Exchange(del, true).ExecuteSucc);
    TDeviceCmd_C5_S master;
    master.MCard_Add = QStringLiteral("87654321");
    ASSERT_TRUE(Exchange(master, true).ExecuteSucc);

    TDeviceCmd_C0_S status;
    TCmdExecuteResult r = Exchange(status, true);
    auto *st = dynamic_cast<TDeviceCmd_C0_R *>(r.ReturnCmd.get());
    ASSERT_NE(st, nullptr);
    // 995 + 2 - 1 = 996.
    EXPECT_EQ(st->CardCount(), 996);
    EXPECT_EQ(st->MCard_Add(), QStringLiteral("87654321"));
    EXPECT_EQ(st->MCard_Del(), QStringLiteral("00000000"));

    QStringList read;
    // Frames are read in FrameNo order and their cards appended, so the list must equal the
    // station's own in order, not only in content.
    for (int frame = 0; frame < 67; ++frame) {
        TDeviceCmd_C1_S cmd;
        cmd.FrameNo = frame;
        r = Exchange(cmd, true, 10000);
        auto *f = dynamic_cast<TDeviceCmd_C1_R *>(r.ReturnCmd.get());
        ASSERT_NE(f, nullptr) << frame;
        EXPECT_EQ(f->FrameNo(), frame);
        for (int i = 0; i < f->CardCount(); ++i)
            read << f->CardNos(i) + QLatin1Char('/') + f->RoomNos(i);
    }
    EXPECT_EQ(read, rig.Station.Cards());
    EXPECT_EQ(read.size(), 996);
    EXPECT_TRUE(read.contains(QStringLiteral("12345678/32")));
    EXPECT_TRUE(read.contains(QStringLiteral("00000001/00")));
    // Card 20000007 was loop index 7, room 7 % 33 = 07, so its entry would read "20000007/07".
    EXPECT_FALSE(read.contains(QStringLiteral("20000007/07")));

    // A full store refuses a batch that does not fit and keeps what it had.
    TDeviceCmd_C4_S batch;
    for (int i = 0; i < 5; ++i)
        batch.AddCard(QString::number(30000000 + i), QStringLiteral("01"));
    r = Exchange(batch, true, 10000);
    auto *refused = dynamic_cast<TDeviceCmd_C4_R *>(r.ReturnCmd.get());
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->SuccCode(), '0');
    // The refused batch of five leaves the count at 996.
    EXPECT_EQ(rig.Station.Cards().size(), 996);

    // The reader: the last card presented until it is reset.
    rig.Station.PresentCard(QStringLiteral("55554444"));
    TDeviceCmd_C8_S scan;
    // A reply is wanted within 500 ms, a shorter wait than the card commands above.
    r = Exchange(scan, true, 500);
    auto *card = dynamic_cast<TDeviceCmd_C8_R *>(r.ReturnCmd.get());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->CardNo(), QStringLiteral("55554444"));
    TDeviceCmd_C9_S reset;
    ASSERT_TRUE(Exchange(reset, true, 10000).ExecuteSucc);
    TDeviceCmd_C8_S again;
    r = Exchange(again, true, 500);
    card = dynamic_cast<TDeviceCmd_C8_R *>(r.ReturnCmd.get());
    ASSERT_NE(card, nullptr);
    // After the reset the reader reports an empty card number rather than the last card.
    EXPECT_EQ(card->CardNo(), QString());
}

TEST(SimStation, keepsTheNameListTagsAndButtonMapItIsSent)
{
    TStationRig rig;
    ASSERT_TRUE(rig.LinkUp());
    TDeviceCmd_35_S open;
    ASSERT_TRUE(Exchange(open, false, 5000).ExecuteSucc);
    // Flat 32 is written at address 0, so the bitmap below has bit 0 set and not 32, and address 0
    // reads back "[132]Smith" from 100 + 32.
    for (int flat : {1, 2, 8, 32}) {
        TDeviceCmd_33_S entry;
        entry.FrameType = '3';
        entry.NameListAddr = quint8(flat == 32 ? 0 : flat);
        entry.NameStr = "[" + QByteArray::number(100 + flat) + "]Smith";
        ASSERT_TRUE(Exchange(entry, false, 5000).ExecuteSucc);
    }
    TDeviceCmd_33_S map;
    map.FrameType = '2';
    map.MapType = "2S04S12";
    // Four bytes and thirty 0xFF, 34 in all, which must read back unchanged.
    map.MapStr = QByteArray("4567") + QByteArray(30, char(0xFF));
    ASSERT_TRUE(Exchange(map, false, 5000).ExecuteSucc);

    TDeviceCmd_34_S which;
    TCmdExecuteResult r = Exchange(which, true);
    auto *bits = dynamic_cast<TDeviceCmd_34_R *>(r.ReturnCmd.get());
    ASSERT_NE(bits, nullptr);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(bits->HasFrame(i), i == 0 || i == 1 || i == 2 || i == 8) << i;

    TDeviceCmd_36_S back;
    back.FrameType = '3';
    back.NameListAddr = 0;
    r = Exchange(back, true);
    auto *entry = dynamic_cast<TDeviceCmd_36_R *>(r.ReturnCmd.get());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->NameListAddr(), 0);
    EXPECT_EQ(entry->NameStr(), QStringLiteral("[132]Smith"));

    TDeviceCmd_36_S mapBack;
    mapBack.FrameType = '2';
    mapBack.NameListAddr = 161;
    r = Exchange(mapBack, true);
    auto *m = dynamic_cast<TDeviceCmd_36_R *>(r.ReturnCmd.get());
    ASSERT_NE(m, nullptr);
    // The seven-character map type comes back padded with '#' to ten.
    EXPECT_EQ(m->MapType(), QByteArray("2S04S12###"));
    EXPECT_EQ(m->MapStr(), map.MapStr);
}

TEST(SimStation, programServesItsLinkUntilSigterm)
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("station"));
    QProcess sim;
    // The macro names the simulator program; it is started on a link in the temporary directory
    // with its own model name and monitors 1 and 3.
    sim.start(QStringLiteral(KPL27_SIM_PATH), {QStringLiteral("--link"), link, QStringLiteral("--model"),
                                               QStringLiteral("KPL27-CLI"), QStringLiteral("--monitors"),
                                               QStringLiteral("1,3")});
    ASSERT_TRUE(sim.waitForStarted(5000));
    // Ends on the first printed line or on the process leaving early, so a failed start does not
    // hold the test for the full 10 s.
    ASSERT_TRUE(WaitFor([&] { return sim.canReadLine() || sim.state() != QProcess::Running; }, 10000));
    const QString printed = QString::fromLocal8Bit(sim.readLine()).trimmed();
    EXPECT_TRUE(printed.startsWith(QStringLiteral("/dev/pts/"))) << printed.toStdString();
    // The link path is a symbolic link to the pseudo-terminal the program printed.
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), printed);
    {
        TRawHost host(link);
        EXPECT_EQ(host.Exchange(Hex("0A")), Hex("0B"));
        // mid(7, 15) skips the 7-byte acknowledgement and keeps the reply's 5-byte header and its
        // ten model bytes, leaving out checksum and ETX.
        EXPECT_EQ(host.Exchange(Hex("0237303130CA03")).mid(7, 15), Hex("0237304130" "4B504C32372D434C4920"));
        // Online check of flat 3 (online) and flat 2 (not).
        EXPECT_EQ(host.Exchange(Hex("0295303230335C03")).mid(7), Hex("029530333033308D03"));
        EXPECT_EQ(host.Exchange(Hex("0295303230325B03")).mid(7), Hex("029530333032318D03"));
    }
    // An exit code of 0 and the link gone show the program ends in order on SIGTERM.
    sim.terminate();  // SIGTERM to this process id
    ASSERT_TRUE(sim.waitForFinished(5000));
    EXPECT_EQ(sim.exitCode(), 0);
    EXPECT_FALSE(QFileInfo(link).isSymLink()) << "the link goes with the station";
}

// What the PC gets back on a line with each fault, for a probe and for the
// model request: the faults are the line's, the station behind is the same.
TEST(SimLine, eachFaultOfTheLineChangesWhatThePcReceivesAsAnAdapterOrABusWould)
{
    const QByteArray request = Hex("0237303130CA03");
    const QByteArray model = DeviceAck + Hex("0237304130" "4B504C32372020202020" "CA03");
    // Complements every byte; the expected garbled reply is the model reply with each bit
    // inverted, and 0x0B becomes F4.
    auto inverted = [](QByteArray b) {
        for (char &c : b)
            c = char(~quint8(c));
        return b;
    };
    // stationHears says whether the model request reaches the station at all: with Silent it does
    // not, even when the adapter still echoes the request.
    const struct {
        const char *what;
        TSimLineFaults faults;
        QByteArray probe, model;
        bool stationHears;
    } rows[] = {
        {"echo: our bytes first, then the answer", {.Echo = true}, Hex("0A0B"), request + model, true},
        {"garble: every bit of the answer inverted", {.Garble = true}, Hex("F4"), inverted(model), true},
        {"silent: the station is not there", {.Silent = true}, QByteArray(), QByteArray(), false},
        {"silent with echo: only the adapter's echo", {.Echo = true, .Silent = true}, Hex("0A"), request, false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        // A fresh directory and station for each row, so neither faults nor frame counters carry
        // over.
        QTemporaryDir dir;
        TSimStation st;
        st.SetLineFaults(r.faults);
        ASSERT_TRUE(st.Start(dir.filePath(QStringLiteral("station")))) << st.ErrorText().toStdString();
        TRawHost host(dir.filePath(QStringLiteral("station")));
        EXPECT_EQ(host.Exchange(Hex("0A"), r.probe.isEmpty() ? 300 : 1000).toHex(' '), r.probe.toHex(' '));
        EXPECT_EQ(host.Exchange(request, r.model.isEmpty() ? 300 : 1000).toHex(' '), r.model.toHex(' '));
        // FramesReceived(0x37) counts the model requests the station took in: one when it hears,
        // none when silent.
        EXPECT_EQ(st.FramesReceived(0x37), r.stationHears ? 1 : 0);
    }
}

TEST(SimLine, noiseFlipsOneBitOfAnAnswersBytesAtItsRateAndTheSameSeedDamagesTheSameBytes)
{
    // Sends 40 probes without waiting for a first byte, collects 5 ms more after each and 300 ms
    // at the end, and returns every answer byte in order.
    auto answers = [](double rate, std::uint32_t seed) {
        QTemporaryDir dir;
        TSimStation st;
        st.SetLineFaults({.NoiseRate = rate, .NoiseSeed = seed});
        EXPECT_TRUE(st.Start(dir.filePath(QStringLiteral("station"))));
        TRawHost host(dir.filePath(QStringLiteral("station")));
        QByteArray got;
        for (int i = 0; i < 40; ++i) {
            got += host.Exchange(Hex("0A"), 0);
            got += host.ReadFor(5);
        }
        return got + host.ReadFor(300);
    };
    const QByteArray all = answers(1.0, 7);
    // Even at rate 1.0 exactly 40 bytes arrive: the noise alters bits but neither drops nor adds
    // bytes.
    ASSERT_EQ(all.size(), 40);
    for (char c : all)
        EXPECT_EQ(std::popcount(unsigned(quint8(c) ^ 0x0B)), 1) << int(quint8(c));
    const QByteArray some = answers(0.5, 7);
    // Two fresh stations with seed 7 and rate 0.5 damage the same answers the same way.
    EXPECT_EQ(some, answers(0.5, 7));
    const qsizetype clean = some.count(char(0x0B));
    EXPECT_GT(clean, 5);
    // Wide bounds around the expected half of 40 clean answers, so the test holds for any sequence
    // the seed gives.
    EXPECT_LT(clean, 35);
    EXPECT_EQ(answers(0.0, 7), QByteArray(40, char(0x0B)));
}

TEST(SimLine, anotherMasterTalksOnItsOwnAndAByteEchoedDuringItsFrameComesBackMixed)
{
    QTemporaryDir dir;
    TSimStation st;
    st.SetLineFaults({.Echo = true, .OtherMasterMs = 12});
    ASSERT_TRUE(st.Start(dir.filePath(QStringLiteral("station"))));
    TRawHost host(dir.filePath(QStringLiteral("station")));
    // Listening only: the other device's frames, code A5, data "0" and a counter.
    const QByteArray heard = host.ReadFor(45);
    ASSERT_GE(heard.size(), 16);
    EXPECT_EQ(heard.left(16), SimStationFrame(0xA5, "00") + SimStationFrame(0xA5, "01"));
    // Probes sent at random moments: some go out while its frame is on the
    // wire, and their echo is the two bytes mixed (never a bit that neither
    // sent). The station does not answer a probe it heard mixed.
    int mixed = 0;
    // Stops at the first mixed echo or after 40 probes.
    for (int i = 0; i < 40 && mixed == 0; ++i) {
        QByteArray in = host.Exchange(Hex("0A"), 0);
        in += host.ReadFor(20);
        // Removes the other device's frames with counters 0 to 9, so what is left starts with the
        // probe's echo.
        for (char d = '0'; d <= '9'; ++d)
            in.replace(SimStationFrame(0xA5, QByteArray("0") + d), QByteArray());
        ASSERT_FALSE(in.isEmpty());
        const quint8 echo = quint8(in.at(0));
        // Only bits present in 0x0A may appear in the echo.
        EXPECT_EQ(echo & ~0x0A, 0) << int(echo);
        if (echo != 0x0A) {
            ++mixed;
            // A mixed probe must leave nothing after its echo: no 0x0B answer.
            EXPECT_EQ(in.mid(1).toHex(), QByteArray()) << "answered a probe it never heard";
        }
    }
    EXPECT_GT(mixed, 0);
    // The station counted at least one collision on its side too.
    EXPECT_GT(st.Collisions(), 0);
}

TEST(SimLine, theFaultsWorkTheSameBehindADeviceServer)
{
    TSimStation st;
    st.SetLineFaults({.Echo = true});
    // Port 0 leaves the choice of a free port to the system; ListenPort reports the one taken for
    // the connect below.
    ASSERT_TRUE(st.Listen(QStringLiteral("tcp://127.0.0.1:0"))) << st.ErrorText().toStdString();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(quint16(st.ListenPort()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to), 0);
    TRawHost host(fd);
    EXPECT_EQ(host.Exchange(Hex("0A")).toHex(' '), QByteArray("0a 0b"));
    // Faults changed on an open connection apply to the next exchange: echo off and garble on
    // leave the inverted answer F4 alone.
    st.SetLineFaults({.Garble = true});
    EXPECT_EQ(host.Exchange(Hex("0A")).toHex(' '), QByteArray("f4"));
}

TEST(SimLine, theProgramRefusesALineFaultItCannotMake)
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("station"));
    const struct {
        QStringList args;
        const char *why;
    } rows[] = {
        {{QStringLiteral("--noise"), QStringLiteral("1.5")}, "--noise needs a rate from 0 to 1"},
        {{QStringLiteral("--noise"), QStringLiteral("often")}, "--noise needs a rate from 0 to 1"},
        {{QStringLiteral("--noise-seed"), QStringLiteral("-1")}, "--noise-seed needs a whole number"},
        {{QStringLiteral("--other-master"), QStringLiteral("-5")}, "--other-master needs milliseconds"},
    };
    for (const auto &r : rows) {
        QProcess sim;
        // Each row adds one bad option after --link; the program must exit with code 2, give the
        // reason on standard error and create no link.
        sim.start(QStringLiteral(KPL27_SIM_PATH), QStringList{QStringLiteral("--link"), link} + r.args);
        ASSERT_TRUE(sim.waitForFinished(10000));
        EXPECT_EQ(sim.exitCode(), 2) << r.why;
        EXPECT_TRUE(sim.readAllStandardError().contains(r.why)) << r.why;
        EXPECT_FALSE(QFileInfo::exists(link));
    }
}
