// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccessControlPage.h"

#include "AccessCardInputFormUnit.h"
#include "BatchCardInputFormUnit.h"
#include "CardViewFormUnit.h"
#include "KPL27ConfigFrameUnit.h"
#include "NameListPage.h"
#include "MCardSettingFormUnit.h"
#include "PageLook.h"
#include "OperationRunner.h"
#include "commands/DeviceCmdUnit_Access.h"
#include "operations/AccessOps.h"
#include "data/ShareDataUnit.h"
#include "data/TableDefs.h"
#include "ui/UtilityUnit.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

namespace kpl27 {

namespace {

// A delegate for the card columns. It shows cells centred and edits them in one of two ways: with
// no list source it uses the default editor, a 20-character line edit for text; with a source it
// uses a combo of user-code labels that reads and writes only the two-character code. Neither way
// writes back a value that has not changed.
class TCardColumnDelegate : public QStyledItemDelegate {
public:
    // An empty std::function selects the line-edit mode; when a function is set, it is called each
    // time an editor opens, so the combo lists the labels current at that moment.
    TCardColumnDelegate(QObject *parent, std::function<QStringList()> items)
        : QStyledItemDelegate(parent), FItems(std::move(items))
    {
    }

    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->displayAlignment = Qt::AlignCenter;
    }
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (!FItems) {
            // The base editor is used as it comes; it is adjusted only when it turns out to be a
            // QLineEdit.
            QWidget *w = QStyledItemDelegate::createEditor(parent, option, index);
            if (auto *edit = qobject_cast<QLineEdit *>(w)) {
                edit->setAlignment(Qt::AlignCenter);
                edit->setMaxLength(20);  // the column's size; longer numbers keep their last 8 digits
            }
            return w;
        }
        auto *combo = new QComboBox(parent);
        // FItems is called again for each editor, so names changed on the NameList page show up
        // without building a new delegate.
        FillUserCodes(combo, FItems());
        return combo;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            // The cell's code is looked up among the items' data; a code no item has, including an
            // empty one, selects the first item.
            const int i = combo->findData(index.data(Qt::EditRole).toString());
            combo->setCurrentIndex(i < 0 ? 0 : i);
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            const QString code = ChosenUserCode(combo);
            // As with the line edit below, an unchanged code is not written back, so opening and
            // closing the combo does not start an edit of the row.
            if (code != index.data(Qt::EditRole).toString())
                model->setData(index, code, Qt::EditRole);
            return;
        }
        if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
            // An unchanged cell is not written back, so leaving it starts no edit.
            if (edit->text() != index.data(Qt::EditRole).toString())
                model->setData(index, edit->text(), Qt::EditRole);
            return;
        }
        // Any other editor falls back to the base delegate's behaviour.
        QStyledItemDelegate::setModelData(editor, model, index);
    }

private:
    std::function<QStringList()> FItems;
};

QPushButton *Button(const char *name, const char *caption, QWidget *parent)
{
    auto *b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

}  // namespace

QAbstractItemDelegate *MakeCardColumnDelegate(QObject *parent, const QStringList &items)
{
    // An empty list turns into an empty function and so selects line-edit mode; a list that is not
    // empty is copied into the lambda and offered unchanged to every editor.
    return new TCardColumnDelegate(parent, items.isEmpty() ? std::function<QStringList()>() : [items] { return items; });
}

QAbstractItemDelegate *MakeUserCodeDelegate(QObject *parent, std::function<QStringList()> labels)
{
    // The labels come from the caller's function each time an editor opens, never from a copy made
    // here.
    return new TCardColumnDelegate(parent, std::move(labels));
}

void FillUserCodes(QComboBox *combo, const QStringList &labels)
{
    // The current code is read before the combo is cleared, so the refill can select it again; a
    // combo with no items has no code to keep.
    const QString chosen = combo->count() > 0 ? ChosenUserCode(combo) : QString();
    // The blocker silences every index change made by the refill, including the final selection,
    // so no handler sees the temporary empty state.
    const QSignalBlocker quiet(combo);
    combo->clear();
    // Data is the label's first two characters: a label "05 Flat" stores "05".
    for (const QString &label : labels)
        combo->addItem(label, label.left(2));
    const int i = combo->findData(chosen);
    // If the old code is no longer among the new items, the first item is selected.
    combo->setCurrentIndex(i < 0 ? 0 : i);
    // The list opens as wide as its longest name.
    combo->view()->setMinimumWidth(combo->view()->sizeHintForColumn(0) + 2 * combo->view()->frameWidth());
}

