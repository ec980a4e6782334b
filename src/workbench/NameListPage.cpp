// SPDX-License-Identifier: GPL-3.0-or-later
#include "NameListPage.h"

#include "data/NameListText.h"

#include "Artwork.h"
#include "KPL27ConfigFrameUnit.h"
#include "NameListGridModel.h"
#include "PageLook.h"
#include "OperationRunner.h"
#include "Reports.h"
#include "commands/DeviceCmdUnit_NameList.h"
#include "commands/DeviceCmdUnit_Param.h"
#include "operations/DeviceRecord.h"
#include "data/Conversions.h"
#include "data/ListRules.h"
#include "data/ShareDataUnit.h"
#include "data/TableDefs.h"
#include "operations/NameListOps.h"
#include "ui/UtilityUnit.h"

#include <QCheckBox>
#include <QCollator>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <set>

namespace kpl27 {

namespace {
// The Cancel and Manage lists show the small button pictures at half size,
// room kept for three panels so that the lists keep their size.
constexpr QSize ControlIconSize(3 * PanelPictureWidth / 4, 25);

// Gives two digits with a leading zero: 7 becomes "07" and 32 stays "32". The Address field holds
// this form, so any lookup by address has to format the number the same way.
QString AddressText(int address) { return QStringLiteral("%1").arg(address, 2, 10, QLatin1Char('0')); }

QPushButton *Button(const QString &caption, const char *name, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}
}  // namespace

// ---------------------------------------------------------------------------
// The page

TNameListPage::TNameListPage(TDefDeviceWorkFrame *frame) : QWidget(frame), FFrame(frame)
{
    setObjectName(QStringLiteral("Page_NameList"));
    // The dataset's hooks divide the work. A field change keeps BtnPos in step with BtnIndex,
    // BeforePost checks the user's rows, and AfterPost marks the frame's data as changed.
    Query_NameList = new TMyADODataset(QStringLiteral("Query_NameList"), this);
    DefineQuery_NameList(*Query_NameList);
    Query_NameList->OnFieldChange = [this](TField &f) { Query_NameListBtnIndexChange(f); };
    Query_NameList->BeforePost = [this](TMyADODataset &ds) { Query_NameListBeforePost(ds); };
    Query_NameList->AfterPost = [this](TMyADODataset &ds) { Query_NameListAfterPost(ds); };

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);

    Grid_NameList = new QTableView(this);
    Grid_NameList->setObjectName(QStringLiteral("Grid_NameList"));
    auto *source = new TMyADODatasetModel(Query_NameList, this);
    // An error raised by the model while a cell is written is rethrown inside RunGuarded. It is
    // then handled the same way as errors from the button handlers below.
    source->ErrorHandler = [](std::exception_ptr e) { RunGuarded([e] { std::rethrow_exception(e); }); };
    FGridModel = new TNameListGridModel(this, source);
    Grid_NameList->setModel(FGridModel);
    Grid_NameList->setItemDelegate(MakeNameListDelegate(this));
    Grid_NameList->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid_NameList->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid_NameList->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                   | QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    // The icon room takes the DIP picture's width and the small button picture's height.
    Grid_NameList->setIconSize(QSize(DipSmallSize.width(), SmallButtonPictureHeight));
    Grid_NameList->verticalHeader()->hide();
    // Rows as tall as the DIP switches and the button pictures shown need;
    // the names take the room the other columns leave.
    const auto fitRows = [this] {
        const bool buttonPictures = std::any_of(FButtonItems.begin(), FButtonItems.end(),
                                                [](const TButtonItem &item) { return !item.Small.isNull(); });
        // The row height is the larger of the DIP picture and, only when some item has a small
        // picture, the button picture's height.
        FitRowsTo(Grid_NameList, std::max(DipSmallSize.height(), buttonPictures ? SmallButtonPictureHeight : 0));
    };
    fitRows();
    // Row heights are fitted again on every data change, since ItemsChanged may bring pictures in
    // or take them away.
    connect(FGridModel, &QAbstractItemModel::dataChanged, this, fitRows);
    FitColumnsToText(Grid_NameList, colName);
    // A rebuilt table resets the grid's columns: hide the code again.
    const auto layoutColumns = [this] { Grid_NameList->setColumnHidden(colBtnPos, true); };
    layoutColumns();
    connect(FGridModel, &QAbstractItemModel::modelReset, this, layoutColumns);
    layout->addWidget(Grid_NameList, 1);

