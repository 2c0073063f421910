#pragma once

namespace tavrel {

class MergeContext;

// Moves the source's diagnoses to the target, except one the target holds
// exactly (same code, onset, resolution and status): that one is dropped, and
// the note lines and procedures naming it are pointed at the target's.
void ProcessMergeProblems(MergeContext& ctx);

} // namespace tavrel
