// SPDX-License-Identifier: GPL-3.0-or-later
// kpl27ctl as an installer's script runs it: a process with no terminal,
// against the simulated station on a real pseudo-terminal.

#include "SimStation.h"
#include "data/DeviceDataUnit.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <tuple>
#include <sys/stat.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace kpl27 {
namespace {

// Result of one kpl27ctl run. Code stays -1 unless filled from the finished process. The tests
// read 0 as done, 1 as a refusal or silence from the station, 2 as a usage error or a question
// nobody answered, 3 as a file error, 4 as a port error, 5 as a "no" answer and 130 as an
// interruption.
struct TRun {
    int Code = -1;
    QString Out, Err;
};

// Fixture for the tests below. Each test gets a fresh temporary directory with a simulated station
// linked inside it, so frame counts and card lists start clean in every test.
class Kpl27ctl : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The station link and every file a test writes live in this directory, so the fixture
        // cannot go on without it.
        ASSERT_TRUE(Dir.isValid());
        Link = Dir.filePath(QStringLiteral("station"));
        // If the simulated station cannot start, every command would fail with a port error, so
        // the test stops here and shows the station's own reason.
        ASSERT_TRUE(Station.Start(Link)) << Station.ErrorText().toStdString();
    }

    // Runs kpl27ctl with args against the station; no terminal, nothing on stdin.
    TRun Run(QStringList args, bool withDevice = true)
    {
        // Prepending puts the device option first. Tests that pass withDevice = false supply their
        // own device or port option, or deliberately none.
        if (withDevice)
            args = QStringList{QStringLiteral("--device"), Link} + args;
        QProcess p;
        // Each run gets the same environment, including the sanitizer setting from Environment().
        p.setProcessEnvironment(Environment());
        p.start(QStringLiteral(KPL27CTL_PATH), args);
        // Closing the write channel gives the child end-of-file on a pipe for its standard input,
        // not a terminal. Any question it asks therefore gets no answer, and the run must end by
        // itself.
        p.closeWriteChannel();
        // The wait is up to 60 s. On timeout the failure is recorded but the partial output is
        // still returned, so the failing test can print it.
        EXPECT_TRUE(p.waitForFinished(60000));
        return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput()), QString::fromLocal8Bit(p.readAllStandardError())};
    }
    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With AddressSanitizer builds, LeakSanitizer can report at exit and change the exit code
        // and standard error. Turning it off keeps the exit codes these tests compare to those of
        // the program itself.
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        return env;
    }

    // Starts kpl27ctl with a pseudo-terminal on standard input, as an
    // installer at a terminal runs it, and waits until it asks a question.
    // Terminal is the side the installer types into.
    bool StartAtQuestion(QProcess &p, const QStringList &args)
    {
        // O_NOCTTY keeps the test process from taking this pseudo-terminal as its controlling
        // terminal. grantpt and unlockpt must succeed before the slave side named by ptsname can
        // be opened by the child.
        Terminal = posix_openpt(O_RDWR | O_NOCTTY);
        if (Terminal < 0 || grantpt(Terminal) != 0 || unlockpt(Terminal) != 0)
            return false;
        p.setProcessEnvironment(Environment());
        // The child's standard input is the slave side, so it sees a terminal and asks its
        // question instead of refusing as it does in Run.
        p.setStandardInputFile(QString::fromLocal8Bit(ptsname(Terminal)));
        p.start(QStringLiteral(KPL27CTL_PATH), QStringList{QStringLiteral("--device"), Link} + args);
        QElapsedTimer t;
        t.start();
        // Collects standard error until the "[y/N]" prompt appears, 20 s pass, or the child exits.
        // Checking the state of the child keeps a run that ended early from spinning until the
        // timeout.
        while (!Asked.contains(QStringLiteral("[y/N]")) && t.elapsed() < 20000 && p.state() != QProcess::NotRunning) {
            p.waitForReadyRead(100);
            Asked += QString::fromLocal8Bit(p.readAllStandardError());
        }
        // Fails when the child ended or timed out without asking. Asked keeps the text collected
        // so far, so the caller can print it.
        return Asked.contains(QStringLiteral("[y/N]"));
    }
    void TearDown() override
    {
        // Terminal stays -1 unless StartAtQuestion opened it. Tests that close it themselves reset
        // it to -1 so it is not closed twice here.
        if (Terminal >= 0)
            close(Terminal);
    }

    // Removed with its contents when the fixture is destroyed, together with the station link and
    // any files a test wrote.
    QTemporaryDir Dir;
    // The path of the station link inside Dir. Run passes it with --device unless told otherwise.
    QString Link;
    TSimStation Station;
    // Master side of the pseudo-terminal from StartAtQuestion. Writing to it types an answer into
    // the child's standard input.
    int Terminal = -1;
    QString Asked;  // what standard error showed up to the question
};

// An output that is not a JSON object yields an empty object, so a missing key shows up as a
// failed comparison rather than a crash.
QJsonObject JsonOf(const TRun &r)
{
    return QJsonDocument::fromJson(r.Out.toUtf8()).object();
}

