#pragma once
#include <QString>
#include <QStringList>

namespace tavrel {

class Connection;

// Gives the database its two roles, run on a superuser's connection to it: the
// owner, a plain login that owns the database and every object of the program's
// schemas (so it can upgrade the schema), and the reader, a login with SELECT
// rights only, now and on every table the owner creates later, except the login
// tables (password hashes, hand-off keys) and the patient tables the report
// site fence withholds; only the owner may create large objects or run a
// statement given as text (query_to_xml and the like). Missing roles are
// created without a password (the server's own rules say how they log in).
// The reader's sessions get their limits (LimitReaderSessions). Returns, one
// line each, what the login could not set up that way; raises error 5 with the
// reason for a blank name, one role for both, or a superuser in either place.
QStringList SetUpDatabaseRoles(Connection& superuser, const QString& owner, const QString& reader);

// What one session of the reader may use on the server: at most
// kReaderTempFileLimit of temporary files at a time and kReaderWorkMem for
// each sort or hash before it spills; no ending or cancelling of another
// session and no reading of what other sessions run (pg_stat_activity: the
// report sessions of every site share the reader's login); no advisory lock,
// which the program's own commits could wait on. The owner keeps the
// functions and the view. The temporary files' limit is a superuser's to set
// (or a login's granted SET on the parameter), and only a superuser may take
// the server's functions from everybody: returns a plain line for each the
// login could not do.
QStringList LimitReaderSessions(Connection& cn, const QString& owner, const QString& reader);
inline constexpr const char* kReaderTempFileLimit = "1GB";
inline constexpr const char* kReaderWorkMem = "16MB";

// Takes every right on the login tables that exist from the reader; run by a
// superuser or the tables' owner, again after an upgrade that may have created them.
void WithholdLoginTables(Connection& cn, const QString& reader);

// Returns true when the connection's login is a database superuser.
bool IsSuperuserSession(Connection& cn);

} // namespace tavrel
