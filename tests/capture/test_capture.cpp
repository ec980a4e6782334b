// SPDX-License-Identifier: GPL-3.0-or-later
// Bus captures as an installer makes them: kpl27ctl --capture and
// kpl27-sim --capture against the simulated station on a real
// pseudo-terminal, read back by tshark through contrib/wireshark/kpl27.lua.
// The expected values are what the station holds or received.

#include "SimStation.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace kpl27 {
namespace {

// Result of one tshark run over a capture file, filled in by Tshark and then read by
// ExpectAllDecoded, Frames and the tests.
struct TPackets {
    // tshark's exit code, which tests compare with 0; -1 until a run has filled it in.
    int Code = -1;
    // tshark's standard error, streamed into assertion messages so a failing dissector or filter
    // explains itself.
    QString Err;
    // Each element is the "_source"."layers" object of one packet, in capture order; it is empty
    // when tshark printed nothing that parses as a JSON array.
    QJsonArray Layers;  // per packet, the "layers" object
};

// Every value of key anywhere below v (tshark nests subtrees as objects
// under their text; --no-duplicate-keys turns repeated fields into arrays).
void Collect(const QJsonValue &v, const QString &key, QStringList &out)
{
    // Recurses into every value, including one whose key just matched, so equal keys at any depth
    // are all collected. Object members come in QJsonObject's key order, array elements in array
    // order; a non-string value turns into an empty string through toString().
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (it.key() == key) {
                // A repeated field arrives as an array because of --no-duplicate-keys, so each
                // element counts as one value.
                if (it.value().isArray())
                    for (const QJsonValue &e : it.value().toArray())
                        out << e.toString();
                else
                    out << it.value().toString();
            }
            Collect(it.value(), key, out);
        }
    } else if (v.isArray()) {
        // tshark puts packets and repeated subtrees in arrays, so the search goes through each
        // element in turn.
        for (const QJsonValue &e : v.toArray())
            Collect(e, key, out);
    }
}

// Wraps Collect for use inside expressions; an empty list means the key occurs nowhere below v.
QStringList Values(const QJsonValue &v, const QString &key)
{
    QStringList out;
    Collect(v, key, out);
    return out;
}

// Depth-first search that returns at the first key with the prefix. A prefix test is used because
// tshark names expert items with suffixes beyond the field's own name.
bool HasKeyStartingWith(const QJsonValue &v, const QString &prefix)
{
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            if (it.key().startsWith(prefix) || HasKeyStartingWith(it.value(), prefix))
                return true;
    } else if (v.isArray()) {
        for (const QJsonValue &e : v.toArray())
            if (HasKeyStartingWith(e, prefix))
                return true;
    }
    return false;
}

// Runs tshark with the KPL27 Lua dissector over file. An optional display filter keeps only the
// matching packets.
TPackets Tshark(const QString &file, const QString &filter = {})
{
    QStringList args{QStringLiteral("-X"), QStringLiteral("lua_script:" KPL27_LUA_PATH), QStringLiteral("-r"), file,
                     QStringLiteral("-T"), QStringLiteral("json"), QStringLiteral("--no-duplicate-keys")};
    // With no -Y every packet is returned; a filter tshark rejects shows up as a nonzero Code with
    // the reason in Err.
    if (!filter.isEmpty())
        args << QStringLiteral("-Y") << filter;
    QProcess p;
    p.start(QStringLiteral(TSHARK_PATH), args);
    // A timeout fails the test but still lets the function return whatever output was collected.
    EXPECT_TRUE(p.waitForFinished(60000));
    TPackets r{p.exitCode(), QString::fromLocal8Bit(p.readAllStandardError()), {}};
    // A null or non-array document yields no iterations, so a failed run leaves Layers empty
    // rather than crashing.
    for (const QJsonValue &packet : QJsonDocument::fromJson(p.readAllStandardOutput()).array())
        r.Layers.append(packet.toObject().value(QStringLiteral("_source")).toObject().value(QStringLiteral("layers")));
    return r;
}

// The packets of one direction (0: PC -> station, 1: station -> PC) and code.
QJsonArray Frames(const QJsonArray &layers, int dir, int code)
{
    QJsonArray out;
    // Forms the text tshark prints for the cmd field, with two lowercase hex digits: 0x31 gives
    // "0x31" and 0xC1 gives "0xc1".
    const QString hex = QStringLiteral("0x%1").arg(code, 2, 16, QLatin1Char('0'));
    for (const QJsonValue &l : layers) {
        // Packets without a kpl27 layer give an undefined value, whose direction list is empty, so
        // they never match.
        const QJsonValue k = l.toObject().value(QStringLiteral("kpl27"));
        // Only the first direction value is compared, but a match on any one of the cmd values is
        // enough.
        if (Values(k, QStringLiteral("kpl27.direction")).value(0) == QString::number(dir)
            && Values(k, QStringLiteral("kpl27.cmd")).contains(hex))
            out.append(k);
    }
    return out;
}

