#pragma once
#include <QString>
#include <QDate>
#include <QMap>
#include <QStringList>
#include <QVariant>

namespace tavrel {

struct ExtractContext;

// Writes the element(s) of one data point for the context's infant.
using DataPointCalculator = void (*)(ExtractContext&);

// The calculator of a data point code, compared exactly; nullptr for a code
// the extract does not know (such a data point writes nothing).
DataPointCalculator FindDataPointCalculator(const QString& code);
// Every data point code the extract writes.
QStringList ExtractDataPointCodes();

// Infant problems, medications, procedures and the mother's medications and
// risks that match the data point's own rules.
void WriteDiag(ExtractContext& c);
void WriteDiagOnsetDOL(ExtractContext& c);
void WriteMed(ExtractContext& c);
void WriteProc(ExtractContext& c);
void WriteMomMed(ExtractContext& c);
void WriteMomRisk(ExtractContext& c);

// Who the infant is, its birth and its mother.
void WriteColumnDataPoint(ExtractContext& c);
void WriteMomParity(ExtractContext& c);
void WriteSingleMutli(ExtractContext& c);
void WriteRace(ExtractContext& c);
void WriteDischargeDispo(ExtractContext& c);

// Growth at birth and per day of life, the working weight per flowsheet day
// and the day the birth weight was regained.
void WriteWeightBirth(ExtractContext& c);
void WriteHeadCircBirth(ExtractContext& c);
void WriteLengthBirth(ExtractContext& c);
void WriteWeightCurrent(ExtractContext& c);
void WritePostMenstrAgeCurrent(ExtractContext& c);
void WriteHeadCircCurrent(ExtractContext& c);
void WriteLengthCurrent(ExtractContext& c);
void WriteRegainBirthWtDay(ExtractContext& c);
void WriteRegainBirthWtDayWeight(ExtractContext& c);
void WriteWorkingWeightFlowsheetDay(ExtractContext& c);
// The largest weight of each date the infant was weighed.
QMap<QDate, QVariant> ExtractLargestWeights(ExtractContext& c);
// The day of life the birth weight was regained (0: not regained), looked up once per infant.
std::int32_t ExtractRegainDay(ExtractContext& c);

// Percentile bands against the growth reference, at birth and per day of
// life, and the growth velocities.
void WritePercentileBirth(ExtractContext& c);
void WritePercentileCurrent(ExtractContext& c);
void WriteGVpast7day(ExtractContext& c);
void WriteGVsinceRegainBirthWeight(ExtractContext& c);

// Feeding milestones, days without feeds and the periods of more than 12 hours without one.
void WriteFeedingsFullDay(ExtractContext& c);
void WritePOFeedingsDayFull(ExtractContext& c);
void WritePOFeedingsDayHalf(ExtractContext& c);
void WritePONGFirstFeedingDOL(ExtractContext& c);
void WriteNPOdays(ExtractContext& c);
void WriteNPOepisodes(ExtractContext& c);

// The per-day fluid and nutrition section, once per infant: the flowsheet's
// hourly entries while it is in use, else the daily entries. The feeds come
// from the flowsheet's intakes while it is in use, else with the daily entries.
void WriteFluidNutritionSection(ExtractContext& c);
void WriteFeedsSection(ExtractContext& c);
void WriteFluidNutritionEntryDays(ExtractContext& c);

// Breast milk: averages per kilogram, per-day calories, fat, protein and
// share, days on breast milk alone, each feeding and the first fortifier day.
void WriteAvgBreastMilkFirst14Days(ExtractContext& c);
void WriteAvgBreastMilkFirst28Days(ExtractContext& c);
void WriteAvgBreastMilkNICUstay(ExtractContext& c);
void WriteBreastMilkCals24hr(ExtractContext& c);
void WriteBreastMilkGrams24hr(ExtractContext& c);
void WriteBreastMilkPercentOfTotal(ExtractContext& c);
void WriteBreastMilkExclusiveUseDays(ExtractContext& c);
void WriteBreastMilkFeeding(ExtractContext& c);
void WriteBreastMilkFortifierFirstUsed(ExtractContext& c);
// kcal per ml of breast milk of a strength ("Fortified 24": 0.8); 0 for a strength not known.
double BreastMilkKcalPerMl(const QString& strength);

// Days of care, oxygen support days and the worst stage of a condition.
void WriteBloodStoolDays(ExtractContext& c);
void WriteBloodStoolDaysDiscrete(ExtractContext& c);
void WriteLineDays(ExtractContext& c);
void WriteIsoletteDays(ExtractContext& c);
void WriteLineInPlace(ExtractContext& c);
void WriteSleepApneaDays(ExtractContext& c);
void WriteTPNdays(ExtractContext& c);
void WriteNICUdays(ExtractContext& c);
void WriteO2Days(ExtractContext& c);
void WriteProblemStage(ExtractContext& c);

// The lowest values up to 12 hours after the latest admission, and the urine
// output after the first one.
void WriteLowestMeanBP(ExtractContext& c);
void WriteLowestPH(ExtractContext& c);
void WriteLowestTemp(ExtractContext& c);
void WriteLowestPaFiRatio(ExtractContext& c);
void WriteUrineOverFirst12hrsPostAdmit(ExtractContext& c);

// A number as a pattern of "###,##0." with the given number of optional
// decimals writes it: grouped by ",", "." always written, halves to even.
QString ExtractPatternText(double value, int decimals);

} // namespace tavrel
