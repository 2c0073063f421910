/*
 * Composes the message for a critical error and either inserts it into CriticalErrorLog at once or
 * returns the insert as text. Both ways share one message builder, which reads the current infant
 * from a global, so that global must still hold the infant concerned at the call. The immediate
 * way passes its values as parameters, while the text way quotes them itself.
 */
#include "core/CriticalErrorLog.h"
#include "core/Globals.h"
#include "data/DE1.h"
#include "data/modDBFunctions.h"

#include "Version.h"

namespace tavrel {

namespace {

QString placeText(const QString& formName, const QString& procedureName) {
    return QStringLiteral("Form Name: ") + formName + QStringLiteral("   ") + QStringLiteral("Procedure Name: ") +
           procedureName + QStringLiteral("   ") + QStringLiteral("Version %1.%2.%3").arg(kVersionMajor).arg(kVersionMinor).arg(kVersionRevision);
}

// Pairs go first: "\r\n" becomes two spaces, where replacing the single characters first would
// give four. Apostrophes are dropped, so "can't" is logged as "cant".
QString flattened(QString text) {
    text.replace(QLatin1String("\r\n"), QLatin1String("  "));
    text.replace(u'\r', QLatin1String("  "));
    text.replace(u'\n', QLatin1String("  "));
    text.remove(u'\'');
    return text;
}

} // namespace

QString CriticalErrorMessageText(const QString& errorNumber, const QString& description, const QString& formName,
                                 const QString& procedureName) {
    const QString message = QStringLiteral("Error Number: ") + errorNumber + QStringLiteral("\r\n\r\n") + description +
                            QStringLiteral("   CurrentInfantID: ") + QString::number(gCurrentPatientID);
    // The place text is added after flattening, so a form or procedure name keeps its apostrophes
    // and line breaks.
    return flattened(message) + u' ' + placeText(formName, procedureName);
}

void LogCriticalError(const QString& errorNumber, const QString& description, const QString& formName,
                      const QString& procedureName) {
    if (gDateDelimiter.isEmpty()) gDateDelimiter = QStringLiteral("'");
    try {
        const Connection& shared = DE1().CNN1;
        if (!shared.isOpen()) return;
        Connection own;
        // Only the parameters of the shared connection are reused; a failure to open ends in the
        // catch below, like a failed insert.
        own.Open(shared.params());
        own.Execute(QStringLiteral("Insert into CriticalErrorLog (UserID, ErrorDateTime, ErrorMsg) "
                                   "Values ($1, date_trunc('second', dbo.CVTGetDate()), $2)"),
                    {gUserID, CriticalErrorMessageText(errorNumber, description, formName, procedureName)});
    } catch (...) {
        // The program is ending; a log row that cannot be written is given up.
    }
}

QString BuildCriticalErrorSQL(const QString& errorNumber, const QString& description, const QString& formName,
                              const QString& procedureName) {
    if (gDateDelimiter.isEmpty()) gDateDelimiter = QStringLiteral("'");
    // Doubling is still needed after flattening, for the user id and for the names in the place
    // text: a'b becomes 'a''b'.
    auto quoted = [](QString text) { return u'\'' + text.replace(u'\'', QLatin1String("''")) + u'\''; };
    QString moment = QStringLiteral("NULL");
    try {
        moment = SQLDateTime(GetServerDateTime());
    } catch (...) {
        // Built all the same; the row then carries no moment.
    }
    const QString sql = QStringLiteral("Insert into CriticalErrorLog  (UserID, ErrorDateTime, ErrorMsg)  Values (") +
                        quoted(gUserID) + QStringLiteral(", ") + moment + QStringLiteral(", ") +
                        quoted(CriticalErrorMessageText(errorNumber, description, formName, procedureName)) + u')';
    gErrDescription = description;
    gErrNumber = errorNumber;
    gErrModule = formName;
    gErrProcedure = procedureName;
    return sql;
}

} // namespace tavrel
