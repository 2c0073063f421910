// Procedures: which source procedures count as the target's, which move with
// their comments, and the keys of the dropped ones handed to a later step.
#include "MergeFixture.h"
#include "support/References.h"

#include "merge/modMergeProcedures.h"

namespace tavrel::test {
namespace {

// Runs the procedure step on small sets of rows and checks what it leaves in the database, the
// report and the merge context. A test stores source and target procedures with the helpers,
// starts ProcessMergeProcedures through runStep, then reads back the report lines, the owners of
// the rows, the audit counts and ctx. The rules under test are that an equal, unreferenced source
// procedure is dropped and its key listed in ctx.UnmergedProcedureIDs, and that one without an
// equal, or with comments or a note, moves to the target together with its comments.
// ProcedureEquality reuses the helpers for a table of single-column differences.
class ProcedureMergeTest : public MergeTest {
protected:
    // A procedure of PICC by DR1, started 11/04 08:30 (in the target's stay),
    // with empty, Null and set compared columns and a diagnosis.
    void procedure(int id, int patient, const char* start = "2026-11-04', '1899-12-30 08:30") {
        // The start argument fills two columns: its text closes the quote of the date and opens
        // that of the time, so '%4' becomes '2026-11-04', '1899-12-30 08:30'. A caller must keep
        // that inner quote pattern. LocationID is Null and RoomNumber is '', which the equality
        // cases rely on.
        execute(QStringLiteral("insert into InfantProcedures (OrgID, InfantProcedureID, PatientID, AdmitID, "
                               "ProcedureCodeID, DateStarted, TimeStarted, LocationID, DepartmentID, RoomNumber, "
                               "DateEnded, TimeEnded, ContinueAfterDischarge, ProcedureType, PerformedByStaffID, "
                               "ReasonforDiagnosisCodeID, InfantProblemID) values ('ORG1', %1, %2, %3, 'PICC', '%4', "
                               "null, 'NICU', '', null, null, 0, 'S', 'DR1', null, 7)")
                    .arg(id)
                    .arg(patient)
                    .arg(patient == kSource ? 501 : 502)
                    .arg(QString::fromLatin1(start)));
    }
    // The comment carries patient 101 and stay 501 whatever procedure it is attached to, so a test
    // can see whether comments follow the procedure's key or their own patient.
    void comment(int id, int procedureID) {
        execute(QStringLiteral("insert into ProcedureComments (OrgID, ProcedureCommentID, PatientID, AdmitID, "
                               "InfantProcedureID, Comments) values ('ORG1', %1, 101, 501, %2, 'tip checked')")
                    .arg(id)
                    .arg(procedureID));
    }
    // Gives key:patient/stay for each row in key order, such as "41:102/502,141:102/502". A row
    // whose patient or stay is Null would be missing from the string, because || with a Null gives
    // Null and string_agg skips it.
    QString owners(const QString& table) {
        return scalar(QStringLiteral("select string_agg(%1 || ':' || PatientID || '/' || AdmitID, ',' order by %1) "
                                     "from %2")
                          .arg(table == QLatin1String("InfantProcedures") ? QStringLiteral("InfantProcedureID")
                                                                           : QStringLiteral("ProcedureCommentID"),
                               table))
            .toString();
    }
    // Counts by kind and table only, so a figure covers all the records of that table which the
    // run touched.
    long audits(const char* type, const char* table) {
        return count(QStringLiteral("select count(*) from AuditTrail where UpdateType = $1 and TableName = $2"),
                     {QString::fromLatin1(type), QString::fromLatin1(table)});
    }
};

// Report lines are compared character for character, so the two blanks after "for" belong to the
// text. The date comes from DateStarted and the clock time from TimeStarted; a test with another
// start has to spell out its own sentence.
const QString kAt = QStringLiteral("Source record found for  procedure code PICC performed by DR1 at 11/04/26 08:30");

// A source procedure against a target copy of it changed as the case says.
struct EqualityCase {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    const char* name;
    const char* sourceChange;   // "" = as made
    // A SET list that may name several columns, or "" for no change.
    const char* targetChange;
    // True expects the source row to be dropped, false expects it to move.
    bool equal;
};

// The parameter interface is mixed in separately because the fixture already brings the googletest
// base class; TestWithParam would bring it a second time.
class ProcedureEquality : public ProcedureMergeTest, public ::testing::WithParamInterface<EqualityCase> {};

// Keys 41 and 141, the patients and the stays differ in each case, so a case expected to be equal
// also shows that none of these is compared.
TEST_P(ProcedureEquality, DecidesByCodeAndElevenColumnsOnly) {
    const EqualityCase& c = GetParam();
    procedure(41, kSource);
    procedure(141, kTarget);
    // An empty change is skipped, since an update with nothing after "set" would be a syntax
    // error.
    if (*c.sourceChange)
        execute(QStringLiteral("update InfantProcedures set %1 where InfantProcedureID = 41").arg(c.sourceChange));
    if (*c.targetChange)
        execute(QStringLiteral("update InfantProcedures set %1 where InfantProcedureID = 141").arg(c.targetChange));
    runStep(QStringLiteral("merge"), ProcessMergeProcedures);
    // Stops here with the step's own error text, so a failure isn't buried under mismatched report
    // lines.
    ASSERT_FALSE(ctx.MergeAborted) << gErrDescription.toStdString();

    if (c.equal) {
        EXPECT_EQ(lines(), (std::vector<ReportLine>{
                               {"PROCEDURES:", kAt + " has the same data as one found for target and is not "
                                                     "referenced in procedure comments or a procedure note.   The "
                                                     "source procedure record was ignored in merge. "}}));
        // The dropped key is handed on through the context, as nothing in the tables remembers it
        // once the row is gone.
        EXPECT_EQ(ctx.UnmergedProcedureIDs, QStringLiteral("41"));
        EXPECT_EQ(count(QStringLiteral("select count(*) from InfantProcedures where InfantProcedureID <> 141")), 0);
        // A drop is audited as a deletion without an insertion.
        EXPECT_EQ(audits("DelMrg", "InfantProcedures"), 1);
        EXPECT_EQ(audits("InsMrg", "InfantProcedures"), 0);
    } else {
        EXPECT_EQ(lines(), (std::vector<ReportLine>{
                               {"PROCEDURES:", kAt + " that does not match any found for target.   The source "
                                                     "procedure record and related procedure comments was moved to "
                                                     "target. "}}));
        // A null QString equals an empty one, so this accepts either form of "nothing dropped".
        EXPECT_EQ(ctx.UnmergedProcedureIDs, QString());
        // A moved row keeps key 41 and takes the target's patient and the stay that holds its
        // start.
        EXPECT_EQ(owners(QStringLiteral("InfantProcedures")), QStringLiteral("41:102/502,141:102/502"));
        // A move is audited as a pair, a deletion and an insertion.
        EXPECT_EQ(audits("DelMrg", "InfantProcedures"), 1);
        EXPECT_EQ(audits("InsMrg", "InfantProcedures"), 1);
    }
}

// Empty text and Null count as the same in both directions: the source has LocationID Null against
// '' and RoomNumber '' against Null. ContinueAfterDischarge is stricter about Null and looser
// about numbers: Null on both sides is still a difference, while 1 and 5 are equal because both
// are non-zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProcedureEquality,
    ::testing::Values(
        EqualityCase{"Identical", "", "", true},
        EqualityCase{"EmptyTextEqualsNull", "", "LocationID = '', RoomNumber = null", true},
        EqualityCase{"OtherColumnsDoNotCount", "", "InfantProblemID = 9, UpdatedBy = 'x', AdmitID = 0", true},
        EqualityCase{"RoomDiffers", "", "RoomNumber = '12'", false},
        EqualityCase{"EndDiffers", "", "DateEnded = '2026-11-05'", false},
        EqualityCase{"StartTimeDiffers", "", "TimeStarted = '1899-12-30 08:31'", false},
        EqualityCase{"CodeDiffers", "", "ProcedureCodeID = 'ART'", false},
        EqualityCase{"SetEmptyTextAgainstNull", "ProcedureType = ''", "ProcedureType = null", true},
        EqualityCase{"NullFlagIsNotZero", "ContinueAfterDischarge = null", "ContinueAfterDischarge = null", false},
        EqualityCase{"AnyNonZeroFlagIsEqual", "ContinueAfterDischarge = 1", "ContinueAfterDischarge = 5", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Rows are stored as 57, 63, 41 but start on 11/05, 11/06 and 11/04, so a list in order of storage
// would begin with 57.
TEST_F(ProcedureMergeTest, DroppedKeysAreListedInStartOrder) {
    procedure(57, kSource, "2026-11-05', '1899-12-30 08:30");
    procedure(63, kSource, "2026-11-06', '1899-12-30 08:30");
    procedure(41, kSource);
    procedure(157, kTarget, "2026-11-05', '1899-12-30 08:30");
    procedure(163, kTarget, "2026-11-06', '1899-12-30 08:30");
    procedure(141, kTarget);
    // The second of two equal source procedures meets the first on the target.
    procedure(70, kSource, "2026-11-07', '1899-12-30 08:30");
    procedure(71, kSource, "2026-11-07', '1899-12-30 08:30");
    runStep(QStringLiteral("merge"), ProcessMergeProcedures);
    EXPECT_EQ(ctx.StatusMessage, QStringLiteral("Processing procedures..."));
    // 70 finds no equal and moves; 71 then finds 70 among the target's rows and is dropped. This
    // holds only if each comparison sees the moves already made.
    EXPECT_EQ(ctx.UnmergedProcedureIDs, QStringLiteral("41,57,63,71"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from InfantProcedures where PatientID = 101")), 0);
    EXPECT_EQ(owners(QStringLiteral("InfantProcedures")),
              QStringLiteral("70:102/502,141:102/502,157:102/502,163:102/502"));
}

// Both source procedures have an equal on the target, so only the references keep them: two
// comments for 41 and a note for 42. The target ends up with both copies of each.
TEST_F(ProcedureMergeTest, CommentsOrANoteKeepAnEqualProcedureWhichMovesWithItsComments) {
    procedure(41, kSource);
    procedure(42, kSource, "2026-11-05', '1899-12-30 08:30");
    procedure(141, kTarget);
    procedure(142, kTarget, "2026-11-05', '1899-12-30 08:30");
    comment(1, 41);
    comment(2, 41);
    // Another infant's procedure, outside any stay.
    storeInfant(cn(), QStringLiteral("ORG1"), 103);
    execute(QStringLiteral("insert into InfantProcedures (OrgID, InfantProcedureID, PatientID, AdmitID, ProcedureCodeID) "
                           "values ('ORG1', 99, 103, 0, 'PICC')"));
    // Stored under patient 101 although procedure 99 belongs to infant 103. It must stay at
    // 101/501, which shows that comments are picked by their procedure's key.
    comment(3, 99);   // another procedure's
    execute(QStringLiteral("insert into PatientNotes (PatientNoteID, OrgID, PatientID, AdmitID, InfantProcedureID) "
                           "values (5, 'ORG1', 101, 501, 42)"));
    runStep(QStringLiteral("merge"), ProcessMergeProcedures);
    ASSERT_FALSE(ctx.MergeAborted) << gErrDescription.toStdString();

    const QString kept = QStringLiteral(
        " has the same data as one found for target and is referenced in procedure comments or a procedure note.   "
        "The source procedure record and related procedure comments and notes was moved to target. ");
    // One sentence serves both kinds of reference, and the lines come in order of start: 41 on
    // 11/04, then 42 on 11/05.
    EXPECT_EQ(lines(), (std::vector<ReportLine>{
                           {"PROCEDURES:", kAt + kept},
                           {"PROCEDURES:", QStringLiteral("Source record found for  procedure code PICC performed by "
                                                          "DR1 at 11/05/26 08:30") +
                                               kept}}));
    EXPECT_TRUE(ctx.UnmergedProcedureIDs.isEmpty());
    EXPECT_EQ(owners(QStringLiteral("InfantProcedures")),
              QStringLiteral("41:102/502,42:102/502,99:103/0,141:102/502,142:102/502"));
    // Comments take the stay of their procedure's start.
    EXPECT_EQ(owners(QStringLiteral("ProcedureComments")), QStringLiteral("1:102/502,2:102/502,3:101/501"));
    // The note is left to the notes step.
    EXPECT_EQ(scalar(QStringLiteral("select PatientID from PatientNotes where PatientNoteID = 5")).toInt(), kSource);
    // Comments 1 and 2 are each audited as a deletion and an insertion; comment 3 adds nothing.
    EXPECT_EQ(audits("DelMrg", "ProcedureComments"), 2);
    EXPECT_EQ(audits("InsMrg", "ProcedureComments"), 2);
    EXPECT_EQ(audits("InsMrg", "InfantProcedures"), 2);
}

// The start on 11/02 at 12:00 lies in none of the target's stays, so the procedure and its comment
// both get stay 0. A step run alone in report mode still changes the rows, which is why the new
// owners can be read here; only the wording and the missing audit rows differ from a merge.
TEST_F(ProcedureMergeTest, AStartOutsideTheTargetsStaysGivesStayZeroAndAReportRunWritesNoAudit) {
    procedure(41, kSource, "2026-11-02', '1899-12-30 12:00");
    comment(1, 41);
    runStep(QStringLiteral("report"), ProcessMergeProcedures);
    EXPECT_EQ(lines(), (std::vector<ReportLine>{
                           {"PROCEDURES:", "Source record found for  procedure code PICC performed by DR1 at 11/02/26 "
                                           "12:00 that does not match any found for target.   The source procedure "
                                           "record and related procedure comments will be moved to target. "}}));
    EXPECT_EQ(owners(QStringLiteral("InfantProcedures")), QStringLiteral("41:102/0"));
    EXPECT_EQ(owners(QStringLiteral("ProcedureComments")), QStringLiteral("1:102/0"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
}

TEST_F(ProcedureMergeTest, AProcedureWithoutStartTimeFailsTheStepAndNothingStays) {
    // 40 is complete and has the earlier start date, so in start order its turn comes before 41
    // fails.
    procedure(40, kSource, "2026-11-03', '1899-12-30 12:00");
    procedure(41, kSource);
    execute(QStringLiteral("update InfantProcedures set TimeStarted = null where InfantProcedureID = 41"));
    runStep(QStringLiteral("merge"), ProcessMergeProcedures);
    EXPECT_TRUE(ctx.MergeAborted);
    EXPECT_TRUE(ctx.MergeRolledBack);
    // Both rows are back with the source, so the failure undoes the whole step and not just the
    // procedure that caused it.
    EXPECT_EQ(count(QStringLiteral("select count(*) from InfantProcedures where PatientID = 101")), 2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
}

} // namespace
} // namespace tavrel::test
