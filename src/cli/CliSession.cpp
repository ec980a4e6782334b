// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliSession.h"

#include "TerminalInteraction.h"
#include "bus/BusFrame.h"
#include "bus/BusPort.h"
#include "bus/RS485CommUnit.h"
#include "link/RS485CommThreadUnit.h"
#include "commands/DeviceCmdUnit.h"
#include "commands/DeviceCmdUnit_Describe.h"
#include "commands/DeviceCmdUnit_Param.h"
#include "data/AppConfig.h"
#include "data/Conversions.h"
#include "data/DeviceDataUnit.h"
#include "data/ShareDataUnit.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <future>
#include <thread>

namespace kpl27::cli {

namespace {

// The port decides itself how long it tries (a device server: 5 s to
// connect, 3 s to negotiate, 1 s for the line settings); this is only the
// ceiling should it never say. A station answers within 4 s of an open
// port: the thread probes every 500 ms and asks a new station for its model.
constexpr int PortVerdictLimitMs = 15000;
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
        return exOk;
    case TOpStatus::Declined:
        return exDeclined;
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

void UseCodePageSetting(const TPortOptions &options)
{
    if (!options.CodePage.isEmpty()) {
        SetAnsiCodePage(options.CodePage.toLatin1());  // a name the converter knows: the line was checked
        return;
    }
    // A fault of the file is the session's to tell, when one is opened.
    TAppConfig config;
    if (const QString file = ConfigFileName(); QFileInfo::exists(file))
        (void)LoadConfigFile(file, config);
}

TPortChoice ChoosePort(const TPortOptions &options)
{
    // The port as the window would open it: Config.xml first, the options over it.
    TAppConfig config;
    const QString configFile = ConfigFileName();
    if (QFileInfo::exists(configFile)) {
        // The run's code page was chosen when it began (UseCodePageSetting,
        // or a site file's own): reading the port settings keeps it.
        const QByteArray codePage = AnsiCodePage();
        const QString fault = LoadConfigFile(configFile, config);
        SetAnsiCodePage(codePage);
        if (!fault.isEmpty() && options.Device.isEmpty() && options.PortNum == 0)
            throw ECliError(exFile, QStringLiteral("%1: %2").arg(configFile, fault));
    }
    TPortChoice choice;
    choice.PortNum = config.ComPortNum;
    choice.Baud = config.ComBaudRate;
    if (config.HasComDevice)
        choice.DevicePath = config.ComDevice;
    if (options.PortNum > 0) {
        choice.PortNum = options.PortNum;
        choice.DevicePath.clear();
    }
    if (!options.Device.isEmpty())
        choice.DevicePath = options.Device;
    if (options.Baud > 0)
        choice.Baud = options.Baud;
    return choice;
}

TCliSession::TCliSession(const TPortOptions &options) : FOptions(options)
{
    const TPortChoice choice = ChoosePort(options);
    FPortNum = choice.PortNum;
    FBaud = choice.Baud;
    FDevicePath = choice.DevicePath;
    if (!options.LogFile.isEmpty()) {
        FLog = std::make_unique<QFile>(options.LogFile);
        if (!FLog->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
            throw ECliError(exFile, QStringLiteral("Cannot write the log file %1: %2").arg(options.LogFile, FLog->errorString()));
    }
    if (!options.CaptureFile.isEmpty()
        && !FCapture.Open(options.CaptureFile, CaptureInterface(),
                          QStringLiteral("kpl27ctl %1").arg(QCoreApplication::applicationVersion())))
        throw ECliError(exFile, QStringLiteral("Cannot write the capture file %1: %2").arg(options.CaptureFile, FCapture.Error()));
}

TCliSession::~TCliSession()
{
    Close(CloseWaitMs);
}

bool TCliSession::Close(int waitMs)
{
    if (!FThread) {
        FCapture.Close();
        return true;
    }
    FThread->SetWireObserver({});
    // Ending the loop closes the port. A port thread that does not end (a
    // device server that floods or hangs it) must not hold the program: the
    // thread is ended on a helper thread, waited for as long as allowed.
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> done = ended->get_future();
    std::thread([thread = FThread.release(), ended] {
        delete thread;
        ended->set_value();
    }).detach();
    const bool closed = done.wait_for(std::chrono::milliseconds(waitMs)) == std::future_status::ready;
    // The thread has told its last event (the port closed) to the capture;
    // a thread that hangs ends with the process, the capture flushed as it went.
    if (closed)
        FCapture.Close();
    return closed;
}

QStringList TCliSession::FileFaults() const
{
    QStringList faults;
    {
        std::lock_guard<std::mutex> g(FLogLock);
        if (!FLogFault.isEmpty())
            faults << FLogFault;
    }
    const QString capture = CaptureFault();
    if (!capture.isEmpty())
        faults << capture;
    return faults;
}

QString TCliSession::CaptureFault() const
{
    if (!FCapture.Failed())
        return {};
    return QStringLiteral("Cannot write the capture file %1: %2; the capture stopped after %3 records.")
        .arg(FOptions.CaptureFile, FCapture.Error())
        .arg(FCapture.Records());
}

void TCliSession::SetCaptureStoppedHandler(std::function<void(const QString &fault)> handler)
{
    if (!handler) {
        FCapture.SetFailureObserver({});
        return;
    }
    FCapture.SetFailureObserver([this, handler = std::move(handler)](const QString &) { handler(CaptureFault()); });
}

QString TCliSession::PortText() const
{
    const QString port = FDevicePath.isEmpty() ? QStringLiteral("COM%1").arg(FPortNum) : FDevicePath;
    return QStringLiteral("%1 at %2 baud").arg(port).arg(FBaud);
}

TCaptureInterface TCliSession::CaptureInterface() const
{
    return {FDevicePath.isEmpty() ? ComPortDeviceName(FPortNum) : FDevicePath, FBaud};
}

void TCliSession::Start()
{
    if (FThread)
        return;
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
            const QByteArray bytes = QStringLiteral("%1 %2\n").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")), event).toUtf8();
            std::lock_guard<std::mutex> g(FLogLock);
            if (FLogFault.isEmpty() && (FLog->write(bytes) != bytes.size() || !FLog->flush()))
                FLogFault = QStringLiteral("Cannot write the log file %1: %2").arg(FOptions.LogFile, FLog->errorString());
        }
    });
    // What the thread reports arrives by queued calls, possibly after Link
    // has returned: the handler holds its own state.
    FThread->SetNewDeviceReceiver(QCoreApplication::instance(), [state = FLinkState](std::unique_ptr<TDeviceCmd_37_R> reply) {
        state->Answered = true;
        if (reply)
            state->Model = reply->Modal();
    });
    FThread->Start();
}

