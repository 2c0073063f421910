#pragma once
#include <cstdint>
#include <exception>
#include <QHash>
#include <QSet>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "data/AdoEnums.h"

struct pg_conn;
struct pg_result;

namespace tavrel {

struct ConnectionParams {
    QString host;             // host name, or a folder holding the server's socket
    int port = 5432;
    QString database;
    QString user;
    QString password;
    QString applicationName = QStringLiteral("Tavrel");
    // A session of a login above the program's (a superuser's): the server
    // searches pg_catalog alone from the session's start, and the session
    // reads nothing of the program's (no keys, no settings, no save marks).
    bool catalogueOnly = false;
};

// Connection values from a configured server line: "host", "host:port",
// "[v6-address]:port", or a socket folder (a host beginning with '/').
ConnectionParams ServerLineParams(const QString& server, const QString& database, const QString& user,
                                  const QString& password);

// A finished statement's result; frees itself.
class PgResult {
public:
    PgResult() = default;
    explicit PgResult(pg_result* r) : mResult(r, &release) {}
    pg_result* get() const { return mResult.get(); }
    explicit operator bool() const { return mResult != nullptr; }
    int rows() const;
    int columns() const;
    long affectedRows() const;
    bool isNull(int row, int column) const;
    // The value decoded by its column type; Null is an invalid QVariant.
    QVariant value(int row, int column) const;
    // The value's text as the server sent it; empty for Null.
    QString text(int row, int column) const;

private:
    static void release(pg_result* r);
    std::shared_ptr<pg_result> mResult;
};

// What the catalogue says of one table: its name, columns and primary key.
struct TableInfo {
    unsigned oid = 0;
    QString schema;
    QString name;
    QHash<int, QString> columnsByNumber;   // attnum -> column name
    std::vector<int> primaryKey;           // attnums
    QSet<int> generated;                   // attnums the server computes: never written
    QString qualifiedName() const;         // quoted, safe to splice
};

// Work done in a transaction that the program must undo on its side when the
// server undoes it: a record set's rows written in it become pending again.
class TransactionParticipant {
public:
    virtual ~TransactionParticipant() = default;
    // What was done at savepoint depth `depth` or deeper is undone; with
    // `outcomeUnknown` the COMMIT went out and its answer was lost, so the
    // server may have stored it after all.
    virtual void transactionUndone(int depth, bool outcomeUnknown) = 0;
    // What was done at depth `depth` now belongs to the depth around it
    // (a savepoint released); at depth 0 it is committed.
    virtual void transactionKept(int depth) = 0;
};

// One database connection. Statements run inside an open transaction are
// wrapped in a savepoint, so a failed statement rolls back only itself.
// A connection the server dropped is opened again once, transparently, when
// no transaction was open and the statement cannot have run twice (it was
// not yet sent, or it is a plain read or session set-up); otherwise error
// 3709 names the server and the statement's outcome is unknown.
class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens the connection; raises the login or connection error on failure.
    void Open(const ConnectionParams& params);
    void Close();
    // Open from Open until Close, also while the server cannot be reached:
    // the next statement connects again.
    ObjectStateEnum State() const;
    // Seconds a statement may run before the server stops it (0: no limit;
    // then only a lost peer ends the wait, never its length).
    static constexpr int kDefaultCommandTimeout = 30;
    int CommandTimeout() const { return mCommandTimeout; }
    void setCommandTimeout(int seconds);
    bool isOpen() const { return State() == adStateOpen; }
    // "host:port" (or the socket folder and port) of the server, for messages.
    QString serverName() const;
    // Raises error 3709 naming the server as out of reach, with the server's
    // own words when `reason` holds a refusal of the server's.
    [[noreturn]] void raiseUnreachable(const QString& reason = {}) const;
    const ConnectionParams& params() const { return mParams; }
    // The connection library's handle of the current session (null while none
    // is open), for a caller that waits for its answers itself.
    pg_conn* nativeHandle() const { return mConn; }

