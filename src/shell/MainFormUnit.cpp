// SPDX-License-Identifier: GPL-3.0-or-later
#include "MainFormUnit.h"

#include "CommSettingFormUnit.h"
#include "LineDoctorFormUnit.h"
#include "ui/UtilityUnit.h"
#include "ViewLogFormUnit.h"
#include "link/RS485CommThreadUnit.h"
#include "bus/RS485CommUnit.h"
#include "commands/DeviceCmdUnit_Param.h"
#include "data/AppConfig.h"
#include "data/DeviceDataUnit.h"
#include "data/LangProcUnit.h"
#include "data/ProgramInfo.h"
#include "data/SettingsLocation.h"
#include "data/ShareDataUnit.h"
#include "operations/LineDoctor.h"
#include "operations/LineWords.h"
#include "workbench/Artwork.h"
#include "workbench/AccessControlPage.h"
#include "workbench/OperationRunner.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHelpEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolTip>
#include <QUrl>

namespace kpl27 {

namespace {
const QString TitlePrefix = QStringLiteral("KPL27-Config - ");
// The size a first run opens at, when the screen has room for it.
constexpr QSize DefaultSize(960, 680);
// The smallest window: with a title bar and a desktop panel it fits a
// 1024x768 screen at 125 % scaling (a smaller screen bounds it); pages that
// need more scroll.
constexpr QSize MinimumSize(720, 520);
// What the desktop takes around a window that is not shown yet (title bar,
// borders).
constexpr QMargins Decoration(8, 32, 8, 8);
}  // namespace

// --- status panel -------------------------------------------------------------

TStatusPanel::TStatusPanel(QWidget *parent) : QWidget(parent)
{
    // It paints all of its area, so that nothing behind it is painted again;
    // it is as wide as its words.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

namespace {
constexpr int PanelMargin = 4, PanelImage = 16, PanelSpacing = 4;
}

QSize TStatusPanel::sizeHint() const
{
    const int text = FText.isEmpty() ? 0 : fontMetrics().horizontalAdvance(FText);
    return {PanelMargin + PanelImage + PanelSpacing + text + PanelMargin, std::max(PanelImage, fontMetrics().height())};
}

QRect TStatusPanel::ImageRect() const { return {PanelMargin, (height() - PanelImage) / 2, PanelImage, PanelImage}; }

QRect TStatusPanel::TextRect() const
{
    const int x = PanelMargin + PanelImage + PanelSpacing;
    return {x, 0, width() - x - PanelMargin, height()};
}

void TStatusPanel::SetImageIndex(int index)
{
    if (index == FImageIndex)
        return;
    FImageIndex = index;
    update(ImageRect());  // a blink repaints the icon only
}

QString TStatusPanel::Text() const { return FText; }

void TStatusPanel::SetText(const QString &text)
{
    if (text == FText)
        return;
    FText = text;
    if (!text.isEmpty())
        setAccessibleName(text);
    updateGeometry();
    update();
}

QString TStatusPanel::ShownToolTip() const
{
    const QString more = FToolTipMore ? FToolTipMore() : QString();
    if (more.isEmpty())
        return toolTip();
    return toolTip().isEmpty() ? more : toolTip() + QStringLiteral("\n\n") + more;
}

bool TStatusPanel::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip && FToolTipMore) {
        const QString text = ShownToolTip();
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), text, this);
        return true;
    }
    return QWidget::event(event);
}

void TStatusPanel::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.fillRect(event->rect(), palette().window());
    if (FImageIndex >= 0 && event->rect().intersects(ImageRect()))
        p.drawPixmap(ImageRect().topLeft(), StatusImage(FImageIndex, devicePixelRatioF()));
    // Laying out the words is most of a paint's cost: a blink leaves them.
    if (!event->rect().intersects(TextRect()))
        return;
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(TextRect(), Qt::AlignLeft | Qt::AlignVCenter, FText);
}

// A tooltip that stays the same is not set again (every set sends an event
// through the widget).
static void SetToolTipIfChanged(QWidget *w, const QString &text)
{
    if (w->toolTip() != text)
        w->setToolTip(text);
}

// --- main window --------------------------------------------------------------

