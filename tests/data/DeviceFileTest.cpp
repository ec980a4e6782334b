// SPDX-License-Identifier: GPL-3.0-or-later
// Device record, device file (.ddx) and card list file (.acd).

#include "DeviceFileTestSupport.h"

#include "data/Conversions.h"
#include "data/DeviceDataUnit.h"
#include "data/ShareDataUnit.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kpl27;
using namespace kpl27::test;

namespace {

// A device file as the program writes it, with the Device attributes and
// the NameLists content given.
QString deviceXml(const QString &deviceAttrs, const QString &nameLists)
{
    // Lines end in CRLF and nest by two spaces. The declaration line is 40 characters long, so
    // mid(41) in the accepted-variations test removes it and its carriage return, and the text
    // then starts at the line feed before Root.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"Unicode\"?>\r\n<Root>\r\n"
                          "  <FileInfo PCName=\"pc\" ExportTime=\"x\" XMLFileVer=\"V1.0\"/>\r\n"
                          "  <Device %1>\r\n    <NameLists>%2</NameLists>\r\n  </Device>\r\n</Root>\r\n")
        .arg(deviceAttrs, nameLists);
}

// Each value differs from a fresh record's default (MonTime 45 against 30, RingNum 3 against 1,
// NameListModel against ten zeros), so a loaded value can be told from an untouched one. "KPL27"
// occurs only in DeviceType, which the refused-files test relies on when it replaces that text.
const QString GoodDeviceAttrs = QStringLiteral(
    "DeviceType=\"KPL27\" DevProjectName=\"Tower\" DeviceName=\"Block B\" MonTime=\"45\" "
    "CamSwitchTime=\"20\" UnLockTime=\"3\" WaitTime=\"25\" TalkTime=\"120\" MonSpeak=\"0\" "
    "MonUnLock=\"2\" UnLockRelay=\"1\" NameListModel=\"2S04S12---\" CancelBtnPos=\"4\" "
    "GMBtnPos=\"5\" WorkVoltage=\"12.5\" StandbyVoltage=\"13.1\" RingNum=\"3\"");
// Once loaded, this entry is keyed by its OwnerName, Smith, not by any number.
const QString GoodEntry = QStringLiteral(
    "<NameList OwnerName=\"Smith\" BtnIndex=\"0\" Address=\"5\" BtnPos=\"6\" RoomNo=\"101\"/>");

// A default record written to disk must match the fixed layout line for line. Only the FileInfo
// line is matched by a pattern, because its PCName and ExportTime vary.
TEST_F(DeviceFileTest, freshRecordIsSavedInTheFieldLayoutAsUtf16LittleEndianWithBom)
{
    TDevice_KPL27 d;
    d.SaveToFile(path("new.ddx"));
    EXPECT_EQ(d.DeviceFile(), path("new.ddx"));

    // An empty result means the bytes did not begin with the little-endian byte-order mark, hence
    // the assertion message.
    const QString text = fromUtf16leWithBom(readBytes(path("new.ddx")));
    ASSERT_FALSE(text.isEmpty()) << "not UTF-16 LE with a byte-order mark";
    // trimmed() drops the final CRLF, so the split gives exactly seven lines and no empty eighth.
    const QStringList lines = text.trimmed().split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 7) << qPrintable(text);
    EXPECT_EQ(lines[0], u"<?xml version=\"1.0\" encoding=\"Unicode\"?>");
    EXPECT_EQ(lines[1], u"<Root>");
    // PCName may be empty, but ExportTime must hold at least one character. XMLFileVer is fixed at
    // V1.0.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(
                    "^  <FileInfo PCName=\"[^\"]*\" ExportTime=\"[^\"]+\" XMLFileVer=\"V1.0\"/>$"))
                    .match(lines[2])
                    .hasMatch())
        << qPrintable(lines[2]);
    // A fresh record's defaults: -1 for both button positions and both voltages, ten zeros for
    // NameListModel and empty names.
    EXPECT_EQ(lines[3],
              u"  <Device DeviceType=\"KPL27\" DevProjectName=\"\" DeviceName=\"\" MonTime=\"30\" "
              u"CamSwitchTime=\"40\" UnLockTime=\"5\" WaitTime=\"30\" TalkTime=\"90\" MonSpeak=\"1\" "
              u"MonUnLock=\"1\" UnLockRelay=\"0\" NameListModel=\"0000000000\" CancelBtnPos=\"-1\" "
              u"GMBtnPos=\"-1\" WorkVoltage=\"-1\" StandbyVoltage=\"-1\" RingNum=\"1\">");
    EXPECT_EQ(lines[4], u"    <NameLists/>");
    EXPECT_EQ(lines[5], u"  </Device>");
    EXPECT_EQ(lines[6], u"</Root>");
}

