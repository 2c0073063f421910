/*
 * Tests the fluid and calorie totals that CalcNonNrsFN works out from a stored FluidNutrition
 * entry. Its input is partly global: the organisation, patient, stay and weight are set in SetUp,
 * and the results are read back from the gNonNrs variables. The first argument is the end of a
 * one-day window and the second says whether to query again or reuse the entry fetched last. Each
 * test stores entries with addEntry, runs the calculation and compares the globals.
 */
#include "support/References.h"
#include "support/TestDb.h"

#include "data/DE1.h"
#include "data/DateTimes.h"
#include "core/FluidTotals.h"
#include "core/Globals.h"

#include <QStringList>

using namespace tavrel;

namespace {

QDateTime fluidMoment(int day, int hour, int minute = 0, int second = 0) {
    return makeDateTime(QDate(2024, 4, day), QTime(hour, minute, second));
}

class FluidTotalsTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        gOrgID = QStringLiteral("NICU1");
        gCurrentPatientID = 7;
        gCurrentAdmitID = 3;
        // The weight is in grams, so the per-kilogram figures below work with 1.5.
        gNonNrsWeight = 1500;
        execute(QStringLiteral("insert into Formulas (FormulaID, CaloriesPerOunce) values ('SIM20', 20)"));
    }
    void TearDown() override {
        // The weight is a global that outlives the fixture, so it is put back to zero for whatever
        // test runs next.
        gNonNrsWeight = 0;
        DbTest::TearDown();
    }

    // One entry of the current patient and stay unless the columns say otherwise.
    void addEntry(const QDateTime& moment, const QVariantMap& columns) {
        // Date and time go into separate columns, the time on the zero date. These defaults can be
        // overridden through the columns argument.
        QVariantMap row{{QStringLiteral("OrgID"), QStringLiteral("NICU1")},
                        {QStringLiteral("PatientID"), 7},
                        {QStringLiteral("AdmitID"), 3},
                        {QStringLiteral("DataDate"), makeDateTime(moment.date())},
                        {QStringLiteral("DataTime"), timeOnZeroDate(moment.time())}};
        for (auto it = columns.cbegin(); it != columns.cend(); ++it) row[it.key()] = it.value();
        // This comes after the overrides so that the stored admission is the one the entry names,
        // even for another stay, patient or organisation.
        test::storeAdmission(cn(), row[QStringLiteral("OrgID")].toString(), row[QStringLiteral("AdmitID")].toInt(),
                             row[QStringLiteral("PatientID")].toInt());
        QStringList names, places;
        QVariantList values;
        // The three lists grow together, so a column, its value and its placeholder share a
        // position. The size is read after the append, which makes the first placeholder $1.
        for (auto it = row.cbegin(); it != row.cend(); ++it) {
            names << it.key();
            values << it.value();
            places << QStringLiteral("$%1").arg(values.size());
        }
        execute(QStringLiteral("insert into FluidNutrition (%1) values (%2)").arg(names.join(u','), places.join(u',')),
                values);
    }
};

TEST_F(FluidTotalsTest, LinesLipidsAndProteinFor1500Grams) {
    addEntry(fluidMoment(10, 8), {{QStringLiteral("L1DextroseVolume"), 10},
                                  {QStringLiteral("L1DextrosePercentage"), 10},
                                  {QStringLiteral("L2Protein"), 2},
                                  {QStringLiteral("LipidsVolume"), 15},
                                  {QStringLiteral("LipidsPercentage"), 20}});
    CalcNonNrsFN(fluidMoment(10, 12), true);

    // Dextrose: 10 at 10 % is 1 g, times 3.4 gives 3.4. Protein: 2 per kg times 1.5 kg times 4
    // gives 12. Lipids: 15 at 20 % is 3 g, which gives 30 calories and 3 / 1.5 = 2 g per kg.
    // Together that is 45.4.
    EXPECT_NEAR(gNonNrsLineCalories[1], 3.4, 1e-9);
    EXPECT_NEAR(gNonNrsLineCalories[2], 12, 1e-9);
    EXPECT_EQ(gNonNrsLineCalories[3], 0);
    EXPECT_NEAR(gNonNrsLipidCalories, 30, 1e-9);
    EXPECT_EQ(gNonNrsLipidGramsPerKg, 2);
    EXPECT_NEAR(gNonNrsTotalCalories, 45.4, 1e-9);
    EXPECT_EQ(gNonNrsTotalVolume, 10);   // lipids are not counted as volume
}

