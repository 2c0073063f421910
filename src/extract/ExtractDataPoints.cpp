/*
 * Maps each data point code of the extract to the function that writes it. One constant table
 * holds the pairs: FindDataPointCalculator scans it for a single code and ExtractDataPointCodes
 * lists its codes, so one new row makes a code both known and listed. Nothing is kept between
 * calls. A calculator learns which code it was called for from the ExtractContext, since the table
 * passes it nothing else.
 */
#include "extract/ExtractDataPoints.h"

#include <QLatin1StringView>

namespace tavrel {
namespace {

// Holds only a literal and a function address, so the whole table is a compile-time constant and
// needs no set-up before the first search.
struct Dispatch {
    // Read as Latin-1 by both functions below. Case and spelling count: NICUdays is found,
    // NICUDays is not.
    const char* code;
    // Set in each row, which leaves nullptr free to mean an unknown code.
    DataPointCalculator calculator;
};

// Codes that share a calculator are told apart by the calculator itself. WriteLineDays looks
// c.code up in its own list and writes nothing for a code missing there, so a new line code needs
// a row in both. WriteO2Days writes the sum of its devices for a code it does not name, and
// WriteProblemStage takes any code but IVHGrade as ROP. Keep codes unique: a search stops at the
// first match, while the list of codes would show both rows.
constexpr Dispatch kDispatch[] = {
    {"Diag", WriteDiag},
    {"DiagOnsetDOL", WriteDiagOnsetDOL},
    {"Med", WriteMed},
    {"MomMed", WriteMomMed},
    {"MomRisk", WriteMomRisk},
    {"Proc", WriteProc},

    {"WeightBirth", WriteWeightBirth},
    {"HeadCircBirth", WriteHeadCircBirth},
    {"LengthBirth", WriteLengthBirth},
    {"WeightCurrent", WriteWeightCurrent},
    {"HeadCircCurrent", WriteHeadCircCurrent},
    {"LengthCurrent", WriteLengthCurrent},
    {"PostMenstrAgeCurrent", WritePostMenstrAgeCurrent},
    {"WorkingWeightFlowsheetDay", WriteWorkingWeightFlowsheetDay},
    {"RegainBirthWtDay", WriteRegainBirthWtDay},
    {"RegainBirthWtDayWeight", WriteRegainBirthWtDayWeight},

    {"WeightPercentileBirth", WritePercentileBirth},
    {"HeadCircPercentileBirth", WritePercentileBirth},
    {"LengthPercentileBirth", WritePercentileBirth},
    {"WeightPercentileCurrent", WritePercentileCurrent},
    {"HeadCircPercentileCurrent", WritePercentileCurrent},
    {"LengthPercentileCurrent", WritePercentileCurrent},
    {"GVpast7day", WriteGVpast7day},
    {"GVsinceRegainBirthWeight", WriteGVsinceRegainBirthWeight},

    {"CaloriesEnteralPerKg24hr", WriteFluidNutritionSection},
    {"CaloriesParenteralPerKg24hr", WriteFluidNutritionSection},
    {"CaloriesTPNPerKg24hr", WriteFluidNutritionSection},
    {"CaloriesTotal24hr", WriteFluidNutritionSection},
    {"CaloriesTotalPerKg24hr", WriteFluidNutritionSection},
    {"FatTotal24hr", WriteFluidNutritionSection},
    {"FatTotalPerKg24hr", WriteFluidNutritionSection},
    {"FluidEnteral24hr", WriteFluidNutritionSection},
    {"FluidEnteral24hrperKg24hr", WriteFluidNutritionSection},
    {"FluidParenteral24hr", WriteFluidNutritionSection},
    {"FluidParenteralperKg24hr", WriteFluidNutritionSection},
    {"IVFAm", WriteFluidNutritionSection},
    {"IVFAmKg", WriteFluidNutritionSection},
    {"ProteinTotalPerKg24hr", WriteFluidNutritionSection},
    {"TPNandIL24hr", WriteFluidNutritionSection},
    {"TPNandILPerKg24hr", WriteFluidNutritionSection},
    {"FeedsAmKg", WriteFeedsSection},
    {"FeedsAmt", WriteFeedsSection},
    {"FeedsType", WriteFeedsSection},

    {"AvgBreastMilkFirst14Days", WriteAvgBreastMilkFirst14Days},
    {"AvgBreastMilkFirst28Days", WriteAvgBreastMilkFirst28Days},
    {"AvgBreastMilkNICUstay", WriteAvgBreastMilkNICUstay},
    {"BreastMilkCals24hr", WriteBreastMilkCals24hr},
    {"BreastMilkExclusiveUseDays", WriteBreastMilkExclusiveUseDays},
    {"BreastMilkFat24hr", WriteBreastMilkGrams24hr},
    {"BreastMilkFeeding", WriteBreastMilkFeeding},
    {"BreastMilkFortifierFirstUsed", WriteBreastMilkFortifierFirstUsed},
    {"BreastMilkPercentOfTotal", WriteBreastMilkPercentOfTotal},
    {"BreastMilkProtein24hr", WriteBreastMilkGrams24hr},

    {"FeedingsFullDay", WriteFeedingsFullDay},
    {"NPOepisodes", WriteNPOepisodes},
    {"NPOdays", WriteNPOdays},
    {"POFeedingsDayFull", WritePOFeedingsDayFull},
    {"POFeedingsDayHalf", WritePOFeedingsDayHalf},
    {"PONGFirstFeedingDOL", WritePONGFirstFeedingDOL},

    {"Apgar1Min", WriteColumnDataPoint},
    {"Apgar5Min", WriteColumnDataPoint},
    {"Apgar10Min", WriteColumnDataPoint},
    {"BirthDeliveryMethod", WriteColumnDataPoint},
    {"DateOfBirth", WriteColumnDataPoint},
    {"DischargeDispo", WriteDischargeDispo},
    {"Firstname", WriteColumnDataPoint},
    {"MiddleName", WriteColumnDataPoint},
    {"LastName", WriteColumnDataPoint},
    {"Gender", WriteColumnDataPoint},
    {"GestAgeBirth", WriteColumnDataPoint},
    {"MomAge", WriteColumnDataPoint},
    {"MomGravida", WriteColumnDataPoint},
    {"MomMaritalStat", WriteColumnDataPoint},
    {"MomParity", WriteMomParity},
    {"MRN", WriteColumnDataPoint},
    {"Race", WriteRace},
    {"SingleMutli", WriteSingleMutli},

    {"BloodStoolDays", WriteBloodStoolDays},
    {"BloodStoolDaysDiscrete", WriteBloodStoolDaysDiscrete},
    {"CPAPO2days", WriteO2Days},
    {"CVLdays", WriteLineDays},
    {"HoodO2Days", WriteO2Days},
    {"IsoletteDays", WriteIsoletteDays},
    {"IVHGrade", WriteProblemStage},
    {"NasalCanulaO2Days", WriteO2Days},
    {"NICUdays", WriteNICUdays},
    {"O2days", WriteO2Days},
    {"PCVCdays", WriteLineDays},
    {"ROPStage", WriteProblemStage},
    {"SleepApneaDays", WriteSleepApneaDays},
    {"TPNdays", WriteTPNdays},
    {"UACdays", WriteLineDays},
    {"UVCdays", WriteLineDays},
    {"VentO2days", WriteO2Days},

    {"LineInPlace", WriteLineInPlace},
    {"LowestMeanBP", WriteLowestMeanBP},
    {"LowestPaFiRatio", WriteLowestPaFiRatio},
    {"LowestPH", WriteLowestPH},
    {"LowestTemp", WriteLowestTemp},
    {"UrineOverFirst12hrsPostAdmit", WriteUrineOverFirst12hrsPostAdmit},
};

} // namespace

// Gives the codes in table order, unsorted, and builds the list anew on each call.
QStringList ExtractDataPointCodes() {
    QStringList codes;
    for (const Dispatch& d : kDispatch) codes << QString::fromLatin1(d.code);
    return codes;
}

DataPointCalculator FindDataPointCalculator(const QString& code) {
    // The Latin-1 view compares without making a QString for each row, so a miss costs one pass
    // over the table and no allocations.
    for (const Dispatch& d : kDispatch)
        if (code == QLatin1StringView(d.code)) return d.calculator;
    // The caller has to test for this before it calls the result. An empty code ends here too, as
    // no row has one.
    return nullptr;
}

} // namespace tavrel