TEST_F(DeviceFileTest, savedRecordLoadsBackExceptTheVoltages)
{
    TDevice_KPL27 d;
    // The quotes, angle brackets, ampersand, tab and non-Latin letters in these names and the
    // entries below exercise escaping in both directions.
    d.SetProjectName(QStringLiteral("Résidence \"Les <Pins>\" & Co"));
    d.SetDeviceName(QStringLiteral("楼栋 B"));
    d.SetMonTime(45);
    d.SetCamSwitchTime(20);
    d.SetUnLockTime(3);
    d.SetWaitTime(25);
    d.SetTalkTime(120);
    d.SetMonSpeak(0);
    d.SetMonUnLock(2);
    d.SetUnLockRelay(1);
    d.SetRingNum(4);
    d.SetNameListModel(QStringLiteral("2S04S12---"));
    d.SetCancelBtnPos(4);
    d.SetGMBtnPos(5);
    d.SetWorkVoltage(12.5);
    d.SetStandbyVoltage(13.25);
    TNameList list;
    addEntry(list, "01", QStringLiteral("Müller"), 1, "101", 2, 6);
    addEntry(list, "02", QStringLiteral("O'Brien\ttab"), 2, "102", -1, -1);
    addEntry(list, "32", QStringLiteral("王五"), 32, "3201", 0, 55);
    d.SetNameList(list);
    // SetNameList takes the entries out of the list passed in and leaves that list empty.
    EXPECT_EQ(list.Count(), 0);
    d.SaveToFile(path("a.ddx"));

    TDevice_KPL27 back;
    ASSERT_TRUE(back.LoadFromFile(path("a.ddx")));
    EXPECT_EQ(back.ProjectName(), d.ProjectName());
    EXPECT_EQ(back.DeviceName(), d.DeviceName());
    EXPECT_EQ(back.DeviceFile(), path("a.ddx"));
    // Although 12.5 and 13.25 were set before saving, both voltages come back as -1, the fresh
    // default.
    EXPECT_EQ(back.WorkVoltage(), -1);
    EXPECT_EQ(back.StandbyVoltage(), -1);
    // Keys of loaded entries are the owner names.
    TDevice_KPL27 expected;
    expected.SetProjectName(d.ProjectName());
    expected.SetDeviceName(d.DeviceName());
    expected.SetMonTime(45);
    expected.SetCamSwitchTime(20);
    expected.SetUnLockTime(3);
    expected.SetWaitTime(25);
    expected.SetTalkTime(120);
    expected.SetMonSpeak(0);
    expected.SetMonUnLock(2);
    expected.SetUnLockRelay(1);
    expected.SetRingNum(4);
    expected.SetNameListModel(QStringLiteral("2S04S12---"));
    expected.SetCancelBtnPos(4);
    expected.SetGMBtnPos(5);
    // The loaded entries are keyed by owner name, so the expected list uses the owner names as
    // keys. The voltages are left at their defaults, to match the loaded record.
    TNameList keyed;
    addEntry(keyed, QStringLiteral("Müller"), QStringLiteral("Müller"), 1, "101", 2, 6);
    addEntry(keyed, QStringLiteral("O'Brien\ttab"), QStringLiteral("O'Brien\ttab"), 2, "102", -1, -1);
    addEntry(keyed, QStringLiteral("王五"), QStringLiteral("王五"), 32, "3201", 0, 55);
    expected.SetNameList(keyed);
    expected.SaveToFile(path("a.ddx"));  // only to set DeviceFile the same way
    // snapshot covers every field, DeviceFile and each entry's key, so this one comparison checks
    // the whole load.
    EXPECT_EQ(snapshot(back), snapshot(expected));
}