// The same identity is checked in both output forms. The plain text pads labels to one column, and
// the JSON carries typed values: accessControl as a bool, standbyVoltage as a number.
TEST_F(Kpl27ctl, infoPrintsTheIdentityAsTextAndAsJson)
{
    const TRun text = Run({QStringLiteral("info")});
    EXPECT_EQ(text.Code, 0) << text.Err.toStdString();
    EXPECT_TRUE(text.Out.contains(QStringLiteral("Serial number:     1203456789"))) << text.Out.toStdString();
    EXPECT_TRUE(text.Out.contains(QStringLiteral("Access control:    Support")));

    const TRun json = Run({QStringLiteral("--json"), QStringLiteral("info")});
    ASSERT_EQ(json.Code, 0);
    const QJsonObject o = QJsonDocument::fromJson(json.Out.toUtf8()).object();
    EXPECT_EQ(o.value(QStringLiteral("model")).toString(), QStringLiteral("KPL27"));
    EXPECT_EQ(o.value(QStringLiteral("serial")).toString(), QStringLiteral("1203456789"));
    // The station pads its texts with blanks; neither output keeps them.
    EXPECT_EQ(o.value(QStringLiteral("hardwareVersion")).toString(), QStringLiteral("KPL27-MB-V1.2"));
    EXPECT_EQ(o.value(QStringLiteral("softwareVersion")).toString(), QStringLiteral("V2.05"));
    EXPECT_EQ(o.value(QStringLiteral("result")).toString(), QStringLiteral("done"));
    // The trailing "\n" right after V2.05 proves that the text form also strips the station's
    // padding.
    EXPECT_TRUE(text.Out.contains(QStringLiteral("Software version:  V2.05\n"))) << text.Out.toStdString();
    EXPECT_TRUE(o.value(QStringLiteral("accessControl")).toBool());
    EXPECT_DOUBLE_EQ(o.value(QStringLiteral("standbyVoltage")).toDouble(), 23.88);
}

// Values are checked before sending. MonTime=700 fails the 6 to 600 range, so the whole command
// exits 2 without the station getting any frame of that code, even though RingNum=3 was valid.
TEST_F(Kpl27ctl, paramsSetChecksEveryValueBeforeSendingAndDownloadsAllNine)
{
    TRun bad = Run({QStringLiteral("params"), QStringLiteral("set"), QStringLiteral("RingNum=3"), QStringLiteral("MonTime=700")});
    EXPECT_EQ(bad.Code, 2);
    EXPECT_TRUE(bad.Err.contains(QStringLiteral("MonTime must be a whole number from 6 to 600"))) << bad.Err.toStdString();
    EXPECT_EQ(Station.FramesReceived(0x30), 0);
    bad = Run({QStringLiteral("params"), QStringLiteral("set"), QStringLiteral("Colour=3")});
    EXPECT_EQ(bad.Code, 2);
    EXPECT_TRUE(bad.Err.contains(QStringLiteral("Unknown parameter")));

    // The lowercase "ringnum" is accepted here, while "Colour" above is unknown. The JSON reply
    // then reports the name in its own spelling, "RingNum".
    const TRun ok = Run({QStringLiteral("--json"), QStringLiteral("params"), QStringLiteral("set"), QStringLiteral("ringnum=3"),
                         QStringLiteral("MonTime=60")});
    ASSERT_EQ(ok.Code, 0) << ok.Err.toStdString();
    const TSimDeviceState s = Station.State();
    EXPECT_EQ(s.RingNum, 3);
    EXPECT_EQ(s.MonTime, 60);
    EXPECT_EQ(s.TalkTime, 90);  // the others as the station had them
    const QJsonObject params = QJsonDocument::fromJson(ok.Out.toUtf8()).object().value(QStringLiteral("parameters")).toObject();
    EXPECT_EQ(params.value(QStringLiteral("RingNum")).toInt(), 3);
}

TEST_F(Kpl27ctl, aRefusalAndAMissingStationEndWithTheirExitCodes)
{
    // The station drops the acknowledgement for frames of this code, so the download gets no
    // confirmation and exits 1 with the program's own message.
    Station.SetFault(TSimFault::DropAck, 0x30);
    const TRun refused = Run({QStringLiteral("params"), QStringLiteral("set"), QStringLiteral("RingNum=2")});
    EXPECT_EQ(refused.Code, 1);
    EXPECT_TRUE(refused.Err.contains(QStringLiteral("Download failed,Please try again!"))) << refused.Err.toStdString();

    // withDevice = false so that only the missing path is given. Failing to open the port exits 4
    // and shows the operating system's reason.
    const TRun noPort = Run({QStringLiteral("--device"), Dir.filePath(QStringLiteral("nothing")), QStringLiteral("info")}, false);
    EXPECT_EQ(noPort.Code, 4);
    EXPECT_TRUE(noPort.Err.contains(QStringLiteral("No such file or directory"))) << noPort.Err.toStdString();

    // A port where nobody answers.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    // The master stays open while kpl27ctl runs, so the slave exists and opens, but nothing ever
    // answers. That is exit 1, not the port error 4. The master is closed only after the run.
    ASSERT_GE(master, 0);
    grantpt(master);
    unlockpt(master);
    const QString silent = QString::fromLocal8Bit(ptsname(master));
    const TRun mute = Run({QStringLiteral("--device"), silent, QStringLiteral("info")}, false);
    close(master);
    EXPECT_EQ(mute.Code, 1);
    EXPECT_TRUE(mute.Err.contains(QStringLiteral("No door station answers"))) << mute.Err.toStdString();

    // An unknown command is a usage error, exit 2, even though the device is valid.
    const TRun usage = Run({QStringLiteral("frobnicate")});
    EXPECT_EQ(usage.Code, 2);
}

