// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The small socket layer under the network port (TMy485NetComm): names
// resolved, non-blocking TCP connections made, bytes sent and received.
// BSD sockets on Linux, Winsock on Windows: one unit per platform. Failures
// set errno to the POSIX code (ECONNREFUSED, EWOULDBLOCK, EINPROGRESS, ...)
// on both, so that the port reads them one way.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace kpl27::net {

// A socket handle (an fd, or a Winsock SOCKET); NoSocket when there is none.
using TSocket = std::intptr_t;
constexpr TSocket NoSocket = -1;

// The addresses of host for a TCP port (service: its number as text), each
// a sockaddr as bytes, in the resolver's order. numericOnly answers only an
// address given as numbers, without asking a name server. Returns 0 or the
// resolver's error.
int ResolveStream(const QByteArray &host, const QByteArray &service, bool numericOnly,
                  std::vector<QByteArray> &addrs);
// Whether a resolver error means that the name server did not answer.
bool IsResolverTimeout(int error);

// A non-blocking stream socket for the address's family, and a connection
// started to it: true when it is made or under way (errno EINPROGRESS).
// On false s is NoSocket (or to be closed) and errno says why.
TSocket OpenStream(const QByteArray &addr);
bool StartConnect(TSocket s, const QByteArray &addr);
// How a started connection goes: 1 made, 0 still under way, -1 failed
// (error then holds why).
int ConnectProgress(TSocket s, int &error);
// Every frame goes out at once; a device server that goes away without a
// word is noticed within seconds (keep-alive, and a limit on unanswered data).
void SetStreamOptions(TSocket s);
void CloseSocket(TSocket s);

// Without waiting: > 0 bytes read, 0 the peer closed, < 0 nothing or an
// error (errno: EWOULDBLOCK/EAGAIN when there is nothing yet). peek looks
// without taking.
std::int64_t Receive(TSocket s, char *buffer, std::int64_t size, bool peek = false);
// The connection's round trip as TCP measures it (smoothed, plus twice its
// spread), in milliseconds; -1 where the system does not tell.
int RoundTripMs(TSocket s);
// Without waiting and without SIGPIPE: bytes taken, < 0 with errno.
std::int64_t Send(TSocket s, const char *data, std::int64_t size);
// Waits up to ms for room to send: false when none came.
bool WaitWritable(TSocket s, int ms);

// The serving side, for the simulated station: a non-blocking socket
// listening on addr (the address reusable at once), NoSocket with errno when
// it cannot be made; the port it listens on; the next connection within ms
// (non-blocking, every frame sent at once), NoSocket when none comes.
TSocket ListenStream(const QByteArray &addr, int backlog);
int LocalPort(TSocket s);
TSocket AcceptStream(TSocket listening, int ms);
// Waits up to ms for bytes to read: 1 there are bytes (or the peer's end),
// 0 nothing came, -1 the connection failed or hung up.
int WaitReadable(TSocket s, int ms);

// A short text for an errno code: "connection refused", "timed out", ...
QString ErrorWords(int error);

}  // namespace kpl27::net
