// kpl27ctl as an installer's script runs it: a process with no terminal,
// against the simulated station on a real pseudo-terminal.

#include "SimStation.h"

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
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace kpl27 {
namespace {

struct TRun {
    int Code = -1;
    QString Out, Err;
};

class Kpl27ctl : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Link = Dir.filePath(QStringLiteral("station"));
        ASSERT_TRUE(Station.Start(Link)) << Station.ErrorText().toStdString();
    }

    // Runs kpl27ctl with args against the station; no terminal, nothing on stdin.
    TRun Run(QStringList args, bool withDevice = true)
    {
        if (withDevice)
            args = QStringList{QStringLiteral("--device"), Link} + args;
        QProcess p;
        p.setProcessEnvironment(Environment());
        p.start(QStringLiteral(KPL27CTL_PATH), args);
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(60000));
        return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput()), QString::fromLocal8Bit(p.readAllStandardError())};
    }
    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        return env;
    }

    QTemporaryDir Dir;
    QString Link;
    TSimStation Station;
};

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
    EXPECT_TRUE(o.value(QStringLiteral("accessControl")).toBool());
    EXPECT_DOUBLE_EQ(o.value(QStringLiteral("standbyVoltage")).toDouble(), 23.88);
}

TEST_F(Kpl27ctl, paramsSetChecksEveryValueBeforeSendingAndDownloadsAllNine)
{
    TRun bad = Run({QStringLiteral("params"), QStringLiteral("set"), QStringLiteral("RingNum=3"), QStringLiteral("MonTime=700")});
    EXPECT_EQ(bad.Code, 2);
    EXPECT_TRUE(bad.Err.contains(QStringLiteral("MonTime must be a whole number from 6 to 600"))) << bad.Err.toStdString();
    EXPECT_EQ(Station.FramesReceived(0x30), 0);
    bad = Run({QStringLiteral("params"), QStringLiteral("set"), QStringLiteral("Colour=3")});
    EXPECT_EQ(bad.Code, 2);
    EXPECT_TRUE(bad.Err.contains(QStringLiteral("Unknown parameter")));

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
    Station.SetFault(TSimFault::DropAck, 0x30);
    const TRun refused = Run({QStringLiteral("params"), QStringLiteral("set"), QStringLiteral("RingNum=2")});
    EXPECT_EQ(refused.Code, 1);
    EXPECT_TRUE(refused.Err.contains(QStringLiteral("Download failed,Please try again!"))) << refused.Err.toStdString();

    const TRun noPort = Run({QStringLiteral("--device"), Dir.filePath(QStringLiteral("nothing")), QStringLiteral("info")}, false);
    EXPECT_EQ(noPort.Code, 4);
    EXPECT_TRUE(noPort.Err.contains(QStringLiteral("No such file or directory"))) << noPort.Err.toStdString();

    // A port where nobody answers.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    grantpt(master);
    unlockpt(master);
    const QString silent = QString::fromLocal8Bit(ptsname(master));
    const TRun mute = Run({QStringLiteral("--device"), silent, QStringLiteral("info")}, false);
    close(master);
    EXPECT_EQ(mute.Code, 1);
    EXPECT_TRUE(mute.Err.contains(QStringLiteral("No door station answers"))) << mute.Err.toStdString();

    const TRun usage = Run({QStringLiteral("frobnicate")});
    EXPECT_EQ(usage.Code, 2);
}

