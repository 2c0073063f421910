#pragma once

namespace tavrel {

// Registers the merge list with the dispatcher and the merge steps built so far.
void registerMerge();

} // namespace tavrel
