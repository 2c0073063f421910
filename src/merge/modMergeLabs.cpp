/*
 * Merges dated rows one table at a time: each source row is looked up in the target by its moment
 * and, for some tables, a match text, then moved if nothing is found or dropped if something is.
 * MergeTimedTable does this for any table, guided by a TimedTableMerge for the table and a
 * TimedTableFamily for the wording and the columns not compared. ProcessMergeLabs supplies both
 * for the labs. A matching target row is not updated, so values that differ reach the report and
 * not the target.
 */
#include "merge/modMergeLabs.h"

#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "core/StayLookups.h"
#include "core/modStringFunctions.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "data/modDBFunctions.h"
#include "merge/MergeContext.h"
#include "merge/MergeStepPattern.h"
#include "merge/modColumnRule.h"
#include "merge/modMergeAudit.h"
#include "merge/modMergeExams.h"
#include "merge/modMergeLocations.h"
#include "merge/modMergeRun.h"

namespace tavrel {

namespace {

using T = TimedTableMerge;

// A table needs an entry only where it departs from the defaults or to be named here. The
// dependent, reminder and task settings are left at their defaults throughout, so those branches
// of MergeTimedTable do nothing for labs.
const T kLabTables[] = {
    {.table = "ABs"},
    {.table = "Bili"},
    {.table = "BloodDraw"},
    {.table = "CBC"},
    {.table = "ConsultComments"},
    {.table = "DischargePlanMinutes"},
    {.table = "FluidNutrition"},
    {.table = "FluidTargets"},
    {.table = "GeneralComments"},
    {.table = "Images"},
    {.table = "Immunizations2", .matchColumn = "ImmunizationCodeID"},
    {.table = "InformationEvents"},
    {.table = "LFTs"},
    {.table = "Neoprofile"},
    {.table = "NrsBloodGases"},
    {.table = "PhysicalExam"},
    {.table = "Transfusions"},
    {.table = "Urinalysis"},
    {.table = "Vitals", .nursingLabel = "WEIGHT:"},
    {.table = "SpecialExam", .matchColumn = "LabName"},
};

// Stands for a table not listed. The empty name does no harm, because MergeTimedTable takes the
// table name from its own argument.
const T kPlainLabTable{.table = ""};

// LabID is excluded because two rows alike in all else would otherwise be reported as different.
const TimedTableFamily& labFamily() {
    static const TimedTableFamily family{"   LabType: ", CommonMergeExclusions() << QStringLiteral("LabID"), false};
    return family;
}

// With match text "MMR" the result is "MMR at" and the moment for BeforeAt, or "MMR" directly
// before the moment for Prefix. Without a match column the moment stands alone.
QString detailText(const T& table, const QString& matchText, const QString& moment) {
    if (!table.matchColumn) return moment;
    return table.keyText == T::KeyText::BeforeAt ? matchText + QStringLiteral(" at ") + moment
                                                 : matchText + u' ' + moment;
}

// The subject of a line: "was" or, where lines name the reminder, "  was" or
// "  and associated reminder  was".
QString subjectText(const MergeContext& ctx, const TimedTableFamily& family, bool withReminder) {
    if (!family.namesReminder) return ctx.MergeWording;
    return (withReminder ? QStringLiteral(" and associated reminder ") : QString()) + u' ' + ctx.MergeWording;
}

// Families that do not name reminders use the shared message; the others need their own text,
// because the subject may include the reminder.
QString movedLine(const MergeContext& ctx, const TimedTableFamily& family, const QString& detail, bool withReminder) {
    if (!family.namesReminder) return MovedToTargetMessage(ctx, detail);
    return QStringLiteral("Source record found for ") + detail +
           QStringLiteral(" but no target record found.  Source record ") + subjectText(ctx, family, withReminder) +
           QStringLiteral(" moved to target.");
}

QString droppedLine(const MergeContext& ctx, const TimedTableFamily& family, const QString& detail,
                    const QString& differences, bool withReminder) {
    if (!family.namesReminder) return SameMomentMessage(ctx, detail, differences);
    return QStringLiteral("Source record found for ") + detail +
           QStringLiteral(" has the same date/time as one found for target.  ") +
           QStringLiteral("The following values are different between source and target: ") + differences +
           QStringLiteral(". Source record ") + subjectText(ctx, family, withReminder) +
           QStringLiteral(" ignored in merge.");
}

// Opens the reminder the source row raised; false when it names none of the source's.
bool openRaisedReminder(MergeContext& ctx, Recordset& source) {
    // On true, rsDetail1 is left standing on the reminder, and MergeTimedTable later moves or
    // drops it from there. A reminder of another patient is not found and so stays untouched.
    const QVariant reminderID = source["ReminderIDGenerated"].Value();
    if (reminderID.isNull()) return false;
    return !ctx.Open(ctx.rsDetail1,
                     QStringLiteral("select * from Reminders where OrgID = $1 and PatientID = $2 and ReminderID = $3"),
                     {gOrgID, ctx.SourcePatientID, reminderID})
                .eof();
}

} // namespace

void MergeTimedTable(MergeContext& ctx, const QString& tableName, const TimedTableMerge& table,
                     const TimedTableFamily& family) {
    WithMergeErrorSuffix(QString::fromLatin1(family.errorSuffix) + tableName, [&] {
        ctx.BeginStep(QStringLiteral("Processing ") + tableName + QStringLiteral("..."));
        // Table and column names are put into the SQL text, as they cannot be bound like values;
        // the table name is checked first.
        const QString name = CheckedIdentifier(tableName);
        const QString dateColumn = QString::fromLatin1(table.dateColumn);
        const QString timeColumn = QString::fromLatin1(table.timeColumn);
        const QString matchColumn = table.matchColumn ? QString::fromLatin1(table.matchColumn) : QString();
        // Vitals gives "WEIGHT:" with nursing flowsheets enabled and "VITALS:" without; CBC gives
        // "CBC:" either way.
        const QString label = table.nursingLabel && gNursingFlowsheetEnabled ? QString::fromLatin1(table.nursingLabel)
                                                                            : tableName.toUpper() + u':';
        QString targetSql =
            QStringLiteral("select * from %1 where OrgID = $1 and PatientID = $2 and %2 = $3 and %3 = $4")
                .arg(name, dateColumn, timeColumn);
        // $5 exists only with a match column, and the value list below adds its fifth value under
        // the same condition. The two must stay in step.
        if (!matchColumn.isEmpty()) targetSql += QStringLiteral(" and %1 = $5").arg(matchColumn);
        // Several target rows may share the moment. The loop does not advance through them, so the
        // order decides which one is compared.
        targetSql += KeyOrder(tableName);

        Recordset& source = ctx.Open(ctx.rsWork,
                                     QStringLiteral("select * from %1 where OrgID = $1 and PatientID = $2 "
                                                    "order by dbo.CombineDateTime(%2, %3)")
                                         .arg(name, dateColumn, timeColumn),
                                     {gOrgID, ctx.SourcePatientID});
        for (; !source.eof(); source.MoveNext()) {
            const QVariant date = source[dateColumn].Value();
            const QVariant time = source[timeColumn].Value();
            // In SQL nothing equals Null, so such a row would look unmatched and be moved without
            // a stay to place it in. The error ends the merge of this table instead.
            if (date.isNull() || time.isNull()) raiseError(err::InvalidUseOfNull);
            // The order of the test matters: ReminderIDGenerated is read only for tables described
            // as having it. The reminder is opened anew for each row, before it is known whether
            // the row moves or drops.
            const bool withReminder = table.reminderLink && openRaisedReminder(ctx, source);

            QVariantList values{gOrgID, ctx.TargetPatientID, date, time};
            QString matchText;
            if (!matchColumn.isEmpty()) {
                // With emptyMatchesNothing an empty text is bound as Null, finds no target and the
                // row moves. Without it the text is bound as empty, even if the string is null,
                // and can match a target row whose text is empty.
                matchText = NullToString(source[matchColumn].Value());
                // An empty text stands for Null there, which equals nothing.
                if (matchText.isEmpty() && table.emptyMatchesNothing)
                    values << QVariant();
                else
                    values << QVariant(matchText.isNull() ? QStringLiteral("") : matchText);
            }
            Recordset& target = ctx.Open(ctx.rsTargetWork, targetSql, values);
            const QString detail = detailText(table, matchText, MergeMomentText(date, time));

            if (target.eof()) {
                ctx.WriteReportLine(label, movedLine(ctx, family, detail, withReminder));
                // The source's stay is not carried over: the row gets the target's stay at the
                // row's own moment, and its reminder gets the same one.
                const double admitID = GetAdmitIDForDateTime(ctx.TargetPatientID, date.toDateTime(), time.toDateTime(),
                                                             QString::fromLatin1(table.admitKind));
                MoveSourceRow(ctx, source, tableName, admitID);
                if (withReminder) MoveSourceRow(ctx, *ctx.rsDetail1, QStringLiteral("Reminders"), admitID);
                // Results that name the infant themselves go with their record.
                if (table.dependentTable) {
                    const QString dependent = QString::fromLatin1(table.dependentTable);
                    // Uses rsDetail2 because rsDetail1 may still hold the reminder.
                    Recordset& rows = ctx.Open(ctx.rsDetail2,
                                               QStringLiteral("select * from %1 where OrgID = $1 and %2 = $2")
                                                   .arg(dependent, QString::fromLatin1(table.dependentLink)),
                                               {gOrgID, source[QString::fromLatin1(table.dependentLink)].Value()});
                    // Dependent rows without a PatientID column need no change, since they hang on
                    // the record by the link value alone.
                    if (rows.fieldIndex(QStringLiteral("PatientID")) >= 0)
                        for (; !rows.eof(); rows.MoveNext()) MoveSourceRow(ctx, rows, dependent);
                }
                continue;
            }

            if (table.listsUnmergedTasks)
                ctx.UnmergedTaskIDs =
                    JoinWithSeparator(ctx.UnmergedTaskIDs, NullToString(source["TaskID"].Value()), QStringLiteral(","));
            // An empty list means the rows agree in all compared columns: no line is written, but
            // the source row is dropped all the same.
            const QString differences = ColumnDifferenceList(source, target, family.exclusions);
            if (!differences.isEmpty())
                ctx.WriteReportLine(label, droppedLine(ctx, family, detail, differences, withReminder));
            // Dependents go before their record, whose link value is needed to find them. Here
            // they are dropped whether or not they carry a PatientID.
            if (table.dependentTable) {
                const QString dependent = QString::fromLatin1(table.dependentTable);
                const QString link = QString::fromLatin1(table.dependentLink);
                Recordset& rows =
                    ctx.Open(ctx.rsDetail2,
                             QStringLiteral("select * from %1 where OrgID = $1 and %2 = $2").arg(dependent, link),
                             {gOrgID, source[link].Value()});
                DropSourceRows(ctx, rows, dependent);
            }
            DropSourceRow(ctx, source, tableName);
            if (withReminder) DropSourceRow(ctx, *ctx.rsDetail1, QStringLiteral("Reminders"));
        }
        CloseRecordset(ctx.rsWork);
        CloseRecordset(ctx.rsTargetWork);
        CloseRecordset(ctx.rsDetail1);
        CloseRecordset(ctx.rsDetail2);
    });
}

// The reference is to a constant that lives as long as the program, so callers may keep it.
const TimedTableMerge& LabTableMerge(const QString& tableName) {
    for (const T& table : kLabTables)
        if (tableName.compare(QLatin1String(table.table), Qt::CaseInsensitive) == 0) return table;
    return kPlainLabTable;
}

void ProcessMergeLabs(MergeContext& ctx, const QString& tableName) {
    MergeTimedTable(ctx, tableName, LabTableMerge(tableName), labFamily());
}

// The run control finds a step by the name given here and passes it the context and a text. The
// location history step has no use for the text, hence the wrapper that discards it.
void RegisterLabAndExamMergeSteps() {
    RegisterMergeStep(QStringLiteral("ProcessMergeLabs"), ProcessMergeLabs);
    RegisterMergeStep(QStringLiteral("ProcessMergeExams"), ProcessMergeExams);
    RegisterMergeStep(QStringLiteral("ProcessMergeLocationsHistory"),
                      [](MergeContext& ctx, const QString&) { ProcessMergeLocationsHistory(ctx); });
    RegisterMergeStep(QStringLiteral("MoveSourceRecordToTarget"), MoveSourceRecordToTarget);
}

} // namespace tavrel
