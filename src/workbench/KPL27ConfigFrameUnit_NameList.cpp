/*
 * Runs the Name List page: a 32-row table of flats (user code, room number, name, monitor DIP,
 * call button), shown through a proxy model and a delegate, beside the panel choice that sets how
 * many call buttons exist. Choosing panels rebuilds the button pictures. Auto Position gives
 * consecutive buttons to flats from the start code and records the panel string, which the enabled
 * downloads must match. StoreNameList and ShowNameList copy between the table and the device
 * record, and downloads check for duplicate buttons, store, then send. TInternalEdit marks program
 * writes so that the length check on hand edits stays quiet.
 */
#include "KPL27ConfigFrameUnit_NameList.h"

#include "data/NameListText.h"

#include "Artwork.h"
#include "KPL27ConfigFrameUnit.h"
#include "PageLook.h"
#include "OperationRunner.h"
#include "Reports.h"
#include "commands/DeviceCmdUnit_NameList.h"
#include "commands/DeviceCmdUnit_Param.h"
#include "operations/DeviceRecord.h"
#include "data/Conversions.h"
#include "data/ShareDataUnit.h"
#include "data/TableDefs.h"
#include "operations/NameListOps.h"
#include "shell/UtilityUnit.h"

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
#include <QStringDecoder>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <set>

namespace kpl27 {

namespace {
// Columns of Query_NameList.
enum { colAddress = 0, colRoomNo, colName, colFDDip, colBtnPos, colBtnIndex };
// Widths of the room-number and name fields; SetNames cuts texts to these sizes.
constexpr int RoomNoSize = 10;
constexpr int NameSize = 20;
constexpr int NameEntryBytes = 20;
// Letters a hand edit may give room number and name together. BeforePost refuses more, and the
// editor limits each cell to what the other one leaves.
constexpr int HandEditLetters = 18;
// The Cancel and Manage lists show the small button pictures at half size,
// room kept for three panels so that the lists keep their size.
constexpr QSize ControlIconSize(3 * PanelPictureWidth / 4, 25);

// Field names used to reach the table's columns through FieldByName.
const QString fAddress = QStringLiteral("Address");
const QString fRoomNo = QStringLiteral("RoomNo");
const QString fName = QStringLiteral("Name");
const QString fFDDip = QStringLiteral("FDDip");
const QString fBtnPos = QStringLiteral("BtnPos");
const QString fBtnIndex = QStringLiteral("BtnIndex");

// Clean-up steps that run while an error is already on its way out.
void Quietly(const std::function<void()> &step)
{
    // Any exception of the step is swallowed, because a destructor that throws while another
    // exception is unwinding would end the program.
    try {
        step();
    } catch (...) {
    }
}

// Two-digit, zero-padded code: 7 gives "07" and 12 gives "12". The Address field holds this form,
// so Locate must search with it too.
QString AddressText(int address) { return QStringLiteral("%1").arg(address, 2, 10, QLatin1Char('0')); }

// "Uploading name list %d" with the number in place of %d.
QString WithNumber(const QString &format, int n)
{
    QString s = format;
    // Only the first %d is replaced, and a format without one comes back unchanged; for example
    // "Button %d" with 5 gives "Button 5".
    const int at = s.indexOf(QLatin1String("%d"));
    return at < 0 ? s : s.replace(at, 2, QString::number(n));
}
}  // namespace

// Set while the program itself writes name-list rows: the row check of hand
// edits stays silent. Cleared again also when the writing fails.
class TInternalEdit {
public:
    // The previous value of the flag is saved here and put back in the destructor. Nested guards
    // therefore leave it set until the outermost one ends, and an exception still restores it.
    explicit TInternalEdit(TNameListPage *page) : FPage(page), FOld(page->FInternalEdit) { page->FInternalEdit = true; }
    ~TInternalEdit() { FPage->FInternalEdit = FOld; }

private:
    TNameListPage *FPage;
    bool FOld;
};

// The grid's view of the name-list table: the page's captions, the DIP
// picture of each flat, and the call button as its picture and description.
class TNameListGridModel : public QIdentityProxyModel {
public:
    TNameListGridModel(TNameListPage *page, TMyADODatasetModel *source) : QIdentityProxyModel(page), FPage(page)
    {
        setSourceModel(source);
    }

