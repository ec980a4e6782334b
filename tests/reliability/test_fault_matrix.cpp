// SPDX-License-Identifier: GPL-3.0-or-later
// Every device operation of the workbench against every way the station
// can misbehave. Each cell must end in the operation's success with the
// station holding exactly what was sent (or the record holding exactly
// what the station has), or in the operation's own failure message; never
// a success over a failed exchange, a wait past the time-outs, or a crash.

#include "workbench/access/AccessTestUtil.h"

#include "link/RS485CommThreadUnit.h"
#include "workbench/AccessCardInputFormUnit.h"
#include "workbench/CardViewFormUnit.h"
#include "workbench/DebugPage.h"
#include "workbench/NameListPage.h"
#include "workbench/TracePage.h"
#include "workbench/MCardSettingFormUnit.h"
#include "workbench/OnlineStateArt.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>

#include <gtest/gtest.h>

using namespace kpl27;
using namespace kpl27::testing;

namespace {

// One fault as the matrix applies it to the operation's command code.
struct TFaultCase {
    // Runs every workbench device operation through the full window against the simulated station,
    // once under each fault case, and classifies each cell as success or failure. Each operation
    // is a data row: the command code its fault hits, a time limit, an optional Prepare seeding
    // station or files, an Act clicking through the page with any dialog handlers set before the
    // click, and a Check verifying the end. One window and one station serve all cells in turn, so
    // each Prepare resets what its Check relies on. A running cell number n gives every cell its
    // own values, and faults are active only around Act.
    const char *Name;
    TSimFault Fault;
    // The fault hits tries FirstTry through LastTry of the command, counting from 1; a LastTry of
    // INT_MAX keeps it on for every try.
    int FirstTry, LastTry;
};

// Five cases hit only the first try, so a retry can still succeed; two stay on for every try.
const TFaultCase FaultCases[] = {
    {"ack dropped once", TSimFault::DropAck, 1, 1},
    {"ack always dropped", TSimFault::DropAck, 1, INT_MAX},
    {"checksum corrupted once", TSimFault::CorruptChecksum, 1, 1},
    {"noise before every answer", TSimFault::Noise, 1, INT_MAX},
    {"answer late once", TSimFault::Late, 1, 1},
    {"refused once", TSimFault::Refuse, 1, 1},
    {"station vanishes and comes back", TSimFault::Vanish, 1, 1},
};

// How a cell ended.
enum class TEnd { Success, Failure };

// A null Prepare is skipped, so a row without one runs against whatever state the previous cell
// left.
struct TOperation {
    const char *Name;
    int Code;     // the command the fault hits
    int LimitMs;  // the longest the operation may take with one command timing out
    // Prepares the station and the page for a cell; n numbers the cell so
    // that each sends values of its own.
    std::function<void(TAccessWindow &, int n)> Prepare;
    // Act alone is timed against LimitMs, and Check runs as soon as it returns.
    std::function<void(TAccessWindow &, int n)> Act;
    // Decides how the cell ended and checks it: a success must have put
    // exactly the values of cell n where they belong; a failure must have
    // said so with the operation's own message. Returns the end seen.
    std::function<TEnd(TAccessWindow &, int n)> Check;
};

// Pads 1000000 + n to eight digits: n = 3 gives "01000003".
QString Card(int n) { return QStringLiteral("%1").arg(1000000 + n, 8, 10, QLatin1Char('0')); }

// The outcome from the message boxes: success when successText (may be
// empty for operations that show nothing on success) was shown and no
// error; otherwise the error must be one of the documented texts.
TEnd ByMessages(TAccessWindow &w, const QString &successText, const QStringList &failures)
{
    // Only boxes of kind "error" decide failure; the success text is looked up among all shown
    // texts.
    const QStringList errors = w.Boxes->Texts(QStringLiteral("error"));
    // With an empty successText, an error-free cell is a success even though nothing was shown.
    if (errors.isEmpty() && (successText.isEmpty() || w.Boxes->Texts().contains(successText)))
        return TEnd::Success;
    // Also reached when an operation with a success text showed nothing at all: that cell is a
    // failure and trips this count of exactly one error.
    EXPECT_EQ(errors.size(), 1) << w.Boxes->Texts().join(" / ").toStdString();
    for (const QString &e : errors) {
        // The match is by prefix, so an error that adds detail after a documented text still
        // counts as documented.
        const bool documented = std::any_of(failures.begin(), failures.end(),
                                            [&](const QString &f) { return e.startsWith(f); });
        EXPECT_TRUE(documented) << "undocumented message: " << e.toStdString();
    }
    EXPECT_FALSE(successText.isEmpty() && w.Boxes->Texts().contains(successText)) << "success shown after an error";
    return TEnd::Failure;
}

// Built once at static initialisation and shared by the rows whose only accepted failure is the
// download failure.
const QString DownloadFailed = Msg(TMsg::DownloadFail);

std::vector<TOperation> Operations()
{
    std::vector<TOperation> ops;

    ops.push_back({"Download Parameter", 0x30, 6000, nullptr,
                   [](TAccessWindow &w, int n) {
                       w.Frame().PageControl->setCurrentIndex(TDefDeviceWorkFrame::pgParameter);
                       // The talk time is 100 + n, so each cell writes a value the station cannot
                       // already hold from the cell before.
                       w.Frame().Edit_TalkTime->setValue(100 + n);
                       w.Frame().Btn_DownloadParameter->click();
                   },
                   [](TAccessWindow &w, int n) {
                       const TEnd end = ByMessages(w, Msg(TMsg::DownloadSuccess), {DownloadFailed});
                       if (end == TEnd::Success)
                           EXPECT_EQ(w.Station.State().TalkTime, 100 + n);
                       return end;
                   }});

    ops.push_back({"Download Tags", 0x33, 10000, nullptr,
                   [](TAccessWindow &w, int n) {
                       w.Frame().PageControl->setCurrentIndex(TDefDeviceWorkFrame::pgInformation);
                       // Both names carry n, so a success check can only pass if this cell's names
                       // reached the station.
                       w.Frame().Edit_ProjectName->setText(QStringLiteral("Project %1").arg(n));
                       w.Frame().Edit_DeviceName->setText(QStringLiteral("Block %1").arg(n));
                       w.Frame().Btn_DownloadTags->click();
                   },
                   [](TAccessWindow &w, int n) {
                       const TEnd end = ByMessages(w, Msg(TMsg::DownloadSuccess), {DownloadFailed});
                       if (end == TEnd::Success) {
                           EXPECT_EQ(w.Station.State().ProjectName, QByteArray("Project ") + QByteArray::number(n));
                           EXPECT_EQ(w.Station.State().BlockName, QByteArray("Block ") + QByteArray::number(n));
                       }
                       return end;
                   }});

    ops.push_back({"Upload", 0x31, 12000,
                   [](TAccessWindow &w, int n) {
                       // The station gets 40 + n, and Check reads it back from the window's device
                       // record, so a success must have carried this cell's value up.
                       w.Station.EditState([n](TSimDeviceState &s) { s.WaitTime = 40 + n; });
                   },
                   [](TAccessWindow &w, int) {
                       w.Frame().PageControl->setCurrentIndex(TDefDeviceWorkFrame::pgInformation);
                       w.Frame().Btn_Upload->click();
                   },
                   [](TAccessWindow &w, int n) {
                       const TEnd end = ByMessages(w, Msg(TMsg::UploadSuccess), {Msg(TMsg::UploadFail)});
                       if (end == TEnd::Success)
                           EXPECT_EQ(w.Frame().Device().WaitTime(), 40 + n);
                       return end;
                   }});

    // 20 cards: two frames of the store.
    ops.push_back({"Backup to File", 0xC1, 20000,
                   [](TAccessWindow &w, int n) {
                       // Every slot is overwritten with the same six bytes before the cards go in,
                       // so the backup can match exactly the 20 cards added here.
                       w.Station.EditState([](TSimDeviceState &s) {
                           std::fill(s.Slots.begin(), s.Slots.end(), QByteArray(6, char(0xFF)));
                       });
                       // Each cell's sequence starts 100 higher: n = 1 starts at 40000100, n = 2
                       // at 40000200. Only the part before '/' is passed to AddCard, with user
                       // code 5.
                       for (const QString &e : Sequence(40000000 + 100 * n, 20, 5))
                           w.Station.AddCard(e.section('/', 0, 0), 5);
                       // Removed first, so the failure check below shows this cell wrote no file.
                       QFile::remove(w.File(QStringLiteral("backup.acd")));
                   },
                   [](TAccessWindow &w, int) {
                       w.Frame().PageControl->setCurrentIndex(TDefDeviceWorkFrame::pgAccessControl);
                       // The next file dialog is answered with this path.
                       w.Boxes->FileNames = {w.File(QStringLiteral("backup.acd"))};
                       w.Page().Btn_BackupAccess->click();
                   },
                   [](TAccessWindow &w, int n) {
                       const TEnd end = ByMessages(w, Msg(TMsg::BackupAccessCompleted),
                                                   {Msg(TMsg::UploadFail), Msg(TMsg::CommFailure)});
                       const QString file = w.File(QStringLiteral("backup.acd"));
                       if (end == TEnd::Success)
                           EXPECT_EQ(ReadCardFile(file), Sequence(40000000 + 100 * n, 20, 5));
                       else
                           EXPECT_FALSE(QFile::exists(file)) << "a failed backup wrote a file";
                       return end;
                   }});

    ops.push_back({"Restore From File", 0xC4, 20000,
                   [](TAccessWindow &w, int n) {
                       // The file holds 20 entries for this cell, starting at 50000000 + 100 * n.
                       WriteCardFile(w.File(QStringLiteral("restore.acd")), Sequence(50000000 + 100 * n, 20, 6));
                   },
                   [](TAccessWindow &w, int) {
                       w.Frame().PageControl->setCurrentIndex(TDefDeviceWorkFrame::pgAccessControl);
                       w.Boxes->FileNames = {w.File(QStringLiteral("restore.acd"))};
                       // The handler is registered before the click that opens the card view, and
                       // confirms it with OK.
                       OnDialog<TCardViewForm>([](TCardViewForm &d) { d.Btn_OK->click(); });
                       w.Page().Btn_RestoreAccess->click();
                   },
                   [](TAccessWindow &w, int n) {
                       const TEnd end = ByMessages(w, Msg(TMsg::RestoreAccessSucceeded),
                                                   {DownloadFailed, Msg(TMsg::ClearAccessFail), Msg(TMsg::CommFailure)});
                       if (end == TEnd::Success)
                           EXPECT_EQ(w.Station.Cards(), Sequence(50000000 + 100 * n, 20, 6));
                       return end;
                   }});

    ops.push_back({"Add Card", 0xC7, 8000,
                   [](TAccessWindow &w, int) {
                       // Same slot reset as the backup row, so after a success the only card on
                       // the station is this cell's.
                       w.Station.EditState([](TSimDeviceState &s) {
                           std::fill(s.Slots.begin(), s.Slots.end(), QByteArray(6, char(0xFF)));
                       });
                   },
                   [](TAccessWindow &w, int n) {
                       w.Frame().PageControl->setCurrentIndex(TDefDeviceWorkFrame::pgAccessControl);
                       OnDialog<TAccessCardInputForm>([n](TAccessCardInputForm &d) {
                           // User code "09" is what appears as the "/09" suffix in the station's
                           // list checked below.
                           d.CB_UserCode->setCurrentText(QStringLiteral("09"));
                           d.Edit_CardNo->setText(Card(n));
                           // After the OK the dialog either stays (refused) or
                           // comes back for the next card: the installer stops.
                           d.Btn_OK->click();
                           if (d.isVisible())
                               d.Btn_Cancel->click();
                           else
                               OnDialog<TAccessCardInputForm>([](TAccessCardInputForm &again) { again.Btn_Cancel->click(); });
                       });
                       w.Page().Btn_AddAccess->click();
                   },
                   [](TAccessWindow &w, int n) {
                       const TEnd end = ByMessages(w, Msg(TMsg::CardAddedToDevice), {DownloadFailed});
                       if (end == TEnd::Success)
                           EXPECT_EQ(w.Station.Cards(), QStringList{Card(n) + "/09"});
                       return end;
                   }});

    ops.push_back({"Delete Card", 0xC3, 8000,
                   [](TAccessWindow &w, int n) {
                       w.Station.EditState([](TSimDeviceState &s) {
                           std::fill(s.Slots.begin(), s.Slots.end(), QByteArray(6, char(0xFF)));
                       });
                       // Two cards with user codes 1 and 2. Only the first is selected for
                       // deletion, and the second must survive every fault.
                       w.Station.AddCard(Card(n), 1);
                       w.Station.AddCard(Card(n + 500), 2);
                   },
                   [](TAccessWindow &w, int) {
                       w.Frame().PageControl->setCurrentIndex(TDefDeviceWorkFrame::pgAccessControl);
                       OnDialog<TCardViewForm>([&w](TCardViewForm &d) {
                           auto *model = d.Grid_Access->model();
                           // Row 0, column 2 is ticked; the success check shows row 0 is Card(n),
                           // the card added first.
                           model->setData(model->index(0, 2), Qt::Checked, Qt::CheckStateRole);
                           // The Yes is queued before Delete, so the confirmation the delete asks
                           // for is answered.
                           w.Boxes->Answers = {TAnswer::Yes};
                           d.Btn_Delete->click();
                           // OK closes the card view once the delete has run.
                           d.Btn_OK->click();
                       });
                       w.Page().Btn_DeleteAccess->click();
                   },
                   [](TAccessWindow &w, int n) {
                       const TEnd end = ByMessages(w, Msg(TMsg::SelectedCardsDeleted), {DownloadFailed});
                       if (end == TEnd::Success)
                           EXPECT_EQ(w.Station.Cards(), QStringList{Card(n + 500) + "/02"});
                       else  // the other card is never touched
                           EXPECT_TRUE(w.Station.Cards().contains(Card(n + 500) + "/02"));
                       return end;
                   }});

    ops.push_back({"Master Cards", 0xC5, 8000, nullptr,
                   [](TAccessWindow &w, int n) {
                       w.Frame().PageControl->setCurrentIndex(TDefDeviceWorkFrame::pgAccessControl);
                       OnDialog<TMCardSettingForm>([n](TMCardSettingForm &d) {
                           // Card(n) is the card to add and Card(n + 1) the card to delete; on
                           // success each is compared with its own stored form on the station.
                           d.Edit_CardAdd->setText(Card(n));
                           d.Edit_CardDel->setText(Card(n + 1));
                           d.Btn_OK->click();
                           if (d.isVisible())  // refused: the dialog stays for another try
                               d.Btn_Cancel->click();
                       });
                       w.Page().Btn_SettingManangerCard->click();
                   },
                   [](TAccessWindow &w, int n) {
                       const TEnd end = ByMessages(w, Msg(TMsg::ManageCardSet), {DownloadFailed});
                       if (end == TEnd::Success) {
                           EXPECT_EQ(w.Station.State().MCardAdd, SimCardBytes(Card(n)));
                           EXPECT_EQ(w.Station.State().MCardDel, SimCardBytes(Card(n + 1)));
                       }
                       return end;
                   }});

    // Flats 1 and 3 online, 2 offline. A flat whose exchange failed shows
    // the error state; it must never show a state the station did not give.
    auto polling = [](bool diagnose) {
        // Both polling rows share this Act; only the button differs. The range 1 to 3 matches the
        // three monitors prepared below.
        return [diagnose](TAccessWindow &w, int) {
            w.Frame().PageControl->setCurrentIndex(TDefDeviceWorkFrame::pgDebug);
            TDebugPage &p = *w.Frame().Page_Debug;
            p.Edit_StartAddr->setValue(1);
            p.Edit_EndAddr->setValue(3);
            (diagnose ? p.Btn_Diagnose : p.Btn_OnlineCheck)->click();
        };
    };
    auto pollingCheck = [](TAccessWindow &w, int) {
        // Polling reports through the result table, never through a message box, whatever the
        // fault.
        EXPECT_TRUE(w.Boxes->Shown.empty()) << w.Boxes->Texts().join(" / ").toStdString();
        const TMyADODataset &q = *w.Frame().Page_Debug->Query_Debug;
        // One row per flat in the range 1 to 3.
        EXPECT_EQ(q.RecordCount(), 3);
        const int truth[] = {osOnline, osOffline, osOnline};
        const int online = 6;  // the Online column of the result table
        bool all = true;
        for (int r = 0; r < q.RecordCount() && r < 3; ++r) {
            const int state = q.DisplayValue(r, online).toInt();
            // A faulted exchange may show the error state, but never the opposite of the flat's
            // true online state.
            EXPECT_TRUE(state == truth[r] || state == osError) << "flat " << r + 1 << " shows " << state;
            all = all && state == truth[r];
        }
        // The poll must leave link detection switched on again.
        EXPECT_TRUE(w.Frame().CommThread()->DetectDev());
        // One error row is enough to make the cell a failure; success needs all three rows true.
        return all ? TEnd::Success : TEnd::Failure;
    };
    auto monitors = [](TAccessWindow &w, int) {
        w.Station.EditState([](TSimDeviceState &s) {
            for (int i = 0; i < 3; ++i) {
                // Index 1 is flat 2, the only monitor offline.
                s.Monitors[size_t(i)].Online = i != 1;
                s.Monitors[size_t(i)].StandbyRaw = 700;
                s.Monitors[size_t(i)].WorkRaw = 650;
            }
        });
    };
    // Each flat's exchange may take its 3 s: link detection is off while
    // the polling runs, so a station that vanished is not found again
    // before the last flat.
    ops.push_back({"Online Check", 0x95, 11000, monitors, polling(false), pollingCheck});
    // Three flats at up to 3 s each make 9 s, under the 11000 ms limit of both polling rows.
    ops.push_back({"Diagnose", 0x97, 11000, monitors, polling(true), pollingCheck});

    // Start without a fault, then stop under it.
    ops.push_back({"Trace Stop", 0x92, 6000,
                   [](TAccessWindow &w, int) {
                       // Prepare runs before the fault is set, so the start always goes through
                       // and only the stop meets the fault.
                       w.Frame().PageControl->setCurrentIndex(TDefDeviceWorkFrame::pgTrace);
                       w.Frame().Page_Trace->Btn_StartTrace->click();
                       EXPECT_TRUE(w.Station.State().Tracing);
                   },
                   [](TAccessWindow &w, int) { w.Frame().Page_Trace->Btn_StopTrace->click(); },
                   [](TAccessWindow &w, int) {
                       TTracePage &p = *w.Frame().Page_Trace;
                       // No box at all is the sign of a confirmed stop.
                       if (w.Boxes->Shown.empty()) {
                           EXPECT_FALSE(w.Station.State().Tracing);
                           EXPECT_TRUE(p.Btn_StartTrace->isEnabled());
                           return TEnd::Success;
                       }
                       EXPECT_EQ(w.Boxes->Texts(), QStringList{Msg(TMsg::StopTraceFail)});
                       EXPECT_TRUE(p.Btn_StopTrace->isEnabled()) << "the page gave up a trace it could not stop";
                       // The installer tries again once the station is back.
                       WaitFor([&] { return w.Form->DeviceLinked() && !w.Station.Vanished(); }, 8000);
                       // The boxes from the failed stop are cleared so only the retry's outcome
                       // remains. The wait before this is not asserted; it only gives a vanished
                       // station up to 8 s to return.
                       w.Boxes->Clear();
                       p.Btn_StopTrace->click();
                       // Start comes back once the window shows the link again.
                       EXPECT_TRUE(WaitFor([&] { return p.Btn_StartTrace->isEnabled(); }, 2000));
                       // Counted as a failure even when the retry succeeds, since the stop under
                       // the fault did not.
                       return TEnd::Failure;
                   }});

    // Four named flats on the main panel.
    ops.push_back({"Download NameList", 0x33, 12000,
                   [](TAccessWindow &w, int n) {
                       w.Frame().PageControl->setCurrentIndex(TDefDeviceWorkFrame::pgNameList);
                       TNameListPage &p = *w.Frame().Page_NameList;
                       // AutoGrid builds the grid from these settings; the check below expects
                       // rows 0 to 3 to be flats 1 to 4.
                       p.CB_MType->setCurrentText(QStringLiteral("S04"));
                       p.CB_E1Type->setCurrentText(QStringLiteral("---"));
                       p.Chk_GMButton->setChecked(false);
                       p.Edit_StartUserCode->setValue(1);
                       p.Btn_AutoGrid->click();
                       QAbstractItemModel *m = p.Grid_NameList->model();
                       for (int a = 1; a <= 4; ++a) {
                           // Column 1 takes room numbers 101 to 104, and column 2 names carrying
                           // n: cell 5 names flat 2 "N5-2".
                           m->setData(m->index(a - 1, 1), QString::number(100 + a), Qt::EditRole);
                           m->setData(m->index(a - 1, 2), QStringLiteral("N%1-%2").arg(n).arg(a), Qt::EditRole);
                       }
                   },
                   [](TAccessWindow &w, int) {
                       // The queued No answers the question asked after the entries are sent.
                       w.Boxes->Answers = {TAnswer::No};
                       w.Frame().Page_NameList->Btn_DownloadNameList->click();
                   },
                   [](TAccessWindow &w, int n) {
                       const TEnd end = ByMessages(w, Msg(TMsg::DownloadSuccess), {DownloadFailed});
                       if (end == TEnd::Success) {
                           const TSimDeviceState s = w.Station.State();
                           // Index 0 holds flat 32.
                           for (int a = 0; a < 32; ++a) {
                               // Exactly flats 1 to 4 hold entries; every other index, including
                               // flat 32's index 0, stays empty.
                               EXPECT_EQ(s.HasNameEntry[size_t(a)], a >= 1 && a <= 4) << a;
                               // Flat 2 of cell 5 must read "[102]N5-2".
                               if (a >= 1 && a <= 4)
                                   EXPECT_EQ(QString::fromLatin1(s.NameEntries[size_t(a)]),
                                             QStringLiteral("[%1]N%2-%3").arg(100 + a).arg(n).arg(a));
                           }
                       }
                       return end;
                   }});
    return ops;
}

// After a vanished station: wait until it is back and the window has
// handled it as a new link (identity and access status read again).
void WaitForStationBack(TAccessWindow &w)
{
    ASSERT_TRUE(WaitFor([&] { return !w.Station.Vanished(); }, 8000));
    // A non-empty device type shows the window has read the identity again for the new link.
    ASSERT_TRUE(WaitFor([&] { return w.Form->DeviceLinked() && !w.Form->CommThread()->DeviceType().isEmpty(); }, 8000));
    // Sampled only after the link is seen, then up to 3 s are given for a further 0xC0 frame; that
    // last wait is not asserted.
    const int c0 = w.Station.FramesReceived(0xC0);
    WaitFor([&] { return w.Station.FramesReceived(0xC0) > c0; }, 3000);
}

}  // namespace

