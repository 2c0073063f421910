#pragma once
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>

namespace tavrel {

// What the last evaluation of reminder rules reported. The caller clears the
// flag before raising an event and rolls back when it finds it set.
inline bool gRulesErrorFlag = false;
inline QString gRulesErrorText;
// A CriticalErrorLog insert describing the failure, for the caller to run after its rollback.
inline QString gRulesErrorLogSQL;
// The failure was a key taken by another workstation.
inline bool gRulesCollision = false;

// The rules processor, installed by the rules layer so that the record
// operations below it can raise patient events.
using RuleEventProcessor = std::function<std::int32_t(const QString& orgID, std::int32_t patientID,
                                                      const QString& eventCode, const QDateTime& eventMoment,
                                                      const QString& eventKey)>;
void setRuleEventProcessor(RuleEventProcessor processor);

// Raises a patient event: returns the ReminderID of the last reminder written,
// or 0. Without an installed processor nothing is evaluated and 0 comes back.
std::int32_t RaiseRuleEvent(const QString& orgID, std::int32_t patientID, const QString& eventCode,
                            const QDateTime& eventMoment, const QString& eventKey);

} // namespace tavrel
