// SPDX-License-Identifier: GPL-3.0-or-later
// contrib/wireshark/kpl27.lua under tshark, on captures written here byte
// by byte: every code in both directions at every length up to 70 bytes,
// random frames, texts in the program's code pages, replies linked to their
// commands, the rough edges of damaged frames, and the names it gives every
// code held against the command table.

#include "commands/DeviceCmdTable.h"
#include "data/CodePage.h"
#include "support/HexBytes.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

// Readable texts in test failures.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(QChar c, std::ostream *os) { *os << "U+" << std::hex << unsigned(c.unicode()); }

namespace kpl27 {
namespace {

// ---- Captures, written by hand: pcapng with one USER0 interface --------

void Put16(QByteArray &b, quint16 v) { b.append(char(v & 0xFF)).append(char(v >> 8)); }
void Put32(QByteArray &b, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

QByteArray Block(quint32 type, QByteArray body)
{
    body.append(QByteArray((4 - body.size() % 4) % 4, '\0'));
    QByteArray b;
    Put32(b, type);
    Put32(b, quint32(body.size() + 12));
    b += body;
    Put32(b, quint32(body.size() + 12));
    return b;
}

QByteArray Option(quint16 code, const QByteArray &value)
{
    QByteArray b;
    Put16(b, code);
    Put16(b, quint16(value.size()));
    b += value;
    b.append(QByteArray((4 - value.size() % 4) % 4, '\0'));
    return b;
}

struct TPacket {
    qint64 TimeUs;
    QByteArray Bytes;  // direction byte, then the burst
};

// ifName in either form a capture may carry: the port alone, or the port
// and its speed.
QByteArray Pcapng(const std::vector<TPacket> &packets, const QByteArray &ifName)
{
    QByteArray shb;
    Put32(shb, 0x1A2B3C4D);
    Put16(shb, 1);
    Put16(shb, 0);
    Put32(shb, 0xFFFFFFFF);
    Put32(shb, 0xFFFFFFFF);
    QByteArray idb;
    Put16(idb, 147);  // LINKTYPE_USER0
    Put16(idb, 0);
    Put32(idb, 0);
    idb += Option(2, ifName) + Option(9, QByteArray(1, 6)) + Option(0, {});
    QByteArray out = Block(0x0A0D0D0A, shb) + Block(1, idb);
    for (const TPacket &p : packets) {
        QByteArray epb;
        Put32(epb, 0);
        Put32(epb, quint32(quint64(p.TimeUs) >> 32));
        Put32(epb, quint32(quint64(p.TimeUs) & 0xFFFFFFFF));
        Put32(epb, quint32(p.Bytes.size()));
        Put32(epb, quint32(p.Bytes.size()));
        epb += p.Bytes;
        out += Block(6, epb);
    }
    return out;
}

// A frame as the bytes go out: the length as two packed-decimal bytes, the
// checksum the byte sum (at least 0x30). doubled: the station's STX and ETX
// data bytes sent twice, the checksum counting both copies.
QByteArray Frame(quint8 code, const QByteArray &data, bool doubled = false)
{
    const int n = int(data.size());
    QByteArray f;
    f.append(char(0x02)).append(char(code));
    f.append(char(0x30 + 16 * (n / 1000 % 10) + n / 100 % 10)).append(char(0x30 + 16 * (n / 10 % 10) + n % 10));
    for (char c : data) {
        f.append(c);
        if (doubled && (c == 0x02 || c == 0x03))
            f.append(c);
    }
    unsigned sum = 0;
    for (char c : f)
        sum += quint8(c);
    quint8 cs = quint8(sum);
    if (cs < 0x30)
        cs += 0x30;
    return f.append(char(cs)).append(char(0x03));
}

QByteArray Burst(int dir, const QByteArray &bytes) { return QByteArray(1, char(dir)) + bytes; }

// ---- tshark and its PDML ------------------------------------------------

struct TField {
    QString Name, Show, ShowName;
    int Pos = 0, Size = 0;
    int Depth = 0;  // 1: a protocol of the packet
};

struct TDissected {
    std::vector<std::vector<TField>> Packets;  // the fields of each packet, in tree order
    QByteArray Out, Err;
    int Code = -1;

    std::vector<TField> All(int packet, const QString &name) const
    {
        std::vector<TField> out;
        for (const TField &f : Packets.at(packet))
            if (f.Name == name)
                out.push_back(f);
        return out;
    }
    QString Show(int packet, const QString &name) const
    {
        const auto all = All(packet, name);
        return all.empty() ? QString() : all.front().Show;
    }
    bool Has(int packet, const QString &name) const { return !All(packet, name).empty(); }
};

bool ValidUtf8(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    return !utf8.hasError();
}

class Dissector : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Temp.isValid()); }