    // Only the horizontal display captions are replaced. BtnPos has none and falls back to the
    // source header, but that column is hidden anyway.
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
            switch (section) {
            case colAddress: return QStringLiteral("User Code");
            case colRoomNo: return QStringLiteral("Room No.");
            case colName: return QStringLiteral("Name Lable");
            case colFDDip: return QStringLiteral("Monitor Dip");
            case colBtnIndex: return QStringLiteral("Call Button");
            default: break;
            }
        }
        return QIdentityProxyModel::headerData(section, orientation, role);
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        // The DIP number is drawn as a switch picture. Its text is hidden from the cell and shown
        // as the tooltip instead.
        if (index.column() == colFDDip) {
            if (role == Qt::DecorationRole)
                return DipSwitchPicture(QIdentityProxyModel::data(index, Qt::EditRole).toInt(), DipSmallSize,
                                        ScreenPixelRatio());
            if (role == Qt::DisplayRole)
                return {};
            if (role == Qt::ToolTipRole)
                return QIdentityProxyModel::data(index, Qt::DisplayRole);
        }
        if (index.column() == colBtnIndex && (role == Qt::DisplayRole || role == Qt::DecorationRole)) {
            const QVariant v = QIdentityProxyModel::data(index, Qt::EditRole);
            // A null value is looked up as -1, which matches the None item once the pictures are
            // built.
            const TButtonItem *item = ItemOf(v.isValid() ? v.toInt() : -1);
            // With no matching item, for example before BuildButtonImages or for a button beyond
            // the chosen panels, a non-negative number shows as plain text and -1 shows nothing.
            if (!item)
                return role == Qt::DisplayRole && v.isValid() && v.toInt() >= 0 ? QVariant(v.toInt()) : QVariant();
            if (role == Qt::DisplayRole)
                return item->Description;
            return item->Small.isNull() ? QVariant() : QVariant(item->Small);
        }
        return QIdentityProxyModel::data(index, role);
    }

    // Address, DIP and position are fixed per row or derived, so only room number, name and call
    // button can be edited.
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        Qt::ItemFlags f = QIdentityProxyModel::flags(index);
        if (index.column() == colAddress || index.column() == colFDDip || index.column() == colBtnPos)
            f &= ~Qt::ItemIsEditable;
        return f;
    }

    // The button pictures were rebuilt: every call-button cell changes.
    void ItemsChanged()
    {
        // The guard is needed because an empty model has no valid first and last index to signal.
        if (rowCount() > 0)
            emit dataChanged(index(0, colBtnIndex), index(rowCount() - 1, colBtnIndex));
    }

private:
    // Searches the page's items linearly by Value. The pointer returned points into FButtonItems
    // and goes stale when that list is rebuilt, so it is used only within one call.
    const TButtonItem *ItemOf(int value) const
    {
        for (const TButtonItem &item : FPage->ButtonItems())
            if (item.Value == value)
                return &item;
        return nullptr;
    }
    TNameListPage *FPage;
};

namespace {
// Editors of the grid: room number and name limited to their columns, the
// call button chosen from the picture list (three rows in the drop-down).
class TNameListDelegate : public QStyledItemDelegate {
public:
    TNameListDelegate(TNameListPage *page) : QStyledItemDelegate(page), FPage(page) {}

    // The call-button editor lists the items in FButtonItems order, with Value as item data. The
    // icon size grows to the largest picture so that no picture is shrunk.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (index.column() == colBtnIndex) {
            auto *combo = new QComboBox(parent);
            combo->setObjectName(QStringLiteral("Grid_BtnIndexEditor"));
            QSize iconSize(PanelPictureWidth, PanelPictureHeight);
            for (const TButtonItem &item : FPage->ButtonItems()) {
                combo->addItem(item.Large.isNull() ? QIcon() : QIcon(item.Large), item.Description, item.Value);
                if (!item.Large.isNull())
                    iconSize = iconSize.expandedTo(item.Large.deviceIndependentSize().toSize());
            }
            combo->setIconSize(iconSize);
            combo->setMaxVisibleItems(3);
            // Choosing an item commits and closes the editor at once, so one click sets the cell.
            // commitData and closeEditor are signals of the delegate, which needs the const_cast
            // in this const method.
            connect(combo, &QComboBox::activated, this, [this, combo] {
                auto *self = const_cast<TNameListDelegate *>(this);
                emit self->commitData(combo);
                emit self->closeEditor(combo);
            });
            return combo;
        }
        QWidget *w = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto *edit = qobject_cast<QLineEdit *>(w)) {
            // Room number and name share 18 letters: the editor takes no
            // more than the other cell of the row leaves (and no more than
            // its column holds), and says how many that is.
            const int column = index.column() == colRoomNo ? colRoomNo : colName;
            const int size = column == colRoomNo ? RoomNoSize : NameSize;
            const int other = index.sibling(index.row(), column == colRoomNo ? colName : colRoomNo)
                                  .data(Qt::EditRole).toString().size();
            // Example: the name has 15 letters and the room number 5. The room-number editor then
            // allows max(5, clamp(3, 0, 10)) = 5 letters; with an empty name it allows min(18, 10)
            // = 10.
            const int current = index.data(Qt::EditRole).toString().size();
            // A longer text the program itself wrote is not cut by opening the editor.
            edit->setMaxLength(std::max(current, std::clamp(HandEditLetters - other, 0, size)));
            // Counts down from the typed text as the user types; the number shown never drops
            // below zero.
            const auto showLeft = [edit, other] {
                const int left = HandEditLetters - other - int(edit->text().size());
                edit->setToolTip(QStringLiteral("%1 of 18 letters left for room number and name").arg(std::max(0, left)));
            };
            connect(edit, &QLineEdit::textChanged, edit, showLeft);
            showLeft();
        }
        return w;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        if (auto *combo = qobject_cast<QComboBox *>(editor); combo && index.column() == colBtnIndex) {
            const QVariant v = index.data(Qt::EditRole);
            // findData with -1 picks the None item. A value with no item gives index -1, which
            // leaves nothing selected.
            combo->setCurrentIndex(combo->findData(v.isValid() ? v.toInt() : -1));
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }

    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        if (auto *combo = qobject_cast<QComboBox *>(editor); combo && index.column() == colBtnIndex) {
            // With nothing selected the cell keeps its old value rather than being written.
            if (combo->currentIndex() >= 0)
                model->setData(index, combo->currentData(), Qt::EditRole);
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }

