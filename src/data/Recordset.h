#pragma once
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

#include "data/AdoEnums.h"

namespace tavrel {

class Connection;
class Recordset;
struct RecordsetData;
class RecordsetJournal;
struct LostWrite;

// One field of a record set's current row.
class Field {
public:
    Field(Recordset* rs, int index) : mRs(rs), mIndex(index) {}

    QString Name() const;
    DataTypeEnum Type() const;
    int DefinedSize() const;
    int Precision() const;
    int NumericScale() const;
    int Attributes() const;
    // A column of the table the edits write to that the server computes from
    // others: never written, and no value of its own to compare or report.
    bool IsComputed() const;

    // The current value; an invalid QVariant is Null.
    QVariant Value() const;
    // Sets the current row's value; the change is pending until Update.
    void setValue(const QVariant& value);
    Field& operator=(const QVariant& value) { setValue(value); return *this; }
    // The value as last read from or written to the database.
    QVariant OriginalValue() const;

    bool isNull() const { return Value().isNull(); }
    QString toString() const { return Value().toString(); }
    int toInt() const { return Value().toInt(); }
    double toDouble() const { return Value().toDouble(); }
    bool toBool() const { return Value().toBool(); }
    QDateTime toDateTime() const { return Value().toDateTime(); }
    operator QVariant() const { return Value(); }

private:
    Recordset* mRs;
    int mIndex;
};

// A snapshot of rows with a current position, read and edited like the
// record sets every screen works with: moves, finds, filters, sorts, and
// optimistic updates that fail when someone else changed the row first.
// Clones share the rows and keep their own position, filter and sort.
class Recordset {
public:
    Recordset();
    ~Recordset();
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;

    // Settings used by Open.
    void setActiveConnection(Connection* cn) { mConnection = cn; }
    Connection* ActiveConnection() const { return mConnection; }
    void setCursorType(CursorTypeEnum t) { mCursorType = t; }
    CursorTypeEnum CursorType() const { return mCursorType; }
    void setLockType(LockTypeEnum t) { mLockType = t; }
    LockTypeEnum LockType() const { return mLockType; }
    void setSource(const QString& sql) { mSource = sql; }
    const QString& Source() const { return mSource; }

    // Runs the statement and holds its rows, positioned on the first.
    // With no statement and no connection it opens empty on the appended fields.
    void Open(const QString& sql = {}, const QVariantList& values = {});
    void Close();
    // Reads the rows again with the same statement.
    void Requery();
    ObjectStateEnum State() const { return mOpen ? adStateOpen : adStateClosed; }
    bool isOpen() const { return mOpen; }
    // True while the record set is closed because its last Open met the
    // server's loss: its next use reads the rows again (or raises the server's
    // error); a Close forgets it.
    bool closedByLoss() const { return !mOpen && mReopenAfterLoss; }
    // Whether this record set and the other hold the same rows (one is the
    // other's clone, and neither was read again since).
    bool sharesRowsWith(const Recordset& other) const { return mData == other.mData; }

    // Fields.
    int FieldCount() const;
    Field field(int index);
    Field field(const QString& name);
    Field operator[](const QString& name) { return field(name); }
    Field operator[](const char* name) { return field(QString::fromUtf8(name)); }
    Field operator[](int index) { return field(index); }
    // -1 when the record set has no such field.
    int fieldIndex(const QString& name) const;
    // Adds a field to a record set that is not open (a stand-alone record set).
    void AppendField(const QString& name, DataTypeEnum type, int definedSize = 0, int attributes = 0,
                     int precision = 0, int numericScale = 0);

    // Position.
    bool eof() const;
    bool bof() const;
    long RecordCount() const;
    void MoveFirst();
    void MoveLast();
    void MoveNext();
    void MovePrevious();
    void Move(long count);
    long AbsolutePosition() const;
    void setAbsolutePosition(long position);
    QVariant Bookmark() const;
    void setBookmark(const QVariant& bookmark);

