// SPDX-License-Identifier: GPL-3.0-or-later
// The NameList page's text file (export and import) and its sorting.

#include "NameListPage.h"
#include "KPL27ConfigFrameUnit.h"
#include "NameListGridModel.h"

#include "OperationRunner.h"
#include "data/Conversions.h"
#include "data/CsvFile.h"
#include "data/NameListText.h"
#include "ui/UtilityUnit.h"

#include <QCollator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTableView>

#include <algorithm>
#include <vector>

namespace kpl27 {


void TNameListPage::WriteNameListText(const QString &fileName)
{
    // QSaveFile replaces the target only on commit, so a failed or aborted write leaves any
    // existing file as it was.
    QSaveFile file(fileName);
    Query_NameList->CheckBrowseMode();
    if (!file.open(QIODevice::WriteOnly))
        ShowErrorAndAbort(file.errorString());
    {
        TInternalEdit internal(this);
        TMyADODataset &q = *Query_NameList;
        for (q.First(); !q.Eof(); q.Next()) {
            // Writes one CRLF-ended line per row in table order: room number and name joined by a
            // space, converted with UnicodeToAnsi.
            const QString line = q.FieldByName(fRoomNo).AsString() + QLatin1Char(' ') + q.FieldByName(fName).AsString();
            file.write(UnicodeToAnsi(line) + "\r\n");
        }
        q.First();
    }
    if (!file.commit())
        ShowErrorAndAbort(file.errorString());
}

void TNameListPage::ReadNameListText(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        ShowErrorAndAbort(file.errorString());
    // Line i fills the flat with user code i+1. Lines past the last flat find no row and are
    // dropped, and flats the file does not reach keep their names.
    const QList<TNameListLine> lines = ParseNameListText(file.readAll());
    std::vector<TSiteNameRow> rows;
    for (int i = 0; i < lines.size(); ++i)
        rows.push_back({i + 1, lines.at(i).RoomNo, lines.at(i).Name});
    FillNameRows(rows);
}

void TNameListPage::WriteNameListCsvFile(const QString &fileName)
{
    Query_NameList->CheckBrowseMode();
    std::vector<TSiteNameRow> rows;
    for (const TNameRow &r : NameRows())
        rows.push_back({r.Address, r.RoomNo, r.Name});
    WriteNameListCsv(fileName, rows);
}

void TNameListPage::ReadNameListCsvFile(const QString &fileName)
{
    // Read and checked whole before a question or a row changes.
    TNameListCsvNotes notes;
    std::vector<TSiteNameRow> rows = ReadNameListCsv(fileName, &notes);
    // Characters the station cannot show come in only when the installer
    // says so, and then as the "?" the station shows for them.
    if (!notes.Uncarried.isEmpty()
        && !AskYesNo(QStringLiteral("These room numbers or names hold characters the door station cannot show:\n\n%1\n\n"
                                    "Import them anyway, with \"?\" in their place?")
                         .arg(notes.Uncarried.join(QLatin1Char('\n')))))
        return;
    // The file's list replaces the page's, so unsaved changes are asked about.
    if (!FFrame->QuerySaveDevice())
        return;
    // Compared with the names as they stand before anything is replaced.
    const QStringList shortened = ShortenedRoomNos(rows, NameRows());
    // Every flat the file leaves out is emptied.
    std::vector<TSiteNameRow> all;
    // One slot per user code, indexed by code - 1, so each row's code must lie in 1..MaxUserCode.
    // A later row with the same code overwrites an earlier one.
    for (int a = 1; a <= MaxUserCode; ++a)
        all.push_back({a, {}, {}});
    for (const TSiteNameRow &r : rows)
        all[size_t(r.UserCode - 1)] = {r.UserCode, ReplaceUncarried(r.RoomNo), ReplaceUncarried(r.Name)};
    FillNameRows(all);
    // The count is the file's rows, not the flats that were emptied.
    QString done = QStringLiteral("%1 rows taken from %2; the other flats have no room number or name now.")
                       .arg(rows.size())
                       .arg(QFileInfo(fileName).fileName());
    if (!shortened.isEmpty())
        done += QStringLiteral("\n\nCheck these room numbers:\n%1").arg(shortened.join(QLatin1Char('\n')));
    ShowInfo(done);
}

void TNameListPage::FillNameRows(const std::vector<TSiteNameRow> &rows)
{
    Query_NameList->CheckBrowseMode();
    // The row check stays silent for these writes, and the cursor returns to the first row even
    // when a write fails. User codes with no row are skipped.
    TInternalEdit internal(this);
    struct TBackToFirst {
        TMyADODataset &q;
        ~TBackToFirst()
        {
            Quietly([this] { q.First(); });
        }
    } backToFirst{*Query_NameList};
    for (const TSiteNameRow &row : rows) {
        if (!LocateAddress(row.UserCode))
            continue;
        Query_NameList->Edit();
        SetNames(row.RoomNo, row.Name);
        Query_NameList->Post();
    }
}

void TNameListPage::SortNameList(const QString &keyField)
{
    TMyADODataset &q = *Query_NameList;
    q.CheckBrowseMode();
    TInternalEdit internal(this);
    const TControlsOff off(q, [&q] { Quietly([&q] { q.First(); }); });

    struct TMark {
        int Row;
        QString Key;
    };
    std::vector<TMark> keyed;
    std::vector<int> order;
    // Rows with an empty key stay out of the sort and follow the sorted ones in table order.
    // stable_sort keeps table order among keys that compare equal case-insensitively. For example,
    // keys "b", "", "A" on rows 0, 1, 2 give the order 2, 0, 1.
    for (int r = 0; r < q.RecordCount(); ++r) {
        q.MoveTo(r);
        const QString key = q.FieldByName(keyField).AsString();
        if (!key.isEmpty())
            keyed.push_back({r, key});
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [&](const TMark &a, const TMark &b) { return collator.compare(a.Key, b.Key) < 0; });
    for (const TMark &m : keyed)
        order.push_back(m.Row);
    for (int r = 0; r < q.RecordCount(); ++r) {
        q.MoveTo(r);
        if (q.FieldByName(keyField).AsString().isEmpty())
            order.push_back(r);
    }
    // All pairs are read before any row is written, since writing row by row would overwrite
    // values still to be read.
    std::vector<std::pair<QString, QString>> pairs;
    for (const int r : order) {
        q.MoveTo(r);
        pairs.emplace_back(q.FieldByName(fRoomNo).AsString(), q.FieldByName(fName).AsString());
    }
    // Only room number and name move. Address, FDDip and the button fields stay with their row, so
    // each button keeps its flat address.
    for (int r = 0; r < q.RecordCount() && r < int(pairs.size()); ++r) {
        q.MoveTo(r);
        q.Edit();
        SetNames(pairs[size_t(r)].first, pairs[size_t(r)].second);
        q.Post();
    }
}

void TNameListPage::Btn_ExportNameListClick()
{
    TFileDialogSpec dialog;
    dialog.Title = QStringLiteral("Export Name List");
    dialog.Filter = QStringLiteral("TXT File|*.TXT|Spreadsheet CSV File|*.csv");
    dialog.DefaultExt = QStringLiteral("TXT");
    // The filter chosen decides the kind, unless the name ends in the
    // other kind's extension.
    int filter = 0;
    const QString fileName = PromptSaveFileName(dialog, &filter);
    if (fileName.isEmpty())
        return;
    // Filter index 1 is the CSV entry; any other index writes text.
    if (filter == 1)
        WriteNameListCsvFile(fileName);
    else
        WriteNameListText(fileName);
}

void TNameListPage::Btn_ImportNameListClick()
{
    TFileDialogSpec dialog;
    dialog.Title = QStringLiteral("Import Name List");
    dialog.Filter = QStringLiteral("Text File|*.TXT|Spreadsheet CSV File|*.csv|All File(*.*)|*.*");
    dialog.DefaultExt = QStringLiteral("TXT");
    dialog.MustExist = true;
    const QString fileName = PromptOpenFileName(dialog);
    if (fileName.isEmpty())
        return;
    // The file name alone picks the reader, whatever filter was shown.
    if (IsCsvFileName(fileName))
        ReadNameListCsvFile(fileName);
    else
        ReadNameListText(fileName);
    Grid_NameList->selectRow(0);
}

void TNameListPage::Btn_SortByRoomNoClick()
{
    SortNameList(fRoomNo);
    Grid_NameList->selectRow(0);
}

void TNameListPage::Btn_SortByNameClick()
{
    SortNameList(fName);
    Grid_NameList->selectRow(0);
}

}  // namespace kpl27
