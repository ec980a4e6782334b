// SPDX-License-Identifier: GPL-3.0-or-later
// Device Operation of the Access Control page and the card dialogs, against
// the simulated station.

#include "AccessTestUtil.h"

#include "operations/AccessOps.h"

#include "workbench/AccessCardInputFormUnit.h"
#include "workbench/CardViewFormUnit.h"
#include "workbench/NameListPage.h"
#include "workbench/MCardSettingFormUnit.h"

#include <QAbstractItemDelegate>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTableView>
#include <QFocusEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kpl27;
using namespace kpl27::testing;

namespace {

// Builds the byte form the simulator keeps for a card number, so a test can compare a station
// field such as MCardAdd with a card number directly.
QByteArray CardBytes(const QString &cardNo) { return SimCardBytes(cardNo); }

// Loads the simulated station from entries written as "card/usercode". Entry i goes into slot i,
// so the order given here is the order that Cards() reports back.
void FillStation(TSimStation &station, const QStringList &entries)
{
    station.EditState([&](TSimDeviceState &s) {
        // Each slot gets the card bytes followed by the user code bytes. section('/', 0, 0) takes
        // the text before the slash and section('/', 1, 1) the text after it, so "00000001/07"
        // becomes card "00000001" with code 7.
        for (int i = 0; i < entries.size(); ++i)
            s.Slots[size_t(i)] = SimCardBytes(entries[i].section('/', 0, 0))
                                 + SimUserCodeBytes(entries[i].section('/', 1, 1).toInt());
    });
}

}  // namespace

TEST(AccessDevice, BackupOfAFullStoreReadsEveryFrameAndKeepsTheMasterCards)
{
    TAccessWindow w;
    // Sequence gives 1000 entries here, and every one must come back from the backup in the same
    // order.
    const QStringList cards = Sequence(10000000, 1000, 7);
    FillStation(w.Station, cards);
    // Both master cards are set in the station, so the backup has to read them as well as the
    // slots.
    w.Station.EditState([](TSimDeviceState &s) {
        s.MCardAdd = CardBytes("00001111");
        s.MCardDel = CardBytes("00002222");
    });
    const QString file = w.File("backup.acd");
    w.Boxes->FileNames = {file};
    w.Page().Btn_BackupAccess->click();

    EXPECT_EQ(w.Boxes->Texts(), (QStringList{"Save", "Backup access data completed"}));
    // 67 is 1000 divided by fifteen and rounded up, which is the same fifteen-card frame that the
    // restore test below counts.
    EXPECT_EQ(w.Station.FramesReceived(0xC1), 67);
    // The save dialog gets its filter as pipe-separated pairs of description and pattern, and it
    // must ask before it overwrites a file.
    EXPECT_EQ(w.Boxes->Dialogs.at(0).Filter, "Access Card File|*.acd|All File|*.*");
    EXPECT_TRUE(w.Boxes->Dialogs.at(0).ConfirmOverwrite);
    QString mAdd, mDel;
    // ReadCardFile returns the file's entries and fills the two master numbers through its
    // pointers.
    EXPECT_EQ(ReadCardFile(file, &mAdd, &mDel), cards);
    EXPECT_EQ(mAdd, "00001111");
    EXPECT_EQ(mDel, "00002222");
    // Whatever the result, the progress bar must be hidden again once the backup has ended.
    EXPECT_FALSE(w.Frame().ProgressBar->isVisible());
}

// Counts the paint events of a widget.
class TPaintCounter : public QObject {
public:
    int Paints = 0;
    // Returning false passes every event, paints included, on to the watched widget, so counting
    // never changes what the progress bar shows.
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++Paints;
        return false;
    }
};