TEST_F(Kpl27ctl, monitorPrintsRecordsAndCtrlCStopsTheTraceOnTheStation)
{
    Station.SetTraceIntervalMs(50);
    QProcess p;
    p.setProcessEnvironment(Environment());
    p.start(QStringLiteral(KPL27CTL_PATH), {QStringLiteral("--device"), Link, QStringLiteral("monitor")});
    ASSERT_TRUE(p.waitForStarted());
    QByteArray out;
    QElapsedTimer t;
    t.start();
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
    const QString log = Dir.filePath(QStringLiteral("support.log"));
    const TRun r = Run({QStringLiteral("--log"), log, QStringLiteral("info")});
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral(R"(\d\d:\d\d:\d\d\.\d\d\d > 0231303130C403  read parameters$)"), QRegularExpression::MultilineOption)))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("parameters: MonTime 30 s,")));
    EXPECT_TRUE(text.contains(QStringLiteral("serial 1203456789")));
    EXPECT_TRUE(text.contains(QStringLiteral("standby voltage 23.88 V")));
    EXPECT_TRUE(text.contains(QStringLiteral("acknowledgement from the station")));
    EXPECT_TRUE(text.contains(QStringLiteral("port opened: ") + Link));
    EXPECT_FALSE(text.contains(QStringLiteral("TDeviceCmd"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("< 0B  link answer")));
}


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
    EXPECT_EQ(asked.Code, 2);
    EXPECT_TRUE(asked.Err.contains(QStringLiteral("Will have to clear the access control data"))) << asked.Err.toStdString();
    EXPECT_TRUE(asked.Err.contains(QStringLiteral("--yes")));
    EXPECT_EQ(Station.FramesReceived(0xC2), 0);

    const TRun cleared = Run({QStringLiteral("--yes"), QStringLiteral("cards"), QStringLiteral("clear")});
    ASSERT_EQ(cleared.Code, 0) << cleared.Err.toStdString();
    EXPECT_TRUE(Station.Cards().isEmpty());
    const TRun restored = Run({QStringLiteral("--yes"), QStringLiteral("cards"), QStringLiteral("restore"), file});
    ASSERT_EQ(restored.Code, 0) << restored.Err.toStdString();
    EXPECT_EQ(Station.Cards(), before);

    // A damaged file is a file error, and the station is not asked.
    QFile bad(Dir.filePath(QStringLiteral("bad.acd")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("<Root><Cards>");
    bad.close();
    const int clears = Station.FramesReceived(0xC2);
    const TRun damaged = Run({QStringLiteral("--yes"), QStringLiteral("cards"), QStringLiteral("restore"), bad.fileName()});
    EXPECT_EQ(damaged.Code, 3) << damaged.Err.toStdString();
    EXPECT_EQ(Station.FramesReceived(0xC2), clears);

    const TRun added = Run({QStringLiteral("cards"), QStringLiteral("add"), QStringLiteral("12345678:05"), QStringLiteral("07654321")});
    ASSERT_EQ(added.Code, 0) << added.Err.toStdString();
    EXPECT_TRUE(Station.Cards().contains(QStringLiteral("12345678/05")));
    const TRun letters = Run({QStringLiteral("cards"), QStringLiteral("add"), QStringLiteral("1234abcd")});
    EXPECT_EQ(letters.Code, 2);
    const TRun deleted = Run({QStringLiteral("cards"), QStringLiteral("delete"), QStringLiteral("12345678")});
    ASSERT_EQ(deleted.Code, 0) << deleted.Err.toStdString();
    EXPECT_FALSE(Station.Cards().contains(QStringLiteral("12345678/05")));
}

TEST_F(Kpl27ctl, onlineAndDiagnoseReportEveryFlatOfTheRange)
{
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
    EXPECT_DOUBLE_EQ(flats.at(1).toObject().value(QStringLiteral("standbyVoltage")).toDouble(), 24.88);
    EXPECT_DOUBLE_EQ(flats.at(1).toObject().value(QStringLiteral("workVoltage")).toDouble(), 21.58);
    QFile f(exported);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains("02\t\t\t21.58\t24.88\tOnline\r\n")) << text.toStdString();
    EXPECT_EQ(Run({QStringLiteral("online"), QStringLiteral("5-2")}).Code, 2);
}

TEST_F(Kpl27ctl, uploadWritesADeviceFileThatDownloadPutsBack)
{
    Station.EditState([](TSimDeviceState &s) { s.RingNum = 3; });
    const QString file = Dir.filePath(QStringLiteral("site.ddx"));
    const TRun up = Run({QStringLiteral("upload"), file});
    ASSERT_EQ(up.Code, 0) << up.Err.toStdString();
    ASSERT_TRUE(QFile::exists(file));
    Station.EditState([](TSimDeviceState &s) { s.RingNum = 0; });
    const TRun down = Run({QStringLiteral("--yes"), QStringLiteral("download"), file, QStringLiteral("--params")});
    ASSERT_EQ(down.Code, 0) << down.Err.toStdString();
    EXPECT_EQ(Station.State().RingNum, 3);
    EXPECT_EQ(Run({QStringLiteral("download"), Dir.filePath(QStringLiteral("none.ddx"))}).Code, 3);
}

}  // namespace
}  // namespace kpl27