TMainForm::TMainForm(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainForm"));
    // The settings, then the language.
    FConfigProblem = LoadConfigFile(ConfigFileName(), AppConfig());
    FStartMessages = ApplyLanguageFile();

    DefDeviceWorkFrame = new TDefDeviceWorkFrame(this, this);
    setCentralWidget(DefDeviceWorkFrame);
    BuildMenus();

    StatusPanel0 = new TStatusPanel(this);
    StatusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
    // While the port is open: how the line has been since it opened.
    // While no station answers, the line doctor's first words on what the
    // link checks saw, above.
    StatusPanel0->SetToolTipMore([this] {
        if (!F485CommThread || !F485CommThread->Connected())
            return QString();
        const QString figures = QStringLiteral("Since the port opened:\n%1")
            .arg(DescribeBusHealth(F485CommThread->BusHealth()).replace(QStringLiteral("; "), QStringLiteral("\n")));
        const QString noStation = NoStationWords();
        return noStation.isEmpty() ? figures : noStation + QStringLiteral("\n\n") + figures;
    });
    StatusPanel1 = new TStatusPanel(this);
    StatusPanel1->setObjectName(QStringLiteral("StatusPanel1"));
    StatusPanel2 = new QLabel(this);
    StatusPanel2->setObjectName(QStringLiteral("StatusPanel2"));
    StatusPanel2->setMinimumWidth(120);
    statusBar()->addWidget(StatusPanel0);
    statusBar()->addWidget(StatusPanel1);
    statusBar()->addWidget(StatusPanel2, 1);
    StatusPanel3 = new QLabel(this);
    StatusPanel3->setObjectName(QStringLiteral("StatusPanel3"));
    statusBar()->addPermanentWidget(StatusPanel3);
    StatusPanel3->hide();
    ShowPortState(false);
    ShowDeviceState(false);

    // The status display runs when something it shows has changed: the
    // communication thread says when the port, the link, the model or the
    // trace changes, and the window when an operation ends. A single-shot
    // timer folds what comes together into one pass.
    RS485MonTimer = new QTimer(this);
    RS485MonTimer->setSingleShot(true);
    RS485MonTimer->setInterval(0);
    ComUnlinkTimer = new QTimer(this);
    ComUnlinkTimer->setInterval(500);
    DevUnlinkTimer = new QTimer(this);
    DevUnlinkTimer->setInterval(500);
    connect(RS485MonTimer, &QTimer::timeout, this, [this] { RunGuarded([this] { RS485MonTimerTimer(); }); });
    connect(ComUnlinkTimer, &QTimer::timeout, this, [this] { RunGuarded([this] { ComUnlinkTimerTimer(); }); });
    connect(DevUnlinkTimer, &QTimer::timeout, this, [this] { RunGuarded([this] { DevUnlinkTimerTimer(); }); });

    SetTitleFileName(Msg(TMsg::UnNamed));
    connect(DefDeviceWorkFrame, &TDefDeviceWorkFrame::DataChangedChanged, this, [this] { ShowTitle(); });

    PlaceWindow();

    // A capture whose file cannot be written stops on the thread that wrote;
    // the window says so at once, and everything else goes on.
    FCapture->SetFailureObserver([this](const QString &) {
        QMetaObject::invokeMethod(this, [this] { RunGuarded([this] { CaptureStopped(); }); }, Qt::QueuedConnection);
    });
}

TMainForm::~TMainForm()
{
    FWatchStatus = false;
    StopCommThread();
    FCapture->SetFailureObserver({});
}

