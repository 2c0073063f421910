/*
 * Converts values between PostgreSQL and QVariant. decodePgText turns the server's text for a
 * column into a variant chosen by the type's OID, and dataTypeForPg names the ADO type reported
 * for the same OID, so a new type needs a case in both. encodePgValue goes the other way and
 * chooses by the variant's Qt type. The functions share no state. SQL null has no form in
 * decodePgText's arguments and has to be told apart before the call.
 */
#include "core/PgValues.h"
#include "core/DateTimes.h"

#include <libpq-fe.h>
#include <charconv>

namespace tavrel {

namespace {

// Reads within the given length and needs no terminator. Text that is no number, or one too large
// for T, gives 0, because from_chars then leaves v as it was.
template <typename T>
T parseNumber(const char* text, int length) {
    T v{};
    std::from_chars(text, text + length, v);
    return v;
}

double parseDouble(const char* text, int length) {
    // from_chars for double is not in libstdc++ 12's default build for all
    // targets; strtod on the terminated text the server sends is exact.
    if (length == 3 && qstrncmp(text, "NaN", 3) == 0) return std::numeric_limits<double>::quiet_NaN();
    return std::strtod(text, nullptr);
}

QDateTime parseTimestampTz(QStringView s) {
    // "2024-03-05 14:07:09.873+01" -> the moment on the workstation's wall clock.
    int signPos = -1;
    // Searching from the end and stopping after index 10 keeps the hyphens of the date, at 4 and
    // 7, from being taken for the sign of the zone.
    for (int i = s.size() - 1; i > 10; --i)
        if (s[i] == u'+' || s[i] == u'-') { signPos = i; break; }
    if (signPos < 0) return parseIsoDateTime(s);
    const QDateTime naive = parseIsoDateTime(s.left(signPos));
    const QStringView zone = s.mid(signPos + 1);
    int hours = zone.left(2).toInt();
    int minutes = zone.size() >= 5 ? zone.mid(3, 2).toInt() : 0;
    // The sign covers hours and minutes together. "-03:30" gives -12600 seconds, so 12600 are
    // added to reach UTC; "+01" gives 3600, so 14:07 becomes 13:07.
    int offset = (hours * 3600 + minutes * 60) * (s[signPos] == u'-' ? -1 : 1);
    const QDateTime utc = naive.addSecs(-offset);
    const QDateTime local = QDateTime(utc.date(), utc.time(), Qt::UTC).toLocalTime();
    return makeDateTime(local.date(), local.time());
}

} // namespace

QVariant decodePgText(unsigned typeOid, const char* text, int length) {
    switch (typeOid) {
    case pgtype::Bool: return QVariant(length > 0 && text[0] == 't');
    case pgtype::Int2:
    case pgtype::Int4: return QVariant(parseNumber<int>(text, length));
    case pgtype::Int8: return QVariant(parseNumber<qlonglong>(text, length));
    case pgtype::Oid: return QVariant(parseNumber<uint>(text, length));
    case pgtype::Float4:
    case pgtype::Float8:
    case pgtype::Numeric: return QVariant(parseDouble(text, length));
    case pgtype::Date:
    case pgtype::Timestamp: return QVariant(parseIsoDateTime(QString::fromLatin1(text, length)));
    case pgtype::TimestampTz: return QVariant(parseTimestampTz(QString::fromLatin1(text, length)));
    case pgtype::Time: {
        // A bare time is placed on 1899-12-30, day zero of OLE dates. encodePgValue writes a QTime
        // with the same day, so both directions agree.
        const QDateTime t = parseIsoDateTime(QStringLiteral("1899-12-30 ") + QString::fromLatin1(text, length));
        return QVariant(t);
    }
    case pgtype::Bytea: {
        size_t n = 0;
        unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &n);
        // The bytes are copied before raw is freed; libpq allocated that buffer, so PQfreemem has
        // to release it.
        QByteArray bytes(reinterpret_cast<const char*>(raw), static_cast<qsizetype>(n));
        PQfreemem(raw);
        return QVariant(bytes);
    }
    default: return QVariant(QString::fromUtf8(text, length));
    }
}

// citext comes from an extension and gets its OID when that is installed, so the caller passes it
// in. Types without a case are reported as adVarWChar, matching the string that decodePgText makes
// of them.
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
    default: return (typeOid == pgtype::Text || typeOid == citextOid) ? adLongVarWChar : adVarWChar;
    }
}

EncodedValue encodePgValue(const QVariant& value) {
    EncodedValue e;
    // In Qt 6 this does not look into the contained value: a variant made from a null QString is
    // sent as empty text, not as null.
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
    // Seventeen significant digits bring a double back unchanged.
    case QMetaType::Double: e.data = QByteArray::number(value.toDouble(), 'g', 17); break;
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        e.data = (dt.date().toString(Qt::ISODate) + u' ' + dt.time().toString(QStringLiteral("HH:mm:ss.zzz"))).toLatin1();
        break;
    }
    case QMetaType::QDate: e.data = value.toDate().toString(Qt::ISODate).toLatin1(); break;
    case QMetaType::QTime:
        e.data = ("1899-12-30 " + value.toTime().toString(QStringLiteral("HH:mm:ss.zzz"))).toLatin1();
        break;
    case QMetaType::QByteArray:
        // Bytes go out raw and marked binary, so no escaping is applied; the type is named along
        // with them.
        e.data = value.toByteArray();
        e.binary = true;
        e.typeOid = pgtype::Bytea;
        break;
    default: e.data = value.toString().toUtf8(); break;
    }
    return e;
}

} // namespace tavrel