    // The side column is as wide as its captions need, and keeps that width
    // whatever panels are chosen.
    auto *sideColumn = new QWidget(this);
    sideColumn->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto *side = new QVBoxLayout(sideColumn);
    side->setContentsMargins(0, 0, 0, 0);
    // Rows close together: on a 1366x768 laptop at 125 % the whole column,
    // Print included, stands beside the grid without the page scrolling.
    side->setSpacing(3);
    // BuildPanelConfig has to run before the tooltips and connections below, because it creates
    // Btn_AutoGrid, Btn_ClearNameList, Chk_GMButton, the combos and the spin box they use.
    side->addWidget(BuildPanelConfig());

    auto *transfer = new QGridLayout;
    transfer->setVerticalSpacing(2);
    Btn_DownloadNameList = Button(QStringLiteral("Download NameList"), "Btn_DownloadNameList", this);
    Btn_DownloadMap = Button(QStringLiteral("Download        Button Positions"), "Btn_DownloadMap", this);
    Btn_ExportNameList = Button(QStringLiteral("Export Name List"), "Btn_ExportNameList", this);
    Btn_ImportNameList = Button(QStringLiteral("Import Name List"), "Btn_ImportNameList", this);
    Btn_SortByRoomNo = Button(QStringLiteral("Sort By RoomNo"), "Btn_SortByRoomNo", this);
    Btn_SortByName = Button(QStringLiteral("Sort By Name"), "Btn_SortByName", this);
    Btn_Print = Button(QStringLiteral("Print"), "Btn_Print", this);
    Btn_DownloadNameList->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    Btn_DownloadMap->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    // Both downloads start disabled. In this file, ShowNameList is what enables them.
    Btn_DownloadNameList->setEnabled(false);
    Btn_DownloadMap->setEnabled(false);
    transfer->addWidget(Btn_DownloadNameList, 0, 0, 1, 2);
    transfer->addWidget(Btn_DownloadMap, 1, 0, 1, 2);
    transfer->addWidget(Btn_ExportNameList, 2, 0);
    transfer->addWidget(Btn_ImportNameList, 2, 1);
    transfer->addWidget(Btn_SortByRoomNo, 3, 0);
    transfer->addWidget(Btn_SortByName, 3, 1);
    transfer->addWidget(Btn_Print, 4, 0, 1, 2);
    side->addLayout(transfer);
    side->addStretch(1);
    layout->addWidget(sideColumn);

    Btn_AutoGrid->setToolTip(QStringLiteral(
        "Give the flats from User Code Start on the call buttons of the chosen panels, in order"));
    Btn_ClearNameList->setToolTip(QStringLiteral("Take the call button away from every flat"));
    Btn_ExportNameList->setToolTip(QStringLiteral("Write the room numbers and names to a text file"));
    Btn_ImportNameList->setToolTip(QStringLiteral("Read room numbers and names from a text file, one flat a line"));
    Btn_SortByRoomNo->setToolTip(QStringLiteral("Order the names by room number; the call buttons stay with the flats"));
    Btn_SortByName->setToolTip(QStringLiteral("Order the names alphabetically; the call buttons stay with the flats"));
    Btn_Print->setToolTip(QStringLiteral("Print the configuration sheet of this door station"));
    // A disabled download says why.
    const auto downloadTips = [this] {
        // The first reason that applies is chosen: no buttons on the chosen panels, then no auto
        // positioning yet (empty SavePanelStr), then panels that differ from the ones saved. An
        // enabled button, or one with no reason, gets its ordinary tooltip.
        QString reason;
        if (Panels().TotalButtons() == 0)
            reason = QStringLiteral("Choose the panels fitted to the door station and press Button Auto Position first");
        else if (FFrame->SavePanelStr().isEmpty())
            reason = QStringLiteral("Press Button Auto Position first: the call buttons are not yet given to the flats");
        else if (GetPanelStr() != FFrame->SavePanelStr())
            reason = QStringLiteral("The panels were changed: press Button Auto Position again, or choose the panels "
                                    "the call buttons were given for");
        Btn_DownloadNameList->setToolTip(Btn_DownloadNameList->isEnabled() || reason.isEmpty()
                                             ? QStringLiteral("Send the room numbers and names to the door station")
                                             : reason);
        Btn_DownloadMap->setToolTip(Btn_DownloadMap->isEnabled() || reason.isEmpty()
                                        ? QStringLiteral("Send the panels and the call-button positions to the door station")
                                        : reason);
    };
    // The tooltips are recomputed whenever either button's enabled state changes, and, below,
    // whenever a panel type changes.
    OnEnabledChange(Btn_DownloadNameList, downloadTips);
    OnEnabledChange(Btn_DownloadMap, downloadTips);

