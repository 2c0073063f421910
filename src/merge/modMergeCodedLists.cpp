/*
 * Merges the coded lists of a source infant into a target infant: races, admit resuscitations,
 * classifications and the pregnancy's code lists. Each step opens the source rows in rsWork, looks
 * for the same code on the target row by row, writes report lines and then moves, deletes or
 * leaves the source row. The steps share the recordsets held by the context, so a loop keeps its
 * rows in rsWork while its lookups run on rsTargetWork and rsLookup. Races and classifications can
 * reach the target, resuscitations are only deleted, and the pregnancy lists are compared without
 * a change. Where a row is deleted, its audit entry is written first.
 */
#include "merge/modMergeCodedLists.h"

#include "core/Globals.h"
#include "data/DE1.h"
#include "data/RuntimeError.h"
#include "data/modDBFunctions.h"

#include <optional>
#include "merge/MergeContext.h"
#include "merge/MergeStepPattern.h"
#include "merge/modMergeAudit.h"

namespace tavrel {

namespace {

// One maternal list: its selection table, code column, code table and texts.
struct MaternalList {
    const char* status;
    const char* heading;
    // The table name also tells the screens from the other lists in MergeMaternalCodeLists, so
    // changing that text there or here alone would end the result comparison.
    const char* table;
    // Column of the selection table that holds the code; it is also the column the target is
    // searched by.
    const char* codeColumn;
    const char* codeTable;
    // Key of the code table, kept apart from codeColumn because the two can differ: medications
    // join MaternalMedicationID to MaternalMedicationsID.
    const char* codeKey;
    // Follows the description directly in the report line, hence the leading space.
    const char* sentence;
    // Stands directly before the merge wording, so it must end with a space.
    const char* noun;
};

// The lists are processed in this order, which is also the order of their report lines.
constexpr MaternalList kMaternalLists[] = {
    {"Processing pregnancy complications...", "PREG COMPLICATIONS:", "InfMaternalComps", "MaternalComplicationsID",
     "MaternalComplications", "MaternalComplicationsID",
     " was found as a maternal complication in source but not in target. ", "  This complication "},
    {"Processing pregnancy medications...", "PREG MEDICATIONS:", "InfMaternalMeds", "MaternalMedicationID",
     "MaternalMedications", "MaternalMedicationsID",
     " was found as a maternal medication in source but not in target. ", "  This medication "},
    {"Processing pregnancy risks...", "PREG RISKS:", "InfMaternalRisks", "MaternalRiskFactorsID",
     "MaternalRiskFactors", "MaternalRiskFactorsID", " was found as a maternal Risk in source but not in target. ",
     "  This Risk "},
    {"Processing pregnancy screens...", "PREG SCREENS:", "InfMaternalScreens", "MaternalScreensID", "MaternalScreens",
     "MaternalScreensID", " was found as a maternal screen in source but not in target. ", "  This screen "},
};

// QStringLiteral takes only literals, so the texts held in the table above are converted here at
// run time.
QString q(const char* text) {
    return QString::fromLatin1(text);
}

// The text of a code in its code table, or no value when the table lacks it.
std::optional<QString> codeText(MergeContext& ctx, const QString& sql, const QString& code) {
    // Uses rsLookup, which leaves the caller's loop in rsWork and its target check in rsTargetWork
    // alone.
    Recordset& rs = ctx.Open(ctx.rsLookup, sql, {code});
    if (rs.eof()) return std::nullopt;
    // A row whose text is null still gives a value, so callers see no value only when the row
    // itself is missing.
    return NullToString(rs.field(0).Value());
}

// The Description of a screen result; a code the result table lacks cannot be told.
QString screenResultText(Recordset& results, const QString& resultID) {
    // The same open recordset serves one lookup after another, so each starts again from the first
    // row and not from where the last Find stopped.
    results.MoveFirst();
    // The code becomes part of a quoted criterion, so a quote within it is doubled: A'B is
    // searched as 'A''B'.
    results.Find(QStringLiteral("MatScreenResultsID = '") + QString(resultID).replace(u'\'', QStringLiteral("''")) +
                 u'\'');
    if (results.eof()) raiseError(err::BofOrEof);
    return NullToString(results["Description"].Value());
}

} // namespace

// Decides for the whole race list, not race by race: the source's races are carried over only when
// the target began with none. Whichever branch a row takes, it leaves the source infant.
void ProcessMergeInfantRaces(MergeContext& ctx) {
    ctx.BeginStep(QStringLiteral("Processing infant race data..."));
    const QString heading = QStringLiteral("INFANT RACE:");
    // Read once before the loop, because the moves below give the target races. With a target
    // without races and source codes 1 and 2, a check made inside the loop would move 1 and then
    // drop 2.
    const bool targetHadRaces =
        !ctx.Open(ctx.rsTargetWork, QStringLiteral("select * from InfantRaces where OrgID = $1 and PatientID = $2 limit 1"),
                  {gOrgID, ctx.TargetPatientID})
             .eof();
    Recordset& source = ctx.Open(ctx.rsWork, QStringLiteral("select * from InfantRaces where OrgID = $1 and PatientID = $2"),
                                 {gOrgID, ctx.SourcePatientID});
    for (; !source.eof(); source.MoveNext()) {
        const QString code = source["InfantRaceCodeID"].toString();
        const bool shared = !ctx.Open(ctx.rsTargetWork,
                                      QStringLiteral("select * from InfantRaces where OrgID = $1 and PatientID = $2 "
                                                     "and InfantRaceCodeID = $3"),
                                      {gOrgID, ctx.TargetPatientID, code})
                                 .eof();
        if (shared) {
            // The target has this race already; left behind, the row would belong to no infant.
            Audit_Delete(ctx, source, QStringLiteral("InfantRaces"), ctx.SourcePatientID);
            source.Delete();
            continue;
        }
        const auto raceName = codeText(ctx, QStringLiteral("select RaceName from Races where RaceID = $1"), code);
        // A code not found is told, and the row still goes as the others do: left, it would belong to no infant.
        if (!raceName)
            ctx.WriteReportLine(heading,
                                QStringLiteral("CRITICAL ERROR: There was a problem finding the code for infant race. ") +
                                    code);
        // A race without a name is reported by its code, so the line still tells which entry was
        // moved or dropped.
        const QString found = raceName.value_or(code) +
                              QStringLiteral(" was found as a race selection in source but not in target. ");
        if (!targetHadRaces) {
            ctx.WriteReportLine(heading, found + QStringLiteral("  This race entry ") + ctx.MergeWording +
                                             QStringLiteral(" used in merge."));
            MoveSourceRow(ctx, source, QStringLiteral("InfantRaces"));
        } else {
            ctx.WriteReportLine(heading, found + QStringLiteral("  However, race selections exist in target. ") +
                                             QStringLiteral("  This race entry ") + ctx.MergeWording +
                                             QStringLiteral(" ignored in merge."));
            // The audit takes the recordset at its current row, so it has to run before Delete.
            Audit_Delete(ctx, source, QStringLiteral("InfantRaces"), ctx.SourcePatientID);
            source.Delete();
        }
    }
    CloseRecordset(ctx.rsWork);
    CloseRecordset(ctx.rsTargetWork);
}

// No resuscitation reaches the target: a code the target lacks is told in the report, one it has
// goes without a line, and both are audited and deleted.
void ProcessMergeResuscitations(MergeContext& ctx) {
    ctx.BeginStep(QStringLiteral("Processing admit resuscitations..."));
    Recordset& source =
        ctx.Open(ctx.rsWork, QStringLiteral("select * from InfantAdmitResuscitations where OrgID = $1 and PatientID = $2"),
                 {gOrgID, ctx.SourcePatientID});
    for (; !source.eof(); source.MoveNext()) {
        const QString code = source["InfantAdmitResuscitationCodeID"].toString();
        const bool shared = !ctx.Open(ctx.rsTargetWork,
                                      QStringLiteral("select * from InfantAdmitResuscitations where OrgID = $1 and "
                                                     "PatientID = $2 and InfantAdmitResuscitationCodeID = $3"),
                                      {gOrgID, ctx.TargetPatientID, code})
                                 .eof();
        if (!shared) {
            // The name is looked up only for a code that will be reported; a shared one needs no
            // text.
            const auto description = codeText(
                ctx, QStringLiteral("select Description from ResuscitationProcedures where ResuscitationProcID = $1"),
                code);
            // A code not found is told; the row still goes with its infant, as every other.
            if (!description)
                ctx.WriteReportLine(
                    QStringLiteral("ADMIT RESUSC:"),
                    QStringLiteral("CRITICAL ERROR: There was a problem finding the code for admit resuscitation ") + code);
            else ctx.WriteReportLine(QStringLiteral("ADMIT RESUSC:"),
                                *description +
                                    QStringLiteral(" was found as an admit resuscitation in source but not in target. ") +
                                    QStringLiteral("  This resuscitation ") + ctx.MergeWording +
                                    QStringLiteral(" ignored in the merge."));
        }
        // Reached by every row, shared or not, so the source infant has none of the rows read here
        // left when the loop ends.
        Audit_Delete(ctx, source, QStringLiteral("InfantAdmitResuscitations"), ctx.SourcePatientID);
        source.Delete();
    }
    CloseRecordset(ctx.rsWork);
    CloseRecordset(ctx.rsTargetWork);
}

// Works by deleting the source's row and inserting a new one for the target, unlike the races,
// which go through MoveSourceRow. The report line is written after the insert, since only its
// outcome tells whether the classification moved.
void ProcessMergeClassifications(MergeContext& ctx) {
    ctx.BeginStep(QStringLiteral("Processing classifications..."));
    const QString table = QStringLiteral("CodeClassifications");
    const QString heading = QStringLiteral("CLASSIFICATIONS:");
    // CodeValue is compared as text here, so both infant numbers are turned into text once and
    // bound in that form.
    const QString source = QString::number(ctx.SourcePatientID);
    const QString target = QString::number(ctx.TargetPatientID);
    Recordset& rows = ctx.Open(ctx.rsWork,
                               QStringLiteral("select * from CodeClassifications where CodeType = 'Infants' and "
                                              "CodeValue = $1 order by CodeClassifierID"),
                               {source});
    for (; !rows.eof(); rows.MoveNext()) {
        // Kept as a value of its own, since it is still needed for the insert, the report and the
        // read-back after the source row has been deleted.
        const QVariant classifier = rows["CodeClassifierID"].Value();
        const QString description =
            NullToString(DE1().CNN1.exec(QStringLiteral("select Description from CodeClassifiers where "
                                                        "CodeClassifierID = $1"),
                                         {classifier})
                             .value(0, 0))
                .trimmed();
        // A description that is missing, null or only blanks is empty after trimming, and the
        // classifier's number is shown in its place.
        const QString found = QStringLiteral("Source record found for classification ") +
                              (description.isEmpty() ? NullToString(classifier) : description);
        const bool onTarget =
            !ctx.Open(ctx.rsLookup,
                      QStringLiteral("select 1 from CodeClassifications where CodeClassifierID = $1 and "
                                     "CodeType = 'Infants' and CodeValue = $2"),
                      {classifier, target})
                 .eof();
        // Must come before the delete below, while the row can still be read for the audit.
        Audit_Delete(ctx, rows, table, ctx.SourcePatientID);
        // The value is part of the row's key: the target's row is a new one.
        DE1().CNN1.exec(QStringLiteral("delete from CodeClassifications where CodeClassifierID = $1 and "
                                       "CodeType = 'Infants' and CodeValue = $2"),
                        {classifier, source});
        // A classification another workstation gave the target meanwhile is
        // found on the target, as one it had before.
        const bool moved =
            !onTarget &&
            DE1().CNN1.exec(QStringLiteral("insert into CodeClassifications (CodeClassifierID, CodeType, CodeValue, "
                                           "UpdatedBy, UpdatedOn) values ($1, 'Infants', $2, $3, dbo.CVTGetDate()) "
                                           "on conflict do nothing returning 1"),
                            {classifier, target, gUserID})
                    .rows() > 0;
        // False in two cases: the target was found to have the row, so no insert was tried, or the
        // insert met a conflict and returned no row. The source's row is already gone in both, so
        // only the line is left to write.
        if (!moved) {
            ctx.WriteReportLine(heading, found + QStringLiteral(" and FOUND on target.  Source record ") +
                                             ctx.MergeWording + QStringLiteral(" ignored."));
            continue;
        }
        ctx.WriteReportLine(heading, found + QStringLiteral(" and NOT FOUND on target.  Source record ") +
                                         ctx.MergeWording + QStringLiteral(" moved to target."));
        // The new row is read back because the audit takes a recordset, and its UpdatedOn was set
        // by the database and is not known here.
        Recordset& stored = ctx.Open(ctx.rsTargetWork,
                                     QStringLiteral("select * from CodeClassifications where CodeClassifierID = $1 "
                                                    "and CodeType = 'Infants' and CodeValue = $2"),
                                     {classifier, target});
        Audit_Target(ctx, stored, table, ctx.TargetPatientID, QStringLiteral("insmrg"));
    }
    CloseRecordset(ctx.rsWork);
    CloseRecordset(ctx.rsLookup);
    CloseRecordset(ctx.rsTargetWork);
}

// Compares the lists of two pregnancies, not of two infants, and only reports. A code missing from
// the target gives one line; for screens found on both sides the results are compared as well.
void MergeMaternalCodeLists(MergeContext& ctx, double targetPregnancyID) {
    for (const MaternalList& list : kMaternalLists) {
        ctx.BeginStep(q(list.status));
        // Screens are the one list whose rows are read for a ResultID; the flag guards each use of
        // it and of the result table.
        const bool screens = QLatin1String(list.table) == QLatin1String("InfMaternalScreens");
        if (screens) {
            // The result table is opened once for the whole list, as each differing screen needs
            // two lookups in it.
            DE1().Execute(QStringLiteral("MaternalScreenResults"), QStringLiteral("SELECT * From MaternalScreenResults"), {});
        }
        // Table and column names come from the fixed list above, never from data.
        Recordset& source = ctx.Open(
            ctx.rsWork,
            QStringLiteral("select s.*, c.Description from %1 s left join %2 c on c.%3 = s.%4 "
                           "where s.OrgID = $1 and s.PregnancyID = $2")
                .arg(q(list.table), q(list.codeTable), q(list.codeKey), q(list.codeColumn)),
            {gOrgID, ctx.SourcePregnancyID});
        for (; !source.eof(); source.MoveNext()) {
            const QString code = source[q(list.codeColumn)].toString();
            Recordset& target = ctx.Open(
                ctx.rsTargetWork,
                QStringLiteral("select * from %1 where OrgID = $1 and PregnancyID = $2 and %3 = $3")
                    .arg(q(list.table), q(list.codeColumn)),
                {gOrgID, targetPregnancyID, code});
            // The left join keeps a selection whose code the code table lacks; its description is
            // then null and shows as empty text.
            const QString description = NullToString(source["Description"].Value());
            if (target.eof()) {
                ctx.WriteReportLine(q(list.heading), description + q(list.sentence) + q(list.noun) + ctx.MergeWording +
                                                         QStringLiteral(" ignored in the merge."));
                continue;
            }
            // For the other lists, having the code on both sides is agreement enough.
            if (!screens) continue;
            const QString sourceResult = NullToString(source["ResultID"].Value());
            const QString targetResult = NullToString(target["ResultID"].Value());
            // Only two known, unequal results are a difference: 2 against 3 gives a line, while 2
            // against an empty result, or 2 against 2, gives none.
            if (sourceResult.isEmpty() || targetResult.isEmpty() || sourceResult == targetResult) continue;
            Recordset& results = DE1().rs(QStringLiteral("MaternalScreenResults"));
            // Either lookup raises an error for a result the table lacks, which leaves this
            // function before any line for the screen is written.
            const QString sourceText = screenResultText(results, sourceResult);
            const QString targetText = screenResultText(results, targetResult);
            ctx.WriteReportLine(q(list.heading), QStringLiteral("The ") + description +
                                                     QStringLiteral(" maternal screen had a result of ") + sourceText +
                                                     QStringLiteral(" in source ") + QStringLiteral(" but a result of ") +
                                                     targetText + QStringLiteral(" in target.   The result in source ") +
                                                     ctx.MergeWording + QStringLiteral(" ignored in the merge."));
        }
        if (screens) DE1().rs(QStringLiteral("MaternalScreenResults")).Close();
    }
    CloseRecordset(ctx.rsWork);
    CloseRecordset(ctx.rsTargetWork);
}

} // namespace tavrel
