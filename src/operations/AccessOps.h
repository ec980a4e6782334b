// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The station's access-control store, as the installer works on it: the
// status (0xC0), reading the cards frame by frame (0xC1), backing them up to
// a card list file, restoring or downloading a list (0xC2 clears the store,
// then 0xC4 writes it in batches of 15), adding (0xC7) and deleting (0xC3)
// single cards, the master cards (0xC5, 0xC6) and the card reader (0xC8,
// 0xC9).
//
// Every operation runs the commands one at a time in the order the station
// expects, looks at a cancel only between two commands, and returns its
// outcome with the text the installer reads; it never shows anything itself.

#include "data/DeviceDataUnit.h"
#include "operations/Interaction.h"
#include "operations/OperationResult.h"
#include "operations/StationOps.h"

#include <QStringList>

namespace kpl27 {

// The station's cards in the order its frames deliver them, with the two
// master cards it reported.
struct TStoreCards {
    TCardList Cards;
    QString MCard_Add, MCard_Del;
};

// One poll of the card reader.
struct TReaderPoll {
    QString CardNo;              // the card at the reader; empty when none (or no answer)
    bool ResetConfirmed = true;  // after a card: the station confirmed forgetting it
};

// Texts of a cancelled operation.
QString CancelledNothingWritten();                   // "Cancelled: nothing was written"
QString CancelledNothingRead();                      // "Cancelled: nothing was read"
QString CancelledStationHolds(int held, int total);  // "Cancelled: the station now holds 450 of 1000 cards"

// 0xC0, then "This device not support access" when the station has none.
TOpResult CheckAccessSupportOp(TAccessStatus *status = nullptr);

// 0xC0, then frames 0 to 66 of 0xC1 until CardCount cards came. Progress
// counts cards ("Reading cards 300 of 1000"); a cancel between two frames
// ends with nothing read.
TOpResult ReadDeviceCardsOp(TInteraction &ui, TStoreCards &out);
// View Card, Delete Card, Append From Device: the support check, then the
// cards as ReadDeviceCardsOp reads them.
TOpResult ReadStoreCards(TInteraction &ui, TStoreCards &out);
// Backup to File (after the support check and the file dialog): the cards
// and master cards into fileName. A failed or cancelled read writes no file.
TOpResult BackupCards(const QString &fileName, TInteraction &ui);

// Restore From File (after the support check and the preview): clears the
// store and writes the list in 0xC4 batches of 15. Every batch is packed
// before the clear, so a card number or user code that cannot be sent stops
// the restore with the store untouched (CannotPack). A
// cancel before the clear writes nothing; after it, the result says how
// many cards the station now holds. A list without a card would leave the
// station with none: that is asked first (RestoreNoCardsAsk), No declines.
// progress, when given, counts the clear and the batches sent and the cards
// confirmed, however the restore ends.
TOpResult RestoreCards(const TCardList &list, TInteraction &ui, TWriteProgress *progress = nullptr);
// "The file holds no card: the station will be left with no cards. Continue?"
QString RestoreNoCardsAsk();
// Download To Device: as RestoreCards, without a support check, ending in
// "Download success!". An empty list sends nothing.
TOpResult DownloadCards(const TCardList &list, TInteraction &ui);
// Clear Card: the support check, the question "Will have to clear the access
// control data, Whether to continue?" and on Yes 0xC2. A cancel before the
// question ends it there, asking nothing and clearing nothing.
TOpResult ClearCards(TInteraction &ui);

// Add Card: one card (0xC7), "This card is added to device".
TOpResult AddUserCard(const QString &cardNo, const QString &userCode);
// Deletes the cards in the given order, one 0xC3 each, up to the first that
// the station does not confirm; deleted counts those that went. A cancel
// between two cards stops it ("Cancelled: 3 of 10 cards deleted").
TOpResult DeleteUserCards(const QStringList &cardNos, int &deleted, TInteraction &ui, TWriteProgress *progress = nullptr);
// Setup Master Card: 0xC5 then 0xC6, "Successed set this manange card".
// With ui, a cancel between the two stops it; progress counts the two frames.
TOpResult SetMasterCards(const QString &cardAdd, const QString &cardDel, TInteraction *ui = nullptr,
                         TWriteProgress *progress = nullptr);

// 0xC9: the reader forgets its last card. Fails with "Communication error!".
TOpResult ResetCardScanOp();
// 0xC8 (500 ms); with a card at the reader, 0xC9 at once. A poll without an
// answer is no failure: the next one asks again.
TOpResult PollCardReader(TReaderPoll &poll);

}  // namespace kpl27