void TMainForm::BuildMenus()
{
    auto makeAction = [this](const QString &text, const char *name, auto handler) {
        auto *a = new QAction(text, this);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, [this, handler] { RunGuarded([this, handler] { (this->*handler)(); }); });
        return a;
    };
    MM_File_New = makeAction(QStringLiteral("&New"), "MM_File_New", &TMainForm::MM_File_NewClick);
    MM_File_Open = makeAction(QStringLiteral("&Open"), "MM_File_Open", &TMainForm::MM_File_OpenClick);
    MM_File_Save = makeAction(QStringLiteral("&Save"), "MM_File_Save", &TMainForm::MM_File_SaveClick);
    Btn_SaveAs = makeAction(QStringLiteral("Save &As"), "Btn_SaveAs", &TMainForm::Btn_SaveAsClick);
    MM_File_ExportSite = makeAction(QStringLiteral("&Export Site File"), "MM_File_ExportSite", &TMainForm::MM_File_ExportSiteClick);
    MM_File_CompareStation =
        makeAction(QStringLiteral("Compare &With Station"), "MM_File_CompareStation", &TMainForm::MM_File_CompareStationClick);
    MM_File_Exit = new QAction(QStringLiteral("&Exit"), this);
    MM_File_Exit->setObjectName(QStringLiteral("MM_File_Exit"));
    connect(MM_File_Exit, &QAction::triggered, this, &QWidget::close);
    MM_Setting_Com = makeAction(QStringLiteral("&Com Setting"), "MM_Setting_Com", &TMainForm::MM_Setting_ComClick);
    MM_Setting_Capture = makeAction(QStringLiteral("Capture &Bus Traffic..."), "MM_Setting_Capture",
                                    &TMainForm::MM_Setting_CaptureClick);
    MM_Setting_Capture->setCheckable(true);
    MM_Setting_CheckConnection = makeAction(QStringLiteral("Check C&onnection..."), "MM_Setting_CheckConnection",
                                            &TMainForm::MM_Setting_CheckConnectionClick);
    MM_Setting_CheckConnection->setToolTip(
        QStringLiteral("Look at the line to the station for a few seconds and say in words what is wrong with it"));
    MM_Setting_Capture->setToolTip(
        QStringLiteral("Write everything the program exchanges with the station to a file that Wireshark opens, for support"));
    Btn_HelpContent = makeAction(QStringLiteral("&Content"), "Btn_HelpContent", &TMainForm::Btn_HelpContentClick);
    Btn_ViewLog = makeAction(QStringLiteral("View Log"), "Btn_ViewLog", &TMainForm::Btn_ViewLogClick);
    Btn_WriteRes = makeAction(QStringLiteral("Write Res"), "Btn_WriteRes", &TMainForm::Btn_WriteResClick);
    MM_Help_About = makeAction(QStringLiteral("&About"), "MM_Help_About", &TMainForm::MM_Help_AboutClick);
    MM_File_New->setShortcut(QKeySequence::New);
    MM_File_Open->setShortcut(QKeySequence::Open);
    MM_File_Save->setShortcut(QKeySequence::Save);
    // The two developer commands stay out of the menu but keep their keys: a
    // hidden action would lose its shortcut, so they belong to the window only.
    Btn_ViewLog->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+L")));
    Btn_WriteRes->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+R")));
    for (QAction *a : {Btn_ViewLog, Btn_WriteRes}) {
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
    }

    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(MM_File_New);
    file->addAction(MM_File_Open);
    file->addAction(MM_File_Save);
    file->addAction(Btn_SaveAs);
    file->addSeparator();
    file->addAction(MM_File_ExportSite);
    file->addAction(MM_File_CompareStation);
    file->addSeparator();
    file->addAction(MM_File_Exit);
    QMenu *setting = menuBar()->addMenu(QStringLiteral("&Setting"));
    setting->addAction(MM_Setting_Com);
    setting->addAction(MM_Setting_CheckConnection);
    setting->addAction(MM_Setting_Capture);
    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(Btn_HelpContent);
    help->addSeparator();
    help->addAction(MM_Help_About);

    ToolBar = new QToolBar(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->addAction(MM_File_New);
    ToolBar->addAction(MM_File_Open);
    ToolBar->addAction(MM_File_Save);
    ToolBar->addAction(MM_Setting_Com);
    addToolBar(ToolBar);
    ToolBar->hide();
}

bool TMainForm::DeviceLinked() const
{
    return F485CommThread && F485CommThread->DeviceLinked()
           && IsSupportedModel(F485CommThread->DeviceType());
}

void TMainForm::SetTitleFileName(const QString &name)
{
    // The file name, not the whole path; the path goes to the desktop.
    const QFileInfo file(name);
    const bool isPath = name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'));
    FTitleName = isPath ? file.fileName() : name;
    setWindowFilePath(isPath ? file.absoluteFilePath() : QString());
    ShowTitle();
}

void TMainForm::ShowTitle()
{
    // "[*]" is where the desktop's change mark goes while data is unsaved.
    setWindowTitle(TitlePrefix + FTitleName + QStringLiteral("[*]"));
    setWindowModified(DefDeviceWorkFrame && DefDeviceWorkFrame->DataChanged());
}

void TMainForm::showEvent(QShowEvent *e)
{
    QMainWindow::showEvent(e);
    if (!FShownOnce) {
        FShownOnce = true;
        emit FirstShown();  // the splash goes
        // Messages about the start come when the splash cannot cover them.
        if (!FStartMessages.isEmpty())
            QTimer::singleShot(0, this, [this] {
                const QStringList messages = std::exchange(FStartMessages, {});
                for (const QString &m : messages)
                    ShowError(m);
            });
    }
    // A desktop without a window manager never activates the window: the
    // first showing counts as an activation.
    Activated();
}

void TMainForm::changeEvent(QEvent *e)
{
    QMainWindow::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && isActiveWindow())
        Activated();
}

void TMainForm::Activated()
{
    StartCommThread();
    FWatchStatus = true;
    RefreshStatusSoon();
}

void TMainForm::RefreshStatusSoon()
{
    if (FWatchStatus && !RS485MonTimer->isActive())
        RS485MonTimer->start();
}

