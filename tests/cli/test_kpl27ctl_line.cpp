// SPDX-License-Identifier: GPL-3.0-or-later
// kpl27ctl against kpl27-sim run as a program with the line's faults (an
// echoing adapter), on a pseudo-terminal and behind a device server: every
// operation ends as on a clean line and sends the station the same frames.

#include "support/SimProgram.h"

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

#include <gtest/gtest.h>

#include <csignal>

using kpl27::testing::ProgramEnvironment;
using kpl27::testing::TSimProgram;

namespace {

// Exit code, standard output and standard error of one kpl27ctl run.
struct TRun {
    int Code = -1;
    QString Out, Err;
};

// Every process here, the monitor included, gets the environment ProgramEnvironment builds.
QProcessEnvironment Environment() { return ProgramEnvironment(); }

// Puts --device device in front of args, closes standard input, and waits up to 120 s, since a
// pass runs backups and restores of 1000 cards.
TRun RunCtl(const QString &device, const QStringList &args)
{
    QProcess p;
    p.setProcessEnvironment(Environment());
    p.start(QStringLiteral(KPL27CTL_PATH), QStringList{QStringLiteral("--device"), device} + args);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(120000));
    return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

// A run's document without what depends on the moment: its time, the
// bytes counted (link probes come as time goes), and the line's figures.
QJsonObject Settled(const QString &json)
{
    QJsonObject o = QJsonDocument::fromJson(json.toUtf8()).object();
    // Only these top-level keys are removed; anything nested elsewhere stays in the compare.
    for (const char *key : {"seconds", "wireBytes", "bus"})
        o.remove(QLatin1String(key));
    return o;
}

// The frames kpl27ctl sent, from its support log (link probes left out:
// how many go out depends on time).
QStringList FramesSent(const QString &logFile)
{
    QFile f(logFile);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << logFile.toStdString();
    QStringList out;
    // Matches log lines whose third space-separated field is '>' followed by an upper-case hex
    // token starting with 02 and then a space, and captures that token. Lines in any other form
    // give no frame.
    const QRegularExpression sent(QStringLiteral(R"(^\S+ \S+ > (02[0-9A-F]+) )"));
    // A missing final newline leaves an empty last piece, which fails the match and is dropped.
    for (const QString &line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = sent.match(line);
        if (m.hasMatch())
            out << m.captured(1);
    }
    return out;
}

// What one pass of every operation gave: each command's document, and the
// frames it sent.
struct TPass {
    // Documents, Frames and Logs line up one entry per command. The monitor's three records go
    // only into Documents, so with all set Documents is three longer than the other two lists.
    QList<QJsonObject> Documents;
    QList<QStringList> Frames;
    QStringList Logs;
};

// One pass over a fresh folder and simulator holding 1000 cards and 2 monitors. how is "pty" or
// "tcp", echo adds --echo, and all adds upload, download, diagnose and the monitor.
TPass RunEveryOperation(const QString &how, bool echo, bool all)
{
    QTemporaryDir dir;
    TSimProgram sim(how, dir.path(),
                    QStringList{QStringLiteral("--cards"), QStringLiteral("1000"), QStringLiteral("--monitors"),
                                QStringLiteral("2")}
                        + (echo ? QStringList{QStringLiteral("--echo")} : QStringList{}));
    // The commands feed one another: cards backup writes acd, which restore reads, and upload
    // writes ddx, which download reads. Their order in the list matters.
    const QString ddx = dir.filePath(QStringLiteral("site.ddx"));
    const QString acd = dir.filePath(QStringLiteral("cards.acd"));
    QList<QStringList> commands{
        {QStringLiteral("info")},
        {QStringLiteral("cards"), QStringLiteral("backup"), acd},
        {QStringLiteral("--yes"), QStringLiteral("cards"), QStringLiteral("restore"), acd},
    };
    if (all)
        commands += QList<QStringList>{
            {QStringLiteral("upload"), ddx},
            {QStringLiteral("--yes"), QStringLiteral("download"), ddx, QStringLiteral("--namelist")},
            {QStringLiteral("diagnose"), QStringLiteral("1-3")},
        };
    TPass pass;
    for (int i = 0; i < commands.size(); ++i) {
        const QString log = dir.filePath(QStringLiteral("run%1.log").arg(i));
        // Each command writes its own support log, so its frames and echo messages are counted per
        // command.
        const TRun r = RunCtl(sim.Device, QStringList{QStringLiteral("--json"), QStringLiteral("--log"), log} + commands[i]);
        EXPECT_EQ(r.Code, 0) << commands[i].join(' ').toStdString() << ": " << r.Err.toStdString();
        // The temporary folder differs between the clean and echo passes. Replacing it with DIR
        // lets their documents compare equal.
        pass.Documents << Settled(QString(r.Out).replace(dir.path(), QStringLiteral("DIR")));
        pass.Frames << FramesSent(log);
        QFile f(log);
        // The open is not checked again here: FramesSent has already expected the file to open.
        f.open(QIODevice::ReadOnly);
        pass.Logs << QString::fromUtf8(f.readAll());
    }
    if (all) {
        // The monitor: the first trace records.
        const QString log = dir.filePath(QStringLiteral("monitor.log"));
        QProcess p;
        p.setProcessEnvironment(Environment());
        p.start(QStringLiteral(KPL27CTL_PATH), {QStringLiteral("--device"), sim.Device, QStringLiteral("--json"),
                                                QStringLiteral("--log"), log, QStringLiteral("monitor")});
        // The monitor keeps running, so it is not waited on to finish. Its output is read while it
        // runs.
        EXPECT_TRUE(p.waitForStarted());
        QByteArray out;
        QElapsedTimer t;
        t.start();
        // Collects output in 200 ms waits until three newline-ended lines have arrived or 20 s
        // have gone by.
        while (out.count('\n') < 3 && t.elapsed() < 20000) {
            p.waitForReadyRead(200);
            out += p.readAllStandardOutput();
        }
        ::kill(pid_t(p.processId()), SIGINT);
        // The SIGINT sent just above stops the monitor as an interrupt from a terminal would, and
        // it must then exit within 10 s.
        EXPECT_TRUE(p.waitForFinished(10000));
        const QList<QByteArray> lines = out.split('\n');
        for (int k = 0; k < 3; ++k) {
            // value(k) gives an empty array when fewer lines came. That parses to an empty object,
            // which the EXPECT below reports.
            QJsonObject record = QJsonDocument::fromJson(lines.value(k)).object();
            EXPECT_FALSE(record.isEmpty()) << out.toStdString();
            record.remove(QStringLiteral("time"));
            pass.Documents << record;
        }
    }
    return pass;
}

TEST(Kpl27ctlLine, withAnEchoingAdapterEveryOperationEndsAsWithoutAndSendsTheSameFrames)
{
    for (const QString &how : {QStringLiteral("pty"), QStringLiteral("tcp")}) {
        SCOPED_TRACE(how.toStdString());
        // The pty pass runs every operation and the monitor. The tcp pass runs only info, the
        // backup and the restore.
        const bool all = how == QLatin1String("pty");
        const TPass clean = RunEveryOperation(how, false, all);
        const TPass echo = RunEveryOperation(how, true, all);
        // Sizes are asserted first, so the index loops below cannot run past the shorter list.
        ASSERT_EQ(echo.Documents.size(), clean.Documents.size());
        for (int i = 0; i < clean.Documents.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(echo.Documents[i], clean.Documents[i])
                << QJsonDocument(echo.Documents[i]).toJson().toStdString() << QJsonDocument(clean.Documents[i]).toJson().toStdString();
        }
        ASSERT_EQ(echo.Frames.size(), clean.Frames.size());
        for (int i = 0; i < clean.Frames.size(); ++i) {
            // Where the two runs part, with the frames around it.
            qsizetype at = 0;
            // Finds the first index where the two frame lists differ. For example, with clean
            // [A,B,C] and echo [A,B,X,C], at is 2 and the message prints frames 0 to 4 of each.
            while (at < clean.Frames[i].size() && at < echo.Frames[i].size() && clean.Frames[i][at] == echo.Frames[i][at])
                ++at;
            EXPECT_TRUE(at == clean.Frames[i].size() && at == echo.Frames[i].size())
                << "operation " << i << " parts at frame " << at << " of " << clean.Frames[i].size() << "/"
                << echo.Frames[i].size() << "\nwithout echo: " << clean.Frames[i].mid(qMax<qsizetype>(0, at - 2), 5).join(' ').toStdString()
                << "\nwith echo:    " << echo.Frames[i].mid(qMax<qsizetype>(0, at - 2), 5).join(' ').toStdString();
        }
        // The support log says once that the echo was noticed, and only with it.
        for (int i = 0; i < clean.Logs.size(); ++i) {
            // Each of the echo pass's logs has the notice exactly once, and no clean log has any "
            // echo: " line.
            EXPECT_EQ(echo.Logs[i].count(QStringLiteral(" echo: every byte sent comes back")), 1) << echo.Logs[i].toStdString();
            EXPECT_EQ(clean.Logs[i].count(QStringLiteral(" echo: ")), 0);
        }
    }
}


// info run over an echoing adapter reports bus figures in "bus", and the support log closes with
// the same figures followed by the port closing.
TEST(Kpl27ctlLine, infoGivesTheBusHealthFiguresAndTheSupportLogEndsWithThem)
{
    QTemporaryDir dir;
    TSimProgram sim(QStringLiteral("pty"), dir.path(), {QStringLiteral("--echo")});
    const QString log = dir.filePath(QStringLiteral("support.log"));
    const TRun r = RunCtl(sim.Device, {QStringLiteral("--json"), QStringLiteral("--log"), log, QStringLiteral("info")});
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
    const QJsonObject bus = QJsonDocument::fromJson(r.Out.toUtf8()).object().value(QStringLiteral("bus")).toObject();
    // The model request and its reply's acknowledgement, the identity and
    // the access status and theirs; all but the last came back as echo
    // before the access status was answered.
    EXPECT_GE(bus.value(QStringLiteral("framesSent")).toInteger(), 6);
    // At least six frames in each direction, and at least 35 echoed bytes taken away.
    EXPECT_GE(bus.value(QStringLiteral("framesReceived")).toInteger(), 6);
    EXPECT_GE(bus.value(QStringLiteral("echoBytes")).toInteger(), 5 * 7);
    // toInteger(-1) makes a missing key fail the compare instead of passing as 0.
    for (const char *none : {"checksumFailures", "repeats", "collisions", "strayBytes"})
        EXPECT_EQ(bus.value(QLatin1String(none)).toInteger(-1), 0) << none;
    // lateAnswers must be present, but its value depends on timing, so only its presence is
    // checked.
    EXPECT_TRUE(bus.contains(QStringLiteral("lateAnswers")));
    EXPECT_GE(bus.value(QStringLiteral("probesAnswered")).toInteger(), 1);
    EXPECT_GE(bus.value(QStringLiteral("slowestAnswerMs")).toInteger(-1), 0);

    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // trimmed drops the trailing newline, so last() is the final log line and not an empty string.
    const QStringList lines = QString::fromUtf8(f.readAll()).trimmed().split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral(" port closed"))) << lines.last().toStdString();
    // \d+ stands for counts that vary with timing. The literal zeros are the counts that must stay
    // at zero even with the echo.
    EXPECT_TRUE(lines.at(lines.size() - 2).contains(
        QRegularExpression(QStringLiteral(" bus health since the port opened: \\d+ frames sent, \\d+ received, "
                                          "0 checksum failures, 0 repeats, \\d+ late answers, echo of \\d+ bytes taken "
                                          "away, 0 collisions; \\d+ link probes"))))
        << lines.at(lines.size() - 2).toStdString();
}

}  // namespace
