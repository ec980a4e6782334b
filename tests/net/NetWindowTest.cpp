// SPDX-License-Identifier: GPL-3.0-or-later
// The installer's window with a device server: the Com panel says why the
// network port is closed, the window links once the server is there, and
// the Com Setting dialog takes a typed address (and refuses a malformed
// one) and writes it to Config.xml.

#include "support/StationWindow.h"

#include "link/RS485CommThreadUnit.h"
#include "data/AppConfig.h"
#include "data/ShareDataUnit.h"
#include "shell/CommSettingFormUnit.h"
#include "shell/MainFormUnit.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kpl27;
using namespace kpl27::testing;

namespace {

// Works like FreeTcpPort but without its error checks. It yields a port nothing listens on, so the
// first test's address is refused until the station starts listening there.
int FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Writes a Config.xml with a single ComPort whose Device is the given path or address. A failed
// open is not checked.
void WriteConfig(const TStationWindow &w, const QString &device)
{
    QFile f(w.Dir.filePath(QStringLiteral("Config.xml")));
    f.open(QIODevice::WriteOnly);
    f.write(QStringLiteral("<Root><ComPort PortNum=\"1\" BaudRate=\"9615\" Device=\"%1\"/></Root>").arg(device).toUtf8());
}

TEST(NetWindow, theComPanelSaysWhyAndTheWindowLinksWhenTheDeviceServerIsThere)
{
    TStationWindow w(false, false);
    const QString address = QStringLiteral("rfc2217://127.0.0.1:%1").arg(FreePort());
    WriteConfig(w, address);
    w.Boxes->Answers = {TAnswer::No};
    w.Open();
    EXPECT_TRUE(WaitFor([&] { return w.Form->StatusPanel0->toolTip() == address + QStringLiteral(": connection refused"); }))
        << w.Form->StatusPanel0->toolTip().toStdString();
    EXPECT_FALSE(w.Form->DeviceLinked());
    // The station listens on the refused address only now. The window must link by itself within
    // 10 s, with no retry from the test.
    ASSERT_TRUE(w.Station.Listen(address)) << w.Station.ErrorText().toStdString();
    EXPECT_TRUE(WaitFor([&] { return w.Form->DeviceLinked(); }, 10000));
    EXPECT_EQ(w.Form->StatusPanel0->toolTip(), Msg(TMsg::ComConnected));
}

TEST(NetWindow, comSettingTakesATypedAddressAndRefusesAMalformedOne)
{
    TStationWindow w(false, false);
    // Port 0 lets the station pick one, which is read back with ListenPort.
    ASSERT_TRUE(w.Station.Listen(QStringLiteral("tcp://127.0.0.1:0")));
    // A device path that does not exist, so the window opens unlinked.
    WriteConfig(w, QStringLiteral("/dev/no-adapter-here"));
    w.Boxes->Answers = {TAnswer::No};
    w.Open();
    QString shownPath;
    bool stayedOpen = false;
    // Queued so it runs once MM_Setting_ComClick has opened the dialog and the event loop turns
    // inside it. The checks after that call read what the lambda recorded.
    QTimer::singleShot(0, [&] {
        auto *dlg = w.Form->findChild<TCommSettingForm *>();
        ASSERT_TRUE(dlg);
        // No port number: an error, and the dialog stays.
        dlg->Edit_ComPort->setEditText(QStringLiteral("tcp://127.0.0.1"));
        dlg->Btn_OK->click();
        stayedOpen = dlg->isVisible();
        // Surrounding spaces and an upper-case scheme must be accepted. The address written to
        // Config.xml is the trimmed, lower-case form.
        dlg->Edit_ComPort->setEditText(QStringLiteral(" TCP://127.0.0.1:%1 ").arg(w.Station.ListenPort()));
        shownPath = dlg->Label_Path->text();
        dlg->Btn_OK->click();
    });
    w.Form->MM_Setting_ComClick();
    EXPECT_TRUE(stayedOpen);
    // Exactly one error box is shown: the one from the address without a port.
    EXPECT_EQ(w.Boxes->Texts(QStringLiteral("error")),
              QStringList{QStringLiteral("tcp://127.0.0.1: the port number is missing (tcp://HOST:PORT or rfc2217://HOST:PORT)")});
    EXPECT_TRUE(shownPath.contains(QStringLiteral("raw TCP"))) << shownPath.toStdString();
    const QString address = QStringLiteral("tcp://127.0.0.1:%1").arg(w.Station.ListenPort());
    TAppConfig written;
    LoadConfigFile(w.Dir.filePath(QStringLiteral("Config.xml")), written);
    EXPECT_TRUE(written.HasComDevice);
    EXPECT_EQ(written.ComDevice, address);
    // The running communication thread has been switched to the new address.
    EXPECT_EQ(w.Form->CommThread()->DevicePath(), address);
    EXPECT_TRUE(WaitFor([&] { return w.Form->DeviceLinked(); }, 10000));
}

}  // namespace
