// SPDX-License-Identifier: GPL-3.0-or-later
// New, Open, Save and Save As of the device file, and the question about
// unsaved changes before New, Open and closing.

#include "namelist/NameListTestUtil.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStringDecoder>

#include <functional>

using namespace kpl27;
using namespace kpl27::testing;

namespace {
// The unsaved-changes question, compared character for character with the texts the message boxes
// record.
const QString Asked = "The device data has changed,Do you want save?";

// What the simulated station holds for names after a download. Comparing all four members at once
// lets a single equality at the end of the round-trip test check the whole download.
struct TStationNames {
    QByteArray PanelString, MapStr;
    std::array<QByteArray, 32> Entries;
    std::array<bool, 32> Has{};
    bool operator==(const TStationNames &o) const
    {
        return PanelString == o.PanelString && MapStr == o.MapStr && Entries == o.Entries && Has == o.Has;
    }
};

TStationNames NamesOf(const TSimDeviceState &s) { return {s.PanelString, s.MapStr, s.NameEntries, s.HasNameEntry}; }

// Downloads the map, answering No to the update question it raises, then the name list. Clearing
// first keeps only these three messages in Texts().
void DownloadBoth(TStationWindow &w)
{
    TNameListPage &p = Page(w);
    w.Boxes->Clear();
    w.Boxes->Answers = {TAnswer::No};
    p.Btn_DownloadMap->click();
    p.Btn_DownloadNameList->click();
    EXPECT_EQ(w.Boxes->Texts(), (QStringList{"Download success!", "Do you want update all the device now?",
                                             "Download success!"}));
}
}  // namespace

TEST(FileCommands, ASavedFileOpenedAgainDownloadsTheSameStationContents)
{
    TStationWindow w;
    w.Boxes->Answers = {TAnswer::No};
    w.OpenLinked();
    TNameListPage &p = Page(w);
    ChoosePanels(p, "S04", "S12", "---");
    p.Chk_GMButton->setChecked(true);
    p.Btn_AutoGrid->click();
    TypeNames(p, 1, "101", "Smith");
    TypeNames(p, 14, "114", "Jones");
    // Row 20 loses its button index, and after the file is reopened that row reads back empty.
    Type(p, 20, gcBtnIndex, -1);
    DownloadBoth(w);
    const TStationNames downloaded = NamesOf(w.Station.State());
    ASSERT_EQ(downloaded.PanelString, "2S04S12---");

    const QString file = w.Dir.filePath("site.ddx");
    w.Boxes->Clear();
    w.Boxes->FileNames = {file};
    // Save As gets its name from the recorded dialog, which hands back file. The dialog is set not
    // to confirm overwriting.
    w.Form->Btn_SaveAs->trigger();
    ASSERT_EQ(w.Boxes->Dialogs.size(), 1u);
    const TFileDialogSpec save = w.Boxes->Dialogs[0];
    EXPECT_EQ(save.Title, "Save");
    EXPECT_EQ(save.Filter, "Device File(*.ddx)|*.ddx");
    EXPECT_EQ(save.DefaultExt, "ddx");
    EXPECT_FALSE(save.ConfirmOverwrite);
    ASSERT_TRUE(QFile::exists(file));
    // The file's name, not its path, and no change mark after saving.
    EXPECT_EQ(w.Form->windowTitle(), "KPL27-Config - site.ddx[*]");
    EXPECT_EQ(w.Form->windowFilePath(), QFileInfo(file).absoluteFilePath());
    EXPECT_FALSE(w.Form->isWindowModified());
    EXPECT_FALSE(w.Frame().DataChanged());

    // New: nothing changed since the save, so no question.
    w.Boxes->Clear();
    // New asks nothing because DataChanged was false. It resets the panels to the empty set, and
    // the map download button is then disabled.
    w.Form->MM_File_New->trigger();
    EXPECT_TRUE(w.Boxes->Shown.empty());
    EXPECT_EQ(w.Form->windowTitle(), "KPL27-Config - UnNamed[*]");
    EXPECT_EQ(p.GetPanelStr(), "1---------");
    EXPECT_FALSE(p.Btn_DownloadMap->isEnabled());
    EXPECT_EQ(Row(p, 1), TRowState{});
    EXPECT_FALSE(w.Frame().DataChanged());

    // A station that forgot everything.
    w.Station.EditState([](TSimDeviceState &s) {
        s.PanelString = "0000000000";
        s.MapStr = QByteArray(34, char(0xFF));
        s.NameEntries.fill(QByteArray());
        s.HasNameEntry.fill(false);
    });
    w.Boxes->FileNames = {file};
    // Open takes the same recorded name. Its dialog requires an existing file and also offers all
    // files.
    w.Form->MM_File_Open->trigger();
    ASSERT_EQ(w.Boxes->Dialogs.size(), 2u);
    const TFileDialogSpec open = w.Boxes->Dialogs[1];
    EXPECT_EQ(open.Title, "Open");
    EXPECT_EQ(open.Filter, "Device File(*.ddx)|*.ddx|All File(*.*)|*.*");
    EXPECT_EQ(open.DefaultExt, "ddx");
    EXPECT_TRUE(open.MustExist);
    EXPECT_EQ(w.Form->windowTitle(), "KPL27-Config - site.ddx[*]");
    EXPECT_EQ(p.GetPanelStr(), "2S04S12---");
    EXPECT_EQ(Row(p, 1), (TRowState{"101", "Smith", 3, 6}));
    EXPECT_EQ(Row(p, 20), TRowState{});
    EXPECT_TRUE(p.Chk_GMButton->isChecked());
    EXPECT_EQ(p.ICB_Cancel->currentData().toInt(), 1);
    EXPECT_EQ(p.ICB_GM->currentData().toInt(), 2);
    // Loading sets the saved panel string and does not count as a change.
    EXPECT_EQ(w.Frame().SavePanelStr(), "2S04S12---");
    EXPECT_FALSE(w.Frame().DataChanged());
    EXPECT_TRUE(p.Btn_DownloadMap->isEnabled());

    // The second download must leave the station exactly as the first one did.
    DownloadBoth(w);
    EXPECT_EQ(NamesOf(w.Station.State()), downloaded);
}

