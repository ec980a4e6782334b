// SPDX-License-Identifier: GPL-3.0-or-later
// The access-card operations without any window, against the simulated
// station over a pseudo-terminal and the real communication thread: the
// installer's session is scripted, the station's store is looked at after.

#include "BusTestSupport.h"
#include "support/ScriptedInteraction.h"

#include "data/DeviceDataUnit.h"
#include "operations/AccessOps.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace kpl27;
using kpl27::testing::TScriptedInteraction;

namespace {

// "cardNo/userCode" for count cards from first, all with one user code.
QStringList Sequence(int first, int count, int userCode)
{
    // Card numbers are zero-padded to 8 digits and user codes to 2: Sequence(10000000, 2, 7) gives
    // "10000000/07" and "10000001/07".
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QStringLiteral("%1/%2").arg(first + i, 8, 10, QLatin1Char('0')).arg(userCode, 2, 10, QLatin1Char('0'));
    return out;
}

// Splits each "cardNo/userCode" entry at '/' and keys the item by its card number. An entry
// without '/' gets an empty user code.
TCardList Cards(const QStringList &entries)
{
    TCardList list;
    for (const QString &e : entries) {
        auto item = std::make_unique<TCardItem>();
        item->CardNo = e.section(QLatin1Char('/'), 0, 0);
        item->UserCode = e.section(QLatin1Char('/'), 1, 1);
        // The key is copied out before the item is moved into the list.
        const QString key = item->CardNo;
        list.AddObject(key, std::move(item));
    }
    return list;
}

// The inverse of Cards, in the list's order.
QStringList Entries(const TCardList &list)
{
    QStringList out;
    for (int i = 0; i < list.Count(); ++i)
        out << list.Objects(i)->CardNo + QLatin1Char('/') + list.Objects(i)->UserCode;
    return out;
}

void FillStation(TSimStation &station, const QStringList &entries)
{
    // Writes the entries into slots 0 to n-1 in order, as card bytes followed by user code bytes.
    // All other slots are left as they are.
    station.EditState([&](TSimDeviceState &s) {
        for (int i = 0; i < entries.size(); ++i)
            s.Slots[size_t(i)] = SimCardBytes(entries[i].section('/', 0, 0))
                                 + SimUserCodeBytes(entries[i].section('/', 1, 1).toInt());
    });
}

// The number of cards in every 0xC4 frame the program sent, in order: the
// byte after the parameter version (0x30 + count).
std::vector<int> C4BatchSizes(TStationRig &rig)
{
    std::vector<int> sizes;
    // The count is the sixth byte, hex characters 10 and 11, after STX, code, two length bytes and
    // the version: a count byte 0x3F gives 15. Only frames longer than 12 bytes count, so short
    // 0xC4 frames without cards are left out.
    for (const QString &hex : HexOf(ParseLog(rig.TakeLog()))) {
        // STX, code, two length characters, parameter version, count, cards...
        if (hex.startsWith(QStringLiteral("02C4")) && hex.size() > 24)
            sizes.push_back(hex.mid(10, 2).toInt(nullptr, 16) - 0x30);
    }
    return sizes;
}

class AccessOps : public ::testing::Test {
protected:
    // A fatal failure here skips the test body, so every test starts with a linked rig.
    void SetUp() override { ASSERT_TRUE(Rig.LinkUp()); }
    QString File(const QString &name) const { return Rig.Dir.filePath(name); }
    TStationRig Rig;
    TScriptedInteraction Ui;
};

}  // namespace

