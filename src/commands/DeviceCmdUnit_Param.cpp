// SPDX-License-Identifier: GPL-3.0-or-later
#include "DeviceCmdUnit_Param.h"

#include "data/Conversions.h"

namespace kpl27 {

namespace {
char DigitByte(int v)
{
    if (v < 0 || v > 9)
        throw EConvertError(QStringLiteral("%1 does not fit a digit byte").arg(v).toStdString());
    return char(0x30 + v);
}
}  // namespace

void TDeviceCmd_30_S::DoPacking()
{
    // Wire order: MonTime first, UnlockTime fifth.
    QByteArray d(1, FParamVer);
    d += PackDecimal(MonTime, 2);
    d += PackDecimal(CameraSwitchTime, 2);
    d += PackDecimal(WaitTime, 2);
    d += PackDecimal(TalkTime, 2);
    d += PackDecimal(UnlockTime, 1);
    d += DigitByte(MonSpeak);
    d += DigitByte(MonUnLock);
    d += DigitByte(UnlockRelay);
    d += DigitByte(RingNum);
    FCmdData = d;
}

void TDeviceCmd_31_S::DoPacking()
{
    FCmdData = QByteArray(1, FParamVer);
}

void TDeviceCmd_31_R::DoParse()
{
    TBaseDeviceCmd::DoParse();
    FParamVer = char(At(1));
    // Each group is read as one unit: a field that does not decode (or lies
    // past the end of a short reply) leaves it and the rest of its group as
    // they were.
    try {
        FMonTime = int(UnpackDecimal(Exact(2, 2)));
        FCameraSwitchTime = int(UnpackDecimal(Exact(4, 2)));
        FWaitTime = int(UnpackDecimal(Exact(6, 2)));
        FTalkTime = int(UnpackDecimal(Exact(8, 2)));
        FUnlockTime = int(UnpackDecimal(Exact(10, 1)));
        FMonSpeak = int(At(11)) - 0x30;
        FMonUnLock = int(At(12)) - 0x30;
        FUnlockRelay = int(At(13)) - 0x30;
        FHDVersion = AnsiToUnicode(Mid(14, 15));
        FSoftVersion = AnsiToUnicode(Mid(29, 8));
        FModal = AnsiToUnicode(Mid(37, 10));
    } catch (const std::exception &) {
    }
    try {
        QString serial = ZeroPadInt(int(At(47)) - 0x30, 2);
        serial += ZeroPadInt(int(At(48)) - 0x30, 2);
        serial += AnsiToUnicode(Mid(49, 6));
        FSerial = serial;
    } catch (const std::exception &) {
    }
    for (QChar c : std::as_const(FSerial))
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            FSerial.clear();
            break;
        }
    if (FParamVer == '1' && Has(58)) {
        FStandbyVoltage = VoltageRaw(At(55), At(56)) * VoltageStep + 4.4;
        FWorkVoltage = VoltageRaw(At(57), At(58)) * VoltageStep + 5.3;
        if (FStandbyVoltage < FWorkVoltage)
            FWorkVoltage = FStandbyVoltage - 0.5;
        if (Has(59))
            FRingNum = int(At(59)) - 0x30;
    } else {
        // Unknown: an older layout, or a reply cut short before the voltages.
        FStandbyVoltage = -1;
        FWorkVoltage = -1;
    }
}

void TDeviceCmd_32_S::DoPacking()
{
    QByteArray d(1, FParamVer);
    d += char(quint8(0x30 + StrictToInt(Serial.mid(0, 2))));
    d += char(quint8(0x30 + StrictToInt(Serial.mid(2, 2))));
    d += UnicodeToAnsi(Serial.mid(4, 6));
    FCmdData = d;
}

void TDeviceCmd_37_S::DoPacking()
{
    FCmdData = QByteArray(1, FParamVer);
}

void TDeviceCmd_37_R::DoParse()
{
    TBaseDeviceCmd::DoParse();
    FParamVer = char(At(1));
    FModal = AnsiToUnicode(Mid(2, 10));
}

void TDeviceCmd_38_S::DoPacking()
{
    FCmdData.clear();
}

}  // namespace kpl27
