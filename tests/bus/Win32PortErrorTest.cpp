// SPDX-License-Identifier: GPL-3.0-or-later
// What the Windows serial port says when Windows refuses a port. Windows
// opens a COM port for one program at a time and refuses any other with
// ERROR_ACCESS_DENIED; wine shares ports, so the words are checked here
// from the error codes, and a missing port end to end. The network port's
// words for Winsock's errors likewise.

#include "bus/NetSocket.h"
#include "bus/RS485CommUnit.h"
#include "bus/RS485CommUnit_Win32.h"
#include "bus/Win32SystemText.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <winsock2.h>
#include <windows.h>

using namespace kpl27;

TEST(Win32PortError, refusalsNameThePortAndWhy)
{
    const QString port = QStringLiteral("\\\\.\\COM3");
    struct Row {
        DWORD error;
        const char *expected;
    } rows[] = {
        {ERROR_ACCESS_DENIED, "\\\\.\\COM3: port is in use by another program"},
        {ERROR_SHARING_VIOLATION, "\\\\.\\COM3: port is in use by another program"},
        {ERROR_FILE_NOT_FOUND, "\\\\.\\COM3: no such port (is the adapter plugged in?"},
        {ERROR_PATH_NOT_FOUND, "\\\\.\\COM3: no such port (is the adapter plugged in?"},
        {ERROR_DEVICE_NOT_CONNECTED, "\\\\.\\COM3: the adapter does not answer"},
    };
    for (const Row &r : rows)
        EXPECT_TRUE(Win32PortErrorText(r.error, port).startsWith(QString::fromLatin1(r.expected)))
            << r.error << ": " << Win32PortErrorText(r.error, port).toStdString();
}

TEST(Win32PortError, otherErrorsCarryTheSystemTextAndTheNumber)
{
    const QString text = Win32PortErrorText(ERROR_NOT_READY, QStringLiteral("\\\\.\\COM7"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("\\\\.\\COM7: "))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral(" (error 21)"))) << text.toStdString();
    EXPECT_GT(text.size(), QStringLiteral("\\\\.\\COM7:  (error 21)").size()) << text.toStdString();
}

TEST(Win32SerialPort, anyPortNumberOpensByItsDeviceNameAndAMissingOneSaysSo)
{
    TMy485Comm port;
    port.SetComPort(201);
    EXPECT_EQ(port.PortDeviceName(), QStringLiteral("\\\\.\\COM201"));
    port.SetDevicePath(QStringLiteral("com15"));  // as typed in Com Setting
    EXPECT_EQ(port.PortDeviceName(), QStringLiteral("\\\\.\\COM15"));
    port.SetDevicePath(QString());
    EXPECT_FALSE(port.Open());
    EXPECT_FALSE(port.Opened());
    EXPECT_TRUE(port.LastError().startsWith(QStringLiteral("\\\\.\\COM201: no such port"))) << port.LastError().toStdString();
    port.SetComPort(256);  // past a byte
    EXPECT_EQ(port.PortDeviceName(), QStringLiteral("\\\\.\\COM256"));
}

// The network port keeps Winsock's failures as POSIX codes; their words are
// Windows' words for the Winsock code, not for a system error of the same
// number (24, EMFILE, is "the command length is incorrect" there).
TEST(Win32NetErrorWords, posixCodesReadAsTheWinsockErrorTheyStandFor)
{
    struct Row {
        int posix;
        DWORD wsa;
    } rows[] = {{EMFILE, WSAEMFILE}, {ENOBUFS, WSAENOBUFS}, {EAFNOSUPPORT, WSAEAFNOSUPPORT}, {EINPROGRESS, WSAEINPROGRESS},
                {EWOULDBLOCK, WSAEWOULDBLOCK}};
    for (const Row &r : rows) {
        const QString words = net::ErrorWords(r.posix);
        EXPECT_EQ(words, Win32SystemText(r.wsa)) << r.posix;
        EXPECT_NE(words, Win32SystemText(DWORD(r.posix))) << r.posix << ": " << words.toStdString();
    }
    // A Winsock code the port keeps as it is, and one of the C library's own.
    EXPECT_EQ(net::ErrorWords(WSAEADDRINUSE), Win32SystemText(WSAEADDRINUSE));
    EXPECT_EQ(net::ErrorWords(ENOMEM), QString::fromLocal8Bit(std::strerror(ENOMEM)));
    EXPECT_EQ(net::ErrorWords(ECONNREFUSED), QStringLiteral("connection refused"));
}
