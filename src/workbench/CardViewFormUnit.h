// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "View Card": a list of cards with the two master cards; views the
// station's cards, deletes the selected ones from the station (0xC3), or
// previews a card list file before it is restored.

#include "ui/BaseBoxFormUnit.h"
#include "data/DeviceDataUnit.h"
#include "data/MyADODataSetUnit.h"

class QLabel;
class QPushButton;
class QTableView;

namespace kpl27 {

class TAccessControlPage;

class TCardViewForm : public TBaseBoxForm {
    Q_OBJECT
public:
    TCardViewForm(TAccessControlPage *page, QWidget *owner);

    // The cards to show (the caller keeps the list).
    void SetCardList(const TCardList *list);
    const TCardList *CardList() const { return FCardList; }
    // False hides everything that deletes.
    void SetDeleted(bool deleted);
    bool Deleted() const { return FDeleted; }

    void Btn_DeleteClick();
    void Btn_SelAllClick() { SelectAll(true); }
    void Btn_UnSelAllClick() { SelectAll(false); }

    QLabel *Label_MCardAdd = nullptr, *Label_MCardDel = nullptr, *Label_CardCount = nullptr;
    QTableView *Grid_Access = nullptr;
    QPushButton *Btn_Delete = nullptr, *Btn_SelAll = nullptr, *Btn_UnSelAll = nullptr;
    TMyADODataset *Query_Access = nullptr;

private:
    void SelectAll(bool selected);
    TAccessControlPage *FPage;
    TMyADODatasetModel *FModel = nullptr;
    const TCardList *FCardList = nullptr;
    bool FDeleted = true;
};

}  // namespace kpl27
