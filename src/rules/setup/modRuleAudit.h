#pragma once
#include <QString>
#include <cstdint>

namespace tavrel {

class Recordset;

// Raised by Audit_Insert for a table that is not one of the parameter tables.
inline constexpr long kInvalidRuleAuditTable = 4736;

// Writes the "Chg" row of the rule row being saved, listing each field whose
// pending value differs from the value read. Returns the row's MyKey, or 0 when
// auditing is off or nothing changed.
std::int32_t Audit_Rule_Change(Recordset& rs);
// Writes the "Del" row of the stored rule row, listing every non-key field.
// Returns the row's MyKey, or 0 when auditing is off.
std::int32_t Audit_Rule_Delete(Recordset& rs);
// Writes the "Ins" or "Del" row of the parameter row the record set stands on,
// whatever the audit settings say. Raises error 4736 for any other table.
void Audit_Insert(Recordset& rs, const QString& tableName, const QString& updateType);

} // namespace tavrel