// Every packet is ours, decoded, whole, and with a correct checksum.
void ExpectAllDecoded(const TPackets &p)
{
    // ASSERT inside a void helper returns only from this helper; the calling test goes on running
    // its other checks.
    ASSERT_EQ(p.Code, 0) << p.Err.toStdString();
    ASSERT_FALSE(p.Layers.isEmpty());
    for (const QJsonValue &l : p.Layers) {
        const QJsonObject o = l.toObject();
        // Every packet must carry the kpl27 layer, so a frame the dissector did not claim fails
        // here; the whole packet JSON is printed to show which one.
        ASSERT_TRUE(o.contains(QStringLiteral("kpl27"))) << QJsonDocument(o).toJson().toStdString();
        const QJsonValue k = o.value(QStringLiteral("kpl27"));
        // The next four checks each look at the whole packet, not just the kpl27 layer, because
        // expert and Lua error items can sit beside it.
        EXPECT_FALSE(HasKeyStartingWith(l, QStringLiteral("_ws.malformed"))) << QJsonDocument(o).toJson().toStdString();
        EXPECT_FALSE(HasKeyStartingWith(l, QStringLiteral("_ws.lua.error"))) << QJsonDocument(o).toJson().toStdString();
        EXPECT_FALSE(HasKeyStartingWith(l, QStringLiteral("kpl27.checksum.bad"))) << QJsonDocument(o).toJson().toStdString();
        EXPECT_FALSE(HasKeyStartingWith(l, QStringLiteral("kpl27.short")));
        // A packet counts as decoded if it carries a command name, a link field or an event text;
        // any one of the three is enough.
        const bool named = !Values(k, QStringLiteral("kpl27.cmd_name")).isEmpty()
            || !Values(k, QStringLiteral("kpl27.link")).isEmpty() || !Values(k, QStringLiteral("kpl27.event")).isEmpty();
        EXPECT_TRUE(named) << QJsonDocument(o).toJson().toStdString();
    }
}

// capinfos' words for a capture's interfaces and sections (name, speed,
// description, comments).
QString Capinfos(const QString &file)
{
    QProcess p;
    p.start(QStringLiteral(CAPINFOS_PATH), {QStringLiteral("-M"), file});
    EXPECT_TRUE(p.waitForFinished(60000));
    // Standard error is appended to standard output, so a capinfos failure appears in the text the
    // test searches and prints.
    return QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
}

// The child may grow no file past limit bytes, as on a disk that fills up:
// a write beyond it fails (EFBIG) instead of ending the process.
void LimitFileSize(QProcess &p, rlim_t limit)
{
    // The modifier runs in the child after fork and before exec; both the ignored SIGXFSZ and the
    // file-size limit carry over into the started program.
    p.setChildProcessModifier([limit] {
        // Without this the kernel would end the process with SIGXFSZ at the first write past the
        // limit, instead of letting that write fail.
        std::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limits are equal, so the child cannot raise the soft limit again.
        const rlimit r{limit, limit};
        setrlimit(RLIMIT_FSIZE, &r);
    });
}

// Each test gets a fresh temporary directory and a started simulated station. Dir is declared
// before Station, so the station is destroyed first and the directory holding its link outlives
// it.
class Capture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        // The station's device path sits inside the temporary directory, so parallel tests never
        // share a link.
        Link = Dir.filePath(QStringLiteral("station"));
        ASSERT_TRUE(Station.Start(Link)) << Station.ErrorText().toStdString();
    }

    // Every capture and data file of a test lives in Dir and is removed with it.
    QString File(const QString &name) const { return Dir.filePath(name); }

    // kpl27ctl --device LINK --capture FILE args...
    int Ctl(const QString &capture, const QStringList &args, bool mustSucceed = true)
    {
        QProcess p;
        p.setProcessEnvironment(Environment());
        // Extra args come after --capture FILE, so they may hold global options such as --baud as
        // well as the command.
        p.start(QStringLiteral(KPL27CTL_PATH),
                QStringList{QStringLiteral("--device"), Link, QStringLiteral("--yes"), QStringLiteral("--capture"), capture} + args);
        // Closing stdin gives any prompt end-of-file instead of leaving the child waiting for
        // input until the timeout.
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(120000));
        // Tests that expect a failure pass mustSucceed false and check the returned code
        // themselves.
        if (mustSucceed)
            EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return p.exitCode();
    }
    static QProcessEnvironment Environment()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Turns off LeakSanitizer in sanitizer builds, so leak reports at exit cannot change the
        // exit codes the tests compare.
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        return env;
    }

    QTemporaryDir Dir;
    QString Link;
    TSimStation Station;
};