private:
    TNameListPage *FPage;
};

// Makes a push button with a caption that carries the given object name.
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
    Query_NameList = new TMyADODataset(QStringLiteral("Query_NameList"), this);
    DefineQuery_NameList(*Query_NameList);
    // The dataset's hooks work as follows: a BtnIndex change recomputes BtnPos, BeforePost checks
    // the length of hand edits, and AfterPost marks the document changed.
    Query_NameList->OnFieldChange = [this](TField &f) { Query_NameListBtnIndexChange(f); };
    Query_NameList->BeforePost = [this](TMyADODataset &ds) { Query_NameListBeforePost(ds); };
    Query_NameList->AfterPost = [this](TMyADODataset &ds) { Query_NameListAfterPost(ds); };

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);

    Grid_NameList = new QTableView(this);
    Grid_NameList->setObjectName(QStringLiteral("Grid_NameList"));
    auto *source = new TMyADODatasetModel(Query_NameList, this);
    // Errors thrown while the grid writes a cell are rethrown inside RunGuarded, the same wrapper
    // the button handlers below use.
    source->ErrorHandler = [](std::exception_ptr e) { RunGuarded([e] { std::rethrow_exception(e); }); };
    FGridModel = new TNameListGridModel(this, source);
    Grid_NameList->setModel(FGridModel);
    Grid_NameList->setItemDelegate(new TNameListDelegate(this));
    Grid_NameList->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid_NameList->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid_NameList->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                   | QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    Grid_NameList->setIconSize(QSize(DipSmallSize.width(), SmallButtonPictureHeight));
    Grid_NameList->verticalHeader()->hide();
    // Rows as tall as the DIP switches and the button pictures shown need;
    // the names take the room the other columns leave.
    const auto fitRows = [this] {
        const bool buttonPictures = std::any_of(FButtonItems.begin(), FButtonItems.end(),
                                                [](const TButtonItem &item) { return !item.Small.isNull(); });
        FitRowsTo(Grid_NameList, std::max(DipSmallSize.height(), buttonPictures ? SmallButtonPictureHeight : 0));
    };
    fitRows();
    // Row heights are fitted again on every data change, since a call-button picture may appear or
    // go away.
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
    // The downloads start disabled; UpdateDownloadButtons, Auto Position and ShowNameList are what
    // enable them.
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

    // Btn_AutoGrid and Btn_ClearNameList exist only after BuildPanelConfig above has run, so their
    // tooltips must be set after it.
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
        QString reason;
        // The reasons are checked in order of the first missing step: no buttons, no assignment
        // yet, an assignment made for other panels. When none applies, the normal text shows even
        // on a disabled button.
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
    // The tips are recomputed whenever either button is enabled or disabled, and also on each
    // panel change below.
    OnEnabledChange(Btn_DownloadNameList, downloadTips);
    OnEnabledChange(Btn_DownloadMap, downloadTips);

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
    // Every click handler runs inside RunGuarded, as do the check box and panel-list handlers that
    // follow.
    for (const auto &[button, handler] : clicks)
        connect(button, &QPushButton::clicked, this, [this, handler = handler] { RunGuarded([this, handler] { (this->*handler)(); }); });
    connect(Chk_GMButton, &QCheckBox::clicked, this, [this] { RunGuarded([this] { Chk_GMButtonClick(); }); });
    connect(CB_MType, &QComboBox::currentIndexChanged, this, [this] { RunGuarded([this] { CB_MTypePropertiesChange(); }); });
    connect(CB_E1Type, &QComboBox::currentIndexChanged, this, [this] { RunGuarded([this] { CB_E1TypePropertiesChange(); }); });
    connect(CB_E2Type, &QComboBox::currentIndexChanged, this, [this] { RunGuarded([this] { CB_E2TypePropertiesChange(); }); });
    FFrame->WatchForChanges(Edit_StartUserCode);
    for (QWidget *control : std::initializer_list<QWidget *>{Chk_GMButton, ICB_Cancel, ICB_GM})
        FFrame->WatchForChanges(control);
    for (QComboBox *type : {CB_MType, CB_E1Type, CB_E2Type})
        connect(type, &QComboBox::currentIndexChanged, this, downloadTips);

    // The lists start on S04, S12 and ---, as the form has them.
    CB_MType->setCurrentIndex(MainDefaultIndex);
    CB_E1Type->setCurrentIndex(Ext1DefaultIndex);
    CB_E2Type->setCurrentIndex(ExtNoneIndex);
    // The handlers are also called directly, because setCurrentIndex emits no signal when the
    // index is already the current one, and the counts and pictures would then stay unset.
    CB_MTypePropertiesChange();
    CB_E1TypePropertiesChange();
    CB_E2TypePropertiesChange();
    // Builds the 32 empty rows.
    ResetNameListTable();
    // Disabled again at the end, because the panel handlers above call UpdateDownloadButtons,
    // which enables the downloads when the panel string equals the frame's saved one.
    Btn_DownloadNameList->setEnabled(false);
    Btn_DownloadMap->setEnabled(false);
}

TNameListPage::~TNameListPage() = default;

