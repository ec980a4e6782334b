// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TMyADODataset: a small typed in-memory table with a cursor, the edit cycle
// (insert / edit / post / cancel / delete), locate, the duplicate search
// UnderFindRecord, and the events the pages hang their rules on.
// TMyADODatasetModel binds a table to a grid; a cell edited in the grid goes
// through edit and post, so the same rules fire as for the program's writes.
//
// Rows are kept in insertion order (no sorting, no index); new rows go to the
// end. An edit or insertion in progress lives in a buffer until it is posted:
// the stored rows, which UnderFindRecord searches, do not see it before.
// Event handlers may throw (EAbort, EDatabaseError, ...) to stop the step
// that raised the event; the table is then left as the step found it (a
// refused post stays in edit or insert).

#include "MessageError.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTime>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class QIODevice;

namespace kpl27 {

class EDatabaseError : public EMessageError {
public:
    using EMessageError::EMessageError;
};

enum class TFieldType {
    WideString,  // Unicode text of at most Size characters
    String,      // ANSI text of at most Size characters (held as Unicode, converted on export)
    Integer,     // 32-bit signed
    Float,       // double
    Time,        // time of day
    Boolean,
    Blob,        // binary data, no size limit
};

constexpr int DefaultStringSize = 20;
constexpr int MaxBlobSize = 2147483647;

struct TFieldDef {
    QString Name;
    TFieldType DataType = TFieldType::WideString;
    int Size = 0;  // strings: 0 means DefaultStringSize; blobs: MaxBlobSize
    QString DisplayLabel;
    bool Required = false;
};

enum class TDataSetState { Inactive, Browse, Edit, Insert };

class TMyADODataset;

// One column of an open table, reading and writing the current row (the edit
// buffer while editing or inserting).
class TField {
public:
    const QString &FieldName() const { return FDef.Name; }
    TFieldType DataType() const { return FDef.DataType; }
    int Size() const { return FDef.Size; }
    bool Required() const { return FDef.Required; }
    int Index() const { return FIndex; }
    // The caption of the column: the display label, else the name.
    QString DisplayName() const { return FDef.DisplayLabel.isEmpty() ? FDef.Name : FDef.DisplayLabel; }
    const QString &DisplayLabel() const { return FDef.DisplayLabel; }

    bool IsNull() const;
    QVariant Value() const;   // null: an invalid QVariant
    QString AsString() const;  // null: ""
    qint32 AsInteger() const;  // null: 0
    double AsFloat() const;
    bool AsBoolean() const;
    QTime AsTime() const;
    QByteArray AsBytes() const;

    // Setting needs the table in edit or insert state. A value of the wrong
    // kind or too long for the column is refused with EDatabaseError.
    void SetValue(const QVariant &v);
    void SetAsString(const QString &v) { SetValue(v); }
    void SetAsInteger(qint32 v) { SetValue(v); }
    void SetAsFloat(double v) { SetValue(v); }
    void SetAsBoolean(bool v) { SetValue(v); }
    void SetAsTime(const QTime &v) { SetValue(v); }
    void SetAsBytes(const QByteArray &v) { SetValue(v); }
    void Clear() { SetValue(QVariant()); }
    // Reads the whole stream into a blob column.
    void LoadFromStream(QIODevice &stream);

private:
    friend class TMyADODataset;
    TField(TMyADODataset *dataSet, const TFieldDef &def, int index)
        : FDataSet(dataSet), FDef(def), FIndex(index) {}
    TMyADODataset *FDataSet;
    TFieldDef FDef;
    int FIndex;
};

class TMyADODataset : public QObject {
    Q_OBJECT
public:
    using TDataSetEvent = std::function<void(TMyADODataset &)>;
    using TFieldEvent = std::function<void(TField &)>;

    explicit TMyADODataset(const QString &name = QString(), QObject *parent = nullptr);
    ~TMyADODataset() override;

    const QString &Name() const { return FName; }

    // Column declarations; only while the table is closed.
    void AddFieldDef(const QString &name, TFieldType type, int size = 0,
                     const QString &displayLabel = QString(), bool required = false);
    void ClearFieldDefs();
    const QList<TFieldDef> &FieldDefs() const { return FFieldDefs; }

    // Makes the closed table open and empty with one column per declaration.
    // Refused (EDatabaseError) when the table is open or a declaration is bad.
    void CreateDataSet();
    void Close();
    bool Active() const { return FState != TDataSetState::Inactive; }
    TDataSetState State() const { return FState; }
    // In edit or insert state: a change is pending.
    bool isEditing() const { return FState == TDataSetState::Edit || FState == TDataSetState::Insert; }

    int FieldCount() const { return int(FFields.size()); }
    TField &Fields(int i) const;
    TField *FindField(const QString &name) const;
    // EDatabaseError when there is no such column.
    TField &FieldByName(const QString &name) const;

