// SPDX-License-Identifier: GPL-3.0-or-later
// File Operation of the Access Control page: the offline card table, its
// files, the quick input and the scanner, and the save questions.

#include "AccessTestUtil.h"

#include "shell/MainFormUnit.h"
#include "workbench/BatchCardInputFormUnit.h"

#include <QAction>
#include <QFile>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>

#include <gtest/gtest.h>

using namespace kpl27;
using namespace kpl27::testing;


TEST(AccessFile, QuickInputFollowsTheCardRules)
{
    // The station is left out: the card table works offline.
    TAccessWindow w(false);
    w.ShowFilePage();
    TAccessControlPage &p = w.Page();
    // The master numbers are set on the device object even without a station, and quick input
    // refuses user cards that match them.
    w.Frame().Device().SetMCard_Add("00000000");
    w.Frame().Device().SetMCard_Del("00009999");
    // This row, with the default code 00, is what the duplicate case collides with.
    QuickInput(p, "00001234");
    ASSERT_EQ(TableRows(p), QStringList{"00001234/00"});
    // Every row added by the cases below gets code 07.
    p.CB_QuickUserCode->setCurrentText("07");
    // A refused entry stays in the field for correcting, and an accepted one clears it. Spaces
    // around the number are dropped, and a longer number keeps its last 8 digits, so 1200345678
    // becomes 00345678. An empty entry adds nothing and shows nothing.
    const struct {
        const char *typed;
        const char *error;   // "" when a row is added
        const char *stored;  // the new row's card number
    } cases[] = {
        {"1200345678", "", "00345678"},  // its last 8 digits
        {" 16777214 ", "", "16777214"},
        {"00001234", "This card No. already exist!", ""},
        {"1234567", "Card No. length must be 8!", ""},
        {"1234567a", "Card No. must be composed of numbers!", ""},
        {"16777215", "Card No. outside the normal range!", ""},
        {"00000000", "The user card can't be same as master card!", ""},
        {"00009999", "The user card can't be same as master card!", ""},
        {"", "", ""},
    };
    for (const auto &c : cases) {
        w.Boxes->Clear();
        // The rows are saved before each case, so an accepted case must add exactly one row at the
        // end.
        const QStringList before = TableRows(p);
        QuickInput(p, c.typed);
        EXPECT_EQ(w.Boxes->Texts(), *c.error ? QStringList{c.error} : QStringList{}) << c.typed;
        if (*c.stored) {
            EXPECT_EQ(TableRows(p), before + QStringList{QString(c.stored) + "/07"}) << c.typed;
            EXPECT_EQ(p.Edit_QuickCardNo->text(), "");
        } else {
            EXPECT_EQ(TableRows(p), before) << c.typed;
            EXPECT_EQ(p.Edit_QuickCardNo->text(), c.typed);
        }
    }
    // The count is 3: the first row plus 00345678 and 16777214.
    EXPECT_EQ(p.Label_CardCount->text(), "3");
    EXPECT_TRUE(p.AccessFileChange());
    // Enter with Shift does nothing.
    p.Edit_QuickCardNo->setText("00000077");
    PressEnter(p.Edit_QuickCardNo, Qt::ShiftModifier);
    EXPECT_EQ(TableRows(p).size(), 3);
}

