// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The access-control store: 0xC0 status, 0xC1 read one frame of the card
// store, 0xC2 clear all, 0xC3 delete cards, 0xC4 write cards, 0xC5/0xC6 the
// master cards, 0xC7 add cards, 0xC8 last card at the reader, 0xC9 reset it.

#include "DeviceCmdUnit.h"

#include <array>
#include <optional>

namespace kpl27 {

constexpr int CardListCapacity = 21;  // entries a command object's lists hold
constexpr int CardFrameCount = 67;    // frames 0..66 of the station's store
constexpr int CardsPerFrame = 15;
constexpr int CardsInLastFrame = 10;
constexpr int MaxStoreCards = 1000;
constexpr int CardSlotSize = 6;       // a record of the store: card number (4 bytes), user code (2)

// One record of the station's card store as a 0xC1 reply carries it.
struct TCardSlot {
    QString CardNo;    // 8 digits for a well-formed number
    QString UserCode;  // "00" to "32"
};
// The card in a record, or none for a slot without one: user-code bytes
// FF FF (never used) or FF FE (deleted), or the card number 16777215.
// slot holds CardSlotSize bytes.
std::optional<TCardSlot> DecodeCardSlot(const QByteArray &slot);

class TDeviceCmd_C0_S : public TDeviceCmdImpl<TDeviceCmd_C0_S> {
    KPL27_COMMAND_CLASS(TDeviceCmd_C0_S)
    void DoPacking() override;
};

class TDeviceCmd_C0_R : public TDeviceCmdImpl<TDeviceCmd_C0_R> {
    KPL27_COMMAND_CLASS(TDeviceCmd_C0_R)
    void DoParse() override;
    int CardCount() const { return FCardCount; }
    const QString &MCard_Add() const { return FMCard_Add; }
    const QString &MCard_Del() const { return FMCard_Del; }
    bool HavAccess() const { return FHavAccess; }

private:
    int FCardCount = 0;
    QString FMCard_Add, FMCard_Del;
    bool FHavAccess = false;
};

class TDeviceCmd_C1_S : public TDeviceCmdImpl<TDeviceCmd_C1_S> {
    KPL27_COMMAND_CLASS(TDeviceCmd_C1_S)
    void DoPacking() override;
    int FrameNo = 0;
};

class TDeviceCmd_C1_R : public TDeviceCmdImpl<TDeviceCmd_C1_R> {
    KPL27_COMMAND_CLASS(TDeviceCmd_C1_R)
    void DoParse() override;
    int FrameNo() const { return FFrameNo; }
    int CardCount() const { return FCardCount; }
    const QString &CardNos(int i) const { return FCardNos.at(i); }
    const QString &RoomNos(int i) const { return FRoomNos.at(i); }

private:
    int FFrameNo = 0;
    int FCardCount = 0;
    std::array<QString, CardListCapacity> FCardNos, FRoomNos;
};

class TDeviceCmd_C2_S : public TDeviceCmdImpl<TDeviceCmd_C2_S> {
    KPL27_COMMAND_CLASS(TDeviceCmd_C2_S)
    void DoPacking() override;
};

// Cards to delete: card numbers only.
class TDeviceCmd_C3_S : public TDeviceCmdImpl<TDeviceCmd_C3_S> {
    KPL27_COMMAND_CLASS(TDeviceCmd_C3_S)
    void DoPacking() override;
    void AddCard(const QString &CardNo);
    int CardCount() const { return FCardCount; }
    const QString &CardNos(int i) const { return FCardNos.at(i); }

private:
    std::array<QString, CardListCapacity> FCardNos;
    int FCardCount = 0;
};

// Cards with their user codes, as 0xC4 and 0xC7 both carry them.
class TCardRecordsCmd {
public:
    void AddCard(const QString &CardNo, const QString &RoomNo);
    int CardCount() const { return FCardCount; }
    const QString &CardNos(int i) const { return FCardNos.at(i); }
    const QString &RoomNos(int i) const { return FRoomNos.at(i); }

protected:
    QByteArray PackRecords(char paramVer) const;
    std::array<QString, CardListCapacity> FCardNos, FRoomNos;
    int FCardCount = 0;
};

class TDeviceCmd_C4_S : public TDeviceCmdImpl<TDeviceCmd_C4_S>, public TCardRecordsCmd {
    KPL27_COMMAND_CLASS(TDeviceCmd_C4_S)
    void DoPacking() override;
};

class TDeviceCmd_C5_S : public TDeviceCmdImpl<TDeviceCmd_C5_S> {
    KPL27_COMMAND_CLASS(TDeviceCmd_C5_S)
    void DoPacking() override;
    QString MCard_Add;
};

class TDeviceCmd_C6_S : public TDeviceCmdImpl<TDeviceCmd_C6_S> {
    KPL27_COMMAND_CLASS(TDeviceCmd_C6_S)
    void DoPacking() override;
    QString MCard_Del;
};

class TDeviceCmd_C7_S : public TDeviceCmdImpl<TDeviceCmd_C7_S>, public TCardRecordsCmd {
    KPL27_COMMAND_CLASS(TDeviceCmd_C7_S)
    void DoPacking() override;
};

class TDeviceCmd_C8_S : public TDeviceCmdImpl<TDeviceCmd_C8_S> {
    KPL27_COMMAND_CLASS(TDeviceCmd_C8_S)
    void DoPacking() override;
};

class TDeviceCmd_C8_R : public TDeviceCmdImpl<TDeviceCmd_C8_R> {
    KPL27_COMMAND_CLASS(TDeviceCmd_C8_R)
    void DoParse() override;
    const QString &CardNo() const { return FCardNo; }

private:
    QString FCardNo;
};

class TDeviceCmd_C9_S : public TDeviceCmdImpl<TDeviceCmd_C9_S> {
    KPL27_COMMAND_CLASS(TDeviceCmd_C9_S)
    void DoPacking() override;
};

// Replies that carry only the outcome character.
#define KPL27_RET_REPLY(Name)                                  \
    class Name : public TDeviceCmdImpl<Name, TDeviceCmd_Ret> { \
        KPL27_COMMAND_CLASS(Name)                              \
    };
KPL27_RET_REPLY(TDeviceCmd_C2_R)
KPL27_RET_REPLY(TDeviceCmd_C3_R)
KPL27_RET_REPLY(TDeviceCmd_C4_R)
KPL27_RET_REPLY(TDeviceCmd_C5_R)
KPL27_RET_REPLY(TDeviceCmd_C6_R)
KPL27_RET_REPLY(TDeviceCmd_C7_R)
KPL27_RET_REPLY(TDeviceCmd_C9_R)
#undef KPL27_RET_REPLY

// The outcome byte as the pages show it: " Code:" and two hex digits.
QString SuccCodeText(char succCode);

}  // namespace kpl27
