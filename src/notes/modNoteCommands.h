#pragma once
#include <QString>
#include <QVariantList>
#include <cstdint>

namespace tavrel {

class Recordset;

// Re-points DE1's command at the statement with bound values and opens its
// record set (static, optimistic) on it; an open record set is closed first.
Recordset& OpenCommand(const QString& name, const QString& sql, const QVariantList& values = {});

// Opens a record set of the screen's own (static, optimistic) on the shared connection.
void OpenWork(Recordset& rs, const QString& sql, const QVariantList& values = {});

// The largest value of the column plus 1, or 1 when the table has no row.
std::int32_t NextKey(const QString& table, const QString& column);

// Whether a database error is a key collision (a unique key already holds the value).
bool IsKeyCollision(long number);
// Whether a database error means someone else changed the row first.
bool IsConflict(long number);

} // namespace tavrel
