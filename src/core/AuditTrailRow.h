#pragma once
#include <QString>
#include <cstdint>

namespace tavrel {

// Stores one AuditTrail row of a table row that belongs to no patient: the
// table, now by the server's clock, the user, the type ("Chg", "Del"), the
// change list and the two key texts. Answers the row's MyKey. Raises the
// database error.
std::int32_t WriteAuditTrailRow(const QString& table, const QString& type, const QString& changes,
                                const QString& tableKey, const QString& keyLiterals);

} // namespace tavrel
