/*
 * Opens, closes and copies record sets held in a caller's RecordsetVar, which is their only owner
 * and is null when there is none. A record set opened by OpenRecordset works on the shared
 * connection, while a cloned or copied one is given no connection and no statement. CopyRecordset
 * builds its target with CloneRecordsetStructure, then carries the source's rows over one at a
 * time.
 */
#include "data/modRecordSetFunctions.h"
#include "data/DE1.h"
#include "data/CriticalErrorHook.h"
#include "data/RuntimeError.h"

namespace tavrel {

void OpenRecordset(RecordsetVar& rs, const QString& sql) {
    // The assignment destroys a record set the variable still holds without closing it first;
    // ReopenRecordset is the variant that closes it.
    rs = std::make_unique<Recordset>();
    rs->setActiveConnection(&DE1().CNN1);
    rs->setCursorType(adOpenStatic);
    rs->setLockType(adLockOptimistic);
    if (!sql.isEmpty()) rs->Open(sql);
}

void ReopenRecordset(RecordsetVar& rs, const QString& sql) {
    CloseRecordset(rs);
    OpenRecordset(rs, sql);
}

bool IsRecordsetOpen(const Recordset* rs) { return rs && rs->State() == adStateOpen; }
bool IsRecordsetOpen(const RecordsetVar& rs) { return IsRecordsetOpen(rs.get()); }

bool HasRecords(const Recordset* rs) { return IsRecordsetOpen(rs) && rs->RecordCount() > 0; }
bool HasRecords(const RecordsetVar& rs) { return HasRecords(rs.get()); }

void CloseRecordset(RecordsetVar& rs) {
    if (!rs) return;
    if (rs->isOpen()) rs->Close();
    rs.reset();
}

RecordsetVar CloneRecordsetStructure(Recordset& source) {
    auto target = std::make_unique<Recordset>();
    for (int i = 0; i < source.FieldCount(); ++i) {
        Field f = source.field(i);
        const bool decimal = f.Type() == adDecimal || f.Type() == adNumeric;
        // Precision and scale are read for the two decimal types alone; other types pass 0.
        target->AppendField(f.Name(), f.Type(), f.DefinedSize(), f.Attributes(), decimal ? f.Precision() : 0,
                            decimal ? f.NumericScale() : 0);
    }
    target->setCursorType(adOpenStatic);
    target->setLockType(adLockOptimistic);
    target->Open();
    return target;
}

RecordsetVar CopyRecordset(Recordset& source, const QString& filter) {
    try {
        RecordsetVar target = CloneRecordsetStructure(source);
        const int fieldCount = source.FieldCount();
        // A filter the source came with is dropped here and not put back afterwards, so the
        // argument alone decides which rows are copied.
        source.setFilter(adFilterNone);
        if (!filter.isEmpty()) source.setFilter(filter);
        // With no matching row nothing is moved, and the target comes back open and empty.
        if (source.RecordCount() > 0) {
            for (source.MoveFirst(); !source.eof(); source.MoveNext()) {
                target->AddNew();
                for (int i = 0; i < fieldCount; ++i) target->field(i) = source.field(i).Value();
                target->Update();
            }
            source.MoveFirst();
            target->MoveFirst();
        }
        source.setFilter(adFilterNone);
        return target;
    } catch (...) {
        reportCriticalError(CurrentRuntimeError(), QStringLiteral("modRecordSetFunctions"), QStringLiteral("CopyRecordset"));
    }
}

} // namespace tavrel
