#pragma once

namespace tavrel {

class MergeContext;

// Carries the source's current IVs to the target by flowsheet day: an IV
// whose pump entries overlap the target's entries of its day, whose ID the
// target already has on that day, or that continues an IV the target lacks is
// deleted with its earlier versions and entries; any other is moved with them.
void ProcessMergeIVs(MergeContext& ctx);

// Moves the IV the source rows stand on, its entries and its earlier versions
// with theirs; each version takes the target stay covering its own start.
void ReassignIVData(MergeContext& ctx);

// Deletes the IV the source rows stand on with its entries, its component
// medications and its earlier versions with theirs.
void DeleteIVData(MergeContext& ctx);

// Registers the IV, outbound flowsheet and event flowsheet steps with the run control.
void RegisterIVAndFlowsheetMergeSteps();

} // namespace tavrel
