// SPDX-License-Identifier: GPL-3.0-or-later
// Transport benchmarks against kpl27-sim:
//   idle   CPU time of the communication thread linked to an idle station
//          over 20 s, as a percentage of one core;
//   round  100 parameter reads (0x31) and 67 card-store frames (0xC1)
//          against a station paced at 9615 baud, as a ratio to the pure
//          wire time of the bytes exchanged (10 bits a byte);
//   backup-load N [B] (run on its own: kpl27-bench backup-load 20 4)
//          N backups of a 1000-card store (0xC0, then 0xC1 frame by frame,
//          with the Access Control page's time-outs) against a station paced
//          at 9615 baud, while B busy-loop processes (two per core unless
//          given) keep every core busy; prints how many succeeded (the
//          target is all of them) and, on standard error, each backup and
//          the log of a failed one.
//   latency a 1000-card backup (0xC0, then 67 x 0xC1) against a station paced
//          at 9615 baud whose every burst comes 0, 5 and 16 ms late (what a
//          device server or a USB adapter's latency timer adds), as a ratio
//          to the wire time.
// Prints one "name<TAB>value<TAB>unit" line per figure.

#include "BenchSupport.h"
#include "link/RS485CommThreadUnit.h"
#include "commands/DeviceCmdUnit_Access.h"
#include "commands/DeviceCmdUnit_Param.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace kpl27;
using namespace kpl27::bench;

namespace {

// Starts the thread on the station's link and waits for the hand-over.
bool LinkUp(TRS485CommThread &thread, const TSim &sim, const char *what)
{
    thread.SetDevicePath(sim.Link);
    thread.Start();
    if (WaitUntil([&] { return thread.DeviceLinked() && !thread.DeviceType().isEmpty(); }, 10000))
        return true;
    std::fprintf(stderr, "%s: the station did not link\n", what);
    return false;
}

// One backup of the card store as the Access Control page makes it: the
// access status (0xC0), then the store frame by frame (0xC1) until every
// card is in. Returns the cards read, or -1 with why in what.
int BackupCards(QString &what)
{
    TDeviceCmd_C0_S status;
    status.DoPacking();
    status.SetWantReturnData(true);
    status.SetTimeOutLen(2000);
    TCmdExecuteResult r = ExecuteCommand(status);
    auto *st = dynamic_cast<TDeviceCmd_C0_R *>(r.ReturnCmd.get());
    if (!st) {
        what = QStringLiteral("access status: %1").arg(r.ExecuteTimeOut ? "time-out" : "no reply");
        return -1;
    }
    const int count = st->CardCount();
    int cards = 0;
    for (int frameNo = 0; cards < count && frameNo < 67; ++frameNo) {
        TDeviceCmd_C1_S cmd;
        cmd.FrameNo = frameNo;
        cmd.DoPacking();
        cmd.SetWantReturnData(true);
        cmd.SetTimeOutLen(10000);
        const quint32 t0 = GetTickCount32();
        r = ExecuteCommand(cmd);
        auto *frame = dynamic_cast<TDeviceCmd_C1_R *>(r.ReturnCmd.get());
        if (!frame) {
            what = QStringLiteral("frame %1 of the store: %2 after %3 ms")
                       .arg(frameNo)
                       .arg(r.ExecuteTimeOut ? "time-out" : "no reply")
                       .arg(TickElapsed(t0));
            return -1;
        }
        cards += frame->CardCount();
    }
    return cards;
}

// A 1000-card backup as BackupCards makes it, against a station paced at
// 9615 baud with the given further options: seconds (-1 when it did not
// link), bytes on the wire, and why it failed (empty when it did not).
struct TTimedBackup {
    double Seconds = -1;
    qint64 Bytes = 0;
    QString Failure;
};

TTimedBackup TimeBackup(const QString &dirPath, const QStringList &extra)
{
    TTimedBackup out;
    TSim sim(dirPath, QStringList{QStringLiteral("--pace"), QStringLiteral("9615"), QStringLiteral("--cards"),
                                  QStringLiteral("1000")} + extra);
    TRS485CommThread thread;
    if (!LinkUp(thread, sim, "backup"))
        return out;
    TakeLogLines();
    const auto w0 = std::chrono::steady_clock::now();
    const int cards = BackupCards(out.Failure);
    out.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    out.Bytes = LoggedBytes(TakeLogLines());
    if (cards != 1000 && out.Failure.isEmpty())
        out.Failure = QStringLiteral("%1 cards").arg(cards);
    return out;
}

// Keeps every core busy: one spinning child process per core, ended by
// their process ids.
struct TBusyCores {
    std::vector<pid_t> Pids;
    explicit TBusyCores(int n)
    {
        for (int i = 0; i < n; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                volatile unsigned long x = 0;
                for (;;)
                    x = x + 1;
            }
            if (pid > 0)
                Pids.push_back(pid);
        }
    }
    ~TBusyCores()
    {
        for (pid_t pid : Pids)
            kill(pid, SIGKILL);
        for (pid_t pid : Pids)
            waitpid(pid, nullptr, 0);
    }
};

