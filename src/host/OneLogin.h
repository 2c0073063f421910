#pragma once
#include <QString>

#include <functional>

namespace tavrel {

class Connection;

// One live program per user while AllowOneLogin is on. A login holds the
// server's advisory lock of its site and user for its session (it dies with
// the session, whatever becomes of the session's process id), and writes the
// user's ActiveLogins marker naming that session.

// What a program hears when its lost session was opened again and its user
// is no longer its own.
inline const QString kLoginTakenOverMessage = QStringLiteral(
    "This workstation lost the database server, and meanwhile this user logged in elsewhere (or this workstation's "
    "old session could not be ended).  The user is logged out here and the program ends; what was not saved is "
    "not stored.");

// Claims the user for this connection's session: takes the user's lock
// (false when another session holds it), clears a marker whose session holds
// it no longer (`clearedStale` tells), and writes this session's marker (false
// when a marker without a session, or of an older build's live session, is
// there). The session, opened again after a loss, takes the user back or, if
// another login took it, calls the handler of SetOneLoginLost.
bool ClaimOneLogin(Connection& cn, const QString& orgId, const QString& userId, bool* clearedStale);

// Frees what this connection's session holds of the user: its marker, one
// without a session, one whose session is over (this program's own before it
// was opened again), and the user's lock. A live marker of another session stays.
void ReleaseOneLogin(Connection& cn, const QString& orgId, const QString& userId);

// What the program does when it finds its user taken (the message to tell,
// then the logout); nothing until set.
void SetOneLoginLost(std::function<void(const QString& message)> handler);

} // namespace tavrel