void TMainForm::StartCommThread()
{
    if (F485CommThread)
        return;
    const TAppConfig &cfg = AppConfig();
    F485CommThread = std::make_unique<TRS485CommThread>();
    FHealthSince = {};
    FUnaskedSince = 0;
    FLineCountsClock.start();
    F485CommThread->SetComPort(cfg.ComPortNum);
    F485CommThread->SetBaud(cfg.ComBaudRate);
    if (cfg.HasComDevice)
        F485CommThread->SetDevicePath(cfg.ComDevice);
    F485CommThread->SetNewDeviceReceiver(this, [this](std::unique_ptr<TDeviceCmd_37_R> reply) {
        RunGuarded([this, &reply] { WM_NewDevice(std::move(reply)); });
    });
    F485CommThread->SetStateReceiver(this, [this] { RefreshStatusSoon(); });
    // The support capture hears the bus and the port on the thread; nothing
    // is written while it is closed.
    F485CommThread->SetWireObserver([capture = FCapture](bool sent, const QByteArray &data, quint32) {
        capture->Write(sent ? TWireDir::ToStation : TWireDir::FromStation, data);
    });
    F485CommThread->SetLinkEventObserver([capture = FCapture](const QString &event) { capture->Event(event); });
    F485CommThread->Start();
    RefreshStatusSoon();
}

void TMainForm::StopCommThread()
{
    // Releasing the thread object ends its loop first (which closes the port).
    F485CommThread.reset();
    RefreshStatusSoon();
}

void TMainForm::OperationRunningChanged(bool running)
{
    // Every menu entry, also those that only open a dialog: a dialog open
    // when the operation ends would hold up its end until it closes.
    for (QAction *action : {MM_File_New, MM_File_Open, MM_File_Save, Btn_SaveAs, MM_File_ExportSite,
                            MM_File_CompareStation, MM_File_Exit, MM_Setting_Com, MM_Setting_Capture,
                            MM_Setting_CheckConnection,
                            Btn_HelpContent, Btn_ViewLog, Btn_WriteRes, MM_Help_About})
        action->setEnabled(!running);
    // The last operation's result does not stand beside a new one.
    if (running)
        ShowActivity(QString());
}

void TMainForm::OperationEnded()
{
    // The status display left the link to the operation while it ran.
    RefreshStatusSoon();
}

void TMainForm::ShowActivity(const QString &text)
{
    FActivity = text;
    if (!(F485CommThread && F485CommThread->Tracing()))
        StatusPanel2->setText(text);
}

TCaptureInterface TMainForm::PortInUse() const
{
    const TAppConfig &cfg = AppConfig();
    TCaptureInterface port;
    if (F485CommThread && !F485CommThread->DevicePath().isEmpty())
        port.Port = F485CommThread->DevicePath();
    else if (cfg.HasComDevice && !cfg.ComDevice.isEmpty())
        port.Port = cfg.ComDevice;
    else {
        TMy485Comm probe;
        probe.SetComPort(F485CommThread ? F485CommThread->ComPort() : cfg.ComPortNum);
        port.Port = probe.PortDeviceName();
    }
    port.Baud = F485CommThread ? F485CommThread->Baud() : cfg.ComBaudRate;
    return port;
}

QString TMainForm::PortDescription() const
{
    const TCaptureInterface port = PortInUse();
    return QStringLiteral("%1: %2, %3 baud").arg(Msg(TMsg::Com), port.Port).arg(port.Baud);
}

void TMainForm::ShowPortState(bool open)
{
    // The words stay; only the icon blinks while the port is not open.
    StatusPanel0->SetText(open ? PortDescription() : PortDescription() + QStringLiteral(" (not open)"));
    if (open || !ComUnlinkTimer || !ComUnlinkTimer->isActive())
        StatusPanel0->SetImageIndex(open ? siPortOpen : siPortClosed);
    if (open)
        SetComToolTip(Msg(TMsg::ComConnected));
    else if (F485CommThread && !F485CommThread->PortError().isEmpty())
        SetComToolTip(F485CommThread->PortError());
    else
        SetComToolTip(Msg(TMsg::ComDisconnected));
}

QString TMainForm::NoStationWords() const
{
    if (!F485CommThread || DeviceLinked() || !FLineCountsClock.isValid())
        return {};
    const TLineReport report = LinkCheckReport(FHealthSince, FUnaskedSince, F485CommThread->BusHealth(),
                                               F485CommThread->UnaskedFrames(), int(FLineCountsClock.elapsed()));
    if (report.Figures.Probes == 0 || report.Findings.empty())
        return {};
    return QStringLiteral("No station answers. %1\nSetting > \"Check Connection...\" looks closer.").arg(DoctorFirstWords(report));
}

void TMainForm::ShowDeviceState(bool linked)
{
    StatusPanel1->SetText(linked ? QStringLiteral("Device connected") : QStringLiteral("No device"));
    if (linked || !DevUnlinkTimer || !DevUnlinkTimer->isActive())
        StatusPanel1->SetImageIndex(linked ? siDeviceLinked : siNoDevice);
    SetToolTipIfChanged(StatusPanel1, Msg(linked ? TMsg::DeviceConnected : TMsg::DeviceDisconnected));
}

