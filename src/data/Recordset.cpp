#include "data/Recordset.h"

#include "data/Connection.h"
#include "data/DateTimes.h"
#include "data/DbErrorNumbers.h"
#include "data/LostCommit.h"
#include "data/LostDelete.h"
#include "data/LostEdit.h"
#include "data/NameMap.h"
#include "data/PgValues.h"
#include "data/RecordsetCriteria.h"
#include "data/RuntimeError.h"

#include <QScopeGuard>
#include <cmath>
#include <deque>
#include <libpq-fe.h>
#include <utility>

namespace tavrel {

namespace {
const QString kSource = QStringLiteral("Recordset");
}

// The values of a row that was added or edited here; read rows keep theirs in
// the result and decode a cell only when it is read.
struct RowValues {
    std::vector<QVariant> values;
    std::vector<QVariant> original;   // as last stored; empty while unchanged
    std::vector<bool> touched;        // fields assigned since the last store; empty: none
};

// A row's write whose outcome is not known (its COMMIT's answer was lost
// with the server): the transaction that tells whether it is stored, and the
// row as the write left it.
struct LostWrite {
    enum class Kind : uint8_t { Insert, Update, Delete };
    Kind kind;
    std::vector<QVariant> values;   // the row as written; for a delete, as read
    std::vector<bool> columns;      // the fields written: its key and what was changed
    std::shared_ptr<LostCommit> commit;
    std::shared_ptr<void> held;   // the record set settles the save itself
};

struct Recordset::Row {
    enum class Status : uint8_t { Unchanged, New, Modified, Deleted };
    int resultRow = -1;               // the result's row it was read from; -1: added here
    Status status = Status::Unchanged;
    bool stored = true;               // exists in the database (false for rows added here)
    bool deletePending = false;       // a batch delete not yet written
    std::unique_ptr<RowValues> own;   // set once the row is added or edited
    std::shared_ptr<LostWrite> lost;  // looked for before the row is written again
};

using RowStatus = Recordset::Row::Status;

struct Recordset::RowBefore {
    int id = -1;
    RowStatus status = RowStatus::Unchanged;
    bool stored = true;
    std::vector<QVariant> original;
    std::vector<bool> touched;
    EditModeEnum editMode = adEditNone;   // the edit the write finished, on the current row
    std::vector<QVariant> editBackup;
};

struct FieldInfo {
    QString name;
    DataTypeEnum type = adVarWChar;
    int definedSize = 0;
    int precision = 0;
    int scale = 0;
    int attributes = 0;
    unsigned pgType = 0;
    unsigned tableOid = 0;
    int tableColumn = 0;
    bool computed = false;   // a column of the base table the server computes
};

struct RecordsetData {
    std::vector<FieldInfo> fields;
    QHash<QString, int> index;   // lower-case name -> position
    std::deque<Recordset::Row> rows;   // stable addresses as rows are added
    PgResult result;             // the rows as read
    unsigned baseTable = 0;
    long deletedRows = 0;
    long pendingAgain = 0;   // rows a rollback put back as pending
    // The record sets over these rows whose current edit a rollback opened
    // again (rather than their caller).
    std::vector<const Recordset*> reopenedEdits;

    void setEditReopened(const Recordset* rs, bool reopened) {
        std::erase(reopenedEdits, rs);
        if (reopened) reopenedEdits.push_back(rs);
    }
    bool editReopened(const Recordset* rs) const {
        return std::find(reopenedEdits.begin(), reopenedEdits.end(), rs) != reopenedEdits.end();
    }

    void addField(FieldInfo f) {
        index.insert(f.name.toLower(), int(fields.size()));
        fields.push_back(std::move(f));
    }
    int find(const QString& name) const { return index.value(name.toLower(), -1); }

    // The cell as the row holds it now.
    QVariant cell(const Recordset::Row& row, size_t field) const {
        if (row.own) return row.own->values[field];
        return readCell(row.resultRow, field);
    }
    // The cell as read from the result.
    QVariant readCell(int resultRow, size_t field) const {
        PGresult* r = result.get();
        if (resultRow < 0 || !r) return {};
        const int c = int(field);
        if (PQgetisnull(r, resultRow, c)) return {};
        return decodePgText(fields[field].pgType, PQgetvalue(r, resultRow, c), PQgetlength(r, resultRow, c));
    }
    // Every cell of the row, decoded.
    std::vector<QVariant> cells(const Recordset::Row& row) const {
        if (row.own) return row.own->values;
        std::vector<QVariant> out(fields.size());
        for (size_t i = 0; i < fields.size(); ++i) out[i] = readCell(row.resultRow, i);
        return out;
    }
    // The row's own values, decoded from the result the first time.
    RowValues& own(Recordset::Row& row) const {
        if (!row.own) {
            auto values = std::make_unique<RowValues>();
            values->values = cells(row);
            row.own = std::move(values);
        }
        return *row.own;
    }
};

// ---------------------------------------------------------------- journal

// The rows a record set wrote in the open transaction, with how each stood
// before: when the server undoes the transaction (or the savepoint they were
// written under) they become pending again, so the next Update writes them
// once more.
class RecordsetJournal : public TransactionParticipant {
public:
    explicit RecordsetJournal(Recordset* rs) : mRs(rs) {}

    struct Entry {
        std::weak_ptr<RecordsetData> data;
        Recordset::RowBefore before;
        std::shared_ptr<LostWrite> what;
        int depth;
    };
    std::vector<Entry> entries;

    void transactionUndone(int depth, bool outcomeUnknown) override {
        // A COMMIT whose answer was lost: its transaction tells later whether the rows are stored.
        const std::shared_ptr<LostCommit> commit =
            outcomeUnknown && mRs->mConnection ? unsettledCommit(*mRs->mConnection) : nullptr;
        // Latest first, so a row written twice ends as it stood before the first.
        QHash<int, std::shared_ptr<LostWrite>> later;
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            if (it->depth < depth) continue;
            const auto data = it->data.lock();
            if (!data || data != mRs->mData || it->before.id >= int(data->rows.size())) continue;
            std::shared_ptr<LostWrite> what = it->what;
            if (later.contains(it->before.id)) what = combined(*it->what, later.value(it->before.id));
            later.insert(it->before.id, what);
            if (what && commit) {
                what = std::make_shared<LostWrite>(*what);
                what->commit = commit;
                what->held = holdLostCommit(commit);
            }
            mRs->pendAgain(it->before, what, commit != nullptr);
        }
        std::erase_if(entries, [depth](const Entry& e) { return e.depth >= depth; });
    }

    static bool settleLostDelete(Recordset& rs) {
        rs.requireCurrent();
        Recordset::Row& row = rs.currentRow();
        if (!row.lost || row.lost->kind != LostWrite::Kind::Delete || !rs.mConnection || !rs.mData->baseTable)
            return false;
        if (!rs.settleLostWrite(row)) return false;
        if (rs.mEditMode != adEditNone) rs.CancelUpdate();
        if (row.status != RowStatus::Deleted) {
            row.status = RowStatus::Deleted;
            ++rs.mData->deletedRows;
        }
        row.deletePending = false;
        return true;
    }

