// Referrals: the three ids decide whether the target has the referral; every
// source referral gets a line naming whom it is to.
#include "MergeFixture.h"

#include "merge/modMergeReferrals.h"

namespace tavrel::test {
namespace {

// Checks how the referral step decides between dropping and moving a source referral, and whom its
// report line names. SetUp stores the staff and provider rows the names come from; each test adds
// referrals, runs ProcessMergeReferrals through runStep and compares the outcome with placed(),
// and mostly also with lines() built from moved() and same(). Service, provider and doctor ids
// decide equality, and a referral that moves takes its stay from the time of its last change.
class ReferralMergeTest : public MergeTest {
protected:
    void SetUp() override {
        MergeTest::SetUp();
        // D1 has category D and is reported as "Dr. Ada Stone". N1 has another category, so a
        // referral to N1 shows the bare code even though the staff row exists.
        execute(QStringLiteral("insert into MedicalStaff (MedicalStaffID, FirstName, LastName, StaffCategory) values "
                               "('D1', 'Ada', 'Stone', 'D'), ('N1', 'Nia', 'Wells', 'N')"));
        execute(QStringLiteral("insert into LongTermProviders (LongTermProviderID, Name) values ('P1', 'Hill Home')"));
    }
    // id, patient, service, provider, doctor, updated on
    void referral(int id, int patient, const char* service, const char* provider, const char* doctor,
                  const char* updatedOn = "'2026-11-04 14:30:59'") {
        // The ids and the time arrive as SQL literals with their own quotes, so a caller can tell
        // "null" from "''". AdmitID is left out and stays Null until the step sets it.
        execute(QStringLiteral("insert into InfantReferrals (OrgID, InfantReferralID, PatientID, SupportServiceID, "
                               "LongTermProviderID, DoctorID, UpdatedOn) values ('ORG1', %1, %2, %3, %4, %5, %6)")
                    .arg(id)
                    .arg(patient)
                    .arg(QString::fromLatin1(service), QString::fromLatin1(provider), QString::fromLatin1(doctor),
                         QString::fromLatin1(updatedOn)));
    }
    // Null stays are shown as "-", for otherwise string_agg would skip the row. This keeps an
    // untouched row (102/-) apart from one moved outside the target's stays (102/0).
    QString placed() {
        return scalar(QStringLiteral("select string_agg(InfantReferralID || ':' || PatientID || '/' || "
                                     "coalesce(AdmitID::text, '-'), ',' order by InfantReferralID) from InfantReferrals"))
            .toString();
    }
    long audits(const char* type) {
        return count(QStringLiteral("select count(*) from AuditTrail where TableName = 'InfantReferrals' and "
                                    "UpdateType = $1"),
                     {QString::fromLatin1(type)});
    }
    // The wording of a merge run; a report run says "will be" instead.
    static QString moved(const QString& name) {
        return QStringLiteral("Source record found for referral to ") + name +
               QStringLiteral(" was not found for target.  The source referral was moved to target.");
    }
    static QString same(const QString& name) {
        return QStringLiteral("Source record found for referral to ") + name +
               QStringLiteral(" that was the same as one found for target.  The source referral was ignored in merge.");
    }
};

// The two rows differ in key, time of change and ReminderIDFullfilled, yet the source one is
// dropped. The target row keeps its Null stay, so a match doesn't alter it.
TEST_F(ReferralMergeTest, EqualOnTheThreeIdsIsDroppedWhateverElseDiffers) {
    referral(1, kSource, "'S1'", "'P1'", "''", "'2026-11-04 08:00'");
    referral(2, kTarget, "'S1'", "'P1'", "''", "'2026-12-01 08:00'");
    execute(QStringLiteral("update InfantReferrals set ReminderIDFullfilled = 9 where InfantReferralID = 1"));
    runStep(QStringLiteral("merge"), ProcessMergeReferrals);
    ASSERT_FALSE(ctx.MergeAborted);
    EXPECT_EQ(lines(), (std::vector<ReportLine>{{"REFERRALS:", same("Hill Home")}}));
    EXPECT_EQ(placed(), "2:102/-");
    EXPECT_EQ(audits("DelMrg"), 1);
    EXPECT_EQ(audits("InsMrg"), 0);
    EXPECT_EQ(ctx.StatusMessage, "Processing referrals...");
}

TEST_F(ReferralMergeTest, MovedReferralTakesTheTargetStayOfItsLastChange) {
    // 14:30:59 lies in the target's stay (from 11/03 10:00); 11/02 in none of its stays.
    referral(1, kSource, "'S1'", "null", "'D1'");
    referral(2, kSource, "'S2'", "null", "'D1'", "'2026-11-02 12:00'");
    runStep(QStringLiteral("merge"), ProcessMergeReferrals);
    ASSERT_FALSE(ctx.MergeAborted);
    // The lines name only the recipient and are therefore identical; the different stays show up
    // in placed() alone.
    EXPECT_EQ(lines(), (std::vector<ReportLine>{{"REFERRALS:", moved("Dr. Ada Stone")},
                                                {"REFERRALS:", moved("Dr. Ada Stone")}}));
    EXPECT_EQ(placed(), "1:102/502,2:102/0");
    EXPECT_EQ(audits("DelMrg"), 2);
    EXPECT_EQ(audits("InsMrg"), 2);
}

// Null on the source matches '' on the target, so 1 is dropped against 3. Null against Null is no
// match, so 2 moves although 4 has the same ids.
TEST_F(ReferralMergeTest, AnEmptyIdMatchesOnlyAnEmptyIdOnTheTarget) {
    // Source doctor Null: equal to a target doctor '' but not to a target doctor Null.
    referral(1, kSource, "'S1'", "'P1'", "null");
    referral(2, kSource, "'S2'", "'P1'", "null");
    referral(3, kTarget, "'S1'", "'P1'", "''");
    referral(4, kTarget, "'S2'", "'P1'", "null");
    runStep(QStringLiteral("merge"), ProcessMergeReferrals);
    ASSERT_FALSE(ctx.MergeAborted);
    EXPECT_EQ(lines(), (std::vector<ReportLine>{{"REFERRALS:", same("Hill Home")}, {"REFERRALS:", moved("Hill Home")}}));
    EXPECT_EQ(placed(), "2:102/502,3:102/-,4:102/-");
}

// 1 finds nothing on the target and moves; 2 is then compared with the moved row and dropped, so
// one referral remains.
TEST_F(ReferralMergeTest, SecondOfTwoEqualSourceReferralsMeetsTheFirstOnTheTarget) {
    referral(1, kSource, "'S1'", "'P1'", "''");
    referral(2, kSource, "'S1'", "'P1'", "''");
    runStep(QStringLiteral("merge"), ProcessMergeReferrals);
    EXPECT_EQ(lines(), (std::vector<ReportLine>{{"REFERRALS:", moved("Hill Home")}, {"REFERRALS:", same("Hill Home")}}));
    EXPECT_EQ(placed(), "1:102/502");
}

TEST_F(ReferralMergeTest, ReferralWithoutStaffOrProviderRowIsNamedByItsCode) {
    // A support service alone, a doctor of another category, a provider row that is gone.
    referral(1, kSource, "'Speech'", "null", "null");
    referral(2, kSource, "'S1'", "null", "'N1'");
    referral(3, kSource, "'S1'", "'P9'", "''");
    runStep(QStringLiteral("merge"), ProcessMergeReferrals);
    ASSERT_FALSE(ctx.MergeAborted);
    // A doctor or provider code is preferred to the service: the second and third rows both have
    // service S1 but are named N1 and P9. The service is used when both other ids are Null, as
    // with Speech.
    EXPECT_EQ(lines(), (std::vector<ReportLine>{{"REFERRALS:", moved("Speech")},
                                                {"REFERRALS:", moved("N1")},
                                                {"REFERRALS:", moved("P9")}}));
}

// With no equal on the target the referral has to move, and its stay is looked up from UpdatedOn.
// A Null there aborts the step, and the row returns to 101 with no deletion audited.
TEST_F(ReferralMergeTest, ReferralToMoveWithoutItsLastChangeFailsTheStep) {
    referral(1, kSource, "'S1'", "'P1'", "''", "null");
    runStep(QStringLiteral("merge"), ProcessMergeReferrals);
    EXPECT_TRUE(ctx.MergeAborted && ctx.MergeRolledBack);
    EXPECT_EQ(placed(), "1:101/-");
    EXPECT_EQ(audits("DelMrg"), 0);
}

} // namespace
} // namespace tavrel::test
