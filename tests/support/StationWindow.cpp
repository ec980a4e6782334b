// SPDX-License-Identifier: GPL-3.0-or-later
#include "StationWindow.h"

#include "link/RS485CommThreadUnit.h"
#include "data/AppConfig.h"
#include "data/ShareDataUnit.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QThread>

#include <gtest/gtest.h>

namespace kpl27::testing {

// Polls pred, letting queued events run for up to 20 ms on each pass and then sleeping 5 ms so the
// loop does not spin.
bool WaitFor(const std::function<bool()> &pred, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        // Past the deadline, pred is checked once more, so a condition met during the last pass
        // still counts as success.
        if (t.elapsed() > ms)
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// Always runs for the full ms, even when nothing is queued.
void Settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

TStationWindow::TStationWindow(bool writeConfig, bool startStation)
{
    // Shared program state is reset before the temporary folder becomes the program's folder, so
    // nothing from an earlier test carries over.
    ResetMessages();
    AppConfig() = TAppConfig{};
    SetAppPath(Dir.path() + QLatin1Char('/'));
    SetUserConfigPath(UserConfigDir());  // never the tester's own settings
    LinkPath = Dir.filePath(QStringLiteral("station"));
    // The service takes ownership of the scripted boxes; Boxes stays a plain pointer to them, and
    // FPrevious keeps the service it replaced so the destructor can put it back.
    auto boxes = std::make_unique<TScriptedBoxes>();
    Boxes = boxes.get();
    FPrevious = SetMessageService(std::move(boxes));
    // A station that fails to start is reported as a non-fatal failure, and construction goes on.
    if (startStation && !Station.Start(LinkPath))
        ADD_FAILURE() << "simulator: " << Station.ErrorText().toStdString();
    if (writeConfig) {
        QFile f(Dir.filePath(QStringLiteral("Config.xml")));
        // Config.xml is written only after LinkPath is set, because its Device attribute names the
        // station's link.
        f.open(QIODevice::WriteOnly);
        f.write(QStringLiteral("<?xml version=\"1.0\"?>\n<Root>\n  <ComPort PortNum=\"1\" BaudRate=\"9615\" Device=\"%1\"/>\n</Root>\n")
                    .arg(LinkPath)
                    .toUtf8());
    }
}

TStationWindow::~TStationWindow()
{
    // The window goes first, so it is gone before the station stops and before the earlier message
    // service returns.
    Form.reset();
    Station.Stop();
    SetMessageService(std::move(FPrevious));
    AppConfig() = TAppConfig{};
    SetUserConfigPath(QString());
}

QString TStationWindow::UserConfigDir() const
{
    // Ends in a slash, which marks it as a folder path.
    return Dir.filePath(QStringLiteral("user-config/"));
}

TMainForm &TStationWindow::Open()
{
    // Replaces any window opened earlier.
    Form = std::make_unique<TMainForm>();
    Form->show();
    return *Form;
}

TMainForm &TStationWindow::OpenLinked()
{
    // Three waits run in order, each for up to 8 s; a failed wait only records a failure, and the
    // window is returned regardless.
    Open();
    EXPECT_TRUE(WaitFor([this] { return Form->DeviceLinked(); }, 8000)) << "station never linked";
    // The new-device handling reads the identity and the access status.
    EXPECT_TRUE(WaitFor([this] { return Frame().Label_AccessControl->text() != Msg(TMsg::Unknown); }, 8000));
    // The device actions follow the link once the window has shown it.
    EXPECT_TRUE(WaitFor([this] { return !Frame().Label_DevLink->isHidden(); }, 8000));
    return *Form;
}

}  // namespace kpl27::testing
