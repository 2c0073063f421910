/*
 * Turns property values into the form a column stores and compares that form with a row, so that a
 * save touches only what changed. A MappedColumn's value first goes through ColumnValueOf, and
 * sameStored then holds the result against the row's field. EditedColumnsDiffer uses the pair to
 * answer whether a row changed, AssignColumns uses it to leave unchanged fields alone.
 * KeepChangeBeyondStamps looks at the pending edit itself, so it has to run after the assignments
 * and before the row is updated.
 */
#include "records/BirthRecordValues.h"

#include <cmath>

#include "core/StoredText.h"
#include "data/ConnectionWatch.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/UnitClock.h"
#include "data/Recordset.h"
#include "data/TypedNumbers.h"
#include "data/VbText.h"

namespace tavrel {

bool IsBlankValue(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return true;
    return VbText(value).trimmed().isEmpty();
}

// Typed values convert directly, and a bare time lands on the zero date. A text is tried as ISO
// first, then as month/day/year with an optional time, and last as a time alone, so "14:30" gives
// 14:30 on the zero date. A number is no moment and gives nothing.
std::optional<QDateTime> MomentOf(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::QDate: return makeDateTime(value.toDate());
    case QMetaType::QDateTime: return value.toDateTime();
    case QMetaType::QTime: return timeOnZeroDate(value.toTime());
    case QMetaType::QString: break;
    default: return std::nullopt;
    }
    const QString text = value.toString().trimmed();
    if (const QDateTime iso = parseIsoDateTime(text); iso.isValid()) return iso;
    static const char* const kDateForms[] = {"M/d/yyyy", "M/d/yy"};
    static const char* const kTimeForms[] = {"", " h:mm", " h:mm:ss", " h:mm AP", " h:mm:ss AP"};
    // The date and the time are read apart and make a wall-clock moment, as the
    // stored ones are: a typed moment equals the stored one whatever the
    // workstation's zone.
    const qsizetype blank = text.indexOf(u' ');
    const QString datePart = blank < 0 ? text : text.left(blank);
    const QString timePart = blank < 0 ? QString() : text.mid(blank + 1).trimmed();
    for (const char* form : kDateForms) {
        // The four-digit form comes first. "3/4/24" fails it, matches "M/d/yy" as 1924 and is
        // moved to 2024, while "3/4/30" stays 1930.
        QDate date = QDate::fromString(datePart, QString::fromLatin1(form));
        if (!date.isValid()) continue;
        // Two-digit years read as 1930 to 2029.
        if (QLatin1String(form).endsWith(QLatin1String("/yy")) && date.year() < 1930) date = date.addYears(100);
        for (const char* time : kTimeForms) {
            const QString timeForm = QString::fromLatin1(time).trimmed();
            // The empty form goes only with a text that has no time part, and the other forms only
            // with one that has. A date followed by an unreadable time is therefore refused
            // instead of being taken as midnight.
            if (timeForm.isEmpty() != timePart.isEmpty()) continue;
            const QTime t = timeForm.isEmpty() ? QTime(0, 0) : QTime::fromString(timePart, timeForm);
            if (t.isValid()) return makeDateTime(date, t);
        }
    }
    if (const QTime t = QTime::fromString(text, QStringLiteral("h:mm")); t.isValid()) return timeOnZeroDate(t);
    if (const QTime t = QTime::fromString(text, QStringLiteral("h:mm:ss")); t.isValid()) return timeOnZeroDate(t);
    return std::nullopt;
}

std::optional<double> NumberOf(const QVariant& value) { return NumberFromValue(value); }

double NextBirthRecordKey(const char* table, const char* column) {
    return NewKey(DE1().CNN1, QString::fromLatin1(table), QString::fromLatin1(column));
}

// 12.0 is bound as the integer 12 and 12.5 stays a double. The key must lie within the range of a
// 64-bit integer for the cast to hold.
QVariant KeyValue(double key) {
    return key == std::floor(key) ? QVariant(static_cast<qlonglong>(key)) : QVariant(key);
}

// Seconds are cut, not rounded, and the date is dropped: 14:35:50 on any day becomes 14:35 on the
// zero date.
QDateTime TimeToMinute(const QDateTime& moment) {
    const QTime t = moment.time();
    return timeOnZeroDate(QTime(t.hour(), t.minute()));
}

