#pragma once
#include <functional>
#include <QString>
#include <QStringList>
#include <vector>

namespace tavrel {

class Connection;

// One versioned step of the schema: schema/NNNN_name.sql.
struct SchemaStep {
    int version;
    QString name;
    QString sql;
};

// Every step, in version order.
const std::vector<SchemaStep>& schemaSteps();
// The newest version the program knows.
int latestSchemaVersion();
// The version recorded in the database, 0 when none was applied.
int appliedSchemaVersion(Connection& cn);

// Applies every missing step in one transaction and records the version.
// Returns the number of steps applied; raises the database error on failure,
// leaving the database as it was. No step is cancelled for its length. When
// another workstation is upgrading, `waitForOther` is asked whether to wait
// for it (as long as it takes); false raises that the upgrade was not started.
// Without it the upgrade waits.
int upgradeSchema(Connection& cn, const std::function<bool()>& waitForOther = {});

// What the steps after sinceVersion found that the person upgrading should
// read (rows kept under no parent, ...), in the order found; empty when none.
QStringList upgradeFindings(Connection& cn, int sinceVersion);

// Moves on with every schema upgrade of this run: caches of catalogue facts
// (key columns, table layouts) start over when it has moved.
int schemaUpgradeCount();

} // namespace tavrel
