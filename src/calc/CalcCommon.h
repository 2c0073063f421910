#pragma once
#include "data/modDBFunctions.h"
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariantList>
#include <memory>
#include <vector>
#include <cstdint>
#include <QHash>

#include "data/Recordset.h"

namespace tavrel {

// Rounds to the given number of decimals, a value exactly halfway going to the even digit.
double RoundHalfEven(double value, int decimals);

// The SQL of a flowsheet day: the calendar date of the entry's moment moved
// back by the day shift (days) bound at the placeholder; the entry's date and
// time columns are named by the caller.
QString FlowsheetDayExpr(const QString& shiftPlaceholder, const QString& dateColumn = QStringLiteral("DataDate"),
                         const QString& timeColumn = QStringLiteral("DataTime"));

// The flowsheet day of a moment: its calendar date after moving it back by the shift.
QDate FlowsheetDayOf(const QDateTime& moment, double shift);

// Infants as one bound value of their statement ("PatientID = any($n::int[])").
QString PatientIdArray(const std::vector<std::int32_t>& patients);
// Day of life of a day, the birth day being day 1; -1 without a day.
std::int32_t DayOfLifeOf(const QDate& day, const QDate& birthDay);
// Date plus time of day, as the date and time columns combine.
QDateTime CombineMoment(const QDateTime& date, const QDateTime& time);


} // namespace tavrel
