// SPDX-License-Identifier: GPL-3.0-or-later
// The Trace page against the simulated station: live rows from trace
// frames, clearing, a stop the station does not confirm, leaving the page,
// export and the printed list.

#include "ReportRecorder.h"
#include "SimStation.h"
#include "bus/BusFrame.h"
#include "link/RS485CommThreadUnit.h"
#include "data/MyADODataSetUnit.h"
#include "support/FullDisk.h"
#include "support/StationWindow.h"
#include "workbench/TracePage.h"

#include <QFile>
#include <QTemporaryDir>
#include <QLabel>
#include <QPushButton>
#include <QDir>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

#include <gtest/gtest.h>

#include <QtEndian>

using namespace kpl27;
using namespace kpl27::testing;

namespace {

// These are Query_Trace's columns, in order, as used with DisplayValue.
enum { cNo, cTime, cTransSucc, cSrcAddr, cDestAddr, cTransCode, cTransData };

// Opens a window linked to the simulated station and shows the Trace page.
struct TTraceFixture {
    TStationWindow w;
    TTracePage *Page = nullptr;

    TTraceFixture()
    {
        // The very long interval keeps the station's own trace frames away, so the row counts
        // below are exact.
        w.Station.SetTraceIntervalMs(1000000);  // trace frames only when a test sends them
        w.Boxes->Answers = {TAnswer::No};
        w.OpenLinked();
        // Boxes raised while linking are cleared, so tests see only those their actions raise.
        w.Boxes->Clear();
        w.Frame().PageControl->setCurrentIndex(TDefDeviceWorkFrame::pgTrace);
        Page = w.Frame().Page_Trace;
    }
    int Rows() const { return Page->Query_Trace->RecordCount(); }
    QString Cell(int row, int column) const { return Page->Query_Trace->DisplayValue(row, column).toString(); }
    // This is the program's side of tracing, which can differ from the station's State().Tracing,
    // as the unconfirmed stop test shows.
    bool Tracing() { return w.Frame().CommThread()->Tracing(); }
    // Start checks that the station itself began tracing. ASSERT_TRUE returns only from this
    // helper.
    void Start()
    {
        Page->Btn_StartTrace->click();
        ASSERT_TRUE(w.Station.State().Tracing);
    }
};

// Gives an empty array when the file cannot be opened.
QByteArray Contents(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The pcapng blocks of a file, walked by their lengths: how many there are,
// or -1 when the file does not end where its last whole block ends.
int WholeBlocks(const QByteArray &file)
{
    // Each block's total length sits at bytes 4 to 7, little-endian. For example, blocks of 28 and
    // 32 bytes in a 60-byte file give 2, while 4 trailing bytes make the loop end with at != size
    // and give -1. An empty file gives 0.
    int blocks = 0;
    qsizetype at = 0;
    while (at + 12 <= file.size()) {
        const quint32 length = qFromLittleEndian<quint32>(file.constData() + at + 4);
        // A length under 12, not a multiple of 4, or reaching past the end means the block is cut
        // off or broken.
        if (length < 12 || length % 4 || at + qsizetype(length) > file.size())
            return -1;
        at += length;
        ++blocks;
    }
    // Fewer than 12 bytes left over also counts as a partial block.
    return at == file.size() ? blocks : -1;
}

}  // namespace

TEST(TracePage, StationTraceFramesBecomeNumberedRows)
{
    TTraceFixture f;
    // Before Start, only Start is enabled and the timer does not run.
    EXPECT_TRUE(f.Page->Btn_StartTrace->isEnabled());
    EXPECT_FALSE(f.Page->Btn_StopTrace->isEnabled());
    EXPECT_FALSE(f.Page->TraceTimer->isActive());
    f.Start();
    EXPECT_FALSE(f.Page->Btn_StartTrace->isEnabled());
    EXPECT_TRUE(f.Page->Btn_StopTrace->isEnabled());
    EXPECT_TRUE(f.Tracing());
    EXPECT_TRUE(f.Page->TraceTimer->isActive());

    // The two burst frames arrive asynchronously, so WaitFor polls until both rows are in.
    f.w.Station.SendTraceBurst(2);
    ASSERT_TRUE(WaitFor([&] { return f.Rows() == 2; }));
    // Status byte 0x31, source 0x11, destination 0x01, code 0x33, data 41 42.
    f.w.Station.SendUnsolicited(0x91, QByteArray("0\x31\x11\x01\x33\x41\x42", 7));
    // The third row shows status 0x31 as "Test", the addresses and the code as two hex digits, and
    // the data as hex pairs, "4142".
    ASSERT_TRUE(WaitFor([&] { return f.Rows() == 3; }));
    // Rows are numbered from 1 in the order they arrive.
    EXPECT_EQ(f.Cell(0, cNo), "1");
    EXPECT_EQ(f.Cell(1, cNo), "2");
    EXPECT_EQ(f.Cell(0, cTransSucc), "Success");
    EXPECT_EQ(f.Cell(0, cSrcAddr), "11");
    EXPECT_EQ(f.Cell(0, cTransCode), "33");
    const QStringList third = {f.Cell(2, cNo),       f.Cell(2, cTransSucc), f.Cell(2, cSrcAddr),
                               f.Cell(2, cDestAddr), f.Cell(2, cTransCode), f.Cell(2, cTransData)};
    EXPECT_EQ(third, (QStringList{"3", "Test", "11", "01", "33", "4142"}));
    EXPECT_TRUE(f.Page->Query_Trace->DisplayValue(2, cTime).toTime().isValid());

    // Three rows export as a header and three lines.
    QTemporaryDir dir;
    // The file name is queued as the answer to the export's save dialog.
    const QString file = dir.filePath("trace.TXT");
    f.w.Boxes->FileNames.push_back(file);
    f.Page->Btn_ExportTrace->click();
    EXPECT_EQ(f.w.Boxes->Dialogs.back().Title, "Export Trace");
    QFile exported(file);
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    const QByteArray bytes = exported.readAll();
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    const QList<QByteArray> lines = bytes.chopped(2).split('\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], "No.\tTime\tTransfer Statu\tSource Address\tDestination Address\tCommand Code\tCommand Data\r");
    // The export prints the time as hh:mm:ss, but the printed list adds milliseconds, as the check
    // below shows.
    EXPECT_TRUE(QRegularExpression(R"(^3\t\d\d:\d\d:\d\d\tTest\t11\t01\t33\t4142$)")
                    .match(QString::fromLatin1(lines[3]))
                    .hasMatch())
        << lines[3].toStdString();

    TReportRecorder reports;
    f.Page->Btn_PrintTrace->click();
    ASSERT_EQ(reports.Titles, QStringList{"Trace"});
    const QStringList words = TReportRecorder::Words(reports.Pdfs[0]);
    for (const char *s : {"Trace", "Number", "Time", "Statu", "Source", "Destination", "Code", "Command", "Data"})
        EXPECT_TRUE(TReportRecorder::HasWords(words, QString::fromLatin1(s))) << s;
    // The words are joined so that the printed third row can be matched as one run.
    EXPECT_TRUE(QRegularExpression(R"(\b3 \d\d:\d\d:\d\d\.\d\d\d Test 11 01 33 4142\b)")
                    .match(words.join(' '))
                    .hasMatch())
        << words.join(' ').toStdString();
}

TEST(TracePage, StartAndStopHandTheFocusToTheOtherButtonAndTheStatusBarSaysTracing)
{
    TTraceFixture f;
    // Focus is put on Start first, so the move to Stop after starting shows.
    f.Page->Btn_StartTrace->setFocus();
    f.Start();
    // Not Clear Trace, where one Space would wipe the list.
    EXPECT_EQ(f.w.Form->focusWidget(), f.Page->Btn_StopTrace);
    // The status bar changes asynchronously, hence WaitFor.
    EXPECT_TRUE(WaitFor([&] { return f.w.Form->StatusPanel2->text() == "Tracing"; }));
    f.Page->Btn_StopTrace->click();
    EXPECT_EQ(f.w.Form->focusWidget(), f.Page->Btn_StartTrace);
    EXPECT_TRUE(WaitFor([&] { return f.w.Form->StatusPanel2->text() != "Tracing"; }));
}

TEST(TracePage, SaveCaptureAndTheCaptureSettingWriteWhatPassedOnTheBus)
{
    TTraceFixture f;
    QTemporaryDir dir;
    // The Clear comes before Start, so the saved capture holds the start frame.
    f.Page->Btn_ClearTrace->click();  // the saved capture starts here
    f.Start();
    // The record is a leading "0", then status, source, destination, code 0x95 and one data byte.
    const QByteArray record("0\x30\x11\x05\x95\x35", 6);
    f.w.Station.SendUnsolicited(0x91, record);
    ASSERT_TRUE(WaitFor([&] { return f.Rows() == 1; }));
    // The observed command by its name, as the dissector and kpl27ctl give it.
    QAbstractItemModel *grid = f.Page->Grid_Trace->model();
    EXPECT_EQ(grid->data(grid->index(0, cTransCode), Qt::ToolTipRole).toString(), "0x95 online check");

    // The support capture, shown in the status bar while it runs.
    const QString running = dir.filePath("support.pcapng");
    // The queued name answers the dialog that the capture setting opens.
    f.w.Boxes->FileNames = {running};
    f.w.Form->MM_Setting_Capture->trigger();
    EXPECT_TRUE(f.w.Form->MM_Setting_Capture->isChecked());
    EXPECT_TRUE(f.w.Form->StatusPanel3->isVisible());
    EXPECT_EQ(f.w.Form->StatusPanel3->text(), "Capturing to support.pcapng");
    // The trace stops while the support capture runs, so the stop frame lands in the support file.
    // The capture is turned off after that.
    f.Page->Btn_StopTrace->click();
    ASSERT_FALSE(f.Tracing());
    f.w.Form->MM_Setting_Capture->trigger();
    EXPECT_FALSE(f.w.Form->MM_Setting_Capture->isChecked());
    EXPECT_FALSE(f.w.Form->StatusPanel3->isVisible());

    const QString saved = dir.filePath("trace.pcapng");
    f.w.Boxes->FileNames = {saved};
    f.Page->Btn_SaveCapture->click();
    auto contents = [](const QString &name) {
        QFile file(name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray trace = contents(saved), support = contents(running);
    // Both files start with the four block-type bytes of a pcapng section header.
    const QByteArray shb("\x0A\x0D\x0D\x0A", 4);
    EXPECT_TRUE(trace.startsWith(shb));
    EXPECT_TRUE(support.startsWith(shb));
    // Start, the record as the station sent it, stop; the capture setting
    // from its start to its stop.
    const QByteArray start = BuildFrame(0x90, "0"), stop = BuildFrame(0x92, "0"), sent = SimStationFrame(0x91, record);
    // BuildFrame gives what the program sends, and SimStationFrame what the station sends. The
    // trace capture holds all three, the start before the record.
    EXPECT_TRUE(trace.contains(start) && trace.contains(sent) && trace.contains(stop));
    EXPECT_LT(trace.indexOf(start), trace.indexOf(sent));
    // The support capture began after the start frame was sent, so it lacks that frame but holds
    // the stop frame and both of its own marker texts.
    EXPECT_FALSE(support.contains(start));
    EXPECT_TRUE(support.contains(stop));
    EXPECT_TRUE(support.contains("capture started: ") && support.contains("capture stopped"));
}

TEST(TracePage, ACaptureThatCannotBeWrittenStopsAtOnceAndSaysSoWhileTheTraceGoesOn)
{
    TTraceFixture f;
    QTemporaryDir dir;
    const QString file = dir.filePath("full.pcapng");
    {
        // Room for the header and a few records.
        TFullDisk diskFull(600);
        // While diskFull lives, inside this block, the file can grow to 600 bytes only.
        f.w.Boxes->FileNames = {file};
        f.w.Form->MM_Setting_Capture->trigger();
        ASSERT_TRUE(f.w.Form->MM_Setting_Capture->isChecked());
        f.Start();
        f.w.Station.SendTraceBurst(10);
        // The ten records overrun the 600 bytes, and the one error box may take up to 10 s to
        // come.
        ASSERT_TRUE(WaitFor([&] { return !f.w.Boxes->Texts("error").isEmpty(); }, 10000));
    }
    const QStringList errors = f.w.Boxes->Texts("error");
    ASSERT_EQ(errors.size(), 1);
    // The message gives the native path and the reason, then the number of records written.
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Cannot write the capture file %1: File too large.\n\nThe capture stopped after ")
                                         .arg(QDir::toNativeSeparators(file))))
        << errors[0].toStdString();
    // The setting unchecks itself, but the status bar panel stays visible and shows why the
    // capture stopped.
    EXPECT_FALSE(f.w.Form->MM_Setting_Capture->isChecked());
    EXPECT_TRUE(f.w.Form->StatusPanel3->isVisible());
    EXPECT_EQ(f.w.Form->StatusPanel3->text(), "Capture stopped: File too large");
    // The file ends with its last whole record.
    const QByteArray written = Contents(file);
    EXPECT_LE(written.size(), 600);
    const QRegularExpression stopped(QStringLiteral("stopped after (\\d+) records"));
    // The error's record count plus the two leading blocks must equal the whole blocks. For
    // example, "stopped after 3 records" wants 5, and a half-written block would give -1.
    EXPECT_EQ(WholeBlocks(written), 2 + stopped.match(errors[0]).captured(1).toInt());  // header and interface, then records
    // The trace and the link go on.
    const int rows = f.Rows();
    // The failed capture does not stop the trace or the link. The file stays as it was once the
    // capture has stopped.
    f.w.Station.SendTraceBurst(2);
    EXPECT_TRUE(WaitFor([&] { return f.Rows() >= rows + 2; }, 10000));
    EXPECT_TRUE(f.Tracing());
    EXPECT_TRUE(f.w.Form->DeviceLinked());
    EXPECT_EQ(Contents(file), written);
    // A new capture says so in the status bar again.
    const QString next = dir.filePath("next.pcapng");
    // A new capture shows its file name again. Turning it off raises no second error.
    f.w.Boxes->FileNames = {next};
    f.w.Form->MM_Setting_Capture->trigger();
    EXPECT_EQ(f.w.Form->StatusPanel3->text(), "Capturing to next.pcapng");
    f.w.Form->MM_Setting_Capture->trigger();
    EXPECT_EQ(f.w.Boxes->Texts("error").size(), 1);
}

TEST(TracePage, ASavedCaptureThatLostItsOldestRecordsSaysSoInTheFileAndToTheUser)
{
    TTraceFixture f;
    QTemporaryDir dir;
    const QByteArray record("0\x30\x11\x05\x95\x35", 6);
    // This is the station's whole frame for the record, which the saved captures must contain.
    const QByteArray frame = SimStationFrame(0x91, record);
    // n trace records of the station, a record of the wire history each,
    // in bursts the page takes in.
    auto sendFrames = [&](int n) {
        // Frames go out in bursts of up to 500, with a wait for the rows after each. For example,
        // n = 100 is one burst with a wait for rows + 100, and n = 1200 is bursts of 500, 500 and
        // 200. ASSERT_TRUE returns only from the lambda.
        const int rows = f.Rows();
        for (int sent = 0; sent < n; sent += 500) {
            f.w.Station.SendBytes(frame.repeated(std::min(500, n - sent)));
            const int want = rows + std::min(sent + 500, n);
            ASSERT_TRUE(WaitFor([&] { return f.Rows() >= want; }, 30000)) << f.Rows() << " of " << want;
        }
    };
    auto save = [&](const QString &name) {
        // Boxes are cleared before each save, so Shown and Texts count only what that save raised.
        f.w.Boxes->Clear();
        f.w.Boxes->FileNames = {dir.filePath(name)};
        f.Page->Btn_SaveCapture->click();
        return Contents(dir.filePath(name));
    };

    // What the program keeps since the clear: the file says nothing.
    f.Start();
    // The Clear marks where the kept history begins.
    f.Page->Btn_ClearTrace->click();
    sendFrames(100);
    const QByteArray whole = save("whole.pcapng");
    EXPECT_TRUE(whole.contains(frame));
    EXPECT_FALSE(whole.contains("records of the bus"));
    // One box was recorded, and none of them is an info box.
    EXPECT_TRUE(f.w.Boxes->Shown.size() == 1 && f.w.Boxes->Texts("info").isEmpty());

    // More than it keeps: the oldest made room.
    sendFrames(MaxLogLines);
    // Another MaxLogLines frames push out the oldest records since the Clear. Both the info box
    // and the note written into the file say where the capture now starts.
    const QByteArray cut = save("cut.pcapng");
    const QStringList infos = f.w.Boxes->Texts("info");
    ASSERT_EQ(infos.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^The capture holds the last 20,000 records only: it starts at \\d\\d:\\d\\d:\\d\\d, "
                                                  "later than Clear Trace at \\d\\d:\\d\\d:\\d\\d\\.$"))
                    .match(infos[0])
                    .hasMatch())
        << infos[0].toStdString();
    EXPECT_TRUE(cut.contains("KPL27-Config keeps the last 20,000 records of the bus: this capture starts at "));
    EXPECT_TRUE(cut.contains(frame));
}

