// SPDX-License-Identifier: GPL-3.0-or-later
#include "TracePage.h"

#include "KPL27ConfigFrameUnit.h"
#include "PageLook.h"
#include "OperationRunner.h"
#include "Reports.h"
#include "link/RS485CommThreadUnit.h"
#include "commands/DeviceCmdUnit_Describe.h"
#include "commands/DeviceCmdUnit_Trace.h"
#include "data/MyADODataSetUnit.h"
#include "data/ShareDataUnit.h"
#include "data/TableDefs.h"
#include "operations/DiagnosticsOps.h"
#include "ui/UtilityUnit.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace kpl27 {

namespace {

// Column indices in the table's field order. ExportTraceText loops from 0 to tcTransData, so
// tcTransData must stay the last column.
enum TTraceColumn { tcNo, tcTraceTime, tcTransSucc, tcSrcAddr, tcDestAddr, tcTransCode, tcTransData };

constexpr quint8 TransferOk = 0x30;  // the status byte of a transfer that succeeded

class TTraceGridModel : public TMyADODatasetModel {
public:
    using TMyADODatasetModel::TMyADODatasetModel;
    QVariant data(const QModelIndex &index, int role) const override
    {
        // The data column is aligned left, the record number right and every other column centred.
        if (role == Qt::TextAlignmentRole)
            return int(index.column() == tcTransData ? Qt::AlignLeft | Qt::AlignVCenter
                       : index.column() == tcNo      ? Qt::AlignRight | Qt::AlignVCenter
                                                     : Qt::AlignCenter);
        if (role == Qt::ToolTipRole && (index.column() == tcTransCode || index.column() == tcTransData)) {
            // The observed command by its name.
            bool ok = false;
            // Both the code and the data cells take their tooltip from the TransCode cell of the
            // same row, read as hex: "91" gives code 0x91 and that command's name. Text that does
            // not parse falls through to the model's own tooltip.
            const int code = TMyADODatasetModel::data(this->index(index.row(), tcTransCode), Qt::DisplayRole).toString().toInt(&ok, 16);
            if (ok)
                return QStringLiteral("0x%1 %2").arg(code, 2, 16, QLatin1Char('0')).arg(CommandName(quint8(code), true));
        }
        return TMyADODatasetModel::data(index, role);
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        // The editable flag is cleared in the model as well, on top of the view's NoEditTriggers.
        return TMyADODatasetModel::flags(index) & ~Qt::ItemIsEditable;
    }
};

// A text cut to what the column holds, so an overlong record still lists.
QString Fit(const TField &field, const QString &text)
{
    // A size of 0 or less sets no limit; with a size of 4, "12345" is stored as "1234".
    return field.Size() > 0 && text.size() > field.Size() ? text.left(field.Size()) : text;
}

}  // namespace