// The record already holds entry "07". The load adds Smith after it and does not replace the list.
TEST_F(DeviceFileTest, loadingAppendsTheFileEntriesAfterTheEntriesAlreadyHeld)
{
    writeBytes(path("b.ddx"), utf16le(deviceXml(GoodDeviceAttrs, GoodEntry)));
    TDevice_KPL27 d;
    d.SetModel(QStringLiteral("KPL27-A"));
    d.SetSerial(QStringLiteral("123456"));
    // Model, Serial and WorkVoltage are set before the load to see what the load leaves alone.
    d.SetWorkVoltage(11.0);
    TNameList list;
    addEntry(list, "07", "Old", 7, "107", 1, 5);
    d.SetNameList(list);

    ASSERT_TRUE(d.LoadFromFile(path("b.ddx")));
    ASSERT_EQ(d.NameList().Count(), 2);
    EXPECT_EQ(d.NameList().Strings(0), u"07");
    EXPECT_EQ(d.NameList().Strings(1), u"Smith");
    EXPECT_EQ(d.NameList().Objects(1)->Address, 5);
    EXPECT_EQ(d.NameList().Objects(1)->BtnPos, 6);
    // Fields the file does not carry keep their values.
    EXPECT_EQ(d.Model(), u"KPL27-A");
    EXPECT_EQ(d.Serial(), u"123456");
    // WorkVoltage stays 11.0 although GoodDeviceAttrs carries 12.5. This matches the round trip
    // above, where the voltages are not taken from the file.
    EXPECT_EQ(d.WorkVoltage(), 11.0);
    // RingNum and NameListModel, by contrast, take the file's values.
    EXPECT_EQ(d.RingNum(), 3);
    EXPECT_EQ(d.NameListModel(), u"2S04S12---");
}

TEST_F(DeviceFileTest, acceptedVariationsOfTheFile)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        int entries;
        QString firstOwner, firstRoom;
    };
    // An entry under a tag other than NameList and without OwnerName or RoomNo still loads, with
    // both texts empty.
    const QString entryWithoutTexts = QStringLiteral("<Item BtnIndex=\"-1\" Address=\"9\" BtnPos=\"-1\"/>");
    // Each case must load without throwing. The variations are UTF-8 with or without a BOM, UTF-16
    // big endian, an empty or missing NameLists, and an entry with a different tag.
    const std::vector<Case> cases = {
        {"utf8 without declaration or BOM", deviceXml(GoodDeviceAttrs, GoodEntry).mid(41).toUtf8(), 1, "Smith", "101"},
        {"utf8 with BOM", "\xEF\xBB\xBF" + deviceXml(GoodDeviceAttrs, GoodEntry).toUtf8(), 1, "Smith", "101"},
        {"utf16 big endian", utf16be(deviceXml(GoodDeviceAttrs, GoodEntry)), 1, "Smith", "101"},
        {"empty NameLists", utf16le(deviceXml(GoodDeviceAttrs, "")), 0, "", ""},
        {"no NameLists element",
         utf16le(QStringLiteral("<Root><FileInfo/><Device %1/></Root>").arg(GoodDeviceAttrs)), 0, "", ""},
        {"entry of another tag without OwnerName and RoomNo", utf16le(deviceXml(GoodDeviceAttrs, entryWithoutTexts)),
         1, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path("v.ddx"), c.bytes);
        TDevice_KPL27 d;
        ASSERT_NO_THROW(d.LoadFromFile(path("v.ddx")));
        EXPECT_EQ(d.DeviceFile(), path("v.ddx"));
        EXPECT_EQ(d.ProjectName(), u"Tower");
        EXPECT_EQ(d.MonTime(), 45);
        ASSERT_EQ(d.NameList().Count(), c.entries);
        // The first entry's texts are checked only when the case expects an entry.
        if (c.entries) {
            EXPECT_EQ(d.NameList().Objects(0)->OwnerName, c.firstOwner);
            EXPECT_EQ(d.NameList().Objects(0)->RoomNo, c.firstRoom);
        }
    }
}

