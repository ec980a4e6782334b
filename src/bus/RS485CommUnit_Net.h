// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TMy485NetComm: the bus through a serial device server on the network.
// tcp://HOST:PORT carries the serial line as a raw TCP stream;
// rfc2217://HOST:PORT speaks Telnet with COM port control, which also sets
// the line to the baud rate, 8N1. A refused, unknown, silent or lost
// connection is a closed port like an unplugged adapter (LastError says
// why), and it is opened again the same way: after a failure the next try
// waits RetryMs, twice as long after each further failure up to MaxRetryMs,
// and RetryMs again once a connection has carried a station's answer. Open
// never blocks: a host name is resolved on a helper thread and the
// connection is made in steps, one per call, so the communication thread
// keeps its timings meanwhile. A device server that sends more than a serial
// line can carry, or takes nothing of what is sent to it, is a lost
// connection too. The delay of the station's answers (TCP's round trip, and
// what the probes show of the device server's own buffering) lets the
// thread wait long enough for them.

#include "BusPort.h"
#include "NetSocket.h"
#include "PortWait.h"
#include "Rfc2217.h"

#include <memory>
#include <vector>

namespace kpl27 {

class TMy485NetComm : public TBusPort {
public:
    TMy485NetComm();
    ~TMy485NetComm() override;
    TMy485NetComm(const TMy485NetComm &) = delete;
    TMy485NetComm &operator=(const TMy485NetComm &) = delete;

    bool Open() override;
    void Close() override;
    bool Opened() const override { return FOpened; }
    bool CharReady() override;
    quint8 ReadChar() override;
    bool WaitChar(int ms) override;
    void SetWakeable(bool v) override { FWakeable = v; }
    void Wake() override;
    void Rest(int ms) override;
    bool PutString(const QByteArray &aStr) override;
    void SetComPort(int) override {}
    void SetBaud(quint32 v) override { FBaud = v; }
    void SetDevicePath(const QString &v) override;
    const QString &LastError() const override { return FLastError; }
    const QString &DevicePath() const { return FDevicePath; }
    int AnswerDelayMs() override;
    bool AnswerDelayUnknown() const override { return FOpened && !FDelaySeen; }
    void NoteAnswer(quint32 ms) override;
    // The received bytes held for the reader (memory in use, read ones included).
    qsizetype BufferedBytes() const { return FRx.size(); }

    // How long a connection may take to be made, and the line settings of
    // RFC 2217 to be agreed; the spacing of tries after failures.
    static constexpr int ConnectTimeoutMs = 5000;
    static constexpr int NegotiationTimeoutMs = 3000;
    static constexpr int SettingsWaitMs = 1000;
    static constexpr int RetryMs = 1000;
    static constexpr int MaxRetryMs = 5000;
    // The most received bytes held at once, and taken from the socket in
    // one look: the bus at 9615 baud carries under 1 KiB a second, so more
    // waiting at once is no serial line.
    static constexpr int MaxHeldBytes = 8192;
    // The longest a write may wait for the device server to take it.
    static constexpr int WriteStallLimitMs = 2000;
    // The longest answer delay waited for.
    static constexpr int MaxAnswerDelayMs = 1500;

    // A host name being resolved (shared with the resolver's thread).
    struct TResolve;

private:
    enum TStage { stIdle, stResolving, stConnecting, stNegotiating };

    bool StartConnect();
    bool Connected();
    // Reads what the socket holds without waiting; false when the
    // connection has ended (the port is closed then).
    bool Pump();
    bool SendRaw(const QByteArray &bytes);
    // Closes the connection, notes why and when the next try may be. A
    // flood does not count as a connection that carried an answer.
    void Fail(const QString &why, bool flood = false);
    void CloseSocket();
    bool Buffered() const { return FRxPos < FRx.size(); }
    // The stage of connecting has run out of time.
    bool StageOverdue() const;

    net::TSocket FSock = net::NoSocket;
    TWaitHandle FWakeFd = -1;
    bool FOpened = false;
    bool FWakeable = false;
    bool FWoken = false;
    quint32 FBaud = 9615;
    QString FDevicePath;
    QString FLastError;
    TNetPortName FName;
    TStage FStage = stIdle;
    quint32 FStageStart = 0;
    bool FRetryWait = false;
    quint32 FRetryTick = 0;
    int FRetryWaitMs = RetryMs;
    int FFailures = 0;      // in a row, since a connection carried an answer
    bool FAnswered = false;  // the station answered on this connection
    bool FDelaySeen = false;
    quint32 FSeenDelayMs = 0;  // the answers' delay on this connection
    std::shared_ptr<TResolve> FResolve;
    std::vector<QByteArray> FAddrs;  // sockaddr bytes, in the resolver's order
    size_t FAddrIndex = 0;
    int FLastConnectErr = 0;
    bool FSettingsSent = false;
    TRfc2217Client FTelnet;
    QByteArray FRx;  // received data bytes, negotiation removed
    qsizetype FRxPos = 0;
};

}  // namespace kpl27