TEST(AccessFile, GridEditsGoThroughTheTableRules)
{
    TAccessWindow w(false);
    w.ShowFilePage();
    TAccessControlPage &p = w.Page();
    QuickInput(p, "00000001");
    QuickInput(p, "00000002");
    QAbstractItemModel *m = p.Grid_Access->model();
    // In the grid the user code comes first and the card number second.
    const int cardCol = 1, userCol = 0;
    w.Boxes->Clear();

    // Only the user code: no duplicate test, the change is kept.
    EXPECT_TRUE(m->setData(m->index(1, userCol), "32"));
    EXPECT_EQ(TableRows(p), (QStringList{"00000001/00", "00000002/32"}));
    // A card number another row holds is refused.
    EXPECT_FALSE(m->setData(m->index(1, cardCol), "00000001"));
    EXPECT_EQ(w.Boxes->Texts(), QStringList{"This card No. already exist!"});
    // Cancel drops the refused edit, so the next setData starts from the stored values.
    p.Query_Access->Cancel();
    // A longer number keeps its last 8 digits.
    EXPECT_TRUE(m->setData(m->index(0, cardCol), "4400000005"));
    EXPECT_EQ(TableRows(p), (QStringList{"00000005/00", "00000002/32"}));
    // A new row starts with user code "00"; committing it empty is refused.
    w.Boxes->Clear();
    // Add opens an insert row whose user code starts at 00.
    p.Btn_AccessFileAdd->click();
    EXPECT_EQ(p.Query_Access->FieldByName("UserCode").AsString(), "00");
    p.Query_Access->FieldByName("CardNo").SetAsString("");
    // submit posts the new row, and an empty card number is refused with a message.
    m->submit();
    EXPECT_EQ(w.Boxes->Texts(), QStringList{"Please input card No."});
    p.Btn_AccessFileDelete->click();  // drops the new row without asking
    EXPECT_EQ(p.Query_Access->RecordCount(), 2);
    // Delete asks; Clear All asks.
    w.Boxes->Clear();
    // The answers are used in order. Delete's Yes removes one of the two rows. The first Clear
    // All's No keeps the last row. The second Clear All's Yes empties the table. The three
    // questions are recorded in that order.
    w.Boxes->Answers = {TAnswer::Yes, TAnswer::No, TAnswer::Yes};
    p.Btn_AccessFileDelete->click();
    p.Btn_ClearFileCard->click();
    EXPECT_EQ(p.Query_Access->RecordCount(), 1);
    p.Btn_ClearFileCard->click();
    EXPECT_EQ(p.Query_Access->RecordCount(), 0);
    EXPECT_EQ(p.Label_CardCount->text(), "0");
    EXPECT_EQ(w.Boxes->Texts(), (QStringList{"Will delete this card,Whether to continue?",
                                             "Will clear the list of all cards,Whether to continue?",
                                             "Will clear the list of all cards,Whether to continue?"}));
}

TEST(AccessFile, SaveOpenAndNewKeepTrackOfChanges)
{
    TAccessWindow w(false);
    w.ShowFilePage();
    TAccessControlPage &p = w.Page();
    // A new list has no file name.
    EXPECT_EQ(p.Label_CurrentAccessFile->text(), "UnNamed");
    QuickInput(p, "00000001");
    p.CB_QuickUserCode->setCurrentText("05");
    QuickInput(p, "00000002");

    // A cancelled save dialog saves nothing and keeps the question coming.
    w.Boxes->FileNames = {""};
    p.Btn_SaveAccessFile->click();
    EXPECT_TRUE(p.AccessFileChange());
    w.Boxes->Clear();
    // Cancel on the save question abandons New, so both rows stay.
    w.Boxes->Answers = {TAnswer::Cancel};
    p.Btn_NewAccessFile->click();
    EXPECT_EQ(w.Boxes->Texts(), QStringList{"The access data changed,Do you want save?"});
    EXPECT_EQ(p.Query_Access->RecordCount(), 2);
    // Yes saves, through the file dialog.
    const QString file = w.File("list.acd");
    w.Boxes->Answers = {TAnswer::Yes};
    w.Boxes->FileNames = {file};
    p.Btn_NewAccessFile->click();
    EXPECT_EQ(p.Query_Access->RecordCount(), 0);
    // Both start as "x", so the empty results prove that ReadCardFile wrote them. This list was
    // saved with no station, and its master numbers are empty.
    QString mAdd = "x", mDel = "x";
    EXPECT_EQ(ReadCardFile(file, &mAdd, &mDel), (QStringList{"00000001/00", "00000002/05"}));
    EXPECT_EQ(mAdd, "");
    EXPECT_EQ(mDel, "");
    EXPECT_FALSE(p.AccessFileChange());

    // Open takes the file as it stands and counts as unchanged.
    w.Boxes->Clear();
    w.Boxes->FileNames = {file};
    // Open replaces the table with the file's rows.
    p.Btn_OpenAccessFile->click();
    EXPECT_EQ(TableRows(p), (QStringList{"00000001/00", "00000002/05"}));
    EXPECT_EQ(p.Label_CurrentAccessFile->text(), file);
    EXPECT_EQ(p.Label_CardCount->text(), "2");
    EXPECT_FALSE(p.AccessFileChange());
    // Save writes to the current file without asking.
    QuickInput(p, "00000003");
    w.Boxes->Clear();
    // Save writes to the current file with no dialog and no message.
    p.Btn_SaveAccessFile->click();
    EXPECT_EQ(w.Boxes->Texts(), QStringList{});
    EXPECT_EQ(ReadCardFile(file).size(), 3);

    // A file that is not a card list changes nothing.
    const QString foreign = w.File("foreign.acd");
    QFile f(foreign);
    // The file is well-formed XML, but it is not a card list.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<?xml version=\"1.0\"?><Root><Other/></Root>");
    f.close();
    w.Boxes->FileNames = {foreign};
    p.Btn_OpenAccessFile->click();
    EXPECT_EQ(w.Boxes->Texts("error"), QStringList{"Invalid file"});
    EXPECT_EQ(TableRows(p).size(), 3);
    // The current file is still the list opened earlier.
    EXPECT_EQ(p.CurrAccessFile(), file);
    // Nor does a name that is no readable file, opened or appended.
    for (QPushButton *button : {p.Btn_OpenAccessFile, p.Btn_ImportfromFile}) {
        w.Boxes->Clear();
        w.Boxes->FileNames = {w.File("missing.acd")};
        button->click();
        EXPECT_EQ(w.Boxes->Texts("error"), QStringList{"Cannot read " + w.File("missing.acd") + ": there is no such file."});
        EXPECT_EQ(TableRows(p).size(), 3);
        EXPECT_EQ(p.CurrAccessFile(), file);
    }
}

