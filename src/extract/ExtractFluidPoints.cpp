/*
 * Writes the per-day fluid and nutrition totals of an infant and the feeds by formula into the day
 * records of the extract. Several data points share each section, so the first call writes the
 * whole of it and flags in the context turn later calls into no-ops. With the nursing flowsheet
 * on, the totals come from CalcFluidNutritionTotals, which has to run for a day before the table
 * of readers picks up that day's results. With it off, both entry points end in
 * WriteFluidNutritionEntryDays. The context's perDayName decides which values appear and under
 * which element name.
 */
#include "calc/CalcCommon.h"
#include "calc/modFluidNutrition.h"
#include "calc/modWorkingWeight.h"
#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "data/DateTimes.h"
#include "data/Recordset.h"
#include "data/modDBFunctions.h"
#include "extract/ExtractContext.h"
#include "extract/ExtractDataPoints.h"

#include <functional>

namespace tavrel {
namespace {

const QString kFluidNutrition = QStringLiteral("FluidNutrition");

// The per-day totals in the order a day's record holds them, whatever the
// order of the data points.
struct DayValue {
    const char* code;
    // Reads the results of the latest CalcFluidNutritionTotals call, so it is only meaningful
    // right after that call and with the same weight. The weight is in grams: the ratios divide by
    // w / 1000, so a volume of 150 at 1250 g gives 150 / 1.25 = 120 per kg.
    std::function<double(double weight)> value;
};

const std::vector<DayValue>& dayValues() {
    static const std::vector<DayValue> values = {
        {"TPNandIL24hr", [](double) { return GetTPNAndLipidsTotal(); }},
        {"TPNandILPerKg24hr", [](double w) { return GetTPNAndLipidsPerKg(w); }},
        {"CaloriesTPNPerKg24hr", [](double w) { return GetTPNCaloriesPerKg(w); }},
        {"IVFAm", [](double) { return GetIVFluidTotal(); }},
        {"IVFAmKg", [](double w) { return GetIVFluidPerKg(w); }},
        {"FluidParenteral24hr", [](double) { return gFNParenteralVolume; }},
        {"FluidParenteralperKg24hr", [](double w) { return RoundHalfEven(gFNParenteralVolume / (w / 1000), 1); }},
        {"FluidEnteral24hr", [](double) { return gFNEnteralVolume; }},
        {"FluidEnteral24hrperKg24hr", [](double w) { return RoundHalfEven(gFNEnteralVolume / (w / 1000), 1); }},
        {"CaloriesParenteralPerKg24hr", [](double w) { return GetParenteralCaloriesPerKg(w); }},
        {"CaloriesEnteralPerKg24hr", [](double w) { return GetEnteralCaloriesPerKg(w); }},
        {"CaloriesTotal24hr", [](double) { return GetTotalCalories(); }},
        {"CaloriesTotalPerKg24hr", [](double) { return RoundHalfEven(gFNTotalCaloriesPerKg, 1); }},
        {"ProteinTotalPerKg24hr",
         [](double w) { return RoundHalfEven((gFNEnteralProtein + gFNParenteralProtein) / (w / 1000), 3); }},
        {"FatTotalPerKg24hr", [](double w) { return RoundHalfEven((gFNEnteralFat + gFNLipidFat) / (w / 1000), 3); }},
    };
    return values;
}

// Turns the flowsheet day's offset, a fraction of a day, into a time on 30 December 1899, the zero
// date of OLE dates, which stands for a time without a date. Adding 0.5 before the cut to int
// rounds to the nearest second: 0.25 gives 21600 seconds, or 06:00, and a fraction such as 7/24
// cannot fall a second short.
QDateTime dayStart(double offset) {
    return makeDateTime(QDate(1899, 12, 30), QTime(0, 0).addSecs(int(offset * 86400 + 0.5)));
}

// The fluid and nutrition totals of every flowsheet day with an infusion or an intake.
void writeFluidNutritionDays(ExtractContext& c) {
    // Set before the query, so the section counts as done even when no day qualifies.
    c.fluidNutritionDone = true;
    const QString day = FlowsheetDayExpr(QStringLiteral("$3"));
    // The union drops duplicates, so a day with both an infusion and an intake comes back once and
    // gets its totals once. The offset is bound as $3 and used in both halves.
    const InfantRows::Range days =
        c.rows(QStringLiteral("select PatientID, ") + day +
                   QStringLiteral(" as FlowsheetEntryDate from NrsIVEntries where OrgID = $1 and PatientID = "
                                  "any($2::int[]) and Revised = 0 and AmtInfusedLastHr > 0 union select PatientID, ") +
                   day +
                   QStringLiteral(" from ListIntakes where OrgID = $1 and PatientID = any($2::int[]) and Revised = 0 "
                                  "and Amount > 0 order by 1, 2"),
               {c.flowsheetDayOffset});
    const QDateTime start = dayStart(c.flowsheetDayOffset);
    for (const InfantRows::Row row : days) {
        const QDate date = row.at(1).toDate();
        const double weight = c.workingWeightOf(date);
        // Nothing is divided by a missing weight: the day is left out.
        if (weight == -1) continue;
        // Both ends carry the same start time on consecutive dates, so the span is one flowsheet
        // day and not a calendar day.
        CalcFluidNutritionTotals(makeDateTime(date), start, makeDateTime(date.addDays(1)), start, weight, c.patientID);
        // The birth flowsheet day is day 1: born on the 1st, the 3rd is 2 + 1 = 3. The record is
        // fetched only after the weight check, so a day without a weight does not get one from
        // here.
        QDomElement record = c.flowsheetDayRecord(kFluidNutrition, c.birthFlowsheetDate.daysTo(date) + 1);
        for (const DayValue& v : dayValues()) {
            const QString name = c.perDayName.value(QString::fromLatin1(v.code));
            // A code without a name in perDayName is passed over, while the remaining values keep
            // the table's order.
            if (!name.isEmpty()) c.append(record, name, ExtractValueText(v.value(weight)));
        }
    }
}

// One Feeds element per formula and flowsheet day, from the flowsheet's intakes.
void writeFeedsByFormula(ExtractContext& c) {
    const QString day = FlowsheetDayExpr(QStringLiteral("$3"));
    // Amounts are summed per formula and day, so two feeds of 20 and 25 of one formula make one
    // row of 45. Formulas classified as SAMEASNPO are excluded.
    const InfantRows::Range feeds = c.rows(
        QStringLiteral("select PatientID, ") + day +
            QStringLiteral(" as FlowsheetEntryDate, FormulaName, sum(Amount) as FeedAmount from ListIntakes where "
                           "OrgID = $1 and PatientID = any($2::int[]) and Revised = 0 and Amount is not null and "
                           "Amount <> 0 and DietID not in (select FormulaID from Formulas left join (select * from "
                           "CodeClassifications where CodeType = 'Formulas') as Classifiers on FormulaID = "
                           "Classifiers.CodeValue where CodeClassifierID = 'SAMEASNPO') group by 1, 2, FormulaName "
                           "order by 1, 2, FormulaName"),
        {c.flowsheetDayOffset});
    const QString typeName = c.perDayName.value(QStringLiteral("FeedsType"));
    const QString amountName = c.perDayName.value(QStringLiteral("FeedsAmt"));
    const QString perKgName = c.perDayName.value(QStringLiteral("FeedsAmKg"));
    for (const InfantRows::Row row : feeds) {
        const QDate date = row["FlowsheetEntryDate"].toDate();
        QDomElement record = c.flowsheetDayRecord(kFluidNutrition, c.birthFlowsheetDate.daysTo(date) + 1);
        QDomElement feed = c.doc->createElement(QStringLiteral("Feeds"));
        record.appendChild(feed);
        c.append(feed, QStringLiteral("InfantID"), QString::number(c.patientID));
        // Copied from the day's record instead of computed again, so the feed and its parent carry
        // the same day number.
        c.append(feed, QStringLiteral("FlowsheetDay"), record.firstChildElement(QStringLiteral("FlowsheetDay")).text());
        c.append(feed, typeName, NullToString(row["FormulaName"]));
        // From here on only the amounts are left. Leaving early spares the weight lookup, and the
        // formula's name is already in place.
        if (amountName.isEmpty() && perKgName.isEmpty()) continue;
        const double weight = c.workingWeightOf(date);
        // Without a working weight the feed keeps its formula name but gets neither amount.
        if (weight == -1) continue;
        const double amount = row["FeedAmount"].toDouble();
        if (!amountName.isEmpty()) c.append(feed, amountName, ExtractValueText(amount));
        if (!perKgName.isEmpty()) c.append(feed, perKgName, ExtractValueText(RoundHalfEven(amount / (weight / 1000), 1)));
    }
    c.feedsByFormulaDone = true;
}

} // namespace

void WriteFluidNutritionSection(ExtractContext& c) {
    if (c.fluidNutritionDone) return;
    // The done flag is tested first, so it also holds back the entry-day variant once set.
    if (!gNursingFlowsheetEnabled) return WriteFluidNutritionEntryDays(c);
    writeFluidNutritionDays(c);
}

void WriteFeedsSection(ExtractContext& c) {
    // Without the flowsheet there is no split by formula, and the feeds points lead to the common
    // section, which then takes its own non-flowsheet branch.
    if (!gNursingFlowsheetEnabled) return WriteFluidNutritionSection(c);
    if (!c.feedsByFormulaDone) writeFeedsByFormula(c);
}

} // namespace tavrel