// The result has two kinds of empty: no value at all means the input does not fit the column,
// while a held invalid QVariant means a Null to store. Callers test the optional before they use
// what it holds. Boolean is settled first because it has no Null here: a missing value becomes
// false.
std::optional<QVariant> ColumnValueOf(ColumnKind kind, const QVariant& value) {
    if (kind == ColumnKind::Boolean) return QVariant(value.isValid() && !value.isNull() && value.toBool());
    // An emptied text is no text: stored as Null, as on every record screen.
    if (kind == ColumnKind::Text) {
        if (IsBlankValue(value)) return QVariant();
        return QVariant(WithCrLf(VbText(value)));
    }
    if (IsBlankValue(value)) return QVariant();
    switch (kind) {
    case ColumnKind::Moment:
        if (const auto moment = MomentOf(value)) return QVariant(*moment);
        return std::nullopt;
    case ColumnKind::TimeOfDay:
        if (const auto moment = MomentOf(value)) return QVariant(TimeToMinute(*moment));
        return std::nullopt;
    case ColumnKind::Number:
        if (const auto number = NumberOf(value)) return QVariant(*number);
        return std::nullopt;
    default: return std::nullopt;
    }
}

namespace {

// Expects value to have come out of ColumnValueOf already, while stored is the raw field, so only
// the stored side still needs converting.
bool sameStored(const MappedColumn& c, const QVariant& stored, const QVariant& value) {
    const ColumnKind kind = c.kind;
    // With nullReadsAs "U", a stored Null and the value "U" count as the same, so showing the
    // default and saving it back does not overwrite the Null.
    if (c.nullReadsAs && IsBlankValue(stored) && !IsBlankValue(value) && VbText(value) == QLatin1String(c.nullReadsAs))
        return true;
    if (kind == ColumnKind::Boolean) return (!stored.isNull() && stored.toBool()) == value.toBool();
    // Past this line both sides hold something, so the conversions below never see a blank.
    if (IsBlankValue(stored) || IsBlankValue(value)) return IsBlankValue(stored) && IsBlankValue(value);
    switch (kind) {
    case ColumnKind::Text: return SameTextButLineBreaks(VbText(stored), VbText(value));
    case ColumnKind::Number: return stored.toDouble() == value.toDouble();
    case ColumnKind::Moment: return stored.toDateTime() == value.toDateTime();
    // The new value was cut to its minute on conversion, so the stored one is cut too: a stored
    // 08:15:40 equals an entered 8:15.
    case ColumnKind::TimeOfDay: return TimeToMinute(stored.toDateTime()) == value.toDateTime();
    default: return false;
    }
}

} // namespace

bool EditedColumnsDiffer(Recordset& row, const std::vector<MappedColumn>& columns) {
    for (const MappedColumn& c : columns) {
        if (!c.edited) continue;
        const auto value = ColumnValueOf(c.kind, c.value);
        if (!value || !sameStored(c, row[c.column].Value(), *value)) return true;
    }
    return false;
}

void AssignColumns(Recordset& row, const std::vector<MappedColumn>& columns) {
    // A new row gets every column of the map, as there are no stored values to preserve.
    const bool stored = row.EditMode() != adEditAdd;
    for (const MappedColumn& c : columns) {
        const auto value = ColumnValueOf(c.kind, c.value);
        // The edited flag plays no part here: keys, stamps and derived values are assigned as well
        // when they differ.
        if (stored && value && sameStored(c, row[c.column].Value(), *value)) continue;
        // Checked values always fit; anything else reaches the column as it is
        // and fails there.
        row[c.column] = value ? *value : c.value;
    }
}

// False also means that nothing was pending, so the caller has nothing to update in either case. A
// new row counts as a change whatever it holds.
bool KeepChangeBeyondStamps(Recordset& row) {
    if (row.EditMode() == adEditNone) return false;
    if (row.EditMode() == adEditAdd) return true;
    for (int i = 0; i < row.FieldCount(); ++i) {
        Field f = row.field(i);
        const QString name = f.Name();
        if (name.compare(QLatin1String("UpdatedBy"), Qt::CaseInsensitive) == 0 ||
            name.compare(QLatin1String("UpdatedOn"), Qt::CaseInsensitive) == 0)
            continue;
        const QVariant before = f.OriginalValue();
        const QVariant after = f.Value();
        // A step between Null and a value is decided by these flags alone; the values are compared
        // just when both sides have one.
        const bool beforeNull = before.isNull() || !before.isValid();
        const bool afterNull = after.isNull() || !after.isValid();
        if (beforeNull != afterNull || (!beforeNull && before != after)) return true;
    }
    // The cancel also discards the new stamps, which belong to the same pending edit.
    row.CancelUpdate();
    return false;
}

} // namespace tavrel