TEST_F(Kpl27ctl, monitorPrintsRecordsAndCtrlCStopsTheTraceOnTheStation)
{
    // Short trace intervals let two records arrive well inside the 15 s wait.
    Station.SetTraceIntervalMs(50);
    QProcess p;
    p.setProcessEnvironment(Environment());
    p.start(QStringLiteral(KPL27CTL_PATH), {QStringLiteral("--device"), Link, QStringLiteral("monitor")});
    ASSERT_TRUE(p.waitForStarted());
    QByteArray out;
    QElapsedTimer t;
    t.start();
    // Reads standard output until two lines have arrived or 15 s pass. waitForReadyRead(200) keeps
    // each pass short, so the timeout is checked often.
    while (out.count('\n') < 2 && t.elapsed() < 15000) {
        p.waitForReadyRead(200);
        out += p.readAllStandardOutput();
    }
    ASSERT_GE(out.count('\n'), 2) << p.readAllStandardError().toStdString();
    EXPECT_TRUE(Station.State().Tracing);
    ::kill(pid_t(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 130);
    EXPECT_FALSE(Station.State().Tracing);
    EXPECT_EQ(Station.FramesReceived(0x92), 1);
}

TEST_F(Kpl27ctl, theSupportLogHasEveryFrameTimeStampedAndDecoded)
{
    // The log lives in the temporary directory, so it is removed with the fixture.
    const QString log = Dir.filePath(QStringLiteral("support.log"));
    const TRun r = Run({QStringLiteral("--log"), log, QStringLiteral("info")});
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // Each sent frame is logged as a millisecond time stamp, ">" for outgoing, the frame in hex
    // and a description, all on one line. The multiline option lets "$" match that line's end.
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral(R"(\d\d:\d\d:\d\d\.\d\d\d > 0231303130C403  read parameters$)"), QRegularExpression::MultilineOption)))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("parameters: MonTime 30 s,")));
    EXPECT_TRUE(text.contains(QStringLiteral("serial 1203456789")));
    EXPECT_TRUE(text.contains(QStringLiteral("standby voltage 23.88 V")));
    EXPECT_TRUE(text.contains(QStringLiteral("acknowledgement from the station")));
    EXPECT_TRUE(text.contains(QStringLiteral("port opened: ") + Link));
    // The log describes frames in words; an internal type name appearing there would mean a frame
    // was logged without a description.
    EXPECT_FALSE(text.contains(QStringLiteral("TDeviceCmd"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("< 0B  link answer")));
}


// With i from 0 to 39, the user codes i % 33 run 0 to 32 and then 0 to 6 again. This covers the
// whole range that cardNumbersAndCardFilesFollowTheWindowsRules allows.
TEST_F(Kpl27ctl, cardsBackupAndRestoreGoThroughTheCardListFile)
{
    for (int i = 0; i < 40; ++i)
        Station.AddCard(QStringLiteral("%1").arg(10000000 + i), i % 33);
    const QString file = Dir.filePath(QStringLiteral("site.acd"));
    const TRun backup = Run({QStringLiteral("--json"), QStringLiteral("cards"), QStringLiteral("backup"), file});
    ASSERT_EQ(backup.Code, 0) << backup.Err.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(backup.Out.toUtf8()).object().value(QStringLiteral("result")).toString(), QStringLiteral("done"));
    const QStringList before = Station.Cards();
    ASSERT_EQ(before.size(), 40);

    // Without a terminal and without --yes the restore's warning stops it.
    TRun asked = Run({QStringLiteral("cards"), QStringLiteral("restore"), file});
    // The warning goes to standard error with a hint at --yes, and the run exits 2 before any
    // frame of that code reaches the station.
    EXPECT_EQ(asked.Code, 2);
    EXPECT_TRUE(asked.Err.contains(QStringLiteral("Will have to clear the access control data"))) << asked.Err.toStdString();
    EXPECT_TRUE(asked.Err.contains(QStringLiteral("--yes")));
    EXPECT_EQ(Station.FramesReceived(0xC2), 0);

    const TRun cleared = Run({QStringLiteral("--yes"), QStringLiteral("cards"), QStringLiteral("clear")});
    ASSERT_EQ(cleared.Code, 0) << cleared.Err.toStdString();
    EXPECT_TRUE(Station.Cards().isEmpty());
    const TRun restored = Run({QStringLiteral("--yes"), QStringLiteral("cards"), QStringLiteral("restore"), file});
    ASSERT_EQ(restored.Code, 0) << restored.Err.toStdString();
    // The restored list must equal the backed-up one, order included, since QStringList comparison
    // is positional.
    EXPECT_EQ(Station.Cards(), before);

    // A damaged file is a file error, and the station is not asked.
    QFile bad(Dir.filePath(QStringLiteral("bad.acd")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("<Root><Cards>");
    bad.close();
    // Counting frames first lets the damaged run be checked against this number, not against zero,
    // since the clear above already sent such frames.
    const int clears = Station.FramesReceived(0xC2);
    const TRun damaged = Run({QStringLiteral("--yes"), QStringLiteral("cards"), QStringLiteral("restore"), bad.fileName()});
    EXPECT_EQ(damaged.Code, 3) << damaged.Err.toStdString();
    EXPECT_EQ(Station.FramesReceived(0xC2), clears);

    // "12345678:05" gives a user code and "07654321" has none. The station lists cards as
    // "number/code".
    const TRun added = Run({QStringLiteral("cards"), QStringLiteral("add"), QStringLiteral("12345678:05"), QStringLiteral("07654321")});
    ASSERT_EQ(added.Code, 0) << added.Err.toStdString();
    EXPECT_TRUE(Station.Cards().contains(QStringLiteral("12345678/05")));
    const TRun letters = Run({QStringLiteral("cards"), QStringLiteral("add"), QStringLiteral("1234abcd")});
    EXPECT_EQ(letters.Code, 2);
    // Deleting by number alone removes the card added with user code 05.
    const TRun deleted = Run({QStringLiteral("cards"), QStringLiteral("delete"), QStringLiteral("12345678")});
    ASSERT_EQ(deleted.Code, 0) << deleted.Err.toStdString();
    EXPECT_FALSE(Station.Cards().contains(QStringLiteral("12345678/05")));
}

TEST_F(Kpl27ctl, onlineAndDiagnoseReportEveryFlatOfTheRange)
{
    // Monitors[1] is the second flat of the range 1-3. It appears as flats.at(1) and as the line
    // starting "02" in the export. The other two flats stay offline.
    Station.EditState([](TSimDeviceState &s) {
        s.Monitors[1].Online = true;
        s.Monitors[1].StandbyRaw = 800;
        s.Monitors[1].WorkRaw = 700;
    });
    const QString exported = Dir.filePath(QStringLiteral("flats.txt"));
    const TRun r = Run({QStringLiteral("--json"), QStringLiteral("diagnose"), QStringLiteral("1-3"), QStringLiteral("--export"), exported});
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
    const QJsonArray flats = QJsonDocument::fromJson(r.Out.toUtf8()).object().value(QStringLiteral("flats")).toArray();
    ASSERT_EQ(flats.size(), 3);
    EXPECT_FALSE(flats.at(0).toObject().value(QStringLiteral("online")).toBool());
    EXPECT_TRUE(flats.at(1).toObject().value(QStringLiteral("online")).toBool());
    // Raw readings 800 and 700 are expected as 24.88 V standby and 21.58 V in use, in both the
    // JSON and the tab-separated export with CRLF line ends.
    EXPECT_DOUBLE_EQ(flats.at(1).toObject().value(QStringLiteral("standbyVoltage")).toDouble(), 24.88);
    EXPECT_DOUBLE_EQ(flats.at(1).toObject().value(QStringLiteral("workVoltage")).toDouble(), 21.58);
    QFile f(exported);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains("02\t\t\t21.58\t24.88\tOnline\r\n")) << text.toStdString();
    // A range that runs backwards, 5 down to 2, is a usage error.
    EXPECT_EQ(Run({QStringLiteral("online"), QStringLiteral("5-2")}).Code, 2);
}

