/*
 * Access control for one door station, on two sub pages. Device Operation runs card commands
 * (backup, restore, add, delete, view, clear, master cards) through the frame's operation runner.
 * File Operation edits an offline card list in Query_Access, shown through a dataset model in
 * Grid_Access. Dataset hooks enforce its rules (1000 rows, 8-character numbers, no duplicates or
 * master cards) and set FAccessFileChange for unsaved changes. FLoadingAccess switches those hooks
 * off during bulk loads, which then update the count and change mark themselves. The scan box
 * starts ScanTimer; each tick polls the station's reader as a job and feeds a read card into the
 * quick input path.
 */
#include "KPL27ConfigFrameUnit_Access.h"

#include "AccessCardInputFormUnit.h"
#include "BatchCardInputFormUnit.h"
#include "CardViewFormUnit.h"
#include "KPL27ConfigFrameUnit.h"
#include "MCardSettingFormUnit.h"
#include "PageLook.h"
#include "OperationRunner.h"
#include "commands/DeviceCmdUnit_Access.h"
#include "operations/AccessOps.h"
#include "data/ShareDataUnit.h"
#include "data/TableDefs.h"
#include "shell/UtilityUnit.h"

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

namespace kpl27 {

namespace {

// The most rows the offline card list takes; BeforeInsert, AppendCards and the batch input all
// stop at it.
constexpr int MaxTableCards = 1000;
// Columns of the access table.
enum { colUserCode = 0, colCardNo = 1 };
// Field names of Query_Access.
const QString FldCardNo = QStringLiteral("CardNo");
const QString FldUserCode = QStringLiteral("UserCode");

// Editor and drawing for one grid column. With no items it uses the default line editor, centred
// and limited to 20 characters; with items it offers a combo box holding only those. Cells are
// drawn centred either way.
class TCardColumnDelegate : public QStyledItemDelegate {
public:
    TCardColumnDelegate(QObject *parent, const QStringList &items) : QStyledItemDelegate(parent), FItems(items) {}

    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->displayAlignment = Qt::AlignCenter;
    }
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (FItems.isEmpty()) {
            QWidget *w = QStyledItemDelegate::createEditor(parent, option, index);
            if (auto *edit = qobject_cast<QLineEdit *>(w)) {
                edit->setAlignment(Qt::AlignCenter);
                edit->setMaxLength(20);  // the column's size; longer numbers keep their last 8 digits
            }
            return w;
        }
        auto *combo = new QComboBox(parent);
        combo->addItems(FItems);
        return combo;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            // A cell text that is not among the items selects the first item, so the combo never
            // opens empty.
            const int i = combo->findText(index.data(Qt::EditRole).toString());
            combo->setCurrentIndex(i < 0 ? 0 : i);
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        // The model is written only when the choice differs from the cell, as for the line editor
        // below.
        if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            if (combo->currentText() != index.data(Qt::EditRole).toString())
                model->setData(index, combo->currentText(), Qt::EditRole);
            return;
        }
        if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
            // An unchanged cell is not written back, so leaving it starts no edit.
            if (edit->text() != index.data(Qt::EditRole).toString())
                model->setData(index, edit->text(), Qt::EditRole);
            return;
        }
        // Other editor types are left to the base class.
        QStyledItemDelegate::setModelData(editor, model, index);
    }

private:
    QStringList FItems;
};

// Restarts a stopped timer when the scope ends, however it ends.
struct TTimerRestart {
    // A QPointer, so a timer destroyed in the meantime is not restarted.
    QPointer<QTimer> Timer;
    ~TTimerRestart()
    {
        if (Timer)
            Timer->start();
    }
};

QPushButton *Button(const char *name, const char *caption, QWidget *parent)
{
    auto *b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

QString LastEight(const QString &cardNo)
{
    // Longer numbers keep their last 8 characters, so "1234567890" becomes "34567890"; 8 or fewer
    // characters stay as they are.
    return cardNo.size() > 8 ? cardNo.right(8) : cardNo;
}

}  // namespace

// The parent owns the delegate; with no items it makes the line-edit kind.
QAbstractItemDelegate *MakeCardColumnDelegate(QObject *parent, const QStringList &items)
{
    return new TCardColumnDelegate(parent, items);
}

TFileDialogSpec SaveAccessDialog()
{
    // Both dialogs use the same .acd filter; saving asks before overwriting, and opening requires
    // an existing file.
    TFileDialogSpec dialog;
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
    dialog.MustExist = true;
    return dialog;
}

// ---------------------------------------------------------------------------
// Page construction

