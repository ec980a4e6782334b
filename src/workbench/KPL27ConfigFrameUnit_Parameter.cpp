// SPDX-License-Identifier: GPL-3.0-or-later
// The Parameter page and the installer's tags of the Information page.

#include "KPL27ConfigFrameUnit.h"
#include "OperationRunner.h"

#include "PageLook.h"
#include "commands/DeviceCmdUnit_NameList.h"
#include "commands/DeviceCmdUnit_Param.h"
#include "data/Conversions.h"
#include "data/ShareDataUnit.h"
#include "operations/DeviceRecord.h"
#include "operations/StationOps.h"
#include "ui/UtilityUnit.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kpl27 {

namespace {
// The values Restore To Default writes. The last four are combo-box positions rather than station
// values, so MonUnLock 1 selects "Enable" and RingIndex 0 selects "Ring Once".
struct TParamDefault {
    int MonTime = 30, CameraSwitchTime = 40, WaitTime = 30, TalkTime = 90, UnlockTime = 5;
    int MonSpeak = 1, MonUnLock = 1, UnlockRelay = 0, RingIndex = 0;
};

// Builds a spin box for a timing in seconds. With keyboard tracking on, value() follows the text
// while it is typed. Accelerated stepping makes a held arrow move faster across wide ranges such
// as 6 to 600.
QSpinBox *Spin(const char *name, int lo, int hi, QWidget *parent)
{
    auto *s = new QSpinBox(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(lo, hi);
    s->setSuffix(QStringLiteral(" s"));  // the timings are seconds
    s->setKeyboardTracking(true);
    s->setAccelerated(true);
    s->setMinimumWidth(110);
    return s;
}

// Builds a read-only combo box, so currentIndex() is always one of the given items. That index is
// what the record setters receive.
QComboBox *List(const char *name, const QStringList &items, QWidget *parent)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->addItems(items);
    c->setEditable(false);
    c->setMinimumWidth(180);
    return c;
}
}  // namespace

