#include "data/Connection.h"
#include "data/AnswerWatch.h"
#include "data/ConnectionState.h"
#include "data/ReferenceWords.h"
#include "data/ConnectionWatch.h"
#include "data/DbErrorNumbers.h"
#include "data/LostCommit.h"
#include "data/PgValues.h"
#include "data/RuntimeError.h"
#include "data/SchemaUpgrade.h"
#include "data/SqlLexer.h"
#include "data/StatementKind.h"

#include <QMutex>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimeZone>
#include <QUuid>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <libpq-fe.h>
#include <map>
#include <poll.h>
#include <sys/socket.h>

namespace tavrel {

using namespace conn;

int PgResult::rows() const { return mResult ? PQntuples(mResult.get()) : 0; }
int PgResult::columns() const { return mResult ? PQnfields(mResult.get()) : 0; }
long PgResult::affectedRows() const {
    if (!mResult) return 0;
    const char* n = PQcmdTuples(mResult.get());
    return (n && *n) ? std::atol(n) : 0;
}
void PgResult::release(pg_result* r) { PQclear(r); }

bool PgResult::isNull(int row, int column) const { return !mResult || PQgetisnull(mResult.get(), row, column); }

QVariant PgResult::value(int row, int column) const {
    if (isNull(row, column)) return {};
    return decodePgText(PQftype(mResult.get(), column), PQgetvalue(mResult.get(), row, column),
                        PQgetlength(mResult.get(), row, column));
}

QString PgResult::text(int row, int column) const {
    if (isNull(row, column)) return {};
    return QString::fromUtf8(PQgetvalue(mResult.get(), row, column), PQgetlength(mResult.get(), row, column));
}

QString quoteIdentifier(const QString& name) {
    QString q = name;
    q.replace(u'"', QLatin1String("\"\""));
    return u'"' + q + u'"';
}

QString TableInfo::qualifiedName() const { return quoteIdentifier(schema) + u'.' + quoteIdentifier(name); }

namespace {
QMutex gStatesLock;
std::map<const Connection*, ConnectionState> gStates;
} // namespace

ConnectionState& conn::stateOf(const Connection* cn) {
    QMutexLocker lock(&gStatesLock);
    return gStates[cn];
}
ConnectionState* conn::findState(const Connection* cn) {
    QMutexLocker lock(&gStatesLock);
    const auto it = gStates.find(cn);
    return it == gStates.end() ? nullptr : &it->second;
}

namespace {
// Shows a statement to the connection's observer, if it has one.
void observe(const Connection* cn, const QString& sql, const QVariantList& values) {
    if (const ConnectionState* state = findState(cn); state && state->observer) state->observer(sql, values);
}
// Lets the connection's gate stop work before it is made permanent.
void passCommitGate(const Connection* cn) {
    CommitGate gate;
    if (const ConnectionState* state = findState(cn)) gate = state->commitGate;
    if (gate) gate();
}
bool hasCommitGate(const Connection* cn) {
    const ConnectionState* state = findState(cn);
    return state && state->commitGate;
}
void forgetState(const Connection* cn) {
    QMutexLocker lock(&gStatesLock);
    gStates.erase(cn);
}


// Whether the connection's socket is already closed (or closing) before a
// statement is sent: a loss seen then leaves the statement certainly unsent.
// What the server said meanwhile (its goodbye, say) is read first.
// Reads what the server said before it closed, so that its words (an error
// sent while the session was idle) reach the session's notice receiver.
void hearLastWords(PGconn* conn) {
    PQconsumeInput(conn);
    PQisBusy(conn);
}

bool closedBeforeSending(PGconn* conn) {
    const int fd = PQsocket(conn);
    if (fd < 0) return true;
    for (int round = 0; round < 2; ++round) {
        pollfd p{fd, static_cast<short>(POLLIN | POLLRDHUP), 0};
        if (::poll(&p, 1, 0) <= 0) return false;
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) {
            // What an earlier round read may still wait unparsed.
            hearLastWords(conn);
            return true;
        }
        char byte;
        const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n == 0) return true;
        if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
        // Something the server said between statements: a notice, or its
        // goodbye before it closes.
        const bool read = PQconsumeInput(conn) && PQstatus(conn) != CONNECTION_BAD;
        // Parsed now, so that its words reach the notice receiver while the
        // session is idle, not as the next statement's error.
        PQisBusy(conn);
        if (!read) return true;
    }
    return false;
}
} // namespace

Connection::Connection() = default;

Connection::~Connection() {
    Close();
    forgetState(this);
}

void setStatementObserver(Connection& cn, StatementObserver observer) {
    stateOf(&cn).observer = std::move(observer);
}

void setNoticeObserver(Connection& cn, NoticeObserver observer) {
    stateOf(&cn).noticeObserver = std::move(observer);
}

void setSingleStatements(Connection& cn, bool on) { stateOf(&cn).singleStatements = on; }

void setCommitGate(Connection& cn, CommitGate gate) { stateOf(&cn).commitGate = std::move(gate); }
void setConnectTimeout(Connection& cn, int seconds) { stateOf(&cn).connectTimeout = std::max(1, seconds); }
void setAddressLookup(Connection& cn, AddressLookup lookup) { stateOf(&cn).addressLookup = std::move(lookup); }
void setAnswerGrace(Connection& cn, int milliseconds) { stateOf(&cn).answerGraceMs = std::max(1, milliseconds); }

namespace {
bool sendsSingleStatements(const Connection* cn) {
    const ConnectionState* state = findState(cn);
    return state && state->singleStatements;
}
} // namespace

std::uint64_t transactionSerial(const Connection& cn) {
    const ConnectionState* state = findState(&cn);
    return state ? state->transactions : 0;
}

std::uint64_t sessionSerial(const Connection& cn) {
    const ConnectionState* state = findState(&cn);
    return state ? state->session : 0;
}

pg_conn* Connection::handle() const {
    if (!mConn) raiseError(err::ObjectClosed, QStringLiteral("Connection"));
    return mConn;
}

namespace {
const QByteArray& usualLockWaitSetting() {
    static const QByteArray setting = "SET LOCAL lock_timeout = '" + QByteArray::number(kLockWaitSeconds) + "s'";
    return setting;
}
} // namespace

namespace {
QString referenceParent(const Connection& cn, const QString& childTable, const QString& constraint) {
    const ConnectionState* state = findState(&cn);
    return state ? state->referenceParents.value(childTable + u' ' + constraint) : QString();
}

bool inHoldingRoad(const Connection& cn) {
    const ConnectionState* state = findState(&cn);
    return state && state->holdingRoads > 0;
}

} // namespace

HoldingRoad::HoldingRoad(Connection& cn) : mCn(cn) { ++stateOf(&mCn).holdingRoads; }
HoldingRoad::~HoldingRoad() { --stateOf(&mCn).holdingRoads; }

