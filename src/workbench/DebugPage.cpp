// SPDX-License-Identifier: GPL-3.0-or-later
#include "DebugPage.h"

#include "Artwork.h"
#include "KPL27ConfigFrameUnit.h"
#include "NameListPage.h"
#include "OnlineStateArt.h"
#include "PageLook.h"
#include "OperationRunner.h"
#include "Reports.h"
#include "link/RS485CommThreadUnit.h"
#include "commands/DeviceCmdUnit_Trace.h"
#include "data/Conversions.h"
#include "data/MyADODataSetUnit.h"
#include "data/TableDefs.h"
#include "operations/DiagnosticsOps.h"
#include "ui/UtilityUnit.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>

namespace kpl27 {

namespace {

// Query_Debug's columns, in declared order.
enum TDebugColumn { dcAddress, dcRoomNo, dcName, dcFDDip, dcWorkVoltage, dcStandbyVoltage, dcOnline };

// The grid's view of Query_Debug: read-only, its own captions, the DIP
// setting and the online state as pictures.
class TDebugGridModel : public TMyADODatasetModel {
public:
    using TMyADODatasetModel::TMyADODatasetModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        // Every column is read through DisplayValue by row and column, independent of the dataset
        // cursor.
        const QVariant v = DataSet()->DisplayValue(index.row(), index.column());
        switch (index.column()) {
        case dcFDDip: {
            // The DIP column shows no text, only its picture and the value as tooltip; a value
            // outside 1..32 shows neither a picture nor text.
            const int dip = v.toString().toInt();
            if (role == Qt::DecorationRole && dip >= 1 && dip <= 32)
                return DipSwitchPicture(dip, DipSmallSize, ScreenPixelRatio());
            if (role == Qt::ToolTipRole)
                return v;
            return {};
        }
        case dcOnline:
            // A missing state shows nothing; the text uses the raw state, but any state other than
            // online or offline is drawn with the error picture.
            if (!v.isValid())
                return {};
            if (role == Qt::DisplayRole)
                return OnlineStateText(v.toInt());
            if (role == Qt::DecorationRole)
                return OnlineStatePicture(v.toInt() == osOnline || v.toInt() == osOffline ? v.toInt() : osError,
                                          OnlineSmallSize, ScreenPixelRatio());
            return {};
        case dcWorkVoltage:
        case dcStandbyVoltage:
            if (role == Qt::DisplayRole)
                return v.isValid() ? QString::asprintf("%.2f V", v.toDouble()) : QString();
            if (role == Qt::TextAlignmentRole)
                return int(Qt::AlignRight | Qt::AlignVCenter);
            return {};
        case dcAddress:
            // The user code is centred; every other role falls through to the base model.
            if (role == Qt::TextAlignmentRole)
                return int(Qt::AlignCenter);
            break;
        }
        return TMyADODatasetModel::data(index, role);
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        static const char *const captions[] = {"User Code",       "Room No.",        "Name Lable", "Monitor Dip",
                                               "Working Voltage", "Standby Voltage", "Online"};
        // Captions for sections 0..6 only; other sections and roles go to the base model;
        // ResultLines also takes its export header from here.
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section <= dcOnline)
            return QString::fromLatin1(captions[section]);
        return TMyADODatasetModel::headerData(section, orientation, role);
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        // Clears the editable flag on top of NoEditTriggers, so no editor can open on any cell.
        return TMyADODatasetModel::flags(index) & ~Qt::ItemIsEditable;
    }
};

// Room number and name of a flat from the name-list table, read without
// moving its cursor (the NameList page may be in the middle of an edit).
std::pair<QString, QString> FlatOf(const TMyADODataset &nameList, const QString &address)
{
    if (!nameList.Active())
        return {};
    // Only the displayed rows are scanned and the first row whose address text matches wins, "05"
    // matching user code 5; no match or an inactive table gives an empty room and name.
    const int a = nameList.FieldByName(QStringLiteral("Address")).Index();
    const int room = nameList.FieldByName(QStringLiteral("RoomNo")).Index();
    const int name = nameList.FieldByName(QStringLiteral("Name")).Index();
    for (int r = 0; r < nameList.DisplayRowCount(); ++r)
        if (nameList.DisplayValue(r, a).toString() == address)
            return {nameList.DisplayValue(r, room).toString(), nameList.DisplayValue(r, name).toString()};
    return {};
}

QString FloatText(const QVariant &v)
{
    // Up to 15 significant digits, so the export keeps more precision than the grid's two
    // decimals; a missing reading gives an empty field.
    return v.isValid() ? QString::number(v.toDouble(), 'g', 15) : QString();
}

}  // namespace