TEST(TracePage, ClearKeepsTracingAndNumbersAgainFromOne)
{
    TTraceFixture f;
    f.Start();
    f.w.Station.SendTraceBurst(3);
    ASSERT_TRUE(WaitFor([&] { return f.Rows() == 3; }));
    f.Page->Btn_ClearTrace->click();
    // Clearing empties both the dataset and the grid's model, but the trace goes on and Stop stays
    // enabled.
    EXPECT_EQ(f.Rows(), 0);
    EXPECT_EQ(f.Page->Grid_Trace->model()->rowCount(), 0);
    EXPECT_TRUE(f.Tracing());
    EXPECT_TRUE(f.Page->Btn_StopTrace->isEnabled());
    f.w.Station.SendTraceBurst(1);
    ASSERT_TRUE(WaitFor([&] { return f.Rows() == 1; }));
    // Numbering starts again at 1 after a clear.
    EXPECT_EQ(f.Cell(0, cNo), "1");
}

TEST(TracePage, OverlongCommandDataIsCutToTheColumn)
{
    TTraceFixture f;
    f.Start();
    // The longest frame the bus carries (250 data bytes): 245 bytes of observed data, 490 hex digits.
    f.w.Station.SendUnsolicited(0x91, QByteArray("0\x30\x11\x01\x33", 5) + QByteArray(245, '\x41'));
    // The five header bytes plus 245 data bytes make 250. The cell keeps 200 bytes, 400 hex
    // digits, of the 490.
    ASSERT_TRUE(WaitFor([&] { return f.Rows() == 1; }));
    EXPECT_EQ(f.Cell(0, cTransData), QStringLiteral("41").repeated(200));
    EXPECT_TRUE(f.w.Boxes->Shown.empty());
}

