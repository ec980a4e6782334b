// SPDX-License-Identifier: GPL-3.0-or-later
#include "DeviceDataUnit.h"

#include "ShareDataUnit.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QSysInfo>
#include <QXmlStreamWriter>

#include <vector>

namespace kpl27 {

namespace {

const QString DeviceTypeKPL27 = QStringLiteral("KPL27");

// Builds the refusal message from the "Invalid file" text of TMsg::InvalidFile, with the detail on
// a second line when one is given, and throws it as EFileError.
[[noreturn]] void throwInvalidFile(const QString &detail = {})
{
    QString text = Msg(TMsg::InvalidFile);
    if (!detail.isEmpty())
        text += u'\n' + detail;
    throw EFileError(text);
}

// A required decimal integer attribute; refuses the file when it is absent
// or not a number.
qint32 intAttribute(const TXmlElement &e, const QString &name)
{
    if (!e.HasAttribute(name))
        throwInvalidFile(QStringLiteral("The %1 element has no %2 attribute.").arg(e.Name, name));
    const QString text = e.Attribute(name);
    bool ok = false;
    // The text is trimmed and read in base 10 only, so " 30 " gives 30, while "0x1E", "3O", an
    // empty value or one beyond the qint32 range leaves ok false and refuses the file.
    const qint32 v = text.trimmed().toInt(&ok, 10);
    if (!ok)
        throwInvalidFile(QStringLiteral("'%1' is not a valid integer value (%2 of %3).")
                             .arg(text.left(40), name, e.Name));
    return v;
}

// Formats a voltage in the system locale with up to 15 significant digits and no group separator,
// e.g. 12.5 as "12,5" under a German locale and -1 as "-1".
QString localDecimal(double v)
{
    QLocale loc = QLocale::system();
    loc.setNumberOptions(QLocale::OmitGroupSeparator);
    return loc.toString(v, 'g', 15);
}

QString localDateTimeNow()
{
    const QLocale loc = QLocale::system();
    const QDateTime now = QDateTime::currentDateTime();
    // Every 't' is taken out of the long time format to drop the time zone name; trimmed() then
    // removes the space left before it, e.g. "HH:mm:ss t" becomes "HH:mm:ss".
    QString timeFormat = loc.timeFormat(QLocale::LongFormat);
    timeFormat.remove(QLatin1Char('t'));  // no time zone name
    return loc.toString(now.date(), QLocale::ShortFormat) + u' ' + now.time().toString(timeFormat.trimmed());
}

// What a device file carries, read and checked before the record changes.
struct TDeviceFileData {
    // Holds every value of a device file in one place so that LoadFromFile can change the record
    // only after all of them have been read and checked.
    QString ProjectName, DeviceName, NameListModel;
    qint32 MonTime, CamSwitchTime, UnLockTime, WaitTime, TalkTime, MonSpeak, MonUnLock,
        UnLockRelay, CancelBtnPos, GMBtnPos, RingNum;
    std::vector<TNameListMapItem> Entries;
};

TDeviceFileData readDeviceFile(const TXmlElement &root)
{
    if (root.Name != QLatin1String("Root"))
        throwInvalidFile();
    const TXmlElement *fileInfo = root.Child(QStringLiteral("FileInfo"));
    const TXmlElement *device = root.Child(QStringLiteral("Device"));
    if (!fileInfo || !device)
        throwInvalidFile();
    // Only a Device element whose DeviceType is exactly "KPL27" is taken, unlike IsSupportedModel,
    // which also accepts longer model names.
    if (device->Attribute(QStringLiteral("DeviceType")) != DeviceTypeKPL27)
        throwInvalidFile();

    TDeviceFileData d;
    const TXmlElement &e = *device;
    d.ProjectName = e.Attribute(QStringLiteral("DevProjectName"));
    d.DeviceName = e.Attribute(QStringLiteral("DeviceName"));
    // Each intAttribute call may throw, so a single missing or non-numeric setting refuses the
    // whole file before anything is copied.
    d.MonTime = intAttribute(e, QStringLiteral("MonTime"));
    d.CamSwitchTime = intAttribute(e, QStringLiteral("CamSwitchTime"));
    d.UnLockTime = intAttribute(e, QStringLiteral("UnLockTime"));
    d.WaitTime = intAttribute(e, QStringLiteral("WaitTime"));
    d.TalkTime = intAttribute(e, QStringLiteral("TalkTime"));
    d.MonSpeak = intAttribute(e, QStringLiteral("MonSpeak"));
    d.MonUnLock = intAttribute(e, QStringLiteral("MonUnLock"));
    d.UnLockRelay = intAttribute(e, QStringLiteral("UnLockRelay"));
    d.NameListModel = e.Attribute(QStringLiteral("NameListModel"));
    d.CancelBtnPos = intAttribute(e, QStringLiteral("CancelBtnPos"));
    d.GMBtnPos = intAttribute(e, QStringLiteral("GMBtnPos"));
    d.RingNum = intAttribute(e, QStringLiteral("RingNum"));

    // A Device element without NameLists carries no entries.
    if (const TXmlElement *lists = e.Child(QStringLiteral("NameLists"))) {
        d.Entries.reserve(lists->Children.size());
        // Every child element of NameLists is read as an entry, whatever its element name, and
        // each must carry numeric BtnIndex, Address and BtnPos.
        for (const auto &c : lists->Children) {
            TNameListMapItem item;
            item.OwnerName = c->Attribute(QStringLiteral("OwnerName"));
            item.BtnIndex = intAttribute(*c, QStringLiteral("BtnIndex"));
            item.Address = intAttribute(*c, QStringLiteral("Address"));
            item.BtnPos = intAttribute(*c, QStringLiteral("BtnPos"));
            item.RoomNo = c->Attribute(QStringLiteral("RoomNo"));
            d.Entries.push_back(std::move(item));
        }
    }
    return d;
}

}  // namespace

bool IsSupportedModel(const QString &model)
{
    // A prefix test that is case-sensitive: "KPL27-P1" is accepted, "kpl27" and "XKPL27" are not.
    return model.startsWith(DeviceTypeKPL27);
}

TDevice_KPL27::TDevice_KPL27()
{
    // CardCount and HaveAccess are set only here, because Init leaves them untouched so that
    // resetting a configuration keeps them.
    FCardCount = 0;
    FHaveAccess = false;
    Init();
}

void TDevice_KPL27::Init()
{
    FMonTime = 30;
    FCamSwitchTime = 40;
    FWaitTime = 30;
    FTalkTime = 90;
    FUnLockTime = 5;
    FMonSpeak = 1;
    FMonUnLock = 1;
    FUnLockRelay = 0;
    FRingNum = 1;
    FProjectName.clear();
    FDeviceName.clear();
    FHDVersion.clear();
    FSoftVersion.clear();
    FSerial.clear();
    FDeviceFile.clear();
    FStandbyVoltage = -1;
    FWorkVoltage = -1;
    // Ten '0' characters are the name-list model of a new configuration; the voltages and button
    // positions below use -1 to mean "not known" or "none".
    FNameListModel = QStringLiteral("0000000000");
    FCancelBtnPos = -1;
    FGMBtnPos = -1;
    FNameList.Clear();
}

void TDevice_KPL27::SetNameList(TNameList &aList)
{
    // Without this guard, Clear() would empty aList itself and the loop would find nothing to
    // move.
    if (&aList == &FNameList)
        return;
    FNameList.Clear();
    while (!aList.IsEmpty()) {
        // The key is read before Extract(0) removes the front entry; taking from the front each
        // time keeps aList's order in the new list.
        const QString key = aList.Strings(0);
        FNameList.AddObject(key, aList.Extract(0));
    }
}

void TDevice_KPL27::SaveToFile(const QString &FileName)
{
    // FDeviceFile is set only after SaveXmlFile returns, so when writing throws, DeviceFile still
    // names the previous file.
    SaveXmlFile(FileName, TXmlFileEncoding::Utf16LE, [this](QXmlStreamWriter &w) {
        w.writeStartElement(QStringLiteral("Root"));

        w.writeStartElement(QStringLiteral("FileInfo"));
        WriteXmlAttribute(w, QStringLiteral("PCName"), QSysInfo::machineHostName());
        WriteXmlAttribute(w, QStringLiteral("ExportTime"), localDateTimeNow());
        WriteXmlAttribute(w, QStringLiteral("XMLFileVer"), QStringLiteral("V1.0"));
        w.writeEndElement();

        // The lambda takes qint64, so every int field is widened and written as a plain decimal
        // number, with no locale formatting.
        const auto num = [](qint64 v) { return QString::number(v); };
        w.writeStartElement(QStringLiteral("Device"));
        WriteXmlAttribute(w, QStringLiteral("DeviceType"), DeviceTypeKPL27);
        WriteXmlAttribute(w, QStringLiteral("DevProjectName"), FProjectName);
        WriteXmlAttribute(w, QStringLiteral("DeviceName"), FDeviceName);
        WriteXmlAttribute(w, QStringLiteral("MonTime"), num(FMonTime));
        WriteXmlAttribute(w, QStringLiteral("CamSwitchTime"), num(FCamSwitchTime));
        WriteXmlAttribute(w, QStringLiteral("UnLockTime"), num(FUnLockTime));
        WriteXmlAttribute(w, QStringLiteral("WaitTime"), num(FWaitTime));
        WriteXmlAttribute(w, QStringLiteral("TalkTime"), num(FTalkTime));
        WriteXmlAttribute(w, QStringLiteral("MonSpeak"), num(FMonSpeak));
        WriteXmlAttribute(w, QStringLiteral("MonUnLock"), num(FMonUnLock));
        WriteXmlAttribute(w, QStringLiteral("UnLockRelay"), num(FUnLockRelay));
        WriteXmlAttribute(w, QStringLiteral("NameListModel"), FNameListModel);
        WriteXmlAttribute(w, QStringLiteral("CancelBtnPos"), num(FCancelBtnPos));
        WriteXmlAttribute(w, QStringLiteral("GMBtnPos"), num(FGMBtnPos));
        // Voltages are written in the local decimal format, but readDeviceFile does not read them
        // back, so loading a file leaves them as they were.
        WriteXmlAttribute(w, QStringLiteral("WorkVoltage"), localDecimal(FWorkVoltage));
        WriteXmlAttribute(w, QStringLiteral("StandbyVoltage"), localDecimal(FStandbyVoltage));
        WriteXmlAttribute(w, QStringLiteral("RingNum"), num(FRingNum));

        w.writeStartElement(QStringLiteral("NameLists"));
        for (int i = 0; i < FNameList.Count(); ++i) {
            const TNameListMapItem &item = *FNameList.Objects(i);
            w.writeStartElement(QStringLiteral("NameList"));
            WriteXmlAttribute(w, QStringLiteral("OwnerName"), item.OwnerName);
            WriteXmlAttribute(w, QStringLiteral("BtnIndex"), num(item.BtnIndex));
            WriteXmlAttribute(w, QStringLiteral("Address"), num(item.Address));
            WriteXmlAttribute(w, QStringLiteral("BtnPos"), num(item.BtnPos));
            WriteXmlAttribute(w, QStringLiteral("RoomNo"), item.RoomNo);
            w.writeEndElement();
        }
        w.writeEndElement();  // NameLists
        w.writeEndElement();  // Device
        w.writeEndElement();  // Root
    });
    FDeviceFile = FileName;
}

bool TDevice_KPL27::LoadFromFile(const QString &FileName)
{
    // A file that does not exist is the only case answered with false; everything else that fails
    // to load throws.
    if (!QFileInfo::exists(FileName))
        return false;
    CheckReadableFile(FileName);
    const std::unique_ptr<TXmlElement> root = ReadXmlFile(FileName);
    // readDeviceFile throws before returning for any refused file, so the assignments below run
    // only for a file that passed every check.
    TDeviceFileData d = readDeviceFile(*root);

    // Everything checked: only now does the record change.
    FDeviceFile = FileName;
    FProjectName = d.ProjectName;
    FDeviceName = d.DeviceName;
    FMonTime = d.MonTime;
    FCamSwitchTime = d.CamSwitchTime;
    FUnLockTime = d.UnLockTime;
    FWaitTime = d.WaitTime;
    FTalkTime = d.TalkTime;
    FMonSpeak = d.MonSpeak;
    FMonUnLock = d.MonUnLock;
    FUnLockRelay = d.UnLockRelay;
    FNameListModel = d.NameListModel;
    FCancelBtnPos = d.CancelBtnPos;
    FGMBtnPos = d.GMBtnPos;
    FRingNum = d.RingNum;
    for (TNameListMapItem &item : d.Entries) {
        // The key is copied before the move, because moving the item into the new entry leaves its
        // OwnerName empty.
        const QString key = item.OwnerName;
        FNameList.AddObject(key, std::make_unique<TNameListMapItem>(std::move(item)));
    }
    return true;
}

QByteArray TDevice_KPL27::GetNameListMapStr() const
{
    // 32 bytes for user codes 1 to 32, then Cancel at index 32 and Manage at index 33; every byte
    // starts as 0xFF, meaning no button.
    QByteArray map(34, char(0xFF));
    for (int i = 0; i < FNameList.Count(); ++i) {
        const TNameListMapItem &item = *FNameList.Objects(i);
        // An address outside 1 to 32 has no byte in the map.
        if (item.BtnIndex >= 0 && item.Address >= 1 && item.Address <= 32)
            map[item.Address - 1] = char(quint8(0x30 + item.BtnPos));
    }
    if (FCancelBtnPos >= 0)
        map[32] = char(quint8(0x30 + FCancelBtnPos));
    if (FGMBtnPos >= 0)
        map[33] = char(quint8(0x30 + FGMBtnPos));
    return map;
}

void TDevice_KPL27::SaveCardList(const TCardList &CardList, const QString &ManagerCard_Add,
                                 const QString &ManagerCard_Del, const QString &FileName)
{
    // The lambda captures by reference because it runs inside SaveXmlFile, while every parameter
    // is still alive.
    SaveXmlFile(FileName, TXmlFileEncoding::Utf16LE, [&](QXmlStreamWriter &w) {
        w.writeStartElement(QStringLiteral("Root"));
        w.writeStartElement(QStringLiteral("AccessControl"));
        WriteXmlAttribute(w, QStringLiteral("MCard_Add"), ManagerCard_Add);
        WriteXmlAttribute(w, QStringLiteral("MCard_Del"), ManagerCard_Del);
        for (int i = 0; i < CardList.Count(); ++i) {
            const TCardItem &card = *CardList.Objects(i);
            w.writeStartElement(QStringLiteral("Access"));
            WriteXmlAttribute(w, QStringLiteral("CardNo"), card.CardNo);
            WriteXmlAttribute(w, QStringLiteral("UserCode"), card.UserCode);
            WriteXmlAttribute(w, QStringLiteral("CardOwner"), card.CardOwner);
            w.writeEndElement();
        }
        w.writeEndElement();  // AccessControl
        w.writeEndElement();  // Root
    });
}

TCardList TDevice_KPL27::LoadCardList(const QString &FileName, QString &ManagerCard_Add,
                                      QString &ManagerCard_Del)
{
    TCardList list;
    CheckReadableFile(FileName);
    const std::unique_ptr<TXmlElement> root = ReadXmlFile(FileName);
    // The root and AccessControl checks run before the master cards are touched, so a refused file
    // leaves ManagerCard_Add and ManagerCard_Del unchanged.
    if (root->Name != QLatin1String("Root"))
        throwInvalidFile();
    const TXmlElement *access = root->Child(QStringLiteral("AccessControl"));
    if (!access)
        throwInvalidFile();
    // Every child element of AccessControl becomes a card keyed by its card number, and it keeps
    // its line number for messages about that row.
    for (const auto &c : access->Children) {
        auto card = std::make_unique<TCardItem>();
        card->CardNo = c->Attribute(QStringLiteral("CardNo"));
        card->UserCode = c->Attribute(QStringLiteral("UserCode"));
        card->CardOwner = c->Attribute(QStringLiteral("CardOwner"));
        card->Line = int(c->Line);
        const QString key = card->CardNo;
        list.AddObject(key, std::move(card));
    }
    ManagerCard_Add = access->Attribute(QStringLiteral("MCard_Add"));
    ManagerCard_Del = access->Attribute(QStringLiteral("MCard_Del"));
    return list;
}

}  // namespace kpl27