TEST(AccessFile, MainWindowAsksAboutTheCardListBeforeNew)
{
    TAccessWindow w(false);
    w.ShowFilePage();
    QuickInput(w.Page(), "00000001");
    w.Boxes->Clear();
    w.Boxes->Answers = {TAnswer::Cancel};
    // The main menu's New asks the same save question as the page's own New.
    w.Form->MM_File_New->trigger();
    EXPECT_EQ(w.Boxes->Texts(), QStringList{"The access data changed,Do you want save?"});
    EXPECT_EQ(w.Page().Query_Access->RecordCount(), 1);
    // Yes with a cancelled save dialog abandons the command as well.
    w.Boxes->Clear();
    w.Boxes->Answers = {TAnswer::Yes};
    w.Boxes->FileNames = {""};
    // Yes followed by a cancelled save dialog leaves the list unsaved and still marked changed.
    w.Form->MM_File_New->trigger();
    EXPECT_TRUE(w.Page().AccessFileChange());
    EXPECT_FALSE(w.Boxes->Unexpected);
}

TEST(AccessFile, LeavingTheCardListAsksToSaveIt)
{
    TAccessWindow w(false);
    w.ShowFilePage();
    QuickInput(w.Page(), "00000001");
    w.Boxes->Clear();
    w.Boxes->Answers = {TAnswer::Cancel};
    // Switching AccessPager to sub-page 0 with unsaved changes asks first, and Cancel keeps
    // sub-page 1.
    w.Page().AccessPager->setCurrentIndex(0);
    EXPECT_EQ(w.Boxes->Texts(), QStringList{"The access data changed,Do you want save?"});
    EXPECT_EQ(w.Page().AccessPager->currentIndex(), 1);
    // No leaves the page without saving.
    w.Boxes->Answers = {TAnswer::No};
    w.Page().AccessPager->setCurrentIndex(0);
    EXPECT_EQ(w.Page().AccessPager->currentIndex(), 0);
    // Without changes nothing is asked.
    w.Page().AccessPager->setCurrentIndex(1);
    // A new list follows, so the next switch has no changes to ask about.
    w.Page().Btn_NewAccessFileClick();
    w.Boxes->Clear();
    w.Page().AccessPager->setCurrentIndex(0);
    EXPECT_TRUE(w.Boxes->Texts().isEmpty());
}

