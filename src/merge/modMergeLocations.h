#pragma once
#include <QString>

namespace tavrel {

class MergeContext;

// Lists the source's location history entries in the merge report and
// deletes them; the target's history is not touched.
void ProcessMergeLocationsHistory(MergeContext& ctx);

// Moves each source infant line to the target stay that covers the end of its
// start day, or deletes it when no target stay does. Only "InfantLines" is
// known; any other table name fails the step.
void MoveSourceRecordToTarget(MergeContext& ctx, const QString& tableName);

} // namespace tavrel
