// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppConfig.h"

#include "Conversions.h"
#include "SettingsLocation.h"
#include "ShareDataUnit.h"
#include "XmlUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QXmlStreamWriter>

namespace kpl27 {

namespace {

const QString ConfigName = QStringLiteral("Config.xml");

// QSaveFile needs to create its temporary file beside the target and
// refuses to replace a file that is not writable.
bool CanWriteBeside(const QString &fileName)
{
    // Fails when the folder is not writable, or when the file exists and is not.
    const QFileInfo file(fileName);
    if (!MayWrite(file.absolutePath()))
        return false;
    return !file.exists() || MayWrite(file.absoluteFilePath());
}

// Keeps, in their order, the attributes whose qualified name is not in known, so they can be
// written back as they were read.
QXmlStreamAttributes AttributesExcept(const QXmlStreamAttributes &all, std::initializer_list<const char *> known)
{
    QXmlStreamAttributes rest;
    for (const QXmlStreamAttribute &a : all) {
        bool isKnown = false;
        for (const char *k : known)
            isKnown = isKnown || a.qualifiedName() == QLatin1String(k);
        if (!isKnown)
            rest.append(a);
    }
    return rest;
}

void WriteAttributes(QXmlStreamWriter &w, const QXmlStreamAttributes &attributes)
{
    for (const QXmlStreamAttribute &a : attributes)
        WriteXmlAttribute(w, a.qualifiedName().toString(), a.value().toString());
}

}  // namespace

// One instance, created on the first call and shared by all callers.
TAppConfig &AppConfig()
{
    static TAppConfig config;
    return config;
}

// Prefers the file beside the program when it exists and is writable, or when there is no user
// file; then the user file; then a new path in NewSettingsFolder. Example: a read-only file beside
// the program plus an existing user file gives the user file.
QString ConfigFileName()
{
    const QString beside = AppPath() + ConfigName;
    const QString user = UserConfigPath() + ConfigName;
    if (QFileInfo(beside).isFile() && (CanWriteBeside(beside) || !QFileInfo(user).isFile()))
        return beside;
    if (QFileInfo(user).isFile())
        return user;
    return NewSettingsFolder() + ConfigName;
}

QString LoadConfigFile(const QString &fileName, TAppConfig &config)
{
    // No file: returns an empty message and leaves config untouched, FileName included.
    if (!QFileInfo(fileName).isFile())
        return {};
    // Set before reading, so a file that fails to parse is still where the settings will be saved.
    config.FileName = fileName;
    std::unique_ptr<TXmlElement> root;
    try {
        root = ReadXmlFile(fileName);
    } catch (const EFileError &e) {
        // Avoids naming the file twice when the error message already names it.
        return e.Message().contains(fileName) ? e.Message() : QStringLiteral("%1: %2").arg(fileName, e.Message());
    }
    if (root->Name != QLatin1String("Root"))
        return QStringLiteral("%1 has no Root element.").arg(fileName);

    QStringList problems;
    if (root->HasAttribute(QStringLiteral("CodePage"))) {
        config.HasCodePage = true;
        config.CodePage = root->Attribute(QStringLiteral("CodePage"));
        // An unknown code page is reported but kept, so it is saved back as read.
        if (!SetAnsiCodePage(config.CodePage.toLatin1()))
            problems << QStringLiteral("Unknown code page '%1'.").arg(config.CodePage);
    }
    // Found before the loop that moves children out of root; port itself is never moved, so the
    // pointer stays valid.
    const TXmlElement *port = root->Child(QStringLiteral("ComPort"));
    config.ExtraRootAttributes = AttributesExcept(root->Attributes, {"CodePage"});
    config.ExtraElements.clear();
    // Every other child, in order, is kept for SaveConfigFile to write back unchanged.
    for (auto &child : root->Children)
        if (child.get() != port)
            config.ExtraElements.push_back(std::shared_ptr<const TXmlElement>(std::move(child)));
    // The other elements are already kept; without ComPort no port values are read, and the
    // earlier ones remain.
    if (!port) {
        problems << QStringLiteral("%1 has no ComPort element.").arg(fileName);
        return problems.join(u'\n');
    }
    // A missing or non-integer attribute is reported and target keeps its value; positive also
    // rejects zero and below, so BaudRate "0" fails while PortNum "0" is taken. Quoted values are
    // cut to 40 characters.
    const auto readInt = [&](const QString &name, int &target, bool positive) {
        if (!port->HasAttribute(name)) {
            problems << QStringLiteral("ComPort has no %1.").arg(name);
            return;
        }
        bool ok = false;
        const int v = port->Attribute(name).trimmed().toInt(&ok, 10);
        if (!ok || (positive && v <= 0))
            problems << QStringLiteral("ComPort's %1 '%2' is not valid.").arg(name, port->Attribute(name).left(40));
        else
            target = v;
    };
    readInt(QStringLiteral("PortNum"), config.ComPortNum, false);
    readInt(QStringLiteral("BaudRate"), config.ComBaudRate, true);
    if (port->HasAttribute(QStringLiteral("Device"))) {
        config.HasComDevice = true;
        config.ComDevice = port->Attribute(QStringLiteral("Device"));
    }
    config.ExtraComPortAttributes = AttributesExcept(port->Attributes, {"PortNum", "BaudRate", "Device"});
    // Problems are returned one per line, headed by the file name unless the first one already
    // names it; an empty string means success.
    if (!problems.isEmpty() && !problems.first().contains(fileName))
        problems.prepend(fileName + u':');
    return problems.join(u'\n');
}

void SaveConfigFile(const QString &fileName, const TAppConfig &config)
{
    // Known attributes are written first, then the extra ones; the kept elements follow ComPort,
    // whatever their place in the file that was read.
    SaveXmlFile(fileName, TXmlFileEncoding::Utf8, [&](QXmlStreamWriter &w) {
        w.writeStartElement(QStringLiteral("Root"));
        if (config.HasCodePage)
            WriteXmlAttribute(w, QStringLiteral("CodePage"), config.CodePage);
        WriteAttributes(w, config.ExtraRootAttributes);
        w.writeStartElement(QStringLiteral("ComPort"));
        WriteXmlAttribute(w, QStringLiteral("PortNum"), QString::number(config.ComPortNum));
        WriteXmlAttribute(w, QStringLiteral("BaudRate"), QString::number(config.ComBaudRate));
        if (config.HasComDevice)
            WriteXmlAttribute(w, QStringLiteral("Device"), config.ComDevice);
        WriteAttributes(w, config.ExtraComPortAttributes);
        w.writeEndElement();
        // Elements of other versions of the program, as they were read.
        for (const auto &e : config.ExtraElements)
            WriteXmlElement(w, *e);
        w.writeEndElement();
    });
}

QString SaveConfigSettings(TAppConfig &config)
{
    const QString user = UserConfigPath() + ConfigName;
    QString target = user;
    // Writes back to the file it was read from while that stays writable; a file that was read but
    // is not writable moves to the user path.
    if (!config.FileName.isEmpty() && CanWriteBeside(config.FileName)) {
        target = config.FileName;
    } else if (config.FileName.isEmpty()) {
        // Read from nowhere: where this platform puts a new settings file.
        const QString fresh = NewSettingsFolder() + ConfigName;
        // Only when nothing was read, and only if that path differs from the user path and is
        // writable.
        if (fresh != user && CanWriteBeside(fresh))
            target = fresh;
    }
    // Writing to the user path needs its folder; if the folder cannot be made, EFileError is
    // thrown before anything is written.
    if (target == user && !QDir().mkpath(UserConfigPath()))
        throw EFileError(QStringLiteral("Cannot write %1: the folder %2 cannot be created.")
                             .arg(QDir::toNativeSeparators(target), QDir::toNativeSeparators(UserConfigPath())));
    SaveConfigFile(target, config);
    // Later saves then go to the same target.
    config.FileName = target;
    return target;
}

bool ParseComPortChoice(const QString &text, TAppConfig &config, int highest)
{
    const QString t = text.trimmed();
    static const QRegularExpression com(QStringLiteral("^COM([1-9][0-9]{0,2})$"), QRegularExpression::CaseInsensitiveOption);
    // "COM" in any case, then 1 to 999 without leading zeros and no more than highest: "com3"
    // gives port 3 and clears Device, while "COM0" and "COM05" fail.
    if (const QRegularExpressionMatch m = com.match(t); m.hasMatch() && m.captured(1).toInt() <= highest) {
        config.ComPortNum = m.captured(1).toInt();
        config.HasComDevice = false;
        config.ComDevice.clear();
        return true;
    }
    // Otherwise an absolute path not ending in '/' becomes the Device and leaves ComPortNum as it
    // was; anything else returns false with config unchanged.
    if (QDir::isAbsolutePath(t) && !t.endsWith(u'/')) {
        config.HasComDevice = true;
        config.ComDevice = t;
        return true;
    }
    return false;
}

int ComPortListIndex(int portNum)
{
    // Ports 1 to 12 map to 0 to 11; any other port, e.g. 13, gives -1.
    return (portNum >= 1 && portNum <= 12) ? portNum - 1 : -1;
}

}  // namespace kpl27