    // Each button is paired with its handler. Every click runs inside RunGuarded, so an exception
    // from a handler goes there instead of into the Qt event loop.
    const std::pair<QPushButton *, void (TNameListPage::*)()> clicks[] = {
        {Btn_AutoGrid, &TNameListPage::Btn_AutoGridClick},
        {Btn_ClearNameList, &TNameListPage::Btn_ClearNameListClick},
        {Btn_DownloadNameList, &TNameListPage::Btn_DownloadNameListClick},
        {Btn_DownloadMap, &TNameListPage::Btn_DownloadMapClick},
        {Btn_ExportNameList, &TNameListPage::Btn_ExportNameListClick},
        {Btn_ImportNameList, &TNameListPage::Btn_ImportNameListClick},
        {Btn_SortByRoomNo, &TNameListPage::Btn_SortByRoomNoClick},
        {Btn_SortByName, &TNameListPage::Btn_SortByNameClick},
        {Btn_Print, &TNameListPage::Btn_PrintClick},
    };
    for (const auto &[button, handler] : clicks)
        connect(button, &QPushButton::clicked, this, [this, handler = handler] { RunGuarded([this, handler] { (this->*handler)(); }); });
    connect(Chk_GMButton, &QCheckBox::clicked, this, [this] { RunGuarded([this] { Chk_GMButtonClick(); }); });
    connect(CB_MType, &QComboBox::currentIndexChanged, this, [this] { RunGuarded([this] { CB_MTypePropertiesChange(); }); });
    connect(CB_E1Type, &QComboBox::currentIndexChanged, this, [this] { RunGuarded([this] { CB_E1TypePropertiesChange(); }); });
    connect(CB_E2Type, &QComboBox::currentIndexChanged, this, [this] { RunGuarded([this] { CB_E2TypePropertiesChange(); }); });
    // The frame watches these controls for changes made by the user.
    FFrame->WatchForChanges(Edit_StartUserCode);
    for (QWidget *control : std::initializer_list<QWidget *>{Chk_GMButton, ICB_Cancel, ICB_GM})
        FFrame->WatchForChanges(control);
    for (QComboBox *type : {CB_MType, CB_E1Type, CB_E2Type})
        connect(type, &QComboBox::currentIndexChanged, this, downloadTips);

    // The lists start on S04, S12 and ---, as the form has them.
    CB_MType->setCurrentIndex(MainDefaultIndex);
    CB_E1Type->setCurrentIndex(Ext1DefaultIndex);
    CB_E2Type->setCurrentIndex(ExtNoneIndex);
    CB_MTypePropertiesChange();
    CB_E1TypePropertiesChange();
    CB_E2TypePropertiesChange();
    // Builds the 32 empty rows before the page is first shown.
    ResetNameListTable();
    // The downloads are disabled again after the panel handlers have run, whatever those handlers
    // set.
    Btn_DownloadNameList->setEnabled(false);
    Btn_DownloadMap->setEnabled(false);
}

TNameListPage::~TNameListPage() = default;

