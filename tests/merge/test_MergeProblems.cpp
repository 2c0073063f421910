// Diagnoses: the target's nearest diagnosis of the code decides whether a
// source diagnosis moves or folds into it, taking its references along.
#include "MergeFixture.h"
#include "support/References.h"

#include "merge/modMergeProblems.h"
#include "merge/modMergeProcedures.h"

namespace tavrel::test {
namespace {

// The tests compare diagnoses made from one template by problem(), each altered by a small SQL
// change. What differs between a source row and a target row is thus just what the test names,
// apart from the keys, the owner and BillingPriority.
class ProblemMergeTest : public MergeTest {
protected:
    void SetUp() override {
        // The base set-up comes first because the rows below refer to the infants and to stay 501,
        // which it provides.
        MergeTest::SetUp();
        // Only these two codes get a description. The case with code XYZ depends on it having
        // none.
        execute(QStringLiteral("insert into ProblemCodes (ProblemCodeID, Description) values ('RDS', 'Respiratory "
                               "distress'), ('PDA', 'Patent ductus')"));
        // The notes the tests' note lines belong to: the source's, and another site's.
        storeInfant(cn(), QStringLiteral("ORG2"), 101);
        // Both notes belong to a patient numbered 101 but at different sites, so a repointing that
        // forgets OrgID would show up.
        execute(QStringLiteral("insert into PatientNotes (PatientNoteID, OrgID, PatientID, AdmitID) values "
                               "(5, 'ORG1', 101, 501), (6, 'ORG2', 101, null)"));
    }
    // An RDS diagnosis with onset 11/04 08:30, status 2, unresolved.
    void problem(int id, int patient, const QString& change = {}) {
        // The first marker appears twice, so the id also becomes the BillingPriority. Rows 1 and
        // 201 therefore differ in priority and are still expected to count as exactly the same,
        // which shows that the step leaves that column out of its comparison.
        execute(QStringLiteral("insert into InfantProblems (OrgID, InfantProblemID, PatientID, AdmitID, "
                               "ProblemCodeID, DateIdentified, TimeIdentified, DiagnosisStatusCodeID, DateResolved, "
                               "TimeResolved, BillingPriority) values ('ORG1', %1, %2, %3, 'RDS', '2026-11-04', "
                               "'1899-12-30 08:30', '2', null, null, %1)")
                    .arg(id)
                    .arg(patient)
                    .arg(patient == kSource ? 501 : 502));
        // The change is the SET part of an update, such as "DiagnosisStatusCodeID = '3'", and goes
        // into the statement as it stands. An empty change leaves the template row.
        if (!change.isEmpty())
            execute(QStringLiteral("update InfantProblems set %1 where InfantProblemID = %2").arg(change).arg(id));
    }
    // Lists each diagnosis as id:patient/stay. A null AdmitID would make its entry null and drop
    // it from the list, so the expected 102/0 in one case stands for a stored zero.
    QString owners() {
        return scalar(QStringLiteral("select string_agg(InfantProblemID || ':' || PatientID || '/' || AdmitID, ',' "
                                     "order by InfantProblemID) from InfantProblems"))
            .toString();
    }
};

// Ends in two spaces, and the texts joined to it begin with another, which gives the three spaces
// of the full message.
const QString kFound =
    QStringLiteral("Respiratory distress  diagnosis was found for source with onset of  11/04/26 08:30.  ");

// One source diagnosis (1) against the target's diagnoses of the code.
struct ProblemCase {
    const char* name;
    // When this is empty the test puts kFound in front of rest. When it is not, the onset or the
    // name may differ from the template, so rest has to hold the complete message.
    const char* sourceChange;
    std::vector<const char*> targets;   // changes to the made diagnosis, one per target row (201, 202, ...)
    const char* rest;                   // the line after its common beginning
    const char* owners;                 // the diagnoses after the run
};

class ProblemCases : public ProblemMergeTest, public ::testing::WithParamInterface<ProblemCase> {};

// Each case has one source diagnosis, so it must give exactly one line and one delete audit,
// whether the diagnosis moves or folds into a target row.
TEST_P(ProblemCases, GiveTheirLineAndOutcome) {
    const ProblemCase& c = GetParam();
    problem(1, kSource, QString::fromLatin1(c.sourceChange));
    int id = 201;
    // Target ids are given in list order from 201, and an empty string still makes a row, equal to
    // the template. An empty list makes none.
    for (const char* change : c.targets) problem(id++, kTarget, QString::fromLatin1(change));
    runStep(QStringLiteral("merge"), ProcessMergeProblems);
    ASSERT_FALSE(ctx.MergeAborted) << gErrDescription.toStdString();
    const QString beginning = *c.sourceChange ? QString() : kFound;
    // Asserted before front() is called, which must not be used on an empty vector.
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(lines().front().heading, QStringLiteral("DIAGNOSES:"));
    EXPECT_EQ(lines().front().message, beginning + QString::fromLatin1(c.rest));
    EXPECT_EQ(owners(), QString::fromLatin1(c.owners));
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail where UpdateType = 'DelMrg' and TableName = "
                                   "'InfantProblems'")),
              1);
}

