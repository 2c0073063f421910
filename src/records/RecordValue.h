#pragma once
#include <QVariant>
#include <cstddef>

#include "data/RuntimeError.h"

namespace tavrel {

// The Variant properties of the record classes tell three states apart:
// Empty (nothing assigned; an invalid QVariant), Null (a database null; a
// QVariant holding nullptr) and a value.
inline QVariant EmptyValue() { return {}; }
inline QVariant NullValue() { return QVariant::fromValue(nullptr); }
inline bool IsEmptyValue(const QVariant& value) { return !value.isValid(); }
inline bool IsNullValue(const QVariant& value) { return value.isValid() && value.isNull(); }
// Null or Empty.
inline bool IsNullOrEmpty(const QVariant& value) { return value.isNull(); }

// A field value as a Variant property stores it: a database null becomes Null.
inline QVariant FieldValue(const QVariant& value) { return value.isNull() ? NullValue() : value; }

// Raised when a Null is assigned where no Null fits.
inline constexpr long kInvalidUseOfNull = 94;
[[noreturn]] inline void raiseInvalidUseOfNull() {
    throw RuntimeError(kInvalidUseOfNull, QStringLiteral("Invalid use of Null"));
}

} // namespace tavrel
