// SPDX-License-Identifier: GPL-3.0-or-later
// The site file: read and checked whole, written back in one fixed order,
// one entry a line; JSON read too; device files and card lists converted
// both ways without loss; and the comparison field by field.

#include "DataTestSupport.h"
#include "data/Conversions.h"
#include "data/CsvFile.h"
#include "data/SiteFile.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kpl27;

namespace {

// A whole site as an installer keeps it.
const char *const WholeSite = R"(# KPL27 site file: what the door station holds (kpl27ctl export, plan, apply)

model: KPL27
parameters:
  MonTime: 30  # seconds, 6 to 600
  CamSwitchTime: 40  # seconds, 6 to 600
  WaitTime: 30  # seconds, 10 to 600
  TalkTime: 90  # seconds, 10 to 600
  UnLockTime: 5  # seconds, 1 to 99
  MonSpeak: 1  # 0 Disabled, 1 Enabled
  MonUnLock: 1  # 0 Disable, 1 Enable, 2 Enable and Close, 3 Enable and Close in 5s
  UnLockRelay: 0  # 0 Normally Open, 1 Normally Close
  RingNum: 2  # 1 Ring Once, 2 Ring Twice, 3 Ring Thrice, 4 Cycle Ring
tags:
  ProjectName: "Park Lane"
  BlockName: "Block B"
panels: 2S04S12---  # 2 panels: main S04, extension S12; 16 call buttons
buttons:
  cancel: 1
  manage: 2
names:
  - {user_code: 1, room: "101", name: "Smith", button: 3}
  - {user_code: 7, room: "7", name: "Jones", button: 9}
  - {user_code: 32, room: "", name: "", button: 16}
master_cards:
  add: "12345678"
  delete: "00000000"
cards:
  - {card: "10000001", user_code: 1}
  - {card: "00004712", user_code: 0}
)";

// Returns a copy of the text with every occurrence of from replaced, not only the first. When from
// is not found, the text comes back unchanged and parses clean, so a refusal case with a mistyped
// from shows up as "(accepted)".
QByteArray Replaced(const char *text, const char *from, const char *to)
{
    return QByteArray(text).replace(from, to);
}

// Every test parses under the one name "site.yaml", so each expected message starts with it. That
// holds even for the JSON text given to Refusal further down.
TSiteConfig Parsed(const QByteArray &text)
{
    return ParseSiteText(text, QStringLiteral("site.yaml"));
}

// Gives the message of an ESiteFileError, or "(accepted)" when the text parses. Exceptions of any
// other type are not caught here and so fail the test.
QString Refusal(const QByteArray &text)
{
    try {
        Parsed(text);
    } catch (const ESiteFileError &e) {
        return e.Message();
    }
    return QStringLiteral("(accepted)");
}

// Each text refused with a message that begins as expected (an expected
// text ending in "\n" is the whole first fault).
struct TRefusal {
    // The whole site text handed to the parser, mostly WholeSite with one edit made by Replaced.
    QByteArray Text;
    // The start the message must have. It is often only the file name and line, or a message cut
    // short, so that the rest of the wording may change.
    const char *Expected;
};

// N is deduced from the array, so each test lists its cases in a plain local array.
template <size_t N>
void ExpectRefusals(const TRefusal (&cases)[N])
{
    for (const TRefusal &c : cases) {
        // Faults in a message are separated by '\n' and the last one has none. Appending one
        // newline lets an Expected that ends in "\n" match a fault that is alone in the message,
        // as well as one that is followed by another.
        const QString message = Refusal(c.Text) + u'\n';
        EXPECT_TRUE(message.startsWith(QString::fromUtf8(c.Expected))) << c.Expected << "\n got: " << message.toStdString();
    }
}

// Keeps the order of d.All(), so the tests that compare these lists also check the order in which
// CompareSite reports changes.
QStringList ChangeTexts(const TSiteDiff &d)
{
    QStringList out;
    for (const TSiteChange &c : d.All())
        out << c.Text();
    return out;
}

}  // namespace

