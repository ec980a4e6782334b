// SPDX-License-Identifier: GPL-3.0-or-later
// The NameList page: call-button layout, the row rules, the transfers to and
// from the simulated station, the name-list text file and sorting.

#include "NameListTestUtil.h"

#include "data/Conversions.h"
#include "support/CodePageScope.h"
#include "support/HexBytes.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStringEncoder>
#include <QToolTip>

using namespace kpl27;
using namespace kpl27::testing;

namespace {
// Reads the whole file as raw bytes, so a test can compare exactly what the page wrote: code-page
// bytes, a byte-order mark and CRLF line ends.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Writes raw bytes with no conversion, so a test controls the encoding, the byte-order mark and
// the line ends the import sees.
void WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Snapshot of all 32 rows, taken before an action so that a refused or cancelled action can be
// shown to leave every row as it was.
std::vector<TRowState> Rows(TNameListPage &p)
{
    std::vector<TRowState> rows;
    for (int a = 1; a <= 32; ++a)
        rows.push_back(Row(p, a));
    return rows;
}

// Sets the panels, the control-button box and the start user code before clicking Auto, because
// the layout is worked out from all three at the moment of the click.
void AutoPosition(TNameListPage &p, const QString &main, const QString &ext1, const QString &ext2, bool control,
                  int start)
{
    ChoosePanels(p, main, ext1, ext2);
    p.Chk_GMButton->setChecked(control);
    p.Edit_StartUserCode->setValue(start);
    p.Btn_AutoGrid->click();
}
}  // namespace

TEST(NameListPage, AutoPositionGivesFlatsTheButtonsFromTheStartUserCode)
{
    TStationWindow w(false, false);
    w.Open();
    TNameListPage &p = Page(w);
    // Position codes of the 16 buttons of an S04 main panel with an S12 extension, in button
    // order. Button n carries s04s12[n - 1].
    const std::vector<int> s04s12 = {4, 5, 6, 7, 12, 13, 14, 15, 20, 21, 22, 23, 28, 29, 30, 31};

    // Control buttons on, start 1: Cancel on button 1, Manage on 2, flats 1-14 on 3-16.
    AutoPosition(p, "S04", "S12", "---", true, 1);
    EXPECT_TRUE(w.Boxes->Shown.empty());
    for (int a = 1; a <= 32; ++a) {
        // With control buttons on, buttons 1 and 2 are taken, so flat a gets button a + 2 and code
        // s04s12[a + 1]. Flat 1 gets button 3 and code 6; flat 14 gets button 16 and code 31.
        // Flats 15 to 32 get no button, which shows as -1 in both fields.
        const TRowState expected = a <= 14 ? TRowState{"", "", a + 2, s04s12[size_t(a + 1)]} : TRowState{};
        EXPECT_EQ(Row(p, a), expected) << "flat " << a;
    }
    EXPECT_TRUE(p.ICB_Cancel->isEnabled());
    EXPECT_EQ(p.ICB_Cancel->currentData().toInt(), 1);
    EXPECT_EQ(p.ICB_GM->currentData().toInt(), 2);
    EXPECT_EQ(p.ICB_Cancel->currentText(), " [BUTTON-1]");
    EXPECT_EQ(p.ICB_GM->itemText(p.ICB_GM->count() - 1), " None");
    EXPECT_TRUE(p.Btn_DownloadMap->isEnabled());
    EXPECT_TRUE(p.Btn_DownloadNameList->isEnabled());
    EXPECT_EQ(w.Frame().SavePanelStr(), "2S04S12---");
    // Auto positioning counts as a change to the device data.
    EXPECT_TRUE(w.Frame().DataChanged());

    // No control buttons, start 5: flats 5-20 on buttons 1-16.
    AutoPosition(p, "S04", "S12", "---", false, 5);
    for (int a = 1; a <= 32; ++a) {
        // Starting at flat 5 without control buttons, flat a gets button a - 4 and code s04s12[a -
        // 5]. Flat 5 gets button 1 and code 4; flat 20 gets button 16 and code 31.
        const TRowState expected = a >= 5 && a <= 20 ? TRowState{"", "", a - 4, s04s12[size_t(a - 5)]} : TRowState{};
        EXPECT_EQ(Row(p, a), expected) << "flat " << a;
    }
    // Without control buttons the Cancel list is disabled and has nothing selected.
    EXPECT_FALSE(p.ICB_Cancel->isEnabled());
    EXPECT_EQ(p.ICB_Cancel->currentIndex(), -1);

    // 32 buttons leave no room after flat 1: the start goes back to 1.
    AutoPosition(p, "D08", "D24", "---", false, 3);
    // D08 plus D24 gives 8 + 24 = 32 buttons. Starting at 3 would need flats up to 34, so the
    // start is put back to 1.
    EXPECT_EQ(p.Edit_StartUserCode->value(), 1);
    EXPECT_EQ(Row(p, 1), (TRowState{"", "", 1, 0}));
    // Flat 32 takes the last button, whose code is 8 + 16 + 7 = 31.
    EXPECT_EQ(Row(p, 32), (TRowState{"", "", 32, 8 + 16 + 7}));

    // 36 buttons are refused and nothing changes.
    const auto before = Rows(p);
    // 8 + 24 + 4 = 36 buttons. That is more than 32 flats can use, so only the error box appears.
    AutoPosition(p, "D08", "D24", "S04", false, 1);
    EXPECT_EQ(w.Boxes->Texts("error"), QStringList{"Invalid,out of system range (32 flats Max)"});
    EXPECT_EQ(Rows(p), before);
    // The saved panel string stays on the last layout that was accepted, not the one just chosen.
    EXPECT_EQ(w.Frame().SavePanelStr(), "2D08D24---");
}