void TCliSession::Link()
{
    Start();
    // The port's own verdict: open, or the reason of its first attempt.
    QElapsedTimer clock;
    clock.start();
    while (!FThread->Connected()) {
        if (Interrupted)
            throw ECliError(exInterrupted, QStringLiteral("Interrupted."));
        const QString why = FThread->PortError();
        if (!PortStillOpening(why) && !FThread->Connected())
            throw ECliError(exPort, QStringLiteral("Cannot open %1: %2").arg(PortText(), why));
        if (clock.elapsed() > PortVerdictLimitMs)
            throw ECliError(exPort, QStringLiteral("Cannot open %1: %2").arg(PortText(), why.isEmpty() ? QStringLiteral("no answer from the port") : why));
        PumpEvents(20);
    }
    clock.restart();
    while (!FLinkState->Answered) {
        if (Interrupted)
            throw ECliError(exInterrupted, QStringLiteral("Interrupted."));
        if (clock.elapsed() > StationWaitMs)
            throw ECliError(exStation, QStringLiteral("No door station answers on %1: check the bus wiring and that the station is "
                                                      "powered; \"kpl27ctl doctor\" says what the line does.")
                                           .arg(PortText()));
        PumpEvents(20);
    }
    const QString model = FLinkState->Model;
    // The window counts only a KPL27 as linked; so does the command line.
    if (!IsSupportedModel(model))
        throw ECliError(exStation, Msg(TMsg::InvalidDeviceModel) + QStringLiteral(" (the station reports \"%1\")").arg(model.trimmed()));
}

void TCliSession::WriteLogLine(bool sent, const QByteArray &data, quint32 tick)
{
    Q_UNUSED(tick);
    const QString line = QStringLiteral("%1 %2 %3  %4\n")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
                                  sent ? QStringLiteral(">") : QStringLiteral("<"),
                                  QString::fromLatin1(HexDump(data)), DescribeWire(data, sent));
    const QByteArray bytes = line.toUtf8();
    std::lock_guard<std::mutex> g(FLogLock);
    if (!FLogFault.isEmpty())
        return;
    if (FLog->write(bytes) != bytes.size() || !FLog->flush())
        FLogFault = QStringLiteral("Cannot write the log file %1: %2").arg(FOptions.LogFile, FLog->errorString());
}

}  // namespace kpl27::cli
