// SPDX-License-Identifier: GPL-3.0-or-later
#include "SimLine.h"

#include "SimStation.h"

#include <algorithm>
#include <vector>

namespace kpl27 {

void TSimLine::SetFaults(const TSimLineFaults &faults)
{
    std::lock_guard<std::mutex> g(FLock);
    // The generator is reseeded only when the seed or rate changes, so setting the same faults
    // again continues the noise sequence rather than restarting it. Seed 0 draws a seed from
    // random_device.
    if (faults.NoiseSeed != FFaults.NoiseSeed || faults.NoiseRate != FFaults.NoiseRate)
        FRandom.seed(faults.NoiseSeed ? faults.NoiseSeed : std::random_device{}());
    // A new period drops the planned time, and the next OtherMasterFrame plans a full period from
    // that call.
    if (faults.OtherMasterMs != FFaults.OtherMasterMs)
        FNextOtherUs = -1;
    FFaults = faults;
}

TSimLineFaults TSimLine::Faults() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FFaults;
}

TSimLine::TFromPc TSimLine::FromPc(const QByteArray &bytes, double firstEndUs, double byteUs)
{
    std::lock_guard<std::mutex> g(FLock);
    TFromPc r;
    QByteArray line = bytes;
    bool collided = false;
    // The other device's frames on the wire: the last one and the next.
    struct TWindow {
        QByteArray Frame;
        double StartUs;
    };
    std::vector<TWindow> windows;
    // A frame's start is its end minus its length in byte times.
    if (!FLastOther.isEmpty())
        windows.push_back({FLastOther, FLastOtherUs - double(FLastOther.size()) * byteUs});
    if (FNextOtherUs >= 0) {
        const QByteArray next = NextOtherFrame();
        windows.push_back({next, FNextOtherUs - double(next.size()) * byteUs});
    }
    // A byte on the wire while the other device sends one: a receiver gets
    // the two driven at once, taken here as their AND (the idle level of
    // the line is a 1).
    for (const TWindow &w : windows) {
        for (qsizetype k = 0; k < line.size(); ++k) {
            // PC byte k occupies the span from firstEndUs + (k−1)·byteUs to firstEndUs + k·byteUs.
            const double startUs = firstEndUs + double(k - 1) * byteUs;
            // Overlap holds for pos in (−1, size). Example: byteUs 1040, the other frame starting
            // at 10000 and a PC byte starting at 10260 give pos 0.25, which rounds to the other
            // frame's byte 0.
            const double pos = (startUs - w.StartUs) / byteUs;  // in the other frame's bytes
            if (pos <= -1 || pos >= double(w.Frame.size()))
                continue;
            const qsizetype at = std::clamp<qsizetype>(qsizetype(pos + 0.5), 0, w.Frame.size() - 1);
            const quint8 mixed = quint8(line.at(k)) & quint8(w.Frame.at(at));
            if (mixed != quint8(line.at(k))) {
                line[k] = char(mixed);
                collided = true;
            }
        }
    }
    // Counted once per call, however many bytes changed.
    if (collided)
        ++FCollisions;
    // The echo and the station receive the same mixed bytes.
    if (FFaults.Echo)
        r.Echo = line;
    if (!FFaults.Silent)
        r.ToStation = line;
    return r;
}

QByteArray TSimLine::ToPc(const QByteArray &bytes)
{
    std::lock_guard<std::mutex> g(FLock);
    if (FFaults.Silent)
        return {};
    QByteArray out = bytes;
    // Each byte independently has one random bit flipped with probability NoiseRate. Noise is
    // applied before Garble inverts every bit.
    if (FFaults.NoiseRate > 0) {
        std::uniform_real_distribution<double> chance(0.0, 1.0);
        std::uniform_int_distribution<int> bit(0, 7);
        for (char &c : out)
            if (chance(FRandom) < FFaults.NoiseRate)
                c = char(quint8(c) ^ quint8(1u << bit(FRandom)));
    }
    if (FFaults.Garble)
        for (char &c : out)
            c = char(~quint8(c));
    return out;
}

QByteArray TSimLine::NextOtherFrame() const
{
    QByteArray data("0");
    // The counter mod 10 keeps the data byte within '0'..'9'. The counter moves on only in
    // OtherMasterFrame, so this call repeats until a frame is sent.
    data.append(char(0x30 + FOtherCount % 10));
    return SimStationFrame(OtherMasterCode, data);
}

QByteArray TSimLine::OtherMasterFrame(double nowUs)
{
    std::lock_guard<std::mutex> g(FLock);
    if (FFaults.OtherMasterMs <= 0)
        return {};
    const double periodUs = FFaults.OtherMasterMs * 1000.0;
    // The first call after a reconfiguration only plans the time and returns nothing.
    if (FNextOtherUs < 0)
        FNextOtherUs = nowUs + periodUs;
    if (nowUs < FNextOtherUs)
        return {};
    FLastOther = NextOtherFrame();
    FLastOtherUs = FNextOtherUs;
    ++FOtherCount;
    // A late caller gets no backlog. With a 100 ms period, due at 1,000,000 µs and now at
    // 1,350,000 µs, the next frame is planned at 1,351,000 µs.
    FNextOtherUs = std::max(FNextOtherUs + periodUs, nowUs + 1000.0);
    return FLastOther;
}

int TSimLine::OtherMasterDueInMs(double nowUs) const
{
    std::lock_guard<std::mutex> g(FLock);
    if (FFaults.OtherMasterMs <= 0)
        return -1;
    if (FNextOtherUs < 0)
        return FFaults.OtherMasterMs;
    // Rounds up, so 2.3 ms left gives 3, and the result never goes below 0.
    return std::max(0, int((FNextOtherUs - nowUs) / 1000.0 + 0.999));
}

int TSimLine::Collisions() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FCollisions;
}

}  // namespace kpl27