TEST(SiteFile, readsEverySectionAndWritesItBackInTheSameOrderOneEntryALine)
{
    const TSiteConfig s = Parsed(WholeSite);
    EXPECT_EQ(s.Model, "KPL27");
    // SiteParameterIndex turns a parameter name into its slot in Parameters. The slots hold
    // optional values, which compare equal to a plain number only when set.
    EXPECT_EQ(s.Parameters[size_t(SiteParameterIndex(QStringLiteral("RingNum")))], 2);
    EXPECT_EQ(s.ProjectName, QStringLiteral("Park Lane"));
    EXPECT_EQ(s.Panels, "2S04S12---");
    ASSERT_EQ(s.Names.size(), 3u);
    EXPECT_EQ(s.Names[1].UserCode, 7);
    EXPECT_EQ(s.Names[1].Name, "Jones");
    // Button numbers on S04 + S12: button 1 is position 4, button 9 position 20.
    EXPECT_EQ(s.CancelPosition, 4);
    EXPECT_EQ(s.Names[1].Position, 20);
    ASSERT_EQ(s.Cards.size(), 2u);
    EXPECT_EQ(s.Cards[1].CardNo, "00004712");
    // A user_code written as 0 reads back as the two-digit text "00", the same form the card list
    // uses.
    EXPECT_EQ(s.Cards[1].UserCode, "00");
    const QByteArray map = s.MapStr();
    // The expected bytes follow the parsed positions: 0x30 + 20 matches Jones's position 20, and
    // 0x34 is 0x30 + 4, the Cancel position. Byte 1 is expected to hold 0xFF.
    EXPECT_EQ(quint8(map.at(6)), 0x30 + 20);
    EXPECT_EQ(quint8(map.at(1)), 0xFF);
    EXPECT_EQ(quint8(map.at(32)), 0x34);

    // The writer must give back WholeSite byte for byte, including the comment after each
    // parameter and after the panels line. WholeSite is therefore also the writer's expected
    // output.
    EXPECT_EQ(QString::fromUtf8(SiteText(s)), QString::fromUtf8(WholeSite));

    // One changed value is one changed line.
    TSiteConfig t = s;
    t.Parameters[size_t(SiteParameterIndex(QStringLiteral("MonTime")))] = 60;
    t.Cards.push_back({QStringLiteral("10000002"), QStringLiteral("05")});
    // Both texts end in '\n', so the last element of each split is empty.
    const QStringList before = QString::fromUtf8(SiteText(s)).split(u'\n');
    const QStringList after = QString::fromUtf8(SiteText(t)).split(u'\n');
    // The added card becomes one more line. Because cards is the last section, every earlier line
    // keeps its index.
    ASSERT_EQ(after.size(), before.size() + 1);
    int differing = 0;
    // The loop stops before the empty element after the final newline. At that index, after holds
    // the new card line, so only the first N-1 real lines are compared and the MonTime line should
    // be the single difference.
    for (int i = 0; i < before.size() - 1; ++i)
        differing += before[i] != after[i];
    EXPECT_EQ(differing, 1);
    EXPECT_TRUE(after.contains(QStringLiteral("  MonTime: 60  # seconds, 6 to 600")));
    // User code "05" is written without its leading zero, as YAML 1.1 readers would take 05 for
    // octal.
    EXPECT_TRUE(after.contains(QStringLiteral("  - {card: \"10000002\", user_code: 5}")));
}

