#pragma once
#include "codes/CodeTableCatalogue.h"

#include <QStringList>
#include <cstdint>

namespace tavrel {

class Recordset;

// Writes the delete audit row of the record set's current row while auditing
// is on: the key column to tableKey and TableKeyLiterals, the other columns
// (every one, or those the grid shows under the grid's field names) to
// listchanges. Returns the row's MyKey, 0 while auditing is off.
std::int32_t Audit_Delete_Code(Recordset& rs, const CodeTable& table, const QStringList& gridFields);

// Locks, until the transaction ends, the stored row the record set's current
// row was read from (found by the key column, and by the site where the row
// has one) and raises the record set's conflict error when it is gone or one
// of its columns now holds another value than was read: a delete removes, and
// audits, only the row its user saw.
void LockCodeRowAsRead(Recordset& rs, const QString& table, const QString& keyColumn);

// Deletes the record set's current row in one transaction with the rows that
// hang on it (the code's classifications, a task code's result codes, the
// drug-screen translations when asked) and its delete audit row: all of them
// or none. A use of the code stored since the screen's check is looked for
// again under the row's lock: then nothing is deleted and its refusal is
// returned ("" once deleted). A classifier's classifications go with it
// only as far as the user agreed (agreedClassifications, as the check found
// them). Errors go to the caller after the rollback.
QString DeleteCode(const CodeTable& table, Recordset& rs, const QString& code, bool deleteTranslations,
                   const QStringList& gridFields, const QStringList& agreedClassifications = {});

} // namespace tavrel
