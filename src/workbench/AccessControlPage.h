// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Access Control page: the station's card store (Device Operation) and
// offline card lists (File Operation), with what the card dialogs share: the
// link and support checks, the card list dialog and the card scan cycle. The
// exchanges themselves are the access operations (operations/AccessOps.h),
// run off the window thread; the page collects values, runs them and shows
// their results.

#include "data/DeviceDataUnit.h"
#include "data/ListRules.h"
#include "data/MyADODataSetUnit.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QAbstractItemDelegate;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableView;
class QTimer;

namespace kpl27 {

class TDefDeviceWorkFrame;

// What the card list file dialogs of the page ask for.
struct TFileDialogSpec;
TFileDialogSpec SaveAccessDialog();
TFileDialogSpec OpenAccessDialog();

// A grid column shown centred; with items, edited as a fixed drop-down list.
QAbstractItemDelegate *MakeCardColumnDelegate(QObject *parent, const QStringList &items = {});
// The user code column, edited as a drop-down of the labels given when it opens.
QAbstractItemDelegate *MakeUserCodeDelegate(QObject *parent, std::function<QStringList()> labels);

// A user code list: the labels (UserCodeLabels) as its items, each carrying
// its code; the code chosen before stays chosen.
void FillUserCodes(QComboBox *combo, const QStringList &labels);
// The code chosen in such a list ("05").
QString ChosenUserCode(const QComboBox *combo);

class TAccessControlPage : public QWidget {
    Q_OBJECT
public:
    explicit TAccessControlPage(TDefDeviceWorkFrame *frame);
    ~TAccessControlPage() override;

    TDefDeviceWorkFrame *Frame() const { return FFrame; }
    // "00" to "32" with the room number and name of each flat that has them,
    // as the NameList page holds them now.
    QStringList UserCodeLabels() const;

    // Asks about unsaved changes of the card list (Yes saves); false when
    // the user cancelled, which abandons the command that asked.
    bool QuerySaveAccessFile();
    // The page became the active one.
    void PageShown();
    // The program is closing: the card scan stops.
    void CloseDown();

    // Routines shared by both sub-pages and the card dialogs. A failure
    // shows its message and abandons the handler.
    void CheckDeviceLinked();
    // 0xC0: "This device not support access" when the station has none.
    void CheckAccessSupport();
    // What the card list dialog is shown for: the cards a restore is about
    // to write (anything but OK abandons it), the station's cards to pick
    // some for deleting, or only to look at them.
    enum class TCardListMode { Download, Delete, View };
    void ShowCardList(TCardListMode mode, const TCardList &list, const QString &MCard_Add, const QString &MCard_Del);
    // 0xC9: the reader forgets its last card. False (after "Communication
    // error!") when the station did not confirm.
    bool ResetCardScan();
    // The same without waiting for it (when a page or a dialog shows):
    // "Communication error!" when not confirmed, then "then" in any case.
    void StartResetCardScan(const std::function<void()> &then = {});
    // One poll of the card reader on timer's tick, without waiting for it:
    // the timer is off for the length of the poll and runs again afterwards
    // while keepScanning holds; a card read is handed to deliver.
    void CardScanTick(QTimer *timer, const std::function<void(const QString &)> &deliver,
                      const std::function<bool()> &keepScanning);

    // Offline card list.
    void NewAccessList();
    void SaveAccessFile(const QString &fileName);
    std::unique_ptr<TCardList> GetGridCardList();
    bool ValidateQuickCardNo(const QString &cardNo);
    const QString &CurrAccessFile() const { return FCurrAccessFile; }
    bool AccessFileChange() const { return FAccessFileChange; }
    bool LoadingAccess() const { return FLoadingAccess; }