    void transactionKept(int depth) override {
        if (depth == 0) {
            entries.clear();
            return;
        }
        for (Entry& e : entries)
            if (e.depth >= depth) e.depth = depth - 1;
    }

private:
    // Two writes of one row in one transaction, as one: the first one's kind
    // with what the later one left. A row added and deleted there comes to nothing.
    static std::shared_ptr<LostWrite> combined(const LostWrite& first, const std::shared_ptr<LostWrite>& after) {
        if (!after) return nullptr;
        if (after->kind == LostWrite::Kind::Delete) return first.kind == LostWrite::Kind::Insert ? nullptr : after;
        auto both = std::make_shared<LostWrite>(*after);
        both->kind = first.kind;
        for (size_t i = 0; i < both->columns.size() && i < first.columns.size(); ++i)
            both->columns[i] = both->columns[i] || first.columns[i];
        return both;
    }

    Recordset* mRs;
};

void Recordset::pendAgain(const RowBefore& before, const std::shared_ptr<LostWrite>& what, bool outcomeUnknown) {
    RecordsetData& d = *mData;
    Row& row = d.rows[size_t(before.id)];
    const bool wasDeleted = row.status == RowStatus::Deleted;
    RowValues& own = d.own(row);
    if (!what) {
        // Added and deleted in the transaction: nothing is left to write.
        row.status = RowStatus::Deleted;
        row.deletePending = false;
        row.stored = false;
        row.lost.reset();
    } else {
        switch (what->kind) {
        case LostWrite::Kind::Insert: row.status = RowStatus::New; break;
        case LostWrite::Kind::Update: row.status = RowStatus::Modified; break;
        case LostWrite::Kind::Delete: row.status = RowStatus::Deleted; break;
        }
        row.deletePending = what->kind == LostWrite::Kind::Delete;
        // A record set that writes row by row deletes when asked: the row is
        // back, for the same Delete to take it again.
        if (row.deletePending && mLockType != adLockBatchOptimistic) {
            row.status = before.status;
            row.deletePending = false;
        }
        row.stored = before.stored;
        // What the user typed stays; it is compared with the values read before.
        own.original = before.original;
        if (!before.touched.empty()) {
            std::vector<bool> touched = before.touched;
            for (size_t i = 0; i < touched.size() && i < own.touched.size(); ++i) touched[i] = touched[i] || own.touched[i];
            own.touched = std::move(touched);
        }
        row.lost = outcomeUnknown ? what : nullptr;
        if (row.status != RowStatus::Unchanged) ++d.pendingAgain;
    }
    const bool isDeleted = row.status == RowStatus::Deleted;
    if (isDeleted != wasDeleted) d.deletedRows += isDeleted ? 1 : -1;
    mViewIndexValid = false;
    // The edit the write finished is open again on the row the user is on.
    if (mEditMode == adEditNone && before.editMode != adEditNone && what && !isDeleted && mPos >= 0 &&
        mPos < long(mView.size()) && mView[size_t(mPos)] == before.id) {
        mEditMode = before.editMode;
        mEditBackup = before.editBackup;
        d.setEditReopened(this, true);
    }
}

// ---------------------------------------------------------------- Field

QString Field::Name() const { return mRs->data().fields[size_t(mIndex)].name; }
DataTypeEnum Field::Type() const { return mRs->data().fields[size_t(mIndex)].type; }
int Field::DefinedSize() const { return mRs->data().fields[size_t(mIndex)].definedSize; }
int Field::Precision() const { return mRs->data().fields[size_t(mIndex)].precision; }
int Field::NumericScale() const { return mRs->data().fields[size_t(mIndex)].scale; }
int Field::Attributes() const { return mRs->data().fields[size_t(mIndex)].attributes; }

bool Field::IsComputed() const { return mRs->data().fields[size_t(mIndex)].computed; }

QVariant Field::Value() const { return mRs->data().cell(mRs->currentRow(), size_t(mIndex)); }

QVariant Field::OriginalValue() const {
    auto& row = mRs->currentRow();
    // A write whose outcome is unknown is looked for first: what the row holds
    // in the database is what a change is measured from (an audit, say).
    if (row.lost && row.lost->kind != LostWrite::Kind::Delete && mRs->mConnection && mRs->mData->baseTable)
        mRs->settleLostWrite(row);
    if (!row.own || row.own->original.empty()) return row.stored ? mRs->data().cell(row, size_t(mIndex)) : QVariant();
    return row.own->original[size_t(mIndex)];
}

namespace {

// The values an integer field holds; a bigint's upper end is the first double past it.
std::pair<double, double> integerRange(DataTypeEnum type) {
    switch (type) {
    case adTinyInt: return {-128.0, 127.0};
    case adSmallInt: return {-32768.0, 32767.0};
    case adBigInt: return {-9223372036854775808.0, std::nextafter(9223372036854775808.0, 0.0)};
    default: return {-2147483648.0, 2147483647.0};
    }
}

QVariant coerce(const QVariant& v, DataTypeEnum type) {
    if (!v.isValid() || v.isNull()) return {};
    auto mismatch = [] { raiseError(err::TypeMismatch, kSource); };
    switch (type) {
    case adSmallInt: case adInteger: case adTinyInt: case adBigInt: {
        if (type == adBigInt) {
            // Whole numbers as they stand: through a double they would lose their last digits.
            bool exact = false;
            qlonglong n = 0;
            if (v.typeId() == QMetaType::QString) {
                n = v.toString().trimmed().toLongLong(&exact);
            } else if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int) {
                n = v.toLongLong();
                exact = true;
            }
            if (exact) return QVariant(n);
        }
        bool ok = false;
        const double d = v.typeId() == QMetaType::Bool ? (v.toBool() ? -1.0 : 0.0) : v.toDouble(&ok);
        if (v.typeId() != QMetaType::Bool && !ok) mismatch();
        const double r = std::nearbyint(d);   // halves go to the even neighbour
        // A NaN fails every comparison, so it is refused by the negated test.
        const auto [low, high] = integerRange(type);
        if (!(r >= low && r <= high)) raiseError(err::Overflow, kSource);
        if (type == adBigInt) return QVariant(qlonglong(r));
        return QVariant(int(r));
    }
    case adSingle: case adDouble: case adCurrency: case adDecimal: case adNumeric: {
        bool ok = false;
        const double d = v.typeId() == QMetaType::Bool ? (v.toBool() ? -1.0 : 0.0) : v.toDouble(&ok);
        if (v.typeId() != QMetaType::Bool && !ok) mismatch();
        return QVariant(d);
    }
    case adBoolean: {
        if (v.typeId() == QMetaType::QString) {
            const QString s = v.toString().trimmed();
            if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
            if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
            bool ok = false;
            const double d = s.toDouble(&ok);
            if (!ok) mismatch();
            return d != 0;
        }
        return v.toBool();
    }
    case adDate: case adDBDate: case adDBTime: case adDBTimeStamp: {
        switch (v.typeId()) {
        case QMetaType::QDateTime: return v;
        case QMetaType::QDate: return makeDateTime(v.toDate());
        case QMetaType::QTime: return timeOnZeroDate(v.toTime());
        default: {
            const QDateTime dt = parseIsoDateTime(v.toString());
            if (!dt.isValid()) mismatch();
            return dt;
        }
        }
    }
    case adBinary: case adVarBinary: case adLongVarBinary: return v.toByteArray();
    default:
        if (v.typeId() == QMetaType::Bool) return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
        return v.toString();
    }
}