QWidget *TNameListPage::BuildPanelConfig()
{
    // The group is created without a parent, and the side column's layout adopts it. Its grid has
    // three panel columns (caption, type list, picture) with the control-button form below them.
    auto *group = new QGroupBox(QStringLiteral("Panel Config"));
    group->setObjectName(QStringLiteral("Group_PanelConfig"));
    auto *grid = new QGridLayout(group);
    grid->setVerticalSpacing(3);
    const QMargins margins = grid->contentsMargins();
    grid->setContentsMargins(margins.left(), 4, margins.right(), 4);

    // picture is an out-parameter: each call stores its new picture label in the given member,
    // such as Map_KPL27_1.
    auto makeType = [&](const char *name, const QStringList &codes, const char *caption, const char *picName, int column,
                        QLabel *&picture) {
        auto *combo = new QComboBox(group);
        combo->setObjectName(QString::fromLatin1(name));
        combo->addItems(codes);
        combo->setMinimumContentsLength(3);
        auto *label = new QLabel(QString::fromUtf8(caption), group);
        label->setBuddy(combo);
        picture = new QLabel(group);
        picture->setObjectName(QString::fromLatin1(picName));
        picture->setFixedSize(PanelPictureWidth, PanelPictureHeight);
        grid->addWidget(label, 0, column, Qt::AlignHCenter);
        grid->addWidget(combo, 1, column);
        grid->addWidget(picture, 2, column, Qt::AlignHCenter);
        return combo;
    };
    CB_MType = makeType("CB_MType", MainPanelCodes(), "&Main Panel", "Map_KPL27_1", 0, Map_KPL27_1);
    CB_E1Type = makeType("CB_E1Type", ExtPanelCodes(), "&Extend Panel 1", "Map_KPL27_2", 1, Map_KPL27_2);
    CB_E2Type = makeType("CB_E2Type", ExtPanelCodes(), "E&xtend Panel 2", "Map_KPL27_3", 2, Map_KPL27_3);

    Chk_GMButton = new QCheckBox(QStringLiteral("Control Button"), group);
    Chk_GMButton->setObjectName(QStringLiteral("Chk_GMButton"));
    ICB_Cancel = new QComboBox(group);
    ICB_Cancel->setObjectName(QStringLiteral("ICB_Cancel"));
    ICB_GM = new QComboBox(group);
    ICB_GM->setObjectName(QStringLiteral("ICB_GM"));
    for (QComboBox *c : {ICB_Cancel, ICB_GM}) {
        // The Cancel and Manage lists start disabled; ShowNameList enables them to follow
        // Chk_GMButton.
        c->setEnabled(false);
        c->setMaxVisibleItems(3);
        // Half-size pictures keep the lists low; their room is kept for
        // three panels and " [BUTTON-32]", so nothing moves when the
        // pictures are built.
        c->setIconSize(ControlIconSize);
        c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        c->setMinimumContentsLength(QStringLiteral(" [BUTTON-32]").size());
    }
    Edit_StartUserCode = new QSpinBox(group);
    Edit_StartUserCode->setObjectName(QStringLiteral("Edit_StartUserCode"));
    // The range matches the 32 user codes of the table.
    Edit_StartUserCode->setRange(1, 32);
    Edit_StartUserCode->setValue(1);
    Btn_AutoGrid = Button(QStringLiteral("Button Auto Position"), "Btn_AutoGrid", group);
    Btn_ClearNameList = Button(QStringLiteral("Clear Call Button"), "Btn_ClearNameList", group);

    auto *form = new QGridLayout;
    form->setVerticalSpacing(2);
    auto *lblCancel = new QLabel(QStringLiteral("C&ancel Button"), group);
    lblCancel->setBuddy(ICB_Cancel);
    auto *lblGM = new QLabel(QStringLiteral("Mana&ge Button"), group);
    lblGM->setBuddy(ICB_GM);
    auto *lblStart = new QLabel(QStringLiteral("&User Code Start"), group);
    lblStart->setBuddy(Edit_StartUserCode);
    form->addWidget(Chk_GMButton, 0, 0, 1, 2);
    form->addWidget(lblCancel, 1, 0);
    form->addWidget(ICB_Cancel, 1, 1);
    form->addWidget(lblGM, 2, 0);
    form->addWidget(ICB_GM, 2, 1);
    form->addWidget(lblStart, 3, 0);
    form->addWidget(Edit_StartUserCode, 3, 1);
    form->addWidget(Btn_AutoGrid, 4, 0);
    form->addWidget(Btn_ClearNameList, 4, 1);
    form->setColumnStretch(1, 1);
    grid->addLayout(form, 3, 0, 1, 3);
    return group;
}

// ---------------------------------------------------------------------------
// The table

