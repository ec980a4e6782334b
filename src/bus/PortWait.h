// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How a port's thread waits: on the port (a descriptor or a socket) and on a
// wake-up that another thread signals (a command placed, the thread
// stopping). poll() and an eventfd on POSIX systems; an event object and
// the socket's network events on Windows. One unit per platform.

#include <cstdint>

namespace kpl27 {

// A descriptor, or a Windows socket or event handle; -1 for none.
using TWaitHandle = std::intptr_t;

// What PollOnce waits for and reports on fd: poll()'s bits, the same
// values on every platform.
enum : short { WaitIn = 0x001, WaitOut = 0x004, WaitErr = 0x008, WaitHup = 0x010 };

// A wake-up signal (-1 when none could be made; waits then run their full
// time), and its signal. Any thread may signal.
TWaitHandle CreateWakeFd();
void SignalWakeFd(TWaitHandle wakeFd);
void CloseWakeFd(TWaitHandle wakeFd);

enum class TPollResult {
    Timeout,      // nothing within ms, or the wait failed
    Interrupted,  // a signal ended the wait early (EINTR)
    Woken,        // wakeFd was signalled; the signal has been taken
    Ready,        // fd reported something (see revents)
};

// One wait of up to ms: fd for events, and wakeFd for a wake-up. Either
// may be -1 to leave it out. A wake-up wins over a ready fd, so that it is
// never lost.
TPollResult PollOnce(TWaitHandle fd, short events, TWaitHandle wakeFd, int ms, short *revents = nullptr);

}  // namespace kpl27
