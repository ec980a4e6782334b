// SPDX-License-Identifier: GPL-3.0-or-later
// The main window against the simulated station: linking, the model check,
// the new-device question, the status panels and the port settings.

#include "KPL27Program.h"
#include "KPL27Version.h"
#include "link/RS485CommThreadUnit.h"
#include "data/AppConfig.h"
#include "data/ShareDataUnit.h"
#include "shell/CommSettingFormUnit.h"
#include "shell/SupportLog.h"
#include "shell/ViewLogFormUnit.h"
#include "support/StationWindow.h"
#include "workbench/Artwork.h"
#include "workbench/OperationRunner.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QHelpEvent>
#include <QFile>
#include <QMessageBox>
#include <QLabel>
#include <QTimer>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace kpl27;
using namespace kpl27::testing;

static QStringList InfoValues(TDefDeviceWorkFrame &f)
{
    return {f.Label_Model->text(), f.Label_HDVersion->text(), f.Label_SoftVersion->text(), f.Label_Serial->text(),
            f.Label_WorkVoltage->text(), f.Label_StandbyVoltage->text(), f.Label_AccessControl->text(),
            f.Label_AccessCardNumber->text()};
}

TEST(MainWindow, WithoutConfigXmlTheThreadOpensCom1At9615)
{
    TStationWindow w(/*writeConfig=*/false, /*startStation=*/false);
    TMainForm &form = w.Open();
    ASSERT_TRUE(form.CommThread());
    EXPECT_EQ(form.CommThread()->ComPort(), 1);
    EXPECT_EQ(form.CommThread()->Baud(), 9615);
    EXPECT_TRUE(form.CommThread()->DevicePath().isEmpty());
    EXPECT_FALSE(QFile::exists(w.Dir.filePath("Config.xml")));  // not created until the dialog's OK
    Settle(300);
    EXPECT_FALSE(form.DeviceLinked());
}

TEST(MainWindow, ANewStationAsksAndNoReadsOnlyTheAccessStatus)
{
    TStationWindow w;
    w.Station.AddCard("10000001", 5);
    w.Station.AddCard("10000002", 6);
    w.Boxes->Answers = {TAnswer::No};
    w.OpenLinked();
    TDefDeviceWorkFrame &f = w.Frame();
    EXPECT_EQ(w.Boxes->Texts("yesno"), QStringList{"Find a new device,read all info of this device or not?"});
    EXPECT_EQ(InfoValues(f), (QStringList{"KPL27     ", "KPL27-MB-V1.2  ", "V2.05   ", "1203456789", "22.00 V", "23.88 V",
                                          "Support", "2"}));
    EXPECT_TRUE(WaitFor([&] { return f.Label_DevLink->isVisibleTo(&f); }));
    EXPECT_FALSE(f.Label_DevUnLink->isVisibleTo(&f));
    EXPECT_EQ(w.Station.FramesReceived(0x36), 0);  // No: nothing uploaded
    EXPECT_EQ(w.Station.FramesReceived(0xC0), 1);
    EXPECT_EQ(f.Device().Serial(), "1203456789");
    EXPECT_TRUE(WaitFor([&] { return w.Form->StatusPanel1->ImageIndex() == siDeviceLinked; }));
    EXPECT_EQ(w.Form->StatusPanel0->ImageIndex(), siPortOpen);
}

TEST(MainWindow, TheSameSerialAsksNothingAndRefreshesIdentity)
{
    TStationWindow w;
    w.Station.EditState([](TSimDeviceState &s) { s.StandbyRaw = 0; s.WorkRaw = 0; });
    w.Open();
    w.Frame().Device().SetSerial("1203456789");
    EXPECT_TRUE(WaitFor([&] { return w.Frame().Label_AccessControl->text() == "Support"; }, 8000));
    EXPECT_TRUE(w.Boxes->Texts("yesno").isEmpty());
    EXPECT_EQ(w.Frame().Label_StandbyVoltage->text(), " 4.40 V");
    EXPECT_EQ(w.Frame().Label_WorkVoltage->text(), " 3.90 V");
}

TEST(MainWindow, AStationOfAnotherModelIsRefusedAndNeverLinked)
{
    TStationWindow w;
    w.Station.EditState([](TSimDeviceState &s) { s.Model = "KPL28"; });
    w.Open();
    ASSERT_TRUE(WaitFor([&] { return !w.Boxes->Shown.empty(); }, 8000));
    EXPECT_EQ(w.Boxes->Texts("error"), QStringList{"Invalid device model,Please connect valid device"});
    EXPECT_TRUE(w.Form->CommThread()->DeviceLinked());
    EXPECT_FALSE(w.Form->DeviceLinked());
    EXPECT_EQ(w.Station.FramesReceived(0x31), 0);
    Settle(300);
    EXPECT_EQ(w.Form->StatusPanel1->Text(), "No device");
    EXPECT_NE(w.Form->StatusPanel1->ImageIndex(), siDeviceLinked);
}

