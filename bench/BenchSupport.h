// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the benchmarks share: the simulated station as its own process (so
// that only the program's side is measured), CPU and memory of this
// process, and the bytes on the wire counted from the communication log.

#include "bus/BusFrame.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QEventLoop>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <sys/resource.h>
#include <thread>
#include <time.h>

namespace kpl27::bench {

inline double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Nanoseconds on a CPU of each thread of this process, by thread name and
// id (from the scheduler's own account, finer than the tick-based times).
inline QMap<QString, double> ThreadCpuNs()
{
    QMap<QString, double> ns;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        QFile sched(tasks.filePath(tid + QStringLiteral("/schedstat")));
        if (!comm.open(QIODevice::ReadOnly) || !sched.open(QIODevice::ReadOnly))
            continue;
        const QString name = QString::fromUtf8(comm.readAll()).trimmed() + QLatin1Char('/') + tid;
        // The third figure is how often the thread was put on a CPU.
        const QList<QByteArray> f = sched.readAll().split(' ');
        ns[name] = f.value(0).toDouble();
        ns[name + QStringLiteral(" runs")] = f.value(2).trimmed().toDouble();
    }
    return ns;
}

inline double MonotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Resident size of this process in KiB (VmRSS).
inline qint64 ResidentKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Runs the event loop until cond holds or ms pass.
inline bool WaitUntil(const std::function<bool()> &cond, int ms)
{
    const quint32 t0 = GetTickCount32();
    while (!cond()) {
        if (TickElapsed(t0) > quint32(ms))
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Runs the event loop for ms without doing anything else.
inline void RunEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// kpl27-sim on a link in dir; it prints the terminal's path once it serves.
struct TSim {
    QProcess Proc;
    QString Link;
    TSim(const QString &dir, const QStringList &extra)
    {
        Link = dir + QStringLiteral("/station");
        Proc.start(QStringLiteral(KPL27_SIM_PATH), QStringList{QStringLiteral("--link"), Link} + extra);
        Proc.waitForStarted();
        Proc.waitForReadyRead(5000);
    }
    ~TSim()
    {
        Proc.terminate();
        Proc.waitForFinished(5000);
    }
};

// kpl27-sim as a device server on a free port of 127.0.0.1 (scheme tcp or
// rfc2217); it prints the address it listens on.
struct TNetSim {
    QProcess Proc;
    QString Address;
    TNetSim(const QString &scheme, const QStringList &extra)
    {
        Proc.start(QStringLiteral(KPL27_SIM_PATH),
                   QStringList{QStringLiteral("--listen"), scheme + QStringLiteral("://127.0.0.1:0")} + extra);
        Proc.waitForStarted();
        while (!Proc.canReadLine() && Proc.waitForReadyRead(5000)) {
        }
        Address = QString::fromLatin1(Proc.readLine()).trimmed();
    }
    ~TNetSim()
    {
        Proc.terminate();
        Proc.waitForFinished(5000);
    }
};

// Bytes in the log lines "tick:   HEX".
inline qint64 LoggedBytes(const QStringList &lines)
{
    qint64 n = 0;
    for (const QString &l : lines)
        n += (l.size() - l.indexOf(QStringLiteral(":   ")) - 4) / 2;
    return n;
}

// Wire time of n bytes at baud, 10 bits a byte, in seconds.
inline double WireSeconds(qint64 bytes, int baud = 9615) { return double(bytes) * 10.0 / baud; }

}  // namespace kpl27::bench
