// SPDX-License-Identifier: GPL-3.0-or-later
// The Debug page against the simulated station: online check, diagnose,
// their exports and printed lists.

#include "ReportRecorder.h"
#include "link/RS485CommThreadUnit.h"
#include "data/Conversions.h"
#include "data/MyADODataSetUnit.h"
#include "support/StationWindow.h"
#include "workbench/DebugPage.h"
#include "workbench/NameListPage.h"

#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kpl27;
using namespace kpl27::testing;

namespace {

// Query_Debug's columns.
enum { cAddress, cRoomNo, cName, cFDDip, cWork, cStandby, cOnline };

// Opens a window linked to the simulated station, with the monitor states the test sets, and shows
// the Debug page. Dir holds the export files and is removed together with the fixture.
struct TDebugFixture {
    TStationWindow w;
    TDebugPage *Page = nullptr;
    QTemporaryDir Dir;

    explicit TDebugFixture(const std::function<void(TSimDeviceState &)> &monitors)
    {
        // The state is edited before OpenLinked, so the station already has these monitors when
        // the link comes up.
        w.Station.EditState(monitors);
        w.Boxes->Answers = {TAnswer::No};
        w.OpenLinked();
        // Boxes raised while linking are cleared, so later checks see only the boxes the test's
        // own clicks raise.
        w.Boxes->Clear();
        w.Frame().PageControl->setCurrentIndex(TDefDeviceWorkFrame::pgDebug);
        Page = w.Frame().Page_Debug;
    }
    void Range(int start, int end)
    {
        Page->Edit_StartAddr->setValue(start);
        Page->Edit_EndAddr->setValue(end);
    }
    // These are the online-column values, one per row. The grid shows 0 as "Online", 1 as
    // "Offline" and 2 as "Error", as the cell and export checks below show.
    std::vector<int> States() const
    {
        std::vector<int> s;
        for (int r = 0; r < Page->Query_Debug->RecordCount(); ++r)
            s.push_back(Page->Query_Debug->DisplayValue(r, cOnline).toInt());
        return s;
    }
    // This reads through the grid's model rather than the dataset, so it checks the shown text,
    // such as "24.88 V".
    QString Cell(int row, int column) const
    {
        const QAbstractItemModel *m = Page->Grid_Debug->model();
        return m->data(m->index(row, column)).toString();
    }
    // Queues the file name as the answer to the save dialog the button opens, then reads the file
    // back. "(no file)" turns a missing file into a readable mismatch.
    QByteArray Export(QPushButton *button)
    {
        const QString file = Dir.filePath(QStringLiteral("result.TXT"));
        w.Boxes->FileNames.push_back(file);
        button->click();
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(no file)");
    }
};

// The address is passed as text that is already padded, such as "02".
void SetFlat(TMyADODataset &nameList, const QString &address, const QString &room, const QString &name)
{
    ASSERT_TRUE(nameList.Locate(QStringLiteral("Address"), address));
    nameList.Edit();
    nameList.FieldByName(QStringLiteral("RoomNo")).SetAsString(room);
    nameList.FieldByName(QStringLiteral("Name")).SetAsString(name);
    nameList.Post();
}

}  // namespace

TEST(DebugPage, StartsWithRangeOneToEightAndAnEmptyGrid)
{
    TStationWindow w(false, false);
    w.Open();
    TDebugPage *p = w.Frame().Page_Debug;
    EXPECT_EQ(p->Edit_StartAddr->value(), 1);
    EXPECT_EQ(p->Edit_EndAddr->value(), 8);
    // The spin boxes clamp their input: 40 becomes 32 and 0 becomes 1, which keeps the range
    // within 1 to 32.
    p->Edit_EndAddr->setValue(40);
    EXPECT_EQ(p->Edit_EndAddr->value(), 32);
    p->Edit_StartAddr->setValue(0);
    EXPECT_EQ(p->Edit_StartAddr->value(), 1);
    EXPECT_EQ(p->Btn_OnlineCheck->text(), "Online Check ");
    EXPECT_FALSE(p->VoltageColumnsShown());
    // Without a station the polls do nothing, and Print and Export of an
    // empty table ask nothing.
    EXPECT_FALSE(p->Btn_OnlineCheck->isEnabled());
    EXPECT_FALSE(p->Btn_Diagnose->isEnabled());
    // The handlers are called directly because click() on a disabled button does nothing.
    p->Btn_OnlineCheckClick();
    p->Btn_DiagnoseClick();
    p->Btn_PrintDebug->click();
    p->Btn_ExportDebug->click();
    EXPECT_EQ(p->Query_Debug->RecordCount(), 0);
    EXPECT_TRUE(w.Boxes->Shown.empty());
}

