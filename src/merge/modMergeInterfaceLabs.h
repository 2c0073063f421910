#pragma once

namespace tavrel {

class MergeContext;

// Moves every staged interface lab row (LabData) of the source to the target,
// whatever the target has, with one report line each.
void ProcessMergeInterfaceLabs(MergeContext& ctx);

// Moves every staged specimen row (LabDataSupplemental) of the source to the target.
void ProcessMergeInterfaceLabsSupplemental(MergeContext& ctx);

} // namespace tavrel
