/*
 * Forwards patient events to the one installed processor, which a later installation replaces.
 */
#include "core/RulesEvents.h"

namespace tavrel {

namespace {
RuleEventProcessor& processor() {
    static RuleEventProcessor p;
    return p;
}
} // namespace

void setRuleEventProcessor(RuleEventProcessor p) { processor() = std::move(p); }

std::int32_t RaiseRuleEvent(const QString& orgID, std::int32_t patientID, const QString& eventCode,
                            const QDateTime& eventMoment, const QString& eventKey) {
    // Calling an empty std::function would throw, so this test has to come first.
    if (!processor()) return 0;
    return processor()(orgID, patientID, eventCode, eventMoment, eventKey);
}

} // namespace tavrel
