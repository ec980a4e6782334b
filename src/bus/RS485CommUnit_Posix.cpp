// SPDX-License-Identifier: GPL-3.0-or-later
#include "RS485CommUnit.h"
#include "PortWait.h"

#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace kpl27 {

namespace {

// Longest time PutString waits for room in a full output queue.
constexpr int WriteStallLimitMs = 2000;

bool PathExists(const QString &path) { return QFileInfo::exists(path); }

// Pseudo-terminal slaves (majors 136..143) ignore the line rate, and some
// kernels refuse the termios2 rate on them; that is harmless there.
bool IsPseudoTerminal(int fd)
{
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const unsigned maj = major(st.st_rdev);
    return maj >= 136 && maj <= 143;
}

QString ErrnoText(int err, const QString &path)
{
    QString text = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(strerror(err)));
    if (err == EACCES)
        text += QStringLiteral(" (serial ports belong to the dialout group: join it with "
                               "\"sudo usermod -aG dialout $USER\", then log out and in again)");
    else if (err == EBUSY)
        text += QStringLiteral(" (the port is in use by another program)");
    return text;
}

}  // namespace

QString ComPortDeviceName(int comPort, bool (*exists)(const QString &))
{
    if (!exists)
        exists = PathExists;
    const int n = comPort - 1;
    const QString usb = QStringLiteral("/dev/ttyUSB%1").arg(n);
    if (exists(usb))
        return usb;
    return QStringLiteral("/dev/ttyS%1").arg(n);
}

TMy485Comm::TMy485Comm() : FWakeFd(CreateWakeFd()) {}

TMy485Comm::~TMy485Comm()
{
    Close();
    CloseWakeFd(FWakeFd);
}

void TMy485Comm::Wake() { SignalWakeFd(FWakeFd); }

void TMy485Comm::Rest(int ms)
{
    if (FWakeFd < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    TPollResult r;
    while ((r = PollOnce(-1, 0, FWakeFd, ms)) == TPollResult::Interrupted) {
    }
    if (r == TPollResult::Woken)
        FWoken = true;
}

QString TMy485Comm::PortDeviceName() const
{
    if (!FDevicePath.isEmpty())
        return FDevicePath;
    return ComPortDeviceName(FComPort);
}

bool TMy485Comm::Open()
{
    if (FOpened)
        return false;
    const QString path = PortDeviceName();
    const QByteArray native = QFileInfo(path).absoluteFilePath().toLocal8Bit();
    const int fd = ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        FLastError = ErrnoText(errno, path);
        return false;
    }
    auto fail = [&](const QString &what, int err) {
        FLastError = ErrnoText(err, path) + QStringLiteral(" (%1)").arg(what);
        ::close(fd);
        return false;
    };
    if (!isatty(fd))
        return fail(QStringLiteral("not a serial device"), ENOTTY);
    // TIOCEXCL only keeps out programs that open the port later. A terminal
    // program or modem manager that has it open already holds an advisory
    // lock on it; sharing the line with that program would lose bytes to it.
    // (Where the device cannot be locked at all, it opens as before.)
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        FLastError = QStringLiteral("%1: port is in use by another program").arg(path);
        ::close(fd);
        return false;
    }
    if (ioctl(fd, TIOCEXCL) != 0)
        return fail(QStringLiteral("exclusive access"), errno);
    struct termios tio {};
    if (tcgetattr(fd, &tio) != 0)
        return fail(QStringLiteral("reading the settings"), errno);
    cfmakeraw(&tio);
    tio.c_cflag &= ~(PARENB | CSTOPB | CSIZE | CRTSCTS);
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &tio) != 0)
        return fail(QStringLiteral("applying the settings"), errno);
    const int baudErr = SetCustomBaudRate(fd, FBaud);
    if (baudErr != 0 && !IsPseudoTerminal(fd))
        return fail(QStringLiteral("baud rate %1").arg(FBaud), baudErr);
    SetLowLatency(fd);  // ignored where the driver has no such setting
    tcflush(fd, TCIOFLUSH);
    FCom = fd;
    FOpened = true;
    FLastError.clear();
    return true;
}