TEST(NameListPage, ChangingAPanelHoldsTheDownloadsUntilTheLayoutMatchesAgain)
{
    TStationWindow w(false, false);
    w.Open();
    TNameListPage &p = Page(w);
    // The lists start on S04, S12 and ---; nothing is assigned yet.
    EXPECT_EQ(p.GetPanelStr(), "2S04S12---");
    // Before any Auto run the downloads stay disabled, even though panels are already chosen.
    EXPECT_FALSE(p.Btn_DownloadMap->isEnabled());
    EXPECT_FALSE(p.Btn_DownloadNameList->isEnabled());
    EXPECT_TRUE(p.Map_KPL27_1->pixmap().size() == QSize(44, 100));

    AutoPosition(p, "S04", "S12", "---", false, 1);
    // Choosing a different main panel only disables the downloads. Auto stays available so the
    // installer can lay the buttons out again.
    ChoosePanels(p, "D08", "S12", "---");
    EXPECT_FALSE(p.Btn_DownloadMap->isEnabled());
    EXPECT_FALSE(p.Btn_DownloadNameList->isEnabled());
    EXPECT_TRUE(p.Btn_AutoGrid->isEnabled());
    // Flat 1 keeps button 1 and code 4 from the S04/S12 layout while the new layout is shown.
    EXPECT_EQ(Row(p, 1), (TRowState{"", "", 1, 4}));  // the grid keeps its buttons
    // Going back to the layout the grid was built for enables both downloads again.
    ChoosePanels(p, "S04", "S12", "---");
    EXPECT_TRUE(p.Btn_DownloadMap->isEnabled());
    EXPECT_TRUE(p.Btn_DownloadNameList->isEnabled());

    // Extension 2 only after extension 1.
    ChoosePanels(p, "S04", "D08", "S08");
    EXPECT_EQ(p.GetPanelStr(), "3S04D08S08");
    // Clearing extension 1 clears extension 2 and locks it, so the panel string never names a
    // second extension without a first.
    p.CB_E1Type->setCurrentText("---");
    EXPECT_EQ(p.CB_E2Type->currentText(), "---");
    EXPECT_FALSE(p.CB_E2Type->isEnabled());
    EXPECT_EQ(p.GetPanelStr(), "1S04------");
}

TEST(NameListPage, ACallButtonChosenInTheGridBringsItsPositionCode)
{
    TStationWindow w(false, false);
    w.Open();
    TNameListPage &p = Page(w);
    AutoPosition(p, "S04", "S12", "---", false, 1);
    EXPECT_TRUE(Type(p, 20, gcBtnIndex, 6));
    // Choosing button 6 for flat 20 brings the button's code with it: s04s12[5] = 13. Two flats
    // now share button 6; no check runs at this point.
    EXPECT_EQ(Row(p, 20), (TRowState{"", "", 6, 13}));
    const QModelIndex cell = p.Grid_NameList->model()->index(19, gcBtnIndex);
    EXPECT_EQ(cell.data(Qt::DisplayRole).toString(), " [BUTTON-6]");
    EXPECT_EQ(cell.data(Qt::DecorationRole).value<QPixmap>().size(), QSize(44, 50));
    // The monitor dip cell draws its own picture, which is wider than a button's.
    EXPECT_EQ(p.Grid_NameList->model()->index(0, gcFDDip).data(Qt::DecorationRole).value<QPixmap>().size(),
              QSize(82, 44));
    // " None" takes the button away.
    EXPECT_TRUE(Type(p, 1, gcBtnIndex, -1));
    EXPECT_EQ(Row(p, 1), (TRowState{}));
    EXPECT_EQ(p.Grid_NameList->model()->headerData(gcName, Qt::Horizontal).toString(), "Name Lable");
    EXPECT_EQ(p.Grid_NameList->model()->headerData(gcFDDip, Qt::Horizontal).toString(), "Monitor Dip");
    // The position code is kept in the model but hidden from the installer.
    EXPECT_TRUE(p.Grid_NameList->isColumnHidden(gcBtnPos));
}

TEST(NameListPage, RoomNumberAndNameTypedByHandStayWithin18Letters)
{
    TStationWindow w(false, false);
    w.Open();
    TNameListPage &p = Page(w);
    // 10 + 8 = 18 letters, exactly the limit, so no box appears.
    TypeNames(p, 1, "0123456789", "12345678");  // 18: fine
    EXPECT_EQ(Row(p, 1).Name, "12345678");
    EXPECT_TRUE(w.Boxes->Shown.empty());

    EXPECT_TRUE(Type(p, 2, gcRoomNo, "0123456789"));
    // 10 + 9 = 19 letters. setData refuses the value and returns false, and the warning names the
    // row as User Code 02.
    EXPECT_FALSE(Type(p, 2, gcName, "123456789"));  // 19
    EXPECT_EQ(w.Boxes->Texts("error"),
              QStringList{"Warning,total length of roomno plus the name can't exceed 18 letters (User Code 02)"});
    // The refused change is taken back: no row is left in edit to block the others.
    EXPECT_FALSE(p.Query_NameList->isEditing());
    EXPECT_EQ(Row(p, 2).Name, "");
    EXPECT_TRUE(Type(p, 3, gcName, "Third"));
    EXPECT_EQ(w.Boxes->Texts("error").size(), 1);
    // The same row takes a name that fits, proving the earlier refusal left it open to further
    // edits.
    EXPECT_TRUE(Type(p, 2, gcName, "12345678"));
    EXPECT_FALSE(p.Query_NameList->isEditing());

    // The cell editor takes no more than the row leaves: 8 letters beside a
    // 10-letter room number, and says how many are left.
    const QModelIndex nameCell = p.Grid_NameList->model()->index(3, gcName);
    p.Grid_NameList->setCurrentIndex(nameCell);
    // The room number is typed after the editor's index is chosen but before it opens, so the
    // editor's limit must come from the row as it is at that moment.
    Type(p, 4, gcRoomNo, "0123456789");
    p.Grid_NameList->edit(nameCell);
    auto *editor = qobject_cast<QLineEdit *>(p.Grid_NameList->indexWidget(nameCell));
    ASSERT_TRUE(editor);
    // With 10 letters of room number, only 8 of the 10 letters typed are kept.
    QTest::keyClicks(editor, "ABCDEFGHIJ");
    EXPECT_EQ(editor->text(), "ABCDEFGH");
    EXPECT_EQ(editor->toolTip(), "0 of 18 letters left for room number and name");
    // Commits the editor's text into the model. Since it fits, no new error box is added.
    w.Frame().CommitPendingEdits();
    EXPECT_EQ(Row(p, 4).Name, "ABCDEFGH");
    EXPECT_EQ(w.Boxes->Texts("error").size(), 1);

    // The program's own writes are not held to it.
    const QString file = w.Dir.filePath("names.txt");
    // Room number 10 + name 9 = 19 letters, one over the hand-typing limit. The import takes it
    // anyway because the limit applies only to typing.
    WriteAll(file, "0123456789 123456789\r\n");
    w.Boxes->Clear();
    w.Boxes->FileNames = {file};
    p.Btn_ImportNameList->click();
    EXPECT_TRUE(w.Boxes->Texts("error").isEmpty());
    // Nothing was auto-positioned in this test, so flat 1 has no button.
    EXPECT_EQ(Row(p, 1), (TRowState{"0123456789", "123456789", -1, -1}));
}