QString ChosenUserCode(const QComboBox *combo)
{
    const QVariant code = combo->currentData();
    // An item added without data, or no current item at all, gives an invalid QVariant; the
    // visible text is used instead, and that text is empty when the combo has no items.
    return code.isValid() ? code.toString() : combo->currentText();
}

QStringList TAccessControlPage::UserCodeLabels() const
{
    // When the NameList page exists, the labels are built from its current name rows; otherwise
    // the fixed list from UserCodeItems is used.
    return FFrame->Page_NameList ? kpl27::UserCodeLabels(FFrame->Page_NameList->NameRows()) : UserCodeItems();
}

TFileDialogSpec SaveAccessDialog()
{
    TFileDialogSpec dialog;
    // DialogKey makes this "Save acd", which is separate from "Open acd", so each dialog remembers
    // its own last folder and filter.
    dialog.Title = QStringLiteral("Save");
    dialog.Filter = QStringLiteral("Access Card File|*.acd|All File|*.*");
    dialog.DefaultExt = QStringLiteral("acd");
    dialog.ConfirmOverwrite = true;
    return dialog;
}

TFileDialogSpec OpenAccessDialog()
{
    TFileDialogSpec dialog;
    dialog.Title = QStringLiteral("Open");
    dialog.Filter = QStringLiteral("Access Card File|*.acd|All File|*.*");
    dialog.DefaultExt = QStringLiteral("acd");
    // Open accepts only an existing file; the Save dialog asks before it overwrites one.
    dialog.MustExist = true;
    return dialog;
}

// ---------------------------------------------------------------------------
// Page construction

TAccessControlPage::TAccessControlPage(TDefDeviceWorkFrame *frame) : QWidget(frame), FFrame(frame)
{
    setObjectName(QStringLiteral("Page_AccessControl"));

    // Every dataset hook is connected before NewAccessList runs at the end of the constructor, so
    // the first opening already goes through them.
    Query_Access = new TMyADODataset(QStringLiteral("Query_Access"), this);
    DefineQuery_Access(*Query_Access);
    Query_Access->AfterOpen = [this](TMyADODataset &) { Query_AccessAfterOpen(); };
    Query_Access->BeforeInsert = [this](TMyADODataset &) { Query_AccessBeforeInsert(); };
    Query_Access->OnNewRecord = [this](TMyADODataset &) { Query_AccessNewRecord(); };
    Query_Access->AfterEdit = [this](TMyADODataset &) { Query_AccessAfterEdit(); };
    // A change to any field is routed to the same handler, which gets the changed field.
    Query_Access->OnFieldChange = [this](TField &f) { Query_AccessCardNoChange(f); };
    Query_Access->BeforePost = [this](TMyADODataset &) { Query_AccessBeforePost(); };
    Query_Access->AfterPost = [this](TMyADODataset &) { Query_AccessAfterPost(); };
    Query_Access->AfterDelete = [this](TMyADODataset &) { Query_AccessAfterDelete(); };

    ScanTimer = new QTimer(this);
    ScanTimer->setObjectName(QStringLiteral("ScanTimer"));
    // The timer ticks every 100 ms while running; each tick goes through RunGuarded, so an aborted
    // tick does not stop the event loop.
    ScanTimer->setInterval(100);
    connect(ScanTimer, &QTimer::timeout, this, [this] { RunGuarded([this] { ScanTimerTimer(); }); });

    auto *layout = new QVBoxLayout(this);
    AccessPager = new QTabWidget(this);
    AccessPager->setObjectName(QStringLiteral("AccessPager"));
    // The device page is added first, at index 0, and AccessPagerChange depends on that: index 0
    // is the one that triggers the save question.
    AccessPager_Device = BuildDevicePage();
    AccessPager_File = BuildFilePage();
    AccessPager->addTab(AccessPager_Device, QStringLiteral("Device Operation"));
    AccessPager->addTab(AccessPager_File, QStringLiteral("File Operation"));
    layout->addWidget(AccessPager);
    // The signal is connected after both tabs are added, so the currentChanged that addTab sends
    // for the first tab never reaches AccessPagerChange.
    connect(AccessPager, &QTabWidget::currentChanged, this,
            [this](int index) { RunGuarded([this, index] { AccessPagerChange(index); }); });

    // This runs after the grid and its model exist, so the page starts on an empty, unnamed list.
    NewAccessList();

    // Controls that talk to the station wait for one.
    for (QWidget *w : std::initializer_list<QWidget *>{
             Btn_BackupAccess, Btn_RestoreAccess, Btn_AddAccess, Btn_DeleteAccess, Btn_ViewCard, Btn_ClearCard,
             Btn_SettingManangerCard, Btn_Importfromdevice, Btn_DownloadFile, Chk_ScanFromDevice})
        frame->RegisterDeviceAction(w);
}