bool sameValue(const QVariant& a, const QVariant& b) {
    if (a.isNull() || b.isNull()) return a.isNull() == b.isNull();
    if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString) return a.toString() == b.toString();
    return compareFieldValues(a, b) == 0 && a.toString() == b.toString();
}

} // namespace

void Field::setValue(const QVariant& value) {
    mRs->requireUpdatable();
    auto& row = mRs->currentRow();
    const size_t i = size_t(mIndex);
    const QVariant coerced = coerce(value, mRs->data().fields[i].type);
    mRs->beginEdit();
    RowValues& own = *row.own;
    own.values[i] = coerced;
    if (own.touched.empty()) own.touched.assign(own.values.size(), false);
    own.touched[i] = true;
}

// ---------------------------------------------------------------- Recordset

Recordset::Recordset() : mData(std::make_shared<RecordsetData>()) {}
Recordset::~Recordset() { mData->setEditReopened(this, false); }

RecordsetData& Recordset::data() const { return *mData; }

void Recordset::requireOpen() const {
    if (!mOpen && mReopenAfterLoss) const_cast<Recordset*>(this)->reopenAfterLoss();
    if (!mOpen) raiseError(err::ObjectClosed, kSource);
}

void Recordset::reopenAfterLoss() {
    // The rows the screen showed went with the failed load: read them again,
    // or let the server's error (still out of reach) tell the user.
    Open();
}

void Recordset::requireCurrent() const {
    requireOpen();
    // A keyed read that found nothing: the row is no longer stored.
    if (mData->rows.empty() && mConnection && !mSource.isEmpty() && !mFilter.isValid())
        throw RuntimeError(dberr::RowGone,
                           QStringLiteral("The row is no longer stored: another workstation deleted it since it was chosen."),
                           kSource);
    if (mPos < 0 || mPos >= long(mView.size())) raiseError(err::BofOrEof, kSource);
    if (mData->rows[size_t(mView[size_t(mPos)])].status == RowStatus::Deleted) raiseError(err::BofOrEof, kSource);
}

void Recordset::requireUpdatable() const {
    requireCurrent();
    if (mLockType == adLockReadOnly && mConnection)
        throw RuntimeError(dberr::NotUpdatable, QStringLiteral("Current Recordset does not support updating. This may be a "
                                                               "limitation of the provider, or of the selected locktype."),
                           kSource);
}

Recordset::Row& Recordset::currentRow() const {
    requireCurrent();
    return mData->rows[size_t(mView[size_t(mPos)])];
}

void Recordset::beginEdit() {
    if (mEditMode != adEditNone) return;
    Row& row = currentRow();
    RowValues& own = mData->own(row);
    mEditBackup = own.values;
    if (own.original.empty() && row.stored) own.original = own.values;
    mEditMode = adEditInProgress;
}

int Recordset::FieldCount() const { return int(mData->fields.size()); }

int Recordset::fieldIndex(const QString& name) const { return mData->find(name); }

Field Recordset::field(int index) {
    if (index < 0 || index >= FieldCount()) raiseError(err::ItemNotFound, kSource);
    return Field(this, index);
}

Field Recordset::field(const QString& name) {
    const int i = mData->find(name);
    if (i < 0) throw RuntimeError(err::ItemNotFound, standardDescription(err::ItemNotFound) + QStringLiteral(" (") + name + u')', kSource);
    return Field(this, i);
}

void Recordset::AppendField(const QString& name, DataTypeEnum type, int definedSize, int attributes, int precision,
                            int numericScale) {
    if (mOpen) raiseError(err::ObjectOpen, kSource);
    if (mData->find(name) >= 0) raiseError(err::InvalidProcedureCall, kSource);
    FieldInfo f;
    f.name = name;
    f.type = type;
    f.definedSize = definedSize;
    f.attributes = attributes;
    f.precision = precision;
    f.scale = numericScale;
    mData->addField(std::move(f));
}

void Recordset::loadResult(const QString& sql, const QVariantList& values) {
    // A text with bound values is one the program opens again for other
    // patients and rows; one with its values spliced in is seldom the same twice.
    PgResult result = values.isEmpty() ? mConnection->exec(sql, values) : mConnection->execPrepared(sql, values);
    PGresult* r = result.get();
    if (PQresultStatus(r) != PGRES_TUPLES_OK) return;   // a statement without rows leaves the record set closed

    auto data = std::make_shared<RecordsetData>();
    const int columns = PQnfields(r);
    const unsigned citext = mConnection->citextOid();
    QHash<unsigned, int> tableVotes;
    NameMap spellings;
    spellings.addIdentifiersOf(sql);
    for (int c = 0; c < columns; ++c) {
        FieldInfo f;
        f.name = casedFieldName(QString::fromUtf8(PQfname(r, c)), spellings);
        f.pgType = PQftype(r, c);
        f.type = dataTypeForPg(f.pgType, citext);
        const int mod = PQfmod(r, c);
        if (f.type == adNumeric && mod >= 4) {
            f.precision = ((mod - 4) >> 16) & 0xffff;
            f.scale = (mod - 4) & 0xffff;
        } else if ((f.type == adVarWChar || f.type == adWChar) && mod >= 4) {
            f.definedSize = mod - 4;
        } else if (PQfsize(r, c) > 0) {
            f.definedSize = PQfsize(r, c);
        }
        f.tableOid = PQftable(r, c);
        f.tableColumn = PQftablecol(r, c);
        f.attributes = adFldIsNullable | adFldMayBeNull;
        if (f.tableOid) {
            ++tableVotes[f.tableOid];
            f.attributes |= adFldUpdatable;
        }
        data->addField(std::move(f));
    }
    // The table most columns come from is the one that edits write to.
    int best = 0;
    for (auto it = tableVotes.cbegin(); it != tableVotes.cend(); ++it)
        if (it.value() > best) { best = it.value(); data->baseTable = it.key(); }
    if (data->baseTable) {
        const TableInfo& table = mConnection->tableInfo(data->baseTable);
        for (auto& f : data->fields) {
            if (f.tableOid != data->baseTable) continue;
            if (std::find(table.primaryKey.begin(), table.primaryKey.end(), f.tableColumn) != table.primaryKey.end())
                f.attributes |= adFldKeyColumn;
            if (table.generated.contains(f.tableColumn)) {
                f.computed = true;
                f.attributes &= ~adFldUpdatable;
            }
        }
    }

    const int rows = PQntuples(r);
    for (int i = 0; i < rows; ++i) data->rows.emplace_back().resultRow = i;
    data->result = std::move(result);
    mData = std::move(data);
    mOpen = true;
}

void Recordset::Open(const QString& sql, const QVariantList& values) {
    if (mOpen) raiseError(err::ObjectOpen, kSource);
    if (!sql.isEmpty()) {
        mSource = sql;
        mSourceValues = values;
    }
    mEditMode = adEditNone;
    mData->setEditReopened(this, false);
    mFilter = QVariant();
    mSort.clear();
    if (mSource.isEmpty()) {
        // A stand-alone record set on the fields appended to it.
        if (mConnection || mData->fields.empty())
            throw RuntimeError(err::OperationNotAllowed, standardDescription(err::OperationNotAllowed), kSource);
        mData->rows.clear();
        mData->deletedRows = 0;
        mOpen = true;
    } else {
        if (!mConnection || !mConnection->isOpen())
            throw RuntimeError(dberr::ConnectionFailed, QStringLiteral("The connection cannot be used to perform this "
                                                                       "operation. It is either closed or invalid in this context."),
                               kSource);
        mReopenAfterLoss = false;
        try {
            loadResult(mSource, mSourceValues);
        } catch (const RuntimeError& e) {
            // Closed by the server's loss, not by the screen: its next use reads the rows again.
            if (dberr::isPassing(e.number())) mReopenAfterLoss = true;
            throw;
        }
        if (!mOpen) return;
    }
    rebuildView(false);
}

