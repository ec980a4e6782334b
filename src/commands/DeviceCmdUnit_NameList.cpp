// SPDX-License-Identifier: GPL-3.0-or-later
#include "DeviceCmdUnit_NameList.h"

#include "data/Conversions.h"

namespace kpl27 {

// After the base packing, the payload is the version, the frame-type byte, then the body for that
// type; FCmdData is replaced whole.
void TDeviceCmd_33_S::DoPacking()
{
    TBaseDeviceCmd::DoPacking();
    QByteArray d;
    d += FParamVer;
    d += char(FrameType);
    // The padded panel string stays in the field, whatever the frame type.
    while (MapType.size() < PanelStrLength)
        MapType += '#';
    switch (FrameType) {
    case ftProjectName: d += ProjectName; break;
    case ftBlockName: d += DeviceName; break;
    // MapType is padded to at least ten bytes but never cut, so a longer one shifts where MapStr
    // starts.
    case ftButtonMap: d += MapType; d += MapStr; break;
    default:
        // Every type past the button map, name entry included, sends an address byte 0x30 +
        // NameListAddr, wrapping in eight bits, then the name.
        d += char(quint8(0x30 + NameListAddr));
        d += NameStr;
        break;
    }
    FCmdData = d;
}

void TDeviceCmd_34_S::DoPacking()
{
    FCmdData = QByteArray(1, FParamVer);
}

// The bitmap bytes are read from positions 2 to 6, after the version.
void TDeviceCmd_34_R::DoParse()
{
    TBaseDeviceCmd::DoParse();
    FParamVer = char(At(1));
    // A short bitmap counts its missing bytes as 0 (no entry).
    for (int i = 0; i < 5; ++i)
        FFrames[i] = Has(2 + i) ? At(2 + i) : 0;
}

bool TDeviceCmd_34_R::HasFrame(int i) const
{
    // Index i maps to bit i % 7 of byte i / 7, e.g. 15 to bit 1 of byte 2; a negative index or one
    // past 34 gives false.
    if (i < 0 || i / 7 >= int(FFrames.size()))
        return false;
    return (FFrames[i / 7] >> (i % 7)) & 1;
}

void TDeviceCmd_35_S::DoPacking()
{
    FCmdData = QByteArray(1, FParamVer);
}

void TDeviceCmd_36_S::DoPacking()
{
    QByteArray d;
    d += FParamVer;
    d += char(FrameType);
    d += char(quint8(0x30 + NameListAddr));
    FCmdData = d;
}

void TDeviceCmd_36_R::DoParse()
{
    TBaseDeviceCmd::DoParse();
    const int L = PayloadLength();
    FParamVer = char(At(1));
    FFrameType = At(2);
    // Defaults are reset on each parse, so a reply of another type, or one too short for the map,
    // leaves no panels and no buttons from an earlier parse.
    FMapType = NoPanelStr;
    FMapStr = QByteArray(MapStrLength, char(0xFF));
    switch (FFrameType) {
    case ftProjectName: FProjectName = AnsiToUnicode(Mid(3)); break;
    case ftBlockName: FDeviceName = AnsiToUnicode(Mid(3)); break;
    case ftButtonMap:
        if (L > 44) {
            FMapType = Mid(3, 10);
            FMapStr = Mid(13);
            // A map one byte short: the missing flats have no button.
            if (FMapStr.size() < MapStrLength)
                FMapStr += QByteArray(MapStrLength - FMapStr.size(), char(0xFF));
        }
        break;
    case ftNameEntry:
        // Without an address byte, the previous address stays.
        if (Has(3))
            FNameListAddr = quint8(At(3) - 0x30);
        FNameStr = AnsiToUnicode(Mid(4));
        break;
    default: break;
    }
}

}  // namespace kpl27
