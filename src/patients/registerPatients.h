#pragma once

namespace tavrel {

// Registers the screens of this subsystem with the screen registry; called once at start-up.
void registerPatients();

} // namespace tavrel