TAccessControlPage::~TAccessControlPage()
{
    // The grid goes before the table it shows, and without this page
    // watching its last events.
    Grid_Access->viewport()->removeEventFilter(this);
    // The quick card field is unhooked as well, so it does not deliver key events to a page that
    // is being destroyed.
    Edit_QuickCardNo->removeEventFilter(this);
    QTableView *grid = Grid_Access;
    // Grid_Access is cleared before the delete, so eventFilter, which checks it for null, ignores
    // anything the viewport sends while it is torn down.
    Grid_Access = nullptr;
    delete grid;
}

QWidget *TAccessControlPage::BuildDevicePage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("AccessPager_Device"));
    auto *grid = new QGridLayout(page);
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(14);
    grid->setContentsMargins(24, 20, 24, 20);
    Btn_BackupAccess = Button("Btn_BackupAccess", "Backup to File", page);
    Btn_RestoreAccess = Button("Btn_RestoreAccess", "Restore From File", page);
    Btn_AddAccess = Button("Btn_AddAccess", "Add Card", page);
    Btn_DeleteAccess = Button("Btn_DeleteAccess", "Delete Card", page);
    Btn_ViewCard = Button("Btn_ViewCard", "View Card", page);
    Btn_ClearCard = Button("Btn_ClearCard", "Clear Card", page);
    Btn_SettingManangerCard = Button("Btn_SettingManangerCard", "Setup Master Card", page);
    // Each row pairs a button with its text and handler; the text is used both as the label beside
    // the button and as its tooltip.
    const struct {
        QPushButton *button;
        const char *text;
        void (TAccessControlPage::*handler)();
    } rows[] = {
        {Btn_BackupAccess, "To upload card data from device and save to a backup file.",
         &TAccessControlPage::Btn_BackupAccessClick},
        {Btn_RestoreAccess, "To select a card data backup file and download, note that old cards will be lost!",
         &TAccessControlPage::Btn_RestoreAccessClick},
        {Btn_AddAccess, "To add User Cards to device directly.", &TAccessControlPage::Btn_AddAccessClick},
        {Btn_DeleteAccess, "To delete User Cards from device directly.", &TAccessControlPage::Btn_DeleteAccessClick},
        {Btn_ViewCard, "To view the User Cards information.", &TAccessControlPage::Btn_ViewCardClick},
        {Btn_ClearCard, "To clear User Cards of device, please be careful.", &TAccessControlPage::Btn_ClearCardClick},
        {Btn_SettingManangerCard, "To display and change Master Cards of device.",
         &TAccessControlPage::Btn_SettingManangerCardClick},
    };
    int r = 0;
    for (const auto &row : rows) {
        row.button->setMinimumSize(170, 30);
        row.button->setToolTip(QString::fromUtf8(row.text));  // the text beside it
        auto *text = new QLabel(QString::fromUtf8(row.text), page);
        text->setWordWrap(true);
        grid->addWidget(row.button, r, 0);
        grid->addWidget(text, r, 1);
        // The member pointer is copied out, so the lambda captures a value and not a reference
        // into rows, which no longer exists after this function returns.
        const auto handler = row.handler;
        connect(row.button, &QPushButton::clicked, this, [this, handler] { RunGuarded([this, handler] { (this->*handler)(); }); });
        ++r;
    }
    grid->setColumnStretch(1, 1);
    // Column 1 takes the spare width for the text, and the empty row r takes the spare height, so
    // the seven rows stay at the top; with r = 7 the note goes in row 8 across both columns.
    grid->setRowStretch(r, 1);
    auto *note = new QLabel(QStringLiteral("Note:   Device must be connected before operation!"), page);
    note->setObjectName(QStringLiteral("Label_Note"));
    note->setStyleSheet(QStringLiteral("font-weight: bold;"));
    grid->addWidget(note, r + 1, 0, 1, 2);
    return page;
}