TEST_F(Capture, uploadAndDownloadDecodeToTheStationsValues)
{
    // Station values the upload must read back; each one is looked for in the capture's reply
    // frames below.
    Station.EditState([](TSimDeviceState &s) {
        s.ProjectName = "Tower";
        s.BlockName = "Block A";
        s.PanelString = "2S04S12---";
        s.MapStr[0] = char(0x34);  // flat 1 on position 4
        s.MapStr[4] = char(0x3D);  // flat 5 on position 13
        s.NameEntries[5] = "[101]Smith";
        s.HasNameEntry[5] = true;
        s.NameEntries[0] = "[3202]Jones";  // flat 32
        s.HasNameEntry[0] = true;
    });
    const QString up = File(QStringLiteral("upload.pcapng"));
    const QString ddx = File(QStringLiteral("site.ddx"));
    // Upload reads the station into site.ddx; the download later in the test writes that same file
    // back.
    ASSERT_EQ(Ctl(up, {QStringLiteral("upload"), ddx}), 0);
    const TPackets u = Tshark(up);
    ExpectAllDecoded(u);

    // Direction 1 with code 0x31 selects the station's identification replies; the expected serial
    // is the station's own.
    const QJsonArray ident = Frames(u.Layers, 1, 0x31);
    ASSERT_FALSE(ident.isEmpty());
    EXPECT_EQ(Values(ident[0], QStringLiteral("kpl27.serial")), QStringList{QStringLiteral("1203456789")});
    EXPECT_EQ(Values(ident[0], QStringLiteral("kpl27.model")).value(0).trimmed(), QStringLiteral("KPL27"));
    EXPECT_EQ(Values(ident[0], QStringLiteral("kpl27.sw_version")).value(0).trimmed(), QStringLiteral("V2.05"));
    // Raw readings 700 and 600.
    EXPECT_NEAR(Values(ident[0], QStringLiteral("kpl27.standby_voltage")).value(0).toDouble(), 23.882421875, 1e-9);
    EXPECT_NEAR(Values(ident[0], QStringLiteral("kpl27.work_voltage")).value(0).toDouble(), 21.99921875, 1e-9);
    EXPECT_EQ(Values(ident[0], QStringLiteral("kpl27.talk_time")), QStringList{QStringLiteral("90")});
    // The expected text lists both flats that have a name entry, in the order "32,5".
    EXPECT_EQ(Values(Frames(u.Layers, 1, 0x34), QStringLiteral("kpl27.flats_with_names")).value(0), QStringLiteral("32,5"));

    const QJsonArray names = Frames(u.Layers, 1, 0x36);
    EXPECT_TRUE(Values(names, QStringLiteral("kpl27.project_name")).contains(QStringLiteral("Tower")));
    EXPECT_TRUE(Values(names, QStringLiteral("kpl27.block_name")).contains(QStringLiteral("Block A")));
    EXPECT_TRUE(Values(names, QStringLiteral("kpl27.panels")).contains(QStringLiteral("2S04S12---")));
    // Both entries must appear in exactly this order and nothing else, so a duplicated or dropped
    // name fails.
    EXPECT_EQ(Values(names, QStringLiteral("kpl27.name_entry")), (QStringList{QStringLiteral("[101]Smith"), QStringLiteral("[3202]Jones")}));
    // Buttons 4 and 13 are the positions set in MapStr above.
    EXPECT_EQ(Values(names, QStringLiteral("kpl27.button")), (QStringList{QStringLiteral("4"), QStringLiteral("13")}));
    // Every frame of the PC is acknowledged, every reply too.
    EXPECT_FALSE(Frames(u.Layers, 1, 0xB0).isEmpty());
    // Together with the 0xB0 check, this covers acknowledgements in both directions.
    EXPECT_FALSE(Frames(u.Layers, 0, 0xB1).isEmpty());
    // Values over the whole layer array gathers events from every packet, in capture order.
    const QStringList events = Values(u.Layers, QStringLiteral("kpl27.event"));
    // The line's figures since the port opened come just before it closes.
    ASSERT_EQ(events.size(), 3);
    EXPECT_TRUE(events[0].startsWith(QStringLiteral("port opened: ") + Link)) << events[0].toStdString();
    EXPECT_TRUE(events[1].startsWith(QStringLiteral("bus health since the port opened: "))) << events[1].toStdString();
    EXPECT_EQ(events[2], QStringLiteral("port closed"));

    // Back into a cleared station: what the capture shows is what it stored.
    Station.EditState([](TSimDeviceState &s) {
        // Clearing the names and changing the talk time makes the download's effect visible in the
        // station state read afterwards.
        s.NameEntries = {};
        s.HasNameEntry = {};
        s.TalkTime = 60;
    });
    const QString down = File(QStringLiteral("download.pcapng"));
    ASSERT_EQ(Ctl(down, {QStringLiteral("download"), ddx}), 0);
    const TPackets d = Tshark(down);
    ExpectAllDecoded(d);
    // State is read after the download, so each value the capture shows is compared with what the
    // station actually holds.
    const TSimDeviceState s = Station.State();
    const QJsonArray params = Frames(d.Layers, 0, 0x30);
    // Exactly one parameter write from the PC is expected.
    ASSERT_EQ(params.size(), 1);
    EXPECT_EQ(Values(params, QStringLiteral("kpl27.talk_time")), QStringList{QString::number(s.TalkTime)});
    EXPECT_EQ(Values(params, QStringLiteral("kpl27.ring_num")), QStringList{QString::number(s.RingNum)});
    const QJsonArray written = Frames(d.Layers, 0, 0x33);
    // The filter keeps only values that contain "[", so empty name slots in the written frames
    // drop out; the order must match entries 5 then 0.
    EXPECT_EQ(Values(written, QStringLiteral("kpl27.name_entry")).filter(QStringLiteral("[")),
              (QStringList{QString::fromLatin1(s.NameEntries[5]), QString::fromLatin1(s.NameEntries[0])}));
    EXPECT_TRUE(Values(written, QStringLiteral("kpl27.panels")).contains(QString::fromLatin1(s.PanelString)));
    // Writes with codes 0x35 and 0x38 must also appear in the download.
    EXPECT_FALSE(Frames(d.Layers, 0, 0x35).isEmpty());
    EXPECT_FALSE(Frames(d.Layers, 0, 0x38).isEmpty());
}

