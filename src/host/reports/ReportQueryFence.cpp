#include "host/reports/ReportQueryFence.h"
#include "core/ReportRunner.h"
#include "data/Connection.h"
#include "data/ConnectionWatch.h"
#include "data/DE1.h"
#include "data/DbErrorNumbers.h"
#include "data/PgValues.h"
#include "data/RuntimeError.h"
#include "host/reports/ReportQuery.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDriver>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <future>
#include <thread>
#include <libpq-fe.h>
#include <poll.h>
#include <vector>

namespace tavrel {

namespace {

struct ReaderLogin {
    QString user;
    QString password;
};

ReaderLogin& readerLogin() {
    static ReaderLogin login;
    return login;
}

[[noreturn]] void raiseFenceError(const QString& message) {
    throw RuntimeError(ReportRunnerError, message, QStringLiteral("ReportQuery"));
}

} // namespace

void setReportReaderLogin(const QString& user, const QString& password) { readerLogin() = {user, password}; }

QStringList reportQueryNames(const QString& query) {
    const SqlReading reading = readReportQuery(query);
    QStringList names;
    for (size_t t = 0; t < reading.tokens.size(); ++t) {
        const auto kind = reading.tokens[t].kind;
        if (kind == SqlToken::Kind::Word || kind == SqlToken::Kind::QuotedName)
            names.push_back(sqlTokenName(query, reading, t));
    }
    names.removeDuplicates();
    return names;
}

void refuseSessionChanges(const QString& query) {
    // Under any case, quoting or escape: the names are read as the server reads them.
    if (reportQueryNames(query).contains(QStringLiteral("set_config")))
        raiseFenceError(QStringLiteral("The report's query may not call set_config."));
}

namespace {

pg_conn* driverHandle(Connection& cn) {
    // The driver hands out its PGconn* inside a QVariant.
    const QVariant handle = cn.database().driver()->handle();
    return *static_cast<PGconn* const*>(handle.constData());
}

} // namespace

ReportReadSession::ReportReadSession(const QString& site, ReportRunBounds* run)
    : mCn(std::make_unique<Connection>()), mRun(run ? run : &mOwnRun) {
    // A report's text reaches the server only as one statement, never by the
    // road that runs several.
    setSingleStatements(*mCn, true);
    if (site.trimmed().isEmpty()) raiseFenceError(QStringLiteral("Reports read the signed-in site's rows, and no site is signed in."));
    const ReaderLogin& login = readerLogin();
    if (login.user.trimmed().isEmpty()) raiseFenceError(QStringLiteral("No read-only login is set up for reports."));
    // A run whose time is spent opens no session.
    const qint64 left = mRun->millisecondsLeft();
    if (left <= 0) mRun->raiseOutOfTime();
    const Connection& shared = DE1().CNN1;
    ConnectionParams params = shared.params();
    params.user = login.user;
    params.password = login.password;
    params.applicationName = params.applicationName + QStringLiteral(" reports");
    // A server that does not answer holds the run no longer than its time.
    setConnectTimeout(*mCn, int(std::clamp<qint64>((left + 999) / 1000, 1, 15)));
    // The server stops a statement once the run's time is up as well, should
    // the program not hear of it.
    mCn->setCommandTimeout(int((left + 999) / 1000));
    mCn->Open(params);
    mConn = driverHandle(*mCn);
    try {
        // A login that may read the login tables is not the read-only role.
        // Nor is one the site fence does not hold (the tables' owner, a login
        // that bypasses row security).
        const bool tooStrong =
            exec(QStringLiteral("select current_setting('is_superuser') = 'on' or "
                                "coalesce(has_table_privilege(to_regclass('SecurityInfo'), 'SELECT'), false) or "
                                "(select rolbypassrls from pg_catalog.pg_roles where rolname = current_user) or "
                                "coalesce(pg_catalog.pg_has_role((select relowner from pg_catalog.pg_class "
                                "where oid = to_regclass('Infants')), 'USAGE'), false)"))
                .value(0, 0)
                .toBool();
        if (tooStrong)
            raiseFenceError(QStringLiteral("Reports run only on the database's read-only login; the login %1 may read "
                                           "more than that.")
                                .arg(login.user));
        // The site is bound once, in a short transaction of its own (the
        // login reads only by default); no query of the report's can bind it
        // again. Every statement from here on runs on this one session: a
        // lost connection is an error, never a new session that knows no site.
        exec(QStringLiteral("START TRANSACTION READ WRITE"));
        try {
            exec(QStringLiteral("select dbo.BindReportSite($1)"), {site});
        } catch (const RuntimeError& e) {
            if (e.sqlState() != QLatin1String("42883") && e.sqlState() != QLatin1String("3F000")) throw;
            raiseFenceError(QStringLiteral("The database has no site fence for reports yet; upgrade it "
                                           "(tavrel-admin upgrade) before reports run."));
        }
        exec(QStringLiteral("COMMIT"));
        // Bound where the database keeps it, not only where this program believes it.
        if (!exec(QStringLiteral("select dbo.ReportSessionSite() = $1"), {site}).value(0, 0).toBool())
            raiseFenceError(QStringLiteral("The report session could not be bound to the signed-in site."));
        exec(QStringLiteral("START TRANSACTION READ ONLY"));
    } catch (...) {
        abandon();
        throw;
    }
}

PgResult ReportReadSession::exec(const QString& sql, const QVariantList& values) { return run(sql, values, nullptr); }

PgResult ReportReadSession::readRows(const QString& sql, const QVariantList& values,
                                     const std::function<void(const PgResult&)>& row) {
    return run(sql, values, &row);
}

PgResult ReportReadSession::run(const QString& sql, const QVariantList& values,
                                const std::function<void(const PgResult&)>* row) {
    if (!mConn) raiseLost();
    if (mRun->millisecondsLeft() <= 0) mRun->raiseOutOfTime();
    std::vector<EncodedValue> encoded;
    std::vector<Oid> types;
    std::vector<const char*> data;
    std::vector<int> lengths, formats;
    for (const QVariant& value : values) encoded.push_back(encodePgValue(value));
    for (const EncodedValue& e : encoded) {
        types.push_back(e.typeOid);
        data.push_back(e.isNull ? nullptr : e.data.constData());
        lengths.push_back(int(e.data.size()));
        formats.push_back(e.binary ? 1 : 0);
    }
    // The protocol that takes one statement only, whatever the text holds.
    const QByteArray text = sql.toUtf8();
    if (!PQsendQueryParams(mConn, text.constData(), int(encoded.size()), types.data(), data.data(), lengths.data(),
                           formats.data(), 0))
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
            keepReportWindowsPainted();
        }
    } catch (...) {
        abandon();
        throw;
    }
    if (failure) {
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
    if (!closing || PQstatus(mConn) == CONNECTION_BAD) raiseLost();
    return closing;
}

