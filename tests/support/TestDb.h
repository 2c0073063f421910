#pragma once
#include <gtest/gtest.h>

#include "data/Connection.h"
#include "data/RuntimeError.h"

#include <functional>

namespace tavrel::test {

// The database's read-only role in every test database, as tavrel-admin
// creates it; report queries run as this login.
extern const QString kTestReaderRole;
// The role that owns the test database's tables, as tavrel-admin gives it.
extern const QString kTestOwnerRole;

// Connection values of the throw-away server (PGHOST, PGPORT, PGUSER) for a database.
ConnectionParams serverParams(const QString& database);
// The same as a connection string for the connection library itself (helpers
// that talk to the server on a thread or connection of their own).
QByteArray serverConnInfo(const QString& database);

// A fresh database per test, cloned from a template that holds the whole
// schema; DE1 is connected to it, the globals and the scripted seam are reset.
class DbTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    Connection& cn();
    // The first column of the first row, or an invalid value without rows.
    QVariant scalar(const QString& sql, const QVariantList& values = {});
    long execute(const QString& sql, const QVariantList& values = {});
    // Gathers the statistics of every table, shared catalogues included,
    // waiting as long as another test's database or autovacuum holds one.
    void analyzeAll();
    // A second connection to the same database, as another workstation has.
    std::unique_ptr<Connection> otherWorkstation();

    QString mDatabase;
};

// A way to the test server that a test can cut and restore, as if the server
// were stopped and started again: connections go through a link to its socket.
class SwitchableServer {
public:
    SwitchableServer();
    ~SwitchableServer();
    ConnectionParams params(const QString& database) const;
    // Removes the way in and ends every server process of the database.
    void stop(const QString& database);
    void start();

private:
    QString mFolder;
    QString mLink;
    QString mSocket;
};

// The error an action raises; a failure of the test when it raises none.
RuntimeError raisedError(const std::function<void()>& action);

// Resets the program's globals to their state before a login.
void resetGlobals();

} // namespace tavrel::test