// Every bad file is loaded into a record that already holds good.ddx. Its snapshot and DeviceFile
// must come through unchanged.
TEST_F(DeviceFileTest, refusedFilesLeaveTheRecordAndDeviceFileExactlyAsTheyWere)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        bool invalidFileText;  // "Invalid file" rather than the parser's message
    };
    // Three variants of the good attributes: MonTime removed, RingNum given as text, and
    // DeviceType changed to KPL28.
    QString noMonTime = GoodDeviceAttrs;
    noMonTime.remove(QStringLiteral("MonTime=\"45\" "));
    QString textRingNum = GoodDeviceAttrs;
    textRingNum.replace(QStringLiteral("RingNum=\"3\""), QStringLiteral("RingNum=\"three\""));
    QString otherModel = GoodDeviceAttrs;
    otherModel.replace(QStringLiteral("KPL27"), QStringLiteral("KPL28"));
    // Structural faults must give the "Invalid file" text. Parse errors only need a non-empty
    // message. The bad entry after a good one checks that partly read entries are not kept.
    // "truncated" keeps 300 bytes, which is 150 UTF-16 characters, and so cuts into the document.
    const std::vector<Case> cases = {
        {"another model", utf16le(deviceXml(otherModel, GoodEntry)), true},
        {"document element not Root", utf16le(QStringLiteral("<Config><FileInfo/><Device %1/></Config>").arg(GoodDeviceAttrs)), true},
        {"no FileInfo", utf16le(QStringLiteral("<Root><Device %1/></Root>").arg(GoodDeviceAttrs)), true},
        {"no Device", utf16le(QStringLiteral("<Root><FileInfo/></Root>")), true},
        {"no DeviceType", utf16le(QStringLiteral("<Root><FileInfo/><Device/></Root>")), true},
        {"missing integer attribute", utf16le(deviceXml(noMonTime, GoodEntry)), true},
        {"non-numeric integer attribute", utf16le(deviceXml(textRingNum, GoodEntry)), true},
        {"non-numeric entry attribute after a good entry",
         utf16le(deviceXml(GoodDeviceAttrs, GoodEntry + "<NameList OwnerName=\"X\" BtnIndex=\"1\" Address=\"x5\" BtnPos=\"2\"/>")), true},
        {"entry without Address", utf16le(deviceXml(GoodDeviceAttrs, "<NameList OwnerName=\"X\" BtnIndex=\"1\" BtnPos=\"2\"/>")), true},
        {"not well-formed", utf16le(deviceXml(GoodDeviceAttrs, "<NameList>")), false},
        {"truncated", utf16le(deviceXml(GoodDeviceAttrs, GoodEntry)).left(300), false},
        {"empty file", QByteArray(), false},
        {"not valid utf8", QByteArray("<Root a=\"\xC3\x28\"/>"), false},
    };

    writeBytes(path("good.ddx"), utf16le(deviceXml(GoodDeviceAttrs, GoodEntry)));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Loading good.ddx first gives the record a DeviceFile and one entry, so a refused load
        // that touched either would show.
        TDevice_KPL27 d;
        ASSERT_TRUE(d.LoadFromFile(path("good.ddx")));
        // After this change the record no longer equals the file's content, so any overwrite from
        // a file would change the snapshot.
        d.SetProjectName(QStringLiteral("changed since"));
        const QString before = snapshot(d);

        writeBytes(path("bad.ddx"), c.bytes);
        try {
            d.LoadFromFile(path("bad.ddx"));
            ADD_FAILURE() << "file accepted";
        } catch (const EFileError &e) {
            if (c.invalidFileText)
                EXPECT_TRUE(e.Message().startsWith(u"Invalid file")) << qPrintable(e.Message());
            else
                EXPECT_FALSE(e.Message().isEmpty());
        }
        EXPECT_EQ(snapshot(d), before);
        // DeviceFile still names good.ddx, never bad.ddx.
        EXPECT_EQ(d.DeviceFile(), path("good.ddx"));
    }
}