TEST_F(Kpl27ctl, uploadWritesADeviceFileThatDownloadPutsBack)
{
    // RingNum is set to 3 before the upload and to 0 after it. Seeing 3 again after the download
    // proves the value came from the file.
    Station.EditState([](TSimDeviceState &s) { s.RingNum = 3; });
    const QString file = Dir.filePath(QStringLiteral("site.ddx"));
    const TRun up = Run({QStringLiteral("upload"), file});
    ASSERT_EQ(up.Code, 0) << up.Err.toStdString();
    ASSERT_TRUE(QFile::exists(file));
    Station.EditState([](TSimDeviceState &s) { s.RingNum = 0; });
    const TRun down = Run({QStringLiteral("--yes"), QStringLiteral("download"), file, QStringLiteral("--params")});
    ASSERT_EQ(down.Code, 0) << down.Err.toStdString();
    EXPECT_EQ(Station.State().RingNum, 3);
    // A device file that does not exist is a file error, exit 3.
    EXPECT_EQ(Run({QStringLiteral("download"), Dir.filePath(QStringLiteral("none.ddx"))}).Code, 3);
}

TEST_F(Kpl27ctl, downloadRefusesNamesTheCodePageCannotCarryUnlessToldToReplaceThem)
{
    const QString file = Dir.filePath(QStringLiteral("names.ddx"));
    ASSERT_EQ(Run({QStringLiteral("upload"), file}).Code, 0);
    {
        // Rewrites the uploaded file so its name list holds one Polish and one Cyrillic name,
        // giving the code page checks something to refuse.
        TDevice_KPL27 d;
        ASSERT_TRUE(d.LoadFromFile(file));
        TNameList list;
        const std::pair<const char *, const char *> names[] = {{"101", "Wiśniewski"}, {"102", "Иванов"}};
        for (int i = 0; i < 2; ++i) {
            auto item = std::make_unique<TNameListMapItem>();
            // Address i + 1 is reported back as "User Code 01" and "User Code 02" in the refusal
            // messages.
            item->Address = i + 1;
            item->RoomNo = QString::fromUtf8(names[i].first);
            item->OwnerName = QString::fromUtf8(names[i].second);
            list.AddObject(QString::number(i + 1), std::move(item));
        }
        d.SetNameList(list);
        d.SaveToFile(file);
    }
    // Every download here carries --yes, so only the code page check can stop it, never the
    // question.
    const auto download = [&](const char *codePage, QStringList more) {
        return Run(QStringList{QStringLiteral("--code-page"), QString::fromLatin1(codePage), QStringLiteral("--yes"),
                               QStringLiteral("download"), file}
                   + more);
    };
    // Refused before anything is sent, parameters included, naming flats and characters.
    const TRun refused = download("windows-1252", {});
    EXPECT_EQ(refused.Code, 2);
    EXPECT_TRUE(refused.Err.contains(QString::fromUtf8("The door station's code page windows-1252 cannot carry: ś (User Code 01)")))
        << refused.Err.toStdString();
    // Each character is listed once: "Иванов" has six letters, but "в" occurs twice, so five
    // characters are named.
    EXPECT_TRUE(refused.Err.contains(QString::fromUtf8("cannot carry: И в а н о (User Code 02)"))) << refused.Err.toStdString();
    EXPECT_TRUE(refused.Err.contains(QStringLiteral("--replace-chars")));
    EXPECT_EQ(Station.FramesReceived(0x33), 0);
    EXPECT_EQ(Station.FramesReceived(0x30), 0);
    // Another code page refuses other characters; the parameters alone go.
    const TRun cyrillic = download("windows-1251", {QStringLiteral("--namelist")});
    EXPECT_EQ(cyrillic.Code, 2);
    EXPECT_TRUE(cyrillic.Err.contains(QString::fromUtf8("cannot carry: ś (User Code 01)")));
    EXPECT_FALSE(cyrillic.Err.contains(QStringLiteral("User Code 02")));
    EXPECT_EQ(download("windows-1252", {QStringLiteral("--params")}).Code, 0);

    const TRun replaced = download("windows-1252", {QStringLiteral("--namelist"), QStringLiteral("--replace-chars")});
    ASSERT_EQ(replaced.Code, 0) << replaced.Err.toStdString();
    // Each character that cannot be carried becomes "?": one in the Polish name and all six in the
    // Cyrillic one. The room number is stored in brackets before the name.
    EXPECT_EQ(Station.State().NameEntries[1], "[101]Wi?niewski");
    EXPECT_EQ(Station.State().NameEntries[2], "[102]??????");
    EXPECT_TRUE(Run({QStringLiteral("download"), QStringLiteral("--help")}).Out.contains(QStringLiteral("--replace-chars")));
}

