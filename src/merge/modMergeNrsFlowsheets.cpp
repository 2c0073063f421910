/*
 * Merges one nursing flowsheet table of the source patient into the target by walking the source's
 * current rows in order of time. For each row it looks for a current target row with the same date
 * and time. When there is none, the row and its earlier revisions receive the target's patient and
 * stay; otherwise they are deleted and only their differences reach the report. The two row
 * helpers near the end also serve the nursing cares step, which handles its own table. Recordsets
 * and the list of unmerged event flowsheets live in the shared MergeContext.
 */
#include "merge/modMergeNrsFlowsheets.h"

#include "core/ConfigItem.h"
#include "core/Globals.h"
#include "core/StayLookups.h"
#include "core/modStringFunctions.h"
#include "data/DE1.h"
#include "data/RuntimeError.h"
#include "data/modDBFunctions.h"
#include "merge/MergeContext.h"
#include "merge/MergeStepPattern.h"
#include "merge/modColumnRule.h"
#include "merge/modMergeAudit.h"
#include "merge/modMergeNursingCares.h"
#include "merge/modMergeStop.h"

#include <optional>

namespace tavrel {

namespace {

// Columns every flowsheet table carries; a name from GridDefinitions is used
// only when the catalogue has a table with all of them.
const QStringList kFlowsheetColumns{QStringLiteral("orgid"),    QStringLiteral("patientid"),
                                    QStringLiteral("admitid"),  QStringLiteral("datadate"),
                                    QStringLiteral("datatime"), QStringLiteral("revised"),
                                    QStringLiteral("entityid")};

// Gives the catalogue's own spelling of the name, ready for quoting, or nullopt. The count shows
// how many of the seven required columns the table has, so a table with six of them is refused,
// and so is a view or an unknown name.
std::optional<QString> catalogueTable(const QString& name) {
    const PgResult found = DE1().CNN1.exec(
        QStringLiteral("select c.table_name, count(*) from information_schema.columns c "
                       "join information_schema.tables t on t.table_schema = c.table_schema and "
                       "t.table_name = c.table_name and t.table_type = 'BASE TABLE' "
                       "where c.table_schema = any(current_schemas(false)) and c.table_name = lower($1) "
                       "and c.column_name = any(string_to_array($2, ',')) group by c.table_name"),
        {name, kFlowsheetColumns.join(QLatin1Char(','))});
    if (found.rows() == 0 || found.value(0, 1).toInt() != kFlowsheetColumns.size()) return std::nullopt;
    return found.value(0, 0).toString();
}

// These columns can differ between two patients' rows although the nursing data agrees. The list
// is built once and shared, so a caller that needs more names must extend a copy.
const QStringList& skippedColumns() {
    static const QStringList names{
        QStringLiteral("UpdatedBy"),         QStringLiteral("UpdatedOn"),          QStringLiteral("VerifiedBy"),
        QStringLiteral("VerifiedOn"),        QStringLiteral("OrgID"),              QStringLiteral("PatientID"),
        QStringLiteral("MotherID"),          QStringLiteral("PregnancyID"),        QStringLiteral("FetusID"),
        QStringLiteral("AdmitID"),           QStringLiteral("NrsABsID"),           QStringLiteral("NrsAssessCVRespsID"),
        QStringLiteral("NrsAssessmentsID"),  QStringLiteral("NrsVitalsID"),        QStringLiteral("NrsEnvironmentsID"),
        QStringLiteral("NrsWoundsID"),       QStringLiteral("NrsIntakesID"),       QStringLiteral("NrsMonitorsID"),
        QStringLiteral("NrsNursingCaresID"), QStringLiteral("NrsOutputsID"),       QStringLiteral("NrsParentCaresID"),
        QStringLiteral("NrsVitals1ID"),      QStringLiteral("EntityID")};
    return names;
}

// Only sets the two fields; the caller has to call Update to store them. The stay is looked up
// among the target's stays by the moment passed in, which need not be the row's own.
void takeToTarget(MergeContext& ctx, Recordset& row, const QVariant& date, const QVariant& time) {
    row["PatientID"] = ctx.TargetPatientID;
    row["AdmitID"] = GetAdmitIDForDateTime(ctx.TargetPatientID, date.toDateTime(), time.toDateTime(), QString());
}

// A moved vitals entry whose oxygen entry stayed behind loses its oxygen values.
void checkOxygen(MergeContext& ctx, Recordset& entry, const QString& heading, const QString& moment) {
    // An entry with a blank delivery mode is left as it is, even when O2Percent holds a value.
    if (NullToString(entry["O2Mode"].Value()).trimmed().isEmpty()) return;
    // An oxygen detail counts as moved once it carries the target's patient, so the answer depends
    // on those rows having been merged before this step runs.
    const auto details = OpenReadOnly(QStringLiteral("select 1 from InfantO2TherapyRunDetails where OrgID = $1 and "
                                                     "NrsVitalsID = $2 and PatientID = $3 limit 1"),
                                      {gOrgID, entry["NrsVitalsID"].Value(), ctx.TargetPatientID});
    if (!details->eof()) return;
    ctx.WriteReportLine(heading, QStringLiteral("Source record for ") + moment +
                                     QStringLiteral(" was tied to an O2 record, but the O2 record did not move to the "
                                                    "target.  Source O2 Percent and Delivery Mode will be cleared."));
    // Stored by the Update in mergeTable, together with the new patient and stay.
    entry["O2Percent"] = QVariant();
    entry["O2Mode"] = QVariant();
}

void mergeTable(MergeContext& ctx, const QString& tableName) {
    const std::optional<QString> table = catalogueTable(tableName);
    if (!table)
        throw RuntimeError(err::InvalidProcedureCall,
                           QStringLiteral("The table ") + tableName + QStringLiteral(" is not a nursing flowsheet table."));
    // A table name cannot be a bound parameter, so the catalogue's spelling goes into the SQL as a
    // quoted identifier. The name as passed in serves for the report heading and the audit rows.
    const QString from = QStringLiteral(" from ") + quoteIdentifier(*table);
    const QString heading = tableName.toUpper() + u':';
    const bool vitals = tableName.toLower() == QLatin1String("nrsvitals");

    // This set stays open for the whole loop, so the lookups inside it use rsTargetWork and
    // rsDetail1 and must not reopen rsWork.
    Recordset& source = ctx.Open(ctx.rsWork,
                                 QStringLiteral("select *") + from +
                                     QStringLiteral(" where OrgID = $1 and PatientID = $2 and Revised = 0 "
                                                    "order by dbo.CombineDateTime(DataDate, DataTime)"),
                                 {gOrgID, ctx.SourcePatientID});
    for (; !source.eof(); source.MoveNext()) {
        const QVariant date = source["DataDate"].Value();
        const QVariant time = source["DataTime"].Value();
        const QVariant entity = source["EntityID"].Value();
        const QString moment = FlowsheetMoment(source);
        // Runs again for each source row, so rows moved earlier in the loop count as target rows.
        // With two source rows at 08:00 and no target row, the first moves and the second is then
        // compared with it and dropped. If several rows match, only the first is compared.
        Recordset& target = ctx.Open(ctx.rsTargetWork,
                                     QStringLiteral("select *") + from +
                                         QStringLiteral(" where OrgID = $1 and PatientID = $2 and DataDate = $3 and "
                                                        "DataTime = $4 and Revised = 0") +
                                         KeyOrder(*table),
                                     {gOrgID, ctx.TargetPatientID, date, time});
        // Earlier revisions of the entry, of this site.
        const auto revisions = [&]() -> Recordset& {
            // Revised <> 0 keeps the current row out of this set. In SQL a comparison with Null is
            // never true, so both callers test the entity for Null first.
            return ctx.Open(ctx.rsDetail1,
                            QStringLiteral("select *") + from +
                                QStringLiteral(" where OrgID = $1 and EntityID = $2 and Revised <> 0"),
                            {gOrgID, entity});
        };
        if (target.eof()) {
            ctx.WriteReportLine(heading, QStringLiteral("Source record found for ") + moment +
                                             QStringLiteral(" but no target record found.  Source record ") +
                                             ctx.MergeWording + QStringLiteral(" moved to target."));
            // The order matters: this audit reads the row while it still has the source's values,
            // before the oxygen check and the move change it. Audit_Target comes after Update and
            // sees the row as stored.
            Audit_Delete(ctx, source, tableName, ctx.SourcePatientID);
            if (vitals) checkOxygen(ctx, source, heading, moment);
            takeToTarget(ctx, source, date, time);
            source.Update();
            Audit_Target(ctx, source, tableName, ctx.TargetPatientID, QStringLiteral("insmrg"));
            if (entity.isNull()) continue;
            // Older revisions get the stay for the current entry's moment, not for their own, so
            // the whole history of an entry ends up in one stay.
            for (Recordset& older = revisions(); !older.eof(); older.MoveNext()) {
                Audit_Delete(ctx, older, tableName, ctx.SourcePatientID);
                takeToTarget(ctx, older, date, time);
                older.Update();
                Audit_Target(ctx, older, tableName, ctx.TargetPatientID, QStringLiteral("insmrg"));
            }
            continue;
        }
        // Null converts to 0, so an entry without an event flowsheet adds nothing to the list.
        const qint64 eventFlowsheet = source["EventFlowsheetID"].Value().toLongLong();
        if (eventFlowsheet > 0)
            ctx.UnmergedEventFlowsheetIDs =
                JoinWithSeparator(ctx.UnmergedEventFlowsheetIDs, QString::number(eventFlowsheet), QStringLiteral(","));
        const QString differences = FlowsheetRowDifferences(source, target);
        // An entry that agrees with the target's is dropped without a report line; its audit row
        // is still written.
        if (!differences.isEmpty())
            ctx.WriteReportLine(heading, QStringLiteral("Source record found for ") + moment +
                                             QStringLiteral(" has the same date/time as one found for target.  ") +
                                             QStringLiteral("The following values are different between source and "
                                                            "target: ") +
                                             differences + QStringLiteral(". Source record ") + ctx.MergeWording +
                                             QStringLiteral(" ignored in merge."));
        if (!entity.isNull()) {
            for (Recordset& older = revisions(); !older.eof(); older.MoveNext()) {
                Audit_Delete(ctx, older, tableName, ctx.SourcePatientID);
                older.Delete();
            }
        }
        Audit_Delete(ctx, source, tableName, ctx.SourcePatientID);
        source.Delete();
    }
    CloseRecordset(ctx.rsWork);
    CloseRecordset(ctx.rsTargetWork);
    CloseRecordset(ctx.rsDetail1);
}

} // namespace

QString FlowsheetMoment(Recordset& entry) {
    return DataMoment(entry["DataDate"].Value(), entry["DataTime"].Value()).toString(QStringLiteral("MM/dd/yy HH:mm"));
}

QString FlowsheetRowDifferences(Recordset& source, Recordset& target) {
    // A copy, because the names added below depend on the table at hand and must not stay in the
    // shared list.
    QStringList skip = skippedColumns();
    for (int i = 0; i < source.FieldCount(); ++i) {
        const QString name = source.field(i).Name();
        // Upper-casing makes the test ignore case, whatever spelling the database returns for the
        // column.
        if (name.toUpper().startsWith(QLatin1String("INTERNAL"))) skip << name;
    }
    return ColumnDifferenceList(source, target, skip);
}

void ProcessMergeNrsFlowsheets(MergeContext& ctx, const QString& tableName) {
    QString title = NullToString(ConfigItem(QStringLiteral("NursingFlowsheetTitle")));
    if (title.isEmpty()) title = QStringLiteral("Nursing Flowsheet");
    ctx.BeginStep(QStringLiteral("Processing ") + title + u' ' + tableName + QStringLiteral(" entries..."));
    // Must branch off before mergeTable, which knows nothing of wound records; the other step
    // moves or deletes them along with their entry.
    if (tableName == QLatin1String("NrsNursingCares")) {
        ProcessMergeNursingCares(ctx);
        return;
    }
    try {
        mergeTable(ctx, tableName);
    } catch (const MergeStepStopped&) {
        // A stop already under way passes through unchanged. Without this handler the general one
        // below would treat it as a new failure.
        throw;
    } catch (...) {
        FailMergeIn(ctx, QStringLiteral("frmMerge"), QStringLiteral("ProcessMergeNrsFlowsheets"),
                    QStringLiteral("   SheetType: ") + tableName);
    }
}

} // namespace tavrel
