/*
 * Waits on one descriptor and an eventfd together, so that another thread can end a poll early.
 * CreateWakeFd makes the eventfd, SignalWakeFd adds one to its counter, PollOnce drains it when it
 * fires, and CloseWakeFd releases it.
 */
#include "PortWait.h"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace kpl27 {

int CreateWakeFd() { return eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

void SignalWakeFd(int wakeFd)
{
    if (wakeFd < 0)
        return;
    const eventfd_t one = 1;
    (void)!::write(wakeFd, &one, sizeof one);
}

void CloseWakeFd(int wakeFd)
{
    if (wakeFd >= 0)
        ::close(wakeFd);
}

TPollResult PollOnce(int fd, short events, int wakeFd, int ms, short *revents)
{
    pollfd p[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
    const int r = poll(p, 2, ms < 0 ? 0 : ms);
    if (revents)
        *revents = p[0].revents;
    if (r < 0)
        return errno == EINTR ? TPollResult::Interrupted : TPollResult::Timeout;
    if (r == 0)
        return TPollResult::Timeout;
    // The wake-up is checked before the descriptor's readiness, so it is never lost.
    if (p[1].revents & POLLIN) {
        eventfd_t drained = 0;
        (void)!::read(wakeFd, &drained, sizeof drained);
        return TPollResult::Woken;
    }
    return TPollResult::Ready;
}

}  // namespace kpl27
