// SPDX-License-Identifier: GPL-3.0-or-later
#include "DeviceCmdUnit_Trace.h"

#include "DeviceCmdUnit_Param.h"

namespace kpl27 {

namespace {
QString HexByte(quint8 b)
{
    return QString::fromLatin1(HexDump(QByteArray(1, char(b))));
}

// num / den (den > 0) rounded to the nearest integer, a half away from zero.
qint64 RoundedQuotient(qint64 num, qint64 den)
{
    const qint64 q = (2 * (num < 0 ? -num : num) + den) / (2 * den);
    return num < 0 ? -q : q;
}

// The monitor's corrected voltages in hundredths of a volt. A raw step is
// 57/2048 V; the standby voltage is s + (s - 18.2) / 5 + 1.8 = 1.2 s - 1.84,
// the work voltage w + (w - 17.5) / 5 + 1.7 = 1.2 w - 1.8. In hundredths
// these are (1710 raw - 94208) / 512 and (855 raw - 46080) / 256, exact in
// integers: readings such as 128 land exactly on a half hundredth (2.475 V),
// which a binary fraction holds only as a value just below it.
qint64 StandbyHundredths(int raw) { return RoundedQuotient(1710 * qint64(raw) - 94208, 512); }
qint64 WorkHundredths(int raw) { return RoundedQuotient(855 * qint64(raw) - 46080, 256); }
}  // namespace

void TDeviceCmd_90_S::DoPacking() { FCmdData = QByteArray(1, FParamVer); }
void TDeviceCmd_92_S::DoPacking() { FCmdData = QByteArray(1, FParamVer); }
void TDeviceCmd_93_S::DoPacking() { FCmdData.clear(); }
void TDeviceCmd_94_S::DoPacking() { FCmdData.clear(); }
void TDeviceCmd_96_S::DoPacking() { FCmdData = QByteArray(1, FParamVer); }

void TDeviceCmd_91_R::DoParse()
{
    TBaseDeviceCmd::DoParse();
    const int L = PayloadLength();
    if (L > 4) {
        FTransSucc = At(2);
        FSrcAddr = HexByte(At(3));
        FDestAddr = HexByte(At(4));
        FTransCode = HexByte(At(5));
        if (L > 5)
            FTransData = QString::fromLatin1(HexDump(Mid(6)));
    }
    FCmdTime = QTime::currentTime();
}

void TDeviceCmd_95_S::DoPacking()
{
    QByteArray d(1, FParamVer);
    d += char(quint8(0x30 + FDAddr));
    FCmdData = d;
}

void TDeviceCmd_95_R::DoParse()
{
    TBaseDeviceCmd::DoParse();
    FParamVer = char(At(1));
    if (Has(2))
        FFDAddr = int(At(2)) - 0x30;
    // A reply too short to carry the state reports the monitor offline.
    FOnline = Has(3) && At(3) == '0';
}

void TDeviceCmd_96_R::DoParse()
{
    TBaseDeviceCmd::DoParse();
    FParamVer = char(At(1));
    FOnlines = Mid(2, 32);
}

void TDeviceCmd_97_S::DoPacking()
{
    QByteArray d(1, FParamVer);
    d += char(quint8(0x30 + FDAddr));
    FCmdData = d;
}

void TDeviceCmd_97_R::DoParse()
{
    TBaseDeviceCmd::DoParse();
    FParamVer = char(At(1));
    if (Has(2))
        FFDAddr = int(At(2)) - 0x30;
    if (!Has(6)) {
        FOnline = false;  // too short to carry the readings: offline
        return;
    }
    if (At(3) == 0x80 && At(4) == 0x80 && At(5) == 0x80 && At(6) == 0x80) {
        FOnline = false;
        return;
    }
    FOnline = true;
    // A reading of 0 is left uncorrected.
    const int standbyRaw = VoltageRaw(At(3), At(4));
    const int workRaw = VoltageRaw(At(5), At(6));
    const qint64 standby = standbyRaw ? StandbyHundredths(standbyRaw) : 0;
    qint64 work = workRaw ? WorkHundredths(workRaw) : 0;
    // The work voltage is never shown above the standby voltage.
    if (work > standby)
        work = standby - 50;
    FStandByVoltage = double(standby) / 100;
    FWorkVoltage = double(work) / 100;
}

}  // namespace kpl27
