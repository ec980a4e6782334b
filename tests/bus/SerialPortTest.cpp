// SPDX-License-Identifier: GPL-3.0-or-later
// The serial port layer over a real pseudo-terminal: the test holds the
// master side and plays the adapter's far end.

#include "bus/RS485CommUnit.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

using namespace kpl27;

namespace {

struct TPty {
    int Master = -1;
    QString SlavePath;
    TPty()
    {
        Master = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(Master);
        unlockpt(Master);
        SlavePath = QString::fromLocal8Bit(ptsname(Master));
    }
    ~TPty() { CloseMaster(); }
    void CloseMaster()
    {
        if (Master >= 0)
            ::close(Master);
        Master = -1;
    }
    QByteArray ReadAll(int waitMs)
    {
        QByteArray out;
        pollfd p{Master, POLLIN, 0};
        while (poll(&p, 1, out.isEmpty() ? waitMs : 20) > 0 && (p.revents & POLLIN)) {
            char buf[256];
            const ssize_t n = ::read(Master, buf, sizeof buf);
            if (n <= 0)
                break;
            out.append(buf, int(n));
        }
        return out;
    }
};

}  // namespace

TEST(SerialPort, comPortNumberMapsToUsbAdapterFirstThenOnboardPort)
{
    struct Row {
        int port;
        bool usbExists;
        const char *expected;
    } rows[] = {{3, true, "/dev/ttyUSB2"}, {3, false, "/dev/ttyS2"}, {1, false, "/dev/ttyS0"}, {12, true, "/dev/ttyUSB11"}};
    for (const Row &r : rows) {
        static bool usb;
        usb = r.usbExists;
        EXPECT_EQ(ComPortDeviceName(r.port, [](const QString &p) { return usb && p.contains("USB"); }),
                  QString::fromLatin1(r.expected));
    }
    TMy485Comm port;
    port.SetComPort(3);
    port.SetDevicePath(QStringLiteral("/dev/serial/by-id/usb-adapter"));
    EXPECT_EQ(port.PortDeviceName(), QStringLiteral("/dev/serial/by-id/usb-adapter"));
}

TEST(SerialPort, opensRawAt9615AndMovesBytesBothWays)
{
    TPty pty;
    TMy485Comm port;
    port.SetDevicePath(pty.SlavePath);
    port.SetBaud(9615);
    ASSERT_TRUE(port.Open()) << port.LastError().toStdString();
    EXPECT_TRUE(port.Opened());
    EXPECT_FALSE(port.Open()) << "a second Open while open fails and keeps the port";
    EXPECT_TRUE(port.Opened());

    // Raw: 0x0A, 0x0D, 0x03 and 0x11 (XON) pass untouched, nothing is echoed.
    const QByteArray bytes("\x0A\x0D\x03\x11\x02\xFF\x00", 7);
    port.PutString(bytes);
    EXPECT_EQ(pty.ReadAll(500), bytes);
    ASSERT_EQ(::write(pty.Master, bytes.constData(), size_t(bytes.size())), bytes.size());
    ASSERT_TRUE(port.WaitChar(1000));
    EXPECT_EQ(port.ReadChar(), 0x0A);
    EXPECT_TRUE(port.WaitChar(1000));
    QByteArray rest;
    const quint32 t0 = GetTickCount32();
    while (rest.size() < 6 && TickElapsed(t0) < 2000)
        if (port.WaitChar(100))
            rest += port.ReadString();
    EXPECT_EQ(rest, bytes.mid(1));
    EXPECT_FALSE(port.CharReady());
}

TEST(SerialPort, waitCharGivesUpAtItsLimit)
{
    TPty pty;
    TMy485Comm port;
    port.SetDevicePath(pty.SlavePath);
    ASSERT_TRUE(port.Open());
    const quint32 t0 = GetTickCount32();
    EXPECT_FALSE(port.WaitChar(60));
    const quint32 took = TickElapsed(t0);
    EXPECT_GE(took, 59u);
    EXPECT_LT(took, 1000u);
}

TEST(SerialPort, closedPortReadsNothingAndWritesNothing)
{
    TMy485Comm port;
    EXPECT_FALSE(port.Opened());
    EXPECT_FALSE(port.CharReady());
    EXPECT_EQ(port.ReadChar(), 0);
    EXPECT_TRUE(port.ReadString().isEmpty());
    EXPECT_TRUE(port.PutString("\x0A"));
    port.Close();  // harmless twice
    EXPECT_FALSE(port.Opened());
}

TEST(SerialPort, missingDeviceFailsWithReason)
{
    QTemporaryDir dir;
    TMy485Comm port;
    port.SetDevicePath(dir.filePath(QStringLiteral("nothing-here")));
    EXPECT_FALSE(port.Open());
    EXPECT_FALSE(port.Opened());
    EXPECT_TRUE(port.LastError().contains(QStringLiteral("No such file"))) << port.LastError().toStdString();
}

TEST(SerialPort, aPortHeldByAnotherProgramIsRefusedAndSaysSo)
{
    // Opened by us first: the second open is refused (exclusive access, and
    // for the superuser, whom that does not bind, the lock).
    TPty pty;
    TMy485Comm first, second;
    first.SetDevicePath(pty.SlavePath);
    second.SetDevicePath(pty.SlavePath);
    ASSERT_TRUE(first.Open());
    EXPECT_FALSE(second.Open());
    EXPECT_FALSE(second.Opened());
    EXPECT_TRUE(second.LastError().contains(QStringLiteral("port is in use by another program")))
        << second.LastError().toStdString();
    first.Close();
    ASSERT_TRUE(second.Open()) << "the lock goes with the close";
    second.Close();

    // Opened first by a terminal program that locks the port but does not
    // ask for exclusive access.
    const int other = ::open(pty.SlavePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_FALSE(first.Open());
    EXPECT_TRUE(first.LastError().contains(QStringLiteral("port is in use by another program")))
        << first.LastError().toStdString();
    ::close(other);
    EXPECT_TRUE(first.Open()) << first.LastError().toStdString();
}

TEST(SerialPort, closingGivesUpExclusiveAccessWhereTheTerminalStaysOpen)
{
    // A pseudo-terminal's server keeps its end open: the terminal lives on
    // after the port closes, and so would a mark of exclusive access, which
    // keeps out every later open but the superuser's.
    TPty pty;
    const int server = ::open(pty.SlavePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    ASSERT_GE(server, 0);
    TMy485Comm port;
    port.SetDevicePath(pty.SlavePath);
    ASSERT_TRUE(port.Open());
    int exclusive = 0;
    ASSERT_EQ(ioctl(server, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    port.Close();
    ASSERT_EQ(ioctl(server, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    ::close(server);
}

TEST(SerialPort, unpluggedAdapterClosesThePortAndItReopensLater)
{
    auto pty = std::make_unique<TPty>();
    TMy485Comm port;
    port.SetDevicePath(pty->SlavePath);
    ASSERT_TRUE(port.Open());
    pty->CloseMaster();  // the adapter is gone
    EXPECT_FALSE(port.CharReady());
    EXPECT_FALSE(port.Opened());
    EXPECT_EQ(port.ReadChar(), 0);
    EXPECT_TRUE(port.PutString("\x0A"));

    // The baud rate set while closed applies at the next Open.
    TPty back;
    port.SetDevicePath(back.SlavePath);
    port.SetBaud(19200);
    ASSERT_TRUE(port.Open());
    port.PutString("\x0A");
    EXPECT_EQ(back.ReadAll(500), QByteArray("\x0A"));
}
