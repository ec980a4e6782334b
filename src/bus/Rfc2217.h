// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The client side of Telnet with COM port control, as serial device servers
// speak it on rfc2217:// ports: 0xFF in the data is sent and received as
// 0xFF 0xFF, option negotiation and subnegotiations are answered or consumed
// here and never reach the frame reader, and the COM-PORT-OPTION
// subnegotiation sets the line (baud rate, 8 data bits, no parity, one
// stop bit). Options are negotiated without loops: a request of ours that
// the server refuses is not answered again, and an option the server never
// agrees to stays off. A direction without BINARY carries a lone CR as
// CR NUL, so the NUL is added on the way out and dropped on the way in.

#include <QByteArray>

#include <array>

namespace kpl27 {

namespace Telnet {
constexpr quint8 IAC = 0xFF;
constexpr quint8 DONT = 0xFE;
constexpr quint8 DO = 0xFD;
constexpr quint8 WONT = 0xFC;
constexpr quint8 WILL = 0xFB;
constexpr quint8 SB = 0xFA;
constexpr quint8 SE = 0xF0;
constexpr quint8 OptBinary = 0;
constexpr quint8 OptSuppressGoAhead = 3;
constexpr quint8 OptComPort = 44;
// COM-PORT-OPTION commands from the client; the server answers each with
// the same command plus 100 and the value it has set.
constexpr quint8 SetBaudRate = 1;
constexpr quint8 SetDataSize = 2;
constexpr quint8 SetParity = 3;
constexpr quint8 SetStopSize = 4;
constexpr quint8 ServerOffset = 100;
constexpr quint8 ParityNone = 1;
constexpr quint8 OneStopBit = 1;
}  // namespace Telnet

class TRfc2217Client {
public:
    enum TComPortState { cpsAsked, cpsAgreed, cpsRefused };

    // Forgets everything (a new connection).
    void Reset();
    // What the client sends first: it will use COM port control, and both
    // directions carry 8-bit data without go-aheads.
    QByteArray Greeting();
    // The line settings as four subnegotiations.
    static QByteArray PortSettings(quint32 baud);
    // Feeds bytes from the server; data bytes are appended to data, the
    // answers the negotiation needs are returned (to be sent as they are).
    QByteArray Feed(const QByteArray &in, QByteArray &data);
    // Data to the server: every 0xFF doubled, and every CR followed by NUL
    // while the server has not agreed to take binary data from us.
    QByteArray Escape(const QByteArray &data) const;
    // Both directions carry 8-bit data as it is.
    bool BinaryAgreed() const { return FUs[Telnet::OptBinary] == qYes && FHim[Telnet::OptBinary] == qYes; }

    TComPortState ComPortState() const { return FComPort; }
    // All four line settings have been answered by the server.
    bool SettingsAnswered() const { return (FAnswered & 0x1E) == 0x1E; }
    // The baud rate the server reported for the line (0 before it did).
    quint32 ServerBaud() const { return FServerBaud; }

private:
    // Where an option stands on one side: off, on, or asked for by us and
    // not yet answered.
    enum TOptionState : quint8 { qNo, qYes, qWantYes };

    QByteArray Answer(quint8 verb, quint8 option);
    void Subnegotiation(const QByteArray &sb);
    void AppendData(char c, QByteArray &data);

    enum TState { sData, sIac, sOption, sSb, sSbIac };
    TState FState = sData;
    quint8 FVerb = 0;
    QByteArray FSb;
    bool FAfterCr = false;  // the last data byte was a CR
    // Each option on our side (WILL/WONT) and on theirs (DO/DONT).
    std::array<TOptionState, 256> FUs{};
    std::array<TOptionState, 256> FHim{};
    // Requests refused once already: a server that repeats one is not
    // answered again.
    std::array<bool, 256> FRefusedWill{};
    std::array<bool, 256> FRefusedDo{};
    TComPortState FComPort = cpsAsked;
    unsigned FAnswered = 0;  // bit n: the answer to command n came
    quint32 FServerBaud = 0;
};

}  // namespace kpl27