TEST(SiteFile, aFileThatDoesNotFitIsRefusedWithItsLineAndTheReason)
{
    const TRefusal cases[] = {
        {Replaced(WholeSite, "MonTime: 30", "MonTime: 700"), "site.yaml:5: MonTime 700 is out of range (seconds, 6 to 600)"},
        {Replaced(WholeSite, "  RingNum: 2", "  RingCount: 2"), "site.yaml:13: unknown parameter \"RingCount\""},
        {Replaced(WholeSite, "panels:", "colour: red\npanels:"), "site.yaml:17: unknown key \"colour\""},
        {Replaced(WholeSite, "\"00004712\"", "\"10000001\""), "site.yaml:30: This card No. already exist! (row 2, Card No. 10000001, as row 1)"},
        {Replaced(WholeSite, "\"00004712\"", "\"1234567A\""), "site.yaml:30: Card No. must be composed of numbers! (row 2, Card No. 1234567A)"},
        {Replaced(WholeSite, "user_code: 0}", "user_code: 33}"), "site.yaml:30: User Code \"33\" is outside 00 to 32 (row 2, Card No. 00004712)"},
        {Replaced(WholeSite, "\"Jones\"", "\"Jones-Montgomery-Xy\""), "site.yaml:23: Warning,total length of roomno plus the name can't exceed 18 letters (User Code 07)"},
        {Replaced(WholeSite, "\"7\"", "\"Block 7 B 1\""), "site.yaml:23: Room No. \"Block 7 B 1\" is longer than 10 characters (User Code 07)"},
        {Replaced(WholeSite, "\"Jones\"", "\"Jon\u0151s\""), "site.yaml:23: The door station's code page "},
        {Replaced(WholeSite, "user_code: 7,", "user_code: 1,"), "site.yaml:23: User Code 01 is given twice"},
        {Replaced(WholeSite, "button: 9", "button: 3"), "site.yaml:23: The button position duplicate! (User Code 07, as User Code 01)"},
        {Replaced(WholeSite, "cancel: 1", "cancel: 3"), "site.yaml:22: The button position duplicate! (User Code 01, as the Cancel button)"},
        {Replaced(WholeSite, "button: 16", "button: 17"), "site.yaml:24: User Code 32: button 17 is not on the panels 2S04S12--- (16 call buttons)"},
        {Replaced(WholeSite, "delete: \"00000000\"", "delete: \"12345678\""), "site.yaml:27: The master card can't be same (12345678)"},
        {Replaced(WholeSite, "model: KPL27", "model: KPL99"), "site.yaml:3: model \"KPL99\" is no KPL27 door station"},
        // Half a name is no "delete this flat": the station shows "[room]name".
        {Replaced(WholeSite, "\"Smith\"", "\"\""), "site.yaml:22: User Code 01: a room number without its name: give both, or neither"},
        {Replaced(WholeSite, "room: \"7\", ", ""), "site.yaml:23: User Code 07: a name without its room number: give both, or neither"},
        {Replaced(WholeSite, "panels: 2S04S12---", "panels: \"0000000000\""), "site.yaml:19: the Cancel button: button 1 needs the panels, and panels 0000000000 sets none"},
        {Replaced(WholeSite, "names:\n", "names:\n\t- {user_code: 3}\n"), "site.yaml:22: "},  // a tab is no YAML indentation
        {Replaced(WholeSite, "Smith", "Sm\xff"), "site.yaml: not UTF-8 text"},
        // Control characters, written as YAML escapes or typed in, go to no station.
        {Replaced(WholeSite, "Park Lane", "Park\\nLane"), "site.yaml:15: ProjectName \"Park\\nLane\" holds a control character (\\n) at character 5"},
        {Replaced(WholeSite, "\"Smith\"", "\"Sm\\0ith\""), "site.yaml:22: User Code 01: Name \"Sm\\0ith\" holds a control character (\\0) at character 3"},
        {Replaced(WholeSite, "\"Jones\"", "\"Jo\tnes\""), "site.yaml:23: User Code 07: Name \"Jo\\tnes\" holds a control character (\\t)"},
        {Replaced(WholeSite, "Block B", "Block\\x1B[2JB"), "site.yaml:16: BlockName \"Block\\x1B[2JB\" holds a control character (\\x1B)"},
        {Replaced(WholeSite, "\"101\"", "\"1\\x7F\""), "site.yaml:22: User Code 01: Room No. \"1\\x7F\" holds a control character (\\x7F)"},
        {Replaced(WholeSite, "panels: 2S04S12---", "panels: \"2S04\\0S12--\""), "site.yaml:17: panels \"2S04\\0S12--\" holds a control character"},
        {Replaced(WholeSite, "card: \"10000001\"", "card: \"1000\\r001\""), "site.yaml:29: card \"1000\\r001\" holds a control character"},
    };
    // Each case is checked on its own; a failing case reports its expected text and the message
    // actually got.
    ExpectRefusals(cases);
    // Every fault is told, not only the first.
    const QString two = Refusal(Replaced(Replaced(WholeSite, "MonTime: 30", "MonTime: 5"), "TalkTime: 90", "TalkTime: 9000"));
    EXPECT_EQ(two.count(u'\n'), 1) << two.toStdString();
    EXPECT_TRUE(two.contains(QStringLiteral("site.yaml:8: TalkTime 9000")));
}