void Recordset::Close() {
    if (std::exchange(mReopenAfterLoss, false) && !mOpen) return;
    requireOpen();
    if (mEditMode != adEditNone) CancelUpdate();
    mOpen = false;
    mView.clear();
    mViewIndexValid = false;
    mPos = 0;
    if (!mSource.isEmpty()) mData = std::make_shared<RecordsetData>();
}

void Recordset::Requery() {
    requireOpen();
    // Rows this record set inserted are read again by their keys where its
    // statement does not select them (one opened on no row to add to, say).
    const RecordsetData& before = *mData;
    std::vector<size_t> keys;
    bool baseOnly = mConnection && before.baseTable;
    for (size_t i = 0; i < before.fields.size(); ++i) {
        if (before.fields[i].tableOid != before.baseTable) baseOnly = false;
        if (before.fields[i].attributes & adFldKeyColumn) keys.push_back(i);
    }
    const unsigned table = before.baseTable;
    std::vector<QVariantList> inserted;
    if (baseOnly && !keys.empty()) {
        for (const Row& row : before.rows) {
            if (row.resultRow >= 0 || !row.stored || row.status == RowStatus::Deleted || !row.own) continue;
            QVariantList key;
            for (size_t i : keys) key << row.own->values[i];
            inserted.push_back(std::move(key));
        }
    }
    std::vector<int> columns;
    for (const FieldInfo& f : before.fields) columns.push_back(f.tableColumn);
    Close();
    Open();
    if (!inserted.empty() && mOpen && mData->baseTable == table && mData->fields.size() == columns.size())
        readInsertedAgain(inserted, keys, columns);
}

void Recordset::readInsertedAgain(const std::vector<QVariantList>& inserted, const std::vector<size_t>& keys,
                                  const std::vector<int>& columns) {
    RecordsetData& d = *mData;
    const TableInfo& table = mConnection->tableInfo(d.baseTable);
    QStringList selected, condition;
    for (int column : columns) selected << quoteIdentifier(table.columnsByNumber.value(column));
    for (size_t n = 0; n < keys.size(); ++n)
        condition << QStringLiteral("%1 = $%2").arg(quoteIdentifier(table.columnsByNumber.value(columns[keys[n]]))).arg(n + 1);
    const QString sql = QStringLiteral("select %1 from %2 where %3")
                            .arg(selected.join(u','), table.qualifiedName(), condition.join(QStringLiteral(" and ")));
    bool added = false;
    for (const QVariantList& key : inserted) {
        // Already among the rows the statement selected.
        const bool selectedAlready = std::any_of(d.rows.begin(), d.rows.end(), [&](const Row& row) {
            for (size_t n = 0; n < keys.size(); ++n)
                if (!sameValue(d.cell(row, keys[n]), key[qsizetype(n)])) return false;
            return true;
        });
        if (selectedAlready) continue;
        const PgResult found = mConnection->execPrepared(sql, key);
        PGresult* r = found.get();
        if (PQntuples(r) != 1) continue;
        Row& row = d.rows.emplace_back();
        row.own = std::make_unique<RowValues>();
        for (int c = 0; c < PQnfields(r); ++c)
            row.own->values.push_back(PQgetisnull(r, 0, c) ? QVariant()
                                                            : decodePgText(PQftype(r, c), PQgetvalue(r, 0, c),
                                                                           PQgetlength(r, 0, c)));
        added = true;
    }
    if (added) rebuildView(false);
}

// ---------------------------------------------------------------- position

bool Recordset::rowVisible(int rowId) const { return mData->rows[size_t(rowId)].status != RowStatus::Deleted; }

long Recordset::visibleCount() const {
    if (mData->deletedRows == 0) return long(mView.size());
    return long(std::count_if(mView.begin(), mView.end(), [this](int id) { return rowVisible(id); }));
}

bool Recordset::eof() const {
    requireOpen();
    return mPos >= long(mView.size()) || visibleCount() == 0;
}

bool Recordset::bof() const {
    requireOpen();
    return mPos < 0 || visibleCount() == 0;
}

long Recordset::RecordCount() const {
    requireOpen();
    return visibleCount();
}

void Recordset::finishPendingEdit() {
    // Moving off an edited row stores that row, as users of record sets
    // expect. Rows an undone transaction left pending, the one whose edit it
    // opened again among them, wait for an Update the caller asks for (in its
    // own transaction, beside its audit row): work rolled back is never
    // written again by a move.
    if (mEditMode == adEditNone) return;
    if (mData->editReopened(this)) {
        mEditMode = adEditNone;
        mEditBackup.clear();
        mData->setEditReopened(this, false);
        return;
    }
    const long waiting = std::exchange(mData->pendingAgain, 0);
    const auto keepWaiting = qScopeGuard([&] { mData->pendingAgain += waiting; });
    Update();
}

void Recordset::skipDeleted(int direction) {
    while (mPos >= 0 && mPos < long(mView.size()) && !rowVisible(mView[size_t(mPos)])) mPos += direction;
}

void Recordset::moveTo(long viewIndex) {
    mPos = std::clamp(viewIndex, -1L, long(mView.size()));
}

void Recordset::MoveFirst() {
    requireOpen();
    finishPendingEdit();
    mPos = 0;
    skipDeleted(1);
}

void Recordset::MoveLast() {
    requireOpen();
    finishPendingEdit();
    mPos = long(mView.size()) - 1;
    skipDeleted(-1);
    if (mPos < 0) mPos = long(mView.size());
}

void Recordset::MoveNext() {
    requireOpen();
    if (mPos >= long(mView.size())) raiseError(err::BofOrEof, kSource);
    finishPendingEdit();
    ++mPos;
    skipDeleted(1);
}

void Recordset::MovePrevious() {
    requireOpen();
    if (mPos < 0) raiseError(err::BofOrEof, kSource);
    finishPendingEdit();
    --mPos;
    skipDeleted(-1);
}

void Recordset::Move(long count) {
    requireOpen();
    finishPendingEdit();
    const int direction = count < 0 ? -1 : 1;
    for (long i = 0; i < std::labs(count); ++i) {
        if ((direction > 0 && mPos >= long(mView.size())) || (direction < 0 && mPos < 0)) raiseError(err::BofOrEof, kSource);
        mPos += direction;
        skipDeleted(direction);
    }
}

long Recordset::AbsolutePosition() const {
    requireOpen();
    if (visibleCount() == 0) return adPosUnknown;
    if (mPos < 0) return adPosBOF;
    if (mPos >= long(mView.size())) return adPosEOF;
    long n = 0;
    for (long i = 0; i <= mPos; ++i)
        if (rowVisible(mView[size_t(i)])) ++n;
    return n;
}

void Recordset::setAbsolutePosition(long position) {
    requireOpen();
    finishPendingEdit();
    if (position < 1 || position > visibleCount()) raiseError(err::ArgumentsWrongType, kSource);
    long n = 0;
    for (long i = 0; i < long(mView.size()); ++i)
        if (rowVisible(mView[size_t(i)]) && ++n == position) { mPos = i; return; }
}

