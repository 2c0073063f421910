#include "merge/modMergeInterfaceLabs.h"

#include "core/Globals.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "data/modDBFunctions.h"
#include "merge/MergeContext.h"
#include "merge/MergeStepPattern.h"

#include <functional>

namespace tavrel {

namespace {

// The staged rows carry no site, only the patient id the interface engine
// gave them, and another site may have an infant of the same id. A row is
// this site's when no other site has that id, or when its record number or
// account number names this site's infant; rows that could be either site's
// stay where they are. By now the earlier steps have merged the source's
// infant row away and carried its stays over to the target.
const QString kSoleSiteOfPatient =
    QStringLiteral("not exists (select 1 from Infants o where o.PatientID = $1 and o.OrgID <> $2)");
const QString kNamesThisSitesInfant =
    QStringLiteral("(d.MedRecID in (select i.MedicalRecordNumber from Infants i where i.OrgID = $2 "
                   "and i.PatientID in ($1, $3)) or (d.MedRecID = $4 and $4 <> '') "
                   "or d.HospitalID in (select a.AccountNumber from InfantAdmits a where a.OrgID = $2 "
                   "and a.PatientID in ($1, $3)))");

void moveStagedRows(MergeContext& ctx, const QString& status, const QString& sql, const QString& table,
                    const QString& heading, const std::function<QString(Recordset&)>& found) {
    ctx.BeginStep(status);
    Recordset& source = ctx.Open(ctx.rsWork, sql, {ctx.SourcePatientID, gOrgID, ctx.TargetPatientID, ctx.SourceRecordNumber});
    for (; !source.eof(); source.MoveNext()) {
        ctx.WriteReportLine(heading, QStringLiteral("Source record found for ") + found(source) +
                                         QStringLiteral(".  Source record ") + ctx.MergeWording +
                                         QStringLiteral(" moved to target."));
        MoveSourceRow(ctx, source, table);
    }
    CloseRecordset(ctx.rsWork);
}

} // namespace

void ProcessMergeInterfaceLabs(MergeContext& ctx) {
    moveStagedRows(ctx, QStringLiteral("Processing Interface LabData..."),
                   QStringLiteral("select * from LabData d where d.PatientID = $1 and (") + kSoleSiteOfPatient +
                       QStringLiteral(" or ") + kNamesThisSitesInfant +
                       QStringLiteral(") order by dbo.CombineDateTime(d.LabDate, d.LabTime), d.LabDataID"),
                   QStringLiteral("LabData"), QStringLiteral("LABDATA:"), [](Recordset& row) {
                       const QString moment = MergeMomentText(row["LabDate"].Value(), row["LabTime"].Value());
                       // A row without its moment cannot be reported.
                       if (moment.isEmpty()) raiseError(err::InvalidUseOfNull, QStringLiteral("ProcessMergeInterfaceLabs"));
                       return moment + QStringLiteral(" Specimen ID: ") + NullToString(row["SessionNum"].Value()) +
                              QStringLiteral(" Lab Type: ") + NullToString(row["LabType"].Value()) +
                              QStringLiteral(" Lab Screen Name: ") + NullToString(row["LabTable"].Value());
                   });
}

void ProcessMergeInterfaceLabsSupplemental(MergeContext& ctx) {
    moveStagedRows(ctx, QStringLiteral("Processing Interface LabData Supplemental..."),
                   // A specimen row goes with its specimen's observations.
                   QStringLiteral("select * from LabDataSupplemental s where s.PatientID = $1 and (") +
                       kSoleSiteOfPatient +
                       QStringLiteral(" or exists (select 1 from LabData d where d.SessionNum = s.SessionNum and ") +
                       kNamesThisSitesInfant + QStringLiteral(")) order by s.SuppID"),
                   QStringLiteral("LabDataSupplemental"), QStringLiteral("LABDATASUPPLEMENTAL:"), [](Recordset& row) {
                       return QStringLiteral("Specimen ID ") + NullToString(row["SessionNum"].Value());
                   });
}

} // namespace tavrel
