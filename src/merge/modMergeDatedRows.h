#pragma once

namespace tavrel {

class MergeContext;

// Moves each source New Ballard score the target has no score for at its
// date and time; drops the others, reporting how they differ from the target's.
void ProcessMergeBallardScores(MergeContext& ctx);

// Moves each source demographic verification the target has no verification
// for at its moment; drops the others.
void ProcessMergeDataVerifications(MergeContext& ctx);

// Folds the source's family health history into the target's: rows without a
// counterpart move, the others are compared and dropped. History kept in the
// sibling database is only reported.
void ProcessMergeFamilyHealthHistory(MergeContext& ctx);

// Registers these steps and the nursing steps with the run control.
void RegisterHistoryAndNursingMergeSteps();

} // namespace tavrel
