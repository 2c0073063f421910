// Staged interface lab and specimen rows: every source row of this site moves,
// whatever the target holds, with one report line each. The rows carry no
// site: where another site has an infant of the same id, only the rows whose
// record or account number names this site's infant are its own.
#include "MergeFixture.h"

#include "merge/modMergeInterfaceLabs.h"

namespace tavrel::test {
namespace {

// Moves staged LabData and LabDataSupplemental rows from patient 101 to 102 and checks owners,
// report lines and audits. SetUp() seeds a small set that each test uses as it is, alters or
// replaces before running. runBoth() calls the two steps in a fixed order within one run, whereas
// the failure test goes through the complete merge to see the rollback. Whether another site
// shares the patient id decides how a row proves that it belongs to this infant.
class InterfaceLabMergeTest : public MergeTest {
protected:
    void SetUp() override {
        MergeTest::SetUp();
        // Rows 1 and 3 agree in specimen, moment and type, so the target already holds what row 1
        // brings. Row 2 is a day older than row 1 despite its higher id, which tells moment order
        // from id order, and its specimen ID holds a quote that must survive into the report.
        execute(QStringLiteral(
            "insert into LabData (LabDataID, PatientID, SessionNum, LabDate, LabTime, LabType, LabTable, MedRecID) values "
            "(1, 101, 'S1', '2005-03-15', '1899-12-30 14:20', 'CBC', 'CBC', '123'), "
            "(2, 101, 'S''0', '2005-03-14', '1899-12-30 08:00', 'NA', 'Chem', '123'), "
            "(3, 102, 'S1', '2005-03-15', '1899-12-30 14:20', 'CBC', 'CBC', null);"
            "insert into LabDataSupplemental (SuppID, PatientID, SessionNum) values (10, 101, 'S1'), (11, 102, 'S1')"));
    }
    // Observations go before specimens, which fixes the order of the report lines and leaves the
    // second step's status message standing.
    void runBoth(const QString& mode) {
        runStep(mode, [](MergeContext& c) {
            ProcessMergeInterfaceLabs(c);
            ProcessMergeInterfaceLabsSupplemental(c);
        });
    }
    // Counts over both tables together.
    long audits(const char* type) {
        return count(QStringLiteral("select count(*) from AuditTrail where UpdateType = $1"), {QString::fromLatin1(type)});
    }
};

TEST_F(InterfaceLabMergeTest, EveryRowMovesInMomentOrderEvenWhenTheTargetHasItsSpecimen) {
    runBoth(QStringLiteral("merge"));
    ASSERT_FALSE(ctx.MergeAborted);
    // The row of 03/14 is reported before that of 03/15. Specimen rows carry no moment, and their
    // line has a shorter form.
    EXPECT_EQ(lines(), (std::vector<ReportLine>{
                           {"LABDATA:", "Source record found for 03/14/05 08:00 Specimen ID: S'0 Lab Type: NA Lab "
                                        "Screen Name: Chem.  Source record was moved to target."},
                           {"LABDATA:", "Source record found for 03/15/05 14:20 Specimen ID: S1 Lab Type: CBC Lab "
                                        "Screen Name: CBC.  Source record was moved to target."},
                           {"LABDATASUPPLEMENTAL:", "Source record found for Specimen ID S1.  Source record was moved "
                                                    "to target."}}));
    // Two moved rows join the target's one; the matching S1 row is neither merged nor dropped. The
    // specimen table likewise goes from one row to two.
    EXPECT_EQ(count(QStringLiteral("select count(*) from LabData where PatientID = 102")), 3);
    EXPECT_EQ(count(QStringLiteral("select count(*) from LabDataSupplemental where PatientID = 102")), 2);
    // Two observations and one specimen row, each with one delete and one insert audit.
    EXPECT_EQ(audits("DelMrg"), 3);
    EXPECT_EQ(audits("InsMrg"), 3);
    EXPECT_EQ(ctx.StatusMessage, QStringLiteral("Processing Interface LabData Supplemental..."));
}

TEST_F(InterfaceLabMergeTest, ReportRunSaysWillBeAndWritesNoAudit) {
    runBoth(QStringLiteral("report"));
    const auto written = lines();
    ASSERT_EQ(written.size(), 3u);
    for (const ReportLine& line : written)
        EXPECT_TRUE(line.message.endsWith(QStringLiteral(".  Source record will be moved to target.")));
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
}

// One row without a time stops the complete merge instead of being skipped. Both source rows are
// still under 101 afterwards, whether or not the other one had already been handled.
TEST_F(InterfaceLabMergeTest, ARowWithoutItsTimeFailsTheStep) {
    execute(QStringLiteral("update LabData set LabTime = null where LabDataID = 1"));
    run(QStringLiteral("merge"));
    EXPECT_TRUE(ctx.MergeAborted && ctx.MergeRolledBack);
    EXPECT_EQ(gErrProcedure, "ProcessMergeInterfaceLabs");
    EXPECT_EQ(count(QStringLiteral("select count(*) from LabData where PatientID = 101")), 2);
}

TEST_F(InterfaceLabMergeTest, WhereAnotherSiteHasThePatientIdOnlyRowsNamingThisSitesInfantMove) {
    // The ORG2 infant shares both patient id 101 and stay id 501, so ids cannot tell the sites
    // apart. Only the record numbers (123 against 987) and account numbers (A-1 against A-2) can.
    execute(QStringLiteral(
        "delete from LabData; delete from LabDataSupplemental;"
        "update InfantAdmits set AccountNumber = 'A-1' where OrgID = 'ORG1' and AdmitID = 501;"
        "insert into Infants (OrgID, PatientID, MedicalRecordNumber) values ('ORG2', 101, '987');"
        "insert into InfantAdmits (OrgID, AdmitID, PatientID, AccountNumber) values ('ORG2', 501, 101, 'A-2')"));
    struct Case {
        int id;
        // Stored in MedRecID and HospitalID; an empty QVariant is stored as null.
        QVariant medRec, account;
        bool moves;
    };
    const Case cases[] = {
        {21, QStringLiteral("123"), {}, true},  // this site's record number
        {22, {}, QStringLiteral("A-1"), true},  // this site's stay
        {23, QStringLiteral("987"), {}, false}, // the other site's record number
        {24, {}, QStringLiteral("A-2"), false}, // the other site's stay
        {25, {}, {}, false},                    // nothing tells whose it is
    };
    for (const Case& c : cases) {
        // The id also makes the specimen ID, such as S21, which ties each observation to its
        // specimen row alone. The casts let one parameter serve as both number and text.
        execute(QStringLiteral("insert into LabData (LabDataID, PatientID, SessionNum, LabDate, LabTime, MedRecID, "
                               "HospitalID) values ($1::int, 101, 'S' || $1::int, '2005-03-15', '1899-12-30 14:20', $2, $3)"),
                {c.id, c.medRec, c.account});
        // The specimen row of each goes where its observation goes.
        execute(QStringLiteral("insert into LabDataSupplemental (SuppID, PatientID, SessionNum) values ($1::int, 101, 'S' || $1::int)"),
                {c.id});
    }
    runBoth(QStringLiteral("merge"));
    ASSERT_FALSE(ctx.MergeAborted);
    for (const Case& c : cases) {
        // A row that cannot be assigned stays with the source, as row 25 does for lack of any
        // number.
        const int owner = c.moves ? kTarget : kSource;
        EXPECT_EQ(scalar(QStringLiteral("select PatientID from LabData where LabDataID = $1"), {c.id}).toInt(), owner) << c.id;
        EXPECT_EQ(scalar(QStringLiteral("select PatientID from LabDataSupplemental where SuppID = $1"), {c.id}).toInt(), owner)
            << c.id;
    }
}

// These rows name nobody, like row 25 above, yet they move: with no second holder of the patient
// id, the id alone is enough.
TEST_F(InterfaceLabMergeTest, WithNoOtherSiteOfThePatientIdEveryRowOfThePatientMoves) {
    withTwinSite = false;
    execute(QStringLiteral("update LabData set MedRecID = null"));
    runBoth(QStringLiteral("merge"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from LabData where PatientID = 102")), 3);
    EXPECT_EQ(count(QStringLiteral("select count(*) from LabDataSupplemental where PatientID = 102")), 2);
}

} // namespace
} // namespace tavrel::test
