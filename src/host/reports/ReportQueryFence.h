#pragma once
#include <QString>
#include <QStringList>

#include "host/reports/DeadlineSession.h"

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
// The session keeps the run's deadline (DeadlineSession): every statement it
// runs, those that open it among them, is cancelled when the time runs out
// while it runs or sends rows.
class ReportReadSession : public DeadlineSession {
public:
    explicit ReportReadSession(const QString& site, ReportRunBounds* run = nullptr);
    ~ReportReadSession();

    // Refuses, before it runs, a query that names a table this login may not
    // read, whatever columns it names: so a refusal never tells which columns
    // such a table has.
    void refuseWithheldTables(const QString& query);
};

} // namespace tavrel
