/*
 * Two merge steps that settle the source patient's location history and infant lines. The history
 * is reported entry by entry and then deleted as a set, so its recordset is walked twice. Lines
 * are decided one at a time: the target stay covering the line's start day is looked up, and the
 * row is moved onto it or dropped. Both steps read the source rows through ctx.rsWork and write
 * the report line before the row it speaks of is changed.
 */
#include "merge/modMergeLocations.h"

#include "core/Globals.h"
#include "core/StayLookups.h"
#include "data/DateTimes.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "data/modDBFunctions.h"
#include "merge/MergeContext.h"
#include "merge/MergeStepPattern.h"

namespace tavrel {

void ProcessMergeLocationsHistory(MergeContext& ctx) {
    const QString label = QStringLiteral("LOCATIONS HISTORY:  ");
    ctx.BeginStep(QStringLiteral("Processing locations history..."));
    Recordset& source = ctx.Open(ctx.rsWork,
                                 QStringLiteral("select * from LocationsHistory where OrgID = $1 and PatientID = $2 "
                                                "order by dbo.CombineDateTime(DataDate, DataTime)"),
                                 {gOrgID, ctx.SourcePatientID});
    if (source.eof()) {
        CloseRecordset(ctx.rsWork);
        return;
    }
    // Comes after the empty check, so this function writes no report line for a source without
    // history.
    ctx.WriteReportLine(label,
                        QStringLiteral("All location history entries on the source will be ignored in the merge."));
    // This pass only reports. Deletion waits until the loop is through, so a null time in a late
    // row raises the error before any row has been dropped.
    for (; !source.eof(); source.MoveNext()) {
        const QVariant time = source["DataTime"].Value();
        // Without its time an entry has no moment to show.
        if (time.isNull()) raiseError(err::InvalidUseOfNull);
        ctx.WriteReportLine(label, QStringLiteral("Source Value:  Loc1: ") +
                                       NullToString(source["CurrentLocation1ID"].Value()) + QStringLiteral(", Loc2: ") +
                                       NullToString(source["CurrentLocation2ID"].Value()) + QStringLiteral(" at ") +
                                       MergeMomentText(source["DataDate"].Value(), time) + u' ' + ctx.MergeWording +
                                       QStringLiteral(" ignored in merge."));
    }
    // The report loop ended at eof; the cursor must go back to the first row before the same
    // recordset is handed on for deletion.
    source.MoveFirst();
    DropSourceRows(ctx, source, QStringLiteral("LocationsHistory"));
    CloseRecordset(ctx.rsWork);
}

void MoveSourceRecordToTarget(MergeContext& ctx, const QString& tableName) {
    WithMergeErrorSuffix(QStringLiteral("   TableName: ") + tableName, [&] {
        ctx.BeginStep(QStringLiteral("Processing ") + tableName + QStringLiteral("..."));
        // Lines are the only rows this step knows how to place.
        if (tableName.compare(QLatin1String("InfantLines"), Qt::CaseInsensitive) != 0)
            raiseError(err::InvalidProcedureCall);
        const QString label = QStringLiteral("INFANT LINES:");
        // The stay lookup takes date and time apart, so the time sits on the zero date. With
        // 23:59:59 a line started on 5 March is looked up at the very end of that day, and a stay
        // that began at 14:00 can still cover it.
        const QDateTime endOfDay = timeOnZeroDate(QTime(23, 59, 59));
        // The left join keeps a line whose type has no LineTypes row; its Description is then
        // null. InfantLineID settles the order of lines started at the same moment, so the report
        // order is repeatable.
        Recordset& source = ctx.Open(
            ctx.rsWork,
            QStringLiteral("select * from InfantLines "
                           "left join LineTypes on LineTypes.LineTypeID = InfantLines.LineTypeID "
                           "where InfantLines.OrgID = $1 and InfantLines.PatientID = $2 "
                           "order by InfantLines.DateStarted, InfantLines.InfantLineID"),
            {gOrgID, ctx.SourcePatientID});
        for (; !source.eof(); source.MoveNext()) {
            const QVariant started = source["DateStarted"].Value();
            if (started.isNull()) raiseError(err::InvalidUseOfNull);
            // Any time stored in DateStarted is cut off here, for the lookup as well as for the
            // report text.
            const QDate startDate = started.toDateTime().date();
            const QString startText = startDate.toString(QStringLiteral("MM/dd/yy"));
            const QString description = NullToString(source["Description"].Value());
            const double admitID =
                GetAdmitIDForDateTime(ctx.TargetPatientID, makeDateTime(startDate), endOfDay, QString());
            // 0 means that no target stay was found.
            if (admitID != 0) {
                ctx.WriteReportLine(label, QStringLiteral("Source record found for ") + startText +
                                               QStringLiteral(". Line ") + description +
                                               QStringLiteral(".  Source record ") + ctx.MergeWording +
                                               QStringLiteral(" moved to target."));
                MoveSourceRow(ctx, source, tableName, admitID);
            } else {
                ctx.WriteReportLine(label,
                                    QStringLiteral("Source record found for ") + startText + QStringLiteral(". Line ") +
                                        description +
                                        QStringLiteral(" will not be moved to target. No service stay in the Target "
                                                       "could be associated with this line's start date."));
                // A line without a target stay is deleted from the source, not left behind, so the
                // report line just written is what tells the user about it.
                DropSourceRow(ctx, source, tableName);
            }
        }
        CloseRecordset(ctx.rsWork);
    });
}

} // namespace tavrel
