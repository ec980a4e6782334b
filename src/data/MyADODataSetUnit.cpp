// SPDX-License-Identifier: GPL-3.0-or-later
#include "MyADODataSetUnit.h"

#include <QIODevice>

namespace kpl27 {

namespace {

QString timeText(const QTime &t)
{
    // Milliseconds are shown only when not zero: "08:05:03", or "08:05:03.250".
    return t.toString(t.msec() ? QStringLiteral("hh:mm:ss.zzz") : QStringLiteral("hh:mm:ss"));
}

bool isStringType(TFieldType t)
{
    // Only these two types count as text: they get the default size, the length check and the rule
    // that an empty text is null.
    return t == TFieldType::WideString || t == TFieldType::String;
}

// A stored value as text.
QString valueText(const TFieldDef &def, const QVariant &v)
{
    // A null cell, held as an invalid QVariant, reads as empty text for every type.
    if (!v.isValid())
        return {};
    switch (def.DataType) {
    case TFieldType::Float:
        // Up to 15 significant digits in 'g' form: 0.1 gives "0.1" and 1e20 gives "1e+20".
        return QString::number(v.toDouble(), 'g', 15);
    case TFieldType::Time:
        return timeText(v.toTime());
    case TFieldType::Boolean:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case TFieldType::Blob:
        // Latin-1 maps each byte to one character, so every byte value 0 to 255 appears in the
        // text.
        return QString::fromLatin1(v.toByteArray());
    default:
        return v.toString();
    }
}

}  // namespace

// ---------------------------------------------------------------- TField

bool TField::IsNull() const
{
    // Null means an invalid value: a cell never set, or no current row, for which currentValue
    // gives an invalid value.
    return !FDataSet->currentValue(FIndex).isValid();
}

QVariant TField::Value() const
{
    return FDataSet->currentValue(FIndex);
}

QString TField::AsString() const
{
    return valueText(FDef, Value());
}

qint32 TField::AsInteger() const
{
    const QVariant v = Value();
    if (!v.isValid())
        return 0;
    // Integer and Boolean are read directly; Float is rounded to the nearest whole number, so 2.5
    // gives 3. Other types parse their text, so " 42 " gives 42 and "4.2" throws.
    if (FDef.DataType == TFieldType::Integer || FDef.DataType == TFieldType::Boolean)
        return v.toInt();
    if (FDef.DataType == TFieldType::Float)
        return qint32(qRound64(v.toDouble()));
    bool ok = false;
    const qint32 n = AsString().trimmed().toInt(&ok, 10);
    if (!ok)
        throw EDatabaseError(QStringLiteral("'%1' is not a valid integer value").arg(AsString()));
    return n;
}

double TField::AsFloat() const
{
    const QVariant v = Value();
    if (!v.isValid())
        return 0;
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok)
        throw EDatabaseError(QStringLiteral("'%1' is not a valid floating point value").arg(AsString()));
    return d;
}

bool TField::AsBoolean() const
{
    // Not checked for null: a null value reads as false.
    return Value().toBool();
}

QTime TField::AsTime() const
{
    return Value().toTime();
}

QByteArray TField::AsBytes() const
{
    const QVariant v = Value();
    if (FDef.DataType == TFieldType::Blob)
        return v.toByteArray();
    // A field that is not a blob gives the UTF-8 bytes of its text, so a Float 1.5 gives the bytes
    // of "1.5".
    return AsString().toUtf8();
}

void TField::SetValue(const QVariant &v)
{
    // Writes only into the edit buffer, after convertForColumn has turned the value into the
    // column's type. Post copies the buffer into the row.
    if (!FDataSet->isEditing())
        throw EDatabaseError(QStringLiteral("%1: not in edit or insert mode").arg(FDataSet->FName));
    FDataSet->bufferValue(FIndex) = FDataSet->convertForColumn(FDef, v);
    // Marks the record as modified, so CheckBrowseMode will post it rather than cancel it.
    FDataSet->fieldChanged(*this);
}

