#pragma once
#include <cstdint>
#include <QHash>
#include <vector>

namespace tavrel {

// Growth velocity in g/kg/day between an earlier and a later weighing, as a
// whole number (halves to even); -999999 when it cannot be computed.
double CalcGrowthVelocity(double earlierWeight, double laterWeight, std::int32_t earlierDay, std::int32_t laterDay);

// Days in hospital over all stays, admission and discharge days counted; an
// open stay runs to the server's date.
std::int32_t CountHospitalDays(std::int32_t patientID);

// Urine in ml/kg/h over the 12 hours after the first admission; -1 without an
// admission or without an admission weight, 0 without urine entries.
double GetUrineOutputAfterAdmit(std::int32_t patientID);

// The day of life from which the infant weighs at least its birth weight on
// three days running; 0 when never, or without a birth weight and date.
std::int32_t GetBirthWeightRegainedDay(std::int32_t patientID);

// The same for many infants at once, by infant; an infant without a value
// (no stay, no rate, not regained) is missing.
QHash<std::int32_t, std::int32_t> CountHospitalDays(const std::vector<std::int32_t>& patients);
QHash<std::int32_t, double> GetUrineOutputAfterAdmit(const std::vector<std::int32_t>& patients);
QHash<std::int32_t, std::int32_t> GetBirthWeightRegainedDay(const std::vector<std::int32_t>& patients);

} // namespace tavrel
