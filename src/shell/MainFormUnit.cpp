#include "MainFormUnit.h"

#include "CommSettingFormUnit.h"
#include "UtilityUnit.h"
#include "ViewLogFormUnit.h"
#include "bus/RS485CommThreadUnit.h"
#include "commands/DeviceCmdUnit_Param.h"
#include "data/AppConfig.h"
#include "data/LangProcUnit.h"
#include "data/ShareDataUnit.h"
#include "workbench/Artwork.h"
#include "workbench/KPL27ConfigFrameUnit_Access.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

namespace kpl27 {

namespace {
const QString TitlePrefix = QStringLiteral("KPL27-Config - ");
constexpr QSize ClientSize(761, 608);
}  // namespace

// --- status panel -------------------------------------------------------------

TStatusPanel::TStatusPanel(QWidget *parent) : QWidget(parent)
{
    // It paints all of its area, so that nothing behind it is painted again.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedWidth(100);
    setMinimumHeight(sizeHint().height());
}

QSize TStatusPanel::sizeHint() const { return {100, std::max(16, fontMetrics().height())}; }

void TStatusPanel::SetImageIndex(int index)
{
    if (index == FImageIndex)
        return;
    FImageIndex = index;
    update();
}

QString TStatusPanel::Text() const { return FText; }

void TStatusPanel::SetText(const QString &text)
{
    if (text == FText)
        return;
    FText = text;
    if (!text.isEmpty())
        setAccessibleName(text);  // blinking does not empty it
    update();
}

void TStatusPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    constexpr int margin = 4, image = 16, spacing = 4;
    if (FImageIndex >= 0)
        p.drawPixmap(margin, (height() - image) / 2, StatusImage(FImageIndex));
    p.setPen(palette().color(QPalette::WindowText));
    const int x = margin + image + spacing;
    p.drawText(QRect(x, 0, width() - x - margin, height()), Qt::AlignLeft | Qt::AlignVCenter, FText);
}

// --- main window --------------------------------------------------------------

TMainForm::TMainForm(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainForm"));
    // The settings, then the language.
    LoadConfigFile(ConfigFileName(), AppConfig());
    for (const QString &missing : ApplyLanguageFile())
        ShowError(missing);

    DefDeviceWorkFrame = new TDefDeviceWorkFrame(this, this);
    setCentralWidget(DefDeviceWorkFrame);
    BuildMenus();

    StatusPanel0 = new TStatusPanel(this);
    StatusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
    StatusPanel1 = new TStatusPanel(this);
    StatusPanel1->setObjectName(QStringLiteral("StatusPanel1"));
    auto *panel2 = new QWidget(this);
    panel2->setFixedWidth(200);
    statusBar()->addWidget(StatusPanel0);
    statusBar()->addWidget(StatusPanel1);
    statusBar()->addWidget(panel2);
    statusBar()->setSizeGripEnabled(false);
    StatusPanel0->SetText(Msg(TMsg::Com));
    StatusPanel1->SetText(Msg(TMsg::Device));

    RS485MonTimer = new QTimer(this);
    RS485MonTimer->setInterval(100);
    ComUnlinkTimer = new QTimer(this);
    ComUnlinkTimer->setInterval(500);
    DevUnlinkTimer = new QTimer(this);
    DevUnlinkTimer->setInterval(500);
    connect(RS485MonTimer, &QTimer::timeout, this, [this] { RunGuarded([this] { RS485MonTimerTimer(); }); });
    connect(ComUnlinkTimer, &QTimer::timeout, this, [this] { RunGuarded([this] { ComUnlinkTimerTimer(); }); });
    connect(DevUnlinkTimer, &QTimer::timeout, this, [this] { RunGuarded([this] { DevUnlinkTimerTimer(); }); });

    SetTitleFileName(Msg(TMsg::UnNamed));

    // A fixed client area, centred.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    const int extra = menuBar()->sizeHint().height() + statusBar()->sizeHint().height();
    setFixedSize(ClientSize.width(), ClientSize.height() + extra);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // While a command runs the window keeps painting (input stays blocked).
    SetExecuteWaitHook([] { QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest); });
}

