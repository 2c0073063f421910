/*
 * Writes values as SQL literals, reads column values with null turned into an empty or zero value,
 * and runs statements, key requests and clock reads against the database. Conversions lean on
 * VbText and ToLong, so their rounding and errors show through here. NewKey and NewKeys work on
 * the connection they are given; the other database calls use the shared DE1().CNN1 and so take
 * part in whatever transaction is open on it. The server's moment is remembered for the length of
 * a transaction, and GetServerDate, GetServerTime and GetServerDateTime are all cut from it.
 */
#include "data/ConnectionWatch.h"
#include "data/modDBFunctions.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/UnitClock.h"
#include "data/DataGlobals.h"
#include "data/PgValues.h"
#include "data/VbText.h"
#include "data/CriticalErrorHook.h"
#include "data/modRecordSetFunctions.h"
#include "data/RuntimeError.h"

#include <QRegularExpression>
#include <libpq-fe.h>

namespace tavrel {

// The quotes are part of the result, so callers add none: O'Brien gives 'O''Brien'. Empty text
// becomes NULL, so a column cannot be given an empty string this way.
QString SQLString(const QString& text) {
    if (text.isEmpty()) return QStringLiteral("NULL");
    QString quoted = text;
    quoted.replace(u'\'', QLatin1String("''"));
    return u'\'' + quoted + u'\'';
}

QString SQLNumber(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return QStringLiteral("NULL");
    // A null variant gives NULL, but the text "NULL" gives 0.
    if (value.typeId() == QMetaType::QString && value.toString() == QLatin1String("NULL")) return QStringLiteral("0");
    // ToLong rounds and may raise: 2.5 is written as 2, True as -1, and empty text raises a type
    // mismatch.
    return QString::number(ToLong(value));
}

namespace {
QString delimiter() { return gDateDelimiter; }
}

// The moment must be valid: an invalid date formats as empty text and leaves nothing between the
// delimiters.
QString SQLDate(const QDateTime& value) {
    return delimiter() + value.date().toString(QStringLiteral("yyyy-MM-dd")) + delimiter();
}

QString SQLDateTime(const QDateTime& value) {
    return delimiter() + value.date().toString(QStringLiteral("yyyy-MM-dd")) + u' ' +
           value.time().toString(QStringLiteral("HH:mm:ss")) + delimiter();
}

QString SQLTime(const QDateTime& value) {
    const QTime t = value.time();
    // Midnight on the zero date is the value NullToDate gives for null, so a real midnight is
    // stored one second later to stay distinct from it.
    if (t.hour() == 0 && t.minute() == 0 && t.second() == 0) return QStringLiteral("'1899-12-30 00:00:01'");
    return QStringLiteral("'1899-12-30 ") + t.toString(QStringLiteral("HH:mm:ss")) + u'\'';
}

QString NullToString(const QVariant& value) { return VbText(value); }
QString NullToString(const ScalarResult& value) { return value ? NullToString(*value) : QString(); }

bool NullToBool(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return false;
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
        if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
        // Numeric text counts by value, so "0.0" is false and "-1" true; empty text does not
        // convert and raises a type mismatch.
        bool ok = false;
        const double d = text.toDouble(&ok);
        if (!ok) raiseError(err::TypeMismatch);
        return d != 0;
    }
    // A moment is false only when it equals the zero moment, the same one that stands for null in
    // NullToDate.
    if (value.typeId() == QMetaType::QDateTime) return value.toDateTime() != zeroDateTime();
    return value.toDouble() != 0;
}

std::int32_t NullToLong(const QVariant& value) {
    // Null must be caught before ToLong, which raises a type mismatch for an invalid variant.
    if (!value.isValid() || value.isNull()) return 0;
    return ToLong(value);
}

// A query without a row and a row holding null both give 0.
std::int32_t NullToLong(const ScalarResult& value) { return value ? NullToLong(*value) : 0; }

QDateTime NullToDate(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return zeroDateTime();
    switch (value.typeId()) {
    case QMetaType::QDateTime: return value.toDateTime();
    case QMetaType::QDate: return makeDateTime(value.toDate());
    case QMetaType::QTime: return timeOnZeroDate(value.toTime());
    case QMetaType::QString: {
        const QDateTime parsed = parseIsoDateTime(value.toString());
        if (parsed.isValid()) return parsed;
        for (const auto* format : {"M/d/yyyy h:mm:ss AP", "M/d/yyyy H:mm:ss", "M/d/yyyy"}) {
            // Read through wallClockFromString so that a time in the hour the clocks skip is still
            // accepted.
            const QDateTime t = wallClockFromString(value.toString().trimmed(), QString::fromLatin1(format));
            if (t.isValid()) return t;
        }
        // Text that fits no format gives the zero moment without an error, so callers cannot tell
        // it from null.
        return zeroDateTime();
    }
    default: return zeroDateTime();
    }
}

// Takes a plain name or two joined by a point, such as "dbo.Orders"; three parts, quotes or a
// leading digit raise an error. The result refers to the caller's own string and must not outlive
// it.
const QString& CheckedIdentifier(const QString& name) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z_][A-Za-z0-9_]*)?$"));
    if (!plain.match(name).hasMatch())
        throw RuntimeError(err::InvalidProcedureCall,
                           QStringLiteral("Invalid procedure call or argument (not a table or column name: %1)").arg(name),
                           QStringLiteral("modDBFunctions"));
    return name;
}

