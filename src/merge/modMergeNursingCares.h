#pragma once

namespace tavrel {

class MergeContext;

// Merges the source's nursing care entries with their wound records: an entry
// the target has no current entry for at its moment moves with its earlier
// revisions and wound records; any other is dropped with them, reporting its
// differences, or the wound records the target lacks when the entries agree.
void ProcessMergeNursingCares(MergeContext& ctx);

} // namespace tavrel
