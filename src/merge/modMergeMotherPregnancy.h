#pragma once

namespace tavrel {

class MergeContext;

// Fills the target's mother, pregnancy, comments, delivery statistics and
// mother demographics from the source's (moving the comments row when the
// target has none), reports the maternal code lists, and removes the source's
// pregnancy and mother when nothing uses them any more.
void ProcessMergeMotherPregnancy(MergeContext& ctx);

} // namespace tavrel
