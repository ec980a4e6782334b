// SPDX-License-Identifier: GPL-3.0-or-later
// The Access Control page's File Operation sub-page: the offline card
// table and its rules, the card list file commands, the quick input and the
// batch input.

#include "AccessControlPage.h"

#include "BatchCardInputFormUnit.h"
#include "KPL27ConfigFrameUnit.h"
#include "OperationRunner.h"
#include "operations/AccessOps.h"
#include "data/CsvFile.h"
#include "data/ShareDataUnit.h"
#include "ui/UtilityUnit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>

namespace kpl27 {

// Append From File and Save As take a spreadsheet's CSV beside card list files.
static const QString CardListOrCsvFilter = QStringLiteral("Access Card File|*.acd|Spreadsheet CSV File|*.csv|All File|*.*");

// ---------------------------------------------------------------------------
// The offline card list: table rules

void TAccessControlPage::ShowCardCount()
{
    // A closed table counts as 0 cards rather than being asked for its record count.
    Label_CardCount->setText(QString::number(Query_Access->Active() ? Query_Access->RecordCount() : 0));
}

void TAccessControlPage::Query_AccessAfterOpen()
{
    ShowCardCount();
}

void TAccessControlPage::Query_AccessBeforeInsert()
{
    // The insert is refused once the table holds MaxListCards rows; ShowErrorAndAbort shows the
    // message and abandons the handler that started the insert.
    if (Query_Access->RecordCount() >= MaxListCards)
        ShowErrorAndAbort(Msg(TMsg::CardCountLess1000));
}

void TAccessControlPage::Query_AccessNewRecord()
{
    // Each new row starts with user code "00"; InsertCardRow then overwrites it with the code it
    // was given.
    Query_Access->FieldByName(FldUserCode).SetAsString(QStringLiteral("00"));
}

void TAccessControlPage::Query_AccessAfterEdit()
{
    // The card number as it stood when editing began, so that BeforePost can tell an unchanged
    // number from a changed one.
    FSaveCardNo = Query_Access->FieldByName(FldCardNo).AsString();
}

void TAccessControlPage::Query_AccessCardNoChange(TField &field)
{
    if (field.FieldName() != FldCardNo)
        return;
    const QString text = field.AsString();
    // A number longer than 8 characters keeps only its last 8: "123456789" becomes "23456789".
    if (text.size() > 8)
        field.SetAsString(text.right(8));
}

void TAccessControlPage::Query_AccessBeforePost()
{
    // While a loader fills the table, the duplicate and format checks are skipped; ReadCardFile,
    // AppendCards and the batch input do their own checking before they insert.
    if (FLoadingAccess)
        return;
    const QString cardNo = Query_Access->FieldByName(FldCardNo).AsString();
    // An edit that keeps the number skips the duplicate search, which would find the row itself;
    // only the number's format is checked.
    if (Query_Access->State() == TDataSetState::Edit && cardNo == FSaveCardNo) {
        if (!ValidateQuickCardNo(cardNo))
            throw EAbort();
        return;
    }
    // A new or changed number already in the table is refused, and the card number cell is
    // selected again so it can be corrected.
    if (Query_Access->UnderFindRecord(FldCardNo, cardNo, QString(), QString())) {
        ShowError(Msg(TMsg::CardNoExists));
        FocusCardNoColumn();
        throw EAbort();
    }
    if (!ValidateQuickCardNo(cardNo))
        throw EAbort();
}

void TAccessControlPage::Query_AccessAfterPost()
{
    // During a load the loader itself updates the count and the change flag.
    if (FLoadingAccess)
        return;
    ShowCardCount();
    FAccessFileChange = true;
}

void TAccessControlPage::Query_AccessAfterDelete()
{
    // Each delete, including every row that Btn_ClearFileCardClick removes, marks the list as
    // changed.
    if (FLoadingAccess)
        return;
    FAccessFileChange = true;
    ShowCardCount();
}

void TAccessControlPage::FocusCardNoColumn()
{
    Grid_Access->setFocus();
    const int row = Query_Access->CurrentRow();
    // With no current row inside the model, only the focus moves.
    if (row < 0 || row >= Query_AccessModel->rowCount())
        return;
    // Quietly: a changed current row would submit the refused row again.
    const QModelIndex cell = Query_AccessModel->index(row, colCardNo);
    {
        const QSignalBlocker quiet(Grid_Access->selectionModel());
        Grid_Access->selectionModel()->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    Grid_Access->scrollTo(cell);
    Grid_Access->viewport()->update();
}

bool TAccessControlPage::ValidateQuickCardNo(const QString &cardNo)
{
    // An empty number is reported and returns false.
    if (cardNo.isEmpty()) {
        ShowError(Msg(TMsg::InputCardNo));
        return false;
    }
    const TDevice_KPL27 &d = FFrame->Device();
    // A number equal to either master card abandons the whole handler, unlike the other faults,
    // which only return false.
    if (cardNo == d.MCard_Add() || cardNo == d.MCard_Del())
        ShowErrorAndAbort(Msg(TMsg::UserCardIsMasterCard));
    // CardNoFault returns an empty string when the number is acceptable, and otherwise the message
    // to show.
    const QString fault = CardNoFault(cardNo, false);
    if (!fault.isEmpty()) {
        ShowError(fault);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// The offline card list: file commands

void TAccessControlPage::SetCurrentFile(const QString &fileName)
{
    FCurrAccessFile = fileName;
    // A list with no file name is shown as UnNamed.
    Label_CurrentAccessFile->setText(fileName.isEmpty() ? Msg(TMsg::UnNamed) : fileName);
}

void TAccessControlPage::NewAccessList()
{
    // Closing and recreating the dataset leaves an empty table; the change flag is not touched
    // here, so callers clear it themselves.
    Query_Access->Close();
    Query_Access->CreateDataSet();
    SetCurrentFile(QString());
}

bool TAccessControlPage::QuerySaveAccessFile()
{
    if (!FAccessFileChange)
        return true;
    switch (AskYesNoCancel(Msg(TMsg::AccessChangedSave))) {
    case TAnswer::Yes:
        // Yes returns the save's own result, which is false when its save dialog is cancelled, so
        // the asking command is abandoned as well.
        return Btn_SaveAccessFileClick();
    case TAnswer::No:
        return true;
    case TAnswer::Cancel:
        break;
    }
    return false;
}

std::unique_ptr<TCardList> TAccessControlPage::GetGridCardList()
{
    auto list = std::make_unique<TCardList>();
    // Any pending edit is ended before rows are read, so a row still being typed is not read
    // half-finished.
    Query_Access->CheckBrowseMode();
    const TControlsOff off(*Query_Access, [this] {
        if (!Query_Access->IsEmpty())
            Query_Access->First();
    });
    // Rows are visited by index with MoveTo, and each card is keyed by its card number.
    for (int row = 0; row < Query_Access->RecordCount(); ++row) {
        Query_Access->MoveTo(row);
        auto item = std::make_unique<TCardItem>();
        item->CardNo = Query_Access->FieldByName(FldCardNo).AsString();
        item->UserCode = Query_Access->FieldByName(FldUserCode).AsString();
        const QString key = item->CardNo;
        list->AddObject(key, std::move(item));
    }
    return list;
}

void TAccessControlPage::SaveAccessFile(const QString &fileName)
{
    const auto list = GetGridCardList();
    try {
        // The master card fields are written empty; a file error is reported and abandons the
        // command, so callers never reach their line that clears the change flag.
        TDevice_KPL27::SaveCardList(*list, QString(), QString(), fileName);
    } catch (const EFileError &e) {
        ShowErrorAndAbort(e.Message());
    }
}

void TAccessControlPage::Btn_NewAccessFileClick()
{
    if (!QuerySaveAccessFile())
        return;
    NewAccessList();
    // NewAccessList leaves the flag as it was, and an empty, unnamed list has nothing to save.
    FAccessFileChange = false;
}

void TAccessControlPage::InsertCardRow(const QString &cardNo, const QString &userCode)
{
    // If any step fails, for example BeforePost refusing the number, the unposted row is cancelled
    // before the exception goes on, so the table is not left in insert state.
    Query_Access->Insert();
    try {
        // The number is cut to its tail before it is stored.
        Query_Access->FieldByName(FldCardNo).SetAsString(CardNoTail(cardNo));
        Query_Access->FieldByName(FldUserCode).SetAsString(userCode);
        Query_Access->Post();
    } catch (...) {
        Query_Access->Cancel();
        throw;
    }
}

void TAccessControlPage::Btn_OpenAccessFileClick()
{
    if (!QuerySaveAccessFile())
        return;
    const QString fileName = PromptOpenFileName(OpenAccessDialog());
    if (fileName.isEmpty())
        return;
    // The file is read and checked whole before the table changes.
    QString cardAdd, cardDel;
    const TCardList list = ReadCardFile(fileName, cardAdd, cardDel);
    // The flag makes BeforePost and AfterPost skip their work; TLoaded clears it and updates the
    // count on every exit, including an exception thrown from the loop.
    FLoadingAccess = true;
    struct TLoaded {
        TAccessControlPage *p;
        ~TLoaded()
        {
            p->FLoadingAccess = false;
            p->ShowCardCount();
        }
    } loaded{this};
    NewAccessList();
    {
        const TControlsOff off(*Query_Access);
        for (int i = 0; i < list.Count(); ++i) {
            const TCardItem *item = list.Objects(i);
            // An entry without an item object takes its string as the card number and gets an
            // empty user code.
            InsertCardRow(item ? item->CardNo : list.Strings(i), item ? item->UserCode : QString());
        }
    }
    // The table now matches the file it came from, so nothing is unsaved.
    FAccessFileChange = false;
    SetCurrentFile(fileName);
}

bool TAccessControlPage::Btn_SaveAccessFileClick()
{
    // A list without a file is asked for a name first.
    if (FCurrAccessFile.isEmpty()) {
        const QString fileName = PromptSaveFileName(SaveAccessDialog());
        // A cancelled dialog saves nothing, so the changes stay marked.
        if (fileName.isEmpty())
            return false;
        SaveAccessFile(fileName);
        SetCurrentFile(fileName);
    } else {
        SaveAccessFile(FCurrAccessFile);
    }
    // This is reached only when the save did not throw.
    FAccessFileChange = false;
    return true;
}

void TAccessControlPage::Btn_SaveAsAccessFileClick()
{
    TFileDialogSpec dialog = SaveAccessDialog();
    dialog.Filter = CardListOrCsvFilter;
    // The filter chosen decides the kind, unless the name ends in another
    // kind's extension.
    int filter = 0;
    const QString fileName = PromptSaveFileName(dialog, &filter);
    if (fileName.isEmpty())
        return;
    // Filter 1 is the second entry of CardListOrCsvFilter, the CSV one; that export changes
    // neither the current file nor the change flag.
    if (filter == 1) {
        // An export for a spreadsheet: the list stays with its own file.
        Query_Access->CheckBrowseMode();
        WriteCardsCsv(fileName, SiteCardsOf(*GetGridCardList()));
        return;
    }
    SaveAccessFile(fileName);
    SetCurrentFile(fileName);
    FAccessFileChange = false;
}

int TAccessControlPage::AppendCards(const TCardList &list)
{
    int added = 0;
    Query_Access->CheckBrowseMode();
    const TControlsOff off(*Query_Access, [this, &added] {
        // Rows added before a card the table refused are in no file either.
        if (added > 0)
            FAccessFileChange = true;
    });
    for (int i = 0; i < list.Count(); ++i) {
        // Once the table holds MaxListCards rows the rest are skipped without a message; the count
        // returned covers only the cards actually inserted.
        if (Query_Access->RecordCount() >= MaxListCards)
            break;
        const TCardItem *item = list.Objects(i);
        const QString cardNo = CardNoTail(item ? item->CardNo : list.Strings(i));
        // Numbers already present are skipped, so importing the same file twice adds 0 the second
        // time.
        if (Query_Access->UnderFindRecord(FldCardNo, cardNo, QString(), QString()))
            continue;
        InsertCardRow(cardNo, item ? item->UserCode : QString());
        ++added;
    }
    return added;
}

void TAccessControlPage::Btn_ImportfromFileClick()
{
    TFileDialogSpec dialog = OpenAccessDialog();
    dialog.Filter = CardListOrCsvFilter;
    const QString fileName = PromptOpenFileName(dialog);
    if (fileName.isEmpty())
        return;
    // A card list file, or a spreadsheet's CSV ("Card No.", "User Code"),
    // read and checked whole before the table changes.
    QString cardAdd, cardDel;
    // The file name alone decides whether it is read as CSV or as a card list file.
    const TCardList list = IsCsvFileName(fileName) ? CardListOf(ReadCardsCsv(fileName))
                                                   : ReadCardFile(fileName, cardAdd, cardDel);
    int added = 0;
    {
        FLoadingAccess = true;
        struct TLoaded {
            TAccessControlPage *p;
            ~TLoaded() { p->FLoadingAccess = false; }
        } loaded{this};
        added = AppendCards(list);
        ShowCardCount();
    }
    // Appended cards are in no file of this list yet.
    if (added > 0)
        FAccessFileChange = true;
    // The "%d" in the message is replaced with the number of cards appended, such as 0 when every
    // card was already there.
    ShowInfo(QString(Msg(TMsg::ImportCompleted)).replace(QLatin1String("%d"), QString::number(added)));
}

void TAccessControlPage::Btn_ImportfromdeviceClick()
{
    CheckDeviceLinked();
    TStoreCards store;
    // A failed or cancelled read adds nothing and shows no import message.
    if (!RunAndReport(FFrame, [&store](TInteraction &ui) { return ReadStoreCards(ui, store); }).Ok())
        return;  // cancelled: nothing was read, nothing is added
    int added = 0;
    {
        FLoadingAccess = true;
        struct TLoaded {
            TAccessControlPage *p;
            ~TLoaded()
            {
                p->FLoadingAccess = false;
                p->ShowCardCount();
            }
        } loaded{this};
        added = AppendCards(store.Cards);
    }
    if (added > 0)
        FAccessFileChange = true;
    ShowInfo(QString(Msg(TMsg::ImportCompleted)).replace(QLatin1String("%d"), QString::number(added)));
}

void TAccessControlPage::Btn_DownloadFileClick()
{
    // Any pending grid edit is ended first, so the row being typed is included; with no link the
    // command does nothing.
    Query_Access->CheckBrowseMode();
    if (!FFrame->DeviceLinked())
        return;
    const auto list = GetGridCardList();
    // An empty table sends nothing to the station.
    if (list->IsEmpty())
        return;
    // No question first: the station's cards are replaced by the table's.
    RunAndReport(FFrame, [&list](TInteraction &ui) { return DownloadCards(*list, ui); });
}

void TAccessControlPage::Btn_ClearFileCardClick()
{
    // A new row still being typed is given up only when the answer is Yes.
    if (Query_Access->IsEmpty() || !AskYesNo(Msg(TMsg::ClearCardListAsk)))
        return;
    // The unposted row is dropped before the loop, then the first row is deleted again and again
    // until the table is empty.
    Query_Access->Cancel();
    const TControlsOff off(*Query_Access);
    while (!Query_Access->IsEmpty()) {
        Query_Access->First();
        Query_Access->Delete();
    }
}

void TAccessControlPage::Btn_AccessFileAddClick()
{
    Query_Access->Insert();
    FocusCardNoColumn();
    const QModelIndex cell = Query_AccessModel->index(Query_Access->CurrentRow(), colCardNo);
    if (cell.isValid())
        Grid_Access->edit(cell);
}

void TAccessControlPage::Btn_AccessFileDeleteClick()
{
    // A row that is still being inserted is withdrawn without asking.
    if (Query_Access->State() == TDataSetState::Insert) {
        Query_Access->Cancel();
        return;
    }
    if (Query_Access->IsEmpty() || !AskYesNo(Msg(TMsg::DeleteCardAsk)))
        return;
    Query_Access->Delete();
}

// ---------------------------------------------------------------------------
// Quick input and the scanner

void TAccessControlPage::QuickCardNoEnter()
{
    // The text is trimmed and cut to its tail; empty input is ignored without a message.
    const QString cardNo = CardNoTail(Edit_QuickCardNo->text().trimmed());
    if (cardNo.isEmpty() || !ValidateQuickCardNo(cardNo))
        return;
    // For a duplicate, the text stays in the field so it can be corrected.
    if (Query_Access->UnderFindRecord(FldCardNo, cardNo, QString(), QString())) {
        ShowError(Msg(TMsg::CardNoExists));
    } else {
        Query_Access->CheckBrowseMode();
        InsertCardRow(cardNo, ChosenUserCode(CB_QuickUserCode));
        Edit_QuickCardNo->clear();
    }
    Edit_QuickCardNo->setFocus();
}

void TAccessControlPage::Chk_ScanFromDeviceClick()
{
    // Without a link, the box is simply unchecked again.
    if (!FFrame->DeviceLinked()) {
        Chk_ScanFromDevice->setChecked(false);
        return;
    }
    if (Chk_ScanFromDevice->isChecked()) {
        // Scanning starts only after the reader confirms its reset; otherwise the box is
        // unchecked.
        if (ResetCardScan())
            ScanTimer->start();
        else
            Chk_ScanFromDevice->setChecked(false);
    } else {
        ScanTimer->stop();
    }
}

void TAccessControlPage::ScanTimerTimer()
{
    // Ticks that arrive while the File Operation sub-page is not shown do nothing.
    if (!FFrame->DeviceLinked() || !FileSubPageShown())
        return;
    CardScanTick(
        ScanTimer,
        [this](const QString &cardNo) {
            // A scanned card takes the same path as a typed one, with the same checks and the user
            // code chosen in the quick list.
            Edit_QuickCardNo->setText(cardNo);
            QuickCardNoEnter();
        },
        [this] { return Chk_ScanFromDevice->isChecked(); });
}

// ---------------------------------------------------------------------------
// Batch input

void TAccessControlPage::Button1Click()
{
    TBatchCardInputForm form(FFrame);
    form.MastData = Query_Access;
    if (form.exec() != QDialog::Accepted)
        return;
    // toLongLong gives 0 for text that is not a number.
    const qint64 start = form.Edit_CardNo->text().trimmed().toLongLong();
    const int count = form.Edit_CardCount->value();
    Query_Access->CheckBrowseMode();
    FLoadingAccess = true;
    // The callback given to TControlsOff clears FLoadingAccess again.
    const TControlsOff off(*Query_Access, [this] { FLoadingAccess = false; });
    int added = 0;
    for (int k = 0; k < count; ++k) {
        // Numbers are consecutive: a start of 100 and a count of 3 give 100, 101 and 102.
        const qint64 number = start + k;
        // 16777215 and above are no card numbers to the station.
        if (number >= CardNoLimit || Query_Access->RecordCount() >= MaxListCards)
            break;
        // Each number is zero-padded to 8 digits, so 100 becomes "00000100".
        const QString cardNo = QStringLiteral("%1").arg(number, 8, 10, QLatin1Char('0'));
        if (Query_Access->UnderFindRecord(FldCardNo, cardNo, QString(), QString()))
            continue;
        // Every batch card gets user code "05".
        InsertCardRow(cardNo, QStringLiteral("05"));
        ++added;
    }
    ShowCardCount();
    // The run is in no file yet.
    if (added > 0)
        FAccessFileChange = true;
}

}  // namespace kpl27
