#pragma once
#include <gtest/gtest.h>

#include "data/Connection.h"

namespace tavrel::test {

// Connection values of the throw-away server (PGHOST, PGPORT, PGUSER) for a database.
ConnectionParams serverParams(const QString& database);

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
    // A second connection to the same database, as another workstation has.
    std::unique_ptr<Connection> otherWorkstation();

    QString mDatabase;
};

// Resets the program's globals to their state before a login.
void resetGlobals();

} // namespace tavrel::test
