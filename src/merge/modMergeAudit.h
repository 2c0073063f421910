#pragma once
#include <QString>
#include <cstdint>

namespace tavrel {

class MergeContext;
class Recordset;

// Writes the "DelMrg" audit row of the source row the record set stands on,
// before it is deleted or moved: every column as it stands (a Boolean as it
// was read), except VerifiedBy and VerifiedOn. Writes nothing in a report run.
// A failure takes the steps' error path and unwinds the step (MergeStepStopped).
void Audit_Delete(MergeContext& ctx, Recordset& rs, const QString& tableName, std::int32_t patientID);

// Writes the audit row of a target row: "insmrg" for a row that arrived (after
// it was saved), "chgmrg" for a changed row (before it is saved). Writes
// nothing in a report run; any other mode raises error 4736.
void Audit_Target(MergeContext& ctx, Recordset& rs, const QString& tableName, std::int32_t patientID,
                  const QString& editMode);

} // namespace tavrel
