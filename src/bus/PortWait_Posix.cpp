// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortWait.h"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace kpl27 {

// Guarantees the Wait bits can be handed to poll() unchanged.
static_assert(WaitIn == POLLIN && WaitOut == POLLOUT && WaitErr == POLLERR && WaitHup == POLLHUP);

TWaitHandle CreateWakeFd() { return eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

void SignalWakeFd(TWaitHandle wakeFd)
{
    if (wakeFd < 0)
        return;
    const eventfd_t one = 1;
    (void)!::write(int(wakeFd), &one, sizeof one);
}

void CloseWakeFd(TWaitHandle wakeFd)
{
    if (wakeFd >= 0)
        ::close(int(wakeFd));
}

TPollResult PollOnce(TWaitHandle fd, short events, TWaitHandle wakeFd, int ms, short *revents)
{
    // poll ignores an entry with a negative descriptor, so -1 leaves the port or the wake-up out
    // of the wait.
    pollfd p[2] = {{int(fd), events, 0}, {int(wakeFd), POLLIN, 0}};
    // A negative ms means no wait at all, not an endless one.
    const int r = poll(p, 2, ms < 0 ? 0 : ms);
    if (revents)
        *revents = p[0].revents;
    if (r < 0)
        return errno == EINTR ? TPollResult::Interrupted : TPollResult::Timeout;
    if (r == 0)
        return TPollResult::Timeout;
    if (p[1].revents & POLLIN) {
        // Reading an eventfd resets its counter to zero, so several signals before one wait end in
        // a single Woken.
        eventfd_t drained = 0;
        (void)!::read(int(wakeFd), &drained, sizeof drained);
        return TPollResult::Woken;
    }
    return TPollResult::Ready;
}

}  // namespace kpl27
