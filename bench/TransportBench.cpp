// Transport benchmarks against kpl27-sim:
//   idle   CPU time of the communication thread linked to an idle station
//          over 20 s, as a percentage of one core;
//   round  100 parameter reads (0x31) and 67 card-store frames (0xC1)
//          against a station paced at 9615 baud, as a ratio to the pure
//          wire time of the bytes exchanged (10 bits a byte);
//   latency a 1000-card backup (0xC0, then 67 x 0xC1) against a station paced
//          at 9615 baud whose every burst comes 0, 5 and 16 ms late (what a
//          device server or a USB adapter's latency timer adds), as a ratio
//          to the wire time.
// Prints one "name<TAB>value<TAB>unit" line per figure.

#include "BenchSupport.h"
#include "bus/RS485CommThreadUnit.h"
#include "commands/DeviceCmdUnit_Access.h"
#include "commands/DeviceCmdUnit_Param.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <thread>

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

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int idleSeconds = args.size() > 1 ? args[1].toInt() : 20;
    QTemporaryDir dir;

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
        TSim sim(dir.path(), {QStringLiteral("--pace"), QStringLiteral("9615"), QStringLiteral("--cards"),
                              QStringLiteral("1000"), QStringLiteral("--latency"), QString::number(latency)});
        TRS485CommThread thread;
        if (!LinkUp(thread, sim, "latency"))
            return 1;
        TakeLogLines();
        int failures = 0;
        const auto w0 = std::chrono::steady_clock::now();
        auto status = std::make_unique<TDeviceCmd_C0_S>();
        status->DoPacking();
        status->SetWantReturnData(true);
        failures += ExecuteCommand(*status).ReturnCmd ? 0 : 1;
        for (int i = 0; i < CardFrameCount; ++i) {
            TDeviceCmd_C1_S c;
            c.FrameNo = i;
            c.DoPacking();
            c.SetWantReturnData(true);
            c.SetTimeOutLen(10000);
            failures += ExecuteCommand(c).ReturnCmd ? 0 : 1;
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
        const qint64 bytes = LoggedBytes(TakeLogLines());
        const double wire = WireSeconds(bytes);
        std::printf("backup_1000_latency_%dms\t%.2f\tx wire time (%.2f s for %lld bytes, wire %.2f s, %d failed)\n",
                    latency, wall / wire, wall, (long long)bytes, wire, failures);
    }
    return 0;
}