TAccessControlPage::TAccessControlPage(TDefDeviceWorkFrame *frame) : QWidget(frame), FFrame(frame)
{
    // The dataset hooks are wired first, so the table that NewAccessList opens at the end already
    // runs through them. Open, Save, New and Append From File are not registered as device actions
    // and work without a station.
    setObjectName(QStringLiteral("Page_AccessControl"));

    Query_Access = new TMyADODataset(QStringLiteral("Query_Access"), this);
    DefineQuery_Access(*Query_Access);
    Query_Access->AfterOpen = [this](TMyADODataset &) { Query_AccessAfterOpen(); };
    Query_Access->BeforeInsert = [this](TMyADODataset &) { Query_AccessBeforeInsert(); };
    Query_Access->OnNewRecord = [this](TMyADODataset &) { Query_AccessNewRecord(); };
    Query_Access->AfterEdit = [this](TMyADODataset &) { Query_AccessAfterEdit(); };
    Query_Access->OnFieldChange = [this](TField &f) { Query_AccessCardNoChange(f); };
    Query_Access->BeforePost = [this](TMyADODataset &) { Query_AccessBeforePost(); };
    Query_Access->AfterPost = [this](TMyADODataset &) { Query_AccessAfterPost(); };
    Query_Access->AfterDelete = [this](TMyADODataset &) { Query_AccessAfterDelete(); };

    ScanTimer = new QTimer(this);
    ScanTimer->setObjectName(QStringLiteral("ScanTimer"));
    // Ticks every 100 ms; only the scan check box starts it.
    ScanTimer->setInterval(100);
    connect(ScanTimer, &QTimer::timeout, this, [this] { RunGuarded([this] { ScanTimerTimer(); }); });

    auto *layout = new QVBoxLayout(this);
    AccessPager = new QTabWidget(this);
    AccessPager->setObjectName(QStringLiteral("AccessPager"));
    AccessPager_Device = BuildDevicePage();
    AccessPager_File = BuildFilePage();
    AccessPager->addTab(AccessPager_Device, QStringLiteral("Device Operation"));
    AccessPager->addTab(AccessPager_File, QStringLiteral("File Operation"));
    layout->addWidget(AccessPager);
    connect(AccessPager, &QTabWidget::currentChanged, this,
            [this](int index) { RunGuarded([this, index] { AccessPagerChange(index); }); });

    // Opens the empty table only after BuildFilePage has run, because the AfterOpen hook writes
    // Label_CardCount, which that page creates.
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
    Edit_QuickCardNo->removeEventFilter(this);
    // Grid_Access is set to null before the delete, so eventFilter's null check ignores any event
    // that arrives while the grid is torn down.
    QTableView *grid = Grid_Access;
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
    // Each row pairs a button, its description (also used as its tooltip) and its click handler.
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
        const auto handler = row.handler;
        // The member pointer is copied into the lambda, so it stays valid after the rows array is
        // gone.
        connect(row.button, &QPushButton::clicked, this, [this, handler] { RunGuarded([this, handler] { (this->*handler)(); }); });
        ++r;
    }
    grid->setColumnStretch(1, 1);
    // r ends as the number of rows, so the stretch row goes under the last button and the note one
    // row below it.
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
    // The model is parented to the grid, so deleting the grid in the destructor deletes the model
    // too.
    Query_AccessModel = new TMyADODatasetModel(Query_Access, Grid_Access);
    // An exception thrown while the model writes to the dataset, such as a BeforePost refusal, is
    // rethrown inside RunGuarded and handled like a click handler's, instead of ending in the
    // model.
    Query_AccessModel->ErrorHandler = [](std::exception_ptr e) { RunGuarded([e] { std::rethrow_exception(e); }); };
    Grid_Access->setModel(Query_AccessModel);
    Grid_Access->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid_Access->setSelectionMode(QAbstractItemView::SingleSelection);
    // Any key typed on a cell starts editing it.
    Grid_Access->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                 | QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    // Card No. gets the plain line editor; User Code gets a combo of UserCodeItems().
    Grid_Access->setItemDelegateForColumn(colCardNo, MakeCardColumnDelegate(Grid_Access));
    Grid_Access->setItemDelegateForColumn(colUserCode, MakeCardColumnDelegate(Grid_Access, UserCodeItems()));
    // Card No., then User Code; the header starts over whenever the table does.
    auto cardNoFirst = [this] {
        QHeaderView *header = Grid_Access->horizontalHeader();
        // Before the table has columns, the header holds no card section to move.
        if (header->count() > colCardNo && header->visualIndex(colCardNo) != 0)
            header->moveSection(header->visualIndex(colCardNo), 0);
    };
    connect(Query_AccessModel, &QAbstractItemModel::modelReset, this, cardNoFirst);
    cardNoFirst();
    Grid_Access->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    FitRowsTo(Grid_Access, 0);
    // Lets eventFilter see clicks beside the cells.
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
    CB_QuickUserCode->addItems(UserCodeItems());
    auto *label6 = new QLabel(QStringLiteral("User Code"), quick);
    label6->setBuddy(CB_QuickUserCode);
    Edit_QuickCardNo = new QLineEdit(quick);
    Edit_QuickCardNo->setObjectName(QStringLiteral("Edit_QuickCardNo"));
    Edit_QuickCardNo->setMinimumWidth(120);
    // Enter in this field is caught by eventFilter.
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

    // Btn_SaveAccessFile is connected on its own below, because its handler returns bool, which
    // these void member pointers cannot hold.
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
    for (const auto &[button, handler] : handlers)
        connect(button, &QPushButton::clicked, this, [this, handler = handler] { RunGuarded([this, handler] { (this->*handler)(); }); });
    connect(Btn_SaveAccessFile, &QPushButton::clicked, this, [this] { RunGuarded([this] { Btn_SaveAccessFileClick(); }); });
    // clicked fires only on user clicks, not on setChecked, so the programmatic unchecking in
    // CloseDown and Chk_ScanFromDeviceClick does not re-enter this handler.
    connect(Chk_ScanFromDevice, &QCheckBox::clicked, this, [this] { RunGuarded([this] { Chk_ScanFromDeviceClick(); }); });
    return page;
}

