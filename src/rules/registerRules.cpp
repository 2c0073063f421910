#include "rules/registerRules.h"

#include "core/RulesEvents.h"
#include "rules/modRulesProcessor.h"

namespace tavrel {

void registerRules() { setRuleEventProcessor(&Process_Event); }

} // namespace tavrel
