// SPDX-License-Identifier: GPL-3.0-or-later
#include "CsvFile.h"

#include "XmlUtil.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>

namespace kpl27 {

namespace {

// Reads and writes card lists and name lists kept as CSV. ReadTable loads a bounded file, and
// ParseCsv splits it into a header record and data rows, each remembering the line it starts on.
// The readers find their columns by normalized header names, normalize each field, and pass all
// rows to a checker, so every fault in a file comes back in one ESiteFileError. The writers go the
// other way through CsvText, guarding formula-like cells and quoting where needed.
constexpr qint64 MaxCsvFileSize = 4 * 1024 * 1024;

// Reading stops at the first structural fault, which is thrown as an ESiteFileError with the
// single message "file:line: reason".
[[noreturn]] void Refuse(const QString &fileName, int line, const QString &reason)
{
    throw ESiteFileError(fileName, {QStringLiteral("%1:%2: %3").arg(fileName).arg(line).arg(reason)});
}

// A column name as a key: lower case, letters and digits only.
QString Key(const QString &name)
{
    // For example "Card No." gives "cardno" and "User_Code" gives "usercode", so spacing,
    // punctuation and case in a header do not matter.
    QString k;
    for (const QChar c : name)
        if (c.isLetterOrNumber())
            k += c.toLower();
    return k;
}

// The columns of the header line by their keys; -1 where missing.
std::vector<int> Columns(const TCsvTable &t, const std::vector<QStringList> &wanted)
{
    std::vector<int> at(wanted.size(), -1);
    // Each wanted column takes the first header field whose key is in its list; a later duplicate
    // header is ignored.
    for (int c = 0; c < t.Header.Fields.size(); ++c) {
        const QString k = Key(t.Header.Fields[c]);
        for (size_t w = 0; w < wanted.size(); ++w)
            if (at[w] < 0 && wanted[w].contains(k))
                at[w] = c;
    }
    return at;
}

TCsvTable ReadTable(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EFileError(QStringLiteral("%1: %2").arg(fileName, f.errorString()));
    if (f.size() > MaxCsvFileSize)
        throw EFileError(QStringLiteral("%1: larger than a card list or name list can be").arg(fileName));
    return ParseCsv(f.readAll(), fileName);
}

// A spreadsheet takes a cell that begins with one of these for a formula;
// "'" is the mark that keeps it text.
bool FormulaLead(const QString &text)
{
    static const QString leads = QStringLiteral("=+-@'");
    return !text.isEmpty() && leads.contains(text.front());
}

// A field as written: a "'" before a formula's first character (and before
// a "'" of its own, so that reading takes exactly one away).
QString Guarded(const QString &field)
{
    // For example "=1+2" is written as "'=1+2" and "'x" as "''x", while "abc" stays unchanged.
    return FormulaLead(field) ? u'\'' + field : field;
}

// A field as read: the "'" of Guarded taken away.
QString Unguarded(const QString &field)
{
    // For example "''x" reads back as "'x" and "'=1" as "=1"; a "'" before an ordinary character,
    // as in "'abc", is kept, since Guarded never adds one there.
    return field.startsWith(u'\'') && FormulaLead(field.mid(1)) ? field.mid(1) : field;
}

QString Field(const TCsvRecord &r, int column)
{
    // A missing column (-1) or a row shorter than the header gives empty text; the field is
    // trimmed before the guard is removed.
    return column < 0 ? QString() : Unguarded(r.Fields.value(column).trimmed());
}

QString Quoted(const QString &field, QChar separator)
{
    // Only fields that hold the separator, a quote or a line break are quoted, each inner quote
    // doubled: with ';' as separator, a;"b" becomes "a;""b"".
    if (!field.contains(separator) && !field.contains(u'"') && !field.contains(u'\n') && !field.contains(u'\r'))
        return field;
    return u'"' + QString(field).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
}

QString WithoutLeadingZeros(QString digits)
{
    while (digits.startsWith(u'0'))
        digits.remove(0, 1);
    return digits;
}

}  // namespace

TCsvTable ParseCsv(const QByteArray &bytes, const QString &fileName)
{
    const QString text = DecodeUtf8File(bytes, fileName, QStringLiteral("save it from the spreadsheet as \"CSV UTF-8\""));

    // The separator is the one the header line uses.
    TCsvTable t;
    {
        // Separators are counted on the first line only, outside quotes, and a quoted line break
        // does not end that line. More semicolons than commas picks ';', so "Card No.;User Code"
        // picks ';'; a tie, including none of either, picks ','.
        int semicolons = 0, commas = 0;
        bool quoted = false;
        for (const QChar c : text) {
            if (c == u'"')
                quoted = !quoted;
            else if (!quoted && (c == u'\n' || c == u'\r'))
                break;
            else if (!quoted && c == u';')
                ++semicolons;
            else if (!quoted && c == u',')
                ++commas;
        }
        t.Separator = semicolons > commas ? u';' : u',';
    }

    std::vector<TCsvRecord> records;
    TCsvRecord rec;
    QString field;
    // line counts physical lines, including those inside quoted fields, so rec.Line is the line a
    // record starts on and error messages point at the real text.
    int line = 1;
    rec.Line = 1;
    bool inQuotes = false, wasQuoted = false;
    int quoteLine = 0;
    const auto endField = [&] {
        rec.Fields << field;
        field.clear();
        wasQuoted = false;
    };
    const auto endRecord = [&] {
        endField();
        // A blank line, or a spreadsheet's row of empty cells (";;").
        const bool blank = std::all_of(rec.Fields.cbegin(), rec.Fields.cend(), [](const QString &f) { return f.trimmed().isEmpty(); });
        // Blank records are dropped but still advance line, so later line numbers stay right.
        if (!blank)
            records.push_back(rec);
        rec = TCsvRecord{};
    };
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (inQuotes) {
            if (c == u'"') {
                // Inside quotes a doubled quote is one literal quote, and a single quote closes
                // the field.
                if (i + 1 < text.size() && text[i + 1] == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                // A line break inside quotes stays in the field; only "\n" advances line, so
                // "\r\n" counts once.
                if (c == u'\n')
                    ++line;
                field += c;
            }
            continue;
        }
        // A quote opens a quoted field only when nothing but whitespace precedes it and the field
        // was not already quoted; that leading whitespace is discarded.
        if (c == u'"' && field.trimmed().isEmpty() && !wasQuoted) {
            field.clear();
            inQuotes = wasQuoted = true;
            quoteLine = line;
        } else if (c == u'"') {
            Refuse(fileName, line, QStringLiteral("a quote inside a field that does not begin with one"));
        } else if (c == t.Separator) {
            endField();
        } else if (c == u'\r' || c == u'\n') {
            // "\r\n" is taken as one break, so Windows line ends do not produce an extra empty
            // record.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            endRecord();
            rec.Line = ++line;
        } else if (wasQuoted && !c.isSpace()) {
            Refuse(fileName, line, QStringLiteral("text after the closing quote of a field"));
        } else {
            field += c;
        }
    }
    if (inQuotes)
        Refuse(fileName, quoteLine, QStringLiteral("a quote that does not close"));
    // This closes the last record, which has no line break after it when the file does not end
    // with one.
    endRecord();
    if (records.empty())
        Refuse(fileName, 1, QStringLiteral("no header line (the first line names the columns)"));
    // The first non-blank record is the header, even when blank lines come before it.
    t.Header = records.front();
    t.Rows.assign(records.begin() + 1, records.end());
    return t;
}

bool IsCsvFileName(const QString &fileName)
{
    return fileName.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive);
}