TEST(AccessDevice, TheWindowStaysLiveDuringABackupAndCancelEndsItWithoutAFile)
{
    TAccessWindow w;
    const QStringList cards = Sequence(10000000, 1000, 7);
    FillStation(w.Station, cards);
    w.Station.SetPace(9615);  // every byte takes its time on the wire, as on the bus
    const QString file = w.File("backup.acd");
    w.Boxes->FileNames = {file};
    TDefDeviceWorkFrame &f = w.Frame();
    TPaintCounter paints;
    // The counter is installed before the backup starts, so it sees only the repaints made while
    // cards are read.
    f.ProgressBar->installEventFilter(&paints);

    // A timer of the window's thread: it ticks during the backup, and once
    // 300 cards are in it looks at the window and presses Cancel.
    int ticks = 0, paintsAtCancel = -1;
    QString stepAtCancel, tipAtCancel;
    bool pagesOffAtCancel = false;
    QTimer timer;
    timer.setInterval(50);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        // The paintsAtCancel < 0 test makes Cancel happen once. The bar, tip and page state are
        // captured before the click, because the click ends the operation and resets them.
        if (paintsAtCancel < 0 && f.Btn_CancelOperation->isVisible() && f.ProgressBar->value() >= 300) {
            paintsAtCancel = paints.Paints;
            stepAtCancel = f.ProgressBar->format();
            tipAtCancel = f.Label_Tip->text();
            pagesOffAtCancel = !f.PageControl->isEnabled();
            f.Btn_CancelOperation->click();
        }
    });
    timer.start();
    // The click returns only when the backup ends, and the timer lives on the same thread. So the
    // timer can tick, and Cancel can be pressed, only if the backup keeps the event loop running
    // while it waits on the wire.
    w.Page().Btn_BackupAccess->click();
    timer.stop();
    // The pace is reset so that the station answers at full speed for the rest of the test.
    w.Station.SetPace(0);

    // More than 20 ticks of 50 ms means the event loop ran for over a second during the read.
    EXPECT_GT(ticks, 20);
    EXPECT_GT(paintsAtCancel, 10) << "the progress bar was not repainted";
    EXPECT_TRUE(stepAtCancel.startsWith("Reading cards ")) << stepAtCancel.toStdString();
    EXPECT_EQ(tipAtCancel, "Uploading");
    EXPECT_TRUE(pagesOffAtCancel);
    EXPECT_EQ(w.Boxes->Texts(), (QStringList{"Save", "Cancelled: nothing was written"}));
    EXPECT_FALSE(QFile::exists(file));
    // Cancel comes at 300 cards, which is 20 frames of fifteen. A limit of 30 leaves room for
    // frames already under way, but not for the rest of the 67.
    EXPECT_LT(w.Station.FramesReceived(0xC1), 30) << "frames were still read after the Cancel";
    // A backup only reads, so even a cancelled one leaves all 1000 cards in the station.
    EXPECT_EQ(w.Station.Cards(), cards);
    EXPECT_FALSE(f.Btn_CancelOperation->isVisible());
    EXPECT_TRUE(f.PageControl->isEnabled());
}

TEST(AccessDevice, BackupOfAnEmptyStoreReadsNoFrameAndWritesAnEmptyList)
{
    TAccessWindow w;
    const QString file = w.File("empty.acd");
    w.Boxes->FileNames = {file};
    w.Page().Btn_BackupAccess->click();
    // An empty store needs no 0xC1 frame at all, yet the file is still written.
    EXPECT_EQ(w.Station.FramesReceived(0xC1), 0);
    QString mAdd, mDel;
    EXPECT_TRUE(ReadCardFile(file, &mAdd, &mDel).isEmpty());
    EXPECT_EQ(mAdd, "00000000");  // the station has none
    // Texts("info") keeps only the messages of that kind, so the save dialog's entry is left out.
    EXPECT_EQ(w.Boxes->Texts("info"), QStringList{"Backup access data completed"});
}

