#pragma once
#include <QDateTime>
#include <QString>
#include <QVariantList>
#include <cstdint>
#include <functional>

namespace tavrel {

// Evaluates the site's active reminder rules that the patient event triggers
// and writes one reminder for each rule whose trigger conditions and patient
// qualifiers hold. Returns the ReminderID of the last reminder written, or 0
// (always 0 while ReminderGenerationEnabled is off, when no rule is read).
// Shows nothing: failures are left in gRulesErrorFlag, gRulesErrorText,
// gRulesErrorLogSQL and gRulesCollision for the caller, who rolls back.
// Runs on the shared connection inside the caller's transaction.
std::int32_t Process_Event(const QString& orgID, std::int32_t patientID, const QString& eventCode,
                           const QDateTime& eventMoment, const QString& eventKey);

// Hands every statement the evaluation runs to the observer (nullptr: none);
// used to measure an evaluation beside the server's time for its statements.
void setRuleStatementObserver(std::function<void(const QString& sql, const QVariantList& values)> observer);

} // namespace tavrel