TTracePage::TTracePage(TDefDeviceWorkFrame *frame) : QWidget(frame), FFrame(frame)
{
    setObjectName(QStringLiteral("Page_Trace"));
    // The dataset and its table must exist before the grid model is built on Query_Trace below.
    Query_Trace = new TMyADODataset(QStringLiteral("Query_Trace"), this);
    CreateTraceTable();

    auto *root = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    auto button = [this](const char *name, const char *caption, QStyle::StandardPixmap icon) {
        auto *b = new QPushButton(QString::fromUtf8(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setIcon(style()->standardIcon(icon));
        return b;
    };
    Btn_StartTrace = button("Btn_StartTrace", "Start Trace", QStyle::SP_MediaPlay);
    Btn_StopTrace = button("Btn_StopTrace", "Stop Trace", QStyle::SP_MediaStop);
    Btn_ClearTrace = button("Btn_ClearTrace", "Clear Trace", QStyle::SP_DialogResetButton);
    Btn_PrintTrace = button("Btn_PrintTrace", "Print", QStyle::SP_FileDialogContentsView);
    Btn_ExportTrace = button("Btn_ExportTrace", "Export", QStyle::SP_DialogSaveButton);
    Btn_SaveCapture = button("Btn_SaveCapture", "Save Capture", QStyle::SP_DriveNetIcon);
    // Stop starts out disabled; its enabled state is what LeavePage takes as a running trace.
    Btn_StopTrace->setEnabled(false);
    Btn_StartTrace->setToolTip(QStringLiteral("List the frames on the bus as they pass"));
    Btn_StopTrace->setToolTip(QStringLiteral("Stop listing the frames on the bus"));
    Btn_ClearTrace->setToolTip(QStringLiteral("Empty the list; numbering starts again at 1"));
    Btn_PrintTrace->setToolTip(QStringLiteral("Print the listed frames"));
    Btn_ExportTrace->setToolTip(QStringLiteral("Write the listed frames to a text file"));
    Btn_SaveCapture->setToolTip(QStringLiteral("Save everything exchanged on the bus since the list was cleared, for Wireshark"));
    bar->addWidget(Btn_StartTrace);
    bar->addWidget(Btn_StopTrace);
    bar->addWidget(Btn_ClearTrace);
    bar->addStretch(1);
    bar->addWidget(Btn_PrintTrace);
    bar->addWidget(Btn_ExportTrace);
    bar->addWidget(Btn_SaveCapture);
    root->addLayout(bar);

    Grid_Trace = new QTableView(this);
    Grid_Trace->setObjectName(QStringLiteral("Grid_Trace"));
    Grid_Trace->setModel(new TTraceGridModel(Query_Trace, Grid_Trace));
    Grid_Trace->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid_Trace->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid_Trace->setAlternatingRowColors(true);
    Grid_Trace->verticalHeader()->hide();
    FitRowsTo(Grid_Trace, 0);
    // The list grows by many rows a second: the columns are sized once, to
    // their captions and the widest value each can hold, and the data takes
    // the room left.
    const QString success = Msg(TMsg::Success), test = Msg(TMsg::Test);
    // The status column is sized to the longer of the two messages it can show. The empty sample
    // for the data column gives it no width of its own, so it takes the room that is left.
    FitColumnsToText(Grid_Trace, tcTransData,
                     {QStringLiteral("000000"), QStringLiteral("00:00:00.000"), success.size() > test.size() ? success : test,
                      QStringLiteral("0000"), QStringLiteral("0000"), QStringLiteral("0000"), QString()});
    root->addWidget(Grid_Trace, 1);

    TraceTimer = new QTimer(this);
    TraceTimer->setObjectName(QStringLiteral("TraceTimer"));
    // While a trace runs, every 100 ms TraceTimerTimer moves the records queued since the last
    // tick into the table.
    TraceTimer->setInterval(100);

    // Each click handler runs inside RunGuarded rather than directly in the Qt slot.
    auto guarded = [this](QPushButton *b, void (TTracePage::*handler)()) {
        connect(b, &QPushButton::clicked, this, [this, handler] { RunGuarded([this, handler] { (this->*handler)(); }); });
    };
    guarded(Btn_StartTrace, &TTracePage::Btn_StartTraceClick);
    guarded(Btn_StopTrace, &TTracePage::Btn_StopTraceClick);
    guarded(Btn_ClearTrace, &TTracePage::Btn_ClearTraceClick);
    guarded(Btn_PrintTrace, &TTracePage::Btn_PrintTraceClick);
    guarded(Btn_ExportTrace, &TTracePage::Btn_ExportTraceClick);
    guarded(Btn_SaveCapture, &TTracePage::Btn_SaveCaptureClick);
    connect(TraceTimer, &QTimer::timeout, this, [this] { RunGuarded([this] { TraceTimerTimer(); }); });
    // Start Trace is registered with a condition that is false while tracing; SetTracing calls
    // RefreshDeviceActions so that the condition is checked again.
    FFrame->RegisterDeviceAction(Btn_StartTrace, [this] { return !FTracing; });
}

void TTracePage::CreateTraceTable()
{
    // Closing and redefining the table empties it. Resetting FTraceNo to 0 makes the next record
    // No 1.
    Query_Trace->Close();
    DefineQuery_Trace(*Query_Trace);
    Query_Trace->CreateDataSet();
    FTraceNo = 0;
}

bool TTracePage::LeavePage()
{
    // Stopping can fail. The button then stays enabled, false is returned, and the page stays.
    if (Btn_StopTrace->isEnabled())
        Btn_StopTraceClick();
    return !Btn_StopTrace->isEnabled();
}

void TTracePage::SetTracing(bool on)
{
    FTracing = on;
    Btn_StopTrace->setEnabled(on);
    FFrame->RefreshDeviceActions();  // Start Trace
    if (TWorkbenchHost *host = FFrame->Host())
        host->ShowActivity(on ? QStringLiteral("Tracing") : QString());
}

void TTracePage::Btn_StartTraceClick()
{
    // Without a linked device, or while a trace already runs, the click does nothing.
    if (!FFrame->DeviceLinked() || FTracing)
        return;
    TRS485CommThread *thread = FFrame->CommThread();
    ReportResult(RunOperation(FFrame, [thread](TInteraction &) { return StartTrace(thread); }, TRunStyle::Quiet));
    TraceTimer->start();
    SetTracing(true);
    // The focus moves on to Stop Trace, not to Clear Trace, where one Space
    // would wipe the trace.
    Btn_StopTrace->setFocus();
}

void TTracePage::Btn_StopTraceClick()
{
    TraceTimer->stop();
    TRS485CommThread *thread = FFrame->CommThread();
    const TOpResult result =
        RunOperation(FFrame, [thread](TInteraction &) { return StopTrace(thread); }, TRunStyle::Quiet);
    if (!result.Ok()) {
        ShowInfo(result.Message);  // the trace still counts as running
        return;
    }
    SetTracing(false);
    Btn_StartTrace->setFocus();
}

void TTracePage::TraceTimerTimer()
{
    // The records taken belong to this page and go with the list, also when
    // a step fails.
    const std::vector<std::unique_ptr<TDeviceCmd_91_R>> items = TakeTraceItems();
    if (items.empty())
        return;
    QScrollBar *scroll = Grid_Trace->verticalScrollBar();
    // Only a view that is already at its bottom follows the new rows; a user who has scrolled up
    // stays where they are.
    const bool atEnd = scroll->value() == scroll->maximum();
    const TControlsOff off(*Query_Trace);
    for (const auto &item : items) {
        // A long trace drops its oldest records, so memory stays bounded.
        if (Query_Trace->RecordCount() >= MaxTraceRows) {
            Query_Trace->First();
            Query_Trace->Delete();
        }
        Query_Trace->Append();
        // Numbering continues past the deleted rows. After 30005 records the table holds 30000
        // rows, and the first of them shows No 6.
        Query_Trace->Fields(tcNo).SetAsInteger(++FTraceNo);
        Query_Trace->Fields(tcTraceTime).SetAsTime(item->CmdTime());
        // A status byte of 0x30 lists as the Success message; any other value lists as the Test
        // message.
        Query_Trace->Fields(tcTransSucc).SetAsString(Msg(item->TransSucc() == TransferOk ? TMsg::Success : TMsg::Test));
        for (const auto &[column, text] : {std::pair{tcSrcAddr, item->SrcAddr()}, std::pair{tcDestAddr, item->DestAddr()},
                                            std::pair{tcTransCode, item->TransCode()},
                                            std::pair{tcTransData, item->TransData()}}) {
            TField &f = Query_Trace->Fields(column);
            // Each text is cut to its field's size before it is stored.
            f.SetAsString(Fit(f, text));
        }
        Query_Trace->Post();
    }
    if (atEnd)
        QTimer::singleShot(0, Grid_Trace, [g = Grid_Trace] { g->scrollToBottom(); });
}

void TTracePage::Btn_ClearTraceClick()
{
    CreateTraceTable();
    // The next Save Capture starts its history at this moment.
    FCaptureFromUs = WireTimeNowUs();
}

QString TTracePage::SaveCaptureFile(const QString &fileName, QString *shortfall)
{
    TRS485CommThread *thread = FFrame->CommThread();
    // Without a communication thread, the capture uses a default-constructed interface
    // description.
    const TCaptureInterface port = thread ? thread->CaptureInterface() : TCaptureInterface{};
    const TWireHistory history = WireRecordsSince(FCaptureFromUs);
    // The oldest records made room for newer ones: the file starts later
    // than the list's clear, and says so in its comment.
    QString comment, lacks;
    // Cut means the kept history did not reach back to FCaptureFromUs. Both texts are built only
    // when some records remain.
    if (history.Cut && !history.Records.empty()) {
        const auto time = [](qint64 us, const QString &format) {
            // Microseconds become milliseconds since the epoch and are formatted in local time.
            return QDateTime::fromMSecsSinceEpoch(us / 1000).toString(format);
        };
        const auto cleared = [&](const QString &format) {
            // An FCaptureFromUs of 0 means the list was never cleared, so the text names the
            // program's start instead.
            return FCaptureFromUs > 0 ? QStringLiteral("Clear Trace at %1").arg(time(FCaptureFromUs, format))
                                      : QStringLiteral("the program's start");
        };
        // The English locale groups digits with commas, so 100000 reads "100,000".
        const QString kept = QLocale(QLocale::English).toString(MaxLogLines);
        const QString full = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"), brief = QStringLiteral("HH:mm:ss");
        const qint64 first = history.Records.front().TimeUs;
        comment = QStringLiteral("KPL27-Config keeps the last %1 records of the bus: this capture starts at %2, later than %3; "
                                 "what passed on the bus before it is not in the file.")
                      .arg(kept, time(first, full), cleared(full));
        lacks = QStringLiteral("The capture holds the last %1 records only: it starts at %2, later than %3.")
                    .arg(kept, time(first, brief), cleared(brief));
    }
    // SaveCapture returns an empty text on success. The comment stays empty when nothing was cut.
    const QString fault = SaveCapture(fileName, history.Records, port,
                                      QStringLiteral("KPL27-Config %1").arg(QCoreApplication::applicationVersion()), comment);
    if (shortfall)
        *shortfall = fault.isEmpty() ? lacks : QString();
    return fault;
}

void TTracePage::Btn_SaveCaptureClick()
{
    TFileDialogSpec dialog;
    dialog.Title = QStringLiteral("Save Capture");
    dialog.Filter = QStringLiteral("Capture File(*.pcapng)|*.pcapng|All File(*.*)|*.*");
    dialog.DefaultExt = QStringLiteral("pcapng");
    dialog.ConfirmOverwrite = true;
    const QString fileName = PromptSaveFileName(dialog);
    if (fileName.isEmpty())
        return;
    QString shortfall;
    const QString fault = SaveCaptureFile(fileName, &shortfall);
    if (!fault.isEmpty())
        ShowError(QStringLiteral("Cannot write the capture file %1: %2").arg(QDir::toNativeSeparators(fileName), fault));
    else if (!shortfall.isEmpty())
        ShowInfo(shortfall);
}

void TTracePage::Btn_PrintTraceClick()
{
    // There is nothing to print while the table is inactive or empty.
    if (!Query_Trace->Active() || Query_Trace->IsEmpty())
        return;
    PreviewReport(TraceReport(*Query_Trace));
}

void TTracePage::ExportTraceText(const QString &fileName)
{
    QStringList lines;
    QStringList header;
    for (int c = 0; c <= tcTransData; ++c)
        header << Grid_Trace->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    lines << header.join(QLatin1Char('\t'));
    for (int r = 0; r < Query_Trace->RecordCount(); ++r) {
        QStringList values;
        for (int c = 0; c <= tcTransData; ++c) {
            const QVariant v = Query_Trace->DisplayValue(r, c);
            // The time column goes through TraceTimeText and keeps whole seconds only; every other
            // column keeps its display text.
            values << (c == tcTraceTime ? TraceTimeText(v.toTime()) : v.toString());
        }
        lines << values.join(QLatin1Char('\t'));
    }
    SaveTextLines(fileName, lines);
    Query_Trace->First();
}

void TTracePage::Btn_ExportTraceClick()
{
    if (!Query_Trace->Active() || Query_Trace->IsEmpty())
        return;
    TFileDialogSpec dialog;
    dialog.Title = QStringLiteral("Export Trace");
    dialog.Filter = QStringLiteral("TXT File|*.TXT");
    dialog.DefaultExt = QStringLiteral("TXT");
    const QString fileName = PromptSaveFileName(dialog);
    if (fileName.isEmpty())
        return;
    ExportTraceText(fileName);
}

}  // namespace kpl27