// What a hand edit leaves is said in our words at the line where it is (the
// YAML reader tells some a line late, some in its own words, some not at all).
TEST(SiteFile, aHandEditsSlipIsToldInOurWordsAtItsLine)
{
    const QByteArray aliased = Replaced(Replaced(WholeSite, "ProjectName: \"Park Lane\"", "ProjectName: &p \"Park Lane\""), "BlockName: \"Block B\"", "BlockName: *p");
    const TRefusal cases[] = {
        {Replaced(WholeSite, "  WaitTime: 30", "\tWaitTime: 30"), "site.yaml:7: a tab in the indentation: indent with spaces"},
        {Replaced(WholeSite, "\"Park Lane\"", "\"Park Lane"), "site.yaml:15: a quote that does not close on its line: \"Park Lane\n"},
        {Replaced(WholeSite, "\"00004712\", user_code: 0}", "\"00004712, user_code: 0}"), "site.yaml:30: a quote that does not close on its line"},
        {Replaced(WholeSite, "\"Block B\"", "Block B\""), "site.yaml:16: a quote without its partner: BlockName: Block B\""},
        {Replaced(WholeSite, "  WaitTime: 30", "  WaitTime 30"), "site.yaml:7: a colon missing in \"WaitTime 30\""},
        {Replaced(WholeSite, "panels: 2S04S12---", "panels 2S04S12---"), "site.yaml:17: a colon missing in \"panels 2S04S12---\""},
        {Replaced(WholeSite, "MonTime: 30", "MonTime:30"), "site.yaml:5: a blank missing after the colon: write MonTime: 30\n"},
        {Replaced(WholeSite, "{user_code: 7,", "{user_code 7,"), "site.yaml:23: a colon missing after \"user_code\": write user_code: 7\n"},
        {Replaced(WholeSite, "\"Park Lane\"", "Park: Lane"), "site.yaml:15: a second colon and blank in the value"},
        {Replaced(WholeSite, "  WaitTime: 30", "   WaitTime: 30"), "site.yaml:7: indented deeper than the line before"},
        {Replaced(WholeSite, "  WaitTime: 30", " WaitTime: 30"), "site.yaml:7: indented as no key above it"},
        {Replaced(WholeSite, "button: 9}", "button: 9"), "site.yaml:23: a { that is not closed with }"},
        {Replaced(WholeSite, "button: 9}", "button: 9}}"), "site.yaml:23: a } or ] that closes nothing"},
        {Replaced(WholeSite, "\"Park Lane\"", "\"Park\\qLane\""), "site.yaml:15: an escape \\q that YAML does not know"},
        {Replaced(WholeSite, "\ncards:\n", "\ncards: [[[[[[[[[[\"1\"]]]]]]]]]]\nold_cards:\n"), "site.yaml:28: nested deeper than a site file goes"},
        {QByteArray(WholeSite) + "---\nmodel: KPL27\n", "site.yaml:31: a second YAML document (---): a site file is one document"},
        {aliased, "site.yaml:16: an alias (*name) stands for another part of the file"},
        // 030 is 24 to a YAML 1.1 reader such as Ansible's: the file would mean two things.
        {Replaced(WholeSite, "MonTime: 30", "MonTime: 030"), "site.yaml:5: MonTime 030: a number with a leading zero, which YAML 1.1 readers (such as Ansible) take for an octal number; write 30"},
        {Replaced(WholeSite, "user_code: 7,", "user_code: 07,"), "site.yaml:23: user_code 07: a number with a leading zero"},
    };
    ExpectRefusals(cases);
    // What is no slip stays accepted: quotes inside a text, a colon without a
    // blank, a text on several lines in brackets, a number in quotes.
    EXPECT_EQ(Parsed(Replaced(WholeSite, "\"Smith\"", "O'Brien \"Jr\"")).Names[0].Name, QStringLiteral("O'Brien \"Jr\""));
    EXPECT_EQ(Parsed(Replaced(WholeSite, "\"Park Lane\"", "Park:Lane")).ProjectName, QStringLiteral("Park:Lane"));
    // A flow mapping continued on the next line, deeper indented, is still one names row.
    EXPECT_EQ(Parsed(Replaced(WholeSite, "{user_code: 7, room: \"7\",", "{user_code: 7,\n     room: \"7\",")).Names[1].RoomNo, QStringLiteral("7"));
    // Quoted "030" is a string and not a YAML number, so it is not refused like the unquoted 030
    // above, and MonTime in slot 0 still reads 30.
    EXPECT_EQ(Parsed(Replaced(WholeSite, "MonTime: 30", "MonTime: \"030\"")).Parameters[0], 30);
}

// The file keeps the code page the station's texts are in; its texts are
// checked in that one, not in this computer's.
TEST(SiteFile, theStationsCodePageIsKeptAndTheTextsAreCheckedInIt)
{
    // The program's code page is kept to be put back at the end, then set to one that cannot hold
    // Cyrillic. This shows that the file's own code_page decides whether the names fit.
    const QByteArray current = AnsiCodePage();
    ASSERT_TRUE(SetAnsiCodePage("windows-1252"));
    const QByteArray cyrillic =
        Replaced(WholeSite, "model: KPL27\n", "model: KPL27\ncode_page: windows-1251  # of the names and tags on the station\n")
            .replace("Jones", "Иванов");
    const TSiteConfig s = Parsed(cyrillic);
    EXPECT_EQ(s.CodePage, QStringLiteral("windows-1251"));
    EXPECT_EQ(QString::fromUtf8(SiteText(s)), QString::fromUtf8(cyrillic));
    // In JSON, code_page follows model directly, just as in the YAML.
    EXPECT_TRUE(SiteText(s, true).startsWith("{\n  \"model\": \"KPL27\",\n  \"code_page\": \"windows-1251\",\n"));
    EXPECT_EQ(ParseSiteText(SiteText(s, true), QStringLiteral("site.json")).CodePage, s.CodePage);
    EXPECT_TRUE(Refusal(QByteArray(cyrillic).replace("windows-1251", "windows-1252"))
                    .startsWith(QStringLiteral("site.yaml:24: The door station's code page windows-1252 cannot carry")));
    EXPECT_TRUE(Refusal(QByteArray(cyrillic).replace("windows-1251", "cp-none"))
                    .startsWith(QStringLiteral("site.yaml:4: code_page \"cp-none\" is no code page this system knows")));
    // Without the key the program's code page decides, as before.
    EXPECT_FALSE(Parsed(WholeSite).CodePage.has_value());
    SetAnsiCodePage(current);
}