TEST(AccessFile, AppendsSkipCardsAlreadyPresentAndStopAtAThousand)
{
    TAccessWindow w;
    w.ShowFilePage();
    TAccessControlPage &p = w.Page();
    QuickInput(p, "00000002");
    const QString file = w.File("more.acd");
    // The table already holds 00000002, and 00000001/09 repeats a card found earlier in the same
    // file. Only 00000001/01 and 00000003/03 are added, and the table's own row keeps its code 00.
    WriteCardFile(file, {"00000001/01", "00000002/02", "00000003/03", "00000001/09"});
    w.Boxes->Clear();
    w.Boxes->FileNames = {file};
    p.Btn_ImportfromFile->click();
    EXPECT_EQ(w.Boxes->Texts("info"), QStringList{"Import completed, 2 cards added"});
    EXPECT_EQ(TableRows(p), (QStringList{"00000002/00", "00000001/01", "00000003/03"}));

    // From the station, up to the table's 1000 rows.
    w.Station.EditState([](TSimDeviceState &s) {
        // The 1000 slots hold 00000011 through 00001010, all with user code 4.
        for (int i = 0; i < 1000; ++i)
            s.Slots[size_t(i)] = SimCardBytes(QStringLiteral("%1").arg(i + 11, 8, 10, QLatin1Char('0')))
                                 + SimUserCodeBytes(4);
    });
    w.Boxes->Clear();
    p.Btn_Importfromdevice->click();
    // The table already has 3 rows, so 997 fit: 00000011 through 00001007, since 11 + 996 = 1007.
    // Cards 00001008 to 00001010 are left out.
    EXPECT_EQ(w.Boxes->Texts(), QStringList{"Import completed, 997 cards added"});
    EXPECT_EQ(p.Query_Access->RecordCount(), 1000);
    EXPECT_EQ(p.Label_CardCount->text(), "1000");
    // Index 3 is the first station card after the three rows already in the table.
    EXPECT_EQ(TableRows(p).at(3), "00000011/04");
    EXPECT_EQ(TableRows(p).last(), "00001007/04");  // the station's last three are left out
    EXPECT_TRUE(p.AccessFileChange());

    // A full table takes no new row.
    w.Boxes->Clear();
    // Both the Add button and quick input are refused once the table is full.
    p.Btn_AccessFileAdd->click();
    QuickInput(p, "00005555");
    EXPECT_EQ(w.Boxes->Texts(), (QStringList{"The card count must be less than 1000!",
                                             "The card count must be less than 1000!"}));
    EXPECT_EQ(p.Query_Access->RecordCount(), 1000);
}

namespace {
// Returns an empty array when the file cannot be opened, so a missing output shows up as failed
// contains checks.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // A failed ASSERT returns from this helper only. The test runs on, and its own checks on the
    // file then fail.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
}  // namespace

TEST(AccessFile, CsvImportAppendsAndSaveAsCsvExportsWithoutTakingTheFile)
{
    TAccessWindow w;
    w.ShowFilePage();
    TAccessControlPage &p = w.Page();
    QuickInput(p, "00000002");
    const QString csv = w.File("cards.csv");
    // A spreadsheet dropped the leading zeros and left a row of empty cells;
    // the user code may be empty.
    WriteAll(csv, QByteArray("Card No.;User Code\r\n1;5\r\n;;\r\n00000002;7\r\n10004712;\r\n"));
    w.Boxes->Clear();
    w.Boxes->FileNames = {csv};
    // The rows are separated by semicolons. "1;5" is padded to 00000001 with code 05, the ";;" row
    // is skipped, 00000002 is already present, and "10004712;" gets code 00.
    p.Btn_ImportfromFile->click();
    EXPECT_EQ(w.Boxes->Texts("info"), QStringList{"Import completed, 2 cards added"}) << w.Boxes->Texts().join('|').toStdString();
    EXPECT_EQ(TableRows(p), (QStringList{"00000002/00", "00000001/05", "10004712/00"}));

    // A bad row refuses the whole file, naming its line.
    WriteAll(csv, QByteArray("Card No.,User Code\r\n00000003,01\r\n0000000x,02\r\n"));
    w.Boxes->Clear();
    w.Boxes->FileNames = {csv};
    p.Btn_ImportfromFile->click();
    ASSERT_EQ(w.Boxes->Texts("error").size(), 1) << w.Boxes->Texts().join('|').toStdString();
    EXPECT_TRUE(w.Boxes->Texts("error").at(0).contains(":3")) << w.Boxes->Texts("error").at(0).toStdString();
    EXPECT_EQ(p.Query_Access->RecordCount(), 3);

    // Save As with the CSV filter writes the table for a spreadsheet (a name
    // typed without an extension gets .csv); the list keeps its file.
    const QString out = w.File("out.csv");
    w.Boxes->Clear();
    // The name is typed without an extension and the CSV filter is chosen, so the file must appear
    // as out.csv.
    w.Boxes->FileNames = {w.File("out")};
    w.Boxes->Filters = {"Spreadsheet CSV File"};
    p.Btn_SaveAsAccessFile->click();
    EXPECT_EQ(w.Boxes->Dialogs.at(0).Filter, "Access Card File|*.acd|Spreadsheet CSV File|*.csv|All File|*.*");
    const QByteArray written = ReadAll(out);
    // Each row is written as the card number, a comma and a two-digit code.
    EXPECT_TRUE(written.contains("00000001,05")) << written.toStdString();
    EXPECT_TRUE(written.contains("10004712,00")) << written.toStdString();
    // Exporting leaves the list unnamed and still marked changed.
    EXPECT_EQ(p.Label_CurrentAccessFile->text(), "UnNamed");
    EXPECT_TRUE(p.AccessFileChange());
}

