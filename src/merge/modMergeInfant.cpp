/*
 * Folds one infant's identity and birth rows into another's and deletes the source's, while the
 * source's admit history is only listed in the report and deleted. The column-by-column work is
 * done by ApplyColumnRule, driven by the small rule builders here; the steps add what crosses
 * tables. ProcessMergeInfant leaves the source's mother, pregnancy and record number in
 * MergeContext, since the Infants row they come from is gone afterwards. The steps share the
 * context's rsWork and rsTargetWork, so a value needed after a reopen or delete is copied out
 * first.
 */
#include "merge/modMergeInfant.h"

#include "core/Globals.h"
#include "data/DE1.h"
#include "data/RuntimeError.h"
#include "data/modDBFunctions.h"
#include "merge/MergeContext.h"
#include "merge/MergeStepPattern.h"
#include "merge/modColumnRule.h"
#include "merge/modMergeAudit.h"

namespace tavrel {

namespace {

const QString kInfantBasic = QStringLiteral("INFANT BASIC:  ");
const QString kAdmitHistory = QStringLiteral("ADMIT HISTORY:  ");

const QString kMaternalHistory = QStringLiteral("MATERNAL HISTORY:  ");

// A maternal link's key; 0 for none (an infant made by an admission message
// has no mother, pregnancy or fetus).
double linkOf(Recordset& rs, const char* column) {
    const QVariant value = rs[column].Value();
    // Null and a stored 0 come out the same, so callers need only one test against 0.
    return value.isNull() ? 0 : value.toDouble();
}

// A target without a mother and a pregnancy takes the source's, with its
// fetus where it has none: the birth record the source brings is kept, not
// merged away with the source. True when the target took the source's fetus.
bool takeSourceMaternalLinks(MergeContext& ctx, Recordset& source, Recordset& target) {
    // One link on the target is enough to refuse, so the target's mother is not paired with the
    // source's pregnancy or the reverse. The source must likewise have both links, or nothing is
    // taken.
    if (linkOf(target, "MotherID") != 0 || linkOf(target, "PregnancyID") != 0) return false;
    if (ctx.SourceMotherID == 0 || ctx.SourcePregnancyID == 0) return false;
    target["MotherID"] = source["MotherID"].Value();
    target["PregnancyID"] = source["PregnancyID"].Value();
    // The fetus is decided on its own. A target without links facing a source with mother 3,
    // pregnancy 5 and fetus 9 becomes 3, 5, 9 and the result is true; if it already had fetus 7 it
    // becomes 3, 5, 7 and the result is false, which leaves two fetus records for
    // ProcessMergeInfant to fold.
    const bool fetus = linkOf(target, "FetusID") == 0 && linkOf(source, "FetusID") != 0;
    if (fetus) target["FetusID"] = source["FetusID"].Value();
    Audit_Target(ctx, target, QStringLiteral("Infants"), ctx.TargetPatientID, QStringLiteral("chgmrg"));
    target.Update();
    ctx.WriteReportLine(kMaternalHistory,
                        QStringLiteral("The target infant has no mother and pregnancy records.  The source's mother, "
                                       "pregnancy") +
                            (fetus ? QStringLiteral(" and fetus ") : QStringLiteral(" ")) + ctx.MergeWording +
                            QStringLiteral(" kept for the target."));
    return fetus;
}

ColumnRule infantsRule() {
    ColumnRule rule;
    rule.tableName = QStringLiteral("Infants");
    rule.heading = kInfantBasic;
    rule.skip = StandardMergeSkipList();
    // The source's number survives elsewhere: ProcessMergeInfant writes it to ReservedIDs and to
    // ctx.SourceRecordNumber.
    rule.keepTarget = QStringLiteral("MedicalRecordNumber");
    rule.maskedSsnIsBlank = true;
    return rule;
}

ColumnRule fetusesRule() {
    ColumnRule rule;
    rule.tableName = QStringLiteral("Fetuses");
    rule.heading = kInfantBasic;
    rule.skip = StandardMergeSkipList() << QStringLiteral("FetusIDWithinMother");
    return rule;
}

// This is the one rule here with a stop column, so its caller has to check the outcome before it
// deletes the source row.
ColumnRule liveBirthsRule() {
    ColumnRule rule;
    rule.tableName = QStringLiteral("InfantLiveBirths");
    rule.heading = QStringLiteral("INFANT BIRTH:  ");
    rule.skip = StandardMergeSkipList();
    rule.keepTarget = QStringLiteral("BandNumber");
    rule.stopColumn = QStringLiteral("BirthWeight");
    return rule;
}

} // namespace

void ProcessMergeInfant(MergeContext& ctx) {
    ctx.BeginStep(QStringLiteral("Processing infant basic data..."));
    const QString infantSql = QStringLiteral("select * from Infants where OrgID = $1 and PatientID = $2");
    Recordset& source = ctx.Open(ctx.rsWork, infantSql, {gOrgID, ctx.SourcePatientID});
    // Set before takeSourceMaternalLinks runs, which tests these two context fields and not the
    // source row.
    ctx.SourcePregnancyID = linkOf(source, "PregnancyID");
    ctx.SourceMotherID = linkOf(source, "MotherID");
    const QVariant sourceFetus = source["FetusID"].Value();
    Recordset& target = ctx.Open(ctx.rsTargetWork, infantSql, {gOrgID, ctx.TargetPatientID});
    // Read before the target may take the source's fetus. It then stays Null in that case, and the
    // fold at the end is not run with one fetus record as both source and target.
    const QVariant targetFetus = target["FetusID"].Value();

    ApplyColumnRule(ctx, source, target, infantsRule());
    const bool fetusTaken = takeSourceMaternalLinks(ctx, source, target);

    Recordset& billing = ctx.Open(
        ctx.rsDetail1,
        QStringLiteral("select * from InfantDataForStandAloneBilling where OrgID = $1 and PatientID = $2"),
        {gOrgID, ctx.SourcePatientID});
    // The billing row is optional, and it is deleted rather than moved. Its audit comes first
    // because it is handed the row itself.
    if (!billing.eof()) {
        ctx.WriteReportLine(kInfantBasic, QStringLiteral("The source infant's stand-alone billing data ") +
                                              ctx.MergeWording + QStringLiteral(" deleted in the merge."));
        Audit_Delete(ctx, billing, QStringLiteral("InfantDataForStandAloneBilling"), ctx.SourcePatientID);
        billing.Delete();
    }
    CloseRecordset(ctx.rsDetail1);

    // Inserted by position: the table's column order is the format.
    DE1().CNN1.Execute(QStringLiteral("Insert into ReservedIDs Values($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)"),
                       {gOrgID, QStringLiteral("Infants"), QString::number(ctx.SourcePatientID),
                        QStringLiteral("Merged"), gUserID, GetServerDateTime(),
                        NullToString(source["MedicalRecordNumber"].Value()),
                        NullToString(source["LastName"].Value()), NullToString(source["FirstName"].Value()),
                        NullToString(source["MiddleName"].Value()), NullToString(source["AlternateID"].Value())});

    // Kept for the interface lab step, which runs when this row is gone and compares staged rows
    // with the number. Trimming turns a blank number into an empty one, which that query refuses
    // to match.
    ctx.SourceRecordNumber = NullToString(source["MedicalRecordNumber"].Value()).trimmed();
    Audit_Delete(ctx, source, QStringLiteral("Infants"), ctx.SourcePatientID);
    // Everything read from the source row, the reserved ID's names included, has to come before
    // this point.
    source.Delete();
    CloseRecordset(ctx.rsWork);

    // Fetus data is merged only between two fetus records; a missing one is named.
    if (sourceFetus.isNull() || targetFetus.isNull()) {
        CloseRecordset(ctx.rsTargetWork);
        // The target had no fetus when it was read but has one now, so the line about a missing
        // record would be false. The maternal history line has already named the fetus as kept.
        if (fetusTaken) return;
        const QString missing = sourceFetus.isNull() && targetFetus.isNull() ? QStringLiteral("Neither infant has a")
                                : sourceFetus.isNull()                       ? QStringLiteral("The source infant has no")
                                                                             : QStringLiteral("The target infant has no");
        ctx.WriteReportLine(kInfantBasic, missing + QStringLiteral(" fetus record: no fetus data ") + ctx.MergeWording +
                                              QStringLiteral(" merged."));
        return;
    }
    const QString fetusSql = QStringLiteral("select * from Fetuses where OrgID = $1 and FetusID = $2");
    // Both record sets are reused, as the infant rows are finished with; the fetus IDs were copied
    // out above. The source's Fetuses row is not deleted here, unlike its Infants row.
    Recordset& sourceFetusRow = ctx.Open(ctx.rsWork, fetusSql, {gOrgID, sourceFetus});
    Recordset& targetFetusRow = ctx.Open(ctx.rsTargetWork, fetusSql, {gOrgID, targetFetus});
    ApplyColumnRule(ctx, sourceFetusRow, targetFetusRow, fetusesRule());
    CloseRecordset(ctx.rsWork);
    CloseRecordset(ctx.rsTargetWork);
}

void ProcessMergeBirth(MergeContext& ctx) {
    ctx.BeginStep(QStringLiteral("Processing infant birth data..."));
    const QString sql = QStringLiteral("select * from InfantLiveBirths where OrgID = $1 and PatientID = $2");
    Recordset& source = ctx.Open(ctx.rsWork, sql, {gOrgID, ctx.SourcePatientID});
    Recordset& target = ctx.Open(ctx.rsTargetWork, sql, {gOrgID, ctx.TargetPatientID});
    // Both birth rows must exist. A source row without a counterpart is an error, not a row to
    // move, and it is raised before either row is changed.
    if (source.eof() || target.eof()) raiseError(err::BofOrEof);
    // A stop leaves before the audit and the delete, so the source's birth row remains.
    if (ApplyColumnRule(ctx, source, target, liveBirthsRule()) == ColumnRuleOutcome::Stopped) return;
    Audit_Delete(ctx, source, QStringLiteral("InfantLiveBirths"), ctx.SourcePatientID);
    source.Delete();
    CloseRecordset(ctx.rsWork);
    CloseRecordset(ctx.rsTargetWork);
}

// Works with two queries: the first deletes the rows with visible text, the second takes whatever
// is left. A text of blanks only passes "is not null", is skipped by both loops over the first
// set, and so goes with the Null ones in the second.
void ProcessMergeAdmitHistory(MergeContext& ctx) {
    ctx.BeginStep(QStringLiteral("Processing admit history text..."));
    Recordset& rows = ctx.Open(ctx.rsWork,
                               QStringLiteral("select * from AdmitData where OrgID = $1 and PatientID = $2"
                                              " and GeneralComments is not null"),
                               {gOrgID, ctx.SourcePatientID});
    if (!rows.eof()) {
        ctx.WriteReportLine(kAdmitHistory,
                            QStringLiteral("Since admit history text is generated from admission and demographic data, "
                                           "that may have changed as part of the merge, all admit history text on the "
                                           "source will be ignored in the merge."));
        // Every text is reported before the first row is deleted; the second loop therefore starts
        // again with MoveFirst.
        for (; !rows.eof(); rows.MoveNext()) {
            const QString text = rows["GeneralComments"].toString();
            if (text.trimmed().isEmpty()) continue;
            ctx.WriteReportLine(kAdmitHistory, QStringLiteral("Source Value:  ") + text + u' ' + ctx.MergeWording +
                                                   QStringLiteral(" ignored in merge."));
        }
        for (rows.MoveFirst(); !rows.eof(); rows.MoveNext()) {
            // The same test as in the listing loop, so the rows deleted here are exactly those
            // whose text was reported.
            if (rows["GeneralComments"].toString().trimmed().isEmpty()) continue;
            Audit_Delete(ctx, rows, QStringLiteral("AdmitData"), ctx.SourcePatientID);
            rows.Delete();
        }
    }
    // The source's other admit data rows name source stays the merge has
    // replaced: they go with them, each audited.
    Recordset& left = ctx.Open(ctx.rsWork,
                               QStringLiteral("select * from AdmitData where OrgID = $1 and PatientID = $2 "
                                              "order by AdmitID"),
                               {gOrgID, ctx.SourcePatientID});
    // The wording "without admit history text" holds for each row only because those with text
    // were deleted before this query ran.
    for (; !left.eof(); left.MoveNext()) {
        ctx.WriteReportLine(kAdmitHistory, QStringLiteral("Source admit data record (AdmitID ") +
                                               QString::number(NullToLong(left["AdmitID"].Value())) +
                                               QStringLiteral(") without admit history text ") + ctx.MergeWording +
                                               QStringLiteral(" deleted with the source admission."));
        DropSourceRow(ctx, left, QStringLiteral("AdmitData"));
    }
    CloseRecordset(ctx.rsWork);
}

} // namespace tavrel
