#pragma once
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <optional>
#include <vector>

namespace tavrel {

class Recordset;

// Blank: Null, Empty, or a text that is empty after trimming blanks.
bool IsBlankValue(const QVariant& value);
inline bool IsBlankText(const QString& text) { return text.trimmed().isEmpty(); }

// The moment a property holds: a date, a date-time, or a text in ISO form or
// the workstation's month/day/year form; nothing for anything else.
std::optional<QDateTime> MomentOf(const QVariant& value);
// The number a property holds, as a number or as text; nothing for anything else.
std::optional<double> NumberOf(const QVariant& value);
// A time of day as the record writes it: its whole minute on 1899-12-30.
QDateTime TimeToMinute(const QDateTime& moment);

// A new key of a birth-record table: the largest over every site plus 1; 1
// for an empty table.
double NextBirthRecordKey(const char* table, const char* column);

// A double key as a statement value: whole numbers travel as integers.
QVariant KeyValue(double key);

// What a mapped column holds, which decides how a property is converted for it.
enum class ColumnKind { Text, Moment, TimeOfDay, Number, Boolean };

// What the record reads a stored Null in these lists as.
inline constexpr const char* kNotYetSpecified = "Not Yet Specified";
inline constexpr const char* kUnknownDeliveryMethod = "U";

// One column of a step's column map with the value it gets.
struct MappedColumn {
    const char* column;
    ColumnKind kind;
    QVariant value;
    // Part of the row's data as a user edits it; keys, stamps and values the
    // step derives are not.
    bool edited = true;
    // What the record reads a stored Null as (a list's "not specified"); that
    // value leaves a stored Null as it is.
    const char* nullReadsAs = nullptr;
};

// The value as the column stores it: Null for a blank value, a text with CRLF
// line breaks; nothing when the value does not fit the column.
std::optional<QVariant> ColumnValueOf(ColumnKind kind, const QVariant& value);

// Whether the stored row differs from the map in a column a user edits:
// blank equals blank, texts compare exactly but for their line breaks, times
// to the minute. A value
// that does not fit its column counts as a change.
bool EditedColumnsDiffer(Recordset& row, const std::vector<MappedColumn>& columns);

// Assigns the map's converted values to the current row. A stored row keeps
// every column whose value the map does not change (blank equals blank), so
// that a value shown empty and left so keeps its stored form.
void AssignColumns(Recordset& row, const std::vector<MappedColumn>& columns);

// Whether the pending edit of a stored row changes a column other than the
// stamps of who saved and when. When it does not, the edit is cancelled: a
// save that changed nothing writes neither the row nor its audit row.
bool KeepChangeBeyondStamps(Recordset& row);

} // namespace tavrel
