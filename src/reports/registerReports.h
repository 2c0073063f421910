#pragma once

namespace tavrel {

// Makes the unit report screens known to the screen registry.
void registerReports();

} // namespace tavrel
