/*
 * Inserts one row per call, with the caller's texts bound as parameters.
 */
#include "host/SettingsEventLogger.h"
#include "data/DE1.h"

namespace tavrel {

void SettingsEventLogger::LogEvent(const QString& userId, const QString& eventCode, const QString& description) {
    // The list binds by position: user, code and description must stay in column order.
    DE1().CNN1.Execute(QStringLiteral("INSERT INTO SettingsEventLog (EventDateTime, UserID, EventCode, EventDescription) "
                                      "VALUES (dbo.CVTGetDate(), $1, $2, $3)"),
                       {userId, eventCode, description});
}

} // namespace tavrel