bool TAccessControlPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Edit_QuickCardNo && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // The keypad flag is ignored so the numeric pad's Enter counts. Return or Enter with no
        // other modifier adds the card and is consumed, so the line edit does not also act on it.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
            RunGuarded([this] { QuickCardNoEnter(); });
            return true;
        }
    } else if (Grid_Access && watched == Grid_Access->viewport() && event->type() == QEvent::MouseButtonPress) {
        // A click beside the cells commits a pending row edit.
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // A click on empty viewport space while a row is in edit posts that row. A refused post
        // throws inside RunGuarded, and the click still goes on to the base handling.
        if (!Grid_Access->indexAt(mouse->position().toPoint()).isValid() && Query_Access->isEditing())
            RunGuarded([this] { Query_Access->Post(); });
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Hooks of the frame and the main window

void TAccessControlPage::PageShown()
{
    // The reader is reset each time the file list comes into view with the scan box checked and a
    // station linked.
    if (FileSubPageShown() && Chk_ScanFromDevice->isChecked() && FFrame->DeviceLinked())
        StartResetCardScan();
}

void TAccessControlPage::CloseDown()
{
    // The timer is stopped explicitly, because setChecked(false) does not emit clicked and so does
    // not run the scan handler.
    ScanTimer->stop();
    Chk_ScanFromDevice->setChecked(false);
}

bool TAccessControlPage::FileSubPageShown() const
{
    return FFrame->PageControl->currentWidget() == this && AccessPager->currentWidget() == AccessPager_File;
}

void TAccessControlPage::AccessPagerChange(int index)
{
    // FRevertingSubPage lets the nested currentChanged from the setCurrentIndex below pass without
    // effect.
    if (FRevertingSubPage)
        return;
    // Leaving the card list for the device operations asks about its changes;
    // Cancel stays on the card list.
    if (index == 0 && FLastSubPage != 0 && !QuerySaveAccessFile()) {
        FRevertingSubPage = true;
        AccessPager->setCurrentIndex(FLastSubPage);
        FRevertingSubPage = false;
        return;
    }
    FLastSubPage = index;
    if (FileSubPageShown() && Chk_ScanFromDevice->isChecked() && FFrame->DeviceLinked())
        StartResetCardScan();
}

// ---------------------------------------------------------------------------
// Shared routines: the window's side of the access operations

void TAccessControlPage::CheckDeviceLinked()
{
    // ShowErrorAndAbort ends the command, so the code after each call runs only with a linked
    // station.
    if (!FFrame->DeviceLinked())
        ShowErrorAndAbort(Msg(TMsg::DeviceNotConnected));
}

void TAccessControlPage::CheckAccessSupport()
{
    // A quiet operation whose result RunAndReport reports.
    RunAndReport(FFrame, [](TInteraction &) { return CheckAccessSupportOp(); }, TRunStyle::Quiet);
}

// "Download" keeps OK and Cancel and throws EAbort unless OK is pressed. "Delete" puts the form
// into its delete mode. Any other mode, such as "View", shows a single Close button and returns
// whatever the answer.
void TAccessControlPage::ShowCardList(const QString &mode, const TCardList &list, const QString &MCard_Add,
                                      const QString &MCard_Del)
{
    TCardViewForm form(this, FFrame);
    form.SetCardList(&list);
    form.Label_MCardAdd->setText(MCard_Add);
    form.Label_MCardDel->setText(MCard_Del);
    const bool download = mode == QLatin1String("Download");
    form.SetDeleted(mode == QLatin1String("Delete"));
    if (!download) {
        form.Btn_OK->setText(Msg(TMsg::Close));
        form.Btn_Cancel->hide();
    }
    const int result = form.exec();
    if (download && result != QDialog::Accepted)
        throw EAbort();
}

// The blocking variant: returns whether the reset worked, after showing the error when it did not.
bool TAccessControlPage::ResetCardScan()
{
    const TOpResult r = RunOperation(FFrame, [](TInteraction &) { return ResetCardScanOp(); }, TRunStyle::Quiet);
    if (r.Ok())
        return true;
    ShowError(r.Message);
    return false;
}

// The non-blocking variant. then runs after the result whether or not the reset worked. While
// StartJob refuses, it retries every 50 ms; the QPointer stops the retries once the page is
// destroyed.
void TAccessControlPage::StartResetCardScan(const std::function<void()> &then)
{
    QPointer<TAccessControlPage> self(this);
    const bool started = StartJob(
        FFrame, [](TInteraction &) { return ResetCardScanOp(); },
        [then](const TOpResult &r) {
            // "Communication error!" does not stop the caller.
            if (!r.Ok())
                ShowError(r.Message);
            if (then)
                then();
        });
    // Another exchange holds the bus: ask again in a moment.
    if (!started)
        QTimer::singleShot(50, this, [self, then] {
            if (self)
                self->StartResetCardScan(then);
        });
}

// One reader poll per tick; the timer, the receiver and the keep-going test are passed in rather
// than taken from the page. While unlinked or during an operation, a tick returns without stopping
// the timer.
void TAccessControlPage::CardScanTick(QTimer *timer, const std::function<void(const QString &)> &deliver,
                                      const std::function<bool()> &keepScanning)
{
    // Nothing is polled while another exchange holds the bus; the timer
    // keeps ticking.
    if (!FFrame->DeviceLinked() || FFrame->OperationRunning())
        return;
    // The timer is stopped for the poll so a later tick cannot start a second one. The poll result
    // is held by a shared_ptr because both the job and its callback outlive this call.
    timer->stop();
    auto poll = std::make_shared<TReaderPoll>();
    QPointer<QTimer> owner(timer);
    const bool started = StartJob(
        FFrame, [poll](TInteraction &) { return PollCardReader(*poll); },
        [poll, owner, deliver, keepScanning](const TOpResult &) {
            // The owner went, or stopped scanning, while the station was asked.
            if (!owner || !keepScanning())
                return;
            // From here every return restarts the timer. The return above leaves it stopped, so a
            // scan switched off meanwhile stays off.
            TTimerRestart restart{owner};
            if (poll->CardNo.isEmpty())
                return;  // nothing at the reader, or no answer: the next tick asks again
            // A reset that was not confirmed shows an error, but the card read is still delivered.
            if (!poll->ResetConfirmed)
                ShowError(Msg(TMsg::CommError));
            deliver(poll->CardNo);
        });
    // If the job did not start, the timer runs again so the next tick tries.
    if (!started)
        timer->start();
}

// ---------------------------------------------------------------------------
// Device Operation

void TAccessControlPage::Btn_BackupAccessClick()
{
    // The link and access support are checked before the file dialog, so no dialog opens for a
    // station that cannot take the command.
    CheckDeviceLinked();
    CheckAccessSupport();
    const QString fileName = PromptSaveFileName(SaveAccessDialog());
    if (fileName.isEmpty())
        return;
    RunAndReport(FFrame, [fileName](TInteraction &ui) { return BackupCards(fileName, ui); });
}

// A card list file, read and checked whole; a file that cannot be used is
// reported and ends the command before anything changes.
static TCardList ReadCardFile(const QString &fileName, QString &cardAdd, QString &cardDel)
{
    // A file error is shown and ends the command; any other exception passes on.
    try {
        return TDevice_KPL27::LoadCardList(fileName, cardAdd, cardDel);
    } catch (const EFileError &e) {
        ShowErrorAndAbort(e.Message());
    }
    return {};
}

void TAccessControlPage::Btn_RestoreAccessClick()
{
    CheckDeviceLinked();
    CheckAccessSupport();
    const QString fileName = PromptOpenFileName(OpenAccessDialog());
    if (fileName.isEmpty())
        return;
    QString cardAdd, cardDel;
    const TCardList list = ReadCardFile(fileName, cardAdd, cardDel);
    // The installer sees what will be written and confirms it first.
    ShowCardList(QStringLiteral("Download"), list, cardAdd, cardDel);
    // Reached only after OK in the preview, because ShowCardList throws EAbort otherwise.
    RunAndReport(FFrame, [&list](TInteraction &ui) { return RestoreCards(list, ui); });
}

void TAccessControlPage::Btn_AddAccessClick()
{
    CheckDeviceLinked();
    CheckAccessSupport();
    // The form is built once and shown again after each accepted card; Cancel or closing it ends
    // the loop.
    TAccessCardInputForm form(this, FFrame->window());
    // The user code stays from one card to the next.
    do
        form.Edit_CardNo->clear();
    while (form.exec() == QDialog::Accepted);
}

void TAccessControlPage::ShowDeviceCards(const QString &mode)
{
    // Delete and View share this path: all cards are read, then shown. A result that is not Ok
    // shows nothing.
    CheckDeviceLinked();
    TStoreCards store;
    if (!RunAndReport(FFrame, [&store](TInteraction &ui) { return ReadStoreCards(ui, store); }).Ok())
        return;  // cancelled
    ShowCardList(mode, store.Cards, store.MCard_Add, store.MCard_Del);
}

void TAccessControlPage::Btn_DeleteAccessClick()
{
    ShowDeviceCards(QStringLiteral("Delete"));
}

void TAccessControlPage::Btn_ViewCardClick()
{
    ShowDeviceCards(QStringLiteral("View"));
}

void TAccessControlPage::Btn_ClearCardClick()
{
    CheckDeviceLinked();
    RunAndReport(FFrame, [](TInteraction &ui) { return ClearCards(ui); });
}

void TAccessControlPage::Btn_SettingManangerCardClick()
{
    CheckDeviceLinked();
    // The master cards come with the access status read; without support the command aborts before
    // the form opens.
    TAccessStatus status;
    RunAndReport(FFrame, [&status](TInteraction &) { return ReadAccessStatus(status); }, TRunStyle::Quiet);
    if (!status.HavAccess)
        ShowErrorAndAbort(Msg(TMsg::AccessNotSupported));
    TMCardSettingForm form(this, FFrame);
    form.Edit_CardAdd->setText(status.MCard_Add);
    form.Edit_CardDel->setText(status.MCard_Del);
    form.exec();
}

// ---------------------------------------------------------------------------
// The offline card list: table rules

void TAccessControlPage::ShowCardCount()
{
    // Shows 0 while the table is closed, for instance between Close and CreateDataSet in
    // NewAccessList.
    Label_CardCount->setText(QString::number(Query_Access->Active() ? Query_Access->RecordCount() : 0));
}

void TAccessControlPage::Query_AccessAfterOpen()
{
    ShowCardCount();
}

void TAccessControlPage::Query_AccessBeforeInsert()
{
    // At 1000 rows the insert is refused with a message, and no row is created.
    if (Query_Access->RecordCount() >= MaxTableCards)
        ShowErrorAndAbort(Msg(TMsg::CardCountLess1000));
}

void TAccessControlPage::Query_AccessNewRecord()
{
    // New rows start with user code "00".
    Query_Access->FieldByName(FldUserCode).SetAsString(QStringLiteral("00"));
}

void TAccessControlPage::Query_AccessAfterEdit()
{
    // The card number at the start of an edit, which BeforePost compares against.
    FSaveCardNo = Query_Access->FieldByName(FldCardNo).AsString();
}

void TAccessControlPage::Query_AccessCardNoChange(TField &field)
{
    // Only the card number field is touched; any longer text keeps its last 8 characters.
    if (field.FieldName() != FldCardNo)
        return;
    const QString text = field.AsString();
    if (text.size() > 8)
        field.SetAsString(text.right(8));
}

void TAccessControlPage::Query_AccessBeforePost()
{
    // Skipped entirely while a bulk load runs.
    if (FLoadingAccess)
        return;
    const QString cardNo = Query_Access->FieldByName(FldCardNo).AsString();
    // Editing a row without changing its number skips the duplicate search, which would otherwise
    // find the row itself. Changing only the user code of "00001234" still validates "00001234"
    // but does not test whether it is unique. EAbort refuses the post.
    if (Query_Access->State() == TDataSetState::Edit && cardNo == FSaveCardNo) {
        if (!ValidateQuickCardNo(cardNo))
            throw EAbort();
        return;
    }
    // A new row, or an edited row whose number changed, must not match another row.
    if (Query_Access->UnderFindRecord(FldCardNo, cardNo, QString(), QString())) {
        ShowError(Msg(TMsg::CardNoExists));
        FocusCardNoColumn();
        throw EAbort();
    }
    if (!ValidateQuickCardNo(cardNo))
        throw EAbort();
}

void TAccessControlPage::Query_AccessAfterPost()
{
    if (FLoadingAccess)
        return;
    ShowCardCount();
    FAccessFileChange = true;
}

void TAccessControlPage::Query_AccessAfterDelete()
{
    if (FLoadingAccess)
        return;
    FAccessFileChange = true;
    ShowCardCount();
}

void TAccessControlPage::FocusCardNoColumn()
{
    Grid_Access->setFocus();
    const int row = Query_Access->CurrentRow();
    if (row < 0 || row >= Query_AccessModel->rowCount())
        return;
    // Quietly: a changed current row would submit the refused row again.
    const QModelIndex cell = Query_AccessModel->index(row, colCardNo);
    {
        const QSignalBlocker quiet(Grid_Access->selectionModel());
        Grid_Access->selectionModel()->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    Grid_Access->scrollTo(cell);
    Grid_Access->viewport()->update();
}

// An empty number or one that CardNoFault rejects gives a message and false. A number equal to
// either master card instead throws through ShowErrorAndAbort, ending the whole command.
bool TAccessControlPage::ValidateQuickCardNo(const QString &cardNo)
{
    if (cardNo.isEmpty()) {
        ShowError(Msg(TMsg::InputCardNo));
        return false;
    }
    const TDevice_KPL27 &d = FFrame->Device();
    if (cardNo == d.MCard_Add() || cardNo == d.MCard_Del())
        ShowErrorAndAbort(Msg(TMsg::UserCardIsMasterCard));
    const QString fault = CardNoFault(cardNo, false);
    if (!fault.isEmpty()) {
        ShowError(fault);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// The offline card list: file commands

void TAccessControlPage::SetCurrentFile(const QString &fileName)
{
    FCurrAccessFile = fileName;
    // An empty name shows the unnamed text.
    Label_CurrentAccessFile->setText(fileName.isEmpty() ? Msg(TMsg::UnNamed) : fileName);
}

void TAccessControlPage::NewAccessList()
{
    // Close and then CreateDataSet leave an open, empty table; resetting the change flag is left
    // to the callers.
    Query_Access->Close();
    Query_Access->CreateDataSet();
    SetCurrentFile(QString());
}

bool TAccessControlPage::QuerySaveAccessFile()
{
    if (!FAccessFileChange)
        return true;
    // Yes saves and returns the save's result, which is false when its dialog was cancelled, so
    // the caller stops just as on Cancel.
    switch (AskYesNoCancel(Msg(TMsg::AccessChangedSave))) {
    case TAnswer::Yes:
        return Btn_SaveAccessFileClick();
    case TAnswer::No:
        return true;
    case TAnswer::Cancel:
        break;
    }
    return false;
}

std::unique_ptr<TCardList> TAccessControlPage::GetGridCardList()
{
    auto list = std::make_unique<TCardList>();
    // Settles a row still in edit before reading.
    Query_Access->CheckBrowseMode();
    Query_Access->DisableControls();
    // TResume switches the controls back on and returns to the first row even if a read throws,
    // since the loop below moves the cursor through every row.
    struct TResume {
        TMyADODataset *ds;
        ~TResume()
        {
            ds->EnableControls();
            if (!ds->IsEmpty())
                ds->First();
        }
    } resume{Query_Access};
    for (int row = 0; row < Query_Access->RecordCount(); ++row) {
        Query_Access->MoveTo(row);
        auto item = std::make_unique<TCardItem>();
        item->CardNo = Query_Access->FieldByName(FldCardNo).AsString();
        item->UserCode = Query_Access->FieldByName(FldUserCode).AsString();
        const QString key = item->CardNo;
        // The list is keyed by card number and kept in row order.
        list->AddObject(key, std::move(item));
    }
    return list;
}

void TAccessControlPage::SaveAccessFile(const QString &fileName)
{
    const auto list = GetGridCardList();
    try {
        // Written without master card numbers; a file error aborts the command.
        TDevice_KPL27::SaveCardList(*list, QString(), QString(), fileName);
    } catch (const EFileError &e) {
        ShowErrorAndAbort(e.Message());
    }
}

void TAccessControlPage::Btn_NewAccessFileClick()
{
    if (!QuerySaveAccessFile())
        return;
    // The change flag is cleared after NewAccessList, which leaves it as it was.
    NewAccessList();
    FAccessFileChange = false;
}

void TAccessControlPage::InsertCardRow(const QString &cardNo, const QString &userCode)
{
    // If setting a field or the post throws, for example a BeforePost refusal, the insert is
    // cancelled so the table is not left holding a half-made row, and the exception goes on.
    Query_Access->Insert();
    try {
        Query_Access->FieldByName(FldCardNo).SetAsString(LastEight(cardNo));
        Query_Access->FieldByName(FldUserCode).SetAsString(userCode);
        Query_Access->Post();
    } catch (...) {
        Query_Access->Cancel();
        throw;
    }
}

void TAccessControlPage::Btn_OpenAccessFileClick()
{
    if (!QuerySaveAccessFile())
        return;
    const QString fileName = PromptOpenFileName(OpenAccessDialog());
    if (fileName.isEmpty())
        return;
    // The file is read and checked whole before the table changes.
    QString cardAdd, cardDel;
    const TCardList list = ReadCardFile(fileName, cardAdd, cardDel);
    // FLoadingAccess makes BeforePost, AfterPost and AfterDelete do nothing, so the file's rows
    // are posted without checks and without marking the list as changed. TLoaded clears the flag
    // and shows the count on every way out, exceptions included.
    FLoadingAccess = true;
    struct TLoaded {
        TAccessControlPage *p;
        ~TLoaded()
        {
            p->FLoadingAccess = false;
            p->ShowCardCount();
        }
    } loaded{this};
    NewAccessList();
    {
        Query_Access->DisableControls();
        struct TResume {
            TMyADODataset *ds;
            ~TResume() { ds->EnableControls(); }
        } resume{Query_Access};
        for (int i = 0; i < list.Count(); ++i) {
            const TCardItem *item = list.Objects(i);
            // An entry without an object contributes only its string as the card number, with an
            // empty user code.
            InsertCardRow(item ? item->CardNo : list.Strings(i), item ? item->UserCode : QString());
        }
    }
    // Reached only when every row was inserted; the file name is set last.
    FAccessFileChange = false;
    SetCurrentFile(fileName);
}

bool TAccessControlPage::Btn_SaveAccessFileClick()
{
    // An unnamed list asks for a name first, while a named list is saved in place. The change flag
    // is cleared only after a save that did not abort.
    if (FCurrAccessFile.isEmpty()) {
        const QString fileName = PromptSaveFileName(SaveAccessDialog());
        // A cancelled dialog saves nothing, so the changes stay marked.
        if (fileName.isEmpty())
            return false;
        SaveAccessFile(fileName);
        SetCurrentFile(fileName);
    } else {
        SaveAccessFile(FCurrAccessFile);
    }
    FAccessFileChange = false;
    return true;
}

void TAccessControlPage::Btn_SaveAsAccessFileClick()
{
    // Always asks; a cancelled dialog leaves the file name and the change flag as they were.
    const QString fileName = PromptSaveFileName(SaveAccessDialog());
    if (fileName.isEmpty())
        return;
    SaveAccessFile(fileName);
    SetCurrentFile(fileName);
    FAccessFileChange = false;
}

// Adds the cards not yet in the table, cut to their last 8 characters, until 1000 rows, and
// returns how many were added. With 998 rows and 5 new cards, 2 are added and the loop stops.
// Duplicates are skipped silently, whether they are already in the table or repeated in the list.
int TAccessControlPage::AppendCards(const TCardList &list)
{
    int added = 0;
    Query_Access->CheckBrowseMode();
    Query_Access->DisableControls();
    struct TResume {
        TAccessControlPage *p;
        // Held by reference, so the destructor sees the count reached so far even when an insert
        // throws.
        const int &added;
        ~TResume()
        {
            p->Query_Access->EnableControls();
            // Rows added before a card the table refused are in no file either.
            if (added > 0)
                p->FAccessFileChange = true;
        }
    } resume{this, added};
    for (int i = 0; i < list.Count(); ++i) {
        if (Query_Access->RecordCount() >= MaxTableCards)
            break;
        const TCardItem *item = list.Objects(i);
        const QString cardNo = LastEight(item ? item->CardNo : list.Strings(i));
        // An explicit check, because the callers hold FLoadingAccess, which switches off
        // BeforePost's duplicate search.
        if (Query_Access->UnderFindRecord(FldCardNo, cardNo, QString(), QString()))
            continue;
        InsertCardRow(cardNo, item ? item->UserCode : QString());
        ++added;
    }
    return added;
}

void TAccessControlPage::Btn_ImportfromFileClick()
{
    const QString fileName = PromptOpenFileName(OpenAccessDialog());
    if (fileName.isEmpty())
        return;
    QString cardAdd, cardDel;
    const TCardList list = ReadCardFile(fileName, cardAdd, cardDel);
    int added = 0;
    {
        // With per-row hooks off during the append, the count is shown once afterwards.
        FLoadingAccess = true;
        struct TLoaded {
            TAccessControlPage *p;
            ~TLoaded() { p->FLoadingAccess = false; }
        } loaded{this};
        added = AppendCards(list);
        ShowCardCount();
    }
    // Appended cards are in no file of this list yet.
    if (added > 0)
        FAccessFileChange = true;
    // Msg's text is copied and its %d replaced with the number added, for example 12.
    ShowInfo(QString(Msg(TMsg::ImportCompleted)).replace(QLatin1String("%d"), QString::number(added)));
}

void TAccessControlPage::Btn_ImportfromdeviceClick()
{
    CheckDeviceLinked();
    TStoreCards store;
    // A failed or cancelled read adds nothing.
    if (!RunAndReport(FFrame, [&store](TInteraction &ui) { return ReadStoreCards(ui, store); }).Ok())
        return;  // cancelled: nothing was read, nothing is added
    int added = 0;
    {
        FLoadingAccess = true;
        struct TLoaded {
            TAccessControlPage *p;
            ~TLoaded()
            {
                p->FLoadingAccess = false;
                p->ShowCardCount();
            }
        } loaded{this};
        added = AppendCards(store.Cards);
    }
    if (added > 0)
        FAccessFileChange = true;
    ShowInfo(QString(Msg(TMsg::ImportCompleted)).replace(QLatin1String("%d"), QString::number(added)));
}

void TAccessControlPage::Btn_DownloadFileClick()
{
    // Settles a row still being typed, so it becomes part of the list or is refused before
    // anything is sent. Unlinked or with an empty table, it returns without a message.
    Query_Access->CheckBrowseMode();
    if (!FFrame->DeviceLinked())
        return;
    const auto list = GetGridCardList();
    if (list->IsEmpty())
        return;
    // No question first: the station's cards are replaced by the table's.
    RunAndReport(FFrame, [&list](TInteraction &ui) { return DownloadCards(*list, ui); });
}

void TAccessControlPage::Btn_ClearFileCardClick()
{
    // A new row still being typed is given up only when the answer is Yes.
    if (Query_Access->IsEmpty() || !AskYesNo(Msg(TMsg::ClearCardListAsk)))
        return;
    // Cancel drops a pending insert or edit, then rows are deleted one at a time from the first.
    // FLoadingAccess is off here, so AfterDelete marks the change and updates the count after each
    // row.
    Query_Access->Cancel();
    Query_Access->DisableControls();
    struct TResume {
        TMyADODataset *ds;
        ~TResume() { ds->EnableControls(); }
    } resume{Query_Access};
    while (!Query_Access->IsEmpty()) {
        Query_Access->First();
        Query_Access->Delete();
    }
}

void TAccessControlPage::Btn_AccessFileAddClick()
{
    // At 1000 rows BeforeInsert refuses, and the exception leaves before the editor opens; an
    // invalid cell opens no editor.
    Query_Access->Insert();
    FocusCardNoColumn();
    const QModelIndex cell = Query_AccessModel->index(Query_Access->CurrentRow(), colCardNo);
    if (cell.isValid())
        Grid_Access->edit(cell);
}

void TAccessControlPage::Btn_AccessFileDeleteClick()
{
    // A row still being inserted is dropped without a question; a saved row is deleted only after
    // confirmation.
    if (Query_Access->State() == TDataSetState::Insert) {
        Query_Access->Cancel();
        return;
    }
    if (Query_Access->IsEmpty() || !AskYesNo(Msg(TMsg::DeleteCardAsk)))
        return;
    Query_Access->Delete();
}

// ---------------------------------------------------------------------------
// Quick input and the scanner

void TAccessControlPage::QuickCardNoEnter()
{
    // Input is trimmed and cut to 8 characters. Empty input is ignored silently, since || stops
    // before ValidateQuickCardNo would show its message.
    const QString cardNo = LastEight(Edit_QuickCardNo->text().trimmed());
    if (cardNo.isEmpty() || !ValidateQuickCardNo(cardNo))
        return;
    // A duplicate leaves the text in the field for correction, while a success clears it; focus
    // returns either way for the next card.
    if (Query_Access->UnderFindRecord(FldCardNo, cardNo, QString(), QString())) {
        ShowError(Msg(TMsg::CardNoExists));
    } else {
        // Settles any grid edit before the new row is inserted.
        Query_Access->CheckBrowseMode();
        InsertCardRow(cardNo, CB_QuickUserCode->currentText());
        Edit_QuickCardNo->clear();
    }
    Edit_QuickCardNo->setFocus();
}

void TAccessControlPage::Chk_ScanFromDeviceClick()
{
    // Unlinked, the box just unchecks. Checking resets the reader synchronously and starts the
    // timer only if that worked; unchecking stops the timer, and a poll already running ends
    // without a restart because keepScanning then returns false.
    if (!FFrame->DeviceLinked()) {
        Chk_ScanFromDevice->setChecked(false);
        return;
    }
    if (Chk_ScanFromDevice->isChecked()) {
        if (ResetCardScan())
            ScanTimer->start();
        else
            Chk_ScanFromDevice->setChecked(false);
    } else {
        ScanTimer->stop();
    }
}

void TAccessControlPage::ScanTimerTimer()
{
    // Ticks on other pages do nothing but leave the timer running.
    if (!FFrame->DeviceLinked() || !FileSubPageShown())
        return;
    // A card read by the station goes through the quick input path, with the same checks and the
    // chosen user code as a typed number.
    CardScanTick(
        ScanTimer,
        [this](const QString &cardNo) {
            Edit_QuickCardNo->setText(cardNo);
            QuickCardNoEnter();
        },
        [this] { return Chk_ScanFromDevice->isChecked(); });
}

// ---------------------------------------------------------------------------
// Batch input

void TAccessControlPage::Button1Click()
{
    // Adds count consecutive card numbers from the start number: start 1234 with count 3 gives
    // "00001234", "00001235" and "00001236".
    TBatchCardInputForm form(FFrame);
    form.MastData = Query_Access;
    if (form.exec() != QDialog::Accepted)
        return;
    // Text that is not a number gives 0 through toLongLong, so the run starts at "00000000".
    const qint64 start = form.Edit_CardNo->text().trimmed().toLongLong();
    const int count = form.Edit_CardCount->value();
    Query_Access->CheckBrowseMode();
    // FLoadingAccess skips the per-row checks; duplicates and the row limit are handled in the
    // loop.
    FLoadingAccess = true;
    Query_Access->DisableControls();
    struct TDone {
        TAccessControlPage *p;
        ~TDone()
        {
            p->Query_Access->EnableControls();
            p->FLoadingAccess = false;
        }
    } done{this};
    int added = 0;
    for (int k = 0; k < count; ++k) {
        const qint64 number = start + k;
        // 16777215 and above are no card numbers to the station.
        if (number >= QByteArray(NoCardNo).toLongLong() || Query_Access->RecordCount() >= MaxTableCards)
            break;
        // Zero-padded to 8 decimal digits.
        const QString cardNo = QStringLiteral("%1").arg(number, 8, 10, QLatin1Char('0'));
        if (Query_Access->UnderFindRecord(FldCardNo, cardNo, QString(), QString()))
            continue;
        // Batch cards all get user code "05".
        InsertCardRow(cardNo, QStringLiteral("05"));
        ++added;
    }
    // The count and the change mark are set once after the loop. An exception inside skips them,
    // but TDone still switches the controls back on and clears FLoadingAccess.
    ShowCardCount();
    // The run is in no file yet.
    if (added > 0)
        FAccessFileChange = true;
}

}  // namespace kpl27