TEST_F(Capture, cardCommandsShowCardNumbersAndUserCodesAndFilterByThem)
{
    for (int i = 1; i <= 20; ++i)
        Station.AddCard(QString::number(10004700 + i), i % 33);
    // With i % 33, cards 10004701 to 10004720 get user codes 1 to 20.
    const QStringList stored = Station.Cards();  // "cardNo/userCode"

    const QString backup = File(QStringLiteral("backup.pcapng"));
    ASSERT_EQ(Ctl(backup, {QStringLiteral("cards"), QStringLiteral("backup"), File(QStringLiteral("cards.acd"))}), 0);
    const TPackets b = Tshark(backup);
    ExpectAllDecoded(b);
    // The station's 0xC1 replies carry the card list, possibly spread over several frames.
    const QJsonArray frames = Frames(b.Layers, 1, 0xC1);
    ASSERT_FALSE(frames.isEmpty());
    QStringList read;
    for (const QJsonValue &f : frames) {
        const QStringList cards = Values(f, QStringLiteral("kpl27.card")), codes = Values(f, QStringLiteral("kpl27.user_code"));
        // Equal counts are needed so that the i-th card pairs with the i-th user code.
        ASSERT_EQ(cards.size(), codes.size());
        for (int i = 0; i < cards.size(); ++i)
            read << cards[i] + QLatin1Char('/') + codes[i];
    }
    // Pairs are joined with "/" to match Station.Cards(), so both the order and the codes must
    // agree.
    EXPECT_EQ(read, stored);
    EXPECT_EQ(Values(Frames(b.Layers, 1, 0xC0), QStringLiteral("kpl27.card_count")), QStringList{QStringLiteral("20")});

    const QString restore = File(QStringLiteral("restore.pcapng"));
    ASSERT_EQ(Ctl(restore, {QStringLiteral("cards"), QStringLiteral("restore"), File(QStringLiteral("cards.acd"))}), 0);
    const TPackets r = Tshark(restore);
    ExpectAllDecoded(r);
    EXPECT_FALSE(Frames(r.Layers, 0, 0xC2).isEmpty());
    QStringList written;
    // Cards the PC sends in 0xC4 frames during the restore, paired the same way.
    for (const QJsonValue &f : Frames(r.Layers, 0, 0xC4)) {
        const QStringList cards = Values(f, QStringLiteral("kpl27.card")), codes = Values(f, QStringLiteral("kpl27.user_code"));
        for (int i = 0; i < cards.size(); ++i)
            written << cards[i] + QLatin1Char('/') + codes[i];
    }
    // Compared with the station's state after the restore, not with the earlier list.
    EXPECT_EQ(written, Station.Cards());
    EXPECT_EQ(Values(Frames(r.Layers, 1, 0xC4), QStringLiteral("kpl27.success")).value(0), QStringLiteral("1"));

    const QString single = File(QStringLiteral("single.pcapng"));
    ASSERT_EQ(Ctl(single, {QStringLiteral("cards"), QStringLiteral("add"), QStringLiteral("10004799:07")}), 0);
    // The CLI's "card:code" form must arrive at the station as "card/code".
    ASSERT_TRUE(Station.Cards().contains(QStringLiteral("10004799/07")));
    // The master-card command writes to a second file, so the single-card capture holds only the
    // add.
    ASSERT_EQ(Ctl(single + QStringLiteral(".2"), {QStringLiteral("cards"), QStringLiteral("masters"), QStringLiteral("--add"),
                                                   QStringLiteral("12345678"), QStringLiteral("--del"), QStringLiteral("01234567")}),
              0);
    // The display filters an engineer types.
    const TPackets byCard = Tshark(single, QStringLiteral("kpl27.card == \"10004799\""));
    // Only the packets matching the filter come back, and they must still decode cleanly.
    ExpectAllDecoded(byCard);
    // Exactly one packet carries that card: the add request, shown as cmd 0xc7.
    ASSERT_EQ(byCard.Layers.size(), 1);
    EXPECT_EQ(Values(byCard.Layers, QStringLiteral("kpl27.cmd")), QStringList{QStringLiteral("0xc7")});
    EXPECT_EQ(Values(byCard.Layers, QStringLiteral("kpl27.user_code")), QStringList{QStringLiteral("07")});
    // The requests the PC sent with 0xC1 must number exactly the station's 0xC1 replies counted
    // above.
    EXPECT_EQ(Tshark(backup, QStringLiteral("kpl27.cmd == 0xc1 && kpl27.direction == 0")).Layers.size(), frames.size());
    const TPackets masters = Tshark(single + QStringLiteral(".2"));
    ExpectAllDecoded(masters);
    // The master added and the master removed each show in their own command frame.
    EXPECT_EQ(Values(Frames(masters.Layers, 0, 0xC5), QStringLiteral("kpl27.master_add")), QStringList{QStringLiteral("12345678")});
    EXPECT_EQ(Values(Frames(masters.Layers, 0, 0xC6), QStringLiteral("kpl27.master_del")), QStringList{QStringLiteral("01234567")});
}