QWidget *TAccessControlPage::BuildFilePage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("AccessPager_File"));
    auto *outer = new QVBoxLayout(page);

    auto *fileRow = new QHBoxLayout;
    Label1 = new QLabel(QStringLiteral("Current File Name:"), page);
    Label_CurrentAccessFile = new QLabel(QStringLiteral("Unnamed"), page);
    Label_CurrentAccessFile->setObjectName(QStringLiteral("Label_CurrentAccessFile"));
    Label_CurrentAccessFile->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Label1->setBuddy(Label_CurrentAccessFile);
    fileRow->addWidget(Label1);
    fileRow->addWidget(Label_CurrentAccessFile, 1);
    outer->addLayout(fileRow);

    auto *body = new QHBoxLayout;
    auto *left = new QVBoxLayout;

    // The card list.
    auto *cards = new QGroupBox(QStringLiteral("Card List"), page);
    auto *cardsLayout = new QVBoxLayout(cards);
    auto *countRow = new QHBoxLayout;
    Label_CardCountPre = new QLabel(QStringLiteral("Total Card Count:"), cards);
    Label_CardCount = new QLabel(QStringLiteral("0"), cards);
    Label_CardCount->setObjectName(QStringLiteral("Label_CardCount"));
    Label_CardCountPre->setBuddy(Label_CardCount);
    countRow->addWidget(Label_CardCountPre);
    countRow->addWidget(Label_CardCount);
    countRow->addStretch(1);
    cardsLayout->addLayout(countRow);

    Grid_Access = new QTableView(cards);
    Grid_Access->setObjectName(QStringLiteral("Grid_Access"));
    Query_AccessModel = new TMyADODatasetModel(Query_Access, Grid_Access);
    // An exception from the model, such as a table rule refusing an edit, is rethrown inside
    // RunGuarded, so it is handled like one from a button: EAbort ends it quietly, anything else
    // shows the error box.
    Query_AccessModel->ErrorHandler = [](std::exception_ptr e) { RunGuarded([e] { std::rethrow_exception(e); }); };
    Grid_Access->setModel(Query_AccessModel);
    Grid_Access->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid_Access->setSelectionMode(QAbstractItemView::SingleSelection);
    // AnyKeyPressed lets typing on a selected cell start its edit right away.
    Grid_Access->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                 | QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    Grid_Access->setItemDelegateForColumn(colCardNo, MakeCardColumnDelegate(Grid_Access));
    // The user-code column asks the page for its labels each time an editor opens, so it follows
    // the NameList page.
    Grid_Access->setItemDelegateForColumn(colUserCode, MakeUserCodeDelegate(Grid_Access, [this] { return UserCodeLabels(); }));
    // Card No., then User Code; the header starts over whenever the table does.
    auto cardNoFirst = [this] {
        QHeaderView *header = Grid_Access->horizontalHeader();
        // The count check covers a header that does not yet have the Card No. section, for example
        // before the table has columns; without it moveSection would be given a section that does
        // not exist.
        if (header->count() > colCardNo && header->visualIndex(colCardNo) != 0)
            header->moveSection(header->visualIndex(colCardNo), 0);
    };
    connect(Query_AccessModel, &QAbstractItemModel::modelReset, this, cardNoFirst);
    cardNoFirst();
    Grid_Access->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    FitRowsTo(Grid_Access, 0);
    // Clicks on the viewport are watched so that a click beside the cells can post a pending edit
    // (see eventFilter).
    Grid_Access->viewport()->installEventFilter(this);
    // Leaving a row commits its change through the table's rules: the view
    // submits the model whenever its current row changes.
    cardsLayout->addWidget(Grid_Access, 1);

    auto *rowButtons = new QHBoxLayout;
    Btn_AccessFileAdd = Button("Btn_AccessFileAdd", "Add", cards);
    Btn_AccessFileDelete = Button("Btn_AccessFileDelete", "Delete", cards);
    Btn_ClearFileCard = Button("Btn_ClearFileCard", "Clear All", cards);
    Btn_AccessFileAdd->setToolTip(QStringLiteral("Add an empty row for a card"));
    Btn_AccessFileDelete->setToolTip(QStringLiteral("Delete the chosen card from the list"));
    Btn_ClearFileCard->setToolTip(QStringLiteral("Delete every card from the list"));
    rowButtons->addWidget(Btn_AccessFileAdd);
    rowButtons->addWidget(Btn_AccessFileDelete);
    rowButtons->addWidget(Btn_ClearFileCard);
    rowButtons->addStretch(1);
    cardsLayout->addLayout(rowButtons);
    left->addWidget(cards, 1);

    // The quick input.
    auto *quick = new QGroupBox(QStringLiteral("Quick Scan Input"), page);
    quick->setObjectName(QStringLiteral("Label9"));
    auto *quickLayout = new QHBoxLayout(quick);
    CB_QuickUserCode = new QComboBox(quick);
    CB_QuickUserCode->setObjectName(QStringLiteral("CB_QuickUserCode"));
    // The quick combo starts with the fixed labels; PageShown and AccessPagerChange refill it from
    // UserCodeLabels.
    FillUserCodes(CB_QuickUserCode, UserCodeItems());
    auto *label6 = new QLabel(QStringLiteral("User Code"), quick);
    label6->setBuddy(CB_QuickUserCode);
    Edit_QuickCardNo = new QLineEdit(quick);
    Edit_QuickCardNo->setObjectName(QStringLiteral("Edit_QuickCardNo"));
    Edit_QuickCardNo->setMinimumWidth(120);
    // Enter in this field is caught by eventFilter and runs QuickCardNoEnter.
    Edit_QuickCardNo->installEventFilter(this);
    auto *label5 = new QLabel(QStringLiteral("Card No."), quick);
    label5->setBuddy(Edit_QuickCardNo);
    Chk_ScanFromDevice = new QCheckBox(QStringLiteral("Scan From Device"), quick);
    Chk_ScanFromDevice->setObjectName(QStringLiteral("Chk_ScanFromDevice"));
    quickLayout->addWidget(label6);
    quickLayout->addWidget(CB_QuickUserCode);
    quickLayout->addWidget(label5);
    quickLayout->addWidget(Edit_QuickCardNo, 1);
    quickLayout->addSpacing(12);
    quickLayout->addWidget(Chk_ScanFromDevice);
    body->addLayout(left, 1);

    // File commands.
    auto *right = new QVBoxLayout;
    Btn_OpenAccessFile = Button("Btn_OpenAccessFile", "Open", page);
    Btn_SaveAccessFile = Button("Btn_SaveAccessFile", "Save", page);
    Btn_SaveAsAccessFile = Button("Btn_SaveAsAccessFile", "Save As", page);
    Btn_NewAccessFile = Button("Btn_NewAccessFile", "New ", page);
    Btn_Importfromdevice = Button("Btn_Importfromdevice", "Append From Device", page);
    Btn_ImportfromFile = Button("Btn_ImportfromFile", "Append From File", page);
    Btn_DownloadFile = Button("Btn_DownloadFile", "Download To Device", page);
    const std::pair<QPushButton *, const char *> fileTips[] = {
        {Btn_OpenAccessFile, "Open a card list file"},
        {Btn_SaveAccessFile, "Save the card list to its file"},
        {Btn_SaveAsAccessFile, "Save the card list to a new file"},
        {Btn_NewAccessFile, "Start a new, empty card list"},
        {Btn_Importfromdevice, "Add the cards stored in the door station to the list"},
        {Btn_ImportfromFile, "Add the cards of another card list file to the list"},
        {Btn_DownloadFile, "Replace the cards of the door station with this list"},
    };
    for (const auto &[button, tip] : fileTips)
        button->setToolTip(QString::fromUtf8(tip));
    for (QPushButton *b : {Btn_OpenAccessFile, Btn_SaveAccessFile, Btn_SaveAsAccessFile, Btn_NewAccessFile})
        right->addWidget(b);
    right->addSpacing(16);
    for (QPushButton *b : {Btn_Importfromdevice, Btn_ImportfromFile})
        right->addWidget(b);
    right->addSpacing(16);
    right->addWidget(Btn_DownloadFile);
    right->addStretch(1);
    for (QPushButton *b : {Btn_OpenAccessFile, Btn_SaveAccessFile, Btn_SaveAsAccessFile, Btn_NewAccessFile,
                           Btn_Importfromdevice, Btn_ImportfromFile, Btn_DownloadFile})
        b->setMinimumSize(150, 28);
    body->addLayout(right);
    outer->addLayout(body, 1);
    outer->addWidget(quick);

    const std::pair<QPushButton *, void (TAccessControlPage::*)()> handlers[] = {
        {Btn_OpenAccessFile, &TAccessControlPage::Btn_OpenAccessFileClick},
        {Btn_SaveAsAccessFile, &TAccessControlPage::Btn_SaveAsAccessFileClick},
        {Btn_NewAccessFile, &TAccessControlPage::Btn_NewAccessFileClick},
        {Btn_Importfromdevice, &TAccessControlPage::Btn_ImportfromdeviceClick},
        {Btn_ImportfromFile, &TAccessControlPage::Btn_ImportfromFileClick},
        {Btn_DownloadFile, &TAccessControlPage::Btn_DownloadFileClick},
        {Btn_AccessFileAdd, &TAccessControlPage::Btn_AccessFileAddClick},
        {Btn_AccessFileDelete, &TAccessControlPage::Btn_AccessFileDeleteClick},
        {Btn_ClearFileCard, &TAccessControlPage::Btn_ClearFileCardClick},
    };
    // The init-capture copies the member pointer, because a structured binding cannot be captured
    // by name in C++17.
    for (const auto &[button, handler] : handlers)
        connect(button, &QPushButton::clicked, this, [this, handler = handler] { RunGuarded([this, handler] { (this->*handler)(); }); });
    connect(Btn_SaveAccessFile, &QPushButton::clicked, this, [this] { RunGuarded([this] { Btn_SaveAccessFileClick(); }); });
    // clicked fires only on a user click, not on setChecked, so CloseDown can uncheck the box
    // without running this handler.
    connect(Chk_ScanFromDevice, &QCheckBox::clicked, this, [this] { RunGuarded([this] { Chk_ScanFromDeviceClick(); }); });
    return page;
}