// Whatever the reader takes, the writer writes so that it reads back the same.
TEST(SiteFile, aTakenFileIsWrittenSoThatItReadsBackTheSame)
{
    // Texts the reader takes but the writer would write differently: single quotes around a double
    // quote, " #" and ": " inside quotes, a quoted code_page, escaped quotes, and blanks kept
    // inside single quotes.
    const char *const odd[] = {
        "model: 'KPL27\"x'\n",
        "model: \"KPL27 #1\"\n",
        "model: \"KPL27: a\"\ncode_page: \"windows-1251\"\n",
        "model: KPL27\ntags:\n  ProjectName: \"a \\\"b\\\" # c: d\"\n  BlockName: ' x '\n",
    };
    // Each text is written, read back and written again. The two writings must agree, so whatever
    // the writer chooses to quote or escape must survive its own reader.
    for (const char *text : odd) {
        const TSiteConfig s = Parsed(text);
        const QByteArray written = SiteText(s);
        QString again;
        // If the written text is refused, its message becomes the compared value. The failure then
        // shows why instead of ending the test.
        try {
            again = QString::fromUtf8(SiteText(Parsed(written)));
        } catch (const ESiteFileError &e) {
            again = e.Message();
        }
        EXPECT_EQ(again, QString::fromUtf8(written)) << text;
    }
}

TEST(SiteFile, sectionsLeftOutAreNotManagedAndJsonReadsAsYamlDoes)
{
    // A file giving only MonTime manages the parameters section, but each parameter it leaves out
    // stays unset and so unmanaged.
    const TSiteConfig only = Parsed("model: KPL27\nparameters:\n  MonTime: 60\n");
    EXPECT_TRUE(only.HasParameters());
    EXPECT_FALSE(only.Parameters[1].has_value());
    // HasCards is a field, while the other sections are asked through methods.
    EXPECT_FALSE(only.HasTags() || only.HasNameList() || only.HasMasterCards() || only.HasCards);
    // An empty card list still sets HasCards. It differs from leaving the cards section out.
    EXPECT_TRUE(Parsed("model: KPL27\ncards: []\n").HasCards);
    // Names alone: their buttons wait for the station's panels, and the
    // file says nothing of panels or control buttons when written again.
    const QByteArray names = "model: KPL27\nnames:\n  - {user_code: 7, room: \"7\", name: \"Jones\", button: 9}\n";
    const TSiteConfig named = Parsed(names);
    EXPECT_TRUE(named.HasNames && !named.HasPanels && !named.HasButtons);
    // With no panels in the file, button 9 cannot be placed, so its position is -1.
    EXPECT_EQ(named.Names.at(0).Position, -1);
    // endsWith leaves room for the header comment. After it, only the model and names are written,
    // with no panels or buttons section.
    EXPECT_TRUE(SiteText(named).endsWith("model: KPL27\nnames:\n  - {user_code: 7, room: \"7\", name: \"Jones\", button: 9}\n"))
        << SiteText(named).constData();

    const TSiteConfig yaml = Parsed(WholeSite);
    const QByteArray json = SiteText(yaml, true);
    // JSON keeps the YAML order of sections and of parameters, MonTime first.
    EXPECT_TRUE(json.startsWith("{\n  \"model\": \"KPL27\",\n  \"parameters\": {\n    \"MonTime\": 30,")) << json.constData();
    EXPECT_TRUE(json.contains("\n    {\"user_code\": 7, \"room\": \"7\", \"name\": \"Jones\", \"button\": 9},\n"));
    const TSiteConfig back = ParseSiteText(json, QStringLiteral("site.json"));
    // A JSON text read back must write the same YAML as the file it came from.
    EXPECT_EQ(SiteText(back), SiteText(yaml));
    // Through Refusal the file name is still "site.yaml", and the JSON fault is placed at the line
    // holding MonTime, the second.
    EXPECT_TRUE(Refusal("{\"model\": \"KPL27\",\n \"parameters\": {\"MonTime\": 5}}").startsWith(QStringLiteral("site.yaml:2: MonTime 5")));
}

