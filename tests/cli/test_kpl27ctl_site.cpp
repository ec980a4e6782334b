// SPDX-License-Identifier: GPL-3.0-or-later
// The version-control round trip as an installer's script runs it: kpl27ctl
// export, an edit of the site file, plan, apply, and the conversions; and
// cards and name lists through a spreadsheet's CSV; as a process against
// the simulated station on a real pseudo-terminal.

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

#include <gtest/gtest.h>

namespace kpl27 {
namespace {

// Same shape as in the other CLI tests, but here both streams are decoded as UTF-8, which the
// Cyrillic names in the output need.
struct TCtl {
    int Code = -1;
    QString Out, Err;
    QJsonObject Json() const { return QJsonDocument::fromJson(Out.toUtf8()).object(); }
};

// Each test gets a simulated station on a pseudo-terminal linked as "station" in a temporary
// folder, holding five cards, and a site file path in the same folder that does not exist yet.
class SiteCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        // On failure, ErrorText says why the station did not start.
        ASSERT_TRUE(Station.Start(Dir.filePath(QStringLiteral("station")))) << Station.ErrorText().toStdString();
        // Card numbers 10000001 to 10000005, each with its own index as user code. For example, i
        // = 3 adds "10000003" with user code 3.
        for (int i = 1; i <= 5; ++i)
            Station.AddCard(QString::number(10000000 + i), i);
        Site = Dir.filePath(QStringLiteral("park-lane.yaml"));
    }

