/*
 * Carries values between PostgreSQL's wire form and QVariant, both ways. On the way in,
 * decodePgText picks a parser by the column's type oid, and dataTypeForPg reports the field type
 * for the same oids. On the way out, encodePgValue turns one value into text or raw bytes, and
 * encodePgParams lays a list of them out as the parallel arrays libpq takes. Nothing is kept
 * between calls; the arrays borrow their pointers from the encoded values, which must therefore
 * stay in place until the statement is sent.
 */
#include "data/PgValues.h"
#include "data/DateTimes.h"

#include <libpq-fe.h>
#include <charconv>

namespace tavrel {

namespace {

template <typename T>
T parseNumber(const char* text, int length) {
    // Stays 0 when the text is no number or does not fit T: from_chars then leaves v alone, and
    // its error is not passed on.
    T v{};
    std::from_chars(text, text + length, v);
    return v;
}

double parseDouble(const char* text, int length) {
    double v = 0;
    const auto result = std::from_chars(text, text + length, v);
    if (result.ec != std::errc()) {
        if (length == 3 && qstrncmp(text, "NaN", 3) == 0) return std::numeric_limits<double>::quiet_NaN();
        // Also reached by a number out of a double's range: 1e400 becomes infinity here. strtod
        // takes no length, so the text must end in a null byte, as PQgetvalue's does.
        return std::strtod(text, nullptr);   // "Infinity" and the like
    }
    return v;
}

// The server's ISO text "yyyy-MM-dd[ HH:mm:ss[.ffffff]]", read without a
// detour through QString; anything else (BC dates, infinity) takes the slow road.
bool digitsAt(const char* t, int from, int count, int length, int& out) {
    if (from + count > length) return false;
    int v = 0;
    for (int i = from; i < from + count; ++i) {
        if (t[i] < '0' || t[i] > '9') return false;
        v = v * 10 + (t[i] - '0');
    }
    // Set only once every digit has passed, so a caller's default survives a failed read.
    out = v;
    return true;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
qint64 daysFromCivil(int y, int m, int d) {
    // The year is counted from March, which puts the leap day last: January and February belong to
    // the year before. 1970-01-01 becomes year 1969, day 306.
    y -= m <= 2;
    // Division truncates towards zero, so a negative year is shifted first to round down: -1 gives
    // era -1 and year 399 of it.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = int(y - era * 400);
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 400 years of 146097 days. For 1970-01-01: 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

// Straight to milliseconds since the epoch, without a date and a time first:
// record sets decode a moment each time a cell is read.
QDateTime parseServerTimestamp(const char* t, int length) {
    int y, mo, d, h = 0, mi = 0, sec = 0, ms = 0;
    // The length is tested first, since t[4] and t[7] are read without a check of their own.
    if (length >= 10 && t[4] == '-' && t[7] == '-' && digitsAt(t, 0, 4, length, y) && digitsAt(t, 5, 2, length, mo) &&
        digitsAt(t, 8, 2, length, d)) {
        bool ok = true;
        // A date alone skips this and keeps the zeros set above: midnight.
        if (length > 10) {
            ok = length >= 19 && t[10] == ' ' && t[13] == ':' && t[16] == ':' && digitsAt(t, 11, 2, length, h) &&
                 digitsAt(t, 14, 2, length, mi) && digitsAt(t, 17, 2, length, sec);
            if (ok && length > 19) {
                // Fractions beyond milliseconds are cut, not rounded.
                ok = t[19] == '.';
                int n = 0;
                for (int i = 20; ok && i < length; ++i) {
                    if (t[i] < '0' || t[i] > '9') { ok = false; break; }
                    if (n < 3) { ms = ms * 10 + (t[i] - '0'); ++n; }
                }
                // Fewer than three digits are scaled up: ".5" reads as 5 and becomes 500.
                for (; ok && n < 3; ++n) ms *= 10;
            }
        }
        if (ok && mo >= 1 && mo <= 12 && d >= 1 && d <= 31 && h < 24 && mi < 60 && sec < 60)
            return QDateTime::fromMSecsSinceEpoch(
                ((daysFromCivil(y, mo, d) * 24 + h) * 60 + mi) * qint64(60000) + sec * 1000 + ms, Qt::UTC);
    }
    return parseIsoDateTime(QString::fromLatin1(t, length));
}

QDateTime parseTimestampTz(QStringView s) {
    // "2024-03-05 14:07:09.873+01" -> the moment on the workstation's wall clock.
    int signPos = -1;
    // Searched from the end and never down into the date, whose own hyphens would pass for a minus
    // sign.
    for (int i = s.size() - 1; i > 10; --i)
        if (s[i] == u'+' || s[i] == u'-') { signPos = i; break; }
    if (signPos < 0) return parseIsoDateTime(s);
    const QDateTime naive = parseIsoDateTime(s.left(signPos));
    const QStringView zone = s.mid(signPos + 1);
    int hours = zone.left(2).toInt();
    int minutes = zone.size() >= 5 ? zone.mid(3, 2).toInt() : 0;
    int offset = (hours * 3600 + minutes * 60) * (s[signPos] == u'-' ? -1 : 1);
    // The offset is what the zone is ahead of UTC, so it is taken off: 14:07:09.873+01 is
    // 13:07:09.873 UTC.
    const QDateTime utc = naive.addSecs(-offset);
    const QDateTime local = QDateTime(utc.date(), utc.time(), Qt::UTC).toLocalTime();
    return makeDateTime(local.date(), local.time());
}

} // namespace

// A Null has to be caught by the caller, as Recordset does with PQgetisnull: an empty text decodes
// here to an empty string or false, not to a Null.
QVariant decodePgText(unsigned typeOid, const char* text, int length) {
    switch (typeOid) {
    case pgtype::Bool: return QVariant(length > 0 && text[0] == 't');
    case pgtype::Int2:
    case pgtype::Int4: return QVariant(parseNumber<int>(text, length));
    case pgtype::Int8: return QVariant(parseNumber<qlonglong>(text, length));
    case pgtype::Oid: return QVariant(parseNumber<uint>(text, length));
    case pgtype::Float4:
    case pgtype::Float8:
    // A numeric goes through a double and may lose its last digits, which is why Recordset
    // compares such columns as float8.
    case pgtype::Numeric: return QVariant(parseDouble(text, length));
    case pgtype::Date:
    case pgtype::Timestamp: return QVariant(parseServerTimestamp(text, length));
    case pgtype::TimestampTz: return QVariant(parseTimestampTz(QString::fromLatin1(text, length)));
    case pgtype::Time: {
        const QDateTime t = parseIsoDateTime(QStringLiteral("1899-12-30 ") + QString::fromLatin1(text, length));
        return QVariant(t);
    }
    case pgtype::Text:
    case pgtype::VarChar:
    case pgtype::BpChar: return QVariant(QString::fromUtf8(text, length));
    case pgtype::Bytea: {
        size_t n = 0;
        unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &n);
        QByteArray bytes(reinterpret_cast<const char*>(raw), static_cast<qsizetype>(n));
        // libpq allocated the buffer, so libpq frees it, and only after QByteArray has made its
        // copy.
        PQfreemem(raw);
        return QVariant(bytes);
    }
    default: return QVariant(QString::fromUtf8(text, length));
    }
}

DataTypeEnum dataTypeForPg(unsigned typeOid, unsigned citextOid) {
    switch (typeOid) {
    case pgtype::Bool: return adBoolean;
    case pgtype::Int2: return adSmallInt;
    case pgtype::Int4: return adInteger;
    case pgtype::Int8: return adBigInt;
    case pgtype::Oid: return adInteger;
    case pgtype::Float4: return adSingle;
    case pgtype::Float8: return adDouble;
    case pgtype::Numeric: return adNumeric;
    case pgtype::Date: return adDBDate;
    case pgtype::Time: return adDBTime;
    case pgtype::Timestamp:
    case pgtype::TimestampTz: return adDBTimeStamp;
    case pgtype::Bytea: return adLongVarBinary;
    case pgtype::BpChar: return adWChar;
    case pgtype::Uuid: return adGUID;
    case pgtype::VarChar: return adVarWChar;
    // citext comes from an extension and has no fixed oid, so it cannot be a case label and is
    // compared here.
    default: return (typeOid == pgtype::Text || typeOid == citextOid) ? adLongVarWChar : adVarWChar;
    }
}

EncodedValue encodePgValue(const QVariant& value) {
    EncodedValue e;
    if (!value.isValid() || value.isNull()) {
        e.isNull = true;
        return e;
    }
    switch (value.typeId()) {
    case QMetaType::Bool: e.data = value.toBool() ? "true" : "false"; break;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::LongLong: e.data = QByteArray::number(value.toLongLong()); break;
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong: e.data = QByteArray::number(value.toULongLong()); break;
    case QMetaType::Float:
    // 17 significant digits bring back the very same double; 0.1 goes out as 0.10000000000000001.
    case QMetaType::Double: e.data = QByteArray::number(value.toDouble(), 'g', 17); break;
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        e.data = (dt.date().toString(Qt::ISODate) + u' ' + dt.time().toString(QStringLiteral("HH:mm:ss.zzz"))).toLatin1();
        break;
    }
    case QMetaType::QDate: e.data = value.toDate().toString(Qt::ISODate).toLatin1(); break;
    case QMetaType::QTime:
        e.data = (QLatin1String("1899-12-30 ") + value.toTime().toString(QStringLiteral("HH:mm:ss.zzz"))).toLatin1();
        break;
    case QMetaType::QByteArray:
        e.data = value.toByteArray();
        // Bytes go out as they are, with no escaping, and name their type instead of leaving it to
        // be inferred.
        e.binary = true;
        e.typeOid = pgtype::Bytea;
        break;
    default: e.data = value.toString().toUtf8(); break;
    }
    return e;
}

void encodePgParams(const QVariantList& values, PgParams& p) {
    p.encoded.reserve(values.size());
    // Values are appended, so p must come in empty: one left from an earlier call would take the
    // place of $1.
    for (const auto& v : values) p.encoded.push_back(encodePgValue(v));
    const size_t n = p.encoded.size();
    p.data.resize(n);
    p.lengths.resize(n);
    p.formats.resize(n);
    p.types.resize(n);
    for (size_t i = 0; i < n; ++i) {
        // A null pointer is how libpq knows a NULL; an empty text still has a pointer and stays an
        // empty text.
        p.data[i] = p.encoded[i].isNull ? nullptr : p.encoded[i].data.constData();
        // libpq reads the length for binary values only; text ends at its null byte.
        p.lengths[i] = static_cast<int>(p.encoded[i].data.size());
        p.formats[i] = p.encoded[i].binary ? 1 : 0;
        p.types[i] = p.encoded[i].typeOid;
    }
}

} // namespace tavrel
