// Bills: placed on the target's own stays by kind and date, kept by the
// target, or deleted as not placeable; their diagnoses follow them.
#include "MergeFixture.h"
#include "support/References.h"

#include "merge/modMergeBills.h"
#include "support/ScriptedUi.h"

namespace tavrel::test {
namespace {

// Seeds bills for source infant 101 (stay 501) and target infant 102 (stay 502), runs the bill
// step, then compares the report lines, the rows left in the tables and the audit counts. Two
// tests call ProcessMergeBills by itself through runStep, one as a merge and one as a report; the
// third drives the whole run to see a failing bill step undo it. Seeding must come before the run,
// since results are read back from the database, ctx and the error globals.
class BillMergeTest : public MergeTest {
protected:
    // A bill that moves is logged as a DelMrg row plus an InsMrg row, a dropped one as DelMrg
    // alone, so the two counts together tell moves from deletions.
    long audits(const char* type, const char* table) {
        return count(QStringLiteral("select count(*) from AuditTrail where UpdateType = $1 and TableName = $2"),
                     {QString::fromLatin1(type), QString::fromLatin1(table)});
    }
    // Folding a table into one string with string_agg lets a single comparison catch missing,
    // extra and changed rows.
    QString rows(const QString& sql) { return scalar(sql).toString(); }
};

TEST_F(BillMergeTest, BillsArePlacedByKindAndDayOnTheTargetStays) {
    // Target stay 502: 11/03 to 11/05, with its own admit bill.
    execute(QStringLiteral(
        "insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate, DischargeTime) values "
        "('ORG1', 502, 102, '2026-11-05', '1899-12-30 08:00');"
        "insert into Bills (OrgID, BillItemNumber, PatientID, AdmitID, BillType, BillingDate) values "
        "('ORG1', 90, 102, 502, 'ADMT', '2026-11-03'), "
        "('ORG1', 1, 101, 501, 'ADMT', '2026-11-03'), ('ORG1', 2, 101, 501, 'DALY', '2026-11-04'), "
        "('ORG1', 3, 101, 501, 'DALY', '2026-11-05'), ('ORG1', 4, 101, 501, 'DSCH', '2026-11-05'), "
        "('ORG1', 5, 101, 501, 'CONS', '2026-11-04');"
        "insert into BillingDiagnoses (OrgID, BillItemNumber, PatientID, ProblemCodeID) values "
        "('ORG1', 1, 101, 'P1'), ('ORG1', 1, 101, 'P2'), ('ORG1', 2, 101, 'P3'), ('ORG1', 5, 101, 'P''4')"));
    runStep(QStringLiteral("merge"), ProcessMergeBills);
    ASSERT_FALSE(ctx.MergeAborted);
    // Order is part of the expectation: bills 1, 2 and 4 are reported first and the unplaceable 3
    // and 5 last, not by bill number. Headings compare exactly too, with one space after the colon
    // for the admit line and two for the others.
    EXPECT_EQ(lines(),
              (std::vector<ReportLine>{
                  {"BILLS: ", "Admit bill with admit date 11/3/2026 found for both source and target.  Source admit "
                              "bill will be deleted.  Billing diagnosis codes included: P1, P2"},
                  {"BILLS:  ", "Daily care bill with date 11/4/2026 and bill item number 2 found for source and not "
                               "for target.  Source daily care bill was copied to target. Billing diagnosis codes "
                               "copied include: P3"},
                  {"BILLS:  ", "Discharge bill with discharge date 11/5/2026 and bill item number 4 found for source "
                               "and not for target.  Source discharge bill was copied to target. Billing diagnosis "
                               "codes copied include: "},
                  // The discharge day is no daily-care day.
                  {"BILLS:  ", "Source bill type daily dated 11/5/2026 was ignored in merge because a logical "
                               "placement in target could not be identified. Billing diagnosis codes included: "},
                  {"BILLS:  ", "Source bill type consult dated 11/4/2026 was ignored in merge because a logical "
                               "placement in target could not be identified. Billing diagnosis codes included: P'4"}}));
    // Bills 2 and 4 keep their numbers but take patient 102 and stay 502. Bill 1 gave way to the
    // target's own admit bill 90, while 3 and 5 found no place.
    EXPECT_EQ(rows(QStringLiteral("select string_agg(BillItemNumber || '/' || PatientID || '/' || AdmitID, ',' order "
                                  "by BillItemNumber) from Bills")),
              QStringLiteral("2/102/502,4/102/502,90/102/502"));
    // P3 survives because its bill 2 moved; P1, P2 and P'4 went with bills 1 and 5.
    EXPECT_EQ(rows(QStringLiteral("select string_agg(ProblemCodeID || '/' || PatientID, ',') from BillingDiagnoses")),
              QStringLiteral("P3/102"));
    // All five source bills count as deletions, the moved ones included; the two insertions are
    // bills 2 and 4.
    EXPECT_EQ(audits("DelMrg", "Bills"), 5);
    EXPECT_EQ(audits("DelMrg", "BillingDiagnoses"), 4);
    EXPECT_EQ(audits("InsMrg", "Bills"), 2);
    EXPECT_EQ(audits("InsMrg", "BillingDiagnoses"), 1);
    EXPECT_EQ(ctx.StatusMessage, QStringLiteral("Processing bills ..."));
}

TEST_F(BillMergeTest, OpenTargetStayTakesDailyBillsThroughTheServerDate) {
    // A target bill of another stay on the same day does not keep the source's.
    storeAdmission(cn(), QStringLiteral("ORG1"), 777, 103);
    // Dates hang on current_date because stay 502 gets no discharge here: today's bill 1 fits the
    // open stay, tomorrow's bill 2 does not.
    execute(QStringLiteral(
        "insert into Bills (OrgID, BillItemNumber, PatientID, AdmitID, BillType, BillingDate) values "
        "('ORG1', 90, 102, 777, 'DALY', current_date), "
        "('ORG1', 1, 101, 501, 'DALY', current_date), ('ORG1', 2, 101, 501, 'DALY', current_date + 1)"));
    runStep(QStringLiteral("report"), ProcessMergeBills);
    const auto written = lines();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_TRUE(written[0].message.startsWith(QStringLiteral("Daily care bill with date ")));
    EXPECT_TRUE(written[0].message.contains(QStringLiteral("Source daily care bill will be copied to target.")));
    EXPECT_TRUE(written[1].message.startsWith(QStringLiteral("Source bill type daily dated ")));
    EXPECT_TRUE(written[1].message.contains(QStringLiteral(" will be ignored in merge")));
    // A report run changes the tables as well: bill 1 has moved and bill 2 is gone, though the
    // lines say "will be" and no audit row is written.
    EXPECT_EQ(rows(QStringLiteral("select string_agg(BillItemNumber || '/' || PatientID || '/' || AdmitID, ',' order "
                                  "by BillItemNumber) from Bills")),
              QStringLiteral("1/102/502,90/102/777"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
}

TEST_F(BillMergeTest, AFailureIsReportedUnderTheRunControlAndStopsTheRun) {
    // Without the BillingDiagnoses table the bill step fails while it handles bill 1.
    execute(QStringLiteral("insert into Bills (OrgID, BillItemNumber, PatientID, AdmitID, BillType, BillingDate) "
                           "values ('ORG1', 1, 101, 501, 'CONS', '2026-11-04');"
                           "insert into PatientDataForDate (OrgID, PatientID, DataDate) values "
                           "('ORG1', 101, '2026-11-04');"
                           "drop table BillingDiagnoses"));
    scriptedUi().messages.clear();
    run(QStringLiteral("merge"));
    EXPECT_TRUE(ctx.MergeAborted && ctx.MergeRolledBack);
    // The error is filed under the run that drives the steps, not under ProcessMergeBills.
    EXPECT_EQ(gErrModule, "frmMerge");
    EXPECT_EQ(gErrProcedure, "ProcessMerge");
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].title, "Critical Error");
    // Nothing after the bills ran, and nothing before them stays.
    EXPECT_EQ(count(QStringLiteral("select count(*) from PatientDataForDate where PatientID = 101")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Infants")), 2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Bills where PatientID = 101")), 1);
}

} // namespace
} // namespace tavrel::test
