// SPDX-License-Identifier: GPL-3.0-or-later
#include "NetTestSupport.h"

#include "bus/BusTestSupport.h"
#include "link/CommandCache.h"
#include "commands/DeviceCmdUnit_Access.h"

#include <QFile>
#include <QStandardPaths>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kpl27 {

int FreeTcpPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
        && getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

namespace {
// The port is matched as four upper-case hex digits after a colon, as the kernel tables write it:
// 8080 gives ":1F90". The suffix match accepts any local address with that port, IPv4 or IPv6.
bool Listening(int port)
{
    // Lines "sl local_address rem_address st ...", the address as hex
    // IP:PORT, state 0A for LISTEN.
    const QString wanted = QStringLiteral(":%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile f(QString::fromLatin1(table));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : f.readAll().split('\n')) {
            // simplified() drops the leading spaces and column padding, so cols[1] is the local
            // address and cols[3] the state. The header and the empty last line fail the test
            // below.
            const QList<QByteArray> cols = line.simplified().split(' ');
            if (cols.size() > 3 && QString::fromLatin1(cols[1]).endsWith(wanted) && cols[3] == "0A")
                return true;
        }
    }
    return false;
}
}  // namespace

bool WaitForListening(int port, int ms)
{
    return WaitFor([port] { return Listening(port); }, ms);
}

TLoopbackServer::TLoopbackServer(TServe serve, int receiveBuffer)
{
    FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // Set before bind and listen so that the accepted connections inherit the small buffer.
    if (receiveBuffer > 0)
        setsockopt(FListen, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    // On failure no thread runs and FPort stays 0; the destructor still closes the descriptor.
    if (::bind(FListen, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(FListen, 8) != 0)
        return;
    getsockname(FListen, reinterpret_cast<sockaddr *>(&a), &len);
    FPort = ntohs(a.sin_port);
    // One connection is served at a time: another client waits in the backlog of 8 until Serve
    // returns and its socket is closed.
    FThread = std::thread([this, serve = std::move(serve)] {
        while (!FStop) {
            pollfd p{FListen, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            const int c = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            ++FAccepted;
            serve(c, FStop);
            ::close(c);
        }
    });
}

// FStop is set first so the loop and a running Serve can return. The listening socket is closed
// only after the join, so the thread never polls it once closed.
TLoopbackServer::~TLoopbackServer()
{
    FStop = true;
    if (FThread.joinable())
        FThread.join();
    if (FListen >= 0)
        ::close(FListen);
}

QString TLoopbackServer::Address(const char *scheme) const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1String(scheme)).arg(FPort);
}

void FloodClient(int fd, const std::atomic<bool> &stop, qint64 limit)
{
    // char(i) keeps the low byte, so the 64 KiB chunk is 0x00 to 0xFF repeated 256 times.
    QByteArray chunk(65536, '\0');
    for (int i = 0; i < chunk.size(); ++i)
        chunk[i] = char(i);
    qint64 sent = 0;
    // sent is checked before each send, so it can pass limit by less than one chunk: with full
    // sends and limit 100000 it stops at 131072.
    while (!stop && sent < limit) {
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, 20) <= 0)
            continue;
        // MSG_DONTWAIT keeps a full buffer from blocking past stop, and MSG_NOSIGNAL turns a
        // closed peer into an error instead of SIGPIPE. Only EAGAIN and EINTR are retried; any
        // other error returns without waiting.
        const ssize_t n = ::send(fd, chunk.constData(), size_t(chunk.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return;
        if (n > 0)
            sent += n;
    }
    IgnoreClient(fd, stop);
}

bool SendAll(int fd, const QByteArray &bytes)
{
    // A single send: a partial write is not retried and gives false.
    return ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
}

void IgnoreClient(int fd, const std::atomic<bool> &stop)
{
    (void)fd;
    while (!stop) {
        // poll ignores a negative descriptor, so this only sleeps 20 ms between checks of stop.
        pollfd p{-1, 0, 0};
        poll(&p, 1, 20);
    }
}

TSer2net::TSer2net(const QString &device, bool rfc2217) : FDevice(device), FRfc2217(rfc2217), FPort(FreeTcpPort()) {}

TSer2net::~TSer2net() { Stop(); }

QString TSer2net::Address() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(FRfc2217 ? QStringLiteral("rfc2217") : QStringLiteral("tcp")).arg(FPort);
}