TEST_F(Capture, onlineDiagnoseAndMonitorShowFlatsVoltagesAndTraceRecords)
{
    // Only flats 5 and 32 get monitor data; the flats next to them have none.
    Station.EditState([](TSimDeviceState &s) {
        s.Monitors[4] = {true, 800, 700};  // flat 5
        s.Monitors[31] = {true, 0x3FF, 0x3FF};  // flat 32
    });
    const QString online = File(QStringLiteral("online.pcapng"));
    ASSERT_EQ(Ctl(online, {QStringLiteral("online"), QStringLiteral("4-5")}), 0);
    const TPackets o = Tshark(online);
    ExpectAllDecoded(o);
    const QJsonArray states = Frames(o.Layers, 1, 0x95);
    // Flats 4 and 5 are asked; only flat 5 reports online, matching the two Monitors entries.
    EXPECT_EQ(Values(states, QStringLiteral("kpl27.flat")), (QStringList{QStringLiteral("4"), QStringLiteral("5")}));
    EXPECT_EQ(Values(states, QStringLiteral("kpl27.online")), (QStringList{QStringLiteral("0"), QStringLiteral("1")}));

    const QString diag = File(QStringLiteral("diagnose.pcapng"));
    ASSERT_EQ(Ctl(diag, {QStringLiteral("diagnose"), QStringLiteral("31-32")}), 0);
    // A second run with flat 5 alone gives one reply to check the voltages of Monitors[4].
    ASSERT_EQ(Ctl(diag + QStringLiteral(".5"), {QStringLiteral("diagnose"), QStringLiteral("5-5")}), 0);
    const TPackets d = Tshark(diag + QStringLiteral(".5"));
    ExpectAllDecoded(d);
    const QJsonArray volts = Frames(d.Layers, 1, 0x97);
    ASSERT_EQ(volts.size(), 1);
    // The expected texts are the dissector's rendering of the raw readings 800 and 700.
    EXPECT_EQ(Values(volts, QStringLiteral("kpl27.standby_voltage")), QStringList{QStringLiteral("24.88")});
    EXPECT_EQ(Values(volts, QStringLiteral("kpl27.work_voltage")), QStringList{QStringLiteral("21.58")});
    const TPackets d32 = Tshark(diag);
    ExpectAllDecoded(d32);
    // Flat 32 travels as address 0x30; 1023 and 1023 give 32.33 V and the
    // work voltage held below it.
    EXPECT_EQ(Values(Frames(d32.Layers, 0, 0x97), QStringLiteral("kpl27.flat")), (QStringList{QStringLiteral("31"), QStringLiteral("32")}));
    const QJsonArray v32 = Frames(d32.Layers, 1, 0x97);
    // Flat 31 has no monitor entry and shows offline; flat 32 shows online.
    EXPECT_EQ(Values(v32, QStringLiteral("kpl27.online")), (QStringList{QStringLiteral("0"), QStringLiteral("1")}));
    EXPECT_EQ(Values(v32, QStringLiteral("kpl27.standby_voltage")), QStringList{QStringLiteral("32.33")});
    EXPECT_EQ(Values(v32, QStringLiteral("kpl27.work_voltage")), QStringList{QStringLiteral("31.83")});

    // A trace, with the station's doubled STX and ETX bytes undone.
    Station.SetTraceIntervalMs(20);
    // Trace records come every 20 ms, so twelve lines should arrive well inside the 20 s wait.
    const QString trace = File(QStringLiteral("monitor.pcapng"));
    QProcess p;
    p.setProcessEnvironment(Environment());
    // Ctl is not used here because the monitor runs until it is interrupted.
    p.start(QStringLiteral(KPL27CTL_PATH), {QStringLiteral("--device"), Link, QStringLiteral("monitor"), QStringLiteral("--capture"), trace});
    QElapsedTimer clock;
    clock.start();
    QByteArray out;
    // Stops after twelve output lines, or after 20 s, whichever comes first.
    while (out.count('\n') < 12 && clock.elapsed() < 20000) {
        p.waitForReadyRead(200);
        out += p.readAllStandardOutput();
    }
    ::kill(pid_t(p.processId()), SIGINT);
    // The test expects 130 after SIGINT, the usual 128 plus the signal's number 2.
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 130);
    // The printed trace names the command in words and contains no text "TDeviceCmd".
    EXPECT_TRUE(out.contains("(write name list)")) << out.toStdString();
    EXPECT_FALSE(out.contains("TDeviceCmd")) << out.toStdString();
    const TPackets t = Tshark(trace);
    ExpectAllDecoded(t);
    // Exactly one 0x90 and one 0x92 frame from the PC bracket the trace.
    EXPECT_EQ(Frames(t.Layers, 0, 0x90).size(), 1);
    EXPECT_EQ(Frames(t.Layers, 0, 0x92).size(), 1);
    const QJsonArray records = Frames(t.Layers, 1, 0x91);
    // At least as many records as the twelve printed lines must be in the capture.
    ASSERT_GE(records.size(), 12);
    EXPECT_EQ(Values(records[0], QStringLiteral("kpl27.trace.src")), QStringList{QStringLiteral("0x11")});
    EXPECT_EQ(Values(records[0], QStringLiteral("kpl27.trace.cmd")), QStringList{QStringLiteral("0x33")});
    // At least one record must show the doubled-byte field, so the undoing described above was
    // exercised.
    EXPECT_FALSE(Values(records, QStringLiteral("kpl27.doubled")).isEmpty());
}