// Lays out three columns of caption, code list and picture, with the control-button and start-code
// rows beneath them. The group has no parent here; adding it to the side layout gives it one.
QWidget *TNameListPage::BuildPanelConfig()
{
    auto *group = new QGroupBox(QStringLiteral("Panel Config"));
    group->setObjectName(QStringLiteral("Group_PanelConfig"));
    auto *grid = new QGridLayout(group);
    grid->setVerticalSpacing(3);
    const QMargins margins = grid->contentsMargins();
    grid->setContentsMargins(margins.left(), 4, margins.right(), 4);

    // The picture label is handed back through the reference, so the page's Map_KPL27_ members
    // point at these labels.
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
        // The control lists start disabled; Chk_GMButton, Auto Position and ShowNameList turn them
        // on.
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
    // User codes run from 1 to 32, the number of rows in the table.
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
// Panels and buttons

TPanelSet TNameListPage::Panels() const
{
    // Built afresh from the three lists' texts on each call, so it always follows what is shown.
    return PanelSet(CB_MType->currentText(), CB_E1Type->currentText(), CB_E2Type->currentText());
}

QString TNameListPage::GetPanelStr() const
{
    // The kpl27:: qualifier reaches the free function of the same name rather than this member.
    return kpl27::GetPanelStr(CB_MType->currentText(), CB_E1Type->currentText(), CB_E2Type->currentText());
}

// Both conversions use the panels chosen now. ShowNameList instead converts control positions with
// the panels that were recorded.
int TNameListPage::BtnIndexToPos(int n) const { return kpl27::BtnIndexToPos(Panels(), n); }
int TNameListPage::BtnPosToIndex(int p) const { return kpl27::BtnPosToIndex(Panels(), p); }

// Reloads the three button counts from the chosen panels. Callers use it before reading the
// counts, so the counts follow the lists even when no change handler has run.
void TNameListPage::RefreshCounts()
{
    const TPanelSet p = Panels();
    FMTypeBtnCount = p.Main.Buttons;
    FE1TypeBtnCount = p.Ext1.Buttons;
    FE2TypeBtnCount = p.Ext2.Buttons;
}

void TNameListPage::ShowPanelPicture(QLabel *label, const QPixmap &picture)
{
    QPixmap pm = picture;
    // White becomes transparent so the panel picture sits on the page background.
    pm.setMask(pm.createMaskFromColor(Qt::white));
    label->setPixmap(pm);
}

void TNameListPage::CB_MTypePropertiesChange()
{
    // An index of -1 (an empty selection) falls back to None first. A negative index cast to
    // size_t would be far outside MainPanelTypes, whose order must match the list items.
    if (CB_MType->currentIndex() < 0)
        CB_MType->setCurrentIndex(MainNoneIndex);
    const TPanelType &t = MainPanelTypes[size_t(CB_MType->currentIndex())];
    FMTypeBtnCount = t.Buttons;
    ShowPanelPicture(Map_KPL27_1, MainDevicePicture(t.Picture));
    UpdateDownloadButtons();
    FFrame->SetDataChangedMark();
}

void TNameListPage::CB_E1TypePropertiesChange()
{
    if (CB_E1Type->currentIndex() < 0)
        CB_E1Type->setCurrentIndex(ExtNoneIndex);
    const TPanelType &t = ExtPanelTypes[size_t(CB_E1Type->currentIndex())];
    FE1TypeBtnCount = t.Buttons;
    ShowPanelPicture(Map_KPL27_2, ExtDevicePicture(t.Picture));
    // Extension panel 2 is only fitted after extension panel 1.
    if (CB_E1Type->currentIndex() == ExtNoneIndex) {
        CB_E2Type->setCurrentIndex(ExtNoneIndex);
        // Setting panel 2 to None fires its own handler when the index changes, which updates its
        // count and picture.
        CB_E2Type->setEnabled(false);
    } else {
        CB_E2Type->setEnabled(true);
    }
    UpdateDownloadButtons();
    FFrame->SetDataChangedMark();
}

void TNameListPage::CB_E2TypePropertiesChange()
{
    if (CB_E2Type->currentIndex() < 0)
        CB_E2Type->setCurrentIndex(ExtNoneIndex);
    const TPanelType &t = ExtPanelTypes[size_t(CB_E2Type->currentIndex())];
    FE2TypeBtnCount = t.Buttons;
    ShowPanelPicture(Map_KPL27_3, ExtDevicePicture(t.Picture));
    UpdateDownloadButtons();
    FFrame->SetDataChangedMark();
}

void TNameListPage::UpdateDownloadButtons()
{
    // The downloads wait for a button assignment made for the panels shown.
    const bool same = GetPanelStr() == FFrame->SavePanelStr();
    Btn_DownloadMap->setEnabled(same);
    Btn_DownloadNameList->setEnabled(same);
    Btn_AutoGrid->setEnabled(true);
}

// Makes one item per button of the chosen panels, with values 1 to count, then a None item with
// value -1. It then refills both control lists and the grid's button cells. Panels with 4, 12 and
// 0 buttons give values 1..16 and then -1.
void TNameListPage::BuildButtonImages()
{
    const TPanelSet panels = Panels();
    // Drawn for the screen's pixel ratio, so the marks stay crisp when scaled.
    const qreal dpr = ScreenPixelRatio();
    const QPixmap picture = PanelsPicture(panels, dpr);
    const QSize small = SmallButtonPictureSize(panels);
    FButtonItems.clear();
    const int count = FMTypeBtnCount + FE1TypeBtnCount + FE2TypeBtnCount;
    for (int i = 0; i < count; ++i) {
        TButtonItem item;
        item.Value = i + 1;
        item.Description = QLatin1Char(' ') + WithNumber(Msg(TMsg::ButtonLabel), i + 1);
        item.Large = DrawButtonImage(picture, panels, i);
        // The small picture is scaled to device pixels and then tagged with the ratio so it draws
        // at its logical size; 30x20 at ratio 1.5 gives 45x30 pixels.
        item.Small = item.Large.scaled(small * dpr, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        item.Small.setDevicePixelRatio(dpr);
        // White is see-through in both lists.
        item.Large.setMask(item.Large.createMaskFromColor(Qt::white));
        item.Small.setMask(item.Small.createMaskFromColor(Qt::white));
        FButtonItems.push_back(std::move(item));
    }
    TButtonItem none;
    none.Value = -1;
    none.Description = QLatin1Char(' ') + Msg(TMsg::None);
    FButtonItems.push_back(none);
    FillButtonCombo(ICB_Cancel);
    FillButtonCombo(ICB_GM);
    FGridModel->ItemsChanged();
}

void TNameListPage::FillButtonCombo(QComboBox *combo)
{
    // Signals are blocked so that refilling does not count as a user choice. The list ends with
    // nothing selected, which SelectedValue reads as -1.
    const QSignalBlocker block(combo);
    combo->clear();
    for (const TButtonItem &item : FButtonItems)
        combo->addItem(item.Small.isNull() ? QIcon() : QIcon(item.Small), item.Description, item.Value);
    combo->setCurrentIndex(-1);
}

int TNameListPage::SelectedValue(const QComboBox *combo) const
{
    // Returns -1 when nothing is selected. The None item also gives -1, so both mean no control
    // button.
    return combo->currentIndex() < 0 ? -1 : combo->currentData().toInt();
}

// ---------------------------------------------------------------------------
// The table

bool TNameListPage::LocateAddress(int address)
{
    // Searches by the two-digit text of the address. The result is false when no row has that
    // code, for example for any address above 32.
    return Query_NameList->Locate(fAddress, AddressText(address));
}

void TNameListPage::SetNames(const QString &roomNo, const QString &name)
{
    // The columns hold 10 and 20 characters; longer texts from a file or the
    // station are cut to them.
    Query_NameList->FieldByName(fRoomNo).SetAsString(roomNo.left(RoomNoSize));
    Query_NameList->FieldByName(fName).SetAsString(name.left(NameSize));
}

// Recreates the table as 32 rows whose user code and DIP both equal the row number, with no button
// and empty names. The guard keeps BeforePost quiet, and the cursor ends on the first row.
void TNameListPage::ResetNameListTable()
{
    TInternalEdit internal(this);
    TMyADODataset &q = *Query_NameList;
    q.Close();
    q.CreateDataSet();
    for (int a = 1; a <= 32; ++a) {
        q.Insert();
        q.FieldByName(fAddress).SetAsString(AddressText(a));
        q.FieldByName(fFDDip).SetAsString(QString::number(a));
        q.FieldByName(fBtnIndex).SetAsInteger(-1);
        // Set after BtnIndex, whose change hook has already written a position derived from -1;
        // this line makes it "-1" whatever that conversion gave.
        q.FieldByName(fBtnPos).SetAsString(QStringLiteral("-1"));
        q.FieldByName(fRoomNo).SetAsString(QString());
        q.FieldByName(fName).SetAsString(QString());
        q.Post();
    }
    q.First();
}

// Returns to no panels, no button items, empty control lists and a fresh table. The counts and
// pictures are set directly as well, so they are right even when an index was already None and no
// change signal fires.
void TNameListPage::ResetPanelConfig()
{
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
    FGridModel->ItemsChanged();
    ResetNameListTable();
}

void TNameListPage::Query_NameListBtnIndexChange(TField &field)
{
    // Keeps BtnPos in step with every BtnIndex change, whether from a hand edit or a program
    // write; a null index counts as -1.
    if (field.FieldName() != fBtnIndex)
        return;
    const int n = field.IsNull() ? -1 : field.AsInteger();
    Query_NameList->FieldByName(fBtnPos).SetAsString(QString::number(BtnIndexToPos(n)));
}

void TNameListPage::Query_NameListBeforePost(TMyADODataset &ds)
{
    // Rows written by the program under TInternalEdit skip the length check.
    if (FInternalEdit)
        return;
    // Two brackets go round the room number on the station: 18 letters
    // leave the entry within its 20 bytes.
    const int letters = ds.FieldByName(fRoomNo).AsString().size() + ds.FieldByName(fName).AsString().size();
    // Example: room number "A-101" (5 letters) and a 14-letter name make 19 letters, one over 18,
    // so the post is refused.
    if (letters > HandEditLetters) {
        // The refused change is taken back, so that no row is left in edit
        // to block every later edit; the warning names the row.
        const QString address = ds.FieldByName(fAddress).AsString();
        ds.Cancel();
        ShowErrorAndAbort(QStringLiteral("%1 (User Code %2)").arg(Msg(TMsg::RoomNoNameTooLong), address));
    }
}

void TNameListPage::Query_NameListAfterPost(TMyADODataset &)
{
    // Each post marks the document changed, program writes included, because this hook is not
    // guarded by TInternalEdit.
    FFrame->SetDataChangedMark();
}

// ---------------------------------------------------------------------------
// Auto position, clearing, control buttons

void TNameListPage::Btn_AutoGridClick()
{
    RefreshCounts();
    const int total = FMTypeBtnCount + FE1TypeBtnCount + FE2TypeBtnCount;
    // More than 32 buttons cannot each get one of the 32 user codes.
    if (total > 32)
        ShowErrorAndAbort(Msg(TMsg::OutOfSystemRange));
    int start = Edit_StartUserCode->value();
    // A run from the start code that would pass 32 is moved back so it ends at 32. With 20 buttons
    // and start 20, 20 + 20 - 1 = 39 > 32, so start becomes 13 and the codes run 13..32.
    if (FMTypeBtnCount + start + FE1TypeBtnCount + FE2TypeBtnCount - 1 > 32) {
        start = 33 - total;
        Edit_StartUserCode->setValue(start);
    }
    const bool control = Chk_GMButton->isChecked();
    ICB_Cancel->setEnabled(control);
    ICB_GM->setEnabled(control);
    ICB_Cancel->setCurrentIndex(-1);
    ICB_GM->setCurrentIndex(-1);
    BuildButtonImages();

    // With control buttons on, buttons 1 and 2 are kept for Cancel and Manage, so the flats get
    // buttons from 3 upward.
    const int g = control ? 2 : 0;
    Query_NameList->CheckBrowseMode();
    {
        TInternalEdit internal(this);
        // Whatever happens in the loop, the cursor ends on the start row, so the selection below
        // shows the first assigned flat.
        struct TGoToStart {
            TNameListPage *page;
            int start;
            ~TGoToStart()
            {
                Quietly([this] { page->LocateAddress(start); });
            }
        } goToStart{this, start};
        TMyADODataset &q = *Query_NameList;
        for (int a = 1; a <= 32; ++a) {
            int index = -1;
            // Example: start 5, 10 buttons, control on. Codes 5..12 get buttons 3..10, and every
            // other code gets -1.
            if (a >= start && a <= start + total - g - 1)
                index = g + a - start + 1;
            if (!LocateAddress(a))
                continue;
            q.Edit();
            q.FieldByName(fBtnIndex).SetAsInteger(index);
            q.FieldByName(fBtnPos).SetAsString(QString::number(BtnIndexToPos(index)));
            q.Post();
        }
    }
    Grid_NameList->selectRow(Query_NameList->CurrentRow());

    if (control) {
        // Items 0 and 1 hold buttons 1 and 2, the two kept for the control buttons above.
        ICB_Cancel->setCurrentIndex(0);
        ICB_GM->setCurrentIndex(1);
    }
    Btn_DownloadMap->setEnabled(true);
    Btn_DownloadNameList->setEnabled(true);
    // Recording the panel string is what later lets UpdateDownloadButtons enable the downloads for
    // these same panels.
    FFrame->SetSavePanelStr(GetPanelStr());
    FFrame->SetDataChangedMark();
}

void TNameListPage::Btn_ClearNameListClick()
{
    // Every row gets no button, while names, panels and the control lists stay as they are. Any
    // edit in progress is ended before the loop edits rows.
    Query_NameList->CheckBrowseMode();
    {
        TInternalEdit internal(this);
        TMyADODataset &q = *Query_NameList;
        for (q.First(); !q.Eof(); q.Next()) {
            q.Edit();
            q.FieldByName(fBtnIndex).SetAsInteger(-1);
            q.FieldByName(fBtnPos).SetAsString(QStringLiteral("-1"));
            q.Post();
        }
        q.First();
    }
    Grid_NameList->selectRow(0);
}

void TNameListPage::Chk_GMButtonClick()
{
    // Turning control buttons off also clears both choices, so StoreNameList then records no
    // control positions.
    const bool on = Chk_GMButton->isChecked();
    ICB_Cancel->setEnabled(on);
    ICB_GM->setEnabled(on);
    if (!on) {
        ICB_Cancel->setCurrentIndex(-1);
        ICB_GM->setCurrentIndex(-1);
    }
}

void TNameListPage::CheckButtonMap()
{
    CommitGridEditor();  // the check sees what is typed
    RefreshCounts();
    if (FMTypeBtnCount == 0 && FE1TypeBtnCount == 0 && FE2TypeBtnCount == 0)
        ShowErrorAndAbort(Msg(TMsg::PanelPresetNeeded));
    TMyADODataset &q = *Query_NameList;
    // The cursor goes back to the first row even when a duplicate aborts the scan.
    struct TBackToFirst {
        TMyADODataset &q;
        ~TBackToFirst()
        {
            Quietly([this] { q.First(); });
        }
    } backToFirst{q};
    std::set<int> used;
    auto take = [&](int button) {
        // The insert reports false for a value already present, for example two flats that are
        // both on button 4.
        if (!used.insert(button).second)
            ShowErrorAndAbort(Msg(TMsg::ButtonPosDuplicate));
    };
    for (q.First(); !q.Eof(); q.Next()) {
        const int button = q.FieldByName(fBtnIndex).AsInteger();
        if (button >= 0)
            take(button);
    }
    // The control buttons count too, the value of " None" included.
    if (Chk_GMButton->isChecked()) {
        for (const QComboBox *c : {ICB_Cancel, ICB_GM})
            if (c->currentIndex() >= 0)
                take(SelectedValue(c));
    }
}

// ---------------------------------------------------------------------------
// Page <-> record

void TNameListPage::CommitGridEditor()
{
    const QModelIndex current = Grid_NameList->currentIndex();
    // An open cell editor is returned as the index widget. Committing through the delegate writes
    // the typed text and then closes the editor.
    QWidget *editor = current.isValid() ? Grid_NameList->indexWidget(current) : nullptr;
    if (!editor)
        return;
    QAbstractItemDelegate *delegate = Grid_NameList->itemDelegateForIndex(current);
    emit delegate->commitData(editor);
    emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void TNameListPage::StoreNameList()
{
    CommitGridEditor();
    TDevice_KPL27 &d = FFrame->Device();
    d.SetNameListModel(GetPanelStr());
    TMyADODataset &q = *Query_NameList;
    // The current row is remembered and restored after the scan, so storing does not move the
    // user's place.
    const int row = q.CurrentRow();
    TNameList list;
    for (q.First(); !q.Eof(); q.Next()) {
        auto item = std::make_unique<TNameListMapItem>();
        item->OwnerName = q.FieldByName(fName).AsString();
        item->Address = q.FieldByName(fAddress).AsString().toInt();
        item->BtnIndex = q.FieldByName(fBtnIndex).IsNull() ? -1 : q.FieldByName(fBtnIndex).AsInteger();
        item->RoomNo = q.FieldByName(fRoomNo).AsString();
        bool ok = false;
        item->BtnPos = q.FieldByName(fBtnPos).AsString().toInt(&ok);
        // A position text that is not a number is stored as -1.
        if (!ok)
            item->BtnPos = -1;
        list.AddObject(q.FieldByName(fAddress).AsString(), std::move(item));
    }
    if (row >= 0 && row < q.RecordCount())
        q.MoveTo(row);
    d.SetNameList(list);
    const int cancel = SelectedValue(ICB_Cancel), gm = SelectedValue(ICB_GM);
    // Control buttons are stored as positions; a None or empty choice is stored as -1.
    d.SetCancelBtnPos(cancel < 0 ? -1 : BtnIndexToPos(cancel));
    d.SetGMBtnPos(gm < 0 ? -1 : BtnIndexToPos(gm));
}

void TNameListPage::ShowNameList()
{
    const TDevice_KPL27 &d = FFrame->Device();
    ResetPanelConfig();
    const QString model = d.NameListModel();
    // The model string is read as three 3-letter codes at offsets 1, 4 and 7.
    CB_MType->setCurrentIndex(MainTypeIndex(model.mid(1, 3)));
    CB_E1Type->setCurrentIndex(ExtTypeIndex(model.mid(4, 3)));
    CB_E2Type->setCurrentIndex(ExtTypeIndex(model.mid(7, 3)));
    // The handlers are also called directly, since an unchanged index emits no signal.
    CB_MTypePropertiesChange();
    CB_E1TypePropertiesChange();
    CB_E2TypePropertiesChange();
    BuildButtonImages();

    TMyADODataset &q = *Query_NameList;
    {
        TInternalEdit internal(this);
        for (int i = 0; i < d.NameList().Count(); ++i) {
            const TNameListMapItem &e = *d.NameList().Objects(i);
            // Entries above 32, or with no matching row, are skipped.
            if (e.Address > 32 || !LocateAddress(e.Address))
                continue;
            q.Edit();
            SetNames(e.RoomNo, e.OwnerName);
            q.FieldByName(fBtnIndex).SetAsInteger(e.BtnIndex);
            q.FieldByName(fBtnPos).SetAsString(QString::number(e.BtnPos));
            q.Post();
        }
    }

    // The control check is on unless both stored positions are negative.
    Chk_GMButton->setChecked(!(d.CancelBtnPos() < 0 && d.GMBtnPos() < 0));
    ICB_Cancel->setEnabled(Chk_GMButton->isChecked());
    ICB_GM->setEnabled(Chk_GMButton->isChecked());
    const TPanelSet recorded = PanelSetOf(model);
    // Positions convert back with the recorded panels. Button n is list item n-1, because the
    // items start at value 1, and an index outside the list leaves nothing selected.
    const int cancel = kpl27::BtnPosToIndex(recorded, d.CancelBtnPos());
    const int gm = kpl27::BtnPosToIndex(recorded, d.GMBtnPos());
    ICB_Cancel->setCurrentIndex(cancel >= 1 && cancel - 1 < ICB_Cancel->count() ? cancel - 1 : -1);
    ICB_GM->setCurrentIndex(gm >= 1 && gm - 1 < ICB_GM->count() ? gm - 1 : -1);

    RefreshCounts();
    // Here the downloads are enabled whenever the chosen panels have any button at all.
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
    // Without a linked station the click does nothing.
    if (!FFrame->DeviceLinked())
        return;
    // The order matters: the check aborts before anything is stored, and storing makes the record
    // match the page before its map string is built.
    CheckButtonMap();
    StoreNameList();
    const TDevice_KPL27 &d = FFrame->Device();
    const QByteArray mapType = d.NameListModel().toLatin1(), mapStr = d.GetNameListMapStr();
    RunAndReport(FFrame, [&](TInteraction &) { return DownloadButtonMap(mapType, mapStr); });
}

void TNameListPage::Btn_DownloadNameListClick()
{
    if (!FFrame->DeviceLinked())
        return;
    CheckButtonMap();
    StoreNameList();
    const std::vector<TNameEntry> entries = NameEntriesOf(FFrame->Device());
    RunAndReport(FFrame, [&](TInteraction &ui) { return DownloadNameList(ui, entries); });
}

// ---------------------------------------------------------------------------
// Upload

void TNameListPage::TakeUploadedNameList(const TStationNameList &station)
{
    // Stores the station's list in the record and redraws the page from it. The record is then
    // marked changed, because it now differs from its file.
    TDevice_KPL27 &d = FFrame->Device();
    StoreStationNameList(d, station);
    ShowNameList();
    d.SetDataChanged(true);
}

// ---------------------------------------------------------------------------
// Text file and sorting

void TNameListPage::WriteNameListText(const QString &fileName)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // export leaves any existing file as it was.
    QSaveFile file(fileName);
    Query_NameList->CheckBrowseMode();
    if (!file.open(QIODevice::WriteOnly))
        ShowErrorAndAbort(file.errorString());
    {
        TInternalEdit internal(this);
        TMyADODataset &q = *Query_NameList;
        for (q.First(); !q.Eof(); q.Next()) {
            // Writes one line per row as room number, a space, then the name, ending in CRLF, so
            // the lines follow user-code order.
            const QString line = q.FieldByName(fRoomNo).AsString() + QLatin1Char(' ') + q.FieldByName(fName).AsString();
            file.write(UnicodeToAnsi(line) + "\r\n");
        }
        q.First();
    }
    if (!file.commit())
        ShowErrorAndAbort(file.errorString());
}

void TNameListPage::ReadNameListText(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        ShowErrorAndAbort(file.errorString());
    const QList<TNameListLine> lines = ParseNameListText(file.readAll());

    Query_NameList->CheckBrowseMode();
    TInternalEdit internal(this);
    struct TBackToFirst {
        TMyADODataset &q;
        ~TBackToFirst()
        {
            Quietly([this] { q.First(); });
        }
    } backToFirst{*Query_NameList};
    for (int i = 0; i < lines.size(); ++i) {
        if (!LocateAddress(i + 1))
            continue;
        Query_NameList->Edit();
        SetNames(lines.at(i).RoomNo, lines.at(i).Name);
        Query_NameList->Post();
    }
}

void TNameListPage::SortNameList(const QString &keyField)
{
    TMyADODataset &q = *Query_NameList;
    q.CheckBrowseMode();
    TInternalEdit internal(this);
    // Grid updates are held off while the cursor moves. TRestore turns them back on even when an
    // error leaves early.
    q.DisableControls();
    struct TRestore {
        TMyADODataset &q;
        ~TRestore()
        {
            Quietly([this] { q.First(); });
            q.EnableControls();
        }
    } restore{q};

    struct TMark {
        int Row;
        QString Key;
    };
    std::vector<TMark> keyed;
    std::vector<int> order;
    for (int r = 0; r < q.RecordCount(); ++r) {
        q.MoveTo(r);
        const QString key = q.FieldByName(keyField).AsString();
        if (!key.isEmpty())
            keyed.push_back({r, key});
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [&](const TMark &a, const TMark &b) { return collator.compare(a.Key, b.Key) < 0; });
    for (const TMark &m : keyed)
        order.push_back(m.Row);
    for (int r = 0; r < q.RecordCount(); ++r) {
        q.MoveTo(r);
        if (q.FieldByName(keyField).AsString().isEmpty())
            order.push_back(r);
    }
    // All pairs are read out before any row is overwritten; writing in place would lose names that
    // have not yet been moved.
    std::vector<std::pair<QString, QString>> pairs;
    for (const int r : order) {
        q.MoveTo(r);
        pairs.emplace_back(q.FieldByName(fRoomNo).AsString(), q.FieldByName(fName).AsString());
    }
    for (int r = 0; r < q.RecordCount() && r < int(pairs.size()); ++r) {
        q.MoveTo(r);
        q.Edit();
        SetNames(pairs[size_t(r)].first, pairs[size_t(r)].second);
        q.Post();
    }
}

void TNameListPage::Btn_ExportNameListClick()
{
    TFileDialogSpec dialog;
    dialog.Title = QStringLiteral("Export Name List");
    dialog.Filter = QStringLiteral("TXT File|*.TXT");
    dialog.DefaultExt = QStringLiteral("TXT");
    const QString fileName = PromptSaveFileName(dialog);
    // A cancelled dialog gives an empty name, and nothing is written.
    if (fileName.isEmpty())
        return;
    WriteNameListText(fileName);
}

void TNameListPage::Btn_ImportNameListClick()
{
    TFileDialogSpec dialog;
    dialog.Title = QStringLiteral("Import Name List");
    dialog.Filter = QStringLiteral("Text File|*.TXT|All File(*.*)|*.*");
    dialog.DefaultExt = QStringLiteral("TXT");
    dialog.MustExist = true;
    const QString fileName = PromptOpenFileName(dialog);
    if (fileName.isEmpty())
        return;
    ReadNameListText(fileName);
    Grid_NameList->selectRow(0);
}

void TNameListPage::Btn_SortByRoomNoClick()
{
    SortNameList(fRoomNo);
    Grid_NameList->selectRow(0);
}

void TNameListPage::Btn_SortByNameClick()
{
    SortNameList(fName);
    Grid_NameList->selectRow(0);
}

void TNameListPage::Btn_PrintClick()
{
    ShowConfigurationSheet(*FFrame);
}

}  // namespace kpl27