TEST_F(FluidTotalsTest, LipidGramsPerKgAreRoundedToFiveDecimals) {
    gNonNrsWeight = 700;
    addEntry(fluidMoment(10, 8), {{QStringLiteral("LipidsVolume"), 1}, {QStringLiteral("LipidsPercentage"), 20}});
    CalcNonNrsFN(fluidMoment(10, 12), true);
    // 1 at 20 % is 0.2 g, and 0.2 / 0.7 = 0.285714..., cut to 0.28571 by the rounding. The exact
    // comparison would fail on the unrounded value.
    EXPECT_EQ(gNonNrsLipidGramsPerKg, 0.28571);
}

TEST_F(FluidTotalsTest, OnlyTheLatestEntryOfTheDayBeforeTheEndCounts) {
    // The end has a seconds part, so entries one second off either edge of the window test the
    // comparison to the second.
    const QDateTime end = fluidMoment(10, 12, 0, 30);
    const struct {
        QDateTime moment;
        QVariantMap extra;
    } entries[] = {
        {end.addDays(-1).addSecs(-1), {}},                         // just outside the window
        {end.addDays(-1), {}},                                     // first moment inside
        {end.addSecs(1), {}},                                      // after the end
        {end.addSecs(-60), {{QStringLiteral("AdmitID"), 4}}},      // another stay
        {end.addSecs(-60), {{QStringLiteral("PatientID"), 8}}},    // another patient
        {end.addSecs(-60), {{QStringLiteral("OrgID"), QStringLiteral("OTHER")}}},
    };
    // Each entry gets its own volume, 1 to 6 in list order, so the total tells which entry was
    // used.
    int volume = 1;
    for (const auto& e : entries) {
        QVariantMap columns = e.extra;
        columns[QStringLiteral("L1DextroseVolume")] = volume++;
        addEntry(e.moment, columns);
    }
    CalcNonNrsFN(end, true);
    // Volume 2 is the entry exactly one day before the end. The last three entries are later and
    // would win if stay, patient or organisation were not compared.
    EXPECT_EQ(gNonNrsTotalVolume, 2);

    addEntry(end, {{QStringLiteral("L1DextroseVolume"), 50}});   // exactly at the end
    CalcNonNrsFN(end, true);
    // The end itself belongs to the window, and the newest entry replaces the earlier one: 50, not
    // 52.
    EXPECT_EQ(gNonNrsTotalVolume, 50);
}

TEST_F(FluidTotalsTest, DextroseWithoutVolumeOrPercentageAddsNoCalories) {
    addEntry(fluidMoment(10, 8), {{QStringLiteral("L1DextroseVolume"), 0},
                                  {QStringLiteral("L1DextrosePercentage"), 10},
                                  {QStringLiteral("L2DextroseVolume"), 12},
                                  {QStringLiteral("L3Protein"), 0}});
    CalcNonNrsFN(fluidMoment(10, 12), true);
    EXPECT_EQ(gNonNrsTotalVolume, 12);
    EXPECT_EQ(gNonNrsTotalCalories, 0);
}

