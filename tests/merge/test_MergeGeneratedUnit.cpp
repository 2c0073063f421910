// Two records of one infant taken from a generated unit: every step of the
// merge runs over data as the unit's screens and interfaces write it.
#include "MergeFixture.h"
#include "generate-unit/UnitGenerator.h"
#include "merge/modMergeDatedRows.h"
#include "merge/modMergeStays.h"

#include <gtest/gtest.h>

namespace tavrel::test {
namespace {

class MergeGeneratedUnitTest : public MergeTest {
protected:
    void SetUp() override {
        MergeTest::SetUp();
        RegisterHistoryAndNursingMergeSteps();
        RegisterMergeStaySteps();
        UnitGenerator(
            {.seed = 11, .infants = 40, .years = 1, .census = 8, .orgId = QStringLiteral("ORG1"), .until = {}})
            .generate(cn());
        // The two infants of the unit with the most rows of their own: the
        // source becomes a second record of the target's infant.
        PgResult pair = cn().exec(QStringLiteral(
            "select i.PatientID from Infants i where i.OrgID = 'ORG1' and i.PatientID > 102 and exists "
            "(select 1 from InfantAdmits a where a.OrgID = i.OrgID and a.PatientID = i.PatientID) "
            "order by (select count(*) from Vitals v where v.PatientID = i.PatientID) + "
            "(select count(*) from PatientNotes n where n.PatientID = i.PatientID) + "
            "(select count(*) from Tasks t where t.PatientID = i.PatientID) desc, 1 limit 2"));
        ASSERT_EQ(pair.rows(), 2);
        target = pair.value(0, 0).toInt();
        source = pair.value(1, 0).toInt();
        execute(QStringLiteral("update InfantLiveBirths s set BirthDate = t.BirthDate, BirthTime = t.BirthTime, "
                               "BirthWeight = t.BirthWeight from InfantLiveBirths t where s.PatientID = $1 and "
                               "t.PatientID = $2"),
                {source, target});
        MergeSourcePatientID = source;
        MergeTargetPatientID = target;
    }

    long sourceRows() {
        long rows = 0;
        for (const char* table : {"Vitals", "PatientNotes", "Tasks", "InfantProcedures", "InfantMedications",
                                  "InfantProblems", "InfantAdmits"})
            rows += count(QStringLiteral("select count(*) from %1 where PatientID = $1").arg(QString::fromLatin1(table)),
                          {source});
        return rows;
    }

    int source = 0;
    int target = 0;
};

TEST_F(MergeGeneratedUnitTest, AReportRunChangesNothingAndTheMergeCarriesEveryRowToTheTarget) {
    const long before = sourceRows();
    ASSERT_GT(before, 0);
    run(QStringLiteral("report"));
    ASSERT_FALSE(ctx.MergeAborted) << gErrProcedure.toStdString() << ": " << gErrDescription.toStdString();
    EXPECT_EQ(sourceRows(), before);
    EXPECT_GT(lines().size(), 0u);

    run(QStringLiteral("merge"));
    ASSERT_FALSE(ctx.MergeAborted) << gErrProcedure.toStdString() << ": " << gErrDescription.toStdString();
    EXPECT_EQ(count(QStringLiteral("select count(*) from Infants where PatientID = $1"), {source}), 0);
    EXPECT_EQ(sourceRows(), 0);
    EXPECT_GT(count(QStringLiteral("select count(*) from AuditTrail where UpdateType = 'DelMrg'")), 0);
}

} // namespace
} // namespace tavrel::test
