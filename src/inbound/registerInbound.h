#pragma once

namespace tavrel {

// Registers the inbound interface screens and fills the lab screens' transfer
// history hook with the interface text viewer.
void registerInbound();

} // namespace tavrel