TEST(DebugPage, OnlineCheckSortsMonitorsIntoOnlineOfflineAndSilentAndExportsThem)
{
    // Monitor indexes start at 0, so index 3, which is left offline, is flat 4.
    TDebugFixture f([](TSimDeviceState &s) {
        for (int i = 0; i < 3; ++i)
            s.Monitors[i].Online = true;  // flat 4 answers "offline"
    });
    // The export writes names in this code page, so "Müller" becomes the byte \xFC in the expected
    // file. The grid shows the Unicode name.
    ASSERT_TRUE(SetAnsiCodePage("windows-1252"));
    TMyADODataset &nameList = *f.w.Frame().Page_NameList->Query_NameList;
    SetFlat(nameList, QStringLiteral("02"), QStringLiteral("1.02"), QStringLiteral("Müller"));
    // The cursor is put on row 0 so that the check after the online check shows it did not move.
    nameList.First();
    // Flats 5 to 8 do not answer at all.
    f.w.Station.SetFault(TSimFault::DropAck, 0x95, 5);

    // The drop fault starts at the fifth 0x95 frame of this range of 1 to 8, so flats 5 to 8 get
    // no answer.
    f.Page->Btn_OnlineCheck->click();
    // The result is three online, one offline and four silent. The summary counts only online
    // flats, out of the 8 checked.
    EXPECT_EQ(f.States(), (std::vector<int>{0, 0, 0, 1, 2, 2, 2, 2}));
    EXPECT_EQ(f.Page->Label_Summary->text(), "3 of 8 online");
    EXPECT_EQ(f.Cell(1, cRoomNo), "1.02");
    EXPECT_EQ(f.Cell(1, cName), "Müller");
    EXPECT_EQ(f.Cell(3, cOnline), "Offline");
    EXPECT_EQ(f.Cell(7, cAddress), "08");
    EXPECT_EQ(nameList.CurrentRow(), 0);  // the name list's cursor stays where it was
    EXPECT_FALSE(f.Page->VoltageColumnsShown());
    // After the check, the comm thread's DetectDev is true again and the progress bar is hidden.
    EXPECT_TRUE(f.w.Frame().CommThread()->DetectDev());
    EXPECT_TRUE(f.w.Frame().ProgressBar->isHidden());
    EXPECT_TRUE(f.w.Boxes->Shown.empty());

    // The export is tab separated with CRLF line ends. An online check has four columns, and an
    // empty room and name leave neighbouring tabs.
    const QByteArray expected = "User Code\tRoom No.\tName Lable\tOnline\r\n"
                                "01\t\t\tOnline\r\n"
                                "02\t1.02\tM\xFCller\tOnline\r\n"
                                "03\t\t\tOnline\r\n"
                                "04\t\t\tOffline\r\n"
                                "05\t\t\tError\r\n"
                                "06\t\t\tError\r\n"
                                "07\t\t\tError\r\n"
                                "08\t\t\tError\r\n";
    EXPECT_EQ(f.Export(f.Page->Btn_ExportDebug), expected);
    EXPECT_EQ(f.w.Boxes->Dialogs.back().Title, "Export Online Check Result");
    EXPECT_EQ(f.w.Boxes->Dialogs.back().Filter, "TXT File|*.TXT");

    TReportRecorder reports;
    f.Page->Btn_PrintDebug->click();
    // The report's title follows the last operation, here the online check.
    ASSERT_EQ(reports.Titles, QStringList{"Online Check"});
    // Headings may wrap inside their cells: compare word by word.
    const QStringList words = TReportRecorder::Words(reports.Pdfs[0]);
    // Headings are matched as single words because they may wrap, while data rows are matched as
    // whole runs of words.
    for (const char *s : {"Online Check", "User", "Code", "RoomNo.", "Name", "FDDip", "02 1.02 Müller Online", "04 Offline", "08 Error"})
        EXPECT_TRUE(TReportRecorder::HasWords(words, QString::fromUtf8(s))) << s;
    // The printed list has its own dataset, with 8 rows, each with an online picture and a DIP
    // picture.
    EXPECT_EQ(f.Page->RepData_Online->RecordCount(), 8);
    EXPECT_FALSE(f.Page->RepData_Online->FieldByName("OnlineMap").AsBytes().isEmpty());
    EXPECT_FALSE(f.Page->RepData_Online->FieldByName("DIPMap").AsBytes().isEmpty());
}