TEST_F(AccessOps, BackupReadsAThousandCardsInSixtySevenFramesIntoTheFile)
{
    // 1000 cards at 15 a frame need 67 frames, 66 full and one holding 10. The master cards are
    // set so the test can check they reach the file too.
    const QStringList cards = Sequence(10000000, 1000, 7);
    FillStation(Rig.Station, cards);
    Rig.Station.EditState([](TSimDeviceState &s) {
        s.MCardAdd = SimCardBytes("00001111");
        s.MCardDel = SimCardBytes("00002222");
    });
    const QString file = File("backup.acd");

    const TOpResult r = BackupCards(file, Ui);

    EXPECT_EQ(r.Status, TOpStatus::Done);
    EXPECT_EQ(r.Message, "Backup access data completed");
    EXPECT_EQ(Rig.Station.FramesReceived(0xC0), 1);
    EXPECT_EQ(Rig.Station.FramesReceived(0xC1), 67);
    QString mAdd, mDel;
    EXPECT_EQ(Entries(TDevice_KPL27::LoadCardList(file, mAdd, mDel)), cards);
    EXPECT_EQ(mAdd, "00001111");
    EXPECT_EQ(mDel, "00002222");
    EXPECT_EQ(Ui.Tips, QStringList{"Uploading"});
    ASSERT_FALSE(Ui.Steps.empty());
    // Progress counts cards: the first step shows 0 of 1000 and the last 1000 of 1000.
    EXPECT_EQ(Ui.Steps.front().Text, "Reading cards 0 of 1000");
    EXPECT_EQ(Ui.Steps.back().Position, 1000);
    EXPECT_EQ(Ui.Steps.back().Maximum, 1000);
    EXPECT_EQ(Ui.Steps.back().Text, "Reading cards 1000 of 1000");
    EXPECT_TRUE(Ui.Questions.isEmpty());
}

