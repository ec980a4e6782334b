// SPDX-License-Identifier: GPL-3.0-or-later
#include "KPL27ConfigFrameUnit.h"

#include "Artwork.h"
#include "AccessControlPage.h"
#include "DebugPage.h"
#include "NameListPage.h"
#include "TracePage.h"
#include "PageLook.h"
#include "OperationRunner.h"
#include "link/RS485CommThreadUnit.h"
#include "commands/DeviceCmdUnit_Access.h"
#include "commands/DeviceCmdUnit_NameList.h"
#include "commands/DeviceCmdUnit_Param.h"
#include "data/ShareDataUnit.h"
#include "operations/DeviceRecord.h"
#include "operations/StationOps.h"
#include "ui/UtilityUnit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace kpl27 {

// Builds the top bar and the six pages, wires their signals, then puts the record into its
// starting state. Btn_DownloadTags is created inside BuildInformationPage, so the pages have to be
// built before the RegisterDeviceAction calls further down.
TDefDeviceWorkFrame::TDefDeviceWorkFrame(TWorkbenchHost *host, QWidget *parent)
    : QWidget(parent), FHost(host), FDevice(std::make_unique<TDevice_KPL27>())
{
    setObjectName(QStringLiteral("DefDeviceWorkFrame"));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(6, 6, 6, 6);

    // Top bar: Upload, the tip and the progress bar of long operations.
    auto *top = new QHBoxLayout;
    Btn_Upload = new QPushButton(QStringLiteral("Upload"), this);
    Btn_Upload->setObjectName(QStringLiteral("Btn_Upload"));
    Btn_Upload->setToolTip(QStringLiteral("To upload all informations from device and display"));
    Btn_Upload->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    // The pages stay where they are when the button hides.
    QSizePolicy keep = Btn_Upload->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    Btn_Upload->setSizePolicy(keep);
    Label_Tip = new QLabel(this);
    Label_Tip->setObjectName(QStringLiteral("Label_Tip"));
    Label_Tip->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Stays hidden until BeginOperation starts an operation with progress; EndOperation hides it
    // again.
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setFixedWidth(220);
    ProgressBar->setTextVisible(false);
    ProgressBar->hide();
    Btn_CancelOperation = new QPushButton(QStringLiteral("Cancel"), this);
    Btn_CancelOperation->setObjectName(QStringLiteral("Btn_CancelOperation"));
    Btn_CancelOperation->setToolTip(QStringLiteral("Stop the running operation after the command on the bus"));
    Btn_CancelOperation->hide();
    top->addWidget(Btn_Upload);
    top->addStretch(1);
    top->addWidget(Label_Tip);
    top->addWidget(ProgressBar);
    top->addWidget(Btn_CancelOperation);
    root->addLayout(top);

    // The tabs are added in the order of the TPage enum, because PageControlChange and the Upload
    // button's visibility compare tab indices with pgTrace, pgDebug and pgAccessControl.
    // Reordering the addTab calls without changing the enum would mix these up.
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    Page_Information = BuildInformationPage();
    Page_Parameter = BuildParameterPage();
    Page_NameList = new TNameListPage(this);
    Page_AccessControl = new TAccessControlPage(this);
    Page_Debug = new TDebugPage(this);
    Page_Trace = new TTracePage(this);
    PageControl->addTab(Page_Information, QStringLiteral("Information"));
    PageControl->addTab(Page_Parameter, QStringLiteral("Parameter"));
    PageControl->addTab(Page_NameList, QStringLiteral("NameList"));
    PageControl->addTab(Page_AccessControl, QStringLiteral("Access Control"));
    PageControl->addTab(Page_Debug, QStringLiteral("Debug"));
    PageControl->addTab(Page_Trace, QStringLiteral("Trace"));
    PageControl->setCurrentIndex(pgInformation);
    // A page taller or wider than a small window scrolls instead of pushing
    // the window off the screen.
    auto *pageScroll = new QScrollArea(this);
    pageScroll->setObjectName(QStringLiteral("PageScroll"));
    pageScroll->setWidgetResizable(true);
    pageScroll->setFrameShape(QFrame::NoFrame);
    pageScroll->setWidget(PageControl);
    root->addWidget(pageScroll, 1);

    // Each handler runs inside RunGuarded, as the page handlers do, so an exception it throws is
    // handled there and does not leave through the Qt signal.
    connect(Btn_Upload, &QPushButton::clicked, this, [this] { RunGuarded([this] { Btn_UploadClick(); }); });
    // These controls start disabled, with the no-station tooltip, until ShowLinkState reports a
    // link. Each registration stores the tooltip the control has at that moment, so its own
    // tooltip must be set before this call.
    RegisterDeviceAction(Btn_Upload);
    RegisterDeviceAction(Btn_DownloadParameter);
    RegisterDeviceAction(Btn_DownloadTags);
    // Only the flag is set here; the running operation reads it through OperationCancelRequested.
    // Disabling the button keeps further clicks out until the next BeginOperation enables it
    // again.
    connect(Btn_CancelOperation, &QPushButton::clicked, this, [this] {
        RequestCancelOperation();
        Btn_CancelOperation->setEnabled(false);
    });
    connect(PageControl, &QTabWidget::currentChanged, this,
            [this](int index) { RunGuarded([this, index] { PageControlChange(index); }); });

    // The order is model, then default parameters, then the change mark off. This way the values
    // the restore puts into watched controls do not leave a new configuration marked as changed.
    // The saved panel string starts empty.
    FDevice->SetModel(QStringLiteral("KPL27"));
    Btn_RestoreDefaultClick();
    SetDataChanged(false);
    FSavePanelStr.clear();
}