QVariant Recordset::Bookmark() const {
    requireCurrent();
    return QVariant(mView[size_t(mPos)]);
}

long Recordset::viewPositionOf(int rowId) const {
    if (!mViewIndexValid) {
        mViewIndex.assign(mData->rows.size(), -1);
        for (size_t i = 0; i < mView.size(); ++i) mViewIndex[size_t(mView[i])] = int(i);
        mViewIndexValid = true;
    }
    if (rowId < 0 || size_t(rowId) >= mViewIndex.size()) return -1;
    return mViewIndex[size_t(rowId)];
}

void Recordset::setBookmark(const QVariant& bookmark) {
    requireOpen();
    finishPendingEdit();
    bool ok = false;
    const int id = bookmark.toInt(&ok);
    const long position = ok ? viewPositionOf(id) : -1;
    if (position < 0 || !rowVisible(id)) raiseError(err::ArgumentsWrongType, kSource);
    mPos = position;
}

// ---------------------------------------------------------------- view

void Recordset::rebuildView(bool keepCurrent) {
    const int current = (keepCurrent && mPos >= 0 && mPos < long(mView.size())) ? mView[size_t(mPos)] : -1;
    mView.clear();
    mViewIndexValid = false;
    const auto& rows = mData->rows;
    std::optional<RecordsetCriteria> criteria;
    bool pendingOnly = false;
    if (mFilter.typeId() == QMetaType::QString && !mFilter.toString().isEmpty()) {
        criteria.emplace(
            mFilter.toString(), [this](const QString& n) { return mData->find(n); },
            [this](int i) { return mData->fields[size_t(i)].type; });
    } else if (mFilter.typeId() == QMetaType::Int && mFilter.toInt() == adFilterPendingRecords) {
        pendingOnly = true;
    }
    for (size_t id = 0; id < rows.size(); ++id) {
        const Row& row = rows[id];
        if (row.status == RowStatus::Deleted) continue;
        if (pendingOnly && row.status == RowStatus::Unchanged) continue;
        if (criteria && !criteria->matches([&](int f) { return mData->cell(row, size_t(f)); })) continue;
        mView.push_back(int(id));
    }
    if (!mSort.isEmpty()) {
        struct Key { int field; bool descending; };
        std::vector<Key> keys;
        for (const QString& part : mSort.split(u',', Qt::SkipEmptyParts)) {
            QStringList words = part.simplified().split(u' ');
            bool desc = false;
            if (words.size() > 1) {
                const QString dir = words.takeLast();
                if (dir.compare(QLatin1String("desc"), Qt::CaseInsensitive) == 0) desc = true;
                else if (dir.compare(QLatin1String("asc"), Qt::CaseInsensitive) != 0) words.append(dir);
            }
            QString name = words.join(u' ');
            if (name.startsWith(u'[') && name.endsWith(u']')) name = name.mid(1, name.size() - 2);
            const int f = mData->find(name);
            if (f < 0) raiseError(err::ItemNotFound, kSource);
            keys.push_back({f, desc});
        }
        mViewIndexValid = false;
        // The key cells are decoded once, not at every comparison.
        const size_t n = mView.size();
        std::vector<QVariant> keyCells(n * keys.size());
        for (size_t i = 0; i < n; ++i)
            for (size_t k = 0; k < keys.size(); ++k)
                keyCells[i * keys.size() + k] = mData->cell(rows[size_t(mView[i])], size_t(keys[k].field));
        std::vector<int> order(n);
        for (size_t i = 0; i < n; ++i) order[i] = int(i);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            for (size_t k = 0; k < keys.size(); ++k) {
                const QVariant& x = keyCells[size_t(a) * keys.size() + k];
                const QVariant& y = keyCells[size_t(b) * keys.size() + k];
                int c;
                if (x.isNull() || y.isNull()) c = int(!x.isNull()) - int(!y.isNull());   // Null sorts first
                else c = compareFieldValues(x, y);
                if (c != 0) return keys[k].descending ? c > 0 : c < 0;
            }
            return false;
        });
        std::vector<int> sorted(n);
        for (size_t i = 0; i < n; ++i) sorted[i] = mView[size_t(order[i])];
        mView = std::move(sorted);
    }
    mPos = 0;
    if (current >= 0) {
        const long position = viewPositionOf(current);
        if (position >= 0) mPos = position;
    }
}

void Recordset::changeView(const std::function<void()>& change, bool keepCurrent) {
    const QVariant filter = mFilter;
    const QString sort = mSort;
    std::vector<int> view = mView;
    const long position = mPos;
    try {
        change();
        rebuildView(keepCurrent);
    } catch (...) {
        mFilter = filter;
        mSort = sort;
        mView = std::move(view);
        mViewIndexValid = false;
        mPos = position;
        throw;
    }
}

void Recordset::setFilter(const QString& criteria) {
    requireOpen();
    finishPendingEdit();
    changeView([&] { mFilter = criteria.isEmpty() ? QVariant() : QVariant(criteria); }, false);
}

void Recordset::setFilter(FilterGroupEnum group) {
    requireOpen();
    finishPendingEdit();
    changeView([&] { mFilter = group == adFilterNone ? QVariant() : QVariant(int(group)); }, false);
}

void Recordset::setSort(const QString& sort) {
    requireOpen();
    finishPendingEdit();
    changeView([&] { mSort = sort.trimmed(); }, true);
}

void Recordset::Find(const QString& criteria, long skipRecords, SearchDirectionEnum direction, const QVariant& start) {
    requireOpen();
    finishPendingEdit();
    const RecordsetCriteria c(
        criteria, [this](const QString& n) { return mData->find(n); },
        [this](int i) { return mData->fields[size_t(i)].type; });
    long from = mPos;
    if (start.isValid()) {
        from = viewPositionOf(start.toInt());
        if (from < 0) raiseError(err::ArgumentsWrongType, kSource);
    }
    const int step = direction == adSearchBackward ? -1 : 1;
    if (from < 0 && step > 0) from = 0;
    if (from >= long(mView.size()) && step < 0) from = long(mView.size()) - 1;
    for (long i = from + skipRecords * step; i >= 0 && i < long(mView.size()); i += step) {
        const Row& row = mData->rows[size_t(mView[size_t(i)])];
        if (row.status != RowStatus::Deleted && c.matches([&](int f) { return mData->cell(row, size_t(f)); })) {
            mPos = i;
            return;
        }
    }
    mPos = step > 0 ? long(mView.size()) : -1;
}

std::unique_ptr<Recordset> Recordset::Clone() const {
    requireOpen();
    auto clone = std::make_unique<Recordset>();
    clone->mData = mData;
    clone->mConnection = mConnection;
    clone->mCursorType = mCursorType;
    clone->mLockType = mLockType;
    clone->mSource = mSource;
    clone->mSourceValues = mSourceValues;
    clone->mOpen = true;
    clone->rebuildView(false);
    return clone;
}

QVariant Recordset::valueAt(long place, int field) const {
    if (!mOpen || place < 0 || place >= long(mView.size()) || field < 0 || field >= FieldCount()) return {};
    // A stand-alone record set opened again holds fewer rows than a view taken before.
    const size_t id = size_t(mView[size_t(place)]);
    if (id >= mData->rows.size()) return {};
    return mData->cell(mData->rows[id], size_t(field));
}