bool TSer2net::Start()
{
    // PATH is searched first, then /usr/sbin and /sbin, which may not be on PATH.
    QString exe = QStandardPaths::findExecutable(QStringLiteral("ser2net"));
    if (exe.isEmpty())
        exe = QStandardPaths::findExecutable(QStringLiteral("ser2net"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    if (exe.isEmpty()) {
        FError = QStringLiteral("ser2net is not installed (tools/install-deps.sh installs it)");
        return false;
    }
    // The line as the station has it; "local" ignores the modem lines a
    // pseudo-terminal does not have.
    const QString config = FDir.filePath(QStringLiteral("ser2net.yaml"));
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly)) {
        FError = config + QStringLiteral(": cannot be written");
        return false;
    }
    f.write(QStringLiteral("%YAML 1.1\n---\nconnection: &kpl27\n"
                           "  accepter: %1tcp,127.0.0.1,%2\n"
                           "  connector: serialdev,%3,9600n81,local\n"
                           "  options:\n    kickolduser: true\n")
                .arg(FRfc2217 ? QStringLiteral("telnet(rfc2217),") : QString())
                .arg(FPort)
                .arg(FDevice)
                .toUtf8());
    f.close();
    FProc.setProcessChannelMode(QProcess::MergedChannels);
    // -n: in the foreground, so that its id is the one to stop; -u: no
    // UUCP lock files.
    FProc.start(exe, {QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-c"), config});
    if (!FProc.waitForStarted(5000)) {
        FError = QStringLiteral("ser2net did not start: %1").arg(FProc.errorString());
        return false;
    }
    // waitForStarted only shows a launch. A failure here includes ser2net's merged output in the
    // error and stops the process.
    if (!WaitForListening(FPort, 10000)) {
        FError = QStringLiteral("ser2net does not listen on port %1: %2")
                     .arg(FPort)
                     .arg(QString::fromLocal8Bit(FProc.readAll()));
        Stop();
        return false;
    }
    return true;
}

void TSer2net::Stop()
{
    // Returns at once when the process is not running, so Stop after a failed Start or a second
    // Stop does nothing.
    if (FProc.state() == QProcess::NotRunning)
        return;
    FProc.terminate();  // SIGTERM to its own process id
    if (!FProc.waitForFinished(5000)) {
        FProc.kill();
        FProc.waitForFinished(5000);
    }
}

QStringList BackupCards(int &failedAt, const std::function<void(int)> &beforeFrame)
{
    failedAt = -1;
    QStringList cards;
    TDeviceCmd_C0_S status;
    status.DoPacking();
    status.SetWantReturnData(true);
    const TCmdExecuteResult r0 = ExecuteCommand(status);
    // Anything but a 0xC0 reply object, a missing reply included, ends the read with failedAt 0.
    if (!dynamic_cast<TDeviceCmd_C0_R *>(r0.ReturnCmd.get())) {
        failedAt = 0;
        return cards;
    }
    for (int frame = 0; frame < CardFrameCount; ++frame) {
        // Runs before the frame's command is built, so a test can stop the server between two
        // frames.
        if (beforeFrame)
            beforeFrame(frame);
        TDeviceCmd_C1_S read;
        read.FrameNo = frame;
        read.DoPacking();
        read.SetWantReturnData(true);
        const TCmdExecuteResult r = ExecuteCommand(read);
        auto *reply = dynamic_cast<TDeviceCmd_C1_R *>(r.ReturnCmd.get());
        // A reply for another frame number also counts as a failure. failedAt is frame + 1: a
        // failure at frame 30 gives 31, and the cards of frames 0 to 29 are returned.
        if (!reply || reply->FrameNo() != frame) {
            failedAt = frame + 1;
            return cards;
        }
        for (int i = 0; i < reply->CardCount(); ++i)
            cards << reply->CardNos(i) + QLatin1Char('/') + reply->RoomNos(i);
    }
    return cards;
}

}  // namespace kpl27
