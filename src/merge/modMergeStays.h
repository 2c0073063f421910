#pragma once
#include <QString>
#include <cstdint>

namespace tavrel {

class MergeContext;

// The hospital-stay step: lists both infants' stays, copies the source's stays
// to a target without stays, deletes the source's stay rows in a merge run and
// reports and deletes the source's remaining discharge information. Leaves the
// source's stays as they were in ctx.SourceStaysCache.
void ProcessMergeInfantServiceStay(MergeContext& ctx);

// Gives the target a new stay copied from one source stay: admit row,
// discharge row, department stays, all under one new admit key, and moves the
// stay's discharge information onto it. Tells its outcome through the flags.
void AddInfantServiceStay(MergeContext& ctx, double admitID, std::int32_t patientID);

// Registers the hospital-stay step with the merge run.
void RegisterMergeStaySteps();

} // namespace tavrel
