#pragma once
// A save whose COMMIT's answer was lost with the server is settled by its own
// transaction: the connection keeps the transaction's id and asks the server
// (pg_xact_status) before its next write, never by a row that looks alike.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>

#include "data/Connection.h"

namespace tavrel {

struct LostCommit {
    enum class Outcome { Unknown, Stored, Undone, Unlearnable };
    Outcome outcome = Outcome::Unknown;
    QString xid;      // the transaction's id
    QString server;   // the server that gave it (empty: not known)
    // The write-ahead position the session last saw before the COMMIT, and
    // when its server had started: a server gone back in time since (an
    // older copy of it) cannot tell, whatever its ids say.
    QString lsn;
    QString started;
    // A write sent outside a transaction: its statement's answer (the values
    // the server filled in), which arrived before the COMMIT's was lost.
    PgResult result;
    // The save's own mark, written in its transaction (empty: none written).
    // Found, the save is stored; absent, it is not, whatever server is asked,
    // and the asking takes the mark so that the save can never store it later.
    QString mark;
    // The tables the save wrote, to name what is stored.
    QStringList written;
    // When the save's transaction began on the server's clock (UTC; invalid
    // when not known): a mark older than the marks are kept tells nothing.
    QDateTime saved;
    // The server session that sent the COMMIT (its process id and when it
    // began, so a number used again is not taken for it): a save found not
    // stored has it ended, so what it still holds goes at once.
    QString pid;
    QString sessionBegan;
    // The session was found still open and could not be ended (the login may not).
    bool sessionLeftOpen = false;
    // Asked, the server was found still storing it (its mark held): reads
    // that change nothing go on without waiting for it.
    bool markHeld = false;
    // Held while a screen keeps the save to settle itself (holdLostCommit).
    std::weak_ptr<void> holder;
};

// A screen's (or a record set's) hold on a lost save it settles itself. A
// save found stored that nothing holds stops the next write on the
// connection once, with kLastSaveStoredState: the screen that wrote it gave
// it up, and the press that follows would write it twice.
std::shared_ptr<void> holdLostCommit(const std::shared_ptr<LostCommit>& commit);

// A press whose locking read found the last save stored (nothing holding it)
// and that then has nothing to write is the same press again: it is told
// with kLastSaveStoredState. Does nothing otherwise.
void stopIfLastSaveStored(Connection& cn);

// A press that finds by its own reading that its work is already done (a
// specimen transferred, a document queued) and tells the user so: the
// connection's lost save, if any, is settled without stopping the next write
// (an outcome the server cannot tell is still raised).
void settleLastSaveFoundDone(Connection& cn);

// The lost COMMIT whose outcome the connection has not learned yet; null when
// none. The connection asks after it before its next write.
std::shared_ptr<LostCommit> unsettledCommit(const Connection& cn);

// The last COMMIT on the connection whose answer was lost, whatever the server
// said of it then; null when none. A screen keeps the one its own press left.
std::shared_ptr<LostCommit> lastLostCommit(const Connection& cn);

// The outcome of a lost COMMIT, asked of the server when not known yet.
// Raises ConnectionFailed while the server cannot be asked, and, the one time
// the server can no longer tell, the error that the outcome could not be
// learned (after which the outcome stays Unlearnable).
LostCommit::Outcome learnOutcome(Connection& cn, const std::shared_ptr<LostCommit>& commit);

// SQLSTATEs of the two errors a lost COMMIT may end in besides the lost
// server (both ConnectionFailed in number, so screens keep what was typed):
// the server reports the transaction undone, or can no longer tell.
inline const QString kCommitUndoneState = QStringLiteral("40000");
inline const QString kCommitOutcomeUnlearnedState = QStringLiteral("08007");
// The write stopped once because the last save, its answer lost, was found
// stored and no screen held it: "The last save was stored ...".
inline const QString kLastSaveStoredState = QStringLiteral("08009");
// The server there, the save still holding its mark (a COMMIT on its way):
// its outcome cannot be learned yet, and nothing is written until it is.
inline const QString kCommitOutcomeNotYetKnownState = QStringLiteral("08010");

} // namespace tavrel