// In Copied the target has only another code. NearestOfTwoIsExact picks 202, with the equal onset,
// over 201 a day later. 08:30:00 and 08:30:45 count as the same date/time in the wording, yet the
// seconds are listed as a difference and the row moves. OtherOnset lists only the date, so
// UpdatedBy and BillingPriority are not compared. Two missing onsets do not make a duplicate: the
// row moves, and with no date to place it by it gets AdmitID 0. XYZ has no description and is
// shown by its code.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProblemCases,
    ::testing::Values(
        ProblemCase{"Copied", "", {"ProblemCodeID = 'PDA'"},
                    " No diagnoses with this description were found for target.  Diagnosis was copied to target.",
                    "1:102/502,201:102/502"},
        ProblemCase{"ExactSame", "", {""},
                    " The exact same diagnosis record was found for target.  Source diagnosis was ignored in merge.",
                    "201:102/502"},
        ProblemCase{"NearestOfTwoIsExact", "", {"DateIdentified = '2026-11-05', DiagnosisStatusCodeID = '3'", ""},
                    " The exact same diagnosis record was found for target.  Source diagnosis was ignored in merge.",
                    "201:102/502,202:102/502"},
        ProblemCase{"StatusDiffers", "", {"DiagnosisStatusCodeID = '3'"},
                    " The same diagnosis record was found for target for the same date/time.    The following "
                    "values are different between source and target: DIAGNOSISSTATUSCODEID: source=2, target=3. "
                    "Source record was moved to target.",
                    "1:102/502,201:102/502"},
        ProblemCase{"SecondsInTheSameMinute", "", {"TimeIdentified = '1899-12-30 08:30:45'"},
                    " The same diagnosis record was found for target for the same date/time.    The following "
                    "values are different between source and target: TIMEIDENTIFIED: source=8:30:00 AM, "
                    "target=8:30:45 AM. Source record was moved to target.",
                    "1:102/502,201:102/502"},
        ProblemCase{"OtherOnset", "", {"DateIdentified = '2026-11-05', UpdatedBy = 'x', BillingPriority = 9"},
                    " The same diagnosis record was found for target for with onset date/time of  11/05/26 08:30.   "
                    "The following values are different between source and target: DATEIDENTIFIED: "
                    "source=11/4/2026, target=11/5/2026. Source record was moved to target.",
                    "1:102/502,201:102/502"},
        ProblemCase{"NoOnsetOnEitherSide", "DateIdentified = null, TimeIdentified = null",
                    {"DateIdentified = null, TimeIdentified = null"},
                    "Respiratory distress  diagnosis was found for source with onset of  .   The same diagnosis "
                    "record was found for target for with onset date/time of  .   Since onset date/time are "
                    "different between source and target, source record was moved to target.",
                    "1:102/0,201:102/502"},
        ProblemCase{"UnknownCodeIsNamedByItsId", "ProblemCodeID = 'XYZ'", {},
                    "XYZ  diagnosis was found for source with onset of  11/04/26 08:30.   No diagnoses with this "
                    "description were found for target.  Diagnosis was copied to target.",
                    "1:102/502"}),
    [](const auto& info) { return std::string(info.param.name); });