TEST(FileCommands, SaveWritesToTheFileItHasAndOpenRefusesAForeignFile)
{
    TStationWindow w(false, false);
    w.Open();
    TNameListPage &p = Page(w);
    const QString file = w.Dir.filePath("a.ddx");
    w.Boxes->FileNames = {file};
    // With no file name yet, Save behaves as Save As and shows the Save dialog.
    w.Form->MM_File_Save->trigger();  // no file yet: Save As
    ASSERT_EQ(w.Boxes->Dialogs.size(), 1u);
    EXPECT_EQ(w.Boxes->Dialogs[0].Title, "Save");

    TypeNames(p, 2, "202", "Second");
    EXPECT_TRUE(w.Frame().DataChanged());
    EXPECT_TRUE(w.Form->isWindowModified());
    // The file is now known, so Save writes straight to it and the dialog count stays at one.
    w.Form->MM_File_Save->trigger();
    EXPECT_EQ(w.Boxes->Dialogs.size(), 1u);  // no dialog this time
    EXPECT_FALSE(w.Frame().DataChanged());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file is read as UTF-16LE. The room number typed at row 2 is stored in the RoomNo
    // attribute.
    const QString saved = QStringDecoder(QStringConverter::Utf16LE)(f.readAll());
    EXPECT_TRUE(saved.contains("RoomNo=\"202\"")) << saved.toStdString();

    const QString foreign = w.Dir.filePath("other.ddx");
    QFile o(foreign);
    ASSERT_TRUE(o.open(QIODevice::WriteOnly));
    // Plain-byte XML naming DeviceType KPL28 is refused with "Invalid file", and neither the title
    // nor the rows change.
    o.write("<?xml version=\"1.0\"?><Root><FileInfo/><Device DeviceType=\"KPL28\"><NameLists/></Device></Root>");
    o.close();
    const QString title = w.Form->windowTitle();
    w.Boxes->Clear();
    w.Boxes->FileNames = {foreign};
    w.Form->MM_File_Open->trigger();
    EXPECT_EQ(w.Boxes->Texts("error"), QStringList{"Invalid file"});
    EXPECT_EQ(w.Form->windowTitle(), title);
    EXPECT_EQ(Row(p, 2).Name, "Second");
    // A folder or a device says why it cannot be read.
    for (const QString &name : {w.Dir.path(), QStringLiteral("/dev/null")}) {
        w.Boxes->Clear();
        w.Boxes->FileNames = {name};
        w.Form->MM_File_Open->trigger();
        const QStringList errors = w.Boxes->Texts("error");
        ASSERT_EQ(errors.size(), 1) << name.toStdString();
        // The error names the path that could not be read, and the page keeps its contents.
        EXPECT_TRUE(errors.first().startsWith("Cannot read " + name)) << errors.first().toStdString();
        EXPECT_EQ(w.Form->windowTitle(), title);
        EXPECT_EQ(Row(p, 2).Name, "Second");
    }
}