bool TAccessControlPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Edit_QuickCardNo && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        // The keypad modifier is removed first, so the keypad's Enter counts as well; with Shift
        // or Ctrl held, the key is passed on.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
            RunGuarded([this] { QuickCardNoEnter(); });
            // The key is consumed, so the line edit does not handle it a second time.
            return true;
        }
    } else if (Grid_Access && watched == Grid_Access->viewport() && event->type() == QEvent::MouseButtonPress) {
        // A click beside the cells commits a pending row edit.
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // Only a press on empty space with no cell under it, while the dataset is in edit, posts
        // the row; a refused post shows through RunGuarded, and the click is passed on either way.
        if (!Grid_Access->indexAt(mouse->position().toPoint()).isValid() && Query_Access->isEditing())
            RunGuarded([this] { Query_Access->Post(); });
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Hooks of the frame and the main window

void TAccessControlPage::PageShown()
{
    // The names may have changed on the NameList page meanwhile.
    FillUserCodes(CB_QuickUserCode, UserCodeLabels());
    // The scan resumes only if all three hold: the file sub-page is on screen, the box is checked,
    // and a device is linked.
    if (FileSubPageShown() && Chk_ScanFromDevice->isChecked() && FFrame->DeviceLinked())
        StartResetCardScan();
}

void TAccessControlPage::CloseDown()
{
    ScanTimer->stop();
    // setChecked does not emit clicked, so unchecking here does not run Chk_ScanFromDeviceClick.
    Chk_ScanFromDevice->setChecked(false);
}

bool TAccessControlPage::FileSubPageShown() const
{
    // Both levels must show it: the frame's page control on this page, and the inner tab control
    // on the file page.
    return FFrame->PageControl->currentWidget() == this && AccessPager->currentWidget() == AccessPager_File;
}

void TAccessControlPage::AccessPagerChange(int index)
{
    // setCurrentIndex below sends currentChanged again; without this flag the revert would run
    // this handler once more, asking the question again and overwriting FLastSubPage.
    if (FRevertingSubPage)
        return;
    // Leaving the card list for the device operations asks about its changes;
    // Cancel stays on the card list.
    if (index == 0 && FLastSubPage != 0 && !QuerySaveAccessFile()) {
        // Example: on the file page (1), the user picks the Device tab and answers Cancel; the tab
        // goes back to 1, and FLastSubPage stays 1.
        FRevertingSubPage = true;
        AccessPager->setCurrentIndex(FLastSubPage);
        FRevertingSubPage = false;
        return;
    }
    // The page being left is remembered, so a later change to index 0 knows whether it comes from
    // the card list.
    FLastSubPage = index;
    if (FileSubPageShown())
        FillUserCodes(CB_QuickUserCode, UserCodeLabels());
    if (FileSubPageShown() && Chk_ScanFromDevice->isChecked() && FFrame->DeviceLinked())
        StartResetCardScan();
}

}  // namespace kpl27
