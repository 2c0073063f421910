#pragma once
#include <QDateTime>
#include <cstdint>

namespace tavrel {

// Totals of the last CalcFluidNutritionTotals; each calculation replaces them.
inline double gFNEnteralVolume = 0;
inline double gFNEnteralCalories = 0;
inline double gFNEnteralProtein = 0;
inline double gFNEnteralFat = 0;
inline double gFNSolutionVolume = 0;
inline double gFNHyperalVolume = 0;
inline double gFNLipidVolume = 0;
inline double gFNRingersVolume = 0;
inline double gFNParenteralVolume = 0;   // solution, hyperal and Ringer's; not lipids or blood
inline double gFNParenteralProtein = 0;
inline double gFNLipidFat = 0;
inline double gFNParenteralCalories = 0;
inline double gFNTPNCalories = 0;
inline double gFNTotalCaloriesPerKg = 0;
// Total calories of the last fluid and nutrition calculation, whichever ran.
inline double gTotalCalories = 0;

// Adds up the enteral intakes and hourly IV entries of the patient from
// start (included) to end (excluded). Weight in grams; 0 leaves the
// calories per kilogram at 0. Database errors reach the caller.
void CalcFluidNutritionTotals(const QDateTime& startDate, const QDateTime& startTime, const QDateTime& endDate,
                              const QDateTime& endTime, double weight, std::int32_t patientID);

// Accessors of the last calculation. The per-kilogram ones take the weight
// in grams and give -1 for a weight of 0 (no figure).
double GetIVFluidTotal();
double GetIVFluidPerKg(double weight);
double GetTPNAndLipidsTotal();
double GetTPNAndLipidsPerKg(double weight);
double GetEnteralCaloriesPerKg(double weight);
double GetParenteralCaloriesPerKg(double weight);
double GetTotalCalories();
double GetTPNCaloriesPerKg(double weight);

} // namespace tavrel