QWidget *TDefDeviceWorkFrame::BuildParameterPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("Page_Parameter"));
    auto *outer = new QVBoxLayout(page);
    auto *group = new QGroupBox(QStringLiteral("Device Parameter"), page);
    auto *grid = new QGridLayout(group);
    grid->setHorizontalSpacing(14);

    // The ranges set here are read back in the layout loop for the range label and tooltip, so
    // changing a range here also changes what the page shows. setValue() in ShowParameters clamps
    // a stored value to these ranges.
    Edit_MonTime = Spin("Edit_MonTime", 6, 600, group);
    Edit_CameraSwitchTime = Spin("Edit_CameraSwitchTime", 6, 600, group);
    Edit_WaitTime = Spin("Edit_WaitTime", 10, 600, group);
    Edit_TalkTime = Spin("Edit_TalkTime", 10, 600, group);
    Edit_UnlockTime = Spin("Edit_UnlockTime", 1, 99, group);
    // The order of these items is the stored value. StoreParameters saves the combo index itself,
    // so reordering or inserting items changes what is written to the record and sent to the
    // station.
    CB_MonSpeak = List("CB_MonSpeak", {QStringLiteral("Disabled"), QStringLiteral("Enabled")}, group);
    CB_MonUnlock = List("CB_MonUnlock",
                        {QStringLiteral("Disable"), QStringLiteral("Enable"), QStringLiteral("Enable and Close"),
                         QStringLiteral("Enable and Close in 5s")},
                        group);
    CB_UnlockRelay = List("CB_UnlockRelay", {QStringLiteral("Normally Open"), QStringLiteral("Normally Close")}, group);
    CB_RingNum = List("CB_RingNum",
                      {QStringLiteral("Ring Once"), QStringLiteral("Ring Twice"), QStringLiteral("Ring Thrice"),
                       QStringLiteral("Cycle Ring")},
                      group);

    // Each row becomes one grid line. Column 0 holds the caption, column 1 the control, column 2
    // the range for spin boxes only, and column 3 the help text.
    const struct { const char *caption; QWidget *control; const char *help; } rows[] = {
        {"&Monitor Timing ", Edit_MonTime, "To set Limitation of Monitoring operation."},
        {"&Camera Switch Timing ", Edit_CameraSwitchTime, "To set switch time when multi Door Stations are installed."},
        {"&Wait Timing ", Edit_WaitTime, "To set called Monitor’s wait and ring time."},
        {"&Talk Timing ", Edit_TalkTime, "To set Limitation of Monitor’s talking operation."},
        {"U&nlock Timing", Edit_UnlockTime, "To set how long the door keeps open after unlock."},
        {"Mon &Speak", CB_MonSpeak, "To enable Monitor speak to Door Station in Monitoring."},
        {"Mon Un&lock", CB_MonUnlock, "To enable Monitor open the door in Monitoring."},
        {"Unlock &Relay", CB_UnlockRelay, "To select the unlock relay dry contact type."},
        {"Rin&g Numbers", CB_RingNum, "To set ring numbers of the Monitor "},
    };
    // The help column takes all spare width, and the range column keeps its natural size.
    grid->setColumnStretch(2, 0);
    grid->setColumnStretch(3, 1);
    int row = 0;
    for (const auto &r : rows) {
        auto *caption = new QLabel(QString::fromUtf8(r.caption), group);
        // Makes the caption's & accelerator move focus to its control, for example Alt+M to the
        // monitor timing.
        caption->setBuddy(r.control);
        auto *help = new QLabel(QString::fromUtf8(r.help), group);
        help->setWordWrap(true);
        SetTextTone(help, TTextTone::Secondary);
        QString tip = help->text();
        grid->addWidget(caption, row, 0);
        grid->addWidget(r.control, row, 1);
        // A timing shows the range the station accepts, in seconds.
        if (auto *spin = qobject_cast<QSpinBox *>(r.control)) {
            // For Edit_UnlockTime this gives "1 – 99 s", and the tooltip becomes the help text, a
            // newline, then "1 – 99 s".
            const QString range = QStringLiteral("%1 – %2 s").arg(spin->minimum()).arg(spin->maximum());
            auto *rangeLabel = new QLabel(range, group);
            rangeLabel->setObjectName(spin->objectName() + QStringLiteral("_Range"));
            SetTextTone(rangeLabel, TTextTone::Secondary);
            grid->addWidget(rangeLabel, row, 2);
            tip += QLatin1Char('\n') + range;
        }
        r.control->setToolTip(tip);
        grid->addWidget(help, row, 3);
        WatchForChanges(r.control);
        ++row;
    }
    outer->addWidget(group);

    auto *buttons = new QGridLayout;
    buttons->setHorizontalSpacing(14);
    buttons->setColumnStretch(1, 1);
    Btn_RestoreDefault = new QPushButton(QStringLiteral("Restore To Default"), page);
    Btn_RestoreDefault->setObjectName(QStringLiteral("Btn_RestoreDefault"));
    Btn_DownloadParameter = new QPushButton(QStringLiteral("Download Parameter"), page);
    Btn_DownloadParameter->setObjectName(QStringLiteral("Btn_DownloadParameter"));
    // Each button's text beside it is its tooltip too.
    const std::pair<QPushButton *, QString> buttonTexts[] = {
        {Btn_RestoreDefault, QStringLiteral("Retrieve default value of listed parameters")},
        {Btn_DownloadParameter, QStringLiteral("Download all listed parameters to online Device")},
    };
    int buttonRow = 0;
    for (const auto &[button, text] : buttonTexts) {
        button->setToolTip(text);
        buttons->addWidget(button, buttonRow, 0);
        buttons->addWidget(new QLabel(text, page), buttonRow, 1);
        ++buttonRow;
    }
    outer->addLayout(buttons);
    outer->addStretch(1);

    connect(Btn_RestoreDefault, &QPushButton::clicked, this, [this] { RunGuarded([this] { Btn_RestoreDefaultClick(); }); });
    connect(Btn_DownloadParameter, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { Btn_DownloadParameterClick(); }); });
    return page;
}

void TDefDeviceWorkFrame::Btn_RestoreDefaultClick()
{
    // A default-constructed TParamDefault carries the member initializers above, for example
    // MonTime 30 and TalkTime 90.
    const TParamDefault d;
    Edit_MonTime->setValue(d.MonTime);
    Edit_CameraSwitchTime->setValue(d.CameraSwitchTime);
    Edit_WaitTime->setValue(d.WaitTime);
    Edit_TalkTime->setValue(d.TalkTime);
    Edit_UnlockTime->setValue(d.UnlockTime);
    CB_MonSpeak->setCurrentIndex(d.MonSpeak);
    CB_MonUnlock->setCurrentIndex(d.MonUnLock);
    CB_UnlockRelay->setCurrentIndex(d.UnlockRelay);
    CB_RingNum->setCurrentIndex(d.RingIndex);
    // The page shows the defaults; the change mark is set even though the
    // program itself made the change.
    SetDataChangedMark();
}

