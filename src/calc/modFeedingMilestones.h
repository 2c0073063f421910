#pragma once
#include <QDate>
#include <QHash>
#include <vector>
#include <QString>
#include <cstdint>

namespace tavrel {

// Feeding milestones as days of life (the birth day is day 1), -1 when none.
// Day of life of the first intake with an amount or breastfeeding minutes,
// counted in calendar days; -1 while the nursing flowsheet is off.
std::int32_t GetFirstIntakeDay(std::int32_t patientID, const QDate& birthDate);
// First flowsheet day whose feeds by mouth reach the share of all feeds
// (share 1: ml and breastfeeding minutes; otherwise ml alone). Reads gFlowsheetDayShift.
std::int32_t GetPOFeedingShareDay(std::int32_t patientID, const QDate& birthFlowsheetDay, double share);
// Flowsheet days of the stays without a feed that counts as feeding.
std::int32_t CountNPODays(std::int32_t patientID, double shift);
// Flowsheet days on which an IV with hyperalimentation infused.
std::int32_t CountTPNDays(std::int32_t patientID, double shift);
std::int32_t GetFortifierFirstUsedDay(std::int32_t patientID, double shift, const QDate& birthFlowsheetDay);
// First flowsheet day with an enteral feed and no IV with lipids, protein or dextrose infusing.
std::int32_t GetFirstEnteralOnlyDay(std::int32_t patientID, double shift, const QDate& birthFlowsheetDay);
// The highest stage or grade of the infant's active, resolved or further
// specified problems whose code carries the classifier; -1 without one.
std::int32_t GetMaxProblemStage(std::int32_t patientID, const QString& classifier);

// The same for many infants at once, one statement each: the infants' first
// days (flowsheet days, or calendar days for the first intake) and counts by
// infant; an infant without one is missing.
using InfantDays = QHash<std::int32_t, QDate>;
using InfantCounts = QHash<std::int32_t, std::int32_t>;
InfantDays GetFirstIntakeDays(const std::vector<std::int32_t>& patients);
InfantDays GetPOFeedingShareDays(const std::vector<std::int32_t>& patients, double share);
InfantCounts CountNPODays(const std::vector<std::int32_t>& patients, double shift);
InfantCounts CountTPNDays(const std::vector<std::int32_t>& patients, double shift);
InfantDays GetFortifierFirstUsedDays(const std::vector<std::int32_t>& patients, double shift);
InfantDays GetFirstEnteralOnlyDays(const std::vector<std::int32_t>& patients, double shift);
InfantCounts GetMaxProblemStages(const std::vector<std::int32_t>& patients, const QString& classifier);

} // namespace tavrel
