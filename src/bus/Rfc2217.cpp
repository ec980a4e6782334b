#include "Rfc2217.h"

namespace kpl27 {

using namespace Telnet;

namespace {

QByteArray Cmd(quint8 verb, quint8 option)
{
    QByteArray b;
    b.append(char(IAC));
    b.append(char(verb));
    b.append(char(option));
    return b;
}

// IAC SB COM-PORT-OPTION command value... IAC SE, 0xFF in the value doubled.
QByteArray ComPortSb(quint8 command, const QByteArray &value)
{
    QByteArray b;
    b.append(char(IAC));
    b.append(char(SB));
    b.append(char(OptComPort));
    b.append(char(command));
    for (char c : value) {
        b.append(c);
        if (quint8(c) == IAC)
            b.append(c);
    }
    b.append(char(IAC));
    b.append(char(SE));
    return b;
}

bool WeOffer(quint8 option)
{
    return option == OptBinary || option == OptSuppressGoAhead || option == OptComPort;
}

bool WeAccept(quint8 option)
{
    // Their side: 8-bit data and no go-aheads. Echo is refused: the station's
    // bytes alone may come back.
    return option == OptBinary || option == OptSuppressGoAhead;
}

}  // namespace

void TRfc2217Client::Reset() { *this = TRfc2217Client(); }

QByteArray TRfc2217Client::Greeting()
{
    QByteArray b;
    for (quint8 opt : {OptComPort, OptBinary, OptSuppressGoAhead}) {
        FSaidWill[opt] = true;
        b += Cmd(WILL, opt);
    }
    for (quint8 opt : {OptBinary, OptSuppressGoAhead}) {
        FSaidDo[opt] = true;
        b += Cmd(DO, opt);
    }
    return b;
}

QByteArray TRfc2217Client::PortSettings(quint32 baud)
{
    QByteArray rate(4, '\0');
    rate[0] = char(baud >> 24);
    rate[1] = char(baud >> 16);
    rate[2] = char(baud >> 8);
    rate[3] = char(baud);
    return ComPortSb(SetBaudRate, rate) + ComPortSb(SetDataSize, QByteArray(1, char(8)))
        + ComPortSb(SetParity, QByteArray(1, char(ParityNone))) + ComPortSb(SetStopSize, QByteArray(1, char(OneStopBit)));
}

QByteArray TRfc2217Client::Escape(const QByteArray &data)
{
    if (!data.contains(char(IAC)))
        return data;
    QByteArray b;
    b.reserve(data.size() + 8);
    for (char c : data) {
        b.append(c);
        if (quint8(c) == IAC)
            b.append(c);
    }
    return b;
}

// Answers a request only when it changes what was agreed, so that the two
// sides never loop.
QByteArray TRfc2217Client::Answer(quint8 verb, quint8 option)
{
    switch (verb) {
    case DO:  // they ask us to use an option
        if (option == OptComPort)
            FComPort = cpsAgreed;
        if (WeOffer(option)) {
            if (!FSaidWill[option]) {
                FSaidWill[option] = true;
                return Cmd(WILL, option);
            }
            return {};
        }
        if (!FRefusedWill[option]) {
            FRefusedWill[option] = true;
            return Cmd(WONT, option);
        }
        return {};
    case DONT:
        if (option == OptComPort)
            FComPort = cpsRefused;
        if (FSaidWill[option]) {
            FSaidWill[option] = false;
            return Cmd(WONT, option);
        }
        return {};
    case WILL:  // they offer to use an option
        if (WeAccept(option)) {
            if (!FSaidDo[option]) {
                FSaidDo[option] = true;
                return Cmd(DO, option);
            }
            return {};
        }
        if (!FRefusedDo[option]) {
            FRefusedDo[option] = true;
            return Cmd(DONT, option);
        }
        return {};
    case WONT:
        if (FSaidDo[option]) {
            FSaidDo[option] = false;
            return Cmd(DONT, option);
        }
        return {};
    }
    return {};
}

void TRfc2217Client::Subnegotiation(const QByteArray &sb)
{
    if (sb.size() < 2 || quint8(sb.at(0)) != OptComPort)
        return;
    const int command = quint8(sb.at(1)) - ServerOffset;
    if (command < SetBaudRate || command > SetStopSize)
        return;  // line and modem state notices and the rest: consumed
    FAnswered |= 1u << command;
    if (command == SetBaudRate && sb.size() >= 6)
        FServerBaud = quint32(quint8(sb.at(2))) << 24 | quint32(quint8(sb.at(3))) << 16
            | quint32(quint8(sb.at(4))) << 8 | quint32(quint8(sb.at(5)));
}

QByteArray TRfc2217Client::Feed(const QByteArray &in, QByteArray &data)
{
    QByteArray reply;
    for (char c : in) {
        const quint8 b = quint8(c);
        switch (FState) {
        case sData:
            if (b == IAC)
                FState = sIac;
            else
                data.append(c);
            break;
        case sIac:
            if (b == IAC) {
                data.append(c);  // a doubled 0xFF is one data byte
                FState = sData;
            } else if (b == WILL || b == WONT || b == DO || b == DONT) {
                FVerb = b;
                FState = sOption;
            } else if (b == SB) {
                FSb.clear();
                FState = sSb;
            } else {
                FState = sData;  // NOP, GA, a stray SE and the like
            }
            break;
        case sOption:
            reply += Answer(FVerb, b);
            FState = sData;
            break;
        case sSb:
            if (b == IAC)
                FState = sSbIac;
            else if (FSb.size() < 64)
                FSb.append(c);
            break;
        case sSbIac:
            if (b == SE) {
                Subnegotiation(FSb);
                FState = sData;
            } else {
                if (FSb.size() < 64)
                    FSb.append(c);  // IAC IAC inside: one 0xFF
                FState = sSb;
            }
            break;
        }
    }
    return reply;
}

}  // namespace kpl27
