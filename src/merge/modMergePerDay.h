#pragma once

namespace tavrel {

class MergeContext;

// Moves each source access-log row whose user and day the target's log lacks;
// drops the others. One report line per row.
void ProcessMergePatientAccessLog(MergeContext& ctx);

// Moves each source per-day patient row whose day the target lacks; drops the
// others. Writes no report lines for them. The newer store's sign-out
// comments (SignoutSheetComments) merge the same way, with a report line each.
void ProcessMergePatientDataForDate(MergeContext& ctx);

// Gives each day row of the source's stays (as they were before the stays were
// merged) to the target stays that cover its day: moved to the earliest that
// lacks a row for the day, copied to every later one that lacks it, dropped
// when none does. A source without stays has its rows placed by their day.
void ProcessMergeAdmissionDataForDate(MergeContext& ctx);

// Registers the per-day, access log, bill and interface lab steps with the run control.
void RegisterPerDayMergeSteps();

} // namespace tavrel