TEST(AccessDevice, RefusalsBeforeAnythingIsRead)
{
    {  // no station: the device actions wait for one and say so
        // Passing false opens the window without a station.
        TAccessWindow w(false);
        TAccessControlPage &p = w.Page();
        for (QWidget *b : std::initializer_list<QWidget *>{
                 p.Btn_BackupAccess, p.Btn_RestoreAccess, p.Btn_AddAccess, p.Btn_DeleteAccess, p.Btn_ViewCard,
                 p.Btn_ClearCard, p.Btn_SettingManangerCard, p.Btn_Importfromdevice, p.Btn_DownloadFile,
                 p.Chk_ScanFromDevice}) {
            // Every device action is disabled, and each carries the same tooltip explaining why.
            EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
            EXPECT_EQ(b->toolTip(), "Connect a KPL27 door station first");
        }
        // click() on a disabled button emits nothing, so neither action may show a message.
        p.Btn_ViewCard->click();
        p.Btn_SettingManangerCard->click();
        EXPECT_TRUE(w.Boxes->Texts().isEmpty());
        // The card list itself needs no station.
        EXPECT_TRUE(p.Btn_OpenAccessFile->isEnabled());
    }
    {  // a station without access control
        TAccessWindow w;
        // A station that reports HasAccess false turns both actions into a refusal message.
        w.Station.EditState([](TSimDeviceState &s) { s.HasAccess = false; });
        w.Page().Btn_ClearCard->click();
        w.Page().Btn_SettingManangerCard->click();
        EXPECT_EQ(w.Boxes->Texts(), (QStringList{"This device not support access", "This device not support access"}));
        // The refused Clear must not send its 0xC2 frame.
        EXPECT_EQ(w.Station.FramesReceived(0xC2), 0);
    }
}

TEST(AccessDevice, RestoreClearsTheStoreAndWritesTheFileInFramesOfFifteen)
{
    TAccessWindow w;
    // This card is not in the file, so the restore must clear it away.
    FillStation(w.Station, {"55555555/01"});
    // Thirty entries plus one makes 31, the count the preview must show.
    const QStringList cards = Sequence(20000000, 30, 3) + QStringList{"20000099/32"};
    const QString file = w.File("restore.acd");
    // The file carries master cards, so the preview has something to show in its master field.
    WriteCardFile(file, cards, "00001111", "00002222");
    w.Boxes->FileNames = {file};
    bool previewed = false;
    // OnDialog handles the next TCardViewForm that opens. In preview mode it shows Cancel and
    // hides Delete, and OK lets the restore go on.
    OnDialog<TCardViewForm>([&](TCardViewForm &d) {
        previewed = true;
        EXPECT_EQ(d.Label_CardCount->text(), "31");
        EXPECT_EQ(d.Label_MCardAdd->text(), "00001111");
        EXPECT_TRUE(d.Btn_Cancel->isVisible());
        EXPECT_FALSE(d.Btn_Delete->isVisible());
        d.Btn_OK->click();
    });
    w.Page().Btn_RestoreAccess->click();

    EXPECT_TRUE(previewed);
    EXPECT_EQ(w.Boxes->Texts(), (QStringList{"Open", "Restore access data successed"}));
    // One clear frame is sent first.
    EXPECT_EQ(w.Station.FramesReceived(0xC2), 1);
    // Then the 31 cards go out as 15, 15 and 1, which is three 0xC4 frames.
    EXPECT_EQ(w.Station.FramesReceived(0xC4), 3);
    EXPECT_EQ(w.Frame().ProgressBar->maximum(), 4);
    // The station now holds exactly the file's entries, so the earlier 55555555 card is gone.
    EXPECT_EQ(w.Station.Cards(), cards);
    // The master cards of the file are only shown.
    EXPECT_EQ(w.Station.State().MCardAdd, CardBytes("16777215"));
}

