// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shared by the network port tests: free TCP ports on 127.0.0.1, waiting
// for one to listen, ser2net run as a real device server in front of a
// simulated station's pseudo-terminal, and a whole card-store backup.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <thread>

namespace kpl27 {

class TRS485CommThread;

// A TCP port on 127.0.0.1 that nothing listens on right now.
int FreeTcpPort();
// True once something listens on 127.0.0.1:port (read from the kernel's
// socket table, so the check opens no connection), within ms.
bool WaitForListening(int port, int ms);

// A device server that misbehaves, on 127.0.0.1: every connection it
// accepts is handed to Serve on the server's own thread, and closed when
// Serve returns. Serve should return soon once stop is set.
class TLoopbackServer {
public:
    using TServe = std::function<void(int fd, const std::atomic<bool> &stop)>;
    // receiveBuffer > 0 makes the accepted sockets' receive buffer that small.
    explicit TLoopbackServer(TServe serve, int receiveBuffer = 0);
    ~TLoopbackServer();
    TLoopbackServer(const TLoopbackServer &) = delete;
    TLoopbackServer &operator=(const TLoopbackServer &) = delete;
    // scheme://127.0.0.1:PORT
    QString Address(const char *scheme) const;
    int Accepted() const { return FAccepted.load(); }

private:
    int FListen = -1;
    int FPort = 0;
    std::atomic<bool> FStop{false};
    std::atomic<int> FAccepted{0};
    std::thread FThread;
};

// Sends bytes until stop, the client goes, or limit bytes are out; the
// bytes count up from 0 (0xFF among them).
void FloodClient(int fd, const std::atomic<bool> &stop, qint64 limit);
// Writes bytes to the client (false when they could not all go).
bool SendAll(int fd, const QByteArray &bytes);
// Waits until stop, reading nothing.
void IgnoreClient(int fd, const std::atomic<bool> &stop);

// ser2net bridging a terminal to 127.0.0.1:port, raw or RFC 2217.
class TSer2net {
public:
    TSer2net(const QString &device, bool rfc2217);
    ~TSer2net();
    // Starts it and waits until it listens; false with Error() when it cannot.
    bool Start();
    // Stops it by its process id and waits for it to end.
    void Stop();
    int Port() const { return FPort; }
    QString Address() const;
    const QString &Error() const { return FError; }

private:
    QTemporaryDir FDir;
    QString FDevice;
    bool FRfc2217;
    int FPort;
    QProcess FProc;
    QString FError;
};

// Reads the station's whole card store the way Backup does (0xC0, then the
// 67 frames of 0xC1) and returns the cards as "cardNo/userCode"; stops at
// the first command that fails and says which in failedAt (-1: none;
// 0: 0xC0, k: frame k - 1). beforeFrame runs before each 0xC1.
QStringList BackupCards(int &failedAt, const std::function<void(int)> &beforeFrame = {});

}  // namespace kpl27