TDefDeviceWorkFrame::~TDefDeviceWorkFrame() = default;

// Emits DataChangedChanged only on a real change, so the many calls that a watched control makes
// while the user types send a single signal.
void TDefDeviceWorkFrame::SetDataChanged(bool changed)
{
    if (FDataChanged == changed)
        return;
    FDataChanged = changed;
    emit DataChangedChanged(changed);
}

// The first matching type decides which signal counts as a change: a spin box's value, a combo
// box's index, a line edit's text, or any other button's toggled state, which covers check boxes.
// A widget of none of these types is not watched at all.
void TDefDeviceWorkFrame::WatchForChanges(QWidget *control)
{
    if (auto *spin = qobject_cast<QSpinBox *>(control))
        connect(spin, &QSpinBox::valueChanged, this, [this] { SetDataChangedMark(); });
    else if (auto *combo = qobject_cast<QComboBox *>(control))
        connect(combo, &QComboBox::currentIndexChanged, this, [this] { SetDataChangedMark(); });
    else if (auto *edit = qobject_cast<QLineEdit *>(control))
        connect(edit, &QLineEdit::textChanged, this, [this] { SetDataChangedMark(); });
    else if (auto *button = qobject_cast<QAbstractButton *>(control))
        connect(button, &QAbstractButton::toggled, this, [this] { SetDataChangedMark(); });
}

