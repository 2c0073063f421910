#pragma once

namespace tavrel {

class MergeContext;

// Carries the source's event flowsheets to the target unless their nursing
// rows, their procedure or their task stayed behind or the target has an
// event of the same type at the same start; afterwards no nursing row of the
// target keeps a link to an event flowsheet that was not carried.
void ProcessMergeEventFlowsheet(MergeContext& ctx);

} // namespace tavrel
