#pragma once

namespace tavrel {

// Records in InterfaceSettings ("LastORUTansTableUpdate") when the translation
// tables last changed, for the outside interface engine. A failure ends in the
// critical-error display.
void SetLastORUTransTableUpdate();

} // namespace tavrel
