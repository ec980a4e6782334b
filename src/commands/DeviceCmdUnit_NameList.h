// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Name list and button map: 0x33 write one frame (project name, block name,
// button map, one flat's name entry), 0x34 which flats have an entry,
// 0x35 open a name-list download, 0x36 read one frame back.

#include "DeviceCmdUnit.h"

#include <array>

namespace kpl27 {

// Frame types of 0x33 / 0x36 (the ASCII digit, not the number).
constexpr quint8 ftProjectName = '0';
constexpr quint8 ftBlockName = '1';
constexpr quint8 ftButtonMap = '2';
constexpr quint8 ftNameEntry = '3';
// NameListAddr of requests that concern no single flat.
constexpr quint8 NoFlatAddr = 161;
constexpr int MapStrLength = 34;
constexpr int PanelStrLength = 10;
inline const QByteArray NoPanelStr = QByteArrayLiteral("0000000000");

class TDeviceCmd_33_S : public TDeviceCmdImpl<TDeviceCmd_33_S> {
    KPL27_COMMAND_CLASS(TDeviceCmd_33_S)
    void DoPacking() override;
    QByteArray ProjectName, NameStr, DeviceName, MapStr;
    quint8 FrameType = 0;
    quint8 NameListAddr = 0;
    QByteArray MapType;
};

class TDeviceCmd_34_S : public TDeviceCmdImpl<TDeviceCmd_34_S> {
    KPL27_COMMAND_CLASS(TDeviceCmd_34_S)
    void DoPacking() override;
};

class TDeviceCmd_34_R : public TDeviceCmdImpl<TDeviceCmd_34_R> {
    KPL27_COMMAND_CLASS(TDeviceCmd_34_R)
    void DoParse() override;
    const std::array<quint8, 5> &Frames() const { return FFrames; }
    // Entry index i: flat address a is index a, address 32 is index 0.
    bool HasFrame(int i) const;

private:
    std::array<quint8, 5> FFrames{};
};

class TDeviceCmd_35_S : public TDeviceCmdImpl<TDeviceCmd_35_S> {
    KPL27_COMMAND_CLASS(TDeviceCmd_35_S)
    void DoPacking() override;
};

class TDeviceCmd_36_S : public TDeviceCmdImpl<TDeviceCmd_36_S> {
    KPL27_COMMAND_CLASS(TDeviceCmd_36_S)
    void DoPacking() override;
    quint8 FrameType = 0;
    quint8 NameListAddr = 0;
};

class TDeviceCmd_36_R : public TDeviceCmdImpl<TDeviceCmd_36_R> {
    KPL27_COMMAND_CLASS(TDeviceCmd_36_R)
    void DoParse() override;
    quint8 FrameType() const { return FFrameType; }
    const QString &ProjectName() const { return FProjectName; }
    const QString &DeviceName() const { return FDeviceName; }
    quint8 NameListAddr() const { return FNameListAddr; }
    const QString &NameStr() const { return FNameStr; }
    const QByteArray &MapStr() const { return FMapStr; }
    const QByteArray &MapType() const { return FMapType; }

private:
    quint8 FFrameType = 0;
    QString FProjectName, FDeviceName;
    quint8 FNameListAddr = 0;
    QString FNameStr;
    QByteArray FMapStr, FMapType;
};

}  // namespace kpl27
