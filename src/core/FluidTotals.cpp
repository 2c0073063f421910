/*
 * Works out a patient's fluid volume and calories from one FluidNutrition entry and leaves them in
 * the gNonNrs globals. CalcNonNrsFN zeroes the results, fetches the entry or reuses the one
 * already fetched, then adds IV lines, lipids, breast milk and formula in turn. The caller sets
 * gNonNrsWeight, in grams, beforehand. When there is no weight or no entry, the results stay zero.
 */
#include "core/FluidTotals.h"
#include "data/DE1.h"
#include "core/Globals.h"
#include "data/DateTimes.h"
#include "data/modDBFunctions.h"

#include <QString>
#include <cmath>

namespace tavrel {

namespace {

// The window's bounds compare to the whole second.
QDateTime wholeSeconds(const QDateTime& moment) {
    // Drops the milliseconds: with a start of 10:00:00.700, an entry made at 10:00:00 would fall
    // outside the window.
    const QTime t = moment.time();
    return makeDateTime(moment.date(), QTime(t.hour(), t.minute(), t.second()));
}

struct StrengthFactor {
    const char16_t* text;
    double value;
};

// Exact texts: another case is no match.
constexpr StrengthFactor kBreastMilkCalPerMl[] = {
    {u"1/4 Strength", 0.17},  {u"1/2 Strength", 0.34}, {u"Full Strength", 0.67}, {u"Neosure 22", 0.735},
    {u"Fortified 22", 0.735}, {u"Fortified 24", 0.8},  {u"Fortified 27", 0.9},
};
// These are fractions of the formula's own calories per ml, whereas the breast milk table gives
// calories per ml directly.
constexpr StrengthFactor kFormulaStrength[] = {
    {u"Full Strength", 1},
    {u"1/4 Strength", 0.25},
    {u"1/2 Strength", 0.5},
};

template <size_t N>
double strengthFactor(const StrengthFactor (&table)[N], const QVariant& strength) {
    // A null or unlisted strength gives 0, so that feed adds its volume but no calories.
    if (strength.isNull()) return 0;
    const QString text = strength.toString();
    for (const auto& row : table)
        if (text == QStringView(row.text)) return row.value;
    return 0;
}

bool hasValue(const QVariant& v) { return v.isValid() && !v.isNull(); }
// A recorded 0 passes hasValue but not this test.
bool hasNonZero(const QVariant& v) { return hasValue(v) && v.toDouble() != 0; }

constexpr double kDextroseCalPerGram = 3.4;
constexpr double kProteinCalPerGram = 4;
constexpr double kLipidCalPerGram = 10;
constexpr double kMlPerOunce = 30;
constexpr double kGramsPerKg = 1000;

// Leaves gNonNrsWeight alone, since it is input. Running this before any early return keeps the
// previous calculation's figures from showing for another patient.
void clearNonNrsResults() {
    gNonNrsTotalVolume = 0;
    gNonNrsTotalCalories = 0;
    gNonNrsLineCalories.fill(0);
    gNonNrsLipidCalories = 0;
    gNonNrsLipidGramsPerKg = 0;
    gNonNrsBreastMilkCalPerMl = 0;
    gNonNrsBreastMilkCalories = 0;
    gNonNrsFormulaCalPerMl = 0;
    gNonNrsFormulaStrength = 0;
    gNonNrsFormulaCalories = 0;
}

} // namespace

void CalcNonNrsFN(const QDateTime& windowEnd, bool requery) {
    clearNonNrsResults();
    // The weight is also the divisor for lipid grams per kg below.
    if (gNonNrsWeight == 0) return;

    const QString command = QStringLiteral("FluidNutrition");
    Recordset& entry = DE1().rs(command);
    if (requery)
        DE1().Execute(command,
                      QStringLiteral("Select * from FluidNutrition where OrgID = $1 and AdmitID = $2 and PatientID = $3"
                                     " and dbo.CombineDateTime(DataDate, DataTime) <= $4"
                                     " and dbo.CombineDateTime(DataDate, DataTime) >= $5"
                                     " order by dbo.CombineDateTime(DataDate, DataTime) desc limit 1"),
                      {gOrgID, gCurrentAdmitID, gCurrentPatientID, wholeSeconds(windowEnd),
                       wholeSeconds(windowEnd.addDays(-1))});
    // With requery false, windowEnd plays no part: whatever entry the command holds is used.
    if (!entry.isOpen() || entry.eof() || entry.bof()) return;

    const double kilograms = gNonNrsWeight / kGramsPerKg;
    for (int line = 1; line <= 3; ++line) {
        const QString prefix = QStringLiteral("L%1").arg(line);
        const QVariant volume = entry[prefix + QStringLiteral("DextroseVolume")].Value();
        const QVariant percentage = entry[prefix + QStringLiteral("DextrosePercentage")].Value();
        const QVariant protein = entry[prefix + QStringLiteral("Protein")].Value();
        if (hasValue(volume)) {
            gNonNrsTotalVolume += volume.toDouble();
            // Percent means grams per 100 ml: 100 ml at 10 percent is 10 g, or 34 calories.
            if (volume.toDouble() != 0 && hasValue(percentage))
                gNonNrsLineCalories[line] += percentage.toDouble() / 100 * kDextroseCalPerGram * volume.toDouble();
        }
        // Protein is taken per kg and counts even when the line has no volume: 1.5 kg at 3 gives
        // 4.5 g, or 18 calories.
        if (hasNonZero(protein)) gNonNrsLineCalories[line] += kilograms * protein.toDouble() * kProteinCalPerGram;
    }

    // Lipids count for calories only, not for the volume.
    const QVariant lipidsVolume = entry["LipidsVolume"].Value();
    if (hasNonZero(lipidsVolume)) {
        const double lipidGrams = entry["LipidsPercentage"].toDouble() / 100 * lipidsVolume.toDouble();
        // Rounded to five decimals by way of text; the calories use the unrounded grams. For 15 ml
        // at 20 percent and 1.5 kg: 3 g, 2 g per kg, 30 calories.
        gNonNrsLipidGramsPerKg = QString::number(lipidGrams / kilograms, 'f', 5).toDouble();
        gNonNrsLipidCalories = lipidGrams * kLipidCalPerGram;
    }

    const QVariant breastMilk = entry["BreastMilkDayVolume"].Value();
    // A recorded volume of 0 still sets the calories per ml, unlike formula, which is skipped at
    // 0.
    if (hasValue(breastMilk)) {
        gNonNrsTotalVolume += breastMilk.toDouble();
        gNonNrsBreastMilkCalPerMl = strengthFactor(kBreastMilkCalPerMl, entry["BreastMilkStrength"].Value());
        gNonNrsBreastMilkCalories = gNonNrsBreastMilkCalPerMl * breastMilk.toDouble();
    }

    const QVariant formula = entry["FormulaDayVolume"].Value();
    if (hasNonZero(formula)) {
        gNonNrsTotalVolume += formula.toDouble();
        gNonNrsFormulaStrength = strengthFactor(kFormulaStrength, entry["FormulaStrength"].Value());
        Recordset formulas;
        formulas.setActiveConnection(&DE1().CNN1);
        formulas.setCursorType(adOpenStatic);
        formulas.setLockType(adLockReadOnly);
        formulas.Open(QStringLiteral("Select * from Formulas where FormulaID = $1"), {entry["FormulaID"].Value()});
        // When no formula row matches, volume and strength stay set but the calories remain 0. For
        // 90 ml at half strength of a 20 calorie per ounce formula: 90 * 20 / 30 * 0.5 = 30.
        if (!formulas.eof()) {
            gNonNrsFormulaCalPerMl = formulas["CaloriesPerOunce"].toDouble() / kMlPerOunce;
            gNonNrsFormulaCalories = formula.toDouble() * gNonNrsFormulaCalPerMl * gNonNrsFormulaStrength;
        }
        formulas.Close();
    }

    // Summed last, once every part is final.
    gNonNrsTotalCalories = gNonNrsLipidCalories + gNonNrsLineCalories[1] + gNonNrsLineCalories[2] +
                           gNonNrsLineCalories[3] + gNonNrsBreastMilkCalories + gNonNrsFormulaCalories;
}

} // namespace tavrel