TDebugPage::TDebugPage(TDefDeviceWorkFrame *frame) : QWidget(frame), FFrame(frame)
{
    setObjectName(QStringLiteral("Page_Debug"));
    Query_Debug = new TMyADODataset(QStringLiteral("Query_Debug"), this);
    RepData_Online = new TMyADODataset(QStringLiteral("RepData_Online"), this);
    RepData_Diagnose = new TMyADODataset(QStringLiteral("RepData_Diagnose"), this);
    DefineQuery_Debug(*Query_Debug);
    Query_Debug->CreateDataSet();

    auto *root = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    auto spin = [this](const char *name, int value) {
        auto *s = new QSpinBox(this);
        s->setObjectName(QString::fromLatin1(name));
        // Both ends are limited to 1..32, the range the DIP pictures cover; nothing here keeps the
        // start at or below the end.
        s->setRange(1, 32);
        s->setValue(value);
        s->setMinimumWidth(64);
        return s;
    };
    Edit_StartAddr = spin("Edit_StartAddr", 1);
    Edit_EndAddr = spin("Edit_EndAddr", 8);
    auto *lblFrom = new QLabel(QStringLiteral("&User Code"), this);
    lblFrom->setBuddy(Edit_StartAddr);
    auto *lblTo = new QLabel(QStringLiteral("-"), this);
    lblTo->setBuddy(Edit_EndAddr);
    Edit_EndAddr->setAccessibleName(QStringLiteral("User Code to"));
    auto button = [this](const char *name, const char *caption, QStyle::StandardPixmap icon) {
        auto *b = new QPushButton(QString::fromUtf8(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setIcon(style()->standardIcon(icon));
        return b;
    };
    Btn_OnlineCheck = button("Btn_OnlineCheck", "Online Check ", QStyle::SP_BrowserReload);
    Btn_Diagnose = button("Btn_Diagnose", "Diagnose", QStyle::SP_FileDialogDetailedView);
    Btn_PrintDebug = button("Btn_PrintDebug", "Print", QStyle::SP_FileDialogContentsView);
    Btn_ExportDebug = button("Btn_ExportDebug", "Export", QStyle::SP_DialogSaveButton);
    Btn_OnlineCheck->setToolTip(QStringLiteral("Ask the monitors of the chosen user codes whether they are online"));
    Btn_Diagnose->setToolTip(
        QStringLiteral("Ask the monitors of the chosen user codes whether they are online, with their voltages"));
    Btn_PrintDebug->setToolTip(QStringLiteral("Print the list of the last Online Check or Diagnose"));
    Btn_ExportDebug->setToolTip(QStringLiteral("Write the list of the last Online Check or Diagnose to a text file"));
    Edit_StartAddr->setToolTip(QStringLiteral("The first user code asked (1 – 32)"));
    Edit_EndAddr->setToolTip(QStringLiteral("The last user code asked (1 – 32)"));
    bar->addWidget(lblFrom);
    bar->addWidget(Edit_StartAddr);
    bar->addWidget(lblTo);
    bar->addWidget(Edit_EndAddr);
    bar->addSpacing(12);
    bar->addWidget(Btn_OnlineCheck);
    bar->addWidget(Btn_Diagnose);
    Label_Summary = new QLabel(this);
    Label_Summary->setObjectName(QStringLiteral("Label_Summary"));
    bar->addSpacing(12);
    bar->addWidget(Label_Summary);
    bar->addStretch(1);
    bar->addWidget(Btn_PrintDebug);
    bar->addWidget(Btn_ExportDebug);
    root->addLayout(bar);

    Grid_Debug = new QTableView(this);
    Grid_Debug->setObjectName(QStringLiteral("Grid_Debug"));
    FModel = new TDebugGridModel(Query_Debug, Grid_Debug);
    Grid_Debug->setModel(FModel);
    Grid_Debug->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid_Debug->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid_Debug->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid_Debug->setAlternatingRowColors(true);
    Grid_Debug->verticalHeader()->hide();
    // Rows as tall as the DIP switches need; the names take the room left.
    FitRowsTo(Grid_Debug, std::max(DipSmallSize.height(), OnlineSmallSize));
    FitColumnsToText(Grid_Debug, dcName);
    // A new result table comes with new columns: arrange them again.
    connect(FModel, &QAbstractItemModel::modelReset, this, [this] { ArrangeColumns(); });
    ArrangeColumns();
    root->addWidget(Grid_Debug, 1);

    auto guarded = [this](QPushButton *b, void (TDebugPage::*handler)()) {
        connect(b, &QPushButton::clicked, this, [this, handler] { RunGuarded([this, handler] { (this->*handler)(); }); });
    };
    guarded(Btn_OnlineCheck, &TDebugPage::Btn_OnlineCheckClick);
    guarded(Btn_Diagnose, &TDebugPage::Btn_DiagnoseClick);
    guarded(Btn_PrintDebug, &TDebugPage::Btn_PrintDebugClick);
    guarded(Btn_ExportDebug, &TDebugPage::Btn_ExportDebugClick);
    // Only the two polling buttons are registered with the frame; print and export work on the
    // stored result.
    FFrame->RegisterDeviceAction(Btn_OnlineCheck);
    FFrame->RegisterDeviceAction(Btn_Diagnose);
}

bool TDebugPage::VoltageColumnsShown() const
{
    // The visible voltage columns record which kind of poll filled the table, and print and export
    // choose their form from it.
    return !Grid_Debug->isColumnHidden(dcWorkVoltage);
}

void TDebugPage::SetVoltageColumnsShown(bool shown)
{
    // Kept so ArrangeColumns can hide or show the voltage columns again after the model resets.
    FVoltageShown = shown;
    Grid_Debug->setColumnHidden(dcWorkVoltage, !shown);
    Grid_Debug->setColumnHidden(dcStandbyVoltage, !shown);
}

void TDebugPage::ArrangeColumns()
{
    QHeaderView *header = Grid_Debug->horizontalHeader();
    // Until the model has all seven columns there is nothing to move.
    if (header->count() <= dcOnline)
        return;
    // On screen the state stands right after the DIP setting.
    header->moveSection(header->visualIndex(dcOnline), dcWorkVoltage);
    SetVoltageColumnsShown(FVoltageShown);
}

void TDebugPage::ClearDebugTable()
{
    // Closing, redefining and creating leaves an empty table with the full set of columns.
    Query_Debug->Close();
    DefineQuery_Debug(*Query_Debug);
    Query_Debug->CreateDataSet();
}

void TDebugPage::Btn_OnlineCheckClick()
{
    RunOnlineCheck();
}

void TDebugPage::Btn_DiagnoseClick()
{
    RunDiagnose();
}

void TDebugPage::RunOnlineCheck()
{
    RunPolling(false);
}

void TDebugPage::RunDiagnose()
{
    RunPolling(true);
}

void TDebugPage::RunPolling(bool diagnose)
{
    // Without a linked station the last result stays on screen untouched.
    if (!FFrame->DeviceLinked())
        return;
    // The old rows go before the poll starts, so a failed or cancelled poll shows only what
    // arrived this time.
    ClearDebugTable();
    SetVoltageColumnsShown(diagnose);
    Label_Summary->clear();
    const int start = Edit_StartAddr->value(), end = Edit_EndAddr->value();
    // Each flat becomes a row as soon as it is known; the rows are written
    // by the window thread, and the grid stays where the installer has it.
    QPointer<TDebugPage> page(this);
    // The callback may run away from the window thread; the queued call runs AppendFlat on the
    // page's thread, and the QPointer check skips it once the page is gone.
    const auto onFlat = [page](const TFlatState &flat) {
        QMetaObject::invokeMethod(
            page, [page, flat] { if (page) page->AppendFlat(flat); }, Qt::QueuedConnection);
    };
    TRS485CommThread *thread = FFrame->CommThread();
    TOpResult result = RunOperation(
        FFrame, [&](TInteraction &ui) { return PollFlats(ui, thread, start, end, diagnose, onFlat); });
    // Rows still on their way belong to this check.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    Label_Summary->setText(result.Message);
    // Only a cancelled poll is reported through ReportResult; any other outcome shows in the
    // summary label alone.
    if (result.Status == TOpStatus::Cancelled)
        ReportResult(result);
}

void TDebugPage::AppendFlat(const TFlatState &flat)
{
    // The user code is padded to two digits, 7 giving "07", for the lookup and the Address column,
    // while FDDip keeps the plain "7".
    const QString address = ZeroPadInt(flat.Address, 2);
    const auto [roomNo, name] = FlatOf(*FFrame->Page_NameList->Query_NameList, address);
    Query_Debug->Append();
    Query_Debug->FieldByName(QStringLiteral("Address")).SetAsString(address);
    Query_Debug->FieldByName(QStringLiteral("RoomNo")).SetAsString(roomNo);
    Query_Debug->FieldByName(QStringLiteral("Name")).SetAsString(name);
    Query_Debug->FieldByName(QStringLiteral("FDDip")).SetAsString(QString::number(flat.Address));
    Query_Debug->FieldByName(QStringLiteral("Online")).SetAsInteger(flat.State);
    Query_Debug->FieldByName(QStringLiteral("StandbyVoltage")).SetValue(flat.StandbyVoltage);
    Query_Debug->FieldByName(QStringLiteral("WorkVoltage")).SetValue(flat.WorkVoltage);
    Query_Debug->Post();
}

void TDebugPage::FillReport(TMyADODataset &report, bool diagnose)
{
    // The report table is redefined for the chosen kind and refilled from Query_Debug row by row,
    // leaving the on-screen table unchanged.
    report.Close();
    if (diagnose)
        DefineRepData_Diagnose(report);
    else
        DefineRepData_Online(report);
    report.CreateDataSet();
    for (int r = 0; r < Query_Debug->RecordCount(); ++r) {
        auto value = [&](int column) { return Query_Debug->DisplayValue(r, column); };
        const int dip = value(dcFDDip).toString().toInt();
        const int state = value(dcOnline).toInt();
        report.Append();
        report.FieldByName(QStringLiteral("Address")).SetValue(value(dcAddress));
        report.FieldByName(QStringLiteral("RoomNo")).SetValue(value(dcRoomNo));
        report.FieldByName(QStringLiteral("Name")).SetValue(value(dcName));
        report.FieldByName(QStringLiteral("FDDip")).SetValue(value(dcFDDip));
        // The report takes the state as text, and its picture below uses the raw state, unlike the
        // grid's fallback to the error picture.
        report.FieldByName(QStringLiteral("Online")).SetAsString(OnlineStateText(state));
        if (diagnose) {
            report.FieldByName(QStringLiteral("WorkVoltage")).SetValue(value(dcWorkVoltage));
            report.FieldByName(QStringLiteral("StandbyVoltage")).SetValue(value(dcStandbyVoltage));
        }
        // A value without a picture leaves the picture empty.
        if (dip >= 1 && dip <= 32)
            report.FieldByName(QStringLiteral("DIPMap")).SetAsBytes(PictureBytes(DipSwitchPicture(dip, DipLargeSize)));
        report.FieldByName(QStringLiteral("OnlineMap")).SetAsBytes(PictureBytes(OnlineStatePicture(state, OnlineBigSize)));
        report.Post();
    }
    report.First();
}

void TDebugPage::FillOnlineReport()
{
    FillReport(*RepData_Online, false);
}

void TDebugPage::FillDiagnoseReport()
{
    FillReport(*RepData_Diagnose, true);
}

void TDebugPage::Btn_PrintDebugClick()
{
    // An inactive or empty result table prints nothing.
    if (!Query_Debug->Active() || Query_Debug->IsEmpty())
        return;
    if (VoltageColumnsShown()) {
        FillDiagnoseReport();
        PreviewReport(DiagnoseReport(*RepData_Diagnose));
    } else {
        FillOnlineReport();
        PreviewReport(OnlineCheckReport(*RepData_Online));
    }
}

QStringList TDebugPage::ResultLines(bool diagnose) const
{
    // The voltages stand before Online only for a diagnose; the DIP column is never exported.
    const std::vector<int> columns = diagnose
        ? std::vector<int>{dcAddress, dcRoomNo, dcName, dcWorkVoltage, dcStandbyVoltage, dcOnline}
        : std::vector<int>{dcAddress, dcRoomNo, dcName, dcOnline};
    QStringList lines;
    QStringList header;
    for (const int c : columns)
        header << FModel->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    // The first line holds the grid's captions separated by tabs; each row follows in the same
    // column order.
    lines << header.join(QLatin1Char('\t'));
    for (int r = 0; r < Query_Debug->RecordCount(); ++r) {
        QStringList values;
        for (const int c : columns) {
            const QVariant v = Query_Debug->DisplayValue(r, c);
            if (c == dcOnline)
                values << OnlineStateText(v.toInt());
            else if (c == dcWorkVoltage || c == dcStandbyVoltage)
                values << FloatText(v);
            else
                values << v.toString();
        }
        lines << values.join(QLatin1Char('\t'));
    }
    return lines;
}

void TDebugPage::ExportOnlineResult(const QString &fileName)
{
    SaveTextLines(fileName, ResultLines(false));
}

void TDebugPage::ExportDiagnoseResult(const QString &fileName)
{
    SaveTextLines(fileName, ResultLines(true));
}

void TDebugPage::Btn_ExportDebugClick()
{
    if (!Query_Debug->Active() || Query_Debug->IsEmpty())
        return;
    // The export takes the kind of the last poll from the visible voltage columns, as printing
    // does.
    const bool diagnose = VoltageColumnsShown();
    TFileDialogSpec dialog;
    dialog.Title = diagnose ? QStringLiteral("Export Diagnose Result") : QStringLiteral("Export Online Check Result");
    dialog.Filter = QStringLiteral("TXT File|*.TXT");
    dialog.DefaultExt = QStringLiteral("TXT");
    const QString fileName = PromptSaveFileName(dialog);
    // A cancelled dialog returns an empty name and nothing is written.
    if (fileName.isEmpty())
        return;
    if (diagnose)
        ExportDiagnoseResult(fileName);
    else
        ExportOnlineResult(fileName);
}

}  // namespace kpl27