void TField::LoadFromStream(QIODevice &stream)
{
    if (FDef.DataType != TFieldType::Blob)
        throw EDatabaseError(QStringLiteral("Field '%1' is not a blob field").arg(FDef.Name));
    // Takes all the bytes still left in the stream and goes through SetValue, so the table must be
    // in edit or insert mode.
    SetValue(stream.readAll());
}

// ---------------------------------------------------------- TMyADODataset

TMyADODataset::TMyADODataset(const QString &name, QObject *parent) : QObject(parent), FName(name)
{
    setObjectName(name);
}

TMyADODataset::~TMyADODataset() = default;

void TMyADODataset::AddFieldDef(const QString &name, TFieldType type, int size,
                                const QString &displayLabel, bool required)
{
    // Columns can change only while the table is closed, because every row holds one cell per
    // column by position.
    if (Active())
        throw EDatabaseError(QStringLiteral("%1: columns cannot be declared on an open table").arg(FName));
    if (name.isEmpty())
        throw EDatabaseError(QStringLiteral("%1: a column needs a name").arg(FName));
    // Names are compared without letter case, so "Name" and "NAME" clash.
    if (columnIndex(name) >= 0)
        throw EDatabaseError(QStringLiteral("%1: duplicate column name '%2'").arg(FName, name));
    if (size < 0)
        throw EDatabaseError(QStringLiteral("%1: invalid size of column '%2'").arg(FName, name));
    TFieldDef def{name, type, size, displayLabel, required};
    // A size of 0 means the default: DefaultStringSize for text and MaxBlobSize for blobs. Other
    // types keep 0.
    if (isStringType(type) && def.Size == 0)
        def.Size = DefaultStringSize;
    if (type == TFieldType::Blob && def.Size == 0)
        def.Size = MaxBlobSize;
    FFieldDefs << def;
    // A field's index is its position, the same as its definition's in FFieldDefs.
    FFields.push_back(std::unique_ptr<TField>(new TField(this, def, int(FFields.size()))));
}

void TMyADODataset::ClearFieldDefs()
{
    if (Active())
        throw EDatabaseError(QStringLiteral("%1: columns cannot be changed on an open table").arg(FName));
    FFieldDefs.clear();
    FFields.clear();
}

void TMyADODataset::CreateDataSet()
{
    if (Active())
        throw EDatabaseError(QStringLiteral("%1: Cannot perform this operation on an open dataset").arg(FName));
    if (FFieldDefs.isEmpty())
        throw EDatabaseError(QStringLiteral("%1: no columns declared").arg(FName));
    // Opening always starts with no rows and no current row, with both Bof and Eof set.
    FRows.clear();
    FBuffer.clear();
    FState = TDataSetState::Browse;
    FCur = -1;
    FBof = FEof = true;
    FModified = false;
    // Views are reset before AfterOpen runs.
    notifyReset();
    if (AfterOpen)
        AfterOpen(*this);
}

void TMyADODataset::Close()
{
    // Closing a closed table does nothing.
    if (!Active())
        return;
    FRows.clear();
    FBuffer.clear();
    FState = TDataSetState::Inactive;
    FCur = -1;
    FBof = FEof = true;
    FModified = false;
    notifyReset();
}

TField &TMyADODataset::Fields(int i) const
{
    if (i < 0 || i >= FieldCount())
        throw EDatabaseError(QStringLiteral("%1: column index %2 out of range").arg(FName).arg(i));
    return *FFields[size_t(i)];
}