    // Runs one statement with bound values and returns its result; raises the
    // mapped database error on failure.
    PgResult exec(const QString& sql, const QVariantList& values = {});
    // Runs a read the caller repeats with other values: the server parses and
    // plans its text once for the session and keeps it (up to 400 texts).
    // Anything but a plain read runs as exec runs it. A kept `select *` whose
    // table gained columns meanwhile is prepared anew; inside a transaction
    // that one call fails first, as a failed read does.
    PgResult execPrepared(const QString& sql, const QVariantList& values = {});
    // Runs an insert, update or delete the caller repeats with other values (a
    // record set's writes): kept as execPrepared keeps a read, and inside a
    // transaction under a savepoint of its own, still one round trip. Several
    // statements in one text, transaction control and reads run as exec and
    // execPrepared run them.
    PgResult execKept(const QString& sql, const QVariantList& values = {});
    // Runs plain reads in one round trip, kept as execPrepared keeps them, and
    // answers their results in order up to the first that fails or is no plain
    // read; the caller runs that one and the rest on their own. A failure
    // inside a transaction takes back only the batch. A read the server
    // stopped for its time (57014) is not for sending again: given `refused`,
    // its error is put there for the caller to raise where it runs that read.
    // A batch the watch gave up on is told as its statement's would be.
    std::vector<PgResult> execPipelined(const std::vector<std::pair<QString, QVariantList>>& reads,
                                        std::exception_ptr* refused = nullptr);
    // Keeps the answers of reads sent ahead while it lives.
    class ReadsAhead {
    public:
        ReadsAhead(Connection* cn, int batch) : mCn(cn), mBatch(batch) {}
        ReadsAhead(ReadsAhead&& other) noexcept : mCn(std::exchange(other.mCn, nullptr)), mBatch(other.mBatch) {}
        ReadsAhead(const ReadsAhead&) = delete;
        ReadsAhead& operator=(const ReadsAhead&) = delete;
        ReadsAhead& operator=(ReadsAhead&&) = delete;
        ~ReadsAhead() {
            if (mCn) mCn->forgetAhead(mBatch);
        }

    private:
        Connection* mCn;
        int mBatch;
    };
    // Sends reads the caller is about to run in one round trip (execPipelined).
    // While the returned guard lives, the first exec or execPrepared of each
    // same text and values takes its answer instead of asking the server (or
    // the error of a read the server stopped for its time, never sent again).
    // Any other statement and the start or end of a transaction forget them.
    // Guards may nest: each keeps the answers of its own reads.
    [[nodiscard]] ReadsAhead readAhead(const std::vector<std::pair<QString, QVariantList>>& reads);
    // Runs one statement of the open transaction waiting at most `lockSeconds`
    // for a row lock (55P03 when the wait is cut short); the limit ends with
    // the statement. One round trip, as exec's; the statement is kept
    // prepared for the session, as execKept keeps it.
    PgResult execWaitingAtMost(const QString& sql, const QVariantList& values, int lockSeconds);
    // Runs a statement and returns the rows it affected.
    long Execute(const QString& sql, const QVariantList& values = {});

    void BeginTrans();
    void CommitTrans();
    void RollbackTrans();
    bool inTransaction() const;
    // The number BeginTrans gave the open transaction: no other transaction of
    // any connection of the program has it.
    std::uint64_t transactionSerial() const { return mTransactionSerial; }
    // The last COMMIT went out and its answer was lost: the server may have
    // stored the transaction. Holds until the caller rolls back.
    bool commitOutcomeUnknown() const { return mCommitUnknown; }

    // Record sets (and the like) that wrote in the open transaction: told when
    // it, or the savepoint they wrote under, is undone or kept. Held weakly,
    // so a participant may go away first.
    void joinTransaction(const std::weak_ptr<TransactionParticipant>& participant);
    // Savepoints the program opened by name (TransactionScope): how deep the
    // current work stands, and its start, release and rollback.
    int savepointDepth() const { return mSavepointDepth; }
    void savepointEntered();
    void savepointReleased();
    void savepointRolledBack();

    // Runs on a session opened again in place of a lost one (never on Open's
    // first), given the lost session's process id and start (the epoch as
    // text, empty where it could not be read): what belongs to the session
    // is carried over to the new one. A failure of it is not the statement's.
    using SessionRenewed = std::function<void(Connection&, const QString& lostPid, const QString& lostBegan)>;
    void setSessionRenewed(SessionRenewed hook) { mSessionRenewed = std::move(hook); }