    // Device Operation.
    void Btn_BackupAccessClick();
    void Btn_RestoreAccessClick();
    void Btn_AddAccessClick();
    // The station's cards in the card dialog, to view or to delete some.
    void ShowDeviceCards(TCardListMode mode);
    void Btn_DeleteAccessClick();
    void Btn_ViewCardClick();
    void Btn_ClearCardClick();
    void Btn_SettingManangerCardClick();
    // File Operation.
    void Btn_NewAccessFileClick();
    void Btn_OpenAccessFileClick();
    bool Btn_SaveAccessFileClick();
    void Btn_SaveAsAccessFileClick();
    void Btn_ImportfromFileClick();
    void Btn_ImportfromdeviceClick();
    void Btn_DownloadFileClick();
    void Btn_ClearFileCardClick();
    void Btn_AccessFileAddClick();
    void Btn_AccessFileDeleteClick();
    void Chk_ScanFromDeviceClick();
    void ScanTimerTimer();
    // Enter in the quick input field.
    void QuickCardNoEnter();
    // Batch input of consecutive card numbers (no control is bound to it).
    void Button1Click();

    QTabWidget *AccessPager = nullptr;
    QWidget *AccessPager_Device = nullptr, *AccessPager_File = nullptr;
    QPushButton *Btn_BackupAccess = nullptr, *Btn_RestoreAccess = nullptr, *Btn_AddAccess = nullptr,
                *Btn_DeleteAccess = nullptr, *Btn_ViewCard = nullptr, *Btn_ClearCard = nullptr,
                *Btn_SettingManangerCard = nullptr;
    QLabel *Label1 = nullptr, *Label_CurrentAccessFile = nullptr;
    QPushButton *Btn_OpenAccessFile = nullptr, *Btn_SaveAccessFile = nullptr, *Btn_SaveAsAccessFile = nullptr,
                *Btn_NewAccessFile = nullptr, *Btn_Importfromdevice = nullptr, *Btn_ImportfromFile = nullptr,
                *Btn_DownloadFile = nullptr;
    QLabel *Label_CardCountPre = nullptr, *Label_CardCount = nullptr;
    QTableView *Grid_Access = nullptr;
    QPushButton *Btn_AccessFileAdd = nullptr, *Btn_AccessFileDelete = nullptr, *Btn_ClearFileCard = nullptr;
    QComboBox *CB_QuickUserCode = nullptr;
    QLineEdit *Edit_QuickCardNo = nullptr;
    QCheckBox *Chk_ScanFromDevice = nullptr;
    QTimer *ScanTimer = nullptr;

    TMyADODataset *Query_Access = nullptr;
    TMyADODatasetModel *Query_AccessModel = nullptr;
    // Its columns and fields.
    enum { colUserCode = 0, colCardNo = 1 };
    static inline const QString FldCardNo = QStringLiteral("CardNo");
    static inline const QString FldUserCode = QStringLiteral("UserCode");

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *BuildDevicePage();
    QWidget *BuildFilePage();
    void AccessPagerChange(int index);
    bool FileSubPageShown() const;
    void ShowCardCount();
    void SetCurrentFile(const QString &fileName);
    // Appends the cards not yet in the table; returns how many were added.
    int AppendCards(const TCardList &list);
    void InsertCardRow(const QString &cardNo, const QString &userCode);
    void FocusCardNoColumn();
    // A card list file, read and checked whole; a file that cannot be used
    // is reported and ends the command before anything changes.
    static TCardList ReadCardFile(const QString &fileName, QString &cardAdd, QString &cardDel);

    // Table rules.
    void Query_AccessAfterOpen();
    void Query_AccessBeforeInsert();
    void Query_AccessNewRecord();
    void Query_AccessAfterEdit();
    void Query_AccessCardNoChange(TField &field);
    void Query_AccessBeforePost();
    void Query_AccessAfterPost();
    void Query_AccessAfterDelete();

    TDefDeviceWorkFrame *FFrame;
    QString FCurrAccessFile;
    bool FLoadingAccess = false;
    QString FSaveCardNo;
    bool FAccessFileChange = false;
    int FLastSubPage = 0;
    bool FRevertingSubPage = false;
};

}  // namespace kpl27
