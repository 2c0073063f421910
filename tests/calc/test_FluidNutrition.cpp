/*
 * Checks the fluid and calorie totals of one patient over a flowsheet day against rows stored in
 * the test database. Each test stores IV entries or intakes, runs the calculation through calc(),
 * and then reads the gFN globals and the getter functions. The globals outlive a call, so what is
 * read belongs to the latest calc(). Between rounds a test deletes the earlier entries and
 * calculates again.
 */
#include "calc/modFluidNutrition.h"

#include "CalcFixture.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

class FluidNutrition : public test::CalcDbTest {
protected:
    void SetUp() override {
        CalcDbTest::SetUp();
        test::storeInfant(cn(), QStringLiteral("A1"), 5);
    }
    int nextIV = 1;
    // Shared by IV entries and intakes, so the two helpers do not hand out the same key twice,
    // even across tables.
    int nextEntry = 1;

    // An IV with its solution columns, and one hourly entry of it.
    void ivEntry(const char* moment, double amount, const QString& columns = {}, const QVariantList& values = {},
                 int ivRevised = 0) {
        const int iv = nextIV++;
        QString cols = QStringLiteral("NrsIVsID, OrgID, PatientID, Revised");
        QStringList places{QStringLiteral("$1"), QStringLiteral("'A1'"), QStringLiteral("5"), QStringLiteral("$2")};
        QVariantList all{iv, ivRevised};
        if (!columns.isEmpty()) {
            cols += QStringLiteral(", ") + columns;
            // $1 and $2 already hold the IV key and the revised flag, so the extra values start at
            // $3. They must match the names in columns in number and order.
            for (int i = 0; i < values.size(); ++i) places << QStringLiteral("$%1").arg(i + 3);
            all += values;
        }
        execute(QStringLiteral("insert into NrsIVs (") + cols + QStringLiteral(") values (") + places.join(u',') + u')',
                all);
        entry(QStringLiteral("NrsIVEntries"), QString::fromLatin1(moment),
              QStringLiteral("NrsIVEntriesID, OrgID, PatientID, NrsIVsID, AmtInfusedLastHr"),
              {nextEntry++, QStringLiteral("A1"), 5, iv, amount});
    }
    void intake(const char* moment, QVariant amount, QVariant calories = {}, QVariant fat = {}, QVariant protein = {}) {
        entry(QStringLiteral("NrsIntakes"), QString::fromLatin1(moment),
              QStringLiteral("NrsIntakesID, OrgID, PatientID, Amount, CaloriesConsumed, FatGramsPerDeciliter, "
                             "ProteinGramsPerDeciliter"),
              {nextEntry++, QStringLiteral("A1"), 5, amount, calories, fat, protein});
    }
    // The flowsheet day of 3 March from 07:00.
    void calc(double weight = 1000) {
        // The weight is in grams: 150 calories at weight 1500 are expected to give 150 / 1.5 = 100
        // per kilogram.
        CalcFluidNutritionTotals(day(2026, 3, 3), timeOfDay(7, 0), day(2026, 3, 4), timeOfDay(7, 0), weight, 5);
    }
};