int TMyADODataset::columnIndex(const QString &name) const
{
    // Linear search; the first column whose name matches without letter case wins.
    for (int i = 0; i < FFieldDefs.size(); ++i)
        if (FFieldDefs[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

TField *TMyADODataset::FindField(const QString &name) const
{
    const int i = columnIndex(name);
    return i < 0 ? nullptr : FFields[size_t(i)].get();
}

TField &TMyADODataset::FieldByName(const QString &name) const
{
    TField *f = FindField(name);
    if (!f)
        throw EDatabaseError(QStringLiteral("%1: Field '%2' not found").arg(FName, name));
    return *f;
}

int TMyADODataset::RecordCount() const
{
    return int(FRows.size());
}

void TMyADODataset::checkActive() const
{
    if (!Active())
        throw EDatabaseError(QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(FName));
}

const QVariant &TMyADODataset::currentValue(int column) const
{
    // A static null is returned by reference when there is no current row, so the reference
    // outlives the call.
    static const QVariant null;
    checkActive();
    // While editing, fields read the buffer and show values not yet posted. During Insert, FCur is
    // one past the stored rows, so only the buffer holds that row.
    if (isEditing())
        return FBuffer.at(column);
    if (FCur < 0 || FCur >= RecordCount())
        return null;
    return FRows[size_t(FCur)].at(column);
}

QVariant &TMyADODataset::bufferValue(int column)
{
    // The buffer holds one cell per column from the time Edit or Insert sets it up.
    return FBuffer[column];
}

bool TMyADODataset::isNullValue(const TFieldDef &def, const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return true;
    // For text columns an empty string counts as null, so "" is stored as an invalid value and a
    // Required column refuses it.
    return isStringType(def.DataType) && v.toString().isEmpty();
}

QVariant TMyADODataset::convertForColumn(const TFieldDef &def, const QVariant &v) const
{
    // Null input is stored as an invalid value for every column type.
    if (isNullValue(def, v))
        return {};
    // Declared to return a QVariant so it fits the return statements, but it always throws. The
    // value is cut to 40 characters in the message.
    const auto refuse = [&](const QString &what) -> QVariant {
        throw EDatabaseError(QStringLiteral("%1: '%2' is not a valid %3 value for field '%4'")
                                 .arg(FName, v.toString().left(40), what, def.Name));
    };
    switch (def.DataType) {
    case TFieldType::WideString:
    case TFieldType::String: {
        const QString s = v.toString();
        // Size counts QString characters: a column of size 10 refuses "12345678901".
        if (s.size() > def.Size)
            throw EDatabaseError(QStringLiteral("%1: the value for field '%2' is longer than %3 characters")
                                     .arg(FName, def.Name)
                                     .arg(def.Size));
        return s;
    }
    case TFieldType::Integer: {
        bool ok = false;
        qint32 n = 0;
        // Text is trimmed and read in base 10, so " 7 " gives 7. A floating value is taken only
        // when it is whole: 3.0 gives 3, while 3.5 is refused.
        if (v.typeId() == QMetaType::QString)
            n = v.toString().trimmed().toInt(&ok, 10);
        else if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
            const double d = v.toDouble();
            ok = d == double(qint32(d));
            n = qint32(d);
        } else
            n = v.toInt(&ok);
        if (!ok)
            return refuse(QStringLiteral("integer"));
        return n;
    }
    case TFieldType::Float: {
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (!ok)
            return refuse(QStringLiteral("floating point"));
        return d;
    }
    case TFieldType::Time: {
        QTime t;
        if (v.typeId() == QMetaType::QString) {
            const QString s = v.toString().trimmed();
            // Formats are tried longest first: "8:05:03.250", then "8:05:03", then "8:05".
            t = QTime::fromString(s, QStringLiteral("h:mm:ss.zzz"));
            if (!t.isValid())
                t = QTime::fromString(s, QStringLiteral("h:mm:ss"));
            if (!t.isValid())
                t = QTime::fromString(s, QStringLiteral("h:mm"));
        } else if (v.typeId() == QMetaType::QDateTime) {
            // A date-time keeps only its time.
            t = v.toDateTime().time();
        } else {
            t = v.toTime();
        }
        if (!t.isValid())
            return refuse(QStringLiteral("time"));
        return t;
    }
    case TFieldType::Boolean: {
        if (v.typeId() == QMetaType::QString) {
            const QString s = v.toString().trimmed();
            // Accepts "true"/"1" and "false"/"0", letter case ignored for the words; "yes" is
            // refused. Values that are not text go through toBool.
            if (s.compare(u"true", Qt::CaseInsensitive) == 0 || s == u"1")
                return true;
            if (s.compare(u"false", Qt::CaseInsensitive) == 0 || s == u"0")
                return false;
            return refuse(QStringLiteral("boolean"));
        }
        return v.toBool();
    }
    case TFieldType::Blob:
        return v.toByteArray();
    }
    // Reached only for a type the switch does not list.
    return refuse(QStringLiteral("column"));
}

void TMyADODataset::fieldChanged(TField &field)
{
    // Marks the record as modified, notifies views of the current row, and only then calls
    // OnFieldChange.
    FModified = true;
    notifyRow(FCur);
    if (OnFieldChange)
        OnFieldChange(field);
}

// Every cursor move goes through here, so views receive currentRowChanged.
void TMyADODataset::setCursor(int row)
{
    FCur = row;
    notifyCursor();
}

void TMyADODataset::First()
{
    checkActive();
    // An open edit is posted or cancelled before the cursor moves.
    CheckBrowseMode();
    FBof = true;
    FEof = IsEmpty();
    // On an empty table, Bof and Eof are both set and there is no current row (-1).
    setCursor(IsEmpty() ? -1 : 0);
}

void TMyADODataset::Last()
{
    checkActive();
    CheckBrowseMode();
    FEof = true;
    FBof = IsEmpty();
    // On an empty table the cursor becomes -1.
    setCursor(RecordCount() - 1);
}

void TMyADODataset::Next()
{
    checkActive();
    CheckBrowseMode();
    // At the last row only Eof is set and the cursor stays where it is; Prior does the same at the
    // first row with Bof.
    if (FCur + 1 < RecordCount()) {
        FBof = false;
        FEof = false;
        setCursor(FCur + 1);
    } else {
        FEof = true;
    }
}

void TMyADODataset::Prior()
{
    checkActive();
    CheckBrowseMode();
    if (FCur > 0) {
        FBof = false;
        FEof = false;
        setCursor(FCur - 1);
    } else {
        FBof = true;
    }
}

void TMyADODataset::MoveTo(int row)
{
    checkActive();
    // The range is checked before the edit is left, so an out-of-range row leaves an open edit
    // open.
    if (row < 0 || row >= RecordCount())
        throw EDatabaseError(QStringLiteral("%1: row %2 out of range").arg(FName).arg(row));
    // Moving to the current row in browse mode emits nothing.
    if (row == FCur && FState == TDataSetState::Browse)
        return;
    CheckBrowseMode();
    FBof = FEof = false;
    setCursor(row);
}

void TMyADODataset::Insert()
{
    checkActive();
    CheckBrowseMode();
    if (BeforeInsert)
        BeforeInsert(*this);
    // Kept so that Cancel can return the cursor to where it was.
    FSavedCur = FCur;
    // A fresh buffer with every cell null.
    FBuffer = TRow(FieldCount());
    FState = TDataSetState::Insert;
    FBof = FEof = false;
    // The new row sits one past the stored rows, so views get it as a row added at the end, as
    // onRowInserted expects.
    FCur = RecordCount();
    notifyInserted(FCur);
    notifyCursor();
    try {
        if (OnNewRecord)
            OnNewRecord(*this);
    } catch (...) {
        // If OnNewRecord fails, the new row is dropped and the error is passed on.
        Cancel();
        throw;
    }
    // Values set by OnNewRecord do not count as a change, so leaving an untouched new row cancels
    // it through CheckBrowseMode.
    FModified = false;
}

void TMyADODataset::Edit()
{
    checkActive();
    // Already editing: the buffer is kept as it is.
    if (isEditing())
        return;
    // Editing an empty table starts an insert instead.
    if (IsEmpty()) {
        Insert();
        return;
    }
    if (FCur < 0)
        setCursor(0);
    // The buffer is a copy; the stored row changes only at Post.
    FBuffer = FRows[size_t(FCur)];
    FState = TDataSetState::Edit;
    FModified = false;
    if (AfterEdit)
        AfterEdit(*this);
}

void TMyADODataset::Post()
{
    checkActive();
    if (!isEditing())
        return;
    if (BeforePost)
        BeforePost(*this);
    // BeforePost may itself have posted or cancelled.
    if (!isEditing())
        return;
    // Required cells are checked after BeforePost. A throw leaves the table in edit with the
    // buffer intact.
    for (int i = 0; i < FieldCount(); ++i)
        if (FFieldDefs[i].Required && !FBuffer.at(i).isValid())
            throw EDatabaseError(QStringLiteral("Field '%1' must have a value").arg(FFields[size_t(i)]->DisplayName()));
    if (FState == TDataSetState::Insert) {
        // Inserted rows are appended at the end and become the current row; an edited row is
        // replaced in place.
        FRows.push_back(FBuffer);
        FCur = RecordCount() - 1;
    } else {
        FRows[size_t(FCur)] = FBuffer;
    }
    FBuffer.clear();
    FState = TDataSetState::Browse;
    FModified = false;
    FBof = FEof = false;
    // The model already counted an inserted row at Insert, so here it receives only a row change.
    notifyRow(FCur);
    if (AfterPost)
        AfterPost(*this);
}

void TMyADODataset::Cancel()
{
    // Cancel does not check that the table is open: in browse or inactive state it does nothing.
    if (FState == TDataSetState::Insert) {
        const int row = FCur;
        FBuffer.clear();
        FState = TDataSetState::Browse;
        FModified = false;
        // The cursor returns to the row saved at Insert if it still exists, else to the last row,
        // else -1. With 3 rows and the cursor at 1, Insert sets FCur to 3 and Cancel returns it to
        // 1.
        FCur = (FSavedCur >= 0 && FSavedCur < RecordCount()) ? FSavedCur : (IsEmpty() ? -1 : RecordCount() - 1);
        FBof = FEof = IsEmpty();
        // Views drop the row they showed at the insert position.
        notifyRemoved(row);
        notifyCursor();
    } else if (FState == TDataSetState::Edit) {
        FBuffer.clear();
        FState = TDataSetState::Browse;
        FModified = false;
        notifyRow(FCur);
    }
}

void TMyADODataset::Delete()
{
    checkActive();
    if (FState == TDataSetState::Insert) {
        Cancel();
        return;
    }
    // In Edit, the unposted change is discarded before the row is removed.
    Cancel();
    if (IsEmpty() || FCur < 0)
        throw EDatabaseError(QStringLiteral("%1: Cannot perform this operation on an empty dataset").arg(FName));
    const int row = FCur;
    FRows.erase(FRows.begin() + row);
    // The cursor keeps its index, which now holds the next row, or moves to the new last row:
    // deleting index 4 of 5 rows leaves the cursor at 3.
    FCur = IsEmpty() ? -1 : std::min(row, RecordCount() - 1);
    FBof = FEof = IsEmpty();
    notifyRemoved(row);
    notifyCursor();
    if (AfterDelete)
        AfterDelete(*this);
}

void TMyADODataset::CheckBrowseMode()
{
    checkActive();
    if (!isEditing())
        return;
    // A modified record is posted, which can throw; an unmodified one is cancelled.
    if (FModified)
        Post();
    else
        Cancel();
}

bool TMyADODataset::Locate(const QString &fieldName, const QVariant &value)
{
    checkActive();
    // The field is looked up before the edit is left, so an unknown name throws with the edit
    // still open.
    const TField &f = FieldByName(fieldName);
    CheckBrowseMode();
    QVariant wanted;
    try {
        // The value is converted to the column's type first, so "5" finds an Integer 5.
        wanted = convertForColumn(FFieldDefs[f.Index()], value);
    } catch (const EDatabaseError &) {
        return false;  // no value of the column's type can equal it
    }
    for (int i = 0; i < RecordCount(); ++i) {
        // The first matching row becomes current.
        if (FRows[size_t(i)].at(f.Index()) == wanted) {
            FBof = FEof = false;
            setCursor(i);
            return true;
        }
    }
    return false;
}

const TMyADODataset::TRow *TMyADODataset::firstRowHolding(const QString &FieldName, const QString &Value) const
{
    checkActive();
    const int col = FieldByName(FieldName).Index();
    for (const TRow &row : FRows) {
        const QVariant &v = row.at(col);
        // Compared as text through valueText, so a Float 1.5 matches "1.5" and a Boolean matches
        // "True"; null cells never match, not even "".
        if (v.isValid() && valueText(FFieldDefs[col], v) == Value)
            return &row;
    }
    return nullptr;
}

bool TMyADODataset::UnderFindRecord(const QString &FieldName, const QString &Value,
                                    const QString &KeyField, const QString &KeyValue) const
{
    // The key column is looked up first, so an unknown key field throws even when no row holds the
    // value.
    const int keyCol = KeyField.isEmpty() ? -1 : FieldByName(KeyField).Index();
    const TRow *row = firstRowHolding(FieldName, Value);
    if (!row)
        return false;
    // True when a row holds Value and its key text differs from KeyValue. Only the first row
    // holding Value is compared; with no KeyField, any holding row gives true.
    return keyCol < 0 || valueText(FFieldDefs[keyCol], row->at(keyCol)) != KeyValue;
}

bool TMyADODataset::UnderFindRecord2(const QString &FieldName, const QString &Value,
                                     const QString &KeyField, qint32 KeyValue) const
{
    const int keyCol = KeyField.isEmpty() ? -1 : FieldByName(KeyField).Index();
    const TRow *row = firstRowHolding(FieldName, Value);
    if (!row)
        return false;
    if (keyCol < 0)
        return true;
    const QVariant &key = row->at(keyCol);
    bool ok = false;
    // The key is compared as an integer; a null key, or one that cannot be read as a number,
    // counts as different.
    return !(key.isValid() && key.toInt(&ok) == KeyValue && ok);
}

void TMyADODataset::DisableControls()
{
    // A count, so disabling can nest.
    ++FDisableCount;
}

void TMyADODataset::EnableControls()
{
    if (FDisableCount == 0)
        return;
    // When the last level is lifted and a notification was held back, one reset and one cursor
    // signal replace all the signals that were suppressed.
    if (--FDisableCount == 0 && FPendingReset) {
        FPendingReset = false;
        emit dataSetChanged();
        emit currentRowChanged(FCur);
    }
}

// Disables notifications for the lifetime of the guard object.
TControlsOff::TControlsOff(TMyADODataset &table, std::function<void()> then) : FTable(table), FThen(std::move(then))
{
    FTable.DisableControls();
}

TControlsOff::~TControlsOff()
{
    FTable.EnableControls();
    // then runs after notifications are enabled again, so its own signals reach the views.
    if (FThen)
        FThen();
}

int TMyADODataset::DisplayRowCount() const
{
    if (!Active())
        return 0;
    // A new row not yet posted counts as one more row at the end.
    return RecordCount() + (FState == TDataSetState::Insert ? 1 : 0);
}

QVariant TMyADODataset::DisplayValue(int row, int column) const
{
    if (!Active() || column < 0 || column >= FieldCount() || row < 0 || row >= DisplayRowCount())
        return {};
    // The row being edited or inserted is read from the buffer; during Insert, row RecordCount()
    // exists only there.
    if (isEditing() && row == FCur)
        return FBuffer.at(column);
    return FRows[size_t(row)].at(column);
}

void TMyADODataset::notifyReset()
{
    // While notifications are disabled, every notification only marks a pending reset.
    if (FDisableCount > 0) {
        FPendingReset = true;
        return;
    }
    emit dataSetChanged();
}

void TMyADODataset::notifyRow(int row)
{
    if (FDisableCount > 0) {
        FPendingReset = true;
        return;
    }
    // Row -1 (no current row) emits nothing.
    if (row >= 0)
        emit rowChanged(row);
}

void TMyADODataset::notifyInserted(int row)
{
    if (FDisableCount > 0) {
        FPendingReset = true;
        return;
    }
    emit rowInserted(row);
}

void TMyADODataset::notifyRemoved(int row)
{
    if (FDisableCount > 0) {
        FPendingReset = true;
        return;
    }
    emit rowRemoved(row);
}

void TMyADODataset::notifyCursor()
{
    if (FDisableCount > 0) {
        FPendingReset = true;
        return;
    }
    emit currentRowChanged(FCur);
}

// ----------------------------------------------------- TMyADODatasetModel

TMyADODatasetModel::TMyADODatasetModel(TMyADODataset *dataSet, QObject *parent)
    : QAbstractTableModel(parent), FDataSet(dataSet)
{
    // The model keeps its own row and column counts and changes them only through the dataset's
    // signals, so the begin/end calls match what views saw. currentRowChanged is not connected
    // here.
    FShownRows = dataSet->DisplayRowCount();
    FShownColumns = dataSet->Active() ? dataSet->FieldCount() : 0;
    connect(dataSet, &TMyADODataset::dataSetChanged, this, &TMyADODatasetModel::onDataSetChanged);
    connect(dataSet, &TMyADODataset::rowChanged, this, &TMyADODatasetModel::onRowChanged);
    connect(dataSet, &TMyADODataset::rowInserted, this, &TMyADODatasetModel::onRowInserted);
    connect(dataSet, &TMyADODataset::rowRemoved, this, &TMyADODatasetModel::onRowRemoved);
}

int TMyADODatasetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : FShownRows;
}

int TMyADODatasetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : FShownColumns;
}