    QString Write(const std::vector<TPacket> &packets, const QByteArray &ifName = "COM3")
    {
        const QString file = Temp.filePath(QStringLiteral("c%1.pcapng").arg(++FFiles));
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Pcapng(packets, ifName));
        return file;
    }

    static TDissected Run(const QStringList &args, const QStringList &scripts = {QStringLiteral(KPL27_LUA_PATH)})
    {
        QStringList all;
        for (const QString &s : scripts)
            all << QStringLiteral("-X") << QStringLiteral("lua_script:") + s;
        QProcess p;
        p.start(QStringLiteral(TSHARK_PATH), all + args);
        EXPECT_TRUE(p.waitForStarted(30000)) << "tshark: " << p.errorString().toStdString();
        EXPECT_TRUE(p.waitForFinished(300000));
        TDissected d;
        d.Code = p.exitCode();
        d.Out = p.readAllStandardOutput();
        // tshark run as root says so; that line is no complaint about the dissector.
        for (const QByteArray &line : p.readAllStandardError().split('\n'))
            if (!line.isEmpty() && !line.startsWith("Running as user"))
                d.Err += line + '\n';
        return d;
    }

    // The packets' fields: every element of the PDML below a packet.
    static TDissected Pdml(const QString &file, const QStringList &extra = {},
                           const QStringList &scripts = {QStringLiteral(KPL27_LUA_PATH)})
    {
        TDissected d = Run(QStringList{QStringLiteral("-r"), file, QStringLiteral("-T"), QStringLiteral("pdml")} + extra, scripts);
        QXmlStreamReader xml(d.Out);
        int depth = 0;
        while (!xml.atEnd()) {
            xml.readNext();
            const bool item = xml.name() == QLatin1String("field") || xml.name() == QLatin1String("proto");
            if (xml.isEndElement() && item)
                --depth;
            if (!xml.isStartElement())
                continue;
            if (xml.name() == QLatin1String("packet")) {
                d.Packets.emplace_back();
                depth = 0;
            } else if (!d.Packets.empty() && item) {
                const auto a = xml.attributes();
                d.Packets.back().push_back({a.value(QLatin1String("name")).toString(), a.value(QLatin1String("show")).toString(),
                                            a.value(QLatin1String("showname")).toString(), a.value(QLatin1String("pos")).toInt(),
                                            a.value(QLatin1String("size")).toInt(), ++depth});
            }
        }
        EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
        return d;
    }

    // For each packet, the values of the fields ("1" for one that only marks,
    // empty for one the packet lacks).
    static std::vector<QStringList> Fields(const QString &file, const QStringList &fields)
    {
        QStringList args{QStringLiteral("-r"), file, QStringLiteral("-T"), QStringLiteral("fields")};
        for (const QString &f : fields)
            args << QStringLiteral("-e") << f;
        const TDissected d = Run(args);
        EXPECT_EQ(d.Code, 0) << d.Err.toStdString();
        EXPECT_TRUE(d.Err.isEmpty()) << d.Err.toStdString();
        std::vector<QStringList> out;
        for (const QByteArray &line : d.Out.split('\n'))
            if (!line.isEmpty())
                out.push_back(QString::fromUtf8(line).split(QLatin1Char('\t')));
        return out;
    }

    QTemporaryDir Temp;
    int FFiles = 0;
};

// What marks a Lua error, an exception in Wireshark, or a decoder that
// failed. (A frame marked short or damaged counts as malformed too, as
// Wireshark wants it, and is not among them.)
const QStringList Errors = {QStringLiteral("_ws.lua.error"), QStringLiteral("_ws.malformed.expert"),
                            QStringLiteral("_ws.malformed.dissector_bug"), QStringLiteral("kpl27.dissector_error")};