TEST(FileCommands, UnsavedChangesAreOfferedForSavingAndCancelOrACancelledSaveAbandonsTheCommand)
{
    TStationWindow w(false, false);
    w.Open();
    TNameListPage &p = Page(w);
    TypeNames(p, 1, "101", "Smith");

    // New: Yes, then the save dialog cancelled: nothing happens.
    w.Boxes->Answers = {TAnswer::Yes};
    // An empty name plays the part of a cancelled save dialog, and the command then stops.
    w.Boxes->FileNames = {""};
    w.Form->MM_File_New->trigger();
    // Texts() holds the question followed by the save dialog's title.
    EXPECT_EQ(w.Boxes->Texts(), (QStringList{Asked, "Save"}));
    EXPECT_EQ(Row(p, 1).Name, "Smith");
    EXPECT_TRUE(w.Frame().DataChanged());

    // Open likewise: no open dialog follows.
    w.Boxes->Clear();
    w.Boxes->Answers = {TAnswer::Yes};
    w.Boxes->FileNames = {""};
    w.Form->MM_File_Open->trigger();
    EXPECT_EQ(w.Boxes->Texts(), (QStringList{Asked, "Save"}));

    // Closing: the window stays open.
    w.Boxes->Clear();
    w.Boxes->Answers = {TAnswer::Yes};
    w.Boxes->FileNames = {""};
    // close() returns false when the close is refused, here because the save was cancelled.
    EXPECT_FALSE(w.Form->close());
    EXPECT_TRUE(w.Form->isVisible());
    EXPECT_EQ(w.Boxes->Texts(), (QStringList{Asked, "Save"}));

    // Yes with a file name saves, then New goes ahead.
    const QString file = w.Dir.filePath("saved.ddx");
    w.Boxes->Clear();
    w.Boxes->Answers = {TAnswer::Yes};
    // After a successful save, New goes ahead: it clears the rows and returns to the UnNamed
    // title.
    w.Boxes->FileNames = {file};
    w.Form->MM_File_New->trigger();
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(Row(p, 1), TRowState{});
    EXPECT_EQ(w.Form->windowTitle(), "KPL27-Config - UnNamed[*]");

    // Cancel keeps everything as it was: no save dialog, no new file, the
    // window stays open with its changes.
    TypeNames(p, 1, "101", "Kept");
    for (QAction *command : {w.Form->MM_File_New, w.Form->MM_File_Open}) {
        w.Boxes->Clear();
        w.Boxes->Answers = {TAnswer::Cancel};
        command->trigger();
        EXPECT_EQ(w.Boxes->Texts("yesnocancel"), QStringList{Asked}) << command->objectName().toStdString();
        // Only one box was shown, because Cancel stops the command before any file dialog.
        EXPECT_EQ(w.Boxes->Shown.size(), 1u);
    }
    w.Boxes->Clear();
    w.Boxes->Answers = {TAnswer::Cancel};
    EXPECT_FALSE(w.Form->close());
    EXPECT_TRUE(w.Form->isVisible());
    EXPECT_EQ(Row(p, 1).Name, "Kept");
    EXPECT_TRUE(w.Frame().DataChanged());

    // No discards the changes and closes.
    TypeNames(p, 1, "101", "Other");
    w.Boxes->Clear();
    w.Boxes->Answers = {TAnswer::No};
    // No closes the window without saving, and the question is the only box shown.
    EXPECT_TRUE(w.Form->close());
    EXPECT_EQ(w.Boxes->Texts(), QStringList{Asked});
    EXPECT_FALSE(w.Boxes->Unexpected);
}

