// SPDX-License-Identifier: GPL-3.0-or-later
#include "ListRules.h"

#include "CodePage.h"
#include "Conversions.h"
#include "ShareDataUnit.h"

#include <QHash>

namespace kpl27 {

namespace {

// Pads to at least two digits with zeros, so 5 gives "05" and 32 stays "32". Every user code and
// label in these rules goes through it.
QString TwoDigits(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

// Only the fault, text and row are set here. Each caller fills CardNo, UserCode, Flat, OtherRow or
// Chars afterwards.
TListProblem Problem(TListFault fault, const QString &text, int row)
{
    TListProblem p;
    p.Fault = fault;
    p.Text = text;
    p.Row = row;
    return p;
}

// The characters of text one by one, a surrogate pair kept together.
template <typename F>
void ForEachChar(const QString &text, F &&f)
{
    for (qsizetype i = 0; i < text.size();) {
        // The length is 2 only when a high surrogate is directly followed by a low one; a lone
        // surrogate is handed on by itself.
        const qsizetype len = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
        f(text.mid(i, len));
        i += len;
    }
}

// An empty code page name stands for the current ANSI code page, as the header describes for
// UncarriedChars.
QByteArray CodePageOrCurrent(const QByteArray &codePage) { return codePage.isEmpty() ? AnsiCodePage() : codePage; }

// Whether the code page takes the text without a substitute.
bool Carried(const QByteArray &codePage, const QString &text)
{
    // The encoded bytes are thrown away and only the lossless flag is kept; it stays false unless
    // EncodeCodePage sets it.
    bool lossless = false;
    (void)EncodeCodePage(codePage, text, &lossless);
    return lossless;
}

}  // namespace

bool AllDigits(const QString &text)
{
    // Only ASCII '0' to '9' pass, so digits of other scripts fail. An empty text never enters the
    // loop and returns true.
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

QString TListProblem::Where() const
{
    // A flat outside 01 to 32 is named by its place in the list: its code
    // is the fault.
    if (Flat && Fault != TListFault::UserCodeRange)
        return QStringLiteral("User Code %1").arg(UserCode);
    // Row -1 marks a problem of the whole list, such as TooManyCards, so Describe then shows the
    // text alone.
    if (Row < 0)
        return {};
    // Rows are stored from 0 and shown from 1: Row 2, CardNo "12345678", OtherRow 0 gives "row 3,
    // Card No. 12345678, as row 1".
    QString where = QStringLiteral("row %1").arg(Row + 1);
    if (!CardNo.isEmpty())
        where += QStringLiteral(", Card No. %1").arg(CardNo);
    if (OtherRow >= 0)
        where += QStringLiteral(", as row %1").arg(OtherRow + 1);
    return where;
}

QString TListProblem::Describe() const
{
    const QString where = Where();
    return where.isEmpty() ? Text : QStringLiteral("%1 (%2)").arg(Text, where);
}

QStringList DescribeAll(const TListProblems &problems)
{
    QStringList lines;
    for (const TListProblem &p : problems)
        lines << p.Describe();
    return lines;
}

// ---- Cards ----

QString CardNoFault(const QString &cardNo, bool exactLength)
{
    // With exactLength, "123456789" fails here for its length; without it, it goes on to the range
    // check. Empty or 7-character texts fail here in both cases.
    if (cardNo.size() < CardNoDigitCount || (exactLength && cardNo.size() != CardNoDigitCount))
        return Msg(TMsg::CardNoLength);
    if (!AllDigits(cardNo))
        return Msg(TMsg::CardNoDigits);
    // 8 digits compare as text as they compare as numbers.
    if (cardNo.size() > CardNoDigitCount || cardNo.toLongLong() >= CardNoLimit)
        return Msg(TMsg::CardNoRange);
    return {};
}

QString CardNoTail(const QString &cardNo)
{
    // "0012345678" gives "12345678"; a text of 8 characters or fewer comes back unchanged.
    return cardNo.size() > CardNoDigitCount ? cardNo.right(CardNoDigitCount) : cardNo;
}

QStringList UserCodeItems()
{
    QStringList items;
    // The range 0 to 32 inclusive gives 33 items, so each item's index equals its user code, which
    // UserCodeLabels relies on.
    for (int i = 0; i <= MaxUserCode; ++i)
        items << TwoDigits(i);
    return items;
}

QString NormalUserCode(const QString &userCode, bool flat)
{
    // Trimmed first, so " 5 " gives "05". "005" has three characters and "+5" is not all digits,
    // so both give empty.
    const QString t = userCode.trimmed();
    if (t.isEmpty() || t.size() > 2 || !AllDigits(t))
        return {};
    const int v = t.toInt();
    // A flat refuses 0: "0" gives empty when flat is set and "00" otherwise.
    if (v > MaxUserCode || (flat && v < 1))
        return {};
    return TwoDigits(v);
}

QString UserCodeFault(const QString &userCode, bool flat)
{
    if (!NormalUserCode(userCode, flat).isEmpty())
        return {};
    // The code is quoted as passed, untrimmed; the lower bound named is "01" for a flat and "00"
    // otherwise.
    return QStringLiteral("User Code \"%1\" is outside %2 to 32").arg(userCode, flat ? QStringLiteral("01") : QStringLiteral("00"));
}

TListProblems CardListProblems(const TCardList &list, const QString &MCard_Add, const QString &MCard_Del)
{
    TListProblems problems;
    // Maps a card number to the first row holding it, so every later copy points back to that
    // first row, not to the previous copy.
    QHash<QString, int> firstRow;
    for (int i = 0; i < list.Count(); ++i) {
        const TCardItem *item = list.Objects(i);
        // A row without a TCardItem takes its number from the list string and gets an empty user
        // code. UserCodeFault reports an empty code as outside 00 to 32.
        const QString cardNo = item ? item->CardNo : list.Strings(i);
        const QString userCode = item ? item->UserCode : QString();
        // Returns the problem just appended so the caller can set OtherRow on it at once, before
        // anything else is appended.
        const auto add = [&](TListFault fault, const QString &text) {
            TListProblem p = Problem(fault, text, i);
            p.CardNo = cardNo;
            p.UserCode = userCode;
            problems << p;
            return &problems.last();
        };
        // At most one form problem per row. The master card test runs only for a well-formed
        // number, and only against master numbers that are not empty.
        if (cardNo.isEmpty()) {
            add(TListFault::CardNoEmpty, Msg(TMsg::InputCardNo));
        } else if (const QString fault = CardNoFault(cardNo, true); !fault.isEmpty()) {
            // The kind is recovered by comparing the message with the Msg texts: length, then
            // digits, anything else counts as range.
            const TListFault kind = fault == Msg(TMsg::CardNoLength)   ? TListFault::CardNoLength
                                    : fault == Msg(TMsg::CardNoDigits) ? TListFault::CardNoDigits
                                                                       : TListFault::CardNoRange;
            add(kind, fault);
        } else if ((!MCard_Add.isEmpty() && cardNo == MCard_Add) || (!MCard_Del.isEmpty() && cardNo == MCard_Del)) {
            add(TListFault::CardNoIsMaster, Msg(TMsg::UserCardIsMasterCard));
        }
        // Duplicates are sought even among malformed numbers, so "1234" twice gives a length
        // problem on both rows and a duplicate on the second.
        if (!cardNo.isEmpty()) {
            const auto seen = firstRow.constFind(cardNo);
            if (seen != firstRow.constEnd())
                add(TListFault::CardNoDuplicate, Msg(TMsg::CardNoExists))->OtherRow = seen.value();
            else
                firstRow.insert(cardNo, i);
        }
        // Checked without flat, so "00" is accepted for a card.
        if (const QString fault = UserCodeFault(userCode); !fault.isEmpty())
            add(TListFault::UserCodeRange, fault);
    }
    // One list-wide problem after all row problems; a list of exactly 1000 cards passes this test.
    if (list.Count() > MaxListCards)
        problems << Problem(TListFault::TooManyCards, Msg(TMsg::CardCountLess1000), -1);
    return problems;
}

// ---- Names ----

QStringList UserCodeLabels(const QList<TNameRow> &names)
{
    // Labels start as "00" to "32", each at the index of its code.
    QStringList labels = UserCodeItems();
    for (const TNameRow &row : names) {
        // Addresses outside 1 to 32 are skipped, so "00" never gets a name and the index stays
        // inside the 33 labels.
        if (row.Address < 1 || row.Address > MaxUserCode)
            continue;
        // Room " 101 " and name "Smith" at address 5 give "05  [101] Smith"; a name alone gives
        // "05  Smith". A second row with the same address is appended after the first.
        QString beside;
        if (!row.RoomNo.trimmed().isEmpty())
            beside = QStringLiteral("[%1]").arg(row.RoomNo.trimmed());
        if (!row.Name.trimmed().isEmpty())
            beside += (beside.isEmpty() ? QString() : QStringLiteral(" ")) + row.Name.trimmed();
        if (!beside.isEmpty())
            labels[row.Address] = labels[row.Address] + QStringLiteral("  ") + beside;
    }
    return labels;
}

int NameLetters(const QString &roomNo, const QString &name)
{
    // Counts UTF-16 code units of the untrimmed texts, so a surrogate pair counts as two letters.
    return int(roomNo.size() + name.size());
}

QString NameLengthFault(const QString &roomNo, const QString &name)
{
    // 18 letters in all pass and 19 fail.
    return NameLetters(roomNo, name) > NameLetterLimit ? Msg(TMsg::RoomNoNameTooLong) : QString();
}

QString UncarriedChars(const QString &text, const QByteArray &codePage)
{
    QString chars;
    const QByteArray cp = CodePageOrCurrent(codePage);
    if (text.isEmpty())
        return chars;
    // Most texts go whole; only then is each character asked.
    if (!CodePageKnown(cp) || Carried(cp, text))
        return chars;
    ForEachChar(text, [&](const QString &ch) {
        // Each character is added once, so a text "X Y X" in which only X is uncarried gives "X".
        if (!chars.contains(ch) && !Carried(cp, ch))
            chars += ch;
    });
    return chars;
}

QString UncarriedCharsFault(const QString &text, const QByteArray &codePage)
{
    const QString chars = UncarriedChars(text, codePage);
    if (chars.isEmpty())
        return {};
    QStringList each;
    // The characters are split at pair boundaries so that each is shown separated by a space.
    ForEachChar(chars, [&](const QString &ch) { each << ch; });
    return QStringLiteral("The door station's code page %1 cannot carry: %2")
        .arg(QString::fromLatin1(CodePageOrCurrent(codePage)), each.join(QLatin1Char(' ')));
}

QString ReplaceUncarried(const QString &text, const QByteArray &codePage)
{
    const QString chars = UncarriedChars(text, codePage);
    if (chars.isEmpty())
        return text;
    QString out;
    // Each uncarried character, a surrogate pair included, becomes one "?", so the result can be
    // shorter in code units than text.
    ForEachChar(text, [&](const QString &ch) { out += chars.contains(ch) ? QStringLiteral("?") : ch; });
    return out;
}

TListProblems NameRowProblems(const TNameRow &row, unsigned checks, const QByteArray &codePage)
{
    TListProblems problems;
    const auto add = [&](TListFault fault, const QString &text) {
        TListProblem p = Problem(fault, text, -1);
        // The user code is set before any range check, so a problem of an out-of-range address
        // still names it, for example address 40 as "40".
        p.UserCode = TwoDigits(row.Address);
        p.Flat = true;
        problems << p;
        return &problems.last();
    };
    if (checks & NameCheckLetters) {
        if (const QString fault = NameLengthFault(row.RoomNo, row.Name); !fault.isEmpty())
            add(TListFault::NameTooLong, fault);
    }
    if (checks & NameCheckCodePage) {
        // Room number and name are joined, so one problem lists the uncarried characters of both.
        const QString both = row.RoomNo + row.Name;
        if (const QString fault = UncarriedCharsFault(both, codePage); !fault.isEmpty())
            add(TListFault::UncarriedChars, fault)->Chars = UncarriedChars(both, codePage);
    }
    if ((checks & NameCheckAddress) && (row.Address < 1 || row.Address > MaxUserCode))
        add(TListFault::UserCodeRange, UserCodeFault(QString::number(row.Address), true));
    return problems;
}

TListProblems NameListProblems(const TNameList &list, unsigned checks)
{
    TListProblems problems;
    for (int i = 0; i < list.Count(); ++i) {
        // Entries without an object are skipped but still take up their index, so Row stays the
        // position in the list.
        const TNameListMapItem *e = list.Objects(i);
        if (!e)
            continue;
        // No code page is passed, so the current ANSI code page is used; OwnerName is checked as
        // the name.
        TListProblems rowProblems = NameRowProblems({e->Address, e->RoomNo, e->OwnerName}, checks);
        for (TListProblem &p : rowProblems) {
            // Replaces the -1 that NameRowProblems gives with the entry's index.
            p.Row = i;
            problems << p;
        }
    }
    return problems;
}

}  // namespace kpl27
