// SPDX-License-Identifier: GPL-3.0-or-later
// In-memory tables: the edit cycle and its events, UnderFindRecord, the
// grid adapter, and the column declarations of every table.

#include "data/MyADODataSetUnit.h"
#include "data/TableDefs.h"

#include <QAbstractItemModelTester>
#include <QBuffer>

#include <gtest/gtest.h>

using namespace kpl27;

namespace {

// Inserts one row, sets both card columns and posts it, so every rule hung on the table's events
// runs. If a rule refuses the insert or the post, the exception leaves this helper. After a
// refused post the table stays in Insert with the row still pending.
void addCard(TMyADODataset &t, const QString &cardNo, const QString &userCode)
{
    t.Insert();
    t.FieldByName("CardNo").SetAsString(cardNo);
    t.FieldByName("UserCode").SetAsString(userCode);
    t.Post();
}

// Collects the display text of one column for every display row. The column's index is looked up
// by name for each row, so an unknown name throws EDatabaseError from FieldByName.
QStringList column(TMyADODataset &t, const QString &name)
{
    QStringList out;
    for (int r = 0; r < t.DisplayRowCount(); ++r)
        out << t.DisplayValue(r, t.FieldByName(name).Index()).toString();
    return out;
}

// The rules the access page hangs on its card table, written against the
// table's events the way the page writes them.
struct AccessTable {
    // The table name matches the one passed to the real access page's dataset; the tests build
    // their own table under the same name.
    TMyADODataset table{QStringLiteral("Query_Access")};
    // BeforeInsert compares RecordCount against this. A test lowers it to 3 so that the limit is
    // reached after three cards.
    int maxRows = 1000;
    // The card number as it stood when editing began. BeforePost compares against it to tell an
    // unchanged number from a new one.
    QString saveCardNo;
    // Counts successful posts only. A post refused in BeforePost never reaches AfterPost, so it is
    // not counted.
    int posted = 0;
    int deleted = 0;

