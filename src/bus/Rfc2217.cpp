// SPDX-License-Identifier: GPL-3.0-or-later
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
        FUs[opt] = qWantYes;
        b += Cmd(WILL, opt);
    }
    for (quint8 opt : {OptBinary, OptSuppressGoAhead}) {
        FHim[opt] = qWantYes;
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

QByteArray TRfc2217Client::Escape(const QByteArray &data) const
{
    const bool binary = FUs[OptBinary] == qYes;
    if (!data.contains(char(IAC)) && (binary || !data.contains('\r')))
        return data;
    QByteArray b;
    b.reserve(data.size() + 8);
    for (char c : data) {
        b.append(c);
        if (quint8(c) == IAC)
            b.append(c);
        else if (c == '\r' && !binary)
            b.append('\0');
    }
    return b;
}

// Answers a request only when it changes what was agreed, so that the two
// sides never loop: the answer to a request of ours is taken as it is
// (agreement or refusal), never answered again.
QByteArray TRfc2217Client::Answer(quint8 verb, quint8 option)
{
    switch (verb) {
    case DO:  // they ask us to use an option, or agree that we do
        if (option == OptComPort)
            FComPort = cpsAgreed;
        if (FUs[option] == qWantYes) {
            FUs[option] = qYes;
            return {};
        }
        if (FUs[option] == qYes)
            return {};
        if (WeOffer(option)) {
            FUs[option] = qYes;
            return Cmd(WILL, option);
        }
        if (!FRefusedWill[option]) {
            FRefusedWill[option] = true;
            return Cmd(WONT, option);
        }
        return {};
    case DONT:  // they refuse our request, or ask us to stop
        if (option == OptComPort)
            FComPort = cpsRefused;
        if (FUs[option] == qYes) {
            FUs[option] = qNo;
            return Cmd(WONT, option);
        }
        FUs[option] = qNo;
        return {};
    case WILL:  // they offer to use an option, or agree to our request
        if (FHim[option] == qWantYes) {
            FHim[option] = qYes;
            return {};
        }
        if (FHim[option] == qYes)
            return {};
        if (WeAccept(option)) {
            FHim[option] = qYes;
            return Cmd(DO, option);
        }
        if (!FRefusedDo[option]) {
            FRefusedDo[option] = true;
            return Cmd(DONT, option);
        }
        return {};
    case WONT:  // they refuse our request, or stop using an option
        if (FHim[option] == qYes) {
            FHim[option] = qNo;
            return Cmd(DONT, option);
        }
        FHim[option] = qNo;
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

// A data byte from the server. Without BINARY from their side a lone CR
// comes as CR NUL: the NUL is not the station's.
void TRfc2217Client::AppendData(char c, QByteArray &data)
{
    const bool afterCr = FAfterCr;
    FAfterCr = c == '\r';
    if (c == '\0' && afterCr && FHim[OptBinary] != qYes)
        return;
    data.append(c);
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
                AppendData(c, data);
            break;
        case sIac:
            if (b == IAC) {
                AppendData(c, data);  // a doubled 0xFF is one data byte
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
