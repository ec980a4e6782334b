// SPDX-License-Identifier: GPL-3.0-or-later
#include "ShareDataUnit.h"
#include "SettingsLocation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <array>

namespace kpl27 {

namespace {

// Entry k-1 is the text of message k, so the order must follow TMsg exactly. MessageCount as the
// size makes the compiler reject surplus initialisers. Some texts carry %d for the callers to
// fill.
const std::array<const char16_t *, MessageCount> EnglishTexts = {
    u"Error",
    u"Confirm",
    u"Warnning",
    u"UnNamed",
    u"Unknown",
    u"Com",
    u"Device",
    u"Com Connected",
    u"Com Disconnected",
    u"Device Connected",
    u"Device Disconnected",
    u"The device not connected",
    u"Not reading",
    u"Download success!",
    u"Upload success!",
    u"Download",
    u"Close",
    u"Uploading",
    u"Downloading",
    u"Download failed,Please try again!",
    u"Upload failed,Please try again!",
    u"The device data has changed,Do you want save?",
    u"Will delete this card,Whether to continue?",
    u"Will delete the selected cards,Whether to continue?",
    u"Will clear the list of all cards,Whether to continue?",
    u"Successed delete selected cards from device",
    u"There no card selected",
    u"This card is added to device",
    u"Backup access data completed",
    u"Restore access data successed",
    u"Successed set this manange card",
    u"Communication Failure,Please try again!",
    u"Communication error!",
    u"Already Exists Card Type!",
    u"This card No. already exist!",
    u"Management Card can not be deleted!",
    u"Can not change the card type!",
    u"Card No. length must be 8!",
    u"Card No. must be composed of numbers!",
    u"Card No. outside the normal range!",
    u"Will have to clear the access control data, Whether to continue?",
    u"The acccess data have been removed!",
    u"Clear Access Data Failure,Please try again!",
    u"Do you want to load access card data?",
    u"Do you want clear current access card data?",
    u"Please input the card No. prefix",
    u"The card count can't exceed 1000",
    u"This device not support access",
    u"The access data changed,Do you want save?",
    u"Support",
    u"Not Support",
    u"Import completed, %d cards added",
    u"Please input card No.",
    u"Please input master card(for add use)",
    u"The master card(for add) length must be 8!",
    u"The master card(for add)  must be composed of numbers!",
    u"The master card(for add)  outside the normal range!",
    u"Please input master card(for del use)",
    u"The master card no. should be 8-digit!",
    u"The master card(for add)  must be composed of numbers!",
    u"The master card(for add)  outside the normal range!",
    u"The master card can't be same",
    u"The card count must be less than 1000!",
    u"The user card can't be same as master card!",
    u"Invalid file",
    u"Uploading device property....",
    u"Uploading project name",
    u"Uploading device name",
    u"Uploading button map",
    u"Uploading name list %d",
    u"Invalid,out of system range (32 flats Max)",
    u"Online",
    u"Offline",
    u"Error",
    u"Invalid!!! Pre-setting panel is neccessary",
    u"The button position duplicate!",
    u"Warning,total length of roomno plus the name can't exceed 18 letters",
    u"Find a new device,read all info of this device or not?",
    u"[BUTTON-%d]",
    u"Success",
    u"Fail",
    u"Test",
    u"None",
    u"Stop trace failed,Please try again!",
    u"Invalid device model,Please connect valid device",
    u"Do you want update all the device now?",
};

// The function-local static is built once, on the first call, from the English texts, and the
// language's static-initialisation rules make that first build thread-safe. Every later SetMsg
// writes into it, so Msg's references stay valid while their text changes.
std::array<QString, MessageCount> &table()
{
    static std::array<QString, MessageCount> t = [] {
        std::array<QString, MessageCount> a;
        for (int i = 0; i < MessageCount; ++i)
            a[size_t(i)] = QString::fromUtf16(EnglishTexts[size_t(i)]);
        return a;
    }();
    return t;
}

// Maps the 1-based TMsg to a 0-based slot: Error (1) maps to 0, and UpdateAllDevicesAsk (86) maps
// to 85. Q_ASSERT acts only in debug builds. In other builds an out-of-range id reaches .at(),
// which throws std::out_of_range.
size_t indexOf(TMsg id)
{
    const int n = int(id);
    Q_ASSERT(n >= 1 && n <= MessageCount);
    return size_t(n - 1);
}

// Empty means not chosen yet. AppPath fills it on first use.
QString &appPathStorage()
{
    static QString path;
    return path;
}

}  // namespace

// The reference points into the static table, so it shows any later SetMsg on the same id.
const QString &Msg(TMsg id)
{
    return table().at(indexOf(id));
}

void SetMsg(TMsg id, const QString &text)
{
    table().at(indexOf(id)) = text;
}

// Read from the constant English table, so SetMsg never changes this result.
QString DefaultMsg(TMsg id)
{
    return QString::fromUtf16(EnglishTexts.at(indexOf(id)));
}

// Runs over 1 to MessageCount inclusive, matching TMsg's numbering.
void ResetMessages()
{
    for (int i = 1; i <= MessageCount; ++i)
        SetMsg(TMsg(i), DefaultMsg(TMsg(i)));
}

QString AppPath()
{
    QString &p = appPathStorage();
    if (p.isEmpty()) {
        // Without a QCoreApplication the current directory at this first call is taken. It stays
        // fixed afterwards, because the stored path is no longer empty.
        const QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                         : QDir::currentPath();
        SetAppPath(dir);
    }
    return p;
}

void SetAppPath(const QString &path)
{
    // For "C:\Prog" this stores "C:/Prog/". A path that already ends in '/' is stored as it is.
    QString p = QDir::fromNativeSeparators(path);
    if (!p.endsWith(u'/'))
        p += u'/';
    appPathStorage() = p;
}

namespace {
// A separate override for the settings folder. Empty means the default under UserSettingsBase.
QString &userConfigPathStorage()
{
    static QString path;
    return path;
}
}  // namespace

QString UserConfigPath()
{
    // Works on a copy and normalises on every call, so a new or cleared override takes effect on
    // the next call.
    QString p = userConfigPathStorage();
    if (p.isEmpty()) {
        // For the base "/home/u/.config" the result becomes "/home/u/.config/KPL27-Config/".
        p = UserSettingsBase() + QStringLiteral("/KPL27-Config");
    }
    p = QDir::fromNativeSeparators(p);
    if (!p.endsWith(u'/'))
        p += u'/';
    return p;
}

void SetUserConfigPath(const QString &path)
{
    // Stored as given. Separators and the trailing '/' are added only when the path is read.
    userConfigPathStorage() = path;
}

QString SettingsFileName(const QString &name)
{
    // The existence check is repeated on each call. When "Config.xml" is in the program's folder,
    // that path wins over the settings folder.
    const QString beside = AppPath() + name;
    return QFileInfo::exists(beside) ? beside : UserConfigPath() + name;
}

}  // namespace kpl27
