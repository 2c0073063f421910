/*
 * Merges source rows that are matched by more than a single code: New Ballard scores by date and
 * time, demographic verifications by their moment, and family health history by relative and
 * problem. Each step walks the source rows in rsWork and opens the matching target rows in
 * rsTargetWork. Without a match the row is reported and handed to MoveSourceRow; with one the
 * target's values stand and the row goes to DropSourceRow. The registration function at the end
 * makes these steps, and the nursing intakes step, known to the merge run by name.
 */
#include "merge/modMergeDatedRows.h"

#include "core/Globals.h"
#include "data/RuntimeError.h"
#include "data/VbText.h"
#include "data/modDBFunctions.h"
#include "merge/MergeContext.h"
#include "merge/modColumnRule.h"
#include "merge/MergeStepPattern.h"
#include "merge/modMergeAudit.h"
#include "merge/modMergeNrsIntakes.h"
#include "merge/modMergeRun.h"

namespace tavrel {

namespace {

// Gives the day only, so 5 March 2020 at 14:30 becomes 03/05/2020. A null value would give empty
// text, and the callers test for null first to leave out its label too.
QString dateText(const QVariant& value) {
    return value.toDateTime().toString(QStringLiteral("MM/dd/yyyy"));
}

} // namespace

// Two scores count as the same when both date and time are equal. A moved score always gets a
// line, a dropped one only when some compared column differs.
void ProcessMergeBallardScores(MergeContext& ctx) {
    WithMergeErrorSuffix(QStringLiteral("   New Ballard Scores"), [&] {
        ctx.BeginStep(QStringLiteral("Processing New Ballard Scores..."));
        const QString table = QStringLiteral("NewBallard");
        const QString heading = QStringLiteral("BALLARD SCORE:");
        // Columns left out of the comparison: the owner's keys, which differ between two infants
        // anyway, and the update and verify stamps, which say nothing about the score itself.
        const QStringList skip{QStringLiteral("UpdatedBy"), QStringLiteral("UpdatedOn"), QStringLiteral("VerifiedBy"),
                               QStringLiteral("VerifiedOn"), QStringLiteral("OrgID"),     QStringLiteral("PatientID"),
                               QStringLiteral("AdmitID")};
        // Ordered by the joined date and time, so that the report lines follow the course of the
        // scores: 23:00 on one day comes before 01:00 on the next.
        Recordset& source =
            ctx.Open(ctx.rsWork,
                     QStringLiteral("select * from NewBallard where OrgID = $1 and PatientID = $2 "
                                    "order by dbo.CombineDateTime(DataDate, DataTime)"),
                     {gOrgID, ctx.SourcePatientID});
        for (; !source.eof(); source.MoveNext()) {
            const QVariant date = source["DataDate"].Value();
            const QVariant time = source["DataTime"].Value();
            // In SQL a null equals nothing, so a score without a date or a time finds no match
            // here and is moved.
            Recordset& target = ctx.Open(ctx.rsTargetWork,
                                         QStringLiteral("select * from NewBallard where OrgID = $1 and PatientID = $2 "
                                                        "and DataDate = $3 and DataTime = $4") +
                                             KeyOrder(table),
                                         {gOrgID, ctx.TargetPatientID, date, time});
            const QString stamp = MergeMomentText(date, time);
            // The line is written before the move, while the recordset still stands on this source
            // row.
            if (target.eof()) {
                ctx.WriteReportLine(heading, MovedToTargetMessage(ctx, stamp));
                MoveSourceRow(ctx, source, table);
                continue;
            }
            // The list names what the target's row will not take over, since the source's row is
            // dropped whether or not it is empty.
            const QString differences = ColumnDifferenceList(source, target, skip);
            if (!differences.isEmpty())
                ctx.WriteReportLine(heading, SameMomentMessage(ctx, stamp, differences));
            DropSourceRow(ctx, source, table);
        }
        CloseRecordset(ctx.rsWork);
        CloseRecordset(ctx.rsTargetWork);
    });
}

// The moment of verification alone decides. A row with the same moment is dropped without
// comparing its other columns, and either outcome gives one report line.
void ProcessMergeDataVerifications(MergeContext& ctx) {
    ctx.BeginStep(QStringLiteral("Processing demographic data verifications..."));
    const QString table = QStringLiteral("DemographicDataVerifications");
    const QString heading = QStringLiteral("DEMOG VERIFIES:");
    Recordset& source = ctx.Open(
        ctx.rsWork, QStringLiteral("select * from DemographicDataVerifications where OrgID = $1 and PatientID = $2"),
        {gOrgID, ctx.SourcePatientID});
    for (; !source.eof(); source.MoveNext()) {
        const QVariant verifiedOn = source["VerifiedOn"].Value();
        // The match is on the full stored value, not the day, so two verifications on one day at
        // different times are both kept. A null moment matches nothing and its row is moved.
        const bool shared = !ctx.Open(ctx.rsTargetWork,
                                      QStringLiteral("select * from DemographicDataVerifications where OrgID = $1 and "
                                                     "PatientID = $2 and VerifiedOn = $3"),
                                      {gOrgID, ctx.TargetPatientID, verifiedOn})
                                 .eof();
        if (!shared) {
            ctx.WriteReportLine(heading, QStringLiteral("Source record found for ") + VbText(verifiedOn) +
                                             QStringLiteral(" but no target record found.  Source record ") +
                                             ctx.MergeWording + QStringLiteral(" moved to target."));
            MoveSourceRow(ctx, source, table);
        } else {
            ctx.WriteReportLine(heading, QStringLiteral("Source record has the same date/time as a target record (") +
                                             VbText(verifiedOn) + QStringLiteral(").  Source record ") +
                                             ctx.MergeWording + QStringLiteral(" ignored in merge."));
            DropSourceRow(ctx, source, table);
        }
    }
    CloseRecordset(ctx.rsWork);
    CloseRecordset(ctx.rsTargetWork);
}

// Handles two kinds of row in one table: a row without a problem carries the relative's status, a
// row with one carries that problem's history. The kind decides how the target is searched and how
// the line is worded; afterwards both are compared, moved or dropped alike.
void ProcessMergeFamilyHealthHistory(MergeContext& ctx) {
    const QString heading = QStringLiteral("FAMILY HEALTH:");
    // Leaves before any row is read, so the source's rows stay as they are and this one line is
    // the step's only result.
    if (ctx.SourceFHHInPelidra) {
        ctx.WriteReportLine(heading,
                            QStringLiteral("The Source infant has Family Health History records stored within the "
                                           "Pelidra database and can not be merged to target. ") +
                                QStringLiteral("The Family Health History records must be manually merged from the "
                                               "Source infant to the Target infant through the Pelidra application."));
        return;
    }
    WithMergeErrorSuffix(QStringLiteral("   Family Health History"), [&] {
        ctx.BeginStep(QStringLiteral("Processing Family Health History..."));
        const QString table = QStringLiteral("FamilyHealthHistory");
        // The row's own number is left out along with owner and stamps: it differs for any two
        // rows and would make each pair look different.
        const QStringList skip{QStringLiteral("UpdatedBy"), QStringLiteral("UpdatedOn"), QStringLiteral("OrgID"),
                               QStringLiteral("PatientID"), QStringLiteral("FamilyHealthHistoryID")};
        const QString same = QStringLiteral(
            "The family health history record is the same between source and target. Source record ");
        const QString different = QStringLiteral("The following values are different between source and target: ");
        Recordset& source = ctx.Open(
            ctx.rsWork, QStringLiteral("select * from FamilyHealthHistory where OrgID = $1 and PatientID = $2"),
            {gOrgID, ctx.SourcePatientID});
        for (; !source.eof(); source.MoveNext()) {
            // Reads the same source row again with its texts. The joins are left joins, so a list
            // entry that is missing gives an empty text and does not lose the row.
            Recordset& texts = ctx.Open(
                ctx.rsLookup,
                QStringLiteral("select h.FHHRelativeListID, h.FHHProblemListID, h.ProblemOnset, h.ProblemResolved, "
                               "r.FHHRelative, s.FHHStatus, p.FHHProblem, ps.FHHProblemStatus "
                               "from FamilyHealthHistory h "
                               "left join FHHRelativeList r on r.ListID = h.FHHRelativeListID "
                               "left join FHHStatusList s on s.ListID = h.FHHStatusListID "
                               "left join FHHProblemList p on p.ListID = h.FHHProblemListID "
                               "left join FHHProblemStatusList ps on ps.ListID = h.FHHProblemStatusListID "
                               "where h.OrgID = $1 and h.FamilyHealthHistoryID = $2"),
                {gOrgID, source["FamilyHealthHistoryID"].Value()});
            // The row was just read from the same table, so finding none here is an error and not
            // an empty case.
            if (texts.eof()) raiseError(err::BofOrEof);
            const QVariant relativeID = texts["FHHRelativeListID"].Value();
            // A row without its relative cannot be matched with the target's.
            if (relativeID.isNull()) raiseError(err::InvalidProcedureCall);
            // Decides the kind of row: a null problem number means a status row, any other value a
            // problem row.
            const bool statusRow = texts["FHHProblemListID"].Value().isNull();
            const QString relative = NullToString(texts["FHHRelative"].Value());
            const QString status = NullToString(texts["FHHStatus"].Value());
            const QString problem = NullToString(texts["FHHProblem"].Value());
            const QString problemStatus = NullToString(texts["FHHProblemStatus"].Value());
            const QVariant onset = texts["ProblemOnset"].Value();
            const QVariant resolved = texts["ProblemResolved"].Value();

            // A status row matches the relative's first row with any status, so a differing status
            // still counts as found and appears among the differences. A problem row needs the
            // same relative and the same problem. With several matches, the one with the lowest
            // FamilyHealthHistoryID is compared.
            Recordset& target =
                statusRow ? ctx.Open(ctx.rsTargetWork,
                                     QStringLiteral("select * from FamilyHealthHistory where OrgID = $1 and "
                                                    "PatientID = $2 and FHHRelativeListID = $3 and FHHStatusListID is "
                                                    "not null order by FamilyHealthHistoryID limit 1"),
                                     {gOrgID, ctx.TargetPatientID, relativeID})
                          : ctx.Open(ctx.rsTargetWork,
                                     QStringLiteral("select * from FamilyHealthHistory where OrgID = $1 and "
                                                    "PatientID = $2 and FHHRelativeListID = $3 and FHHProblemListID = "
                                                    "$4 order by FamilyHealthHistoryID limit 1"),
                                     {gOrgID, ctx.TargetPatientID, relativeID, source["FHHProblemListID"].Value()});
            if (target.eof()) {
                QString line;
                if (statusRow) {
                    line = QStringLiteral("A history status not was found for the relative of ") + relative +
                           QStringLiteral(" on the target record.  ") + QStringLiteral("The history status of ") +
                           status + QStringLiteral(" from the source record ") + ctx.MergeWording +
                           QStringLiteral(" moved to target.");
                } else {
                    // Built piece by piece so that empty parts leave no label behind. Asthma with
                    // status Active, onset 5 March 2020 and no resolved date begins: The health
                    // history of Asthma with a status being Active - Onset: 03/05/2020 was not
                    // found for the relative of.
                    line = QStringLiteral("The health history of ") + problem;
                    if (!problemStatus.isEmpty()) line += QStringLiteral(" with a status being ") + problemStatus;
                    if (!onset.isNull()) line += QStringLiteral(" - Onset: ") + dateText(onset);
                    if (!resolved.isNull()) line += QStringLiteral(" - Resolved: ") + dateText(resolved);
                    line += QStringLiteral(" was not found for the relative of ") + relative +
                            QStringLiteral(" on the target record. ") + QStringLiteral(" Family Health History ") +
                            ctx.MergeWording + QStringLiteral(" moved to target.");
                }
                ctx.WriteReportLine(heading, line);
                MoveSourceRow(ctx, source, table);
                continue;
            }
            // Compares the history rows themselves, not the joined texts, so the list numbers are
            // what is set side by side.
            const QString differences = ColumnDifferenceList(source, target, skip);
            // Addition binds tighter than the conditional, so each branch is a whole sentence
            // start and the shared ending is added when the line is written.
            const QString found = statusRow
                                      ? QStringLiteral("A history status was found for the relative of ") + relative
                                      : QStringLiteral("The health history of ") + problem +
                                            QStringLiteral(" was found for the relative of ") + relative;
            // Both verdicts end with the source being ignored; the difference list is the only
            // record in this line of what the target did not take over.
            const QString verdict = differences.isEmpty()
                                        ? same + ctx.MergeWording + QStringLiteral(" ignored in merge.")
                                        : different + differences + QStringLiteral(". Source record ") +
                                              ctx.MergeWording + QStringLiteral(" ignored in merge.");
            ctx.WriteReportLine(heading, found + QStringLiteral(" on the target record.  ") + verdict);
            // Runs for equal and differing rows alike, after the line has been written.
            DropSourceRow(ctx, source, table);
        }
        CloseRecordset(ctx.rsWork);
        CloseRecordset(ctx.rsTargetWork);
        // This step also reads through rsLookup, so it closes three recordsets where the other
        // steps of this file close two.
        CloseRecordset(ctx.rsLookup);
    });
}

// Has to run before a merge can find these steps by name. The names are given as text, so renaming
// a function does not change the name it is registered under.
void RegisterHistoryAndNursingMergeSteps() {
    // Registered steps take the context and a text, while these functions take the context alone.
    // The wrapper drops the text and captures the function pointer by value, since the returned
    // lambda outlives this call.
    const auto plain = [](void (*step)(MergeContext&)) {
        return [step](MergeContext& ctx, const QString&) { step(ctx); };
    };
    RegisterMergeStep(QStringLiteral("ProcessMergeBallardScores"), plain(ProcessMergeBallardScores));
    RegisterMergeStep(QStringLiteral("ProcessMergeDataVerifications"), plain(ProcessMergeDataVerifications));
    RegisterMergeStep(QStringLiteral("ProcessMergeFamilyHealthHistory"), plain(ProcessMergeFamilyHealthHistory));
    RegisterMergeStep(QStringLiteral("ProcessMergeNrsIntakes"), plain(ProcessMergeNrsIntakes));
}

} // namespace tavrel
