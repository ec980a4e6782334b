// SPDX-License-Identifier: GPL-3.0-or-later
#include "RS485CommUnit_Net.h"
#include "NetSocket.h"
#include "PortWait.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <thread>

namespace kpl27 {


// The resolver's result, shared with the helper thread: a name server that
// does not answer keeps only that thread waiting, never the port.
struct TMy485NetComm::TResolve {
    std::mutex Lock;
    bool Done = false;
    int Error = 0;
    std::vector<QByteArray> Addrs;
};

namespace {

void Resolve(TMy485NetComm::TResolve &r, const QByteArray &host, const QByteArray &service, bool numericOnly)
{
    std::vector<QByteArray> addrs;
    const int err = net::ResolveStream(host, service, numericOnly, addrs);
    std::lock_guard<std::mutex> g(r.Lock);
    r.Error = err;
    r.Addrs = std::move(addrs);
    r.Done = true;
}

}  // namespace

TMy485NetComm::TMy485NetComm() : FWakeFd(CreateWakeFd()) {}

TMy485NetComm::~TMy485NetComm()
{
    Close();
    CloseWakeFd(FWakeFd);
}

void TMy485NetComm::SetDevicePath(const QString &v)
{
    if (v == FDevicePath)
        return;
    Close();
    FDevicePath = v;
    FRetryWait = false;
    FFailures = 0;
}

void TMy485NetComm::Wake() { SignalWakeFd(FWakeFd); }

void TMy485NetComm::CloseSocket()
{
    net::CloseSocket(FSock);
    FSock = net::NoSocket;
    FOpened = false;
    FStage = stIdle;
    FResolve.reset();
    FRx.clear();
    FRxPos = 0;
}

void TMy485NetComm::Close() { CloseSocket(); }

void TMy485NetComm::Fail(const QString &why, bool flood)
{
    CloseSocket();
    FLastError = QStringLiteral("%1: %2").arg(FName.Host.isEmpty() ? FDevicePath : FName.ToString(), why);
    // A server that refuses or drops every connection (a busy one accepts
    // and closes at once) is not asked again at once, and less often the
    // longer it goes on; a connection that served the station was worth it.
    if (FAnswered && !flood)
        FFailures = 0;
    FAnswered = false;
    FRetryWaitMs = std::min(RetryMs << std::min(FFailures, 3), MaxRetryMs);
    FFailures = std::min(FFailures + 1, 3);
    FRetryWait = true;
    FRetryTick = GetTickCount32();
}

bool TMy485NetComm::StageOverdue() const
{
    const quint32 elapsed = TickElapsed(FStageStart);
    switch (FStage) {
    case stConnecting:
        return elapsed >= quint32(ConnectTimeoutMs);
    case stNegotiating:
        return elapsed >= quint32(FSettingsSent ? SettingsWaitMs : NegotiationTimeoutMs);
    default:
        return false;
    }
}

bool TMy485NetComm::Open()
{
    if (FOpened)
        return false;
    if (FStage == stIdle) {
        if (FRetryWait && TickElapsed(FRetryTick) < quint32(FRetryWaitMs))
            return false;
        FRetryWait = false;
        QString error;
        if (!ParseNetPortName(FDevicePath, FName, &error)) {
            FName = TNetPortName{};
            FLastError = error;
            FRetryWait = true;
            FRetryWaitMs = RetryMs;
            FRetryTick = GetTickCount32();
            return false;
        }
        if (FLastError.isEmpty())
            FLastError = QStringLiteral("%1: connecting").arg(FName.ToString());
        const QByteArray host = FName.Host.toUtf8();
        const QByteArray service = QByteArray::number(FName.Port);
        auto resolve = std::make_shared<TResolve>();
        // An address given as numbers needs no name server: done at once.
        Resolve(*resolve, host, service, true);
        if (resolve->Error != 0) {
            resolve = std::make_shared<TResolve>();
            std::thread([resolve, host, service] { Resolve(*resolve, host, service, false); }).detach();
        }
        FResolve = resolve;
        FStage = stResolving;
        FStageStart = GetTickCount32();
    }
    if (FStage == stResolving) {
        {
            std::lock_guard<std::mutex> g(FResolve->Lock);
            if (!FResolve->Done)
                return false;
            if (FResolve->Error != 0 || FResolve->Addrs.empty()) {
                const int err = FResolve->Error;
                Fail(net::IsResolverTimeout(err) ? QStringLiteral("host unknown (no answer from the name server)")
                                      : QStringLiteral("host unknown"));
                return false;
            }
            FAddrs = FResolve->Addrs;
        }
        FResolve.reset();
        FAddrIndex = 0;
        FLastConnectErr = 0;
        if (!StartConnect())
            return false;
    }
    if (FStage == stConnecting) {
        int err = 0;
        const int progress = net::ConnectProgress(FSock, err);
        if (progress == 0) {
            if (TickElapsed(FStageStart) >= quint32(ConnectTimeoutMs)) {
                FLastConnectErr = ETIMEDOUT;
                ++FAddrIndex;
                StartConnect();
            }
            return false;
        }
        if (progress < 0) {
            FLastConnectErr = err;
            ++FAddrIndex;
            StartConnect();
            return false;
        }
        return Connected();
    }
    if (FStage == stNegotiating) {
        if (!Pump())
            return false;
        if (FTelnet.ComPortState() == TRfc2217Client::cpsRefused) {
            Fail(QStringLiteral("the device server does not offer RFC 2217 (try tcp://)"));
            return false;
        }
        if (FTelnet.ComPortState() == TRfc2217Client::cpsAgreed && !FSettingsSent) {
            FSettingsSent = true;
            FStageStart = GetTickCount32();
            if (!SendRaw(TRfc2217Client::PortSettings(FBaud)))
                return false;
        }
        if (FSettingsSent && (FTelnet.SettingsAnswered() || TickElapsed(FStageStart) >= quint32(SettingsWaitMs))) {
            // Whatever came before the line was set is not the station's.
            FRx.clear();
            FRxPos = 0;
            FStage = stIdle;
            FOpened = true;
            FLastError.clear();
            return true;
        }
        if (!FSettingsSent && TickElapsed(FStageStart) >= quint32(NegotiationTimeoutMs))
            Fail(QStringLiteral("timed out (no RFC 2217 answer; try tcp://)"));
        return false;
    }
    return false;
}

// Starts a connection to FAddrs[FAddrIndex]; when none is left, the port
// fails with the reason of the last one.
bool TMy485NetComm::StartConnect()
{
    net::CloseSocket(FSock);
    FSock = net::NoSocket;
    while (FAddrIndex < FAddrs.size()) {
        const QByteArray &addr = FAddrs[FAddrIndex];
        const net::TSocket fd = net::OpenStream(addr);
        if (fd == net::NoSocket) {
            FLastConnectErr = errno;
            ++FAddrIndex;
            continue;
        }
        if (net::StartConnect(fd, addr)) {
            FSock = fd;
            FStage = stConnecting;
            FStageStart = GetTickCount32();
            return true;
        }
        FLastConnectErr = errno;
        net::CloseSocket(fd);
        ++FAddrIndex;
    }
    Fail(net::ErrorWords(FLastConnectErr ? FLastConnectErr : ECONNREFUSED));
    return false;
}

bool TMy485NetComm::Connected()
{
    // Every probe and frame goes out at once, not held back to be joined
    // with the next one; a device server that goes away without a word
    // (cable, power) is noticed.
    net::SetStreamOptions(FSock);
    FRx.clear();
    FRxPos = 0;
    FAnswered = false;
    FDelaySeen = false;
    FSeenDelayMs = 0;
    if (!FName.Rfc2217) {
        FStage = stIdle;
        FOpened = true;
        FLastError.clear();
        return true;
    }
    FTelnet.Reset();
    FSettingsSent = false;
    FStage = stNegotiating;
    FStageStart = GetTickCount32();
    SendRaw(FTelnet.Greeting());
    return false;
}

bool TMy485NetComm::Pump()
{
    if (FSock < 0)
        return false;
    if (FRxPos > 0) {
        FRx.remove(0, FRxPos);
        FRxPos = 0;
    }
    // One look takes what waits, up to MaxHeldBytes, and never holds more:
    // a server that has more waiting at once sends faster than any bus.
    qsizetype taken = 0;
    char buf[4096];
    for (;;) {
        const qsizetype limit = std::min<qsizetype>({qsizetype(sizeof buf), MaxHeldBytes - FRx.size(),
                                                     MaxHeldBytes - taken});
        if (limit <= 0) {
            char one;
            const qint64 more = net::Receive(FSock, &one, 1, true);
            if (more > 0) {
                Fail(QStringLiteral("the device server sends more than a serial line can carry"), true);
                return false;
            }
            return true;  // the end of the connection, if that is what waits, is seen at the next look
        }
        const qint64 n = net::Receive(FSock, buf, limit);
        if (n > 0) {
            taken += n;
            const QByteArray in = QByteArray::fromRawData(buf, n);
            if (FName.Rfc2217) {
                const QByteArray answer = FTelnet.Feed(in, FRx);
                if (!answer.isEmpty() && !SendRaw(answer))
                    return false;
            } else {
                FRx.append(in);
            }
            if (n < limit || StageOverdue())
                return true;
            continue;
        }
        if (n == 0) {
            Fail(QStringLiteral("connection closed by the device server"));
            return false;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return true;
        Fail(net::ErrorWords(errno));
        return false;
    }
}

bool TMy485NetComm::CharReady()
{
    if (!FOpened)
        return false;
    if (Buffered())
        return true;
    return Pump() && Buffered();
}

quint8 TMy485NetComm::ReadChar()
{
    if (!FOpened || !Buffered())
        return 0;
    return quint8(FRx.at(FRxPos++));
}

bool TMy485NetComm::WaitChar(int ms)
{
    if (FWoken && FWakeable) {
        FWoken = false;
        return CharReady();
    }
    if (CharReady())
        return true;
    const quint32 start = GetTickCount32();
    for (;;) {
        const qint64 left = qint64(ms) - TickElapsed(start);
        switch (PollOnce(FOpened ? FSock : -1, WaitIn, FWakeable ? FWakeFd : -1, int(std::max<qint64>(0, left)))) {
        case TPollResult::Interrupted:
            if (left > 0)
                continue;
            return false;
        case TPollResult::Timeout:
            return false;
        case TPollResult::Woken:
            return CharReady();
        case TPollResult::Ready:
            break;
        }
        if (!FOpened)
            continue;
        // Data, or the end of the connection (which Pump notices).
        if (!Pump())
            return false;
        if (Buffered())
            return true;
        if (left <= 0)
            return false;  // only negotiation came
    }
}

void TMy485NetComm::Rest(int ms)
{
    // While a connection is being made, its progress ends the rest too.
    const short events = FStage == stConnecting ? WaitOut : FStage == stNegotiating ? WaitIn : 0;
    TPollResult r;
    while ((r = PollOnce(events ? FSock : -1, events, FWakeFd, ms)) == TPollResult::Interrupted) {
    }
    if (r == TPollResult::Woken)
        FWoken = true;
}

bool TMy485NetComm::SendRaw(const QByteArray &bytes)
{
    // A server that takes nothing for WriteStallLimitMs has stopped reading:
    // the connection is given up rather than the port left waiting (or a
    // write cut somewhere inside, a doubled 0xFF or a frame).
    qsizetype done = 0;
    const quint32 start = GetTickCount32();
    while (done < bytes.size() && FSock >= 0) {
        const qint64 n = net::Send(FSock, bytes.constData() + done, bytes.size() - done);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const qint64 left = qint64(WriteStallLimitMs) - qint64(TickElapsed(start));
            if (left <= 0) {
                Fail(QStringLiteral("connection lost (the device server takes nothing that is sent to it)"));
                return false;
            }
            net::WaitWritable(FSock, int(left));
            continue;
        }
        Fail(net::ErrorWords(n < 0 ? errno : EPIPE));
        return false;
    }
    return FSock >= 0;
}

bool TMy485NetComm::PutString(const QByteArray &aStr)
{
    if (!FOpened)
        return true;
    SendRaw(FName.Rfc2217 ? FTelnet.Escape(aStr) : aStr);
    return true;
}

int TMy485NetComm::AnswerDelayMs()
{
    if (!FOpened)
        return 0;
    // TCP's own figure (smoothed round trip and its spread) holds before the
    // station has answered; a device server's buffering shows only in the
    // answers, with a quarter more for their jitter.
    qint64 ms = 0;
    ms = std::max(0, net::RoundTripMs(FSock));
    if (FDelaySeen)
        ms = std::max<qint64>(ms, FSeenDelayMs + FSeenDelayMs / 4);
    return int(std::min<qint64>(ms, MaxAnswerDelayMs));
}

void TMy485NetComm::NoteAnswer(quint32 ms)
{
    FAnswered = true;
    // A longer delay counts at once, a shorter one slowly: an answer that
    // came early (one left over from an earlier probe) does not cut the
    // waits short.
    if (!FDelaySeen || ms >= FSeenDelayMs)
        FSeenDelayMs = ms;
    else
        FSeenDelayMs -= (FSeenDelayMs - ms) / 8;
    FDelaySeen = true;
}

}  // namespace kpl27
