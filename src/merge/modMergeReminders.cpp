/*
 * Carries the reminders of a merged infant over to the target and then repairs the links between
 * reminders and clinical data in both directions. Source reminders are moved first, then completed
 * reminders on the target are reopened when the data that fulfilled them cannot be found, and
 * last, clinical rows lose references to reminders that do not resolve. The order matters, because
 * the second pass reads the target's reminders after the first has added to them. Changes to
 * target rows follow one pattern: set the fields, run the audit, then update. All passes share the
 * context's recordsets, so a lookup inside a loop has to use a different one from the loop.
 */
#include "merge/modMergeReminders.h"

#include "core/Globals.h"
#include "core/StayLookups.h"
#include "data/Connection.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/DbErrorNumbers.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "data/modDBFunctions.h"
#include "merge/MergeContext.h"
#include "merge/MergeStepPattern.h"
#include "merge/modMergeAudit.h"

namespace tavrel {

namespace {

const QString kReminders = QStringLiteral("Reminders");
const QString kHeading = QStringLiteral("REMINDERS:");
// In lower case and exactly 20 characters long; clearImmunizationReferences cuts column names at
// 20 to compare with it and to get the rest of the name, so the length and both cuts must change
// together.
const QString kReferencePrefix = QStringLiteral("reminderidfullfilled");

// When the reminder is due: its target date and its time ("hh:mm:ss", "hh:mm"
// or with AM/PM), "MM/dd/yy HH:mm". A reminder without its time cannot be shown.
QString dueText(Recordset& reminder) {
    // The formats are tried in order and the first that fits wins: "14:05" fails the first and
    // fits the second, while "2:05 PM" gets as far as the last and comes out as 14:05.
    const QString timeText = NullToString(reminder["ReminderTime"].Value()).trimmed();
    if (timeText.isEmpty()) raiseError(err::InvalidUseOfNull);
    QTime time;
    for (const char* format : {"H:mm:ss", "H:mm", "h:mm:ss AP", "h:mm AP"}) {
        time = QTime::fromString(timeText, QString::fromLatin1(format));
        if (time.isValid()) break;
    }
    // The time is checked before the date, so an unreadable time raises an error even for a
    // reminder without a target date, which would otherwise give an empty text.
    if (!time.isValid()) raiseError(err::TypeMismatch);
    const QVariant target = reminder["TargetDate"].Value();
    if (target.isNull()) return {};
    return makeDateTime(target.toDateTime().date(), time).toString(QStringLiteral("MM/dd/yy HH:mm"));
}

// A missing date gives an empty text, so unlike dueText it leaves a gap in the report line instead
// of stopping the merge.
QString dateText(const QVariant& value) {
    return value.isNull() ? QString() : value.toDateTime().toString(QStringLiteral("MM/dd/yy"));
}

// Hour and minute of a time column, as the lines show it.
QString timeText(const QVariant& value) {
    return value.isNull() ? QString() : value.toDateTime().toString(QStringLiteral("HH:mm"));
}

// The related table's name as the catalogue has it, quoted; a name that is
// no table or view of the program's schema is refused before any statement
// is built from it.
QString catalogueTable(const QString& name) {
    // PostgreSQL stores unquoted names in lower case, so a name such as "InfantProcedures" is
    // lowered before the lookup. The kinds cover plain and partitioned tables, views and
    // materialized views. The name is passed as a parameter here, and what callers splice into
    // their SQL is the quoted name from the catalogue, not the text they passed in.
    const PgResult found = DE1().CNN1.exec(
        QStringLiteral("select c.relname from pg_class c join pg_namespace n on n.oid = c.relnamespace "
                       "where n.nspname = current_schema() and c.relkind in ('r', 'v', 'p', 'm') "
                       "and c.relname = lower($1)"),
        {name});
    // When the name comes through clearTableReferences, ProcessClinicalDataWithReminders catches
    // this error; when it comes through reopenText, nothing in the reminder pass catches it.
    if (found.rows() == 0)
        throw RuntimeError(dberr::CommandError, QStringLiteral("Invalid object name '%1'.").arg(name),
                           QStringLiteral("frmMerge"));
    return quoteIdentifier(found.text(0, 0));
}

// True when a row of the related table of the site still names the reminder.
bool fulfilmentFound(const QString& table, const QVariant& reminderID) {
    // The table name goes into the SQL as it is, so callers must pass a fixed name or the result
    // of catalogueTable. A count query always gives one row, which is why there is no test for an
    // empty result.
    const auto count = OpenReadOnly(QStringLiteral("select count(*) as FoundCount from %1 where OrgID = $1 and "
                                                   "ReminderIDFullfilled = $2")
                                        .arg(table),
                                    {gOrgID, reminderID});
    return (*count)["FoundCount"].toDouble() > 0;
}

// There is no comparison with the target's reminders as there is for procedures; each row is
// moved, and the report line asks for a check for duplicates instead. The line is built before the
// move, so a reminder whose time is missing or unreadable stops the merge before it is moved.
void moveSourceReminders(MergeContext& ctx) {
    Recordset& source = ctx.Open(
        ctx.rsWork, QStringLiteral("select * from Reminders where OrgID = $1 and PatientID = $2 order by ReminderID"),
        {gOrgID, ctx.SourcePatientID});
    for (; !source.eof(); source.MoveNext()) {
        ctx.WriteReportLine(kHeading, QStringLiteral("Source record for ") +
                                          NullToString(source["remindertext"].Value()) + QStringLiteral(" due ") +
                                          dueText(source) + u' ' + ctx.MergeWording +
                                          QStringLiteral(" moved to target.") +
                                          QStringLiteral(" Target reminders may be duplicated so must be checked "
                                                         "following merge."));
        // Without its last change the reminder cannot be given a target stay.
        const QVariant updatedOn = source["UpdatedOn"].Value();
        if (updatedOn.isNull()) raiseError(err::InvalidUseOfNull);
        const QDateTime changed = updatedOn.toDateTime();
        // Seconds are cut off for the time argument only: a change at 10:42:37 is looked up with
        // 10:42:00 as its time, while the date argument keeps the full moment.
        const QDateTime toMinute =
            makeDateTime(changed.date(), QTime(changed.time().hour(), changed.time().minute()));
        const double admitID = GetAdmitIDForDateTime(ctx.TargetPatientID, changed, toMinute, QStringLiteral("reminder"));
        MoveSourceRow(ctx, source, kReminders, admitID);
    }
}

// The text after the due moment of a reopened reminder; empty when the
// reminder stays completed.
QString reopenText(MergeContext& ctx, Recordset& reminder) {
    // The result is both the decision and the wording, since the caller takes an empty text as
    // "leave it completed". "Pediatrician" reopens without any lookup, "Immunization" looks in
    // Immunizations2 whatever its related table says, and other codes look in the table their task
    // code names.
    const QString taskCode = NullToString(reminder["TaskCodeID"].Value());
    const QVariant reminderID = reminder["ReminderID"].Value();
    const QString reset = QStringLiteral(" The completion information ") + ctx.MergeWording +
                          QStringLiteral(" reset so that the reminder is open.");
    if (taskCode == QLatin1String("Pediatrician"))
        return QStringLiteral(" - completion information ") + ctx.MergeWording +
               QStringLiteral(" reset so that the reminder is open.");
    if (taskCode == QLatin1String("Immunization"))
        return fulfilmentFound(QStringLiteral("Immunizations2"), reminderID)
                   ? QString()
                   : QStringLiteral("  - clinical data that fulfilled this reminder could not be found. ") + reset;
    // A task code without a related table has no data to look for: the reminder stays completed.
    const QVariant related = reminder["RelatedTable"].Value();
    if (NullToString(related).trimmed().isEmpty()) return {};
    // The table name is data from TaskCodesForSystem, so it goes through catalogueTable before it
    // reaches a statement; the fixed name used for immunizations does not need to.
    return fulfilmentFound(catalogueTable(related.toString()), reminderID)
               ? QString()
               : QStringLiteral("  - clinical data that fulfulled this reminder could not be found. ") + reset;
}

void reopenUnfulfilledReminders(MergeContext& ctx) {
    // The left join keeps reminders whose task code has no row in TaskCodesForSystem; their
    // RelatedTable is Null, so reopenText leaves them completed unless the code is one of its two
    // special ones.
    Recordset& target =
        ctx.Open(ctx.rsTargetWork,
                 QStringLiteral("select Reminders.*, TaskCodesForSystem.RelatedTable from Reminders left join "
                                "TaskCodesForSystem on Reminders.TaskCodeID = TaskCodesForSystem.TaskCodeID "
                                "where Reminders.OrgID = $1 and Reminders.PatientID = $2 "
                                "order by Reminders.ReminderID"),
                 {gOrgID, ctx.TargetPatientID});
    for (; !target.eof(); target.MoveNext()) {
        if (target["CompletionDate"].isNull()) continue;
        const QString text = reopenText(ctx, target);
        if (text.isEmpty()) continue;
        // The three completion fields are cleared together, so a reopened reminder keeps no trace
        // of who completed it or when.
        target["CompletedByID"] = QVariant();
        target["CompletionDate"] = QVariant();
        target["CompletionTime"] = QVariant();
        ctx.WriteReportLine(kHeading, QStringLiteral("Source record for ") +
                                          NullToString(target["remindertext"].Value()) + QStringLiteral(" due ") +
                                          dueText(target) + u' ' + text);
        // The audit runs while the cleared values are set on the row but not yet written by
        // Update.
        Audit_Target(ctx, target, kReminders, ctx.TargetPatientID, QStringLiteral("chgmrg"));
        target.Update();
    }
}

QString clearedText(const MergeContext& ctx) {
    return QStringLiteral(" referred to a reminder that was not found on target. ") +
           QStringLiteral(" The reference to that reminder ") + ctx.MergeWording + QStringLiteral(" cleared. ");
}

// Every reference column of an immunization counts; a reference resolves while
// the reminder exists at the site.
void clearImmunizationReferences(MergeContext& ctx, const QString& tableName) {
    // Immunization rows can hold several reference columns, so the columns are found by their
    // name's prefix rather than listed, and a new column with that prefix is picked up without a
    // change here.
    Recordset& rows = ctx.Open(ctx.rsTargetWork,
                               QStringLiteral("select * from Immunizations2 where OrgID = $1 and PatientID = $2"),
                               {gOrgID, ctx.TargetPatientID});
    for (; !rows.eof(); rows.MoveNext()) {
        for (int i = 0; i < rows.FieldCount(); ++i) {
            Field column = rows.field(i);
            const QString name = column.Name();
            if (name.left(20).toLower() != kReferencePrefix || column.isNull()) continue;
            // The lookup uses rsLookup because rsTargetWork is still being walked by the outer
            // loop; opening the query there would replace the rows.
            const bool found = !ctx.Open(ctx.rsLookup,
                                         QStringLiteral("select * from Reminders where OrgID = $1 and ReminderID = $2"),
                                         {gOrgID, column.Value()})
                                    .eof();
            if (found) continue;
            // What follows the 20-character prefix names the immunization: a column
            // ReminderIDFullfilledX is reported as "X immunization on" with the row's date and
            // time.
            ctx.WriteReportLine(kHeading, name.mid(20) + QStringLiteral(" immunization on ") +
                                              dateText(rows["DataDate"].Value()) + u' ' +
                                              timeText(rows["DataTime"].Value()) + clearedText(ctx));
            // Each reference is cleared, audited and updated by itself, so a row with two
            // unresolved references gets two report lines and two audit calls.
            column = QVariant();
            Audit_Target(ctx, rows, tableName, ctx.TargetPatientID, QStringLiteral("chgmrg"));
            rows.Update();
        }
    }
}

// Expects the table name in lower case. The columns read depend on the table, and any table not
// named here is described by DataDate and DataTime, so a new related table needs those two columns
// or a branch of its own.
QString referenceDescription(const QString& lowerTable, Recordset& row) {
    const auto text = [&](const char* column) { return NullToString(row[column].Value()); };
    if (lowerTable == QLatin1String("infantmedications"))
        return QStringLiteral(" MedicationCodeID: ") + text("MedicationCodeID") + QStringLiteral(" ordered ") +
               dateText(row["OrderedDate"].Value()) + u' ' + timeText(row["OrderedTime"].Value());
    if (lowerTable == QLatin1String("infantprocedures"))
        return QStringLiteral(" ProcedureCodeID: ") + text("ProcedureCodeID") + QStringLiteral(" performed ") +
               dateText(row["DateStarted"].Value()) + u' ' + timeText(row["TimeStarted"].Value());
    if (lowerTable == QLatin1String("infantreferrals"))
        return QStringLiteral(" SupportServiceID: ") + text("SupportServiceID") + QStringLiteral(" referral ");
    if (lowerTable == QLatin1String("infantbloodscreens"))
        return QStringLiteral(" Specimen time: ") + dateText(row["SpecimanDate"].Value()) + u' ' +
               timeText(row["SpecimanTime"].Value());
    return dateText(row["DataDate"].Value()) + u' ' + timeText(row["DataTime"].Value());
}

// A reference resolves while a reminder of the site with that id has its due date.
void clearTableReferences(MergeContext& ctx, const QString& tableName) {
    const QString table = catalogueTable(tableName);
    // After the left join, a missing reminder shows up as a Null TargetDate, so the query itself
    // selects the references to clear and the loop does not check again. The report and audit use
    // the name as it was passed in, while the SQL uses the catalogue's.
    Recordset& rows = ctx.Open(
        ctx.rsTargetWork,
        QStringLiteral("select t.*, r.TargetDate as ReminderTargetDate from %1 t left join Reminders r on "
                       "r.OrgID = t.OrgID and r.ReminderID = t.ReminderIDFullfilled where t.OrgID = $1 and "
                       "t.PatientID = $2 and t.ReminderIDFullfilled is not null and r.TargetDate is null")
            .arg(table),
        {gOrgID, ctx.TargetPatientID});
    const QString lowerTable = tableName.toLower();
    for (; !rows.eof(); rows.MoveNext()) {
        ctx.WriteReportLine(kHeading, tableName + QStringLiteral(" for ") + referenceDescription(lowerTable, rows) +
                                          clearedText(ctx));
        rows["ReminderIDFullfilled"] = QVariant();
        Audit_Target(ctx, rows, tableName, ctx.TargetPatientID, QStringLiteral("chgmrg"));
        rows.Update();
    }
}

} // namespace

void ProcessClinicalDataWithReminders(MergeContext& ctx, const QString& tableName) {
    try {
        // On the first call from ProcessMergeReminders this recordset is still open from the
        // reopening pass.
        CloseRecordset(ctx.rsTargetWork);
        if (tableName.toLower() == QLatin1String("immunizations2"))
            clearImmunizationReferences(ctx, tableName);
        else
            clearTableReferences(ctx, tableName);
    } catch (const MergeStepStopped&) {
        // A stop already under way is passed on unchanged; catching it below would send it through
        // StepFailed as a new failure.
        throw;
    } catch (...) {
        // After StepFailed returns normally this function does too, so a caller has to look at
        // MergeRolledBack to learn of the failure.
        ctx.StepFailed(QStringLiteral("ProcessClinicalDataWithReminders"));
    }
}

void ProcessMergeReminders(MergeContext& ctx) {
    ctx.BeginStep(QStringLiteral("Processing reminders ..."));
    moveSourceReminders(ctx);
    reopenUnfulfilledReminders(ctx);

    // The names are gathered first, so the query on TaskCodesForSystem is finished before the
    // tables are changed. A table named by two task codes is visited twice; the second visit finds
    // its cleared references Null and passes over them.
    std::vector<QString> related;
    {
        const auto codes = OpenReadOnly(QStringLiteral("select TaskCodeID, RelatedTable from TaskCodesForSystem "
                                                       "order by TaskCodeID"));
        for (; !codes->eof(); codes->MoveNext())
            if (!(*codes)["RelatedTable"].isNull()) related.push_back((*codes)["RelatedTable"].toString());
    }
    for (const QString& table : related) {
        ProcessClinicalDataWithReminders(ctx, table);
        // A failure in one table ends the step here, so the remaining tables are not touched after
        // the merge has been rolled back.
        if (ctx.MergeRolledBack) return;
    }
    CloseRecordset(ctx.rsWork);
    CloseRecordset(ctx.rsTargetWork);
    CloseRecordset(ctx.rsLookup);
}

} // namespace tavrel
