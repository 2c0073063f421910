#pragma once

namespace tavrel {

class MergeContext;

// Carries the source's outbound flowsheet documents to the target, walking
// each pre-merge source stay day by day: a day's document moves to the one
// target stay covering the day unless that stay already has a flowsheet for
// it; with two or more covering stays it is dropped. Transmission history goes
// with each revision, and the target's flowsheet of the day is made ready for
// sending again.
void ProcessMergeFlowsheets(MergeContext& ctx);

} // namespace tavrel