TEST(SiteFile, aDeviceFileAndItsCardListConvertBothWaysWithoutLoss)
{
    // The directory and both device files written into it are removed when dir goes out of scope.
    QTemporaryDir dir;
    TDevice_KPL27 d;
    d.SetMonTime(45);
    d.SetRingNum(4);
    d.SetProjectName(QStringLiteral("Park Lane"));
    d.SetDeviceName(QStringLiteral("Block ä"));
    d.SetNameListModel(QStringLiteral("2S04S12---"));
    d.SetCancelBtnPos(4);
    // -1 leaves the manage button unset. The read-back device must keep it unset.
    d.SetGMBtnPos(-1);
    TNameList names;
    // In order: OwnerName, Address (the user code), RoomNo, BtnIndex, BtnPos. Jones is added
    // before Smith on purpose, so the user-code order of the site file shows in the read-back
    // list.
    names.AddObject(QStringLiteral("Jones"), std::make_unique<TNameListMapItem>(TNameListMapItem{QStringLiteral("Jones"), 7, QStringLiteral("7"), 9, 20}));
    names.AddObject(QStringLiteral("Smith"), std::make_unique<TNameListMapItem>(TNameListMapItem{QStringLiteral("Smith"), 1, QStringLiteral("101"), 3, 6}));
    // An empty row for user code 2, without button or position. It must survive the round trip as
    // a third row.
    names.AddObject(QString(), std::make_unique<TNameListMapItem>(TNameListMapItem{QString(), 2, QString(), -1, -1}));
    d.SetNameList(names);
    TCardList cards;
    // A card whose user code is "05"; the third field stays empty.
    cards.AddObject(QStringLiteral("10000001"), std::make_unique<TCardItem>(TCardItem{QStringLiteral("05"), QStringLiteral("10000001"), {}}));

    // The card list and the two master cards, add then delete, are given beside the device.
    const TSiteConfig site = SiteFromDevice(d, &cards, QStringLiteral("12345678"), QStringLiteral("00000000"));
    // A site made from a device must pass the same checks a hand-written file does. Any faults are
    // joined into the failure message.
    EXPECT_TRUE(CheckSite(site).isEmpty()) << CheckSite(site).join(u'\n').toStdString();
    // The site goes through its text and the reader before reaching a device, so the conversion
    // back is tested on what a file would hold.
    const TSiteConfig read = Parsed(SiteText(site));
    TDevice_KPL27 back;
    SiteToDevice(read, back);
    // Both devices go through a saved and reloaded file, so the comparison covers what the device
    // file format keeps.
    d.SaveToFile(dir.filePath(QStringLiteral("a.ddx")));
    back.SaveToFile(dir.filePath(QStringLiteral("b.ddx")));
    // The same device file, apart from the time it was written and the
    // order of the name list (by user code in the site file).
    TDevice_KPL27 a2, b2;
    a2.LoadFromFile(dir.filePath(QStringLiteral("a.ddx")));
    b2.LoadFromFile(dir.filePath(QStringLiteral("b.ddx")));
    EXPECT_EQ(b2.MonTime(), 45);
    EXPECT_EQ(b2.RingNum(), 4);
    EXPECT_EQ(b2.DeviceName(), "Block ä");
    EXPECT_EQ(b2.NameListModel(), "2S04S12---");
    EXPECT_EQ(b2.CancelBtnPos(), 4);
    EXPECT_EQ(b2.GMBtnPos(), -1);
    EXPECT_EQ(b2.GetNameListMapStr(), a2.GetNameListMapStr());
    ASSERT_EQ(b2.NameList().Count(), 3);
    // Smith, user code 1, comes first although Jones was added first: rows come back in user-code
    // order.
    const TNameListMapItem &first = *b2.NameList().Objects(0);
    EXPECT_EQ(first.Address, 1);
    EXPECT_EQ(first.RoomNo, "101");
    EXPECT_EQ(first.OwnerName, "Smith");
    EXPECT_EQ(first.BtnIndex, 3);
    EXPECT_EQ(first.BtnPos, 6);
    // The second row is the empty user code 2, still without a button.
    EXPECT_EQ(b2.NameList().Objects(1)->BtnIndex, -1);
    const TCardList backCards = SiteCardList(read);
    ASSERT_EQ(backCards.Count(), 1);
    EXPECT_EQ(backCards.Objects(0)->UserCode, "05");
    EXPECT_EQ(read.MCard_Add, QStringLiteral("12345678"));

    // The panels line says what its code means.
    for (const auto &[panels, meaning] : {std::pair{"0000000000", "no panels set (2S04S12--- would be 2 panels: main S04, extension S12)"},
                                          std::pair{"1S04------", "1 panel: main S04; 4 call buttons"},
                                          std::pair{"3D08D24S12", "3 panels: main D08, extensions D24 and S12; 44 call buttons"},
                                          std::pair{"1X99------", "panel types this program does not know: buttons go by their positions"}}) {
        // Only the panel code of d changes; the name list and buttons stay as set above.
        d.SetNameListModel(QString::fromLatin1(panels));
        EXPECT_TRUE(SiteText(SiteFromDevice(d)).contains(QStringLiteral("\npanels: %1  # %2\n").arg(QLatin1String(panels), QLatin1String(meaning)).toUtf8()))
            << SiteText(SiteFromDevice(d)).constData();
    }

    // Panels this program does not know: the position stays beside the number.
    d.SetNameListModel(QStringLiteral("1X99------"));
    const TSiteConfig odd = Parsed(SiteText(SiteFromDevice(d)));
    EXPECT_TRUE(SiteText(odd).contains("{user_code: 7, room: \"7\", name: \"Jones\", button: 9, position: 20}"));
    // The read-back map equals that of the device as first saved with its S04 and S12 panels: the
    // kept positions carry it unchanged.
    EXPECT_EQ(odd.MapStr(), a2.GetNameListMapStr());
}