QByteArray CsvText(const QStringList &header, const std::vector<QStringList> &rows, QChar separator)
{
    QString text;
    const auto line = [&](const QStringList &fields) {
        QStringList out;
        for (const QString &f : fields)
            out << Quoted(f, separator);
        text += out.join(separator) + QStringLiteral("\r\n");
    };
    line(header);
    for (const QStringList &r : rows) {
        QStringList guarded;
        for (const QString &f : r)
            guarded << Guarded(f);
        line(guarded);
    }
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

std::vector<TSiteCard> ReadCardsCsv(const QString &fileName)
{
    const TCsvTable t = ReadTable(fileName);
    const std::vector<int> at = Columns(t, {{QStringLiteral("cardno"), QStringLiteral("card"), QStringLiteral("cardnumber")},
                                            {QStringLiteral("usercode"), QStringLiteral("user")}});
    // Without its column every card would silently get user code 00.
    QStringList missing;
    // Both missing columns are named in one message rather than stopping at the first.
    if (at[0] < 0)
        missing << QStringLiteral("\"Card No.\"");
    if (at[1] < 0)
        missing << QStringLiteral("\"User Code\"");
    if (!missing.isEmpty())
        Refuse(fileName, t.Header.Line,
               QStringLiteral("no %1 column (a card list names its columns in the header line: Card No.%2User Code)")
                   .arg(missing.join(QStringLiteral(" and no ")))
                   .arg(t.Separator));
    // A number of one to seven digits is padded to eight, so "1234" becomes "00001234"; eight or
    // more digits, or any other text, is kept as read.
    static const QRegularExpression shortNumber(QStringLiteral("^[0-9]{1,7}$"));
    std::vector<TSiteCard> cards;
    std::vector<int> lines;
    for (const TCsvRecord &r : t.Rows) {
        TSiteCard c;
        c.CardNo = Field(r, at[0]);
        if (shortNumber.match(c.CardNo).hasMatch())
            c.CardNo = c.CardNo.rightJustified(8, u'0');
        const QString code = Field(r, at[1]);
        bool ok = false;
        const int n = code.toInt(&ok);
        // An empty user code becomes "00", and a number from 0 to 99 is written with two digits
        // ("5" gives "05"); anything else is kept as typed and passed on to CheckCardRows.
        c.UserCode = code.isEmpty() ? QStringLiteral("00") : ok && n >= 0 && n <= 99 ? QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')) : code;
        cards.push_back(c);
        lines.push_back(r.Line);
    }
    if (const QStringList faults = CheckCardRows(cards, lines, fileName); !faults.isEmpty())
        throw ESiteFileError(fileName, faults);
    return cards;
}

void WriteCardsCsv(const QString &fileName, const std::vector<TSiteCard> &cards)
{
    std::vector<QStringList> rows;
    for (const TSiteCard &c : cards)
        rows.push_back({c.CardNo, c.UserCode});
    SaveFileBytes(fileName, CsvText({QStringLiteral("Card No."), QStringLiteral("User Code")}, rows));
}

std::vector<TSiteNameRow> ReadNameListCsv(const QString &fileName, TNameListCsvNotes *notes)
{
    const TCsvTable t = ReadTable(fileName);
    const std::vector<int> at = Columns(t, {{QStringLiteral("usercode"), QStringLiteral("user"), QStringLiteral("address")},
                                            {QStringLiteral("roomno"), QStringLiteral("room"), QStringLiteral("roomnumber")},
                                            {QStringLiteral("name"), QStringLiteral("namelable"), QStringLiteral("ownername")}});
    if (at[0] < 0 || at[1] < 0 || at[2] < 0)
        Refuse(fileName, t.Header.Line,
               QStringLiteral("the header line names the columns User Code%1Room No.%1Name").arg(t.Separator));
    std::vector<TSiteNameRow> rows;
    std::vector<int> lines;
    for (const TCsvRecord &r : t.Rows) {
        TSiteNameRow n;
        bool ok = false;
        // A user code that is not an integer becomes -1 instead of failing here.
        n.UserCode = Field(r, at[0]).toInt(&ok);
        if (!ok)
            n.UserCode = -1;
        n.RoomNo = Field(r, at[1]);
        n.Name = Field(r, at[2]);
        // A flat without room number and name is empty, as a list without
        // it leaves it.
        if (n.RoomNo.isEmpty() && n.Name.isEmpty())
            continue;
        rows.push_back(n);
        lines.push_back(r.Line);
    }
    // When notes are given, the characters NameRowProblems reports against NameCheckCodePage are
    // replaced in a copy, and only the first problem of each row is noted. The check runs on that
    // copy, while the rows returned keep the text as read.
    std::vector<TSiteNameRow> checked = rows;
    if (notes) {
        notes->Uncarried.clear();
        for (size_t i = 0; i < rows.size(); ++i) {
            TSiteNameRow &c = checked[i];
            const TListProblems uncarried = NameRowProblems({c.UserCode, c.RoomNo, c.Name}, NameCheckCodePage);
            if (!uncarried.isEmpty()) {
                notes->Uncarried << QStringLiteral("%1:%2: %3").arg(fileName).arg(lines[i]).arg(uncarried.first().Describe());
                c.RoomNo = ReplaceUncarried(c.RoomNo);
                c.Name = ReplaceUncarried(c.Name);
            }
        }
    }
    if (const QStringList faults = CheckNameRows(checked, lines, fileName); !faults.isEmpty())
        throw ESiteFileError(fileName, faults);
    return rows;
}

void WriteNameListCsv(const QString &fileName, const std::vector<TSiteNameRow> &rows)
{
    std::vector<QStringList> out;
    for (const TSiteNameRow &r : rows)
        out.push_back({QStringLiteral("%1").arg(r.UserCode, 2, 10, QLatin1Char('0')), r.RoomNo, r.Name});
    SaveFileBytes(fileName, CsvText({QStringLiteral("User Code"), QStringLiteral("Room No."), QStringLiteral("Name")}, out));
}

QStringList ShortenedRoomNos(const std::vector<TSiteNameRow> &rows, const QList<TNameRow> &before)
{
    // The longest room number of the file that shows its leading zero.
    QString zeroLed;
    // zeroLed is the longest all-digit room number beginning with "0", taken as the sign that this
    // file keeps its leading zeros.
    for (const TSiteNameRow &r : rows)
        if (r.RoomNo.startsWith(u'0') && AllDigits(r.RoomNo) && r.RoomNo.size() > zeroLed.size())
            zeroLed = r.RoomNo;
    QStringList warnings;
    for (const TSiteNameRow &r : rows) {
        if (r.RoomNo.isEmpty() || r.RoomNo.startsWith(u'0') || !AllDigits(r.RoomNo))
            continue;
        const QString flat = QStringLiteral("User Code %1").arg(r.UserCode, 2, 10, QLatin1Char('0'));
        // The same flat held this number with zeros in front.
        QString was;
        for (const TNameRow &b : before)
            if (b.Address == r.UserCode && b.RoomNo.startsWith(u'0') && AllDigits(b.RoomNo) && WithoutLeadingZeros(b.RoomNo) == r.RoomNo)
                was = b.RoomNo;
        if (!was.isEmpty())
            warnings << QStringLiteral("%1: Room No. %2 was %3; a spreadsheet drops leading zeros unless the column is text")
                            .arg(flat, r.RoomNo, was);
        else if (r.RoomNo.size() < zeroLed.size())
            warnings << QStringLiteral("%1: Room No. %2 may have lost its leading zeros (Room No. %3 has them)")
                            .arg(flat, r.RoomNo, zeroLed);
    }
    return warnings;
}

}  // namespace kpl27
