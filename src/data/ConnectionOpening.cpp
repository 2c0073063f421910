#include "data/Connection.h"
#include "data/AnswerWatch.h"
#include "data/ConnectionState.h"
#include "data/DbErrorNumbers.h"
#include "data/OwnSession.h"
#include "data/ReferenceWords.h"
#include "data/RuntimeError.h"
#include "data/SchemaUpgrade.h"
#include "data/UnitClock.h"

#include <QScopeGuard>
#include <QSysInfo>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <libpq-fe.h>
#include <poll.h>

namespace tavrel {

using namespace conn;

ConnectionParams ServerLineParams(const QString& server, const QString& database, const QString& user,
                                  const QString& password) {
    ConnectionParams p;
    QString host = server.trimmed();
    const bool bareIpv6 = host.count(u':') > 1 && !host.startsWith(u'[');
    const qsizetype colon = host.lastIndexOf(u':');
    if (colon > 0 && !bareIpv6) {
        bool ok = false;
        const int port = host.mid(colon + 1).toInt(&ok);
        if (ok && port > 0 && port < 65536) {
            p.port = port;
            host.truncate(colon);
        }
    }
    if (host.startsWith(u'[') && host.endsWith(u']')) host = host.mid(1, host.size() - 2);
    p.host = host;
    p.database = database;
    p.user = user;
    p.password = password;
    return p;
}

QString ProgramApplicationName() { return QStringLiteral("Tavrel ") + QSysInfo::machineHostName(); }


QString conn::serverRefusal(const QString& failure) {
    const QLatin1String fatal("FATAL:");
    const qsizetype at = failure.lastIndexOf(fatal);
    if (at < 0) return {};
    QString words = failure.mid(at + fatal.size());
    // The library adds its hint lines after a tab.
    const qsizetype hint = words.indexOf(QLatin1String("\n\t"));
    if (hint >= 0) words.truncate(hint);
    return words.simplified();
}

namespace {
std::atomic<std::uint64_t> gSessionsOpened{0};

// ---- How long a session of a workstation may hold or wait for another's rows.
// A lock wait gives up after a few seconds (55P03, told as "in use at another
// workstation"); a session left idle inside a transaction is ended by the
// server; keep-alives on both ends find a workstation or server that vanished
// without a word, so a lost workstation holds no infant for long. A report
// session lifts the first two for its run (DeadlineSession).
constexpr int kKeepAliveIdleSeconds = 30;
constexpr int kKeepAliveIntervalSeconds = 10;
constexpr int kKeepAliveCount = 3;
// Data sent and not acknowledged for this long ends the connection (a socket
// whose peer vanished while the program talked, which keep-alives do not probe).
constexpr int kUnacknowledgedMs = 60000;

void limitWaitsOnOtherWorkstations(Connection& cn) {
    cn.exec(QStringLiteral("select pg_catalog.set_config('lock_timeout', $1, false), "
                           "pg_catalog.set_config('idle_in_transaction_session_timeout', $2, false)"),
            {QStringLiteral("%1s").arg(kLockWaitSeconds), QStringLiteral("%1s").arg(kIdleInTransactionSeconds)});
    // The server's probes of a TCP client (a socket connection has none).
    try {
        cn.exec(QStringLiteral("select pg_catalog.set_config('tcp_keepalives_idle', $1, false), "
                               "pg_catalog.set_config('tcp_keepalives_interval', $2, false), "
                               "pg_catalog.set_config('tcp_keepalives_count', $3, false), "
                               "pg_catalog.set_config('tcp_user_timeout', $4, false)"),
                {QString::number(kKeepAliveIdleSeconds), QString::number(kKeepAliveIntervalSeconds),
                 QString::number(kKeepAliveCount), QString::number(kUnacknowledgedMs)});
    } catch (const RuntimeError& e) {
        if (e.number() == dberr::ConnectionFailed) throw;
    }
}
} // namespace

void Connection::Open(const ConnectionParams& params) {
    if (isOpen()) raiseError(err::ObjectOpen, QStringLiteral("Connection"));
    mParams = params;
    mTables.clear();
    mCitextKnown = false;
    mTransactionLost = false;
    mSessionInTransaction = false;
    // A lost COMMIT of an earlier opening is not this database's to settle.
    stateOf(this).unsettled.reset();
    stateOf(this).unansweredSeconds->store(0);
    stateOf(this).lastLost.reset();
    mWanted = true;
    mReconnecting = true;
    const auto done = qScopeGuard([this] { mReconnecting = false; });
    try {
        openSession(false);
    } catch (...) {
        mWanted = false;
        throw;
    }
}

void Connection::openSession(bool reconnecting) {
    if (mConn) PQfinish(std::exchange(mConn, nullptr));
    ConnectionState& state = stateOf(this);
    // One deadline for the whole opening: the login, and the session's set-up,
    // whose statements the watch drops at it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(state.connectTimeout);
    // Opened again under a statement: within the longest wait of the statement.
    if (reconnecting && state.askedAt && mCommandTimeout > 0)
        deadline = std::min(deadline, *state.askedAt + longestWait(state, mCommandTimeout));
    const QByteArray host = mParams.host.toUtf8(), port = QByteArray::number(mParams.port),
                     database = mParams.database.toUtf8(), user = mParams.user.toUtf8(),
                     password = mParams.password.toUtf8(), app = mParams.applicationName.toUtf8(),
                     idle = QByteArray::number(kKeepAliveIdleSeconds),
                     interval = QByteArray::number(kKeepAliveIntervalSeconds),
                     count = QByteArray::number(kKeepAliveCount), unacknowledged = QByteArray::number(kUnacknowledgedMs);
    std::vector<const char*> keys, values;
    const auto add = [&](const char* key, const QByteArray& value) {
        if (value.isEmpty()) return;
        keys.push_back(key);
        values.push_back(value.constData());
    };
    add("host", host);
    add("port", port);
    add("dbname", database);
    add("user", user);
    add("password", password);
    add("application_name", app);
    // Told in the login itself, so that it costs no round trip.
    static const QByteArray utf8("UTF8"), on("1");
    add("client_encoding", utf8);
    add("keepalives", on);
    add("keepalives_idle", idle);
    add("keepalives_interval", interval);
    add("keepalives_count", count);
    add("tcp_user_timeout", unacknowledged);
    // Set before the session's first statement, outranking the database's own
    // settings: the session is its login's, and nothing the program's login
    // can create in its schemas is found by name.
    const QByteArray catalogueOnly = mParams.catalogueOnly ? catalogueSessionOptions(mParams.user) : QByteArray();
    add("options", catalogueOnly);
    keys.push_back(nullptr);
    values.push_back(nullptr);

    PGconn* conn = PQconnectStartParams(keys.data(), values.data(), 0);
    const auto fail = [&](const QString& why) {
        if (conn) PQfinish(conn);
        // A server that answered refuses in its own words (a database that
        // does not exist, a login it does not accept); a server that did not
        // answer is out of reach.
        const QString refusal = serverRefusal(why);
        if (reconnecting || refusal.isEmpty()) raiseUnreachable(why);
        throw RuntimeError(dberr::ConnectionFailed, refusal, QStringLiteral("Connection"), QString());
    };
    if (!conn || PQstatus(conn) == CONNECTION_BAD) fail(conn ? QString::fromUtf8(PQerrorMessage(conn)) : QString());
    for (PostgresPollingStatusType polled = PGRES_POLLING_WRITING; polled != PGRES_POLLING_OK;) {
        if (polled == PGRES_POLLING_FAILED) fail(QString::fromUtf8(PQerrorMessage(conn)));
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{PQsocket(conn), short(polled == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        const int ready = left.count() > 0 ? ::poll(&p, 1, int(left.count())) : 0;
        if (ready == 0) fail(QString());
        if (ready < 0 && errno != EINTR) fail(QString());
        polled = PQconnectPoll(conn);
    }
    mConn = conn;
    state.openingDeadline = deadline;
    const auto opened = qScopeGuard([&state] { state.openingDeadline.reset(); });
    try {
        setUpSession();
    } catch (...) {
        PQfinish(std::exchange(mConn, nullptr));
        throw;
    }
}

namespace {
// Every foreign key as "child constraint parent", the names as the catalogue
// has them (folded, no blanks), separated by blanks; read with the session's
// first statement, so it costs no round trip of its own.
const QString kReferenceKeysRead = QStringLiteral(
    "(select pg_catalog.string_agg(c.relname || ' ' || k.conname || ' ' || p.relname, ' ') "
    "from pg_catalog.pg_constraint k join pg_catalog.pg_class c on c.oid = k.conrelid "
    "join pg_catalog.pg_class p on p.oid = k.confrelid where k.contype = 'f')");

void keepReferenceKeys(const Connection& cn, const QString& listed) {
    QHash<QString, QString>& parents = stateOf(&cn).referenceParents;
    parents.clear();
    const QStringList words = listed.split(u' ', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i + 2 < words.size(); i += 3) parents.insert(words[i] + u' ' + words[i + 1], words[i + 2]);
}
} // namespace


void ReadReferenceKeys(Connection& cn) {
    keepReferenceKeys(cn, cn.exec(QStringLiteral("select ") + kReferenceKeysRead).text(0, 0));
}

void Connection::setUpSession() {
    // A new session knows none of the old one's prepared statements.
    mPrepared.clear();
    mSessionInTransaction = false;
    ConnectionState& state = stateOf(this);
    state.session = ++gSessionsOpened;
    state.sessionSpoilt = false;
    // Server notices (a table that did not exist, say) are not the user's
    // business; an error sent while idle, before the server ends the session, is.
    state.endedForIdling = false;
    PQsetNoticeReceiver(
        handle(),
        [](void* arg, const PGresult* r) {
            auto* state = static_cast<ConnectionState*>(arg);
            const char* code = PQresultErrorField(r, PG_DIAG_SQLSTATE);
            if (code && std::strcmp(code, "25P03") == 0) state->endedForIdling = true;
            if (state->noticeObserver) {
                const char* words = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
                state->noticeObserver(QString::fromUtf8(words ? words : ""));
            }
        },
        &state);
    if (mParams.catalogueOnly) {
        const PgResult session = exec(QStringLiteral(
            "select pg_catalog.set_config('standard_conforming_strings', 'on', false), "
            "pg_catalog.set_config('DateStyle', 'ISO, YMD', false), "
            "pg_catalog.set_config('bytea_output', 'escape', false), pg_catalog.pg_backend_pid()::text"));
        state.backendPid = session.text(0, 3);
        state.referenceParents.clear();
        state.backendBegan.clear();
        state.identity.clear();
        state.started.clear();
        state.marksKept = false;
        limitWaitsOnOtherWorkstations(*this);
        setCommandTimeout(mCommandTimeout);
        return;
    }
    // Literal text means what it says: no backslash escapes, ISO dates; binary
    // values in the escape form, as the program has always read them.
    const PgResult session = exec(QStringLiteral(
        "select pg_catalog.set_config('standard_conforming_strings', 'on', false), "
        "pg_catalog.set_config('DateStyle', 'ISO, YMD', false), "
        "pg_catalog.set_config('search_path', 'public, dbo', false), "
        "pg_catalog.set_config('bytea_output', 'escape', false), pg_catalog.pg_backend_pid()::text, ") +
        kReferenceKeysRead);
    state.backendPid = session.text(0, 4);
    keepReferenceKeys(*this, session.text(0, 5));
    // When the session began tells it apart from a later one given the same
    // process id. A session that may not read the activity view (the report
    // readers') goes without: nothing ends it as a lost save's.
    state.backendBegan.clear();
    try {
        state.backendBegan = exec(QStringLiteral("select extract(epoch from a.backend_start)::text "
                                                 "from pg_catalog.pg_stat_activity a "
                                                 "where a.pid = pg_catalog.pg_backend_pid()"))
                                 .text(0, 0);
    } catch (const RuntimeError& e) {
        if (e.number() == dberr::ConnectionFailed) throw;
    }
    keepUnitClock(*this);
    // A statement whose client is gone (one waiting on a lock, say) is
    // abandoned, never finished behind the program's back. On its own: a
    // server that does not know the check, or refuses it, still serves the
    // session, without it.
    try {
        exec(QStringLiteral("select pg_catalog.set_config('client_connection_check_interval', '2s', false)"));
    } catch (const RuntimeError& e) {
        if (e.number() == dberr::ConnectionFailed) throw;
    }
    // Which server this is, so that a lost COMMIT's id is asked only of the
    // server that gave it. A server that will not say is asked all the same.
    state.identity.clear();
    state.started.clear();
    try {
        const PgResult server =
            exec(QStringLiteral("select (select system_identifier from pg_catalog.pg_control_system())::text "
                                "|| '/' || (select timeline_id from pg_catalog.pg_control_checkpoint())::text, "
                                "pg_catalog.pg_postmaster_start_time()::text, %1")
                     .arg(QString::fromLatin1(kMarksKeptSql)));
        state.identity = server.text(0, 0);
        state.started = server.text(0, 1);
        state.marksKept = server.value(0, 2).toBool();
        state.marksSeenAt = schemaUpgradeCount();
    } catch (const RuntimeError& e) {
        if (e.number() == dberr::ConnectionFailed) throw;
    }
    limitWaitsOnOtherWorkstations(*this);
    setCommandTimeout(mCommandTimeout);
}

void Connection::reconnect() {
    stateOf(this).unansweredSeconds->store(0);
    mReconnecting = true;
    const auto done = qScopeGuard([this] { mReconnecting = false; });
    mSessionInTransaction = false;
    const QString lostPid = stateOf(this).backendPid;
    const QString lostBegan = stateOf(this).backendBegan;
    openSession(true);
    if (!mSessionRenewed || lostPid.isEmpty()) return;
    try {
        mSessionRenewed(*this, lostPid, lostBegan);
    } catch (const RuntimeError& e) {
        if (e.number() == dberr::ConnectionFailed) throw;
    }
}

} // namespace tavrel
