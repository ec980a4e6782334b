// SPDX-License-Identifier: GPL-3.0-or-later
// The termios2 ioctls live alone here: <asm/termbits.h> redefines what
// <termios.h> declares, so the two never meet in one translation unit.
#include <asm/termbits.h>
#include <linux/serial.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdint>

namespace kpl27 {

int SetCustomBaudRate(int fd, uint32_t baud)
{
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return errno ? errno : EIO;
    tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = baud;
    tio.c_ospeed = baud;
    if (ioctl(fd, TCSETS2, &tio) != 0)
        return errno ? errno : EIO;
    return 0;
}

uint32_t GetCustomBaudRate(int fd)
{
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return 0;
    return tio.c_ospeed;
}

int SetLowLatency(int fd)
{
    // USB serial drivers hold received bytes back to fill a USB packet (an
    // FTDI adapter up to its 16 ms latency timer); low latency hands every
    // byte on at once (the FTDI driver sets the timer to 1 ms).
    struct serial_struct ss {};
    if (ioctl(fd, TIOCGSERIAL, &ss) != 0)
        return errno ? errno : EIO;
    if (ss.flags & ASYNC_LOW_LATENCY)
        return 0;
    ss.flags |= ASYNC_LOW_LATENCY;
    if (ioctl(fd, TIOCSSERIAL, &ss) != 0)
        return errno ? errno : EIO;
    return 0;
}

}  // namespace kpl27
