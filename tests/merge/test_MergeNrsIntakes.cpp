// Intake entries travel with all their versions, or are dropped when the
// target has a current entry at the same moment.
#include "MergeFixture.h"
#include "support/References.h"

#include "merge/modMergeNrsIntakes.h"

namespace tavrel::test {
namespace {

class IntakeMerge : public MergeTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        MergeTest::SetUp();
        settings->insert(QStringLiteral("NursingFlowsheetTitle"), QStringLiteral("Flowsheet"));
        execute(QStringLiteral("insert into Formulas (FormulaID, FormulaName) values ('F1', 'Sim 20')"));
        execute(QStringLiteral("insert into FeedingMethods (FeedingMethodID, Description) values ('BO', 'Bottle')"));
        storeAdmission(cn(), QStringLiteral("ORG2"), 502, 102);
        // id, patient, stay, entity, revised, date, time, formula
        execute(QStringLiteral(
            "insert into NrsIntakes (OrgID, NrsIntakesID, PatientID, AdmitID, EntityID, Revised, DataDate, DataTime, "
            "DietID, MethodID) values "
            // a current entry with an older version; the target's entry that day is an hour later
            "('ORG1', 1, 101, 501, 1, 0, '2026-11-04', '1899-12-30 08:00', 'F1', 'BO'), "
            "('ORG1', 2, 101, 501, 1, 1, '2026-11-04', '1899-12-30 07:00', 'F1', 'BO'), "
            // the target has a current entry at this moment
            "('ORG1', 3, 101, 501, 3, 0, '2026-11-04', '1899-12-30 09:00', 'F1', 'BO'), "
            "('ORG1', 4, 101, 501, 3, 1, '2026-11-04', '1899-12-30 09:00', 'F1', null), "
            // before every stay of the target, with codes the code tables lack
            "('ORG1', 5, 101, 501, 5, 0, '2026-11-01', '1899-12-30 06:00', 'XX', 'YY'), "
            // two source entries at one moment
            "('ORG1', 6, 101, 501, 6, 0, '2026-11-05', '1899-12-30 10:00', 'F1', 'BO'), "
            "('ORG1', 7, 101, 501, 7, 0, '2026-11-05', '1899-12-30 10:00', 'F1', null), "
            "('ORG1', 10, 102, 502, 10, 0, '2026-11-04', '1899-12-30 09:00', 'F1', 'BO'), "
            // a superseded target version at the first entry's moment does not count
            "('ORG1', 11, 102, 502, 11, 1, '2026-11-04', '1899-12-30 08:00', 'F1', 'BO'), "
            // another site's entry at the first entry's moment does not count either
            "('ORG2', 1, 102, 502, 1, 0, '2026-11-04', '1899-12-30 08:00', 'F1', 'BO')"));
    }
    long auditRows(const QString& type) {
        return count(QStringLiteral("select count(*) from AuditTrail where UpdateType = $1 and TableName = 'NrsIntakes'"),
                     {type});
    }
};

TEST_P(IntakeMerge, MovesOrDropsWholeEntries) {
    const QString mode = QString::fromLatin1(GetParam());
    runStep(mode, ProcessMergeNrsIntakes);
    ASSERT_FALSE(ctx.MergeAborted);
    EXPECT_EQ(ctx.StatusMessage, QStringLiteral("Processing Flowsheet intakes entries..."));
    const QString at = QStringLiteral("The flowsheet Intake entry of ");
    EXPECT_EQ(lines(), (std::vector<ReportLine>{
                           {"INTAKES:", at + " by  at 11/01/2026 06:00 will be moved to the target."},
                           {"INTAKES:", at + "Sim 20 by Bottle at 11/04/2026 08:00 will be moved to the target."},
                           {"INTAKES:", at + "Sim 20 by Bottle at 11/04/2026 09:00 will be ignored because there is "
                                             "already a target intake entry at that date/time."},
                           {"INTAKES:", at + "Sim 20 by Bottle at 11/05/2026 10:00 will be moved to the target."},
                           {"INTAKES:", at + "Sim 20 by  at 11/05/2026 10:00 will be ignored because there is already "
                                             "a target intake entry at that date/time."}}));
    // Every version moved takes the target's stay at the current version's moment.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(NrsIntakesID || ':' || AdmitID, ',' order by NrsIntakesID) "
                                    "from NrsIntakes where OrgID = 'ORG1' and PatientID = 102"))
                  .toString(),
              QStringLiteral("1:502,2:502,5:0,6:502,10:502,11:502"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from NrsIntakes where PatientID = 101")), 0);
    const bool merge = mode == QLatin1String("merge");
    EXPECT_EQ(auditRows("DelMrg"), merge ? 7 : 0);
    EXPECT_EQ(auditRows("InsMrg"), merge ? 4 : 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, IntakeMerge, ::testing::Values("merge", "report"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
} // namespace tavrel::test
