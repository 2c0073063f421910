/*
 * Opens record sets with bound values on the shared connection, either one that DE1 keeps under a
 * name or one the caller owns, and wraps key drawing and two error tests.
 */
#include "notes/modNoteCommands.h"

#include "data/ConnectionWatch.h"
#include "data/DE1.h"
#include "data/DbErrorNumbers.h"
#include "data/modDBFunctions.h"

namespace tavrel {

Recordset& OpenCommand(const QString& name, const QString& sql, const QVariantList& values) {
    DataEnvironment& de = DE1();
    de.Commands(name).CommandText = sql;
    // This is DE1's own record set, so opening the same name again replaces the rows an earlier
    // caller still refers to.
    Recordset& rs = de.rs(name);
    if (rs.isOpen()) rs.Close();
    OpenWork(rs, sql, values);
    return rs;
}

void OpenWork(Recordset& rs, const QString& sql, const QVariantList& values) {
    if (rs.isOpen()) rs.Close();
    rs.setActiveConnection(&DE1().CNN1);
    rs.setCursorType(adOpenStatic);
    rs.setLockType(adLockOptimistic);
    rs.Open(sql, values);
}

std::int32_t NextKey(const QString& table, const QString& column) {
    return NewKey(DE1().CNN1, table, column);
}

bool IsKeyCollision(long number) { return number == dberr::DuplicateKey; }

bool IsConflict(long number) { return number == dberr::ConcurrencyConflict; }

} // namespace tavrel