TEST_F(Kpl27ctl, cardNumbersAndCardFilesFollowTheWindowsRules)
{
    // Each rejected argument and the message expected for it. Every one must exit 2.
    const struct {
        const char *Arg;
        const char *Message;
    } refused[] = {
        {"1234567", "\"1234567\": Card No. length must be 8!"},
        {"1234abcd", "\"1234abcd\": Card No. must be composed of numbers!"},
        {"16777215", "\"16777215\": Card No. outside the normal range!"},
        {"12345678:33", "User Code \"33\" is outside 00 to 32"},
    };
    for (const auto &c : refused) {
        const TRun r = Run({QStringLiteral("cards"), QStringLiteral("add"), QString::fromLatin1(c.Arg)});
        EXPECT_EQ(r.Code, 2) << c.Arg;
        EXPECT_TRUE(r.Err.contains(QString::fromLatin1(c.Message))) << r.Err.toStdString();
    }
    // A one-digit user code is accepted and padded: "5" is held as "05".
    ASSERT_EQ(Run({QStringLiteral("cards"), QStringLiteral("add"), QStringLiteral("12345678:5")}).Code, 0);
    EXPECT_TRUE(Station.Cards().contains(QStringLiteral("12345678/05")));

    // A card list file is checked whole before the station's cards are touched.
    TCardList list;
    // Row 3 repeats the card number of row 1, and row 4 has only seven digits. The restore is
    // expected to name both rows with their numbers, not to stop at the first fault.
    for (const char *card : {"00000001/01", "00000002/02", "00000001/03", "0000003/04"}) {
        auto item = std::make_unique<TCardItem>();
        item->CardNo = QString::fromLatin1(card).section(QLatin1Char('/'), 0, 0);
        item->UserCode = QString::fromLatin1(card).section(QLatin1Char('/'), 1);
        const QString key = item->CardNo;
        list.AddObject(key, std::move(item));
    }
    const QString file = Dir.filePath(QStringLiteral("twice.acd"));
    TDevice_KPL27::SaveCardList(list, QString(), QString(), file);
    const TRun restore = Run({QStringLiteral("--yes"), QStringLiteral("cards"), QStringLiteral("restore"), file});
    EXPECT_EQ(restore.Code, 3);
    EXPECT_TRUE(restore.Err.contains(QStringLiteral("This card No. already exist! (row 3, Card No. 00000001, as row 1)")))
        << restore.Err.toStdString();
    EXPECT_TRUE(restore.Err.contains(QStringLiteral("Card No. length must be 8! (row 4, Card No. 0000003)")));
    // No frames of that code went out, and the card added above is still held, so the bad file
    // left the station untouched.
    EXPECT_EQ(Station.FramesReceived(0xC2), 0);
    EXPECT_TRUE(Station.Cards().contains(QStringLiteral("12345678/05")));
}

}  // namespace
}  // namespace kpl27

