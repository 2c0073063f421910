/*
 * Adds up what an infant took in over a time window, by mouth or tube and by IV, into the global
 * totals that the accessors at the end then read. CalcFluidNutritionTotals clears the totals, adds
 * the intakes, then the IV entries, and last works out calories per kilogram. The order matters
 * because enteral calories are copied from the running calorie total before IV calories join it.
 * The accessors query nothing: they describe the last calculation, so they must be read before
 * another infant or window is calculated.
 */
#include "calc/modFluidNutrition.h"

#include "calc/CalcCommon.h"
#include "calc/InfantIV.h"
#include "core/Globals.h"
#include "data/Recordset.h"

namespace tavrel {
namespace {

bool isNull(const QVariant& v) { return !v.isValid() || v.isNull(); }

// The weight is in grams: 100 calories at 1500 g give 100 / 1.5 = 66.7. A weight of 0 gives -1,
// which callers must not take for an amount.
double perKg(double total, double weight, int decimals = 1) {
    if (weight == 0) return -1;
    return RoundHalfEven(total / (weight / 1000), decimals);
}

void resetTotals() {
    // Each total has to be in this list. One left out would carry its sum over from the previous
    // calculation, since the functions below only add to it.
    for (double* t : {&gFNEnteralVolume, &gFNEnteralCalories, &gFNEnteralProtein, &gFNEnteralFat,
                      &gFNSolutionVolume, &gFNHyperalVolume, &gFNLipidVolume, &gFNRingersVolume,
                      &gFNParenteralVolume, &gFNParenteralProtein, &gFNLipidFat, &gFNParenteralCalories,
                      &gFNTPNCalories, &gFNTotalCaloriesPerKg, &gTotalCalories})
        *t = 0;
}

void addIntakes(const QDateTime& start, const QDateTime& end, std::int32_t patientID) {
    // The window includes its start and excludes its end, so an intake exactly on the border of
    // two adjoining windows counts once, in the later one.
    auto rs = OpenReadOnly(QStringLiteral("select * from ListIntakes where OrgID = $1 and PatientID = $2 and "
                                 "dbo.CombineDateTime(DataDate, DataTime) >= $3 and "
                                 "dbo.CombineDateTime(DataDate, DataTime) < $4 and Revised = 0 "
                                 "order by DataDate, DataTime"),
                  {gOrgID, patientID, start, end});
    for (; !rs->eof(); rs->MoveNext()) {
        const QVariant amount = (*rs)["Amount"].Value();
        // An intake without an amount is skipped whole, even when it has a calorie figure.
        if (isNull(amount)) continue;
        const double a = amount.toDouble();
        // Each amount is rounded before it is added, so the total is a sum of rounded figures and
        // can differ from the rounded sum.
        gFNEnteralVolume += RoundHalfEven(a, 1);
        const QVariant calories = (*rs)["CaloriesConsumed"].Value();
        if (!isNull(calories)) gTotalCalories += RoundHalfEven(calories.toDouble(), 1);
        const QVariant fat = (*rs)["FatGramsPerDeciliter"].Value();
        // Grams per deciliter divided by 100 are grams per ml: 60 ml at 3.5 g/dL add 2.1 g. Fat
        // and protein are added unrounded.
        if (!isNull(fat)) gFNEnteralFat += a * (fat.toDouble() / 100);
        const QVariant protein = (*rs)["ProteinGramsPerDeciliter"].Value();
        if (!isNull(protein)) gFNEnteralProtein += a * (protein.toDouble() / 100);
    }
    // At this point the running total holds the intakes' calories alone. Once addIVEntries has
    // run, the copy would include IV calories too.
    gFNEnteralCalories = gTotalCalories;
}

// Copies the IV's columns into the object so that its presence tests can tell addIVEntries which
// kinds of fluid the IV carries. Nulls are passed on as they are.
void fillIV(InfantIV& iv, Recordset& rs) {
    auto v = [&rs](const char* column) { return rs[column].Value(); };
    iv.setSolutionDextrosePct(v("SolutionDextrosePct"));
    iv.setNaCL(v("NaCL"));
    iv.setKCL(v("KCL"));
    iv.setCalciumGluconate(v("CalciumGluconate"));
    iv.setHeparin(v("Heparin"));
    iv.setNormalSaline(v("NormalSaline"));
    iv.setMedicationConcentration(v("MedicationConcentration"));
    iv.setNaCLUnit(v("NaCLUnit"));
    iv.setKCLUnit(v("KCLUnit"));
    iv.setCalciumGluconateUnit(v("CalciumGluconateUnit"));
    iv.setKAcetate(v("KAcetate"));
    iv.setKAcetateUnit(v("KAcetateUnit"));
    iv.setNaAcetate(v("NaAcetate"));
    iv.setNaAcetateUnit(v("NaAcetateUnit"));
    iv.setHyperalDextrosePct(v("HyperalDextrosePct"));
    iv.setHyperalBagVolume(v("HyperalBagVolume"));
    iv.setHyperalBagNumber(v("HyperalBagNumber"));
    iv.setEarlyHyperal(v("EarlyHyperal"));
    iv.setHyperalProteinGrams(v("HyperalProteinGrams"));
    iv.setHyperalHeparin(v("HyperalHeparin"));
    // Lipid strength is ten times the caloric density; without a density the IV carries no lipids.
    const QVariant density = v("LipidsCaloriesPerMl");
    iv.setLipids(isNull(density) ? QVariant() : QVariant(density.toDouble() * 10));
    iv.setBloodProduct(v("BloodProduct"));
    iv.setBloodUnitNumber(v("BloodUnitNumber"));
    iv.setAlbumin(v("Albumin"));
    iv.setRingersSolution(v("RingersSolution"));
}

void addIVEntries(const QDateTime& start, const QDateTime& end, std::int32_t patientID) {
    // The left join keeps an entry even when no IV row matches it; its NrsIVs columns are then
    // null. Entries without an infused amount are left out here, so the amount needs no null test
    // below.
    auto rs = OpenReadOnly(QStringLiteral("select NrsIVs.*, SiteCheck, Site, Rate, PumpZeroed, AmtOnPump, AmtInfusedLastHr, "
                                 "NrsIVEntries.DataTime as IVEntryTime from NrsIVEntries left outer join NrsIVs on "
                                 "NrsIVs.NrsIVsID = NrsIVEntries.NrsIVsID and NrsIVs.OrgID = NrsIVEntries.OrgID "
                                 "where NrsIVEntries.OrgID = $1 and NrsIVEntries.PatientID = $2 and "
                                 "dbo.CombineDateTime(NrsIVEntries.DataDate, NrsIVEntries.DataTime) >= $3 and "
                                 "dbo.CombineDateTime(NrsIVEntries.DataDate, NrsIVEntries.DataTime) < $4 and "
                                 "AmtInfusedLastHr is not null and NrsIVEntries.Revised = 0 "
                                 "order by NrsIVEntries.DataDate, NrsIVEntries.DataTime"),
                  {gOrgID, patientID, start, end});
    for (; !rs->eof(); rs->MoveNext()) {
        const QVariant revised = (*rs)["Revised"].Value();
        // Revised comes from the IV, as the entry's own flag was tested in the statement. A null,
        // from an entry without an IV row, passes.
        if (!isNull(revised) && revised.toDouble() != 0) continue;
        InfantIV iv;
        fillIV(iv, *rs);
        const double a = (*rs)["AmtInfusedLastHr"].Value().toDouble();
        // The four kinds are tested independently, not as alternatives, and each uses the entry's
        // full amount.
        if (iv.SolutionDataPresent()) {
            gFNSolutionVolume += a;
            gFNParenteralVolume += a;
            if (!isNull(iv.SolutionDextrosePct())) {
                // With 10 percent dextrose and 50 ml this is 0.10 * 50 * 3.4 = 17 calories,
                // rounded per entry.
                const double k = RoundHalfEven((iv.SolutionDextrosePct().toDouble() / 100) * a * 3.4, 1);
                gFNParenteralCalories += k;
                gTotalCalories += k;
            }
        }
        if (iv.HyperalDataPresent()) {
            gFNHyperalVolume += a;
            gFNParenteralVolume += a;
            if (!isNull(iv.HyperalDextrosePct())) {
                const double k = RoundHalfEven((iv.HyperalDextrosePct().toDouble() / 100) * a * 3.4, 1);
                // Hyperal calories go into three sums, because the TPN figure is reported
                // separately from the parenteral and overall ones.
                gFNTPNCalories += k;
                gFNParenteralCalories += k;
                gTotalCalories += k;
            }
            // Without a bag volume there is no protein per ml: the entry adds no protein.
            const double bag = iv.HyperalBagVolume().toDouble();
            if (!isNull(iv.HyperalProteinGrams()) && !isNull(iv.HyperalBagVolume()) && bag != 0) {
                // A bag of 300 ml with 30 g holds 0.1 g per ml, so 12 ml add 1.2 g and 1.2 * 4 =
                // 4.8 calories. The grams stay unrounded; only the calories are rounded.
                const double share = iv.HyperalProteinGrams().toDouble() / bag;
                gFNParenteralProtein += share * a;
                const double p = RoundHalfEven(share * a * 4, 1);
                gFNParenteralCalories += p;
                gTotalCalories += p;
                gFNTPNCalories += p;
            }
        }
        if (iv.LipidsDataPresent()) {
            // Lipids have their own volume and stay out of the parenteral volume, although their
            // calories do count as parenteral.
            gFNLipidVolume += a;
            const QVariant density = (*rs)["LipidsCaloriesPerMl"].Value();
            if (!isNull(density)) {
                // A density of 2 calories per ml is a strength of 20, so 1.5 ml give 0.3 g of fat
                // and 0.3 * 10 = 3 calories.
                const double f = ((density.toDouble() * 10) / 100) * a;
                gFNLipidFat += f;
                const double l = RoundHalfEven(f * 10, 1);
                gFNParenteralCalories += l;
                gTotalCalories += l;
            }
        }
        if (iv.RingersSolutionPresent()) {
            // Ringer's adds volume only, no calories.
            gFNRingersVolume += a;
            gFNParenteralVolume += a;
        }
    }
}

} // namespace

void CalcFluidNutritionTotals(const QDateTime& startDate, const QDateTime& startTime, const QDateTime& endDate,
                              const QDateTime& endTime, double weight, std::int32_t patientID) {
    resetTotals();
    const QDateTime start = CombineMoment(startDate, startTime);
    const QDateTime end = CombineMoment(endDate, endTime);
    addIntakes(start, end, patientID);
    addIVEntries(start, end, patientID);
    // This stored figure falls back to 0 without a weight, unlike the per-kilogram accessors,
    // which give -1.
    gFNTotalCaloriesPerKg = weight == 0 ? 0 : RoundHalfEven(gTotalCalories / (weight / 1000), 1);
}

// Hyperal and lipids are left out here; GetTPNAndLipidsTotal covers them.
double GetIVFluidTotal() { return gFNRingersVolume + gFNSolutionVolume; }
double GetIVFluidPerKg(double weight) { return perKg(GetIVFluidTotal(), weight); }
double GetTPNAndLipidsTotal() { return RoundHalfEven(gFNLipidVolume + gFNHyperalVolume, 1); }
// Starts from the raw volumes instead of GetTPNAndLipidsTotal, so the figure is rounded only once.
double GetTPNAndLipidsPerKg(double weight) { return perKg(gFNLipidVolume + gFNHyperalVolume, weight); }
double GetEnteralCaloriesPerKg(double weight) { return perKg(gFNEnteralCalories, weight); }
double GetParenteralCaloriesPerKg(double weight) { return perKg(gFNParenteralCalories, weight); }
double GetTotalCalories() { return RoundHalfEven(gTotalCalories, 1); }
// Covers the dextrose and protein of hyperal but not lipid calories, although the volume accessors
// above join the two.
double GetTPNCaloriesPerKg(double weight) { return perKg(gFNTPNCalories, weight); }

} // namespace tavrel
