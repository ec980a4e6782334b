#include "CliSession.h"

#include "TerminalInteraction.h"
#include "bus/BusFrame.h"
#include "bus/RS485CommThreadUnit.h"
#include "commands/DeviceCmdUnit.h"
#include "commands/DeviceCmdUnit_Describe.h"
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
    if (!options.CaptureFile.isEmpty()
        && !FCapture.Open(options.CaptureFile, PortText(),
                          QStringLiteral("kpl27ctl %1").arg(QCoreApplication::applicationVersion())))
        throw ECliError(exFile, QStringLiteral("Cannot write the capture file %1: %2").arg(options.CaptureFile, FCapture.Error()));
}

TCliSession::~TCliSession()
{
    FThread.reset();  // ends the loop, which closes the port (the capture hears it)
    FCapture.Close();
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
        FCapture.Write(sent ? TWireDir::ToStation : TWireDir::FromStation, data);
        if (FLog)
            WriteLogLine(sent, data, tick);
    });
    FThread->SetLinkEventObserver([this](const QString &event) {
        FCapture.Event(event);
        if (FLog) {
            std::lock_guard<std::mutex> g(FLogLock);
            FLog->write(QStringLiteral("%1 %2\n").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")), event).toUtf8());
            FLog->flush();
        }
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
                                  QString::fromLatin1(HexDump(data)), DescribeWire(data, sent));
    std::lock_guard<std::mutex> g(FLogLock);
    FLog->write(line.toUtf8());
    FLog->flush();
}

}  // namespace kpl27::cli