TEST_F(DeviceFileTest, invalidFileTextFollowsTheMessageTable)
{
    // The fixture's SetUp calls ResetMessages, so this replacement does not reach other tests.
    SetMsg(TMsg::InvalidFile, QStringLiteral("Ungültige Datei"));
    // <Root/> has no FileInfo, so it is refused as invalid. The message must equal the table's
    // text exactly, with nothing added.
    writeBytes(path("x.ddx"), utf16le(QStringLiteral("<Root/>")));
    TDevice_KPL27 d;
    try {
        d.LoadFromFile(path("x.ddx"));
        FAIL();
    } catch (const EFileError &e) {
        EXPECT_EQ(e.Message(), u"Ungültige Datei");
    }
}

// A missing device file makes LoadFromFile return false instead of throwing, unlike the other
// unreadable files.
TEST_F(DeviceFileTest, missingFileChangesNothing)
{
    TDevice_KPL27 d;
    d.SetProjectName("keep");
    const QString before = snapshot(d);
    EXPECT_FALSE(d.LoadFromFile(path("none.ddx")));
    EXPECT_EQ(snapshot(d), before);
}

// WritableFileFault returns an empty string when the file could be written, and a reason
// otherwise.
TEST_F(DeviceFileTest, aFileToBeWrittenIsCheckedWithoutTouchingIt)
{
    writeBytes(path("old.acd"), "old");
    EXPECT_EQ(WritableFileFault(path("new.acd")), QString());
    EXPECT_EQ(WritableFileFault(path("old.acd")), QString());
    // The existing file's content is unchanged by the check.
    EXPECT_EQ(readBytes(path("old.acd")), QByteArray("old"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"old.acd"});  // no temporary file left
    // A path in a missing folder is faulted on the folder. The temporary folder's own path is
    // refused because it is a folder.
    EXPECT_TRUE(WritableFileFault(path("nosuchdir/cards.acd")).contains("the folder"));
    EXPECT_TRUE(WritableFileFault(dir.path()).contains("it is a folder"));
}

TEST_F(DeviceFileTest, nameListMapStringPlacesEachFlatsButtonAndTheControlButtons)
{
    // Main panel S04 + extension S12, control buttons on call buttons 1 and 2
    // (codes 4 and 5), flats 1 to 14 on the following buttons.
    const int pos[] = {6, 7, 12, 13, 14, 15, 20, 21, 22, 23, 28, 29, 30, 31};
    // Address a gets button index a + 2 and the position taken from pos.
    TNameList list;
    for (int a = 1; a <= 14; ++a)
        addEntry(list, QString::number(a), "", a, "", a + 2, pos[a - 1]);
    addEntry(list, "15", "", 15, "", -1, 9);  // no button: its position is ignored
    TDevice_KPL27 d;
    d.SetNameList(list);
    d.SetCancelBtnPos(4);
    d.SetGMBtnPos(5);
    // 14 bytes for addresses 1 to 14, then 18 bytes of 0xFF for addresses 15 to 32 (address 15 has
    // no button), then the cancel and GM bytes: 34 in all.
    const QByteArray expected = QByteArray::fromHex("36373C3D3E3F444546474C4D4E4F") + QByteArray(18, char(0xFF))
                                + QByteArray::fromHex("3435");
    EXPECT_EQ(d.GetNameListMapStr().toHex(), expected.toHex());

    // With both control positions at -1 and only addresses 0 and 33 in the list, no byte is set.
    d.SetCancelBtnPos(-1);
    d.SetGMBtnPos(-1);
    TNameList none;
    addEntry(none, "x", "", 0, "", 1, 1);   // an address with no byte in the map
    addEntry(none, "y", "", 33, "", 1, 1);
    d.SetNameList(none);
    // All 34 bytes stay 0xFF.
    EXPECT_EQ(d.GetNameListMapStr(), QByteArray(34, char(0xFF)));
}

