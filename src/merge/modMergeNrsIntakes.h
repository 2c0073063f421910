#pragma once

namespace tavrel {

class MergeContext;

// Moves each current source intake entry, with all its versions, to the
// target unless the target has a current entry at the same moment; then the
// entry and its versions are deleted instead.
void ProcessMergeNrsIntakes(MergeContext& ctx);

} // namespace tavrel
