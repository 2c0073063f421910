#pragma once

namespace tavrel {

// Registers the settings screen with the dispatcher.
void registerSettings();

} // namespace tavrel
