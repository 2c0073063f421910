#pragma once
#include <QDateTime>
#include <QString>
#include <cstdint>

namespace tavrel {

// The ReminderID chosen for completion by the last ProcessReminders call (one
// open reminder) or by frmReminderSelect (several); 0 means none.
inline double gSelectedReminderID = 0;

// Offers the current patient's open reminders of the task (and, when the
// qualifier is not empty, of that qualifier) for completion after the row that
// documents the task has been stored, and completes the one the user confirms
// or picks: the reminder records completedBy, the completion date and time and
// the documenting table, and the documenting row records the ReminderID in its
// ReminderIDFullfilled column ("ReminderIDFullfilled" + qualifier for
// "Immunizations"). The documenting row is the site's and patient's row whose
// keyExpression equals the key: numericKey for keyKind "N", otherwise textKey.
// A textKey for a date-plus-time expression ("DataDate + DataTime") is a
// moment, "MM/dd/yyyy hh:mm[:ss]" (two-digit years are read too); without
// seconds it matches any row of that minute. The completion, its audit row and
// the link are stored together or not at all. A database refusal is reported to
// the user; any other error ends in the critical-error display.
void ProcessReminders(const QString& taskCode, const QString& taskDescription, std::int32_t excludedReminderID,
                      const QString& documentingTable, const QString& keyExpression, const QString& keyKind,
                      double numericKey, const QString& textKey, const QString& completedBy,
                      const QDateTime& completionDate, const QDateTime& completionTime, const QString& qualifier);
// The name the lab screens and the lab transfer know it by.
inline constexpr auto& FulfillOpenReminder = ProcessReminders;

// Writes the AuditTrail change row of the reminder that ProcessReminders is
// completing (its current, not yet stored row) while auditing is on.
void Audit_Reminder_Change();

// Opens the site's reminder with that id again: clears its completion and
// writes its change row. An unknown id changes nothing. Errors reach the caller.
void ReopenReminder(double reminderID);
// The name the special lab and exam screen knows it by.
inline constexpr auto& MarkReminderComplete = ReopenReminder;

} // namespace tavrel