TEST(SiteFile, theComparisonNamesEveryFieldThatDiffersAndNothingTheFileLeavesOut)
{
    const TSiteConfig station = Parsed(WholeSite);
    // file holds the wanted state and station the current one; CompareSite takes them in that
    // order.
    TSiteConfig file = station;
    file.Parameters[0] = 60;
    file.Names[1].Name = QStringLiteral("Miller");
    file.Names[1].Button = 10;
    file.Names[1].Position = 21;
    file.BlockName = QStringLiteral("Block C");
    file.MCard_Add = QStringLiteral("00000000");
    // 00004712 moves from user code 00 to 03, 10000001 is dropped and 10004712 is new.
    file.Cards = {{QStringLiteral("00004712"), QStringLiteral("03")}, {QStringLiteral("10004712"), QStringLiteral("05")}};
    const TSiteDiff d = CompareSite(file, station);
    // Changes come section by section in file order. Jones's new name and new button are two
    // changes, one per table, while the new position adds none of its own.
    EXPECT_EQ(ChangeTexts(d), (QStringList{
                                  QStringLiteral("parameter MonTime: 30 s -> 60 s"),
                                  QStringLiteral("tag BlockName: \"Block B\" -> \"Block C\""),
                                  QStringLiteral("name list row 07: 7 Jones -> 7 Miller"),
                                  QStringLiteral("button map row 07: button 9 -> button 10"),
                                  QStringLiteral("master card add: 12345678 -> 00000000"),
                                  QStringLiteral("cards -10000001"),
                                  QStringLiteral("card 00004712: User Code 00 -> User Code 03"),
                                  QStringLiteral("cards +10004712 (User Code 05)"),
                              }));
    // A card whose user code changes is both deleted and added. DeleteCards therefore holds the
    // dropped card and 00004712, and AddCards begins with 00004712 at its new code 03.
    EXPECT_EQ(d.DeleteCards, (QStringList{QStringLiteral("10000001"), QStringLiteral("00004712")}));
    ASSERT_EQ(d.AddCards.size(), 2u);
    EXPECT_EQ(d.AddCards[0].UserCode, "03");

    // A file that manages only one parameter sees only that one.
    const TSiteConfig one = Parsed("model: KPL27\nparameters:\n  RingNum: 2\n");
    // RingNum equals the station's and no other section is managed, so nothing differs. Changing
    // it gives exactly one change.
    EXPECT_TRUE(CompareSite(one, station).Empty());
    EXPECT_EQ(ChangeTexts(CompareSite(Parsed("model: KPL27\nparameters:\n  RingNum: 3\n"), station)),
              QStringList{QStringLiteral("parameter RingNum: 2 -> 3")});
    // A name without a room number is nothing the station keeps.
    TSiteConfig noRoom = station;
    // noRoom is the wanted side. A name without a room number counts as no row, so Jones's row is
    // to be removed.
    noRoom.Names[1].RoomNo.clear();
    EXPECT_EQ(ChangeTexts(CompareSite(noRoom, station)), QStringList{QStringLiteral("name list row 07: 7 Jones -> (none)")});
}

