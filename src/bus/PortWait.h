#pragma once
// How a port's thread waits on POSIX systems: in poll() on the port's
// descriptor and on an eventfd that another thread signals to wake it
// (a command placed, the thread stopping).

namespace kpl27 {

// An eventfd for wake-ups (-1 when none could be made; waits then run their
// full time), and its signal. Any thread may signal.
int CreateWakeFd();
void SignalWakeFd(int wakeFd);
void CloseWakeFd(int wakeFd);

enum class TPollResult {
    Timeout,      // nothing within ms, or poll failed
    Interrupted,  // a signal ended the wait early (EINTR)
    Woken,        // wakeFd was signalled; the signal has been taken
    Ready,        // fd reported something (see revents)
};

// One poll() of up to ms: fd for events, and wakeFd for a wake-up. Either
// may be -1 to leave it out. A wake-up wins over a ready fd, so that it is
// never lost.
TPollResult PollOnce(int fd, short events, int wakeFd, int ms, short *revents = nullptr);

}  // namespace kpl27
