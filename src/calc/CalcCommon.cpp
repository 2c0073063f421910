/*
 * Stateless helpers for rounding, day arithmetic and SQL text. FlowsheetDayExpr and FlowsheetDayOf
 * apply the same shift, one on the server and one in memory, so a change to one belongs in the
 * other as well.
 */
#include "calc/CalcCommon.h"

#include "data/DE1.h"
#include "data/DateTimes.h"

#include <cmath>

namespace tavrel {

double RoundHalfEven(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    // nearbyint rounds exact halves to the even neighbour in the default rounding mode.
    return std::nearbyint(value * scale) / scale;
}

QString FlowsheetDayExpr(const QString& shiftPlaceholder, const QString& dateColumn, const QString& timeColumn) {
    return QStringLiteral("(dbo.CombineDateTime(") + dateColumn + QStringLiteral(", ") + timeColumn +
           QStringLiteral(") - ") + shiftPlaceholder + QStringLiteral("::float8 * interval '1 day')::date");
}

QDate FlowsheetDayOf(const QDateTime& moment, double shift) {
    // The shift is in days: with 0.25, 05:59 falls on the previous day and 06:00 on its own.
    return moment.addMSecs(-static_cast<qint64>(std::llround(shift * 86400000.0))).date();
}

QString PatientIdArray(const std::vector<std::int32_t>& patients) {
    QStringList ids;
    ids.reserve(qsizetype(patients.size()));
    for (std::int32_t id : patients) ids << QString::number(id);
    // No infants give "{}", which any() matches to no row.
    return u'{' + ids.join(u',') + u'}';
}

std::int32_t DayOfLifeOf(const QDate& day, const QDate& birthDay) {
    if (!day.isValid()) return -1;
    // The day before birth gives 0.
    return static_cast<std::int32_t>(birthDay.daysTo(day)) + 1;
}

QDateTime CombineMoment(const QDateTime& date, const QDateTime& time) {
    return makeDateTime(date.date(), time.isValid() ? time.time() : QTime(0, 0));
}

} // namespace tavrel
