#pragma once

namespace tavrel {

class MergeContext;

// Moves the source's races the target lacks to a target without races, or
// drops them when the target has races; a race code without a Races row ends
// the step with a line and the merge goes on.
void ProcessMergeInfantRaces(MergeContext& ctx);

// Reports the source's admit resuscitations the target lacks and deletes every
// source resuscitation.
void ProcessMergeResuscitations(MergeContext& ctx);

// Carries the source's classifications (CodeClassifications of CodeType
// 'Infants', which name the infant by its number) to the target: one the
// target lacks moves, one it has is dropped; a line each.
void ProcessMergeClassifications(MergeContext& ctx);

// Reports the source pregnancy's complications, medications, risks and screens
// that the target pregnancy lacks, and differing screen results; changes no row.
void MergeMaternalCodeLists(MergeContext& ctx, double targetPregnancyID);

} // namespace tavrel