TEST(NameListPage, LettersRefusedWhileTypingBringUpThe18LetterWarning)
{
    TStationWindow w(false, false);
    w.Open();
    // Sets the station's code page to windows-1252 for this test. Both the tooltip texts and the
    // letters that get replaced depend on it.
    TCodePage western("windows-1252");
    TNameListPage &p = Page(w);
    Type(p, 5, gcRoomNo, "1234");
    w.Frame().CommitPendingEdits();
    const QModelIndex nameCell = p.Grid_NameList->model()->index(4, gcName);
    p.Grid_NameList->setCurrentIndex(nameCell);
    p.Grid_NameList->edit(nameCell);
    auto *editor = qobject_cast<QLineEdit *>(p.Grid_NameList->indexWidget(nameCell));
    ASSERT_TRUE(editor);
    QToolTip::hideText();
    // Room number 4 + 14 letters = 18, which fills the row with no warning.
    QTest::keyClicks(editor, "Schmidt-Kowals");  // 14 beside 4: all 18 letters
    EXPECT_FALSE(QToolTip::isVisible());
    // Both extra letters are refused. The warning appears as a tooltip rather than a box, and it
    // names the row as User Code 05.
    QTest::keyClicks(editor, "ki");
    EXPECT_EQ(editor->text(), "Schmidt-Kowals");
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), "Warning,total length of roomno plus the name can't exceed 18 letters (User Code 05)");

    // A character the code page cannot carry is named as it is typed.
    QToolTip::hideText();
    editor->clear();
    // 4 + 10 = 14 letters, leaving 4. The ś is not in windows-1252, so the tooltip adds which
    // letter is missing and what the station would show in its place.
    editor->insert(QString::fromUtf8("Wiśniewski"));
    EXPECT_EQ(editor->toolTip(), QString::fromUtf8("4 of 18 letters left for room number and name\n"
                                                   "The door station's code page windows-1252 cannot carry: ś\n"
                                                   "The door station shows: Wi?niewski"));
    // Text that the station cannot carry turns red while it is being typed.
    EXPECT_EQ(editor->palette().color(QPalette::Text), QColor(Qt::red));
    w.Frame().CommitPendingEdits();
    // The name is stored as typed. The replacement with "?" happens only on download.
    EXPECT_EQ(Row(p, 5).Name, QString::fromUtf8("Wiśniewski"));
    EXPECT_TRUE(w.Boxes->Shown.empty());
}

TEST(NameListPage, NamesTheStationCannotShowAreMarkedAndSentOnlyWhenTheInstallerSaysSo)
{
    TStationWindow w;
    w.Boxes->Answers = {TAnswer::No};
    w.OpenLinked();
    TCodePage western("windows-1252");
    TNameListPage &p = Page(w);
    AutoPosition(p, "S04", "S12", "---", false, 1);
    // The ś cannot be carried by windows-1252, the Cyrillic letters cannot be carried at all, and
    // the ü can.
    TypeNames(p, 1, "101", QString::fromUtf8("Wiśniewski"));
    TypeNames(p, 2, "102", QString::fromUtf8("Иванов"));
    TypeNames(p, 3, "103", QString::fromUtf8("Müller"));  // the code page has ü
    w.Frame().CommitPendingEdits();

    // The cell shows it, and its tooltip names the characters.
    const QAbstractItemModel *m = p.Grid_NameList->model();
    // Only the name cell with an unsupported letter gets a mark and a tooltip. The room number of
    // the same row, the ü row and an empty row get neither.
    EXPECT_FALSE(m->index(0, gcName).data(Qt::DecorationRole).isNull());
    EXPECT_EQ(m->index(0, gcName).data(Qt::ToolTipRole).toString(),
              QString::fromUtf8("The door station's code page windows-1252 cannot carry: ś\nThe door station shows: Wi?niewski"));
    for (const QModelIndex &fine : {m->index(0, gcRoomNo), m->index(2, gcName), m->index(3, gcName)}) {
        EXPECT_TRUE(fine.data(Qt::DecorationRole).isNull());
        EXPECT_TRUE(fine.data(Qt::ToolTipRole).isNull());
    }

    // Download NameList asks first, naming rows and characters; No sends nothing.
    const QString question = QString::fromUtf8(
        "These room numbers or names hold characters the door station cannot show:\n\n"
        "The door station's code page windows-1252 cannot carry: ś (User Code 01)\n"
        "The door station's code page windows-1252 cannot carry: И в а н о (User Code 02)\n\n"
        "Send them anyway, with \"?\" in their place?");
    w.Boxes->Clear();
    w.Boxes->Answers = {TAnswer::No};
    // Answering No stops the download before any name frame is sent and before a name download is
    // opened.
    p.Btn_DownloadNameList->click();
    EXPECT_EQ(w.Boxes->Texts(), QStringList{question});
    EXPECT_EQ(w.Station.FramesReceived(0x33), 0);
    EXPECT_EQ(w.Station.State().NameDownloadsOpened, 0);

    // Yes sends "?" in place of each such character; the grid keeps the names.
    w.Boxes->Clear();
    // The first answer (Yes) goes to the code-page question, and the second (No) to the update
    // question that follows.
    w.Boxes->Answers = {TAnswer::Yes, TAnswer::No};
    p.Btn_DownloadNameList->click();
    EXPECT_EQ(w.Boxes->Texts(), (QStringList{question, "Do you want update all the device now?", "Download success!"}));
    const TSimDeviceState s = w.Station.State();
    EXPECT_EQ(s.NameEntries[1], "[101]Wi?niewski");
    // Each of the six Cyrillic letters becomes one "?", the repeated one included.
    EXPECT_EQ(s.NameEntries[2], "[102]??????");
    // windows-1252 carries ü as the single byte 0xFC.
    EXPECT_EQ(s.NameEntries[3], QByteArray("[103]M\xfcller"));
    // The grid keeps the name as typed; only what is sent is changed.
    EXPECT_EQ(Row(p, 1).Name, QString::fromUtf8("Wiśniewski"));
}

