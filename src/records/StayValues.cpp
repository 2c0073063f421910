/*
 * Turns loosely typed values into the ids, texts, moments and numbers that the stay operations
 * bind and compare, with null or an empty optional standing for a missing value. The date, time
 * and number readers share isBlank, and timeOf builds on momentOf, so they agree on what counts as
 * blank. The rest looks up tables in the database catalogue, where fixedTable decides whether an
 * absent one is tolerated or an error, quotes names and drops unfinished recordset edits.
 */
#include "records/StayValues.h"

#include "core/Globals.h"
#include "data/Connection.h"
#include "data/DE1.h"
#include "data/DbErrorNumbers.h"
#include "data/Recordset.h"
#include "data/DateTimes.h"
#include "data/UnitClock.h"
#include "data/RuntimeError.h"
#include "data/TypedNumbers.h"
#include "data/VbText.h"

#include <cmath>

namespace tavrel::stay_values {

// Null stays null, and anything that is not a number raises a type mismatch. A whole number is
// bound as an integer, so "12" becomes 12, while 12.5 stays a double and is not cut to another
// row's id.
QVariant boundId(const QVariant& id) {
    if (id.isNull()) return {};
    bool ok = false;
    const double number = id.toDouble(&ok);
    if (!ok) raiseError(err::TypeMismatch);
    return number == std::floor(number) ? QVariant(static_cast<qlonglong>(number)) : QVariant(number);
}

QVariant boundText(const QVariant& value) {
    if (value.isNull()) return {};
    return VbText(value);
}

// Null and zero, also as the text "0", mean no id. Text that is not a number returns false here,
// and boundId would raise an error for it.
bool noId(const QVariant& id) {
    if (id.isNull()) return true;
    bool ok = false;
    const double number = id.toDouble(&ok);
    return ok && number == 0;
}

// Only text can be blank by content, when it holds nothing but spaces; 0 and false are values.
bool isBlank(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return true;
    if (value.typeId() == QMetaType::QString) return value.toString().trimmed().isEmpty();
    return false;
}

// Trimming serves the test alone: text that is kept comes back with its outer spaces.
QVariant textOrNull(const QString& text) { return text.trimmed().isEmpty() ? QVariant() : QVariant(text); }

QVariant valueOrNull(const QVariant& value) { return isBlank(value) ? QVariant() : value; }

// The match is exact, so "p" or "P " is refused.
bool validReferral(const QString& referral) {
    return referral == QLatin1String("P") || referral == QLatin1String("O") || referral == QLatin1String("U");
}

// An admission that is not found counts as changed. A blank stored value equals any blank
// referral; otherwise the two must match to the letter.
bool referralUnchanged(const QString& referral, const QVariant& admitID) {
    const PgResult stored = DE1().CNN1.exec(
        QStringLiteral("select referredby from InfantAdmits where OrgID = $1 and AdmitID = $2"), {gOrgID, boundId(admitID)});
    if (stored.rows() == 0) return false;
    const QVariant was = stored.value(0, 0);
    return isBlank(was) ? referral.trimmed().isEmpty() : referral == was.toString();
}

// A value holding only a time lands on the zero date. Types other than dates, times and text,
// numbers among them, give no moment, as does text that fits none of the forms.
std::optional<QDateTime> momentOf(const QVariant& value) {
    if (isBlank(value)) return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::QDateTime: {
        const QDateTime moment = value.toDateTime();
        if (moment.isValid()) return makeDateTime(moment.date(), moment.time());
        return std::nullopt;
    }
    case QMetaType::QDate:
        if (value.toDate().isValid()) return makeDateTime(value.toDate());
        return std::nullopt;
    case QMetaType::QTime:
        if (value.toTime().isValid()) return timeOnZeroDate(value.toTime());
        return std::nullopt;
    case QMetaType::QString: break;
    default: return std::nullopt;
    }
    const QString text = value.toString().trimmed();
    static const char* const dateTimeForms[] = {"M/d/yyyy H:mm:ss", "M/d/yyyy H:mm", "M/d/yyyy h:mm:ss AP",
                                                "M/d/yyyy h:mm AP", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm",
                                                "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-ddTHH:mm"};
    // The first form that fits wins: "3/4/2024 14:30" fails the form with seconds and is read by
    // the second.
    for (const char* form : dateTimeForms) {
        const QDateTime moment = wallClockFromString(text, QString::fromLatin1(form));
        if (moment.isValid()) return moment;
    }
    static const char* const dateForms[] = {"M/d/yyyy", "M/d/yy", "yyyy-MM-dd"};
    for (const char* form : dateForms) {
        QDate date = QDate::fromString(text, QString::fromLatin1(form));
        if (date.isValid()) {
            // Qt reads a two-digit year as 19xx, so years before 1930 are moved up a century: "24"
            // gives 1924 and then 2024, while "31" stays 1931.
            if (QLatin1String(form) == QLatin1String("M/d/yy") && date.year() < 1930) date = date.addYears(100);
            return makeDateTime(date);
        }
    }
    static const char* const timeForms[] = {"H:mm:ss", "H:mm", "h:mm:ss AP", "h:mm AP"};
    for (const char* form : timeForms) {
        const QTime time = QTime::fromString(text, QString::fromLatin1(form));
        if (time.isValid()) return timeOnZeroDate(time);
    }
    return std::nullopt;
}

