// Ballard scores, demographic verifications and family health history: which
// source rows move, which are dropped, and the lines that say so.
#include "MergeFixture.h"
#include "support/References.h"

#include "merge/modMergeDatedRows.h"

#include <algorithm>

namespace tavrel::test {
namespace {

// Runs the Ballard score, demographic verification and family history steps one at a time and
// checks the report lines, the rows left on source infant 101 and target 102, and the audit
// counts. A source row without a counterpart on the target is moved over; one with a counterpart
// is deleted and the target's row kept. The family history tests share a fixture that fills the
// lookup lists, and a table of cases feeds one parameterized test. Rows must be seeded before the
// step runs, and failures are read from ctx and the error globals.
class DatedRowMergeTest : public MergeTest {
protected:
    long auditRows(const QString& type, const QString& table) {
        return count(QStringLiteral("select count(*) from AuditTrail where UpdateType = $1 and TableName = $2"),
                     {type, table});
    }
};

// The source's score of 11/02 12:00 on stay 501 is not seeded here; it comes with the base
// fixture, as the expected line and the moved row show.
TEST_F(DatedRowMergeTest, BallardWithoutTargetRowMovesKeepingItsStay) {
    // Another site's score at the same moment is not the target's.
    storeInfant(cn(), QStringLiteral("ORG2"), 102);
    // Same patient number and same moment as the source's score, so a lookup that left out OrgID
    // would take it for a counterpart and drop the source row.
    execute(QStringLiteral("insert into NewBallard (OrgID, PatientID, DataDate, DataTime) values "
                           "('ORG2', 102, '2026-11-02', '1899-12-30 12:00')"));
    runStep(QStringLiteral("merge"), ProcessMergeBallardScores);
    ASSERT_FALSE(ctx.MergeAborted);
    EXPECT_EQ(lines(), (std::vector<ReportLine>{
                           {"BALLARD SCORE:", "Source record found for 11/02/26 12:00 but no target record found.  "
                                              "Source record was moved to target."}}));
    // The patient changes to 102 but the row stays on admission 501, unlike a moved bill, which
    // takes the target's stay.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(PatientID || '/' || AdmitID, ',') from NewBallard where OrgID = 'ORG1'")).toString(),
              QStringLiteral("102/501"));
    EXPECT_EQ(auditRows("DelMrg", "NewBallard"), 1);
    EXPECT_EQ(auditRows("InsMrg", "NewBallard"), 1);
    EXPECT_EQ(ctx.StatusMessage, QStringLiteral("Processing New Ballard Scores..."));
}

// AdmitID, UpdatedBy, VerifiedBy and VerifiedOn are left out of the comparison. A difference in
// one of the score's own values would be a different case and is not covered by the silence
// expected here.
TEST_F(DatedRowMergeTest, BallardDifferingOnlyInStampsAndStayIsDroppedSilently) {
    execute(QStringLiteral("insert into NewBallard (OrgID, PatientID, AdmitID, DataDate, DataTime, UpdatedBy, "
                           "VerifiedBy, VerifiedOn) values ('ORG1', 102, 502, '2026-11-02', '1899-12-30 12:00', "
                           "'someone', 'nurse', '2026-11-05')"));
    runStep(QStringLiteral("report"), ProcessMergeBallardScores);
    EXPECT_TRUE(lines().empty());
    // The source row is deleted even in a report run.
    EXPECT_EQ(count(QStringLiteral("select count(*) from NewBallard where PatientID = 101")), 0);
    // Stay 502 shows that the target's own row was kept and not overwritten by the source's.
    EXPECT_EQ(scalar(QStringLiteral("select AdmitID from NewBallard where OrgID = 'ORG1' and PatientID = 102")).toInt(),
              502);
}

// The moment alone decides: 'b' and 'c' share 11/06 08:00 and count as the same verification
// despite different verifiers, while 'a' has no match and moves.
TEST_F(DatedRowMergeTest, VerificationsMoveOrAreIgnoredByMoment) {
    execute(QStringLiteral("insert into DemographicDataVerifications (OrgID, PatientID, VerifiedOn, VerifiedBy) values "
                           "('ORG1', 101, '2026-11-04 14:05:09', 'a'), ('ORG1', 101, '2026-11-06 08:00', 'b'), "
                           "('ORG1', 102, '2026-11-06 08:00', 'c')"));
    runStep(QStringLiteral("report"), ProcessMergeDataVerifications);
    auto written = lines();
    // Sorting by text frees the check from the order in which the step reads the rows; "Source
    // record found" sorts before "Source record has".
    std::sort(written.begin(), written.end(), [](auto& a, auto& b) { return a.message < b.message; });
    EXPECT_EQ(written, (std::vector<ReportLine>{
                           {"DEMOG VERIFIES:", "Source record found for 11/4/2026 2:05:09 PM but no target record "
                                               "found.  Source record will be moved to target."},
                           {"DEMOG VERIFIES:", "Source record has the same date/time as a target record (11/6/2026 "
                                               "8:00:00 AM).  Source record will be ignored in merge."}}));
    EXPECT_EQ(count(QStringLiteral("select count(*) from DemographicDataVerifications where PatientID = 101")), 0);
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(VerifiedBy, ',' order by VerifiedBy) from "
                                    "DemographicDataVerifications where PatientID = 102"))
                  .toString(),
              QStringLiteral("a,c"));
}