TMainForm::~TMainForm()
{
    SetExecuteWaitHook({});
    StopCommThread();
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
    MM_File_Exit = new QAction(QStringLiteral("&Exit"), this);
    MM_File_Exit->setObjectName(QStringLiteral("MM_File_Exit"));
    connect(MM_File_Exit, &QAction::triggered, this, &QWidget::close);
    MM_Setting_Com = makeAction(QStringLiteral("&Com Setting"), "MM_Setting_Com", &TMainForm::MM_Setting_ComClick);
    Btn_HelpContent = makeAction(QStringLiteral("&Content"), "Btn_HelpContent", &TMainForm::Btn_HelpContentClick);
    Btn_ViewLog = makeAction(QStringLiteral("View Log"), "Btn_ViewLog", &TMainForm::Btn_ViewLogClick);
    Btn_WriteRes = makeAction(QStringLiteral("Write Res"), "Btn_WriteRes", &TMainForm::Btn_WriteResClick);
    MM_File_New->setShortcut(QKeySequence::New);
    MM_File_Open->setShortcut(QKeySequence::Open);
    MM_File_Save->setShortcut(QKeySequence::Save);
    // The two developer commands stay out of the menu but keep their keys.
    Btn_ViewLog->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+L")));
    Btn_WriteRes->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+R")));
    addAction(Btn_ViewLog);
    addAction(Btn_WriteRes);

    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(MM_File_New);
    file->addAction(MM_File_Open);
    file->addAction(MM_File_Save);
    file->addAction(Btn_SaveAs);
    file->addSeparator();
    file->addAction(MM_File_Exit);
    QMenu *setting = menuBar()->addMenu(QStringLiteral("&Setting"));
    setting->addAction(MM_Setting_Com);
    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(Btn_HelpContent);
    help->addAction(Btn_ViewLog);
    help->addAction(Btn_WriteRes);
    Btn_ViewLog->setVisible(false);
    Btn_WriteRes->setVisible(false);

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
           && F485CommThread->DeviceType().left(5) == QLatin1String("KPL27");
}

void TMainForm::SetTitleFileName(const QString &name)
{
    setWindowTitle(TitlePrefix + name);
}