TEST(DebugPage, FlatsThirtyToThirtyTwoTravelAsAddressBytes4E4F30)
{
    // Indexes 29 to 31 are flats 30 to 32.
    TDebugFixture f([](TSimDeviceState &s) {
        for (int i = 29; i < 32; ++i)
            s.Monitors[i].Online = true;
    });
    f.Range(30, 32);
    // Taking the log lines here discards older ones, so the loop below sees only this check's
    // frames.
    TakeLogLines();
    f.Page->Btn_OnlineCheck->click();
    // All three flats answer as online.
    EXPECT_EQ(f.States(), (std::vector<int>{0, 0, 0}));
    // STX, 0x95, length 0002, ParamVer "0", the address byte.
    QStringList sent;
    // The hex follows ":   " in each log line. Sent online-check frames start with the five bytes
    // listed above, so hex.mid(10, 2) is the sixth byte, ten hex digits in.
    for (const QString &line : TakeLogLines()) {
        const QString hex = line.section(QStringLiteral(":   "), 1);
        if (hex.startsWith(QStringLiteral("0295303230")))
            sent << hex.mid(10, 2);
    }
    // One address byte is sent per flat, in order 30, 31, 32.
    EXPECT_EQ(sent, (QStringList{"4E", "4F", "30"}));
}

TEST(DebugPage, EndBelowStartSendsNothing)
{
    // This first check fills 8 rows, so the empty result at the end shows that a new range clears
    // the old rows.
    TDebugFixture f([](TSimDeviceState &s) { s.Monitors[0].Online = true; });
    f.Page->Btn_OnlineCheck->click();
    ASSERT_EQ(f.Page->Query_Debug->RecordCount(), 8);
    f.Range(6, 5);
    // Frame counters taken before the clicks show that neither button sends anything for the range
    // 6 to 5.
    const int before95 = f.w.Station.FramesReceived(0x95), before97 = f.w.Station.FramesReceived(0x97);
    f.Page->Btn_OnlineCheck->click();
    f.Page->Btn_Diagnose->click();
    EXPECT_EQ(f.w.Station.FramesReceived(0x95), before95);
    EXPECT_EQ(f.w.Station.FramesReceived(0x97), before97);
    // The check fails if an empty range leaves the earlier result in place.
    EXPECT_EQ(f.Page->Query_Debug->RecordCount(), 0);  // the earlier result is gone
    EXPECT_TRUE(f.w.Frame().CommThread()->DetectDev());
    EXPECT_TRUE(f.w.Frame().ProgressBar->isHidden());
    f.Page->Btn_ExportDebug->click();
    EXPECT_TRUE(f.w.Boxes->Shown.empty());
}

