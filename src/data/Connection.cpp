#include "data/Connection.h"
#include "data/ReferenceWords.h"
#include "data/ConnectionWatch.h"
#include "data/DbErrorNumbers.h"
#include "data/LostCommit.h"
#include "data/PgValues.h"
#include "data/RuntimeError.h"
#include "data/SchemaUpgrade.h"
#include "data/SqlLexer.h"
#include "data/UnitClock.h"

#include <QAtomicInt>
#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <QMutex>
#include <map>
#include <cctype>
#include <cstring>
#include <QScopeGuard>
#include <QSet>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUuid>
#include <cerrno>
#include <QSysInfo>
#include <libpq-fe.h>
#include <poll.h>
#include <sys/socket.h>

namespace tavrel {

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

QString quoteIdentifier(const QString& name) {
    QString q = name;
    q.replace(u'"', QLatin1String("\"\""));
    return u'"' + q + u'"';
}

QString TableInfo::qualifiedName() const { return quoteIdentifier(schema) + u'.' + quoteIdentifier(name); }

namespace {
// How long a COMMIT whose answer was lost may be found still committing
// before its outcome counts as unknown.
constexpr qint64 kLostCommitWaitMs = 5000;

// Cancel requests sent by the watch that have not come back yet: while one
// may still reach the server, the session runs nothing else.
struct CancelsUnderWay {
    std::mutex mutex;
    std::condition_variable done;
    std::atomic<int> sent{0};
    void begin() { ++sent; }
    void end() {
        std::lock_guard lock(mutex);
        --sent;
        done.notify_all();
    }
    // Whether every one has come back within `wait`.
    bool settled(std::chrono::milliseconds wait) {
        if (sent.load() == 0) return true;
        std::unique_lock lock(mutex);
        return done.wait_for(lock, wait, [this] { return sent == 0; });
    }
};

// Per connection: its statement observer, its transaction count, and whether
// a pipeline left its session unusable. A connection is used on one thread;
// the map is shared, and its entries stay where they are while others come and go.
struct ConnectionState {
    StatementObserver observer;
    NoticeObserver noticeObserver;
    // The session's foreign keys, "child constraint" -> parent table, as the
    // catalogue names them; and how many holding roads are under way.
    QHash<QString, QString> referenceParents;
    int holdingRoads = 0;
    CommitGate commitGate;
    std::uint64_t transactions = 0;
    std::uint64_t session = 0;   // unique among every connection's sessions
    bool sessionSpoilt = false;
    bool singleStatements = false;
    int connectTimeout = 15;   // seconds
    // How long an answer is waited for past the statement limit, and again after its cancel.
    int answerGraceMs = 5000;
    // The cancel request of the session `cancelSession`, and the cancels the
    // watch sent on it that may not have landed yet.
    std::shared_ptr<pg_cancel> cancel;
    std::shared_ptr<CancelsUnderWay> cancelsUnderWay;
    std::uint64_t cancelSession = 0;
    // While the session opens: when the opening gives up.
    std::optional<std::chrono::steady_clock::time_point> openingDeadline;
    // When the statement under way was asked for, reconnect included: the
    // longest wait for the server counts from there.
    std::optional<std::chrono::steady_clock::time_point> askedAt;
    // The watch cancelled the last wait: a cancelled statement is not the user's.
    bool watchCancelled = false;
    // Seconds an answer was waited for before the connection was dropped under
    // the wait (0: it was not); set by the watching thread, told until the
    // connection is opened again.
    std::shared_ptr<std::atomic<int>> unansweredSeconds = std::make_shared<std::atomic<int>>(0);
    // A statement of the open transaction may have written: its COMMIT is
    // worth asking after when its answer is lost.
    bool transactionWrites = false;
    // The open transaction's id, read back with its first write that has one,
    // and the write-ahead position its last write was seen at.
    QString xid;
    QString lsn;
    // The transaction's start on the server's clock (ms since the epoch, UTC):
    // the moment of its save, whatever the workstation's clock says.
    QString began;
    // The session's server: its system identifier and timeline (empty when
    // the server does not say). A transaction id means nothing elsewhere.
    QString identity;
    // When the session's server last started (empty when it does not say).
    QString started;
    // The session's process at the server and when it began (epoch seconds):
    // a lost save's session is ended by them.
    QString backendPid;
    QString backendBegan;
    // Names of the functions the server may let write (volatile), as of which
    // session and upgrade: a plain read calling none of them changes nothing.
    QSet<QString> volatileCalls;
    std::uint64_t volatileSession = 0;
    int volatileSeenAt = -1;
    // The next write outside a transaction begins its own, in its round trip.
    bool beginsOwn = false;
    // A lost COMMIT not yet asked after, and whether it is being asked.
    std::shared_ptr<LostCommit> unsettled;
    bool settling = false;
    // The last COMMIT whose answer was lost, whatever its outcome.
    std::shared_ptr<LostCommit> lastLost;
    // The server's last words: it ended the session left idle inside its transaction.
    bool endedForIdling = false;
    // Whether the session may write a save's own mark (the schema step that
    // keeps them is there, with the right to write them), as of which upgrade,
    // and how many it wrote (every so often old ones are let go).
    bool marksKept = false;
    int marksSeenAt = -1;
    unsigned marksWritten = 0;
    // The tables the open transaction wrote.
    QStringList written;
    // A save found stored, that nothing holds, by a locking read: the
    // transaction's next write that adds rows is stopped (until it ends or
    // changes rows instead).
    std::shared_ptr<LostCommit> storedUntold;
};
std::atomic<std::uint64_t> gSessionsOpened{0};
QMutex gStatesLock;
std::map<const Connection*, ConnectionState> gStates;

ConnectionState& stateOf(const Connection* cn) {
    QMutexLocker lock(&gStatesLock);
    return gStates[cn];
}
ConnectionState* findState(const Connection* cn) {
    QMutexLocker lock(&gStatesLock);
    const auto it = gStates.find(cn);
    return it == gStates.end() ? nullptr : &it->second;
}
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

// The statement with leading blanks, comments and parentheses left out, in lower case.
QByteArray statementHead(const QByteArray& sql) {
    qsizetype i = 0;
    for (;;) {
        while (i < sql.size() && (std::isspace(static_cast<unsigned char>(sql[i])) || sql[i] == '(')) ++i;
        if (sql.mid(i, 2) == "--") {
            // The server ends such a comment at CR as at LF.
            qsizetype end = i + 2;
            while (end < sql.size() && sql[end] != '\n' && sql[end] != '\r') ++end;
            if (end >= sql.size()) return {};
            i = end + 1;
        } else if (sql.mid(i, 2) == "/*") {
            const qsizetype end = sql.indexOf("*/", i + 2);
            if (end < 0) return {};
            i = end + 2;
        } else {
            break;
        }
    }
    // Long enough for the longest head a rule looks for ("set constraints"),
    // its words one blank apart however they were written.
    return sql.mid(i, 40).simplified().toLower();
}

bool startsWithWord(const QByteArray& head, const char* word) {
    const qsizetype n = qsizetype(std::strlen(word));
    return head.startsWith(word) && (head.size() == n || !std::isalnum(static_cast<unsigned char>(head[n])));
}

// A blank as QByteArray::simplified() takes it.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The next run of non-blanks from `at` on (empty at the end); `at` moves past it.
QByteArrayView nextWord(QByteArrayView text, qsizetype& at) {
    while (at < text.size() && isBlank(text[at])) ++at;
    const qsizetype start = at;
    while (at < text.size() && !isBlank(text[at])) ++at;
    return text.sliced(start, at - start);
}

// Whether `text` begins with `word` (lower case), ASCII letters in any case.
bool beginsWithWord(QByteArrayView text, const char* word) {
    const qsizetype n = qsizetype(std::strlen(word));
    if (text.size() < n) return false;
    for (qsizetype i = 0; i < n; ++i) {
        const char c = text[i];
        if ((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != word[i]) return false;
    }
    return true;
}
bool isWord(QByteArrayView text, const char* word) {
    return text.size() == qsizetype(std::strlen(word)) && beginsWithWord(text, word);
}

// A read changes nothing, so nothing is undone when it fails: it runs without
// a savepoint. Reads that lock rows may fail on a lock a routine waits out
// and retries, so they keep theirs. Asked of every statement sent, so the
// text is read in place, a word (a run between blanks) at a time.
bool isPlainRead(const QByteArray& sql) {
    const QByteArray head = statementHead(sql);
    if (startsWithWord(head, "show") || startsWithWord(head, "values")) return true;
    if (!startsWithWord(head, "select")) return false;
    // Not a read that locks ("for update", "for share", "for no key ...",
    // "for key share") or one that stores its rows ("into").
    qsizetype at = 0;
    QByteArrayView word = nextWord(sql, at), second = nextWord(sql, at), third = nextWord(sql, at);
    while (!word.isEmpty()) {
        if (isWord(word, "into")) return false;
        if (isWord(word, "for") &&
            (beginsWithWord(second, "update") || beginsWithWord(second, "share") ||
             (isWord(second, "no") && beginsWithWord(third, "key")) ||
             (isWord(second, "key") && beginsWithWord(third, "share"))))
            return false;
        word = second;
        second = third;
        third = nextWord(sql, at);
    }
    return true;
}

// A query of common table expressions that only read (a list's read kept
// apart from its joins): no word of it inserts, updates, deletes, merges or
// locks. A word that only looks so (a column named "delete") counts as a write.
bool isReadingWith(const QByteArray& sql) {
    if (!startsWithWord(statementHead(sql), "with")) return false;
    static const QRegularExpression writes(
        QStringLiteral("\\b(insert|update|delete|merge|into|for\\s+(update|share|no\\s+key|key\\s+share))\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return !writes.match(QString::fromUtf8(sql)).hasMatch();
}

bool isTransactionControl(const QByteArray& sql) {
    qsizetype at = 0;
    while (at < sql.size() && isBlank(sql[at])) ++at;
    const QByteArrayView head = QByteArrayView(sql).sliced(at);
    for (const char* word : {"begin", "commit", "rollback", "savepoint", "release", "start", "end"})
        if (beginsWithWord(head, word)) return true;
    return false;
}

// A statement that changes stored data: outside a transaction it is stored as
// it runs. Reads, transaction control and session settings are not.
bool storesAsItRuns(const QByteArray& sql) {
    if (isPlainRead(sql) || isTransactionControl(sql)) return false;
    const QByteArray head = statementHead(sql);
    for (const char* word : {"set", "reset", "show", "deallocate", "discard"})
        if (startsWithWord(head, word)) return false;
    return true;
}

// Functions a plain read may call and still change nothing that outlives its
// session, and words that stand before a parenthesis without being a call.
// Any other call (the program's own functions above all, some of which
// write) makes the read one that is not sent twice.
const QSet<QString>& harmlessCalls() {
    static const QSet<QString> names = [] {
        QSet<QString> n;
        for (const char* name :
             {"count", "max", "min", "sum", "avg", "coalesce", "nullif", "greatest", "least", "string_agg", "array_agg",
              "bool_and", "bool_or", "every", "concat", "concat_ws", "upper", "lower", "trim", "btrim", "ltrim", "rtrim",
              "length", "char_length", "substring", "substr", "replace", "position", "strpos", "split_part", "left",
              "right", "lpad", "rpad", "format", "quote_ident", "quote_literal", "quote_nullable", "to_regclass",
              "to_regtype", "to_regprocedure", "to_regproc", "to_regnamespace", "current_setting", "current_database",
              "current_schema", "current_user", "session_user", "version", "unnest", "generate_series", "array_length",
              "array_position", "cardinality", "string_to_array", "array_to_string", "to_char", "to_date",
              "to_timestamp", "to_number", "date_trunc", "date_part", "extract", "now", "clock_timestamp",
              "statement_timestamp", "transaction_timestamp", "timezone", "age", "make_date", "make_time",
              "make_timestamp", "make_interval", "abs", "round", "floor", "ceil", "ceiling", "trunc", "mod", "power",
              "sqrt", "row_number", "rank", "dense_rank", "lag", "lead", "first_value", "last_value", "cast",
              "exists", "in", "any", "all", "some", "as", "from", "join", "on", "where", "and", "or", "not", "select",
              "over", "filter", "within", "case", "when", "then", "else", "values", "row", "array", "using", "by",
              "having", "union", "except", "intersect", "is", "like", "ilike", "similar", "between", "distinct",
              "lateral", "with", "partition", "order", "group", "limit", "offset", "into", "set", "regexp_replace",
              "regexp_match", "regexp_matches", "md5", "encode", "decode", "convert_from", "convert_to",
              "octet_length", "bit_length", "translate", "initcap", "reverse", "repeat", "chr", "ascii",
              "pg_typeof", "format_type", "has_table_privilege", "has_schema_privilege", "has_function_privilege",
              "has_column_privilege", "pg_has_role", "obj_description", "col_description", "pg_get_expr",
              "pg_get_indexdef", "pg_get_constraintdef", "pg_get_viewdef", "pg_get_functiondef",
              "pg_table_is_visible", "pg_backend_pid", "pg_postmaster_start_time", "inet_server_addr",
              "inet_server_port", "pg_is_in_recovery", "txid_current_if_assigned", "pg_current_xact_id_if_assigned",
              "pg_xact_status", "pg_control_system", "pg_control_checkpoint", "pg_current_wal_insert_lsn", "jsonb_build_object",
              "json_build_object", "jsonb_agg", "json_agg", "row_to_json", "to_json", "to_jsonb", "numeric", "int",
              "integer", "bigint", "smallint", "text", "varchar", "char", "character", "timestamp", "timestamptz",
              "date", "time", "interval", "boolean", "float", "double", "real", "decimal", "overlay", "overlaps",
              "isfinite", "justify_days", "justify_hours", "sign", "div", "log", "ln", "exp", "random",
              "set_config", "savemarkstored", "array_remove", "array_append", "array_cat", "array_agg", "bit_and", "bit_or",
              "percentile_cont", "percentile_disc", "mode", "ntile", "cume_dist", "percent_rank", "nth_value",
              "generate_subscripts", "regexp_split_to_table", "regexp_split_to_array", "starts_with",
              "pg_size_pretty", "pg_relation_size", "pg_total_relation_size", "pg_get_userbyid", "pg_encoding_to_char",
              "pg_client_encoding", "to_hex", "width_bucket", "range", "tstzrange", "daterange", "lower_inc",
              "upper_inc", "isempty", "pg_catalog"})
            n.insert(QString::fromLatin1(name));
        return n;
    }();
    return names;
}

// Whether a statement whose answer was lost may be sent again on a new
// session: only when running it twice changes nothing a second session or a
// later moment can see. A plain read that calls only harmless functions
// (none of the program's own: dbo.NextKey, say, draws keys, others write)
// and session set-up qualify; a write, a text of several statements and
// transaction control never do.
bool mayRunAgain(const QByteArray& sql) {
    const QByteArray head = statementHead(sql);
    if (startsWithWord(head, "set") && !head.startsWith("set transaction") && !head.startsWith("set constraints"))
        return sqlStatementCount(QString::fromUtf8(sql)) == 1;
    if (startsWithWord(head, "deallocate") || startsWithWord(head, "begin")) return sqlStatementCount(QString::fromUtf8(sql)) == 1;
    if (!isPlainRead(sql)) return false;
    const QString text = QString::fromUtf8(sql);
    const SqlReading reading = readSql(text);
    if (!reading.unclosed.isEmpty() || reading.statements() != 1) return false;
    const auto& tokens = reading.tokens;
    const auto nextSolid = [&](size_t i) {
        for (++i; i < tokens.size(); ++i)
            if (tokens[i].kind != SqlToken::Kind::Blank && tokens[i].kind != SqlToken::Kind::Comment) return i;
        return tokens.size();
    };
    for (size_t i = 0; i < tokens.size(); ++i) {
        const SqlToken& t = tokens[i];
        if (t.kind != SqlToken::Kind::Word && t.kind != SqlToken::Kind::QuotedName) continue;
        const size_t next = nextSolid(i);
        if (next >= tokens.size() || tokens[next].kind != SqlToken::Kind::Symbol) continue;
        const QChar after = text.at(tokens[next].start);
        const QString name = sqlTokenName(text, reading, i);
        if (after == u'.') {
            // A qualified call counts by its schema: only the catalogue's own are harmless.
            if (name != QLatin1String("pg_catalog") && name != QLatin1String("information_schema")) {
                const size_t member = nextSolid(next);
                const size_t paren = nextSolid(member);
                if (paren < tokens.size() && tokens[paren].kind == SqlToken::Kind::Symbol &&
                    text.at(tokens[paren].start) == u'(')
                    return false;
            }
            continue;
        }
        if (after != u'(') continue;
        // The name of a call qualified by pg_catalog was seen with its schema above.
        if (!harmlessCalls().contains(name)) return false;
    }
    return true;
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

namespace {
// The server's own words in a connection failure ("FATAL:  database "x" does
// not exist"), without the connection library's lines around them; empty
// when the server never answered.
QString serverRefusal(const QString& failure) {
    const QLatin1String fatal("FATAL:");
    const qsizetype at = failure.lastIndexOf(fatal);
    if (at < 0) return {};
    QString words = failure.mid(at + fatal.size());
    // The library adds its hint lines after a tab.
    const qsizetype hint = words.indexOf(QLatin1String("\n\t"));
    if (hint >= 0) words.truncate(hint);
    return words.simplified();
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
void setAnswerGrace(Connection& cn, int milliseconds) { stateOf(&cn).answerGraceMs = std::max(1, milliseconds); }

namespace {
std::chrono::milliseconds longestWait(const ConnectionState& state, int commandTimeout);
}

int longestServerWait(const Connection& cn) {
    if (cn.CommandTimeout() <= 0) return 0;
    return int(std::chrono::round<std::chrono::seconds>(longestWait(stateOf(&cn), cn.CommandTimeout())).count());
}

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

// ---- How long a session of a workstation may hold or wait for another's rows.
// A lock wait gives up after a few seconds (55P03, told as "in use at another
// workstation"); a session left idle inside a transaction is ended by the
// server; keep-alives on both ends find a workstation or server that vanished
// without a word, so a lost workstation holds no infant for long. A report
// session lifts the first two for its run (DeadlineSession).
namespace {
constexpr int kLockWaitSeconds = 5;
constexpr int kIdleInTransactionSeconds = 90;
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

// An answer that never comes on a live socket (a server that keeps the
// connection but does not answer: a COMMIT waiting for a standby that is gone,
// a way back that lost its packets) is not waited for past the statement
// limit the connection sets (CommandTimeout), after which the server itself
// stops a statement and says so, and a grace for that answer to arrive. Then
// the statement is cancelled; the connection is dropped under the wait once
// the longest wait (the reconnect's limit, the statement limit and the grace
// twice) has passed since the statement was asked for, which ends it as a
// lost connection's (a COMMIT's outcome is learned by the lost-save road).
// A session without a statement limit is cancelled for nothing: a lost peer
// ends its waits (unacknowledged data, keep-alives).
using Clock = std::chrono::steady_clock;

std::chrono::milliseconds longestWait(const ConnectionState& state, int commandTimeout) {
    return std::chrono::seconds(state.connectTimeout + commandTimeout) + 2 * std::chrono::milliseconds(state.answerGraceMs);
}

// Watches the waits for answers from a thread of its own: a cancel is sent,
// then the socket is shut, where a wait overruns its time. The main thread
// waits in the connection library as ever; the shut socket wakes it.
class AnswerWatch {
public:
    static AnswerWatch& instance() {
        static auto* watch = new AnswerWatch;   // lives to the process's end, as its thread does
        return *watch;
    }
    struct Plan {
        int fd = -1;
        std::shared_ptr<pg_cancel> cancel;               // none: never cancelled, only dropped
        std::shared_ptr<CancelsUnderWay> cancels;
        std::shared_ptr<std::atomic<int>> givenUp;       // told the seconds, when dropped
        int toldSeconds = 0;
        // From the statement's sending (or its last answer); the drop comes
        // at the longest wait since it was asked for, if sooner.
        Clock::duration untilCancel{}, untilDrop{};
        Clock::duration longest = Clock::duration::max();
    };
    std::uint64_t arm(Plan plan, Clock::time_point since) {
        const Clock::time_point now = Clock::now();
        std::lock_guard lock(mMutex);
        if (!mThread) mThread = std::make_unique<std::thread>([this] { run(); });
        const std::uint64_t id = ++mArmed;
        Wait& wait = mWaits[id];
        wait.plan = std::move(plan);
        schedule(wait, now, since);
        if (!mPlanned || wait.dueNext() < *mPlanned) mChanged.notify_one();
        return id;
    }
    // An answer came: the next one's wait starts now. (Times only grow, so the
    // thread need not be woken.)
    void renew(std::uint64_t id) {
        const Clock::time_point now = Clock::now();
        std::lock_guard lock(mMutex);
        if (const auto it = mWaits.find(id); it != mWaits.end() && !it->second.dropped) schedule(it->second, now, now);
    }
    // Once this returns the watch no longer touches the wait's socket; true
    // when it cancelled the wait.
    bool disarm(std::uint64_t id) {
        std::lock_guard lock(mMutex);
        const auto it = mWaits.find(id);
        if (it == mWaits.end()) return false;
        const bool cancelled = it->second.cancelled;
        mWaits.erase(it);
        return cancelled;
    }

private:
    struct Wait {
        Plan plan;
        Clock::time_point cancelAt, dropAt;
        bool cancelled = false;
        bool dropped = false;
        Clock::time_point dueNext() const { return cancelled || !plan.cancel ? dropAt : std::min(cancelAt, dropAt); }
    };
    static void schedule(Wait& wait, Clock::time_point now, Clock::time_point since) {
        wait.cancelAt = now + wait.plan.untilCancel;
        wait.dropAt = now + wait.plan.untilDrop;
        if (wait.plan.longest != Clock::duration::max()) wait.dropAt = std::min(wait.dropAt, since + wait.plan.longest);
    }
    void run() {
        std::unique_lock lock(mMutex);
        for (;;) {
            const Clock::time_point now = Clock::now();
            std::optional<Clock::time_point> next;
            for (auto& [id, wait] : mWaits) {
                if (wait.dropped) continue;
                if (!wait.cancelled && wait.plan.cancel && now >= wait.cancelAt && now < wait.dropAt) {
                    wait.cancelled = true;
                    // The cancel connects to the server and waits for it with no
                    // limit of its own: it goes from a thread of its own, and
                    // the session sends nothing more until it came back.
                    std::shared_ptr<pg_cancel> cancel = wait.plan.cancel;
                    std::shared_ptr<CancelsUnderWay> cancels = wait.plan.cancels;
                    cancels->begin();
                    std::thread([cancel, cancels] {
                        char why[256];
                        PQcancel(cancel.get(), why, int(sizeof why));
                        cancels->end();
                    }).detach();
                }
                if (now >= wait.dropAt) {
                    wait.dropped = true;
                    if (wait.plan.givenUp) wait.plan.givenUp->store(wait.plan.toldSeconds);
                    ::shutdown(wait.plan.fd, SHUT_RDWR);
                    continue;
                }
                const Clock::time_point due = wait.dueNext();
                if (!next || due < *next) next = due;
            }
            mPlanned = next;
            if (next) mChanged.wait_until(lock, *next);
            else mChanged.wait(lock);
        }
    }
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::map<std::uint64_t, Wait> mWaits;
    std::optional<Clock::time_point> mPlanned;
    std::uint64_t mArmed = 0;
    std::unique_ptr<std::thread> mThread;
};

// Bounds the wait for the answers to what the connection sends while it lives.
class AwaitedAnswer {
public:
    AwaitedAnswer(const Connection* cn, PGconn* conn) : mState(stateOf(cn)) {
        const int fd = PQsocket(conn);
        if (fd < 0) return;
        ConnectionState& state = mState;
        if (!state.cancel || state.cancelSession != state.session) {
            state.cancel = std::shared_ptr<pg_cancel>(PQgetCancel(conn), [](pg_cancel* c) {
                if (c) PQfreeCancel(c);
            });
            state.cancelsUnderWay = std::make_shared<CancelsUnderWay>();
            state.cancelSession = state.session;
        }
        const std::chrono::milliseconds grace(state.answerGraceMs);
        // A cancel sent for an earlier wait could still stop this statement:
        // it goes once the cancel came back, or on a session of its own.
        if (!state.cancelsUnderWay->settled(grace)) ::shutdown(fd, SHUT_RDWR);
        AnswerWatch::Plan plan;
        plan.fd = fd;
        const Clock::time_point now = Clock::now();
        if (state.openingDeadline) {
            // A session still opening has nothing to cancel: it is dropped.
            plan.untilDrop = std::max<Clock::duration>(Clock::duration::zero(), *state.openingDeadline - now);
            mId = AnswerWatch::instance().arm(std::move(plan), now);
            return;
        }
        if (cn->CommandTimeout() <= 0) return;
        const std::chrono::milliseconds longest = longestWait(state, cn->CommandTimeout());
        plan.cancel = state.cancel;
        plan.cancels = state.cancelsUnderWay;
        plan.givenUp = state.unansweredSeconds;
        plan.toldSeconds = int(std::chrono::round<std::chrono::seconds>(longest).count());
        plan.untilCancel = std::chrono::seconds(cn->CommandTimeout()) + grace;
        plan.untilDrop = plan.untilCancel + grace;
        plan.longest = longest;
        mId = AnswerWatch::instance().arm(std::move(plan), state.askedAt.value_or(now));
    }
    ~AwaitedAnswer() {
        if (mId && AnswerWatch::instance().disarm(mId)) mState.watchCancelled = true;
    }
    void renew() {
        if (mId) AnswerWatch::instance().renew(mId);
    }
    AwaitedAnswer(const AwaitedAnswer&) = delete;
    AwaitedAnswer& operator=(const AwaitedAnswer&) = delete;

private:
    ConnectionState& mState;
    std::uint64_t mId = 0;
};

// One call of the connection library that waits for the server, its wait bounded.
template <typename Call>
PGresult* awaited(const Connection* cn, PGconn* conn, Call call) {
    const AwaitedAnswer bound(cn, conn);
    return call();
}

const QByteArray& usualLockWaitSetting() {
    static const QByteArray setting = "SET LOCAL lock_timeout = '" + QByteArray::number(kLockWaitSeconds) + "s'";
    return setting;
}
} // namespace
// ---- end of the waiting limits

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
    // Set before the session's first statement: nothing the program's login
    // can create in its schemas is found by name.
    static const QByteArray catalogueOnly("-c search_path=pg_catalog,pg_temp");
    if (mParams.catalogueOnly) add("options", catalogueOnly);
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
// Whether the session may write saves' marks: the table is there, and the
// session's login may write it (a report reader may not, and writes nothing).
constexpr const char* kMarksKeptSql =
    "coalesce(pg_catalog.has_table_privilege(pg_catalog.to_regclass('dbo.savemarks'), 'insert'), false)";
} // namespace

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

QString referenceParent(const Connection& cn, const QString& childTable, const QString& constraint) {
    const ConnectionState* state = findState(&cn);
    return state ? state->referenceParents.value(childTable + u' ' + constraint) : QString();
}

bool inHoldingRoad(const Connection& cn) {
    const ConnectionState* state = findState(&cn);
    return state && state->holdingRoads > 0;
}

} // namespace

void ReadReferenceKeys(Connection& cn) {
    keepReferenceKeys(cn, cn.exec(QStringLiteral("select ") + kReferenceKeysRead).text(0, 0));
}

HoldingRoad::HoldingRoad(Connection& cn) : mCn(cn) { ++stateOf(&mCn).holdingRoads; }
HoldingRoad::~HoldingRoad() { --stateOf(&mCn).holdingRoads; }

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

pg_conn* Connection::liveHandle() {
    if (!mWanted) raiseError(err::ObjectClosed, QStringLiteral("Connection"));
    if (mTransactionLost) raiseUnreachable(mLostReason);
    ConnectionState* state = &stateOf(this);
    if (!mReconnecting) {
        state->askedAt = std::chrono::steady_clock::now();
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
    const std::vector<PgResult> results = execPipelined(reads);
    for (size_t i = 0; i < results.size(); ++i) mAhead.push_back({batch, reads[i].first, reads[i].second, results[i]});
    return ReadsAhead(this, batch);
}

void Connection::forgetAhead(int batch) {
    std::erase_if(mAhead, [batch](const AnsweredRead& a) { return a.batch == batch; });
}

std::optional<PgResult> Connection::takeAnswered(const QString& sql, const QVariantList& values) {
    for (auto it = mAhead.begin(); it != mAhead.end(); ++it) {
        if (it->sql == sql && sameBoundValues(it->values, values)) {
            PgResult r = std::move(it->result);
            mAhead.erase(it);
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
void settleUnsettled(Connection& cn, const QByteArray& write = {});
void stopIfStoredUntold(Connection& cn, const QByteArray& text);

// Statements the server runs only outside a transaction block.
bool runsOnlyAlone(const QByteArray& sql) {
    const QByteArray head = statementHead(sql);
    for (const char* words : {"vacuum", "alter system", "create database", "drop database", "create tablespace",
                              "drop tablespace", "reindex system", "reindex database"})
        if (head.startsWith(words)) return true;
    return head.contains("concurrently");
}

// The names a statement calls (lower case, without their schema).
QSet<QString> calledNames(const QByteArray& sql) {
    const QString text = QString::fromUtf8(sql);
    const SqlReading reading = readSql(text);
    const auto& tokens = reading.tokens;
    QSet<QString> names;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const SqlToken& t = tokens[i];
        if (t.kind != SqlToken::Kind::Word && t.kind != SqlToken::Kind::QuotedName) continue;
        size_t next = i + 1;
        while (next < tokens.size() &&
               (tokens[next].kind == SqlToken::Kind::Blank || tokens[next].kind == SqlToken::Kind::Comment))
            ++next;
        if (next < tokens.size() && tokens[next].kind == SqlToken::Kind::Symbol && text.at(tokens[next].start) == u'(')
            names.insert(sqlTokenName(text, reading, i).toLower());
    }
    return names;
}

// Whether a statement is a read that changes nothing, whatever it calls: a
// plain read of one statement none of whose calls the server lets write.
// Such a read need not wait for a lost save's outcome.
bool readChangesNothing(Connection& cn, const QByteArray& text) {
    if (!isPlainRead(text) && !isReadingWith(text)) return false;
    const SqlReading reading = readSql(QString::fromUtf8(text));
    if (!reading.unclosed.isEmpty() || reading.statements() != 1) return false;
    ConnectionState& state = stateOf(&cn);
    if (state.volatileSession != state.session || state.volatileSeenAt != schemaUpgradeCount()) {
        // Taken as read before the catalogue is asked, which is itself such a read.
        state.volatileCalls.clear();
        state.volatileSession = state.session;
        state.volatileSeenAt = schemaUpgradeCount();
        try {
            const PgResult names = cn.exec(QStringLiteral(
                "select distinct lower(p.proname) from pg_catalog.pg_proc p where p.provolatile = 'v'"));
            for (int row = 0; row < names.rows(); ++row) state.volatileCalls.insert(names.text(row, 0));
        } catch (const RuntimeError&) {
            state.volatileSession = 0;
            throw;
        }
    }
    const QSet<QString> calls = calledNames(text);
    for (const QString& name : calls)
        if (state.volatileCalls.contains(name)) return false;
    return true;
}

// Whether a statement about to run may write: an earlier save's lost COMMIT
// is settled first. A read that changes nothing does not wait for one the
// server was found still storing.
bool settlesFirst(Connection* cn, const QByteArray& text) {
    const ConnectionState* state = findState(cn);
    return state && state->unsettled && !state->settling && !isTransactionControl(text) && !mayRunAgain(text) &&
           !(state->unsettled->markHeld && readChangesNothing(*cn, text));
}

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

std::vector<PgResult> Connection::execPipelined(const std::vector<std::pair<QString, QVariantList>>& reads) {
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
                const bool prepared = !sent[i].prepares || answered(pipelineResult(conn));
                PgResult r = pipelineResult(conn);
                const bool good = prepared && answered(r);
                if (failed == texts.size()) {
                    if (good) {
                        results.push_back(std::move(r));
                    } else {
                        failed = i;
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

namespace {
// With the status, whether the server has gone back in time since the COMMIT
// was sent: its write-ahead position behind the one the session last saw, or,
// started again since, its last checkpoint behind it (a copy taken earlier).
const QString kAskOutcomeSql = QStringLiteral(
    "select pg_catalog.pg_xact_status(($1)::text::xid8)::text, pg_catalog.pg_current_wal_insert_lsn() >= ($2)::text::pg_lsn, "
    "(select checkpoint_lsn from pg_catalog.pg_control_checkpoint()) >= ($2)::text::pg_lsn, "
    "pg_catalog.pg_postmaster_start_time()::text");

// A lost save's session found open that could not be ended keeps what it
// held until the server ends it: the user is told why a save may wait.
QString sessionLeftOpenText(const LostCommit& commit) {
    if (!commit.sessionLeftOpen) return {};
    return QStringLiteral("  Its session at the server could not be ended (this login may not end it): what it "
                          "held stays held until the server ends that session, within %1 seconds.")
        .arg(kIdleInTransactionSeconds);
}

RuntimeError commitUndoneError(const LostCommit& commit) {
    return RuntimeError(dberr::ConnectionFailed,
                        QStringLiteral("The change was not stored: the connection to the database server broke while it "
                                       "was being saved, and the server undid it.  It can be saved again.") +
                            sessionLeftOpenText(commit),
                        QStringLiteral("Connection"), kCommitUndoneState);
}

RuntimeError outcomeUnlearnedError(const Connection& cn) {
    return RuntimeError(dberr::ConnectionFailed,
                        QStringLiteral("The outcome of the last save could not be learned: the connection to the database "
                                       "server broke while it was being stored, and the server %1 can no longer tell "
                                       "whether it was.  Check whether your last change is stored (open the record "
                                       "again) before you save it again.")
                            .arg(cn.serverName()),
                        QStringLiteral("Connection"), kCommitOutcomeUnlearnedState);
}

RuntimeError outcomeNotYetKnownError() {
    return RuntimeError(dberr::ConnectionFailed,
                        QStringLiteral("The outcome of the last save cannot be learned yet: the connection to the "
                                       "database server broke while it was being stored, and the server is still "
                                       "storing it.  Wait a moment, then open the record again to see whether it is "
                                       "stored.  Meanwhile records and lists can be opened and read; nothing is "
                                       "saved until the outcome is learned."),
                        QStringLiteral("Connection"), kCommitOutcomeNotYetKnownState);
}

RuntimeError lastSaveStoredError(const LostCommit& commit) {
    const QString what = commit.written.isEmpty() ? QString()
                                                  : QStringLiteral(" (%1)").arg(commit.written.join(QStringLiteral(", ")));
    return RuntimeError(dberr::ConnectionFailed,
                        QStringLiteral("The last save was stored%1: the connection to the database server broke while "
                                       "it was being saved, and the server stored it.  It was not saved again; open "
                                       "the record again to see what is stored.")
                            .arg(what),
                        QStringLiteral("Connection"), kLastSaveStoredState);
}

// Asks after a save's mark. The answer "not stored" takes the mark for good,
// so it must be committed before it is told: outside a transaction the ask
// commits as it runs (and, sent again, finds its own refusal); inside one it
// runs on a session of its own, never undone with the caller's work.
PgResult askMark(Connection& cn, const LostCommit& commit) {
    const QString sql = QStringLiteral("select savemarkstored(($1)::text::uuid, ($2)::text::timestamptz)");
    const QVariantList values{commit.mark, commit.saved.isValid()
                                               ? QVariant(commit.saved.toUTC().toString(Qt::ISODateWithMs))
                                               : QVariant()};
    if (!cn.inTransaction()) return cn.exec(sql, values);
    Connection asker;
    asker.Open(cn.params());
    return asker.exec(sql, values);
}

// Ends the session of a save found not stored, if it is still open (a relay
// or a pooler may keep it, in its transaction): its holds go at once, and the
// next press does not wait on them. The session is known by its process id
// and the moment it began, on the server that gave them. A session the login
// may not end is noted, to be told.
void endLostSession(Connection& cn, LostCommit& commit) {
    const ConnectionState& state = stateOf(&cn);
    if (commit.pid.isEmpty() || commit.sessionBegan.isEmpty()) return;
    if (!commit.server.isEmpty() && !state.identity.isEmpty() && commit.server != state.identity) return;
    // Ended only while it still holds the lost transaction, checked in the
    // statement that ends it: behind a pooler the same session may serve
    // another workstation by now. A session found in any other state is
    // left, and told as one the login may not end.
    const QString sql = QStringLiteral(
        "select case when a.state = 'idle in transaction' and a.backend_xid::text = "
        "(($3)::text::numeric % 4294967296)::text then pg_catalog.pg_terminate_backend(a.pid, 5000) else false end "
        "from pg_catalog.pg_stat_activity a "
        "where a.pid = ($1)::text::int and extract(epoch from a.backend_start)::text = $2 "
        "and a.pid <> pg_catalog.pg_backend_pid()");
    const QVariantList values{commit.pid, commit.sessionBegan, commit.xid.isEmpty() ? QVariant() : QVariant(commit.xid)};
    try {
        PgResult ended;
        if (cn.inTransaction()) {
            // A refusal must not spoil the caller's transaction.
            Connection other;
            other.Open(cn.params());
            ended = other.exec(sql, values);
        } else {
            ended = cn.exec(sql, values);
        }
        if (ended.rows() > 0 && !ended.value(0, 0).toBool()) commit.sessionLeftOpen = true;
    } catch (const RuntimeError& e) {
        // Out of reach now: the server ends the session with its client.
        if (e.number() != dberr::ConnectionFailed) commit.sessionLeftOpen = true;
    }
}

// Asks the server whether the lost COMMIT's transaction is stored. A save
// that wrote its own mark is told by the mark alone: found, stored; absent,
// not stored (a server started again after a crash, or put back from an
// older copy, whatever its transaction ids say); one still committing is
// waited for by the server. Without a mark the transaction's id is asked,
// waiting a while for one still committing (then the outcome stays Unknown):
// only the server that gave the id can tell; elsewhere, or once the server
// has forgotten the id, the outcome cannot be learned.
void askOutcome(Connection& cn, LostCommit& commit) {
    ConnectionState& state = stateOf(&cn);
    state.settling = true;
    const auto done = qScopeGuard([&state] { state.settling = false; });
    if (!commit.mark.isEmpty()) {
        try {
            const PgResult found = askMark(cn, commit);
            if (found.rows() == 1) {
                // Null: the save still holds its mark (its COMMIT on its way), not known yet.
                if (found.isNull(0, 0)) {
                    commit.markHeld = true;
                    return;
                }
                const QString answer = found.text(0, 0);
                if (answer == QLatin1String("stored")) {
                    commit.outcome = LostCommit::Outcome::Stored;
                } else if (answer == QLatin1String("not stored")) {
                    commit.outcome = LostCommit::Outcome::Undone;
                    endLostSession(cn, commit);
                } else {
                    // Older than the marks are kept: its mark may have gone with the old ones.
                    commit.outcome = LostCommit::Outcome::Unlearnable;
                }
                return;
            }
        } catch (const RuntimeError& e) {
            // A server without the marks' function (or the right to call it) is asked by the id.
            if (e.number() != dberr::CommandError) throw;
        }
    }
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        PgResult answer;
        try {
            answer = cn.exec(kAskOutcomeSql, {commit.xid, commit.lsn.isEmpty() ? QVariant() : QVariant(commit.lsn)});
        } catch (const RuntimeError& e) {
            // An id this server never gave ("in the future").
            if (e.number() == dberr::CommandError && e.sqlState() == QLatin1String("22023")) {
                commit.outcome = LostCommit::Outcome::Unlearnable;
                return;
            }
            throw;
        }
        if (!commit.server.isEmpty() && !state.identity.isEmpty() && commit.server != state.identity) {
            commit.outcome = LostCommit::Outcome::Unlearnable;
            return;
        }
        // An older copy of the server is another server: its transaction ids
        // name other work.
        if (!commit.lsn.isEmpty()) {
            const bool behindNow = !answer.isNull(0, 1) && !answer.value(0, 1).toBool();
            const bool startedAgain = !commit.started.isEmpty() && answer.text(0, 3) != commit.started;
            const bool checkpointBehind = !answer.isNull(0, 2) && !answer.value(0, 2).toBool();
            if (behindNow || (startedAgain && checkpointBehind)) {
                commit.outcome = LostCommit::Outcome::Unlearnable;
                return;
            }
        }
        const QString status = answer.text(0, 0);
        if (answer.isNull(0, 0)) commit.outcome = LostCommit::Outcome::Unlearnable;
        else if (status == QLatin1String("committed")) commit.outcome = LostCommit::Outcome::Stored;
        else if (status == QLatin1String("aborted")) commit.outcome = LostCommit::Outcome::Undone;
        // Still committing (a deferred trigger, say): it ends soon, or the
        // server ends it once it finds its client gone.
        if (commit.outcome != LostCommit::Outcome::Unknown || waited.elapsed() > kLostCommitWaitMs) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Whether a write adds rows (or draws a key for one): sent again by the same
// press, it would store them twice.
bool addsRows(const QByteArray& sql) {
    const QByteArray head = statementHead(sql);
    const QByteArray text = sql.toLower();
    return startsWithWord(head, "insert") || startsWithWord(head, "copy") || text.contains("nextkey(") ||
           (startsWithWord(head, "with") && text.contains("insert into"));
}

// Whether a read locks the rows it reads (the lock a press takes before it writes).
bool locksRows(const QByteArray& sql) {
    if (!startsWithWord(statementHead(sql), "select") || isPlainRead(sql)) return false;
    const QByteArray words = ' ' + sql.simplified().toLower() + ' ';
    return words.contains(" for update") || words.contains(" for no key update") || words.contains(" for share") ||
           words.contains(" for key share");
}

// Settles the connection's lost COMMIT, if any, before a write: a write is
// never sent while an earlier save's outcome is unknown. Found stored by a
// `write` that adds rows while no screen holds the save to settle it, the
// write is stopped once: it may be the same press again. (A write that
// changes rows finds them as the save left them.)
void settleUnsettled(Connection& cn, const QByteArray& write) {
    ConnectionState& state = stateOf(&cn);
    if (!state.unsettled || state.settling) return;
    const std::shared_ptr<LostCommit> commit = state.unsettled;
    askOutcome(cn, *commit);
    if (commit->outcome == LostCommit::Outcome::Unknown) throw outcomeNotYetKnownError();
    state.unsettled.reset();
    if (commit->outcome == LostCommit::Outcome::Unlearnable) throw outcomeUnlearnedError(cn);
    // Not stored, but its session could not be ended: the press would wait on what it holds.
    if (commit->outcome == LostCommit::Outcome::Undone && commit->sessionLeftOpen) throw commitUndoneError(*commit);
    if (commit->outcome == LostCommit::Outcome::Stored && commit->holder.expired()) {
        if (addsRows(write)) throw lastSaveStoredError(*commit);
        // A press that locks first: its write that follows is the one told.
        if (locksRows(write)) state.storedUntold = commit;
    }
}

void stopIfStoredUntold(Connection& cn, const QByteArray& text) {
    ConnectionState& state = stateOf(&cn);
    if (!state.storedUntold || isPlainRead(text) || isTransactionControl(text) || locksRows(text)) return;
    const std::shared_ptr<LostCommit> commit = std::exchange(state.storedUntold, nullptr);
    if (addsRows(text)) throw lastSaveStoredError(*commit);
}
} // namespace

std::shared_ptr<void> holdLostCommit(const std::shared_ptr<LostCommit>& commit) {
    if (!commit) return nullptr;
    std::shared_ptr<void> held = commit->holder.lock();
    if (!held) {
        held = std::make_shared<int>(0);
        commit->holder = held;
    }
    return held;
}

void stopIfLastSaveStored(Connection& cn) {
    ConnectionState& state = stateOf(&cn);
    if (const std::shared_ptr<LostCommit> commit = std::exchange(state.storedUntold, nullptr))
        throw lastSaveStoredError(*commit);
}

void settleLastSaveFoundDone(Connection& cn) {
    ConnectionState& state = stateOf(&cn);
    state.storedUntold.reset();
    if (!state.unsettled) return;
    // Held while it is asked after: the press found it done and said so.
    const std::shared_ptr<void> held = holdLostCommit(state.unsettled);
    settleUnsettled(cn, QByteArray());
}

std::shared_ptr<LostCommit> unsettledCommit(const Connection& cn) {
    const ConnectionState* state = findState(&cn);
    return state ? state->unsettled : nullptr;
}

std::shared_ptr<LostCommit> lastLostCommit(const Connection& cn) {
    const ConnectionState* state = findState(&cn);
    return state ? state->lastLost : nullptr;
}

LostCommit::Outcome learnOutcome(Connection& cn, const std::shared_ptr<LostCommit>& commit) {
    if (!commit) return LostCommit::Outcome::Undone;
    if (commit->outcome != LostCommit::Outcome::Unknown) return commit->outcome;
    if (unsettledCommit(cn) == commit) {
        settleUnsettled(cn);
        return commit->outcome;
    }
    askOutcome(cn, *commit);
    if (commit->outcome == LostCommit::Outcome::Unlearnable) throw outcomeUnlearnedError(cn);
    if (commit->outcome == LostCommit::Outcome::Unknown) throw outcomeNotYetKnownError();
    return commit->outcome;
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
            try {
                askOutcome(*this, *lost);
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
