#include "merge/modMergeInterfaceLabs.h"

#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "data/modDBFunctions.h"
#include "merge/MergeContext.h"
#include "merge/MergeStepPattern.h"

#include <functional>

namespace tavrel {

namespace {

// The staged rows carry no site: the interface engine stages them by patient alone.
void moveStagedRows(MergeContext& ctx, const QString& status, const QString& sql, const QString& table,
                    const QString& heading, const std::function<QString(Recordset&)>& found) {
    ctx.BeginStep(status);
    Recordset& source = ctx.Open(ctx.rsWork, sql, {ctx.SourcePatientID});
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
                   QStringLiteral("select * from LabData where PatientID = $1 "
                                  "order by dbo.CombineDateTime(LabDate, LabTime), LabDataID"),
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
                   QStringLiteral("select * from LabDataSupplemental where PatientID = $1 order by SuppID"),
                   QStringLiteral("LabDataSupplemental"), QStringLiteral("LABDATASUPPLEMENTAL:"), [](Recordset& row) {
                       return QStringLiteral("Specimen ID ") + NullToString(row["SessionNum"].Value());
                   });
}

} // namespace tavrel
