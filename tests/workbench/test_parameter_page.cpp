// SPDX-License-Identifier: GPL-3.0-or-later
// The Parameter page and the installer's tags against the simulated station.

#include "data/ShareDataUnit.h"
#include "support/StationWindow.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

#include <gtest/gtest.h>

using namespace kpl27;
using namespace kpl27::testing;

TEST(ParameterPage, StartsWithTheDefaultsAndNoChangeMark)
{
    TStationWindow w(false, false);
    w.Open();
    TDefDeviceWorkFrame &f = w.Frame();
    EXPECT_EQ(f.Edit_MonTime->value(), 30);
    EXPECT_EQ(f.Edit_CameraSwitchTime->value(), 40);
    EXPECT_EQ(f.Edit_WaitTime->value(), 30);
    EXPECT_EQ(f.Edit_TalkTime->value(), 90);
    EXPECT_EQ(f.Edit_UnlockTime->value(), 5);
    EXPECT_EQ(f.CB_MonSpeak->currentText(), "Enabled");
    EXPECT_EQ(f.CB_MonUnlock->currentText(), "Enable");
    EXPECT_EQ(f.CB_UnlockRelay->currentText(), "Normally Open");
    EXPECT_EQ(f.CB_RingNum->currentText(), "Ring Once");
    // Loading the defaults into the page does not set the change mark.
    EXPECT_FALSE(f.DataChanged());
    EXPECT_EQ(f.PageControl->currentIndex(), TDefDeviceWorkFrame::pgInformation);
    // Collects the tab captions in their order, so a moved or renamed tab fails.
    const QStringList tabs = [&] { QStringList t; for (int i = 0; i < f.PageControl->count(); ++i) t << f.PageControl->tabText(i); return t; }();
    EXPECT_EQ(tabs, (QStringList{"Information", "Parameter", "NameList", "Access Control", "Debug", "Trace"}));
    // The ranges hold what is typed.
    f.Edit_MonTime->setValue(5);
    // Values outside a spin box's range are clamped: 5 becomes the minimum of 6, and 100 becomes
    // the maximum of 99.
    EXPECT_EQ(f.Edit_MonTime->value(), 6);
    f.Edit_UnlockTime->setValue(100);
    EXPECT_EQ(f.Edit_UnlockTime->value(), 99);
    // The clamped edits still count as changes.
    EXPECT_TRUE(f.DataChanged());
    f.Edit_ProjectName->setText(QString(25, 'x'));
    // The project name keeps only its first 20 characters.
    EXPECT_EQ(f.Edit_ProjectName->text().size(), 20);
}

TEST(ParameterPage, DownloadPutsExactlyThePageIntoTheStation)
{
    TStationWindow w;
    w.Boxes->Answers = {TAnswer::No};
    w.OpenLinked();
    w.Boxes->Clear();
    TDefDeviceWorkFrame &f = w.Frame();
    f.Edit_MonTime->setValue(600);
    f.Edit_CameraSwitchTime->setValue(6);
    f.Edit_WaitTime->setValue(45);
    f.Edit_TalkTime->setValue(120);
    f.Edit_UnlockTime->setValue(99);
    f.CB_MonSpeak->setCurrentIndex(0);
    f.CB_MonUnlock->setCurrentText("Enable and Close in 5s");
    f.CB_UnlockRelay->setCurrentText("Normally Close");
    f.CB_RingNum->setCurrentText("Cycle Ring");
    f.Btn_DownloadParameter->click();
    // Checked right after click() with no WaitFor, so the download and its message complete within
    // the click.
    EXPECT_EQ(w.Boxes->Texts(), QStringList{"Download success!"});
    const TSimDeviceState s = w.Station.State();
    // Compared as one vector so that a mismatch shows all nine fields. The combos store codes
    // rather than texts: "Enable and Close in 5s" is 3, "Normally Close" is 1 and "Cycle Ring" is
    // 4.
    EXPECT_EQ((std::vector<int>{s.MonTime, s.CameraSwitchTime, s.WaitTime, s.TalkTime, s.UnlockTime, s.MonSpeak,
                                s.MonUnLock, s.UnlockRelay, s.RingNum}),
              (std::vector<int>{600, 6, 45, 120, 99, 0, 3, 1, 4}));
    // ...and into the record.
    EXPECT_EQ(f.Device().RingNum(), 4);
    EXPECT_EQ(f.Device().MonUnLock(), 3);
}