TEST(NameListPage, DuplicateButtonsAndMissingPanelsStopBothDownloads)
{
    TStationWindow w;
    w.Boxes->Answers = {TAnswer::No};
    w.OpenLinked();
    TNameListPage &p = Page(w);
    struct TCase {
        const char *What;
        std::function<void()> Arrange;
        QString Message;
    };
    const QString duplicate = "The button position duplicate!";
    const TCase cases[] = {
        {"no panel with buttons", [&] { AutoPosition(p, "---", "---", "---", false, 1); },
         "Invalid!!! Pre-setting panel is neccessary"},
        {"two flats on one button",
         [&] {
             AutoPosition(p, "S04", "S12", "---", false, 1);
             Type(p, 20, gcBtnIndex, 5);
         },
         duplicate},
        {"Cancel on a flat's button",
         [&] {
             AutoPosition(p, "S04", "S12", "---", true, 1);
             // Cancel is put on button 3, which Auto gave to flat 1.
             p.ICB_Cancel->setCurrentIndex(p.ICB_Cancel->findData(3));
         },
         duplicate},
        {"None for both control buttons",
         [&] {
             AutoPosition(p, "S04", "S12", "---", true, 1);
             p.ICB_Cancel->setCurrentIndex(p.ICB_Cancel->findData(-1));
             // Both control buttons set to None count as a duplicate of each other.
             p.ICB_GM->setCurrentIndex(p.ICB_GM->findData(-1));
         },
         duplicate},
    };
    for (const TCase &c : cases) {
        c.Arrange();
        // Each case is tried on both download buttons, and each must show exactly one box with the
        // case's message.
        for (QPushButton *b : {p.Btn_DownloadMap, p.Btn_DownloadNameList}) {
            w.Boxes->Clear();
            ASSERT_TRUE(b->isEnabled()) << c.What;
            b->click();
            EXPECT_EQ(w.Boxes->Texts(), QStringList{c.Message}) << c.What << " " << b->objectName().toStdString();
        }
    }
    // None of the refused downloads sent anything to the station.
    EXPECT_EQ(w.Station.FramesReceived(0x33), 0);
    EXPECT_EQ(w.Station.FramesReceived(0x35), 0);
    // None for just one of them is no duplicate.
    AutoPosition(p, "S04", "S12", "---", true, 1);
    // With only Manage on None there is no clash, and the map download goes through.
    p.ICB_GM->setCurrentIndex(p.ICB_GM->findData(-1));
    w.Boxes->Clear();
    p.Btn_DownloadMap->click();
    EXPECT_EQ(w.Boxes->Texts(), QStringList{"Download success!"});
}

TEST(NameListPage, DownloadNameListSendsTheFlatsWithRoomNumberAndName)
{
    TStationWindow w;
    w.Boxes->Answers = {TAnswer::No};
    w.OpenLinked();
    TNameListPage &p = Page(w);
    w.Station.EditState([](TSimDeviceState &s) {
        // An entry left over from earlier in the station, at index 9.
        s.NameEntries[9] = "[old]entry";
        s.HasNameEntry[9] = true;
    });
    AutoPosition(p, "S04", "S12", "---", false, 1);
    TypeNames(p, 1, "101", "Smith");
    TypeNames(p, 2, "102", "Jones");
    // Flats 3 and 4 each miss one of room number and name.
    TypeNames(p, 3, "", "NoRoom");
    TypeNames(p, 4, "104", "");

    int shownMax = 0;
    // Records the highest progress value shown and checks that the bar's maximum is 34 at every
    // step.
    QObject::connect(w.Frame().ProgressBar, &QProgressBar::valueChanged, [&](int v) {
        shownMax = std::max(shownMax, v);
        EXPECT_EQ(w.Frame().ProgressBar->maximum(), 34);
    });
    w.Boxes->Clear();
    w.Boxes->Answers = {TAnswer::Yes};
    p.Btn_DownloadNameList->click();
    EXPECT_EQ(w.Boxes->Texts(), (QStringList{"Do you want update all the device now?", "Download success!"}));
    EXPECT_EQ(shownMax, 34);
    EXPECT_FALSE(w.Frame().ProgressBar->isVisible());
    TSimDeviceState s = w.Station.State();
    EXPECT_EQ(s.NameDownloadsOpened, 1);
    // Only flats 1 and 2 have both a room number and a name, so only two entries are sent.
    EXPECT_EQ(w.Station.FramesReceived(0x33), 2);
    EXPECT_EQ(s.NameEntries[1], "[101]Smith");
    EXPECT_EQ(s.NameEntries[2], "[102]Jones");
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(s.HasNameEntry[size_t(i)], i == 1 || i == 2) << i;
    EXPECT_EQ(s.UpdateCount, 1);
    // The panel string stays at its default because the name download does not carry the map.
    EXPECT_EQ(s.PanelString, "0000000000");  // the map is not part of it

    // No to the update question still ends in success. Flat 32 goes to
    // address byte 0; a long name is cut at 20 bytes, never inside a character.
    TCodePage gbk("GBK");
    // "[1]" plus ten GBK letters of 2 bytes each would be 23 bytes. Eight letters make 3 + 16 = 19
    // bytes, and a ninth would reach 21, so the cut lands at 19 rather than inside a letter at 20.
    TypeNames(p, 32, "1", QString::fromUtf8("张三李四王五赵六钱七"));
    w.Boxes->Clear();
    w.Boxes->Answers = {TAnswer::No};
    p.Btn_DownloadNameList->click();
    EXPECT_EQ(w.Boxes->Texts(), (QStringList{"Do you want update all the device now?", "Download success!"}));
    s = w.Station.State();
    // No to the update question leaves the count at 1, yet the download still reports success.
    EXPECT_EQ(s.UpdateCount, 1);
    EXPECT_EQ(s.NameEntries[0].size(), 19);
    EXPECT_EQ(AnsiToUnicode(s.NameEntries[0]), QString::fromUtf8("[1]张三李四王五赵六"));
}