TEST(FaultMatrix, EveryOperationEndsInExactSuccessOrItsOwnMessageUnderEveryFault)
{
    TAccessWindow w;
    // Set once; every Vanish cell uses this same value.
    w.Station.SetVanishMs(800);
    // Counts across all operations, 12 rows times 7 cases, so n runs 1 to 84 and no two cells
    // share values.
    int n = 0;
    for (const TOperation &op : Operations()) {
        QStringList ends;
        for (const TFaultCase &fc : FaultCases) {
            ++n;
            SCOPED_TRACE(std::string(op.Name) + " / " + fc.Name);
            // Cleared before Prepare so seeding exchanges, such as the trace start, run without a
            // fault.
            w.Station.ClearFaults();
            if (op.Prepare)
                op.Prepare(w, n);
            // Cleared after Prepare so its messages are not read as this cell's outcome.
            w.Boxes->Clear();
            w.Station.SetFault(fc.Fault, op.Code, fc.FirstTry, fc.LastTry);
            QElapsedTimer t;
            t.start();
            op.Act(w, n);
            // Only Act is timed; Check's waits and retries do not count against LimitMs.
            const qint64 ms = t.elapsed();
            EXPECT_LT(ms, op.LimitMs) << "the operation outlasted its time-outs";
            // Check runs with faults cleared, so its own reads and the trace retry reach the
            // station unchanged.
            w.Station.ClearFaults();
            const TEnd end = op.Check(w, n);
            // Summary entry for this cell: "ok" for a success, "message" for a failure.
            ends << QStringLiteral("%1=%2").arg(QLatin1String(fc.Name), end == TEnd::Success ? "ok" : "message");
            // The progress bar must be hidden at the end of every cell.
            EXPECT_FALSE(w.Frame().ProgressBar->isVisible());
            if (fc.Fault == TSimFault::Vanish)
                WaitForStationBack(w);
            // Every cell must leave the window linked for the next one.
            EXPECT_TRUE(w.Form->DeviceLinked());
            w.Boxes->Clear();
        }
        // One summary line per operation, after all seven of its cells.
        std::printf("[ matrix   ] %s: %s\n", op.Name, qPrintable(ends.join(QLatin1String(", "))));
    }
}
