/*
 * Links the rules code to the core: Process_Event becomes the processor for rule events, and two
 * screens get factories that build a new instance per call.
 */
#include "rules/registerRules.h"

#include "core/RulesEvents.h"
#include "core/ScreenRegistry.h"
#include "rules/frmTaskCodesForSystem.h"
#include "rules/modRulesProcessor.h"
#include "rules/setup/frmRuleHeader.h"

namespace tavrel {

void registerRules() {
    setRuleEventProcessor(&Process_Event);
    RegisterScreen(QStringLiteral("frmTaskCodesForSystem"), [] { return std::make_unique<frmTaskCodesForSystem>(); });
    RegisterScreen(QStringLiteral("frmRuleHeader"), [] { return std::make_unique<frmRuleHeader>(); });
}

} // namespace tavrel
