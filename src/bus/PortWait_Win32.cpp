// SPDX-License-Identifier: GPL-3.0-or-later
// The port's wait on Windows: the wake-up is an auto-reset event object; a
// socket is watched through its network events (WSAEventSelect) on an
// event of its own, so that one WaitForMultipleObjects sleeps until either
// comes or the time is up.

#include "PortWait.h"

#include <winsock2.h>
#include <windows.h>

namespace kpl27 {

namespace {

HANDLE H(TWaitHandle v) { return reinterpret_cast<HANDLE>(v); }

// poll()'s bits as WSAPoll's, and back.
short ToWsaPoll(short events)
{
    short out = 0;
    if (events & WaitIn)
        out |= POLLRDNORM;
    if (events & WaitOut)
        out |= POLLWRNORM;
    return out;
}

short FromWsaPoll(short revents)
{
    short out = 0;
    if (revents & (POLLRDNORM | POLLRDBAND))
        out |= WaitIn;
    if (revents & POLLWRNORM)
        out |= WaitOut;
    if (revents & POLLERR)
        out |= WaitErr;
    if (revents & POLLHUP)
        out |= WaitHup;
    return out;
}

// What the socket has now, without waiting; 0 when nothing.
short SocketReady(SOCKET s, short events)
{
    WSAPOLLFD p{s, ToWsaPoll(events), 0};
    return WSAPoll(&p, 1, 0) > 0 ? FromWsaPoll(p.revents) : 0;
}

bool TakeWake(TWaitHandle wakeFd)
{
    return wakeFd != -1 && WaitForSingleObject(H(wakeFd), 0) == WAIT_OBJECT_0;
}

}  // namespace

TWaitHandle CreateWakeFd()
{
    HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    return e ? reinterpret_cast<TWaitHandle>(e) : -1;
}

void SignalWakeFd(TWaitHandle wakeFd)
{
    if (wakeFd != -1)
        SetEvent(H(wakeFd));
}

void CloseWakeFd(TWaitHandle wakeFd)
{
    if (wakeFd != -1)
        CloseHandle(H(wakeFd));
}

TPollResult PollOnce(TWaitHandle fd, short events, TWaitHandle wakeFd, int ms, short *revents)
{
    if (revents)
        *revents = 0;
    const SOCKET s = fd == -1 ? INVALID_SOCKET : SOCKET(fd);
    if (TakeWake(wakeFd))
        return TPollResult::Woken;
    if (s != INVALID_SOCKET && events) {
        if (const short now = SocketReady(s, events)) {
            if (revents)
                *revents = now;
            return TPollResult::Ready;
        }
    }
    HANDLE handles[2];
    DWORD count = 0;
    if (wakeFd != -1)
        handles[count++] = H(wakeFd);
    WSAEVENT socketEvent = WSA_INVALID_EVENT;
    if (s != INVALID_SOCKET && events) {
        socketEvent = WSACreateEvent();
        long networkEvents = FD_CLOSE;
        if (events & WaitIn)
            networkEvents |= FD_READ;
        if (events & WaitOut)
            networkEvents |= FD_WRITE | FD_CONNECT;
        // An event that is there already signals at once.
        if (socketEvent != WSA_INVALID_EVENT && WSAEventSelect(s, socketEvent, networkEvents) == 0)
            handles[count++] = socketEvent;
    }
    const DWORD wait = ms < 0 ? 0 : DWORD(ms);
    DWORD r = WAIT_TIMEOUT;
    if (count > 0)
        r = WaitForMultipleObjects(count, handles, FALSE, wait);
    else
        Sleep(wait);
    if (socketEvent != WSA_INVALID_EVENT) {
        WSAEventSelect(s, nullptr, 0);  // the socket stays non-blocking
        WSACloseEvent(socketEvent);
    }
    if (r == WAIT_TIMEOUT || r == WAIT_FAILED)
        return TPollResult::Timeout;
    if (wakeFd != -1 && r == WAIT_OBJECT_0)
        return TPollResult::Woken;  // the auto-reset event is taken
    const short now = SocketReady(s, events);
    if (revents)
        *revents = now ? now : short(WaitHup);
    return TPollResult::Ready;
}

}  // namespace kpl27