// The fields of the frame itself, as against those of its data part.
bool FrameField(const QString &name)
{
    static const std::set<QString> frame = {
        QStringLiteral("kpl27"), QStringLiteral("kpl27.direction"), QStringLiteral("kpl27.stx"), QStringLiteral("kpl27.cmd"),
        QStringLiteral("kpl27.cmd_name"), QStringLiteral("kpl27.len"), QStringLiteral("kpl27.data"), QStringLiteral("kpl27.checksum"),
        QStringLiteral("kpl27.checksum.status"), QStringLiteral("kpl27.etx"), QStringLiteral("kpl27.trailing"), QStringLiteral("kpl27.noise")};
    return frame.count(name) > 0 || !name.startsWith(QLatin1String("kpl27"));
}

// ---- Every code, both directions, every length ----------------------------

// The data of a frame: well-formed digits, or bytes that break every rule
// (below 0x30, not packed decimal, 0xFF slots, high bytes for the code page).
QByteArray Fill(int n, bool hostile)
{
    static const quint8 bad[] = {0x31, 0x33, 0x2F, 0xFF, 0xFF, 0xFE, 0x80, 0xC9, 0x00, 0x3A, 0x99, 0xE9, 0x41, 0x9F};
    QByteArray d;
    for (int i = 0; i < n; ++i)
        d.append(char(hostile ? bad[i % std::size(bad)] : 0x30 + i % 10));
    return d;
}

TEST_F(Dissector, everyCodeInBothDirectionsAtEveryLengthDecodesWithoutAnErrorAndMarksWhatIsCutShort)
{
    std::vector<TPacket> packets;
    std::set<int> cut;                    // packet numbers that end before their frame does
    std::vector<TPacket> whole;           // the whole frames of the table's codes
    std::vector<int> wholeLength;         // and the length of their data
    qint64 t = 1'000'000;
    auto add = [&](const QByteArray &bytes, bool isCut) {
        packets.push_back({t += 1000, bytes});
        if (isCut)
            cut.insert(int(packets.size()));
    };
    for (int code = 0; code < 256; ++code)
        for (int dir = 0; dir < 2; ++dir)
            for (int length = 1; length <= 70; ++length) {
                const bool known = FindDeviceCmd(quint8(code)) != nullptr;
                if (length < 6) {
                    add(Burst(dir, Frame(quint8(code), Fill(1, false)).left(length)), true);
                    continue;
                }
                // Codes the table lacks have no fields to decode: one fill will do.
                for (bool hostile : {false, true}) {
                    if (hostile && !known)
                        break;
                    add(Burst(dir, Frame(quint8(code), Fill(length - 6, hostile))), false);
                    if (known) {
                        whole.push_back(packets.back());
                        wholeLength.push_back(length - 6);
                    }
                }
                // A longer frame cut at this length: its checksum and ETX, or
                // some of its data, never came.
                if (known && length < 70)
                    add(Burst(dir, Frame(quint8(code), Fill(64, true)).left(length)), true);
            }
    const int swept = int(packets.size());
    QRandomGenerator random(20240611);
    for (int i = 0; i < 3000; ++i) {
        const int dir = random.bounded(8) == 0 ? int(random.bounded(3, 256)) : int(random.bounded(2));
        QByteArray data;
        for (int k = int(random.bounded(80)); k > 0; --k)
            data.append(char(random.bounded(256)));
        QByteArray burst = i % 3 == 0 ? QByteArray(1, 0x02) + data : Frame(quint8(random.bounded(256)), data, dir == 1);
        if (i % 5 == 0)
            burst = burst.left(int(random.bounded(burst.size())) + 1);
        packets.push_back({t += 1000, Burst(dir, burst)});
    }
    // Every packet is taken as ours and decoded without an error; exactly
    // the frames that were cut are marked so.
    const auto rows = Fields(Write(packets, "/dev/ttyUSB0 at 9615 baud"),
                             QStringList{QStringLiteral("kpl27.direction"), QStringLiteral("kpl27.short")} + Errors);
    ASSERT_EQ(rows.size(), packets.size());
    std::set<int> marked;
    for (int number = 1; number <= int(rows.size()); ++number) {
        const QStringList &row = rows[number - 1];
        ASSERT_EQ(row.size(), 2 + Errors.size());
        EXPECT_FALSE(row[0].isEmpty()) << "not decoded: " << HexOf(packets[number - 1].Bytes).toStdString();
        EXPECT_TRUE(row.mid(2).join(QString()).isEmpty()) << "an error: " << HexOf(packets[number - 1].Bytes).toStdString();
        if (number <= swept && !row[1].isEmpty())
            marked.insert(number);
    }
    EXPECT_EQ(marked, cut);

    // The fields of the data part stay inside it: the checksum and ETX of a
    // short reply are not read as data, and no number wraps below zero.
    const TDissected d = Pdml(Write(whole));
    ASSERT_EQ(d.Code, 0) << d.Err.toStdString();
    EXPECT_TRUE(d.Err.isEmpty()) << d.Err.toStdString();
    EXPECT_TRUE(ValidUtf8(d.Out));
    ASSERT_EQ(d.Packets.size(), whole.size());
    for (size_t i = 0; i < whole.size(); ++i) {
        const int dataStart = 5, dataEnd = 5 + wholeLength[i];  // after the direction byte, STX, code, length
        for (const TField &f : d.Packets[i]) {
            const std::string where = HexOf(whole[i].Bytes).toStdString() + ": " + f.ShowName.toStdString();
            EXPECT_FALSE(f.ShowName.contains(QLatin1String("429496"))) << where;
            if (f.Name == QLatin1String("kpl27.checksum")) {
                EXPECT_EQ(f.Pos, dataEnd) << where;
            } else if (f.Name == QLatin1String("kpl27.etx")) {
                EXPECT_EQ(f.Pos, dataEnd + 1) << where;
            } else if (!FrameField(f.Name) && f.Size > 0) {
                EXPECT_GE(f.Pos, dataStart) << where;
                EXPECT_LE(f.Pos + f.Size, dataEnd) << where;
            }
        }
    }
}