// Init keeps the model, card count, access flag and both master cards. It resets Serial, MonTime
// (back to the default 30) and DeviceFile.
TEST_F(DeviceFileTest, initKeepsModelCardCountAccessAndMasterCards)
{
    TDevice_KPL27 d;
    d.SetModel("KPL27");
    d.SetCardCount(12);
    d.SetHaveAccess(true);
    d.SetMCard_Add("00000001");
    d.SetMCard_Del("00000002");
    d.SetSerial("99");
    d.SetMonTime(99);
    // Saving first gives DeviceFile a value, so Init's reset of it is visible.
    d.SaveToFile(path("i.ddx"));
    d.Init();
    EXPECT_EQ(d.Model(), u"KPL27");
    EXPECT_EQ(d.CardCount(), 12);
    EXPECT_TRUE(d.HaveAccess());
    EXPECT_EQ(d.MCard_Add(), u"00000001");
    EXPECT_EQ(d.MCard_Del(), u"00000002");
    EXPECT_EQ(d.Serial(), u"");
    EXPECT_EQ(d.MonTime(), 30);
    EXPECT_EQ(d.DeviceFile(), u"");
}

// ------------------------------------------------------------ card list file

TCardList makeCards(int n)
{
    // Card numbers are 10000000 + 7i, so they are eight digits up to i = 999 (10006993) and all
    // distinct. User codes cycle 00 to 32. Every hundredth card gets an owner with quotes, angle
    // brackets and é to exercise escaping. Each key is the card number.
    TCardList list;
    for (int i = 0; i < n; ++i) {
        auto c = std::make_unique<TCardItem>();
        c->CardNo = ZeroPadInt(10000000 + i * 7, 8);
        c->UserCode = ZeroPadInt(i % 33, 2);
        if (i % 100 == 0)
            c->CardOwner = QStringLiteral("Owner \"%1\" <é>").arg(i);
        const QString key = c->CardNo;
        list.AddObject(key, std::move(c));
    }
    return list;
}

TEST_F(DeviceFileTest, thousandCardsRoundTripInOrderWithTheMasterCards)
{
    TCardList cards = makeCards(1000);
    // A duplicate card number is kept as it stands.
    const QString dupNo = cards.Strings(3);
    // A copy of the fourth card is appended last under the same key, making 1001 entries. Saving
    // and loading must keep it.
    cards.AddObject(dupNo, std::make_unique<TCardItem>(*cards.Objects(3)));
    TDevice_KPL27::SaveCardList(cards, "00000011", "00000022", path("c.acd"));

    QString add = "x", del = "y";
    const TCardList back = TDevice_KPL27::LoadCardList(path("c.acd"), add, del);
    EXPECT_EQ(add, u"00000011");
    EXPECT_EQ(del, u"00000022");
    ASSERT_EQ(back.Count(), 1001);
    // Order, keys and all three fields are compared row by row.
    for (int i = 0; i < back.Count(); ++i) {
        EXPECT_EQ(back.Strings(i), cards.Strings(i));
        EXPECT_EQ(back.Objects(i)->CardNo, cards.Objects(i)->CardNo);
        EXPECT_EQ(back.Objects(i)->UserCode, cards.Objects(i)->UserCode);
        EXPECT_EQ(back.Objects(i)->CardOwner, cards.Objects(i)->CardOwner);
    }
}

TEST_F(DeviceFileTest, cardListFileLayout)
{
    TCardList cards;
    // The brace order puts UserCode before CardNo, as the expected Access lines show.
    cards.AddObject("00001234", std::make_unique<TCardItem>(TCardItem{"05", "00001234", ""}));
    cards.AddObject("00005678", std::make_unique<TCardItem>(TCardItem{"32", "00005678", ""}));
    // Empty master cards are still written, as empty attributes.
    TDevice_KPL27::SaveCardList(cards, "", "", path("l.acd"));
    const QString expected = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"Unicode\"?>\r\n"
        "<Root>\r\n"
        "  <AccessControl MCard_Add=\"\" MCard_Del=\"\">\r\n"
        "    <Access CardNo=\"00001234\" UserCode=\"05\" CardOwner=\"\"/>\r\n"
        "    <Access CardNo=\"00005678\" UserCode=\"32\" CardOwner=\"\"/>\r\n"
        "  </AccessControl>\r\n"
        "</Root>");
    // trimmed() removes the line end after the closing Root.
    EXPECT_EQ(fromUtf16leWithBom(readBytes(path("l.acd"))).trimmed(), expected);
}