TEST(AccessDevice, ARefusedFrameStopsTheRestoreWithItsCode)
{
    TAccessWindow w;
    const QStringList cards = Sequence(20000000, 31, 3);
    const QString file = w.File("restore.acd");
    WriteCardFile(file, cards);
    w.Boxes->FileNames = {file};
    // The last two arguments bound which frame numbers are refused, as 2, 2 refuses the second
    // deletion in the delete test. Here only the third 0xC4 frame is refused.
    w.Station.SetFault(TSimFault::Refuse, 0xC4, 3, 3);
    OnDialog<TCardViewForm>([](TCardViewForm &d) { d.Btn_OK->click(); });
    w.Page().Btn_RestoreAccess->click();
    EXPECT_EQ(w.Boxes->Texts("error"), QStringList{"Download failed,Please try again! Code:30"});
    // The first two frames held 15 cards each and stay in the station.
    EXPECT_EQ(w.Station.Cards(), cards.mid(0, 30));
    // The bar is hidden after a failure as well as after success.
    EXPECT_FALSE(w.Frame().ProgressBar->isVisible());
}

TEST(AccessDevice, RestoreSendsNothingWhenThePreviewIsCancelledOrTheFileCannotBeSent)
{
    TAccessWindow w;
    FillStation(w.Station, {"55555555/01"});
    const QString file = w.File("restore.acd");
    WriteCardFile(file, {"20000000/03"});
    w.Boxes->FileNames = {file};
    // Cancelling the preview sends nothing; the only recorded dialog is the file open.
    OnDialog<TCardViewForm>([](TCardViewForm &d) { d.Btn_Cancel->click(); });
    w.Page().Btn_RestoreAccess->click();
    EXPECT_EQ(w.Boxes->Texts(), QStringList{"Open"});

    // A card number of letters is found before the store is cleared.
    const QString bad = w.File("bad.acd");
    // The second entry has a letter in its card number.
    WriteCardFile(bad, {"20000000/03", "2000000x/03"});
    w.Boxes->FileNames = {bad};
    OnDialog<TCardViewForm>([](TCardViewForm &d) { d.Btn_OK->click(); });
    w.Page().Btn_RestoreAccess->click();
    // There is exactly one error, and the checks at the end show that no clear frame went out, so
    // the file is checked before the station is touched.
    EXPECT_EQ(w.Boxes->Texts("error").size(), 1);

    // A name that is no readable file is an error, never an empty list.
    QDir(w.File("")).mkdir("folder.acd");
    // There are three names: one missing, one a folder, and /dev/null. Each must give exactly one
    // error that names the path.
    for (const QString &name : {w.File("missing.acd"), w.File("folder.acd"), QStringLiteral("/dev/null")}) {
        // The boxes are cleared on each pass, so only that name's error is counted.
        w.Boxes->Clear();
        w.Boxes->FileNames = {name};
        w.Page().Btn_RestoreAccess->click();
        const QStringList errors = w.Boxes->Texts("error");
        ASSERT_EQ(errors.size(), 1) << name.toStdString();
        EXPECT_TRUE(errors.first().startsWith("Cannot read " + name)) << errors.first().toStdString();
    }

    // Across every attempt above, neither a clear frame nor a card frame went out.
    EXPECT_EQ(w.Station.FramesReceived(0xC2), 0);
    EXPECT_EQ(w.Station.FramesReceived(0xC4), 0);
    // The station still holds its single original card.
    EXPECT_EQ(w.Station.Cards(), QStringList{"55555555/01"});
}