// A value cell of the Device Information box. It can be selected with the mouse so the value can
// be copied, and it is at least 160 pixels wide so the form does not jump when texts change.
static QLabel *ValueLabel(const char *name, QWidget *parent)
{
    auto *l = new QLabel(QStringLiteral("Unknown"), parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->setMinimumWidth(160);
    return l;
}

QWidget *TDefDeviceWorkFrame::BuildInformationPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("Page_Information"));
    auto *layout = new QHBoxLayout(page);

    // Installer's tags.
    auto *tags = new QGroupBox(QStringLiteral("Installer’s Information Tags"), page);
    auto *tagForm = new QFormLayout;
    Edit_ProjectName = new QLineEdit(tags);
    Edit_ProjectName->setObjectName(QStringLiteral("Edit_ProjectName"));
    // Each tag takes at most 20 characters.
    Edit_ProjectName->setMaxLength(20);
    Edit_DeviceName = new QLineEdit(tags);
    Edit_DeviceName->setObjectName(QStringLiteral("Edit_DeviceName"));
    Edit_DeviceName->setMaxLength(20);
    auto *lblProject = new QLabel(QStringLiteral("&Project Name"), tags);
    lblProject->setBuddy(Edit_ProjectName);
    auto *lblBlock = new QLabel(QStringLiteral("&Block Name"), tags);
    lblBlock->setBuddy(Edit_DeviceName);
    tagForm->addRow(lblProject, Edit_ProjectName);
    tagForm->addRow(lblBlock, Edit_DeviceName);
    Btn_DownloadTags = new QPushButton(QStringLiteral("Download Tags"), tags);
    Btn_DownloadTags->setObjectName(QStringLiteral("Btn_DownloadTags"));
    Btn_ClearTags = new QPushButton(QStringLiteral("Clear Tags"), tags);
    Btn_ClearTags->setObjectName(QStringLiteral("Btn_ClearTags"));
    Btn_DownloadTags->setToolTip(QStringLiteral("Send the project name and the block name to the door station"));
    Btn_ClearTags->setToolTip(
        QStringLiteral("Empty both tags here; Download Tags then sends the empty tags to the door station"));
    auto *tagButtons = new QHBoxLayout;
    tagButtons->addStretch(1);
    tagButtons->addWidget(Btn_DownloadTags);
    tagButtons->addWidget(Btn_ClearTags);
    auto *tagBox = new QVBoxLayout(tags);
    tagBox->addLayout(tagForm);
    tagBox->addLayout(tagButtons);
    tagBox->addStretch(1);
    WatchForChanges(Edit_ProjectName);
    WatchForChanges(Edit_DeviceName);
    connect(Btn_DownloadTags, &QPushButton::clicked, this, [this] { RunGuarded([this] { Btn_DownloadTagsClick(); }); });
    connect(Btn_ClearTags, &QPushButton::clicked, this, [this] { RunGuarded([this] { Btn_ClearTagsClick(); }); });

    // What the station says of itself.
    auto *info = new QGroupBox(QStringLiteral("Device Information"), page);
    auto *infoLayout = new QHBoxLayout(info);
    auto *pictureColumn = new QVBoxLayout;
    auto *picture = new QLabel(info);
    picture->setObjectName(QStringLiteral("Image_Device"));
    picture->setPixmap(DoorStationPicture());
    picture->setAlignment(Qt::AlignCenter);
    Label_DevLink = new QLabel(QStringLiteral("Device connected"), info);
    Label_DevLink->setObjectName(QStringLiteral("Label_DevLink"));
    Label_DevLink->setAlignment(Qt::AlignCenter);
    Label_DevUnLink = new QLabel(QStringLiteral("Please connect device"), info);
    Label_DevUnLink->setObjectName(QStringLiteral("Label_DevUnLink"));
    Label_DevUnLink->setAlignment(Qt::AlignCenter);
    // Green and red that stay readable on a light and a dark palette.
    SetTextTone(Label_DevLink, TTextTone::Good);
    SetTextTone(Label_DevUnLink, TTextTone::Bad);
    for (QLabel *l : {Label_DevLink, Label_DevUnLink}) {
        QFont bold = l->font();
        bold.setBold(true);
        l->setFont(bold);
    }
    // At start only the "Please connect device" text shows; ShowLinkState later shows exactly one
    // of the two labels.
    Label_DevLink->hide();
    // The column is as wide as the wider of the two, so the page does not
    // shift when the station comes or goes.
    const int linkWidth = std::max(Label_DevLink->sizeHint().width(), Label_DevUnLink->sizeHint().width());
    // The width is measured after the bold font was set above, so both labels fit their bold text.
    Label_DevLink->setMinimumWidth(linkWidth);
    Label_DevUnLink->setMinimumWidth(linkWidth);
    pictureColumn->addWidget(picture);
    pictureColumn->addWidget(Label_DevLink);
    pictureColumn->addWidget(Label_DevUnLink);
    pictureColumn->addStretch(1);
    infoLayout->addLayout(pictureColumn);

    auto *values = new QFormLayout;
    values->setLabelAlignment(Qt::AlignRight);
    Label_Model = ValueLabel("Label_Model", info);
    Label_HDVersion = ValueLabel("Label_HDVersion", info);
    Label_SoftVersion = ValueLabel("Label_SoftVersion", info);
    Label_Serial = ValueLabel("Label_Serial", info);
    Label_WorkVoltage = ValueLabel("Label_WorkVoltage", info);
    Label_StandbyVoltage = ValueLabel("Label_StandbyVoltage", info);
    Label_AccessControl = ValueLabel("Label_AccessControl", info);
    Label_AccessCardNumber = ValueLabel("Label_AccessCardNumber", info);
    // Caption and value pairs in display order; the loop below adds a colon to each caption and
    // makes the value its buddy.
    const std::pair<const char *, QLabel *> rows[] = {
        {"Model", Label_Model}, {"Hardware Version", Label_HDVersion},
        {"Software Version", Label_SoftVersion}, {"Serial No.", Label_Serial},
        {"Work Voltage", Label_WorkVoltage}, {"Standby Voltage", Label_StandbyVoltage},
        {"Access Control", Label_AccessControl}, {"Access Card Number", Label_AccessCardNumber}};
    for (const auto &[caption, label] : rows) {
        auto *c = new QLabel(QString::fromUtf8(caption) + QLatin1Char(':'), info);
        c->setBuddy(label);
        values->addRow(c, label);
    }
    infoLayout->addLayout(values, 1);

    layout->addWidget(tags, 1);
    layout->addWidget(info, 1);
    return page;
}

