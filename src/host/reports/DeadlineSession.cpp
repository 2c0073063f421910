#include "host/reports/DeadlineSession.h"
#include "data/ConnectionWatch.h"
#include "data/DbErrorNumbers.h"
#include "data/PgValues.h"
#include "data/RuntimeError.h"

#include <QDeadlineTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <libpq-fe.h>
#include <poll.h>

namespace tavrel {

namespace {

// How long the window waits for a cancel request to reach the server.
constexpr int kCancelWaitMs = 1000;

// The cancel request opens a connection of its own to the server and waits
// for its answer, with no time limit of its own: it is sent from a thread of
// its own, and the window waits for it only briefly, painting meanwhile.
void sendCancel(PGcancel* cancel) {
    auto sent = std::make_shared<std::promise<void>>();
    std::future<void> done = sent->get_future();
    std::thread([cancel, sent] {
        char why[256];
        PQcancel(cancel, why, int(sizeof why));
        PQfreeCancel(cancel);
        sent->set_value();
    }).detach();
    const QDeadlineTimer wait(kCancelWaitMs);
    while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready && !wait.hasExpired())
        keepReportWindowsPainted();
}

} // namespace

DeadlineSession::DeadlineSession(ReportRunBounds* run, DeadlineWaiting waiting)
    : mRun(run ? run : &mOwnRun), mWaiting(std::move(waiting)) {}

void DeadlineSession::open(const ConnectionParams& params) {
    const qint64 left = mRun->millisecondsLeft();
    if (left <= 0) mRun->raiseOutOfTime();
    // A server that does not answer holds the run no longer than its time.
    setConnectTimeout(mCn, int(std::clamp<qint64>((left + 999) / 1000, 1, 15)));
    // The server stops a statement once the run's time is up as well, should
    // the program not hear of it.
    mCn.setCommandTimeout(int((left + 999) / 1000));
    mCn.Open(params);
    // A workstation's short limits on waiting for rows and on idling inside a
    // transaction would cut a long run short: the run's own time bounds both.
    mCn.exec(QStringLiteral("select pg_catalog.set_config('lock_timeout', '0', false), "
                            "pg_catalog.set_config('idle_in_transaction_session_timeout', $1, false)"),
             {QStringLiteral("%1ms").arg(std::max<qint64>(left, 1000) + 60000)});
    mConn = mCn.nativeHandle();
}

PgResult DeadlineSession::exec(const QString& sql, const QVariantList& values) { return run(sql, values, nullptr); }

PgResult DeadlineSession::readRows(const QString& sql, const QVariantList& values,
                                   const std::function<void(const PgResult&)>& row) {
    return run(sql, values, &row);
}

PgResult DeadlineSession::run(const QString& sql, const QVariantList& values,
                              const std::function<void(const PgResult&)>* row) {
    if (!mConn) raiseLost();
    if (mRun->millisecondsLeft() <= 0) mRun->raiseOutOfTime();
    PgParams params;
    encodePgParams(values, params);
    // The protocol that takes one statement only, whatever the text holds.
    const QByteArray text = sql.toUtf8();
    if (!PQsendQueryParams(mConn, text.constData(), params.count(), params.types.data(), params.data.data(),
                           params.lengths.data(), params.formats.data(), 0))
        raiseLost();
    if (row) PQsetSingleRowMode(mConn);
    PgResult closing, failure;
    try {
        for (;;) {
            awaitResult();
            PgResult result(PQgetResult(mConn));
            if (!result) break;
            switch (PQresultStatus(result.get())) {
            case PGRES_SINGLE_TUPLE:
                if (row && !failure) (*row)(result);
                break;
            case PGRES_TUPLES_OK:
            case PGRES_COMMAND_OK:
            case PGRES_EMPTY_QUERY:
                closing = result;
                break;
            default:
                if (!failure) failure = result;
                break;
            }
            // Rows that arrive without a wait still let the windows paint; a
            // session that asks whether to go on paints as it asks.
            if (!mWaiting.goOn) keepReportWindowsPainted();
        }
    } catch (...) {
        abandon();
        throw;
    }
    if (failure) raiseFailure(failure);
    if (!closing || PQstatus(mConn) == CONNECTION_BAD) raiseLost();
    return closing;
}

void DeadlineSession::raiseFailure(const PgResult& failure) {
    const PGresult* r = failure.get();
    const QByteArray severity(PQresultErrorField(r, PG_DIAG_SEVERITY_NONLOCALIZED));
    const QString state = QString::fromLatin1(PQresultErrorField(r, PG_DIAG_SQLSTATE));
    // The session is over (the server's goodbye, or the library's own
    // words of a socket that closed).
    // An error the server raises at ERROR level leaves the session alive,
    // whatever class its SQLSTATE is of.
    if (PQstatus(mConn) == CONNECTION_BAD || severity == "FATAL" || severity == "PANIC" || state.isEmpty())
        raiseLost();
    // The server's own limit, set from the time that was left, stopped it.
    if (state == QLatin1String("57014") && mRun->millisecondsLeft() <= 0) mRun->raiseOutOfTime();
    QString message = QString::fromUtf8(PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY));
    if (message.isEmpty()) message = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
    long number = errorNumberForSqlState(state);
    if (number == dberr::ConnectionFailed) number = dberr::CommandError;
    throw RuntimeError(number, errorDescriptionFor(state, message), QStringLiteral("Connection"), state);
}

void DeadlineSession::awaitResult() {
    for (;;) {
        if (!PQisBusy(mConn)) return;
        const qint64 left = mRun->millisecondsLeft();
        if (left <= 0) {
            abandon();
            mRun->raiseOutOfTime();
        }
        pollfd socket{PQsocket(mConn), POLLIN, 0};
        if (socket.fd < 0) raiseLost();
        const int ready = ::poll(&socket, 1, int(std::min<qint64>(left, mWaiting.pollMs)));
        if (ready < 0 && errno != EINTR) raiseLost();
        if (ready > 0 && !PQconsumeInput(mConn)) raiseLost();
        if (!mWaiting.goOn)
            keepReportWindowsPainted();
        else if (!mWaiting.goOn()) {
            abandon();
            throw Stopped{};
        }
    }
}

void DeadlineSession::abandon() {
    if (mConn) {
        // The server stops computing; closing the connection stops it sending.
        if (PQtransactionStatus(mConn) == PQTRANS_ACTIVE)
            if (PGcancel* cancel = PQgetCancel(mConn)) sendCancel(cancel);
        // Closing says goodbye without waiting for a server that reads nothing.
        PQsetnonblocking(mConn, 1);
    }
    mConn = nullptr;
    mCn.Close();
}

void DeadlineSession::raiseLost() {
    const QString reason = mConn ? QString::fromUtf8(PQerrorMessage(mConn)) : QString();
    abandon();
    mCn.raiseUnreachable(reason);
}

} // namespace tavrel
