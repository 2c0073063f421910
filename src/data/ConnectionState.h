#pragma once
// Inside the data layer only: what the connection keeps of each session
// beyond its members, shared by the rooms that make it up (Connection.cpp
// the session and its statements, ConnectionOpening.cpp the opening,
// AnswerWatch.cpp the watch over every wait, StatementKind.cpp the reading
// of a statement's kind, LostCommit.cpp the learning of a lost save's outcome).
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "data/Connection.h"
#include "data/ConnectionWatch.h"
#include "data/LostCommit.h"
#include "data/RuntimeError.h"

struct pg_cancel;

namespace tavrel::conn {

struct CancelsUnderWay;

// How long a session of a workstation may wait for another's rows (a lock
// wait gives up after a few seconds: 55P03, told as "in use at another
// workstation") and stay idle inside a transaction before the server ends it.
inline constexpr int kLockWaitSeconds = 5;
inline constexpr int kIdleInTransactionSeconds = 90;

// Whether the session may write saves' marks: the table is there, and the
// session's login may write it (a report reader may not, and writes nothing).
constexpr const char* kMarksKeptSql =
    "coalesce(pg_catalog.has_table_privilege(pg_catalog.to_regclass('dbo.savemarks'), 'insert'), false)";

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
    AddressLookup addressLookup;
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
    // Statements that count from the last one's asking: what a lost COMMIT's
    // question waits counts in the COMMIT's bound.
    bool withinLastAsked = false;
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

ConnectionState& stateOf(const Connection* cn);
ConnectionState* findState(const Connection* cn);

// ---- The opening (ConnectionOpening.cpp)
// The server's own words in a connection failure ("FATAL:  database "x" does
// not exist"), without the connection library's lines around them; empty
// when the server never answered.
QString serverRefusal(const QString& failure);
// The SQLSTATE of that refusal, when the library gave it (empty otherwise).
QString refusalCode(const QString& failure);

// ---- The lost save (LostCommit.cpp)
// Whether a statement about to run may write: an earlier save's lost COMMIT
// is settled first. A read that changes nothing does not wait for one the
// server was found still storing.
bool settlesFirst(Connection* cn, const QByteArray& text);
// Settles the connection's lost COMMIT, if any, before a write (see LostCommit.cpp).
void settleUnsettled(Connection& cn, const QByteArray& write = {});
// A save found stored by a locking read stops the transaction's next write that adds rows.
void stopIfStoredUntold(Connection& cn, const QByteArray& text);
// Asks the server whether the lost COMMIT's transaction is stored. With
// `within`, only until then: the wait for one still committing ends there.
void askOutcome(Connection& cn, LostCommit& commit,
                std::optional<std::chrono::steady_clock::time_point> within = std::nullopt);
RuntimeError commitUndoneError(const LostCommit& commit);
RuntimeError outcomeUnlearnedError(const Connection& cn);
RuntimeError outcomeNotYetKnownError();

} // namespace tavrel::conn