TEST(MainWindow, AStationOfAnotherModelFoundDuringAnOperationIsRefusedWhenItEnds)
{
    TStationWindow w;
    w.Boxes->Answers = {TAnswer::No};
    TMainForm &form = w.OpenLinked();
    ASSERT_TRUE(WaitFor([&] { return form.StatusPanel1->Text() == "Device connected"; }));
    ASSERT_NE(w.Frame().Label_Model->text(), "Unknown");
    // While the operation runs, the station is swapped for a KPL28 and the
    // thread hands its model over.
    TRS485CommThread *thread = form.CommThread();
    RunOperation(&w.Frame(), [&](TInteraction &) {
        w.Station.EditState([](TSimDeviceState &s) { s.Model = "KPL28"; });
        w.Station.Vanish(200);
        for (int i = 0; i < 1000 && !thread->DeviceType().startsWith("KPL28"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Until the thread probes the link again: it has told the window
        // about the new model by then, so no later change wakes the status
        // display after the operation.
        TakeLogLines();
        for (int i = 0; i < 200 && !TakeLogLines().join(' ').contains(QRegularExpression(":   0A\\b")); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return TOpResult::Success();
    });
    ASSERT_TRUE(thread->DeviceType().startsWith("KPL28")) << thread->DeviceType().toStdString();
    EXPECT_TRUE(WaitFor([&] { return form.StatusPanel1->Text() == "No device"; }, 3000));
    EXPECT_EQ(w.Boxes->Texts("error"), QStringList{"Invalid device model,Please connect valid device"});
    EXPECT_FALSE(form.DeviceLinked());
    EXPECT_EQ(w.Frame().Label_Model->text(), "Unknown");
    EXPECT_FALSE(w.Frame().Btn_Upload->isEnabled());
}

TEST(MainWindow, EveryMenuEntryWaitsForTheEndOfAnOperation)
{
    TStationWindow w(false, false);
    TMainForm &form = w.Open();
    const QList<QAction *> entries = {form.MM_File_New,     form.MM_File_Open, form.MM_File_Save,
                                      form.Btn_SaveAs,      form.MM_File_Exit, form.MM_Setting_Com,
                                      form.Btn_HelpContent, form.Btn_ViewLog,  form.Btn_WriteRes,
                                      form.MM_Help_About};
    // A dialog opened from one of them would hold up the operation's end.
    QStringList enabledDuring;
    std::atomic<bool> looked{false};
    QTimer::singleShot(0, &form, [&] {
        for (QAction *a : entries)
            if (a->isEnabled())
                enabledDuring << a->objectName();
        looked = true;
    });
    RunOperation(&w.Frame(), [&](TInteraction &) {
        while (!looked)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return TOpResult::Success();
    });
    EXPECT_TRUE(enabledDuring.isEmpty()) << enabledDuring.join(' ').toStdString();
    for (QAction *a : entries)
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
}

TEST(MainWindow, AWindowHeldUpShowsTheLatestProgressOnceWhenItGetsBack)
{
    TStationWindow w(false, false);
    TMainForm &form = w.Open();
    QProgressBar *bar = w.Frame().ProgressBar;
    QStringList shown;
    QObject::connect(bar, &QProgressBar::valueChanged, bar, [&] { shown << bar->format(); });
    // The window thread is held up (a busy machine) while the operation
    // reports 300 steps; then it gets back.
    std::atomic<bool> reported{false};
    QTimer::singleShot(0, &form, [&] {
        for (int i = 0; i < 5000 && !reported; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    QString lastWhileRunning;
    RunOperation(&w.Frame(), [&](TInteraction &ui) {
        for (int i = 1; i <= 300; ++i)
            ui.Progress(i, 300, QStringLiteral("Reading cards %1 of 300").arg(i));
        reported = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        QMetaObject::invokeMethod(bar, [&] { lastWhileRunning = bar->format(); }, Qt::BlockingQueuedConnection);
        return TOpResult::Success();
    });
    // Not a paint for each step missed; the last step is the one shown.
    EXPECT_LE(shown.size(), 3) << shown.join(" / ").toStdString();
    EXPECT_EQ(lastWhileRunning, "Reading cards 300 of 300");
}

TEST(MainWindow, LosingTheStationBlinksAndClearsTheInformationOnce)
{
    TStationWindow w;
    w.Boxes->Answers = {TAnswer::No};
    w.OpenLinked();
    TDefDeviceWorkFrame &f = w.Frame();
    // Count the times the eight values are set to "Unknown".
    int clears = 0;
    QObject watcher;
    QTimer poll;
    QString last = f.Label_Model->text();
    QObject::connect(&poll, &QTimer::timeout, &watcher, [&] {
        const QString now = f.Label_Model->text();
        if (now != last && now == "Unknown")
            ++clears;
        last = now;
    });
    poll.start(5);
    f.PageControl->setCurrentIndex(TDefDeviceWorkFrame::pgInformation);
    Settle(50);
    const QRect infoBox = f.Label_Model->parentWidget()->geometry();
    w.Station.Vanish(-1);  // the adapter is pulled out for good
    ASSERT_TRUE(WaitFor([&] { return InfoValues(f) == QStringList(8, "Unknown"); }, 5000));
    Settle(1200);
    EXPECT_EQ(f.Label_Model->parentWidget()->geometry(), infoBox) << "the page does not shift";
    EXPECT_EQ(clears, 1);
    EXPECT_FALSE(w.Form->DeviceLinked());
    EXPECT_TRUE(w.Form->DevUnlinkTimer->isActive() || w.Form->ComUnlinkTimer->isActive());
    EXPECT_FALSE(f.Label_DevLink->isVisibleTo(&f));
    // The record keeps what was read.
    EXPECT_EQ(f.Device().Serial(), "1203456789");
}

TEST(MainWindow, ComSettingOkWritesConfigXmlAndRestartsTheThread)
{
    TStationWindow w;
    w.Boxes->Answers = {TAnswer::No};
    w.OpenLinked();
    TRS485CommThread *before = w.Form->CommThread();
    // The installer picks COM4 in the dialog and presses OK.
    QTimer::singleShot(0, [&] {
        auto *dlg = w.Form->findChild<TCommSettingForm *>();
        ASSERT_TRUE(dlg);
        EXPECT_EQ(dlg->windowTitle(), "Com Setting");
        EXPECT_EQ(dlg->Edit_ComPort->itemText(0), "COM1");
        EXPECT_EQ(dlg->Edit_ComPort->itemText(11), "COM12");
        EXPECT_EQ(dlg->Edit_ComPort->currentData().toString(), w.LinkPath);  // the configured path is selected
        dlg->Edit_ComPort->setCurrentIndex(3);
        dlg->accept();
    });
    w.Form->MM_Setting_ComClick();
    EXPECT_NE(w.Form->CommThread(), before);
    EXPECT_EQ(w.Form->CommThread()->ComPort(), 4);
    EXPECT_EQ(w.Form->CommThread()->Baud(), 9615);
    TAppConfig written;
    LoadConfigFile(w.Dir.filePath("Config.xml"), written);
    EXPECT_EQ(written.ComPortNum, 4);
    EXPECT_EQ(written.ComBaudRate, 9615);
    EXPECT_FALSE(written.HasComDevice);

    // Cancel changes nothing.
    const QByteArray file = [&] { QFile f(w.Dir.filePath("Config.xml")); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    TRS485CommThread *now = w.Form->CommThread();
    QTimer::singleShot(0, [&] { w.Form->findChild<TCommSettingForm *>()->reject(); });
    w.Form->MM_Setting_ComClick();
    EXPECT_EQ(w.Form->CommThread(), now);
    QFile again(w.Dir.filePath("Config.xml"));
    again.open(QIODevice::ReadOnly);
    EXPECT_EQ(again.readAll(), file);
}

// The installer picks COMn in the Com Setting dialog and presses OK.
static void ChooseComPort(TMainForm &form, int n)
{
    QTimer::singleShot(0, [&form, n] {
        auto *dlg = form.findChild<TCommSettingForm *>();
        ASSERT_TRUE(dlg);
        dlg->Edit_ComPort->setCurrentIndex(n - 1);
        dlg->accept();
    });
    form.MM_Setting_ComClick();
}

TEST(MainWindow, WithoutConfigXmlBesideItComSettingKeepsThePortInTheUsersFolder)
{
    TStationWindow w(false, false);
    w.Open();
    ChooseComPort(*w.Form, 4);
    EXPECT_TRUE(w.Boxes->Shown.empty());
    EXPECT_FALSE(QFile::exists(w.Dir.filePath("Config.xml")));
    TAppConfig written;
    EXPECT_EQ(LoadConfigFile(w.UserConfigDir() + "Config.xml", written), "");
    EXPECT_EQ(written.ComPortNum, 4);
    EXPECT_EQ(ConfigFileName(), w.UserConfigDir() + "Config.xml");  // read from there at the next start
}

TEST(MainWindow, AComSettingThatCannotBeKeptIsUsedForThisSessionAndSaysWhy)
{
    TStationWindow w(false, false);
    QFile blocker(QDir(w.UserConfigDir()).absolutePath());  // a file where the folder would be made
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    w.Open();
    ChooseComPort(*w.Form, 4);
    EXPECT_EQ(w.Form->CommThread()->ComPort(), 4);
    EXPECT_EQ(AppConfig().ComPortNum, 4);
    const QStringList errors = w.Boxes->Texts("error");
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("The new port is used until the program closes, but the setting could not be kept."));
    EXPECT_TRUE(errors[0].contains(w.UserConfigDir() + "Config.xml")) << errors[0].toStdString();
    EXPECT_FALSE(QFile::exists(w.Dir.filePath("Config.xml")));
}

TEST(MainWindow, ADamagedConfigXmlIsNamedInTheComPanelsTooltip)
{
    TStationWindow w(false, false);
    QFile f(w.Dir.filePath("Config.xml"));
    f.open(QIODevice::WriteOnly);
    f.write("<Root><ComPort PortNum=\"3\" BaudRate=\"96");
    f.close();
    w.Open();
    EXPECT_EQ(w.Form->CommThread()->ComPort(), 1);  // the defaults
    EXPECT_TRUE(WaitFor([&] { return w.Form->StatusPanel0->toolTip().contains(w.Dir.filePath("Config.xml")); }))
        << w.Form->StatusPanel0->toolTip().toStdString();
    EXPECT_TRUE(w.Boxes->Shown.empty());
    // Writing the file mends it; the tooltip then shows only the port.
    ChooseComPort(*w.Form, 2);
    EXPECT_TRUE(WaitFor([&] { return !w.Form->StatusPanel0->toolTip().contains("Config.xml"); }));
    EXPECT_TRUE(w.Form->ConfigProblem().isEmpty());
}

// The desktop's document opener, played by a script on PATH: it notes what
// it was asked to open and ends with the given exit code, as xdg-open does
// (3 when no program for the file's type is installed).
class TFakeOpener {
public:
    explicit TFakeOpener(const QString &dir) : FDir(dir), FPath(qgetenv("PATH"))
    {
        QDir().mkpath(FDir);
        qputenv("PATH", (FDir + ":" + QString::fromLocal8Bit(FPath)).toLocal8Bit());
    }
    ~TFakeOpener() { qputenv("PATH", FPath); }
    void ExitWith(int code)
    {
        QFile f(FDir + "/xdg-open");
        f.open(QIODevice::WriteOnly);
        f.write(QStringLiteral("#!/bin/sh\necho \"$1\" >> '%1'\n%2exit %3\n")
                    .arg(Log(), code ? "echo 'No applications found for mimetype' >&2\n" : "")
                    .arg(code)
                    .toLocal8Bit());
        f.close();
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    }
    QString Log() const { return FDir + "/opened.log"; }
    QStringList Opened() const
    {
        QFile f(Log());
        f.open(QIODevice::ReadOnly);
        return QString::fromLocal8Bit(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

private:
    QString FDir;
    QByteArray FPath;
};

TEST(MainWindow, HelpContentOpensTheManualBesideTheProgramElseTheInstalledOne)
{
    TStationWindow w(false, false);
    const QString bin = w.Dir.filePath("bin/");
    const QString beside = bin + "Veltcfg_KPL27.pdf";
    const QString installed = w.Dir.filePath("share/doc/kpl27-config/Veltcfg_KPL27.pdf");
    QDir().mkpath(bin);
    SetAppPath(bin);
    w.Open();
    TFakeOpener opener(w.Dir.filePath("path"));
    opener.ExitWith(0);
    auto touch = [](const QString &path) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("%PDF-1.4\n");
    };

    // None there: the installer is told which files were looked for.
    w.Form->Btn_HelpContentClick();
    ASSERT_EQ(w.Boxes->Texts("error").size(), 1);
    EXPECT_EQ(w.Boxes->Texts("error")[0], "The manual was not found. Looked for:\n" + beside + "\n" + installed);

    touch(installed);
    w.Form->Btn_HelpContentClick();
    EXPECT_TRUE(WaitFor([&] { return opener.Opened().size() == 1; }));
    touch(beside);
    w.Form->Btn_HelpContentClick();
    EXPECT_TRUE(WaitFor([&] { return opener.Opened().size() == 2; }));
    EXPECT_EQ(opener.Opened(), (QStringList{installed, beside}));
    Settle(100);
    EXPECT_EQ(w.Boxes->Texts("error").size(), 1);

    // No PDF viewer on this desktop: a box names the file, so that the
    // installer can open it another way.
    opener.ExitWith(3);
    w.Form->Btn_HelpContentClick();
    ASSERT_TRUE(WaitFor([&] { return w.Boxes->Texts("error").size() == 2; }));
    EXPECT_EQ(w.Boxes->Texts("error")[1], "No program to show PDF files was found, so the manual could not be opened.\n"
                                          "Open it with a PDF viewer or a web browser:\n" + beside);
}

TEST(MainWindow, AMessageBoxLeavesRoomForItsTitle)
{
    TStationWindow w(false, false);
    w.Open();
    auto scripted = SetMessageService(MakeWidgetMessageService());
    const QString app = QGuiApplication::applicationDisplayName();
    struct TCase {
        std::function<void()> show;
        QString title;  // what the desktop writes into the title bar
    };
    const TCase cases[] = {
        {[] { ShowInfo("OK"); }, app},
        {[] { ShowError("Bad"); }, "Error \u2014 " + app},
        {[] { AskYesNo("Go?"); }, "Confirm \u2014 " + app},
    };
    for (const TCase &c : cases) {
        int width = 0, needed = 0;
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_TRUE(box);
            QFont bold = box->font();
            bold.setBold(true);
            // The title, and beside it the desktop's icon and three buttons.
            needed = QFontMetrics(bold).horizontalAdvance(c.title) + 4 * QFontMetrics(bold).height();
            width = box->width();
            box->reject();
        });
        c.show();
        EXPECT_GE(width, needed) << c.title.toStdString();
    }
    SetMessageService(std::move(scripted));
}

TEST(MainWindow, HelpAboutShowsTheVersionQtAndTheLicence)
{
    QCoreApplication::setApplicationVersion(QStringLiteral(KPL27_VERSION));  // as main() does
    TStationWindow w(false, false);
    w.Open();
    ASSERT_TRUE(w.Form->MM_Help_About);
    EXPECT_TRUE(w.Form->MM_Help_About->isVisible());
    QString shown;
    QTimer::singleShot(0, [&] {
        auto *box = w.Form->findChild<QMessageBox *>("AboutBox");
        ASSERT_TRUE(box);
        shown = box->text();
        box->accept();
    });
    w.Form->MM_Help_About->trigger();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("KPL27-Config " KPL27_VERSION "\n"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QString::fromLatin1(qVersion())));
    EXPECT_TRUE(shown.contains(QStringLiteral("License " KPL27_LICENCE_ID))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("NO WARRANTY")));
}

TEST(MainWindow, AHandWrittenBaudRateIsUsedAndWrittenBackUnchanged)
{
    TStationWindow w(false, false);
    QFile f(w.Dir.filePath("Config.xml"));
    f.open(QIODevice::WriteOnly);
    f.write("<Root><ComPort PortNum=\"2\" BaudRate=\"19200\" Device=\"/dev/null-adapter\"/></Root>");
    f.close();
    w.Open();
    EXPECT_EQ(w.Form->CommThread()->Baud(), 19200);
    EXPECT_EQ(w.Form->CommThread()->DevicePath(), "/dev/null-adapter");
    QTimer::singleShot(0, [&] { w.Form->findChild<TCommSettingForm *>()->accept(); });
    w.Form->MM_Setting_ComClick();
    TAppConfig written;
    LoadConfigFile(w.Dir.filePath("Config.xml"), written);
    EXPECT_EQ(written.ComBaudRate, 19200);
    EXPECT_TRUE(written.HasComDevice);
    EXPECT_EQ(written.ComDevice, "/dev/null-adapter");
    // Why the port did not open.
    EXPECT_TRUE(WaitFor([&] { return w.Form->StatusPanel0->toolTip().contains("null-adapter"); }))
        << w.Form->StatusPanel0->toolTip().toStdString();
}

TEST(MainWindow, InterfaceLngReplacesTheTranslatableTextsAndNamesAMissingOne)
{
    TStationWindow w(false, false);
    QFile lng(w.Dir.filePath("Interface.lng"));
    lng.open(QIODevice::WriteOnly);
    lng.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root>\n"
              "<Item ResID=\"Error\"><Name><EN>Fehler</EN></Name></Item>\n"
              "<Text ResID=\"Confirm\"><Name><EN>Frage</EN></Name></Text>\n"
              "<Item ResID=\"Warnning\"><Name><EN>Warnung</EN></Name></Item>\n"
              "<Item ResID=\"NotReading\"><Name><EN>Nicht gelesen</EN></Name></Item>\n"
              "<Item ResID=\"InvalidFile\"><Name><EN>Falsche Datei</EN></Name></Item>\n"
              "</Root>\n");
    lng.close();
    w.Form = std::make_unique<TMainForm>();
    // Not while the splash could still cover the box: after the window shows.
    EXPECT_TRUE(w.Boxes->Shown.empty());
    w.Form->show();
    EXPECT_TRUE(WaitFor([&] { return !w.Boxes->Shown.empty(); }));
    EXPECT_EQ(Msg(TMsg::Error), "Fehler");
    EXPECT_EQ(Msg(TMsg::Confirm), "Frage");
    EXPECT_EQ(Msg(TMsg::InvalidFile), "Falsche Datei");
    // The missing one keeps its English text, and the installer is told once.
    EXPECT_EQ(Msg(TMsg::DownloadFail), "Download failed,Please try again!");
    EXPECT_EQ(w.Boxes->Texts("error"), QStringList{"Can't find language ID:DownloadFail"});
    EXPECT_TRUE(w.Form->isVisible());
}

TEST(MainWindow, ViewLogShowsTheBytesOnTheWireAndTakesThem)
{
    TStationWindow w;
    w.Boxes->Answers = {TAnswer::No};
    w.OpenLinked();
    QString shown;
    QTimer::singleShot(0, [&] {
        auto *dlg = w.Form->findChild<TViewLogForm *>();
        ASSERT_TRUE(dlg);
        EXPECT_EQ(dlg->windowTitle(), "View Log");
        shown = dlg->LogList->toPlainText();
        dlg->accept();
    });
    w.Form->Btn_ViewLogClick();
    // Probes, the model request and its acknowledgement, as "tick:   HEX".
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+:   0A$"), QRegularExpression::MultilineOption).match(shown).hasMatch());
    EXPECT_TRUE(shown.contains(":   0237303130CA03")) << shown.left(400).toStdString();
    const QStringList rest = TakeLogLines();
    EXPECT_LT(rest.size(), 40);  // what was shown is gone from the log
}

TEST(MainWindow, TheStatusBarSaysPortAndStateInWords)
{
    TStationWindow w;
    w.Boxes->Answers = {TAnswer::No};
    w.OpenLinked();
    TMainForm &form = *w.Form;
    EXPECT_TRUE(WaitFor([&] { return form.StatusPanel1->Text() == "Device connected"; }));
    EXPECT_EQ(form.StatusPanel0->Text(), "Com: " + w.LinkPath + ", 9615 baud");
    EXPECT_EQ(form.StatusPanel0->ImageIndex(), siPortOpen);
    EXPECT_EQ(form.StatusPanel1->toolTip(), "Device Connected");
    // Linked and idle, the status display has nothing to redo: it runs when
    // the link changes, not on a clock (which would pass a dozen times here).
    // The thread's own word on the link, queued behind the station's
    // hand-over, may still come in on a busy machine: one pass for it.
    int passes = 0;
    QObject::connect(form.RS485MonTimer, &QTimer::timeout, &form, [&] { ++passes; });
    Settle(1200);
    EXPECT_LE(passes, 1);
    // The last result of an operation goes to the third panel.
    form.ShowActivity("Upload success!");
    EXPECT_EQ(form.StatusPanel2->text(), "Upload success!");

    // The station goes: the words stay while the icon blinks, and the
    // tooltip follows.
    w.Station.Vanish(-1);
    ASSERT_TRUE(WaitFor([&] { return form.StatusPanel1->Text() == "No device"; }, 5000));
    EXPECT_EQ(form.StatusPanel1->toolTip(), "Device Disconnected");
    QSet<int> images;
    for (int i = 0; i < 12; ++i) {
        Settle(100);
        EXPECT_EQ(form.StatusPanel1->Text(), "No device");
        EXPECT_TRUE(form.StatusPanel0->Text().startsWith("Com: " + w.LinkPath)) << form.StatusPanel0->Text().toStdString();
        images << form.StatusPanel1->ImageIndex();
    }
    EXPECT_EQ(images, (QSet<int>{-1, siNoDevice}));
}

TEST(MainWindow, ViewLogAndWriteResAnswerTheirKeys)
{
    TStationWindow w(false, false);
    TMainForm &form = w.Open();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    bool logShown = false;
    QTimer::singleShot(0, [&] {
        if (auto *dlg = form.findChild<TViewLogForm *>()) {
            logShown = dlg->isVisible();
            dlg->accept();
        }
    });
    QTest::keyClick(&form, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(logShown);

    // Write Res writes the captions into tt.txt in the home folder.
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", w.Dir.path().toLocal8Bit());
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&form, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    qputenv("HOME", oldHome);
    EXPECT_TRUE(w.Boxes->Shown.empty()) << w.Boxes->Texts().join('|').toStdString();
    QFile tt(w.Dir.filePath("tt.txt"));
    ASSERT_TRUE(tt.open(QIODevice::ReadOnly));
    EXPECT_TRUE(tt.readAll().contains("Com Setting"));
}

TEST(MainWindow, ComSettingTakesATypedPathAndRefreshKeepsTheConfiguredOne)
{
    TStationWindow w;
    w.Boxes->Answers = {TAnswer::No};
    w.Open();
    TCommSettingForm dlg(w.Form.get());
    // The simulator's link is not under /dev, yet it is in the list and chosen.
    EXPECT_EQ(dlg.Edit_ComPort->currentText(), w.LinkPath);
    // The cursor stands in "Com Port" with the port selected: what is typed
    // replaces it.
    dlg.show();
    Settle(20);
    ASSERT_TRUE(dlg.focusWidget() == dlg.Edit_ComPort || dlg.focusWidget() == dlg.Edit_ComPort->lineEdit());
    EXPECT_EQ(dlg.Edit_ComPort->lineEdit()->selectedText(), w.LinkPath);
    QTest::keyClicks(dlg.focusWidget(), "COM4");
    EXPECT_EQ(dlg.Edit_ComPort->currentText(), "COM4");
    dlg.Edit_ComPort->setEditText(w.LinkPath);
    dlg.Btn_Refresh->click();
    EXPECT_GE(dlg.Edit_ComPort->findData(w.LinkPath), 0);
    EXPECT_EQ(dlg.Edit_ComPort->currentText(), w.LinkPath);
    EXPECT_EQ(dlg.Edit_ComPort->itemText(11), "COM12");

    const struct {
        const char *typed;
        bool ok;
        bool device;
        int port;
    } cases[] = {
        {"/dev/serial/by-id/usb-FTDI_RS485-if00", true, true, 1},
        {"com7", true, false, 7},
        {"COM3", true, false, 3},
        {"  ", false, false, 0},
    };
    for (const auto &c : cases) {
        dlg.Edit_ComPort->setEditText(c.typed);
        EXPECT_EQ(dlg.Btn_OK->isEnabled(), c.ok) << c.typed;
        if (!c.ok)
            continue;
        TAppConfig cfg;
        dlg.StoreSettings(cfg);
        EXPECT_EQ(cfg.HasComDevice, c.device) << c.typed;
        if (c.device)
            EXPECT_EQ(cfg.ComDevice, QString(c.typed));
        else
            EXPECT_EQ(cfg.ComPortNum, c.port) << c.typed;
        EXPECT_EQ(cfg.ComBaudRate, 9615);
    }
}

// The window on a 1024x768 screen; the same tests run at 125 % scaling.
TEST(MainWindowLayout, TheMinimumSizeFitsA1024x768Screen)
{
    TStationWindow w(false, false);
    TMainForm &form = w.Open();
    QScreen *screen = form.screen();
    ASSERT_TRUE(screen);
    const qreal scale = screen->devicePixelRatio();
    ASSERT_EQ((QSizeF(screen->geometry().size()) * scale).toSize(), QSize(1024, 768)) << "the test screen is not 1024x768";
    // Room for a title bar of 30 and a panel of 40 device pixels.
    const QSize minimum = form.minimumSizeHint().expandedTo(form.minimumSize());
    EXPECT_EQ(form.minimumSizeHint().boundedTo(form.minimumSize()), form.minimumSizeHint());
    // Every page fits into that minimum.
    form.resize(minimum);
    QTabWidget *pages = form.DefDeviceWorkFrame->PageControl;
    for (int i = 0; i < pages->count(); ++i) {
        pages->setCurrentIndex(i);
        Settle(20);
        EXPECT_EQ(form.size(), minimum) << pages->tabText(i).toStdString();
    }
    // The window is resizable: the grids grow with it.
    form.resize(minimum + QSize(100, 100));
    Settle(20);
    EXPECT_EQ(form.size(), minimum + QSize(100, 100));
}

TEST(MainWindowLayout, OpensWhollyOnTheScreenAndRemembersWhereItWasAndTheFolders)
{
    TStationWindow w(false, false);
    {
        TMainForm &form = w.Open();
        const QRect avail = form.screen()->availableGeometry();
        EXPECT_TRUE(avail.contains(form.frameGeometry())) << form.frameGeometry().x() << "," << form.frameGeometry().y();
        // Centred (to within the border the desktop draws, which is only
        // guessed before the window shows).
        EXPECT_LE(std::abs(form.frameGeometry().center().x() - avail.center().x()), 10);
        form.resize(form.minimumSize() + QSize(20, 10));
        form.move(avail.topLeft() + QPoint(7, 9));
        Settle(20);
        // A file dialog's folder.
        w.Boxes->FileNames = {w.Dir.filePath("sub/x.ddx")};
        QDir(w.Dir.path()).mkpath("sub");
        w.Form->Btn_SaveAs->trigger();
        // The first dialog ever starts in the user's documents or home
        // folder, not in the folder the program was started from.
        ASSERT_EQ(w.Boxes->Dialogs.size(), 1u);
        EXPECT_TRUE(w.Boxes->Dialogs[0].Directory == QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                    || w.Boxes->Dialogs[0].Directory == QDir::homePath())
            << w.Boxes->Dialogs[0].Directory.toStdString();
        ASSERT_TRUE(form.close());
    }
    const QSize size = w.Form->size();
    const QPoint pos = w.Form->pos();
    w.Form.reset();
    SetDialogFolders({});
    SetLastDialogFolder({});
    // No Config.xml beside the program: the user's folder, where Config.xml would go.
    ASSERT_TRUE(QFile::exists(QDir(w.UserConfigDir()).filePath("Window.ini")));
    EXPECT_FALSE(QFile::exists(w.Dir.filePath("Config.xml")));

    TMainForm &again = w.Open();
    EXPECT_EQ(again.size(), size);
    EXPECT_EQ(again.pos(), pos);
    w.Boxes->Dialogs.clear();
    w.Boxes->FileNames = {""};
    again.Btn_SaveAs->trigger();
    ASSERT_EQ(w.Boxes->Dialogs.size(), 1u);
    EXPECT_EQ(w.Boxes->Dialogs[0].Directory, w.Dir.filePath("sub"));
    // A dialog used for the first time starts where the last one left off.
    w.Boxes->FileNames = {""};
    again.MM_File_Open->trigger();
    ASSERT_EQ(w.Boxes->Dialogs.size(), 2u);
    EXPECT_NE(DialogKey(w.Boxes->Dialogs[1]), DialogKey(w.Boxes->Dialogs[0]));
    EXPECT_EQ(w.Boxes->Dialogs[1].Directory, w.Dir.filePath("sub"));
    w.Form.reset();

    // A place that is no longer on any screen: centred again, wholly visible.
    {
        QSettings state(w.Dir.filePath("Window.ini"), QSettings::IniFormat);
        state.setValue("Window/X", 5000);
        state.setValue("Window/Y", -3000);
        state.setValue("Window/Width", 4000);
    }
    TMainForm &moved = w.Open();
    const QRect frame = moved.frameGeometry(), avail = moved.screen()->availableGeometry();
    EXPECT_TRUE(avail.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height()
                                       << " in " << avail.width() << "x" << avail.height();
}


// The size kept in Window.ini is the one the installer saw: at another
// scale it is converted, and kept only when it fits the screen now.
TEST(MainWindowLayout, ASizeSavedAtAnotherScaleIsKeptOnlyWhenItFits)
{
    TStationWindow w(false, false);
    const QSize firstRun = w.Open().size();
    const qreal scale = w.Form->screen()->devicePixelRatio();
    const QSize fits = (w.Form->screen()->availableGeometry().size() - QSize(40, 60)) / 2;
    w.Form.reset();
    const struct {
        QSize saved;     // at twice the scale in force
        QSize expected;  // here
    } cases[] = {
        {{720, 520}, firstRun},    // the smallest window at 200 % is larger than the screen at 100 %
        {fits, fits * 2},          // a window that fits keeps the size it had
    };
    for (const auto &c : cases) {
        {
            QSettings state(QDir(w.UserConfigDir()).filePath("Window.ini"), QSettings::IniFormat);
            state.setValue("Window/X", 0);
            state.setValue("Window/Y", 0);
            state.setValue("Window/Width", c.saved.width());
            state.setValue("Window/Height", c.saved.height());
            state.setValue("Window/Scale", 2 * scale);
        }
        TMainForm &form = w.Open();
        Settle(20);
        EXPECT_EQ(form.size(), c.expected) << c.saved.width() << "x" << c.saved.height();
        EXPECT_TRUE(form.screen()->availableGeometry().contains(form.frameGeometry()));
        w.Form.reset();
    }
}

// However large the scale, the window opens wholly on the screen with its
// status bar.
TEST(MainWindowScale, TheFirstWindowFitsTheScreen)
{
    TStationWindow w(false, false);
    TMainForm &form = w.Open();
    Settle(50);
    const QRect avail = form.screen()->availableGeometry();
    EXPECT_TRUE(avail.contains(form.frameGeometry()))
        << form.frameGeometry().width() << "x" << form.frameGeometry().height() << " on " << avail.width() << "x"
        << avail.height();
    const QRect status(form.statusBar()->mapTo(&form, QPoint(0, 0)), form.statusBar()->size());
    EXPECT_TRUE(form.rect().contains(status));
}

TEST(MainWindow, TheComPanelsTooltipShowsHowTheLineHasBeenSinceThePortOpened)
{
    TStationWindow w;
    w.Station.SetLineFaults({.Echo = true});
    w.Boxes->Answers = {TAnswer::No};
    w.OpenLinked();
    // What a person sees hovering over the panel, worked out as it shows.
    auto hover = [&] {
        TStatusPanel *panel = w.Form->StatusPanel0;
        QHelpEvent e(QEvent::ToolTip, QPoint(2, 2), panel->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(panel, &e);
        return QToolTip::text();
    };
    const QRegularExpression figures(QStringLiteral(
        "^%1\\n\\nSince the port opened:\\n(\\d+) frames sent, (\\d+) received, 0 checksum failures, 0 repeats, "
        "\\d+ late answers, echo of (\\d+) bytes taken away, 0 collisions\\n(\\d+) link probes, \\d+ answered "
        "\\(slowest \\d+ ms\\)\\n0 stray bytes$").arg(QRegularExpression::escape(Msg(TMsg::ComConnected))));
    const QRegularExpressionMatch first = figures.match(hover());
    ASSERT_TRUE(first.hasMatch()) << QToolTip::text().toStdString();
    EXPECT_GT(first.captured(1).toInt(), 0);
    EXPECT_GT(first.captured(3).toInt(), 0);
    // The figures are as they are when the tooltip shows, not when the link came.
    const int probes = first.captured(4).toInt();
    ASSERT_TRUE(WaitFor([&] { return figures.match(hover()).captured(4).toInt() > probes; }, 5000));
    // The panel's own words stay what they were.
    EXPECT_EQ(w.Form->StatusPanel0->toolTip(), Msg(TMsg::ComConnected));
}

// Qt's own messages, which on Windows no console shows, are kept in the
// support log in the user's settings folder.
TEST(SupportLog, QtsMessagesAreKeptTimeStampedAndALongLogStartsAfresh)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("KPL27-Config");
    const QString log = InstallSupportLog(folder);
    ASSERT_EQ(log, folder + "/KPL27-Config.log");
    qWarning("QWindowsWindow::setGeometry: Unable to set geometry %dx%d", 300, 200);
    qCritical("a painter on no device");
    RemoveSupportLog();
    qWarning("after the log was closed");
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    const QString stamp = R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )";
    EXPECT_TRUE(QRegularExpression(stamp + R"(warning: QWindowsWindow::setGeometry: Unable to set geometry 300x200$)").match(lines[0]).hasMatch())
        << lines[0].toStdString();
    EXPECT_TRUE(QRegularExpression(stamp + "critical: a painter on no device$").match(lines[1]).hasMatch()) << lines[1].toStdString();
    file.close();

    // A log grown past its limit is kept once as .old; the next run starts afresh.
    ASSERT_TRUE(file.resize(SupportLogLimit + 1));
    ASSERT_EQ(InstallSupportLog(folder), log);
    qWarning("the next run");
    RemoveSupportLog();
    EXPECT_EQ(QFileInfo(log + ".old").size(), SupportLogLimit + 1);
    EXPECT_LT(QFileInfo(log).size(), 100);
}
