#pragma once
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>

#include "data/Connection.h"
#include "host/reports/ReportQuery.h"

struct pg_conn;

namespace tavrel {

// The login report queries run on: the database's read-only role, never the
// program's own login. Set when the program connects.
void setReportReaderLogin(const QString& user, const QString& password);

// Raises a RuntimeError for a query that would change the session it runs in
// (a call of set_config, under any case or quoting).
void refuseSessionChanges(const QString& query);

// The names a query's text may give a table: its words folded to lower case
// as the server folds them, and its quoted names ("x", U&"x") as the server
// reads them.
QStringList reportQueryNames(const QString& query);

// A connection of its own for one report query: logged in as the read-only
// role, bound to one site, inside a read-only transaction, with a statement
// time-out. The database itself shows the session only that site's patient
// rows (dbo.BindReportSite, once per session, before any query of the
// report's runs). The transaction is rolled back and the connection closed
// when it ends, so nothing a query does outlives it or reaches the program's
// connection.
//
// The session keeps the run's deadline (a run of its own without one): it is
// not opened once the time is spent, and every statement it runs, those that
// open it among them, is cancelled when the time runs out while it runs or
// sends rows; the run then ends with the deadline's message and the session is
// closed without reading the rest.
class ReportReadSession {
public:
    explicit ReportReadSession(const QString& site, ReportRunBounds* run = nullptr);
    ~ReportReadSession();
    ReportReadSession(const ReportReadSession&) = delete;
    ReportReadSession& operator=(const ReportReadSession&) = delete;

    Connection& connection() { return *mCn; }

    // Runs one statement within the run's time; raises the mapped database
    // error, the deadline's message or the server out of reach.
    PgResult exec(const QString& sql, const QVariantList& values = {});
    // Runs a statement that returns rows and hands each row to `row` as it
    // arrives (a result of one row), so that no more than one row is held by
    // the connection at a time. `row` may raise to stop: the statement is
    // then cancelled and the session closed, the rest unread. Returns the
    // statement's closing result (no rows; it names the columns).
    PgResult readRows(const QString& sql, const QVariantList& values, const std::function<void(const PgResult&)>& row);

    // Refuses, before it runs, a query that names a table this login may not
    // read, whatever columns it names: so a refusal never tells which columns
    // such a table has.
    void refuseWithheldTables(const QString& query);

private:
    PgResult run(const QString& sql, const QVariantList& values, const std::function<void(const PgResult&)>* row);
    // Waits until the connection has a result ready; cancels the statement
    // and raises the deadline's message once the run's time is spent.
    void awaitResult();
    // Cancels what runs and closes the connection without reading on.
    void abandon();
    [[noreturn]] void raiseLost();

    std::unique_ptr<Connection> mCn;
    ReportRunBounds mOwnRun;
    ReportRunBounds* mRun;
    pg_conn* mConn = nullptr;
};

} // namespace tavrel
