// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Bus trace and monitor diagnostics: 0x90 start trace, 0x91 trace record
// (unsolicited), 0x92 stop trace, 0x93/0x94 (no payload), 0x95 one monitor
// online, 0x96 all monitors' states, 0x97 one monitor's state and voltages.

#include "DeviceCmdUnit.h"

#include <QTime>

namespace kpl27 {

// The payload is the version byte alone; 0x92 and 0x96 send the same, while 0x93 and 0x94 send
// none.
class TDeviceCmd_90_S : public TDeviceCmdImpl<TDeviceCmd_90_S> {
    KPL27_COMMAND_CLASS(TDeviceCmd_90_S)
    void DoPacking() override;
};

// The addresses and the observed code are kept as hex text; all of them stay empty when the
// payload is four bytes or fewer.
class TDeviceCmd_91_R : public TDeviceCmdImpl<TDeviceCmd_91_R> {
    KPL27_COMMAND_CLASS(TDeviceCmd_91_R)
    void DoParse() override;
    const QString &DestAddr() const { return FDestAddr; }
    const QString &SrcAddr() const { return FSrcAddr; }
    const QString &TransCode() const { return FTransCode; }
    // The raw result byte; 0x30 is a successful transfer, as DescribeFrame shows it.
    int TransSucc() const { return FTransSucc; }
    const QString &TransData() const { return FTransData; }
    // Local time at parse, not taken from the frame.
    const QTime &CmdTime() const { return FCmdTime; }

private:
    QString FDestAddr, FSrcAddr, FTransCode;
    int FTransSucc = 0;
    QString FTransData;
    QTime FCmdTime;
};

class TDeviceCmd_92_S : public TDeviceCmdImpl<TDeviceCmd_92_S> {
    KPL27_COMMAND_CLASS(TDeviceCmd_92_S)
    void DoPacking() override;
};

class TDeviceCmd_93_S : public TDeviceCmdImpl<TDeviceCmd_93_S> {
    KPL27_COMMAND_CLASS(TDeviceCmd_93_S)
    void DoPacking() override;
};

class TDeviceCmd_94_S : public TDeviceCmdImpl<TDeviceCmd_94_S> {
    KPL27_COMMAND_CLASS(TDeviceCmd_94_S)
    void DoPacking() override;
};

class TDeviceCmd_95_S : public TDeviceCmdImpl<TDeviceCmd_95_S> {
    KPL27_COMMAND_CLASS(TDeviceCmd_95_S)
    void DoPacking() override;
    int FDAddr = 0;  // flat address, 32 sent as 0
};

// Online only when the state byte is '0'; a reply without that byte reads as offline.
class TDeviceCmd_95_R : public TDeviceCmdImpl<TDeviceCmd_95_R> {
    KPL27_COMMAND_CLASS(TDeviceCmd_95_R)
    void DoParse() override;
    int FDAddr() const { return FFDAddr; }
    bool Online() const { return FOnline; }

private:
    int FFDAddr = 0;
    bool FOnline = false;
};

class TDeviceCmd_96_S : public TDeviceCmdImpl<TDeviceCmd_96_S> {
    KPL27_COMMAND_CLASS(TDeviceCmd_96_S)
    void DoPacking() override;
};

class TDeviceCmd_96_R : public TDeviceCmdImpl<TDeviceCmd_96_R> {
    KPL27_COMMAND_CLASS(TDeviceCmd_96_R)
    void DoParse() override;
    // Up to 32 state bytes after the version, fewer if the reply is short.
    const QByteArray &Onlines() const { return FOnlines; }

private:
    QByteArray FOnlines;
};

class TDeviceCmd_97_S : public TDeviceCmdImpl<TDeviceCmd_97_S> {
    KPL27_COMMAND_CLASS(TDeviceCmd_97_S)
    void DoPacking() override;
    // Packed as 0x30 + address.
    int FDAddr = 0;
};

// Offline when the reply is too short for the four reading bytes or all four are 0x80; the
// voltages then keep their earlier values.
class TDeviceCmd_97_R : public TDeviceCmdImpl<TDeviceCmd_97_R> {
    KPL27_COMMAND_CLASS(TDeviceCmd_97_R)
    void DoParse() override;
    int FDAddr() const { return FFDAddr; }
    // Volts rounded to hundredths from exact integer arithmetic; a raw 0 stays 0. Example: a work
    // raw of 128 gives 247.5 hundredths, rounded to 2.48 V.
    double StandByVoltage() const { return FStandByVoltage; }
    // Capped: a value above standby becomes standby less 0.50 V.
    double WorkVoltage() const { return FWorkVoltage; }
    bool Online() const { return FOnline; }

private:
    int FFDAddr = 0;
    double FStandByVoltage = 0, FWorkVoltage = 0;
    bool FOnline = false;
};

}  // namespace kpl27