// ---- Names in the program's code pages ----------------------------------

// The dissector's code pages, from its preference list.
std::vector<std::pair<QByteArray, bool>> DissectorCodePages(const QString &lua)  // name, decoded by a table of its own
{
    std::vector<std::pair<QByteArray, bool>> out;
    const int start = lua.indexOf(QLatin1String("local code_pages = {"));
    const int end = lua.indexOf(QLatin1String("\n}"), start);
    static const QRegularExpression row(QStringLiteral(R"re(^\s*\{ "([^"]+)"(, enc = "\w+")? \},)re"),
                                        QRegularExpression::MultilineOption);
    for (auto it = row.globalMatch(lua.mid(start, end - start)); it.hasNext();) {
        const auto m = it.next();
        out.emplace_back(m.captured(1).toLatin1(), m.captured(2).isEmpty());
    }
    return out;
}

QString LuaText()
{
    QFile f(QStringLiteral(KPL27_LUA_PATH));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << KPL27_LUA_PATH;
    return QString::fromUtf8(f.readAll());
}

TEST_F(Dissector, namesProjectAndBlockTextsAreDecodedInTheChosenCodePageAsValidUtf8)
{
    struct TCase {
        const char *CodePage;
        const char *Name;  // UTF-8
    } cases[] = {
        {"windows-1252", "Müller"},  {"windows-1250", "Dvořák"}, {"windows-1251", "Иванов"}, {"windows-1253", "Παπαδόπουλος"},
        {"windows-1257", "Šķēle"},   {"KOI8-R", "Смирнов"},      {"GBK", "王小明"},          {"UTF-8", "Müller 王"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.CodePage);
        const QString name = QString::fromUtf8(c.Name);
        bool lossless = false;
        const QByteArray bytes = EncodeCodePage(c.CodePage, name, &lossless);
        ASSERT_TRUE(lossless);
        const QString file = Write({
            {1'000'000, Burst(0, Frame(0x33, "03" + QByteArray(1, 0x35) + "[101]" + bytes))},  // flat 5
            {1'100'000, Burst(1, Frame(0x36, "00" + bytes, true))},                           // project name
            {1'200'000, Burst(1, Frame(0x36, "01" + bytes, true))},                           // block name
        });
        const TDissected d = Pdml(file, {QStringLiteral("-o"), QStringLiteral("kpl27.code_page:") + QLatin1String(c.CodePage)});
        ASSERT_EQ(d.Code, 0) << d.Err.toStdString();
        EXPECT_TRUE(d.Err.isEmpty()) << d.Err.toStdString();
        EXPECT_TRUE(ValidUtf8(d.Out));
        ASSERT_EQ(d.Packets.size(), 3u);
        EXPECT_EQ(d.Show(0, QStringLiteral("kpl27.name_entry")), QStringLiteral("[101]") + name);
        EXPECT_EQ(d.Show(1, QStringLiteral("kpl27.project_name")), name);
        EXPECT_EQ(d.Show(2, QStringLiteral("kpl27.block_name")), name);
    }

    // Every byte of every single-byte code page the dissector offers reads as
    // the program reads it, and every code page it offers is one the program
    // knows.
    const auto pages = DissectorCodePages(LuaText());
    ASSERT_GE(pages.size(), 20u);
    QByteArray high;
    for (int b = 0x80; b <= 0xFF; ++b)
        high.append(char(b));
    for (const auto &[page, ownTable] : pages) {
        SCOPED_TRACE(page.toStdString());
        EXPECT_TRUE(CodePageKnown(page));
        if (!ownTable)
            continue;
        const QString file = Write({{1'000'000, Burst(0, Frame(0x33, "00" + high))}});
        const TDissected d = Pdml(file, {QStringLiteral("-o"), QStringLiteral("kpl27.code_page:") + QString::fromLatin1(page)});
        ASSERT_EQ(d.Packets.size(), 1u);
        EXPECT_TRUE(ValidUtf8(d.Out));
        const QString shown = d.Show(0, QStringLiteral("kpl27.project_name"));
        const QString program = DecodeCodePage(page, high);
        ASSERT_EQ(shown.size(), program.size());
        for (int i = 0; i < 128; ++i) {
            const QChar p = program.at(i);
            // A byte the code page leaves undefined comes out of the program
            // as U+FFFD, as the C1 control of the same number or as a private
            // character; the dissector shows U+FFFD for it.
            if (p == QChar(0xFFFD) || p.unicode() == 0x80 + i || (p.unicode() >= 0xE000 && p.unicode() <= 0xF8FF))
                continue;
            EXPECT_EQ(shown.at(i), p) << "byte 0x" << std::hex << (0x80 + i);
        }
    }
}

// ---- Replies, checksums and the rough edges ------------------------------

TEST_F(Dissector, aReplyIsLinkedToItsCommandWithTheTimeBetween)
{
    const QString file = Write({
        {1'000'000, Burst(0, Frame(0x31, "0"))},                // 1 the first try, unanswered
        {1'500'000, Burst(0, Frame(0x31, "0"))},                // 2 sent again
        {1'504'000, Burst(1, Frame(0xB0, "0"))},                // 3 the station's receipt
        {1'523'500, Burst(1, Frame(0x31, Fill(54, false)))},    // 4 the reply
        {1'530'000, Burst(0, Frame(0xB1, "0"))},                // 5 the PC's receipt
        {1'600'000, Burst(1, Frame(0x91, "00" "\x11\x01\x33"))},  // 6 a trace record nobody asked for
        {1'700'000, Burst(0, Frame(0xC2, "0"))},                // 7
        {1'700'100, Burst(1, Frame(0xC4, "01"))},               // 8 not the reply to 0xC2
    });
    const TDissected d = Pdml(file, {QStringLiteral("-2")});
    ASSERT_EQ(d.Code, 0) << d.Err.toStdString();
    ASSERT_EQ(d.Packets.size(), 8u);
    EXPECT_EQ(d.Show(3, QStringLiteral("kpl27.request_frame")), QStringLiteral("2"));
    EXPECT_EQ(d.Show(3, QStringLiteral("kpl27.response_time")), QStringLiteral("0.023500000"));
    EXPECT_EQ(d.Show(1, QStringLiteral("kpl27.response_frame")), QStringLiteral("4"));
    for (int i : {0, 2, 4, 5, 6, 7}) {
        EXPECT_FALSE(d.Has(i, QStringLiteral("kpl27.request_frame"))) << i;
        EXPECT_FALSE(d.Has(i, QStringLiteral("kpl27.response_frame"))) << i;
    }
}

TEST_F(Dissector, checksumsFollowWiresharksConventionAndDamagedFramesAreMarked)
{
    QByteArray bad = Frame(0x31, "0");
    bad[bad.size() - 2] = char(bad.at(bad.size() - 2) ^ 0x01);
    QByteArray params = Frame(0x30, "0" "00" "00" "00" "00" "0" "\x2F" "1" "1" "1");  // MonSpeak 0x2F
    const QString file = Write({
        {1'000'000, Burst(0, Frame(0x31, "0"))},                   // 1 good
        {1'100'000, Burst(0, bad)},                                // 2 bad checksum
        {1'200'000, Burst(1, Frame(0x31, Fill(59, false)))},       // 3 the station's reply
        {1'300'000, Burst(0, params)},                             // 4 a digit below 0x30
        {1'400'000, Burst(1, Frame(0xC2, "01") + "AB")},           // 5 bytes after the ETX
        {1'500'000, Burst(7, Frame(0xC2, "01"))},                  // 6 an unknown direction byte
        {1'600'000, Burst(1, QByteArray::fromHex("5501"))},        // 7 noise alone, in a capture of ours
        {1'700'000, Burst(1, Frame(0x36, "00" "Tower").left(7))},  // 8 cut in its data
    });
    const TDissected d = Pdml(file);
    ASSERT_EQ(d.Code, 0) << d.Err.toStdString();
    EXPECT_TRUE(d.Err.isEmpty()) << d.Err.toStdString();
    ASSERT_EQ(d.Packets.size(), 8u);
    EXPECT_EQ(d.Show(0, QStringLiteral("kpl27.checksum.status")), QStringLiteral("1"));
    EXPECT_FALSE(d.Has(0, QStringLiteral("kpl27.checksum.bad")));
    EXPECT_EQ(d.Show(1, QStringLiteral("kpl27.checksum")), QStringLiteral("0xc5"));
    EXPECT_EQ(d.Show(1, QStringLiteral("kpl27.checksum.status")), QStringLiteral("0"));
    EXPECT_TRUE(d.Has(1, QStringLiteral("kpl27.checksum.bad")));
    const TDissected unchecked = Pdml(file, {QStringLiteral("-o"), QStringLiteral("kpl27.verify_checksum:FALSE")});
    EXPECT_EQ(unchecked.Show(1, QStringLiteral("kpl27.checksum.status")), QStringLiteral("2"));
    EXPECT_FALSE(unchecked.Has(1, QStringLiteral("kpl27.checksum.bad")));

    // A code is named for the side that sent it.
    EXPECT_EQ(d.All(0, QStringLiteral("kpl27.cmd")).at(0).ShowName, QStringLiteral("Command code: 0x31 (read parameters)"));
    EXPECT_EQ(d.All(2, QStringLiteral("kpl27.cmd")).at(0).ShowName, QStringLiteral("Command code: 0x31 (parameters)"));

    EXPECT_FALSE(d.Has(3, QStringLiteral("kpl27.mon_speak")));
    EXPECT_EQ(d.Show(3, QStringLiteral("kpl27.bad_digit")), QStringLiteral("0x2f"));
    EXPECT_TRUE(d.Has(3, QStringLiteral("kpl27.digit.bad")));
    EXPECT_EQ(d.Show(3, QStringLiteral("kpl27.ring_num")), QStringLiteral("1"));

    EXPECT_EQ(d.All(4, QStringLiteral("kpl27.trailing")).at(0).Pos, 9);
    EXPECT_EQ(d.All(4, QStringLiteral("kpl27.trailing")).at(0).Size, 2);
    EXPECT_TRUE(d.Has(4, QStringLiteral("kpl27.trailing.bytes")));

    EXPECT_TRUE(d.Has(5, QStringLiteral("kpl27.direction.unknown")));
    EXPECT_EQ(d.Show(5, QStringLiteral("kpl27.cmd")), QStringLiteral("0xc2"));
    EXPECT_FALSE(d.Has(5, QStringLiteral("kpl27.success")));  // whose outcome is not known

    EXPECT_TRUE(d.Has(6, QStringLiteral("kpl27.noise")));

    EXPECT_TRUE(d.Has(7, QStringLiteral("kpl27.short")));
    EXPECT_EQ(d.Show(7, QStringLiteral("kpl27.project_name")), QStringLiteral("T"));
    EXPECT_FALSE(d.Has(7, QStringLiteral("kpl27.checksum")));
}

TEST_F(Dissector, loadedTwiceItRegistersOnceAndItLeavesOtherUser0CapturesAlone)
{
    const QString ours = Write({{1'000'000, Burst(2, "port opened: COM3")}, {1'100'000, Burst(0, Frame(0x37, "0"))}},
                               "/dev/ttyUSB0 at 9615 baud");
    const QString copy = Temp.filePath(QStringLiteral("installed-copy.lua"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KPL27_LUA_PATH), copy));
    const TDissected twice = Pdml(ours, {}, {copy, QStringLiteral(KPL27_LUA_PATH)});
    ASSERT_EQ(twice.Code, 0);
    EXPECT_TRUE(twice.Err.isEmpty()) << twice.Err.toStdString();
    ASSERT_EQ(twice.Packets.size(), 2u);
    const auto protos = twice.All(1, QStringLiteral("kpl27"));
    EXPECT_EQ(std::count_if(protos.begin(), protos.end(), [](const TField &f) { return f.Depth == 1; }), 1);
    EXPECT_EQ(twice.Show(0, QStringLiteral("kpl27.event")), QStringLiteral("port opened: COM3"));
    EXPECT_EQ(twice.Show(1, QStringLiteral("kpl27.cmd_name")), QStringLiteral("read model"));

    // Another program's USER0 capture: an IPv4 packet, and bytes that begin
    // with a direction byte but hold no frame.
    const QString foreign = Write({{1'000'000, QByteArray::fromHex("450000140000000040010000c0a80001c0a80002")},
                                   {1'100'000, QByteArray::fromHex("000102036869")}});
    const TDissected other = Pdml(foreign);
    ASSERT_EQ(other.Code, 0);
    ASSERT_EQ(other.Packets.size(), 2u);
    for (int i = 0; i < 2; ++i)
        EXPECT_FALSE(other.Has(i, QStringLiteral("kpl27"))) << i;
}

