#pragma once
// The main window: the workbench as its whole client area, the menus, and a
// status bar whose two panels show (blinking while missing) whether the COM
// port is open and whether a KPL27 answers on the bus. It owns the
// communication thread.

#include "workbench/KPL27ConfigFrameUnit.h"

#include <QMainWindow>

#include <memory>

class QAction;
class QLabel;
class QTimer;
class QToolBar;

namespace kpl27 {

class TRS485CommThread;
class TDeviceCmd_37_R;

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

    TDefDeviceWorkFrame *DefDeviceWorkFrame = nullptr;
    QTimer *RS485MonTimer = nullptr, *ComUnlinkTimer = nullptr, *DevUnlinkTimer = nullptr;
    TStatusPanel *StatusPanel0 = nullptr, *StatusPanel1 = nullptr;
    QAction *MM_File_New = nullptr, *MM_File_Open = nullptr, *MM_File_Save = nullptr, *Btn_SaveAs = nullptr,
            *MM_File_Exit = nullptr, *MM_Setting_Com = nullptr, *Btn_HelpContent = nullptr,
            *Btn_ViewLog = nullptr, *Btn_WriteRes = nullptr;
    QToolBar *ToolBar = nullptr;

    void StartCommThread();
    void StopCommThread();
    // The handler of the station's model reply (the new-device message).
    void WM_NewDevice(std::unique_ptr<TDeviceCmd_37_R> reply);

    // Before New, Open and closing: the card list, then the device data.
    // False when the user abandoned the command that asked.
    bool QuerySaveDeviceData();

signals:
    void FirstShown();

public slots:
    void MM_File_NewClick();
    void MM_File_OpenClick();
    void MM_File_SaveClick();
    void Btn_SaveAsClick();
    void MM_Setting_ComClick();
    void Btn_ViewLogClick();
    void Btn_HelpContentClick();
    void Btn_WriteResClick();

protected:
    void showEvent(QShowEvent *e) override;
    void changeEvent(QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void BuildMenus();
    void Activated();
    void RS485MonTimerTimer();
    void ComUnlinkTimerTimer();
    void DevUnlinkTimerTimer();

    std::unique_ptr<TRS485CommThread> F485CommThread;
    bool FShownOnce = false;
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

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString FText;
    int FImageIndex = -1;
};

}  // namespace kpl27