void TMainForm::showEvent(QShowEvent *e)
{
    QMainWindow::showEvent(e);
    if (!FShownOnce) {
        FShownOnce = true;
        emit FirstShown();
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
    RS485MonTimer->start();
}

void TMainForm::StartCommThread()
{
    if (F485CommThread)
        return;
    const TAppConfig &cfg = AppConfig();
    F485CommThread = std::make_unique<TRS485CommThread>();
    F485CommThread->SetComPort(cfg.ComPortNum);
    F485CommThread->SetBaud(cfg.ComBaudRate);
    if (cfg.HasComDevice)
        F485CommThread->SetDevicePath(cfg.ComDevice);
    F485CommThread->SetNewDeviceReceiver(this, [this](std::unique_ptr<TDeviceCmd_37_R> reply) {
        RunGuarded([this, &reply] { WM_NewDevice(std::move(reply)); });
    });
    F485CommThread->Start();
}

void TMainForm::StopCommThread()
{
    // Releasing the thread object ends its loop first (which closes the port).
    F485CommThread.reset();
}

void TMainForm::WM_NewDevice(std::unique_ptr<TDeviceCmd_37_R> reply)
{
    if (!reply)
        return;
    if (reply->Modal().left(5) != QLatin1String("KPL27")) {
        ShowError(Msg(TMsg::InvalidDeviceModel));
        return;
    }
    DefDeviceWorkFrame->CheckNewDevice();
}

// The status timer runs ten times a second: a tooltip that stays the same
// is not set again (every set sends an event through the widget).
static void SetToolTipIfChanged(QWidget *w, const QString &text)
{
    if (w->toolTip() != text)
        w->setToolTip(text);
}

void TMainForm::RS485MonTimerTimer()
{
    if (!F485CommThread || !F485CommThread->Connected()) {
        if (F485CommThread)
            SetToolTipIfChanged(StatusPanel0, F485CommThread->PortError());
        if (ComUnlinkTimer->isActive())
            return;
        StatusPanel0->SetImageIndex(siPortClosed);
        StatusPanel0->SetText(Msg(TMsg::Com));
        StatusPanel1->SetImageIndex(siNoDevice);
        StatusPanel1->SetText(Msg(TMsg::Device));
        DefDeviceWorkFrame->ShowLinkState(false);
        DefDeviceWorkFrame->ClearDevInfo();
        ComUnlinkTimer->start();
        DevUnlinkTimer->start();
        return;
    }
    SetToolTipIfChanged(StatusPanel0, Msg(TMsg::ComConnected));
    if (ComUnlinkTimer->isActive())
        ComUnlinkTimer->stop();
    if (StatusPanel0->ImageIndex() != siPortOpen)
        StatusPanel0->SetImageIndex(siPortOpen);
    if (StatusPanel0->Text() != Msg(TMsg::Com))
        StatusPanel0->SetText(Msg(TMsg::Com));
    if (DeviceLinked()) {
        if (DevUnlinkTimer->isActive())
            DevUnlinkTimer->stop();
        if (StatusPanel1->ImageIndex() != siDeviceLinked)
            StatusPanel1->SetImageIndex(siDeviceLinked);
        if (StatusPanel1->Text() != Msg(TMsg::Device))
            StatusPanel1->SetText(Msg(TMsg::Device));
        SetToolTipIfChanged(StatusPanel1, Msg(TMsg::DeviceConnected));
        DefDeviceWorkFrame->ShowLinkState(true);
    } else {
        if (DevUnlinkTimer->isActive())
            return;
        StatusPanel1->SetImageIndex(siNoDevice);
        StatusPanel1->SetText(Msg(TMsg::Device));
        StatusPanel1->setToolTip(Msg(TMsg::DeviceDisconnected));
        DevUnlinkTimer->start();
        DefDeviceWorkFrame->ShowLinkState(false);
        DefDeviceWorkFrame->ClearDevInfo();
    }
}

static void Blink(TStatusPanel *panel, int image, const QString &text)
{
    if (panel->ImageIndex() < 0) {
        panel->SetImageIndex(image);
        panel->SetText(text);
    } else {
        panel->SetImageIndex(-1);
        panel->SetText(QString());
    }
}

void TMainForm::ComUnlinkTimerTimer() { Blink(StatusPanel0, siPortClosed, Msg(TMsg::Com)); }
void TMainForm::DevUnlinkTimerTimer() { Blink(StatusPanel1, siNoDevice, Msg(TMsg::Device)); }

void TMainForm::MM_Setting_ComClick()
{
    TCommSettingForm dlg(this);
    if (dlg.exec() != QDialog::Accepted)
        return;
    dlg.StoreSettings(AppConfig());
    SaveConfigFile(ConfigFileName(), AppConfig());
    if (F485CommThread) {
        StopCommThread();
        StartCommThread();
    }
}

void TMainForm::Btn_ViewLogClick()
{
    TViewLogForm dlg(this);
    dlg.SetLines(F485CommThread ? TakeLogLines() : TakeLogLines());
    dlg.exec();
}

void TMainForm::Btn_HelpContentClick()
{
    const QString manual = AppPath() + QStringLiteral("Veltcfg_KPL27.pdf");
    if (QFileInfo::exists(manual))
        QDesktopServices::openUrl(QUrl::fromLocalFile(manual));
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
#ifdef Q_OS_WIN
    const QString target = QStringLiteral("c:\\tt.txt");
#else
    const QString target = QDir::homePath() + QStringLiteral("/tt.txt");
#endif
    QSaveFile f(target);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text))
        throw std::runtime_error(("Cannot write " + target + ": " + f.errorString()).toStdString());
    f.write((texts.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    if (!f.commit())
        throw std::runtime_error(("Cannot write " + target + ": " + f.errorString()).toStdString());
}

bool TMainForm::QuerySaveDeviceData()
{
    if (!DefDeviceWorkFrame->QuerySaveAccessFile())
        return false;
    if (DefDeviceWorkFrame->DataChanged() && AskYesNo(Msg(TMsg::DeviceDataChangedSave)))
        return DefDeviceWorkFrame->Save();
    return true;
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

void TMainForm::closeEvent(QCloseEvent *e)
{
    bool allow = false;
    RunGuarded([&] { allow = QuerySaveDeviceData(); });
    if (!allow) {
        e->ignore();
        return;
    }
    RS485MonTimer->stop();
    StopCommThread();
    DefDeviceWorkFrame->Page_AccessControl->CloseDown();
    e->accept();
}

}  // namespace kpl27