// ---- The names, against the command table ---------------------------------

TEST(DissectorNames, everyCodeOfTheCommandTableHasTheSameTwoNamesInTheDissectorAndNoOtherCodeIsNamed)
{
    const QString lua = LuaText();
    const int start = lua.indexOf(QLatin1String("local names = {\n"));
    ASSERT_GE(start, 0);
    const int end = lua.indexOf(QLatin1String("\n}"), start);
    ASSERT_GT(end, start);
    const QStringList lines = lua.mid(start, end - start).split(QLatin1Char('\n')).mid(1);
    static const QRegularExpression row(QStringLiteral(R"re(^\s*\[0x([0-9A-Fa-f]{2})\] = \{ "([^"]*)", "([^"]*)" \},$)re"));
    std::map<int, std::pair<QString, QString>> named;
    for (const QString &line : lines) {
        if (line.trimmed().isEmpty() || line.trimmed().startsWith(QLatin1String("--")))
            continue;
        const auto m = row.match(line);
        ASSERT_TRUE(m.hasMatch()) << "a line of names the test cannot read: " << line.toStdString();
        const int code = m.captured(1).toInt(nullptr, 16);
        EXPECT_EQ(named.count(code), 0u) << "named twice: " << line.toStdString();
        named[code] = {m.captured(2), m.captured(3)};
    }
    for (const TDeviceCmdRow &r : DeviceCmdTable()) {
        SCOPED_TRACE(r.Code);
        ASSERT_EQ(named.count(r.Code), 1u);
        EXPECT_EQ(named[r.Code].first, QString::fromLatin1(r.SentName));
        EXPECT_EQ(named[r.Code].second, QString::fromLatin1(r.ReplyName));
    }
    for (const auto &[code, names] : named)
        EXPECT_NE(FindDeviceCmd(quint8(code)), nullptr) << "the dissector names 0x" << std::hex << code << ", the table does not";
}

}  // namespace
}  // namespace kpl27
