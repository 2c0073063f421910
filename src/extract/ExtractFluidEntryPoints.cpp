/*
 * Turns an infant's daily fluid entries into calories and protein per flowsheet day, and into
 * separate feed elements for breast milk and formula. WriteFluidNutritionEntryDays loads the
 * working weights first, then takes the entries one by one: it finds the weight that holds at the
 * entry's moment, adds up calories by source, and puts the rounded results on the record of the
 * day. Weights are in grams, so figures per kilogram divide by weight / 1000.
 */
#include "calc/CalcCommon.h"
#include "core/Globals.h"
#include "data/DateTimes.h"
#include "data/Recordset.h"
#include "data/modDBFunctions.h"
#include "extract/ExtractContext.h"
#include "extract/ExtractDataPoints.h"

#include <algorithm>

namespace tavrel {
namespace {

constexpr double kDextroseKcalPerGram = 3.4;
constexpr double kProteinKcalPerGram = 4;
constexpr double kLipidKcalPerGram = 10;
// Turns a formula's calories per ounce into calories per ml: 24 / 30 = 0.8.
constexpr double kMlPerOunce = 30;

struct Factor {
    const char* strength;
    double value;
};
// kcal per ml of breast milk by its strength, matched exactly.
constexpr Factor kBreastMilkKcalPerMl[] = {
    {"1/4 Strength", 0.17}, {"1/2 Strength", 0.34}, {"Full Strength", 0.67}, {"Neosure 22", 0.735},
    {"Fortified 22", 0.735}, {"Fortified 24", 0.8},  {"Fortified 27", 0.9},
};
// The share of the formula's full calories that a strength carries. A strength not listed counts
// as 0, so such a feed has a volume but adds no calories.
constexpr Factor kFormulaStrength[] = {{"Full Strength", 1}, {"1/4 Strength", 0.25}, {"1/2 Strength", 0.5}};

// N comes from the table passed in, so a table can grow without a count to keep in step.
template <size_t N>
double factorOf(const Factor (&table)[N], const QString& strength) {
    for (const Factor& f : table)
        if (strength == QLatin1String(f.strength)) return f.value;
    return 0;
}

} // namespace

double BreastMilkKcalPerMl(const QString& strength) { return factorOf(kBreastMilkKcalPerMl, strength); }

namespace {

// Null and 0 are treated alike, as nothing given.
bool hasAmount(const QVariant& v) { return !v.isNull() && v.toDouble() != 0; }

// The infant's working weights by moment, read once: the latest entry with a
// weight in the 24 hours up to a moment (to the minute) is the weight then.
class WorkingWeights {
public:
    // The query keeps only weights above 0, so dividing by one cannot be a division by zero, and
    // it orders them by moment, which the search in at() relies on.
    explicit WorkingWeights(const ExtractContext& c) {
        for (const InfantRows::Row row :
             c.rows(QStringLiteral("select PatientID, dbo.CombineDateTime(DataDate, DataTime) as Moment, "
                                   "WorkingWeight from Vitals where OrgID = $1 and PatientID = any($2::int[]) and "
                                   "WorkingWeight > 0 order by PatientID, 2")))
            mRows.emplace_back(row["Moment"].toDateTime(), row["WorkingWeight"].toDouble());
    }
    // Cuts the moment to its minute, then takes the last weight not later than that. For 10:15:40
    // the search uses 10:15:00: a weight at 10:15 counts, one at 10:16 does not. Gives -1 when no
    // weight fits.
    double at(const QDateTime& moment) const {
        const QDateTime m = moment.addSecs(-moment.time().second()).addMSecs(-moment.time().msec());
        const auto after = std::upper_bound(mRows.begin(), mRows.end(), m,
                                            [](const QDateTime& t, const auto& row) { return t < row.first; });
        // Either there are no weights or all are later; std::prev would then step before the first
        // row.
        if (after == mRows.begin()) return -1;
        const auto& latest = *std::prev(after);
        // Exactly 24 hours still counts: for 10:15, a weight of 10:15 the day before is used and
        // one of 10:14 is not.
        return latest.first >= m.addDays(-1) ? latest.second : -1;
    }

private:
    std::vector<std::pair<QDateTime, double>> mRows;
};

void appendFeed(ExtractContext& c, QDomElement& record, const QString& type, double volume, double weight) {
    QDomElement feed = c.doc->createElement(QStringLiteral("Feeds"));
    record.appendChild(feed);
    c.append(feed, QStringLiteral("InfantID"), QString::number(c.patientID));
    // Read back from the record, which was created with its day child, so the feed shows the same
    // day as its record.
    c.append(feed, QStringLiteral("FlowsheetDay"), record.firstChildElement(QStringLiteral("FlowsheetDay")).text());
    c.append(feed, c.perDayName.value(QStringLiteral("FeedsType")), type);
    const QString amountName = c.perDayName.value(QStringLiteral("FeedsAmt"));
    const QString perKgName = c.perDayName.value(QStringLiteral("FeedsAmKg"));
    if (!amountName.isEmpty()) c.append(feed, amountName, ExtractValueText(volume));
    // 150 ml at 1500 g is 150 / 1.5 = 100 per kilogram.
    if (!perKgName.isEmpty())
        c.append(feed, perKgName, ExtractValueText(RoundHalfEven(volume / (weight / 1000), 1)));
}

} // namespace

void WriteFluidNutritionEntryDays(ExtractContext& c) {
    // Set before the rows are read, so an infant without entries counts as done as well.
    c.fluidNutritionDone = true;
    const WorkingWeights weights(c);
    // The left join keeps entries that have no formula or one missing from the table; KnownFormula
    // is Null for them.
    for (const InfantRows::Row e :
         c.rows(QStringLiteral("select FluidNutrition.*, dbo.CombineDateTime(DataDate, DataTime) as EntryMoment, "
                               "Formulas.CaloriesPerOunce, Formulas.FormulaName, Formulas.FormulaID as KnownFormula "
                               "from FluidNutrition left join Formulas on Formulas.FormulaID = FluidNutrition.FormulaID "
                               "where OrgID = $1 and PatientID = any($2::int[]) order by PatientID, EntryMoment "
                               "desc"))) {
        const QDateTime moment = e["EntryMoment"].toDateTime();
        const double w = weights.at(moment);
        // Without a working weight no value per kilogram can be told: the entry writes nothing.
        if (w == -1) continue;
        // Kilograms, and above 0, because only such weights are loaded and -1 has just been ruled
        // out.
        const double k = w / 1000;
        // lines takes the dextrose and the protein of the three lines. proteinKcal repeats the
        // protein part of it, so the two must not be added together. Lipids stay apart and enter
        // only the totals.
        double lines = 0, proteinKcal = 0, proteinGrams = 0, lipids = 0;
        double breastVolume = 0, breastKcal = 0, formulaVolume = 0, formulaKcal = 0;
        QString breastType, formulaType;
        for (int i = 1; i <= 3; ++i) {
            // The text built for a column name lives until the end of its statement, so each
            // lookup has to finish within the statement that builds it.
            const QVariant volume = e[QStringLiteral("L%1DextroseVolume").arg(i).toLatin1().constData()];
            const QVariant percent = e[QStringLiteral("L%1DextrosePercentage").arg(i).toLatin1().constData()];
            const QVariant protein = e[QStringLiteral("L%1Protein").arg(i).toLatin1().constData()];
            // 100 ml at 10 percent is 10 g of dextrose, or 34 kcal.
            if (hasAmount(volume) && !percent.isNull())
                lines += kDextroseKcalPerGram * (percent.toDouble() / 100) * volume.toDouble();
            if (hasAmount(protein)) {
                // Protein is entered in grams per kilogram, so it is multiplied by the weight
                // first: 3 at 1.5 kg is 4.5 g, or 18 kcal.
                lines += protein.toDouble() * k * kProteinKcalPerGram;
                proteinKcal += protein.toDouble() * k * kProteinKcalPerGram;
                proteinGrams += protein.toDouble() * k;
            }
        }
        // 10 ml at 20 percent is 2 g of lipids, or 20 kcal.
        if (hasAmount(e["LipidsVolume"]) && !e["LipidsPercentage"].isNull())
            lipids = kLipidKcalPerGram * (e["LipidsPercentage"].toDouble() / 100 * e["LipidsVolume"].toDouble());
        // A volume of 0 passes this test, but it adds no calories and its feed is left out below.
        if (!e["BreastMilkDayVolume"].isNull()) {
            const QString strength = NullToString(e["BreastMilkStrength"]);
            breastVolume = e["BreastMilkDayVolume"].toDouble();
            breastType = QStringLiteral("Breast Milk ") + strength;
            breastKcal = breastVolume * BreastMilkKcalPerMl(strength);
        }
        if (hasAmount(e["FormulaDayVolume"])) {
            formulaVolume = e["FormulaDayVolume"].toDouble();
            // A formula missing from the table gives no calories and no name.
            if (!e["KnownFormula"].isNull()) {
                // 100 ml of a 24 kcal per ounce formula at half strength is 100 * 0.8 * 0.5 = 40
                // kcal.
                formulaKcal = formulaVolume * (e["CaloriesPerOunce"].toDouble() / kMlPerOunce) *
                              factorOf(kFormulaStrength, NullToString(e["FormulaStrength"]));
                formulaType = NullToString(e["FormulaName"]);
            }
        }
        const double total = lines + lipids + breastKcal + formulaKcal;
        // Takes an amount for the whole infant: 90 kcal at 1.5 kg gives 60.
        const auto perKg = [k](double value, int decimals) { return RoundHalfEven(value / k, decimals); };
        QDomElement record =
            c.flowsheetDayRecord(QStringLiteral("FluidNutrition"), c.birthFlowsheetDate.daysTo(moment.date()) + 1);
        const std::pair<const char*, double> values[] = {
            {"CaloriesTPNPerKg24hr", perKg(proteinKcal, 1)},
            {"CaloriesParenteralPerKg24hr", perKg(lines, 1)},
            {"CaloriesEnteralPerKg24hr", perKg(breastKcal + formulaKcal, 1)},
            {"CaloriesTotal24hr", RoundHalfEven(total, 1)},
            {"CaloriesTotalPerKg24hr", perKg(total, 1)},
            // Grams of protein per kilogram, not its calories.
            {"ProteinTotalPerKg24hr", perKg(proteinGrams, 3)},
        };
        for (const auto& [code, value] : values) {
            // A data point that was not chosen has no element name and is skipped, though its
            // value has been worked out.
            const QString name = c.perDayName.value(QString::fromLatin1(code));
            if (!name.isEmpty()) c.append(record, name, ExtractValueText(value));
        }
        // Breast milk and formula of one entry become two feeds, each with its own amount. A
        // formula missing from the table is still written, with an empty type.
        if (breastVolume != 0) appendFeed(c, record, breastType, breastVolume, w);
        if (formulaVolume != 0) appendFeed(c, record, formulaType, formulaVolume, w);
    }
}

} // namespace tavrel
