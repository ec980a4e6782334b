#pragma once
// The client side of Telnet with COM port control, as serial device servers
// speak it on rfc2217:// ports: 0xFF in the data is sent and received as
// 0xFF 0xFF, option negotiation and subnegotiations are answered or consumed
// here and never reach the frame reader, and the COM-PORT-OPTION
// subnegotiation sets the line (baud rate, 8 data bits, no parity, one
// stop bit).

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
    // Data to the server: every 0xFF doubled.
    static QByteArray Escape(const QByteArray &data);

    TComPortState ComPortState() const { return FComPort; }
    // All four line settings have been answered by the server.
    bool SettingsAnswered() const { return (FAnswered & 0x1E) == 0x1E; }
    // The baud rate the server reported for the line (0 before it did).
    quint32 ServerBaud() const { return FServerBaud; }

private:
    QByteArray Answer(quint8 verb, quint8 option);
    void Subnegotiation(const QByteArray &sb);

    enum TState { sData, sIac, sOption, sSb, sSbIac };
    TState FState = sData;
    quint8 FVerb = 0;
    QByteArray FSb;
    // What we have said of each option: WILL (our side) and DO (their side).
    std::array<bool, 256> FSaidWill{};
    std::array<bool, 256> FSaidDo{};
    std::array<bool, 256> FRefusedWill{};
    std::array<bool, 256> FRefusedDo{};
    TComPortState FComPort = cpsAsked;
    unsigned FAnswered = 0;  // bit n: the answer to command n came
    quint32 FServerBaud = 0;
};

}  // namespace kpl27
