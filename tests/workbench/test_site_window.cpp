// SPDX-License-Identifier: GPL-3.0-or-later
// File > Export Site File and File > Compare With Station on the offscreen
// platform, against the simulated station: the changes are listed before a
// download, Cancel writes nothing, Download Changes writes only them.

#include "data/Conversions.h"
#include "support/StationWindow.h"

#include <QApplication>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kpl27;
using namespace kpl27::testing;

namespace {

// Answers the changes dialog once it is up: records its list, presses button.
struct TChangesAnswer {
    QStringList Listed;
    QTimer Timer;
    explicit TChangesAnswer(const char *button)
    {
        Timer.setInterval(20);
        QObject::connect(&Timer, &QTimer::timeout, [this, button] {
            QWidget *dialog = QApplication::activeModalWidget();
            if (!dialog || dialog->objectName() != QLatin1String("SiteChangesForm"))
                return;
            Timer.stop();
            const auto *list = dialog->findChild<QListWidget *>(QStringLiteral("List_Changes"));
            for (int i = 0; list && i < list->count(); ++i)
                Listed << list->item(i)->text();
            dialog->findChild<QPushButton *>(QString::fromLatin1(button))->click();
        });
        Timer.start();
    }
};

int Writes(const TSimStation &s)
{
    int n = 0;
    for (const quint8 code : {0x30, 0x33, 0x35, 0x38})
        n += s.FramesReceived(code);
    return n;
}

}  // namespace

TEST(SiteWindow, CompareWithStationListsTheChangesAndDownloadsOnlyThemAfterDownloadChanges)
{
    TStationWindow w;
    qputenv("XDG_DATA_HOME", w.Dir.filePath(QStringLiteral("data")).toLocal8Bit());
    w.Station.EditState([](TSimDeviceState &s) {
        s.ProjectName = "Park Lane";
        s.PanelString = "1S04------";
        s.MapStr[0] = char(0x30 + 4);
        s.NameEntries[1] = "[1]Smith";
        s.HasNameEntry[1] = true;
    });
    w.Boxes->Answers = {TAnswer::Yes};  // read everything of the new station
    w.OpenLinked();
    ASSERT_TRUE(WaitFor([&] { return w.Boxes->Texts().contains(QStringLiteral("Upload success!")); }, 20000));
    w.Boxes->Clear();
    TDefDeviceWorkFrame &f = w.Frame();

    // The window holds the station: nothing to change.
    w.Form->MM_File_CompareStation->trigger();
    EXPECT_EQ(w.Boxes->Texts(), QStringList{QStringLiteral("No change: the station holds this configuration.")});

    f.Edit_MonTime->setValue(60);
    w.Boxes->Clear();
    {
        TChangesAnswer cancel("Btn_Cancel");
        w.Form->MM_File_CompareStation->trigger();
        EXPECT_EQ(cancel.Listed, QStringList{QStringLiteral("parameter MonTime: 30 s -> 60 s")});
    }
    EXPECT_EQ(w.Station.State().MonTime, 30);
    EXPECT_EQ(Writes(w.Station), 0);
    EXPECT_TRUE(w.Boxes->Texts().isEmpty());

    {
        TChangesAnswer download("Btn_DownloadChanges");
        w.Form->MM_File_CompareStation->trigger();
        EXPECT_EQ(download.Listed.size(), 1);
    }
    EXPECT_EQ(w.Station.State().MonTime, 60);
    EXPECT_EQ(w.Station.FramesReceived(0x30), 1);
    EXPECT_EQ(Writes(w.Station), 1);  // no name list, no map, no tags
    ASSERT_EQ(w.Boxes->Texts("info").size(), 1);
    EXPECT_TRUE(w.Boxes->Texts("info").first().startsWith(QStringLiteral("Download success!\nBackup of the station as it was: ")));

    // Export Site File writes what the window holds.
    const QString site = w.Dir.filePath(QStringLiteral("park-lane.yaml"));
    w.Boxes->FileNames = {site};
    w.Form->MM_File_ExportSite->trigger();
    QFile file(site);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("\n  MonTime: 60  # seconds, 6 to 600\n")) << text.constData();
    EXPECT_TRUE(text.contains("\n  ProjectName: \"Park Lane\"\n"));
    EXPECT_TRUE(text.contains("\n  - {user_code: 1, room: \"1\", name: \"Smith\", button: 1}\n"));
    // The code page the window sends the names in goes with them.
    EXPECT_TRUE(text.startsWith("# KPL27 site file")) << text.constData();
    EXPECT_TRUE(text.contains("\nmodel: KPL27\ncode_page: " + AnsiCodePage() + "  # of the names and tags on the station\n"));
    qunsetenv("XDG_DATA_HOME");
}