    // Cursor. Moving posts a pending edit or insertion first (or drops an
    // untouched insertion), as leaving a row does in a grid.
    int RecordCount() const;
    bool IsEmpty() const { return RecordCount() == 0; }
    // 0-based index of the current row; -1 when there is none, RecordCount()
    // while a new row is being inserted.
    int CurrentRow() const { return FCur; }
    bool Bof() const { return FBof; }
    bool Eof() const { return FEof; }
    void First();
    void Last();
    void Next();
    void Prior();
    void MoveTo(int row);

    // Edit cycle.
    void Insert();  // a new row, at the end
    void Append() { Insert(); }
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    // Posts a pending change when there is one; drops an untouched insertion.
    void CheckBrowseMode();
    bool Modified() const { return FModified; }

    // The first row (from the top) whose column equals value, compared as the
    // column's type; the cursor moves there when found.
    bool Locate(const QString &fieldName, const QVariant &value);

    // Whether column FieldName holds Value (as text) in a stored row other
    // than the one whose KeyField holds KeyValue. Only the first matching row
    // is looked at; with an empty KeyField any match counts. A direct
    // comparison: quotes in Value are ordinary characters. The cursor and an
    // edit in progress stay as they are.
    bool UnderFindRecord(const QString &FieldName, const QString &Value,
                         const QString &KeyField, const QString &KeyValue) const;
    bool UnderFindRecord2(const QString &FieldName, const QString &Value,
                          const QString &KeyField, qint32 KeyValue) const;

    // Suspend and resume the notification of bound grids; the grids catch up
    // when the outermost EnableControls runs.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return FDisableCount > 0; }

    // A row as a grid shows it: the stored row, the edit buffer for the row
    // being edited, and the new row (index RecordCount()) while inserting.
    int DisplayRowCount() const;
    QVariant DisplayValue(int row, int column) const;

    // Events. A handler that throws stops the step (see above).
    TDataSetEvent BeforeInsert;
    TDataSetEvent OnNewRecord;
    TDataSetEvent AfterEdit;
    TFieldEvent OnFieldChange;
    TDataSetEvent BeforePost;
    TDataSetEvent AfterPost;
    TDataSetEvent AfterDelete;
    TDataSetEvent AfterOpen;

signals:
    // For the grid adapter; not sent while controls are disabled.
    void dataSetChanged();          // everything may have changed
    void rowChanged(int row);       // one displayed row's values changed
    void rowInserted(int row);      // a displayed row appeared at row
    void rowRemoved(int row);       // the displayed row at row went away
    void currentRowChanged(int row);

private:
    friend class TField;
    using TRow = QList<QVariant>;

    void checkActive() const;
    QVariant &bufferValue(int column);
    const QVariant &currentValue(int column) const;
    void fieldChanged(TField &field);
    void notifyReset();
    void notifyRow(int row);
    void notifyInserted(int row);
    void notifyRemoved(int row);
    void notifyCursor();
    void setCursor(int row);
    QVariant convertForColumn(const TFieldDef &def, const QVariant &v) const;
    static bool isNullValue(const TFieldDef &def, const QVariant &v);
    int columnIndex(const QString &name) const;
    const TRow *firstRowHolding(const QString &FieldName, const QString &Value) const;

    QString FName;
    QList<TFieldDef> FFieldDefs;
    std::vector<std::unique_ptr<TField>> FFields;
    std::vector<TRow> FRows;
    TRow FBuffer;
    TDataSetState FState = TDataSetState::Inactive;
    int FCur = -1;
    int FSavedCur = -1;  // the row before an insertion
    bool FBof = true;
    bool FEof = true;
    bool FModified = false;
    int FDisableCount = 0;
    bool FPendingReset = false;
};

// A table's bound grids switched off for a scope and back on when it ends,
// also when it ends by an exception, so that a run of rows written meanwhile
// reaches the grids once. then, when given, runs once the grids are back on
// (the cursor put back on the first row, a page's mark); it must not throw.
class TControlsOff {
public:
    explicit TControlsOff(TMyADODataset &table, std::function<void()> then = {});
    ~TControlsOff();
    TControlsOff(const TControlsOff &) = delete;
    TControlsOff &operator=(const TControlsOff &) = delete;

private:
    TMyADODataset &FTable;
    std::function<void()> FThen;
};

// A grid's view of a table. Cells show DisplayValue; a boolean column shows
// a check box. setData goes through the table: a pending change on another
// row is posted first; then the row is edited, the value set and the row
// posted (a new row being inserted stays pending until the page or submit()
// posts it). A step refused by the table's rules leaves the row as the table
// left it, hands the exception to ErrorHandler (when set) and returns false.
class TMyADODatasetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TMyADODatasetModel(TMyADODataset *dataSet, QObject *parent = nullptr);

    TMyADODataset *DataSet() const { return FDataSet; }
    std::function<void(std::exception_ptr)> ErrorHandler;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    // Post / cancel a pending change of the table.
    bool submit() override;
    void revert() override;

private:
    bool guarded(const std::function<void()> &step);
    void onDataSetChanged();
    void onRowChanged(int row);
    void onRowInserted(int row);
    void onRowRemoved(int row);

    TMyADODataset *FDataSet;
    int FShownRows = 0;
    int FShownColumns = 0;
};

}  // namespace kpl27
