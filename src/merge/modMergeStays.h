#pragma once
#include <QDateTime>
#include <QString>
#include <cstdint>

namespace tavrel {

class MergeContext;

// The hospital-stay step: lists both infants' stays, copies the source's stays
// to a target without stays or places each among the target's stays, completes
// the department stays of every target stay, deletes the source's stay rows in
// a merge run and reports and deletes the source's remaining discharge
// information. Leaves the source's stays as they were in ctx.SourceStaysCache.
//
// The procedures below hand stays to each other as current rows: ctx.rsWork
// stands on the source stay being placed, ctx.rsTargetWork on the target stay
// being worked on, the named command InfantDepartmentStays on the target
// department stay being completed, ctx.rsDetail1 holds the source department
// stays of the stretch being filled. Each tells its outcome through the flags.
void ProcessMergeInfantServiceStay(MergeContext& ctx);

// Gives the target a new stay copied from one source stay: admit row,
// discharge row, department stays, all under one new admit key, and moves the
// stay's discharge information onto it.
void AddInfantServiceStay(MergeContext& ctx, double admitID, std::int32_t patientID);

// Folds the source stay into the given target stay: a "not copied" line, then
// the field merges of the target's unmarked admit and discharge rows.
// `dischargeMarker` is "null" for an open target stay.
void SkipSourceServiceStay(MergeContext& ctx, double admitID, std::int32_t patientID, const QString& dischargeMarker);

// Fill the blanks of the target's admit row (named command InfantAdmits) or
// discharge row (InfantDischarges) from the source stay's row and report every
// difference; the admit merge also moves or merges the discharge information.
// The changes are left pending for the caller to audit, mark and save.
void CheckInfantAdmitFields(MergeContext& ctx);
void CheckInfantDischargeFields(MergeContext& ctx);

// Place a source stay with (NonNullDischarge) or without (NullDischarge) a
// discharge among the target's stays by the placement rules.
void NonNullDischarge(MergeContext& ctx);
void NullDischarge(MergeContext& ctx);

// Stretch the target stay to the source stay's end (the target stay becomes
// open for an open source stay), stopping a minute before a following target admit.
void CheckFutureAdmit(MergeContext& ctx);
void CheckFutureAdmitNull(MergeContext& ctx);
// Stretches the target stay back to the source stay's start, stopping a minute
// after a preceding target discharge.
void CheckPriorAdmit(MergeContext& ctx);

// Department stays of the target stay: completed at the stay's start and end,
// or copied whole from the source when the stay has none.
void ProcessDeptStayNonNull(MergeContext& ctx);
void ProcessDeptStayNull(MergeContext& ctx);
// Copies the source department stays inside the period (from `start`; up to
// `end` unless the stay is open) into the target stay.
void AddInfantDepartmentStay(MergeContext& ctx, bool open, const QDateTime& start, const QDateTime& end);
// Fill the stretch before the target department stay (from the admit moment)
// and after it (up to the discharge, or open), from the source's department stays.
void ProcessPriorSourceDeptStay(MergeContext& ctx, const QDateTime& admit, const QDateTime& deptStart,
                                const QString& department);
void ProcessFutureSourceDeptStay(MergeContext& ctx, const QDateTime& deptEnd, const QDateTime& discharge,
                                 const QString& department, bool open);

// Registers the hospital-stay step with the merge run.
void RegisterMergeStaySteps();

} // namespace tavrel
