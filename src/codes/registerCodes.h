#pragma once

namespace tavrel {

// Registers the code-table editor with the dispatcher.
void registerCodes();

} // namespace tavrel
