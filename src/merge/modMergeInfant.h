#pragma once

namespace tavrel {

class MergeContext;

// Folds the source's Infants and Fetuses rows into the target's by the column
// rule, drops the source's stand-alone billing row, reserves the source's id
// as merged and deletes the source's Infants row; keeps the source's mother
// and pregnancy for the maternal step.
void ProcessMergeInfant(MergeContext& ctx);

// Folds the source's InfantLiveBirths row into the target's and deletes it;
// differing birth weights refuse the merge.
void ProcessMergeBirth(MergeContext& ctx);

// Lists the source's admit history texts as not merged and deletes the
// AdmitData rows that carry them.
void ProcessMergeAdmitHistory(MergeContext& ctx);

} // namespace tavrel