void Connection::setCommandTimeout(int seconds) {
    mCommandTimeout = std::max(0, seconds);
    if (isOpen()) exec(QStringLiteral("SET statement_timeout = %1").arg(mCommandTimeout * 1000));
}

void Connection::Close() {
    // Closing with a transaction open undoes it.
    if (!mParticipants.empty()) transactionUndone(mCommitUnknown);
    mWanted = false;
    mTransactionLost = false;
    mSessionInTransaction = false;
    // What belonged to the session ends with it.
    mSessionRenewed = {};
    if (mConn) PQfinish(std::exchange(mConn, nullptr));
    mTables.clear();
    mPrepared.clear();
    mAhead.clear();
}

ObjectStateEnum Connection::State() const { return mWanted ? adStateOpen : adStateClosed; }

QString Connection::serverName() const {
    const QString host = mParams.host.isEmpty() ? QStringLiteral("localhost") : mParams.host;
    return host + u':' + QString::number(mParams.port);
}

bool Connection::broken() const {
    return !mConn || PQstatus(mConn) == CONNECTION_BAD;
}

bool Connection::inTransaction() const {
    if (mTransactionLost) return true;
    if (!mWanted) return false;
    // A session to be opened again answers for its last known state, not
    // the library's view of a socket that is gone.
    const ConnectionState* state = findState(this);
    if (broken() || (state && state->sessionSpoilt)) return mSessionInTransaction;
    const auto status = PQtransactionStatus(handle());
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR;
}

void Connection::raiseFromResult(pg_result* r, const QString& sql) {
    const QString state = QString::fromLatin1(PQresultErrorField(r, PG_DIAG_SQLSTATE));
    QString message = QString::fromUtf8(PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY));
    if (message.isEmpty()) message = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
    // The session is alive (a lost one never gets here): whatever class the
    // SQLSTATE is of, the server is not out of reach.
    long number = errorNumberForSqlState(state);
    if (number == dberr::ConnectionFailed) number = dberr::CommandError;
    // The watch's cancel, not the user's.
    if (state == QLatin1String("57014") && stateOf(this).watchCancelled) {
        message = QStringLiteral("The database server %1 did not answer in time, and the statement was cancelled.")
                      .arg(serverName());
        throw RuntimeError(number, message, QStringLiteral("Connection"), state);
    }
    // A row whose parent went, or a parent whose rows came, meanwhile: told in
    // words naming it, wherever the write was made.
    // The parent comes from the catalogue by the key's name, never from the
    // server's text, which may be in any language. Inside a road that holds
    // what it deletes or moves nobody else made the difference: the program's
    // own miss, which goes to the critical path for support.
    if (state == QLatin1String("23503")) {
        const QString child = QString::fromUtf8(PQresultErrorField(r, PG_DIAG_TABLE_NAME));
        const QString parent =
            referenceParent(*this, child, QString::fromUtf8(PQresultErrorField(r, PG_DIAG_CONSTRAINT_NAME)));
        message = MissingReferenceWords(child, parent, ReferenceRefusalOf(sql, parent), inHoldingRoad(*this));
        if (inHoldingRoad(*this)) number = dberr::CommandError;
    }
    throw RuntimeError(number, errorDescriptionFor(state, message), QStringLiteral("Connection"), state);
}

void Connection::raiseUnreachable(const QString& reason) const {
    // The user hears which server is out of reach and, when the server itself
    // answered (shutting down, starting up, ...), its words; never the
    // connection library's account of the socket or address it tried.
    const QString refusal = serverRefusal(reason);
    // The server ended a session left idle inside its transaction: the server
    // is there, and it undid the save, which can be pressed again.
    const ConnectionState* state = findState(this);
    if ((state && state->endedForIdling) || refusal.contains(QLatin1String("idle-in-transaction"), Qt::CaseInsensitive))
        throw RuntimeError(dberr::ConnectionFailed,
                           QStringLiteral("The database server ended this workstation's session because a save stayed "
                                          "open more than %1 seconds without finishing.  The save was not stored; "
                                          "press again to store it.")
                               .arg(kIdleInTransactionSeconds),
                           QStringLiteral("Connection"), kCommitUndoneState);
    const int unanswered = state ? state->unansweredSeconds->load() : 0;
    QString description = unanswered > 0 ? QStringLiteral("The database server %1 did not answer within %2 seconds, and "
                                                          "the connection to it was closed.")
                                               .arg(serverName())
                                               .arg(unanswered)
                                         : QStringLiteral("The database server %1 cannot be reached.").arg(serverName());
    if (!refusal.isEmpty()) description += QStringLiteral("  ") + refusal;
    throw RuntimeError(dberr::ConnectionFailed, description, QStringLiteral("Connection"), QStringLiteral("08006"));
}

pg_conn* Connection::liveHandle() {
    if (!mWanted) raiseError(err::ObjectClosed, QStringLiteral("Connection"));
    if (mTransactionLost) raiseUnreachable(mLostReason);
    ConnectionState* state = &stateOf(this);
    if (!mReconnecting) {
        if (!state->withinLastAsked || !state->askedAt) state->askedAt = std::chrono::steady_clock::now();
        state->watchCancelled = false;
    }
    const bool isBroken = broken() || closedBeforeSending(handle());
    if (isBroken || (state && state->sessionSpoilt)) {
        const QString reason = isBroken && mConn ? QString::fromUtf8(PQerrorMessage(mConn)) : QString();
        // A session that broke between statements with a transaction open
        // took the transaction with it.
        if (mSessionInTransaction) {
            mTransactionLost = true;
            mLostReason = reason;
            // The library may still call a socket seen closed good: the next
            // statement after the rollback runs on a new session.
            if (state) state->sessionSpoilt = true;
            raiseUnreachable(reason);
        }
        if (mReconnecting) raiseUnreachable(reason);
        if (state) state->sessionSpoilt = false;
        reconnect();
    }
    return handle();
}