// Runs on every tab change. FRevertingPage lets the nested currentChanged that
// setCurrentIndex(pgTrace) emits pass without effect, so the revert is not handled as a new change
// and LeavePage is not asked a second time.
void TDefDeviceWorkFrame::PageControlChange(int index)
{
    if (FRevertingPage)
        return;
    // A running trace is stopped before its page is left; if it will not
    // stop, the page stays.
    if (FLastPage == pgTrace && index != pgTrace && !Page_Trace->LeavePage()) {
        FRevertingPage = true;
        PageControl->setCurrentIndex(pgTrace);
        FRevertingPage = false;
        return;
    }
    FLastPage = index;
    // Upload hides on the Debug, Trace and Access Control pages and shows on the other three.
    // Because its size is retained, the top bar keeps its layout.
    Btn_Upload->setVisible(index != pgDebug && index != pgTrace && index != pgAccessControl);
    // This is where the access page learns that it is shown, so it can resume its card scan.
    if (index == pgAccessControl)
        Page_AccessControl->PageShown();
}

void TDefDeviceWorkFrame::ShowLinkState(bool linked)
{
    Label_DevLink->setVisible(linked);
    Label_DevUnLink->setVisible(!linked);
    // FLinkShown is what every registered action is enabled from, so it has to be set before the
    // refresh.
    FLinkShown = linked;
    RefreshDeviceActions();
}

void TDefDeviceWorkFrame::RefreshDeviceActions()
{
    // A QPointer becomes null once its control is destroyed; such entries are skipped rather than
    // removed. Each control is enabled only while a station is linked and its Ready condition,
    // when there is one, holds. Its own tooltip comes back with the link.
    for (const TDeviceAction &action : FDeviceActions) {
        if (!action.Control)
            continue;
        action.Control->setEnabled(FLinkShown && (!action.Ready || action.Ready()));
        action.Control->setToolTip(FLinkShown ? action.ToolTip : NoStationToolTip());
    }
}

QString TDefDeviceWorkFrame::NoStationToolTip()
{
    return QStringLiteral("Connect a KPL27 door station first");
}

void TDefDeviceWorkFrame::RegisterDeviceAction(QWidget *control, std::function<bool()> ready)
{
    FDeviceActions.push_back({control, control->toolTip(), ready});
    // Applies the same rule as RefreshDeviceActions at once, so a control registered while no
    // station is linked starts disabled.
    control->setEnabled(FLinkShown && (!ready || ready()));
    if (!FLinkShown)
        control->setToolTip(NoStationToolTip());
}

