#pragma once
#include <QString>
#include <QVariantList>
#include <functional>

#include "data/Connection.h"
#include "host/reports/ReportQuery.h"

struct pg_conn;

namespace tavrel {

// How a DeadlineSession waits for the server.
struct DeadlineWaiting {
    // How often, at most, the wait looks at the time and at goOn.
    int pollMs = 100;
    // Asked while a statement runs; false cancels it, closes the session and
    // raises DeadlineSession::Stopped. Without it the windows paint meanwhile.
    std::function<bool()> goOn;
};

// A connection of its own that runs statements within a report run's deadline
// (a run of its own without one): it is not opened once the time is spent,
// and a statement the time overtakes while it runs or sends rows is cancelled
// and the session closed without reading the rest; the run then ends with the
// deadline's message. The windows keep painting while it waits.
class DeadlineSession {
public:
    // Raised once the session's goOn says no.
    struct Stopped {};

    explicit DeadlineSession(ReportRunBounds* run = nullptr, DeadlineWaiting waiting = {});
    DeadlineSession(const DeadlineSession&) = delete;
    DeadlineSession& operator=(const DeadlineSession&) = delete;

    Connection& connection() { return mCn; }

    // Opens the connection unless the run's time is spent; neither the
    // connecting nor any statement on the server outlasts that time.
    void open(const ConnectionParams& params);

    // Runs one statement within the run's time; raises the mapped database
    // error, the deadline's message or the server out of reach.
    PgResult exec(const QString& sql, const QVariantList& values = {});
    // Runs a statement that returns rows and hands each row to `row` as it
    // arrives (a result of one row), so that no more than one row is held by
    // the connection at a time. `row` may raise to stop: the statement is
    // then cancelled and the session closed, the rest unread. Returns the
    // statement's closing result (no rows; it names the columns).
    PgResult readRows(const QString& sql, const QVariantList& values, const std::function<void(const PgResult&)>& row);

    // Cancels what runs and closes the connection without reading on.
    void abandon();
    [[noreturn]] void raiseLost();

protected:
    // The open session's own handle; null once closed.
    pg_conn* handle() const { return mConn; }

private:
    PgResult run(const QString& sql, const QVariantList& values, const std::function<void(const PgResult&)>* row);
    // Waits until the connection has a result ready; cancels the statement
    // and raises the deadline's message once the run's time is spent.
    void awaitResult();
    // Raises the error a failed result stands for.
    [[noreturn]] void raiseFailure(const PgResult& failure);

    Connection mCn;
    ReportRunBounds mOwnRun;
    ReportRunBounds* mRun;
    DeadlineWaiting mWaiting;
    pg_conn* mConn = nullptr;
};

} // namespace tavrel