namespace kpl27 {
namespace {

TEST_F(Kpl27ctl, aRestoreFileThatCannotBeUsedIsAFileErrorBeforeThePortOrAQuestion)
{
    Station.AddCard(QStringLiteral("55555555"), 1);
    // A FIFO, a folder, /dev/null and a file with a non-numeric card are each unusable in a
    // different way. The test checks that the reason given matches each case.
    const QString fifo = Dir.filePath(QStringLiteral("pipe.acd"));
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    ASSERT_TRUE(QDir(Dir.path()).mkdir(QStringLiteral("folder.acd")));
    const QString badCard = Dir.filePath(QStringLiteral("bad.acd"));
    QFile f(badCard);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<?xml version=\"1.0\"?>\n<Root>\n<AccessControl MCard_Add=\"\" MCard_Del=\"\">\n"
            "<Access CardNo=\"20000000\" UserCode=\"03\"/>\n<Access CardNo=\"2000000x\" UserCode=\"03\"/>\n"
            "</AccessControl>\n</Root>\n");
    f.close();
    const struct {
        QString file, reason;
    } cases[] = {
        {Dir.filePath(QStringLiteral("card.acd")), QStringLiteral("there is no such file")},  // cards.acd mistyped
        {Dir.filePath(QStringLiteral("folder.acd")), QStringLiteral("it is a folder")},
        {QStringLiteral("/dev/null"), QStringLiteral("a device or a pipe")},
        {fifo, QStringLiteral("a device or a pipe")},
        {badCard, QStringLiteral("line 5 (card 2): '2000000x' is not a valid integer value")},
    };
    const QString noPort = Dir.filePath(QStringLiteral("no-port"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        // Not the port's exit code 4 nor the question's 2: the file comes first.
        for (const QStringList &args : {QStringList{QStringLiteral("--device"), noPort, QStringLiteral("cards"), QStringLiteral("restore"), c.file},
                                        QStringList{QStringLiteral("--yes"), QStringLiteral("cards"), QStringLiteral("restore"), c.file}}) {
            // The device is added only for the second argument list, which does not start with
            // "--device".
            const TRun r = Run(args, args.first() != QStringLiteral("--device"));
            EXPECT_EQ(r.Code, 3) << r.Err.toStdString();
            EXPECT_TRUE(r.Err.contains(c.reason)) << r.Err.toStdString();
        }
    }
    EXPECT_EQ(Station.FramesReceived(0xC2), 0);
    // The station keeps only the card added at the start.
    EXPECT_EQ(Station.Cards(), QStringList{QStringLiteral("55555555/01")});
}

TEST_F(Kpl27ctl, aCardListWithoutCardsEmptiesTheStationOnlyAfterItsOwnQuestion)
{
    Station.AddCard(QStringLiteral("55555555"), 1);
    const QString empty = Dir.filePath(QStringLiteral("empty.acd"));
    QFile f(empty);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<?xml version=\"1.0\"?><Root><AccessControl MCard_Add=\"\" MCard_Del=\"\"/></Root>");
    f.close();
    // An empty list gets its own warning instead of the general one. Without --yes this exits 2
    // and nothing is sent.
    const TRun asked = Run({QStringLiteral("cards"), QStringLiteral("restore"), empty});
    EXPECT_EQ(asked.Code, 2);
    EXPECT_TRUE(asked.Err.contains(QStringLiteral("the station will be left with no cards"))) << asked.Err.toStdString();
    EXPECT_EQ(Station.FramesReceived(0xC2), 0);
    const TRun yes = Run({QStringLiteral("--yes"), QStringLiteral("cards"), QStringLiteral("restore"), empty});
    EXPECT_EQ(yes.Code, 0) << yes.Err.toStdString();
    EXPECT_TRUE(Station.Cards().isEmpty());
}

TEST_F(Kpl27ctl, aBackupThatCannotBeWrittenFailsBeforeTheStationIsRead)
{
    for (int i = 0; i < 30; ++i)
        Station.AddCard(QStringLiteral("%1").arg(10000000 + i), 1);
    // The target folder does not exist, so the backup exits 3 before the station is read: no
    // frames of that code arrive.
    const TRun r = Run({QStringLiteral("cards"), QStringLiteral("backup"), Dir.filePath(QStringLiteral("nosuchdir/cards.acd"))});
    EXPECT_EQ(r.Code, 3);
    EXPECT_TRUE(r.Err.contains(QStringLiteral("does not exist"))) << r.Err.toStdString();
    EXPECT_EQ(Station.FramesReceived(0xC1), 0);
    // A directory given as the upload target is also a file error, found before any frame of that
    // code is sent.
    const TRun up = Run({QStringLiteral("upload"), Dir.path()});
    EXPECT_EQ(up.Code, 3);
    EXPECT_EQ(Station.FramesReceived(0x36), 0);
}

// Wrong words are usage errors at once: the port named here does not exist,
// so anything that tried to link would end with exit code 4.
TEST_F(Kpl27ctl, usageErrorsComeAtOnceWhereverTheWordsStand)
{
    const QString noPort = Dir.filePath(QStringLiteral("no-port"));
    const QStringList d{QStringLiteral("--device"), noPort};
    const QList<QStringList> cases = {
        d + QStringList{"cards", "add", "1234567a"},
        d + QStringList{"cards", "nosuch"},
        d + QStringList{"cards", "backup"},
        d + QStringList{"cards", "delete", "x"},
        d + QStringList{"cards", "masters", "--add", "x"},
        d + QStringList{"cards", "list", "extra"},
        d + QStringList{"info", "extra"},
        d + QStringList{"monitor", "extra"},
        d + QStringList{"--json=1", "info"},
        d + QStringList{"--yes=no", "info"},
        QStringList{"--device=", "info"},
        QStringList{"--device", "tcp://192.0.2.1", "info"},
        QStringList{"--port", "COMX", "info"},
        QStringList{"--port", "COM0", "info"},
        QStringList{"--log", Dir.filePath("support.log"), "info", "extra", "--device", noPort},
    };
    // Run with withDevice = false because every case names its own device or none.
    for (const QStringList &args : cases) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const TRun r = Run(args, false);
        EXPECT_EQ(r.Code, 2) << r.Err.toStdString();
    }
    // The log is opened only for a command line that is right.
    EXPECT_FALSE(QFile::exists(Dir.filePath("support.log")));
    // A port is named as the Com Setting dialog names it too, any number:
    // this one is looked for (and not found), not refused as a word.
    const TRun com = Run({QStringLiteral("--port"), QStringLiteral("com300"), QStringLiteral("info")}, false);
    EXPECT_EQ(com.Code, 4) << com.Err.toStdString();
    EXPECT_TRUE(com.Err.contains(QStringLiteral("COM300"))) << com.Err.toStdString();
    // The program's options work after the command too.
    const TRun after = Run({QStringLiteral("info"), QStringLiteral("--json"), QStringLiteral("--device"), Link}, false);
    EXPECT_EQ(after.Code, 0) << after.Err.toStdString();
    EXPECT_EQ(JsonOf(after).value(QStringLiteral("model")).toString(), QStringLiteral("KPL27"));
}

