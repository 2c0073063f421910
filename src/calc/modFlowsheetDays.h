#pragma once
#include <QHash>
#include <vector>
#include <QDate>
#include <QList>
#include <QString>
#include <cstdint>

namespace tavrel {

// The flowsheet day's start as a fraction of a day; the extract run sets it
// from setting FlowsheetStartTime (0 without the nursing flowsheet).
inline double gFlowsheetDayShift = 0;

// The flowsheet codes that count for a data point in a category, joined by
// ","; "-99999" (matches no code) when it has none.
QString GetDataPointTranslations(const QString& dataPointCode, const QString& category);

// Flowsheet days (entry moment moved back by the day shift, in days) with an
// IV entry of one of the IV-site codes or a wound entry of one of the
// wound-site codes.
// The same flowsheet days themselves, in order.
QList<QDate> ListLineDays(std::int32_t patientID, const QString& ivSiteCodes, const QString& woundSiteCodes,
                          double shift);
double CountLineDays(std::int32_t patientID, const QString& ivSiteCodes, const QString& woundSiteCodes, double shift);
std::int32_t CountStoolTypeDays(std::int32_t patientID, const QString& stoolTypeCodes, double shift);
// Separate runs of consecutive flowsheet days with one of the stool types.
std::int32_t CountStoolTypeRuns(std::int32_t patientID, const QString& stoolTypeCodes, double shift);
std::int32_t CountTempEnvDays(std::int32_t patientID, const QString& environmentCodes, double shift);
// Calendar days of FluidNutrition entries with stools and a positive guaiac.
std::int32_t CountGuaiacPositiveDays(std::int32_t patientID);
std::int32_t CountGuaiacPositiveRuns(std::int32_t patientID);

// The same for many infants at once: each infant's distinct days (in flowsheet
// day order for the line days), by infant; an infant without one is missing.
// The counts above are the days that are dates, the runs those of the list.
using InfantDayLists = QHash<std::int32_t, QList<QDate>>;
InfantDayLists ListLineDays(const std::vector<std::int32_t>& patients, const QString& ivSiteCodes,
                            const QString& woundSiteCodes, double shift);
InfantDayLists ListStoolTypeDays(const std::vector<std::int32_t>& patients, const QString& stoolTypeCodes, double shift);
InfantDayLists ListGuaiacPositiveDays(const std::vector<std::int32_t>& patients);
QHash<std::int32_t, std::int32_t> CountTempEnvDays(const std::vector<std::int32_t>& patients,
                                                   const QString& environmentCodes, double shift);
// Runs of consecutive days among the days given, in any order.
std::int32_t CountDayRuns(QList<QDate> days);

} // namespace tavrel
