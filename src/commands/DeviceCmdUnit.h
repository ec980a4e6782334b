// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Command objects: one class per command code and direction. An 'S' class
// packs its fields into the data part of a frame (DoPacking); an 'R' class
// reads a received frame's data part (DoParse). The registry maps a
// direction letter and a code to a class and back.

#include "bus/BusFrame.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <stdexcept>
#include <vector>

namespace kpl27 {

class TBaseDeviceCmd;

// A reply payload that cannot be read at all (too short for the fields the
// reply cannot do without).
class EParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The class reference: what a registry entry holds, and what makes an object
// of the class (the virtual constructor).
struct TDeviceCmdClassInfo {
    const char *ClassName;
    std::unique_ptr<TBaseDeviceCmd> (*Create)();
};
using TDeviceCmdClass = const TDeviceCmdClassInfo *;

template <class T>
TDeviceCmdClass ClassRef();

class TDeviceCmdManager {
public:
    struct TEntry {
        QString Key;  // direction letter + code in two upper-case hex digits: "S30", "R31"
        TDeviceCmdClass CmdClass;
    };
    void AddCmdClass(const QString &aTransType, quint8 aCode, TDeviceCmdClass aCmdClass);
    TDeviceCmdClass GetCmdClass(const QString &aTransType, quint8 aCode) const;
    quint8 GetCmdClassCode(TDeviceCmdClass aClass) const;
    const std::vector<TEntry> &Entries() const { return FCmdClassList; }

private:
    std::vector<TEntry> FCmdClassList;
};

// The one process-wide registry, filled with every command class on first use.
const TDeviceCmdManager &DeviceCmdManager();
quint8 GetCmdClassCode(TDeviceCmdClass aClass);

class TBaseDeviceCmd {
public:
    virtual ~TBaseDeviceCmd() = default;
    TBaseDeviceCmd(const TBaseDeviceCmd &) = delete;
    TBaseDeviceCmd &operator=(const TBaseDeviceCmd &) = delete;

    virtual void DoParse() {}
    virtual void DoPacking() {}
    virtual TDeviceCmdClass ClassType() const = 0;

    const QByteArray &CmdData() const { return FCmdData; }
    void SetCmdData(const QByteArray &v) { FCmdData = v; }
    quint8 CmdCode() const { return FCmdCode; }
    void SetCmdCode(quint8 v) { FCmdCode = v; }
    int TimeOutLen() const { return FTimeOutLen; }
    void SetTimeOutLen(int v) { FTimeOutLen = v; }
    bool WantReturnData() const { return FWantReturnData; }
    void SetWantReturnData(bool v) { FWantReturnData = v; }
    char ParamVer() const { return FParamVer; }
    void SetParamVer(char v) { FParamVer = v; }

    // The complete bus frame of this command (after DoPacking).
    QByteArray Frame() const { return BuildFrame(FCmdCode, FCmdData); }

protected:
    TBaseDeviceCmd() = default;

    // Payload access by 1-based position, as the payload tables count.
    int PayloadLength() const { return int(FCmdData.size()); }
    bool Has(int pos) const { return pos >= 1 && pos <= FCmdData.size(); }
    // The byte at pos; throws EParseError when the payload is shorter.
    quint8 At(int pos) const;
    // Bytes pos..pos+len-1, cut at the end of the payload like a string copy.
    QByteArray Mid(int pos, int len = -1) const;
    // Exactly len bytes from pos; throws EParseError when the payload is shorter.
    QByteArray Exact(int pos, int len) const;

    QByteArray FCmdData;
    quint8 FCmdCode = 0;
    int FTimeOutLen = 2000;
    bool FWantReturnData = false;
    char FParamVer = '0';
};

// Reply base for commands whose reply is only an outcome character.
class TDeviceCmd_Ret : public TBaseDeviceCmd {
public:
    void DoParse() override;
    char SuccCode() const { return FSuccCode; }

protected:
    char FSuccCode = '\0';
};

// Gives a command class its code from the registry at construction and its
// class reference, the way every concrete class needs them.
template <class Self, class Base = TBaseDeviceCmd>
class TDeviceCmdImpl : public Base {
public:
    TDeviceCmdClass ClassType() const override { return ClassRef<Self>(); }

protected:
    TDeviceCmdImpl() { this->FCmdCode = GetCmdClassCode(ClassRef<Self>()); }
};

template <class T>
TDeviceCmdClass ClassRef()
{
    static const TDeviceCmdClassInfo info{
        T::StaticClassName,
        []() -> std::unique_ptr<TBaseDeviceCmd> { return std::make_unique<T>(); }};
    return &info;
}

#define KPL27_COMMAND_CLASS(Name) \
public:                           \
    static constexpr const char *StaticClassName = #Name;

// Turns a frame that passed CheckFrame into its reply object, or none when no
// 'R' class is registered for its code or its payload cannot be parsed.
std::unique_ptr<TBaseDeviceCmd> ParseReplyFrame(const QByteArray &frame);

// Card numbers and user codes, as the access commands carry them.
QByteArray PackCardNo(const QString &cardNo);
QString DecodeCardNo(const QByteArray &fourBytes);
QByteArray PackUserCode(const QString &userCode);
QString DecodeUserCode(quint8 hi, quint8 lo);
// A text of decimal digits only, as an integer; throws EConvertError otherwise.
qint64 StrictToInt(const QString &text);

constexpr const char *NoCardNo = "16777215";

}  // namespace kpl27