QVariant Recordset::bookmarkAt(long place) const {
    if (!mOpen || place < 0 || place >= long(mView.size())) return {};
    return QVariant(mView[size_t(place)]);
}

// ---------------------------------------------------------------- editing

void Recordset::AddNew() {
    requireOpen();
    if (mLockType == adLockReadOnly && mConnection)
        throw RuntimeError(dberr::NotUpdatable, QStringLiteral("Current Recordset does not support updating. This may be a "
                                                               "limitation of the provider, or of the selected locktype."),
                           kSource);
    finishPendingEdit();
    Row& row = mData->rows.emplace_back();
    row.own = std::make_unique<RowValues>();
    row.own->values.resize(mData->fields.size());
    row.status = RowStatus::New;
    row.stored = false;
    mView.push_back(int(mData->rows.size()) - 1);
    mViewIndexValid = false;
    mPos = long(mView.size()) - 1;
    mEditBackup.clear();
    mEditMode = adEditAdd;
    mData->setEditReopened(this, false);
}

void Recordset::CancelUpdate() {
    requireOpen();
    if (mEditMode == adEditAdd) {
        Row& row = mData->rows[size_t(mView[size_t(mPos)])];
        row.status = RowStatus::Deleted;
        ++mData->deletedRows;
        mView.erase(mView.begin() + mPos);
        mViewIndexValid = false;
        mPos = std::max(0L, long(mView.size()) - 1);
    } else if (mEditMode == adEditInProgress) {
        RowValues& own = mData->own(mData->rows[size_t(mView[size_t(mPos)])]);
        own.values = mEditBackup;
        own.touched.clear();
    }
    mEditMode = adEditNone;
    mData->setEditReopened(this, false);
    mEditBackup.clear();
}

void Recordset::Update() {
    requireOpen();
    const bool standalone = mConnection == nullptr || mSource.isEmpty();
    if (!standalone && mLockType != adLockBatchOptimistic && mData->pendingAgain > 0) writePendingAgain();
    if (mEditMode == adEditNone) return;
    const int id = mView[size_t(mPos)];
    Row& row = mData->rows[size_t(id)];
    if (standalone) {
        row.status = RowStatus::Unchanged;
        RowValues& own = mData->own(row);
        own.original.clear();
        own.touched.clear();
    } else if (mLockType == adLockBatchOptimistic) {
        if (row.status == RowStatus::Unchanged) row.status = RowStatus::Modified;
    } else if (row.status == RowStatus::New) {
        writeInsert(row, id);
    } else {
        writeUpdate(row, id);
    }
    mEditMode = adEditNone;
    mData->setEditReopened(this, false);
    mEditBackup.clear();
}

void Recordset::writePendingAgain() {
    RecordsetData& d = *mData;
    const int editing = mEditMode != adEditNone && mPos >= 0 && mPos < long(mView.size()) ? mView[size_t(mPos)] : -1;
    for (int id = 0; id < int(d.rows.size()); ++id) {
        if (id == editing) continue;
        Row& row = d.rows[size_t(id)];
        if (row.status == RowStatus::New) {
            writeInsert(row, id);
        } else if (row.status == RowStatus::Modified) {
            writeUpdate(row, id);
        } else if (row.status == RowStatus::Deleted && row.deletePending) {
            writeDelete(row, id);
            row.deletePending = false;
        }
    }
    d.pendingAgain = 0;
}

void Recordset::Delete() {
    requireUpdatable();
    if (mEditMode == adEditAdd) {
        CancelUpdate();
        return;
    }
    if (mEditMode == adEditInProgress) CancelUpdate();
    Row& row = currentRow();
    const bool standalone = mConnection == nullptr || mSource.isEmpty();
    if (!standalone && row.stored) {
        if (mLockType == adLockBatchOptimistic) row.deletePending = true;
        else writeDelete(row, mView[size_t(mPos)]);
    }
    row.status = RowStatus::Deleted;
    ++mData->deletedRows;
}

void Recordset::UpdateBatch() {
    requireOpen();
    finishPendingEdit();
    if (mConnection == nullptr || mSource.isEmpty()) return;
    for (int id = 0; id < int(mData->rows.size()); ++id) {
        Row& row = mData->rows[size_t(id)];
        if (row.status == RowStatus::Deleted) {
            if (row.deletePending) {
                writeDelete(row, id);
                row.deletePending = false;
            }
        } else if (row.status == RowStatus::New) {
            writeInsert(row, id);
        } else if (row.status == RowStatus::Modified) {
            writeUpdate(row, id);
        }
    }
    mData->pendingAgain = 0;
}

void Recordset::CancelBatch() {
    requireOpen();
    if (mEditMode != adEditNone) CancelUpdate();
    for (Row& row : mData->rows) {
        if (row.status == RowStatus::New) {
            row.status = RowStatus::Deleted;
            ++mData->deletedRows;
        } else if (row.status == RowStatus::Modified) {
            RowValues& own = mData->own(row);
            own.values = own.original;
            own.original.clear();
            row.status = RowStatus::Unchanged;
        } else if (row.status == RowStatus::Deleted && row.deletePending) {
            row.deletePending = false;
            row.status = RowStatus::Unchanged;
            if (row.own && !row.own->original.empty()) {
                row.own->values = row.own->original;
                row.own->original.clear();
            }
            --mData->deletedRows;
        }
        if (row.own) row.own->touched.clear();
    }
    mData->pendingAgain = 0;
    rebuildView(true);
}

// ---------------------------------------------------------------- writing

