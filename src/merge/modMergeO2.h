#pragma once
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <cstdint>

namespace tavrel {

class MergeContext;

// The oxygen-therapy step: with the nursing flowsheet in use, each source
// run's entries move to the target unless a target run overlaps it, and the
// target's runs are then rebuilt from its entries; otherwise whole runs move.
void ProcessMergeO2(MergeContext& ctx);

// The oxygen-therapy step of a site without the nursing flowsheet: a source
// run no target run overlaps moves with its entries, keeping its id; any
// other source run is deleted with its entries.
void ProcessMergeO2NonNursing(MergeContext& ctx);

// Writes the patient's runs, in start order, to the merge report.
void Print_Runs(MergeContext& ctx, std::int32_t patientID);

// True when the target has a current nursing vitals entry at exactly that moment.
bool CheckOtherTablesForOverlap(MergeContext& ctx, const QDateTime& dataDate, const QDateTime& dataTime);

// Moves a current oxygen entry and its superseded versions to the target,
// into the given run; stops the merge when the entry cannot be found.
void Copy_Detail(MergeContext& ctx, const QVariant& detailID, const QVariant& targetRunID);

// Deletes an oxygen entry version and every other version of the same entry.
void Delete_Detail(MergeContext& ctx, const QVariant& detailID);

} // namespace tavrel
