#pragma once

namespace tavrel {

// Makes the data extract's screens known to the dispatcher.
void registerExtract();

} // namespace tavrel
