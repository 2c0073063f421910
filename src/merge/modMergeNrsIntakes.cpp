/*
 * Merges the source patient's intake entries into the target, entry by entry in order of time.
 * Each current source row is checked against the target's current rows at the same combined date
 * and time, and then all versions of the entry either move to the target's stay for that moment or
 * are audited and deleted. If the versions of an entry due to move cannot be found, the step rolls
 * back and returns early without throwing, so a caller learns of it from the abort flags in the
 * context.
 */
#include "merge/modMergeNrsIntakes.h"

#include "core/ConfigItem.h"
#include "core/Globals.h"
#include "core/StayLookups.h"
#include "data/DE1.h"
#include "data/modRecordSetFunctions.h"
#include "data/RuntimeError.h"
#include "data/modDBFunctions.h"
#include "merge/MergeContext.h"
#include "merge/MergeStepPattern.h"
#include "merge/modMergeAudit.h"
#include "platform/UiSeam.h"

namespace tavrel {

namespace {

const QString kHeading = QStringLiteral("INTAKES:");
const QString kTable = QStringLiteral("NrsIntakes");

// Every version of the entry. An entry without an EntityID is a version of its own.
Recordset& openVersions(MergeContext& ctx, Recordset& entry) {
    // The result holds the current row as well as the revised ones. A Null EntityID would match
    // nothing in SQL, hence the lookup by the row's own key.
    const QVariant entity = entry["EntityID"].Value();
    if (entity.isNull())
        return ctx.Open(ctx.rsWork, QStringLiteral("select * from NrsIntakes where OrgID = $1 and NrsIntakesID = $2"),
                        {gOrgID, entry["NrsIntakesID"].Value()});
    return ctx.Open(ctx.rsWork, QStringLiteral("select * from NrsIntakes where OrgID = $1 and EntityID = $2"),
                    {gOrgID, entity});
}

} // namespace

void ProcessMergeNrsIntakes(MergeContext& ctx) {
    QString title = NullToString(ConfigItem(QStringLiteral("NursingFlowsheetTitle")));
    if (title.isEmpty()) title = QStringLiteral("Nursing Flowsheet");
    ctx.BeginStep(QStringLiteral("Processing ") + title + QStringLiteral(" intakes entries..."));

    // The source entries are read on a set of their own: rsWork and rsTargetWork serve each entry.
    const auto sourceRows = OpenReadOnly(QStringLiteral("select i.NrsIntakesID, i.EntityID, i.DataDate, i.DataTime, f.FormulaName, m.Description "
                               "from NrsIntakes i left join Formulas f on f.FormulaID = i.DietID "
                               "left join FeedingMethods m on m.FeedingMethodID = i.MethodID "
                               "where i.OrgID = $1 and i.Revised = 0 and i.PatientID = $2 "
                               "order by dbo.CombineDateTime(i.DataDate, i.DataTime), i.NrsIntakesID"),
                                         {gOrgID, ctx.SourcePatientID});
    // The left joins keep entries whose DietID or MethodID has no match; they are merged like the
    // others.
    Recordset& source = *sourceRows;
    for (; !source.eof(); source.MoveNext()) {
        const QDateTime date = source["DataDate"].Value().toDateTime();
        const QDateTime time = source["DataTime"].Value().toDateTime();
        // Only the time of day is taken from DataTime and added to the date: for 08:30 that is
        // 30,600,000 milliseconds.
        const QString entry = QStringLiteral("The flowsheet Intake entry of ") +
                              NullToString(source["FormulaName"].Value()) + QStringLiteral(" by ") +
                              NullToString(source["Description"].Value()) + QStringLiteral(" at ") +
                              date.addMSecs(time.time().msecsSinceStartOfDay()).toString(QStringLiteral("MM/dd/yyyy HH:mm"));
        // Asked afresh for each entry, so one moved earlier in this loop makes a later source
        // entry at the same moment count as already present.
        const bool targetHasOne =
            !ctx.Open(ctx.rsTargetWork,
                      QStringLiteral("select NrsIntakesID from NrsIntakes where OrgID = $1 and Revised = 0 and "
                                     "PatientID = $2 and dbo.CombineDateTime(DataDate, DataTime) = "
                                     "dbo.CombineDateTime($3, $4)"),
                      {gOrgID, ctx.TargetPatientID, date, time})
                 .eof();
        CloseRecordset(ctx.rsTargetWork);
        Recordset& versions = openVersions(ctx, source);
        if (!targetHasOne) {
            // The entry was listed at the start, so an empty set means its rows can no longer be
            // found. The rollback undoes the open transaction, not just this entry, and comes
            // before the message so that no transaction is held while the box waits.
            if (versions.eof()) {
                ctx.MergeRolledBack = true;
                ctx.MergeAborted = true;
                if (DE1().CNN1.inTransaction()) DE1().CNN1.RollbackTrans();
                MsgBox(QStringLiteral("Flowsheet Intake entry could not be located.  This is a serious problem.  "
                                      "Please contact technical support and report this error."),
                       vbOKOnly | vbCritical, QStringLiteral("Critical Error"));
                return;
            }
            // One stay, taken from the current row's moment, serves all versions and keeps them
            // together.
            const double admitID = GetAdmitIDForDateTime(ctx.TargetPatientID, date, time, QString());
            for (; !versions.eof(); versions.MoveNext()) {
                MoveSourceRow(ctx, versions, kTable, admitID);
                // Each version moves, but the report mentions the entry only at its current
                // version.
                if (versions["Revised"].Value().toInt() == 0)
                    ctx.WriteReportLine(kHeading, entry + QStringLiteral(" will be moved to the target."));
            }
        } else {
            for (; !versions.eof(); versions.MoveNext()) {
                if (versions["Revised"].Value().toInt() == 0)
                    ctx.WriteReportLine(kHeading, entry + QStringLiteral(" will be ignored because there is already a "
                                                                         "target intake entry at that date/time."));
                // The audit needs the row's values, so it precedes the delete.
                Audit_Delete(ctx, versions, kTable, ctx.SourcePatientID);
                versions.Delete();
            }
        }
        CloseRecordset(ctx.rsWork);
    }
}

} // namespace tavrel
