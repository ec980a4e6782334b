// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Parameters and identity: 0x30 set parameters, 0x31 read parameters and
// identity, 0x32 set serial number, 0x37 read model, 0x38 update now.

#include "DeviceCmdUnit.h"

namespace kpl27 {

// Times go out as packed decimals, UnlockTime in one byte and the others in two; the four flags
// must be 0 to 9, since DoPacking throws EConvertError otherwise.
class TDeviceCmd_30_S : public TDeviceCmdImpl<TDeviceCmd_30_S> {
    KPL27_COMMAND_CLASS(TDeviceCmd_30_S)
    void DoPacking() override;
    int UnlockTime = 0, MonTime = 0, CameraSwitchTime = 0, WaitTime = 0, TalkTime = 0;
    int MonSpeak = 0, MonUnLock = 0, UnlockRelay = 0, RingNum = 0;
};

class TDeviceCmd_31_S : public TDeviceCmdImpl<TDeviceCmd_31_S> {
    KPL27_COMMAND_CLASS(TDeviceCmd_31_S)
    void DoPacking() override;
};

// The accessors report what DoParse last managed to read; a group that fails keeps its earlier
// values.
class TDeviceCmd_31_R : public TDeviceCmdImpl<TDeviceCmd_31_R> {
    KPL27_COMMAND_CLASS(TDeviceCmd_31_R)
    void DoParse() override;
    int UnlockTime() const { return FUnlockTime; }
    int MonTime() const { return FMonTime; }
    int CameraSwitchTime() const { return FCameraSwitchTime; }
    int WaitTime() const { return FWaitTime; }
    int TalkTime() const { return FTalkTime; }
    const QString &SoftVersion() const { return FSoftVersion; }
    const QString &Modal() const { return FModal; }
    // Empty when the decoded serial holds anything but digits.
    const QString &Serial() const { return FSerial; }
    const QString &HDVersion() const { return FHDVersion; }
    int MonSpeak() const { return FMonSpeak; }
    int MonUnLock() const { return FMonUnLock; }
    int UnlockRelay() const { return FUnlockRelay; }
    int RingNum() const { return FRingNum; }
    // Both are -1 when the reply is not version '1' or ends before the voltage bytes; otherwise
    // raw times VoltageStep plus 4.4 V (standby) or 5.3 V (work), with work set to standby less
    // 0.5 V when it would be higher. A standby raw of 128 gives 3.5625 + 4.4 = 7.9625 V.
    double StandbyVoltage() const { return FStandbyVoltage; }
    double WorkVoltage() const { return FWorkVoltage; }

private:
    int FUnlockTime = 0, FMonTime = 0, FCameraSwitchTime = 0, FWaitTime = 0, FTalkTime = 0;
    QString FSoftVersion, FModal, FSerial, FHDVersion;
    int FMonSpeak = 0, FMonUnLock = 0, FUnlockRelay = 0, FRingNum = 0;
    double FStandbyVoltage = 0, FWorkVoltage = 0;
};

class TDeviceCmd_32_S : public TDeviceCmdImpl<TDeviceCmd_32_S> {
    KPL27_COMMAND_CLASS(TDeviceCmd_32_S)
    void DoPacking() override;
    // Ten characters: two two-digit numbers, each packed as one byte 0x30 + value, then six
    // characters through the code page.
    QString Serial;
};

class TDeviceCmd_37_S : public TDeviceCmdImpl<TDeviceCmd_37_S> {
    KPL27_COMMAND_CLASS(TDeviceCmd_37_S)
    void DoPacking() override;
};

class TDeviceCmd_37_R : public TDeviceCmdImpl<TDeviceCmd_37_R> {
    KPL27_COMMAND_CLASS(TDeviceCmd_37_R)
    void DoParse() override;
    // Ten bytes after the version.
    const QString &Modal() const { return FModal; }

private:
    QString FModal;
};

// Sends no payload.
class TDeviceCmd_38_S : public TDeviceCmdImpl<TDeviceCmd_38_S> {
    KPL27_COMMAND_CLASS(TDeviceCmd_38_S)
    void DoPacking() override;
};

// The raw 10-bit voltage reading of two bytes: (first & 7) * 128 + (second & 0x7F).
inline int VoltageRaw(quint8 first, quint8 second) { return (first & 0x07) * 128 + (second & 0x7F); }
constexpr double VoltageStep = 0.02783203125;  // 57/2048 V per step

}  // namespace kpl27