TEST(NameListPage, AFailedDownloadSaysSoAndStops)
{
    TStationWindow w;
    w.Boxes->Answers = {TAnswer::No};
    w.OpenLinked();
    TNameListPage &p = Page(w);
    AutoPosition(p, "S04", "S12", "---", false, 1);
    TypeNames(p, 1, "101", "Smith");
    TypeNames(p, 2, "102", "Jones");
    // The station drops its acknowledgement of the second 0x33 frame, which ends the download.
    w.Station.SetFault(TSimFault::DropAck, 0x33, 2);  // the second entry is lost
    w.Boxes->Clear();
    p.Btn_DownloadNameList->click();
    EXPECT_EQ(w.Boxes->Texts(), QStringList{"Download failed,Please try again!"});
    EXPECT_FALSE(w.Frame().ProgressBar->isVisible());
    // The entry sent before the failure stays in the station. Nothing is rolled back.
    EXPECT_EQ(w.Station.State().NameEntries[1], "[101]Smith");  // what was sent stays
    EXPECT_FALSE(w.Station.State().HasNameEntry[2]);

    w.Station.ClearFaults();
    // The 0x33 fault is set again, this time without a count, and the map download fails as well.
    w.Station.SetFault(TSimFault::DropAck, 0x33);
    w.Boxes->Clear();
    p.Btn_DownloadMap->click();
    EXPECT_EQ(w.Boxes->Texts(), QStringList{"Download failed,Please try again!"});
    // The failed map download leaves the station's panel string unchanged.
    EXPECT_EQ(w.Station.State().PanelString, "0000000000");
}

TEST(NameListPage, DownloadButtonPositionsPutsTheMapIntoTheStation)
{
    TStationWindow w;
    w.Boxes->Answers = {TAnswer::No};
    w.OpenLinked();
    TNameListPage &p = Page(w);
    AutoPosition(p, "S04", "S12", "---", true, 1);
    w.Boxes->Clear();
    p.Btn_DownloadMap->click();
    EXPECT_EQ(w.Boxes->Texts(), QStringList{"Download success!"});
    const TSimDeviceState s = w.Station.State();
    EXPECT_EQ(s.PanelString, "2S04S12---");
    // 14 bytes for flats 1 to 14, 18 bytes of 0xFF for flats 15 to 32, then the two control
    // buttons: 34 bytes in all.
    EXPECT_EQ(s.MapStr, Hex("36 37 3C 3D 3E 3F 44 45 46 47 4C 4D 4E 4F") + QByteArray(18, char(0xFF)) + Hex("34 35"));
    EXPECT_EQ(s.NameDownloadsOpened, 0);  // the names are not part of it
    // After a successful map download, the device record keeps the panel string that was sent.
    EXPECT_EQ(w.Frame().Device().NameListModel(), "2S04S12---");
}

TEST(NameListPage, UploadReadsTheMapAndTheStoredEntriesBack)
{
    TStationWindow w;
    w.Station.EditState([](TSimDeviceState &s) {
        s.PanelString = "2S04S12---";
        s.MapStr = QByteArray(34, char(0xFF));
        s.MapStr[0] = char(0x36);   // flat 1: code 6, button 3
        s.MapStr[4] = char(0x3C);   // flat 5: code 12, button 5, no name
        s.MapStr[31] = char(0x4F);  // flat 32: code 31, button 16
        s.MapStr[32] = char(0x34);  // Cancel: button 1
        s.MapStr[33] = char(0x35);  // Manage: button 2
        s.NameEntries[1] = "[101]Smith";
        // An entry with no bracketed room number comes back as a name only.
        s.NameEntries[2] = "NoBracket";  // flat 2, no button
        // Index 0 holds flat 32.
        s.NameEntries[0] = "[3201]Last";
        s.HasNameEntry[1] = s.HasNameEntry[2] = s.HasNameEntry[0] = true;
    });
    w.Boxes->Answers = {TAnswer::No};
    w.OpenLinked();
    TNameListPage &p = Page(w);
    // Flat 7 has no entry in the station, so this typed text must be cleared by the upload.
    TypeNames(p, 7, "old", "name");
    w.Boxes->Clear();
    w.Frame().Btn_Upload->click();
    EXPECT_EQ(w.Boxes->Texts(), QStringList{"Upload success!"});
    EXPECT_EQ(w.Station.FramesReceived(0x36), 2 + 1 + 3);  // tags, map, three entries
    for (int a = 1; a <= 32; ++a) {
        TRowState expected;
        switch (a) {
        case 1: expected = {"101", "Smith", 3, 6}; break;
        case 2: expected = {"", "NoBracket", -1, -1}; break;
        case 5: expected = {"", "", 5, 12}; break;
        case 32: expected = {"3201", "Last", 16, 31}; break;
        default: break;
        }
        EXPECT_EQ(Row(p, a), expected) << "flat " << a;
    }
    EXPECT_EQ(p.GetPanelStr(), "2S04S12---");
    // Reading Cancel on button 1 and Manage on button 2 back from the map turns the control-button
    // box on.
    EXPECT_TRUE(p.Chk_GMButton->isChecked());
    EXPECT_EQ(p.ICB_Cancel->currentData().toInt(), 1);
    EXPECT_EQ(p.ICB_GM->currentData().toInt(), 2);
    EXPECT_TRUE(p.Btn_DownloadMap->isEnabled());
    EXPECT_EQ(w.Frame().SavePanelStr(), "2S04S12---");
    // An upload counts as a change to the device data, just as Auto positioning does.
    EXPECT_TRUE(w.Frame().Device().DataChanged());
    EXPECT_FALSE(w.Frame().ProgressBar->isVisible());
    EXPECT_EQ(w.Frame().Label_Tip->text(), "");
}