namespace {
bool sendEncoded(PGconn* conn, const QByteArray& sql, const PgParams& p) {
    return PQsendQueryParams(conn, sql.constData(), static_cast<int>(p.encoded.size()), p.types.data(), p.data.data(),
                             p.lengths.data(), p.formats.data(), 0) != 0;
}

// Without values and unless `extendedOnly`, by the simple protocol (the road
// that runs every statement of a text); otherwise by the extended one, which
// refuses a text of several statements.
PGresult* send(PGconn* conn, const QByteArray& sql, const QVariantList& values, bool extendedOnly) {
    if (values.isEmpty() && !extendedOnly) return PQexec(conn, sql.constData());
    PgParams p;
    encodePgParams(values, p);
    return PQexecParams(conn, sql.constData(), static_cast<int>(p.encoded.size()), p.types.data(), p.data.data(),
                        p.lengths.data(), p.formats.data(), 0);
}

QString connectionReason(PGconn* conn) { return QString::fromUtf8(PQerrorMessage(conn)); }

// True when the session under the statement is over, however it ended: the
// server's goodbye (a FATAL or PANIC error: 57P01 comes so), a socket closed
// without a word, a connection the library already marks bad, or no result.
bool sessionGone(PGconn* conn, const PGresult* r) {
    if (PQstatus(conn) == CONNECTION_BAD || !r) return true;
    if (PQresultStatus(r) != PGRES_FATAL_ERROR) return false;
    const QByteArray severity(PQresultErrorField(r, PG_DIAG_SEVERITY_NONLOCALIZED));
    if (severity == "FATAL" || severity == "PANIC") return true;
    // An error the server raised with the session alive is an ordinary one,
    // whatever its SQLSTATE (an 08xxx raised by a function, say).
    if (!QByteArray(PQresultErrorField(r, PG_DIAG_SQLSTATE)).isEmpty()) return false;
    // The library's own words: a socket that closed under a write is reported
    // ("server closed the connection unexpectedly") before the library has
    // read its end, and the connection still counts as good until it does.
    PQconsumeInput(conn);
    return PQstatus(conn) == CONNECTION_BAD;
}

bool insideTransaction(PGconn* conn) {
    const auto status = PQtransactionStatus(conn);
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR;
}
} // namespace

void Connection::transactionLost(pg_conn* conn) {
    // The server has thrown the transaction away; running on would commit
    // the rest of the caller's work on its own.
    mTransactionLost = true;
    mLostReason = connectionReason(conn);
    // Whatever the library still thinks of the socket, the next statement
    // after the rollback runs on a new session.
    stateOf(this).sessionSpoilt = true;
    raiseUnreachable(mLostReason);
}

void Connection::reopenAfterLoss(pg_conn* conn, bool wasInTransaction) {
    if (wasInTransaction) transactionLost(conn);
    if (mReconnecting) {
        stateOf(this).sessionSpoilt = true;
        raiseUnreachable(connectionReason(conn));
    }
    reconnect();
}

PgResult Connection::run(const QByteArray& sql, const QVariantList& values, bool mayReopen) {
    PGconn* conn = liveHandle();
    const bool wasInTransaction = insideTransaction(conn);
    PgResult result(awaited(this, conn, [&] { return send(conn, sql, values, sendsSingleStatements(this)); }));
    if (sessionGone(conn, result.get())) {
        // The statement went out: unless running it twice is harmless, the
        // server may have run it (or may still), and it is not sent again.
        if (!wasInTransaction && (!mayReopen || !mayRunAgain(sql))) {
            stateOf(this).sessionSpoilt = true;
            raiseUnreachable(connectionReason(conn));
        }
        reopenAfterLoss(conn, wasInTransaction);
        conn = handle();
        result = PgResult(awaited(this, conn, [&] { return send(conn, sql, values, sendsSingleStatements(this)); }));
        if (sessionGone(conn, result.get())) {
            stateOf(this).sessionSpoilt = true;
            raiseUnreachable(connectionReason(conn));
        }
    }
    mSessionInTransaction = insideTransaction(conn);
    if (!wasInTransaction && PQtransactionStatus(conn) != PQTRANS_IDLE) {
        // A transaction begun: its id is not known yet.
        ConnectionState& state = stateOf(this);
        ++state.transactions;
        state.xid.clear();
        state.written.clear();
        state.lsn.clear();
        state.began.clear();
    }
    const auto resultStatus = PQresultStatus(result.get());
    if (resultStatus != PGRES_COMMAND_OK && resultStatus != PGRES_TUPLES_OK && resultStatus != PGRES_EMPTY_QUERY)
        raiseFromResult(result.get(), QString::fromUtf8(sql));
    return result;
}

namespace {
// Each kept statement holds its plan in the server session: past this many
// they are all let go between transactions and kept anew.
constexpr qsizetype kMostPrepared = 400;

// The open transaction's id, once a write has given it one, the write-ahead
// position, and the moment the transaction began.
const QByteArray kCurrentXidSql =
    "select pg_catalog.pg_current_xact_id_if_assigned()::text, pg_catalog.pg_current_wal_insert_lsn()::text, "
    "(pg_catalog.date_part('epoch', pg_catalog.now()) * 1000)::int8::text";
// The same without the moment, once it is known: the transaction's moment
// does not change. (The moment in a double, not a numeric: planning the
// numeric's arithmetic cost the server more than the rest of the statement.)
const QByteArray kCurrentXidLsnSql =
    "select pg_catalog.pg_current_xact_id_if_assigned()::text, pg_catalog.pg_current_wal_insert_lsn()::text";

// The server-side name of the session's `serial`th kept statement.
QByteArray preparedName(int serial) { return "tavrel_" + QByteArray::number(serial); }

// A kept statement is known by its text and the types of its values.
QByteArray preparedKey(const QByteArray& text, const PgParams& p) {
    QByteArray key = text;
    for (const Oid type : p.types) key += '\0' + QByteArray::number(type);
    return key;
}

// Every result of one query of a pipeline, the last one kept.
PgResult pipelineResult(PGconn* conn) {
    PgResult last;
    while (PGresult* r = PQgetResult(conn)) last = PgResult(r);
    return last;
}
} // namespace

bool sameBoundValues(const QVariantList& a, const QVariantList& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const QVariant& v = a[i];
        const QVariant& w = b[i];
        if (v.typeId() != w.typeId() || v.isNull() != w.isNull() || v != w) return false;
        if (v.typeId() == QMetaType::QDateTime && v.toDateTime().offsetFromUtc() != w.toDateTime().offsetFromUtc())
            return false;
    }
    return true;
}

Connection::ReadsAhead Connection::readAhead(const std::vector<std::pair<QString, QVariantList>>& reads) {
    const int batch = ++mAheadBatches;
    std::exception_ptr refused;
    const std::vector<PgResult> results = execPipelined(reads, &refused);
    for (size_t i = 0; i < results.size(); ++i) mAhead.push_back({batch, reads[i].first, reads[i].second, results[i], {}});
    if (refused) mAhead.push_back({batch, reads[results.size()].first, reads[results.size()].second, {}, refused});
    return ReadsAhead(this, batch);
}

void Connection::forgetAhead(int batch) {
    std::erase_if(mAhead, [batch](const AnsweredRead& a) { return a.batch == batch; });
}

