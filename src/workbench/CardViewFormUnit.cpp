// SPDX-License-Identifier: GPL-3.0-or-later
#include "CardViewFormUnit.h"

#include "KPL27ConfigFrameUnit.h"
#include "AccessControlPage.h"
#include "OperationRunner.h"
#include "operations/AccessOps.h"
#include "data/ShareDataUnit.h"
#include "data/TableDefs.h"
#include "ui/UtilityUnit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace kpl27 {

namespace {
// Logical column indices of the card model; moveSection below changes only the on-screen order, so
// the delegates and setColumnHidden keep using these numbers.
enum { colUserCode = 0, colCardNo = 1, colSelected = 2 };
}

TCardViewForm::TCardViewForm(TAccessControlPage *page, QWidget *owner) : TBaseBoxForm(owner), FPage(page)
{
    setObjectName(QStringLiteral("CardViewForm"));
    setWindowTitle(QStringLiteral("View Card"));
    resize(460, 480);

    // The form owns the in-memory card table; it starts empty and SetCardList fills it.
    Query_Access = new TMyADODataset(QStringLiteral("Query_Access"), this);
    DefineCardView_Access(*Query_Access);
    Query_Access->CreateDataSet();

    auto *layout = new QVBoxLayout(BKPanel);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *masters = new QGridLayout;
    Label_MCardAdd = new QLabel(BKPanel);
    Label_MCardAdd->setObjectName(QStringLiteral("Label_MCardAdd"));
    Label_MCardDel = new QLabel(BKPanel);
    Label_MCardDel->setObjectName(QStringLiteral("Label_MCardDel"));
    auto *lblAdd = new QLabel(QStringLiteral("Master Card (for Add):"), BKPanel);
    lblAdd->setBuddy(Label_MCardAdd);
    auto *lblDel = new QLabel(QStringLiteral("Master Card (for Delete):"), BKPanel);
    lblDel->setBuddy(Label_MCardDel);
    masters->addWidget(lblAdd, 0, 0);
    masters->addWidget(Label_MCardAdd, 0, 1);
    masters->addWidget(lblDel, 1, 0);
    masters->addWidget(Label_MCardDel, 1, 1);
    masters->setColumnStretch(1, 1);
    layout->addLayout(masters);

    Grid_Access = new QTableView(BKPanel);
    Grid_Access->setObjectName(QStringLiteral("Grid_Access"));
    FModel = new TMyADODatasetModel(Query_Access, this);
    // A model error is rethrown inside RunGuarded, so it is reported the same way as an error
    // thrown by a button handler.
    FModel->ErrorHandler = [](std::exception_ptr e) { RunGuarded([e] { std::rethrow_exception(e); }); };
    Grid_Access->setModel(FModel);
    // Only the Selected box changes; card number and user code are read-only.
    Grid_Access->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid_Access->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid_Access->setItemDelegateForColumn(colCardNo, MakeCardColumnDelegate(Grid_Access));
    Grid_Access->setItemDelegateForColumn(colUserCode, MakeCardColumnDelegate(Grid_Access));
    QHeaderView *header = Grid_Access->horizontalHeader();
    header->moveSection(colSelected, 0);  // Selected, Card No., User Code
    // Worked order: logical 0,1,2 is User Code, Card No., Selected; moving Selected to visual 0
    // gives Selected, User Code, Card No.; Card No. now sits at visual 2 and moving it to 1 gives
    // Selected, Card No., User Code.
    header->moveSection(header->visualIndex(colCardNo), 1);
    header->setSectionResizeMode(QHeaderView::Stretch);
    // Every section stretches first; this override then sizes only the Selected column to its
    // check box.
    header->setSectionResizeMode(colSelected, QHeaderView::ResizeToContents);
    Grid_Access->verticalHeader()->setDefaultSectionSize(22);
    layout->addWidget(Grid_Access, 1);

    auto *bottom = new QHBoxLayout;
    auto *lblCount = new QLabel(QStringLiteral("Total Card Count:"), BKPanel);
    Label_CardCount = new QLabel(QStringLiteral("0"), BKPanel);
    Label_CardCount->setObjectName(QStringLiteral("Label_CardCount"));
    lblCount->setBuddy(Label_CardCount);
    bottom->addWidget(lblCount);
    bottom->addWidget(Label_CardCount);
    bottom->addStretch(1);
    layout->addLayout(bottom);

    Btn_SelAll = new QPushButton(QStringLiteral("&Select All"), this);
    Btn_SelAll->setObjectName(QStringLiteral("Btn_SelAll"));
    Btn_UnSelAll = new QPushButton(QStringLiteral("&Unselect All"), this);
    Btn_UnSelAll->setObjectName(QStringLiteral("Btn_UnSelAll"));
    Btn_Delete = new QPushButton(QStringLiteral("&Delete"), this);
    Btn_Delete->setObjectName(QStringLiteral("Btn_Delete"));
    ButtonRow->insertWidget(0, Btn_SelAll);
    ButtonRow->insertWidget(1, Btn_UnSelAll);
    ButtonRow->insertWidget(2, Btn_Delete);
    connect(Btn_SelAll, &QPushButton::clicked, this, [this] { RunGuarded([this] { Btn_SelAllClick(); }); });
    connect(Btn_UnSelAll, &QPushButton::clicked, this, [this] { RunGuarded([this] { Btn_UnSelAllClick(); }); });
    connect(Btn_Delete, &QPushButton::clicked, this, [this] { RunGuarded([this] { Btn_DeleteClick(); }); });
}