// backup-load N [B]: N backups of 1000 cards against a station paced at
// 9615 baud while B busy-loop processes keep every core busy.
int RunBackupLoad(int backups, int loops, const QString &dirPath)
{
    const int cores = std::max(1, int(std::thread::hardware_concurrency()));
    if (loops <= 0)
        loops = 2 * cores;
    double load0[1] = {0};
    getloadavg(load0, 1);
    TSim sim(dirPath, {QStringLiteral("--pace"), QStringLiteral("9615"), QStringLiteral("--cards"),
                       QStringLiteral("1000")});
    TRS485CommThread thread;
    if (!LinkUp(thread, sim, "backup-load"))
        return 1;
    TBusyCores busy(loops);
    int succeeded = 0;
    const auto w0 = std::chrono::steady_clock::now();
    for (int i = 0; i < backups; ++i) {
        TakeLogLines();
        QString what;
        const auto b0 = std::chrono::steady_clock::now();
        const int cards = BackupCards(what);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - b0).count();
        if (cards == 1000) {
            ++succeeded;
            std::fprintf(stderr, "backup %d: ok, %.1f s\n", i + 1, took);
        } else {
            std::fprintf(stderr, "backup %d: FAILED (%s), %.1f s\n", i + 1,
                         qPrintable(what.isEmpty() ? QStringLiteral("%1 cards").arg(cards) : what), took);
            const QStringList log = TakeLogLines();
            for (qsizetype k = std::max<qsizetype>(0, log.size() - 40); k < log.size(); ++k)
                std::fprintf(stderr, "  %s\n", qPrintable(log[k]));
        }
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    double load1[1] = {0};
    getloadavg(load1, 1);
    std::printf("backup_under_load\t%d\tof %d backups of 1000 cards succeeded, %d busy-loop processes on %d cores "
                "(%.0f s; load average %.1f before, %.1f after)\n",
                succeeded, backups, loops, cores, wall, load0[0], load1[0]);
    return succeeded == backups ? 0 : 3;
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTemporaryDir dir;
    if (args.value(1) == QLatin1String("backup-load"))
        return RunBackupLoad(args.value(2, QStringLiteral("20")).toInt(), args.value(3).toInt(), dir.path());
    const int idleSeconds = args.size() > 1 ? args[1].toInt() : 20;

    {  // idle cost
        TSim sim(dir.path(), {});
        TRS485CommThread thread;
        if (!LinkUp(thread, sim, "idle"))
            return 1;
        const double c0 = CpuSeconds();
        const auto w0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
        const double cpu = CpuSeconds() - c0;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
        std::printf("idle_cpu\t%.3f\t%% of one core over %.0f s (target < 0.5)\n", 100.0 * cpu / wall, wall);
        TakeLogLines();
    }

    {  // round trip at the wire rate
        TSim sim(dir.path(), {QStringLiteral("--pace"), QStringLiteral("9615"), QStringLiteral("--cards"),
                              QStringLiteral("1000")});
        TRS485CommThread thread;
        if (!LinkUp(thread, sim, "round"))
            return 1;
        auto measure = [&](const char *name, int count, const std::function<std::unique_ptr<TBaseDeviceCmd>(int)> &make) {
            TakeLogLines();
            int failures = 0;
            const auto w0 = std::chrono::steady_clock::now();
            for (int i = 0; i < count; ++i) {
                auto cmd = make(i);
                failures += ExecuteCommand(*cmd).ReturnCmd ? 0 : 1;
            }
            const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
            const qint64 bytes = LoggedBytes(TakeLogLines());
            const double wire = bytes * 10.0 / 9615.0;
            std::printf("%s\t%.2f\tx wire time (%.2f s for %lld bytes, wire %.2f s, %d failed)\n", name,
                        wall / wire, wall, (long long)bytes, wire, failures);
        };
        measure("round_0x31_x100", 100, [](int) {
            auto c = std::make_unique<TDeviceCmd_31_S>();
            c->DoPacking();
            c->SetWantReturnData(true);
            return std::unique_ptr<TBaseDeviceCmd>(std::move(c));
        });
        measure("round_0xC1_x67", 67, [](int i) {
            auto c = std::make_unique<TDeviceCmd_C1_S>();
            c->FrameNo = i;
            c->DoPacking();
            c->SetWantReturnData(true);
            c->SetTimeOutLen(10000);
            return std::unique_ptr<TBaseDeviceCmd>(std::move(c));
        });
    }

    // A 1000-card backup with the station's answers held back.
    for (const int latency : {0, 5, 16}) {
        const TTimedBackup b = TimeBackup(dir.path(), {QStringLiteral("--latency"), QString::number(latency)});
        if (b.Seconds < 0)
            return 1;
        const double wire = WireSeconds(b.Bytes);
        std::printf("backup_1000_latency_%dms\t%.2f\tx wire time (%.2f s for %lld bytes, wire %.2f s%s)\n", latency,
                    b.Seconds / wire, b.Seconds, (long long)b.Bytes, wire,
                    qPrintable(b.Failure.isEmpty() ? QString() : QStringLiteral("; FAILED: ") + b.Failure));
    }

    // The same backup through an adapter that hands every byte sent back
    // (--echo): the echo is taken away as it comes, and the backup takes
    // the wire time it takes without it.
    const TTimedBackup clean = TimeBackup(dir.path(), {});
    const TTimedBackup echoed = TimeBackup(dir.path(), {QStringLiteral("--echo")});
    if (clean.Seconds < 0 || echoed.Seconds < 0)
        return 1;
    std::printf("backup_1000_echo\t%.3f\tx the echo-free run (%.2f s against %.2f s, %lld and %lld bytes%s; target <= "
                "1.03)\n",
                echoed.Seconds / clean.Seconds, echoed.Seconds, clean.Seconds, (long long)echoed.Bytes,
                (long long)clean.Bytes,
                qPrintable(echoed.Failure.isEmpty() && clean.Failure.isEmpty()
                               ? QString()
                               : QStringLiteral("; FAILED: %1 / %2").arg(echoed.Failure, clean.Failure)));
    return 0;
}