// Covers exits 0, 2, 3 and 4. Every one must print a single parseable object whose "exit" equals
// the process exit code, and "message" must be present exactly when the code is non-zero.
TEST_F(Kpl27ctl, withJsonEveryOutcomeIsOneDocumentWithResultAndExit)
{
    const struct {
        QStringList args;
        bool withDevice;
        int code;
        QString result;
    } cases[] = {
        {{"--json", "--device", Dir.filePath("nothing"), "info"}, false, 4, "error"},
        {{"--json", "cards", "restore", Dir.filePath("missing.acd")}, true, 3, "error"},
        {{"--json", "frobnicate"}, true, 2, "error"},
        {{"--json", "cards", "clear"}, true, 2, "error"},
        {{"--json", "params"}, true, 0, "done"},
        {{"--json", "cards", "list"}, true, 0, "done"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const TRun r = Run(c.args, c.withDevice);
        EXPECT_EQ(r.Code, c.code) << r.Err.toStdString();
        QJsonParseError error;
        const QJsonObject o = QJsonDocument::fromJson(r.Out.toUtf8(), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << r.Out.toStdString();
        EXPECT_EQ(o.value(QStringLiteral("result")).toString(), c.result);
        EXPECT_EQ(o.value(QStringLiteral("exit")).toInt(-1), c.code);
        // The parse error is checked first, so a run that printed nothing or several documents
        // fails here, not as a missing key.
        EXPECT_EQ(o.contains(QStringLiteral("message")), c.code != 0);
    }
    // A question nobody could answer is named by its kind, for scripts.
    const TRun unanswered = Run({QStringLiteral("--json"), QStringLiteral("cards"), QStringLiteral("clear")});
    EXPECT_EQ(JsonOf(unanswered).value(QStringLiteral("question")).toString(), QStringLiteral("clear-cards")) << unanswered.Out.toStdString();
}

TEST_F(Kpl27ctl, aQuestionAnsweredNoOrInterruptedChangesNothingAndSaysSo)
{
    Station.AddCard(QStringLiteral("01234567"), 1);
    // A site file and a card CSV that would change the station.
    const QString site = Dir.filePath(QStringLiteral("site.yaml")), csv = Dir.filePath(QStringLiteral("cards.csv"));
    ASSERT_EQ(Run({QStringLiteral("export"), site}).Code, 0);
    ASSERT_EQ(Run({QStringLiteral("cards"), QStringLiteral("export"), csv}).Code, 0);
    // For each file, reads the whole file, replaces the old value with the new one, and writes it
    // back truncated.
    for (const auto &[file, from, to] : {std::tuple{site, "MonTime: 30", "MonTime: 60"}, std::tuple{csv, "01234567", "01234568"}}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll().replace(from, to);
        f.close();
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    const QString names = Dir.filePath(QStringLiteral("names.csv"));
    {
        QFile f(names);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("User Code,Room No.,Name\r\n1,0101,Smith\r\n");
    }
    // Each command asks before writing. Answered "n" on the terminal, it must exit 5 and say it
    // changed nothing.
    const struct {
        QStringList args;
        QString said;
    } cases[] = {
        {{QStringLiteral("cards"), QStringLiteral("clear")}, QStringLiteral("nothing was changed")},
        {{QStringLiteral("apply"), site}, QStringLiteral("nothing was written")},
        {{QStringLiteral("cards"), QStringLiteral("import"), csv}, QStringLiteral("nothing was written")},
        {{QStringLiteral("names"), QStringLiteral("import"), names}, QStringLiteral("nothing was written")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        QProcess p;
        ASSERT_TRUE(StartAtQuestion(p, c.args)) << Asked.toStdString();
        // Typing "n" and Enter on the master side answers the "[y/N]" prompt that the child is
        // waiting on.
        ASSERT_EQ(write(Terminal, "n\n", 2), 2);
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitCode(), 5);
        const QString err = Asked + QString::fromLocal8Bit(p.readAllStandardError());
        EXPECT_TRUE(err.contains(c.said)) << err.toStdString();
        // Closed here, not in TearDown, because the next case opens a new pseudo-terminal. The
        // reset to -1 stops a second close.
        close(Terminal);
        Terminal = -1;
        Asked.clear();
    }
    // Summed frame counts for all four commands must be zero, showing no write reached the station
    // before the answers.
    EXPECT_EQ(Station.FramesReceived(0x30) + Station.FramesReceived(0x33), 0);
    EXPECT_EQ(Station.FramesReceived(0xC3) + Station.FramesReceived(0xC7) + Station.FramesReceived(0xC2), 0);
    const QString file = Dir.filePath(QStringLiteral("one.acd"));
    ASSERT_EQ(Run({QStringLiteral("cards"), QStringLiteral("backup"), file}).Code, 0);
    QProcess p;
    ASSERT_TRUE(StartAtQuestion(p, {QStringLiteral("cards"), QStringLiteral("restore"), file})) << Asked.toStdString();
    ::kill(pid_t(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 130);
    EXPECT_EQ(Station.FramesReceived(0xC2), 0);
    EXPECT_EQ(Station.Cards(), QStringList{QStringLiteral("01234567/01")});
}

TEST_F(Kpl27ctl, aSecondCtrlCEndsTheProgramWhileTheFirstWaitsForTheStation)
{
    // The station takes the clear, then answers a batch of cards only after
    // 8 s: the first Ctrl+C is looked at only when that batch is done.
    const QString file = Dir.filePath(QStringLiteral("cards.acd"));
    for (int i = 0; i < 20; ++i)
        Station.AddCard(QStringLiteral("%1").arg(10000000 + i), 1);
    ASSERT_EQ(Run({QStringLiteral("cards"), QStringLiteral("backup"), file}).Code, 0);
    // Answers to frames of this code are held back 8000 ms, so the restore is inside that wait
    // when the first SIGINT arrives.
    Station.SetLateMs(8000);
    Station.SetFault(TSimFault::Late, 0xC4);
    QProcess p;
    p.setProcessEnvironment(Environment());
    p.start(QStringLiteral(KPL27CTL_PATH), {QStringLiteral("--device"), Link, QStringLiteral("--yes"), QStringLiteral("cards"),
                                            QStringLiteral("restore"), file});
    ASSERT_TRUE(p.waitForStarted());
    QElapsedTimer t;
    t.start();
    // Polls until the station has received at least one such frame, which means the restore is
    // past the clear and waiting on the slow batch.
    while (Station.FramesReceived(0xC4) == 0 && t.elapsed() < 15000)
        QThread::msleep(20);
    ASSERT_GT(Station.FramesReceived(0xC4), 0);
    ::kill(pid_t(p.processId()), SIGINT);
    // 200 ms is far less than the 8 s delay, so the first SIGINT must still leave the program
    // running.
    QThread::msleep(200);
    EXPECT_EQ(p.state(), QProcess::Running);
    ::kill(pid_t(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(5000));
    EXPECT_EQ(p.exitCode(), 130);
}

TEST_F(Kpl27ctl, addingACardTheStationHoldsSaysSo)
{
    Station.AddCard(QStringLiteral("12345678"), 5);
    // The card is already on the station with user code 05. Only "07654321" is new, so added is 1
    // and the held number is listed both in alreadyHeld and in the message.
    const TRun r = Run({QStringLiteral("--json"), QStringLiteral("cards"), QStringLiteral("add"), QStringLiteral("12345678:05"),
                        QStringLiteral("07654321")});
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
    const QJsonObject o = JsonOf(r);
    EXPECT_EQ(o.value(QStringLiteral("added")).toInt(), 1);
    EXPECT_EQ(o.value(QStringLiteral("alreadyHeld")).toArray(), QJsonArray{QStringLiteral("12345678")});
    EXPECT_TRUE(o.value(QStringLiteral("message")).toString().contains(QStringLiteral("already held 12345678")));
}

TEST_F(Kpl27ctl, aSupportLogThatCannotBeWrittenIsAFileError)
{
    // On Linux, writing to /dev/full fails because the device has no space. Failing to write the
    // support log is a file error, exit 3.
    const TRun r = Run({QStringLiteral("--log"), QStringLiteral("/dev/full"), QStringLiteral("info")});
    EXPECT_EQ(r.Code, 3);
    EXPECT_TRUE(r.Err.contains(QStringLiteral("Cannot write the log file /dev/full"))) << r.Err.toStdString();
}

TEST_F(Kpl27ctl, monitorStreamsJsonRecordsAndEndsOnAClosedTerminal)
{
    Station.SetTraceIntervalMs(50);
    QProcess p;
    p.setProcessEnvironment(Environment());
    p.start(QStringLiteral(KPL27CTL_PATH), {QStringLiteral("--device"), Link, QStringLiteral("--json"), QStringLiteral("monitor")});
    ASSERT_TRUE(p.waitForStarted());
    QByteArray out;
    QElapsedTimer t;
    t.start();
    while (out.count('\n') < 2 && t.elapsed() < 15000) {
        p.waitForReadyRead(200);
        out += p.readAllStandardOutput();
    }
    // Records come while the monitor runs, one object a line.
    ASSERT_GE(out.count('\n'), 2) << p.readAllStandardError().toStdString();
    EXPECT_TRUE(QJsonDocument::fromJson(out.left(out.indexOf('\n'))).object().contains(QStringLiteral("time"))) << out.toStdString();
    ::kill(pid_t(p.processId()), SIGHUP);
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 130);
    EXPECT_FALSE(Station.State().Tracing);
    out += p.readAllStandardOutput();
    // trimmed() drops the final newline, so the last element is the closing object and not an
    // empty line.
    const QList<QByteArray> lines = out.trimmed().split('\n');
    EXPECT_EQ(QJsonDocument::fromJson(lines.last()).object().value(QStringLiteral("result")).toString(), QStringLiteral("interrupted"));
}

TEST_F(Kpl27ctl, monitorReportsALostConnectionWhenItHappens)
{
    QProcess p;
    p.setProcessEnvironment(Environment());
    p.start(QStringLiteral(KPL27CTL_PATH), {QStringLiteral("--device"), Link, QStringLiteral("monitor")});
    ASSERT_TRUE(p.waitForStarted());
    QByteArray err;
    QElapsedTimer t;
    t.start();
    // "Tracing on" on standard error is the point at which the connection is taken away.
    while (!err.contains("Tracing on") && t.elapsed() < 15000) {
        p.waitForReadyRead(200);
        err += p.readAllStandardError();
    }
    ASSERT_TRUE(err.contains("Tracing on")) << err.toStdString();
    Station.Vanish(-1);
    ASSERT_TRUE(p.waitForFinished(10000));
    // A connection lost during the monitor is a port error, exit 4, reported as it happens.
    EXPECT_EQ(p.exitCode(), 4);
    err += p.readAllStandardError();
    EXPECT_TRUE(err.contains("The connection to the station was lost")) << err.toStdString();
}

TEST_F(Kpl27ctl, aDeviceServerIsGivenItsOwnTimeAndItsReasonIsReported)
{
    // Raw TCP where RFC 2217 is asked for: the server never negotiates.
    TSimStation raw;
    // Port 0 lets the system choose a free port, which ListenPort then supplies for the URL.
    ASSERT_TRUE(raw.Listen(QStringLiteral("tcp://127.0.0.1:0"))) << raw.ErrorText().toStdString();
    const TRun r = Run({QStringLiteral("--device"), QStringLiteral("rfc2217://127.0.0.1:%1").arg(raw.ListenPort()), QStringLiteral("info")}, false);
    EXPECT_EQ(r.Code, 4);
    EXPECT_TRUE(r.Err.contains(QStringLiteral("try tcp://"))) << r.Err.toStdString();
}

}  // namespace
}  // namespace kpl27
