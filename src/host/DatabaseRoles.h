#pragma once
#include <QString>
#include <QStringList>

namespace tavrel {

class Connection;

// Gives the database its two roles, run on a superuser's connection to it
// (opened catalogueOnly): the owner, a plain login that owns the database, the
// program's schemas and what GiveBackProgramObjects gives it (so it can upgrade
// the schema), and the reader, a login with SELECT
// rights only, now and on every table the owner creates later, except the login
// tables (password hashes, hand-off keys) and the patient tables the report
// site fence withholds; only the owner may create large objects or run a
// statement given as text (query_to_xml and the like). Missing roles are
// created without a password (the server's own rules say how they log in).
// The reader's sessions get their limits (LimitReaderSessions); the site fence
// and the reader's grants on the owner's tables are the owner's to give, in
// its own session (GrantTheReader). Returns, one
// line each, every ownership it changed and what the login could not set up
// that way; raises error 5 with the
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

// Gives the program's login, on a superuser's session opened catalogueOnly,
// what is the program's in public and dbo: the objects the steps create (by
// name). Every other login's objects, the running login's included, of every
// kind, are named and left as they are. Returns one line for each object
// given and each left. The grants a fresh database has are GrantTheReader's.
QStringList GiveBackProgramObjects(Connection& superuser, const QString& owner);

// The grants a fresh database gives the reader: SELECT on each of the owner's
// tables and views in public and dbo, now and on every one it creates later,
// but the login tables, and the site fence (a function of the owner's) set
// over them, in one transaction. Run in a session of the owner's own.
void GrantTheReader(Connection& ownerSession, const QString& owner, const QString& reader);

// The logins the owner's default privileges give SELECT on its new tables
// (the program's reader), for an upgrade not told --reader.
QStringList ReadersOf(Connection& cn, const QString& owner);

// Takes every right on the login tables that exist from the reader; run by a
// superuser or the tables' owner, again after an upgrade that may have created them.
void WithholdLoginTables(Connection& cn, const QString& reader);

// Returns true when the connection's login is a database superuser.
bool IsSuperuserSession(Connection& cn);

} // namespace tavrel