TEST(SiteFile, cardListsAndNameListsReadFromASpreadsheetsCsvAndWriteBack)
{
    QTemporaryDir dir;
    const QString cards = dir.filePath(QStringLiteral("cards.csv"));
    // A spreadsheet in a locale with the decimal comma: ";" between fields,
    // BOM, CR LF, a leading zero dropped, a column of its own left alone, a
    // row of empty cells.
    test::writeBytes(cards, "\xEF\xBB\xBF" "Card No.;User Code;Owner\r\n10000001;5;\"Smith; Anna\"\r\n;;\r\n4712;;\r\n\r\n");
    const std::vector<TSiteCard> read = ReadCardsCsv(cards);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].CardNo, "10000001");
    EXPECT_EQ(read[0].UserCode, "05");
    // 4712 is padded to eight digits and its empty user code becomes "00".
    EXPECT_EQ(read[1].CardNo, "00004712");
    EXPECT_EQ(read[1].UserCode, "00");
    WriteCardsCsv(cards, read);
    // Written back with a BOM, "," as separator, CR LF line ends and only the two known columns.
    // Owner is not kept.
    EXPECT_EQ(test::readBytes(cards), QByteArray("\xEF\xBB\xBF" "Card No.,User Code\r\n10000001,05\r\n00004712,00\r\n"));

    const QString names = dir.filePath(QStringLiteral("names.csv"));
    // One quoted room number holding a comma and one quoted name with doubled quotes, in plain LF
    // lines.
    test::writeBytes(names, "User Code,Room No.,Name\n7,\"1,07\",\"Jones \"\"JJ\"\"\"\n32,9,Müller\n");
    const std::vector<TSiteNameRow> rows = ReadNameListCsv(names);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].RoomNo, "1,07");
    EXPECT_EQ(rows[0].Name, "Jones \"JJ\"");
    EXPECT_EQ(rows[1].Name, "Müller");
    WriteNameListCsv(names, rows);
    EXPECT_EQ(ReadNameListCsv(names)[0].Name, rows[0].Name);
    // User code 7 is written as 07 and the quoting rule is applied again, so the fields read back
    // unchanged.
    EXPECT_TRUE(test::readBytes(names).contains("07,\"1,07\",\"Jones \"\"JJ\"\"\"\r\n"));
}

TEST(SiteFile, aCsvRowThatDoesNotFitIsReportedWithItsLineAndNothingIsTaken)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("cards.csv"));
    struct TCase {
        const char *Text;
        const char *Expected;
    };
    const TCase cases[] = {
        {"Card No.,User Code\n10000001,1\n10000002,2\n10000001,3\n", ":4: This card No. already exist! (row 3, Card No. 10000001, as row 1)"},
        {"Card No.,User Code\n10000001,1\n1000000A,2\n", ":3: Card No. must be composed of numbers! (row 2, Card No. 1000000A)"},
        {"Card No.,User Code\n10000001,40\n", ":2: User Code \"40\" is outside 00 to 32 (row 1, Card No. 10000001)"},
        {"Card No.,User Code\n\"10000001,1\n", ":2: a quote that does not close"},
        {"Number,User Code\n10000001,1\n", ":1: no \"Card No.\" column"},
        // Without its column every card would be user code 00.
        {"Card No.;Owner\n10000001;Smith\n", ":1: no \"User Code\" column (a card list names its columns in the header line: Card No.;User Code)"},
        {"Number,Flat\n10000001,5\n", ":1: no \"Card No.\" and no \"User Code\" column"},
        {"Card No.,User Code\n\xff\n", ": not UTF-8 text"},
    };
    for (const TCase &c : cases) {
        test::writeBytes(file, c.Text);
        QString message = QStringLiteral("(accepted)");
        try {
            ReadCardsCsv(file);
        } catch (const ESiteFileError &e) {
            message = e.Message();
        }
        EXPECT_TRUE(message.startsWith(file + QString::fromUtf8(c.Expected))) << c.Expected << "\n got: " << message.toStdString();
    }
    // Two faults in two rows: a name too long with its room, and user code 33. The name list
    // allows 01 to 32, where cards allow 00.
    test::writeBytes(file, "User Code;Room No.;Name\n7;7;Jones-Montgomery-Xy\n33;1;A\n");
    try {
        ReadNameListCsv(file);
        // Reached only if the list was taken despite its faults.
        ADD_FAILURE() << "accepted";
    } catch (const ESiteFileError &e) {
        EXPECT_EQ(e.Faults().size(), 2);
        EXPECT_TRUE(e.Faults().value(1).startsWith(file + QStringLiteral(":3: User Code \"33\" is outside 01 to 32"))) << e.Message().toStdString();
    }
}
