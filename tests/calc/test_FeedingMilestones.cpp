/*
 * Checks the functions that turn an infant's feeds, infusions and problems into a milestone day, a
 * count of days or a highest stage. The fixture prepares patient 5 at site A1 and sets the globals
 * that the calculations read; feed and iv then write the entries a test needs. Milestone days are
 * counted with the birth's day as day 1, and -1 stands for no such day.
 */
#include "calc/modFeedingMilestones.h"

#include "calc/modFlowsheetDays.h"
#include "CalcFixture.h"
#include "core/SiteSettings.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

class FeedingMilestones : public test::CalcDbTest {
protected:
    void SetUp() override {
        CalcDbTest::SetUp();
        gNursingFlowsheetEnabled = true;
        // A quarter of a day, so flowsheet days begin at 06:00 and an entry at 04:00 belongs to
        // the day before.
        gFlowsheetDayShift = 0.25;
        test::storeInfant(cn(), QStringLiteral("A1"), 5);
        storeClassifier("SAMEASNPO");
        storeClassifier("FNFORTBM");
        // Puts one diet in each class: WATER is to count as no feeding and HMF as a fortifier.
        execute(QStringLiteral("insert into CodeClassifications values ('SAMEASNPO', 'Formulas', 'WATER'), "
                               "('FNFORTBM', 'Formulas', 'HMF')"));
    }
    void TearDown() override {
        // The shift is a global and would otherwise move the days of tests that run later.
        gFlowsheetDayShift = 0;
        CalcDbTest::TearDown();
    }
    int next = 1;
    void feed(const char* moment, QVariant ml, QVariant minutes = {}, const char* type = "NG", const char* diet = "EBM") {
        entry(QStringLiteral("NrsIntakes"), QString::fromLatin1(moment),
              QStringLiteral("NrsIntakesID, OrgID, PatientID, Amount, BreastMinutes, Type, DietID"),
              {next++, QStringLiteral("A1"), 5, ml, minutes, QString::fromLatin1(type), QString::fromLatin1(diet)});
    }
    // Stores an IV and a single entry for it under the same id. The column decides what kind of
    // infusion it is; it is joined into the SQL text, so it has to be a real column name.
    void iv(const char* moment, double amount, const QString& column) {
        const int id = next++;
        execute(QStringLiteral("insert into NrsIVs (NrsIVsID, OrgID, PatientID, ") + column +
                    QStringLiteral(") values ($1, 'A1', 5, $2)"),
                {id, column == u"HyperalBagNumber" || column == u"LipidsID" ? QVariant(QStringLiteral("1")) : QVariant(10.0)});
        entry(QStringLiteral("NrsIVEntries"), QString::fromLatin1(moment),
              QStringLiteral("NrsIVEntriesID, OrgID, PatientID, NrsIVsID, AmtInfusedLastHr"),
              {id, QStringLiteral("A1"), 5, id, amount});
    }
};

TEST_F(FeedingMilestones, FirstIntakeAndFirstShareOfFeedsByMouth) {
    const QDate birth(2026, 3, 1);
    EXPECT_EQ(GetFirstIntakeDay(5, birth), -1);
    feed("2026-03-01 04:00", 0.0);
    feed("2026-03-02 08:00", 5.0);
    // The feed of 0 ml on 1 March does not count, so the 5 ml on 2 March decide.
    EXPECT_EQ(GetFirstIntakeDay(5, birth), 2);
    // With the flowsheet switched off the feeds are still stored but no first intake is reported.
    // It stays off for the checks below, which find their days all the same.
    gNursingFlowsheetEnabled = false;
    EXPECT_EQ(GetFirstIntakeDay(5, birth), -1);

    // Born at 05:00 with days from 06:00: the birth's flowsheet day is 28 February.
    const QDate birthDay(2026, 2, 28);
    feed("2026-03-03 08:00", 40.0, QVariant(), "PO");
    feed("2026-03-03 09:00", 10.0);                   // 40 of 50 by mouth
    feed("2026-03-04 08:00", QVariant(), 20.0, "PO"); // only minutes, all by mouth
    // With 28 February as day 1, 3 March is day 4 and 4 March day 5. The share of 0.8 on day 4
    // reaches 0.5 but not 1.
    EXPECT_EQ(GetPOFeedingShareDay(5, birthDay, 1), 5);     // 4 March
    EXPECT_EQ(GetPOFeedingShareDay(5, birthDay, 0.5), 4);   // 3 March: 40 of 50 ml
}

TEST_F(FeedingMilestones, DaysWithoutFeedingAndWithParenteralNutrition) {
    execute(QStringLiteral("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime) values "
                           "('A1', 1, 5, '2026-03-01', '1899-12-30 08:00')"));
    execute(QStringLiteral("insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate, DischargeTime) "
                           "values ('A1', 1, 5, '2026-03-03', '1899-12-30 08:00')"));
    feed("2026-03-02 08:00", 5.0);
    feed("2026-03-03 08:00", 5.0, QVariant(), "NG", "WATER");   // counts as no feeding
    // The stay touches 1, 2 and 3 March, and only 2 March has a feed that counts.
    EXPECT_EQ(CountNPODays(5, 0.25), 2);

    iv("2026-03-01 08:00", 0, QStringLiteral("HyperalDextrosePct"));   // nothing infused
    iv("2026-03-02 08:00", 2, QStringLiteral("SolutionDextrosePct"));  // plain solution
    iv("2026-03-03 08:00", 2, QStringLiteral("HyperalProteinGrams"));
    EXPECT_EQ(CountTPNDays(5, 0.25), 1);
}

TEST_F(FeedingMilestones, FortifierEnteralOnlyAndProblemStage) {
    const QDate birthDay(2026, 3, 1);
    feed("2026-03-02 08:00", QVariant(), 10.0, "PO", "HMF");   // minutes alone do not count
    feed("2026-03-03 08:00", 10.0, QVariant(), "NG", "HMF");
    EXPECT_EQ(GetFortifierFirstUsedDay(5, 0.25, birthDay), 3);

    iv("2026-03-02 09:00", 1, QStringLiteral("LipidsID"));
    // The lipids on 2 March rule that day out, so the next day with a feed is the first.
    EXPECT_EQ(GetFirstEnteralOnlyDay(5, 0.25, birthDay), 3);

    EXPECT_EQ(GetMaxProblemStage(5, QStringLiteral("IVH")), -1);
    storeClassifier("IVH");
    execute(QStringLiteral("insert into CodeClassifications values ('IVH', 'ProblemCodes', 'IVH1')"));
    execute(QStringLiteral("insert into InfantProblems (OrgID, InfantProblemID, PatientID, ProblemCodeID, "
                           "DiagnosisStatusCodeId, StageOrGrade) values ('A1', 1, 5, 'IVH1', 'Resolved', 2), "
                           "('A1', 2, 5, 'IVH1', 'Active', 3), ('A1', 3, 5, 'IVH1', 'RuledOut', 4), "
                           "('A1', 4, 5, 'OTHER', 'Active', 4)"));
    // Stage 4 occurs twice but counts neither time: one row is ruled out, the other has a code
    // outside the class.
    EXPECT_EQ(GetMaxProblemStage(5, QStringLiteral("IVH")), 3);
}

} // namespace
} // namespace tavrel
