#pragma once
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <optional>

#include "data/Recordset.h"

namespace tavrel {

// A single query's answer: no value at all when there was no row (empty),
// otherwise the value, which may be Null (an invalid QVariant).
using ScalarResult = std::optional<QVariant>;

// SQL literals. Text goes through SQLString; the empty text is NULL.
QString SQLString(const QString& text);
// A whole-number literal: Null gives NULL, the text "NULL" gives 0, halves go
// to the even neighbour; raises error 13 for text that is not a number.
QString SQLNumber(const QVariant& value);
QString SQLDate(const QDateTime& value);
inline QString DateToSQL(const QDateTime& value) { return SQLDate(value); }
QString SQLDateTime(const QDateTime& value);
inline QString DateTimeToSQL(const QDateTime& value) { return SQLDateTime(value); }
// A time of day on 1899-12-30; midnight is written as 00:00:01.
QString SQLTime(const QDateTime& value);

// Null conversions; each takes a field's value as well.
QString NullToString(const QVariant& value);
QString NullToString(const ScalarResult& value);
bool NullToBool(const QVariant& value);
std::int32_t NullToLong(const QVariant& value);
std::int32_t NullToLong(const ScalarResult& value);
QDateTime NullToDate(const QVariant& value);

// The largest key of the table plus 1 (1 for an empty table). Errors go to
// the critical-error hook.
std::int32_t GetNewKey(const QString& table, const QString& keyColumn);

void ExecuteSQL(const QString& sql);
// Runs the statement and returns the rows it affected.
std::int32_t ExecuteSQLCount(const QString& sql);
// The first column of the first row, or no value when there is no row.
ScalarResult GetScalar(const QString& sql);
// A read-only static record set on the shared connection, opened on the
// statement with its bound values.
std::unique_ptr<Recordset> OpenReadOnly(const QString& sql, const QVariantList& values = {});

// The server's current date (time zero), time (on 1899-12-30) and moment, to the second.
QDateTime GetServerDate();
QDateTime GetServerTime();
QDateTime GetServerDateTime();
// Whether a wall-clock moment of the unit is still to come, the present read
// as `now` (GetServerDateTime): a moment of the hour the clocks repeat has
// come once the first of its two occurrences has passed.
bool LaterThanNow(const QDateTime& moment, const QDateTime& now);

// Raises error 5 unless the name is a plain (optionally schema-qualified) SQL name.
const QString& CheckedIdentifier(const QString& name);

} // namespace tavrel
