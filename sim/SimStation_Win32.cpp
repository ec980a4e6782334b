// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated station's line on Windows: a client's Winsock connection
// only. Windows has no pseudo-terminals, so the station serves as a serial
// device server does (Listen); a program on the same machine reaches it by
// tcp:// or rfc2217://.

#include "SimStation.h"

#include <windows.h>
#include <mmsystem.h>

#include <cerrno>

namespace kpl27 {

namespace {
const QString NoTerminal = QStringLiteral(
    "--link needs a pseudo-terminal, which Windows does not have: "
    "use --listen tcp://HOST:PORT or rfc2217://HOST:PORT");
}  // namespace

bool TSimStation::OpenPty()
{
    std::lock_guard<std::mutex> g(FLock);
    FError = NoTerminal;
    return false;
}

void TSimStation::ClosePty()
{
    std::lock_guard<std::mutex> g(FLock);
    if (FOwnsFd)
        net::CloseSocket(FMaster);
    FMaster = net::NoSocket;
    FOut.clear();
    FFrame.clear();
}

bool TSimStation::ServeFd(int)
{
    Stop();
    std::lock_guard<std::mutex> g(FLock);
    FError = NoTerminal;
    return false;
}

TSimStation::TLineWait TSimStation::WaitLine(int timeoutMs)
{
    const int r = net::WaitReadable(FMaster, timeoutMs);
    return r > 0 ? TLineWait::Readable : r < 0 ? TLineWait::HungUp : TLineWait::Quiet;
}

std::int64_t TSimStation::ReadLine(char *buffer, std::int64_t size)
{
    const std::int64_t n = net::Receive(FMaster, buffer, size);
    if (n < 0 && (errno == EWOULDBLOCK || errno == EINTR))
        return -1;
    return n < 0 ? 0 : n;
}

std::int64_t TSimStation::WriteLine(const char *data, std::int64_t size)
{
    const std::int64_t n = net::Send(FMaster, data, size);
    if (n > 0)
        return n;
    return n < 0 && errno == EWOULDBLOCK ? 0 : -1;
}

bool TSimStation::WaitLineWritable(int ms) { return net::WaitWritable(FMaster, ms); }

void TSimStation::SharpenTimers()
{
    // Wire pacing sleeps about a millisecond a byte; Windows wakes a
    // sleeper only every 15.6 ms unless asked for 1 ms, for the process,
    // once.
    static const bool sharpened = timeBeginPeriod(1) == TIMERR_NOERROR;
    (void)sharpened;
}

}  // namespace kpl27