void TMainForm::WM_NewDevice(std::unique_ptr<TDeviceCmd_37_R> reply)
{
    if (!reply)
        return;
    if (DefDeviceWorkFrame->OperationRunning()) {
        FPendingNewDevice = std::move(reply);  // the status display hands it over afterwards
        return;
    }
    if (!IsSupportedModel(reply->Modal())) {
        ShowError(Msg(TMsg::InvalidDeviceModel));
        return;
    }
    DefDeviceWorkFrame->CheckNewDevice();
}


void TMainForm::RS485MonTimerTimer()
{
    // The third panel follows a running trace.
    const bool tracing = F485CommThread && F485CommThread->Tracing();
    const QString activity = tracing ? QStringLiteral("Tracing") : FActivity;
    if (StatusPanel2->text() != activity)
        StatusPanel2->setText(activity);
    // The operation's own outcome tells about a lost station; the record is
    // the operation's until it ends.
    if (DefDeviceWorkFrame->OperationRunning())
        return;
    // A station handed over while the operation ran is taken now; the pass
    // then shows the link as it is (another model is no usable device).
    if (FPendingNewDevice) {
        RunGuarded([this] { WM_NewDevice(std::move(FPendingNewDevice)); });
        if (DefDeviceWorkFrame->OperationRunning())
            return;
    }
    // The link checks' counts are looked at from the last time the
    // station answered, or the port was not open.
    if (F485CommThread && (!F485CommThread->Connected() || DeviceLinked())) {
        FHealthSince = F485CommThread->BusHealth();
        FUnaskedSince = F485CommThread->UnaskedFrames();
        FLineCountsClock.start();
    }
    if (!F485CommThread || !F485CommThread->Connected()) {
        ShowPortState(false);
        ShowDeviceState(false);
        if (ComUnlinkTimer->isActive())
            return;
        DefDeviceWorkFrame->ShowLinkState(false);
        DefDeviceWorkFrame->ClearDevInfo();
        ComUnlinkTimer->start();
        DevUnlinkTimer->start();
        return;
    }
    if (ComUnlinkTimer->isActive())
        ComUnlinkTimer->stop();
    ShowPortState(true);
    if (DeviceLinked()) {
        if (DevUnlinkTimer->isActive())
            DevUnlinkTimer->stop();
        ShowDeviceState(true);
        DefDeviceWorkFrame->ShowLinkState(true);
    } else {
        ShowDeviceState(false);
        if (DevUnlinkTimer->isActive())
            return;
        DevUnlinkTimer->start();
        DefDeviceWorkFrame->ShowLinkState(false);
        DefDeviceWorkFrame->ClearDevInfo();
    }
}

// The icon of a missing link blinks; the words stay.
static void Blink(TStatusPanel *panel, int image)
{
    panel->SetImageIndex(panel->ImageIndex() < 0 ? image : -1);
}

// The port's state, after anything that was wrong with Config.xml.
void TMainForm::SetComToolTip(const QString &text)
{
    QStringList parts;
    for (const QString &part : {FConfigProblem, text})
        if (!part.isEmpty())
            parts << part;
    SetToolTipIfChanged(StatusPanel0, parts.join(QStringLiteral("\n\n")));
}

void TMainForm::ComUnlinkTimerTimer() { Blink(StatusPanel0, siPortClosed); }
void TMainForm::DevUnlinkTimerTimer() { Blink(StatusPanel1, siNoDevice); }

void TMainForm::MM_Setting_ComClick()
{
    TCommSettingForm dlg(this);
    // Find Station tries every port, ours too: the connection lets it go
    // for the search and is made again when the dialog closes.
    bool released = false;
    dlg.SetReleasePort([&] {
        if (F485CommThread) {
            StopCommThread();
            released = true;
        }
    });
    if (dlg.exec() == QDialog::Accepted)
        ApplyComSetting([&dlg](TAppConfig &config) { dlg.StoreSettings(config); });
    if (released)
        StartCommThread();
}

void TMainForm::MM_Setting_CheckConnectionClick()
{
    StartCommThread();
    int answer = TLineDoctorForm::CheckAgain;
    while (answer == TLineDoctorForm::CheckAgain) {
        TRS485CommThread *thread = F485CommThread.get();
        TLineReport report;
        RunOperation(DefDeviceWorkFrame, [&](TInteraction &ui) { return CheckConnection(ui, *thread, report); });
        TLineDoctorForm dialog(report, this);
        answer = dialog.exec();
    }
}