// Operations do not nest: a second call while FOperationDepth is above zero throws EAbort. With
// progress, the pages and Upload are switched off and the bar shows a busy indicator (range 0..0)
// until ShowOperationProgress sets a real range. A quiet operation changes nothing on screen and
// does not tell the host that it is running.
void TDefDeviceWorkFrame::BeginOperation(bool withProgress)
{
    if (OperationRunning())
        throw EAbort();  // nothing re-enters while an operation runs
    ++FOperationDepth;
    FCancelRequested = false;
    FOperationShowsProgress = withProgress;
    if (withProgress) {
        PageControl->setEnabled(false);
        Btn_Upload->setEnabled(false);
        Label_Tip->show();
        ProgressBar->setRange(0, 0);
        ProgressBar->setTextVisible(true);
        ProgressBar->setFormat(QString());
        ProgressBar->show();
        Btn_CancelOperation->setEnabled(true);
        Btn_CancelOperation->show();
    }
    if (FHost && withProgress)
        FHost->OperationRunningChanged(true);
}

// Reverses BeginOperation. The on-screen part runs only when the operation showed progress, since
// only then was anything switched off. RefreshDeviceActions is used instead of a blanket enable,
// because the link or a Ready condition may have changed while the operation ran. The host hears
// OperationEnded once the depth is back at zero, for quiet operations too.
void TDefDeviceWorkFrame::EndOperation(const TOpResult &result)
{
    --FOperationDepth;
    if (FOperationShowsProgress) {
        Btn_CancelOperation->hide();
        ProgressBar->hide();
        ProgressBar->setTextVisible(false);
        // Back to Qt's default percentage format, which BeginOperation replaced with an empty one.
        ProgressBar->setFormat(QStringLiteral("%p%"));
        Label_Tip->clear();  // an empty tip keeps the top bar's height
        PageControl->setEnabled(true);
        Btn_Upload->setEnabled(true);
        RefreshDeviceActions();  // the link may have changed meanwhile
    }
    FCancelRequested = false;
    if (FHost && FOperationShowsProgress) {
        FHost->OperationRunningChanged(false);
        FHost->ShowActivity(result.Message);
    }
    FOperationShowsProgress = false;
    if (FHost && FOperationDepth == 0)
        FHost->OperationEnded();
}

// A negative maximum becomes 0, which keeps the bar in its busy state, and the position is clamped
// into the range. For example, maximum 10 with position 12 shows 10, and maximum -1 gives the
// range 0..0. The step text replaces the percentage and also serves as the tooltip.
void TDefDeviceWorkFrame::ShowOperationProgress(int position, int maximum, const QString &stepText)
{
    ProgressBar->setRange(0, std::max(0, maximum));
    ProgressBar->setValue(std::clamp(position, 0, std::max(0, maximum)));
    ProgressBar->setFormat(stepText);
    ProgressBar->setToolTip(stepText);
}

void TDefDeviceWorkFrame::SetTip(const QString &text)
{
    Label_Tip->setText(text);
    // repaint paints at once instead of queueing an update, so the tip appears even while a long
    // loop keeps the event loop from running.
    Label_Tip->repaint();
}

void TDefDeviceWorkFrame::ProgressStep(int steps)
{
    // Adds to the current value. QProgressBar ignores a value outside its range, so steps beyond
    // the maximum leave the bar where it is.
    ProgressBar->setValue(ProgressBar->value() + steps);
    ProgressBar->repaint();
}

void TDefDeviceWorkFrame::TakeAccessStatus(const TAccessStatus &status)
{
    // The status goes into the record first, then onto the labels. Without access control the card
    // count shows 0, whatever the status holds.
    StoreAccessStatus(*FDevice, status);
    if (status.HavAccess) {
        Label_AccessControl->setText(Msg(TMsg::Support));
        Label_AccessCardNumber->setText(QString::number(status.CardCount));
    } else {
        Label_AccessControl->setText(Msg(TMsg::NotSupport));
        Label_AccessCardNumber->setText(QStringLiteral("0"));
    }
}

void TDefDeviceWorkFrame::TakeIdentity(const TStationIdentity &id, const TStationParameters *p)
{
    // The identity is always stored and shown; the parameters only when a pointer is given.
    // CheckNewDevice passes none, so its quick identity read leaves the Parameter page as it is.
    StoreIdentity(*FDevice, id, p);
    ShowIdentity();
    if (p)
        ShowParameters();
}

