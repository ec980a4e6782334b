// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window: the workbench as its whole client area, the menus, and a
// status bar that says in words which port is used and whether it is open,
// whether a KPL27 answers on the bus (the icon blinks while one is missing),
// and what was last done. It owns the communication thread. Resizable; its
// size, position and the file dialogs' folders are kept between runs.

#include "bus/BusCapture.h"
#include "link/RS485CommThreadUnit.h"
#include "workbench/KPL27ConfigFrameUnit.h"

#include <QElapsedTimer>
#include <QMainWindow>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QTimer;
class QToolBar;

namespace kpl27 {

class TRS485CommThread;
class TDeviceCmd_37_R;
struct TAppConfig;

class TStatusPanel;

class TMainForm : public QMainWindow, public TWorkbenchHost {
    Q_OBJECT
public:
    explicit TMainForm(QWidget *parent = nullptr);
    ~TMainForm() override;

    // TWorkbenchHost
    bool DeviceLinked() const override;
    TRS485CommThread *CommThread() const override { return F485CommThread.get(); }
    void SetTitleFileName(const QString &name) override;
    void OperationRunningChanged(bool running) override;
    void OperationEnded() override;
    void ShowActivity(const QString &text) override;

    TDefDeviceWorkFrame *DefDeviceWorkFrame = nullptr;
    // RS485MonTimer: a single-shot pass of the status display, started by
    // RefreshStatusSoon. The other two blink a missing link's icon.
    QTimer *RS485MonTimer = nullptr, *ComUnlinkTimer = nullptr, *DevUnlinkTimer = nullptr;
    TStatusPanel *StatusPanel0 = nullptr, *StatusPanel1 = nullptr;
    // The third panel: "Tracing" while a trace runs, else the last result.
    QLabel *StatusPanel2 = nullptr;
    // Shown while everything on the bus goes to a capture file.
    QLabel *StatusPanel3 = nullptr;
    QAction *MM_File_New = nullptr, *MM_File_Open = nullptr, *MM_File_Save = nullptr, *Btn_SaveAs = nullptr,
            *MM_File_ExportSite = nullptr, *MM_File_CompareStation = nullptr, *MM_File_Exit = nullptr, *MM_Setting_Com = nullptr, *Btn_HelpContent = nullptr,
            *Btn_ViewLog = nullptr, *Btn_WriteRes = nullptr, *MM_Help_About = nullptr,
            *MM_Setting_Capture = nullptr, *MM_Setting_CheckConnection = nullptr;
    QToolBar *ToolBar = nullptr;

    void StartCommThread();
    void StopCommThread();
    // The handler of the station's model reply (the new-device message).
    void WM_NewDevice(std::unique_ptr<TDeviceCmd_37_R> reply);

    // A new port choice (the Com Setting dialog's OK, or --port): choose
    // changes the settings, which are kept in Config.xml (SaveConfigSettings)
    // and used at once: a running thread is restarted on the new port. When
    // Config.xml cannot be written the new port is still used until the
    // program closes, and an error box names the file and the reason.
    void ApplyComSetting(const std::function<void(TAppConfig &)> &choose);
    // What was wrong with Config.xml when it was read; empty when nothing.
    // Shown in the Com panel's tooltip.
    const QString &ConfigProblem() const { return FConfigProblem; }
    // Where Help > Content looks for the manual, in order: the program's
    // folder, then the documentation folder of an installed program.
    static QStringList ManualFileNames();
    // Opens the manual in the desktop's PDF viewer; says so, with the file's
    // path, when there is none.
    void OpenManual(const QString &manual);
    // The text of Help > About: version, Qt version, licence.
    static QString AboutText();

    // Before New, Open and closing: the card list, then the device data.
    // False when the user abandoned the command that asked.
    bool QuerySaveDeviceData();

    // The window's size and place and the file dialogs' last folders live in
    // "Window.ini" beside Config.xml (or in the user's configuration folder
    // when that folder cannot be written).
    static QString WindowStateFileName();

signals:
    void FirstShown();

public slots:
    void MM_File_NewClick();
    void MM_File_OpenClick();
    void MM_File_SaveClick();
    void Btn_SaveAsClick();
    void MM_File_ExportSiteClick();
    void MM_File_CompareStationClick();
    void MM_Setting_ComClick();
    // Looks at the line (the line doctor, on the worker thread with the
    // progress and Cancel of the top bar) and shows what it found; "Check
    // Again" in that dialog looks once more.
    void MM_Setting_CheckConnectionClick();
    // Checked: asks for a file and captures everything the program exchanges
    // with the station into it (pcapng, for Wireshark); unchecked: stops.
    void MM_Setting_CaptureClick();
    // Starts or stops the capture into fileName (empty: stop).
    bool SetCaptureFile(const QString &fileName);
    // A capture whose file could not be written has stopped: the status bar
    // and a message say so.
    void CaptureStopped();
    void Btn_ViewLogClick();
    void Btn_HelpContentClick();
    void Btn_WriteResClick();
    void MM_Help_AboutClick();

protected:
    void showEvent(QShowEvent *e) override;
    void changeEvent(QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void BuildMenus();
    void Activated();
    // Runs the status display once the window thread is free, while the
    // window watches the link (from its first activation until it closes).
    void RefreshStatusSoon();
    void RS485MonTimerTimer();
    void ComUnlinkTimerTimer();
    void DevUnlinkTimerTimer();
    void SetComToolTip(const QString &text);
    // The status panels in words.
    void ShowPortState(bool open);
    void ShowDeviceState(bool linked);
    QString PortDescription() const;
    // While the port is open and no station answers: what the link checks
    // saw since the station last answered (or the port opened), in the line
    // doctor's first words.
    QString NoStationWords() const;
    // The thread's figures since then.
    TBusHealth FHealthSince;
    qint64 FUnaskedSince = 0;
    QElapsedTimer FLineCountsClock;
    // The port the window opens (or has open) and its baud rate.
    TCaptureInterface PortInUse() const;
    void ShowTitle();
    // Opens centred and wholly on a screen, at the size it had last time.
    void PlaceWindow();
    void SaveWindowState() const;

    std::unique_ptr<TRS485CommThread> F485CommThread;
    // The support capture; the thread's observers write into it while open.
    std::shared_ptr<TBusCapture> FCapture = std::make_shared<TBusCapture>();
    bool FShownOnce = false;
    bool FWatchStatus = false;
    QString FConfigProblem;
    // A new station reported while an operation ran: handled once it ended.
    std::unique_ptr<TDeviceCmd_37_R> FPendingNewDevice;
    QString FTitleName;
    QString FActivity;
    // Boxes about the start (missing language texts) wait for the splash to go.
    QStringList FStartMessages;
};

// A status-bar panel: an image and a text, either of which may be blank.
// A status bar panel: a picture and a word, painted by the panel itself so
// that blinking repaints only the panel and never lays out the status bar.
class TStatusPanel : public QWidget {
    Q_OBJECT
public:
    explicit TStatusPanel(QWidget *parent = nullptr);
    // -1: no image
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int index);
    QString Text() const;
    void SetText(const QString &text);
    QSize sizeHint() const override;
    // Words added below the tooltip when it is shown, worked out then (so
    // that figures that change all the time are current, and nothing is
    // redone while nobody looks); empty words add nothing.
    void SetToolTipMore(std::function<QString()> more) { FToolTipMore = std::move(more); }
    // The tooltip as it is shown now.
    QString ShownToolTip() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QRect ImageRect() const;
    QRect TextRect() const;

    QString FText;
    int FImageIndex = -1;
    std::function<QString()> FToolTipMore;
};

}  // namespace kpl27