TEST_F(FluidNutrition, EachKindOfIVEntryAddsToItsOwnTotals) {
    ivEntry("2026-03-03 08:00", 5, QStringLiteral("SolutionDextrosePct"), {10.0});
    calc();
    EXPECT_DOUBLE_EQ(gFNSolutionVolume, 5);
    EXPECT_DOUBLE_EQ(gFNParenteralVolume, 5);
    // 5 ml of a 10 percent solution holds 0.5 g of dextrose, and 0.5 x 3.4 = 1.7 calories.
    EXPECT_DOUBLE_EQ(gFNParenteralCalories, 1.7);
    EXPECT_DOUBLE_EQ(GetTotalCalories(), 1.7);
    EXPECT_DOUBLE_EQ(gFNTPNCalories, 0);
    EXPECT_DOUBLE_EQ(GetIVFluidTotal(), 5);

    // Removes the entries but leaves the IV row, which adds nothing without an entry in the
    // window.
    execute(QStringLiteral("delete from NrsIVEntries"));
    ivEntry("2026-03-03 09:00", 10, QStringLiteral("HyperalDextrosePct, HyperalProteinGrams, HyperalBagVolume"),
            {10.0, 20.0, 200.0});
    calc();
    EXPECT_DOUBLE_EQ(gFNHyperalVolume, 10);
    EXPECT_DOUBLE_EQ(gFNParenteralVolume, 10);
    // 20 g of protein in a 200 ml bag is 0.1 g per ml, so 10 ml brings 1 g.
    EXPECT_DOUBLE_EQ(gFNParenteralProtein, 1);
    // Dextrose gives 1 g x 3.4 = 3.4 and protein 1 g x 4 = 4, together 7.4.
    EXPECT_DOUBLE_EQ(gFNTPNCalories, 7.4);
    EXPECT_DOUBLE_EQ(gFNParenteralCalories, 7.4);
    EXPECT_DOUBLE_EQ(gTotalCalories, 7.4);

    execute(QStringLiteral("delete from NrsIVEntries"));
    ivEntry("2026-03-03 10:00", 3, QStringLiteral("LipidsCaloriesPerMl"), {2.0});
    ivEntry("2026-03-03 11:00", 4, QStringLiteral("RingersSolution"), {1});
    ivEntry("2026-03-03 12:00", 9, QStringLiteral("SolutionDextrosePct"), {10.0}, /*ivRevised=*/1);
    calc();
    EXPECT_DOUBLE_EQ(gFNLipidVolume, 3);
    EXPECT_DOUBLE_EQ(gFNLipidFat, 0.6);
    // 3 ml at 2 calories per ml; the Ringer's volume brings none.
    EXPECT_DOUBLE_EQ(gFNParenteralCalories, 6.0);
    EXPECT_DOUBLE_EQ(gFNRingersVolume, 4);
    EXPECT_DOUBLE_EQ(gFNParenteralVolume, 4);   // lipids are not part of it; the revised IV is ignored
    EXPECT_DOUBLE_EQ(GetIVFluidTotal(), 4);
    EXPECT_DOUBLE_EQ(GetTPNAndLipidsTotal(), 3);
}

TEST_F(FluidNutrition, IntakesCountWithinTheWindowAndRoundHalfToEven) {
    intake("2026-03-03 07:00", 10.25, 20.0, 4.0, 2.0);    // at the start: counts
    intake("2026-03-03 12:00", QVariant(), 50.0);         // no amount: adds nothing at all
    intake("2026-03-04 07:00", 30.0, 60.0);               // at the end: the next window's
    // The same patient number under another organisation must stay out of the totals. Key 99 keeps
    // clear of those from nextEntry.
    entry(QStringLiteral("NrsIntakes"), QStringLiteral("2026-03-03 13:00"),
          QStringLiteral("NrsIntakesID, OrgID, PatientID, Amount, CaloriesConsumed"), {99, QStringLiteral("B2"), 5, 8.0, 8.0});
    calc(0);
    // 10.25 is exact in binary and so a true tie, which goes to the even digit: 10.2, not 10.3.
    EXPECT_DOUBLE_EQ(gFNEnteralVolume, 10.2);
    // Fat and protein are given per 100 ml, so 4 g becomes 0.04 g per ml. Both are worked out from
    // the unrounded 10.25.
    EXPECT_DOUBLE_EQ(gFNEnteralFat, 10.25 * 0.04);
    EXPECT_DOUBLE_EQ(gFNEnteralProtein, 10.25 * 0.02);
    EXPECT_DOUBLE_EQ(gFNEnteralCalories, 20);
    EXPECT_DOUBLE_EQ(gFNTotalCaloriesPerKg, 0);   // weight 0 gives no figure per kilogram
    EXPECT_DOUBLE_EQ(GetEnteralCaloriesPerKg(0), -1);

    execute(QStringLiteral("delete from NrsIntakes"));
    intake("2026-03-03 08:00", 100.0, 150.0);
    calc(1500);
    EXPECT_DOUBLE_EQ(GetTotalCalories(), 150);
    EXPECT_DOUBLE_EQ(gFNTotalCaloriesPerKg, 100);
    EXPECT_DOUBLE_EQ(GetEnteralCaloriesPerKg(1500), 100);

    execute(QStringLiteral("delete from NrsIntakes"));
    calc(1500);   // a window without rows clears the last totals
    EXPECT_DOUBLE_EQ(GetTotalCalories(), 0);
    EXPECT_DOUBLE_EQ(gFNEnteralVolume, 0);
    EXPECT_DOUBLE_EQ(GetIVFluidPerKg(1500), 0);
}

} // namespace
} // namespace tavrel
