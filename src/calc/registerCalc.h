#pragma once

namespace tavrel {

// Registers the data point and nutrition calculator setup screens with the dispatcher.
void registerCalc();

} // namespace tavrel
