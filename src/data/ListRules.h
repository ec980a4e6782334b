// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rules of a card list and of a name list, in one place for the window,
// kpl27ctl, site files and CSV imports: the form of a card number, the range
// of a user code, card numbers held twice, the 18 letters a room number and a
// name share on the station, and the characters the station's code page
// cannot carry. Every check gives one message per problem, with the row or
// the user code it concerns; the texts are the same wherever they are shown.

#include "DeviceDataUnit.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kpl27 {

// Card numbers are 8 decimal digits below this one, which means "no card" to
// the station.
constexpr int CardNoDigitCount = 8;
constexpr qint64 CardNoLimit = 16777215;
// A card list holds at most this many cards (the station's store and the
// window's table alike).
constexpr int MaxListCards = 1000;
// User codes run from 00 (no flat) to 32; flats are 01 to 32.
constexpr int MaxUserCode = 32;
// Room number and name typed by hand share 18 letters, which leaves room for
// the two brackets of the station's 20-byte entry "[room]name".
constexpr int NameLetterLimit = 18;
constexpr int RoomNoSize = 10;
constexpr int NameSize = 20;
constexpr int NameEntryBytes = 20;

// What a problem is about.
enum class TListFault {
    CardNoEmpty,       // "Please input card No."
    CardNoLength,      // "Card No. length must be 8!"
    CardNoDigits,      // "Card No. must be composed of numbers!"
    CardNoRange,       // "Card No. outside the normal range!"
    CardNoIsMaster,    // "The user card can't be same as master card!"
    CardNoDuplicate,   // "This card No. already exist!"
    UserCodeRange,     // user code not 00 to 32 (a flat: not 01 to 32)
    TooManyCards,      // "The card count must be less than 1000!"
    NameTooLong,       // "Warning,total length of roomno plus the name can't exceed 18 letters"
    UncarriedChars,    // characters the code page cannot carry
};

// One problem of a list, with what it concerns.
struct TListProblem {
    TListFault Fault = TListFault::CardNoLength;
    QString Text;       // the message alone
    int Row = -1;       // index in the list checked, -1 for the list as a whole
    int OtherRow = -1;  // a duplicate: the row that holds the value first
    QString UserCode;   // two digits: the flat of a name row, the code of a card row
    QString CardNo;     // card rows
    QString Chars;      // UncarriedChars: the characters, each once, in order
    bool Flat = false;  // a name-list row, named by its user code

    // Where the problem is: "User Code 05" for a name row, "row 3, Card No.
    // 12345678" for a card row and ", as row 1" after it for a duplicate
    // (rows counted from 1); empty for the whole list.
    QString Where() const;
    // Text followed by " (" + Where() + ")", or Text alone: the line shown
    // for the problem everywhere.
    QString Describe() const;
};
using TListProblems = QList<TListProblem>;

// One Describe() line per problem.
QStringList DescribeAll(const TListProblems &problems);

// Whether text holds decimal digits only (empty text does).
bool AllDigits(const QString &text);

// ---- Cards ----

// The message for a card number that is not 8 digits below 16777215, or
// empty when it is one. An empty number gives "Card No. length must be 8!".
// exactLength: longer texts are refused for their length too (otherwise they
// count as out of range).
QString CardNoFault(const QString &cardNo, bool exactLength);
// A typed or read card number as the list keeps it: its last 8 characters.
QString CardNoTail(const QString &cardNo);

// The user codes a card can carry, "00" to "32".
QStringList UserCodeItems();
// userCode written with two digits ("5" gives "05"), or empty when it is not
// a whole number from 0 to 32 (from 1 when flat is set).
QString NormalUserCode(const QString &userCode, bool flat = false);
// The message for a user code outside 00 to 32 (01 to 32 for a flat), or empty.
QString UserCodeFault(const QString &userCode, bool flat = false);

// Every problem of a card list, row by row in list order: the card number's
// form, a card equal to a master card (when given), a card number held by an
// earlier row, the user code; then, for the whole list, more than 1000 cards.
TListProblems CardListProblems(const TCardList &list, const QString &MCard_Add = {}, const QString &MCard_Del = {});

// ---- Names ----

// One flat's room number and name.
struct TNameRow {
    int Address = 0;  // user code 1 to 32
    QString RoomNo;
    QString Name;
};

// The user codes "00" to "32" as a list shows them, with a flat's room number
// and name beside its code where names has them: "05  [101] Smith".
QStringList UserCodeLabels(const QList<TNameRow> &names);

// Which rules a name check applies.
enum TNameCheck : unsigned {
    NameCheckLetters = 1,   // the 18 letters of room number and name (hand edits, site files)
    NameCheckCodePage = 2,  // characters the code page cannot carry
    NameCheckAddress = 4,   // a flat 01 to 32
    NameCheckAll = 7,
};

// Room number and name counted together, in characters.
int NameLetters(const QString &roomNo, const QString &name);
// "Warning,total length of roomno plus the name can't exceed 18 letters"
// when they exceed 18 letters, else empty.
QString NameLengthFault(const QString &roomNo, const QString &name);

// The characters of text that the code page (the current ANSI code page when
// none is named) cannot encode, each once, in order of first appearance; a
// surrogate pair counts as one character.
QString UncarriedChars(const QString &text, const QByteArray &codePage = {});
// The message naming those characters, or empty when there are none.
QString UncarriedCharsFault(const QString &text, const QByteArray &codePage = {});
// text with every character the code page cannot carry replaced by "?", as
// the station shows it.
QString ReplaceUncarried(const QString &text, const QByteArray &codePage = {});

// The problems of one flat, in the order letters, code page (room number and
// name together, one problem; the current ANSI code page when none is named),
// address; each carries the flat's user code.
TListProblems NameRowProblems(const TNameRow &row, unsigned checks = NameCheckAll, const QByteArray &codePage = {});
// The same for every entry of a name list, Row being its index in the list.
TListProblems NameListProblems(const TNameList &list, unsigned checks = NameCheckAll);

}  // namespace kpl27
