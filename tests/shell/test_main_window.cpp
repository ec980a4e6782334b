// The main window against the simulated station: linking, the model check,
// the new-device question, the status panels and the port settings.

#include "bus/RS485CommThreadUnit.h"
#include "data/AppConfig.h"
#include "data/ShareDataUnit.h"
#include "shell/CommSettingFormUnit.h"
#include "shell/ViewLogFormUnit.h"
#include "support/StationWindow.h"
#include "workbench/Artwork.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QTimer>
#include <QPlainTextEdit>
#include <QRegularExpression>

#include <gtest/gtest.h>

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
    EXPECT_EQ(w.Form->StatusPanel1->Text().isEmpty() ? siNoDevice : w.Form->StatusPanel1->ImageIndex(), siNoDevice);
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
    w.Station.Vanish(-1);  // the adapter is pulled out for good
    ASSERT_TRUE(WaitFor([&] { return InfoValues(f) == QStringList(8, "Unknown"); }, 5000));
    Settle(1200);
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
    w.Open();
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
