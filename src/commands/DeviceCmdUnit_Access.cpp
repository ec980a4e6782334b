// SPDX-License-Identifier: GPL-3.0-or-later
#include "DeviceCmdUnit_Access.h"

namespace kpl27 {

namespace {
QByteArray ParamVerOnly(char v) { return QByteArray(1, v); }

// Called before a card is stored, so adding a 22nd card throws and the lists never exceed
// CardListCapacity entries.
void CheckRoom(int count)
{
    if (count >= CardListCapacity)
        throw std::length_error("a card command holds at most 21 cards");
}

// The no-card number NoCardNo is shown as "00000000".
QString MasterCard(const QString &decoded)
{
    return decoded == QLatin1String(NoCardNo) ? QStringLiteral("00000000") : decoded;
}
}  // namespace

// These requests carry only the parameter-version byte.
void TDeviceCmd_C0_S::DoPacking() { FCmdData = ParamVerOnly(FParamVer); }
void TDeviceCmd_C2_S::DoPacking() { FCmdData = ParamVerOnly(FParamVer); }
void TDeviceCmd_C8_S::DoPacking() { FCmdData = ParamVerOnly(FParamVer); }
void TDeviceCmd_C9_S::DoPacking() { FCmdData = ParamVerOnly(FParamVer); }

// Byte 1 is the version, byte 2 is '1' for access, bytes 3-4 hold the card count, 5-8 the adding
// master card and 9-12 the deleting master card; a payload under 12 bytes throws EParseError.
void TDeviceCmd_C0_R::DoParse()
{
    TBaseDeviceCmd::DoParse();
    FParamVer = char(At(1));
    FHavAccess = At(2) == '1';
    FCardCount = int(UnpackDecimal(Exact(3, 2)));
    FMCard_Add = MasterCard(DecodeCardNo(Exact(5, 4)));
    FMCard_Del = MasterCard(DecodeCardNo(Exact(9, 4)));
}

// FrameNo is capped at 0xCF so that 0x30 + FrameNo fits in one byte: frame 5 goes out as 0x35.
void TDeviceCmd_C1_S::DoPacking()
{
    if (FrameNo < 0 || FrameNo > 0xFF - 0x30)
        throw EConvertError("card frame number out of range");
    QByteArray d = ParamVerOnly(FParamVer);
    d += char(quint8(0x30 + FrameNo));
    FCmdData = d;
}

// Byte 3 holds the frame number and six-byte records start at byte 4; a trailing partial record is
// ignored, so a 93-byte payload holds (93 - 3) / 6 = 15 records. The last frame, 66, is capped at
// 10 records. Empty slots are skipped, so kept cards are packed from index 0 and CardCount can be
// below the record count.
void TDeviceCmd_C1_R::DoParse()
{
    TBaseDeviceCmd::DoParse();
    FCardCount = 0;
    FParamVer = char(At(1));
    FFrameNo = int(At(3)) - 0x30;
    int n = (PayloadLength() - 3) / 6;
    if (FFrameNo == CardFrameCount - 1 && n > CardsInLastFrame)
        n = CardsInLastFrame;
    for (int k = 0; k < n && FCardCount < CardListCapacity; ++k) {
        const std::optional<TCardSlot> slot = DecodeCardSlot(Exact(4 + CardSlotSize * k, CardSlotSize));
        if (!slot)
            continue;
        FCardNos[FCardCount] = slot->CardNo;
        FRoomNos[FCardCount] = slot->UserCode;
        ++FCardCount;
    }
}

std::optional<TCardSlot> DecodeCardSlot(const QByteArray &slot)
{
    const quint8 hi = quint8(slot.at(4)), lo = quint8(slot.at(5));
    if (hi == 0xFF && (lo == 0xFF || lo == 0xFE))
        return std::nullopt;  // never used, or deleted
    TCardSlot card{DecodeCardNo(slot.left(4)), DecodeUserCode(hi, lo)};
    if (card.CardNo == QLatin1String(NoCardNo))
        return std::nullopt;
    return card;
}

void TDeviceCmd_C3_S::AddCard(const QString &CardNo)
{
    CheckRoom(FCardCount);
    FCardNos[FCardCount++] = CardNo;
}

// The count byte is 0x30 plus the count, followed by four bytes per card. A bad card number throws
// from PackCardNo before FCmdData is replaced.
void TDeviceCmd_C3_S::DoPacking()
{
    QByteArray d = ParamVerOnly(FParamVer);
    d += char(0x30 + FCardCount);
    for (int i = 0; i < FCardCount; ++i)
        d += PackCardNo(FCardNos[i]);
    FCmdData = d;
}

void TCardRecordsCmd::AddCard(const QString &CardNo, const QString &RoomNo)
{
    CheckRoom(FCardCount);
    FCardNos[FCardCount] = CardNo;
    FRoomNos[FCardCount] = RoomNo;
    ++FCardCount;
}

// Each record is a card number (4 bytes) plus a user code (2 bytes), so two cards give 1 + 1 + 12
// = 14 bytes.
QByteArray TCardRecordsCmd::PackRecords(char paramVer) const
{
    QByteArray d = ParamVerOnly(paramVer);
    d += char(0x30 + FCardCount);
    for (int i = 0; i < FCardCount; ++i) {
        d += PackCardNo(FCardNos[i]);
        d += PackUserCode(FRoomNos[i]);
    }
    return d;
}

void TDeviceCmd_C4_S::DoPacking() { FCmdData = PackRecords(FParamVer); }
void TDeviceCmd_C7_S::DoPacking() { FCmdData = PackRecords(FParamVer); }

void TDeviceCmd_C5_S::DoPacking()
{
    FCmdData = ParamVerOnly(FParamVer) + PackCardNo(MCard_Add);
}

void TDeviceCmd_C6_S::DoPacking()
{
    FCmdData = ParamVerOnly(FParamVer) + PackCardNo(MCard_Del);
}

// Bytes 2-5 hold the card, and the no-card number becomes an empty string; a payload under 5 bytes
// throws EParseError.
void TDeviceCmd_C8_R::DoParse()
{
    TBaseDeviceCmd::DoParse();
    FParamVer = char(At(1));
    const QString card = DecodeCardNo(Exact(2, 4));
    FCardNo = card == QLatin1String(NoCardNo) ? QString() : card;
}

QString SuccCodeText(char succCode)
{
    return QStringLiteral(" Code:") + QString::fromLatin1(HexDump(QByteArray(1, succCode)));
}

}  // namespace kpl27