std::int32_t NewKey(Connection& cn, const QString& table, const QString& keyColumn) {
    const PgResult r = cn.exec(QStringLiteral("select dbo.NextKey($1, $2)"),
                               {CheckedIdentifier(table), CheckedIdentifier(keyColumn)});
    const qlonglong key = r.value(0, 0).toLongLong();
    // Tested while still 64 bits wide, since the narrowing below would turn 2147483648 into a
    // negative key.
    if (key > 2147483647) raiseError(err::Overflow);
    return std::int32_t(key);
}

std::vector<std::int32_t> NewKeys(Connection& cn, const QString& table, const QString& keyColumn, int count) {
    std::vector<std::int32_t> keys;
    // Zero or fewer keys need no call to the server, and the names are then not checked either.
    if (count <= 0) return keys;
    const PgResult r = cn.exec(QStringLiteral("select k from dbo.NextKeys($1, $2, $3) k"),
                               {CheckedIdentifier(table), CheckedIdentifier(keyColumn), count});
    keys.reserve(r.rows());
    for (int i = 0; i < r.rows(); ++i) {
        const qlonglong key = r.value(i, 0).toLongLong();
        // One key out of range raises for the whole batch; the keys already gathered are not
        // returned.
        if (key > 2147483647) raiseError(err::Overflow);
        keys.push_back(std::int32_t(key));
    }
    return keys;
}

std::int32_t GetNewKey(const QString& table, const QString& keyColumn) {
    try {
        return NewKey(DE1().CNN1, table, keyColumn);
    } catch (...) {
        // There is no value to return after this call, so reportCriticalError must leave by
        // throwing or ending the program. NewKey lets the error reach its caller instead.
        reportCriticalError(CurrentRuntimeError(), QStringLiteral("modDBFunctions"), QStringLiteral("GetNewKey"));
    }
}

void ExecuteSQL(const QString& sql) { DE1().CNN1.Execute(sql); }

std::int32_t ExecuteSQLCount(const QString& sql) { return std::int32_t(DE1().CNN1.Execute(sql)); }

std::unique_ptr<Recordset> OpenReadOnly(const QString& sql, const QVariantList& values) {
    auto rs = std::make_unique<Recordset>();
    // Connection, cursor and lock are set before Open, which opens with them. The caller owns the
    // open recordset that comes back.
    rs->setActiveConnection(&DE1().CNN1);
    rs->setCursorType(adOpenStatic);
    rs->setLockType(adLockReadOnly);
    rs->Open(sql, values);
    return rs;
}

ScalarResult GetScalar(const QString& sql) {
    RecordsetVar rs;
    OpenRecordset(rs, sql);
    // Stays without a value when no row comes back, which callers can tell from a row whose first
    // column is null.
    ScalarResult result;
    if (HasRecords(rs)) {
        rs->MoveFirst();
        result = rs->field(0).Value();
    }
    CloseRecordset(rs);
    return result;
}

namespace {
// The server's moment; fractions of a second are dropped, the full date kept.
// Inside a transaction the server's clock stands at the transaction's start,
// so one read serves the whole transaction.
QDateTime serverMoment() {
    Connection& cn = DE1().CNN1;
    static const Connection* knownConnection = nullptr;
    static quint64 knownTransaction = 0;
    static QDateTime known;
    const bool inTransaction = cn.inTransaction();
    // The remembered moment holds for the same connection and the same transaction serial; a new
    // transaction or a call outside one asks the server again.
    if (inTransaction && knownConnection == &cn && knownTransaction == transactionSerial(cn) && known.isValid())
        return known;
    Recordset rs;
    rs.setActiveConnection(&DE1().CNN1);
    rs.setCursorType(adOpenStatic);
    rs.setLockType(adLockReadOnly);
    rs.Open(QStringLiteral("Select dbo.CVTGetDate() as MySystemDate"));
    const QDateTime moment = rs["MySystemDate"].toDateTime();
    rs.Close();
    const QTime t = moment.time();
    const QDateTime second = makeDateTime(moment.date(), QTime(t.hour(), t.minute(), t.second()));
    if (inTransaction) {
        knownConnection = &cn;
        knownTransaction = transactionSerial(cn);
        known = second;
    }
    return second;
}
} // namespace

// Outside a transaction this and GetServerTime read the clock separately, so a pair of calls may
// straddle midnight; GetServerDateTime takes both parts from one read.
QDateTime GetServerDate() { return makeDateTime(serverMoment().date()); }
QDateTime GetServerTime() { return timeOnZeroDate(serverMoment().time()); }
QDateTime GetServerDateTime() { return serverMoment(); }

bool LaterThanNow(const QDateTime& moment, const QDateTime& now) {
    if (!(moment > now)) return false;
    // Only a moment and a present both in the repeated hour can be ahead on
    // the wall clock and behind in time: the present in its second pass.
    const std::optional<QDateTime> first = firstOfRepeatedMoment(moment);
    if (!first || !firstOfRepeatedMoment(now)) return true;
    // With clocks going back from UTC-4 to UTC-5, a moment of 1:45 first occurs at 05:45 UTC. A
    // present of 1:15 in the second pass is 06:15 UTC, so the moment is not later; in the first
    // pass it is 05:15 UTC, so it is.
    return DE1().CNN1.exec(QStringLiteral("select dbo.CVTGetInstant() < $1::timestamptz"),
                           {first->toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"))})
               .text(0, 0) == QLatin1String("t");
}

} // namespace tavrel
