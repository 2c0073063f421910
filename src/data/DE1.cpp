/*
 * Keeps the named commands in a map under lower-case names, filled from the catalogue, and runs
 * them on the one connection CNN1. Both Execute forms take the same path: find the command, store
 * its text, close its previous result, then run the statement or open the record set on it.
 */
#include "data/DE1.h"
#include "data/DE1Catalogue.h"
#include "data/RuntimeError.h"

namespace tavrel {

NamedCommand::NamedCommand(QString name, QString sql, CursorTypeEnum cursor, LockTypeEnum lock, bool returnsRows)
    : CommandText(std::move(sql)), mName(std::move(name)), mCursor(cursor), mLock(lock), mReturnsRows(returnsRows),
      mRecordset(std::make_unique<Recordset>()) {}

DataEnvironment::DataEnvironment() { reset(); }

void DataEnvironment::reset() {
    // Destroys the commands along with their record sets: a reference taken earlier from Commands
    // or rs dangles after this.
    mCommands.clear();
    for (const auto& def : de1CommandCatalogue()) {
        const QString name = QString::fromLatin1(def.name);
        mCommands.emplace(name.toLower(), std::make_unique<NamedCommand>(name, QString::fromUtf8(def.sql), def.cursor,
                                                                         def.lock, def.returnsRows));
    }
}

NamedCommand& DataEnvironment::Commands(const QString& name) {
    const auto it = mCommands.find(name.toLower());
    if (it == mCommands.end())
        throw RuntimeError(err::ItemNotFound, standardDescription(err::ItemNotFound) + QStringLiteral(" (") + name + u')',
                           QStringLiteral("DE1"));
    return *it->second;
}

void DataEnvironment::Execute(const QString& name) {
    NamedCommand& command = Commands(name);
    Execute(name, command.CommandText, {});
}

Recordset& DataEnvironment::Execute(const QString& name, const QString& sql, const QVariantList& values) {
    NamedCommand& command = Commands(name);
    // The text outlives this call, but the values do not: a later Execute by name alone runs it
    // with none bound. Called from that form, sql is this same string and nothing changes.
    command.CommandText = sql;
    Recordset& rs = command.recordset();
    if (rs.isOpen()) rs.Close();
    if (!command.returnsRows()) {
        CNN1.Execute(sql, values);
        return rs;
    }
    rs.setActiveConnection(&CNN1);
    rs.setCursorType(command.cursorType());
    rs.setLockType(command.lockType());
    rs.Open(sql, values);
    return rs;
}

DataEnvironment& DE1() {
    // Never destroyed: the connection lives until the process ends, after Qt's
    // own connection registry is gone.
    static DataEnvironment* environment = new DataEnvironment;
    return *environment;
}

} // namespace tavrel
