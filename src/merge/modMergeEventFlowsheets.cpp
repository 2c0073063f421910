/*
 * Decides for each source event flowsheet whether it moves to the target or is dropped, and writes
 * a report line either way. The decision rests on lists of unmerged nursing, procedure and task
 * ids held in the merge context, so the steps that fill those lists must have run before. A row
 * that passes these checks is then compared with the target's events by type and start. Rows
 * refused for a procedure, a task or a target match are added to the list of flowsheets not
 * carried, and that full list finally serves to clear links in the target's nursing tables.
 */
#include "merge/modMergeEventFlowsheets.h"

#include "core/Globals.h"
#include "core/StayLookups.h"
#include "core/modStringFunctions.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/RuntimeError.h"
#include "data/modDBFunctions.h"
#include "merge/MergeContext.h"
#include "merge/MergeStepPattern.h"
#include "merge/modMergeAudit.h"

#include <vector>

namespace tavrel {

namespace {

const QString kTable = QStringLiteral("EventFlowsheets");
const QString kLabel = QStringLiteral("EventFlowsheets:");

// The ids of a comma-separated list as they stand (no trimming); none for an empty list.
QStringList idsOf(const QString& list) {
    // Splitting an empty text would give a list with one empty entry, and an event with an empty
    // linked id would then be found in it.
    return list.isEmpty() ? QStringList() : list.split(u',');
}

// The event type as the report shows it: quoted, inner quotes doubled, NULL for the empty text.
QString shownType(const QString& type) {
    // The text is copied first because replace changes the string it is called on. A type such as
    // it's is shown as 'it''s'.
    return type.isEmpty() ? QStringLiteral("NULL") : u'\'' + QString(type).replace(u'\'', QStringLiteral("''")) + u'\'';
}

// Takes the links to the event flowsheets that were not carried off the
// target's nursing rows. The tables come from the catalogue, the ids are bound.
void clearNursingLinks(MergeContext& ctx) {
    // Reads the list again at the end of the step, so it also covers the ids added while the
    // source rows were walked.
    QVariantList ids;
    for (const QString& id : idsOf(ctx.UnmergedEventFlowsheetIDs)) {
        bool number = false;
        // Entries are trimmed here, and one that is not a whole number is skipped instead of being
        // bound.
        const int value = id.trimmed().toInt(&number);
        if (number) ids << value;
    }
    // Without this return the query below would be built with an empty "in ()", which is not valid
    // SQL.
    if (ids.isEmpty()) return;
    std::vector<QString> tables;
    {
        // Finds the tables by their column, so a new table with the prefix and an EventFlowsheetID
        // column is included without a change here. Views are left out, and upper or lower case in
        // the names does not matter.
        auto rs = OpenReadOnly(QStringLiteral(
            "select c.table_name from information_schema.columns c join information_schema.tables t on "
            "t.table_schema = c.table_schema and t.table_name = c.table_name where t.table_type = 'BASE TABLE' and "
            "c.table_schema = current_schema() and lower(c.column_name) = 'eventflowsheetid' and "
            "c.table_name ilike 'nrs%' order by c.table_name"));
        for (; !rs->eof(); rs->MoveNext()) tables.push_back(rs->field(0).toString());
    }
    QStringList placeholders;
    // $1 and $2 belong to the site and the patient, so three ids give $3, $4 and $5, in the order
    // in which they are appended to the values.
    for (int i = 0; i < ids.size(); ++i) placeholders << u'$' + QString::number(i + 3);
    // Each cleared row gets its change audit.
    for (const QString& table : tables) {
        QVariantList values{gOrgID, ctx.TargetPatientID};
        values << ids;
        // A table name cannot be bound as a parameter, so it goes into the text by way of
        // CheckedIdentifier.
        Recordset& rows = ctx.Open(ctx.rsTargetWork,
                                   QStringLiteral("select * from ") + CheckedIdentifier(table) +
                                       QStringLiteral(" where OrgID = $1 and PatientID = $2 and EventFlowsheetID in (") +
                                       placeholders.join(u',') + u')' + KeyOrder(table),
                                   values);
        for (; !rows.eof(); rows.MoveNext()) {
            // An invalid QVariant stands for null: the nursing row itself stays and loses only its
            // link.
            rows["EventFlowsheetID"] = QVariant();
            Audit_Target(ctx, rows, table, ctx.TargetPatientID, QStringLiteral("chgmrg"));
            rows.Update();
        }
    }
    CloseRecordset(ctx.rsTargetWork);
}

} // namespace

void ProcessMergeEventFlowsheet(MergeContext& ctx) {
    ctx.BeginStep(QStringLiteral("Processing event flowsheets..."));
    // The nursing step's list as it stands now; ids this step adds are not in it.
    const QStringList nursingNotCarried = idsOf(ctx.UnmergedEventFlowsheetIDs);
    const QStringList proceduresNotCarried = idsOf(ctx.UnmergedProcedureIDs);
    const QStringList tasksNotCarried = idsOf(ctx.UnmergedTaskIDs);
    const QString& was = ctx.MergeWording;

    Recordset& source = ctx.Open(ctx.rsWork,
                                 QStringLiteral("select * from EventFlowsheets where OrgID = $1 and PatientID = $2 "
                                                "order by dbo.CombineDateTime(StartDate, StartTime)"),
                                 {gOrgID, ctx.SourcePatientID});
    for (; !source.eof(); source.MoveNext()) {
        const QVariant type = source["EventType"].Value();
        const QVariant startDate = source["StartDate"].Value();
        const QVariant startTime = source["StartTime"].Value();
        // A row without a type or start time stops the step with an error before any reason for
        // dropping is looked at. A missing start date is tested later, so such a row can still be
        // dropped for its nursing, procedure or task link.
        if (type.isNull() || startTime.isNull()) raiseError(err::InvalidUseOfNull);
        const QString id = NullToString(source["EventFlowsheetID"].Value());
        const QString linked = NullToString(source["LinkedID"].Value());
        const QString kind = type.toString().toLower();
        const QString opening = QStringLiteral("Source record found for ") + shownType(type.toString()) +
                                QStringLiteral(" at ") + MergeMomentText(startDate, startTime);
        // `why` has to end with "Source record ", because the merge wording and "ignored in
        // merge." are joined straight onto it.
        const auto drop = [&](const QString& why) {
            ctx.WriteReportLine(kLabel, opening + why + was + QStringLiteral(" ignored in merge."));
            DropSourceRow(ctx, source, kTable);
        };
        // Listing the id makes clearNursingLinks remove links to this event. The nursing check
        // below does not call it, since the id is already in the list there.
        const auto listAsNotCarried = [&] {
            ctx.UnmergedEventFlowsheetIDs = JoinWithSeparator(ctx.UnmergedEventFlowsheetIDs, id, QStringLiteral(","));
        };

        if (nursingNotCarried.contains(id)) {
            drop(QStringLiteral(" but one or more flowsheet records were not merged. Source record "));
            continue;
        }
        if (kind == QLatin1String("procedure") && proceduresNotCarried.contains(linked)) {
            listAsNotCarried();
            drop(QStringLiteral(" but associated Procedure was not merged. Source record "));
            continue;
        }
        if (kind == QLatin1String("task") && tasksNotCarried.contains(linked)) {
            listAsNotCarried();
            drop(QStringLiteral(" but associated General Task was not merged. Source record "));
            continue;
        }

        if (startDate.isNull()) raiseError(err::InvalidUseOfNull);
        // An empty type is looked for as Null and so matches no target event.
        const QVariant typeValue = type.toString().isEmpty() ? QVariant() : type;
        // The date is bound at midnight and the times are compared as times of day, so a date part
        // stored with StartTime cannot prevent a match.
        const bool targetHasIt =
            !ctx.Open(ctx.rsTargetWork,
                      QStringLiteral("select * from EventFlowsheets where OrgID = $1 and PatientID = $2 and "
                                     "EventType = $3 and StartDate = $4 and "
                                     "cast(StartTime as time) = cast($5 as time)") + KeyOrder(kTable),
                      {gOrgID, ctx.TargetPatientID, typeValue, makeDateTime(startDate.toDateTime().date()),
                       startTime.toDateTime()})
                 .eof();
        if (targetHasIt) {
            listAsNotCarried();
            drop(QStringLiteral(" has the same EventType and start date/time as one found for target.  Source "
                                "record "));
            continue;
        }
        ctx.WriteReportLine(kLabel, opening + QStringLiteral(" but no target record found.  Source record ") + was +
                                        QStringLiteral(" moved to target."));
        // The moved row is attached to the target's stay at the event's start, looked up anew
        // because the source's stay key belongs to another patient.
        MoveSourceRow(ctx, source, kTable,
                      GetAdmitIDForDateTime(ctx.TargetPatientID, startDate.toDateTime(), startTime.toDateTime(),
                                            QString()));
    }
    CloseRecordset(ctx.rsWork);
    CloseRecordset(ctx.rsTargetWork);
    clearNursingLinks(ctx);
}

} // namespace tavrel
