#include "data/LostCommit.h"
#include "data/ConnectionState.h"
#include "data/DbErrorNumbers.h"
#include "data/SchemaUpgrade.h"
#include "data/SqlLexer.h"
#include "data/StatementKind.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <chrono>
#include <thread>

namespace tavrel::conn {

namespace {
// How long a COMMIT whose answer was lost may be found still committing
// before its outcome counts as unknown.
constexpr qint64 kLostCommitWaitMs = 5000;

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
} // namespace


// Whether a statement about to run may write: an earlier save's lost COMMIT
// is settled first. A read that changes nothing does not wait for one the
// server was found still storing.
bool settlesFirst(Connection* cn, const QByteArray& text) {
    const ConnectionState* state = findState(cn);
    return state && state->unsettled && !state->settling && !isTransactionControl(text) && !mayRunAgain(text) &&
           !(state->unsettled->markHeld && readChangesNothing(*cn, text));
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

} // namespace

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

namespace {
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

} // namespace

// Asks the server whether the lost COMMIT's transaction is stored. A save
// that wrote its own mark is told by the mark alone: found, stored; absent,
// not stored (a server started again after a crash, or put back from an
// older copy, whatever its transaction ids say); one still committing is
// waited for by the server. Without a mark the transaction's id is asked,
// waiting a while for one still committing (then the outcome stays Unknown):
// only the server that gave the id can tell; elsewhere, or once the server
// has forgotten the id, the outcome cannot be learned.
void askOutcome(Connection& cn, LostCommit& commit, std::optional<std::chrono::steady_clock::time_point> within) {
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
        if (within && std::chrono::steady_clock::now() + std::chrono::milliseconds(50) >= *within) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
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

} // namespace tavrel::conn

namespace tavrel {

using namespace conn;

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

} // namespace tavrel
