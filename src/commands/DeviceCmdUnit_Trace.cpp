#include "DeviceCmdUnit_Trace.h"

#include "DeviceCmdUnit_Param.h"
#include "data/Conversions.h"

namespace kpl27 {

namespace {
QString HexByte(quint8 b)
{
    return QString::fromLatin1(HexDump(QByteArray(1, char(b))));
}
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
    FStandByVoltage = VoltageRaw(At(3), At(4)) * VoltageStep;
    FWorkVoltage = VoltageRaw(At(5), At(6)) * VoltageStep;
    if (FStandByVoltage != 0) {
        const double s = FStandByVoltage;
        FStandByVoltage = RoundFloat(s + (s - 18.2) / 5 + 1.8, 2);
    }
    if (FWorkVoltage != 0) {
        const double w = FWorkVoltage;
        FWorkVoltage = RoundFloat(w + (w - 17.5) / 5 + 1.7, 2);
    }
    if (FWorkVoltage > FStandByVoltage)
        FWorkVoltage = FStandByVoltage - 0.5;
}

}  // namespace kpl27
