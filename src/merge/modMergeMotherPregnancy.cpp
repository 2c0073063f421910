/*
 * Merges the source's maternal records into the target's, table by table, and then deletes the
 * source's pregnancy and mother if nobody else refers to them. It stops early when both infants
 * share the same mother and pregnancy, or when either infant lacks one of the two. The order
 * matters: the merges read source rows that the clean-up may delete, so the clean-up comes after
 * the last of them. Within the clean-up the pregnancy is settled before the mother, whose use is
 * judged by the pregnancies that remain.
 */
#include "merge/modMergeMotherPregnancy.h"

#include "core/Globals.h"
#include "data/DE1.h"
#include "data/RuntimeError.h"
#include "merge/MergeContext.h"
#include "merge/MergeStepPattern.h"
#include "merge/modColumnRule.h"
#include "merge/modMergeAudit.h"
#include "merge/modMergeCodedLists.h"

namespace tavrel {

namespace {

// Each rule starts from the standard skip list; callers then set the options that concern their
// table alone.
ColumnRule maternalRule(const char* table, const char* heading) {
    ColumnRule rule;
    rule.tableName = QString::fromLatin1(table);
    rule.heading = QString::fromLatin1(heading);
    rule.skip = StandardMergeSkipList();
    return rule;
}

// Merges the first source row of the table with the first target row, both found by their key value.
void mergeSingleRow(MergeContext& ctx, const ColumnRule& rule, const QString& keyColumn, const QVariant& sourceKey,
                    const QVariant& targetKey) {
    // Table and key names come from this file's fixed calls, never from data.
    const QString sql = QStringLiteral("select * from %1 where OrgID = $1 and %2 = $2").arg(rule.tableName, keyColumn);
    // One statement serves both sides and differs only in the bound key. The table and column
    // names were filled in as text because SQL cannot bind names as values.
    Recordset& source = ctx.Open(ctx.rsWork, sql, {gOrgID, sourceKey});
    Recordset& target = ctx.Open(ctx.rsTargetWork, sql, {gOrgID, targetKey});
    // A row is required on both sides, so a missing one is an error and not a case for moving.
    // Comments, where a row may be missing, go through mergeComments instead.
    if (source.eof() || target.eof()) raiseError(err::BofOrEof);
    ApplyColumnRule(ctx, source, target, rule);
}

// Without a source row there is nothing to do; with a source row alone, that row itself is handed
// to the target's pregnancy; with both, the columns are merged by rule.
void mergeComments(MergeContext& ctx, const QVariant& targetPregnancy, const QVariant& targetMother) {
    ctx.BeginStep(QStringLiteral("Processing pregnancy comments..."));
    const QString sql = QStringLiteral("select * from PregnancyComments where OrgID = $1 and PregnancyID = $2");
    Recordset& source = ctx.Open(ctx.rsWork, sql, {gOrgID, ctx.SourcePregnancyID});
    if (source.eof()) return;
    Recordset& target = ctx.Open(ctx.rsTargetWork, sql, {gOrgID, targetPregnancy});
    if (target.eof()) {
        ctx.WriteReportLine(QStringLiteral("PREGNANCY COMMENTS:"),
                            QStringLiteral("Source record found but no target record found.  Source record ") +
                                ctx.MergeWording + QStringLiteral(" moved to target."));
        // Must run before the ids change, so that the delete audit shows the row as the source had
        // it. The matching insert audit is written after Update, when the row carries the target's
        // ids.
        Audit_Delete(ctx, source, QStringLiteral("PregnancyComments"), ctx.SourcePatientID);
        // The comments name the target's mother with its pregnancy: the source's may go.
        source["PregnancyID"] = targetPregnancy;
        source["MotherID"] = targetMother;
        source.Update();
        Audit_Target(ctx, source, QStringLiteral("PregnancyComments"), ctx.TargetPatientID, QStringLiteral("insmrg"));
        return;
    }
    ApplyColumnRule(ctx, source, target, maternalRule("PregnancyComments", "PREGNANCY COMMENTS:  "));
}

// Deletes every row of the table that belongs to the source pregnancy, each after its audit row.
void deleteSourcePregnancyRows(MergeContext& ctx, const char* table) {
    Recordset& rows = ctx.Open(ctx.rsDetail1,
                               QStringLiteral("select * from %1 where OrgID = $1 and PregnancyID = $2")
                                   .arg(QString::fromLatin1(table)),
                               {gOrgID, ctx.SourcePregnancyID});
    DropSourceRows(ctx, rows, QString::fromLatin1(table));
    CloseRecordset(ctx.rsDetail1);
}

// Works in two stages, and the mother is looked at only if the pregnancy could go. Nothing happens
// to either while another infant uses the pregnancy.
void removeUnusedSourceMaternalRows(MergeContext& ctx) {
    // The source infant is left out because its own row would otherwise count as a use. A twin of
    // the source, for example, still keeps the pregnancy and everything under it.
    const bool pregnancyInUse =
        !ctx.Open(ctx.rsLookup,
                  QStringLiteral("select PatientID from Infants where OrgID = $1 and PatientID <> $2 and PregnancyID = $3"),
                  {gOrgID, ctx.SourcePatientID, ctx.SourcePregnancyID})
             .eof();
    if (pregnancyInUse) return;
    // Pregnancies has to be emptied before the mother is checked below: that query makes no
    // exception for the source pregnancy, so a row still there would keep the mother in use.
    for (const char* table : {"Pregnancies", "PregnancyComments", "PregnancyDeliveryStatistics", "PregnancyMotherDemog",
                              "InfMaternalComps", "InfMaternalMeds", "InfMaternalRisks", "InfMaternalScreens", "Fetuses"})
        deleteSourcePregnancyRows(ctx, table);

    const bool motherInUse =
        !ctx.Open(ctx.rsLookup, QStringLiteral("select PregnancyID from Pregnancies where OrgID = $1 and MotherID = $2"),
                  {gOrgID, ctx.SourceMotherID})
             .eof();
    if (motherInUse) return;
    Recordset& mother = ctx.Open(ctx.rsDetail1, QStringLiteral("select * from Mothers where OrgID = $1 and MotherID = $2"),
                                 {gOrgID, ctx.SourceMotherID});
    // A mother row that is already gone is accepted silently.
    if (!mother.eof()) {
        Audit_Delete(ctx, mother, QStringLiteral("Mothers"), ctx.SourcePatientID);
        mother.Delete();
    }
    CloseRecordset(ctx.rsDetail1);
}

} // namespace

void ProcessMergeMotherPregnancy(MergeContext& ctx) {
    Recordset& infant = ctx.Open(ctx.rsLookup,
                                 QStringLiteral("select MotherID, PregnancyID from Infants where OrgID = $1 and PatientID = $2"),
                                 {gOrgID, ctx.TargetPatientID});
    // Both ids are copied out here because removeUnusedSourceMaternalRows later opens other
    // queries in rsLookup.
    const QVariant targetMother = infant["MotherID"].Value();
    const QVariant targetPregnancy = infant["PregnancyID"].Value();
    // Mother and pregnancy must both agree. Siblings of one mother from different pregnancies go
    // on to the merge, and the clean-up then keeps the mother as long as the target's pregnancy
    // names her.
    if (!targetMother.isNull() && !targetPregnancy.isNull() && targetMother.toDouble() == ctx.SourceMotherID &&
        targetPregnancy.toDouble() == ctx.SourcePregnancyID) {
        ctx.WriteReportLine(QStringLiteral("MATERNAL HISTORY:  "),
                            QStringLiteral("Source and target patients already share the same maternal information so "
                                           "no action on maternal data is necessary."));
        return;
    }
    // Maternal data is merged only between two infants that each have a
    // mother and a pregnancy; what is missing is named, the rest left as it is.
    const bool sourceHas = ctx.SourceMotherID != 0 && ctx.SourcePregnancyID != 0;
    // A missing id is null on the target side, since it comes straight from the row, while the
    // context's source ids use 0 for the same thing.
    const bool targetHas = !targetMother.isNull() && !targetPregnancy.isNull();
    if (!sourceHas || !targetHas) {
        // Called only when at least one of the two is missing, so the last branch can mean just
        // the pregnancy: missing(true, false) gives "pregnancy record".
        const auto missing = [](bool mother, bool pregnancy) {
            return !mother && !pregnancy ? QStringLiteral("mother and pregnancy records")
                   : !mother             ? QStringLiteral("mother record")
                                         : QStringLiteral("pregnancy record");
        };
        // If both infants lack something, both sentences go into one report line, the source's
        // first.
        QStringList lines;
        if (!sourceHas)
            lines << QStringLiteral("The source infant has no ") +
                         missing(ctx.SourceMotherID != 0, ctx.SourcePregnancyID != 0) + u'.';
        if (!targetHas)
            lines << QStringLiteral("The target infant has no ") +
                         missing(!targetMother.isNull(), !targetPregnancy.isNull()) + u'.';
        ctx.WriteReportLine(QStringLiteral("MATERNAL HISTORY:  "),
                            lines.join(QStringLiteral("  ")) + QStringLiteral("  No maternal data ") + ctx.MergeWording +
                                QStringLiteral(" merged."));
        CloseRecordset(ctx.rsLookup);
        return;
    }

    ctx.BeginStep(QStringLiteral("Processing infant mother data..."));
    // The masked SSN option is set for this table alone; skipInternal is shared with the pregnancy
    // rule below.
    ColumnRule mothers = maternalRule("Mothers", "MOTHER:  ");
    mothers.maskedSsnIsBlank = true;
    mothers.skipInternal = true;
    mergeSingleRow(ctx, mothers, QStringLiteral("MotherID"), ctx.SourceMotherID, targetMother);

    ctx.BeginStep(QStringLiteral("Processing pregnancy data..."));
    ColumnRule pregnancies = maternalRule("Pregnancies", "PREGNANCY:  ");
    pregnancies.skipInternal = true;
    mergeSingleRow(ctx, pregnancies, QStringLiteral("PregnancyID"), ctx.SourcePregnancyID, targetPregnancy);

    mergeComments(ctx, targetPregnancy, targetMother);

    ctx.BeginStep(QStringLiteral("Processing pregnancy delivery statistics data..."));
    mergeSingleRow(ctx, maternalRule("PregnancyDeliveryStatistics", "PREG DELIV STATS:  "), QStringLiteral("PregnancyID"),
                   ctx.SourcePregnancyID, targetPregnancy);

    ctx.BeginStep(QStringLiteral("Processing pregnancy mother demographics data..."));
    ColumnRule demog = maternalRule("PregnancyMotherDemog", "PREG DEMOG STATS:  ");
    // Gives the MotherPager column the name MotherCellPhone for the report; the column itself is
    // not renamed.
    demog.reportNames.insert(QStringLiteral("MotherPager"), QStringLiteral("MotherCellPhone"));
    mergeSingleRow(ctx, demog, QStringLiteral("PregnancyID"), ctx.SourcePregnancyID, targetPregnancy);

    // Must come before the clean-up, which may delete the source pregnancy's rows in the
    // InfMaternal tables.
    MergeMaternalCodeLists(ctx, targetPregnancy.toDouble());
    removeUnusedSourceMaternalRows(ctx);
    CloseRecordset(ctx.rsWork);
    CloseRecordset(ctx.rsTargetWork);
    CloseRecordset(ctx.rsLookup);
}

} // namespace tavrel
