// SPDX-License-Identifier: GPL-3.0-or-later
// The configuration sheet: what it prints, read back from the PDF.

#include "ReportRecorder.h"
#include "data/MyADODataSetUnit.h"
#include "support/StationWindow.h"
#include "workbench/NameListPage.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

using namespace kpl27;
using namespace kpl27::testing;

namespace {

// Finds the name-list record by its address padded to two digits (1 becomes "01"), then sets room,
// name and button index in one Edit/Post pair. ASSERT_TRUE returns only from this helper, so a
// missing address fails the test while the caller goes on.
void SetFlat(TMyADODataset &nameList, int address, const QString &room, const QString &name, int button)
{
    ASSERT_TRUE(nameList.Locate(QStringLiteral("Address"), QStringLiteral("%1").arg(address, 2, 10, QLatin1Char('0'))));
    nameList.Edit();
    nameList.FieldByName(QStringLiteral("RoomNo")).SetAsString(room);
    nameList.FieldByName(QStringLiteral("Name")).SetAsString(name);
    nameList.FieldByName(QStringLiteral("BtnIndex")).SetAsInteger(button);
    nameList.Post();
}

// The texts of a page's lines, blanks squeezed.
std::vector<std::string> Lines(const QString &text)
{
    // simplified() trims each line and squeezes runs of blanks into one, so the layout row "01
    // A-101    Miller" becomes "01 A-101 Miller". Blank lines are dropped, so the comparisons
    // ignore vertical spacing.
    std::vector<std::string> out;
    for (const QString &l : text.split(QLatin1Char('\n'))) {
        const QString s = l.simplified();
        if (!s.isEmpty())
            out.push_back(s.toStdString());
    }
    return out;
}

}  // namespace

TEST(ConfigurationSheet, PrintsTheNeverReadStationAndEveryFlat)
{
    // The window is opened with Open, not OpenLinked, so expected1 below has empty version and
    // serial fields and Unknown voltages.
    TStationWindow w(false, false);
    w.Open();
    TDefDeviceWorkFrame &f = w.Frame();
    TMyADODataset &nameList = *f.Page_NameList->Query_NameList;
    // Flat 1 gets button 3 and flat 2 gets -1. The table then shows "[BUTTON-3]" only on the first
    // row, and only row 0 of the report data carries a button picture.
    SetFlat(nameList, 1, "A-101", "Miller", 3);
    SetFlat(nameList, 2, "A-102", "Ngata", -1);
    // The sheet prints the tags the record holds (as read or downloaded).
    f.Device().SetProjectName("Park Lane");
    f.Device().SetDeviceName("Block B");
    f.Edit_TalkTime->setValue(120);
    f.CB_MonUnlock->setCurrentText("Enable and Close");
    f.CB_UnlockRelay->setCurrentText("Normally Close");
    f.CB_RingNum->setCurrentText("Cycle Ring");
    // The cursor is moved to the last row so that the check after printing shows whether the print
    // leaves the grid on row 0.
    nameList.Last();

    // The recorder is created after the setup, so it records only the Print click's report. Its
    // destructor restores the previous previewer.
    TReportRecorder reports;
    f.Page_NameList->Btn_Print->click();
    // This is an ASSERT because Pdfs[0] is read below.
    ASSERT_EQ(reports.Pdfs.size(), 1);
    EXPECT_TRUE(w.Boxes->Shown.empty());
    EXPECT_EQ(nameList.CurrentRow(), 0);  // the grid stands on its first row again
    const QString pdf = reports.Pdfs[0];

    // The configuration page, then the programming table: 10 rows of 22 mm
    // under its title, 11 on each of the two pages that continue it.
    EXPECT_EQ(TReportRecorder::Pages(pdf), 4);
    // A field with no value, such as Hardware Version, prints its label alone, and Lines trims the
    // rest of that line away.
    const std::vector<std::string> expected1 = {"DOOR STATION CONFIGURATION",
                                   "Device",
                                   "Project Name Park Lane",
                                   "Device Name Block B",
                                   "Information",
                                   "Model KPL27",
                                   "Hardware Version",
                                   "Software Version",
                                   "Serial No.",
                                   "Work Voltage Unknown",
                                   "Standby Voltage Unknown",
                                   "Paramter",
                                   "Monitor Timing 30",
                                   "Camera Switch Timing 40",
                                   "Wait Timing 30",
                                   "Talk Timing 120",
                                   "Unlock Timing 5",
                                   "Mon Speak Enabled",
                                   "Mon Unlock Enable and Close",
                                   "Unlock Relay Normally Close",
                                   "Ring Numbers Cycle Ring",
                                   "Page 1 of 4"};
    EXPECT_EQ(Lines(TReportRecorder::Text(pdf, 1, 1)), expected1);

    // Page 2 starts the programming table: its title, the column headings, then the rows.
    const std::vector<std::string> page2 = Lines(TReportRecorder::Text(pdf, 2, 2));
    ASSERT_GE(page2.size(), 3);
    EXPECT_EQ(page2[0], "USER CODE PROGRAMMING TABLE");
    EXPECT_EQ(page2[1], "User Code Room No Name Lable Monitor Dip Call Button");
    // A row reads address, room, name, then the button text, with the blanks between them
    // squeezed.
    EXPECT_EQ(page2[2], "01 A-101 Miller [BUTTON-3]");
    EXPECT_EQ(page2[3], "02 A-102 Ngata");
    EXPECT_EQ(page2.back(), "Page 2 of 4");
    // Every flat is on the sheet once, in address order.
    std::vector<std::string> addresses, all;
    // A line counts as a row only when it starts with two digits followed by a space or the line
    // end. This skips "Page 2 of 4" and the headings, but still counts a row such as "03" that has
    // no room or name.
    for (const std::string &line : Lines(TReportRecorder::Text(pdf, 2, 4)))
        if (QRegularExpression(QStringLiteral("^\\d\\d( |$)")).match(QString::fromStdString(line)).hasMatch())
            addresses.push_back(line.substr(0, 2));
    // The loop builds "01" to "32". Equality with the collected addresses shows that every address
    // appears exactly once, in order, across both page breaks.
    for (int a = 1; a <= 32; ++a)
        all.push_back(QStringLiteral("%1").arg(a, 2, 10, QLatin1Char('0')).toStdString());
    EXPECT_EQ(addresses, all);

    // The pictures: every row its DIP setting, only a row with a button the button.
    auto *rep = f.findChild<TMyADODataset *>(QStringLiteral("RepData_NameList"));
    // The report dataset is found by its object name. ASSERT_NE stops the test before a null would
    // be dereferenced.
    ASSERT_NE(rep, nullptr);
    // There is one row per address, all 32 of them, not just the two that were edited.
    ASSERT_EQ(rep->RecordCount(), 32);
    const int dip = rep->FieldByName("DIPMap").Index(), btn = rep->FieldByName("BtnMap").Index(),
              call = rep->FieldByName("BtnCall").Index();
    // Row 0's DIP picture decodes to a 391 by 209 image. For row 31 the test checks only that the
    // bytes are there.
    EXPECT_EQ(QImage::fromData(rep->DisplayValue(0, dip).toByteArray()).size(), QSize(391, 209));
    EXPECT_FALSE(rep->DisplayValue(31, dip).toByteArray().isEmpty());
    EXPECT_FALSE(QImage::fromData(rep->DisplayValue(0, btn).toByteArray()).isNull());
    // Row 1 is flat 2, whose button is -1. It has no button picture and an empty call text.
    EXPECT_TRUE(rep->DisplayValue(1, btn).toByteArray().isEmpty());
    EXPECT_EQ(rep->DisplayValue(1, call).toString(), "");
    // ...and the record holds what the pages showed.
    EXPECT_EQ(f.Device().TalkTime(), 120);
    // Printing wrote the page's controls back into the device record. The "Cycle Ring" choice is
    // held as the number 4.
    EXPECT_EQ(f.Device().RingNum(), 4);
}

