// SPDX-License-Identifier: GPL-3.0-or-later
#include "NetSocket.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kpl27::net {

namespace {
void SetOption(TSocket s, int level, int name, int value)
{
    // The result of setsockopt is not checked, and each option value is passed as an int.
    setsockopt(int(s), level, name, &value, sizeof value);
}
}  // namespace

int ResolveStream(const QByteArray &host, const QByteArray &service, bool numericOnly,
                  std::vector<QByteArray> &addrs)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICSERV needs the service to be digits. With numericOnly, AI_NUMERICHOST also rules
    // out name lookups, so a host name fails at once instead of asking a name server.
    hints.ai_flags = AI_NUMERICSERV | (numericOnly ? AI_NUMERICHOST : 0);
    addrinfo *list = nullptr;
    const int err = getaddrinfo(host.constData(), service.constData(), &hints, &list);
    // Each address is copied as raw sockaddr bytes that the other calls cast back. They are
    // appended to addrs, which is not cleared first. On an error the list stays null and nothing
    // is added.
    for (addrinfo *a = list; a; a = a->ai_next)
        addrs.emplace_back(reinterpret_cast<const char *>(a->ai_addr), int(a->ai_addrlen));
    if (list)
        freeaddrinfo(list);
    return err;
}

bool IsResolverTimeout(int error) { return error == EAI_AGAIN; }

TSocket OpenStream(const QByteArray &addr)
{
    const auto *sa = reinterpret_cast<const sockaddr *>(addr.constData());
    // Non-blocking, so connect returns EINPROGRESS instead of waiting. Close-on-exec is set in the
    // same call, with no gap.
    const int fd = ::socket(sa->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    return fd < 0 ? NoSocket : TSocket(fd);
}

bool StartConnect(TSocket s, const QByteArray &addr)
{
    const auto *sa = reinterpret_cast<const sockaddr *>(addr.constData());
    // True when connected at once or still under way. On false, errno keeps connect's reason for
    // the caller.
    return ::connect(int(s), sa, socklen_t(addr.size())) == 0 || errno == EINPROGRESS;
}

int ConnectProgress(TSocket s, int &error)
{
    pollfd p{int(s), POLLOUT, 0};
    // With a zero timeout this only looks: 0 means the connection is still under way, or poll
    // failed.
    if (poll(&p, 1, 0) <= 0)
        return 0;
    int err = 0;
    socklen_t len = sizeof err;
    // SO_ERROR gives the result of the pending connect. If reading it fails, that call's errno is
    // reported instead.
    if (getsockopt(int(s), SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        err = errno;
    error = err;
    return err == 0 ? 1 : -1;
}

void SetStreamOptions(TSocket s)
{
    SetOption(s, IPPROTO_TCP, TCP_NODELAY, 1);
    // Unanswered data fails the connection after 10 s, an idle one is
    // asked after 10 s.
    SetOption(s, IPPROTO_TCP, TCP_USER_TIMEOUT, 10000);
    SetOption(s, SOL_SOCKET, SO_KEEPALIVE, 1);
    // After 10 s without traffic a probe goes out, then one every 5 s. Three unanswered probes
    // drop the connection, about 10 + 3 × 5 = 25 s after the last traffic.
    SetOption(s, IPPROTO_TCP, TCP_KEEPIDLE, 10);
    SetOption(s, IPPROTO_TCP, TCP_KEEPINTVL, 5);
    SetOption(s, IPPROTO_TCP, TCP_KEEPCNT, 3);
}

void CloseSocket(TSocket s)
{
    if (s != NoSocket)
        ::close(int(s));
}

std::int64_t Receive(TSocket s, char *buffer, std::int64_t size, bool peek)
{
    // MSG_DONTWAIT never blocks. With nothing waiting it returns -1 with EAGAIN, 0 means the peer
    // closed, and with peek the bytes stay queued.
    return ::recv(int(s), buffer, size_t(size), MSG_DONTWAIT | (peek ? MSG_PEEK : 0));
}

std::int64_t Send(TSocket s, const char *data, std::int64_t size)
{
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE signal.
    return ::send(int(s), data, size_t(size), MSG_NOSIGNAL);
}

bool WaitWritable(TSocket s, int ms)
{
    pollfd p{int(s), POLLOUT, 0};
    // True on any reported event, a hang-up or error included. False on timeout or poll failure.
    return poll(&p, 1, ms) > 0;
}

TSocket ListenStream(const QByteArray &addr, int backlog)
{
    const auto *sa = reinterpret_cast<const sockaddr *>(addr.constData());
    const int fd = ::socket(sa->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return NoSocket;
    // Lets the port be bound again while an earlier connection on it is still in TIME_WAIT.
    SetOption(fd, SOL_SOCKET, SO_REUSEADDR, 1);
    if (::bind(fd, sa, socklen_t(addr.size())) != 0 || ::listen(fd, backlog) != 0) {
        // errno is saved around close so that the caller sees the bind or listen error.
        const int err = errno;
        ::close(fd);
        errno = err;
        return NoSocket;
    }
    return TSocket(fd);
}

int LocalPort(TSocket s)
{
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    if (getsockname(int(s), reinterpret_cast<sockaddr *>(&bound), &len) != 0)
        return 0;
    // The port field's place depends on the address family; ntohs turns it from network byte order
    // into a host number.
    return ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port
                                             : reinterpret_cast<sockaddr_in *>(&bound)->sin_port);
}

TSocket AcceptStream(TSocket listening, int ms)
{
    pollfd p{int(listening), POLLIN, 0};
    // A timeout or poll failure gives NoSocket. The accepted socket gets non-blocking and
    // close-on-exec atomically.
    if (poll(&p, 1, ms) <= 0)
        return NoSocket;
    const int c = accept4(int(listening), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (c < 0)
        return NoSocket;
    SetOption(c, IPPROTO_TCP, TCP_NODELAY, 1);
    return TSocket(c);
}

int WaitReadable(TSocket s, int ms)
{
    pollfd p{int(s), POLLIN, 0};
    if (poll(&p, 1, ms) <= 0)
        return 0;
    if (p.revents & POLLIN)
        return 1;
    // Returns 1 when readable (end of stream included), -1 when only a hang-up, error or invalid
    // descriptor is reported, and 0 otherwise.
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) ? -1 : 0;
}

QString ErrorWords(int error)
{
    switch (error) {
    case ECONNREFUSED:
        return QStringLiteral("connection refused");
    case ETIMEDOUT:
        return QStringLiteral("timed out");
    case ECONNRESET:
    case EPIPE:
        return QStringLiteral("connection lost");
    default:
        // Other codes get the C library's text for the current locale.
        return QString::fromLocal8Bit(strerror(error));
    }
}

int RoundTripMs(TSocket s)
{
    tcp_info info{};
    socklen_t len = sizeof info;
    if (getsockopt(int(s), IPPROTO_TCP, TCP_INFO, &info, &len) != 0)
        return -1;
    // tcpi_rtt and tcpi_rttvar are microseconds; the sum rtt + 2 × var is rounded up to whole ms.
    // For example, rtt 1500 and var 400 give (1500 + 800 + 999) / 1000 = 3 ms.
    return int((qint64(info.tcpi_rtt) + 2 * qint64(info.tcpi_rttvar) + 999) / 1000);
}

}  // namespace kpl27::net
