// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The line between the PC and the simulated station, and what can be wrong
// with it: an adapter that echoes, answers that reach the PC as no frame at
// all, noise on the station's answers, another sender on the bus, and a
// station that never answers. TSimLine only decides what happens to the
// bytes; the station (SimStation.cpp) reads and writes them.
//
// Times are microseconds of the steady clock (the station's pacing clock).

#include <QByteArray>

#include <cstdint>
#include <mutex>
#include <random>

namespace kpl27 {

struct TSimLineFaults {
    // Every byte the PC sends comes back to it, as it goes out on the wire,
    // before anything the station answers: a two-wire adapter whose
    // receiver stays on.
    bool Echo = false;
    // The station answers, but every byte it sends reaches the PC with its
    // bits inverted (0x0B arrives as 0xF4, STX as 0xFD): what A and B
    // swapped give, and like a wrong speed or a foreign device, no byte the
    // PC reads is part of a frame.
    bool Garble = false;
    // Each byte the station sends is damaged (one bit flipped) with this
    // probability, 0 to 1.
    double NoiseRate = 0;
    // Seed of the noise; 0 takes a random one. The same seed damages the
    // same bytes of the same answers.
    std::uint32_t NoiseSeed = 0;
    // Another device sends a frame on the bus every OtherMasterMs (0: no
    // other device). It talks to someone else: the station does not answer
    // it, but the PC receives it. It does not wait for a quiet line: a byte
    // the PC sends while that frame is on the wire collides, and both the
    // station and the echo get the two bytes mixed.
    int OtherMasterMs = 0;
    // The port opens, nothing ever answers: the station is not on the line
    // (an adapter's echo still comes back).
    bool Silent = false;

    bool operator==(const TSimLineFaults &) const = default;
};

// The other device's frames: code 0xA5, which no station command uses, and
// the data "0" and a counter (a data byte, 0x30 to 0x39).
constexpr quint8 OtherMasterCode = 0xA5;

class TSimLine {
public:
    void SetFaults(const TSimLineFaults &faults);
    TSimLineFaults Faults() const;

    // Bytes from the PC: byte k is on the wire until firstEndUs + k * byteUs.
    struct TFromPc {
        QByteArray ToStation;  // what the station's receiver gets (nothing when Silent)
        QByteArray Echo;       // what goes back to the PC (nothing without Echo)
    };
    TFromPc FromPc(const QByteArray &bytes, double firstEndUs, double byteUs);

    // What the PC receives of bytes the station sends.
    QByteArray ToPc(const QByteArray &bytes);

    // The other device's frame when it has been sent by nowUs (empty when
    // not, or without another device): its bytes were on the wire for
    // byteUs each up to the time it was due, and the PC now has them.
    QByteArray OtherMasterFrame(double nowUs);
    // Milliseconds until the other device's next frame, -1 without one.
    int OtherMasterDueInMs(double nowUs) const;

    // How many times bytes the PC sent came out mixed with the other
    // device's (what a receiver on the bus sees differs from what was sent).
    int Collisions() const;

private:
    // The other device's frame in the slot after the last one.
    QByteArray NextOtherFrame() const;

    mutable std::mutex FLock;
    TSimLineFaults FFaults;
    std::mt19937 FRandom;
    // The other device's frames are on the wire for their length before
    // they are handed to the PC at once: the next one ends at FNextOtherUs
    // (-1: not planned yet), the last one ended at FLastOtherUs.
    double FNextOtherUs = -1;
    QByteArray FLastOther;
    double FLastOtherUs = 0;
    unsigned FOtherCount = 0;
    int FCollisions = 0;
};

}  // namespace kpl27