TEST(AccessDevice, ARestoreOfAListWithoutCardsAsksBeforeItEmptiesTheStation)
{
    TAccessWindow w;
    FillStation(w.Station, {"55555555/01"});
    const QString file = w.File("empty.acd");
    // A card file with no entries.
    WriteCardFile(file, {});
    // No is answered first and Yes second. Because the count is read after each pass, the No pass
    // must send no clear frame and the Yes pass exactly one.
    for (const TAnswer answer : {TAnswer::No, TAnswer::Yes}) {
        w.Boxes->Clear();
        w.Boxes->FileNames = {file};
        w.Boxes->Answers = {answer};
        OnDialog<TCardViewForm>([](TCardViewForm &d) { d.Btn_OK->click(); });
        w.Page().Btn_RestoreAccess->click();
        EXPECT_TRUE(w.Boxes->Texts().contains(RestoreNoCardsAsk())) << w.Boxes->Texts().join('|').toStdString();
        EXPECT_EQ(w.Station.FramesReceived(0xC2), answer == TAnswer::Yes ? 1 : 0);
    }
    // Only the Yes pass empties the station.
    EXPECT_TRUE(w.Station.Cards().isEmpty());
}

TEST(AccessDevice, AddCardTakesTheCardAtTheReaderAndAsksForTheNext)
{
    TAccessWindow w;
    bool second = false;
    OnDialog<TAccessCardInputForm>([&](TAccessCardInputForm &d) {
        // The user code is chosen before the card is scanned, and the second dialog must keep it.
        d.CB_UserCode->setCurrentText("12");
        // The reader forgets its last card before the polls begin.
        ASSERT_TRUE(WaitFor([&] { return d.ScanTimer->isActive(); }));
        w.Station.PresentCard("00345678");
        EXPECT_TRUE(WaitFor([&] { return d.Edit_CardNo->text() == "00345678"; }));
        // The window stays live while the card goes to the station: the
        // next dialog is looked for once the OK has done its work.
        d.Btn_OK->click();
        OnDialog<TAccessCardInputForm>([&](TAccessCardInputForm &again) {
            second = true;
            // The next dialog starts with an empty card number but keeps the last user code.
            EXPECT_EQ(again.Edit_CardNo->text(), "");
            EXPECT_EQ(again.CB_UserCode->currentText(), "12");
            again.Btn_Cancel->click();
        });
    });
    w.Page().Btn_AddAccess->click();
    EXPECT_TRUE(second);
    EXPECT_EQ(w.Boxes->Texts(), QStringList{"This card is added to device"});
    EXPECT_EQ(w.Station.Cards(), QStringList{"00345678/12"});
    EXPECT_TRUE(w.Station.State().ReaderQueue.empty());  // the reader was reset after the card
}

TEST(AccessDevice, UserCodeListsShowTheFlatsRoomNumberAndName)
{
    TAccessWindow w;
    // Row 4 of the name list gets room 101 and the name Smith; row 6 gets Jones.
    TNameListPage &names = *w.Frame().Page_NameList;
    QAbstractItemModel *m = names.Grid_NameList->model();
    m->setData(m->index(4, 1), "101");
    m->setData(m->index(4, 2), "Smith");
    m->setData(m->index(6, 2), "Jones");
    w.Frame().CommitPendingEdits();

    OnDialog<TAccessCardInputForm>([&](TAccessCardInputForm &d) {
        // Name-list row n is shown as user code n+1. So item 5 reads "05  [101] Smith", item 7
        // reads "07  Jones", and item 6, whose row has no name, shows only "06".
        EXPECT_EQ(d.CB_UserCode->itemText(5), "05  [101] Smith");
        EXPECT_EQ(d.CB_UserCode->itemText(6), "06");
        EXPECT_EQ(d.CB_UserCode->itemText(7), "07  Jones");
        d.CB_UserCode->setCurrentIndex(5);
        // The test waits for the scan timer before typing, so that a poll started later cannot
        // overwrite the typed number.
        ASSERT_TRUE(WaitFor([&] { return d.ScanTimer->isActive(); }));
        // The number is typed in rather than scanned.
        d.Edit_CardNo->setText("00345678");
        d.Btn_OK->click();
        OnDialog<TAccessCardInputForm>([](TAccessCardInputForm &again) { again.Btn_Cancel->click(); });
    });
    w.Page().Btn_AddAccess->click();
    EXPECT_EQ(w.Station.Cards(), QStringList{"00345678/05"});  // the code alone goes to the station

    // The quick input's list and the grid's user code column show them too.
    w.ShowFilePage();
    TAccessControlPage &p = w.Page();
    EXPECT_EQ(p.CB_QuickUserCode->itemText(7), "07  Jones");
    p.CB_QuickUserCode->setCurrentIndex(7);
    QuickInput(p, "00001234");
    EXPECT_EQ(TableRows(p), QStringList{"00001234/07"});
    const QModelIndex userCode = p.Grid_Access->model()->index(0, TAccessControlPage::colUserCode);
    // edit() opens the delegate's combo editor in the user code cell.
    p.Grid_Access->edit(userCode);
    auto *combo = qobject_cast<QComboBox *>(p.Grid_Access->indexWidget(userCode));
    ASSERT_TRUE(combo);
    EXPECT_EQ(combo->currentText(), "07  Jones");
    // Index 5 is code 05.
    combo->setCurrentIndex(5);
    QAbstractItemDelegate *delegate = p.Grid_Access->itemDelegateForIndex(userCode);
    // Emitting commitData and then closeEditor does what the delegate does when the editor loses
    // focus: it writes the combo's value into the model and closes the editor. Post then stores
    // the edited record.
    emit delegate->commitData(combo);
    emit delegate->closeEditor(combo, QAbstractItemDelegate::NoHint);
    p.Query_Access->Post();
    EXPECT_EQ(TableRows(p), QStringList{"00001234/05"});
}

