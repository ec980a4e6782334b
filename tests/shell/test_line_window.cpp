// SPDX-License-Identifier: GPL-3.0-or-later
// The window at a new bus: Setting > "Check Connection..." says what the
// line does, and Com Setting's "Find Station" finds the port the station
// answers on, against simulated stations on real pseudo-terminals.

#include "link/RS485CommThreadUnit.h"
#include "bus/SerialPortList.h"
#include "data/AppConfig.h"
#include "shell/CommSettingFormUnit.h"
#include "shell/LineDoctorFormUnit.h"
#include "support/ExtraPorts.h"
#include "support/StationWindow.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace kpl27;
using namespace kpl27::testing;

namespace {

// Runs Check Connection and returns what its dialog showed: the summary,
// then each finding's words; the dialog is closed with OK, or with Check
// Again as many times as again says.
QStringList CheckConnection(TMainForm &form, int again = 0)
{
    QStringList shown;
    std::function<void(TLineDoctorForm &)> answer = [&](TLineDoctorForm &d) {
        shown = {d.Label_Summary->text()};
        for (QLabel *l : d.Label_Findings)
            shown << l->text();
        if (again-- > 0) {
            OnDialog<TLineDoctorForm>(answer);
            d.Btn_CheckAgain->click();
        } else {
            d.Btn_OK->click();
        }
    };
    OnDialog<TLineDoctorForm>(answer);
    form.MM_Setting_CheckConnection->trigger();
    return shown;
}

}  // namespace

TEST(CheckConnection, aCleanLineIsSaidToBeCleanAndCheckAgainLooksOnceMore)
{
    TStationWindow w;
    w.Boxes->Answers = {TAnswer::No};
    w.OpenLinked();
    w.Boxes->Clear();
    EXPECT_EQ(w.Form->MM_Setting_CheckConnection->text().remove(QLatin1Char('&')), "Check Connection...");
    const int readsBefore = w.Station.FramesReceived(0x31);
    const QStringList shown = CheckConnection(*w.Form, 1);
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_TRUE(shown.front().startsWith(QStringLiteral("The station answers cleanly on %1 at 9615 baud").arg(w.LinkPath)))
        << shown.front().toStdString();
    EXPECT_EQ(shown.size(), 1);  // no finding
    // Two looks, each reading the identity a few times; nothing else was sent.
    EXPECT_GE(w.Station.FramesReceived(0x31) - readsBefore, 2);
    EXPECT_TRUE(w.Boxes->Texts().isEmpty()) << w.Boxes->Texts().join(QLatin1Char('\n')).toStdString();
    // The window is as it was: linked, no operation running.
    EXPECT_TRUE(WaitFor([&] { return w.Form->DeviceLinked(); }, 5000));
    EXPECT_FALSE(w.Frame().OperationRunning());
}

TEST(CheckConnection, aDeadStationIsSaidInWordsWithTheNumbers)
{
    TStationWindow w;
    w.Station.SetFault(TSimFault::Mute);
    w.Open();
    const QStringList shown = CheckConnection(*w.Form);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Looked at the line on %1 at 9615 baud for ").arg(w.LinkPath)))
        << shown[0].toStdString();
    EXPECT_TRUE(shown[1].startsWith(QStringLiteral("<b>Nothing comes back</b><br>2 link probes sent in"))) << shown[1].toStdString();
    EXPECT_TRUE(shown[1].contains(QStringLiteral("Check the station&#x27;s power"))
                || shown[1].contains(QStringLiteral("Check the station's power")))
        << shown[1].toStdString();
}

TEST(CheckConnection, theComTooltipSaysWhatTheLinkChecksSeeWhileNoStationAnswers)
{
    TStationWindow w;
    w.Station.SetLineFaults([] {
        TSimLineFaults garbled;
        garbled.Garble = true;
        return garbled;
    }());
    w.Open();
    // The tooltip as it shows, worked out then.
    const auto tip = [&] { return w.Form->StatusPanel0->ShownToolTip(); };
    EXPECT_TRUE(WaitFor([&] { return tip().contains(QStringLiteral("Bytes come back, but none is an answer:")); }, 8000))
        << tip().toStdString();
    EXPECT_TRUE(tip().contains(QStringLiteral("No station answers.")));
    EXPECT_TRUE(tip().contains(QStringLiteral("Setting > \"Check Connection...\" looks closer.")));

    // Once the station answers, the words go.
    w.Station.SetLineFaults({});
    EXPECT_TRUE(WaitFor([&] { return w.Form->DeviceLinked(); }, 8000));
    EXPECT_TRUE(WaitFor([&] { return !tip().contains(QStringLiteral("No station answers")); }, 5000)) << tip().toStdString();
}

