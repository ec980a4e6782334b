// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The NameList page: which flat (user code, room number, name) is called by
// which call button on the fitted panels, and its transfer to the station.

#include "data/ListRules.h"
#include "data/PanelLayout.h"
#include "data/SiteFile.h"
#include "data/MyADODataSetUnit.h"

#include <QPixmap>
#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableView;

namespace kpl27 {

class TDefDeviceWorkFrame;
struct TNameListMapItem;
struct TStationNameList;
class TNameListGridModel;

// One choice of a call-button list: the grid's "Call Button" column and the
// Cancel and Manage lists. Value is the button number, -1 for " None".
struct TButtonItem {
    int Value = -1;
    QString Description;  // " [BUTTON-3]", " None"
    QPixmap Large, Small;  // none for " None"
};

class TNameListPage : public QWidget {
    Q_OBJECT
public:
    explicit TNameListPage(TDefDeviceWorkFrame *frame);
    ~TNameListPage() override;

    // The page from the record (New, Open, upload) and back into it (Save,
    // Save As, printing, downloads).
    void ShowNameList();
    void StoreNameList();
    // Text still in the grid's open cell editor goes into the table (the
    // row rules apply) and the editor closes.
    void CommitGridEditor();
    // The button map and the name entries an upload read: into the record
    // and onto the page.
    void TakeUploadedNameList(const TStationNameList &station);
    // The panel string of the panels chosen on the page ("2S04S12---").
    QString PanelStr() const { return GetPanelStr(); }
    QString GetPanelStr() const;
    TPanelSet Panels() const;

    // The name-list table: always 32 rows in address order (Address "01".."32",
    // FDDip "1".."32", RoomNo, Name, BtnIndex, BtnPos). Other pages read it.
    TMyADODataset *Query_NameList = nullptr;

    // Room number and name of every flat as the table holds them now.
    QList<TNameRow> NameRows() const;

    // Button number <-> position code for the panels chosen on the page.
    int BtnIndexToPos(int n) const;
    int BtnPosToIndex(int p) const;
    // The items of the "Call Button" column (the last one is " None").
    const std::vector<TButtonItem> &ButtonItems() const { return FButtonItems; }

    void UpdateDownloadButtons();
    void BuildButtonImages();
    void ResetNameListTable();
    void ResetPanelConfig();
    // Ends the operation with its message when the buttons cannot be sent.
    void CheckButtonMap();

    // The name-list text file.
    void WriteNameListText(const QString &fileName);
    void ReadNameListText(const QString &fileName);
    // A spreadsheet's CSV ("User Code", "Room No.", "Name"), read and
    // checked whole before a row changes. Its rows replace the list (a flat
    // it leaves out is emptied) once the installer has said whether unsaved
    // changes are to be saved, and whether characters the code page cannot
    // carry are to come in as "?"; then it says how many rows it took and
    // names room numbers a spreadsheet seems to have shortened.
    void WriteNameListCsvFile(const QString &fileName);
    void ReadNameListCsvFile(const QString &fileName);
    // Room numbers and names into the rows of their user codes.
    void FillNameRows(const std::vector<TSiteNameRow> &rows);
    void SortNameList(const QString &keyField);

    // Controls, named as the program's forms name them.
    QTableView *Grid_NameList = nullptr;
    QComboBox *CB_MType = nullptr, *CB_E1Type = nullptr, *CB_E2Type = nullptr;
    QLabel *Map_KPL27_1 = nullptr, *Map_KPL27_2 = nullptr, *Map_KPL27_3 = nullptr;
    QCheckBox *Chk_GMButton = nullptr;
    QComboBox *ICB_Cancel = nullptr, *ICB_GM = nullptr;
    QSpinBox *Edit_StartUserCode = nullptr;
    QPushButton *Btn_AutoGrid = nullptr, *Btn_ClearNameList = nullptr;
    QPushButton *Btn_DownloadNameList = nullptr, *Btn_DownloadMap = nullptr;
    QPushButton *Btn_ExportNameList = nullptr, *Btn_ImportNameList = nullptr;
    QPushButton *Btn_SortByRoomNo = nullptr, *Btn_SortByName = nullptr;
    QPushButton *Btn_Print = nullptr;

    // Handlers.
    void CB_MTypePropertiesChange();
    void CB_E1TypePropertiesChange();
    void CB_E2TypePropertiesChange();
    void Btn_AutoGridClick();
    void Btn_ClearNameListClick();
    void Chk_GMButtonClick();
    void Btn_DownloadMapClick();
    void Btn_DownloadNameListClick();
    void Btn_ExportNameListClick();
    void Btn_ImportNameListClick();
    void Btn_SortByRoomNoClick();
    void Btn_SortByNameClick();
    void Btn_PrintClick();

private:
    QWidget *BuildPanelConfig();
    void Query_NameListBtnIndexChange(TField &field);
    void Query_NameListBeforePost(TMyADODataset &ds);
    void Query_NameListAfterPost(TMyADODataset &ds);
    void FillButtonCombo(QComboBox *combo);
    // Locates the row of a flat address (1 to 32); false when there is none.
    bool LocateAddress(int address);
    // Writes RoomNo and Name (cut to the columns) of the current row.
    void SetNames(const QString &roomNo, const QString &name);
    void ShowPanelPicture(QLabel *label, const QPixmap &picture);
    int SelectedValue(const QComboBox *combo) const;
    void RefreshCounts();
    // Clean-up steps that run while an error is already on its way out.
    static void Quietly(const std::function<void()> &step);

    TDefDeviceWorkFrame *FFrame;
    TNameListGridModel *FGridModel = nullptr;
    std::vector<TButtonItem> FButtonItems;
    int FMTypeBtnCount = 0, FE1TypeBtnCount = 0, FE2TypeBtnCount = 0;
    bool FInternalEdit = false;
    friend class TInternalEdit;
};

// Set while the program itself writes name-list rows: the row check of hand
// edits stays silent. Cleared again also when the writing fails.
class TInternalEdit {
public:
    explicit TInternalEdit(TNameListPage *page) : FPage(page), FOld(page->FInternalEdit) { page->FInternalEdit = true; }
    ~TInternalEdit() { FPage->FInternalEdit = FOld; }

private:
    TNameListPage *FPage;
    bool FOld;
};

}  // namespace kpl27
