#pragma once

namespace tavrel {

// Registers the screens of the inbound interfaces with the screen registry; called once at start-up.
void registerInbound();

} // namespace tavrel
