// SPDX-License-Identifier: GPL-3.0-or-later
// Name lists as a spreadsheet's CSV: what a spreadsheet does to a file on
// its way (a name it would take for a formula, leading zeros dropped), and
// characters the station's code page cannot carry. (The reading and writing
// of both kinds, rows and headers that do not fit: SiteFileTest.)

#include "DataTestSupport.h"
#include "data/CsvFile.h"
#include "support/CodePageScope.h"

#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

using namespace kpl27;
using kpl27::testing::TCodePage;

namespace {

QString Refusal(const std::function<void()> &read)
{
    try {
        read();
    } catch (const ESiteFileError &e) {
        return e.Message();
    }
    return QStringLiteral("(accepted)");
}

}  // namespace

TEST(CsvFile, aNameASpreadsheetWouldTakeForAFormulaIsWrittenAsTextAndReadsBackAsItWas)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("names.csv"));
    const QStringList names = {QStringLiteral("=HYPERLINK(\"x\")"), QStringLiteral("+49 Smith"), QStringLiteral("-"),
                               QStringLiteral("@home"),             QStringLiteral("'quoted"),   QStringLiteral("'=x"),
                               QStringLiteral("O'Brien"),           QStringLiteral("Smith")};
    std::vector<TSiteNameRow> rows;
    for (int i = 0; i < names.size(); ++i)
        rows.push_back({i + 1, QStringLiteral("=%1").arg(i), names[i]});
    WriteNameListCsv(file, rows);

    // No field of the file begins with a formula's first character.
    const QString text = QString::fromUtf8(test::readBytes(file));
    for (const QString &line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts).mid(1))
        for (QString field : line.split(u',')) {
            if (field.startsWith(u'"'))
                field = field.mid(1);
            EXPECT_FALSE(field.startsWith(u'=') || field.startsWith(u'+') || field.startsWith(u'-') || field.startsWith(u'@'))
                << line.toStdString();
        }
    EXPECT_TRUE(text.contains(QStringLiteral("01,'=0,\"'=HYPERLINK(\"\"x\"\")\"\r\n"))) << text.toStdString();

    const std::vector<TSiteNameRow> back = ReadNameListCsv(file);
    ASSERT_EQ(back.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(back[i].Name, rows[i].Name);
        EXPECT_EQ(back[i].RoomNo, rows[i].RoomNo);
    }
}

TEST(CsvFile, charactersTheCodePageCannotCarryAreListedWithTheirLinesWhenTheReaderIsAskedTo)
{
    TCodePage latin("windows-1252");
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("names.csv"));
    test::writeBytes(file, QStringLiteral("User Code;Room No.;Name\r\n1;101;Müller\r\n05;;\r\n5;105;Жуков\r\n6;106;Smith\r\n").toUtf8());

    // A strict read refuses them like any other fault.
    EXPECT_TRUE(Refusal([&] { ReadNameListCsv(file); }).contains(QStringLiteral(":4: The door station's code page windows-1252 cannot carry")));

    TNameListCsvNotes notes;
    const std::vector<TSiteNameRow> rows = ReadNameListCsv(file, &notes);
    EXPECT_EQ(notes.Uncarried,
              QStringList{file + QStringLiteral(":4: The door station's code page windows-1252 cannot carry: Ж у к о в (User Code 05)")});
    ASSERT_EQ(rows.size(), 3u);  // the empty flat 05 on line 3 is no row
    EXPECT_EQ(rows[1].Name, QStringLiteral("Жуков"));

    // Every other rule still holds for them.
    test::writeBytes(file, QStringLiteral("User Code;Room No.;Name\r\n5;105;Жуков-Салтыков-Щедрин\r\n").toUtf8());
    EXPECT_TRUE(Refusal([&] { ReadNameListCsv(file, &notes); }).startsWith(file + QStringLiteral(":2: Warning,total length")));
}

TEST(CsvFile, roomNumbersASpreadsheetShortenedAreNamedByTheirFlat)
{
    const QList<TNameRow> before = {{3, QStringLiteral("0103"), QStringLiteral("Smith")}, {4, QStringLiteral("0104"), {}},
                                    {5, QStringLiteral("105"), {}}};
    struct TCase {
        const char *Name;
        std::vector<TSiteNameRow> Rows;
        QStringList Expected;
    };
    const TCase cases[] = {
        {"the list it replaces held the zeros",
         {{3, QStringLiteral("103"), QStringLiteral("Smith")}, {5, QStringLiteral("105"), {}}},
         {QStringLiteral("User Code 03: Room No. 103 was 0103; a spreadsheet drops leading zeros unless the column is text")}},
        {"another row of the file kept its zero",
         {{1, QStringLiteral("0101"), {}}, {2, QStringLiteral("102"), {}}, {9, QStringLiteral("1001"), {}}, {10, QStringLiteral("12A"), {}}},
         {QStringLiteral("User Code 02: Room No. 102 may have lost its leading zeros (Room No. 0101 has them)")}},
        {"nothing hints at zeros", {{3, QStringLiteral("203"), {}}, {5, QStringLiteral("105"), {}}, {7, QStringLiteral("7"), {}}}, {}},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(ShortenedRoomNos(c.Rows, before), c.Expected) << c.Name;
}
