// The source's location history is listed and removed; its lines move to the
// target stay of their start day or are removed.
#include "MergeFixture.h"

#include "merge/modMergeLocations.h"

namespace tavrel::test {
namespace {

// Checks two steps that treat source rows differently. Location history is never carried over: its
// entries are reported and deleted, and the target's own stay. Infant lines are placed on a target
// stay by the end of their start day and are deleted when no stay covers that point. The tests
// store rows, run one step or the whole merge, and compare report lines, remaining rows and audit
// counts. The line tests extend this fixture with a discharge, a second target stay and four
// lines.
class LocationMergeTest : public MergeTest {
protected:
    // Counts by type and table across all patients, so a test can tell removals (DelMrg) from
    // arrivals (InsMrg) without regard to order.
    long audits(const char* type, const char* table) {
        return count(QStringLiteral("select count(*) from AuditTrail where UpdateType = $1 and TableName = $2"),
                     {QString::fromLatin1(type), QString::fromLatin1(table)});
    }
};

TEST_F(LocationMergeTest, EveryEntryIsListedThenDeleted) {
    // Keys and insertion order differ from time order on purpose: entry 2, of 11/02, must be
    // listed before entry 1, of 11/03. Entry 4 is the target's and equals entry 1 in place and
    // moment, which must neither save the one nor remove the other.
    execute(QStringLiteral("insert into LocationsHistory (LocationsHistoryID, OrgID, PatientID, DataDate, DataTime, "
                           "CurrentLocation1ID, CurrentLocation2ID) values "
                           "(1, 'ORG1', 101, '2026-11-03', '1899-12-30 07:05', 'NICU', 'B12'), "
                           "(2, 'ORG1', 101, '2026-11-02', '1899-12-30 21:40', 'L&D', null), "
                           "(3, 'ORG1', 101, '2026-11-04', '1899-12-30 16:00', 'NICU', 'B3'), "
                           "(4, 'ORG1', 102, '2026-11-03', '1899-12-30 07:05', 'NICU', 'B12')"));
    runStep(QStringLiteral("merge"), ProcessMergeLocationsHistory);
    ASSERT_FALSE(ctx.MergeAborted) << gErrDescription.toStdString();

    const QString label = QStringLiteral("LOCATIONS HISTORY:  ");
    // The general line comes first, then one line per entry by moment. A null second location
    // prints as nothing, which leaves two blanks after "Loc2:".
    EXPECT_EQ(lines(), (std::vector<ReportLine>{
                           {label, "All location history entries on the source will be ignored in the merge."},
                           {label, "Source Value:  Loc1: L&D, Loc2:  at 11/02/26 21:40 was ignored in merge."},
                           {label, "Source Value:  Loc1: NICU, Loc2: B12 at 11/03/26 07:05 was ignored in merge."},
                           {label, "Source Value:  Loc1: NICU, Loc2: B3 at 11/04/26 16:00 was ignored in merge."}}));
    EXPECT_EQ(count(QStringLiteral("select count(*) from LocationsHistory where PatientID = 101")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from LocationsHistory where PatientID = 102")), 1);
    EXPECT_EQ(audits("DelMrg", "LocationsHistory"), 3);
}

// Without entries even the general line is left out, but the step still moves the progress value
// on to 1.
TEST_F(LocationMergeTest, NoEntriesNoLines) {
    runStep(QStringLiteral("merge"), ProcessMergeLocationsHistory);
    EXPECT_FALSE(ctx.MergeAborted);
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(ctx.ProgressValue, 1);
}

class InfantLineMergeTest : public LocationMergeTest {
protected:
    void SetUp() override {
        // The base fixture goes first, because the discharge and the lines below refer to infants
        // and stays that must already exist.
        LocationMergeTest::SetUp();
        // The target's stay 502 (from 11/03 10:00) ends on 11/10 at 12:00; 503 opens 11/20.
        execute(QStringLiteral("insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate, DischargeTime) "
                               "values ('ORG1', 502, 102, '2026-11-10', '1899-12-30 12:00')"));
        // Stay 503 gets no discharge, so it remains open and covers 11/21. Between 11/10 12:00 and
        // 11/20 10:00 the target has no stay.
        execute(QStringLiteral("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime) values "
                               "('ORG1', 503, 102, '2026-11-20', '1899-12-30 10:00')"));
        // Report lines show these descriptions, whereas the rows keep the type ID.
        execute(QStringLiteral("insert into LineTypes (LineTypeID, Description) values ('UAC', 'Umbilical arterial'), "
                               "('PICC', 'PICC line')"));
        execute(QStringLiteral(
            "insert into InfantLines (OrgID, InfantLineID, PatientID, AdmitID, LineTypeID, DateStarted) values "
            "('ORG1', 1, 101, 501, 'UAC', '2026-11-03 08:00'), "
            "('ORG1', 2, 101, 501, 'PICC', '2026-11-10 09:00'), "
            "('ORG1', 3, 101, 501, 'PICC', '2026-11-21 00:00'), "
            "('ORG1', 4, 102, 502, 'UAC', '2026-11-03 08:00')"));
    }

    // Returns void because ASSERT_FALSE needs that. On failure it leaves this helper alone, and
    // the calling test carries on with its own checks.
    void moveLines(const QString& mode) {
        runStep(mode, [](MergeContext& c) { MoveSourceRecordToTarget(c, QStringLiteral("InfantLines")); });
        ASSERT_FALSE(ctx.MergeAborted) << gErrDescription.toStdString();
    }
};

TEST_F(InfantLineMergeTest, LinesGoToTheStayCoveringTheEndOfTheirStartDay) {
    moveLines(QStringLiteral("merge"));
    const QString label = QStringLiteral("INFANT LINES:");
    EXPECT_EQ(lines(),
              (std::vector<ReportLine>{
                  // Started before the admission, on its day.
                  {label, "Source record found for 11/03/26. Line Umbilical arterial.  Source record was moved to "
                          "target."},
                  // Started on the discharge day, which ends outside every stay.
                  {label, "Source record found for 11/10/26. Line PICC line will not be moved to target. No service "
                          "stay in the Target could be associated with this line's start date."},
                  {label, "Source record found for 11/21/26. Line PICC line.  Source record was moved to target."}}));
    // The target's own equal line stays beside the moved one.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(InfantLineID || ':' || PatientID || '/' || AdmitID || '/' || "
                                    "LineTypeID, ',' order by InfantLineID) from InfantLines"))
                  .toString(),
              "1:102/502/UAC,3:102/503/PICC,4:102/502/UAC");
    EXPECT_EQ(audits("DelMrg", "InfantLines"), 3);
    EXPECT_EQ(audits("InsMrg", "InfantLines"), 2);
}

TEST_F(InfantLineMergeTest, AReportRunSaysWillBeAndWritesNoAudit) {
    moveLines(QStringLiteral("report"));
    const auto written = lines();
    // Guards the indexing below, which would read past the end if fewer lines had been written.
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[0].message,
              "Source record found for 11/03/26. Line Umbilical arterial.  Source record will be moved to target.");
    // This sentence is the same in both modes; the change from "was" to "will be" affects only the
    // lines that move.
    EXPECT_EQ(written[1].message, "Source record found for 11/10/26. Line PICC line will not be moved to target. No "
                                  "service stay in the Target could be associated with this line's start date.");
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
}

TEST_F(InfantLineMergeTest, ALineWithoutStartFailsTheStepNamingTheTable) {
    execute(QStringLiteral("update InfantLines set DateStarted = null where InfantLineID = 3"));
    run(QStringLiteral("merge"));
    EXPECT_TRUE(ctx.MergeRolledBack);
    EXPECT_EQ(gErrProcedure, "MoveSourceRecordToTarget");
    EXPECT_TRUE(gErrDescription.endsWith(QStringLiteral("   TableName: InfantLines"))) << gErrDescription.toStdString();
    EXPECT_EQ(count(QStringLiteral("select count(*) from InfantLines where PatientID = 101")), 3);
}

} // namespace
} // namespace tavrel::test
