#pragma once
#include <QDateTime>

namespace tavrel {

// Moments are wall-clock date-times without a zone: they are kept as UTC so
// that no daylight-saving rule ever shifts a stored value.
QDateTime makeDateTime(const QDate& date, const QTime& time = QTime(0, 0));
// 1899-12-30 00:00:00, the zero date-time; a time alone lies on this day.
QDateTime zeroDateTime();
QDate zeroDate();
// A time of day placed on the zero date.
QDateTime timeOnZeroDate(const QTime& time);
// The workstation's current wall-clock moment.
QDateTime localNow();
// Reads "yyyy-MM-dd[ hh:mm[:ss[.fff]]]" (ISO, 'T' allowed), or an invalid moment.
QDateTime parseIsoDateTime(QStringView text);

} // namespace tavrel
