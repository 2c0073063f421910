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
#include <QRegularExpression>
#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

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


namespace {
// The server's refusal in a connection failure: what follows its last
// "FATAL:", the SQLSTATE first when the library was asked to give it.
QStringView refusalText(const QString& failure) {
    const QLatin1String fatal("FATAL:");
    const qsizetype at = failure.lastIndexOf(fatal);
    if (at < 0) return {};
    return QStringView(failure).mid(at + fatal.size()).trimmed();
}
} // namespace

QString conn::refusalCode(const QString& failure) {
    const QStringView words = refusalText(failure);
    static const QRegularExpression code(QStringLiteral("^([0-9A-Z]{5}):\\s"));
    const QRegularExpressionMatch m = code.match(words);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString conn::serverRefusal(const QString& failure) {
    QString words = refusalText(failure).toString();
    if (words.isEmpty()) return {};
    if (!refusalCode(failure).isEmpty()) words.remove(0, 6);
    // The library adds its hint lines after a tab, and where the server
    // raised it on a line of its own.
    const qsizetype hint = words.indexOf(QLatin1String("\n\t"));
    if (hint >= 0) words.truncate(hint);
    const qsizetype location = words.indexOf(QLatin1String("\nLOCATION:"));
    if (location >= 0) words.truncate(location);
    return words.simplified();
}

namespace {
// The addresses a server name stands for, when it stands for several; empty
// for a socket folder, an address written as one, or a name of one address
// (or none found: the library then tells what it finds).
QStringList addressesOf(const ConnectionState& state, const QString& host) {
    if (host.isEmpty() || host.startsWith(u'/') || host.contains(u',')) return {};
    const QByteArray name = host.toUtf8();
    in6_addr written{};
    if (::inet_pton(AF_INET, name.constData(), &written) == 1 || ::inet_pton(AF_INET6, name.constData(), &written) == 1)
        return {};
    QStringList found;
    if (state.addressLookup) {
        found = state.addressLookup(host);
    } else {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* list = nullptr;
        if (::getaddrinfo(name.constData(), nullptr, &hints, &list) != 0) return {};
        for (const addrinfo* a = list; a; a = a->ai_next) {
            char text[NI_MAXHOST];
            if (::getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0 &&
                !found.contains(QString::fromLatin1(text)))
                found << QString::fromLatin1(text);
        }
        ::freeaddrinfo(list);
    }
    return found.size() > 1 ? found : QStringList();
}
} // namespace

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

    // A server name of several addresses gives each its turn, a share of
    // what is left of the deadline, so that one that never answers does not
    // take it all; the last has the rest.
    const QStringList addresses = addressesOf(state, mParams.host);
    QByteArray address;
    if (addresses.size() > 1) {
        keys.insert(keys.end() - 1, "hostaddr");
        values.insert(values.end() - 1, nullptr);
    }
    PGconn* conn = nullptr;
    const auto fail = [&](const QString& why) {
        // A login the server refused for its password is told so, naming the
        // login; a server that answered otherwise refuses in its own words (a
        // database that does not exist, a login it does not accept); a server
        // that did not answer is out of reach.
        QString words;
        if (conn && !reconnecting) {
            const QString login = QString::fromUtf8(PQuser(conn));
            if (PQconnectionNeedsPassword(conn))
                words = QStringLiteral("The database server %1 asks for a password for the login \"%2\", and none "
                                       "was given.")
                            .arg(serverName(), login);
            else if (refusalCode(why) == QLatin1String("28P01"))
                words = QStringLiteral("The database server %1 did not accept the password given for the login "
                                       "\"%2\".")
                            .arg(serverName(), login);
        }
        if (conn) PQfinish(conn);
        if (!words.isEmpty()) throw RuntimeError(dberr::ConnectionFailed, words, QStringLiteral("Connection"), QString());
        const QString refusal = serverRefusal(why);
        if (reconnecting || refusal.isEmpty()) raiseUnreachable(why);
        throw RuntimeError(dberr::ConnectionFailed, refusal, QStringLiteral("Connection"), QString());
    };
    for (qsizetype turn = 0;; ++turn) {
        const qsizetype left = std::max<qsizetype>(1, addresses.size() - turn);
        std::chrono::steady_clock::time_point turnEnds = deadline;
        if (left > 1) turnEnds = std::chrono::steady_clock::now() + (deadline - std::chrono::steady_clock::now()) / left;
        if (addresses.size() > 1) {
            address = addresses[turn].toUtf8();
            values[values.size() - 2] = address.constData();
        }
        conn = PQconnectStartParams(keys.data(), values.data(), 0);
        // The server's refusal comes with its SQLSTATE, so that a password it
        // did not accept is known whatever language the server speaks.
        if (conn) PQsetErrorVerbosity(conn, PQERRORS_VERBOSE);
        QString why;
        bool answered = false, gaveUp = false;
        if (!conn || PQstatus(conn) == CONNECTION_BAD) {
            why = conn ? QString::fromUtf8(PQerrorMessage(conn)) : QString();
        } else {
            for (PostgresPollingStatusType polled = PGRES_POLLING_WRITING;;) {
                if (polled == PGRES_POLLING_OK) {
                    answered = true;
                    break;
                }
                if (polled == PGRES_POLLING_FAILED) {
                    why = QString::fromUtf8(PQerrorMessage(conn));
                    break;
                }
                const auto wait =
                    std::chrono::ceil<std::chrono::milliseconds>(turnEnds - std::chrono::steady_clock::now());
                pollfd p{PQsocket(conn), short(polled == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
                const int ready = wait.count() > 0 ? ::poll(&p, 1, int(wait.count())) : 0;
                if (ready == 0 || (ready < 0 && errno != EINTR)) {
                    gaveUp = true;
                    break;
                }
                polled = PQconnectPoll(conn);
            }
        }
        if (answered) break;
        // A server that answered (a refusal, a password asked for) is the
        // server: the next address would say the same.
        const bool serverSpoke = !gaveUp && (!serverRefusal(why).isEmpty() || (conn && PQconnectionNeedsPassword(conn)));
        if (left == 1 || serverSpoke || std::chrono::steady_clock::now() >= deadline) fail(why);
        PQfinish(std::exchange(conn, nullptr));
    }
    PQsetErrorVerbosity(conn, PQERRORS_DEFAULT);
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