QVariant TMyADODatasetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() >= FDataSet->FieldCount())
        return {};
    const TFieldDef &def = FDataSet->FieldDefs().at(index.column());
    const QVariant v = FDataSet->DisplayValue(index.row(), index.column());
    // A Boolean is offered only as a check state, never as text.
    if (def.DataType == TFieldType::Boolean) {
        if (role == Qt::CheckStateRole)
            return v.toBool() ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    if (role == Qt::DisplayRole) {
        // Blobs show no text; Time is shown in the same form as AsString, and the edit role gives
        // the raw value.
        if (def.DataType == TFieldType::Blob)
            return {};
        if (def.DataType == TFieldType::Time && v.isValid())
            return timeText(v.toTime());
        return v;
    }
    if (role == Qt::EditRole)
        return v;
    return {};
}

QVariant TMyADODatasetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    // Rows are numbered from 1 in the vertical header.
    if (orientation == Qt::Vertical)
        return section + 1;
    if (section < 0 || section >= FDataSet->FieldCount())
        return {};
    return FDataSet->Fields(section).DisplayName();
}

Qt::ItemFlags TMyADODatasetModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || index.column() >= FDataSet->FieldCount())
        return Qt::NoItemFlags;
    // Blob cells are read-only, Boolean cells are checkable and all others are editable.
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    switch (FDataSet->FieldDefs().at(index.column()).DataType) {
    case TFieldType::Blob:
        break;
    case TFieldType::Boolean:
        f |= Qt::ItemIsUserCheckable;
        break;
    default:
        f |= Qt::ItemIsEditable;
        break;
    }
    return f;
}

