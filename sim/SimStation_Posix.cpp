// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated station's line on Linux: a pseudo-terminal (kept at a
// stable symlink), any descriptor, or a client's socket, all waited on
// with poll().

#include "SimStation.h"

#include "bus/BusFrame.h"  // the millisecond tick only

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace kpl27 {

bool TSimStation::OpenPty()
{
    const int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0) {
        FError = QStringLiteral("pseudo-terminal: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        if (m >= 0)
            ::close(m);
        return false;
    }
    char name[128] = {};
    if (ptsname_r(m, name, sizeof name) != 0) {
        ::close(m);
        return false;
    }
    const int s = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (s < 0) {
        ::close(m);
        return false;
    }
    // Raw from the start, so nothing is echoed before the program configures it.
    termios tio{};
    tcgetattr(s, &tio);
    cfmakeraw(&tio);
    tcsetattr(s, TCSANOW, &tio);
    fcntl(m, F_SETFL, fcntl(m, F_GETFL) | O_NONBLOCK);
    {
        std::lock_guard<std::mutex> g(FLock);
        FMaster = m;
        FKeepSlave = s;
        FSlavePath = QString::fromLocal8Bit(name);
    }
    if (!FLinkPath.isEmpty()) {
        // Replace the link atomically: a new link beside it, renamed over it.
        const QByteArray link = QFile::encodeName(FLinkPath);
        const QByteArray tmp = link + ".new." + QByteArray::number(getpid());
        ::unlink(tmp.constData());
        if (::symlink(name, tmp.constData()) != 0 || ::rename(tmp.constData(), link.constData()) != 0) {
            FError = QStringLiteral("%1: %2").arg(FLinkPath, QString::fromLocal8Bit(strerror(errno)));
            ::unlink(tmp.constData());
            ClosePty();
            return false;
        }
    }
    FVanished = false;
    return true;
}

void TSimStation::ClosePty()
{
    std::lock_guard<std::mutex> g(FLock);
    if (!FLinkPath.isEmpty() && FOwnsFd) {
        const QByteArray link = QFile::encodeName(FLinkPath);
        if (QFileInfo(FLinkPath).symLinkTarget() == FSlavePath || !QFileInfo::exists(FLinkPath))
            ::unlink(link.constData());
    }
    if (FKeepSlave >= 0)
        ::close(FKeepSlave);
    if (FMaster >= 0 && FOwnsFd)
        ::close(int(FMaster));
    FKeepSlave = -1;
    FMaster = -1;
    FOut.clear();
    FFrame.clear();
}

bool TSimStation::ServeFd(int fd)
{
    Stop();
    FLinkPath.clear();
    FOwnsFd = false;
    FMaster = fd;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    FStop = false;
    FLastTrace = GetTickCount32();
    FThread = std::thread([this] { Run(); });
    return true;
}

TSimStation::TLineWait TSimStation::WaitLine(int timeoutMs)
{
    pollfd p{int(FMaster), POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0)
        return TLineWait::Quiet;
    if (p.revents & POLLIN)
        return TLineWait::Readable;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) ? TLineWait::HungUp : TLineWait::Quiet;
}

std::int64_t TSimStation::ReadLine(char *buffer, std::int64_t size)
{
    const ssize_t n = ::read(int(FMaster), buffer, size_t(size));
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return -1;
    return n < 0 ? 0 : n;
}

std::int64_t TSimStation::WriteLine(const char *data, std::int64_t size)
{
    for (;;) {
        // A client that went away must not end the station with SIGPIPE.
        const ssize_t n = FListenFd >= 0 ? ::send(int(FMaster), data, size_t(size), MSG_NOSIGNAL)
                                         : ::write(int(FMaster), data, size_t(size));
        if (n > 0)
            return n;
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && errno == EAGAIN ? 0 : -1;
    }
}

bool TSimStation::WaitLineWritable(int ms)
{
    pollfd p{int(FMaster), POLLOUT, 0};
    return poll(&p, 1, ms) > 0;
}

void TSimStation::SharpenTimers()
{
    // Wire pacing sleeps about a millisecond a byte: ask for wake-ups on
    // time rather than the default 50 us of slack.
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
}

}  // namespace kpl27
