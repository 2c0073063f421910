/*
 * Completes a patient's open reminder when the task it asks for has been documented, and can open
 * it again. ProcessReminders guards fulfilOpenReminder, which finds the open reminders, lets the
 * user confirm or pick one, and then writes the completion, its audit row and the link from the
 * documenting row in one transaction. The chosen id travels in gSelectedReminderID and the record
 * set in gReminderFulfilmentRows, so Audit_Reminder_Change depends on that record set standing on
 * the right row. ReopenReminder works on a record set of its own.
 */
#include "core/SiteSettings.h"
#include "core/ProcessReminders.h"
#include "data/DbErrorNumbers.h"
#include "core/ConfigItem.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "core/Globals.h"
#include "data/Recordset.h"
#include "data/VbText.h"
#include "core/frmReminderSelect.h"
#include "core/modAuditRoutines.h"
#include "data/modDBFunctions.h"
#include "core/modErrorHandling.h"
#include "data/modRecordSetFunctions.h"
#include "data/RuntimeError.h"
#include "data/TransactionScope.h"
#include "platform/UiSeam.h"

#include <QLabel>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace tavrel {

namespace {

// The open reminders found by the last ProcessReminders call, positioned on
// the one being completed; Audit_Reminder_Change reads its current row.
RecordsetVar gReminderFulfilmentRows;

// The database refusing a statement or the optimistic update of the reminder
// (0x80004005, 0x80040E14, 0x80040E21, 0x80040E2F, 0x80040E38, 0x80040E61).
constexpr long kReminderRefusalNumbers[] = {-2147467259, -2147217900, -2147217887,
                                            -2147217873, -2147217864, -2147217823};

// Decides which errors ProcessReminders answers with a plain message; a number outside the list
// goes on to the guard.
bool isReminderRefusal(long number) {
    return std::find(std::begin(kReminderRefusalNumbers), std::end(kReminderRefusalNumbers), number) !=
           std::end(kReminderRefusalNumbers);
}


// The conditions that select the current patient's open reminders of a task,
// with their bound values.
struct OpenReminderCriteria {
    // The placeholders are numbered from $1 in the order of values. A statement using this text
    // has to pass these values first and number its own parameters after them.
    QString where;
    QVariantList values;
};

// An empty qualifier puts no condition on TaskCodeQualifierID, so reminders of the task are found
// whatever their qualifier. The excluded id keeps one reminder out of the search even if it is
// open.
OpenReminderCriteria openReminderCriteria(const QString& taskCode, std::int32_t excludedReminderID,
                                          const QString& qualifier) {
    OpenReminderCriteria c;
    c.where = QStringLiteral("OrgID = $1 and PatientID = $2 and TaskCodeID = $3 and ReminderID <> $4"
                             " and NotNeeded = 0 and CompletionDate is null");
    c.values = {gOrgID, gCurrentPatientID, taskCode, excludedReminderID};
    // $5 exists only in this case, so the condition and its value are added together; one without
    // the other would make the statement fail.
    if (!qualifier.isEmpty()) {
        c.where += QStringLiteral(" and TaskCodeQualifierID = $5");
        c.values << qualifier;
    }
    return c;
}

// When the reminder is due, "mm/dd/yy hh:mm", for the question.
QString reminderDueText(Recordset& reminder) {
    const QDateTime target = reminder["TargetDate"].toDateTime();
    const QString timeText = NullToString(reminder["ReminderTime"].Value()).trimmed();
    // The time is stored as text. "8:05:00" is read by the first pattern; "14:07:09.500" fails it
    // and is read from its first five characters as 14:07. A missing or unreadable time shows as
    // 00:00.
    QTime time = QTime::fromString(timeText, QStringLiteral("H:mm:ss"));
    if (!time.isValid()) time = QTime::fromString(timeText.left(5), QStringLiteral("H:mm"));
    if (!time.isValid()) time = QTime(0, 0);
    return target.date().toString(QStringLiteral("MM/dd/yy")) + u' ' + time.toString(QStringLiteral("HH:mm"));
}

// Opens DE1's "ReminderSelect" on the open reminders, earliest first.
void openReminderSelectList(const OpenReminderCriteria& c) {
    // The alias is quoted because PostgreSQL would otherwise fold it to lower case. concat takes a
    // null as empty text, so a reminder without a time still gets a description, and ReminderID
    // settles the order of reminders due at the same moment.
    DE1().Execute(
        QStringLiteral("ReminderSelect"),
        QStringLiteral("select ReminderID,"
                       " concat('DUE:  ', to_char(TargetDate, 'MM/DD/YY'), ' ', left(ReminderTime, 5))"
                       " as \"ReminderDescription\" from Reminders where ") +
            c.where + QStringLiteral(" order by TargetDate, ReminderTime, ReminderID"),
        c.values);
}

// A key text for a date-plus-time expression: the moment, and whether it names
// the second or only the minute.
struct ReminderKeyMoment {
    QDateTime moment;
    // Decides how wide a span linkDocumentingRow searches: one second when true, one minute when
    // false.
    bool hasSeconds = false;
};

// Reads "M/d/yyyy h:mm[:ss] [AM|PM]" (two-digit years as 1950-2049) and
// "yyyy-MM-dd[ hh:mm[:ss]]"; an invalid moment when the text is neither.
ReminderKeyMoment parseReminderKeyMoment(const QString& text) {
    // Both patterns keep hour, minute and second in groups 4 to 6, so the code after the branch
    // serves either; the date groups differ in order. Group 7, the AM or PM, exists only in this
    // one and reads as empty for the other.
    static const QRegularExpression usForm(QStringLiteral(
        R"(^\s*(\d{1,2})/(\d{1,2})/(\d{4}|\d{2})(?:\s+(\d{1,2}):(\d{2})(?::(\d{2}))?\s*([AaPp][Mm])?)?\s*$)"));
    static const QRegularExpression isoForm(QStringLiteral(
        R"(^\s*(\d{4})-(\d{1,2})-(\d{1,2})(?:[ T](\d{1,2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?)?\s*$)"));
    int year = 0, month = 0, day = 0;
    QRegularExpressionMatch m = usForm.match(text);
    if (m.hasMatch()) {
        month = m.captured(1).toInt();
        day = m.captured(2).toInt();
        year = m.captured(3).toInt();
        // 49 becomes 2049 and 50 becomes 1950.
        if (m.captured(3).size() == 2) year += year < 50 ? 2000 : 1900;
    } else {
        m = isoForm.match(text);
        if (!m.hasMatch()) return {};
        year = m.captured(1).toInt();
        month = m.captured(2).toInt();
        day = m.captured(3).toInt();
    }
    // A group that took no part in the match is empty and converts to 0, so a key with a date
    // alone means midnight.
    int hour = m.captured(4).toInt();
    const int minute = m.captured(5).toInt();
    const int second = m.captured(6).toInt();
    const QString half = m.captured(7).toUpper();
    if (!half.isEmpty()) {
        if (hour < 1 || hour > 12) return {};
        // The remainder turns 12 into 0 before the half day is added: 12 AM is 0, 12 PM is 12 and
        // 1 PM is 13.
        hour = hour % 12 + (half == QLatin1String("PM") ? 12 : 0);
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    // The patterns check digits, not values; 2/30 or hour 24 is refused here.
    if (!date.isValid() || !time.isValid()) return {};
    return {makeDateTime(date, time), !m.captured(6).isEmpty()};
}

// The key expression of the documenting row as PostgreSQL reads it: a column,
// or a date column plus a time column combined into one moment.
struct DocumentingKey {
    QString sql;
    bool isMoment = false;
};

// "DataDate + DataTime" becomes dbo.CombineDateTime over the two columns, while a single name is
// used as it stands. Names of columns cannot be bound as parameters, so they pass through
// CheckedIdentifier before they enter the statement.
DocumentingKey documentingKey(const QString& keyExpression) {
    const QStringList parts = keyExpression.split(u'+');
    if (parts.size() == 2)
        return {QStringLiteral("dbo.CombineDateTime(%1, %2)")
                    .arg(CheckedIdentifier(parts[0].trimmed()), CheckedIdentifier(parts[1].trimmed())),
                true};
    return {CheckedIdentifier(keyExpression.trimmed()), false};
}

// A number bound as a whole number when it is one, so that it compares with
// integer columns.
QVariant reminderNumberValue(double value) {
    // 9.0e15 lies below 2^53, up to which a double holds whole numbers exactly, so the conversion
    // loses nothing. 1234.0 is bound as the integer 1234; 12.5 stays a double.
    if (std::nearbyint(value) == value && std::fabs(value) < 9.0e15) return QVariant(qint64(value));
    return QVariant(value);
}

// Points the documenting row at the completed reminder.
void linkDocumentingRow(const QString& documentingTable, const QString& keyExpression, const QString& keyKind,
                        double numericKey, const QString& textKey, const QString& qualifier) {
    QString column = QStringLiteral("ReminderIDFullfilled");
    // Immunizations keep one link column per vaccine.
    if (documentingTable == QLatin1String("Immunizations")) column += qualifier;
    QString sql = QStringLiteral("Update %1 set %2 = $1 where OrgID = $2 and PatientID = $3 and ")
                      .arg(CheckedIdentifier(documentingTable), CheckedIdentifier(column));
    QVariantList values{reminderNumberValue(gSelectedReminderID), gOrgID, gCurrentPatientID};

    const DocumentingKey key = documentingKey(keyExpression);
    if (keyKind == QLatin1String("N")) {
        sql += key.sql + QStringLiteral(" = $4");
        values << reminderNumberValue(numericKey);
    } else if (key.isMoment) {
        // A result stored with seconds still matches a key that names its minute.
        const ReminderKeyMoment k = parseReminderKeyMoment(textKey);
        if (!k.moment.isValid())
            raiseUnreadableStoredValue(QStringLiteral("the reminder's key \"%1\" (not a date and time)").arg(textKey));
        sql += QStringLiteral("%1 >= $4 and %1 < $5").arg(key.sql);
        // The upper end is excluded. A key of 14:07 covers 14:07:00 up to but not including
        // 14:08:00; a key of 14:07:09 also finds a result stored at 14:07:09.873.
        values << k.moment << k.moment.addSecs(k.hasSeconds ? 1 : 60);
    } else {
        sql += key.sql + QStringLiteral(" = $4");
        values << textKey;
    }
    DE1().CNN1.Execute(sql, values);
}

void fulfilOpenReminder(const QString& taskCode, const QString& taskDescription, std::int32_t excludedReminderID,
                        const QString& documentingTable, const QString& keyExpression, const QString& keyKind,
                        double numericKey, const QString& textKey, const QString& completedBy,
                        const QDateTime& completionDate, const QDateTime& completionTime, const QString& qualifier) {
    Connection& cn = DE1().CNN1;
    // The record set is held outside this function because Audit_Reminder_Change takes no argument
    // and reads it there. Each call replaces the one before.
    gReminderFulfilmentRows = std::make_unique<Recordset>();
    Recordset& reminders = *gReminderFulfilmentRows;
    reminders.setActiveConnection(&cn);
    reminders.setCursorType(adOpenStatic);
    reminders.setLockType(adLockOptimistic);
    const OpenReminderCriteria criteria = openReminderCriteria(taskCode, excludedReminderID, qualifier);
    reminders.Open(QStringLiteral("Select * from Reminders where ") + criteria.where, criteria.values);

    // The static cursor makes the count available at once; a forward-only cursor in ADO reports
    // -1.
    const long found = reminders.RecordCount();
    // Without an open reminder the user is asked nothing and nothing is written.
    if (found == 0) return;
    const QString task = taskDescription.toUpper();
    if (found == 1) {
        gSelectedReminderID = reminders["ReminderID"].toDouble();
        const QString question = QStringLiteral("There was one open ") + task + QStringLiteral(" reminder found.  ") +
                                 QStringLiteral("  It has a target date/time of ") + reminderDueText(reminders) +
                                 QStringLiteral(".") + QStringLiteral("  Can this reminder be marked as complete?");
        if (MsgBox(question, vbYesNo, QStringLiteral("Reminder Check")) != vbYes) return;
    } else {
        // Uses the same criteria as the record set above, so the picker offers the reminders that
        // are searched for the choice afterwards.
        openReminderSelectList(criteria);
        frmReminderSelect& picker = frmReminderSelect::instance();
        picker.BindReminders();
        picker.lblMessage->setText(
            QStringLiteral("There were several open ") + task + QStringLiteral(" reminders found.  ") +
            QStringLiteral("\r\n\r\n") +
            QStringLiteral(" Please select the reminder that can be marked as complete and press OK. ") +
            QStringLiteral(" If none can be marked as complete, press Cancel."));
        // Only the picker's OK names a reminder; a picker closed any other way completes nothing.
        gSelectedReminderID = 0;
        ui().ShowModal(picker);
        if (gSelectedReminderID == 0) return;
        // Find searches forward from the current row, so it has to start at the first.
        reminders.MoveFirst();
        reminders.Find(QStringLiteral("ReminderID = ") + NumberText(gSelectedReminderID));
        // The picker's list comes from a later query than this record set, so it can name a
        // reminder that was not open when the first one ran.
        if (reminders.eof()) {
            MsgBox(QStringLiteral("Selected reminder could not be found."), vbOKOnly, QStringLiteral("Error Message"));
            return;
        }
    }

    // The completion, its audit row and the link: all or nothing.
    TransactionScope writes(cn, QStringLiteral("tavrel_reminder_writes"));
    reminders["CompletedByID"] = completedBy;
    // A reminder counts as open while CompletionDate is null, so it takes a valid completionDate
    // to close it. The day is stored here without its time, which goes to CompletionTime as text;
    // an invalid argument stores null.
    reminders["CompletionDate"] =
        completionDate.isValid() ? QVariant(makeDateTime(completionDate.date())) : QVariant();
    reminders["CompletionTime"] =
        completionTime.isValid() ? QVariant(completionTime.time().toString(QStringLiteral("HH:mm:ss"))) : QVariant();
    reminders["RelTableName"] = documentingTable;
    // Has to stand after the assignments and before Update, while the row still carries unsaved
    // changes for the audit to list.
    Audit_Reminder_Change();
    reminders.Update();
    linkDocumentingRow(documentingTable, keyExpression, keyKind, numericKey, textKey, qualifier);
    // Reached only when the update, the audit and the link have all gone through; an error before
    // this leaves the transaction uncommitted.
    writes.commit();
}

} // namespace

void ProcessReminders(const QString& taskCode, const QString& taskDescription, std::int32_t excludedReminderID,
                      const QString& documentingTable, const QString& keyExpression, const QString& keyKind,
                      double numericKey, const QString& textKey, const QString& completedBy,
                      const QDateTime& completionDate, const QDateTime& completionTime, const QString& qualifier) {
    RunGuarded(QStringLiteral("Module1"), QStringLiteral("ProcessReminders"), [&] {
        try {
            fulfilOpenReminder(taskCode, taskDescription, excludedReminderID, documentingTable, keyExpression,
                               keyKind, numericKey, textKey, completedBy, completionDate, completionTime, qualifier);
        } catch (const RuntimeError& e) {
            // A refusal ends here with a message and the caller goes on as usual; other errors
            // pass to RunGuarded.
            if (!isReminderRefusal(e.number())) throw;
            MsgBox(QStringLiteral("The reminder could not be updated.") + QStringLiteral("\r\n\r\n") +
                       QStringLiteral("Someone else has made changes to the same information; requiring your "
                                      "changes to be cancelled."),
                   vbOKOnly, QStringLiteral("Error Message"));
        }
    });
}

void Audit_Reminder_Change() {
    if (!gAuditTrailOn) return;
    // The record set exists once fulfilOpenReminder has run, so a call before that is raised as an
    // error instead of reading through a null pointer.
    if (!gReminderFulfilmentRows) raiseError(err::ObjectVariableNotSet, QStringLiteral("Audit_Reminder_Change"));
    Recordset& reminder = *gReminderFulfilmentRows;

    Recordset& audit = AddAuditTrailRow();
    audit["TableName"] = QStringLiteral("Reminders");
    audit["PatientID"] = gCurrentPatientID;
    // Taken from the server, so audit rows written at different workstations follow one clock.
    audit["updateDateTime"] = GetServerDateTime();
    audit["UpdateUser"] = gUserID;
    audit["UpdateType"] = QStringLiteral("Chg");
    audit["listchanges"] = QStringLiteral("");

    // ReminderID and OrgID are named as the columns that make up the key of the audited row.
    const AuditChangeTexts texts =
        AuditChangeTextsOf(reminder, QStringLiteral("Reminders"), {QStringLiteral("ReminderID"), QStringLiteral("OrgID")});
    // The audit row has been added by now; when no column changed it is withdrawn instead of saved
    // empty.
    if (texts.listChanges.trimmed().isEmpty()) {
        audit.CancelUpdate();
        return;
    }
    audit["listchanges"] = texts.listChanges;
    audit["tableKey"] = texts.tableKey;
    audit["TableKeyLiterals"] = texts.tableKeyLiterals;
    audit.Update();
    audit.Close();
}

// Undoes the completion of one reminder; an id that is not found changes nothing. It has no guard
// of its own, so errors reach the caller. The row is looked up by organization and id, while the
// audit is filed under gCurrentPatientID, so the reminder's patient has to be the current one.
void ReopenReminder(double reminderID) {
    // No reminder has a fractional id.
    if (std::nearbyint(reminderID) != reminderID) return;
    RecordsetVar reminder;
    OpenRecordset(reminder, QString());
    // An open record set cannot be opened again, so it is closed before the query with bound
    // values runs on it.
    if (IsRecordsetOpen(reminder)) reminder->Close();
    reminder->Open(QStringLiteral("Select * from Reminders where OrgID = $1 and ReminderID = $2"),
                   {gOrgID, reminderNumberValue(reminderID)});
    if (reminder->eof()) return;

    TransactionScope writes(DE1().CNN1, QStringLiteral("tavrel_reminder_writes"));
    // These are the four columns fulfilOpenReminder fills. With CompletionDate null again, the
    // search for open reminders can find this one, provided NotNeeded is 0.
    for (const char* column : {"CompletedByID", "CompletionDate", "CompletionTime", "RelTableName"})
        (*reminder)[column] = QVariant();
    // Takes the record set as an argument, unlike Audit_Reminder_Change, which would read the one
    // left by the last completion. It too runs before Update, while the cleared columns are still
    // unsaved.
    Audit_Change(*reminder, QStringLiteral("Reminders"), gCurrentPatientID, QString(), QString());
    reminder->Update();
    writes.commit();
}

} // namespace tavrel