TEST(NameListPage, UploadOfUnknownPanelsGivesNoButtonsAndAFailedUploadChangesNothing)
{
    TStationWindow w;
    w.Station.EditState([](TSimDeviceState &s) {
        // With no panels named there are no buttons to map to, so the code read back is dropped.
        s.MapStr[0] = char(0x34);  // a button, but "0000000000" names no panels
        s.NameEntries[1] = "[101]Smith";
        s.HasNameEntry[1] = true;
    });
    w.Boxes->Answers = {TAnswer::No};
    w.OpenLinked();
    TNameListPage &p = Page(w);
    w.Frame().Btn_Upload->click();
    EXPECT_EQ(w.Boxes->Texts().last(), "Upload success!");
    EXPECT_EQ(Row(p, 1), (TRowState{"101", "Smith", -1, -1}));
    // Unknown panels leave only the main list, showing ---.
    EXPECT_EQ(p.GetPanelStr(), "1---------");
    EXPECT_FALSE(p.Btn_DownloadMap->isEnabled());
    EXPECT_FALSE(p.Btn_DownloadNameList->isEnabled());

    TypeNames(p, 3, "303", "Kept");
    const auto before = Rows(p);
    // The upload is made to fail on a 0x34 frame. The grid must keep the row typed after the first
    // upload.
    w.Station.SetFault(TSimFault::DropAck, 0x34);
    w.Boxes->Clear();
    w.Frame().Btn_Upload->click();
    EXPECT_EQ(w.Boxes->Texts(), QStringList{"Upload failed,Please try again!"});
    EXPECT_EQ(Rows(p), before);
    // The device record still holds the single entry from the successful upload.
    EXPECT_EQ(w.Frame().Device().NameList().Count(), 1);  // the record keeps the last upload
}

TEST(NameListPage, ExportWritesOneLinePerFlatInTheCodePage)
{
    TStationWindow w(false, false);
    w.Open();
    TNameListPage &p = Page(w);
    const QString file = w.Dir.filePath("names.TXT");
    w.Boxes->FileNames = {file};
    p.Btn_ExportNameList->click();
    ASSERT_EQ(w.Boxes->Dialogs.size(), 1u);
    EXPECT_EQ(w.Boxes->Dialogs[0].Title, "Export Name List");
    EXPECT_EQ(w.Boxes->Dialogs[0].Filter, "TXT File|*.TXT|Spreadsheet CSV File|*.csv");
    EXPECT_EQ(w.Boxes->Dialogs[0].DefaultExt, "TXT");
    // With nothing typed, each of the 32 flats is written as its empty room number, a space, its
    // empty name and CRLF.
    EXPECT_EQ(ReadAll(file), QByteArray(" \r\n").repeated(32));

    TCodePage latin("windows-1252");
    TypeNames(p, 2, "12A", QString::fromUtf8("Müller"));
    w.Boxes->FileNames = {file};
    p.Btn_ExportNameList->click();
    // Flat 2 becomes the second line, with ü written as the windows-1252 byte 0xFC.
    EXPECT_EQ(ReadAll(file), " \r\n" + QByteArray("12A M\xFCller\r\n") + QByteArray(" \r\n").repeated(30));

    // Cancel writes nothing.
    QFile::remove(file);
    // An empty file name stands for Cancel in the dialog.
    w.Boxes->FileNames = {""};
    p.Btn_ExportNameList->click();
    EXPECT_FALSE(QFile::exists(file));
}

TEST(NameListPage, ImportFillsTheRowsFromTheLinesOfATextFile)
{
    TStationWindow w(false, false);
    w.Open();
    TNameListPage &p = Page(w);
    TCodePage latin("windows-1252");
    AutoPosition(p, "S04", "S12", "---", false, 1);
    TypeNames(p, 7, "707", "Stays");
    const QString file = w.Dir.filePath("import.txt");
    // The first blank splits room number from name. Row 1 gets 4 + 16 = 20 letters in all, row 2
    // has no blank and keeps 20 letters of name, and row 3's room number is cut to 10 digits. The
    // blank line gives flat 5 nothing, and a lone LF also ends a line.
    WriteAll(file, QByteArray("0123 abcdefghijklmnopqrstuvwx\r\n"  // 29 letters, first blank 5th
                              "ABCDEFGHIJKLMNOPQRSTUVWXY\r\n"     // 25 letters, no blank
                              "12345678901234 Long\r\n"          // room number too long for its column
                              "104 M\xFCller\r\n"                 // ANSI
                              "\r\n"
                              "NameOnly\n"));
    w.Boxes->FileNames = {file};
    p.Btn_ImportNameList->click();
    ASSERT_EQ(w.Boxes->Dialogs.size(), 1u);
    EXPECT_EQ(w.Boxes->Dialogs[0].Title, "Import Name List");
    EXPECT_EQ(w.Boxes->Dialogs[0].Filter, "Text File|*.TXT|Spreadsheet CSV File|*.csv|All File(*.*)|*.*");
    EXPECT_TRUE(w.Boxes->Dialogs[0].MustExist);
    EXPECT_TRUE(w.Boxes->Texts("error").isEmpty());
    EXPECT_EQ(Row(p, 1), (TRowState{"0123", "abcdefghijklmnop", 1, 4}));
    EXPECT_EQ(Row(p, 2), (TRowState{"", "ABCDEFGHIJKLMNOPQRST", 2, 5}));
    EXPECT_EQ(Row(p, 3), (TRowState{"1234567890", "Long", 3, 6}));
    EXPECT_EQ(Row(p, 4), (TRowState{"104", QString::fromUtf8("Müller"), 4, 7}));
    EXPECT_EQ(Row(p, 5), (TRowState{"", "", 5, 12}));
    EXPECT_EQ(Row(p, 6), (TRowState{"", "NameOnly", 6, 13}));
    // The file has six lines, so flat 7 keeps what was typed. In every row the buttons stay as
    // Auto set them.
    EXPECT_EQ(Row(p, 7), (TRowState{"707", "Stays", 7, 14}));

    // Unicode with a byte-order mark; lines past the 32nd are ignored.
    const QString utf8 = QString::fromUtf8("201 Zoë\r\n").repeated(32) + QString::fromUtf8("999 Łukasz\r\n");
    const std::pair<QStringConverter::Encoding, QByteArray> encodings[] = {
        {QStringConverter::Utf8, "\xEF\xBB\xBF"}, {QStringConverter::Utf16LE, "\xFF\xFE"}};
    for (const auto &[encoding, bom] : encodings) {
        WriteAll(file, bom + QStringEncoder(encoding)(utf8));
        w.Boxes->FileNames = {file};
        p.Btn_ImportNameList->click();
        EXPECT_EQ(Row(p, 1), (TRowState{"201", QString::fromUtf8("Zoë"), 1, 4}));
        // S04 plus S12 gives 16 buttons, so flat 32 has a name but no button.
        EXPECT_EQ(Row(p, 32), (TRowState{"201", QString::fromUtf8("Zoë"), -1, -1}));
    }
}

