/*
 * Takes the source infant's procedures one at a time and either moves each to the target or drops
 * it, depending on whether an equal row and dependent records exist. A source row is compared with
 * the target by a query built from its own values, and the report line is written before the row
 * is moved or dropped. The recordsets are members of the context and are reopened for each source
 * row, so a result must be used before the next query on the same member. The registration
 * function at the end makes this step and two others known to the run control.
 */
#include "merge/modMergeProcedures.h"

#include "core/Globals.h"
#include "core/StayLookups.h"
#include "core/modStringFunctions.h"
#include "data/RecordsetCriteria.h"
#include "data/RuntimeError.h"
#include "data/modDBFunctions.h"
#include "merge/MergeContext.h"
#include "merge/MergeStepPattern.h"
#include "merge/modMergeAudit.h"
#include "merge/modMergeNotes.h"
#include "merge/modMergeProblems.h"
#include "merge/modMergeRun.h"

namespace tavrel {

namespace {

const QString kTable = QStringLiteral("InfantProcedures");
const QString kComments = QStringLiteral("ProcedureComments");
const QString kHeading = QStringLiteral("PROCEDURES:");

// The columns besides the code that make two procedures the same, in the order
// their conditions are joined.
const QStringList& equalityColumns() {
    // These names are spliced into the SQL text while the values are bound, so only fixed column
    // names belong here. A new column that is a flag rather than a text, number or date needs its
    // own branch in openEqualTargets, as ContinueAfterDischarge has.
    static const QStringList columns{
        QStringLiteral("LocationID"),       QStringLiteral("DepartmentID"),       QStringLiteral("RoomNumber"),
        QStringLiteral("DateStarted"),      QStringLiteral("TimeStarted"),        QStringLiteral("DateEnded"),
        QStringLiteral("TimeEnded"),        QStringLiteral("ContinueAfterDischarge"), QStringLiteral("ProcedureType"),
        QStringLiteral("PerformedByStaffID"), QStringLiteral("ReasonforDiagnosisCodeID")};
    return columns;
}

// The target's procedures equal to the source row: same code, and per column
// the source's value, or "empty" (Null, or the empty text in a text column)
// when the source's is empty. The flag only tells 0 from anything else.
Recordset& openEqualTargets(MergeContext& ctx, Recordset& source) {
    QString sql = QStringLiteral("select * from InfantProcedures where OrgID = $1 and PatientID = $2 "
                                 "and ProcedureCodeID = $3");
    // A Null code matches the empty text only, as the code's text would.
    QVariantList values{gOrgID, ctx.TargetPatientID, NullToString(source["ProcedureCodeID"].Value())};
    // Placeholders $1 to $3 are taken by the fixed conditions, so the first column that binds a
    // value gets $4. Columns compared by "is null" and the flag bind nothing and use up no number:
    // with an empty LocationID and a filled DepartmentID, DepartmentID gets $4.
    for (const QString& column : equalityColumns()) {
        Field field = source[column];
        const QVariant value = field.Value();
        if (column == QLatin1String("ContinueAfterDischarge")) {
            const bool zero = !value.isNull() && value.toDouble() == 0;
            sql += zero ? QStringLiteral(" and ContinueAfterDischarge = 0")
                        : QStringLiteral(" and ContinueAfterDischarge <> 0");
            continue;
        }
        // The column type decides the form of the test for empty, because PostgreSQL rejects a
        // comparison of a date or number column with the empty text.
        const bool text = isTextType(field.Type());
        if (value.isNull() || (text && value.toString().isEmpty())) {
            sql += text ? QStringLiteral(" and (%1 is null or %1 = '')").arg(column)
                        : QStringLiteral(" and %1 is null").arg(column);
            continue;
        }
        // The value must be appended before the condition is built, since the new list size is the
        // placeholder's number.
        values << value;
        sql += QStringLiteral(" and %1 = $%2").arg(column).arg(values.size());
    }
    return ctx.Open(ctx.rsTargetWork, sql + KeyOrder(QStringLiteral("InfantProcedures")), values);
}

// The target stay of the procedure's start; a start outside every target stay gives 0.
double targetStayOfStart(MergeContext& ctx, Recordset& procedure) {
    // The time is converted without a test of its own; ProcessMergeProcedures calls message first,
    // which has already raised an error for a procedure without a start time.
    const QVariant started = procedure["DateStarted"].Value();
    if (started.isNull()) raiseError(err::InvalidUseOfNull);
    return GetAdmitIDForDateTime(ctx.TargetPatientID, started.toDateTime(), procedure["TimeStarted"].toDateTime(),
                                 QString());
}

// Reopens rsDetail1 on every call, both for the test for comments and for the loop that moves
// them, so a result from an earlier call is gone after the next one.
Recordset& openComments(MergeContext& ctx, const QVariant& procedureID) {
    return ctx.Open(ctx.rsDetail1,
                    QStringLiteral("select * from ProcedureComments where OrgID = $1 and PatientID = $2 "
                                   "and InfantProcedureID = $3"),
                    {gOrgID, ctx.SourcePatientID, procedureID});
}

// Moves the procedure and its comments; the comments take the stay of the procedure's start.
void moveWithComments(MergeContext& ctx, Recordset& procedure) {
    // The stay is worked out once, before anything is moved, so the procedure and its comments get
    // the same one and a missing start date stops the merge with both still in place.
    const double admitID = targetStayOfStart(ctx, procedure);
    for (Recordset& comments = openComments(ctx, procedure["InfantProcedureID"].Value()); !comments.eof();
         comments.MoveNext())
        MoveSourceRow(ctx, comments, kComments, admitID);
    MoveSourceRow(ctx, procedure, kTable, admitID);
}

// The three text pieces surround the merge wording: first ends the sentence about the match,
// second names what is affected, third says what happened to it. No blanks are added between them,
// so the callers' texts must carry their own.
QString message(const MergeContext& ctx, Recordset& procedure, const QString& first, const QString& second,
                const QString& third) {
    const QVariant time = procedure["TimeStarted"].Value();
    // The line names the start moment: a procedure without a start time cannot be reported.
    if (time.isNull()) raiseError(err::InvalidUseOfNull);
    return QStringLiteral("Source record found for ") + QStringLiteral(" procedure code ") +
           NullToString(procedure["ProcedureCodeID"].Value()) + QStringLiteral(" performed by ") +
           NullToString(procedure["PerformedByStaffID"].Value()) + QStringLiteral(" at ") +
           MergeMomentText(procedure["DateStarted"].Value(), time) + first + second + ctx.MergeWording + third;
}

} // namespace

void ProcessMergeProcedures(MergeContext& ctx) {
    ctx.BeginStep(QStringLiteral("Processing procedures..."));
    // InfantProcedureID breaks ties, so procedures that start at the same moment are still handled
    // and reported in a fixed order.
    Recordset& source =
        ctx.Open(ctx.rsWork,
                 QStringLiteral("select * from InfantProcedures where OrgID = $1 and PatientID = $2 "
                                "order by dbo.CombineDateTime(DateStarted, TimeStarted) nulls first, InfantProcedureID"),
                 {gOrgID, ctx.SourcePatientID});
    for (; !source.eof(); source.MoveNext()) {
        // Any equal row is enough; the matching target row itself is not read or changed.
        if (openEqualTargets(ctx, source).eof()) {
            ctx.WriteReportLine(kHeading,
                                message(ctx, source, QStringLiteral(" that does not match any found for target.  "),
                                        QStringLiteral(" The source procedure record and related procedure comments "),
                                        QStringLiteral(" moved to target. ")));
            moveWithComments(ctx, source);
            continue;
        }
        const QVariant procedureID = source["InfantProcedureID"].Value();
        // Comments and notes are looked up under the source patient, since the procedure has not
        // been moved yet. Only their existence counts here; moveWithComments queries the comments
        // again.
        const bool hasComments = !openComments(ctx, procedureID).eof();
        const bool hasNotes = !ctx.Open(ctx.rsDetail2,
                                        QStringLiteral("select * from PatientNotes where OrgID = $1 and PatientID = $2 "
                                                       "and InfantProcedureID = $3"),
                                        {gOrgID, ctx.SourcePatientID, procedureID})
                                   .eof();
        // Notes decide that the procedure is kept, but moveWithComments moves only the comments;
        // patient notes have a merge step of their own.
        if (hasComments || hasNotes) {
            ctx.WriteReportLine(
                kHeading,
                message(ctx, source,
                        QStringLiteral(" has the same data as one found for target and is referenced in procedure "
                                       "comments or a procedure note.  "),
                        QStringLiteral(" The source procedure record and related procedure comments and notes "),
                        QStringLiteral(" moved to target. ")));
            moveWithComments(ctx, source);
            continue;
        }
        // Only this branch adds to the list. A procedure that equals a target row but was moved
        // for its comments or notes does not appear in it.
        ctx.UnmergedProcedureIDs =
            JoinWithSeparator(ctx.UnmergedProcedureIDs, NullToString(procedureID), QStringLiteral(","));
        ctx.WriteReportLine(kHeading,
                            message(ctx, source,
                                    QStringLiteral(" has the same data as one found for target and is not referenced "
                                                   "in procedure comments or a procedure note.  "),
                                    QStringLiteral(" The source procedure record "), QStringLiteral(" ignored in merge. ")));
        DropSourceRow(ctx, source, kTable);
    }
    // These recordsets outlive the function because the context owns them, and other steps, such
    // as the reminders step, use rsWork and rsTargetWork too.
    CloseRecordset(ctx.rsWork);
    CloseRecordset(ctx.rsTargetWork);
    CloseRecordset(ctx.rsDetail1);
    CloseRecordset(ctx.rsDetail2);
}

// The names are the keys under which the run control gets the steps. None of the three uses the
// text argument; the notes step takes its mode from the context when it runs, not when it is
// registered.
void RegisterNotesProblemsProceduresMergeSteps() {
    RegisterMergeStep(QStringLiteral("ProcessMergeProcedures"),
                      [](MergeContext& ctx, const QString&) { ProcessMergeProcedures(ctx); });
    RegisterMergeStep(QStringLiteral("ProcessMergeProblems"),
                      [](MergeContext& ctx, const QString&) { ProcessMergeProblems(ctx); });
    RegisterMergeStep(QStringLiteral("ProcessMergeNotes"),
                      [](MergeContext& ctx, const QString&) { ProcessMergeNotes(ctx, ctx.modeText()); });
}

} // namespace tavrel