TEST(AccessDevice, InputDialogChecksTheCardNumber)
{
    TAccessWindow w;
    w.Frame().Device().SetMCard_Add("00000000");
    w.Frame().Device().SetMCard_Del("00009999");
    // The dialog is built directly rather than run as a modal. So each OK click returns to the
    // loop and the same dialog takes the next case.
    TAccessCardInputForm d(&w.Page(), &w.Frame());
    const struct {
        const char *typed;
        const char *error;  // "" when the card goes in
    } cases[] = {
        {"", "Card No. length must be 8!"},
        {"1234567", "Card No. length must be 8!"},
        {"1234 678", "Card No. must be composed of numbers!"},
        {"16777215", "Card No. outside the normal range!"},
        {"00000000", "The user card can't be same as master card!"},
        {"00009999", "The user card can't be same as master card!"},
        {"16777214", ""},
        {"9900000001", ""},  // its last 8 digits
    };
    for (const auto &c : cases) {
        // Each case starts with an empty message list, so exactly one message is checked.
        w.Boxes->Clear();
        d.Edit_CardNo->setText(c.typed);
        d.Btn_OK->click();
        // An empty error string means the card is accepted.
        if (*c.error)
            EXPECT_EQ(w.Boxes->Texts(), QStringList{c.error}) << c.typed;
        else
            EXPECT_EQ(w.Boxes->Texts(), QStringList{"This card is added to device"}) << c.typed;
    }
    // Accepted cards go in with the default code 00, and "9900000001" is stored as "00000001".
    EXPECT_EQ(w.Station.Cards(), (QStringList{"16777214/00", "00000001/00"}));

    // Leaving the field keeps the last 8 digits of a longer number.
    d.Edit_CardNo->setText("1234567890");
    QFocusEvent out(QEvent::FocusOut);
    // The focus-out is sent straight to the field, so no focus has to move for the trim to happen.
    QApplication::sendEvent(d.Edit_CardNo, &out);
    EXPECT_EQ(d.Edit_CardNo->text(), "34567890");

    // A refusal keeps the dialog open and says why.
    w.Boxes->Clear();
    // With no frame range given, every 0xC7 frame is refused from now on.
    w.Station.SetFault(TSimFault::Refuse, 0xC7);
    d.Edit_CardNo->setText("00000042");
    d.Btn_OK->click();
    EXPECT_EQ(w.Boxes->Texts(), QStringList{"Download failed,Please try again! Code:30"});
    // After the refusal the scan timer is still running, so the dialog goes on reading cards.
    EXPECT_TRUE(d.ScanTimer->isActive());
}

