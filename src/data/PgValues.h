#pragma once
#include <QByteArray>
#include <QVariant>
#include <QVariantList>
#include <vector>

#include "data/AdoEnums.h"

namespace tavrel {

// PostgreSQL type object ids the program decodes itself.
namespace pgtype {
constexpr unsigned Bool = 16, Bytea = 17, Name = 19, Int8 = 20, Int2 = 21, Int4 = 23, Text = 25,
                   Oid = 26, Float4 = 700, Float8 = 701, BpChar = 1042, VarChar = 1043, Date = 1082,
                   Time = 1083, Timestamp = 1114, TimestampTz = 1184, Numeric = 1700, Uuid = 2950;
}

// Converts a value as the server sends it in text form.
QVariant decodePgText(unsigned typeOid, const char* text, int length);

// The field type a PostgreSQL column reports as.
DataTypeEnum dataTypeForPg(unsigned typeOid, unsigned citextOid);

// A bound value in the form the server reads: text, or binary for bytes.
struct EncodedValue {
    QByteArray data;
    bool isNull = false;
    bool binary = false;
    unsigned typeOid = 0;   // 0: the server infers the type from the statement
};
EncodedValue encodePgValue(const QVariant& value);

// Bound values as libpq's PQsendQueryParams and its kin take them: `data`
// points into `encoded`, so the whole is filled in place and never copied.
struct PgParams {
    std::vector<EncodedValue> encoded;
    std::vector<const char*> data;
    std::vector<int> lengths, formats;
    std::vector<unsigned> types;

    int count() const { return static_cast<int>(encoded.size()); }
};
void encodePgParams(const QVariantList& values, PgParams& p);

} // namespace tavrel