namespace {

[[noreturn]] void notUpdatable(const QString& what) {
    throw RuntimeError(dberr::NotUpdatable,
                       QStringLiteral("Insufficient base table information for updating or refreshing. (%1)").arg(what),
                       kSource);
}

// The same number as a changed row, which every screen's save already
// handles; the words tell the two apart.
[[noreturn]] void rowGone() {
    throw RuntimeError(dberr::ConcurrencyConflict,
                       QStringLiteral("Row cannot be located for updating. It was deleted since it was last read."), kSource);
}

[[noreturn]] void concurrencyConflict() {
    throw RuntimeError(dberr::ConcurrencyConflict,
                       QStringLiteral("Row cannot be located for updating. Some values may have been changed since it "
                                      "was last read."),
                       kSource);
}

// The columns that say who saved a row and when.
bool isStampColumn(const QString& name) {
    return name.compare(QLatin1String("UpdatedBy"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("UpdatedOn"), Qt::CaseInsensitive) == 0;
}

// A comparison that holds when the stored value still equals what was read:
// IS NULL for a Null, else plain equality, which an index (also one under a
// view) can serve where IS NOT DISTINCT FROM cannot.
QString unchangedTest(const QString& column, unsigned pgType, const QVariant& original, QVariantList& values) {
    if (original.isNull()) return column + QStringLiteral(" IS NULL");
    values << original;
    const QString p = QStringLiteral("$%1").arg(values.size());
    switch (pgType) {
    case pgtype::Timestamp: return QStringLiteral("date_trunc('milliseconds', %1) = %2::timestamp").arg(column, p);
    case pgtype::Numeric: return QStringLiteral("%1::float8 = %2::float8").arg(column, p);
    default: return QStringLiteral("%1 = %2").arg(column, p);
    }
}

// Finds the row by one of its key columns with a comparison the key's index
// serves (IS NOT DISTINCT FROM cannot use an index), or IS NULL for a key read
// as Null. Numeric keys keep the comparison through float8, as the value read
// went through a double.
QString keyTest(const QString& column, unsigned pgType, const QVariant& original, QVariantList& values) {
    if (original.isNull()) return column + QStringLiteral(" IS NULL");
    if (pgType == pgtype::Numeric) {
        values << original;
        return QStringLiteral("%1::float8 = $%2::float8").arg(column).arg(values.size());
    }
    if (pgType == pgtype::Timestamp) {
        // The value was read to the millisecond: the stored one lies within it.
        values << original;
        return QStringLiteral("(%1 >= $%2::timestamp AND %1 < $%2::timestamp + interval '1 millisecond')")
            .arg(column)
            .arg(values.size());
    }
    values << original;
    return QStringLiteral("%1 = $%2").arg(column).arg(values.size());
}

// True when the record set reads every column of the table's primary key.
bool holdsWholeKey(const RecordsetData& d, const TableInfo& table) {
    if (table.primaryKey.empty()) return false;
    for (int attnum : table.primaryKey) {
        const auto it = std::find_if(d.fields.begin(), d.fields.end(),
                                     [&](const FieldInfo& f) { return f.tableOid == d.baseTable && f.tableColumn == attnum; });
        if (it == d.fields.end()) return false;
    }
    return true;
}

} // namespace

namespace {
// Runs a row's write. Outside a transaction the write runs in one of its
// own: when its COMMIT's answer was lost and the server could not be asked,
// the write is kept as of unknown outcome with that transaction, asked after
// before the row is written again; `answered` gets what the server answered
// the write.
template <typename Write>
PgResult writingRow(Connection* cn, std::shared_ptr<LostWrite>& slot, const std::shared_ptr<LostWrite>& what, Write write,
                    const std::function<void(const PgResult&)>& answered = {}) {
    const bool inTransaction = cn->inTransaction();
    const std::shared_ptr<LostCommit> before = unsettledCommit(*cn);
    try {
        return write();
    } catch (const RuntimeError& e) {
        const std::shared_ptr<LostCommit> lost = unsettledCommit(*cn);
        if (!inTransaction && e.number() == dberr::ConnectionFailed && lost && lost != before) {
            if (answered && lost->result) answered(lost->result);
            what->commit = lost;
            what->held = holdLostCommit(lost);
            slot = what;
        }
        throw;
    }
}
} // namespace

void Recordset::writeInsert(Row& row, int id) {
    RecordsetData& d = *mData;
    RowValues& own = d.own(row);
    if (!d.baseTable) notUpdatable(QStringLiteral("no base table"));
    // Stored by a write whose answer was lost: only what changed since is written.
    if (row.lost && settleLostWrite(row)) {
        writeUpdate(row, id);
        return;
    }
    const TableInfo& table = mConnection->tableInfo(d.baseTable);
    QStringList columns, params;
    QVariantList values;
    for (size_t i = 0; i < d.fields.size(); ++i) {
        const FieldInfo& f = d.fields[i];
        if (own.touched.empty() || !own.touched[i]) continue;
        if (f.tableOid != d.baseTable) notUpdatable(f.name);
        // A copy of a whole row carries the columns the server computes.
        if (table.generated.contains(f.tableColumn)) continue;
        columns << quoteIdentifier(table.columnsByNumber.value(f.tableColumn));
        values << own.values[i];
        params << QStringLiteral("$%1").arg(values.size());
    }
    const QString sql = columns.isEmpty()
        ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES RETURNING *").arg(table.qualifiedName())
        : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING *").arg(table.qualifiedName(), columns.join(u','), params.join(u','));
    const RowBefore before = rowBefore(row, id);
    auto what = std::make_shared<LostWrite>(LostWrite{LostWrite::Kind::Insert, own.values, {}, {}, {}});
    what->columns = own.touched.empty() ? std::vector<bool>(d.fields.size(), false) : own.touched;
    // Read back what the server filled in: serial keys and defaults.
    const auto readBack = [&](const PgResult& result) {
        PGresult* r = result.get();
        if (PQntuples(r) == 1) {
            for (int c = 0; c < PQnfields(r); ++c) {
                const int attnum = PQftablecol(r, c);
                for (size_t i = 0; i < d.fields.size(); ++i) {
                    if (d.fields[i].tableOid != d.baseTable || d.fields[i].tableColumn != attnum) continue;
                    own.values[i] = PQgetisnull(r, 0, c)
                                        ? QVariant()
                                        : decodePgText(PQftype(r, c), PQgetvalue(r, 0, c), PQgetlength(r, 0, c));
                }
            }
        }
        what->values = own.values;
        for (size_t i = 0; i < d.fields.size(); ++i)
            if ((d.fields[i].attributes & adFldKeyColumn) && !own.values[i].isNull()) what->columns[i] = true;
    };
    PgResult result = writingRow(mConnection, row.lost, what, [&] { return mConnection->execKept(sql, values); }, readBack);
    readBack(result);
    row.status = RowStatus::Unchanged;
    row.stored = true;
    own.original.clear();
    own.touched.clear();
    wrote(before, row, what);
}

void Recordset::writeUpdate(Row& row, int id) {
    RecordsetData& d = *mData;
    RowValues& own = d.own(row);
    if (row.lost) settleLostWrite(row);
    if (own.original.empty()) own.original = own.values;
    std::vector<size_t> changed;
    for (size_t i = 0; i < d.fields.size(); ++i)
        if (!sameValue(own.values[i], own.original[i])) changed.push_back(i);
    // A column the server computes is never written (a copy of a whole row carries it).
    if (!changed.empty() && d.baseTable) {
        const TableInfo& table = mConnection->tableInfo(d.baseTable);
        std::erase_if(changed, [&](size_t i) {
            return d.fields[i].tableOid == d.baseTable && table.generated.contains(d.fields[i].tableColumn);
        });
    }
    if (!changed.empty()) {
        if (!d.baseTable) notUpdatable(QStringLiteral("no base table"));
        const TableInfo& table = mConnection->tableInfo(d.baseTable);
        // Who saved and when, as assigned, go with any change even where they equal what was read: the
        // row may have been saved by another since.
        std::vector<size_t> written = changed;
        for (size_t i = 0; i < d.fields.size() && i < own.touched.size(); ++i)
            if (own.touched[i] && d.fields[i].tableOid == d.baseTable && isStampColumn(d.fields[i].name) &&
                std::find(changed.begin(), changed.end(), i) == changed.end())
                written.push_back(i);
        QStringList sets, tests;
        QVariantList values;
        for (size_t i : written) {
            const FieldInfo& f = d.fields[i];
            if (f.tableOid != d.baseTable) notUpdatable(f.name);
            values << own.values[i];
            sets << QStringLiteral("%1 = $%2").arg(quoteIdentifier(table.columnsByNumber.value(f.tableColumn))).arg(values.size());
        }
        // The row is found by its key; the changed columns must still hold what was read.
        const bool keyed = holdsWholeKey(d, table);
        QStringList keyTests;
        QVariantList keyValues;
        for (size_t i = 0; i < d.fields.size(); ++i) {
            const FieldInfo& f = d.fields[i];
            if (f.tableOid != d.baseTable) continue;
            const bool isKey = f.attributes & adFldKeyColumn;
            const bool isChanged = std::find(changed.begin(), changed.end(), i) != changed.end();
            if (keyed && !isKey && !isChanged) continue;
            if (f.pgType == pgtype::Bytea && !isChanged) continue;
            const QString column = quoteIdentifier(table.columnsByNumber.value(f.tableColumn));
            if (keyed && isKey) {
                tests << keyTest(column, f.pgType, own.original[i], values);
                keyTests << keyTest(column, f.pgType, own.original[i], keyValues);
                continue;
            }
            tests << unchangedTest(column, f.pgType, own.original[i], values);
        }
        const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                                .arg(table.qualifiedName(), sets.join(QLatin1String(", ")), tests.join(QLatin1String(" AND ")));
        const RowBefore before = rowBefore(row, id);
        auto what = std::make_shared<LostWrite>(LostWrite{LostWrite::Kind::Update, own.values,
                                                          std::vector<bool>(d.fields.size(), false), {}, {}});
        for (size_t i = 0; i < d.fields.size(); ++i)
            what->columns[i] = (d.fields[i].attributes & adFldKeyColumn) ||
                               std::find(written.begin(), written.end(), i) != written.end();
        if (writingRow(mConnection, row.lost, what, [&] { return mConnection->execKept(sql, values); }).affectedRows() == 0) {
            // Told apart by its key: a row deleted meanwhile, or one changed.
            if (keyed && !keyTests.isEmpty() &&
                mConnection->exec(QStringLiteral("SELECT 1 FROM %1 WHERE %2")
                                      .arg(table.qualifiedName(), keyTests.join(QLatin1String(" AND "))),
                                  keyValues).rows() == 0)
                rowGone();
            concurrencyConflict();
        }
        row.status = RowStatus::Unchanged;
        own.original.clear();
        own.touched.clear();
        wrote(before, row, what);
        return;
    }
    row.status = RowStatus::Unchanged;
    own.original.clear();
    own.touched.clear();
}

void Recordset::writeDelete(Row& row, int id) {
    RecordsetData& d = *mData;
    if (!d.baseTable) notUpdatable(QStringLiteral("no base table"));
    // Deleted by a write whose answer was lost: nothing is left to delete.
    if (row.lost && settleLostWrite(row)) return;
    const TableInfo& table = mConnection->tableInfo(d.baseTable);
    const std::vector<QVariant> read = row.own && !row.own->original.empty() ? row.own->original : d.cells(row);
    QStringList tests;
    QVariantList values;
    // Without every key column the row is found by all the values read, so
    // that a partial key never deletes a neighbour.
    const bool keyed = holdsWholeKey(d, table);
    for (size_t i = 0; i < d.fields.size(); ++i) {
        const FieldInfo& f = d.fields[i];
        if (f.tableOid != d.baseTable) continue;
        if (keyed && !(f.attributes & adFldKeyColumn)) continue;
        if (f.pgType == pgtype::Bytea) continue;
        const QString column = quoteIdentifier(table.columnsByNumber.value(f.tableColumn));
        if (keyed) {
            tests << keyTest(column, f.pgType, read[i], values);
            continue;
        }
        tests << unchangedTest(column, f.pgType, read[i], values);
    }
    if (tests.isEmpty()) notUpdatable(QStringLiteral("no key"));
    const QString sql = QStringLiteral("DELETE FROM %1 WHERE %2").arg(table.qualifiedName(), tests.join(QLatin1String(" AND ")));
    const RowBefore before = rowBefore(row, id);
    auto what = std::make_shared<LostWrite>(
        LostWrite{LostWrite::Kind::Delete, read, std::vector<bool>(d.fields.size(), false), {}, {}});
    for (size_t i = 0; i < d.fields.size(); ++i)
        what->columns[i] = d.fields[i].tableOid == d.baseTable && (!keyed || (d.fields[i].attributes & adFldKeyColumn));
    if (writingRow(mConnection, row.lost, what, [&] { return mConnection->execKept(sql, values); }).affectedRows() == 0) {
        // Found by its key alone, the row can only have gone.
        if (keyed) rowGone();
        concurrencyConflict();
    }
    wrote(before, row, what);
}

Recordset::RowBefore Recordset::rowBefore(const Row& row, int id) const {
    RowBefore before;
    before.id = id;
    before.status = row.status;
    before.stored = row.stored;
    if (row.own) {
        before.original = row.own->original;
        before.touched = row.own->touched;
    }
    if (mEditMode != adEditNone && mPos >= 0 && mPos < long(mView.size()) && mView[size_t(mPos)] == id) {
        before.editMode = mEditMode;
        before.editBackup = mEditBackup;
    }
    return before;
}

void Recordset::wrote(const RowBefore& before, Row& row, std::shared_ptr<LostWrite> what) {
    row.lost.reset();
    if (!mConnection->inTransaction()) return;
    if (!mJournal) mJournal = std::make_shared<RecordsetJournal>(this);
    mConnection->joinTransaction(mJournal);
    mJournal->entries.push_back({mData, before, std::move(what), mConnection->savepointDepth()});
}

bool Recordset::settleLostWrite(Row& row) {
    RecordsetData& d = *mData;
    const std::shared_ptr<LostWrite> lost = row.lost;
    // Its transaction tells, never a row that looks like it: while the server
    // cannot be asked this raises, and the row stays as it is.
    const bool stored = learnOutcome(*mConnection, lost->commit) == LostCommit::Outcome::Stored;
    row.lost.reset();
    if (!stored || lost->kind == LostWrite::Kind::Delete) return stored;
    // The row stands as the lost write left it: what the user changed since is
    // measured from there.
    RowValues& own = d.own(row);
    own.original = lost->values;
    own.touched.clear();
    row.stored = true;
    if (row.status == RowStatus::New) row.status = RowStatus::Modified;
    // The row being added is stored: what is left is an edit of it. An edit
    // open on the row measures from what is stored, and a cancel goes back to it.
    if (mEditMode != adEditNone && mPos >= 0 && mPos < long(mView.size()) &&
        &d.rows[size_t(mView[size_t(mPos)])] == &row) {
        mEditMode = adEditInProgress;
        mEditBackup = lost->values;
    }
    return true;
}

void Recordset::SettleLostWrites() {
    requireOpen();
    if (!mConnection || !mData->baseTable) return;
    for (Row& row : mData->rows)
        if (row.lost && row.lost->kind != LostWrite::Kind::Delete) settleLostWrite(row);
}

bool SettleLostDelete(Recordset& rs) { return RecordsetJournal::settleLostDelete(rs); }

bool SettleStoredEdit(Recordset& rs) {
    if (!rs.isOpen()) return false;
    rs.SettleLostWrites();
    if (rs.bof() || rs.eof() || rs.EditMode() != adEditInProgress) return false;
    for (int i = 0; i < rs.FieldCount(); ++i) {
        const Field field = rs.field(i);
        if (!sameValue(field.Value(), field.OriginalValue())) return false;
    }
    rs.CancelUpdate();
    return true;
}

bool EditHoldsStored(Recordset& rs, const QStringList& besides) {
    if (!rs.isOpen() || rs.bof() || rs.eof() || rs.EditMode() != adEditInProgress) return false;
    for (int i = 0; i < rs.FieldCount(); ++i) {
        const Field field = rs.field(i);
        if (besides.contains(field.Name(), Qt::CaseInsensitive)) continue;
        if (!sameValue(field.Value(), field.OriginalValue())) return false;
    }
    return true;
}

} // namespace tavrel