    // Editing.
    EditModeEnum EditMode() const { return mEditMode; }
    void AddNew();
    void Update();
    void CancelUpdate();
    void Delete();
    // Writes every change held by a batch record set.
    void UpdateBatch();
    void CancelBatch();
    // Looks in the database for the rows' writes whose outcome is unknown (their
    // answer, or their COMMIT's, was lost with the server): a row found stored
    // as written counts as stored, and a row being added becomes an edit of it.
    // Update does this by itself; a screen that decides by EditMode whether a
    // row is new asks first.
    void SettleLostWrites();

    // Finding, filtering, sorting.
    void Find(const QString& criteria, long skipRecords = 0, SearchDirectionEnum direction = adSearchForward,
              const QVariant& start = {});
    void setFilter(const QString& criteria);
    void setFilter(FilterGroupEnum group);
    QVariant Filter() const { return mFilter; }
    void setSort(const QString& sort);
    const QString& Sort() const { return mSort; }

    // A record set over the same rows with its own position.
    std::unique_ptr<Recordset> Clone() const;

    // The value of a field in the row at a place of this record set's order
    // (0 for the first, after its filter and sort), read without moving there.
    // Null for a place or field it does not have.
    QVariant valueAt(long place, int field) const;
    // The bookmark of the row at a place of this record set's order; Null past its rows.
    QVariant bookmarkAt(long place) const;

    struct Row;   // one row's values; opaque outside the record set

private:
    friend class Field;
    friend class RecordsetJournal;
    struct Criteria;

    RecordsetData& data() const;
    void requireOpen() const;
    void requireCurrent() const;
    void requireUpdatable() const;
    Row& currentRow() const;
    void beginEdit();
    void rebuildView(bool keepCurrent);
    // Applies a new filter or sort; when it fails, the filter, sort, rows shown
    // and position stay as they were.
    void changeView(const std::function<void()>& change, bool keepCurrent);
    void finishPendingEdit();
    long visibleCount() const;
    bool rowVisible(int rowId) const;
    void moveTo(long viewIndex);
    void skipDeleted(int direction);
    // Reads rows this record set inserted (their key values, the key's fields
    // and the table columns of every field) that its statement did not select.
    void readInsertedAgain(const std::vector<QVariantList>& inserted, const std::vector<size_t>& keys,
                           const std::vector<int>& columns);
    void writeInsert(Row& row, int id);
    void writeUpdate(Row& row, int id);
    void writeDelete(Row& row, int id);
    // Rows a rollback put back as pending, other than the one being edited:
    // written by the next Update of a record set that writes row by row.
    void writePendingAgain();
    // Before a row's write: how the row stands, kept to be put back if the
    // transaction it is written in is undone.
    struct RowBefore;
    RowBefore rowBefore(const Row& row, int id) const;
    // After a row's write: inside a transaction its state before is journaled;
    // a write outside one that lost its answer is kept as of unknown outcome.
    void wrote(const RowBefore& before, Row& row, std::shared_ptr<LostWrite> what);
    // A write of unknown outcome (its answer lost with the server) is looked
    // for before the row is written again; true when it was found stored.
    bool settleLostWrite(Row& row);
    // A rollback undid the row's write: the row is pending again as it stood before.
    void pendAgain(const RowBefore& before, const std::shared_ptr<LostWrite>& what, bool outcomeUnknown);
    void loadResult(const QString& sql, const QVariantList& values);

    std::shared_ptr<RecordsetData> mData;
    Connection* mConnection = nullptr;
    CursorTypeEnum mCursorType = adOpenForwardOnly;
    LockTypeEnum mLockType = adLockReadOnly;
    QString mSource;
    QVariantList mSourceValues;
    bool mOpen = false;
    bool mReopenAfterLoss = false;
    // Opens the rows again after a load the server's loss refused.
    void reopenAfterLoss();

    std::vector<int> mView;   // row ids in the order and filter of this record set
    // Where each row id stands in mView (-1: not shown); rebuilt on demand.
    mutable std::vector<int> mViewIndex;
    mutable bool mViewIndexValid = false;
    long viewPositionOf(int rowId) const;
    long mPos = 0;            // index into mView; -1 before the first row, size() past the last
    QVariant mFilter;
    QString mSort;
    EditModeEnum mEditMode = adEditNone;
    std::vector<QVariant> mEditBackup;
    std::shared_ptr<RecordsetJournal> mJournal;   // made at the first write in a transaction
};

} // namespace tavrel
