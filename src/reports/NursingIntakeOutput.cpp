/*
 * Works out the flowsheet totals of one period and keeps them as finished texts by name. Calculate
 * takes parenteral, lipid and enteral volumes from the fluid and nutrition calculation, through
 * its gFN globals, and adds its own queries for feedings by method, blood products, urine and
 * stools. The queries share one time window and skip revised entries. GetResult then looks a text
 * up, so Calculate has to run first.
 */
#include "reports/NursingIntakeOutput.h"

#include "calc/CalcCommon.h"
#include "calc/modFluidNutrition.h"
#include "core/Globals.h"
#include "data/DateTimes.h"
#include "data/UnitClock.h"
#include "data/modDBFunctions.h"
#include "host/PatientContext.h"

namespace tavrel {

namespace {

// The 'g' format drops trailing zeros: 12.25 gives "12.2" and 12.0 gives "12".
QString figure(double value) { return QString::number(RoundHalfEven(value, 1), 'g', 12); }

// The value per kilogram of the weight in grams; no figure without a weight.
QString perKg(double value, double weight) { return weight > 0 ? figure(value / (weight / 1000)) : QString(); }

} // namespace

void NursingIntakeOutputCalculator::Calculate(const QDateTime& start, const QDateTime& end, double workingWeight) {
    // Emptied first, so that an error in a later step leaves no figures of an earlier period
    // behind.
    mResults.clear();
    const std::int32_t patientID = PatientContext::currentPatientID();
    // The totals count from the start up to, not including, the moment given: the end minute counts whole.
    const QDateTime until = end.addSecs(60);
    // Date and time both come from the moment after the end minute: an end of 23:59 becomes 00:00
    // of the next day, so the date has to move as well. The gFN figures read further down are
    // those of this call.
    CalcFluidNutritionTotals(makeDateTime(start.date()), timeOnZeroDate(start.time()), makeDateTime(until.date()),
                             timeOnZeroDate(until.time()),
                             workingWeight, patientID);
    // The order matters: the three queries below refer to these values as $1 to $4.
    const QVariantList window{gOrgID, patientID, start, until};

    // Feedings by the type of their method; a method of neither type still counts as enteral intake.
    double po = 0, ng = 0;
    // The left join keeps feedings whose method is missing from FeedingMethods; their Kind is the
    // empty text.
    auto feeds = OpenReadOnly(QStringLiteral("select upper(trim(coalesce(m.Type, ''))) as Kind, i.Amount "
                                             "from NrsIntakes i left join FeedingMethods m on m.FeedingMethodID = "
                                             "i.MethodID where i.OrgID = $1 and i.PatientID = $2 and i.Revised = 0 and "
                                             "dbo.CombineDateTime(i.DataDate, i.DataTime) >= $3 and "
                                             "dbo.CombineDateTime(i.DataDate, i.DataTime) < $4 and i.Amount is not null"),
                              window);
    for (; !feeds->eof(); feeds->MoveNext()) {
        const QString kind = (*feeds)["Kind"].Value().toString();
        // Each feeding counts rounded, as the enteral total counts it.
        const double amount = RoundHalfEven((*feeds)["Amount"].Value().toDouble(), 1);
        if (kind == QLatin1String("PO")) po += amount;
        else if (kind == QLatin1String("NG")) ng += amount;
    }

    // Blood products given through an IV, hour by hour.
    auto bloodRows = OpenReadOnly(QStringLiteral("select coalesce(sum(e.AmtInfusedLastHr), 0) from NrsIVEntries e join NrsIVs v on "
                                                  "v.OrgID = e.OrgID and v.NrsIVsID = e.NrsIVsID where e.OrgID = $1 and "
                                                  "e.PatientID = $2 and e.Revised = 0 and "
                                                  "dbo.CombineDateTime(e.DataDate, e.DataTime) >= $3 and "
                                                  "dbo.CombineDateTime(e.DataDate, e.DataTime) < $4 and "
                                                  "(trim(coalesce(v.BloodProduct, '')) <> '' or "
                                                  "trim(coalesce(v.BloodUnitNumber, '')) <> '' or v.Albumin is not null)"),
                                   window);
    // A sum without grouping gives exactly one row even when nothing matches, and coalesce turns
    // its Null into 0, so no end-of-rows test is needed.
    const double blood = bloodRows->field(0).Value().toDouble();

    auto outputs = OpenReadOnly(QStringLiteral("select sum(UrineCC) as Urine, count(UrineCC) as UrineCount, "
                                               "count(nullif(trim(coalesce(InternalStoolType, '')), '')) as Stools from NrsOutputs "
                                               "where OrgID = $1 and PatientID = $2 and Revised = 0 and "
                                               "dbo.CombineDateTime(DataDate, DataTime) >= $3 and "
                                               "dbo.CombineDateTime(DataDate, DataTime) < $4"),
                                window);
    // The sum is Null when no urine was charted and would read as 0; the count tells that apart
    // from a charted 0, which is shown as "0".
    const bool urineCharted = (*outputs)["UrineCount"].Value().toInt() > 0;
    const double urine = (*outputs)["Urine"].Value().toDouble();
    // A rate per hour counts the hours that elapsed: the nursing day the clocks change lasts 23 or 25.
    const double hours = elapsedSeconds(start, until) / 3600.0;

    const double iv = gFNParenteralVolume, lipid = gFNLipidVolume, enteral = gFNEnteralVolume;
    const double total = iv + lipid + blood + enteral;
    const double w = workingWeight;
    // The keys are matched with letter case, so "BloodProductCCPerKG" must keep its capital G.
    // Calories arrive per kilogram already and are merely blanked without a weight. Urine per
    // kilogram and hour divides twice: 72 ml at 1500 g over 24 hours is 72 / 1.5 / 24 = 2. The
    // stool count is given even when it is 0.
    mResults = {
        {QStringLiteral("IVcc"), figure(iv)},
        {QStringLiteral("LipidCC"), figure(lipid)},
        {QStringLiteral("BloodProductCC"), figure(blood)},
        {QStringLiteral("OralNGCC"), figure(enteral)},
        {QStringLiteral("POcc"), figure(po)},
        {QStringLiteral("NGcc"), figure(ng)},
        {QStringLiteral("TotalFluids"), figure(total)},
        {QStringLiteral("TotalFluidsPerKg"), perKg(total, w)},
        {QStringLiteral("TotalCaloriesPerKg"), w > 0 ? figure(gFNTotalCaloriesPerKg) : QString()},
        {QStringLiteral("IVccPerKg"), perKg(iv, w)},
        {QStringLiteral("POccPerKg"), perKg(po, w)},
        {QStringLiteral("NGccPerKg"), perKg(ng, w)},
        {QStringLiteral("BloodProductCCPerKG"), perKg(blood, w)},
        {QStringLiteral("LipidGramsPerKg"), perKg(gFNLipidFat, w)},
        {QStringLiteral("UrineOutputCC"), urineCharted ? figure(urine) : QString()},
        {QStringLiteral("UrineOutputCCPerKgPerHrAtTimePeriodEnd.OutputAmount"),
         urineCharted && w > 0 && hours > 0 ? figure(urine / (w / 1000) / hours) : QString()},
        {QStringLiteral("StoolAllCount"), QString::number((*outputs)["Stools"].Value().toInt())},
    };
}

// An unknown name gives the empty text, just like a figure that was not charted.
QString NursingIntakeOutputCalculator::GetResult(const QString& name) const { return mResults.value(name); }

void installNursingIntakeOutputCalculator() {
    setIntakeOutputCalculatorFactory([] { return std::make_unique<NursingIntakeOutputCalculator>(); });
}

} // namespace tavrel
