#pragma once
#include <map>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <vector>

namespace tavrel {

// The infant whose working weights are cached; the extract run sets it to -1
// at its start so that the first request reloads.
inline double gWorkingWeightPatientID = -1;
inline std::int32_t gWorkingWeightEntryCount = 0;

// The working weights of one infant by flowsheet day, read once.
class WorkingWeightDays {
public:
    static WorkingWeightDays read(std::int32_t patientID, double shift);
    // The weights of many infants at once, by infant (missing: none weighed).
    static std::map<std::int32_t, WorkingWeightDays> readMany(const std::vector<std::int32_t>& patients, double shift);
    // The latest weight of the flowsheet day, else the latest of the day
    // before; -1 when neither has one.
    double of(const QDate& flowsheetDay) const;
    std::size_t size() const { return mRows.size(); }

private:
    struct Row {
        QDate flowsheetDay;
        double weight;
    };
    std::vector<Row> mRows;   // DataDate ascending, DataTime descending
};

// The working weight (grams) of a flowsheet day: the latest of the day, else
// the latest of the day before; -1 when neither has one.
double GetWorkingWeightByDay(std::int32_t patientID, double shift, const QDate& flowsheetDay);

// Average daily intake in ml/kg of working weight of the feeds whose formula
// carries the classifier, over the flowsheet days of the window, one
// decimal; -1 when the window ends after the server's today, when a day with
// intake has no working weight, or when the window has no day.
double GetClassifiedIntakePerKgAverage(std::int32_t patientID, double shift, const QDateTime& windowStart,
                                       const QDateTime& windowEnd, const QString& classifier);
// The same with the server's date given, for a caller that asks for many windows.
double GetClassifiedIntakePerKgAverage(std::int32_t patientID, double shift, const QDateTime& windowStart,
                                       const QDateTime& windowEnd, const QString& classifier, const QDate& today);

} // namespace tavrel