TEST(FindStation, findsTheStationOnAnyPortOursIncludedAndPicksIt)
{
    TStationWindow w;
    TSimStation dead;
    const QString deadLink = w.Dir.filePath(QStringLiteral("dead"));
    ASSERT_TRUE(dead.Start(deadLink));
    dead.SetFault(TSimFault::Mute);
    TExtraPorts extra({deadLink, w.LinkPath});
    w.Boxes->Answers = {TAnswer::No};
    w.OpenLinked();  // the window holds the station's port
    TRS485CommThread *before = w.Form->CommThread();

    QString picked, found;
    bool barShown = false;
    OnDialog<TCommSettingForm>([&](TCommSettingForm &d) {
        d.Edit_ComPort->setEditText(deadLink);
        d.Btn_FindStation->click();
        barShown = d.ProgressBar->isVisible() && !d.Btn_OK->isEnabled();
        ASSERT_TRUE(WaitFor([&] { return !d.Searching(); }, 10000));
        picked = d.Edit_ComPort->currentText();
        found = d.Label_Found->text();
        d.reject();  // Cancel: the setting stays as it was
    });
    w.Form->MM_Setting_ComClick();
    EXPECT_TRUE(barShown);
    EXPECT_EQ(picked, w.LinkPath);
    EXPECT_TRUE(found.startsWith(QStringLiteral("A station answers on %1.").arg(w.LinkPath))) << found.toStdString();
    EXPECT_TRUE(found.contains(QStringLiteral("%1: nothing comes back").arg(deadLink))) << found.toStdString();
    EXPECT_EQ(dead.ProbesReceived(), 3);
    // The connection let the port go for the search and came back on it.
    EXPECT_NE(w.Form->CommThread(), before);
    EXPECT_EQ(w.Form->CommThread()->DevicePath(), w.LinkPath);
    EXPECT_TRUE(WaitFor([&] { return w.Form->DeviceLinked(); }, 8000));

    // OK takes the port found.
    OnDialog<TCommSettingForm>([&](TCommSettingForm &d) {
        d.Edit_ComPort->setEditText(deadLink);
        d.Btn_FindStation->click();
        ASSERT_TRUE(WaitFor([&] { return !d.Searching(); }, 10000));
        d.Btn_OK->click();
    });
    w.Form->MM_Setting_ComClick();
    EXPECT_EQ(AppConfig().ComDevice, w.LinkPath);
    EXPECT_TRUE(WaitFor([&] { return w.Form->DeviceLinked(); }, 8000));
}

TEST(FindStation, cancelStopsTheSearchAndClosingWaitsForIt)
{
    TStationWindow w(true, false);  // no station: every port stays silent
    TSimStation dead;
    const QString deadLink = w.Dir.filePath(QStringLiteral("dead"));
    ASSERT_TRUE(dead.Start(deadLink));
    dead.SetFault(TSimFault::Mute);
    TExtraPorts extra({deadLink});
    w.Open();
    QString found;
    OnDialog<TCommSettingForm>([&](TCommSettingForm &d) {
        d.Btn_FindStation->click();
        EXPECT_EQ(d.Btn_FindStation->text().remove(QLatin1Char('&')), "Cancel Search");
        d.Btn_FindStation->click();
        ASSERT_TRUE(WaitFor([&] { return !d.Searching(); }, 10000));
        found = d.Label_Found->text();
        // A second search, and Cancel of the dialog while it runs.
        d.Btn_FindStation->click();
        d.reject();
    });
    w.Form->MM_Setting_ComClick();
    EXPECT_TRUE(found.startsWith(QStringLiteral("Search cancelled")) || found.startsWith(QStringLiteral("No station answers")))
        << found.toStdString();
    EXPECT_LE(dead.ProbesReceived(), 6);
}