    // Runs kpl27ctl against the fixture's station with HOME and XDG_CONFIG_HOME inside the
    // temporary folder. Default backups and Config.xml then never touch the user's own, and a test
    // can plant its own Config.xml. It waits up to 120 s.
    TCtl Ctl(const QStringList &args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        env.insert(QStringLiteral("HOME"), Dir.path());  // the default backup folder stays in here
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Dir.filePath(QStringLiteral(".config")));  // and Config.xml
        QProcess ctl;
        ctl.setProcessEnvironment(env);
        ctl.start(QStringLiteral(KPL27CTL_PATH), QStringList{QStringLiteral("--device"), Dir.filePath(QStringLiteral("station"))} + args);
        ctl.closeWriteChannel();
        EXPECT_TRUE(ctl.waitForFinished(120000));
        TCtl r;
        r.Code = ctl.exitCode();
        r.Out = QString::fromUtf8(ctl.readAllStandardOutput());
        r.Err = QString::fromUtf8(ctl.readAllStandardError());
        return r;
    }

    QByteArray Text(const QString &file)
    {
        QFile f(file);
        // A file that cannot be opened reads as an empty array, so a missing file compares as
        // empty and does not throw.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void Write(const QString &file, const QByteArray &bytes)
    {
        QFile f(file);
        // An ASSERT in a helper returns only from Write. The calling test goes on and fails at its
        // own later checks.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // Sum of the frames the station received with any of these nine codes. Tests compare it before
    // and after a run to show that no frame in this set was sent.
    int Writes() const
    {
        int n = 0;
        for (const quint8 code : {0x30, 0x33, 0x35, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7})
            n += Station.FramesReceived(code);
        return n;
    }

    // Declared before Station, so the station is destroyed before the folder that holds its link.
    QTemporaryDir Dir;
    TSimStation Station;
    QString Site;
};

// export, an edit of three changes, plan, apply --check, and apply. A second apply finds nothing
// to do and sends nothing in the Writes set.
TEST_F(SiteCommands, exportEditPlanApplyAndTheSecondApplyChangesNothing)
{
    const TCtl exported = Ctl({QStringLiteral("export"), Site});
    ASSERT_EQ(exported.Code, 0) << exported.Err.toStdString();
    QByteArray yaml = Text(Site);
    // export writes each parameter with its unit and range as a YAML comment, and each card as a
    // flow mapping whose number is quoted.
    ASSERT_TRUE(yaml.contains("\n  MonTime: 30  # seconds, 6 to 600\n")) << yaml.constData();
    ASSERT_TRUE(yaml.contains("\n  - {card: \"10000005\", user_code: 5}\n"));

    // Three edits: MonTime from 30 to 60, card 10000001 removed, and card 10004712 added with user
    // code 5.
    yaml.replace("MonTime: 30", "MonTime: 60");
    yaml.replace("  - {card: \"10000001\", user_code: 1}\n", "");
    yaml.append("  - {card: \"10004712\", user_code: 5}\n");
    Write(Site, yaml);

    const TCtl plan = Ctl({QStringLiteral("plan"), Site});
    // plan exits 10 while changes are pending. At the end of the test, with nothing left to
    // change, it says so in one line.
    EXPECT_EQ(plan.Code, 10) << plan.Err.toStdString();
    // One line per change, then both card methods' costs side by side (74 bytes by difference
    // against 93 for a clear and restore), then the count, which is 1 parameter plus 2 card
    // changes.
    EXPECT_EQ(plan.Out, QStringLiteral("parameter MonTime: 30 s -> 60 s\n"
                                       "cards -10000001\n"
                                       "cards +10004712 (User Code 05)\n"
                                       "cards by difference: 2 commands, 74 bytes (a clear and restore: 2 commands, 93 bytes)\n"
                                       "3 changes pending.\n"));
    // --check reports the same pending exit code as plan, and no frame in the Writes set reaches
    // the station.
    const TCtl check = Ctl({QStringLiteral("apply"), QStringLiteral("--check"), Site});
    EXPECT_EQ(check.Code, 10);
    EXPECT_EQ(Writes(), 0);

    const QString backups = Dir.filePath(QStringLiteral("backups"));
    // --yes is required because the process has no terminal. --backup-dir sends the backup into a
    // folder the test can inspect.
    const TCtl apply = Ctl({QStringLiteral("--json"), QStringLiteral("--yes"), QStringLiteral("apply"), QStringLiteral("--backup-dir"), backups, Site});
    ASSERT_EQ(apply.Code, 0) << apply.Out.toStdString() << apply.Err.toStdString();
    const QJsonObject o = apply.Json();
    EXPECT_TRUE(o.value(QStringLiteral("changed")).toBool());
    // The cheaper method from the plan is the one used.
    EXPECT_EQ(o.value(QStringLiteral("cardMethod")).toString(), QStringLiteral("difference"));
    const QJsonObject diff = o.value(QStringLiteral("diff")).toObject();
    // before and after hold only the items that change, one line each.
    EXPECT_EQ(diff.value(QStringLiteral("before")).toString(), QStringLiteral("parameter MonTime: 30 s\ncard 10000001: User Code 01\n"));
    EXPECT_EQ(diff.value(QStringLiteral("after")).toString(), QStringLiteral("parameter MonTime: 60 s\ncard 10004712: User Code 05\n"));
    const QString backup = o.value(QStringLiteral("backup")).toString();
    // The backup is named after the site file's base name followed by a dash. It holds the station
    // as it was, so MonTime 30.
    EXPECT_TRUE(backup.startsWith(backups + QStringLiteral("/park-lane-"))) << backup.toStdString();
    EXPECT_TRUE(Text(backup).contains("MonTime: 30"));
    EXPECT_EQ(Station.State().MonTime, 60);
    EXPECT_TRUE(Station.Cards().contains(QStringLiteral("10004712/05")));
    // The difference method sends the station no frame of code 0xC2.
    EXPECT_EQ(Station.FramesReceived(0xC2), 0);

    // With nothing to change, the second apply needs no --yes, writes no backup and adds no frame
    // in the Writes set.
    const int writes = Writes();
    const TCtl again = Ctl({QStringLiteral("--json"), QStringLiteral("apply"), Site});
    ASSERT_EQ(again.Code, 0) << again.Err.toStdString();
    EXPECT_FALSE(again.Json().value(QStringLiteral("changed")).toBool());
    EXPECT_TRUE(again.Json().value(QStringLiteral("backup")).isNull());
    EXPECT_EQ(Writes(), writes);
    EXPECT_EQ(Ctl({QStringLiteral("plan"), Site}).Out, QStringLiteral("No change: the station holds the site file.\n"));
}

TEST_F(SiteCommands, aSiteFileThatDoesNotFitIsRefusedWithItsLineBeforeTheStationIsAsked)
{
    // The file has two faults: MonTime 700 is out of range, and card 10000001 appears twice. Both
    // are reported in one run, each with its file and line.
    Write(Site, "model: KPL27\nparameters:\n  MonTime: 700\ncards:\n  - {card: \"10000001\"}\n  - {card: \"10000001\"}\n");
    const TCtl text = Ctl({QStringLiteral("apply"), Site});
    // Exit 3 marks a site file that does not fit. The messages come before any contact with the
    // station.
    EXPECT_EQ(text.Code, 3);
    EXPECT_EQ(text.Err, QStringLiteral("kpl27ctl: %1:3: MonTime 700 is out of range (seconds, 6 to 600)\n"
                                       "%1:6: This card No. already exist! (row 2, Card No. 10000001, as row 1)\n"
                                       "Nothing was sent to the station.\n")
                            .arg(Site));
    const TCtl json = Ctl({QStringLiteral("--json"), QStringLiteral("plan"), Site});
    EXPECT_EQ(json.Code, 3);
    EXPECT_EQ(json.Json().value(QStringLiteral("result")).toString(), QStringLiteral("error"));
    EXPECT_EQ(json.Json().value(QStringLiteral("exit")).toInt(), 3);
    EXPECT_TRUE(json.Json().value(QStringLiteral("message")).toString().contains(QStringLiteral("This card No. already exist!")));
    // No frame of code 0x31 reached the station, for apply and plan alike.
    EXPECT_EQ(Station.FramesReceived(0x31), 0);
}

// A station's text may hold any byte, a NUL included: the plan goes on past it.
TEST_F(SiteCommands, thePlanPrintsWholeWhenAStationTextHoldsANul)
{
    // The explicit length 9 keeps the NUL. A constructor from a plain C string would stop at it
    // and store only "Park".
    Station.EditState([](TSimDeviceState &s) { s.ProjectName = QByteArray("Park\0Lane", 9); });
    Write(Site, "model: KPL27\ntags:\n  ProjectName: \"Park Lane\"\ncards: []\n");
    const TCtl plan = Ctl({QStringLiteral("plan"), Site});
    EXPECT_EQ(plan.Code, 10) << plan.Err.toStdString();
    // The NUL is carried through to the printed plan; the expected string puts it in with
    // QChar(0).
    EXPECT_TRUE(plan.Out.startsWith(QStringLiteral("tag ProjectName: \"Park") + QChar(0) + QStringLiteral("Lane\" -> \"Park Lane\"\n")))
        << plan.Out.toStdString();
    EXPECT_TRUE(plan.Out.contains(QStringLiteral("\ncards -10000005\n")));
    // Six changes: the tag, plus the removal of all five cards, because the file says cards: [].
    EXPECT_TRUE(plan.Out.endsWith(QStringLiteral("6 changes pending.\n")));
}

// The site file keeps the code page the station's names were read in, so
// that on another computer (another locale, another Config.xml) plan and
// apply read and write them the same way; a --code-page that says otherwise
// is refused before the port opens.
TEST_F(SiteCommands, theSiteFileRecordsTheStationsCodePageAndPlanAndApplyUseIt)
{
    // This computer's setting is GBK; the station's names are windows-1251.
    ASSERT_TRUE(QDir(Dir.path()).mkpath(QStringLiteral(".config/KPL27-Config")));
    // Config.xml on this computer says GBK, and only an argument or the site file can override it.
    Write(Dir.filePath(QStringLiteral(".config/KPL27-Config/Config.xml")),
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root CodePage=\"GBK\"><ComPort PortNum=\"1\" BaudRate=\"9615\"/></Root>\n");
    Station.EditState([](TSimDeviceState &s) {
        s.NameEntries[3] = "[12]\xC8\xE2\xE0\xED\xEE\xE2";  // Иванов
        s.HasNameEntry[3] = true;
    });

    // The command line's code page wins over Config.xml's, and the file says which it was.
    const TCtl exported = Ctl({QStringLiteral("--code-page"), QStringLiteral("windows-1251"), QStringLiteral("export"), Site});
    ASSERT_EQ(exported.Code, 0) << exported.Err.toStdString();
    QByteArray yaml = Text(Site);
    EXPECT_TRUE(yaml.contains("\nmodel: KPL27\ncode_page: windows-1251  # of the names and tags on the station\n")) << yaml.constData();
    // The name is written to the UTF-8 YAML as decoded from the station's windows-1251 bytes.
    EXPECT_TRUE(yaml.contains(QStringLiteral("{user_code: 3, room: \"12\", name: \"Иванов\"}").toUtf8()));

    // Here the setting is GBK: the file's code page is used all the same.
    const TCtl same = Ctl({QStringLiteral("plan"), Site});
    // Exit 0 with no argument: the recorded windows-1251 is used, and Config.xml's GBK is not, so
    // the station still matches the file.
    EXPECT_EQ(same.Code, 0) << same.Out.toStdString() << same.Err.toStdString();
    yaml.replace(QStringLiteral("Иванов").toUtf8(), QStringLiteral("Петров").toUtf8());
    Write(Site, yaml);
    const TCtl applied = Ctl({QStringLiteral("--yes"), QStringLiteral("apply"), Site});
    ASSERT_EQ(applied.Code, 0) << applied.Out.toStdString() << applied.Err.toStdString();
    // The new name is encoded back to windows-1251 on the station, taken from the file's code_page
    // and not from the GBK setting.
    EXPECT_EQ(Station.State().NameEntries[3], QByteArray("[12]\xCF\xE5\xF2\xF0\xEE\xE2"));

    // Counts frames of code 0x37 before the refused run. An unchanged count after it shows the
    // refusal came before the port was opened.
    const int links = Station.FramesReceived(0x37);
    const TCtl refused = Ctl({QStringLiteral("--code-page"), QStringLiteral("GBK"), QStringLiteral("plan"), Site});
    EXPECT_EQ(refused.Code, 2);
    EXPECT_TRUE(refused.Err.contains(QStringLiteral("code page is windows-1251, but --code-page says GBK"))) << refused.Err.toStdString();
    EXPECT_EQ(Station.FramesReceived(0x37), links);
    // Written in another case, it is the same code page.
    EXPECT_EQ(Ctl({QStringLiteral("--code-page"), QStringLiteral("Windows-1251"), QStringLiteral("plan"), Site}).Code, 0);

    // A file without code_page keeps the program's setting, for checks and
    // station alike: GBK carries the name, windows-1252 would not.
    yaml.replace("code_page: windows-1251  # of the names and tags on the station\n", "");
    // With code_page removed, the setting's GBK applies again. The station's windows-1251 bytes
    // then read differently from the file, so plan finds changes.
    Write(Site, yaml);
    const TCtl setting = Ctl({QStringLiteral("plan"), Site});
    EXPECT_EQ(setting.Code, 10) << setting.Err.toStdString();
    EXPECT_TRUE(setting.Out.startsWith(QStringLiteral("name list row 03: "))) << setting.Out.toStdString();
    // The planned change for row 03 ends with the room and the file's name.
    EXPECT_TRUE(setting.Out.contains(QStringLiteral(" -> 12 Петров\n")));
}

TEST_F(SiteCommands, aDeviceFileAndCardListConvertToASiteFileAndBackWithoutLoss)
{
    // Sets fields that a device file and a card list must carry through, among them a wait time, a
    // project name, a panel string, two button-map bytes and one name entry.
    Station.EditState([](TSimDeviceState &s) {
        s.WaitTime = 45;
        s.ProjectName = "Park Lane";
        s.PanelString = "2S04S12---";
        s.MapStr[6] = char(0x30 + 20);
        s.MapStr[32] = char(0x30 + 4);
        s.NameEntries[7] = "[7]Jones";
        s.HasNameEntry[7] = true;
    });
    const QString ddx = Dir.filePath(QStringLiteral("a.ddx")), acd = Dir.filePath(QStringLiteral("a.acd"));
    // upload writes the device file. cards backup writes the card list.
    ASSERT_EQ(Ctl({QStringLiteral("upload"), ddx}).Code, 0);
    ASSERT_EQ(Ctl({QStringLiteral("cards"), QStringLiteral("backup"), acd}).Code, 0);

    // convert takes a device file and a card list and writes a site file; the reverse call below
    // takes the site file and writes both.
    const TCtl toSite = Ctl({QStringLiteral("convert"), ddx, acd, Site});
    ASSERT_EQ(toSite.Code, 0) << toSite.Err.toStdString();
    EXPECT_TRUE(Text(Site).contains("  - {user_code: 7, room: \"7\", name: \"Jones\", button: 9}\n")) << Text(Site).constData();
    EXPECT_TRUE(Text(Site).contains("buttons:\n  cancel: 1\n"));
    // What the device file and the card list hold is what the station holds.
    const TCtl plan = Ctl({QStringLiteral("plan"), Site});
    // Exit 0: the site file built from the two files matches what the station holds.
    EXPECT_EQ(plan.Code, 0) << plan.Out.toStdString() << plan.Err.toStdString();

    const QString ddx2 = Dir.filePath(QStringLiteral("b.ddx")), acd2 = Dir.filePath(QStringLiteral("b.acd"));
    const TCtl back = Ctl({QStringLiteral("convert"), Site, ddx2, acd2});
    ASSERT_EQ(back.Code, 0) << back.Err.toStdString();
    // The card list comes back byte for byte.
    EXPECT_EQ(Text(acd2), Text(acd));
    // The device files differ only in what a device file does not read
    // back: when and where it was written, and the voltages.
    const auto withoutFileInfo = [&](const QString &f) {
        // Skips a two-byte prefix and reads the rest as UTF-16 in the host's byte order. It drops
        // the two voltage attributes and keeps only the text after the first "<Device".
        const QByteArray bytes = Text(f);
        QString t = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
        t.remove(QRegularExpression(QStringLiteral(R"( (Work|Standby)Voltage="[^"]*")")));
        return t.section(QStringLiteral("<Device"), 1);
    };
    EXPECT_EQ(withoutFileInfo(ddx2), withoutFileInfo(ddx));

    // A target with an unknown extension is refused as a usage error, with 2.
    EXPECT_EQ(Ctl({QStringLiteral("convert"), ddx, Dir.filePath(QStringLiteral("x.txt"))}).Code, 2);
}

// The station's export with MonTime set to 60 and the cards given as cards.
QByteArray WithChanges(QByteArray yaml, const QByteArray &cards)
{
    // The cards section starts at the newline before "cards:", and everything from there on is
    // replaced, so cards must begin with "cards:". If the key is missing, indexOf is -1, left(0)
    // is empty, and only cards is returned.
    yaml.replace("MonTime: 30", "MonTime: 60");
    return yaml.left(yaml.indexOf("\ncards:") + 1) + cards;
}

TEST_F(SiteCommands, applyIsApprovedOnceBeforeTheFirstWriteAndWithoutATerminalOrYesNothingIsSent)
{
    ASSERT_EQ(Ctl({QStringLiteral("export"), Site}).Code, 0);
    // MonTime changes to 60 and every card is removed.
    Write(Site, WithChanges(Text(Site), "cards: []\n"));

    const TCtl unasked = Ctl({QStringLiteral("apply"), Site});
    // Without a terminal and without --yes, apply stops at the question with exit 2, after
    // printing the plan.
    EXPECT_EQ(unasked.Code, 2) << unasked.Err.toStdString();
    EXPECT_TRUE(unasked.Err.contains(QStringLiteral("--yes"))) << unasked.Err.toStdString();
    EXPECT_TRUE(unasked.Out.contains(QStringLiteral("cards -10000005"))) << "the plan is shown first";
    const TCtl json = Ctl({QStringLiteral("--json"), QStringLiteral("apply"), Site});
    EXPECT_EQ(json.Code, 2);
    // In JSON the stop names its question, so a script can tell it apart from other exit-2
    // refusals.
    EXPECT_EQ(json.Json().value(QStringLiteral("question")).toString(), QStringLiteral("apply-plan")) << json.Out.toStdString();
    // Neither refused run sent a frame in the Writes set, and MonTime is still 30 on the station.
    EXPECT_EQ(Writes(), 0);
    EXPECT_EQ(Station.State().MonTime, 30);

    // --yes approves the plan; no question comes in the middle.
    const TCtl yes = Ctl({QStringLiteral("--json"), QStringLiteral("--yes"), QStringLiteral("apply"), Site});
    // With --yes it runs through in one go. written lists parameters then cards, in the order they
    // went out.
    ASSERT_EQ(yes.Code, 0) << yes.Out.toStdString() << yes.Err.toStdString();
    EXPECT_EQ(yes.Json().value(QStringLiteral("written")).toArray(), (QJsonArray{QStringLiteral("parameters"), QStringLiteral("cards")}));
    EXPECT_EQ(Station.State().MonTime, 60);
    EXPECT_TRUE(Station.Cards().isEmpty());
}

TEST_F(SiteCommands, anApplyThatTheStationRefusesPartWaySaysWhatItWroteAndWhereTheBackupIs)
{
    // Enough cards that adding ten moves fewer bytes than a restore.
    for (int i = 6; i <= 100; ++i)
        Station.AddCard(QString::number(10000000 + i), i % 32 + 1);
    // After the export the station holds 100 cards, so the edit adds 10 and removes none.
    ASSERT_EQ(Ctl({QStringLiteral("export"), Site}).Code, 0);
    // Keeps the exported cards section and appends cards 12000001 to 12000010, all with user code
    // 3.
    QByteArray cards = Text(Site).mid(Text(Site).indexOf("\ncards:") + 1);
    for (int i = 1; i <= 10; ++i)
        cards += QStringLiteral("  - {card: \"%1\", user_code: 3}\n").arg(12000000 + i).toUtf8();
    Write(Site, WithChanges(Text(Site), cards));
    // The station refuses partway through the adds, with frames of code 0xC7 as the fault's
    // target.
    Station.SetFault(TSimFault::Refuse, 0xC7, 3);

    const TCtl r = Ctl({QStringLiteral("--json"), QStringLiteral("--yes"), QStringLiteral("apply"), Site});
    // Exit 1 for a failure partway. written still lists cards, and partial says the cards were cut
    // short.
    EXPECT_EQ(r.Code, 1) << r.Out.toStdString();
    const QJsonObject o = r.Json();
    EXPECT_EQ(o.value(QStringLiteral("written")).toArray(), (QJsonArray{QStringLiteral("parameters"), QStringLiteral("cards")}));
    EXPECT_EQ(o.value(QStringLiteral("partial")).toString(), QStringLiteral("cards"));
    EXPECT_EQ(o.value(QStringLiteral("progress")).toString(), QStringLiteral("cards: 2 of 10 added"));
    const QString backup = o.value(QStringLiteral("backup")).toString();
    EXPECT_TRUE(QFileInfo::exists(backup)) << backup.toStdString();
    const QString message = o.value(QStringLiteral("message")).toString();
    // The message counts what went through and names the backup. It never claims that nothing was
    // written.
    EXPECT_TRUE(message.contains(QStringLiteral("Written: parameters; cards: 2 of 10 added."))) << message.toStdString();
    EXPECT_TRUE(message.contains(backup));
    EXPECT_FALSE(message.contains(QStringLiteral("Nothing was written")));
    // 102 cards: the 100 held before plus the 2 added before the refusal.
    EXPECT_EQ(Station.Cards().size(), 102);
}

TEST_F(SiteCommands, aSignalInTheMiddleOfARestoreEndsItWithWhatTheStationNowHolds)
{
    ASSERT_EQ(Ctl({QStringLiteral("export"), Site}).Code, 0);
    QByteArray cards = "cards:\n";
    // 1000 new cards replace the section. User codes cycle as i % 32 + 1, so i = 31 gives 32 and i
    // = 32 gives 1.
    for (int i = 1; i <= 1000; ++i)
        cards += QStringLiteral("  - {card: \"%1\", user_code: %2}\n").arg(11000000 + i).arg(i % 32 + 1).toUtf8();
    Write(Site, WithChanges(Text(Site), cards));
    Station.SetPace(9615);  // a restore of 1000 cards takes its seconds, as on the wire

    // Built here rather than through Ctl, because the test needs the running process to signal it.
    // XDG_CONFIG_HOME is not set in this environment.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    env.insert(QStringLiteral("HOME"), Dir.path());
    QProcess ctl;
    ctl.setProcessEnvironment(env);
    ctl.start(QStringLiteral(KPL27CTL_PATH), {QStringLiteral("--device"), Dir.filePath(QStringLiteral("station")), QStringLiteral("--json"),
                                             QStringLiteral("--yes"), QStringLiteral("apply"), Site});
    ctl.closeWriteChannel();
    QElapsedTimer clock;
    clock.start();
    // Polls in 20 ms steps until the station has received at least three frames of code 0xC4, 60 s
    // have passed, or the process has ended.
    while (Station.FramesReceived(0xC4) < 3 && clock.elapsed() < 60000 && ctl.state() != QProcess::NotRunning)
        ctl.waitForFinished(20);
    ASSERT_GE(Station.FramesReceived(0xC4), 3);
    ctl.terminate();  // SIGTERM
    ASSERT_TRUE(ctl.waitForFinished(60000));
    // Exit 130 and result "interrupted", even though SIGTERM was the signal sent.
    EXPECT_EQ(ctl.exitCode(), 130);
    const QJsonObject o = QJsonDocument::fromJson(ctl.readAllStandardOutput()).object();
    EXPECT_EQ(o.value(QStringLiteral("result")).toString(), QStringLiteral("interrupted"));
    EXPECT_EQ(o.value(QStringLiteral("written")).toArray(), (QJsonArray{QStringLiteral("parameters"), QStringLiteral("cards")}));
    // However many cards made it is what progress must report. The range only checks that the stop
    // came partway through.
    const int held = int(Station.Cards().size());
    EXPECT_GE(held, 30);
    EXPECT_LT(held, 1000);
    // The progress shows the clear-and-restore method: the store was cleared first, so the station
    // now holds only the restored cards.
    EXPECT_EQ(o.value(QStringLiteral("progress")).toString(),
              QStringLiteral("cards: the card store cleared, %1 of 1000 cards restored").arg(held));
    const QString message = o.value(QStringLiteral("message")).toString();
    EXPECT_FALSE(message.contains(QStringLiteral("Nothing was written"))) << message.toStdString();
    // The message names the backup, which holds the station as it was before the clear.
    EXPECT_TRUE(message.contains(o.value(QStringLiteral("backup")).toString())) << message.toStdString();
}

TEST_F(SiteCommands, anExportTargetThatCannotBeWrittenIsRefusedBeforeThePortOpens)
{
    const QString nowhere = Dir.filePath(QStringLiteral("no-such-folder/site.yaml"));
    // Both a site export and a cards CSV export into a folder that does not exist exit 3, and the
    // message names the folder.
    for (const QStringList &args : {QStringList{QStringLiteral("export"), nowhere},
                                    QStringList{QStringLiteral("cards"), QStringLiteral("export"), nowhere + QStringLiteral(".csv")}}) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        const TCtl r = Ctl(args);
        EXPECT_EQ(r.Code, 3) << r.Err.toStdString();
        EXPECT_TRUE(r.Err.contains(QStringLiteral("no-such-folder"))) << r.Err.toStdString();
    }
    // Neither run reached the station: it received no probe at all.
    EXPECT_EQ(Station.ProbesReceived(), 0);
}

// ---- cards and names through a spreadsheet's CSV ----

// A building whose flats 1, 2 and 7 have names and whose flats 1 to 3 and 7
// have call buttons on the panels 2S04S12---.
void FurnishNames(TSimStation &station)
{
    // The button map is 34 bytes, all 0xFF except four set entries. Names are stored as the room
    // in brackets followed by the name.
    station.EditState([](TSimDeviceState &s) {
        s.PanelString = "2S04S12---";
        s.MapStr = QByteArray(34, char(0xFF));
        s.MapStr[0] = char(0x34);
        s.MapStr[1] = char(0x35);
        s.MapStr[2] = char(0x36);
        s.MapStr[6] = char(0x3C);
        s.NameEntries[1] = "[0101]Smith";
        s.NameEntries[2] = "[0102]Jones";
        s.NameEntries[7] = "[0107]Brown";
        s.HasNameEntry[1] = s.HasNameEntry[2] = s.HasNameEntry[7] = true;
    });
}

// A names CSV round trip through a spreadsheet's edits. The station ends up holding the file's
// list, while its panel string and button map stay as they were.
TEST_F(SiteCommands, namesExportAndImportMakeTheStationHoldTheFilesListAndKeepItsButtons)
{
    FurnishNames(Station);
    const QString csv = Dir.filePath(QStringLiteral("names.csv")), backups = Dir.filePath(QStringLiteral("backups"));
    const TCtl exported = Ctl({QStringLiteral("--json"), QStringLiteral("names"), QStringLiteral("export"), csv});
    ASSERT_EQ(exported.Code, 0) << exported.Out.toStdString() << exported.Err.toStdString();
    // names counts only the rows that hold a name: 3 here.
    EXPECT_EQ(exported.Json().value(QStringLiteral("names")).toInt(), 3);
    const QByteArray text = Text(csv);
    // The export is a UTF-8 BOM, a header and CRLF line ends, with one row per two-digit user
    // code. Rows without a name have empty cells.
    EXPECT_TRUE(text.startsWith("\xEF\xBB\xBFUser Code,Room No.,Name\r\n01,0101,Smith\r\n02,0102,Jones\r\n03,,\r\n")) << text.constData();
    EXPECT_TRUE(text.contains("\r\n06,,\r\n07,0107,Brown\r\n08,,\r\n")) << text.constData();
    // 33 line ends: the header plus one row for each of user codes 01 to 32.
    EXPECT_EQ(text.count("\r\n"), 33);

    // As a spreadsheet gives it back: flat 1's leading zero dropped, flat 2
    // deleted, flat 7 renamed, a row of empty cells, a formula kept as text.
    Write(csv, "User Code;Room No.;Name\r\n1;101;Smith\r\n7;0107;Braun\r\n;;\r\n9;0109;'=Evil\r\n");

    // Without a terminal and without --yes nothing is written.
    const TCtl unanswered = Ctl({QStringLiteral("names"), QStringLiteral("import"), csv});
    // The import needs the same approval as apply, and nothing in the Writes set goes out without
    // it.
    EXPECT_EQ(unanswered.Code, 2) << unanswered.Err.toStdString();
    EXPECT_TRUE(unanswered.Err.contains(QStringLiteral("--yes"))) << unanswered.Err.toStdString();
    EXPECT_EQ(Writes(), 0);

    const TCtl imported = Ctl({QStringLiteral("--json"), QStringLiteral("--yes"), QStringLiteral("names"), QStringLiteral("import"),
                               QStringLiteral("--backup-dir"), backups, csv});
    ASSERT_EQ(imported.Code, 0) << imported.Out.toStdString() << imported.Err.toStdString();
    const QJsonObject o = imported.Json();
    EXPECT_TRUE(o.value(QStringLiteral("changed")).toBool());
    // The only warning is for 101 against 0101. Flat 7's changed name and the dropped flat 2 are
    // changes, not warnings.
    EXPECT_EQ(o.value(QStringLiteral("warnings")).toArray().toVariantList(),
              QVariantList{QStringLiteral("User Code 01: Room No. 101 was 0101; a spreadsheet drops leading zeros unless the column is text")});
    EXPECT_TRUE(QFileInfo::exists(o.value(QStringLiteral("backup")).toString())) << o.value(QStringLiteral("backup")).toString().toStdString();
    const TSimDeviceState s = Station.State();
    // The room is stored as the file gives it, flat 2 is gone, flat 7 is renamed, and the leading
    // apostrophe of '=Evil is dropped, keeping the text.
    EXPECT_EQ(s.NameEntries[1], "[101]Smith");
    EXPECT_FALSE(s.HasNameEntry[2]);
    EXPECT_EQ(s.NameEntries[7], "[0107]Braun");
    EXPECT_EQ(s.NameEntries[9], "[0109]=Evil");
    EXPECT_EQ(s.PanelString, "2S04S12---");
    EXPECT_EQ(s.MapStr.left(7), QByteArray("\x34\x35\x36\xFF\xFF\xFF\x3C", 7));
    EXPECT_EQ(Station.FramesReceived(0x33), 3);  // the three names; the button map is not sent

    // The same file again changes nothing.
    const int writes = Writes();
    const TCtl again = Ctl({QStringLiteral("names"), QStringLiteral("import"), csv});
    // With nothing to change, no --yes is needed: exit 0 and no frame in the Writes set.
    EXPECT_EQ(again.Code, 0) << again.Err.toStdString();
    EXPECT_EQ(Writes(), writes);
}

TEST_F(SiteCommands, namesImportChecksTheWholeFileAndTakesUncarriedCharactersOnlyWhenTold)
{
    const QString csv = Dir.filePath(QStringLiteral("names.csv"));
    // A row that does not fit: its line, nothing asked of the station.
    Write(csv, "User Code,Room No.,Name\r\n5,502,Smith\r\n33,601,Nowak\r\n");
    // The whole file is checked first. Row 3's user code 33 is refused with 3 and the path:line,
    // even though row 2 is valid.
    const TCtl bad = Ctl({QStringLiteral("--yes"), QStringLiteral("names"), QStringLiteral("import"), csv});
    EXPECT_EQ(bad.Code, 3);
    EXPECT_TRUE(bad.Err.contains(csv + QStringLiteral(":3: User Code \"33\" is outside 01 to 32"))) << bad.Err.toStdString();
    EXPECT_TRUE(bad.Err.contains(QStringLiteral("Nothing was imported.")));
    // No frame of code 0x31 went out, so the station was not asked at all.
    EXPECT_EQ(Station.FramesReceived(0x31), 0);

    // A name that windows-1252 cannot carry.
    Write(csv, QStringLiteral("User Code;Room No.;Name\r\n4;104;Жуков\r\n").toUtf8());
    const QStringList import = {QStringLiteral("--code-page"), QStringLiteral("windows-1252"), QStringLiteral("--yes"),
                                QStringLiteral("names"), QStringLiteral("import"), csv};
    // Refused with 2. The message lists each character the code page cannot carry and points to
    // --replace-chars.
    const TCtl refused = Ctl(import);
    EXPECT_EQ(refused.Code, 2);
    EXPECT_TRUE(refused.Err.contains(csv + QStringLiteral(":2: The door station's code page windows-1252 cannot carry: Ж у к о в (User Code 04)")))
        << refused.Err.toStdString();
    EXPECT_TRUE(refused.Err.contains(QStringLiteral("--replace-chars")));
    EXPECT_EQ(Station.FramesReceived(0x31), 0);

    const TCtl replaced = Ctl(import + QStringList{QStringLiteral("--replace-chars")});
    ASSERT_EQ(replaced.Code, 0) << replaced.Err.toStdString();
    // Each character the code page cannot carry becomes '?': five letters give five.
    EXPECT_EQ(Station.State().NameEntries[4], "[104]?????");
}

TEST_F(SiteCommands, aFailedNamesImportNamesTheBackupOfTheStation)
{
    FurnishNames(Station);
    const QString csv = Dir.filePath(QStringLiteral("names.csv")), backups = Dir.filePath(QStringLiteral("backups"));
    Write(csv, "User Code;Room No.;Name\r\n1;0101;Smith\r\n2;0102;Jonas\r\n");
    // The station drops its acknowledgement of frames of code 0x35, so the import fails partway.
    Station.SetFault(TSimFault::DropAck, 0x35);
    const TCtl failed = Ctl({QStringLiteral("--json"), QStringLiteral("--yes"), QStringLiteral("names"), QStringLiteral("import"),
                             QStringLiteral("--backup-dir"), backups, csv});
    // Exit 1. The backup exists, the message names it, and it still holds the old name Jones.
    EXPECT_EQ(failed.Code, 1) << failed.Out.toStdString();
    const QString backup = failed.Json().value(QStringLiteral("backup")).toString();
    EXPECT_TRUE(QFileInfo::exists(backup)) << failed.Out.toStdString();
    EXPECT_TRUE(failed.Json().value(QStringLiteral("message")).toString().contains(backup)) << failed.Out.toStdString();
    EXPECT_TRUE(Text(backup).contains("name: \"Jones\"")) << Text(backup).constData();
}

TEST_F(SiteCommands, cardsImportTakesAnyStationTheWindowTakesSkipsEmptyRowsAndNeedsItsUserCodeColumn)
{
    const QString backups = Dir.filePath(QStringLiteral("backups"));
    // A model name other than plain KPL27 is still accepted by cards import.
    Station.EditState([](TSimDeviceState &s) { s.Model = "KPL27-P1"; });
    const QString cards = Dir.filePath(QStringLiteral("cards.csv"));
    // Row 2 sets user code 5. The row of empty cells is skipped. Card 4712 has an empty user code.
    Write(cards, "Card No.;User Code\r\n10000001;5\r\n;;\r\n4712;\r\n");
    const TCtl imported = Ctl({QStringLiteral("--yes"), QStringLiteral("cards"), QStringLiteral("import"),
                               QStringLiteral("--backup-dir"), backups, cards});
    ASSERT_EQ(imported.Code, 0) << imported.Err.toStdString();
    QStringList held = Station.Cards();
    held.sort();
    // Held as eight digits, a slash and two digits: 4712 is padded to 00004712, and its empty user
    // code becomes 00.
    EXPECT_EQ(held, (QStringList{QStringLiteral("00004712/00"), QStringLiteral("10000001/05")}));

    // Without the column every card would be user code 00: refused, nothing sent.
    Write(cards, "Card No.\r\n10000002\r\n");
    // Counts frames of code 0x31 so far, to show the refused import adds none.
    const int asked = Station.FramesReceived(0x31);
    const TCtl refused = Ctl({QStringLiteral("--yes"), QStringLiteral("cards"), QStringLiteral("import"), cards});
    EXPECT_EQ(refused.Code, 3);
    EXPECT_TRUE(refused.Err.contains(cards + QStringLiteral(":1: no \"User Code\" column (a card list names its columns in the header line: Card No.,User Code)")))
        << refused.Err.toStdString();
    EXPECT_EQ(Station.FramesReceived(0x31), asked);
    // The station still holds the two imported cards.
    EXPECT_EQ(Station.Cards().size(), 2);

    // An export to where nothing can be written fails before the station is asked.
    const TCtl unwritable = Ctl({QStringLiteral("cards"), QStringLiteral("export"), Dir.filePath(QStringLiteral("no/such/folder/cards.csv"))});
    // An unwritable target is refused with 3, and the count of 0x31 frames does not change.
    EXPECT_EQ(unwritable.Code, 3);
    EXPECT_EQ(Station.FramesReceived(0x31), asked);
}

}  // namespace
}  // namespace kpl27
