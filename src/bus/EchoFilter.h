// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Takes the adapter's echo out of what the port reads. Two-wire RS485
// adapters whose receiver stays on (and boards wired that way, and device
// servers in front of them) hand every byte the PC sends back to it, as it
// goes out on the wire and so before anything the station answers. No
// setting says so: the filter notices when what comes in begins with
// exactly what was just sent, takes those bytes away, and from then on
// knows that this port echoes. On a port that echoes, a byte that comes
// back different from the one sent is a collision (another sender drove
// the bus at the same time); the bytes in its place are taken away too and
// never handed on as the station's answer.
//
// On a port without echo nothing is held back: the first byte that does
// not continue what was sent goes through at once, so a reader waits no
// longer than it would without the filter.

#include "BusFrame.h"

#include <QByteArray>

#include <deque>
#include <functional>

namespace kpl27 {

class TEchoFilter : public IByteSource {
public:
    explicit TEchoFilter(IByteSource &port) : FPort(port) {}

    // Called right before bytes are written to the port: what the port
    // has waiting came before them and is judged first; what comes after
    // may be their echo.
    void Sending(const QByteArray &bytes);
    // The port was (re)opened: nothing is known about its echo, nothing
    // is pending.
    void Reset();
    // Whether the port has been seen to echo since the last Reset.
    bool EchoSeen() const { return FEchoSeen; }

    // What the filter saw, on the reading thread: an echo taken away
    // (sent == got), or a collision (what was sent at those places and
    // what came back instead).
    enum class TEvent { Echo, Collision };
    using TObserver = std::function<void(TEvent event, const QByteArray &sent, const QByteArray &got)>;
    void SetObserver(TObserver observer) { FObserver = std::move(observer); }

    // IByteSource: the port's bytes with the echo taken away.
    bool CharReady() override;
    quint8 ReadChar() override;
    // Waits up to ms for a byte that is not echo. An echo that arrives
    // meanwhile is taken away and the wait goes on; the port's own early
    // end (a wake-up, the port closing) ends it as it would without the
    // filter.
    bool WaitChar(int ms) override;

private:
    // Takes what the port has waiting and judges it against what was sent
    // (all of it, or only while the reader has nothing).
    void Pull(bool all = false);
    void Judge(quint8 b);
    // Held bytes that turn out not to be echo go to the reader.
    void Release();

    IByteSource &FPort;
    TObserver FObserver;
    bool FEchoSeen = false;
    std::deque<QByteArray> FPending;  // sends whose echo may still come, oldest first
    qsizetype FPos = 0;               // places of the oldest send already back
    QByteArray FHeld;                 // those bytes, held until judged
    QByteArray FCollided;             // a collision: what was sent there
    QByteArray FCollidedGot;          // and what came back, so far
    qsizetype FSkip = 0;              // places of that send still to come
    QByteArray FReady;                // bytes for the reader
    qsizetype FReadPos = 0;
    int FMissedStarts = 0;            // sends in a row whose echo came back wrong from its first byte
};

}  // namespace kpl27
