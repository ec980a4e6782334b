// SPDX-License-Identifier: GPL-3.0-or-later
#include "BusTestSupport.h"

#include <QCoreApplication>
#include <QObject>

#include <thread>

namespace kpl27 {

namespace {
QCoreApplication &App()
{
    // QCoreApplication keeps references to argc and argv, so both are static and outlive it.
    static int argc = 1;
    static char name[] = "bus_tests";
    static char *argv[] = {name, nullptr};
    // A running application instance is reused; otherwise one is created once and kept for the
    // rest of the tests.
    static QCoreApplication *app = QCoreApplication::instance()
        ? QCoreApplication::instance()
        : new QCoreApplication(argc, argv);
    return *app;
}
}  // namespace

bool WaitFor(const std::function<bool()> &cond, int timeoutMs)
{
    // Makes sure an application exists before events are processed.
    App();
    const quint32 start = GetTickCount32();
    while (!cond()) {
        // At timeout the condition is checked once more, so a condition met during the last wait
        // still counts as success.
        if (TickElapsed(start) > quint32(timeoutMs))
            return cond();
        // Events are processed for up to 5 ms, then the loop sleeps 2 ms, so queued signals from
        // the communication thread get delivered.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::vector<TLogLine> ParseLog(const QStringList &lines)
{
    std::vector<TLogLine> out;
    for (const QString &l : lines) {
        // Each line reads as a number, then the four-character separator ":   ", then the hex
        // text.
        const int colon = l.indexOf(QStringLiteral(":   "));
        out.push_back({l.left(colon).toUInt(), l.mid(colon + 4)});
    }
    return out;
}

QStringList HexOf(const std::vector<TLogLine> &lines)
{
    QStringList out;
    for (const TLogLine &l : lines)
        out << l.Hex;
    return out;
}

TStationRig::TStationRig()
{
    Link = Dir.filePath(QStringLiteral("station"));
    // Pending log lines and trace items are drained before the station starts, so each test begins
    // without leftovers from earlier tests.
    TakeLogLines();
    ClearTraceItems();
    Station.Start(Link);
}

TStationRig::~TStationRig()
{
    // The communication thread is destroyed before the station it talks to is stopped.
    Thread.reset();
    Station.Stop();
    ClearTraceItems();
}

void TStationRig::StartThread()
{
    Thread = std::make_unique<TRS485CommThread>();
    Thread->SetDevicePath(Link);
    Thread->SetBaud(9615);
    App();
    if (!MainWindow)
        MainWindow = std::make_unique<QObject>();
    // The Modal of each new-device reply is appended to Models; LinkUp waits for at least one.
    Thread->SetNewDeviceReceiver(MainWindow.get(), [this](std::unique_ptr<TDeviceCmd_37_R> r) {
        Models.push_back(r->Modal());
    });
    Thread->Start();
}

bool TStationRig::LinkUp()
{
    if (!Thread)
        StartThread();
    // The station has the acknowledgement of its model reply too, so that a
    // test counting acknowledgements starts from a settled count.
    return WaitFor([&] { return Thread->DeviceLinked() && !Models.empty() && Station.FramesReceived(0xB1) > 0; },
                   5000);
}

const QStringList &TStationRig::TakeLog()
{
    // New lines are appended to Log, so each call returns everything taken so far, not just the
    // latest lines.
    Log += TakeLogLines();
    return Log;
}

}  // namespace kpl27
