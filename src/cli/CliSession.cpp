#include "CliSession.h"

#include "TerminalInteraction.h"
#include "bus/BusFrame.h"
#include "bus/RS485CommThreadUnit.h"
#include "commands/DeviceCmdUnit.h"
#include "commands/DeviceCmdUnit_Param.h"
#include "data/AppConfig.h"
#include "data/Conversions.h"
#include "data/ShareDataUnit.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

namespace kpl27::cli {

namespace {

// How long the port may take to open, and a station to answer once it is
// open: the thread probes every 500 ms and asks a new station for its model.
constexpr int PortOpenWaitMs = 1500;
constexpr int StationWaitMs = 4000;

void PumpEvents(int ms)
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, ms);
    QThread::msleep(10);
}

}  // namespace

int ExitCodeOf(const TOpResult &result)
{
    switch (result.Status) {
    case TOpStatus::Done:
    case TOpStatus::Declined:
        return exOk;
    case TOpStatus::Cancelled:
        return exInterrupted;
    case TOpStatus::FileError:
        return exFile;
    case TOpStatus::CannotPack:
        return exUsage;
    case TOpStatus::NotLinked:
    case TOpStatus::NoAccessControl:
    case TOpStatus::TimeOut:
    case TOpStatus::Refused:
    case TOpStatus::BadReply:
        return exStation;
    }
    return exStation;
}

TCliSession::TCliSession(const TPortOptions &options) : FOptions(options)
{
    // The port as the window would open it: Config.xml first, the options over it.
    TAppConfig config;
    const QString configFile = ConfigFileName();
    if (QFileInfo::exists(configFile)) {
        const QString fault = LoadConfigFile(configFile, config);
        if (!fault.isEmpty() && options.Device.isEmpty() && options.PortNum == 0)
            throw ECliError(exFile, QStringLiteral("%1: %2").arg(configFile, fault));
    }
    FPortNum = config.ComPortNum;
    FBaud = config.ComBaudRate;
    if (config.HasComDevice)
        FDevicePath = config.ComDevice;
    if (options.PortNum > 0) {
        FPortNum = options.PortNum;
        FDevicePath.clear();
    }
    if (!options.Device.isEmpty())
        FDevicePath = options.Device;
    if (options.Baud > 0)
        FBaud = options.Baud;
    if (!options.CodePage.isEmpty() && !SetAnsiCodePage(options.CodePage.toLatin1()))
        throw ECliError(exUsage, QStringLiteral("Unknown code page \"%1\" (for example windows-1252, GBK, windows-1251).")
                                     .arg(options.CodePage));

    if (!options.LogFile.isEmpty()) {
        FLog = std::make_unique<QFile>(options.LogFile);
        if (!FLog->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
            throw ECliError(exFile, QStringLiteral("Cannot write the log file %1: %2").arg(options.LogFile, FLog->errorString()));
    }
}

TCliSession::~TCliSession()
{
    if (FThread)
        FThread->SetWireObserver({});
    FThread.reset();  // ends the loop, which closes the port
}

QString TCliSession::PortText() const
{
    const QString port = FDevicePath.isEmpty() ? QStringLiteral("COM%1").arg(FPortNum) : FDevicePath;
    return QStringLiteral("%1 at %2 baud").arg(port).arg(FBaud);
}

void TCliSession::Link()
{
    FThread = std::make_unique<TRS485CommThread>();
    FThread->SetComPort(FPortNum);
    FThread->SetBaud(FBaud);
    if (!FDevicePath.isEmpty())
        FThread->SetDevicePath(FDevicePath);
    FThread->SetWriteLog(false);  // nobody reads the window's log here
    FThread->SetWireObserver([this](bool sent, const QByteArray &data, quint32 tick) {
        FWireBytes += data.size();
        if (FLog)
            WriteLogLine(sent, data, tick);
    });

    QString model;
    bool answered = false;
    FThread->SetNewDeviceReceiver(QCoreApplication::instance(), [&](std::unique_ptr<TDeviceCmd_37_R> reply) {
        answered = true;
        if (reply)
            model = reply->Modal();
    });
    FThread->Start();

    QElapsedTimer clock;
    clock.start();
    while (!FThread->Connected()) {
        if (Interrupted)
            throw ECliError(exInterrupted, QStringLiteral("Interrupted."));
        if (clock.elapsed() > PortOpenWaitMs) {
            const QString why = FThread->PortError();
            throw ECliError(exPort, QStringLiteral("Cannot open %1: %2").arg(PortText(), why.isEmpty() ? QStringLiteral("no answer from the port") : why));
        }
        PumpEvents(20);
    }
    clock.restart();
    while (!answered) {
        if (Interrupted)
            throw ECliError(exInterrupted, QStringLiteral("Interrupted."));
        if (clock.elapsed() > StationWaitMs)
            throw ECliError(exStation, QStringLiteral("No door station answers on %1: check the bus wiring and that the station is powered.")
                                           .arg(PortText()));
        PumpEvents(20);
    }
    // The window counts only a KPL27 as linked; so does the command line.
    if (!model.startsWith(QLatin1String("KPL27")))
        throw ECliError(exStation, Msg(TMsg::InvalidDeviceModel) + QStringLiteral(" (the station reports \"%1\")").arg(model.trimmed()));
}

void TCliSession::WriteLogLine(bool sent, const QByteArray &data, quint32 tick)
{
    Q_UNUSED(tick);
    const QString line = QStringLiteral("%1 %2 %3  %4\n")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
                                  sent ? QStringLiteral(">") : QStringLiteral("<"),
                                  QString::fromLatin1(HexDump(data)), DescribeWireBytes(sent, data));
    std::lock_guard<std::mutex> g(FLogLock);
    FLog->write(line.toUtf8());
    FLog->flush();
}

