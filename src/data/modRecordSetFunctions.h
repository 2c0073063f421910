#pragma once
#include <QString>
#include <memory>

#include "data/Recordset.h"

namespace tavrel {

// A caller's record-set variable: holds one record set or nothing.
using RecordsetVar = std::unique_ptr<Recordset>;

// Puts a new record set (static, optimistic, on the shared connection) into the
// variable and opens it with the text; with an empty text it stays closed.
void OpenRecordset(RecordsetVar& rs, const QString& sql);
// Closes the variable's record set, then opens a new one with the text.
void ReopenRecordset(RecordsetVar& rs, const QString& sql);
// True when the variable holds an open record set.
bool IsRecordsetOpen(const RecordsetVar& rs);
bool IsRecordsetOpen(const Recordset* rs);
// True when the variable holds an open record set with at least one row.
bool HasRecords(const RecordsetVar& rs);
bool HasRecords(const Recordset* rs);
// Closes the record set when open and empties the variable; an empty variable is left alone.
void CloseRecordset(RecordsetVar& rs);
// An empty stand-alone record set with the same fields as the source.
RecordsetVar CloneRecordsetStructure(Recordset& source);
// A stand-alone copy of the source's rows that pass the filter (all rows for an
// empty filter); the source is left unfiltered on its first row.
RecordsetVar CopyRecordset(Recordset& source, const QString& filter);

// True when the collection holds an item under the key.
template <typename Collection, typename Key>
bool ItemExists(const Collection& collection, const Key& key) {
    try {
        return collection.find(key) != collection.end();
    } catch (...) {
        return false;
    }
}

} // namespace tavrel
