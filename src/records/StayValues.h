#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>
#include <optional>

namespace tavrel {

class Connection;

// Reading the loosely typed values a caller leaves on a hospital-stay record.
namespace stay_values {

// An id held in a Variant as a statement value: Null stays Null, whole
// numbers travel as integers; text that is no number raises error 13.
QVariant boundId(const QVariant& id);
// A Variant compared with a text column: Null stays Null, anything else its text.
QVariant boundText(const QVariant& value);
// Null, Empty or the number 0.
bool noId(const QVariant& id);

// Null, Empty, or text that is empty after trimming blanks.
bool isBlank(const QVariant& value);

// Empty optional values become Null before they are written.
QVariant textOrNull(const QString& text);
QVariant valueOrNull(const QVariant& value);
// "P", "O" or "U", case and all.
bool validReferral(const QString& referral);
// Whether a change leaves the admission's referral as it is stored (blank
// equals blank: a Null nobody chose). Such a referral is neither refused nor
// written, into the admission or the infant.
bool referralUnchanged(const QString& referral, const QVariant& admitID);

// Cancels a pending change of the shared record set of that name, if any;
// a failure to cancel is not reported over the failure being handled.
void cancelPending(const QString& name);

// The value as a moment: a date-time, a date (midnight), a time (on
// 1899-12-30), or text in one of the forms users type ("3/15/2024",
// "2024-03-15", "14:37", "2:37 PM", "3/15/2024 14:37"). Nothing for anything else.
std::optional<QDateTime> momentOf(const QVariant& value);
// The time of day the value holds (midnight for a date alone).
std::optional<QTime> timeOf(const QVariant& value);
// The value as a number: numbers, and text that reads as one.
std::optional<double> numberOf(const QVariant& value);

// The moment without its seconds; never carried into the next minute.
QDateTime toMinute(const QDateTime& moment);
// The date of the first moment plus the time of day of the second.
QDateTime combine(const QDateTime& date, const QTime& time);
// The time of day as stored: on 1899-12-30, cut to the minute, seconds 00.
QDateTime storedTime(const QTime& time);
// "hh:mm", hours 00 to 23.
QString hhmm(const QTime& time);
// The date in the short form messages show it in.
QString dateText(const QDateTime& moment);

// The catalogue's own name of a table or view of the search path that has
// every one of the columns (lower case), or nothing. A name from data is used
// in a statement only through this, and then quoted.
std::optional<QString> catalogueTable(Connection& cn, const QString& table, const QStringList& columns);
// Whether the schema leaves that table out on purpose: a stay check that
// names it has nothing to look at.
bool schemaLacksOnPurpose(const QString& table);
// The catalogue's own name of a fixed table or view that a stay check or
// delete reads, with every one of the columns (lower case). Nothing for a
// table the schema lacks on purpose; for any other missing table or column
// raises an error (reported as a critical error), so that a check never
// passes for want of what it looks at.
std::optional<QString> fixedTable(Connection& cn, const QString& table, const QStringList& columns,
                                  const QString& source);

// The name as a quoted identifier.
QString quotedName(const QString& name);

} // namespace stay_values
} // namespace tavrel