TEST(ConfigurationSheet, PrintingTwiceGivesTheSameSheet)
{
    // This test calls ShowConfigurationSheet directly, twice, rather than through the Print
    // button.
    TStationWindow w(false, false);
    w.Open();
    TDefDeviceWorkFrame &f = w.Frame();
    SetFlat(*f.Page_NameList->Query_NameList, 7, "7", "Okafor", 5);
    TReportRecorder reports;
    ShowConfigurationSheet(f);
    ShowConfigurationSheet(f);
    ASSERT_EQ(reports.Pdfs.size(), 2);
    // The two texts are equal, and the counts below stay at 32 and 1. So the second print rebuilds
    // the report datasets instead of appending to them.
    EXPECT_EQ(TReportRecorder::Text(reports.Pdfs[0]), TReportRecorder::Text(reports.Pdfs[1]));
    EXPECT_EQ(f.findChild<TMyADODataset *>(QStringLiteral("RepData_NameList"))->RecordCount(), 32);
    EXPECT_EQ(f.findChild<TMyADODataset *>(QStringLiteral("RepData_DevInfo"))->RecordCount(), 1);
}

TEST(ConfigurationSheet, ShowsTheStationAsReadWithItsVoltages)
{
    // The default window is linked to the simulated station. The one answer, No, is consumed by a
    // box raised while linking.
    TStationWindow w;
    w.Boxes->Answers = {TAnswer::No};
    w.OpenLinked();
    TReportRecorder reports;
    ShowConfigurationSheet(w.Frame());
    ASSERT_EQ(reports.Pdfs.size(), 1);
    const std::vector<std::string> page1 = Lines(TReportRecorder::Text(reports.Pdfs[0], 1, 1));
    // has matches a whole simplified line, so each label and its value must land on the same
    // printed line.
    auto has = [&](const std::string &s) { return std::find(page1.begin(), page1.end(), s) != page1.end(); };
    EXPECT_TRUE(has("Serial No. 1203456789"));
    EXPECT_TRUE(has("Software Version V2.05"));
    // The station reports raw readings, never "Unknown" voltages.
    EXPECT_FALSE(has("Work Voltage Unknown"));
    EXPECT_FALSE(has("Standby Voltage Unknown"));
}