    AccessTable()
    {
        // The columns must be declared before CreateDataSet opens the table, because AddFieldDef
        // throws on an open table.
        DefineQuery_Access(table);
        // Runs before the new row exists. Throwing here leaves the table in Browse with its count
        // unchanged. With maxRows 3, the fourth Insert is refused.
        table.BeforeInsert = [this](TMyADODataset &t) {
            if (t.RecordCount() >= maxRows)
                throw EDatabaseError(QStringLiteral("The card count must be less than 1000!"));
        };
        // Setting the default is itself a field change, so the event log shows Change:UserCode
        // before anything the user types.
        table.OnNewRecord = [](TMyADODataset &t) { t.FieldByName("UserCode").SetAsString("00"); };
        // Fires after the row enters Edit and before any field is changed, so it captures the
        // stored number.
        table.AfterEdit = [this](TMyADODataset &t) { saveCardNo = t.FieldByName("CardNo").AsString(); };
        // Keeps only the last 8 characters of a longer card number. For example, "ABCD00005678"
        // becomes "00005678" and "1111222233334444" becomes "33334444". The shortened value is 8
        // characters long, so it no longer meets the size test.
        table.OnFieldChange = [](TField &f) {
            if (f.FieldName() == u"CardNo" && f.AsString().size() > 8)
                f.SetAsString(f.AsString().right(8));
        };
        // UnderFindRecord searches stored rows. In Edit, the row's own stored number would match
        // itself, so an unchanged number must skip the search. A new row in Insert is not stored
        // yet and cannot match itself.
        table.BeforePost = [this](TMyADODataset &t) {
            const QString no = t.FieldByName("CardNo").AsString();
            if (t.State() == TDataSetState::Edit && no == saveCardNo)
                return;
            if (t.UnderFindRecord("CardNo", no, "", ""))
                throw EDatabaseError(QStringLiteral("This card No. already exist!"));
        };
        table.AfterPost = [this](TMyADODataset &) { ++posted; };
        table.AfterDelete = [this](TMyADODataset &) { ++deleted; };
        // All events are attached before the table is opened.
        table.CreateDataSet();
    }
};

// The expected log shows that Edit fires AfterEdit only, Delete fires AfterDelete only, and both
// Insert and Edit end in BeforePost then AfterPost.
TEST(MyADODataset, eventsFireInOrderThroughTheEditCycle)
{
    TMyADODataset t("T");
    DefineQuery_Access(t);
    QStringList log;
    t.AfterOpen = [&](TMyADODataset &) { log << "AfterOpen"; };
    t.BeforeInsert = [&](TMyADODataset &) { log << "BeforeInsert"; };
    t.OnNewRecord = [&](TMyADODataset &d) {
        log << "NewRecord";
        d.FieldByName("UserCode").SetAsString("00");
    };
    t.AfterEdit = [&](TMyADODataset &) { log << "AfterEdit"; };
    t.OnFieldChange = [&](TField &f) { log << "Change:" + f.FieldName(); };
    t.BeforePost = [&](TMyADODataset &) { log << "BeforePost"; };
    t.AfterPost = [&](TMyADODataset &) { log << "AfterPost"; };
    t.AfterDelete = [&](TMyADODataset &) { log << "AfterDelete"; };

    // Opening fires AfterOpen, the first entry of the log.
    t.CreateDataSet();
    t.Insert();
    t.FieldByName("CardNo").SetAsString("00000001");
    t.Post();
    t.Edit();
    t.FieldByName("UserCode").SetAsString("07");
    t.Post();
    // Deletes the only row, which leaves the table empty.
    t.Delete();
    EXPECT_EQ(log, QStringList({"AfterOpen", "BeforeInsert", "NewRecord", "Change:UserCode", "Change:CardNo",
                                "BeforePost", "AfterPost", "AfterEdit", "Change:UserCode", "BeforePost",
                                "AfterPost", "AfterDelete"}));
    EXPECT_TRUE(t.IsEmpty());
}

// The trace: two cards are stored. A third card that duplicates 00001234 is refused and stays
// pending, then posts once it is corrected to 00009999. A fourth Insert hits maxRows. Editing
// UserCode on row 0 passes, while changing its number to 00005678 is refused.
TEST(MyADODataset, accessRulesRefuseDuplicatesCutLongNumbersAndLimitTheRows)
{
    AccessTable a;
    a.maxRows = 3;
    addCard(a.table, "00001234", "01");
    addCard(a.table, "ABCD00005678", "02");  // cut to its last 8 characters
    EXPECT_EQ(column(a.table, "CardNo"), QStringList({"00001234", "00005678"}));

    a.table.Insert();
    EXPECT_EQ(a.table.FieldByName("UserCode").AsString(), u"00");
    a.table.FieldByName("CardNo").SetAsString("00001234");
    EXPECT_THROW(a.table.Post(), EDatabaseError);
    EXPECT_EQ(a.table.State(), TDataSetState::Insert);  // the row stays for correction
    a.table.FieldByName("CardNo").SetAsString("00009999");
    a.table.Post();
    EXPECT_EQ(a.table.RecordCount(), 3);

    // The refusal happens before a row is added, so the state does not change from Browse.
    EXPECT_THROW(a.table.Insert(), EDatabaseError);
    EXPECT_EQ(a.table.State(), TDataSetState::Browse);
    EXPECT_EQ(a.table.RecordCount(), 3);

    // Editing a row without changing its card number passes the duplicate check.
    a.table.First();
    a.table.Edit();
    a.table.FieldByName("UserCode").SetAsString("05");
    a.table.Post();
    // Changing it to another row's number does not.
    a.table.Edit();
    a.table.FieldByName("CardNo").SetAsString("00005678");
    EXPECT_THROW(a.table.Post(), EDatabaseError);
    // Cancel discards the refused edit, and row 0 keeps its stored number 00001234.
    a.table.Cancel();
    EXPECT_EQ(column(a.table, "CardNo"), QStringList({"00001234", "00005678", "00009999"}));
    EXPECT_EQ(column(a.table, "UserCode"), QStringList({"05", "02", "00"}));
    // There are four posts: the two addCard calls, the corrected 00009999, and the UserCode edit
    // to 05.
    EXPECT_EQ(a.posted, 4);
}

// CardNo is declared required (":R" in the table list). The refusal names the column by its
// display label "Card No.", not by its field name.
TEST(MyADODataset, postingWithoutTheRequiredCardNumberNamesTheColumn)
{
    TMyADODataset t("Query_Access");
    DefineQuery_Access(t);
    t.CreateDataSet();
    t.Insert();
    t.FieldByName("UserCode").SetAsString("01");
    try {
        t.Post();
        FAIL();
    } catch (const EDatabaseError &e) {
        EXPECT_TRUE(e.Message().contains(u"Card No.")) << qPrintable(e.Message());
    }
    EXPECT_EQ(t.State(), TDataSetState::Insert);
    // Setting an empty string leaves the field without a value, so the required check refuses the
    // post again.
    t.FieldByName("CardNo").SetAsString("");  // empty text counts as no value
    EXPECT_THROW(t.Post(), EDatabaseError);
}

// A match only counts when the matched row's key field differs from the key value. Only the first
// row with the searched value is checked. For example, 00005678 first matches UserCode 02: key 02
// gives false, key 04 gives true. An empty key field turns this into a plain search.
TEST(MyADODataset, underFindRecordCases)
{
    TMyADODataset t("Query_Access");
    DefineQuery_Access(t);
    t.CreateDataSet();
    // Searching an empty table finds nothing and leaves the cursor at -1.
    EXPECT_FALSE(t.UnderFindRecord("CardNo", "00005678", "", ""));
    EXPECT_EQ(t.CurrentRow(), -1);

    addCard(t, "00001234", "01");
    addCard(t, "00005678", "02");
    addCard(t, "12'34", "03");
    addCard(t, "00005678", "04");  // a second row with the same number
    t.First();

    const struct {
        const char *value, *keyField, *keyValue;
        bool found;
    } cases[] = {
        {"00005678", "", "", true},
        {"00009999", "", "", false},
        {"00005678", "UserCode", "02", false},  // only the first matching row is looked at
        {"00005678", "UserCode", "04", true},
        {"00001234", "UserCode", "01", false},
        {"12'34", "", "", true},                // a quote is an ordinary character
        {"1' OR '1'='1", "", "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(t.UnderFindRecord("CardNo", c.value, c.keyField, c.keyValue), c.found);
        // Every search leaves the cursor on row 0, where First put it.
        EXPECT_EQ(t.CurrentRow(), 0);
    }

    // The row being edited is searched as stored, not as edited.
    t.Edit();
    t.FieldByName("CardNo").SetAsString("00007777");
    EXPECT_FALSE(t.UnderFindRecord("CardNo", "00007777", "", ""));
    EXPECT_TRUE(t.UnderFindRecord("CardNo", "00001234", "", ""));
    EXPECT_EQ(t.State(), TDataSetState::Edit);
    EXPECT_EQ(t.FieldByName("CardNo").AsString(), u"00007777");
    // A column name that does not exist throws an error instead of returning false.
    EXPECT_THROW(t.UnderFindRecord("NoSuchColumn", "x", "", ""), EDatabaseError);

    // UnderFindRecord2: the key compared as an integer.
    TMyADODataset n("Query_NameList");
    DefineQuery_NameList(n);
    n.CreateDataSet();
    for (int i = 0; i < 3; ++i) {
        n.Insert();
        n.FieldByName("Address").SetAsString(QStringLiteral("0%1").arg(i + 1));
        n.FieldByName("BtnPos").SetAsString("7");
        n.FieldByName("BtnIndex").SetAsInteger(i == 0 ? -1 : i + 10);
        n.Post();
    }
    EXPECT_FALSE(n.UnderFindRecord2("BtnPos", "7", "BtnIndex", -1));
    EXPECT_TRUE(n.UnderFindRecord2("BtnPos", "7", "BtnIndex", 11));
    EXPECT_TRUE(n.UnderFindRecord2("BtnPos", "7", "", 0));
}

// The model tester checks, on every change, that the model keeps Qt's item-model rules. Fatal mode
// makes any breach abort the test.
TEST(MyADODataset, createDataSetIsRefusedOnAnOpenTableAndReCreationDropsTheRows)
{
    TMyADODataset t("Query_Trace");
    DefineQuery_Trace(t);
    TMyADODatasetModel model(&t);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    int opened = 0;
    t.AfterOpen = [&](TMyADODataset &) { ++opened; };
    t.CreateDataSet();
    for (int i = 1; i <= 5; ++i) {
        t.Insert();
        t.FieldByName("No").SetAsInteger(i);
        t.FieldByName("TraceTime").SetAsTime(QTime(10, 0, i));
        t.FieldByName("TransData").SetAsString(QString(400, u'A'));
        t.Post();
    }
    EXPECT_EQ(model.rowCount(), 5);
    // Row 2 is the third insert, TraceTime 10:00:03. Column 1 is TraceTime, which is shown as
    // hh:mm:ss.
    EXPECT_EQ(model.data(model.index(2, 1)).toString(), u"10:00:03");
    // Re-creating an open table is refused and leaves its five rows in place. Its column list is
    // locked in the same way.
    EXPECT_THROW(t.CreateDataSet(), EDatabaseError);
    EXPECT_EQ(t.RecordCount(), 5);
    EXPECT_THROW(t.AddFieldDef("Extra", TFieldType::Integer), EDatabaseError);

    // Closing empties the model. Re-creating afterwards starts with no rows, keeps all 7 declared
    // columns, and fires AfterOpen a second time.
    t.Close();
    EXPECT_EQ(model.rowCount(), 0);
    t.CreateDataSet();
    EXPECT_EQ(t.RecordCount(), 0);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 7);
    EXPECT_EQ(opened, 2);
}

TEST(MyADODataset, cursorMovesPostOrDropThePendingRow)
{
    AccessTable a;
    TMyADODataset &t = a.table;
    for (int i = 1; i <= 3; ++i)
        addCard(t, QStringLiteral("0000000%1").arg(i), "01");

    QStringList seen;
    // After Next fails at the end, the cursor stays on the last row (2) while Eof turns true.
    for (t.First(); !t.Eof(); t.Next())
        seen << t.FieldByName("CardNo").AsString();
    EXPECT_EQ(seen, QStringList({"00000001", "00000002", "00000003"}));
    EXPECT_EQ(t.CurrentRow(), 2);

    // Locate moves the cursor only when it finds the value. A failed Locate leaves it on row 1.
    EXPECT_TRUE(t.Locate("CardNo", "00000002"));
    EXPECT_EQ(t.CurrentRow(), 1);
    EXPECT_FALSE(t.Locate("CardNo", "00000009"));
    EXPECT_EQ(t.CurrentRow(), 1);

    // A new row that only got its defaults is dropped when the cursor moves on.
    t.Insert();
    t.First();
    EXPECT_EQ(t.RecordCount(), 3);
    EXPECT_EQ(t.State(), TDataSetState::Browse);
    // One that was typed into is posted.
    t.Insert();
    t.FieldByName("CardNo").SetAsString("00000004");
    t.First();
    EXPECT_EQ(t.RecordCount(), 4);
    // ... unless the rules refuse it: then the cursor stays.
    t.Insert();
    t.FieldByName("CardNo").SetAsString("00000001");
    // The move first tries to post the pending row, and the duplicate rule throws. Both the cursor
    // and the Insert state are left as they were.
    EXPECT_THROW(t.First(), EDatabaseError);
    EXPECT_EQ(t.State(), TDataSetState::Insert);
    // On a row that is still being inserted, Delete abandons the insertion rather than removing a
    // stored row.
    t.Delete();  // cancels the insertion
    EXPECT_EQ(t.RecordCount(), 4);
    EXPECT_EQ(t.State(), TDataSetState::Browse);
}

// S has an explicit size of 4. The other columns take their defaults, which the next two checks
// read through FieldDefs index 1 (D) and 6 (P).
TEST(MyADODataset, columnTypesHoldTheirValuesAndRefuseOthers)
{
    TMyADODataset t("Mixed");
    t.AddFieldDef("S", TFieldType::WideString, 4);
    t.AddFieldDef("D", TFieldType::String);
    t.AddFieldDef("I", TFieldType::Integer);
    t.AddFieldDef("F", TFieldType::Float);
    t.AddFieldDef("T", TFieldType::Time);
    t.AddFieldDef("B", TFieldType::Boolean);
    t.AddFieldDef("P", TFieldType::Blob);
    EXPECT_EQ(t.FieldDefs()[1].Size, DefaultStringSize);
    EXPECT_EQ(t.FieldDefs()[6].Size, MaxBlobSize);
    // "s" clashes with "S" because field names are compared without regard to case.
    EXPECT_THROW(t.AddFieldDef("s", TFieldType::Integer), EDatabaseError);  // names ignore case
    t.CreateDataSet();
    // The table is in Browse, and fields accept values only while a row is being inserted or
    // edited.
    EXPECT_THROW(t.FieldByName("S").SetAsString("x"), EDatabaseError);  // not editing

    t.Insert();
    EXPECT_TRUE(t.FieldByName("I").IsNull());
    // Each refused value throws and leaves the field as it was. "12345" is one character over S's
    // size of 4, "12a" is not an integer, and 25:99 is not a time of day.
    EXPECT_THROW(t.FieldByName("S").SetAsString("12345"), EDatabaseError);
    EXPECT_THROW(t.FieldByName("I").SetAsString("12a"), EDatabaseError);
    EXPECT_THROW(t.FieldByName("F").SetAsString("x"), EDatabaseError);
    EXPECT_THROW(t.FieldByName("T").SetAsString("25:99"), EDatabaseError);
    t.FieldByName("S").SetAsString("abcd");
    t.FieldByName("D").SetAsString("12.5");
    // Surrounding spaces are trimmed before the integer is parsed, so this stores -42.
    t.FieldByName("I").SetAsString(" -42 ");
    t.FieldByName("F").SetAsFloat(13.25);
    t.FieldByName("T").SetAsString("08:15:30");
    t.FieldByName("B").SetAsBoolean(true);
    // The explicit length of 7 keeps the embedded zero byte, which the string literal alone would
    // end at.
    QByteArray picture("\x89PNG\0\1\2", 7);
    QBuffer stream(&picture);
    stream.open(QIODevice::ReadOnly);
    t.FieldByName("P").LoadFromStream(stream);
    t.Post();

    EXPECT_EQ(t.FieldByName("S").AsString(), u"abcd");
    EXPECT_EQ(t.FieldByName("I").AsInteger(), -42);
    EXPECT_EQ(t.FieldByName("I").AsString(), u"-42");
    EXPECT_EQ(t.FieldByName("F").AsFloat(), 13.25);
    EXPECT_EQ(t.FieldByName("T").AsTime(), QTime(8, 15, 30));
    EXPECT_TRUE(t.FieldByName("B").AsBoolean());
    EXPECT_EQ(t.FieldByName("P").AsBytes(), picture);
    EXPECT_THROW(t.FieldByName("Nope"), EDatabaseError);
}

// Cells in the grid are edited through the table. setData returns false when a rule throws, and it
// passes the exception to ErrorHandler rather than letting it escape.
TEST(MyADODatasetModel, gridEditsGoThroughTheTableRules)
{
    AccessTable a;
    addCard(a.table, "00001234", "01");
    addCard(a.table, "00005678", "02");
    TMyADODatasetModel model(&a.table);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QStringList errors;
    // The handler rethrows the captured exception to read its message. Only EDatabaseError is
    // caught here.
    model.ErrorHandler = [&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const EDatabaseError &x) {
            errors << x.Message();
        }
    };
    // Header text comes from each column's display label, not from its field name.
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), u"User Code");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), u"Card No.");

    // A duplicate typed into the grid is refused; the row stays in edit.
    EXPECT_FALSE(model.setData(model.index(1, 1), "00001234"));
    EXPECT_EQ(errors, QStringList({"This card No. already exist!"}));
    EXPECT_EQ(a.table.State(), TDataSetState::Edit);
    // Row 0 is the only stored 00001234, and its key excludes it, so row 1 still stores 00005678.
    EXPECT_FALSE(a.table.UnderFindRecord("CardNo", "00001234", "UserCode", "01"));  // stored rows unchanged
    // Corrected, it is posted.
    EXPECT_TRUE(model.setData(model.index(1, 1), "1111222233334444"));
    EXPECT_EQ(a.table.State(), TDataSetState::Browse);
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), u"33334444");
    EXPECT_EQ(a.posted, 3);

    // A row added by the page shows in the grid at once and stays pending
    // while cells are typed; submit() posts it.
    int inserted = 0, removed = 0;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&] { ++removed; });
    a.table.Insert();
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.data(model.index(2, 0)).toString(), u"00");
    // A cell write on a pending inserted row does not post it. Only submit() does.
    EXPECT_TRUE(model.setData(model.index(2, 1), "00000042"));
    EXPECT_EQ(a.table.State(), TDataSetState::Insert);
    EXPECT_TRUE(model.submit());
    EXPECT_EQ(a.table.RecordCount(), 3);
    a.table.Insert();
    // revert() abandons the second pending row, which removes it from the grid again. That gives 2
    // rows inserted and 1 removed.
    model.revert();
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(inserted, 2);
    EXPECT_EQ(removed, 1);
}

