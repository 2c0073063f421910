#pragma once
#include <QDateTime>
#include <array>

namespace tavrel {

// Fluid and nutrition totals of the last calculation; each call replaces them.
inline double gNonNrsTotalVolume = 0;          // ml: dextrose lines, breast milk, formula (not lipids)
inline double gNonNrsTotalCalories = 0;
inline std::array<double, 4> gNonNrsLineCalories{};   // IV lines 1 to 3 at [1]..[3]; [0] unused
inline double gNonNrsLipidCalories = 0;
inline double gNonNrsLipidGramsPerKg = 0;
inline double gNonNrsBreastMilkCalPerMl = 0;
inline double gNonNrsBreastMilkCalories = 0;
inline double gNonNrsFormulaCalPerMl = 0;
inline double gNonNrsFormulaStrength = 0;
inline double gNonNrsFormulaCalories = 0;
// The infant's weight in grams, set by the caller; nothing is worked out while it is 0.
inline double gNonNrsWeight = 0;

// Works the totals out from the current patient's latest FluidNutrition entry
// of the current stay in the 24 hours ending at windowEnd (both ends
// included). With requery false the entry the command "FluidNutrition" last
// fetched is used. Errors reach the caller.
void CalcNonNrsFN(const QDateTime& windowEnd, bool requery);

} // namespace tavrel
