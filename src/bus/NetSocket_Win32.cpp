// SPDX-License-Identifier: GPL-3.0-or-later
// SIO_TCP_INFO's TCP_INFO_v0 is declared from Windows 10 1703 on; older
// systems refuse the call, and the port falls back as when it is unknown.
#undef NTDDI_VERSION
#define NTDDI_VERSION 0x0A000003

#include "NetSocket.h"
#include "Win32SystemText.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

// Older MinGW-w64 headers lack it (ws2ipdef.h).
#ifndef TCP_MAXRT
#define TCP_MAXRT 5
#endif

namespace kpl27::net {

namespace {

// Winsock is started once, before the first socket, and stays.
void EnsureWinsock()
{
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}

SOCKET S(TSocket s) { return SOCKET(s); }

// Winsock's errors and the POSIX codes the port reads them as; several
// Winsock codes share one POSIX code, the first of them standing for it.
struct TErrorPair {
    int Wsa;
    int Posix;
};
constexpr TErrorPair ErrorPairs[] = {
    {WSAEWOULDBLOCK, EWOULDBLOCK},     {WSAEINPROGRESS, EINPROGRESS},   {WSAEALREADY, EINPROGRESS},
    {WSAEINTR, EINTR},                 {WSAECONNREFUSED, ECONNREFUSED}, {WSAETIMEDOUT, ETIMEDOUT},
    {WSAECONNRESET, ECONNRESET},       {WSAECONNABORTED, ECONNRESET},   {WSAENETRESET, ECONNRESET},
    {WSAESHUTDOWN, EPIPE},             {WSAENOTCONN, EPIPE},            {WSAENETUNREACH, ENETUNREACH},
    {WSAENETDOWN, ENETUNREACH},        {WSAEHOSTUNREACH, EHOSTUNREACH}, {WSAEHOSTDOWN, EHOSTUNREACH},
    {WSAEADDRNOTAVAIL, EADDRNOTAVAIL}, {WSAEAFNOSUPPORT, EAFNOSUPPORT}, {WSAEMFILE, EMFILE},
    {WSAENOBUFS, ENOBUFS},
};

// Winsock's error of the last call as the POSIX code the port reads;
// codes without one stay as they are (10000 and above).
int PosixError(int wsa)
{
    for (const TErrorPair &p : ErrorPairs)
        if (p.Wsa == wsa)
            return p.Posix;
    return wsa;
}

// Back: the Winsock code a POSIX code stands for (a Winsock code stays as
// it is), 0 for a code of the C library's own.
int WsaError(int error)
{
    if (error >= WSABASEERR)
        return error;
    for (const TErrorPair &p : ErrorPairs)
        if (p.Posix == error)
            return p.Wsa;
    return 0;
}

void SetErrno() { errno = PosixError(WSAGetLastError()); }

void SetOption(TSocket s, int level, int name, DWORD value)
{
    setsockopt(S(s), level, name, reinterpret_cast<const char *>(&value), sizeof value);
}

}  // namespace

int ResolveStream(const QByteArray &host, const QByteArray &service, bool numericOnly,
                  std::vector<QByteArray> &addrs)
{
    EnsureWinsock();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | (numericOnly ? AI_NUMERICHOST : 0);
    addrinfo *list = nullptr;
    const int err = getaddrinfo(host.constData(), service.constData(), &hints, &list);
    for (addrinfo *a = list; a; a = a->ai_next)
        addrs.emplace_back(reinterpret_cast<const char *>(a->ai_addr), int(a->ai_addrlen));
    if (list)
        freeaddrinfo(list);
    return err;
}

bool IsResolverTimeout(int error) { return error == EAI_AGAIN; }

TSocket OpenStream(const QByteArray &addr)
{
    EnsureWinsock();
    const auto *sa = reinterpret_cast<const sockaddr *>(addr.constData());
    // Not inherited by programs this one starts.
    const SOCKET s = WSASocketW(sa->sa_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        SetErrno();
        return NoSocket;
    }
    u_long nonBlocking = 1;
    if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
        SetErrno();
        closesocket(s);
        return NoSocket;
    }
    return TSocket(s);
}

bool StartConnect(TSocket s, const QByteArray &addr)
{
    const auto *sa = reinterpret_cast<const sockaddr *>(addr.constData());
    if (::connect(S(s), sa, int(addr.size())) == 0)
        return true;
    SetErrno();
    if (errno == EWOULDBLOCK)
        errno = EINPROGRESS;  // Winsock's word for a connection under way
    return errno == EINPROGRESS;
}

int ConnectProgress(TSocket s, int &error)
{
    // select() reports a failed connection in the exception set, which
    // WSAPoll does not do on every Windows.
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(S(s), &writable);
    FD_SET(S(s), &failed);
    timeval now{0, 0};
    if (select(0, nullptr, &writable, &failed, &now) <= 0)
        return 0;
    if (FD_ISSET(S(s), &failed)) {
        int err = 0;
        int len = sizeof err;
        if (getsockopt(S(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&err), &len) != 0 || err == 0)
            err = WSAECONNREFUSED;
        error = PosixError(err);
        return -1;
    }
    return 1;
}

