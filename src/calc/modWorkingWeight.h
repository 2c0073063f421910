#pragma once
#include <QDate>
#include <QDateTime>
#include <QString>
#include <cstdint>

namespace tavrel {

// The infant whose working weights are cached; the extract run sets it to -1
// at its start so that the first request reloads.
inline double gWorkingWeightPatientID = -1;
inline std::int32_t gWorkingWeightEntryCount = 0;

// The working weight (grams) of a flowsheet day: the latest of the day, else
// the latest of the day before; -1 when neither has one.
double GetWorkingWeightByDay(std::int32_t patientID, double shift, const QDate& flowsheetDay);

// Average daily intake in ml/kg of working weight of the feeds whose formula
// carries the classifier, over the flowsheet days of the window, one
// decimal; -1 when the window ends after the server's today, when a day with
// intake has no working weight, or when the window has no day.
double GetClassifiedIntakePerKgAverage(std::int32_t patientID, double shift, const QDateTime& windowStart,
                                       const QDateTime& windowEnd, const QString& classifier);

} // namespace tavrel
