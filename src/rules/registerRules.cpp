#include "rules/registerRules.h"

namespace tavrel {

void registerRules() {}

} // namespace tavrel
