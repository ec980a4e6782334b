#pragma once
// The NameList page: which flat (user code, room number, name) is called by
// which call button on the fitted panels, and its transfer to the station.

#include "data/MyADODataSetUnit.h"

#include <QWidget>

namespace kpl27 {

class TDefDeviceWorkFrame;

class TNameListPage : public QWidget {
    Q_OBJECT
public:
    explicit TNameListPage(TDefDeviceWorkFrame *frame);

    // The page from the record (New, Open, upload) and back into it (Save,
    // Save As, printing).
    void ShowNameList();
    void StoreNameList();
    // Reads the button map and the 32 name entries from the station; 36
    // steps of the workbench's progress bar.
    void UploadNameList();
    // The panel string of the panels chosen on the page.
    QString PanelStr() const;

    // The name-list table: always 32 rows in address order (Address "01".."32",
    // FDDip "1".."32", RoomNo, Name, BtnIndex, BtnPos). Other pages read it.
    TMyADODataset *Query_NameList = nullptr;

private:
    TDefDeviceWorkFrame *FFrame;
};

}  // namespace kpl27