void TMainForm::MM_Setting_CaptureClick()
{
    if (!MM_Setting_Capture->isChecked()) {
        SetCaptureFile({});
        return;
    }
    TFileDialogSpec dialog;
    dialog.Title = QStringLiteral("Capture Bus Traffic");
    dialog.Filter = QStringLiteral("Capture File(*.pcapng)|*.pcapng|All File(*.*)|*.*");
    dialog.DefaultExt = QStringLiteral("pcapng");
    dialog.ConfirmOverwrite = true;
    dialog.InitialName = QStringLiteral("kpl27-%1.pcapng").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    const QString fileName = PromptSaveFileName(dialog);
    if (fileName.isEmpty() || !SetCaptureFile(fileName))
        MM_Setting_Capture->setChecked(false);
}

bool TMainForm::SetCaptureFile(const QString &fileName)
{
    if (fileName.isEmpty()) {
        FCapture->Event(QStringLiteral("capture stopped"));
        FCapture->Close();
        StatusPanel3->hide();
        MM_Setting_Capture->setChecked(false);
        return true;
    }
    if (!FCapture->Open(fileName, PortInUse(),
                        QStringLiteral("KPL27-Config %1").arg(QCoreApplication::applicationVersion()))) {
        ShowError(QStringLiteral("Cannot write the capture file %1: %2").arg(QDir::toNativeSeparators(fileName), FCapture->Error()));
        return false;
    }
    const bool open = F485CommThread && F485CommThread->Connected();
    FCapture->Event(QStringLiteral("capture started: %1%2").arg(PortDescription(), open ? QString() : QStringLiteral(" (not open)")));
    MM_Setting_Capture->setChecked(true);
    StatusPanel3->setText(QStringLiteral("Capturing to %1").arg(QFileInfo(fileName).fileName()));
    StatusPanel3->setToolTip(QDir::toNativeSeparators(fileName));
    StatusPanel3->show();
    return true;
}

void TMainForm::CaptureStopped()
{
    // A capture started again since then runs.
    if (!FCapture->Failed())
        return;
    const QString file = QDir::toNativeSeparators(FCapture->FileName());
    MM_Setting_Capture->setChecked(false);
    // The status bar keeps saying it until the next capture.
    StatusPanel3->setText(QStringLiteral("Capture stopped: %1").arg(FCapture->Error()));
    StatusPanel3->setToolTip(file);
    StatusPanel3->show();
    ShowError(QStringLiteral("Cannot write the capture file %1: %2.\n\nThe capture stopped after %3 records; "
                             "the program goes on without it. Setting > Capture Bus Traffic captures into another file.")
                  .arg(file, FCapture->Error())
                  .arg(FCapture->Records()));
}

void TMainForm::ApplyComSetting(const std::function<void(TAppConfig &)> &choose)
{
    choose(AppConfig());
    QString notKept;
    try {
        const QString written = SaveConfigSettings(AppConfig());
        // What is still wrong with the file now (an unknown code page stays).
        TAppConfig check;
        FConfigProblem = LoadConfigFile(written, check);
    } catch (const EFileError &e) {
        notKept = e.Message();
    }
    if (F485CommThread) {
        StopCommThread();
        StartCommThread();
    }
    if (!notKept.isEmpty())
        ShowError(QStringLiteral("The new port is used until the program closes, but the setting could not be "
                                 "kept.\n%1")
                      .arg(notKept));
}

void TMainForm::Btn_ViewLogClick()
{
    TViewLogForm dlg(this);
    dlg.SetLines(F485CommThread ? TakeLogLines() : TakeLogLines());
    dlg.exec();
}

QStringList TMainForm::ManualFileNames()
{
    const QString name = QStringLiteral("Veltcfg_KPL27.pdf");
    return {AppPath() + name,
            QDir::cleanPath(AppPath() + QStringLiteral("../share/doc/kpl27-config/") + name)};
}

void TMainForm::Btn_HelpContentClick()
{
    const QStringList candidates = ManualFileNames();
    for (const QString &manual : candidates) {
        if (QFileInfo(manual).isFile()) {
            OpenManual(manual);
            return;
        }
    }
    QStringList shown;
    for (const QString &c : candidates)
        shown << QDir::toNativeSeparators(c);
    ShowError(QStringLiteral("The manual was not found. Looked for:\n%1").arg(shown.join(u'\n')));
}

void TMainForm::OpenManual(const QString &manual)
{
    const auto noViewer = [manual] {
        ShowError(QStringLiteral("No program to show PDF files was found, so the manual could not be opened.\n"
                                 "Open it with a PDF viewer or a web browser:\n%1")
                      .arg(QDir::toNativeSeparators(manual)));
    };
    // A Linux desktop opens documents with xdg-open, which reports a missing
    // viewer only by its exit code: it runs on its own, and a failure is said
    // in a box when it ends. It may run as long as the viewer does, so it
    // belongs to no window.
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (xdgOpen.isEmpty()) {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(manual)))
            noViewer();
        return;
    }
    auto *opener = new QProcess;
    opener->setProcessChannelMode(QProcess::ForwardedChannels);
    QObject::connect(opener, &QProcess::finished, this, [opener, noViewer](int code, QProcess::ExitStatus status) {
        opener->deleteLater();
        if (status != QProcess::NormalExit || code != 0)
            RunGuarded(noViewer);
    });
    QObject::connect(opener, &QProcess::errorOccurred, this, [opener, noViewer](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        opener->deleteLater();
        RunGuarded(noViewer);
    });
    opener->start(xdgOpen, {manual});
}

