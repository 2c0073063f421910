/*
 * Checks how a day's working weight is chosen and how classified intake per kilogram is averaged
 * over a window. Both tests store weights for infant 5 through weigh, then ask the calculators,
 * adding rows between calls to see the answer change.
 */
#include "calc/modWorkingWeight.h"

#include "CalcFixture.h"
#include "data/modDBFunctions.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

class WorkingWeight : public test::CalcDbTest {
protected:
    void SetUp() override {
        CalcDbTest::SetUp();
        // This global outlives a test and both tests ask about infant 5, so it is cleared before
        // each one.
        gWorkingWeightPatientID = -1;
    }
    void weigh(const char* moment, QVariant grams) {
        entry(QStringLiteral("Vitals"), QString::fromLatin1(moment), QStringLiteral("OrgID, PatientID, WorkingWeight"),
              {QStringLiteral("A1"), 5, grams});
    }
    // The 0.25 is the start of the flowsheet day as a part of 24 hours, here 06:00.
    double on(int d) { return GetWorkingWeightByDay(5, 0.25, QDate(2026, 3, d)); }
};

TEST_F(WorkingWeight, TheLatestWeightOfTheDayOrOfTheDayBefore) {
    EXPECT_EQ(on(5), -1);
    weigh("2026-03-03 09:00", 1150);
    EXPECT_EQ(on(5), -1);   // only day 3
    weigh("2026-03-04 09:00", 1180);
    EXPECT_EQ(on(5), 1180);   // a weight added between calls is seen
    weigh("2026-03-06 05:00", 1190);   // belongs to flowsheet day 5
    EXPECT_EQ(on(5), 1190);
    weigh("2026-03-05 08:00", 1200);
    weigh("2026-03-05 20:00", 1210);
    // The zero is the latest entry of the day, but it is passed over for the 1210 before it.
    weigh("2026-03-05 21:00", 0);      // no working weight
    EXPECT_EQ(on(5), 1210);
}

TEST_F(WorkingWeight, ClassifiedIntakeAveragesOverEveryDayOfTheWindow) {
    storeClassifier("FNBRMLK");
    execute(QStringLiteral("insert into CodeClassifications values ('FNBRMLK', 'Formulas', 'EBM')"));
    int id = 1;
    auto feed = [&](const char* moment, QVariant amount, const char* diet = "EBM", const char* org = "A1") {
        entry(QStringLiteral("NrsIntakes"), QString::fromLatin1(moment),
              QStringLiteral("NrsIntakesID, OrgID, PatientID, Amount, DietID"),
              {id++, QString::fromLatin1(org), 5, amount, QString::fromLatin1(diet)});
    };
    weigh("2026-03-01 08:00", 1000);
    weigh("2026-03-02 08:00", 1000);
    feed("2026-03-01 08:00", 20.0);
    feed("2026-03-02 05:00", 0.0);       // flowsheet day 1 March
    feed("2026-03-02 08:00", 30.0);
    feed("2026-03-02 09:00", 50.0, "SIM");   // not breast milk
    feed("2026-03-02 10:00", 50.0, "EBM", "B2");
    const QDateTime start = QDateTime::fromString(QStringLiteral("2026-03-01T06:00:00Z"), Qt::ISODate).toUTC();
    const QDateTime end = start.addDays(13);
    // Day 1 has 20 per kg and day 2 has 30. Days without intake still count, so 50 / 14 = 3.57,
    // given as 3.6.
    EXPECT_DOUBLE_EQ(GetClassifiedIntakePerKgAverage(5, 0.25, start, end, QStringLiteral("FNBRMLK")), 3.6);

    feed("2026-03-08 08:00", 10.0);   // no working weight on the 8th or the 7th
    // One day with intake but no usable weight voids the whole average.
    EXPECT_EQ(GetClassifiedIntakePerKgAverage(5, 0.25, start, end, QStringLiteral("FNBRMLK")), -1);

    const QDateTime today = GetServerDateTime();
    // A window that ends tomorrow gives -1; one that ends now and holds no intake gives 0.
    EXPECT_EQ(GetClassifiedIntakePerKgAverage(5, 0, today.addDays(-13), today.addDays(1), QStringLiteral("FNBRMLK")), -1);
    EXPECT_EQ(GetClassifiedIntakePerKgAverage(5, 0, today.addDays(-13), today, QStringLiteral("FNBRMLK")), 0);
}

} // namespace
} // namespace tavrel