TEST(AccessFile, ClearAllAnsweredNoKeepsTheRowBeingTyped)
{
    TAccessWindow w(false);
    w.ShowFilePage();
    TAccessControlPage &p = w.Page();
    QuickInput(p, "00000001");
    // Add opens an insert row, and the seven-digit number is never posted.
    p.Btn_AccessFileAdd->click();
    ASSERT_EQ(p.Query_Access->State(), TDataSetState::Insert);
    p.Query_Access->FieldByName("CardNo").SetAsString("0000002");
    w.Boxes->Clear();
    w.Boxes->Answers = {TAnswer::No};
    p.Btn_ClearFileCard->click();
    EXPECT_EQ(w.Boxes->Texts(), QStringList{"Will clear the list of all cards,Whether to continue?"});
    // After No, the insert row and its typed text are still there.
    EXPECT_EQ(p.Query_Access->State(), TDataSetState::Insert);
    EXPECT_EQ(p.Query_Access->FieldByName("CardNo").AsString(), "0000002");
    // Yes gives it up with the rest.
    w.Boxes->Answers = {TAnswer::Yes};
    p.Btn_ClearFileCard->click();
    // Yes gives up the insert along with every stored row.
    EXPECT_EQ(p.Query_Access->State(), TDataSetState::Browse);
    EXPECT_EQ(p.Query_Access->RecordCount(), 0);
}

TEST(AccessFile, AnAppendThatFailsPartWayStillMarksTheRowsItAdded)
{
    TAccessWindow w(false);
    w.ShowFilePage();
    TAccessControlPage &p = w.Page();
    const QString file = w.File("broken.acd");
    // The table takes no card without a number.
    WriteCardFile(file, {"00000004/01", "/02", "00000005/03"});
    w.Boxes->FileNames = {file};
    // The import stops at the row with no number. The first row is kept, the third is never added,
    // and one error is shown.
    p.Btn_ImportfromFile->click();
    ASSERT_EQ(TableRows(p), QStringList{"00000004/01"});
    EXPECT_EQ(w.Boxes->Texts("error").size(), 1);
    // The rows added before the failure still count as a change, so New asks about saving.
    EXPECT_TRUE(p.AccessFileChange());
    w.Boxes->Clear();
    w.Boxes->Answers = {TAnswer::Cancel};
    p.Btn_NewAccessFile->click();
    EXPECT_EQ(w.Boxes->Texts("yesnocancel"), QStringList{"The access data changed,Do you want save?"});
    EXPECT_EQ(p.Query_Access->RecordCount(), 1);
}

TEST(AccessFile, DownloadPutsTheTableIntoTheStation)
{
    TAccessWindow w;
    w.ShowFilePage();
    TAccessControlPage &p = w.Page();
    // The station starts with one card that the table does not hold.
    w.Station.EditState([](TSimDeviceState &s) { s.Slots[0] = SimCardBytes("55555555") + SimUserCodeBytes(1); });
    p.Btn_DownloadFile->click();  // an empty table sends nothing
    EXPECT_EQ(w.Station.FramesReceived(0xC2), 0);
    // The user code is chosen before each quick input, so the rows get 32 and 00.
    p.CB_QuickUserCode->setCurrentText("32");
    QuickInput(p, "00000001");
    p.CB_QuickUserCode->setCurrentText("00");
    QuickInput(p, "00000002");
    w.Boxes->Clear();
    p.Btn_DownloadFile->click();
    EXPECT_EQ(w.Boxes->Texts(), QStringList{"Download success!"});
    // The station ends up holding exactly the table's rows in table order, and its old card is
    // gone.
    EXPECT_EQ(w.Station.Cards(), (QStringList{"00000001/32", "00000002/00"}));
}

