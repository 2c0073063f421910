#pragma once
#include <QString>

namespace tavrel {

// Writes one CriticalErrorLog row on a connection of its own, so that the row
// survives a rollback of the caller's transaction; never raises.
void LogCriticalError(const QString& errorNumber, const QString& description, const QString& formName,
                      const QString& procedureName);
// The same insert as statement text to run later; stores its arguments in the
// error globals.
QString BuildCriticalErrorSQL(const QString& errorNumber, const QString& description, const QString& formName,
                              const QString& procedureName);
// The logged message: number, description, current infant and place text.
QString CriticalErrorMessageText(const QString& errorNumber, const QString& description, const QString& formName,
                                 const QString& procedureName);

} // namespace tavrel