std::optional<PgResult> Connection::takeAnswered(const QString& sql, const QVariantList& values) {
    for (auto it = mAhead.begin(); it != mAhead.end(); ++it) {
        if (it->sql == sql && sameBoundValues(it->values, values)) {
            PgResult r = std::move(it->result);
            const std::exception_ptr refused = it->refused;
            mAhead.erase(it);
            if (refused) std::rethrow_exception(refused);
            return r;
        }
    }
    // What was read ahead may no longer hold once something else ran.
    if (!isPlainRead(sql.toUtf8())) mAhead.clear();
    return std::nullopt;
}

namespace {
// Notes the table a write names, so that a save found stored can name what it wrote.
void noteWrittenTable(ConnectionState& state, const QString& sql) {
    static const QRegularExpression write(
        QStringLiteral("^\\s*(?:insert\\s+into|update(?:\\s+only)?|delete\\s+from(?:\\s+only)?)\\s+((?:\"[^\"]+\"|[\\w$]+)(?:\\s*\\.\\s*(?:\"[^\"]+\"|[\\w$]+))?)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = write.match(QStringView(sql).left(300));
    if (!m.hasMatch()) return;
    QString table = m.captured(1).split(u'.').last().trimmed();
    table.remove(u'"');
    if (!table.isEmpty() && !state.written.contains(table, Qt::CaseInsensitive)) state.written.append(table);
}

// Notes a statement about to run inside a transaction (`inTransaction`) that
// may write. Looked at only until the transaction's first write; BEGIN starts afresh.
void noteStatement(const Connection* cn, bool inTransaction, const QByteArray& text) {
    if (!inTransaction) return;
    ConnectionState& state = stateOf(cn);
    if (!state.transactionWrites && !isTransactionControl(text) && !mayRunAgain(text)) state.transactionWrites = true;
}
} // namespace

namespace {
// Runs a write outside a transaction in one of its own, begun in the write's
// round trip, so that it has an id to ask after when the COMMIT's answer is
// lost. The write is committed before its answer is handed back.
template <typename Send>
PgResult inOwnTransaction(Connection& cn, Send send) {
    ConnectionState& state = stateOf(&cn);
    state.transactionWrites = true;
    state.xid.clear();
    state.written.clear();
    state.lsn.clear();
    state.began.clear();
    state.beginsOwn = true;
    ++state.transactions;
    PgResult result;
    try {
        result = send();
    } catch (const RuntimeError&) {
        state.beginsOwn = false;
        if (cn.inTransaction()) {
            try {
                cn.RollbackTrans();
            } catch (const RuntimeError&) {   // the server undoes it with the session
            }
        }
        throw;
    }
    const std::shared_ptr<LostCommit> before = state.unsettled;
    try {
        cn.CommitTrans();
    } catch (const RuntimeError&) {
        if (cn.inTransaction()) cn.RollbackTrans();
        // Stored or not, what the server answered the write is the caller's.
        if (state.unsettled && state.unsettled != before) state.unsettled->result = result;
        throw;
    }
    return result;
}
} // namespace

PgResult Connection::exec(const QString& sql, const QVariantList& values) {
    if (!mAhead.empty())
        if (std::optional<PgResult> answered = takeAnswered(sql, values)) return std::move(*answered);
    const QByteArray text = sql.toUtf8();
    if (settlesFirst(this, text)) settleUnsettled(*this, text);
    stopIfStoredUntold(*this, text);
    if (hasCommitGate(this) && storesAsItRuns(text) && !inTransaction()) passCommitGate(this);
    observe(this, sql, values);
    noteStatement(this, mSessionInTransaction, text);
    // A text of several statements goes once by the road that runs them all,
    // never first as one statement that the server refuses.
    if (text.contains(';') && sqlStatementCount(sql) > 1) {
        if (sendsSingleStatements(this))
            throw RuntimeError(dberr::CommandError, QStringLiteral("This connection runs one statement at a time."),
                               QStringLiteral("Connection"), QStringLiteral("42601"));
        if (!values.isEmpty())
            throw RuntimeError(dberr::CommandError, QStringLiteral("Values cannot be bound to several statements at once."),
                               QStringLiteral("Connection"), QStringLiteral("42601"));
        if (!inTransaction() || isTransactionControl(text)) return run(text, values);
        // Inside a transaction under a savepoint, so that a failure undoes only this text.
        run("SAVEPOINT tavrel_statement", {});
        try {
            PgResult r = run(text, values);
            run("RELEASE SAVEPOINT tavrel_statement", {});
            return r;
        } catch (const RuntimeError&) {
            if (mTransactionLost || broken()) throw;
            PGconn* conn = handle();
            const PgResult back(awaited(this, conn, [conn] {
                return PQexec(conn, "ROLLBACK TO SAVEPOINT tavrel_statement; RELEASE SAVEPOINT tavrel_statement");
            }));
            if (sessionGone(conn, back.get())) transactionLost(conn);
            throw;
        }
    }
    if (!inTransaction() && storesAsItRuns(text) && !runsOnlyAlone(text))
        return inOwnTransaction(*this, [&] { return runUnderSavepoint(text, values, sql, {}, {}); });
    if (!inTransaction() || isTransactionControl(text) || isPlainRead(text)) return run(text, values);

    // A write inside a transaction runs under a savepoint of its own, so that a
    // failure (a duplicate key a routine retries, say) undoes only this
    // statement.
    return runUnderSavepoint(text, values, sql, {}, {});
}

PgResult Connection::execWaitingAtMost(const QString& sql, const QVariantList& values, int lockSeconds) {
    if (!inTransaction()) throw RuntimeError(dberr::NoTransaction, QStringLiteral("A lock wait limit needs an open transaction."));
    mAhead.clear();
    if (settlesFirst(this, sql.toUtf8())) settleUnsettled(*this, sql.toUtf8());
    stopIfStoredUntold(*this, sql.toUtf8());
    observe(this, sql, values);
    noteStatement(this, mSessionInTransaction, sql.toUtf8());
    // The limit is set after the savepoint, so a statement that fails takes it back with itself.
    // Kept prepared: a locking read over a view costs more to plan than to run.
    return runUnderSavepoint(sql.toUtf8(), values, sql,
                             "SET LOCAL lock_timeout = '" + QByteArray::number(std::max(lockSeconds, 1)) + "s'",
                             usualLockWaitSetting(), true);
}

PgResult Connection::runUnderSavepoint(const QByteArray& text, const QVariantList& values, const QString& sql,
                                       const QByteArray& before, const QByteArray& after, bool keep) {
    // The savepoint, the statement (with what runs before and after it) and
    // the release travel in one round trip.
    PGconn* conn = liveHandle();
    // A kept statement is prepared in the same round trip the first time. A
    // prepared statement belongs to the session: rolling back to the
    // savepoint does not take it back.
    PgParams kept;
    encodePgParams(values, kept);
    QByteArray keptKey, keptName;
    bool prepares = false;
    if (keep) {
        keptKey = preparedKey(text, kept);
        if (const auto it = mPrepared.constFind(keptKey); it != mPrepared.constEnd()) {
            keptName = *it;
        } else if (mPrepared.size() < kMostPrepared) {
            keptName = preparedName(++mPreparedSerial);
            prepares = true;
        }
    }
    const auto sendStatement = [&] {
        if (keptName.isEmpty()) return sendEncoded(conn, text, kept);
        if (prepares && !PQsendPrepare(conn, keptName.constData(), text.constData(), static_cast<int>(kept.types.size()),
                                       kept.types.data()))
            return false;
        return PQsendQueryPrepared(conn, keptName.constData(), static_cast<int>(kept.encoded.size()), kept.data.data(),
                                   kept.lengths.data(), kept.formats.data(), 0) != 0;
    };
    // A write outside a transaction begins its own here (in place of the
    // savepoint), so that it has an id; the caller commits it.
    ConnectionState& state = stateOf(this);
    const bool own = std::exchange(state.beginsOwn, false);
    noteWrittenTable(state, sql);
    const auto lost = [&] { transactionLost(conn); };
    const auto undo = [&] {
        if (own) {
            const PgResult r(awaited(this, conn, [conn] {
                return PQexecParams(conn, "ROLLBACK", 0, nullptr, nullptr, nullptr, nullptr, 0);
            }));
            if (sessionGone(conn, r.get())) lost();
            mSessionInTransaction = false;
            return;
        }
        // One statement at a time: the connection may be one that never runs several.
        for (const char* back : {"ROLLBACK TO SAVEPOINT tavrel_statement", "RELEASE SAVEPOINT tavrel_statement"}) {
            const PgResult r(awaited(this, conn, [conn, back] {
                return PQexecParams(conn, back, 0, nullptr, nullptr, nullptr, nullptr, 0);
            }));
            if (sessionGone(conn, r.get())) lost();
        }
    };
    const auto sendPlain = [&](const QByteArray& plain) {
        return plain.isEmpty() || PQsendQueryParams(conn, plain.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0);
    };
    const auto plainDone = [&](const QByteArray& plain) {
        if (plain.isEmpty()) return true;
        const PgResult r = pipelineResult(conn);
        return r && PQresultStatus(r.get()) == PGRES_COMMAND_OK;
    };
    PgResult statement;
    bool surroundDone = true;
    {
        AwaitedAnswer bound(this, conn);
        if (!PQenterPipelineMode(conn)) lost();
        // A pipeline left with results unread cannot be left: the session is
        // opened again before the next statement (the transaction is lost).
        const auto leave = qScopeGuard([&] {
            if (!PQexitPipelineMode(conn)) stateOf(this).sessionSpoilt = true;
        });
        // The transaction's id comes back with its first write that has one,
        // and with every write the write-ahead position the server has reached.
        const bool sent = sendPlain(own ? QByteArray("BEGIN") : QByteArray("SAVEPOINT tavrel_statement")) &&
                          sendPlain(before) && sendStatement() && sendPlain(after) &&
                          (own || sendPlain("RELEASE SAVEPOINT tavrel_statement")) &&
                          sendPlain(state.began.isEmpty() ? kCurrentXidSql : kCurrentXidLsnSql) &&
                          PQpipelineSync(conn);
        if (own) mSessionInTransaction = true;
        if (!sent) lost();
        // Each answer starts the wait for the next, as the server's limit does.
        const PgResult savepoint = pipelineResult(conn);
        bound.renew();
        surroundDone = plainDone(before);
        PgResult prepared;
        if (prepares) prepared = pipelineResult(conn);
        bound.renew();
        statement = pipelineResult(conn);
        bound.renew();
        if (prepares) {
            // A text the server cannot prepare fails there; the statement after it did not run.
            if (prepared && PQresultStatus(prepared.get()) == PGRES_COMMAND_OK) mPrepared.insert(keptKey, keptName);
            else if (prepared) statement = std::move(prepared);
        }
        surroundDone = plainDone(after) && surroundDone;
        if (!own) pipelineResult(conn);   // the release
        if (const PgResult xid = pipelineResult(conn);
            xid && PQresultStatus(xid.get()) == PGRES_TUPLES_OK && xid.rows() == 1) {
            if (!xid.isNull(0, 0)) state.xid = xid.text(0, 0);
            if (!xid.isNull(0, 1)) state.lsn = xid.text(0, 1);
            if (xid.columns() > 2 && !xid.isNull(0, 2)) state.began = xid.text(0, 2);
        }
        const PgResult sync(PQgetResult(conn));
        if (PQstatus(conn) == CONNECTION_BAD || !sync || PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC || !statement)
            lost();
    }
    if (sessionGone(conn, statement.get())) lost();
    const auto status = PQresultStatus(statement.get());
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY) {
        if (surroundDone) return statement;
        // The statement ran but its limit could not be set or taken back: none of it stays.
        undo();
        throw RuntimeError(dberr::CommandError, QStringLiteral("The lock wait limit could not be set for: ") + sql);
    }
    undo();
    // A table changed under a kept statement that returns rows (0A000): it is
    // prepared anew, and this statement runs again at once.
    if (!keptName.isEmpty() && !prepares &&
        QByteArray(PQresultErrorField(statement.get(), PG_DIAG_SQLSTATE)) == "0A000") {
        mPrepared.remove(keptKey);
        state.beginsOwn = own;
        return runUnderSavepoint(text, values, sql, before, after, keep);
    }
    raiseFromResult(statement.get(), sql);
}

PgResult Connection::execPrepared(const QString& sql, const QVariantList& values) {
    if (!mAhead.empty())
        if (std::optional<PgResult> answered = takeAnswered(sql, values)) return std::move(*answered);
    const QByteArray text = sql.toUtf8();
    // Only a single statement can be prepared; a semicolon may also lie in a literal, which exec runs as well.
    if (!isPlainRead(text) || text.contains(';')) return exec(sql, values);
    observe(this, sql, values);
    noteStatement(this, mSessionInTransaction, text);
    return runKept(text, sql, values);
}

PgResult Connection::execKept(const QString& sql, const QVariantList& values) {
    const QByteArray text = sql.toUtf8();
    if (text.contains(';') || isTransactionControl(text)) return exec(sql, values);
    if (isPlainRead(text)) return execPrepared(sql, values);
    // A write: what was read ahead may no longer hold.
    mAhead.clear();
    if (settlesFirst(this, text)) settleUnsettled(*this, text);
    stopIfStoredUntold(*this, text);
    if (inTransaction()) {
        observe(this, sql, values);
        noteStatement(this, mSessionInTransaction, text);
        return runUnderSavepoint(text, values, sql, {}, {}, true);
    }
    passCommitGate(this);
    observe(this, sql, values);
    return inOwnTransaction(*this, [&] { return runUnderSavepoint(text, values, sql, {}, {}, true); });
}

PgResult Connection::runKept(const QByteArray& text, const QString& sql, const QVariantList& values) {
    PGconn* conn = liveHandle();
    const bool wasInTransaction = insideTransaction(conn);
    PgParams p;
    encodePgParams(values, p);
    const QByteArray key = preparedKey(text, p);
    auto it = mPrepared.constFind(key);
    if (it == mPrepared.constEnd() && mPrepared.size() >= kMostPrepared) {
        if (wasInTransaction) return run(text, values);
        run("DEALLOCATE ALL", {});
        // The session may have been opened again under it.
        conn = handle();
        mPrepared.clear();
        it = mPrepared.constEnd();
    }

    PgResult result;
    bool executed = false;   // the statement itself went out, not only its preparation
    if (it == mPrepared.constEnd()) {
        const QByteArray name = preparedName(++mPreparedSerial);
        PgResult prepared(awaited(this, conn, [&] {
            return PQprepare(conn, name.constData(), text.constData(), static_cast<int>(p.types.size()), p.types.data());
        }));
        if (prepared && PQresultStatus(prepared.get()) == PGRES_COMMAND_OK) it = mPrepared.insert(key, name);
        else result = prepared;
    }
    if (it != mPrepared.constEnd()) {
        executed = true;
        result = PgResult(awaited(this, conn, [&] {
            return PQexecPrepared(conn, it->constData(), static_cast<int>(p.encoded.size()), p.data.data(),
                                  p.lengths.data(), p.formats.data(), 0);
        }));
    }
    if (sessionGone(conn, result.get())) {
        if (!wasInTransaction && executed && !mayRunAgain(text)) {
            stateOf(this).sessionSpoilt = true;
            raiseUnreachable(connectionReason(conn));
        }
        reopenAfterLoss(conn, wasInTransaction);
        return run(text, values, false);
    }
    mSessionInTransaction = insideTransaction(conn);
    if (!wasInTransaction && PQtransactionStatus(conn) != PQTRANS_IDLE) {
        // A transaction begun: its id is not known yet.
        ConnectionState& state = stateOf(this);
        ++state.transactions;
        state.xid.clear();
        state.written.clear();
        state.lsn.clear();
        state.began.clear();
    }
    const auto resultStatus = PQresultStatus(result.get());
    if (resultStatus != PGRES_COMMAND_OK && resultStatus != PGRES_TUPLES_OK && resultStatus != PGRES_EMPTY_QUERY) {
        // A table changed under a kept statement: it is prepared anew next
        // time, and outside a transaction this call runs again at once.
        if (it != mPrepared.constEnd()) {
            mPrepared.erase(it);
            if (!wasInTransaction && QByteArray(PQresultErrorField(result.get(), PG_DIAG_SQLSTATE)) == "0A000")
                return run(text, values, false);
        }
        raiseFromResult(result.get(), sql);
    }
    return result;
}

std::vector<PgResult> Connection::execPipelined(const std::vector<std::pair<QString, QVariantList>>& reads,
                                                std::exception_ptr* refused) {
    std::vector<PgResult> results;
    std::vector<QByteArray> texts;
    for (const auto& [sql, values] : reads) {
        QByteArray text = sql.toUtf8();
        // A batch lost on the way is left to the caller, who runs its reads
        // again: only reads that may run twice go in one.
        if (!isPlainRead(text) || text.contains(';') || !mayRunAgain(text)) break;
        texts.push_back(std::move(text));
    }
    if (texts.empty()) return results;
    for (size_t i = 0; i < texts.size(); ++i) observe(this, reads[i].first, reads[i].second);

    PGconn* conn = liveHandle();
    const auto status = PQtransactionStatus(conn);
    const bool inTransaction = status == PQTRANS_INTRANS || status == PQTRANS_INERROR;
    if (status == PQTRANS_INERROR) return results;
    const auto lost = [&] {
        // Outside a transaction nothing is lost: the caller's own reads open the session again.
        if (!inTransaction) return;
        transactionLost(conn);
    };

    struct Sent {
        PgParams params;
        QByteArray key, name;
        bool prepares = false;
    };
    std::vector<Sent> sent(texts.size());
    qsizetype newNames = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
        Sent& s = sent[i];
        encodePgParams(reads[i].second, s.params);
        s.key = preparedKey(texts[i], s.params);
        if (const auto it = mPrepared.constFind(s.key); it != mPrepared.constEnd()) {
            s.name = *it;
        } else if (mPrepared.size() + newNames < kMostPrepared) {
            // The same text twice in one batch is prepared once.
            for (size_t j = 0; j < i && s.name.isEmpty(); ++j)
                if (sent[j].prepares && sent[j].key == s.key) s.name = sent[j].name;
            if (s.name.isEmpty()) {
                s.name = preparedName(++mPreparedSerial);
                s.prepares = true;
                ++newNames;
            }
        }
    }

