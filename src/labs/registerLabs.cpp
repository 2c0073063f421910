#include "labs/registerLabs.h"

namespace tavrel {

void registerLabs() {}

} // namespace tavrel