// Copies the record into the controls, including the two tag edits of the Information page.
// RingNum is 1-based in the record but the combo index is 0-based, so RingNum 4 shows "Cycle Ring"
// at index 3.
void TDefDeviceWorkFrame::ShowParameters()
{
    const TDevice_KPL27 &d = *FDevice;
    Edit_MonTime->setValue(d.MonTime());
    Edit_CameraSwitchTime->setValue(d.CamSwitchTime());
    Edit_WaitTime->setValue(d.WaitTime());
    Edit_TalkTime->setValue(d.TalkTime());
    Edit_UnlockTime->setValue(d.UnLockTime());
    CB_MonSpeak->setCurrentIndex(d.MonSpeak());
    CB_MonUnlock->setCurrentIndex(d.MonUnLock());
    CB_UnlockRelay->setCurrentIndex(d.UnLockRelay());
    CB_RingNum->setCurrentIndex(d.RingNum() - 1);
    Edit_ProjectName->setText(d.ProjectName());
    Edit_DeviceName->setText(d.DeviceName());
}

// The reverse of ShowParameters for the parameters only. The tag edits are not stored here;
// CollectSite and Btn_DownloadTagsClick write them into the record themselves.
void TDefDeviceWorkFrame::StoreParameters()
{
    // A value being typed is validated and taken over first.
    for (QSpinBox *s : {Edit_MonTime, Edit_CameraSwitchTime, Edit_WaitTime, Edit_TalkTime, Edit_UnlockTime})
        s->interpretText();
    TDevice_KPL27 &d = *FDevice;
    d.SetMonTime(Edit_MonTime->value());
    d.SetCamSwitchTime(Edit_CameraSwitchTime->value());
    d.SetWaitTime(Edit_WaitTime->value());
    d.SetTalkTime(Edit_TalkTime->value());
    d.SetUnLockTime(Edit_UnlockTime->value());
    d.SetMonSpeak(CB_MonSpeak->currentIndex());
    d.SetMonUnLock(CB_MonUnlock->currentIndex());
    d.SetUnLockRelay(CB_UnlockRelay->currentIndex());
    // Converts back to 1-based, so "Cycle Ring" at index 3 is stored as RingNum 4.
    d.SetRingNum(CB_RingNum->currentIndex() + 1);
}

// Writes the page into the record before checking the link, so the edits stay in the record even
// when no station is connected.
void TDefDeviceWorkFrame::Btn_DownloadParameterClick()
{
    StoreParameters();
    if (!DeviceLinked())
        return;
    // The parameters are copied out of the record first, and the lambda captures only this copy by
    // value. The operation therefore does not read the page or the record while it runs.
    const TStationParameters p = ParametersOf(*FDevice);
    RunAndReport(this, [p](TInteraction &) { return DownloadParameters(p); });
}

// Unlike the parameters, the tags reach the record only when a station is linked. Without a link,
// the edits on the page are left as they are.
void TDefDeviceWorkFrame::Btn_DownloadTagsClick()
{
    if (!DeviceLinked())
        return;
    FDevice->SetProjectName(Edit_ProjectName->text());
    FDevice->SetDeviceName(Edit_DeviceName->text());
    const QString project = FDevice->ProjectName(), block = FDevice->DeviceName();
    const TOpResult result =
        RunOperation(this, [&](TInteraction &ui) { return DownloadTags(ui, project, block); });
    // On success the device-name edit is reloaded from the record, so the page shows whatever the
    // record holds after the download. ReportResult then runs for success and failure alike.
    if (result.Ok())
        Edit_DeviceName->setText(FDevice->DeviceName());
    ReportResult(result);
}

// Only the edits and the record are cleared. Nothing is sent to the station, and unlike Restore To
// Default, no change mark is set.
void TDefDeviceWorkFrame::Btn_ClearTagsClick()
{
    Edit_ProjectName->clear();
    Edit_DeviceName->clear();
    FDevice->SetProjectName(QString());
    FDevice->SetDeviceName(QString());
}

}  // namespace kpl27
