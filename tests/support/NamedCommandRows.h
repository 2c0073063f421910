#pragma once
#include "data/DE1.h"
#include "data/Recordset.h"

#include <QString>
#include <QVariantList>

namespace tavrel::test {

// Opens the shared connection's named command on the statement, with the
// command's cursor and lock, as the dispatcher does before it shows a screen.
inline Recordset& openNamedCommand(const QString& command, const QString& sql, const QVariantList& values = {}) {
    NamedCommand& cmd = DE1().Commands(command);
    Recordset& rs = cmd.recordset();
    if (rs.isOpen()) rs.Close();
    rs.setActiveConnection(&DE1().CNN1);
    rs.setCursorType(cmd.cursorType());
    rs.setLockType(cmd.lockType());
    rs.Open(sql, values);
    return rs;
}

} // namespace tavrel::test