bool TNameListPage::LocateAddress(int address)
{
    // Moves the dataset's current record to the row whose Address text matches, and returns false
    // when there is none.
    return Query_NameList->Locate(fAddress, AddressText(address));
}

QList<TNameRow> TNameListPage::NameRows() const
{
    QList<TNameRow> rows;
    const TMyADODataset &q = *Query_NameList;
    // Rows are read in display order, so a sorted grid gives a sorted list. The address text "07"
    // is read back as 7.
    for (int r = 0; r < q.DisplayRowCount(); ++r)
        rows.push_back({q.DisplayValue(r, colAddress).toString().toInt(), q.DisplayValue(r, colRoomNo).toString(),
                        q.DisplayValue(r, colName).toString()});
    return rows;
}

void TNameListPage::SetNames(const QString &roomNo, const QString &name)
{
    // The columns hold 10 and 20 characters; longer texts from a file or the
    // station are cut to them.
    Query_NameList->FieldByName(fRoomNo).SetAsString(roomNo.left(RoomNoSize));
    Query_NameList->FieldByName(fName).SetAsString(name.left(NameSize));
}

void TNameListPage::ResetNameListTable()
{
    // The rebuild writes under TInternalEdit. Query_NameListBeforePost skips its checks while
    // FInternalEdit is set.
    TInternalEdit internal(this);
    TMyADODataset &q = *Query_NameList;
    q.Close();
    q.CreateDataSet();
    // There is one row for each user code from 1 to 32. The DIP value equals the code, there is no
    // call button (index -1, position "-1"), and the texts are empty.
    for (int a = 1; a <= 32; ++a) {
        q.Insert();
        q.FieldByName(fAddress).SetAsString(AddressText(a));
        q.FieldByName(fFDDip).SetAsString(QString::number(a));
        q.FieldByName(fBtnIndex).SetAsInteger(-1);
        // BtnPos is written as "-1" directly, after the BtnIndex change handler has already
        // written its own value.
        q.FieldByName(fBtnPos).SetAsString(QStringLiteral("-1"));
        q.FieldByName(fRoomNo).SetAsString(QString());
        q.FieldByName(fName).SetAsString(QString());
        q.Post();
    }
    // Leaves the first row current.
    q.First();
}

void TNameListPage::ResetPanelConfig()
{
    // Every panel goes back to none, and the second extension panel is disabled. The button
    // counts, pictures and items are cleared, the control lists are refilled from the empty items,
    // and the grid's call-button column and the table are rebuilt.
    CB_MType->setCurrentIndex(MainNoneIndex);
    CB_E1Type->setCurrentIndex(ExtNoneIndex);
    CB_E2Type->setCurrentIndex(ExtNoneIndex);
    CB_E2Type->setEnabled(false);
    FMTypeBtnCount = FE1TypeBtnCount = FE2TypeBtnCount = 0;
    ShowPanelPicture(Map_KPL27_1, MainDevicePicture(MainPanelTypes[MainNoneIndex].Picture));
    ShowPanelPicture(Map_KPL27_2, ExtDevicePicture(ExtPanelTypes[ExtNoneIndex].Picture));
    ShowPanelPicture(Map_KPL27_3, ExtDevicePicture(ExtPanelTypes[ExtNoneIndex].Picture));
    FButtonItems.clear();
    FillButtonCombo(ICB_Cancel);
    FillButtonCombo(ICB_GM);
    // The grid drops the button descriptions and pictures it showed before the table is rebuilt.
    FGridModel->ItemsChanged();
    ResetNameListTable();
}

void TNameListPage::Query_NameListBtnIndexChange(TField &field)
{
    // Only BtnIndex changes are followed. A null index is converted as -1.
    if (field.FieldName() != fBtnIndex)
        return;
    const int n = field.IsNull() ? -1 : field.AsInteger();
    Query_NameList->FieldByName(fBtnPos).SetAsString(QString::number(BtnIndexToPos(n)));
}

void TNameListPage::Query_NameListBeforePost(TMyADODataset &ds)
{
    // Rows the program writes itself are not checked.
    if (FInternalEdit)
        return;
    // The row being posted is checked against the letter rules, with its address text such as "07"
    // read as 7.
    const TListProblems problems = NameRowProblems(
        {ds.FieldByName(fAddress).AsString().toInt(), ds.FieldByName(fRoomNo).AsString(), ds.FieldByName(fName).AsString()},
        NameCheckLetters);
    if (!problems.isEmpty()) {
        // The refused change is taken back, so that no row is left in edit
        // to block every later edit; the warning names the row.
        ds.Cancel();
        ShowErrorAndAbort(problems.first().Describe());
    }
}

