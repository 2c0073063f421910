#pragma once
#include <QByteArray>
#include <QString>

namespace tavrel {

class Connection;
struct ConnectionParams;

// The settings a database's owner may give every session of its database
// (ALTER DATABASE ... SET) that change whose rights a session runs with or
// what a name or a text means in it. A session opened catalogueOnly fixes
// each at its start, as options of the login itself, which outrank every
// setting of the database's; OwnSessionRefusal checks them all.
struct SessionSetting {
    const char* name;
    const char* fixedTo;   // null: the server may not know it; checked, not fixed
};
extern const SessionSetting kSessionSettings[];
extern const int kSessionSettingCount;

// The startup options of a catalogueOnly session of `login` (empty: the
// connection library's default login, whose session_authorization is not
// named).
QByteArray catalogueSessionOptions(const QString& login);

// Whether an open session is its own: session_user and current_user both the
// login it logged in as, no setting of kSessionSettings taken from the
// database's, and, for `superuserBarred`, not a superuser's session. Returns
// the refusal in words, naming the setting (or the right) and the command
// that clears it; empty when the session is its own. Asks pg_catalog alone.
QString OwnSessionRefusal(Connection& cn, bool superuserBarred = false);

// When `login` (not the session's) is a database superuser, the refusal to
// open a session of its: its session would run whatever it made with a
// superuser's rights. Names the command that takes the right from it.
QString SuperuserLoginRefusal(Connection& catalogue, const QString& login);

// For a catalogue session that is its own: the settings of kSessionSettings
// the database gives every session of it (its owner's to set), which
// this one held off, and the statements that clear them; empty when none.
QString HeldOffSettingsNote(Connection& catalogue);

// Raises OwnSessionRefusal's words (error 5) when there are any.
void RequireOwnSession(Connection& cn, bool superuserBarred = false);

// The login a session logged in as (the connection library's default when none was named).
QString sessionLogin(const Connection& cn);

// Whether a login gets in, asked by a bare login of its own (the catalogue
// session's options, no statement): told apart, a server that asks for a
// password none was given for, one that refuses (its words in `words`), one
// that cannot be reached, and a login that gets in.
enum class LoginAnswer { LogsIn, NeedsPassword, Refused, Unreachable };
LoginAnswer probeLogin(const ConnectionParams& params, QString* words = nullptr);

} // namespace tavrel
