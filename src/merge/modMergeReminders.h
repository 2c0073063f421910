#pragma once
#include <QString>

namespace tavrel {

class MergeContext;

// Moves every source reminder to the target, reopens the target's completed
// reminders whose fulfilling data is gone (and every completed "Pediatrician"
// reminder), then clears the references to missing reminders in each related
// table of TaskCodesForSystem.
void ProcessMergeReminders(MergeContext& ctx);

// Clears, in the target's rows of one table, every reference to a reminder
// that no longer exists, with a report line and a change audit for each.
// A failure takes the error path itself and sets both merge flags.
void ProcessClinicalDataWithReminders(MergeContext& ctx, const QString& tableName);

} // namespace tavrel