void TCardViewForm::SetCardList(const TCardList *list)
{
    FCardList = list;
    // A null list counts as zero, so the label shows 0, no row is added and list is never
    // dereferenced.
    const int count = list ? list->Count() : 0;
    Label_CardCount->setText(QString::number(count));
    const TControlsOff off(*Query_Access);
    for (int i = 0; i < count; ++i) {
        const TCardItem *item = list->Objects(i);
        Query_Access->Insert();
        // An entry without an item object takes its card number from the list's string and leaves
        // the user code empty; every row starts unselected.
        Query_Access->FieldByName(QStringLiteral("CardNo")).SetAsString(item ? item->CardNo : list->Strings(i));
        Query_Access->FieldByName(QStringLiteral("UserCode")).SetAsString(item ? item->UserCode : QString());
        Query_Access->FieldByName(QStringLiteral("Selected")).SetAsBoolean(false);
        Query_Access->Post();
    }
    // Leaves the cursor on the first row after the inserts.
    Query_Access->First();
}

void TCardViewForm::SetDeleted(bool deleted)
{
    // True only records the flag; false hides the three delete-related buttons and the Selected
    // column, and nothing here shows them again.
    FDeleted = deleted;
    if (deleted)
        return;
    Btn_Delete->hide();
    Btn_SelAll->hide();
    Btn_UnSelAll->hide();
    Grid_Access->setColumnHidden(colSelected, true);
}

void TCardViewForm::SelectAll(bool selected)
{
    // The guard's callback returns the cursor to the first row; rows are reached by index, so an
    // empty table runs no loop.
    const TControlsOff off(*Query_Access, [this] { Query_Access->First(); });
    for (int row = 0; row < Query_Access->RecordCount(); ++row) {
        Query_Access->MoveTo(row);
        Query_Access->Edit();
        Query_Access->FieldByName(QStringLiteral("Selected")).SetAsBoolean(selected);
        Query_Access->Post();
    }
}

void TCardViewForm::Btn_DeleteClick()
{
    if (!AskYesNo(Msg(TMsg::DeleteSelectedCardsAsk)))
        return;
    // Brings the table out of any pending edit before the Selected values are read.
    Query_Access->CheckBrowseMode();
    // The selected rows from the last to the first, so each removal leaves
    // the rows still to be removed where they were.
    std::vector<int> rows;
    QStringList cards;
    // Example: five rows with rows 1 and 3 ticked give rows = {3, 1} and cards = {card of 3, card
    // of 1}.
    for (int row = Query_Access->RecordCount() - 1; row >= 0; --row) {
        Query_Access->MoveTo(row);
        if (!Query_Access->FieldByName(QStringLiteral("Selected")).AsBoolean())
            continue;
        rows.push_back(row);
        cards << Query_Access->FieldByName(QStringLiteral("CardNo")).AsString();
    }
    // Without a station nothing is sent and the rows go all the same.
    int deleted = int(cards.size());
    TOpResult result = TOpResult::Success();
    // Only a linked station with at least one selected card is contacted; otherwise result stays
    // Success.
    if (FPage->Frame()->DeviceLinked() && !cards.isEmpty())
        result = RunOperation(
            FPage->Frame(), [&cards, &deleted](TInteraction &ui) { return DeleteUserCards(cards, deleted, ui); },
            TRunStyle::Quiet);
    {
        const TControlsOff off(*Query_Access, [this] {
            if (!Query_Access->IsEmpty())
                Query_Access->First();
        });
        // The cards the station deleted leave the list; a refusal keeps the rest.
        for (int i = 0; i < deleted; ++i) {
            // Only the first deleted entries of rows are removed, which are the highest-numbered
            // selected rows; with deleted = 1 of {3, 1} only row 3 goes.
            Query_Access->MoveTo(rows[size_t(i)]);
            Query_Access->Delete();
        }
    }
    // The rows counted in deleted are removed before this check, so a failed operation still drops
    // them from the grid.
    if (!result.Ok())
        ShowErrorAndAbort(result.Message);
    // Zero removed rows, including the case of no selection, shows the no-card-selected message.
    ShowInfo(Msg(deleted > 0 ? TMsg::SelectedCardsDeleted : TMsg::NoCardSelected));
}

}  // namespace kpl27
