#pragma once
#include <QString>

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
// Raises error 5 with the reason for a blank name, one role for both, or a
// superuser in either place.
void SetUpDatabaseRoles(Connection& superuser, const QString& owner, const QString& reader);

// Takes every right on the login tables that exist from the reader; run by a
// superuser or the tables' owner, again after an upgrade that may have created them.
void WithholdLoginTables(Connection& cn, const QString& reader);

// Returns true when the connection's login is a database superuser.
bool IsSuperuserSession(Connection& cn);

} // namespace tavrel