TEST(DebugPage, DiagnoseReadsVoltagesIntoTheGridExportAndList)
{
    // Indexes 4 to 6 are flats 5 to 7.
    TDebugFixture f([](TSimDeviceState &s) {
        s.Monitors[4] = {true, 800, 700};    // 24.88 V standby, 21.58 V working
        s.Monitors[5] = {true, 1023, 1023};  // working above standby: standby - 0.5
        s.Monitors[6] = {false, 0, 0};       // all-0x80 marker: offline
    });
    f.Range(5, 8);
    // With the range 5 to 8, the fourth 0x97 frame belongs to flat 8.
    f.w.Station.SetFault(TSimFault::DropAck, 0x97, 4);  // flat 8 is silent
    f.Page->Btn_Diagnose->click();

    // Flats 5 and 6 are online, flat 7 is offline and flat 8 did not answer.
    EXPECT_EQ(f.States(), (std::vector<int>{0, 0, 1, 2}));
    EXPECT_TRUE(f.Page->VoltageColumnsShown());
    EXPECT_EQ(f.Cell(0, cStandby), "24.88 V");
    EXPECT_EQ(f.Cell(0, cWork), "21.58 V");
    // Both readings of 1023 would give the same voltage, so working prints 0.5 V below standby:
    // 32.33 - 0.5 = 31.83.
    EXPECT_EQ(f.Cell(1, cStandby), "32.33 V");
    EXPECT_EQ(f.Cell(1, cWork), "31.83 V");
    // Offline and silent rows hold no voltage value, so the grid and the export leave those cells
    // empty.
    EXPECT_FALSE(f.Page->Query_Debug->DisplayValue(2, cStandby).isValid());
    EXPECT_FALSE(f.Page->Query_Debug->DisplayValue(3, cWork).isValid());
    EXPECT_TRUE(f.w.Frame().CommThread()->DetectDev());

    // The Diagnose export has six columns. Voltages are written without " V", working before
    // standby.
    const QByteArray expected = "User Code\tRoom No.\tName Lable\tWorking Voltage\tStandby Voltage\tOnline\r\n"
                                "05\t\t\t21.58\t24.88\tOnline\r\n"
                                "06\t\t\t31.83\t32.33\tOnline\r\n"
                                "07\t\t\t\t\tOffline\r\n"
                                "08\t\t\t\t\tError\r\n";
    EXPECT_EQ(f.Export(f.Page->Btn_ExportDebug), expected);
    EXPECT_EQ(f.w.Boxes->Dialogs.back().Title, "Export Diagnose Result");

    TReportRecorder reports;
    f.Page->Btn_PrintDebug->click();
    ASSERT_EQ(reports.Titles, QStringList{"Diagnose"});
    const QStringList words = TReportRecorder::Words(reports.Pdfs[0]);
    // In the printed list the state comes before the voltages, unlike in the export.
    for (const char *s : {"Diagnose", "Working", "Stadnby", "Voltage", "Dip", "05 Online 21.58 24.88", "06 Online 31.83 32.33",
                          "07 Offline", "08 Error"})
        EXPECT_TRUE(TReportRecorder::HasWords(words, QString::fromUtf8(s))) << s;

    // An online check afterwards hides the voltages again: Export writes four columns.
    f.Page->Btn_OnlineCheck->click();
    // The voltage columns follow the last operation, not the data from any earlier one.
    EXPECT_FALSE(f.Page->VoltageColumnsShown());
    EXPECT_TRUE(f.Export(f.Page->Btn_ExportDebug).startsWith("User Code\tRoom No.\tName Lable\tOnline\r\n"));
}

TEST(DebugPage, RowsArriveWhileTheCheckRunsAndCancelStopsItBetweenTwoFlats)
{
    TDebugFixture f([](TSimDeviceState &s) { s.Monitors[0].Online = true; });
    // At the wire rate a flat takes tens of milliseconds, so the window sees
    // the rows come while the check still runs, however busy the machine is.
    f.w.Station.SetPace(9615);
    // Only flat 1 is online, so the summary below reads "1 of N online" for N finished flats.
    f.Range(1, 32);
    TDefDeviceWorkFrame &frame = f.w.Frame();
    int rowsSeenLive = 0;
    bool pressed = false;
    // The installer watches the grid fill and presses Cancel after three flats.
    QTimer watch;
    // The click returns only when the check ends, so this timer's ticks run while it is going.
    // Each tick records the largest row count seen so far.
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        rowsSeenLive = std::max(rowsSeenLive, f.Page->Query_Debug->RecordCount());
        // Cancel is pressed once, after at least three rows have arrived, and only while its
        // button is visible.
        if (!pressed && rowsSeenLive >= 3 && frame.Btn_CancelOperation->isVisible()) {
            pressed = true;
            frame.Btn_CancelOperation->click();
        }
    });
    watch.start();
    f.Page->Btn_OnlineCheck->click();
    watch.stop();
    ASSERT_TRUE(pressed);
    // Cancel stops between two flats, so the number of rows equals the number of 0x95 frames the
    // station received.
    const int rows = f.Page->Query_Debug->RecordCount();
    EXPECT_GE(rows, 3);
    EXPECT_LT(rows, 32);
    // With 3 rows, for example, the box and the summary both read "Cancelled after 3 of 32 flats:
    // 1 of 3 online".
    EXPECT_EQ(f.w.Boxes->Texts("info"),
              QStringList{QStringLiteral("Cancelled after %1 of 32 flats: 1 of %1 online").arg(rows)});
    EXPECT_EQ(f.Page->Label_Summary->text(), QStringLiteral("Cancelled after %1 of 32 flats: 1 of %1 online").arg(rows));
    EXPECT_EQ(f.w.Station.FramesReceived(0x95), rows);
    EXPECT_TRUE(frame.CommThread()->DetectDev());
    // After the cancel, the button hides and the page control is enabled again.
    EXPECT_FALSE(frame.Btn_CancelOperation->isVisible());
    EXPECT_TRUE(frame.PageControl->isEnabled());
}
