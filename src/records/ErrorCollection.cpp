/*
 * Builds the message shown for a trapped error and passes the same four details to the
 * critical-error log.
 */
#include "records/ErrorCollection.h"

#include "core/CriticalErrorLog.h"

namespace tavrel {

// The lines are parted by CRLF. Number 13 in module M and procedure P gives "Error Number: 13",
// then the description line, then "Occured In: M - P".
QString CriticalErrorEntryText(long number, const QString& description, const QString& module,
                               const QString& procedure) {
    const QString crlf = QStringLiteral("\r\n");
    return QStringLiteral("Critical error encountered. Please write down the following information and take it to "
                          "your system administrator:")
           + crlf + QStringLiteral("Error Number: ") + QString::number(number) + crlf
           + QStringLiteral("Error Description: ") + description + crlf + QStringLiteral("Occured In: ") + module
           + QStringLiteral(" - ") + procedure;
}

void LogRecordCriticalError(long number, const QString& description, const QString& module,
                            const QString& procedure) {
    LogCriticalError(QString::number(number), description, module, procedure);
}

} // namespace tavrel