void TNameListPage::Quietly(const std::function<void()> &step)
{
    // Runs the step and swallows any exception it throws.
    try {
        step();
    } catch (...) {
    }
}

void TNameListPage::Query_NameListAfterPost(TMyADODataset &)
{
    // Runs after every post, the program's own writes included.
    FFrame->SetDataChangedMark();
}

// ---------------------------------------------------------------------------
// Page <-> record

void TNameListPage::CommitGridEditor()
{
    const QModelIndex current = Grid_NameList->currentIndex();
    // An editor still open on the current cell is committed and closed, so text still being typed
    // reaches the dataset before it is read.
    QWidget *editor = current.isValid() ? Grid_NameList->indexWidget(current) : nullptr;
    if (!editor)
        return;
    QAbstractItemDelegate *delegate = Grid_NameList->itemDelegateForIndex(current);
    emit delegate->commitData(editor);
    emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void TNameListPage::StoreNameList()
{
    // Commits the open editor first, so the last typed text is stored.
    CommitGridEditor();
    TDevice_KPL27 &d = FFrame->Device();
    d.SetNameListModel(GetPanelStr());
    TMyADODataset &q = *Query_NameList;
    // The walk below moves the current record, so the row is remembered and restored afterwards,
    // but only while it is still in range.
    const int row = q.CurrentRow();
    TNameList list;
    for (q.First(); !q.Eof(); q.Next()) {
        auto item = std::make_unique<TNameListMapItem>();
        item->OwnerName = q.FieldByName(fName).AsString();
        item->Address = q.FieldByName(fAddress).AsString().toInt();
        // A null index becomes -1, and a BtnPos that does not parse as a number becomes -1 too.
        item->BtnIndex = q.FieldByName(fBtnIndex).IsNull() ? -1 : q.FieldByName(fBtnIndex).AsInteger();
        item->RoomNo = q.FieldByName(fRoomNo).AsString();
        bool ok = false;
        item->BtnPos = q.FieldByName(fBtnPos).AsString().toInt(&ok);
        if (!ok)
            item->BtnPos = -1;
        // Each item is keyed by its address text, such as "07".
        list.AddObject(q.FieldByName(fAddress).AsString(), std::move(item));
    }
    if (row >= 0 && row < q.RecordCount())
        q.MoveTo(row);
    d.SetNameList(list);
    // The control buttons are stored as positions. An empty selection (a negative value) is stored
    // as -1.
    const int cancel = SelectedValue(ICB_Cancel), gm = SelectedValue(ICB_GM);
    d.SetCancelBtnPos(cancel < 0 ? -1 : BtnIndexToPos(cancel));
    d.SetGMBtnPos(gm < 0 ? -1 : BtnIndexToPos(gm));
}

void TNameListPage::ShowNameList()
{
    const TDevice_KPL27 &d = FFrame->Device();
    // Everything is reset first, so panels, items and rows the record lacks end up empty.
    ResetPanelConfig();
    const QString model = d.NameListModel();
    // The record's model string holds three-letter panel codes at offsets 1, 4 and 7, for the main
    // panel and the two extensions.
    CB_MType->setCurrentIndex(MainTypeIndex(model.mid(1, 3)));
    CB_E1Type->setCurrentIndex(ExtTypeIndex(model.mid(4, 3)));
    CB_E2Type->setCurrentIndex(ExtTypeIndex(model.mid(7, 3)));
    // Called explicitly, because a setCurrentIndex to the index already shown emits no signal.
    CB_MTypePropertiesChange();
    CB_E1TypePropertiesChange();
    CB_E2TypePropertiesChange();
    BuildButtonImages();

    TMyADODataset &q = *Query_NameList;
    {
        TInternalEdit internal(this);
        for (int i = 0; i < d.NameList().Count(); ++i) {
            const TNameListMapItem &e = *d.NameList().Objects(i);
            // Entries with an address above 32, or with no matching row, are skipped.
            if (e.Address > 32 || !LocateAddress(e.Address))
                continue;
            // Rows are written under TInternalEdit, so stored names are not refused by the letter
            // checks. SetNames cuts over-long texts to the column sizes.
            q.Edit();
            SetNames(e.RoomNo, e.OwnerName);
            // Setting BtnIndex recomputes BtnPos through the field-change hook, and the recorded
            // position then overwrites it.
            q.FieldByName(fBtnIndex).SetAsInteger(e.BtnIndex);
            q.FieldByName(fBtnPos).SetAsString(QString::number(e.BtnPos));
            q.Post();
        }
    }

    // The box is checked when either control button has a recorded position.
    Chk_GMButton->setChecked(!(d.CancelBtnPos() < 0 && d.GMBtnPos() < 0));
    ICB_Cancel->setEnabled(Chk_GMButton->isChecked());
    ICB_GM->setEnabled(Chk_GMButton->isChecked());
    const TPanelSet recorded = PanelSetOf(model);
    const int cancel = kpl27::BtnPosToIndex(recorded, d.CancelBtnPos());
    const int gm = kpl27::BtnPosToIndex(recorded, d.GMBtnPos());
    // The lists hold no item for index 0, so a button index n is shown as list item n - 1. An
    // index outside the list leaves nothing selected.
    ICB_Cancel->setCurrentIndex(cancel >= 1 && cancel - 1 < ICB_Cancel->count() ? cancel - 1 : -1);
    ICB_GM->setCurrentIndex(gm >= 1 && gm - 1 < ICB_GM->count() ? gm - 1 : -1);

    RefreshCounts();
    // Both downloads are enabled only when the chosen panels have at least one button.
    const bool buttons = FMTypeBtnCount + FE1TypeBtnCount + FE2TypeBtnCount >= 1;
    Btn_DownloadMap->setEnabled(buttons);
    Btn_DownloadNameList->setEnabled(buttons);
    q.First();
    Grid_NameList->selectRow(0);
}

// ---------------------------------------------------------------------------
// Downloads

void TNameListPage::Btn_DownloadMapClick()
{
    // Does nothing when no station is linked.
    if (!FFrame->DeviceLinked())
        return;
    // The button map is checked before the page is stored into the record and sent.
    CheckButtonMap();
    StoreNameList();
    const TDevice_KPL27 &d = FFrame->Device();
    // The panel model and the map string are taken from the record after StoreNameList has updated
    // it.
    const QByteArray mapType = d.NameListModel().toLatin1(), mapStr = d.GetNameListMapStr();
    RunAndReport(FFrame, [&](TInteraction &) { return DownloadButtonMap(mapType, mapStr); });
}

void TNameListPage::Btn_DownloadNameListClick()
{
    if (!FFrame->DeviceLinked())
        return;
    CheckButtonMap();
    StoreNameList();
    // Characters the station's code page cannot carry go only when the
    // installer says so, and then as the "?" the station shows for them.
    const TListProblems uncarried = NameListProblems(FFrame->Device().NameList(), NameCheckCodePage);
    // Answering No sends nothing.
    if (!uncarried.isEmpty()
        && !AskYesNo(QStringLiteral("These room numbers or names hold characters the door station cannot show:\n\n%1\n\n"
                                    "Send them anyway, with \"?\" in their place?")
                         .arg(DescribeAll(uncarried).join(QLatin1Char('\n')))))
        return;
    // The entries are built from the record that StoreNameList has just filled.
    const std::vector<TNameEntry> entries = NameEntriesOf(FFrame->Device(), true);
    RunAndReport(FFrame, [&](TInteraction &ui) { return DownloadNameList(ui, entries); });
}

// ---------------------------------------------------------------------------
// Upload

void TNameListPage::TakeUploadedNameList(const TStationNameList &station)
{
    TDevice_KPL27 &d = FFrame->Device();
    // The station's list goes into the record first, and ShowNameList then rebuilds the page from
    // that record.
    StoreStationNameList(d, station);
    ShowNameList();
    // The record is marked changed last, after the page has shown it.
    d.SetDataChanged(true);
}

void TNameListPage::Btn_PrintClick()
{
    // The sheet is built from the frame.
    ShowConfigurationSheet(*FFrame);
}

}  // namespace kpl27