void SetStreamOptions(TSocket s)
{
    SetOption(s, IPPROTO_TCP, TCP_NODELAY, 1);
    // Unanswered data fails the connection after 10 s (TCP_MAXRT, seconds);
    // an idle one is asked after 10 s, every 5 s.
    SetOption(s, IPPROTO_TCP, TCP_MAXRT, 10);
    tcp_keepalive keepAlive{1, 10000, 5000};
    DWORD returned = 0;
    WSAIoctl(S(s), SIO_KEEPALIVE_VALS, &keepAlive, sizeof keepAlive, nullptr, 0, &returned, nullptr, nullptr);
}

void CloseSocket(TSocket s)
{
    if (s != NoSocket)
        closesocket(S(s));
}

std::int64_t Receive(TSocket s, char *buffer, std::int64_t size, bool peek)
{
    const int n = ::recv(S(s), buffer, int(size), peek ? MSG_PEEK : 0);  // the socket does not block
    if (n == SOCKET_ERROR)
        SetErrno();
    return n;
}

std::int64_t Send(TSocket s, const char *data, std::int64_t size)
{
    const int n = ::send(S(s), data, int(size), 0);  // Windows has no SIGPIPE
    if (n == SOCKET_ERROR)
        SetErrno();
    return n;
}

bool WaitWritable(TSocket s, int ms)
{
    WSAPOLLFD p{S(s), POLLOUT, 0};
    return WSAPoll(&p, 1, ms) > 0;
}

TSocket ListenStream(const QByteArray &addr, int backlog)
{
    const auto *sa = reinterpret_cast<const sockaddr *>(addr.constData());
    const TSocket s = OpenStream(addr);
    if (s == NoSocket)
        return NoSocket;
    // Winsock's SO_REUSEADDR would let a second program take the port away;
    // a closed listener's port is free again on Windows without it.
    SetOption(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, 1);
    if (::bind(S(s), sa, int(addr.size())) != 0 || ::listen(S(s), backlog) != 0) {
        SetErrno();
        const int err = errno;
        closesocket(S(s));
        errno = err;
        return NoSocket;
    }
    return s;
}

int LocalPort(TSocket s)
{
    sockaddr_storage bound{};
    int len = sizeof bound;
    if (getsockname(S(s), reinterpret_cast<sockaddr *>(&bound), &len) != 0)
        return 0;
    return ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port
                                             : reinterpret_cast<sockaddr_in *>(&bound)->sin_port);
}

TSocket AcceptStream(TSocket listening, int ms)
{
    if (WaitReadable(listening, ms) <= 0)
        return NoSocket;
    const SOCKET c = ::accept(S(listening), nullptr, nullptr);
    if (c == INVALID_SOCKET)
        return NoSocket;
    // Not inherited; non-blocking, as the listening socket's handle is not
    // passed on to an accepted one on every Windows.
    SetHandleInformation(HANDLE(c), HANDLE_FLAG_INHERIT, 0);
    u_long nonBlocking = 1;
    ioctlsocket(c, FIONBIO, &nonBlocking);
    SetOption(TSocket(c), IPPROTO_TCP, TCP_NODELAY, 1);
    return TSocket(c);
}

int WaitReadable(TSocket s, int ms)
{
    WSAPOLLFD p{S(s), POLLRDNORM, 0};
    if (WSAPoll(&p, 1, ms) <= 0)
        return 0;
    if (p.revents & POLLRDNORM)
        return 1;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) ? -1 : 0;
}

QString ErrorWords(int error)
{
    // The words the Linux port uses, so that both say the same.
    switch (error) {
    case ECONNREFUSED:
        return QStringLiteral("connection refused");
    case ETIMEDOUT:
        return QStringLiteral("timed out");
    case ECONNRESET:
    case EPIPE:
        return QStringLiteral("connection lost");
    case ENETUNREACH:
        return QStringLiteral("Network is unreachable");
    case EHOSTUNREACH:
        return QStringLiteral("No route to host");
    case EADDRNOTAVAIL:
        return QStringLiteral("Cannot assign requested address");
    default:
        break;
    }
    // Windows' words are for Winsock's numbers: a POSIX code handed to
    // FormatMessage would read as an unrelated system error (EMFILE, 24, is
    // "the command length is incorrect" there).
    if (const int wsa = WsaError(error))
        return Win32SystemText(quint32(wsa));
    return QString::fromLocal8Bit(std::strerror(error));
}

int RoundTripMs(TSocket s)
{
    // Windows gives the smoothed round trip and the least one seen, not the
    // spread: their distance stands in for it, as twice the spread does on
    // Linux.
    DWORD version = 0;
    TCP_INFO_v0 info{};
    DWORD returned = 0;
    if (WSAIoctl(S(s), SIO_TCP_INFO, &version, sizeof version, &info, sizeof info, &returned, nullptr,
                 nullptr) != 0
        || returned < sizeof info || info.RttUs == 0 || info.RttUs == ULONG(-1))
        return -1;
    const qint64 spread = qint64(info.RttUs) - qint64(std::min(info.MinRttUs, info.RttUs));
    return int((qint64(info.RttUs) + 2 * spread + 999) / 1000);
}

}  // namespace kpl27::net