TEST(TracePage, AStopTheStationDoesNotConfirmKeepsThePageUntilItStops)
{
    TTraceFixture f;
    f.Start();
    // Without a count, the fault drops every acknowledgement of 0x92.
    f.w.Station.SetFault(TSimFault::DropAck, 0x92);
    f.Page->Btn_StopTrace->click();
    // The program stops tracing on its own side anyway. Stop stays enabled for a retry, and Start
    // stays disabled.
    EXPECT_EQ(f.w.Boxes->Texts("info"), QStringList{"Stop trace failed,Please try again!"});
    EXPECT_TRUE(f.Page->Btn_StopTrace->isEnabled());
    EXPECT_FALSE(f.Page->Btn_StartTrace->isEnabled());
    EXPECT_FALSE(f.Tracing());
    EXPECT_FALSE(f.Page->TraceTimer->isActive());
    // Tracing is off already: what the station still sends is not listed.
    f.w.Station.SendTraceBurst(2);
    // The station still sends, but after 400 ms no row has been added.
    Settle(400);
    EXPECT_EQ(f.Rows(), 0);

    // Leaving the page tries to stop again; while that fails the page stays.
    f.w.Boxes->Clear();
    // Leaving the page retries the stop. It fails again, so the page control goes back to Trace
    // and shows the same info box.
    f.w.Frame().PageControl->setCurrentIndex(TDefDeviceWorkFrame::pgDebug);
    EXPECT_EQ(f.w.Frame().PageControl->currentIndex(), TDefDeviceWorkFrame::pgTrace);
    EXPECT_EQ(f.w.Boxes->Texts("info"), QStringList{"Stop trace failed,Please try again!"});

    // Once the faults are gone, the stop is confirmed, the switch goes through and both buttons
    // reset.
    f.w.Station.ClearFaults();
    f.w.Frame().PageControl->setCurrentIndex(TDefDeviceWorkFrame::pgDebug);
    EXPECT_EQ(f.w.Frame().PageControl->currentIndex(), TDefDeviceWorkFrame::pgDebug);
    EXPECT_FALSE(f.w.Station.State().Tracing);
    EXPECT_TRUE(f.Page->Btn_StartTrace->isEnabled());
    EXPECT_FALSE(f.Page->Btn_StopTrace->isEnabled());
}

