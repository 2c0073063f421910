#pragma once

namespace tavrel {

// Installs the note sender behind the host's note-send callback and the
// format expander behind the format parameters.
void registerOutbound();

} // namespace tavrel