QString TMainForm::AboutText()
{
    // The version main() gave the application: the build's own.
    return QStringLiteral("KPL27-Config %1\n"
                          "The installer's configuration tool for the KPL27 door station.\n\n"
                          "Built with Qt %2, running on Qt %3.\n\n"
                          "%4")
        .arg(QCoreApplication::applicationVersion(), QStringLiteral(QT_VERSION_STR), QString::fromLatin1(qVersion()),
             LicenceNotice());
}

void TMainForm::MM_Help_AboutClick()
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("About KPL27-Config"), AboutText(), QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("AboutBox"));
    box.setIconPixmap(AppIcon().pixmap(64, 64));
    box.exec();
}

void TMainForm::Btn_WriteResClick()
{
    // Every distinct caption of the window and its workbench, one a line.
    QStringList texts;
    auto add = [&texts](const QString &t) {
        const QString s = QString(t).remove(QLatin1Char('&'));
        if (s.isEmpty())
            return;
        for (const QString &e : std::as_const(texts))
            if (e.compare(s, Qt::CaseInsensitive) == 0)
                return;
        texts << s;
    };
    add(windowTitle());
    for (QAction *a : findChildren<QAction *>()) {
        add(a->text());
        add(a->toolTip() == QString(a->text()).remove(QLatin1Char('&')) ? QString() : a->toolTip());
    }
    for (QMenu *m : menuBar()->findChildren<QMenu *>())
        add(m->title());
    for (QTabWidget *t : findChildren<QTabWidget *>())
        for (int i = 0; i < t->count(); ++i)
            add(t->tabText(i));
    for (QGroupBox *g : findChildren<QGroupBox *>())
        add(g->title());
    for (QLabel *l : findChildren<QLabel *>())
        if (l->pixmap().isNull())
            add(l->text());
    for (QAbstractButton *b : findChildren<QAbstractButton *>())
        add(b->text());
    const QString target = TextListFile();
    QSaveFile f(target);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text))
        throw std::runtime_error(("Cannot write " + target + ": " + f.errorString()).toStdString());
    f.write((texts.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    if (!f.commit())
        throw std::runtime_error(("Cannot write " + target + ": " + f.errorString()).toStdString());
}

bool TMainForm::QuerySaveDeviceData()
{
    // What is still in an open cell editor counts as a change.
    DefDeviceWorkFrame->CommitPendingEdits();
    // Yes saves, No discards, Cancel keeps everything as it was.
    return DefDeviceWorkFrame->QuerySaveAccessFile() && DefDeviceWorkFrame->QuerySaveDevice();
}

void TMainForm::MM_File_NewClick()
{
    if (!QuerySaveDeviceData())
        return;
    DefDeviceWorkFrame->NewDevice();
    SetTitleFileName(Msg(TMsg::UnNamed));
}

void TMainForm::MM_File_OpenClick()
{
    if (!QuerySaveDeviceData())
        return;
    DefDeviceWorkFrame->LoadFromFile();
}

void TMainForm::MM_File_SaveClick()
{
    DefDeviceWorkFrame->Save();
}

void TMainForm::Btn_SaveAsClick()
{
    DefDeviceWorkFrame->SaveAs();
}

void TMainForm::MM_File_ExportSiteClick()
{
    DefDeviceWorkFrame->ExportSiteFile();
}

void TMainForm::MM_File_CompareStationClick()
{
    DefDeviceWorkFrame->CompareWithStation();
}

void TMainForm::closeEvent(QCloseEvent *e)
{
    // A poll of the card reader under way ends first; it is short.
    WaitForJob(DefDeviceWorkFrame);
    if (DefDeviceWorkFrame->OperationRunning()) {
        // Closing waits for the operation: ask it to stop first.
        DefDeviceWorkFrame->RequestCancelOperation();
        e->ignore();
        return;
    }
    bool allow = false;
    RunGuarded([&] { allow = QuerySaveDeviceData(); });
    if (!allow) {
        e->ignore();
        return;
    }
    FWatchStatus = false;
    RS485MonTimer->stop();
    StopCommThread();
    DefDeviceWorkFrame->Page_AccessControl->CloseDown();
    SaveWindowState();
    e->accept();
}

QString TMainForm::WindowStateFileName()
{
    // Beside the Config.xml in use when its folder can be written, else in
    // the user's folder, where Config.xml goes too.
    const QFileInfo config(ConfigFileName());
    if (MayWrite(config.absolutePath()))
        return config.absolutePath() + QStringLiteral("/Window.ini");
    QDir().mkpath(UserConfigPath());
    return UserConfigPath() + QStringLiteral("Window.ini");
}

void TMainForm::PlaceWindow()
{
    const QSettings state(WindowStateFileName(), QSettings::IniFormat);
    QHash<QString, QString> folders;
    QHash<QString, int> filters;
    const QString group = QStringLiteral("Folders/"), filterGroup = QStringLiteral("Filters/");
    for (const QString &key : state.allKeys()) {
        if (key.startsWith(group))
            folders.insert(key.mid(group.size()), state.value(key).toString());
        else if (key.startsWith(filterGroup))
            filters.insert(key.mid(filterGroup.size()), state.value(key).toInt());
    }
    SetDialogFolders(folders);
    SetDialogFilters(filters);
    SetLastDialogFolder(state.value(QStringLiteral("Dialogs/LastFolder")).toString());

    QScreen *screen = QGuiApplication::primaryScreen();
    const qreal savedScale = state.value(QStringLiteral("Window/Scale"), 0.0).toDouble();
    // The place and size as they were on the screen, in the scale in force
    // now: a window saved at 200 % is twice as large at 100 %.
    const qreal factor = savedScale > 0 && screen ? savedScale / screen->devicePixelRatio() : 1.0;
    QRect saved(QPoint(qRound(state.value(QStringLiteral("Window/X"), 0).toInt() * factor),
                       qRound(state.value(QStringLiteral("Window/Y"), 0).toInt() * factor)),
                QSize(qRound(state.value(QStringLiteral("Window/Width"), 0).toInt() * factor),
                      qRound(state.value(QStringLiteral("Window/Height"), 0).toInt() * factor)));
    bool haveSaved = saved.width() > 0 && saved.height() > 0;
    if (haveSaved && QGuiApplication::screenAt(saved.center()))
        screen = QGuiApplication::screenAt(saved.center());
    if (!screen) {
        setMinimumSize(MinimumSize);
        resize(DefaultSize);
        return;
    }
    const QRect avail = screen->availableGeometry();
    const QSize decoration(Decoration.left() + Decoration.right(), Decoration.top() + Decoration.bottom());
    const QSize room = (avail.size() - decoration).expandedTo(QSize(1, 1));
    // However large the scale, the window fits the screen; pages that need
    // more room scroll.
    setMinimumSize(MinimumSize.boundedTo(room));
    // A saved size is kept only when it fits the screen now.
    if (haveSaved && (saved.width() > room.width() || saved.height() > room.height()))
        haveSaved = false;
    const QSize size = (haveSaved ? saved.size() : DefaultSize).boundedTo(room).expandedTo(minimumSize());
    resize(size);
    // Where it was, when all of it is on the screen; else in the middle.
    const QSize frameSize = size + decoration;
    if (haveSaved && avail.contains(QRect(saved.topLeft(), frameSize)))
        move(saved.topLeft());
    else
        move(std::max(avail.left(), avail.center().x() - frameSize.width() / 2),
             std::max(avail.top(), avail.center().y() - frameSize.height() / 2));
    if (state.value(QStringLiteral("Window/Maximized"), false).toBool())
        setWindowState(windowState() | Qt::WindowMaximized);
}

void TMainForm::SaveWindowState() const
{
    const QString fileName = WindowStateFileName();
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    QSettings state(fileName, QSettings::IniFormat);
    const bool maximized = isMaximized();
    const QRect normal = maximized ? normalGeometry() : QRect(pos(), size());
    state.setValue(QStringLiteral("Window/X"), normal.x());
    state.setValue(QStringLiteral("Window/Y"), normal.y());
    state.setValue(QStringLiteral("Window/Width"), normal.width());
    state.setValue(QStringLiteral("Window/Height"), normal.height());
    state.setValue(QStringLiteral("Window/Maximized"), maximized);
    state.setValue(QStringLiteral("Window/Scale"), screen() ? screen()->devicePixelRatio() : 1.0);
    const QHash<QString, QString> folders = DialogFolders();
    for (auto it = folders.cbegin(); it != folders.cend(); ++it)
        state.setValue(QStringLiteral("Folders/") + it.key(), it.value());
    const QHash<QString, int> filters = DialogFilters();
    for (auto it = filters.cbegin(); it != filters.cend(); ++it)
        state.setValue(QStringLiteral("Filters/") + it.key(), it.value());
    if (!LastDialogFolder().isEmpty())
        state.setValue(QStringLiteral("Dialogs/LastFolder"), LastDialogFolder());
    state.sync();
}

}  // namespace kpl27