bool TMyADODatasetModel::guarded(const std::function<void()> &step)
{
    // Any exception is handed to ErrorHandler and turned into false, so no exception goes back
    // into the calling view code.
    try {
        step();
        return true;
    } catch (...) {
        if (ErrorHandler)
            ErrorHandler(std::current_exception());
        return false;
    }
}

bool TMyADODatasetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || !FDataSet->Active() || index.column() >= FDataSet->FieldCount())
        return false;
    const TFieldDef &def = FDataSet->FieldDefs().at(index.column());
    QVariant v = value;
    if (def.DataType == TFieldType::Boolean) {
        if (role != Qt::CheckStateRole && role != Qt::EditRole)
            return false;
        // Qt::Checked gives true; any other check state gives false.
        if (role == Qt::CheckStateRole)
            v = (value.toInt() == Qt::Checked);
    } else if (role != Qt::EditRole) {
        return false;
    }
    const int row = index.row();
    TMyADODataset &ds = *FDataSet;
    const bool editing = ds.isEditing();
    // Rows past the stored rows and the insert row are refused.
    if (row >= ds.DisplayRowCount())
        return false;
    return guarded([&] {
        // A failing post here ends the call before the new cell is written.
        if (editing && ds.CurrentRow() != row)
            ds.Post();  // leaving a row commits its change
        bool startedEdit = false;
        // From browse mode, the row is made current and an edit is started; in insert mode the
        // cell goes into the open buffer.
        if (ds.State() == TDataSetState::Browse) {
            ds.MoveTo(row);
            ds.Edit();
            startedEdit = true;
        }
        try {
            ds.Fields(index.column()).SetValue(v);
        } catch (...) {
            // Only an edit started by this call is cancelled; an open insert keeps its buffer.
            if (startedEdit)
                ds.Cancel();
            throw;
        }
        // An inserted row is not posted here: it stays open until another row is written or submit
        // runs, so its cells can be filled one after another.
        if (ds.State() == TDataSetState::Edit)
            ds.Post();  // refused by the rules: the row stays in edit
    });
}

