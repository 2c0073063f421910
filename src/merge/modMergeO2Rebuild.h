#pragma once
#include <QDateTime>
#include <QString>

namespace tavrel {

class MergeContext;

// Deletes the runs of both infants and derives the target's runs anew from
// its current oxygen entries, stay by stay, linking every entry to its run.
// Marks the target's runs for recalculation after a committed merge.
void RebuildTargetO2Runs(MergeContext& ctx);

// Adds a run of the current patient in the current stay, starting at the
// moment with the mode, and leaves it the current row of the shared runs
// command. A taken key is skipped, at most 100 times.
void Open_Run(MergeContext& ctx, const QDateTime& startDate, const QDateTime& startTime, const QString& deliveryMode);

// Ends the current run of the shared runs command at the moment.
void Close_Run(MergeContext& ctx, const QDateTime& endDate, const QDateTime& endTime);

} // namespace tavrel