TEST(AccessDevice, DeleteRemovesTheSelectedCardsFromTheLastToTheFirst)
{
    TAccessWindow w;
    FillStation(w.Station, {"00000001/01", "00000002/02", "00000003/03"});
    // The second deletion is refused: it must be the first card's.
    w.Station.SetFault(TSimFault::Refuse, 0xC3, 2, 2);
    bool shown = false;
    OnDialog<TCardViewForm>([&](TCardViewForm &d) {
        shown = true;
        EXPECT_EQ(d.Btn_OK->text(), "Close");
        EXPECT_FALSE(d.Btn_Cancel->isVisible());
        EXPECT_TRUE(d.Btn_Delete->isVisible());
        auto *model = d.Grid_Access->model();
        // Rows 0 and 2 are ticked in column 2, the check column.
        for (int row : {0, 2})
            model->setData(model->index(row, 2), Qt::Checked, Qt::CheckStateRole);
        // The answer is queued just before Delete, so the delete question gets Yes.
        w.Boxes->Answers = {TAnswer::Yes};
        d.Btn_Delete->click();
        // Deletion runs from the last row to the first. Row 2 (00000003) goes first and succeeds.
        // Row 0's deletion is the second frame and is refused, so two rows stay in the dialog and
        // the station keeps cards 1 and 2.
        EXPECT_EQ(d.Query_Access->RecordCount(), 2);  // the third row went, the first stays
        d.Btn_OK->click();
    });
    w.Page().Btn_DeleteAccess->click();
    EXPECT_TRUE(shown);
    // The question comes first, then the refusal's error, and nothing else is shown.
    EXPECT_EQ(w.Boxes->Texts(), (QStringList{"Will delete the selected cards,Whether to continue?",
                                             "Download failed,Please try again! Code:30"}));
    EXPECT_EQ(w.Station.Cards(), (QStringList{"00000001/01", "00000002/02"}));
}

TEST(AccessDevice, ViewDialogSelectsAllAndDeletesOnlyOnYes)
{
    TAccessWindow w;
    // Cards builds the list and Entries turns it back into entry strings, so the station and the
    // dialog hold the same cards.
    const TCardList list = Cards({"00000001/01", "00000002/02"});
    FillStation(w.Station, Entries(list));
    TCardViewForm d(&w.Page(), &w.Frame());
    d.SetCardList(&list);
    d.Btn_SelAll->click();
    w.Boxes->Answers = {TAnswer::No};
    d.Btn_Delete->click();
    // Answering No sends no deletion frame.
    EXPECT_EQ(w.Station.FramesReceived(0xC3), 0);
    w.Boxes->Answers = {TAnswer::Yes};
    d.Btn_Delete->click();
    EXPECT_EQ(w.Boxes->Texts("info"), QStringList{"Successed delete selected cards from device"});
    EXPECT_TRUE(w.Station.Cards().isEmpty());
    EXPECT_EQ(d.Label_CardCount->text(), "2");  // the count handed in

    const TCardList again = Cards({"00000003/03"});
    TCardViewForm e(&w.Page(), &w.Frame());
    e.SetCardList(&again);
    e.Btn_SelAll->click();
    // UnSelAll after SelAll leaves no row ticked, so Delete reports that no card is selected.
    e.Btn_UnSelAll->click();
    w.Boxes->Clear();
    w.Boxes->Answers = {TAnswer::Yes};
    e.Btn_Delete->click();
    EXPECT_EQ(w.Boxes->Texts("info"), QStringList{"There no card selected"});
}