TEST_F(DeviceFileTest, cardListReadingCases)
{
    struct Case {
        const char *name;
        QString xml;
        QStringList cards;  // CardNo:UserCode:CardOwner
        QString add, del;
    };
    // Missing attributes read as empty strings. A twelve-digit number and a duplicate number are
    // kept. Any child tag of AccessControl is read as a card.
    const std::vector<Case> cases = {
        {"no cards", "<Root><AccessControl MCard_Add=\"00000001\" MCard_Del=\"00000002\"/></Root>", {}, "00000001", "00000002"},
        {"no master-card attributes", "<Root><AccessControl><Access CardNo=\"00000009\" UserCode=\"01\"/></AccessControl></Root>",
         {"00000009:01:"}, "", ""},
        {"missing UserCode, long card number, duplicates, any tag name",
         "<Root><AccessControl MCard_Add=\"a\" MCard_Del=\"b\"><Access CardNo=\"123456789012\"/>"
         "<Card CardNo=\"00000001\" UserCode=\"02\" CardOwner=\"Ann\"/><Access CardNo=\"00000001\" UserCode=\"03\"/>"
         "</AccessControl></Root>",
         {"123456789012::", "00000001:02:Ann", "00000001:03:"}, "a", "b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path("r.acd"), utf16le(c.xml));
        // Both start as "unchanged". A successful read overwrites them, even with empty strings
        // when the attributes are absent.
        QString add = "unchanged", del = "unchanged";
        const TCardList list = TDevice_KPL27::LoadCardList(path("r.acd"), add, del);
        QStringList got;
        for (int i = 0; i < list.Count(); ++i) {
            const TCardItem &k = *list.Objects(i);
            // Each key equals the card number that was read.
            EXPECT_EQ(list.Strings(i), k.CardNo);
            got << k.CardNo + u':' + k.UserCode + u':' + k.CardOwner;
        }
        EXPECT_EQ(got, c.cards);
        EXPECT_EQ(add, c.add);
        EXPECT_EQ(del, c.del);
    }
}

TEST_F(DeviceFileTest, refusedOrMissingCardListLeavesTheMasterCardsAlone)
{
    const struct {
        const char *name;
        QByteArray bytes;
        bool invalidFileText;
    } cases[] = {
        {"Root without AccessControl", utf16le("<Root><Access CardNo=\"1\"/></Root>"), true},
        {"no Root", utf16le("<AccessControl MCard_Add=\"1\"/>"), true},
        {"not well-formed", utf16le("<Root><AccessControl></Root>"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path("bad.acd"), c.bytes);
        // After a refusal, both master-card strings must still hold A and D.
        QString add = "A", del = "D";
        try {
            TDevice_KPL27::LoadCardList(path("bad.acd"), add, del);
            ADD_FAILURE() << "accepted";
        } catch (const EFileError &e) {
            // A structural fault gives exactly the InvalidFile text. A parse error gives some
            // other text.
            EXPECT_EQ(e.Message() == Msg(TMsg::InvalidFile), c.invalidFileText) << qPrintable(e.Message());
        }
        EXPECT_EQ(add, u"A");
        EXPECT_EQ(del, u"D");
    }
}

// ------------------------------------------------------------ hostile XML

TEST_F(DeviceFileTest, hostileDocumentsAreRefusedWithoutResolvingAnything)
{
    // Ten levels of entities, each holding ten references to the level below, so lol9 would expand
    // to 10^9 copies of "lol".
    QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE Root [<!ENTITY lol \"lol\">";
    for (int i = 1; i <= 9; ++i) {
        laughs += QStringLiteral("<!ENTITY lol%1 \"").arg(i).toUtf8();
        for (int j = 0; j < 10; ++j)
            laughs += QStringLiteral("&lol%1;").arg(i == 1 ? QString() : QString::number(i - 1)).toUtf8();
        laughs += "\">";
    }
    laughs += "]><Root><AccessControl MCard_Add=\"&lol9;\"/></Root>";

    // 5000 opening Root tags that are never closed.
    QByteArray deep;
    for (int i = 0; i < 5000; ++i)
        deep += "<Root>";

    // Each case's why text must appear in the message. Any DOCTYPE is refused, whether it declares
    // internal entities, an external entity or an external DTD. The 10 MB and 1 MB attributes are
    // refused with different messages.
    const struct {
        const char *name;
        QByteArray bytes;
        const char *why;  // part of the message
    } cases[] = {
        {"billion laughs", laughs, "Document type declarations are not allowed"},
        {"external entity",
         "<!DOCTYPE Root [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><Root><AccessControl MCard_Add=\"&x;\"/></Root>",
         "Document type declarations are not allowed"},
        {"external DTD", "<!DOCTYPE Root SYSTEM \"http://example.invalid/x.dtd\"><Root><AccessControl/></Root>",
         "Document type declarations are not allowed"},
        {"undeclared entity", "<Root><AccessControl MCard_Add=\"&x;\"/></Root>", "not declared"},
        {"10 MB attribute", "<Root><AccessControl MCard_Add=\"" + QByteArray(10 * 1024 * 1024, 'A') + "\"/></Root>",
         "too large"},
        {"1 MB attribute", "<Root><AccessControl MCard_Add=\"" + QByteArray(1024 * 1024, 'A') + "\"/></Root>",
         "Attribute value too long"},
        {"deep nesting", deep, "nested too deeply"},
    };
    // Each document goes to both the card list reader and the device file reader. Neither may
    // accept it, add must keep A, and the fresh record's DeviceFile must stay empty.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path("h.acd"), c.bytes);
        QString add = "A", del = "D";
        try {
            TDevice_KPL27::LoadCardList(path("h.acd"), add, del);
            ADD_FAILURE() << "accepted";
        } catch (const EFileError &e) {
            EXPECT_TRUE(e.Message().contains(QLatin1String(c.why))) << qPrintable(e.Message());
        }
        EXPECT_EQ(add, u"A");
        TDevice_KPL27 d;
        writeBytes(path("h.ddx"), c.bytes);
        EXPECT_THROW(d.LoadFromFile(path("h.ddx")), EFileError);
        EXPECT_EQ(d.DeviceFile(), u"");
    }
}

TEST(CodePageCut, nonAsciiNameCutAtTwentyBytesInGbkNeverSplitsACharacter)
{
    // The code page is process-wide, so it is saved here and set back at the end.
    const QByteArray saved = AnsiCodePage();
    ASSERT_TRUE(SetAnsiCodePage("GBK"));
    const QString entry = QStringLiteral("[101]张三丰李四王五赵六");
    const QByteArray cut = UnicodeToAnsiCut(entry, 20);
    // 5 ASCII bytes and seven 2-byte characters; the eighth would need bytes 20 and 21.
    EXPECT_EQ(cut.toHex(' '), QByteArray("5b 31 30 31 5d d5 c5 c8 fd b7 e1 c0 ee cb c4 cd f5 ce e5"));
    // Converted back, the cut is the entry's first 12 characters: five ASCII and seven Chinese.
    EXPECT_EQ(AnsiToUnicode(cut), entry.left(12));
    // For every limit from 0 to 25 bytes, the cut must fit the limit and convert back to a prefix
    // of the entry, so no character is ever split.
    for (int n = 0; n <= 25; ++n) {
        const QByteArray part = UnicodeToAnsiCut(entry, n);
        EXPECT_LE(part.size(), n);
        EXPECT_TRUE(entry.startsWith(AnsiToUnicode(part))) << n;
    }
    SetAnsiCodePage(saved);
}

}  // namespace