TEST(ParameterPage, ARefusedOrUnansweredDownloadSaysSo)
{
    const TSimFault faults[] = {TSimFault::DropAck, TSimFault::Mute};
    for (const TSimFault fault : faults) {
        TStationWindow w;
        w.Boxes->Answers = {TAnswer::No};
        w.OpenLinked();
        w.Boxes->Clear();
        // The fault is set after linking, so only the download meets it. Each fault gets its own
        // second argument, -1 or 0x30.
        w.Station.SetFault(fault, fault == TSimFault::Mute ? -1 : 0x30);
        w.Frame().Edit_TalkTime->setValue(200);
        w.Frame().Btn_DownloadParameter->click();
        EXPECT_EQ(w.Boxes->Texts(), QStringList{"Download failed,Please try again!"}) << FaultName(fault);
        // Either fault leaves the station at its default talk time of 90.
        EXPECT_EQ(w.Station.State().TalkTime, 90);
    }
}

TEST(ParameterPage, WithoutAStationDownloadOnlyCollectsThePage)
{
    TStationWindow w(false, false);
    w.Open();
    w.Frame().Edit_WaitTime->setValue(77);
    // The device buttons say why they cannot run.
    for (QPushButton *b : {w.Frame().Btn_DownloadParameter, w.Frame().Btn_DownloadTags, w.Frame().Btn_Upload}) {
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
        EXPECT_EQ(b->toolTip(), "Connect a KPL27 door station first");
    }
    // The handlers are called directly, because click() does nothing on a disabled button. They
    // show no box, but they still copy the page into the record, as the 77 below shows.
    w.Frame().Btn_DownloadParameterClick();
    w.Frame().Btn_DownloadTagsClick();
    EXPECT_TRUE(w.Boxes->Shown.empty());
    EXPECT_EQ(w.Frame().Device().WaitTime(), 77);
}

TEST(ParameterPage, TagsAreDownloadedAndCleared)
{
    TStationWindow w;
    w.Boxes->Answers = {TAnswer::No};
    w.OpenLinked();
    w.Boxes->Clear();
    TDefDeviceWorkFrame &f = w.Frame();
    f.Edit_ProjectName->setText("Park Lane");
    f.Edit_DeviceName->setText("Block B");
    f.Btn_DownloadTags->click();
    EXPECT_EQ(w.Boxes->Texts(), QStringList{"Download success!"});
    EXPECT_EQ(w.Station.State().ProjectName, "Park Lane");
    EXPECT_EQ(w.Station.State().BlockName, "Block B");
    EXPECT_EQ(f.Device().ProjectName(), "Park Lane");

    f.Btn_ClearTags->click();
    EXPECT_EQ(f.Edit_ProjectName->text(), "");
    EXPECT_EQ(f.Device().DeviceName(), "");
    // Clear Tags empties only the page and the record; the station is untouched until the next
    // download.
    EXPECT_EQ(w.Station.State().BlockName, "Block B");  // nothing sent yet
    const int before = w.Station.FramesReceived(0x33);
    f.Btn_DownloadTags->click();
    // The download sends two 0x33 frames even for empty tags, one for the project name and one for
    // the block name.
    EXPECT_EQ(w.Station.FramesReceived(0x33), before + 2);
    EXPECT_EQ(w.Station.State().ProjectName, "");
    EXPECT_EQ(w.Station.State().BlockName, "");

    // A failed project name stops before the block name.
    w.Boxes->Clear();
    w.Station.SetFault(TSimFault::DropAck, 0x33);
    f.Edit_DeviceName->setText("C");
    f.Btn_DownloadTags->click();
    EXPECT_EQ(w.Boxes->Texts(), QStringList{"Download failed,Please try again!"});
    // The record was updated before sending, so it keeps "C" even though the station refused.
    EXPECT_EQ(f.Device().DeviceName(), "C");  // the record keeps what was copied
}