// When diagnosis 1 folds into 201, whatever pointed to 1 must point to 201, or it would refer to a
// deleted row.
TEST_F(ProblemMergeTest, AnExactDuplicateRepointsMovedProceduresAndTheSourcesNoteLines) {
    problem(1, kSource);
    problem(201, kTarget);
    execute(QStringLiteral("insert into InfantProcedures (OrgID, InfantProcedureID, PatientID, AdmitID, "
                           "ProcedureCodeID, DateStarted, TimeStarted, InfantProblemID) values "
                           "('ORG1', 41, 101, 501, 'PICC', '2026-11-04', '1899-12-30 09:00', 1)"));
    execute(QStringLiteral("insert into PatientNoteLines (PatientNoteLineID, OrgID, PatientNoteID, PatientID, "
                           "InfantProblemID) values (1, 'ORG1', 5, 101, 1), (2, 'ORG1', 5, 101, 3), "
                           "(3, 'ORG2', 6, 101, 1)"));
    // The order matters: the procedure moves to the target first, still naming diagnosis 1, and
    // the diagnosis step then has to find it among the target's procedures. Both steps share one
    // context within a single runStep call.
    runStep(QStringLiteral("merge"), [](MergeContext& c) {
        ProcessMergeProcedures(c);
        ProcessMergeProblems(c);
    });
    ASSERT_FALSE(ctx.MergeAborted) << gErrDescription.toStdString();
    EXPECT_EQ(ctx.StatusMessage, QStringLiteral("Processing diagnoses..."));
    EXPECT_EQ(owners(), QStringLiteral("201:102/502"));
    // Patient 102 shows the procedure step's move, and 201 shows the later repointing by the
    // diagnosis step.
    EXPECT_EQ(scalar(QStringLiteral("select PatientID || '/' || InfantProblemID from InfantProcedures")).toString(),
              QStringLiteral("102/201"));
    // Another diagnosis's line and another site's line keep theirs.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(InfantProblemID::text, ',' order by PatientNoteLineID) from "
                                    "PatientNoteLines"))
                  .toString(),
              QStringLiteral("201,3,1"));
}

// Source rows are handled one after another against the target as it then stands. Diagnosis 1
// finds nothing and moves, so diagnosis 2 meets it as a target row and folds into it.
TEST_F(ProblemMergeTest, TheSecondOfTwoEqualSourceDiagnosesFoldsIntoTheFirst) {
    problem(1, kSource);
    problem(2, kSource);
    execute(QStringLiteral("insert into PatientNoteLines (PatientNoteLineID, OrgID, PatientNoteID, PatientID, "
                           "InfantProblemID) values (1, 'ORG1', 5, 101, 2)"));
    runStep(QStringLiteral("report"), ProcessMergeProblems);
    EXPECT_EQ(lines(), (std::vector<ReportLine>{
                           {"DIAGNOSES:", kFound + " No diagnoses with this description were found for target.  "
                                                   "Diagnosis will be copied to target."},
                           {"DIAGNOSES:", kFound + " The exact same diagnosis record was found for target.  Source "
                                                   "diagnosis will be ignored in merge."}}));
    // The step changes the rows in a report run too; without that, the second line could not say
    // that the same record was found.
    EXPECT_EQ(owners(), QStringLiteral("1:102/502"));
    // The note line named diagnosis 2, which is gone, and now names 1, the row it was folded into.
    EXPECT_EQ(scalar(QStringLiteral("select InfantProblemID from PatientNoteLines")).toInt(), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
}

} // namespace
} // namespace tavrel::test