TEST(MyADODatasetModel, checkBoxColumnAndSuspendedNotifications)
{
    TMyADODataset t("CardView");
    DefineCardView_Access(t);
    t.CreateDataSet();
    TMyADODatasetModel model(&t);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    int resets = 0, inserted = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { ++inserted; });

    // Disabling nests: two DisableControls calls need two EnableControls calls. Only the last one
    // notifies the model, and it does so with a single reset instead of 50 row insertions.
    t.DisableControls();
    t.DisableControls();
    for (int i = 0; i < 50; ++i)
        addCard(t, QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0')), "01");
    t.EnableControls();
    EXPECT_EQ(resets, 0);
    t.EnableControls();
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(inserted, 0);
    EXPECT_EQ(model.rowCount(), 50);

    // Column 2 is the boolean Selected column, which the model shows as a check box.
    const QModelIndex sel = model.index(7, 2);
    EXPECT_TRUE(model.flags(sel) & Qt::ItemIsUserCheckable);
    EXPECT_EQ(model.data(sel, Qt::CheckStateRole).toInt(), Qt::Unchecked);
    // Checking the box stores the value and leaves the table in Browse, so it does not stay in
    // Edit the way text cells do.
    EXPECT_TRUE(model.setData(sel, Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(model.data(sel, Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(t.State(), TDataSetState::Browse);
    t.MoveTo(7);
    EXPECT_TRUE(t.FieldByName("Selected").AsBoolean());
}

// A step that fails half way (a refused row) still gives the grids back, and
// the closing step sees them on.
TEST(MyADODatasetModel, controlsComeBackOnWhenAStepFails)
{
    TMyADODataset t("CardView");
    DefineCardView_Access(t);
    t.CreateDataSet();
    TMyADODatasetModel model(&t);
    int resets = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    bool onInThen = false;
    try {
        // Controls stay off for the lifetime of off. When it is destroyed, here during unwinding
        // from the throw, it turns controls back on before running the closing step. onInThen
        // records that order.
        const TControlsOff off(t, [&] {
            onInThen = !t.ControlsDisabled();
            t.First();
        });
        for (int i = 0; i < 3; ++i)
            addCard(t, QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0')), "01");
        EXPECT_TRUE(t.ControlsDisabled());
        throw EDatabaseError(QStringLiteral("refused"));
    } catch (const EDatabaseError &) {
    }
    EXPECT_FALSE(t.ControlsDisabled());
    EXPECT_TRUE(onInThen);
    // One reset after three rows were added while controls were off, and First inside the closing
    // step leaves the cursor at 0.
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(t.CurrentRow(), 0);
}

// Each table's columns as "Name:type+size:label[:R]", type W wide string,
// A ANSI string, I integer, F float, T time, B boolean, L blob.
QString describe(void (*define)(TMyADODataset &))
{
    // The table is built without a name, only to read the declarations that define puts on it.
    TMyADODataset t;
    define(t);
    QStringList cols;
    for (const TFieldDef &d : t.FieldDefs()) {
        // The letter is picked by the enum's integer value, so this string must follow
        // TFieldType's declaration order.
        static const char types[] = "WAIFTBL";
        QString c = d.Name + u':' + QLatin1Char(types[int(d.DataType)]);
        // Only the two string types print a size. Empty text after a colon means an empty display
        // label.
        if (d.DataType == TFieldType::WideString || d.DataType == TFieldType::String)
            c += QString::number(d.Size);
        c += u':' + d.DisplayLabel;
        if (d.Required)
            c += QStringLiteral(":R");
        cols << c;
    }
    // The table is also opened, so a declaration that CreateDataSet refuses fails the test by
    // throwing.
    t.CreateDataSet();
    return cols.join(u'|');
}

// For example, "CardNo:W20:Card No.:R" reads as a wide string of size 20, labelled Card No., and
// required. The order within each string is the order of the declarations.
TEST(TableDefs, everyTableDeclaresItsColumnsInOrder)
{
    const struct {
        void (*define)(TMyADODataset &);
        const char *columns;
    } tables[] = {
        {DefineQuery_NameList,
         "Address:W2:User Code|RoomNo:W10:Room No.|Name:W20:|FDDip:W10:Dip|BtnPos:W10:|BtnIndex:I:Button Position"},
        {DefineQuery_Access, "UserCode:W10:User Code|CardNo:W20:Card No.:R"},
        {DefineQuery_Debug,
         "Address:W2:User Code|RoomNo:W10:Room No.|Name:W20:|FDDip:W10:Dip|WorkVoltage:F:Working Voltage|"
         "StandbyVoltage:F:Standby Voltage|Online:I:"},
        {DefineQuery_Trace,
         "No:I:No.|TraceTime:T:Time|TransSucc:W20:Transfer Statu|SrcAddr:W4:Source Address|"
         "DestAddr:W4:Destination Address|TransCode:W4:Command Code|TransData:W400:Command Data"},
        {DefineRepData_DevInfo,
         "Model:W40:|HDVersion:W40:|SoftVersion:W40:|SerialNo:W50:Serial No.|MonTime:I:|CamerSwitchTime:I:|"
         "WaitTime:I:|UnlockTime:I:|MonSpeak:W50:|MonUnlock:W50:|ProjectName:W50:|DeviceName:W20:|TalkTime:I:|"
         "WorkVoltage:A20:|StandbyVoltage:A20:|UnlockRelay:W50:|RingNum:W50:"},
        {DefineRepData_NameList,
         "Address:W2:|RoomNo:W10:Room No.|Name:W20:|FDDip:W10:Dip|BtnPos:W10:|BtnIndex:I:Button position|"
         "DIPMap:L:|BtnMap:L:|BtnCall:W20:"},
        {DefineRepData_Online,
         "Address:W2:User Code|RoomNo:W10:Room No.|Name:W20:|FDDip:W10:Dip|Online:W20:|DIPMap:L:|OnlineMap:L:"},
        {DefineRepData_Diagnose,
         "Address:W2:User Code|RoomNo:W10:Room No.|Name:W20:|FDDip:W10:Dip|Online:W20:|WorkVoltage:F:Work Voltage|"
         "StandbyVoltage:F:Standby Voltage|OnlineMap:L:|DIPMap:L:"},
        {DefineCardView_Access, "UserCode:W10:User Code|CardNo:W20:Card No.:R|Selected:B:"},
    };
    for (const auto &t : tables)
        EXPECT_EQ(describe(t.define), QString::fromLatin1(t.columns));
}

}  // namespace