// Lookup entries turn the numbers in a history row into the words of the report: relative 1 reads
// as Mother, status 2 as Unknown, problem 5 as Asthma, problem status 3 as Active. An id used in a
// test needs its entry here if the line is to name it.
class FamilyHistoryMergeTest : public DatedRowMergeTest {
protected:
    void SetUp() override {
        DatedRowMergeTest::SetUp();
        execute(QStringLiteral("insert into FHHRelativeList (ListID, FHHRelative) values (1, 'Mother'), (2, 'Father')"));
        execute(QStringLiteral("insert into FHHStatusList (ListID, FHHStatus) values (1, 'Known'), (2, 'Unknown')"));
        execute(QStringLiteral("insert into FHHProblemList (ListID, FHHProblem) values (5, 'Asthma')"));
        execute(QStringLiteral("insert into FHHProblemStatusList (ListID, FHHProblemStatus) values (3, 'Active')"));
    }
    // The text is pasted into the SQL as it stands, so it must give seven values in column order,
    // from relative to UpdatedBy, with dates and names already in single quotes and gaps written
    // as null.
    void history(int patient, const char* values) {
        execute(QStringLiteral("insert into FamilyHealthHistory (OrgID, PatientID, FHHRelativeListID, FHHStatusListID, "
                               "FHHProblemListID, FHHProblemStatusListID, ProblemOnset, ProblemResolved, UpdatedBy) "
                               "values ('ORG1', %1, %2)")
                    .arg(patient)
                    .arg(QString::fromLatin1(values)));
    }
};

// One source row against the target's rows: the line, and where the source row ends.
struct FhhCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold nothing
    // but letters and digits.
    const char* name;
    const char* source;
    const char* target;   // "" = the target has no row
    const char* line;
    // Counts the target's own row too: 1 can mean a moved row or a kept one, while 2 means that
    // both are there.
    long sourceRowsOnTarget;   // rows of the target after a merge run
};

class FamilyHistoryCases : public FamilyHistoryMergeTest, public ::testing::WithParamInterface<FhhCase> {};