void TMy485Comm::Close()
{
    // The exclusive mark stays with the terminal, not with this descriptor:
    // where something else keeps the terminal open (a pseudo-terminal's
    // server), it would keep every later open out, ours too.
    if (FCom >= 0) {
        ioctl(FCom, TIOCNXCL);
        ::close(FCom);
    }
    FCom = -1;
    FOpened = false;
}

void TMy485Comm::CloseOnDeviceError()
{
    FLastError = QStringLiteral("%1: the device went away").arg(PortDeviceName());
    Close();
}

bool TMy485Comm::CheckDeviceError()
{
    if (!FOpened)
        return false;
    pollfd p{FCom, POLLIN, 0};
    const int r = poll(&p, 1, 0);
    if (r < 0 && errno != EINTR) {
        Close();
        return false;
    }
    if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p.revents & POLLIN)) {
        CloseOnDeviceError();
        return false;
    }
    return true;
}

bool TMy485Comm::CharReady()
{
    if (!CheckDeviceError())
        return false;
    int n = 0;
    if (ioctl(FCom, FIONREAD, &n) != 0) {
        CloseOnDeviceError();
        return false;
    }
    return n > 0;
}

bool TMy485Comm::WaitChar(int ms)
{
    if (FWoken && FWakeable) {
        FWoken = false;
        return FOpened && CharReady();
    }
    const quint32 start = GetTickCount32();
    for (;;) {
        const qint64 left = qint64(ms) - TickElapsed(start);
        // The port (while open) and, while wakeable, the wake-up signal.
        short revents = 0;
        switch (PollOnce(FOpened ? FCom : -1, POLLIN, FWakeable ? FWakeFd : -1, int(std::max<qint64>(0, left)),
                         &revents)) {
        case TPollResult::Interrupted:
            if (left > 0)
                continue;
            return false;
        case TPollResult::Timeout:
            return false;
        case TPollResult::Woken:
            return FOpened && CharReady();
        case TPollResult::Ready:
            break;
        }
        if (!FOpened)
            continue;
        if (revents & POLLIN)
            return true;
        // A hang-up without data: the device is gone.
        CloseOnDeviceError();
        return false;
    }
}

quint8 TMy485Comm::ReadChar()
{
    if (!FOpened)
        return 0;
    quint8 b = 0;
    const ssize_t n = ::read(FCom, &b, 1);
    if (n < 0 && (errno == EIO || errno == ENXIO || errno == ENODEV))
        CloseOnDeviceError();
    return n == 1 ? b : 0;
}

QByteArray TMy485Comm::ReadString()
{
    QByteArray out;
    if (!CharReady())
        return out;
    int n = 0;
    if (ioctl(FCom, FIONREAD, &n) != 0 || n <= 0)
        return out;
    out.resize(n);
    const ssize_t got = ::read(FCom, out.data(), size_t(n));
    if (got < 0) {
        if (errno == EIO || errno == ENXIO || errno == ENODEV)
            CloseOnDeviceError();
        return {};
    }
    out.truncate(int(got));
    return out;
}

bool TMy485Comm::PutString(const QByteArray &aStr)
{
    if (!FOpened || FCom < 0)
        return true;
    qsizetype done = 0;
    const quint32 start = GetTickCount32();
    while (done < aStr.size()) {
        const ssize_t n = ::write(FCom, aStr.constData() + done, size_t(aStr.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN && TickElapsed(start) < quint32(WriteStallLimitMs)) {
            pollfd p{FCom, POLLOUT, 0};
            poll(&p, 1, 10);
            continue;
        }
        if (n < 0 && (errno == EIO || errno == ENXIO || errno == ENODEV))
            CloseOnDeviceError();
        break;
    }
    return true;
}

}  // namespace kpl27
