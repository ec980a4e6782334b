// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TMy485Comm: one serial port (the USB-RS485 adapter), 8N1 raw, any baud
// rate. Opened exclusively; closes itself when the driver reports a device
// I/O error (adapter pulled out, pseudo-terminal closed by its master).

#include "BusPort.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

namespace kpl27 {

class TMy485Comm : public TBusPort {
public:
    TMy485Comm();
    ~TMy485Comm() override;
    TMy485Comm(const TMy485Comm &) = delete;
    TMy485Comm &operator=(const TMy485Comm &) = delete;

    // Opens and configures the port; false when it is already open or cannot
    // be opened (LastError then says why).
    bool Open() override;
    void Close() override;

    bool CharReady() override;
    // One byte; 0 when the port is closed or no byte came.
    quint8 ReadChar() override;
    // Blocks in poll() up to ms for a byte; a hang-up closes the port.
    // While wakeable, returns false early when Wake was called meanwhile;
    // otherwise a wake-up stays pending for the next wakeable wait.
    bool WaitChar(int ms) override;
    // Only the idle wait for incoming frames may be cut short: a wait for a
    // probe answer or an acknowledgement always runs its full time.
    void SetWakeable(bool v) override { FWakeable = v; }
    // Ends a WaitChar in progress (or the next one) at once. Any thread.
    void Wake() override;
    // Sleeps up to ms, less when Wake is called meanwhile; a wake-up that
    // ends the rest also ends the next WaitChar at once.
    void Rest(int ms) override;
    // Everything waiting, empty when nothing waits or the port is closed.
    QByteArray ReadString();
    // Writes all bytes (waiting for room when the driver's queue is full);
    // does nothing on a closed port. Always true: callers do not look.
    bool PutString(const QByteArray &aStr) override;

    bool Opened() const override { return FOpened; }
    int ComPort() const { return FComPort; }
    void SetComPort(int v) override { FComPort = v; }
    quint32 Baud() const { return FBaud; }
    void SetBaud(quint32 v) override { FBaud = v; }
    // An explicit device path; when not empty it wins over ComPort.
    const QString &DevicePath() const { return FDevicePath; }
    void SetDevicePath(const QString &v) override { FDevicePath = v; }

    // The path Open will use: DevicePath, else COMn as /dev/ttyUSB(n-1) when
    // that exists, else /dev/ttyS(n-1).
    QString PortDeviceName() const;
    // Why the last Open failed ("Permission denied ..."), empty after success.
    const QString &LastError() const override { return FLastError; }
    QString OpenNote() const override { return FOpenNote; }

private:
    bool CheckDeviceError();  // closes the port on a hang-up or an I/O error
    void CloseOnDeviceError();

#ifdef _WIN32
    // The port HANDLE (opened for overlapped I/O), and the waits on it.
    struct TWinWait;
    // Takes the byte of the pending wait-for-a-byte read when it is done;
    // with cancel, ends it first when it is not. False when the port closed.
    bool CollectPendingByte(bool cancel);
    qintptr FCom = -1;
    std::unique_ptr<TWinWait> FWait;
#else
    int FCom = -1;  // the device's file descriptor
    int FWakeFd = -1;  // an eventfd that Wake signals
#endif
    bool FWoken = false;  // Rest took a wake-up that WaitChar has not seen
    bool FWakeable = false;
    bool FOpened = false;
    int FComPort = 1;
    quint32 FBaud = 9615;
    QString FDevicePath;
    QString FLastError;
    QString FOpenNote;
};

// Mapping of a port number to a Linux device, given which devices exist.
QString ComPortDeviceName(int comPort, bool (*exists)(const QString &) = nullptr);

// Implemented apart from <termios.h> because <asm/termbits.h> clashes with it.
// Sets an arbitrary input and output rate with termios2/BOTHER; returns errno
// or 0.
int SetCustomBaudRate(int fd, quint32 baud);
// Reads the output rate back (0 when it cannot be read).
quint32 GetCustomBaudRate(int fd);
// Asks the driver to hand on received bytes at once (ASYNC_LOW_LATENCY);
// returns errno or 0. Drivers without the setting refuse it, harmlessly.
int SetLowLatency(int fd);

}  // namespace kpl27