TEST_F(AccessOps, ACancelledOrFailedBackupWritesNoFile)
{
    FillStation(Rig.Station, Sequence(10000000, 1000, 7));
    const QString file = File("backup.acd");
    // Position 300 is reached with frame 19, the 20th frame of 15 cards, so exactly 20 0xC1 frames
    // are expected.
    Ui.CancelAtPosition = 300;  // pressed while frame 19 comes in
    const TOpResult cancelled = BackupCards(file, Ui);
    EXPECT_EQ(cancelled.Status, TOpStatus::Cancelled);
    EXPECT_EQ(cancelled.Message, "Cancelled: nothing was written");
    EXPECT_EQ(Rig.Station.FramesReceived(0xC1), 20) << "the frame under way is finished, no other is asked for";
    EXPECT_FALSE(QFile::exists(file));

    // A frame that never comes back.
    Rig.Station.SetFault(TSimFault::DropAck, 0xC1, 1, INT_MAX);
    TScriptedInteraction again;
    // With the fault set from count 1 to INT_MAX, every 0xC1 goes unanswered, so this backup times
    // out.
    const TOpResult failed = BackupCards(file, again);
    EXPECT_EQ(failed.Status, TOpStatus::TimeOut);
    EXPECT_EQ(failed.Message, "Upload failed,Please try again!");
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(AccessOps, RestoreClearsTheStoreThenWritesThirtyOneCardsAsFifteenFifteenAndOne)
{
    FillStation(Rig.Station, {"55555555/01"});
    // The 31 cards go as batches of 15, 15 and 1. The progress maximum is 4: one step for the
    // clear and one per batch.
    const QStringList cards = Sequence(20000000, 30, 3) + QStringList{"20000099/32"};
    Rig.TakeLog();

    const TOpResult r = RestoreCards(Cards(cards), Ui);

    EXPECT_EQ(r.Status, TOpStatus::Done);
    EXPECT_EQ(r.Message, "Restore access data successed");
    EXPECT_EQ(Rig.Station.FramesReceived(0xC2), 1);
    EXPECT_EQ(C4BatchSizes(Rig), (std::vector<int>{15, 15, 1}));
    // The card held before is gone, removed by the single 0xC2.
    EXPECT_EQ(Rig.Station.Cards(), cards);
    EXPECT_EQ(Ui.Tips, QStringList{"Downloading"});
    ASSERT_FALSE(Ui.Steps.empty());
    EXPECT_EQ(Ui.Steps.back().Position, 4);
    EXPECT_EQ(Ui.Steps.back().Maximum, 4);
    EXPECT_EQ(Ui.Steps.back().Text, "Writing cards 31 of 31");
}

TEST_F(AccessOps, ARefusedBatchStopsTheRestoreWithTheStationsCode)
{
    const QStringList cards = Sequence(20000000, 31, 3);
    // Only the second 0xC4 is refused, so the first batch of 15 stays stored. The station's code
    // 0x30 appears in hex as "Code:30".
    Rig.Station.SetFault(TSimFault::Refuse, 0xC4, 2, 2);
    const TOpResult r = RestoreCards(Cards(cards), Ui);
    EXPECT_EQ(r.Status, TOpStatus::Refused);
    EXPECT_EQ(r.StationCode, 0x30);
    EXPECT_EQ(r.Message, "Download failed,Please try again! Code:30");
    EXPECT_EQ(Rig.Station.FramesReceived(0xC4), 2) << "nothing is sent after the refused batch";
    EXPECT_EQ(Rig.Station.Cards(), cards.mid(0, 15));
}

TEST_F(AccessOps, CancelBeforeTheClearWritesNothingAfterItSaysWhatTheStationHolds)
{
    const QStringList old = {"55555555/01"};
    const QStringList cards = Sequence(30000000, 1000, 4);
    // Position 31 is 1 + 30 batches, so 30 × 15 = 450 cards are held. Position 0 cancels before
    // any clear, which leaves the old card.
    const struct {
        int CancelAt;  // progress position: 0 before the clear, 1 + k after k batches
        QString Message;
        QStringList Held;
        int Clears;
    } cases[] = {
        {0, "Cancelled: nothing was written", old, 0},
        {31, "Cancelled: the station now holds 450 of 1000 cards", cards.mid(0, 450), 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.CancelAt);
        Rig.Station.EditState([](TSimDeviceState &s) {
            // Every slot is reset to 0xFF bytes before each case, so both cases start from the
            // same store.
            std::fill(s.Slots.begin(), s.Slots.end(), QByteArray(6, char(0xFF)));
        });
        FillStation(Rig.Station, old);
        // The 0xC2 count is taken relative to this point, since it accumulates across cases.
        const int clears = Rig.Station.FramesReceived(0xC2);
        TScriptedInteraction ui;
        ui.CancelAtPosition = c.CancelAt;
        const TOpResult r = RestoreCards(Cards(cards), ui);
        EXPECT_EQ(r.Status, TOpStatus::Cancelled);
        EXPECT_EQ(r.Message, c.Message);
        EXPECT_EQ(Rig.Station.FramesReceived(0xC2) - clears, c.Clears);
        EXPECT_EQ(Rig.Station.Cards(), c.Held);
    }
}

TEST_F(AccessOps, ACardThatCannotBeSentStopsBeforeTheStoreIsCleared)
{
    FillStation(Rig.Station, {"55555555/01"});
    // "2000000x" holds a letter, so packing fails. The whole list is checked before any 0xC2 is
    // sent, which leaves the old card in place.
    const TOpResult r = DownloadCards(Cards({"20000000/03", "2000000x/03"}), Ui);
    EXPECT_EQ(r.Status, TOpStatus::CannotPack);
    EXPECT_TRUE(r.Message.contains("2000000x")) << r.Message.toStdString();
    EXPECT_EQ(Rig.Station.FramesReceived(0xC2), 0);
    EXPECT_EQ(Rig.Station.Cards(), QStringList{"55555555/01"});

    // An empty list sends nothing at all.
    EXPECT_EQ(DownloadCards(TCardList(), Ui).Message, "");
    EXPECT_EQ(Rig.Station.FramesReceived(0xC2), 0);
}

TEST_F(AccessOps, ClearAsksAfterTheSupportCheckAndClearsOnlyOnYes)
{
    FillStation(Rig.Station, {"00000001/01"});
    // The first ClearCards gets No and sends nothing; the second gets Yes and clears.
    Ui.Answers = {TAnswer::No, TAnswer::Yes};
    EXPECT_EQ(ClearCards(Ui).Status, TOpStatus::Declined);
    EXPECT_EQ(Rig.Station.FramesReceived(0xC2), 0);
    const TOpResult r = ClearCards(Ui);
    EXPECT_EQ(r.Message, "The acccess data have been removed!");
    EXPECT_TRUE(Rig.Station.Cards().isEmpty());
    EXPECT_EQ(Ui.Questions, (QStringList{"yesno: Will have to clear the access control data, Whether to continue?",
                                         "yesno: Will have to clear the access control data, Whether to continue?"}));

    // Cancel pressed before the question: nothing is asked, nothing cleared.
    FillStation(Rig.Station, {"00000002/02"});
    TScriptedInteraction cancelled;
    cancelled.Cancelled = true;
    cancelled.Answers = {TAnswer::Yes};
    const TOpResult early = ClearCards(cancelled);
    EXPECT_EQ(early.Status, TOpStatus::Cancelled);
    EXPECT_EQ(early.Message, "Cancelled: nothing was written");
    EXPECT_TRUE(cancelled.Questions.isEmpty());
    // This is still the one 0xC2 from the Yes above: the cancelled call sent none.
    EXPECT_EQ(Rig.Station.FramesReceived(0xC2), 1);
    EXPECT_EQ(Rig.Station.Cards(), QStringList{"00000002/02"});

    // A station without access control is not asked anything.
    Rig.Station.EditState([](TSimDeviceState &s) { s.HasAccess = false; });
    TScriptedInteraction ui;
    const TOpResult refused = ClearCards(ui);
    EXPECT_EQ(refused.Status, TOpStatus::NoAccessControl);
    EXPECT_EQ(refused.Message, "This device not support access");
    EXPECT_TRUE(ui.Questions.isEmpty());
}

TEST_F(AccessOps, StatusWithoutAnAnswerIsACommunicationFailure)
{
    // Every 0xC0 goes unanswered, so the status read times out.
    Rig.Station.SetFault(TSimFault::DropAck, 0xC0, 1, INT_MAX);
    TAccessStatus status;
    const TOpResult r = ReadAccessStatus(status);
    EXPECT_EQ(r.Status, TOpStatus::TimeOut);
    EXPECT_EQ(r.Message, "Communication Failure,Please try again!");
}

TEST_F(AccessOps, SingleCardsAndMasterCards)
{
    EXPECT_EQ(AddUserCard("00345678", "12").Message, "This card is added to device");
    EXPECT_EQ(AddUserCard("00345679", "05").Status, TOpStatus::Done);
    EXPECT_EQ(Rig.Station.Cards(), (QStringList{"00345678/12", "00345679/05"}));

    // Deleting stops at the first card the station refuses.
    Rig.Station.SetFault(TSimFault::Refuse, 0xC3, 2, 2);
    int deleted = -1;
    // Only the second 0xC3 is refused: 00345679 is deleted first, deleted counts 1, and 00345678
    // stays.
    const TOpResult del = DeleteUserCards({"00345679", "00345678"}, deleted, Ui);
    EXPECT_EQ(del.Message, "Download failed,Please try again! Code:30");
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(Rig.Station.Cards(), QStringList{"00345678/12"});

    // 0xC5 goes, 0xC6 is refused: the card for adding stays set.
    Rig.Station.ClearFaults();
    Rig.Station.SetFault(TSimFault::Refuse, 0xC6);
    const TOpResult masters = SetMasterCards("00001111", "00002222");
    EXPECT_EQ(masters.Status, TOpStatus::Refused);
    EXPECT_EQ(Rig.Station.State().MCardAdd, SimCardBytes("00001111"));
    Rig.Station.ClearFaults();
    // With the faults cleared, both commands go through and the card for deleting is stored as
    // well.
    EXPECT_EQ(SetMasterCards("00001111", "00002222").Message, "Successed set this manange card");
    EXPECT_EQ(Rig.Station.State().MCardDel, SimCardBytes("00002222"));
}

TEST_F(AccessOps, ThePollTakesTheCardAtTheReaderAndResetsIt)
{
    TReaderPoll poll;
    // With no card at the reader, the poll succeeds and leaves CardNo empty.
    EXPECT_TRUE(PollCardReader(poll).Ok());
    EXPECT_TRUE(poll.CardNo.isEmpty());
    Rig.Station.PresentCard("00000111");
    // A card presented at the reader is returned by the next poll.
    EXPECT_TRUE(PollCardReader(poll).Ok());
    EXPECT_EQ(poll.CardNo, "00000111");
    // Taking the card is followed by one 0xC9 reset, which the station confirmed.
    EXPECT_TRUE(poll.ResetConfirmed);
    EXPECT_EQ(Rig.Station.FramesReceived(0xC9), 1);

    Rig.Station.SetFault(TSimFault::Refuse, 0xC9);
    // A refused 0xC9 reset reports a communication error.
    EXPECT_EQ(ResetCardScanOp().Message, "Communication error!");
}
