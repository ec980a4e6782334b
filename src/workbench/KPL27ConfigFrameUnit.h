// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The workbench: the frame that fills the main window and holds every page
// on which the installer works on one door station. It owns the device
// record and executes every device command through ExecuteCommand.

#include "link/CommandCache.h"
#include "data/DeviceDataUnit.h"
#include "operations/OpCommand.h"
#include "operations/OperationResult.h"

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace kpl27 {

class TBaseDeviceCmd;
class TRS485CommThread;
class TDeviceCmd_C0_R;
class TNameListPage;
class TAccessControlPage;
class TDebugPage;
class TTracePage;
struct TAccessStatus;
struct TStationIdentity;
struct TStationParameters;
struct TUploadedDevice;

// What the workbench needs from the window that holds it.
class TWorkbenchHost {
public:
    virtual ~TWorkbenchHost() = default;
    virtual bool DeviceLinked() const = 0;
    virtual TRS485CommThread *CommThread() const = 0;
    // Application title and window caption: "KPL27-Config - " + name.
    virtual void SetTitleFileName(const QString &name) = 0;
    // A device operation started (true) or ended (false): the window turns
    // its own device actions (menus) off and on again.
    virtual void OperationRunningChanged(bool running) {}
    // Every operation, quiet ones too, has ended: nothing runs any more.
    virtual void OperationEnded() {}
    // What is going on, in words, for the status bar ("Tracing", the last
    // operation's result).
    virtual void ShowActivity(const QString &text) {}
};

class TDefDeviceWorkFrame : public QWidget {
    Q_OBJECT
public:
    enum TPage { pgInformation = 0, pgParameter, pgNameList, pgAccessControl, pgDebug, pgTrace };

    explicit TDefDeviceWorkFrame(TWorkbenchHost *host, QWidget *parent = nullptr);
    ~TDefDeviceWorkFrame() override;

    TDevice_KPL27 &Device() { return *FDevice; }
    bool DataChanged() const { return FDataChanged; }
    TWorkbenchHost *Host() const { return FHost; }
    bool DeviceLinked() const { return FHost && FHost->DeviceLinked(); }
    TRS485CommThread *CommThread() const { return FHost ? FHost->CommThread() : nullptr; }
    // Every change of a listed control marks the configuration as changed.
    void SetDataChangedMark() { SetDataChanged(true); }
    void WatchForChanges(QWidget *control);
    // The panel string recorded at the last upload or file load.
    const QString &SavePanelStr() const { return FSavePanelStr; }
    void SetSavePanelStr(const QString &v) { FSavePanelStr = v; }
    // Long operations: the tip text and one step of the progress bar.
    void SetTip(const QString &text);
    void ProgressStep(int steps = 1);

    // The device file commands. Save and SaveAs return false when the user
    // cancelled the file dialog (the command that asked is abandoned).
    void NewDevice();
    void LoadFromFile();
    bool Save();
    bool SaveAs();
    // Asks about unsaved changes of the card list; false on Cancel.
    bool QuerySaveAccessFile();
    // Asks about unsaved changes of the device data (Yes saves, No goes on
    // without); false on Cancel or when the save did not happen.
    bool QuerySaveDevice();
    // Text still in an open grid editor is taken over into its table (the
    // table's rules apply), so that nothing typed is lost when the record is
    // collected or the change mark is asked.
    void CommitPendingEdits();
    // Site files: Export Site File writes the configuration the window holds
    // as a site file; Compare With Station shows, field by field, what a
    // download of it would change on the station, and Download Changes
    // writes only that (after a backup of the station, and read back).
    void ExportSiteFile();
    void CompareWithStation();

    void CheckNewDevice();
    void ClearDevInfo();

    // The parameter page and the tags.
    void ShowParameters();
    void StoreParameters();

    // The main window shows one of the two link texts; the device actions
    // follow the link.
    void ShowLinkState(bool linked);
    // A control that talks to the station: disabled, with a tooltip that
    // says why, while no station is linked. ready, when given, is a further
    // condition of the control's own (Start Trace: no trace running).
    void RegisterDeviceAction(QWidget *control, std::function<bool()> ready = {});
    // Enables the registered controls again from the link and their
    // conditions (after one of the conditions changed).
    void RefreshDeviceActions();
    static QString NoStationToolTip();

    // A device operation runs (see OperationRunner): with progress, the top
    // bar shows it with a Cancel button and every other device action is off.
    void BeginOperation(bool withProgress);
    void EndOperation(const TOpResult &result);
    bool OperationRunning() const { return FOperationDepth > 0; }
    bool OperationCancelRequested() const { return FCancelRequested.load(); }
    void RequestCancelOperation() { FCancelRequested = true; }
    // The progress of the running operation and its step text.
    void ShowOperationProgress(int position, int maximum, const QString &stepText);

    // Controls, named as the program's forms name them.
    QPushButton *Btn_Upload = nullptr;
    QPushButton *Btn_CancelOperation = nullptr;
    QLabel *Label_Tip = nullptr;
    QProgressBar *ProgressBar = nullptr;
    QTabWidget *PageControl = nullptr;
    QWidget *Page_Information = nullptr, *Page_Parameter = nullptr;
    TNameListPage *Page_NameList = nullptr;
    TAccessControlPage *Page_AccessControl = nullptr;
    TDebugPage *Page_Debug = nullptr;
    TTracePage *Page_Trace = nullptr;

    // Information page.
    QLineEdit *Edit_ProjectName = nullptr, *Edit_DeviceName = nullptr;
    QPushButton *Btn_DownloadTags = nullptr, *Btn_ClearTags = nullptr;
    QLabel *Label_DevLink = nullptr, *Label_DevUnLink = nullptr;
    QLabel *Label_Model = nullptr, *Label_HDVersion = nullptr, *Label_SoftVersion = nullptr,
           *Label_Serial = nullptr, *Label_WorkVoltage = nullptr, *Label_StandbyVoltage = nullptr,
           *Label_AccessControl = nullptr, *Label_AccessCardNumber = nullptr;

    // Parameter page.
    QSpinBox *Edit_MonTime = nullptr, *Edit_CameraSwitchTime = nullptr, *Edit_WaitTime = nullptr,
             *Edit_TalkTime = nullptr, *Edit_UnlockTime = nullptr;
    QComboBox *CB_MonSpeak = nullptr, *CB_MonUnlock = nullptr, *CB_UnlockRelay = nullptr, *CB_RingNum = nullptr;
    QPushButton *Btn_RestoreDefault = nullptr, *Btn_DownloadParameter = nullptr;

signals:
    // The change mark went on or off (the window's title shows it).
    void DataChangedChanged(bool changed);

public slots:
    void Btn_UploadClick();
    void Btn_RestoreDefaultClick();
    void Btn_DownloadParameterClick();
    void Btn_DownloadTagsClick();
    void Btn_ClearTagsClick();

private:
    QWidget *BuildInformationPage();
    QWidget *BuildParameterPage();
    void PageControlChange(int index);
    int FLastPage = pgInformation;
    bool FRevertingPage = false;
    struct TDeviceAction {
        QPointer<QWidget> Control;
        QString ToolTip;  // its own tooltip, shown while a station is linked
        std::function<bool()> Ready;
    };
    std::vector<TDeviceAction> FDeviceActions;
    bool FLinkShown = false;
    int FOperationDepth = 0;
    bool FOperationShowsProgress = false;
    std::atomic<bool> FCancelRequested{false};

    void Upload();
    void SetDataChanged(bool changed);
    void SaveDeviceTo(const QString &fileName);
    // What an operation read, into the record and onto the pages.
    void TakeIdentity(const TStationIdentity &identity, const TStationParameters *parameters);
    void TakeAccessStatus(const TAccessStatus &status);
    void TakeUpload(const TUploadedDevice &upload);
    void ShowIdentity();

    TWorkbenchHost *FHost;
    std::unique_ptr<TDevice_KPL27> FDevice;
    bool FDataChanged = false;
    QString FSavePanelStr;
};

}  // namespace kpl27
