#pragma once
#include <functional>
#include <QString>
#include <QStringList>
#include <QSet>
#include <vector>

namespace tavrel {

class Connection;
struct ConnectionParams;

// One versioned step of the schema: schema/NNNN_name.sql.
struct SchemaStep {
    int version;
    QString name;
    QString sql;
    QString checksum;   // SHA-256 of the file's bytes, in hex
};

// Every step, in version order.
const std::vector<SchemaStep>& schemaSteps();
// The newest version the program knows.
int latestSchemaVersion();
// The version recorded in the database, 0 when none was applied.
int appliedSchemaVersion(Connection& cn);

// Applies every missing step in one transaction and records the version. Given
// a session of a login that may act for the program's login (a superuser), it
// runs the steps in a session of the program's login's own, opened by the
// server's own rules (its socket, a password file).
// Returns the number of steps applied; raises the database error on failure,
// leaving the database as it was. No step is cancelled for its length. When
// another workstation is upgrading, `waitForOther` is asked whether to wait
// for it (as long as it takes); false raises that the upgrade was not started.
// Without it the upgrade waits.
int upgradeSchema(Connection& cn, const std::function<bool()>& waitForOther = {});
// The same with the given step files in place of this build's (as another
// checkout of the folder holds them).
int upgradeSchema(Connection& cn, const std::vector<SchemaStep>& steps, const std::function<bool()>& waitForOther = {});

// The steps this database applied whose file is not known (no checksum
// recorded, none can be told), as their file names; empty when every step
// it applied is checked.
QStringList uncheckedSteps(Connection& cn);
// The sentence that names them, to be shown with the upgrade's findings; empty when none.
QString uncheckedStepsNote(Connection& cn);

// What the steps after sinceVersion found that the person upgrading should
// read (rows kept under no parent, ...), in the order found; empty when none.
QStringList upgradeFindings(Connection& cn, int sinceVersion);

// The program's login: the owner of dbo.SchemaVersion; empty before the
// first upgrade. Names only pg_catalog's objects (a superuser's session may ask).
QString programLoginOf(Connection& cn);

// Opens a session as the program's login; a login the server refuses is told
// in words that say how to give its password to `command` (a command line).
void openProgramLoginSession(Connection& cn, const ConnectionParams& params, const QString& command);

// Every object the steps create, as "schema.name" (folded as the server folds
// it); an unqualified name is public's.
const QSet<QString>& programObjectNames();

// An object of the program's schemas (public, dbo) of every kind a schema
// holds (tables, views, sequences, routines, types, domains, operators and
// their classes and families, collations, conversions, text search
// configurations and dictionaries, statistics; an extension's, a column's own
// sequence, a table's row type and an array type aside).
struct SchemaObject {
    QString kind;    // what ALTER takes: TABLE, VIEW, ROUTINE, TYPE, OPERATOR CLASS, ...
    QString name;    // as the server quotes it, schema-qualified where the session does not search it
    QString owner;
    bool program;    // a step creates it
};
// The objects of the program's schemas another login than `login` owns.
// Names only pg_catalog's objects.
std::vector<SchemaObject> schemaObjectsNotOwnedBy(Connection& cn, const QString& login);

// Moves on with every schema upgrade of this run: caches of catalogue facts
// (key columns, table layouts) start over when it has moved.
int schemaUpgradeCount();

} // namespace tavrel
