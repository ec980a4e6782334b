// SPDX-License-Identifier: GPL-3.0-or-later
#include "EchoFilter.h"

namespace kpl27 {

namespace {
// An echoing port has the echo of what it sent back within a few bytes'
// time; this much sent without any of it coming back means the echo has
// stopped (an adapter switched over while the port stayed open).
constexpr qsizetype MaxPendingEcho = 4096;
// Sends in a row whose echo comes back wrong from the first byte on: the
// port no longer echoes, and what came were the station's answers.
constexpr int MissedStartsLimit = 3;
}  // namespace

void TEchoFilter::Reset()
{
    FEchoSeen = false;
    FPending.clear();
    FPos = 0;
    FHeld.clear();
    FCollided.clear();
    FCollidedGot.clear();
    FSkip = 0;
    FReady.clear();
    FReadPos = 0;
    FMissedStarts = 0;
}

void TEchoFilter::Sending(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    Pull(true);
    if (!FEchoSeen) {
        // Not known to echo: only the last send is looked for, and what was
        // held against an earlier one was not its echo.
        Release();
        FPending.assign(1, bytes);
        return;
    }
    FPending.push_back(bytes);
    qsizetype pending = -FPos;
    for (const QByteArray &p : FPending)
        pending += p.size();
    if (pending > MaxPendingEcho) {
        FEchoSeen = false;
        Release();
        FPending.assign(1, bytes);
    }
}

void TEchoFilter::Release()
{
    FReady += FHeld;
    FHeld.clear();
    FPending.clear();
    FPos = 0;
}

void TEchoFilter::Judge(quint8 b)
{
    if (FSkip > 0) {
        // The rest of a collided send's places.
        FCollidedGot.append(char(b));
        if (--FSkip == 0 && FObserver)
            FObserver(TEvent::Collision, FCollided, FCollidedGot);
        return;
    }
    if (FPending.empty()) {
        FReady.append(char(b));
        return;
    }
    const QByteArray &sent = FPending.front();
    if (quint8(sent.at(FPos)) == b) {
        FHeld.append(char(b));
        if (++FPos < sent.size())
            return;
        // The whole send came back: echo.
        const QByteArray echo = sent;
        FPending.pop_front();
        FPos = 0;
        FHeld.clear();
        FEchoSeen = true;
        FMissedStarts = 0;
        if (FObserver)
            FObserver(TEvent::Echo, echo, echo);
        return;
    }
    if (!FEchoSeen) {
        // No echo on this port: the bytes are the station's.
        FHeld.append(char(b));
        Release();
        return;
    }
    if (FPos == 0 && ++FMissedStarts >= MissedStartsLimit) {
        // The echo has stopped: this and what follows are the station's.
        FEchoSeen = false;
        FHeld.append(char(b));
        Release();
        return;
    }
    if (FPos > 0)
        FMissedStarts = 0;
    // A collision: every place of this send is echo, whatever came back.
    FCollided = FPending.front();
    FCollidedGot = FHeld;
    FCollidedGot.append(char(b));
    FSkip = FCollided.size() - FCollidedGot.size();
    FPending.pop_front();
    FPos = 0;
    FHeld.clear();
    if (FSkip == 0 && FObserver)
        FObserver(TEvent::Collision, FCollided, FCollidedGot);
}

void TEchoFilter::Pull(bool all)
{
    // Without anything to judge, a byte is taken only when the reader needs one.
    while ((all || FReadPos >= FReady.size() || !FPending.empty() || FSkip > 0) && FPort.CharReady())
        Judge(FPort.ReadChar());
}

bool TEchoFilter::CharReady()
{
    if (FReadPos < FReady.size())
        return true;
    Pull();
    return FReadPos < FReady.size();
}

quint8 TEchoFilter::ReadChar()
{
    if (FReadPos >= FReady.size())
        Pull();
    if (FReadPos >= FReady.size())
        return 0;
    const quint8 b = quint8(FReady.at(FReadPos++));
    if (FReadPos == FReady.size()) {
        FReady.clear();
        FReadPos = 0;
    }
    return b;
}

bool TEchoFilter::WaitChar(int ms)
{
    const quint32 start = GetTickCount32();
    for (;;) {
        if (CharReady())
            return true;
        const qint64 left = qint64(ms) - qint64(TickElapsed(start));
        if (left <= 0 || !FPort.WaitChar(int(left)))
            break;
    }
    if (CharReady())
        return true;
    // The rest of what matched the start of a send did not come: on a port
    // not known to echo, those bytes were not an echo.
    if (!FEchoSeen && !FHeld.isEmpty())
        Release();
    return FReadPos < FReady.size();
}

}  // namespace kpl27
