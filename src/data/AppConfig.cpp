#include "AppConfig.h"

#include "Conversions.h"
#include "ShareDataUnit.h"
#include "XmlUtil.h"

#include <QFileInfo>
#include <QXmlStreamWriter>

namespace kpl27 {

TAppConfig &AppConfig()
{
    static TAppConfig config;
    return config;
}

QString ConfigFileName()
{
    return AppPath() + QStringLiteral("Config.xml");
}

QString LoadConfigFile(const QString &fileName, TAppConfig &config)
{
    if (!QFileInfo(fileName).isFile())
        return {};
    std::unique_ptr<TXmlElement> root;
    try {
        root = ReadXmlFile(fileName);
    } catch (const EFileError &e) {
        return e.Message();
    }
    if (root->Name != QLatin1String("Root"))
        return QStringLiteral("%1 has no Root element.").arg(fileName);

    QStringList problems;
    if (root->HasAttribute(QStringLiteral("CodePage"))) {
        config.HasCodePage = true;
        config.CodePage = root->Attribute(QStringLiteral("CodePage"));
        if (!SetAnsiCodePage(config.CodePage.toLatin1()))
            problems << QStringLiteral("Unknown code page '%1'.").arg(config.CodePage);
    }

    const TXmlElement *port = root->Child(QStringLiteral("ComPort"));
    if (!port) {
        problems << QStringLiteral("%1 has no ComPort element.").arg(fileName);
        return problems.join(u'\n');
    }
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
    return problems.join(u'\n');
}

void SaveConfigFile(const QString &fileName, const TAppConfig &config)
{
    SaveXmlFile(fileName, TXmlFileEncoding::Utf8, [&](QXmlStreamWriter &w) {
        w.writeStartElement(QStringLiteral("Root"));
        if (config.HasCodePage)
            WriteXmlAttribute(w, QStringLiteral("CodePage"), config.CodePage);
        w.writeStartElement(QStringLiteral("ComPort"));
        WriteXmlAttribute(w, QStringLiteral("PortNum"), QString::number(config.ComPortNum));
        WriteXmlAttribute(w, QStringLiteral("BaudRate"), QString::number(config.ComBaudRate));
        if (config.HasComDevice)
            WriteXmlAttribute(w, QStringLiteral("Device"), config.ComDevice);
        w.writeEndElement();
        w.writeEndElement();
    });
}

int ComPortListIndex(int portNum)
{
    return (portNum >= 1 && portNum <= 12) ? portNum - 1 : -1;
}

}  // namespace kpl27
