#pragma once
#include <QString>
#include <functional>

namespace tavrel {

class Connection;

// Called after each step of the rebuild with the steps done and the steps in all.
using IndexRebuildProgress = std::function<void(int done, int total)>;

// Reorganises the keys and indexes of the database in one transaction on DE1:
// the named nonclustered primary keys of NursingFlowSheetCodes and TaskResults,
// their clustered indexes, five indexes of fixed definition and the removal of
// the old single-column indexes. Tables the database does not hold are passed
// over. Raises the first database error after rolling everything back; the
// command time-out of DE1 is the one it had before, whatever happens. Returns true.
bool DoIndexesForIssue8256(const IndexRebuildProgress& progress = {});

// True when the table has a check, foreign-key, primary-key or unique constraint
// of that name (names compared without regard to case).
bool ConstraintExists(const QString& TableName, const QString& ConstraintName);

// True when the table has an index of that name (compared without regard to case).
bool IndexExists(const QString& TableName, const QString& IndexName);

// Drops the table's index of that name through the connection when there is one.
void DropIndexIfExists(Connection& command, const QString& IndexName, const QString& TableName);

} // namespace tavrel
