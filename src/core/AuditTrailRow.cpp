/*
 * Fills a new audit row through a recordset, stores it and hands back its key; an error on the way
 * passes to the caller, who then gets no key.
 */
#include "core/AuditTrailRow.h"

#include "core/Globals.h"
#include "core/modAuditRoutines.h"
#include "data/Recordset.h"
#include "data/modDBFunctions.h"

namespace tavrel {

std::int32_t WriteAuditTrailRow(const QString& table, const QString& type, const QString& changes,
                                const QString& tableKey, const QString& keyLiterals) {
    Recordset& audit = AddAuditTrailRow();
    audit[QStringLiteral("TableName")] = table;
    audit[QStringLiteral("updateDateTime")] = GetServerDateTime();
    audit[QStringLiteral("UpdateUser")] = gUserID;
    audit[QStringLiteral("UpdateType")] = type;
    audit[QStringLiteral("listchanges")] = changes;
    audit[QStringLiteral("tableKey")] = tableKey;
    audit[QStringLiteral("TableKeyLiterals")] = keyLiterals;
    audit.Update();
    // Taken once Update has stored the row and while the recordset is still open on it.
    const std::int32_t myKey = audit[QStringLiteral("MyKey")].toInt();
    audit.Close();
    return myKey;
}

} // namespace tavrel
