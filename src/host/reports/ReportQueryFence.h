#pragma once
#include <QString>
#include <memory>

namespace tavrel {

class Connection;

// The login report queries run on: the database's read-only role, never the
// program's own login. Set when the program connects.
void setReportReaderLogin(const QString& user, const QString& password);

// Raises a RuntimeError for a query that would change the session it runs in
// (a call of set_config, under any case or quoting).
void refuseSessionChanges(const QString& query);

// A connection of its own for one report query: logged in as the read-only
// role, inside a read-only transaction, with a statement time-out. The
// transaction is rolled back and the connection closed when it ends, so
// nothing a query does outlives it or reaches the program's connection.
class ReportReadSession {
public:
    ReportReadSession();
    ~ReportReadSession();
    ReportReadSession(const ReportReadSession&) = delete;
    ReportReadSession& operator=(const ReportReadSession&) = delete;

    Connection& connection() { return *mCn; }

private:
    std::unique_ptr<Connection> mCn;
};

} // namespace tavrel
