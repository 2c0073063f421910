#pragma once
#include <QString>

namespace tavrel {

// A condition that finds a stored code key equal to the typed one: letter case
// and trailing blanks make no other key. The column is the caller's own name.
inline QString SameCodeKey(const QString& column, int parameter = 1) {
    return QStringLiteral("lower(rtrim(%1::text)) = lower(rtrim($%2))").arg(column).arg(parameter);
}

} // namespace tavrel
