#include "merge/modMergeProblems.h"

#include "core/Globals.h"
#include "core/StayLookups.h"
#include "data/DE1.h"
#include "data/modDBFunctions.h"
#include "merge/MergeContext.h"
#include "merge/MergeStepPattern.h"
#include "merge/modMergeAudit.h"
#include "merge/modColumnRule.h"

namespace tavrel {

namespace {

const QString kTable = QStringLiteral("InfantProblems");
const QString kHeading = QStringLiteral("DIAGNOSES:");

// Every column of the row except the onset, the resolution and the status.
QStringList notCompared(Recordset& rows) {
    static const QStringList compared{QStringLiteral("DateIdentified"), QStringLiteral("TimeIdentified"),
                                      QStringLiteral("DateResolved"), QStringLiteral("TimeResolved"),
                                      QStringLiteral("DiagnosisStatusCodeID")};
    QStringList skip;
    for (int i = 0; i < rows.FieldCount(); ++i) {
        const QString name = rows.field(i).Name();
        // The server knows no letter case in names; the schema's casing may differ from ours.
        if (!compared.contains(name, Qt::CaseInsensitive)) skip << name;
    }
    return skip;
}

// The onset as one moment; invalid when the date or the time is missing, as
// the server's sum of the two is then Null.
QDateTime onsetOf(Recordset& row) {
    const QVariant date = row["DateIdentified"].Value();
    const QVariant time = row["TimeIdentified"].Value();
    if (date.isNull() || time.isNull()) return {};
    return date.toDateTime().addMSecs(time.toDateTime().time().msecsSinceStartOfDay());
}

// The target stay of a moved diagnosis: the one covering its onset, or the
// start of its onset date when the time is missing; 0 without a date.
double targetStay(MergeContext& ctx, Recordset& row) {
    const QVariant date = row["DateIdentified"].Value();
    if (date.isNull()) return 0;
    const QVariant time = row["TimeIdentified"].Value();
    return GetAdmitIDForDateTime(ctx.TargetPatientID, date.toDateTime(),
                                 time.isNull() ? date.toDateTime() : time.toDateTime(), QString());
}

QString onsetText(const QDateTime& onset) {
    return onset.isValid() ? onset.toString(QStringLiteral("MM/dd/yy HH:mm")) : QString();
}

} // namespace

void ProcessMergeProblems(MergeContext& ctx) {
    ctx.BeginStep(QStringLiteral("Processing diagnoses..."));
    Recordset& source = ctx.Open(ctx.rsWork,
                                 QStringLiteral("select InfantProblems.* from InfantProblems where OrgID = $1 and "
                                                "PatientID = $2 order by BillingPriority nulls first, InfantProblemID"),
                                 {gOrgID, ctx.SourcePatientID});
    for (; !source.eof(); source.MoveNext()) {
        // A Null code is looked up, and matched, as the empty text.
        const QString code = NullToString(source["ProblemCodeID"].Value());
        Recordset& codeRow = ctx.Open(ctx.rsLookup,
                                      QStringLiteral("select Description from ProblemCodes where ProblemCodeID = $1"),
                                      {code});
        // A code without a row or without a description is named by its id.
        const QString codeText =
            codeRow.eof() || codeRow["Description"].isNull() ? code : codeRow["Description"].toString();
        const QDateTime onset = onsetOf(source);
        const QString line = codeText + QStringLiteral("  diagnosis was found for source with onset of  ") +
                             onsetText(onset) + QStringLiteral(".  ");

        // The target's diagnosis of the code whose onset lies nearest the source's,
        // the distance counted in clock minutes crossed.
        Recordset& nearest = ctx.Open(
            ctx.rsTargetWork,
            QStringLiteral("select InfantProblems.*, abs(extract(epoch from date_trunc('minute', "
                           "dbo.CombineDateTime(DateIdentified, TimeIdentified)) - date_trunc('minute', "
                           "$4::timestamp)) / 60)::integer as TimeFrom from InfantProblems where OrgID = $1 and "
                           "PatientID = $2 and ProblemCodeID = $3 order by TimeFrom nulls last, InfantProblemID "
                           "limit 1"),
            {gOrgID, ctx.TargetPatientID, code, onset.isValid() ? QVariant(onset) : QVariant()});
        if (nearest.eof()) {
            ctx.WriteReportLine(kHeading, line +
                                              QStringLiteral(" No diagnoses with this description were found for "
                                                             "target.  Diagnosis ") +
                                              ctx.MergeWording + QStringLiteral(" copied to target."));
            MoveSourceRow(ctx, source, kTable, targetStay(ctx, source));
            continue;
        }
        const QString differences = ColumnDifferenceList(source, nearest, notCompared(source));
        const QVariant timeFrom = nearest["TimeFrom"].Value();
        const bool sameOnset = !timeFrom.isNull() && timeFrom.toLongLong() == 0;
        if (sameOnset && differences.isEmpty()) {
            ctx.WriteReportLine(kHeading, line +
                                              QStringLiteral(" The exact same diagnosis record was found for target.  "
                                                             "Source diagnosis ") +
                                              ctx.MergeWording + QStringLiteral(" ignored in merge."));
            const QVariant sourceID = source["InfantProblemID"].Value();
            const QVariant keptID = nearest["InfantProblemID"].Value();
            if (NullToLong(sourceID) != 0) {
                // The source's note lines are still the source's here; its
                // procedures have been moved to the target already.
                // Each re-pointed row gets its change audit.
                for (const auto& [table, patient] : {std::pair{QStringLiteral("PatientNoteLines"), ctx.SourcePatientID},
                                                     std::pair{QStringLiteral("InfantProcedures"), ctx.TargetPatientID}}) {
                    Recordset& linked = ctx.Open(ctx.rsDetail2,
                                                 QStringLiteral("select * from ") + table +
                                                     QStringLiteral(" where OrgID = $1 and PatientID = $2 and "
                                                                    "InfantProblemID = $3") +
                                                     KeyOrder(table),
                                                 {gOrgID, patient, sourceID});
                    for (; !linked.eof(); linked.MoveNext()) {
                        linked["InfantProblemID"] = keptID;
                        Audit_Target(ctx, linked, table, patient, QStringLiteral("chgmrg"));
                        linked.Update();
                    }
                }
            }
            DropSourceRow(ctx, source, kTable);
            continue;
        }
        const QString differ = QStringLiteral("  The following values are different between source and target: ") +
                               differences + QStringLiteral(". Source record ") + ctx.MergeWording +
                               QStringLiteral(" moved to target.");
        QString rest;
        if (sameOnset) {
            rest = QStringLiteral(" The same diagnosis record was found for target for the same date/time.  ") + differ;
        } else {
            rest = QStringLiteral(" The same diagnosis record was found for target for with onset date/time of  ") +
                   onsetText(onsetOf(nearest)) + QStringLiteral(". ");
            rest += differences.isEmpty()
                        ? QStringLiteral("  Since onset date/time are different between source and target, source "
                                         "record ") +
                              ctx.MergeWording + QStringLiteral(" moved to target.")
                        : differ;
        }
        ctx.WriteReportLine(kHeading, line + rest);
        MoveSourceRow(ctx, source, kTable, targetStay(ctx, source));
    }
    CloseRecordset(ctx.rsWork);
    CloseRecordset(ctx.rsTargetWork);
    CloseRecordset(ctx.rsLookup);
}

} // namespace tavrel