TEST(AccessDevice, MasterCardsAreCheckedThenSetInTheStation)
{
    TAccessWindow w;
    OnDialog<TMCardSettingForm>([&](TMCardSettingForm &d) {
        EXPECT_EQ(d.Edit_CardAdd->text(), "00000000");  // the station has none
        // Each case must be refused with its message while the dialog stays open.
        const struct {
            const char *add, *del, *error;
        } cases[] = {
            {"", "00000002", "Card No. length must be 8!"},
            {"0000001", "00000002", "Card No. length must be 8!"},
            {"000000011", "00000002", "Card No. length must be 8!"},
            {"00000001", "0000000x", "Card No. must be composed of numbers!"},
            {"16777215", "00000002", "Card No. outside the normal range!"},
            {"00000001", "99999999", "Card No. outside the normal range!"},
        };
        for (const auto &c : cases) {
            w.Boxes->Clear();
            d.Edit_CardAdd->setText(c.add);
            d.Edit_CardDel->setText(c.del);
            d.Btn_OK->click();
            EXPECT_EQ(w.Boxes->Texts(), QStringList{c.error}) << c.add << " " << c.del;
            EXPECT_TRUE(d.isVisible());
        }
        // No refused case sent a 0xC5 frame.
        EXPECT_EQ(w.Station.FramesReceived(0xC5), 0);
        w.Boxes->Clear();
        d.Edit_CardAdd->setText("16777214");
        d.Edit_CardDel->setText("16777214");  // both may be the same card
        d.Btn_OK->click();
    });
    w.Page().Btn_SettingManangerCard->click();
    EXPECT_EQ(w.Boxes->Texts(), QStringList{"Successed set this manange card"});
    EXPECT_EQ(w.Station.State().MCardAdd, CardBytes("16777214"));
    EXPECT_EQ(w.Station.State().MCardDel, CardBytes("16777214"));
}

TEST(AccessDevice, MasterDialogPutsTheScannedCardIntoTheFieldInUse)
{
    TAccessWindow w;
    TMCardSettingForm d(&w.Page(), &w.Frame());
    // The dialog is shown and the Add field given focus, so the first scanned card goes there.
    d.show();
    d.Edit_CardAdd->setFocus();
    ASSERT_TRUE(WaitFor([&] { return d.ScanTimer->isActive(); }));  // the reader was reset
    w.Station.PresentCard("00000111");
    EXPECT_TRUE(WaitFor([&] { return d.Edit_CardAdd->text() == "00000111"; }));
    // After a card arrives, focus moves on to the Del field, so the next card lands there without
    // a click.
    EXPECT_EQ(d.focusWidget(), d.Edit_CardDel);
    w.Station.PresentCard("00000222");
    EXPECT_TRUE(WaitFor([&] { return d.Edit_CardDel->text() == "00000222"; }));
    // The first card stays in the Add field.
    EXPECT_EQ(d.Edit_CardAdd->text(), "00000111");
    d.close();
    // Closing the dialog stops the scan timer.
    EXPECT_FALSE(d.ScanTimer->isActive());
}

TEST(AccessDevice, ClearCardAsksFirst)
{
    TAccessWindow w;
    FillStation(w.Station, {"00000001/01"});
    w.Boxes->Answers = {TAnswer::No};
    w.Page().Btn_ClearCard->click();
    // Answering No sends no clear frame.
    EXPECT_EQ(w.Station.FramesReceived(0xC2), 0);
    w.Boxes->Answers = {TAnswer::Yes};
    w.Page().Btn_ClearCard->click();
    EXPECT_TRUE(w.Station.Cards().isEmpty());
    EXPECT_EQ(w.Boxes->Texts("info"), QStringList{"The acccess data have been removed!"});
    // From here on every 0xC2 frame is refused, so the confirmed Clear fails with its error.
    w.Station.SetFault(TSimFault::Refuse, 0xC2);
    w.Boxes->Answers = {TAnswer::Yes};
    w.Page().Btn_ClearCard->click();
    EXPECT_EQ(w.Boxes->Texts("error"), QStringList{"Clear Access Data Failure,Please try again!"});
}