void TDefDeviceWorkFrame::ShowIdentity()
{
    const TDevice_KPL27 &d = *FDevice;
    Label_Model->setText(d.Model());
    Label_HDVersion->setText(d.HDVersion());
    Label_SoftVersion->setText(d.SoftVersion());
    Label_Serial->setText(d.Serial());
    // Values above 0 show with two decimals, so 12.5 becomes "12.50 V"; 0 or below shows the
    // unknown text.
    auto volts = [](double v) {
        return v > 0 ? QString::asprintf("%5.2f V", v) : Msg(TMsg::Unknown);
    };
    Label_WorkVoltage->setText(volts(d.WorkVoltage()));
    Label_StandbyVoltage->setText(volts(d.StandbyVoltage()));
}

void TDefDeviceWorkFrame::ClearDevInfo()
{
    // Returns at once when the model label already shows the unknown text, taking that to mean all
    // eight labels are cleared.
    if (Label_Model->text() == Msg(TMsg::Unknown))
        return;
    for (QLabel *l : {Label_Model, Label_HDVersion, Label_SoftVersion, Label_Serial, Label_WorkVoltage,
                      Label_StandbyVoltage, Label_AccessControl, Label_AccessCardNumber})
        l->setText(Msg(TMsg::Unknown));
}

// Shows the link first, then reads the identity quietly and compares the serial with the one the
// record held before. If the serial differs and the user answers Yes, a full Upload replaces the
// access status read. Each result is reported, and whatever was read is passed on either way.
void TDefDeviceWorkFrame::CheckNewDevice()
{
    // A station handed over is linked: its actions are there at once, not
    // only at the main window's next look at the link.
    if (DeviceLinked() && !FLinkShown)
        ShowLinkState(true);
    const QString remembered = FDevice->Serial();
    TStationIdentity identity;
    ReportResult(RunOperation(this, [&](TInteraction &) { return kpl27::ReadIdentity(identity); }, TRunStyle::Quiet));
    TakeIdentity(identity, nullptr);
    // AskYesNo is asked only when the serial changed, because && stops at a false first operand.
    if (FDevice->Serial() != remembered && AskYesNo(Msg(TMsg::NewDeviceFound))) {
        Upload();
        return;
    }
    TAccessStatus status;
    ReportResult(RunOperation(this, [&](TInteraction &) { return kpl27::ReadAccessStatus(status); }, TRunStyle::Quiet));
    TakeAccessStatus(status);
}

void TDefDeviceWorkFrame::Btn_UploadClick()
{
    Upload();
}

void TDefDeviceWorkFrame::TakeUpload(const TUploadedDevice &up)
{
    // A failed upload keeps everything read before the failing step.
    if (up.HaveIdentity)
        TakeIdentity(up.Identity, &up.Parameters);
    if (up.HaveAccessStatus)
        TakeAccessStatus(up.AccessStatus);
    if (up.HaveProjectName) {
        FDevice->SetProjectName(up.ProjectName);
        Edit_ProjectName->setText(up.ProjectName);
        FDevice->SetDataChanged(true);
    }
    if (up.HaveBlockName) {
        FDevice->SetDeviceName(up.BlockName);
        Edit_DeviceName->setText(up.BlockName);
        FDevice->SetDataChanged(true);
    }
    if (up.HaveNameList)
        Page_NameList->TakeUploadedNameList(up.NameList);
}

void TDefDeviceWorkFrame::Upload()
{
    // Without a link it returns without a message.
    if (!DeviceLinked())
        return;
    TUploadedDevice up;
    // The upload fills up as it reads; it is taken after a failure too, so parts read before the
    // failing step are kept.
    const TOpResult result = RunOperation(this, [&](TInteraction &ui) { return UploadDevice(ui, up); });
    // A cancelled upload leaves the record and the pages as they were.
    if (result.Status != TOpStatus::Cancelled)
        TakeUpload(up);
    ReportResult(result);
    // The name list's panel string is recorded only after a fully successful upload.
    if (result.Ok())
        FSavePanelStr = Page_NameList->PanelStr();
}

}  // namespace kpl27