TEST_F(Capture, aCorruptedChecksumShowsAsAnExpertError)
{
    // Sets the station's CorruptChecksum fault for code 0x31.
    Station.SetFault(TSimFault::CorruptChecksum, 0x31, 1, 1);
    const QString file = File(QStringLiteral("bad.pcapng"));
    // The damaged reply is discarded and the command fails; the capture shows why.
    EXPECT_EQ(Ctl(file, {QStringLiteral("info")}, false), 1);
    // ExpectAllDecoded would fail on the bad checksum itself, so this run filters on it and checks
    // only the code and the packet count.
    const TPackets bad = Tshark(file, QStringLiteral("kpl27.checksum.bad"));
    ASSERT_EQ(bad.Code, 0) << bad.Err.toStdString();
    // Exactly one packet must have a bad checksum: the damaged identification reply.
    ASSERT_EQ(bad.Layers.size(), 1);
    EXPECT_EQ(Values(bad.Layers, QStringLiteral("kpl27.cmd")), QStringList{QStringLiteral("0x31")});
    EXPECT_EQ(Values(bad.Layers, QStringLiteral("kpl27.checksum.status")), QStringList{QStringLiteral("0")});  // bad
    // The expert item's severity, as tshark prints it numerically.
    EXPECT_EQ(Values(bad.Layers, QStringLiteral("_ws.expert.severity")).value(0), QStringLiteral("8388608"));  // error
}