    // Catalogue facts of a table by its object id; cached for the connection.
    const TableInfo& tableInfo(unsigned oid);
    // Oid of the citext type in this database, or 0.
    unsigned citextOid();

private:
    pg_conn* handle() const;
    // The handle to run a statement on, connecting again when it was lost.
    pg_conn* liveHandle();
    bool broken() const;
    void reconnect();
    // Connects and sets the session up, the whole opening within the connect
    // limit; raises the login or connection error, leaving no session.
    void openSession(bool reconnecting);
    // The connection broke under a statement: inside a transaction its work
    // is gone and the caller hears so; outside one the session opens again
    // (once: a loss while it opens again is reported).
    void reopenAfterLoss(pg_conn* conn, bool wasInTransaction);
    // The session that held the open transaction is gone: so is its work, and
    // nothing runs until the caller rolls back.
    [[noreturn]] void transactionLost(pg_conn* conn);
    void setUpSession();
    // With `mayReopen`, a connection found lost is opened again once and the
    // statement sent again, as reopenAfterLoss allows.
    PgResult run(const QByteArray& sql, const QVariantList& values, bool mayReopen = true);
    // Runs a statement of the open transaction under a savepoint of its own,
    // with the plain statements `before` and `after` (if any) around it; with
    // `keep` the statement is kept prepared for the session.
    PgResult runUnderSavepoint(const QByteArray& text, const QVariantList& values, const QString& sql,
                               const QByteArray& before, const QByteArray& after, bool keep = false);
    // Runs a single statement kept prepared for the session (outside the
    // savepoint path).
    PgResult runKept(const QByteArray& text, const QString& sql, const QVariantList& values);
    [[noreturn]] void raiseFromResult(pg_result* r, const QString& sql);

    pg_conn* mConn = nullptr;
    ConnectionParams mParams;
    QHash<unsigned, TableInfo> mTables;
    int mUpgradesSeen = 0;
    unsigned mCitextOid = 0;
    bool mCitextKnown = false;
    // The statements this session has prepared, by their text and value types.
    QHash<QByteArray, QByteArray> mPrepared;
    int mPreparedSerial = 0;
    int mCommandTimeout = kDefaultCommandTimeout;
    bool mWanted = false;            // between Open and Close
    bool mReconnecting = false;
    SessionRenewed mSessionRenewed;
    // The server dropped the connection inside a transaction: its work is gone,
    // and nothing runs until the caller rolls back.
    bool mTransactionLost = false;
    bool mCommitUnknown = false;
    int mSavepointDepth = 0;
    std::uint64_t mTransactionSerial = 0;
    std::vector<std::weak_ptr<TransactionParticipant>> mParticipants;
    // Tells the participants that the transaction is over, undone or kept.
    void transactionUndone(bool outcomeUnknown);
    void transactionKept();
    QString mLostReason;
    // The session was inside a transaction after its last statement: what a
    // connection the library already marks bad was doing when it broke.
    bool mSessionInTransaction = false;
    // Answers of reads sent ahead, each taken once.
    struct AnsweredRead {
        int batch;
        QString sql;
        QVariantList values;
        PgResult result;
        std::exception_ptr refused;
    };
    std::vector<AnsweredRead> mAhead;
    int mAheadBatches = 0;
    void forgetAhead(int batch);
    // The answer read ahead for the text and values, if any; a statement that
    // is no plain read forgets them all.
    std::optional<PgResult> takeAnswered(const QString& sql, const QVariantList& values);
};

// True when the two lists bind the same values the same way: equal, of one
// type each and, for a moment, with one offset from UTC.
bool sameBoundValues(const QVariantList& a, const QVariantList& b);

// The application name of the program's own connections: "Tavrel" and the
// workstation's name, so the server can tell its sessions and where they come from.
QString ProgramApplicationName();

// Quotes an identifier for splicing into SQL.
QString quoteIdentifier(const QString& name);

} // namespace tavrel