void ReportReadSession::awaitResult() {
    for (;;) {
        if (!PQisBusy(mConn)) return;
        const qint64 left = mRun->millisecondsLeft();
        if (left <= 0) {
            abandon();
            mRun->raiseOutOfTime();
        }
        pollfd socket{PQsocket(mConn), POLLIN, 0};
        if (socket.fd < 0) raiseLost();
        const int ready = ::poll(&socket, 1, int(std::min<qint64>(left, 100)));
        if (ready < 0 && errno != EINTR) raiseLost();
        if (ready > 0 && !PQconsumeInput(mConn)) raiseLost();
        keepReportWindowsPainted();
    }
}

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

void ReportReadSession::abandon() {
    if (mConn) {
        // The server stops computing; closing the connection stops it sending.
        if (PQtransactionStatus(mConn) == PQTRANS_ACTIVE)
            if (PGcancel* cancel = PQgetCancel(mConn)) sendCancel(cancel);
        // Closing says goodbye without waiting for a server that reads nothing.
        PQsetnonblocking(mConn, 1);
    }
    mConn = nullptr;
    mCn->Close();
}

void ReportReadSession::raiseLost() {
    const QString reason = mConn ? QString::fromUtf8(PQerrorMessage(mConn)) : QString();
    abandon();
    mCn->raiseUnreachable(reason);
}

void ReportReadSession::refuseWithheldTables(const QString& query) {
    QJsonArray names;
    for (const QString& name : reportQueryNames(query)) names.push_back(name);
    const PgResult withheld =
        exec(QStringLiteral("select min(c.relname::text) "
                            "from pg_catalog.pg_class c where c.relname::text in "
                            "(select pg_catalog.json_array_elements_text($1::json)) "
                            "and c.relkind in ('r', 'p', 'v', 'm', 'f') "
                            "and not pg_catalog.has_table_privilege(c.oid, 'SELECT')"),
             {QString::fromUtf8(QJsonDocument(names).toJson(QJsonDocument::Compact))});
    if (!withheld.isNull(0, 0))
        throw RuntimeError(dberr::CommandError,
                           QStringLiteral("permission denied for table %1").arg(withheld.text(0, 0)),
                           QStringLiteral("ReportQuery"), QStringLiteral("42501"));
}

ReportReadSession::~ReportReadSession() {
    try {
        if (mConn && PQtransactionStatus(mConn) != PQTRANS_ACTIVE && mCn->inTransaction())
            mCn->exec(QStringLiteral("ROLLBACK"));
    } catch (const RuntimeError&) {
        // Closing ends the session all the same.
    }
    mCn->Close();
}

} // namespace tavrel