TEST_F(Capture, aCaptureCutByKillHoldsEveryFrameUpToTheKill)
{
    // A thousand cards with slow pacing keep the backup running long enough to kill it part way
    // through.
    for (int i = 1; i <= 1000; ++i)
        Station.AddCard(QString::number(10000000 + i), i % 33);
    Station.SetPace(9615);
    const QString file = File(QStringLiteral("killed.pcapng"));
    QProcess p;
    p.setProcessEnvironment(Environment());
    p.start(QStringLiteral(KPL27CTL_PATH), {QStringLiteral("--device"), Link, QStringLiteral("--capture"), file, QStringLiteral("cards"),
                                            QStringLiteral("backup"), File(QStringLiteral("all.acd"))});
    QElapsedTimer clock;
    clock.start();
    // Waits until the station has received eight backup requests, for at most 60 s.
    while (Station.FramesReceived(0xC1) < 8 && clock.elapsed() < 60000)
        QThread::msleep(5);
    ::kill(pid_t(p.processId()), SIGKILL);
    // SIGKILL allows no cleanup, so the capture must already be readable as written up to this
    // point.
    ASSERT_TRUE(p.waitForFinished(10000));
    QThread::msleep(300);  // what was on its way has arrived
    // Counted after the pause, so requests still in transit are included.
    const int received = Station.FramesReceived(0xC1);
    // Below eight means the wait timed out before the kill.
    ASSERT_GE(received, 8);
    const TPackets t = Tshark(file);
    ExpectAllDecoded(t);
    // A request written to the port at the very instant of the kill may miss
    // the file; every one before it is there.
    EXPECT_GE(Frames(t.Layers, 0, 0xC1).size(), received - 1);
    // The capture can never hold more requests than the station received.
    EXPECT_LE(Frames(t.Layers, 0, 0xC1).size(), received);
}

TEST_F(Capture, theInterfaceIsThePortWithTheBaudRateAsItsSpeed)
{
    const QString file = File(QStringLiteral("info.pcapng"));
    // --baud comes before the command and sets both the line speed and what the capture records
    // for it.
    ASSERT_EQ(Ctl(file, {QStringLiteral("--baud"), QStringLiteral("9615"), QStringLiteral("info")}), 0);
    const QString info = Capinfos(file);
    // The interface name is the device path the tool opened.
    EXPECT_TRUE(info.contains(QStringLiteral("Name = %1\n").arg(Link))) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("Speed = 9615\n"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("Description = KPL27 RS485 bus, 9615 baud 8N1\n"))) << info.toStdString();
    ExpectAllDecoded(Tshark(file));
}