    size_t failed = texts.size();   // the first read that did not answer
    PgResult failedAnswer;
    bool broke = false;
    {
        AwaitedAnswer bound(this, conn);
        if (!PQenterPipelineMode(conn)) {
            lost();
            return results;
        }
        const auto leave = qScopeGuard([&] {
            if (!PQexitPipelineMode(conn)) stateOf(this).sessionSpoilt = true;
        });
        const auto plain = [&](const char* sql) {
            return PQsendQueryParams(conn, sql, 0, nullptr, nullptr, nullptr, nullptr, 0) != 0;
        };
        // A synchronisation point after each read: the server limits each
        // read on its own (it times a stretch up to the next one), and so
        // does the watch, renewed at each answer.
        bool ok = !inTransaction || plain("SAVEPOINT tavrel_batch");
        for (size_t i = 0; ok && i < texts.size(); ++i) {
            const Sent& s = sent[i];
            const PgParams& p = s.params;
            const int n = static_cast<int>(p.encoded.size());
            if (s.prepares) ok = PQsendPrepare(conn, s.name.constData(), texts[i].constData(), n, p.types.data()) != 0;
            if (ok && s.name.isEmpty())
                ok = PQsendQueryParams(conn, texts[i].constData(), n, p.types.data(), p.data.data(), p.lengths.data(),
                                       p.formats.data(), 0) != 0;
            else if (ok)
                ok = PQsendQueryPrepared(conn, s.name.constData(), n, p.data.data(), p.lengths.data(), p.formats.data(),
                                         0) != 0;
            ok = ok && PQpipelineSync(conn);
        }
        ok = ok && (!inTransaction || (plain("RELEASE SAVEPOINT tavrel_batch") && PQpipelineSync(conn)));
        const auto answered = [](const PgResult& r) {
            const auto st = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
            return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
        };
        const auto synced = [&] {
            const PgResult sync(PQgetResult(conn));
            return sync && PQresultStatus(sync.get()) == PGRES_PIPELINE_SYNC;
        };
        if (ok) {
            if (inTransaction) pipelineResult(conn);
            for (size_t i = 0; ok && i < texts.size(); ++i) {
                bound.renew();
                const PgResult preparing = sent[i].prepares ? pipelineResult(conn) : PgResult();
                const bool prepared = !sent[i].prepares || answered(preparing);
                PgResult r = pipelineResult(conn);
                const bool good = prepared && answered(r);
                // Refused in its preparing (a lock its table waited for), the read did not run.
                if (!prepared && preparing) r = preparing;
                if (failed == texts.size()) {
                    if (good) {
                        results.push_back(std::move(r));
                    } else {
                        failed = i;
                        failedAnswer = r;
                        // A kept statement whose table changed is prepared anew next time.
                        if (r && QByteArray(PQresultErrorField(r.get(), PG_DIAG_SQLSTATE)) == "0A000")
                            mPrepared.remove(sent[i].key);
                    }
                }
                ok = synced();
            }
            if (ok && inTransaction) {
                bound.renew();
                pipelineResult(conn);
                ok = synced();
            }
        }
        broke = !ok || PQstatus(conn) == CONNECTION_BAD;
    }
    if (broke) {
        lost();
        stateOf(this).sessionSpoilt = true;
        // Given up on by the watch: its reads are not asked again past their bound.
        if (stateOf(this).unansweredSeconds->load() > 0) raiseUnreachable(connectionReason(conn));
        return {};
    }
    if (failed < texts.size()) {
        results.resize(failed);
        if (inTransaction) {
            const PgResult back(awaited(this, conn, [conn] {
                return PQexec(conn, "ROLLBACK TO SAVEPOINT tavrel_batch; RELEASE SAVEPOINT tavrel_batch");
            }));
            if (sessionGone(conn, back.get())) lost();
        }
        // Stopped for its time, the read would wait as long again if sent again.
        if (refused && failedAnswer &&
            QByteArray(PQresultErrorField(failedAnswer.get(), PG_DIAG_SQLSTATE)) == "57014") {
            try {
                raiseFromResult(failedAnswer.get(), reads[failed].first);
            } catch (const RuntimeError&) {
                *refused = std::current_exception();
            }
        }
        // Statements prepared in a batch that failed are not counted on.
        return results;
    }
    for (const Sent& s : sent)
        if (s.prepares) mPrepared.insert(s.key, s.name);
    if (!inTransaction && PQtransactionStatus(conn) != PQTRANS_IDLE) ++stateOf(this).transactions;
    return results;
}

