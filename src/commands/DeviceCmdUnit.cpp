// SPDX-License-Identifier: GPL-3.0-or-later
#include "DeviceCmdUnit.h"

namespace kpl27 {

// Appends without checking for an existing key; the code becomes two upper-case hex digits, so
// ("S", 0xC4) gives "SC4".
void TDeviceCmdManager::AddCmdClass(const QString &aTransType, quint8 aCode, TDeviceCmdClass aCmdClass)
{
    const QString key = aTransType + QStringLiteral("%1").arg(aCode, 2, 16, QLatin1Char('0')).toUpper();
    FCmdClassList.push_back({key, aCmdClass});
}

// The key is built in lower case here ("Rc4"), and the case-insensitive compare is what lets it
// match the stored "RC4". The first match in insertion order wins, and nullptr means no match.
TDeviceCmdClass TDeviceCmdManager::GetCmdClass(const QString &aTransType, quint8 aCode) const
{
    const QString key = aTransType + QStringLiteral("%1").arg(aCode, 2, 16, QLatin1Char('0'));
    for (const TEntry &e : FCmdClassList)
        if (e.Key.compare(key, Qt::CaseInsensitive) == 0)
            return e.CmdClass;
    return nullptr;
}

// Reads the code back from the two hex digits after the direction letter of the first entry
// holding this class ("RC4" gives 0xC4); a class that was never registered gives 0.
quint8 TDeviceCmdManager::GetCmdClassCode(TDeviceCmdClass aClass) const
{
    for (const TEntry &e : FCmdClassList)
        if (e.CmdClass == aClass) {
            bool ok = false;
            const uint code = e.Key.mid(1, 2).toUInt(&ok, 16);
            return ok ? quint8(code) : 0;
        }
    return 0;
}

quint8 GetCmdClassCode(TDeviceCmdClass aClass)
{
    return DeviceCmdManager().GetCmdClassCode(aClass);
}

// Positions are 1-based: At(1) is FCmdData[0].
quint8 TBaseDeviceCmd::At(int pos) const
{
    if (!Has(pos))
        throw EParseError("reply payload too short");
    return quint8(FCmdData[pos - 1]);
}

QByteArray TBaseDeviceCmd::Mid(int pos, int len) const
{
    if (pos < 1 || pos > FCmdData.size())
        return {};
    return FCmdData.mid(pos - 1, len);
}

// With a 12-byte payload, Exact(9, 4) returns bytes 9 to 12, while Exact(10, 4) throws.
QByteArray TBaseDeviceCmd::Exact(int pos, int len) const
{
    if (pos < 1 || pos - 1 + len > FCmdData.size())
        throw EParseError("reply payload too short");
    return FCmdData.mid(pos - 1, len);
}

void TDeviceCmd_Ret::DoParse()
{
    TBaseDeviceCmd::DoParse();
    if (Has(1))
        FParamVer = char(At(1));
    if (Has(2))
        FSuccCode = char(At(2));
}

// Acknowledgements and send-only codes have no 'R' class and give nullptr. Any std::exception
// thrown while creating or parsing, such as EParseError on a short payload, also gives nullptr,
// and the unique_ptr frees the object.
std::unique_ptr<TBaseDeviceCmd> ParseReplyFrame(const QByteArray &frame)
{
    if (frame.size() < 6)
        return nullptr;
    const TDeviceCmdClass cls = DeviceCmdManager().GetCmdClass(QStringLiteral("R"), FrameCode(frame));
    if (!cls)
        return nullptr;
    try {
        std::unique_ptr<TBaseDeviceCmd> cmd = cls->Create();
        cmd->SetCmdCode(FrameCode(frame));
        cmd->SetCmdData(FrameData(frame));
        cmd->DoParse();
        return cmd;
    } catch (const std::exception &) {
        return nullptr;
    }
}

// At most 18 digits, so the value always fits in qint64. Signs, spaces and empty text throw, while
// leading zeros pass: "0012" gives 12.
qint64 StrictToInt(const QString &text)
{
    if (text.isEmpty() || text.size() > 18)
        throw EConvertError(("'" + text + "' is not a valid integer value").toStdString());
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            throw EConvertError(("'" + text + "' is not a valid integer value").toStdString());
    return text.toLongLong();
}

QByteArray PackCardNo(const QString &cardNo)
{
    return PackDecimal(StrictToInt(cardNo), 4);
}

// Takes 0x30 off each byte, with 8-bit wrap, and writes it as two upper-case hex digits: bytes 31
// 32 33 34 give "01020304".
QString DecodeCardNo(const QByteArray &fourBytes)
{
    QString s;
    for (char c : fourBytes)
        s += QStringLiteral("%1").arg(quint8(quint8(c) - 0x30), 2, 16, QLatin1Char('0')).toUpper();
    return s;
}

// User code 32 is sent as 0 and 0 as 0x99; each byte of the value then gets 0x30 added with 8-bit
// wrap, so "5" gives 30 35 and "0" gives 30 C9.
QByteArray PackUserCode(const QString &userCode)
{
    qint64 v = StrictToInt(userCode);
    if (v == 32)
        v = 0;
    else if (v == 0)
        v = 0x99;
    if (v > 0xFFFF)
        throw EConvertError(("user code '" + userCode + "' out of range").toStdString());
    QByteArray out;
    out.append(char(quint8((v >> 8) + 0x30)));
    out.append(char(quint8((v & 0xFF) + 0x30)));
    return out;
}

// Inverse of PackUserCode: 30 30 gives "32", 30 C9 gives "00", and 30 35 gives "05".
QString DecodeUserCode(quint8 hi, quint8 lo)
{
    int v = int(quint8(hi - 0x30)) * 256 + int(quint8(lo - 0x30));
    if (v == 0)
        v = 32;
    else if (v == 0x99)
        v = 0;
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

}  // namespace kpl27