TEST_F(FluidTotalsTest, BreastMilkAndFormulaByTheirStrength) {
    // Fortified 24 gives 100 * 24 / 30 = 80, while Neosure 22 gives 22.05 for 30, not a round 22.
    // Half-strength SIM20 gives 60 / 30 * 20 / 2 = 20. Strength names must match exactly,
    // including case; an unknown strength or formula adds no calories, yet its volume is counted.
    const struct {
        QVariantMap columns;
        double volume, calories;
    } cases[] = {
        {{{QStringLiteral("BreastMilkDayVolume"), 100}, {QStringLiteral("BreastMilkStrength"), QStringLiteral("Fortified 24")}},
         100, 80},
        {{{QStringLiteral("BreastMilkDayVolume"), 100}, {QStringLiteral("BreastMilkStrength"), QStringLiteral("fortified 24")}},
         100, 0},
        {{{QStringLiteral("BreastMilkDayVolume"), 30}, {QStringLiteral("BreastMilkStrength"), QStringLiteral("Neosure 22")}},
         30, 22.05},
        {{{QStringLiteral("FormulaDayVolume"), 60}, {QStringLiteral("FormulaStrength"), QStringLiteral("1/2 Strength")},
          {QStringLiteral("FormulaID"), QStringLiteral("SIM20")}},
         60, 20},
        {{{QStringLiteral("FormulaDayVolume"), 60}, {QStringLiteral("FormulaStrength"), QStringLiteral("Full Strength")},
          {QStringLiteral("FormulaID"), QStringLiteral("NONE")}},
         60, 0},
        {{{QStringLiteral("FormulaDayVolume"), 60}, {QStringLiteral("FormulaStrength"), QStringLiteral("Half")},
          {QStringLiteral("FormulaID"), QStringLiteral("SIM20")}},
         60, 0},
    };
    // Each case has its own day. With the entry at 8:00 and the end at 9:00, the previous day's
    // entry lies an hour outside the window.
    int day = 1;
    for (const auto& c : cases) {
        addEntry(fluidMoment(day, 8), c.columns);
        CalcNonNrsFN(fluidMoment(day, 9), true);
        EXPECT_EQ(gNonNrsTotalVolume, c.volume) << day;
        EXPECT_NEAR(gNonNrsTotalCalories, c.calories, 1e-9) << day;
        ++day;
    }
}

TEST_F(FluidTotalsTest, ZeroWeightClearsEverythingWithoutAQuery) {
    addEntry(fluidMoment(10, 8), {{QStringLiteral("L1DextroseVolume"), 10}, {QStringLiteral("L1DextrosePercentage"), 10}});
    CalcNonNrsFN(fluidMoment(10, 12), true);
    // Makes sure there are non-zero results to clear; otherwise the zeros below would prove
    // nothing.
    ASSERT_EQ(gNonNrsTotalVolume, 10);

    gNonNrsWeight = 0;
    // Running this command would fail for want of the table, and preparing a new query would
    // replace its text. The unchanged text at the end shows that neither happened.
    DE1().Commands(QStringLiteral("FluidNutrition")).CommandText = QStringLiteral("select * from NoSuchTable");
    CalcNonNrsFN(fluidMoment(10, 12), true);
    EXPECT_EQ(gNonNrsTotalVolume, 0);
    EXPECT_EQ(gNonNrsTotalCalories, 0);
    EXPECT_EQ(gNonNrsLineCalories[1], 0);
    EXPECT_EQ(DE1().Commands(QStringLiteral("FluidNutrition")).CommandText, QStringLiteral("select * from NoSuchTable"));
}

TEST_F(FluidTotalsTest, WithoutRequeryTheLastFetchedEntryIsUsed) {
    addEntry(fluidMoment(10, 8), {{QStringLiteral("L1DextroseVolume"), 10}});
    CalcNonNrsFN(fluidMoment(10, 12), true);
    execute(QStringLiteral("update FluidNutrition set L1DextroseVolume = 99"));
    // Without a requery the moment passed in has no effect: the first day of the month lies before
    // the entry, yet its volume is used. Getting 10 rather than 99 shows the row was not read
    // again.
    CalcNonNrsFN(fluidMoment(1, 1), false);
    EXPECT_EQ(gNonNrsTotalVolume, 10);

    // The same moment with a requery finds no entry, and the old total must drop to zero instead
    // of lingering.
    CalcNonNrsFN(fluidMoment(1, 1), true);   // nothing in that window
    EXPECT_EQ(gNonNrsTotalVolume, 0);
}

} // namespace