long Connection::Execute(const QString& sql, const QVariantList& values) {
    return exec(sql, values).affectedRows();
}

void Connection::BeginTrans() {
    mAhead.clear();
    if (inTransaction())
        throw RuntimeError(dberr::TransactionActive, QStringLiteral("Only one transaction can be active on this session."),
                           QStringLiteral("Connection"));
    mParticipants.clear();
    mSavepointDepth = 0;
    mCommitUnknown = false;
    // Counted over every connection, so no two transactions share a number.
    static std::atomic<std::uint64_t> serials{0};
    mTransactionSerial = ++serials;
    ConnectionState& state = stateOf(this);
    state.transactionWrites = false;
    state.xid.clear();
    state.written.clear();
    state.lsn.clear();
    state.began.clear();
    run("BEGIN", {});
}

void Connection::CommitTrans() {
    mAhead.clear();
    if (!inTransaction())
        throw RuntimeError(dberr::NoTransaction, QStringLiteral("No transaction is active."), QStringLiteral("Connection"));
    // Work that must end first ends it here, with the transaction still open
    // for its guard to roll back.
    passCommitGate(this);
    // The server answers COMMIT of a transaction that a failed statement spoilt
    // by rolling it back without an error; the caller must hear of it.
    if (!mTransactionLost && !broken() && PQtransactionStatus(handle()) == PQTRANS_INERROR) {
        run("ROLLBACK", {});
        transactionUndone(false);
        throw RuntimeError(dberr::CommandError,
                           QStringLiteral("The transaction was rolled back: a statement in it failed."),
                           QStringLiteral("Connection"), QStringLiteral("25P02"));
    }
    // A session seen lost before the COMMIT goes out took the transaction
    // with it: that outcome is known.
    liveHandle();
    // The transaction's id, to ask after a COMMIT whose answer is lost (most
    // often read back with its first write); a transaction that wrote nothing
    // has none and needs no asking.
    ConnectionState& state = stateOf(this);
    QString xid = state.xid;
    if (xid.isEmpty() && state.transactionWrites) {
        const PgResult current = run(kCurrentXidSql, {});
        xid = current.text(0, 0);
        if (!current.isNull(0, 1)) state.lsn = current.text(0, 1);
        if (!current.isNull(0, 2)) state.began = current.text(0, 2);
    }
    const QString server = state.identity;
    const QString started = state.started;
    const QString pid = state.backendPid;
    const QString sessionBegan = state.backendBegan;
    // The save's moment on the server's clock, as the marks' age is kept; a
    // workstation's clock days ahead would take a month-old save for a new one.
    bool serverMoment = false;
    const qint64 began = state.began.toLongLong(&serverMoment);
    const QDateTime saved =
        serverMoment ? QDateTime::fromMSecsSinceEpoch(began, QTimeZone::utc()) : QDateTime();
    // The save's own mark rides with the COMMIT (in its round trip where the
    // session runs several statements at once). A transaction the server gave
    // no id wrote nothing: it has nothing to store, and no mark.
    QString mark;
    QByteArray markSql;
    if (state.transactionWrites && !xid.isEmpty()) {
        if (state.marksSeenAt != schemaUpgradeCount() && !mParams.catalogueOnly) {
            state.marksKept = run(QByteArray("select ") + kMarksKeptSql, {}).value(0, 0).toBool();
            state.marksSeenAt = schemaUpgradeCount();
        }
        if (state.marksKept) {
            mark = QUuid::createUuid().toString(QUuid::WithoutBraces);
            // Now and then a session lets old marks go, none another is holding.
            if (state.marksWritten++ % 50 == 0)
                markSql = "with gone as (delete from dbo.SaveMarks where MarkID in (select MarkID from dbo.SaveMarks "
                          "where Written < pg_catalog.now() - interval '30 days' order by Written limit 500 "
                          "for update skip locked)) ";
            markSql += "insert into dbo.SaveMarks (MarkID) values ('" + mark.toLatin1() + "')";
        }
    }
    const QStringList written = state.written;
    try {
        if (markSql.isEmpty()) {
            run("COMMIT", {});
        } else if (sendsSingleStatements(this)) {
            run(markSql, {});
            run("COMMIT", {});
        } else {
            run(markSql + "; COMMIT", {});
        }
    } catch (const RuntimeError& e) {
        if (e.number() != dberr::ConnectionFailed) {
            // Refused at the commit (a deferred check, say): the server undid it all.
            if (!inTransaction()) transactionUndone(false);
            throw;
        }
        // The answer was lost with the session, which took the transaction
        // with it unless the COMMIT ran. The server is asked on a new session
        // whether it did; meanwhile the transaction counts as ended.
        const QString reason = mLostReason;
        mTransactionLost = false;
        mSessionInTransaction = false;
        mLostReason.clear();
        auto lost = std::make_shared<LostCommit>();
        lost->xid = xid;
        lost->server = server;
        lost->lsn = state.lsn;
        lost->started = started;
        lost->mark = mark;
        lost->written = written;
        lost->saved = saved;
        lost->pid = pid;
        lost->sessionBegan = sessionBegan;
        state.lastLost = lost;
        bool asked = false;
        if (xid.isEmpty() && mark.isEmpty()) {
            // Nothing written: the COMMIT had nothing to store.
            lost->outcome = LostCommit::Outcome::Stored;
        } else {
            // Within what is left of the COMMIT's bound, its reconnect included.
            state.withinLastAsked = true;
            const auto ownBound = qScopeGuard([&state] { state.withinLastAsked = false; });
            std::optional<std::chrono::steady_clock::time_point> within;
            if (state.askedAt && mCommandTimeout > 0) within = *state.askedAt + longestWait(state, mCommandTimeout);
            try {
                askOutcome(*this, *lost, within);
                asked = true;
            } catch (const RuntimeError&) {
                // Not to be asked now (out of reach again): asked before the next write.
            }
        }
        if (lost->outcome == LostCommit::Outcome::Stored) {
            transactionKept();
            return;
        }
        // Not stored, or not known: nothing runs until the caller rolls back.
        mTransactionLost = true;
        mLostReason = reason;
        switch (lost->outcome) {
        case LostCommit::Outcome::Undone: throw commitUndoneError(*lost);
        case LostCommit::Outcome::Unlearnable: throw outcomeUnlearnedError(*this);
        default: break;
        }
        // The rows written count as of unknown outcome until the server is
        // asked, before the next write on the connection.
        mCommitUnknown = true;
        state.unsettled = std::move(lost);
        // The server there still stores it: told so, not that it cannot be reached.
        if (asked) throw outcomeNotYetKnownError();
        throw;
    }
    transactionKept();
}