TEST(ParameterPage, ShowParametersSelectsTheRecordsValues)
{
    TStationWindow w(false, false);
    w.Open();
    TDefDeviceWorkFrame &f = w.Frame();
    f.Device().SetRingNum(1);
    f.Device().SetUnLockRelay(1);
    f.Device().SetMonSpeak(0);
    f.Device().SetTalkTime(321);
    // ShowParameters selects each combo entry from the record's stored value.
    f.ShowParameters();
    EXPECT_EQ(f.CB_RingNum->currentText(), "Ring Once");
    EXPECT_EQ(f.CB_UnlockRelay->currentText(), "Normally Close");
    EXPECT_EQ(f.CB_MonSpeak->currentText(), "Disabled");
    EXPECT_EQ(f.Edit_TalkTime->value(), 321);
    // Restore To Default sets the change mark and leaves the record alone.
    f.Btn_RestoreDefault->click();
    // The page returns to the default of 90 while the record keeps 321.
    EXPECT_EQ(f.Edit_TalkTime->value(), 90);
    EXPECT_EQ(f.Device().TalkTime(), 321);
    EXPECT_TRUE(f.DataChanged());
}

TEST(Workbench, UploadButtonHidesOnTheDeviceOperationPages)
{
    TStationWindow w(false, false);
    w.Open();
    TDefDeviceWorkFrame &f = w.Frame();
    // Hidden and visible pages alternate, so each switch is checked in both directions.
    const struct { int page; bool visible; } cases[] = {
        {TDefDeviceWorkFrame::pgDebug, false}, {TDefDeviceWorkFrame::pgParameter, true},
        {TDefDeviceWorkFrame::pgTrace, false}, {TDefDeviceWorkFrame::pgAccessControl, false},
        {TDefDeviceWorkFrame::pgNameList, true}, {TDefDeviceWorkFrame::pgInformation, true}};
    for (const auto &c : cases) {
        f.PageControl->setCurrentIndex(c.page);
        // isVisibleTo the frame judges the button by the frame's own widgets, whether or not the
        // window is on screen.
        EXPECT_EQ(f.Btn_Upload->isVisibleTo(&f), c.visible) << c.page;
    }
}

TEST(Workbench, AFailedProjectNameReadStopsTheUploadAfterTheIdentity)
{
    TStationWindow w;
    w.Boxes->Answers = {TAnswer::No};
    w.OpenLinked();
    w.Boxes->Clear();
    // An odd talk time shows whether the parameters were read before the failure.
    w.Station.EditState([](TSimDeviceState &s) { s.TalkTime = 150; });
    // The fault is aimed at 0x36, the read that fails the project name.
    w.Station.SetFault(TSimFault::DropAck, 0x36);
    TDefDeviceWorkFrame &f = w.Frame();
    f.Btn_Upload->click();
    EXPECT_EQ(w.Boxes->Texts(), QStringList{"Upload failed,Please try again!"});
    EXPECT_EQ(f.Edit_TalkTime->value(), 150);  // parameters already shown
    // The identity was read before the failure, so its result stays shown.
    EXPECT_EQ(f.Label_AccessControl->text(), "Support");
    // After the failure the progress bar is hidden and the tip is cleared.
    EXPECT_FALSE(f.ProgressBar->isVisible());
    EXPECT_TRUE(f.Label_Tip->text().isEmpty());
}