TEST(FileCommands, TextStillInTheGridEditorAndTypedTagsAreSaved)
{
    TStationWindow w(false, false);
    w.Open();
    TNameListPage &p = Page(w);
    const QString file = w.Dir.filePath("typed.ddx");
    w.Boxes->FileNames = {file};
    w.Form->Btn_SaveAs->trigger();
    ASSERT_FALSE(w.Frame().DataChanged());

    // A name typed into the grid, its editor still open; a tag typed but
    // never sent to a station.
    const auto typeIntoEditor = [&](int address, const QString &text) {
        const QModelIndex cell = p.Grid_NameList->model()->index(address - 1, gcName);
        p.Grid_NameList->setCurrentIndex(cell);
        p.Grid_NameList->edit(cell);
        auto *editor = qobject_cast<QLineEdit *>(p.Grid_NameList->indexWidget(cell));
        // A fatal assertion inside the lambda returns only from the lambda, so the test itself
        // keeps running.
        ASSERT_TRUE(editor);
        editor->setText(text);
    };
    typeIntoEditor(3, "Miller");
    w.Frame().Edit_ProjectName->setText("Harbour View");
    // Save commits the open editor first. Row 3 then holds Miller, the name is written as
    // OwnerName, and the project name is saved as well.
    w.Form->MM_File_Save->trigger();
    EXPECT_FALSE(w.Frame().DataChanged());
    EXPECT_EQ(Row(p, 3).Name, "Miller");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString saved = QStringDecoder(QStringConverter::Utf16LE)(f.readAll());
    EXPECT_TRUE(saved.contains("OwnerName=\"Miller\"")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("Harbour View")) << saved.toStdString();

    // The only change in an open editor still brings the question before New.
    typeIntoEditor(4, "Baker");
    // Text left in an open editor does not set DataChanged, yet New still asks the question.
    EXPECT_FALSE(w.Frame().DataChanged());
    w.Boxes->Clear();
    w.Boxes->Answers = {TAnswer::Cancel};
    w.Form->MM_File_New->trigger();
    EXPECT_EQ(w.Boxes->Texts(), QStringList{Asked});
}

TEST(FileCommands, ControlButtonChangesAreMarked)
{
    TStationWindow w(false, false);
    w.Open();
    TNameListPage &p = Page(w);
    ChoosePanels(p, "S04", "S12", "---");
    p.Chk_GMButton->setChecked(true);
    p.Btn_AutoGrid->click();
    const struct {
        const char *change;
        std::function<void()> act;
    } cases[] = {
        {"Control Button off", [&] { p.Chk_GMButton->click(); }},
        {"Control Button on", [&] { p.Chk_GMButton->click(); }},
        {"Cancel Button", [&] { p.ICB_Cancel->setCurrentIndex(4); }},
        {"Manage Button", [&] { p.ICB_GM->setCurrentIndex(5); }},
    };
    const QString file = w.Dir.filePath("control.ddx");
    w.Boxes->FileNames = {file};
    // Save As first gives the window a file, so the Save at the top of each case needs no dialog.
    w.Form->Btn_SaveAs->trigger();
    // Each case starts right after a save, so DataChanged afterwards comes from that single
    // action. Turning the control button off and then on again counts as a change each time.
    for (const auto &c : cases) {
        w.Form->MM_File_Save->trigger();
        ASSERT_FALSE(w.Frame().DataChanged()) << c.change;
        c.act();
        EXPECT_TRUE(w.Frame().DataChanged()) << c.change;
    }
    // New asks before the change is lost.
    w.Boxes->Clear();
    w.Boxes->Answers = {TAnswer::Cancel};
    // The last case's change is still unsaved, so New asks the question before discarding it.
    w.Form->MM_File_New->trigger();
    EXPECT_EQ(w.Boxes->Texts(), QStringList{Asked});
}
