// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// kpl27-sim as a program of its own (KPL27_SIM_PATH, given by the test's
// target), for tests that run kpl27ctl against it: on a pseudo-terminal link
// in dir ("pty"), or as a device server on a free port ("tcp"). Device is
// what kpl27ctl opens. Stopped when it goes.

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace kpl27::testing {

// The programs' environment: the sanitizer's leak report is the tests' own
// business, not that of every program they start.
inline QProcessEnvironment ProgramEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    return env;
}

struct TSimProgram {
    QProcess Proc;
    QString Device;
    TSimProgram(const QString &how, const QString &dir, const QStringList &extra)
    {
        Proc.setProcessEnvironment(ProgramEnvironment());
        const QStringList where = how == QLatin1String("pty")
            ? QStringList{QStringLiteral("--link"), dir + QStringLiteral("/station")}
            : QStringList{QStringLiteral("--listen"), QStringLiteral("tcp://127.0.0.1:0")};
        Proc.start(QStringLiteral(KPL27_SIM_PATH), where + extra);
        EXPECT_TRUE(Proc.waitForStarted(5000));
        QElapsedTimer t;
        t.start();
        while (!Proc.canReadLine() && Proc.state() == QProcess::Running && t.elapsed() < 10000)
            Proc.waitForReadyRead(100);
        const QString printed = QString::fromLocal8Bit(Proc.readLine()).trimmed();
        Device = how == QLatin1String("pty") ? dir + QStringLiteral("/station") : printed;
        EXPECT_FALSE(printed.isEmpty()) << Proc.readAllStandardError().toStdString();
    }
    ~TSimProgram()
    {
        Proc.terminate();
        Proc.waitForFinished(5000);
    }
    TSimProgram(const TSimProgram &) = delete;
    TSimProgram &operator=(const TSimProgram &) = delete;
};

}  // namespace kpl27::testing