TEST_P(FamilyHistoryCases, ReportsAndMovesOrDrops) {
    const FhhCase& c = GetParam();
    history(kSource, c.source);
    // An empty string would leave the insert without its values, so the target is seeded just when
    // the case gives it a row.
    if (*c.target) history(kTarget, c.target);
    runStep(QStringLiteral("merge"), ProcessMergeFamilyHealthHistory);
    ASSERT_FALSE(ctx.MergeAborted);
    EXPECT_EQ(lines(), (std::vector<ReportLine>{{"FAMILY HEALTH:", QString::fromUtf8(c.line)}}));
    EXPECT_EQ(count(QStringLiteral("select count(*) from FamilyHealthHistory where PatientID = 101")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from FamilyHealthHistory where PatientID = 102")),
              c.sourceRowsOnTarget);
    // The expected audit follows from the wording: a line ending in "moved to target." calls for a
    // deletion and an insertion, one ending in "ignored in merge." for a deletion alone. Changing
    // that ending in a case also changes the insert count it expects.
    const bool moved = QString::fromUtf8(c.line).endsWith(QStringLiteral("moved to target."));
    EXPECT_EQ(auditRows("DelMrg", "FamilyHealthHistory"), 1);
    EXPECT_EQ(auditRows("InsMrg", "FamilyHealthHistory"), moved ? 1 : 0);
}

// A row without a problem is a status row and is matched by relative; a row with a problem is
// matched by relative and problem. UpdatedBy may differ ('x' against 'y') without being listed.
// Differences are joined by a semicolon and two spaces, and null prints as "blank". Date formats
// vary with the sentence: 03/04/2020 in the not-found text, 1/2/2021 in a list of differences.
INSTANTIATE_TEST_SUITE_P(
    Cases, FamilyHistoryCases,
    ::testing::Values(
        FhhCase{"StatusWithoutCounterpart", "1, 2, null, null, null, null, 'x'", "",
                "A history status not was found for the relative of Mother on the target record.  The history status "
                "of Unknown from the source record was moved to target.",
                1},
        FhhCase{"StatusDiffers", "1, 2, null, null, null, null, 'x'", "1, 1, null, null, null, null, 'y'",
                "A history status was found for the relative of Mother on the target record.  The following values "
                "are different between source and target: FHHSTATUSLISTID: source=2, target=1. Source record was "
                "ignored in merge.",
                1},
        FhhCase{"OtherRelativeIsNoCounterpart", "2, 1, null, null, null, null, null", "1, 1, null, null, null, null, null",
                "A history status not was found for the relative of Father on the target record.  The history status "
                "of Known from the source record was moved to target.",
                2},
        FhhCase{"ProblemSameAsTarget", "1, null, 5, 3, '2020-03-04', null, 'x'", "1, null, 5, 3, '2020-03-04', null, 'y'",
                "The health history of Asthma was found for the relative of Mother on the target record.  The family "
                "health history record is the same between source and target. Source record was ignored in merge.",
                1},
        FhhCase{"ProblemWithDatesWithoutCounterpart", "1, null, 5, 3, '2020-03-04', '2021-12-25', null", "",
                "The health history of Asthma with a status being Active - Onset: 03/04/2020 - Resolved: 12/25/2021 "
                "was not found for the relative of Mother on the target record.  Family Health History was moved to "
                "target.",
                1},
        FhhCase{"ProblemBareWithoutCounterpart", "1, null, 5, null, null, null, null", "",
                "The health history of Asthma was not found for the relative of Mother on the target record.  Family "
                "Health History was moved to target.",
                1},
        FhhCase{"ProblemTwoDifferences", "1, 1, 5, 3, null, '2021-01-02', null", "1, null, 5, null, null, null, null",
                "The health history of Asthma was found for the relative of Mother on the target record.  The "
                "following values are different between source and target: FHHSTATUSLISTID: source=1, "
                "target=blank;  FHHPROBLEMSTATUSLISTID: source=3, target=blank;  PROBLEMRESOLVED: source=1/2/2021, "
                "target=blank. Source record was ignored in merge.",
                1}),
    [](const auto& info) { return std::string(info.param.name); });

// The first row moves to the target with problem status 3, so the second, which has none, now
// finds a counterpart and is ignored: source=blank, target=3. This works in a report run because
// the step moves rows there too.
TEST_F(FamilyHistoryMergeTest, SecondSourceRowMeetsTheMovedFirst) {
    history(kSource, "1, null, 5, 3, null, null, null");
    history(kSource, "1, null, 5, null, null, null, null");
    runStep(QStringLiteral("report"), ProcessMergeFamilyHealthHistory);
    const auto written = lines();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_TRUE(written[0].message.endsWith(QStringLiteral("Family Health History will be moved to target.")));
    EXPECT_EQ(written[1].message,
              QStringLiteral("The health history of Asthma was found for the relative of Mother on the target record.  "
                             "The following values are different between source and target: "
                             "FHHPROBLEMSTATUSLISTID: source=blank, target=3. Source record will be ignored in merge."));
    // Moving and dropping rows in a report run leaves no audit trail.
    EXPECT_EQ(auditRows("DelMrg", "FamilyHealthHistory"), 0);
}

// The steps of runStep are spelled out by hand so that the flag can be set after BeginRun and
// before the step, with the report connection open around it.
TEST_F(FamilyHistoryMergeTest, HistoryInSiblingDatabaseIsOnlyReported) {
    history(kSource, "1, 2, null, null, null, null, null");
    ctx.BeginRun(QStringLiteral("merge"));
    ctx.SourceFHHInPelidra = true;
    OpenMergeReportConnection();
    ProcessMergeFamilyHealthHistory(ctx);
    CloseMergeReportConnection();
    EXPECT_EQ(lines(), (std::vector<ReportLine>{
                           {"FAMILY HEALTH:",
                            "The Source infant has Family Health History records stored within the Pelidra database "
                            "and can not be merged to target. The Family Health History records must be manually "
                            "merged from the Source infant to the Target infant through the Pelidra application."}}));
    EXPECT_EQ(ctx.ProgressValue, 0);
    // Even a merge run leaves the source's row in place when the flag is set.
    EXPECT_EQ(count(QStringLiteral("select count(*) from FamilyHealthHistory where PatientID = 101")), 1);
}

// A history row with a null relative stops the run instead of being skipped. The error text ends
// with the step's label after three spaces, and the rollback leaves the row on the source.
TEST_F(FamilyHistoryMergeTest, RowWithoutRelativeFailsTheRun) {
    history(kSource, "null, 2, null, null, null, null, null");
    runStep(QStringLiteral("merge"), ProcessMergeFamilyHealthHistory);
    EXPECT_TRUE(ctx.MergeAborted);
    EXPECT_TRUE(ctx.MergeRolledBack);
    EXPECT_TRUE(gErrDescription.endsWith(QStringLiteral("   Family Health History")));
    EXPECT_EQ(count(QStringLiteral("select count(*) from FamilyHealthHistory where PatientID = 101")), 1);
}

} // namespace
} // namespace tavrel::test