// A disk that fills up part way through: the command's own result stands,
// the capture ends at its last whole record, and kpl27ctl says so when it
// happens and at the end, with exit code 3.
TEST_F(Capture, aCaptureThatCannotBeWrittenToTheEndIsToldAtOnceAndTheCommandGoesOn)
{
    // Room for the header and a few records.
    constexpr rlim_t room = 600;
    // At 100 ms per record the 600-byte limit is reached within a few records, and the trace keeps
    // producing lines after that.
    Station.SetTraceIntervalMs(100);
    const QString trace = File(QStringLiteral("full.pcapng"));
    QProcess p;
    p.setProcessEnvironment(Environment());
    LimitFileSize(p, room);
    p.start(QStringLiteral(KPL27CTL_PATH), {QStringLiteral("--device"), Link, QStringLiteral("--capture"), trace, QStringLiteral("monitor")});
    QElapsedTimer clock;
    clock.start();
    QByteArray out, err;
    // Also stops if the process has ended, so a crash does not cost the full 20 s.
    while (!err.contains("Cannot write the capture file") && clock.elapsed() < 20000 && p.state() != QProcess::NotRunning) {
        p.waitForReadyRead(100);
        out += p.readAllStandardOutput();
        err += p.readAllStandardError();
    }
    // The message must name the file and the system's reason for EFBIG, then say after how many
    // records the capture stopped.
    ASSERT_TRUE(err.contains("kpl27ctl: Cannot write the capture file " + trace.toLocal8Bit() + ": File too large; the capture stopped after "))
        << err.toStdString();
    // Still running proves the error is reported while the command keeps going, not at exit.
    ASSERT_EQ(p.state(), QProcess::Running) << "told at once, while the trace runs";
    // The trace goes on without its capture.
    const qsizetype linesAtFault = out.count('\n');
    while (out.count('\n') < linesAtFault + 5 && clock.elapsed() < 40000) {
        p.waitForReadyRead(100);
        out += p.readAllStandardOutput();
    }
    EXPECT_GE(out.count('\n'), linesAtFault + 5) << out.toStdString();
    ::kill(pid_t(p.processId()), SIGINT);
    // Wait for the process to exit after the SIGINT.
    ASSERT_TRUE(p.waitForFinished(10000));
    err += p.readAllStandardError();
    // The interrupt gives 130 here, even though the capture failed; the info run below, which ends
    // on its own, expects 3.
    EXPECT_EQ(p.exitCode(), 130);
    // One message when the write failed and one in the summary at exit.
    EXPECT_EQ(err.count("Cannot write the capture file"), 2) << err.toStdString();  // at once, and at the end
    EXPECT_TRUE(err.contains("Trace stopped after")) << err.toStdString();
    // The file ends with its last whole record, and says how many it holds.
    QFile f(trace);
    // The capture may never exceed the file-size limit.
    EXPECT_LE(f.size(), qint64(room));
    const TPackets t = Tshark(trace);
    ExpectAllDecoded(t);
    const QRegularExpression stopped(QStringLiteral("stopped after (\\d+) records"));
    // The first "stopped after N records" in stderr must equal the packets tshark reads; a missing
    // number gives 0 and fails unless the file is empty.
    EXPECT_EQ(stopped.match(QString::fromLocal8Bit(err)).captured(1).toInt(), t.Layers.size());

    // A command that otherwise succeeds: its JSON document carries its
    // result, and the run is a file error.
    const QString info = File(QStringLiteral("info-full.pcapng"));
    QProcess q;
    q.setProcessEnvironment(Environment());
    LimitFileSize(q, room);
    q.start(QStringLiteral(KPL27CTL_PATH), {QStringLiteral("--device"), Link, QStringLiteral("--json"), QStringLiteral("--capture"), info,
                                            QStringLiteral("info")});
    ASSERT_TRUE(q.waitForFinished(60000));
    EXPECT_EQ(q.exitCode(), 3);
    // The JSON on stdout still holds the info result, such as the serial, next to the file error.
    const QJsonObject o = QJsonDocument::fromJson(q.readAllStandardOutput()).object();
    EXPECT_EQ(o.value(QStringLiteral("serial")).toString(), QStringLiteral("1203456789"));
    EXPECT_EQ(o.value(QStringLiteral("result")).toString(), QStringLiteral("error"));
    EXPECT_EQ(o.value(QStringLiteral("exit")).toInt(), 3);
    EXPECT_TRUE(o.value(QStringLiteral("message")).toString().startsWith(QStringLiteral("Cannot write the capture file ") + info))
        << QJsonDocument(o).toJson().toStdString();
    // Even the short capture must hold only whole, decodable packets.
    ExpectAllDecoded(Tshark(info));
}

// Uses no fixture: the simulator runs as its own program with its own capture file and link.
TEST(SimCapture, theStationsCaptureShowsItsRepliesFromItsSide)
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("sim")), file = dir.filePath(QStringLiteral("sim.pcapng"));
    QProcess sim;
    sim.start(QStringLiteral(KPL27SIM_PATH), {QStringLiteral("--link"), link, QStringLiteral("--capture"), file,
                                             QStringLiteral("--serial"), QStringLiteral("4711000042")});
    // Waits for the simulator's first output before starting kpl27ctl, so the link exists when it
    // is opened.
    ASSERT_TRUE(sim.waitForReadyRead(10000)) << sim.readAllStandardError().toStdString();
    QProcess ctl;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The same sanitizer setting as Capture::Environment, which a plain TEST cannot reach.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    ctl.setProcessEnvironment(env);
    ctl.start(QStringLiteral(KPL27CTL_PATH), {QStringLiteral("--device"), link, QStringLiteral("info")});
    ASSERT_TRUE(ctl.waitForFinished(60000));
    ASSERT_EQ(ctl.exitCode(), 0) << ctl.readAllStandardError().toStdString();
    // Stops the simulator so that it finishes and closes its capture before tshark reads it.
    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(10000));
    const TPackets t = Tshark(file);
    ExpectAllDecoded(t);
    // Direction keeps the same meaning in the station's capture: its replies are 1 and carry the
    // serial given with --serial.
    EXPECT_EQ(Values(Frames(t.Layers, 1, 0x31), QStringLiteral("kpl27.serial")), QStringList{QStringLiteral("4711000042")});
    EXPECT_FALSE(Frames(t.Layers, 0, 0x31).isEmpty());
    EXPECT_FALSE(Values(t.Layers, QStringLiteral("kpl27.link")).isEmpty());
    // The second event text must be the simulator's stop.
    EXPECT_EQ(Values(t.Layers, QStringLiteral("kpl27.event")).value(1), QStringLiteral("station stopped"));
}

}  // namespace
}  // namespace kpl27