TEST(NameListPage, CsvImportReplacesTheListAfterTheUsualQuestionAndSaysHowManyRowsItTook)
{
    TStationWindow w(false, false);
    w.Open();
    TNameListPage &p = Page(w);
    AutoPosition(p, "S04", "S12", "---", false, 1);
    TypeNames(p, 2, "12A", QString::fromUtf8("Müller"));
    TypeNames(p, 3, "0103", "Smith");
    ASSERT_TRUE(w.Frame().DataChanged());
    const auto before = Rows(p);
    const QString file = w.Dir.filePath("names.csv");
    // A spreadsheet's file, ';' separated, a row of empty cells, flat 3's
    // room number without its leading zero.
    WriteAll(file, QString::fromUtf8("User Code;Room No.;Name\r\n5;501;Jones\r\n;;\r\n07;;Zoë\r\n3;103;Smith\r\n").toUtf8());

    // Cancel at the question changes nothing.
    w.Boxes->Answers = {TAnswer::Cancel};
    w.Boxes->FileNames = {file};
    p.Btn_ImportNameList->click();
    // The dialog title is recorded first, then the save question. Cancel there stops the import.
    EXPECT_EQ(w.Boxes->Texts(), (QStringList{"Import Name List", "The device data has changed,Do you want save?"}));
    EXPECT_EQ(Rows(p), before);

    // Yes saves the device file first; then the file's rows are the list:
    // flats it leaves out are emptied, the call buttons stay.
    const QString ddx = w.Dir.filePath("before.ddx");
    w.Boxes->Clear();
    w.Boxes->Answers = {TAnswer::Yes};
    // The second file name is used by the save dialog that Yes opens.
    w.Boxes->FileNames = {file, ddx};
    p.Btn_ImportNameList->click();
    ASSERT_TRUE(w.Boxes->Texts("error").isEmpty()) << w.Boxes->Texts().join('|').toStdString();
    EXPECT_TRUE(QFile::exists(ddx));
    for (int a = 1; a <= 32; ++a) {
        TRowState expected = before[size_t(a - 1)];
        // The ';;' row is skipped and the "07" user code reaches flat 7. Flat 3's room number
        // becomes 103, and every other flat is emptied while keeping its button.
        expected.RoomNo = a == 3 ? "103" : a == 5 ? "501" : "";
        expected.Name = a == 3 ? "Smith" : a == 5 ? "Jones" : a == 7 ? QString::fromUtf8("Zoë") : "";
        EXPECT_EQ(Row(p, a), expected) << "flat " << a;
    }
    EXPECT_EQ(w.Boxes->Texts("info"),
              QStringList{"3 rows taken from names.csv; the other flats have no room number or name now.\n\n"
                          "Check these room numbers:\n"
                          "User Code 03: Room No. 103 was 0103; a spreadsheet drops leading zeros unless the column is text"});
    EXPECT_TRUE(w.Frame().DataChanged());

    // A row that does not fit: refused with its line before any question,
    // nothing taken.
    const auto kept = Rows(p);
    WriteAll(file, QByteArray("User Code,Room No.,Name\r\n5,502,Smith\r\n6,601,Schmidt-Kowalski-Nowak\r\n"));
    w.Boxes->Clear();
    w.Boxes->FileNames = {file};
    p.Btn_ImportNameList->click();
    ASSERT_EQ(w.Boxes->Texts("error").size(), 1) << w.Boxes->Texts().join('|').toStdString();
    EXPECT_TRUE(w.Boxes->Texts("error").at(0).contains(":3")) << w.Boxes->Texts("error").at(0).toStdString();
    EXPECT_TRUE(w.Boxes->Texts("yesnocancel").isEmpty());
    EXPECT_EQ(Rows(p), kept);

    // Export and import again give the same rows, a name a spreadsheet
    // would take for a formula included; with the changes saved there is
    // no question.
    TypeNames(p, 9, "-1", "=cmd|' /c calc'");
    w.Boxes->Clear();
    w.Boxes->FileNames = {file};
    // Saving first clears the changed flag, so the import that follows asks no save question.
    w.Frame().Save();
    const auto exported = Rows(p);
    p.Btn_ExportNameList->click();
    EXPECT_TRUE(ReadAll(file).startsWith("\xEF\xBB\xBFUser Code,Room No.,Name\r\n")) << ReadAll(file).toStdString();
    EXPECT_TRUE(ReadAll(file).contains("\r\n09,'-1,'=cmd|' /c calc'\r\n")) << ReadAll(file).toStdString();
    ASSERT_FALSE(w.Frame().DataChanged());
    w.Boxes->Clear();
    w.Boxes->FileNames = {file};
    p.Btn_ImportNameList->click();
    // The four rows with text are flats 3, 5, 7 and 9. The ones with nothing are not counted.
    EXPECT_EQ(w.Boxes->Texts(), (QStringList{"Import Name List", "4 rows taken from names.csv; the other flats have no room number or name now."}));
    EXPECT_EQ(Rows(p), exported);
}