bool TMyADODatasetModel::submit()
{
    if (!FDataSet->isEditing())
        return true;
    // An open edit or insert is posted; a failure gives false after ErrorHandler.
    return guarded([this] { FDataSet->Post(); });
}

void TMyADODatasetModel::revert()
{
    // Any open edit or insert is discarded; in browse mode nothing happens.
    FDataSet->Cancel();
}

void TMyADODatasetModel::onDataSetChanged()
{
    // Counts are read again from the dataset inside the reset.
    beginResetModel();
    FShownRows = FDataSet->DisplayRowCount();
    FShownColumns = FDataSet->Active() ? FDataSet->FieldCount() : 0;
    endResetModel();
}

void TMyADODatasetModel::onRowChanged(int row)
{
    // A row outside the rows the model shows leads to a full reset instead.
    if (row < 0 || row >= FShownRows || FShownColumns == 0) {
        onDataSetChanged();
        return;
    }
    emit dataChanged(index(row, 0), index(row, FShownColumns - 1));
}

void TMyADODatasetModel::onRowInserted(int row)
{
    if (row != FShownRows) {  // rows are only ever added at the end
        onDataSetChanged();
        return;
    }
    beginInsertRows(QModelIndex(), row, row);
    ++FShownRows;
    endInsertRows();
}

void TMyADODatasetModel::onRowRemoved(int row)
{
    // A row outside the rows the model shows leads to a full reset instead.
    if (row < 0 || row >= FShownRows) {
        onDataSetChanged();
        return;
    }
    beginRemoveRows(QModelIndex(), row, row);
    --FShownRows;
    endRemoveRows();
}

}  // namespace kpl27
