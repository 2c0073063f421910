#pragma once
#include <QHash>
#include <vector>
#include <QDate>
#include <QDateTime>
#include <cstdint>

namespace tavrel {

// Day counts of the last CountO2DeviceDays; a day counts for one kind at most.
inline std::int32_t gVentO2Days = 0;
inline std::int32_t gCPAPO2Days = 0;
inline std::int32_t gCannulaO2Days = 0;
inline std::int32_t gHoodO2Days = 0;

// The lowest ratio of arterial O2 to the inspired oxygen percentage in force
// at each arterial gas of the window (both ends included); -1 when none has one.
double GetLowestPaFiRatio(std::int32_t patientID, const QDateTime& windowStart, const QDateTime& windowEnd);

// Flowsheet days with an apnea entry carrying a translated activity code and
// a translated respiratory-pattern code.
std::int32_t CountApneaDays(std::int32_t patientID, double shift);
// The same for many infants at once, by infant (missing: none).
QHash<std::int32_t, std::int32_t> CountApneaDays(const std::vector<std::int32_t>& patients, double shift);

// Walks the flowsheet days of the infant's oxygen runs and counts each day
// for ventilator, CPAP, cannula or hood, in that order of precedence.
void CountO2DeviceDays(std::int32_t patientID, double shift);

// Whether a cannula or hood run gave more than room air on the flowsheet day.
// Keeps the details of the last run asked for.
bool IsO2RunAboveRoomAir(const QDate& flowsheetDay, std::int32_t runID, std::int32_t patientID);

// Forgets the run details kept by IsO2RunAboveRoomAir.
void ResetO2RunDetailCache();

} // namespace tavrel