TEST(AccessFile, DownloadWithoutAStationDoesNothing)
{
    TAccessWindow w(false);
    w.ShowFilePage();
    QuickInput(w.Page(), "00000001");
    w.Boxes->Clear();
    w.Page().Btn_DownloadFile->click();
    // Both controls are disabled without a station, so their clicks show nothing and the checkbox
    // stays unchecked.
    w.Page().Chk_ScanFromDevice->click();
    EXPECT_TRUE(w.Boxes->Texts().isEmpty());
    EXPECT_FALSE(w.Page().Chk_ScanFromDevice->isChecked());
}

TEST(AccessFile, ScannedCardsGoIntoTheTableWithTheChosenUserCode)
{
    TAccessWindow w;
    w.ShowFilePage();
    TAccessControlPage &p = w.Page();
    p.CB_QuickUserCode->setCurrentText("09");
    // Checking the box starts the page's scan timer.
    p.Chk_ScanFromDevice->click();
    ASSERT_TRUE(p.ScanTimer->isActive());
    w.Station.PresentCard("00000111");
    EXPECT_TRUE(WaitFor([&] { return p.Query_Access->RecordCount() == 1; }));
    w.Station.PresentCard("00000111");  // the same card again is refused
    w.Station.PresentCard("00000222");
    EXPECT_TRUE(WaitFor([&] { return p.Query_Access->RecordCount() == 2; }));
    EXPECT_EQ(TableRows(p), (QStringList{"00000111/09", "00000222/09"}));
    // The repeated card brings one error, and both rows carry the chosen code 09.
    EXPECT_EQ(w.Boxes->Texts("error"), QStringList{"This card No. already exist!"});
    // On the other sub-page the reader is left alone.
    w.Page().Btn_NewAccessFileClick();  // no changes to ask about after this
    w.Boxes->Answers = {TAnswer::No};
    // No is queued in case the switch asks anything.
    p.AccessPager->setCurrentIndex(0);
    w.Station.PresentCard("00000333");
    Settle(400);
    // After 400 ms the card is still queued in the reader, so nothing read it on sub-page 0.
    EXPECT_EQ(w.Station.State().ReaderQueue.size(), 1u);
    // Unchecking the box stops the timer.
    p.Chk_ScanFromDevice->click();
    EXPECT_FALSE(p.ScanTimer->isActive());
}

TEST(AccessFile, BatchRunAppendsConsecutiveNewNumbersBelowTheLimit)
{
    TAccessWindow w(false);
    w.ShowFilePage();
    TAccessControlPage &p = w.Page();
    // A row already in the table, which the batch run must skip.
    QuickInput(p, "16777211");
    const struct {
        const char *start;
        int count;
        const char *error;
    } refused[] = {
        {"", 1, "Please input the card No. prefix"},
        {"1234567", 1, "Card No. length must be 8!"},
        {"1234567x", 1, "Card No. must be composed of numbers!"},
        {"16777215", 1, "Card No. outside the normal range!"},
        {"00000001", 1000, "The card count can't exceed 1000"},
    };
    for (const auto &c : refused) {
        // Each refused case uses a fresh dialog whose MastData is the page's table.
        TBatchCardInputForm d(&w.Frame());
        d.MastData = p.Query_Access;
        d.Edit_CardNo->setText(c.start);
        d.Edit_CardCount->setValue(c.count);
        w.Boxes->Clear();
        d.Btn_OK->click();
        EXPECT_EQ(w.Boxes->Texts(), QStringList{c.error}) << c.start;
        EXPECT_EQ(d.result(), QDialog::Rejected);
    }
    // Starting at 16777209 with a count of 10 covers 16777209 to 16777218. 16777211 is already
    // present, and numbers from 16777215 are out of range. So only 16777209, 16777210, 16777212,
    // 16777213 and 16777214 are added, making 6 rows.
    OnDialog<TBatchCardInputForm>([](TBatchCardInputForm &d) {
        d.Edit_CardNo->setText("16777209");
        d.Edit_CardCount->setValue(10);
        d.Btn_OK->click();
    });
    // Button1Click opens the batch dialog that the handler above fills in.
    p.Button1Click();
    EXPECT_EQ(TableRows(p), (QStringList{"16777211/00", "16777209/05", "16777210/05", "16777212/05",
                                         "16777213/05", "16777214/05"}));
    EXPECT_EQ(p.Label_CardCount->text(), "6");
}
