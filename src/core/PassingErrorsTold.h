#pragma once
#include <cstdint>

namespace tavrel {

// How many failures that pass with time (the server out of reach, a row held
// elsewhere) the guards have told so far: a screen whose load told one is not
// shown, as its empty boxes and lists would read as an answer.
std::uint64_t PassingDbErrorsTold();

} // namespace tavrel