QString DescribeWireBytes(bool sent, const QByteArray &data)
{
    if (data.size() == 1 && quint8(data.at(0)) == LinkProbe)
        return QStringLiteral("link probe");
    if (data.size() == 1 && quint8(data.at(0)) == LinkAnswer)
        return QStringLiteral("link answer");
    if (data.isEmpty() || quint8(data.at(0)) != STX)
        return QStringLiteral("noise");
    const QByteArray frame = sent ? data : UnstuffReceived(data);
    if (!CheckFrame(frame))
        return QStringLiteral("broken frame");
    const quint8 code = FrameCode(frame);
    const QByteArray payload = FrameData(frame);
    if (code == DeviceAckCode)
        return QStringLiteral("acknowledgement from the station");
    if (code == HostAckCode)
        return QStringLiteral("acknowledgement to the station");
    const TDeviceCmdClass cls = DeviceCmdManager().GetCmdClass(sent ? QStringLiteral("S") : QStringLiteral("R"), code);
    QString name = cls ? QString::fromLatin1(cls->ClassName) : QStringLiteral("unknown command 0x%1").arg(code, 2, 16, QLatin1Char('0'));
    // The payload as text where it is printable, else in hexadecimal.
    bool printable = true;
    for (const char c : payload)
        printable = printable && quint8(c) >= 0x20 && quint8(c) < 0x7F;
    const QString shown = printable ? QStringLiteral("\"%1\"").arg(QString::fromLatin1(payload))
                                    : QString::fromLatin1(HexDump(payload));
    QString details;
    if (!sent && cls) {
        try {
            const auto reply = ParseReplyFrame(frame);
            if (const auto *r = dynamic_cast<const TDeviceCmd_31_R *>(reply.get()))
                details = QStringLiteral(" model %1, serial %2, standby %3 V, work %4 V")
                              .arg(r->Modal().trimmed(), r->Serial())
                              .arg(r->StandbyVoltage(), 0, 'f', 2)
                              .arg(r->WorkVoltage(), 0, 'f', 2);
            else if (const auto *ret = dynamic_cast<const TDeviceCmd_Ret *>(reply.get()))
                details = QStringLiteral(" outcome \"%1\"").arg(QChar::fromLatin1(ret->SuccCode()));
        } catch (const std::exception &) {
            details = QStringLiteral(" (payload cannot be read)");
        }
    }
    return QStringLiteral("%1 data %2%3").arg(name, shown, details);
}

}  // namespace kpl27::cli