void Connection::joinTransaction(const std::weak_ptr<TransactionParticipant>& participant) {
    const auto joined = participant.lock();
    if (!joined) return;
    for (const auto& p : mParticipants)
        if (p.lock() == joined) return;
    mParticipants.push_back(participant);
}

void Connection::savepointEntered() { ++mSavepointDepth; }

void Connection::savepointReleased() {
    for (const auto& p : mParticipants)
        if (const auto joined = p.lock()) joined->transactionKept(mSavepointDepth);
    mSavepointDepth = std::max(0, mSavepointDepth - 1);
}

void Connection::savepointRolledBack() {
    const auto participants = mParticipants;
    for (auto it = participants.rbegin(); it != participants.rend(); ++it)
        if (const auto joined = it->lock()) joined->transactionUndone(std::max(1, mSavepointDepth), false);
}

void Connection::transactionUndone(bool outcomeUnknown) {
    stateOf(this).storedUntold.reset();
    const auto participants = std::exchange(mParticipants, {});
    mSavepointDepth = 0;
    mCommitUnknown = false;
    for (auto it = participants.rbegin(); it != participants.rend(); ++it)
        if (const auto joined = it->lock()) joined->transactionUndone(0, outcomeUnknown);
}

void Connection::transactionKept() {
    stateOf(this).storedUntold.reset();
    const auto participants = std::exchange(mParticipants, {});
    mSavepointDepth = 0;
    mCommitUnknown = false;
    for (const auto& p : participants)
        if (const auto joined = p.lock()) joined->transactionKept(0);
}

