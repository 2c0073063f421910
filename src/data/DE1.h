#pragma once
#include <QHash>
#include <QString>
#include <memory>
#include <unordered_map>

#include "data/AdoEnums.h"
#include "data/Connection.h"
#include "data/Recordset.h"

namespace tavrel {

// A named command of the shared data environment: its text, cursor and lock,
// and the record set that holds the result of its latest execution.
class NamedCommand {
public:
    NamedCommand(QString name, QString sql, CursorTypeEnum cursor, LockTypeEnum lock, bool returnsRows);

    const QString& Name() const { return mName; }
    // The text executed next; it stays until someone replaces it.
    QString CommandText;
    CursorTypeEnum cursorType() const { return mCursor; }
    LockTypeEnum lockType() const { return mLock; }
    bool returnsRows() const { return mReturnsRows; }
    Recordset& recordset() { return *mRecordset; }

private:
    QString mName;
    CursorTypeEnum mCursor;
    LockTypeEnum mLock;
    bool mReturnsRows;
    std::unique_ptr<Recordset> mRecordset;
};

// The one shared data environment: the connection CNN1 and the named commands.
class DataEnvironment {
public:
    DataEnvironment();

    Connection CNN1;

    // The command of that name (any case); raises error 3265 for an unknown name.
    NamedCommand& Commands(const QString& name);
    // The record set "rs" + name of the command.
    Recordset& rs(const QString& name) { return Commands(name).recordset(); }
    // Executes the command with its current text; its record set holds the rows,
    // on the first one. A command that yields no record set leaves it closed.
    void Execute(const QString& name);
    // Makes the statement the command's text and opens the command's record set
    // on it with the bound values ($1, $2, ...); returns the record set, on its
    // first row. A command that yields no rows runs the statement and returns
    // its record set closed.
    Recordset& Execute(const QString& name, const QString& sql, const QVariantList& values);

    // Closes every command's record set and puts the default texts back; for a
    // new connection.
    void reset();

private:
    std::unordered_map<QString, std::unique_ptr<NamedCommand>> mCommands;   // lower-case name
};

// The shared data environment, created on first use.
DataEnvironment& DE1();

// The shared record set the start routine prepares; some screens replace it.
inline std::unique_ptr<Recordset> gSharedRecordset;

} // namespace tavrel