TEST(NameListPage, CsvImportOfCharactersTheCodePageCannotCarryAsksAsTheDownloadDoes)
{
    TStationWindow w(false, false);
    w.Open();
    TNameListPage &p = Page(w);
    TCodePage latin("windows-1252");
    // The program's own export of a name typed in the grid.
    TypeNames(p, 4, "104", QString::fromUtf8("Жуков"));
    TypeNames(p, 6, "106", "Smith");
    const QString file = w.Dir.filePath("names.csv");
    w.Boxes->FileNames = {file};
    p.Btn_ExportNameList->click();
    TypeNames(p, 6, "106", "Jones");
    ASSERT_TRUE(w.Frame().DataChanged());

    const QString question = QStringLiteral("These room numbers or names hold characters the door station cannot show:\n\n"
                                            "%1:5: The door station's code page windows-1252 cannot carry: Ж у к о в (User Code 04)\n\n"
                                            "Import them anyway, with \"?\" in their place?")
                                 .arg(file);
    // No: nothing is taken, and no other question follows.
    w.Boxes->Clear();
    w.Boxes->Answers = {TAnswer::No};
    w.Boxes->FileNames = {file};
    p.Btn_ImportNameList->click();
    // No at the code-page question ends the import before the save question, and flat 6 keeps its
    // later text.
    EXPECT_EQ(w.Boxes->Texts(), (QStringList{"Import Name List", question}));
    EXPECT_EQ(Row(p, 6).Name, "Jones");

    // Yes: "?" in their place, after the usual question.
    w.Boxes->Clear();
    w.Boxes->Answers = {TAnswer::Yes, TAnswer::No};
    w.Boxes->FileNames = {file};
    p.Btn_ImportNameList->click();
    EXPECT_EQ(w.Boxes->Texts("yesno"), QStringList{question});
    EXPECT_EQ(w.Boxes->Texts("yesnocancel"), QStringList{"The device data has changed,Do you want save?"});
    // Five letters, each out of the code page, become five "?".
    EXPECT_EQ(Row(p, 4).Name, "?????");
    // Taking the file's rows brings back the name the file was exported with.
    EXPECT_EQ(Row(p, 6).Name, "Smith");
}

TEST(NameListPage, TheExportFilterDecidesTheKindAndTheExtensionAndIsKept)
{
    TStationWindow w(false, false);
    w.Open();
    TNameListPage &p = Page(w);
    TypeNames(p, 1, "101", "Smith");
    const auto isCsv = [&](const QString &name) { return ReadAll(w.Dir.filePath(name)).startsWith("\xEF\xBB\xBFUser Code,"); };
    const auto isText = [&](const QString &name) { return ReadAll(w.Dir.filePath(name)).startsWith("101 Smith\r\n"); };
    struct TCase {
        const char *Filter;  // chosen in the dialog; "" keeps the one it opens on
        const char *Typed;
        const char *Written;
        bool Csv;
        int OpensOn;  // the filter the dialog opened on
    };
    const TCase cases[] = {
        {"", "a", "a.TXT", false, 0},
        {"Spreadsheet CSV File", "b", "b.csv", true, 0},
        {"", "c", "c.csv", true, 1},  // the last choice is kept
        {"TXT File", "d.csv", "d.csv", true, 1},  // a typed .csv is a CSV whatever the filter
        {"", "e.txt", "e.txt", false, 0},
        {"Spreadsheet CSV File", "f.TXT", "f.TXT", false, 0},
    };
    for (const TCase &c : cases) {
        w.Boxes->Dialogs.clear();
        w.Boxes->Filters = {c.Filter};
        w.Boxes->FileNames = {w.Dir.filePath(c.Typed)};
        p.Btn_ExportNameList->click();
        ASSERT_EQ(w.Boxes->Dialogs.size(), 1u);
        EXPECT_EQ(w.Boxes->Dialogs[0].FilterIndex, c.OpensOn) << c.Typed;
        EXPECT_TRUE(c.Csv ? isCsv(c.Written) : isText(c.Written)) << c.Typed << " -> " << c.Written;
    }
    EXPECT_FALSE(w.Boxes->Unexpected);

    // The choice outlives the program.
    w.Boxes->Answers = {TAnswer::No};  // the names typed are not saved
    ASSERT_TRUE(w.Form->close());
    w.Form.reset();
    // Clears the queued filter choices so the reopened dialog shows only what was stored.
    SetDialogFilters({});
    w.Open();
    w.Boxes->Dialogs.clear();
    w.Boxes->FileNames = {""};
    Page(w).Btn_ExportNameList->click();
    ASSERT_EQ(w.Boxes->Dialogs.size(), 1u);
    // Case f chose the CSV filter even though it wrote text, so the stored choice is 1.
    EXPECT_EQ(w.Boxes->Dialogs[0].FilterIndex, 1);
}

TEST(NameListPage, SortingMovesNamesAndRoomNumbersButNotTheButtons)
{
    TStationWindow w(false, false);
    w.Open();
    TNameListPage &p = Page(w);
    AutoPosition(p, "S04", "S12", "---", false, 1);
    TypeNames(p, 1, "r1", "a");
    TypeNames(p, 3, "r3", "C");
    TypeNames(p, 7, "r7", "B");
    // Flat 2 has a room number but no name.
    TypeNames(p, 2, "r2", "");
    p.Btn_SortByName->click();
    EXPECT_EQ(Row(p, 1), (TRowState{"r1", "a", 1, 4}));
    EXPECT_EQ(Row(p, 2), (TRowState{"r7", "B", 2, 5}));
    EXPECT_EQ(Row(p, 3), (TRowState{"r3", "C", 3, 6}));
    // Named rows sort first without regard to case (a, B, C). Flat 2 follows, then the empty rows
    // in their old order. Each room number travels with its name, while buttons and codes stay on
    // their flats.
    EXPECT_EQ(Row(p, 4), (TRowState{"r2", "", 4, 7}));  // named rows first, then the others in order
    EXPECT_EQ(Row(p, 7), (TRowState{"", "", 7, 14}));

    p.Btn_SortByRoomNo->click();
    EXPECT_EQ(Row(p, 1).RoomNo, "r1");
    EXPECT_EQ(Row(p, 2).RoomNo, "r2");
    EXPECT_EQ(Row(p, 3).RoomNo, "r3");
    EXPECT_EQ(Row(p, 4).RoomNo, "r7");
    // Sorting by room number carries the name along: B follows r7 to flat 4.
    EXPECT_EQ(Row(p, 4).Name, "B");
}