TEST(TracePage, LeavingThePageStopsARunningTrace)
{
    TTraceFixture f;
    f.Start();
    // The switch completes at once, and both sides stop tracing with no box shown.
    f.w.Frame().PageControl->setCurrentIndex(TDefDeviceWorkFrame::pgParameter);
    EXPECT_EQ(f.w.Frame().PageControl->currentIndex(), TDefDeviceWorkFrame::pgParameter);
    EXPECT_FALSE(f.w.Station.State().Tracing);
    EXPECT_FALSE(f.Tracing());
    EXPECT_TRUE(f.w.Boxes->Shown.empty());
}

TEST(TracePage, WithoutAStationStartDoesNothingAndEmptyListsAskNothing)
{
    TStationWindow w(false, false);
    w.Open();
    TTracePage *p = w.Frame().Page_Trace;
    TReportRecorder reports;
    // Clicks on disabled buttons do nothing, and printing or exporting the empty list records no
    // report and no box.
    p->Btn_StartTrace->click();
    p->Btn_PrintTrace->click();
    p->Btn_ExportTrace->click();
    EXPECT_FALSE(p->Btn_StartTrace->isEnabled());
    EXPECT_EQ(p->Btn_StartTrace->toolTip(), "Connect a KPL27 door station first");
    // Even when called directly, the handler starts nothing without a station.
    p->Btn_StartTraceClick();  // nothing happens without a station
    EXPECT_FALSE(p->TraceTimer->isActive());
    EXPECT_FALSE(p->Tracing());
    EXPECT_TRUE(w.Boxes->Shown.empty());
    EXPECT_TRUE(reports.Titles.isEmpty());
}