std::optional<QTime> timeOf(const QVariant& value) {
    const std::optional<QDateTime> moment = momentOf(value);
    if (!moment) return std::nullopt;
    return moment->time();
}

// Booleans, dates and times are turned away first, because a conversion such as true to 1 would
// pass for a measurement. Text goes through NumberFromText instead of Qt's own conversion.
std::optional<double> numberOf(const QVariant& value) {
    if (isBlank(value)) return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::QDateTime:
    case QMetaType::QDate:
    case QMetaType::QTime: return std::nullopt;
    default: break;
    }
    if (value.typeId() == QMetaType::QString) return NumberFromText(value.toString());
    bool ok = false;
    const double number = value.toDouble(&ok);
    // "NaN" and infinity are no measurement.
    if (!ok || !std::isfinite(number)) return std::nullopt;
    return number;
}

// Seconds are cut, not rounded: 10:15:59 becomes 10:15, just as date_trunc does in the admit
// measurement query.
QDateTime toMinute(const QDateTime& moment) {
    const QTime time = moment.time();
    return makeDateTime(moment.date(), QTime(time.hour(), time.minute()));
}

// Only the day of the first argument counts; its time of day is dropped.
QDateTime combine(const QDateTime& date, const QTime& time) { return makeDateTime(date.date(), time); }

// Gives a time the form used for DataTime, on the zero date and without seconds: 14:30:45 is
// stored as 14:30.
QDateTime storedTime(const QTime& time) { return timeOnZeroDate(QTime(time.hour(), time.minute())); }

QString hhmm(const QTime& time) { return time.toString(QStringLiteral("HH:mm")); }

QString dateText(const QDateTime& moment) { return VbText(makeDateTime(moment.date())); }

// Returns the table's name as the catalogue holds it, or nothing. The table name is lowered before
// the comparison but the column names are not, so they must be given in the catalogue's own case.
std::optional<QString> catalogueTable(Connection& cn, const QString& table, const QStringList& columns) {
    // Read from the catalogue itself and kept prepared: a stay's delete asks
    // this for every table it checks, and the information schema's view costs
    // the server more to plan than the whole check.
    const PgResult found = cn.execPrepared(
        QStringLiteral("select c.relname::text, count(*) from pg_catalog.pg_attribute a "
                       "join pg_catalog.pg_class c on c.oid = a.attrelid "
                       "join pg_catalog.pg_namespace n on n.oid = c.relnamespace "
                       "where n.nspname = any(pg_catalog.current_schemas(false)) "
                       "and c.relname = pg_catalog.lower($1) and c.relkind in ('r', 'v', 'f', 'p') "
                       "and a.attnum > 0 and not a.attisdropped "
                       "and a.attname = any(pg_catalog.string_to_array($2, ',')::name[]) "
                       "group by c.relname"),
        {table, columns.join(QLatin1Char(','))});
    // Each column found adds one to the count, so three asked for and two found means no table. A
    // name listed twice would also fail, being counted once.
    if (found.rows() == 0 || found.value(0, 1).toInt() != columns.size()) return std::nullopt;
    return found.value(0, 0).toString();
}

namespace {
// The tables a stay check names that this schema leaves out on purpose (none
// at present: the schema holds every table the checks read). Everything a
// check names and this list does not must be there.
const QStringList kTablesLeftOut{};
} // namespace

bool schemaLacksOnPurpose(const QString& table) { return kTablesLeftOut.contains(table, Qt::CaseInsensitive); }

// An empty result therefore means a table left out on purpose, which the caller can pass over; any
// other missing table or column throws, so that a check is not skipped unnoticed.
std::optional<QString> fixedTable(Connection& cn, const QString& table, const QStringList& columns,
                                  const QString& source) {
    if (const std::optional<QString> name = catalogueTable(cn, table, columns)) return name;
    if (schemaLacksOnPurpose(table)) return std::nullopt;
    throw RuntimeError(dberr::CommandError,
                       QStringLiteral("The table ") + table + QStringLiteral(" or one of its columns ") +
                           columns.join(QStringLiteral(", ")) + QStringLiteral(" is not in the database."),
                       source);
}

// Inner quotes are doubled, so a"b becomes "a""b". PostgreSQL takes a quoted name with its case as
// written, so pass it as catalogueTable returns it.
QString quotedName(const QString& name) {
    QString inner = name;
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

// Acts only on an open recordset with an edit in progress.
void cancelPending(const QString& name) {
    try {
        Recordset& rs = DE1().rs(name);
        if (rs.isOpen() && rs.EditMode() != adEditNone) rs.CancelUpdate();
    } catch (const RuntimeError&) {
        // The failure itself is what the caller hears of.
    }
}

} // namespace tavrel::stay_values
