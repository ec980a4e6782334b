#pragma once
// Shared by the network port tests: free TCP ports on 127.0.0.1, waiting
// for one to listen, ser2net run as a real device server in front of a
// simulated station's pseudo-terminal, and a whole card-store backup.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace kpl27 {

class TRS485CommThread;

// A TCP port on 127.0.0.1 that nothing listens on right now.
int FreeTcpPort();
// True once something listens on 127.0.0.1:port (read from the kernel's
// socket table, so the check opens no connection), within ms.
bool WaitForListening(int port, int ms);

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
