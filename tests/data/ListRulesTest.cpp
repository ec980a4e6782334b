// SPDX-License-Identifier: GPL-3.0-or-later
// The rules of card lists and name lists: card number form, user code range,
// duplicates, the 18 letters, and the characters a code page cannot carry.

#include "data/Conversions.h"
#include "data/ListRules.h"

#include <gtest/gtest.h>

using namespace kpl27;

namespace {

// The key is the card number, as in a card list read from a file.
void AddCard(TCardList &list, const QString &cardNo, const QString &userCode)
{
    auto item = std::make_unique<TCardItem>();
    item->CardNo = cardNo;
    item->UserCode = userCode;
    list.AddObject(cardNo, std::move(item));
}

// The key is the address written as decimal text.
void AddName(TNameList &list, int address, const QString &roomNo, const QString &name)
{
    auto item = std::make_unique<TNameListMapItem>();
    item->Address = address;
    item->RoomNo = roomNo;
    item->OwnerName = name;
    list.AddObject(QString::number(address), std::move(item));
}

}  // namespace

// With Exact false, a number longer than eight digits is judged by its value and gets the range
// fault. With Exact true it gets the length fault. Accepted values stop at 16777214.
TEST(ListRules, CardNumberForm)
{
    const QString length = "Card No. length must be 8!", digits = "Card No. must be composed of numbers!",
                  range = "Card No. outside the normal range!";
    struct TCase {
        const char *CardNo;
        bool Exact;
        QString Fault;
    } cases[] = {
        {"", false, length},
        {"1234567", false, length},
        {"1234567A", false, digits},
        {"１２３４５６７８", false, digits},  // full-width digits are no digits to the station
        {"16777214", false, ""},
        {"16777215", false, range},
        {"99999999", false, range},
        {"000000001", false, range},  // longer than 8 digits
        {"000000001", true, length},
        {"00000000", true, ""},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(CardNoFault(QString::fromUtf8(c.CardNo), c.Exact), c.Fault) << c.CardNo;
    // CardNoTail keeps the last eight characters, and shorter text comes back as it is.
    EXPECT_EQ(CardNoTail("0012345678"), "12345678");
    EXPECT_EQ(CardNoTail("1234"), "1234");
}

// NormalUserCode trims and pads to two digits and returns empty for anything outside 00 to 32.
// "003" fails despite its value 3. With Flat set, "00" fails too.
TEST(ListRules, UserCodeRange)
{
    struct TCase {
        const char *Text;
        bool Flat;
        QString Normal;
    } cases[] = {
        {"00", false, "00"}, {"5", false, "05"}, {"32", false, "32"}, {" 7 ", false, "07"},
        {"33", false, ""},   {"-1", false, ""},  {"", false, ""},     {"5a", false, ""},
        {"003", false, ""},  {"00", true, ""},   {"01", true, "01"},
    };
    for (const TCase &c : cases) {
        EXPECT_EQ(NormalUserCode(c.Text, c.Flat), c.Normal) << c.Text;
        // UserCodeFault is empty exactly when the normal form is non-empty.
        EXPECT_EQ(UserCodeFault(c.Text, c.Flat).isEmpty(), !c.Normal.isEmpty()) << c.Text;
    }
    EXPECT_EQ(UserCodeFault("33"), "User Code \"33\" is outside 00 to 32");
    // 33 selectable codes, "00" through "32".
    EXPECT_EQ(UserCodeItems().size(), 33);
    EXPECT_EQ(UserCodeItems().first(), "00");
    EXPECT_EQ(UserCodeItems().last(), "32");
}

// Messages count rows from 1, while Row counts from 0. A duplicate points back to the first row
// with that number. The last card has no fault and adds nothing.
TEST(ListRules, CardListNamesEveryProblemWithItsRow)
{
    TCardList list;
    AddCard(list, "00000001", "05");
    AddCard(list, "1234", "01");
    AddCard(list, "00000001", "07");  // the first row's card again
    AddCard(list, "00000002", "40");
    AddCard(list, "00000003", "00");  // the master card for adding
    AddCard(list, "", "00");
    AddCard(list, "00000004", "32");
    // "00000003" is the master card for adding. No master card for deleting is given.
    const TListProblems problems = CardListProblems(list, "00000003", "");
    EXPECT_EQ(DescribeAll(problems),
              (QStringList{
                  "Card No. length must be 8! (row 2, Card No. 1234)",
                  "This card No. already exist! (row 3, Card No. 00000001, as row 1)",
                  "User Code \"40\" is outside 00 to 32 (row 4, Card No. 00000002)",
                  "The user card can't be same as master card! (row 5, Card No. 00000003)",
                  "Please input card No. (row 6)",
              }));
    ASSERT_EQ(problems.size(), 5);
    // The second problem is the duplicate at index 2. It points to index 0 and carries its own
    // user code, "07".
    EXPECT_EQ(problems[1].Fault, TListFault::CardNoDuplicate);
    EXPECT_EQ(problems[1].Row, 2);
    EXPECT_EQ(problems[1].OtherRow, 0);
    EXPECT_EQ(problems[1].UserCode, "07");

    TCardList full;
    // MaxListCards + 1 distinct, valid cards produce only the count problem.
    for (int i = 0; i <= MaxListCards; ++i)
        AddCard(full, QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0')), "00");
    EXPECT_EQ(DescribeAll(CardListProblems(full)), QStringList{"The card count must be less than 1000!"});
}

TEST(ListRules, UncarriedCharactersDependOnTheCodePage)
{
    const QString polish = QString::fromUtf8("Wiśniewski"), russian = QString::fromUtf8("Иванов");
    // UncarriedChars returns each character the code page lacks, once, in the order first seen.
    EXPECT_EQ(UncarriedChars(polish, "windows-1252"), QString::fromUtf8("ś"));
    EXPECT_EQ(UncarriedChars(polish, "windows-1250"), "");
    EXPECT_EQ(UncarriedChars(russian, "windows-1252"), QString::fromUtf8("Ивано"));  // each once
    EXPECT_EQ(UncarriedChars(russian, "windows-1251"), "");
    // Each character once, a character outside the basic plane whole.
    EXPECT_EQ(UncarriedChars(QString::fromUtf8("ąaą😀ą"), "windows-1252"), QString::fromUtf8("ą😀"));
    EXPECT_EQ(UncarriedChars(QString::fromUtf8("中文 Müller"), "GBK"), "");
    // GBK lacks Ł and ź but carries ó.
    EXPECT_EQ(UncarriedChars(QString::fromUtf8("Łódź"), "GBK"), QString::fromUtf8("Łź"));

    // ReplaceUncarried puts one ? for each character, including the emoji, which takes two UTF-16
    // units.
    EXPECT_EQ(ReplaceUncarried(polish, "windows-1252"), "Wi?niewski");
    EXPECT_EQ(ReplaceUncarried(QString::fromUtf8("a😀b"), "windows-1252"), "a?b");
    EXPECT_EQ(ReplaceUncarried(polish, "windows-1250"), polish);
    // The fault lists the characters separated by spaces after the code page's name.
    EXPECT_EQ(UncarriedCharsFault(QString::fromUtf8("Łódź"), "windows-1252"),
              QString::fromUtf8("The door station's code page windows-1252 cannot carry: Ł ź"));
    EXPECT_EQ(UncarriedCharsFault("Smith", "windows-1252"), "");

    // Without a code page named, the one in use.
    const QByteArray old = AnsiCodePage();
    ASSERT_TRUE(SetAnsiCodePage("windows-1251"));
    // The code page in use is windows-1251, which carries the Cyrillic letters but not ś.
    EXPECT_EQ(UncarriedChars(polish + russian), QString::fromUtf8("ś"));
    SetAnsiCodePage(old);
}

// Rows with an address from 1 to 32 are named by their two-digit user code. Row 2 has 10 + 9 = 19
// letters. Row 4 has "Б1" plus an 18-letter name, 20 in all. Address 40 has no code and is named
// by its row, 5.
TEST(ListRules, NameRowsAreNamedByTheirUserCode)
{
    const QByteArray old = AnsiCodePage();
    ASSERT_TRUE(SetAnsiCodePage("windows-1252"));
    TNameList list;
    AddName(list, 1, "101", QString::fromUtf8("Wiśniewski"));
    AddName(list, 2, "0123456789", "123456789");  // 19 letters
    AddName(list, 3, QString::fromUtf8("1ö"), "Schmidt-Kowalsk");  // 18: fine, and ö is carried
    AddName(list, 4, QString::fromUtf8("Б1"), QString::fromUtf8("Иванов Иван Иванов"));
    AddName(list, 40, "", "Nobody");
    const TListProblems all = NameListProblems(list);
    EXPECT_EQ(DescribeAll(all),
              (QStringList{
                  QString::fromUtf8("The door station's code page windows-1252 cannot carry: ś (User Code 01)"),
                  "Warning,total length of roomno plus the name can't exceed 18 letters (User Code 02)",
                  "Warning,total length of roomno plus the name can't exceed 18 letters (User Code 04)",
                  QString::fromUtf8("The door station's code page windows-1252 cannot carry: Б И в а н о (User Code 04)"),
                  "User Code \"40\" is outside 01 to 32 (row 5)",
              }));
    // Chars holds the uncarried characters without spaces, each once.
    EXPECT_EQ(all[3].Chars, QString::fromUtf8("БИвано"));
    // Row is the zero-based index, 3 for the fourth row, and the message names it as User Code 04.
    EXPECT_EQ(all[3].Row, 3);
    EXPECT_EQ(all[3].UserCode, "04");

    // Only what is asked for.
    EXPECT_EQ(NameListProblems(list, NameCheckCodePage).size(), 2);
    EXPECT_EQ(NameListProblems(list, NameCheckLetters).size(), 2);
    EXPECT_TRUE(NameRowProblems({3, "1", "Smith"}).isEmpty());
    SetAnsiCodePage(old);
}

TEST(ListRules, UserCodeLabelsShowTheFlatsNames)
{
    // Labels are indexed by user code, so address 40 adds nothing and there are still 33. A room
    // shows trimmed in brackets two spaces after the code, then the name. A row with neither shows
    // only the code.
    const QStringList labels = UserCodeLabels({{5, "101", "Smith"}, {6, "", "Jones"}, {7, " 7B ", ""}, {8, "", ""}, {40, "x", "y"}});
    ASSERT_EQ(labels.size(), 33);
    EXPECT_EQ(labels[0], "00");
    EXPECT_EQ(labels[5], "05  [101] Smith");
    EXPECT_EQ(labels[6], "06  Jones");
    EXPECT_EQ(labels[7], "07  [7B]");
    EXPECT_EQ(labels[8], "08");
    EXPECT_EQ(labels[32], "32");
}
