#pragma once
#include <QString>

namespace tavrel {

// Our stand-in for the outside settings event log: each event becomes a row of
// SettingsEventLog, stamped with the server's clock.
class SettingsEventLogger {
public:
    // Records one event of the user; a database failure raises a RuntimeError.
    void LogEvent(const QString& userId, const QString& eventCode, const QString& description);
};

} // namespace tavrel