void Connection::RollbackTrans() {
    mAhead.clear();
    if (!inTransaction())
        throw RuntimeError(dberr::NoTransaction, QStringLiteral("No transaction is active."), QStringLiteral("Connection"));
    // A transaction lost with the connection is already undone by the server.
    if (!mTransactionLost) {
        try {
            run("ROLLBACK", {});
        } catch (const RuntimeError& e) {
            if (e.number() != dberr::ConnectionFailed) throw;
        }
    }
    mTransactionLost = false;
    mSessionInTransaction = false;
    mLostReason.clear();
    transactionUndone(mCommitUnknown);
}

unsigned Connection::citextOid() {
    if (!mCitextKnown) {
        PgResult r = exec(QStringLiteral("select coalesce(to_regtype('citext')::oid, 0)"));
        mCitextOid = r.rows() ? std::strtoul(PQgetvalue(r.get(), 0, 0), nullptr, 10) : 0;
        mCitextKnown = true;
    }
    return mCitextOid;
}

const TableInfo& Connection::tableInfo(unsigned oid) {
    // An upgrade may have changed a table's columns or key.
    if (mUpgradesSeen != schemaUpgradeCount()) {
        mTables.clear();
        mUpgradesSeen = schemaUpgradeCount();
    }
    auto it = mTables.find(oid);
    if (it != mTables.end()) return *it;
    TableInfo info;
    info.oid = oid;
    PgResult rel = exec(QStringLiteral("select n.nspname, c.relname from pg_class c join pg_namespace n on n.oid = c.relnamespace "
                                       "where c.oid = $1"),
                        {QVariant(oid)});
    if (rel.rows() == 1) {
        info.schema = QString::fromUtf8(PQgetvalue(rel.get(), 0, 0));
        info.name = QString::fromUtf8(PQgetvalue(rel.get(), 0, 1));
        PgResult cols = exec(QStringLiteral("select attnum, attname, attgenerated <> '' from pg_attribute "
                                            "where attrelid = $1 and attnum > 0 and not attisdropped"),
                             {QVariant(oid)});
        for (int i = 0; i < cols.rows(); ++i) {
            const int number = std::atoi(PQgetvalue(cols.get(), i, 0));
            info.columnsByNumber.insert(number, QString::fromUtf8(PQgetvalue(cols.get(), i, 1)));
            if (PQgetvalue(cols.get(), i, 2)[0] == 't') info.generated.insert(number);
        }
        PgResult pk = exec(QStringLiteral("select unnest(indkey) from pg_index where indrelid = $1 and indisprimary"),
                           {QVariant(oid)});
        for (int i = 0; i < pk.rows(); ++i) info.primaryKey.push_back(std::atoi(PQgetvalue(pk.get(), i, 0)));
    }
    return *mTables.insert(oid, info);
}

} // namespace tavrel
