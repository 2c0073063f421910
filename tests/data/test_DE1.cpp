/*
 * Checks the named commands of DE1 and the schema upgrade against a live test database. A command
 * is looked up by name, may be given a new text, and is executed to refill the one record set that
 * rs() returns for it; edits reach the table at Update or, for Settings, at UpdateBatch. The
 * upgrade tests compare the steps with the versions recorded in dbo.SchemaVersion, removing a
 * record to make a step due again. Results are mostly read back with separate statements, so they
 * show what the database holds and not what a record set remembers.
 */
#include "support/ServerErrorLog.h"
#include "support/TestDb.h"

#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/RuntimeError.h"

using namespace tavrel;

namespace {

class DE1Test : public test::DbTest {};

TEST_F(DE1Test, NoRowCommandGivesAnEmptyRecordSetReadyForNewRows) {
    // The catalogue's default text, executed unchanged.
    DE1().Execute(QStringLiteral("AuditTrail"));
    Recordset& rs = DE1().rs(QStringLiteral("AuditTrail"));
    EXPECT_TRUE(rs.isOpen());
    EXPECT_TRUE(rs.eof());
    EXPECT_EQ(rs.FieldCount(), 9);
    EXPECT_GE(rs.fieldIndex(QStringLiteral("TableKeyLiterals")), 0);
    rs.AddNew();
    rs["TableName"] = QStringLiteral("CBC");
    rs["UpdateType"] = QStringLiteral("Ins");
    rs.Update();
    // The row is counted in the table itself: with this command's optimistic lock, Update writes
    // at once.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from AuditTrail where TableName = 'CBC'")).toInt(), 1);
}

TEST_F(DE1Test, CommandsFollowThePatternCloseReplaceExecute) {
    execute(QStringLiteral("insert into AuditTrail (TableName) values ('a'), ('b')"));
    NamedCommand& command = DE1().Commands(QStringLiteral("audittrail"));   // any case
    EXPECT_EQ(command.Name(), QStringLiteral("AuditTrail"));
    EXPECT_EQ(command.lockType(), adLockOptimistic);
    // Set through the reference, the text belongs to the command itself, so both Execute calls
    // below run it, the second without setting it again.
    command.CommandText = QStringLiteral("select * from AuditTrail order by TableName");
    DE1().Execute(QStringLiteral("AuditTrail"));
    EXPECT_EQ(DE1().rs(QStringLiteral("AuditTrail")).RecordCount(), 2);
    EXPECT_EQ(DE1().rs(QStringLiteral("AuditTrail"))["TableName"].toString(), QStringLiteral("a"));
    // The text stays for the next user; executing again replaces the rows.
    execute(QStringLiteral("insert into AuditTrail (TableName) values ('c')"));
    DE1().Execute(QStringLiteral("AuditTrail"));
    EXPECT_EQ(DE1().rs(QStringLiteral("AuditTrail")).RecordCount(), 3);

    try {
        DE1().Commands(QStringLiteral("NoSuchCommand"));
        FAIL() << "an unknown command must raise";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), err::ItemNotFound);
    }
}

TEST_F(DE1Test, BoundOpenKeepsTheStatementAndTakesValuesAsData) {
    // Doubled quotes are SQL escapes, so the third name is stored as x' or '1'='1.
    execute(QStringLiteral("insert into AuditTrail (TableName) values ('a'), ('O''Brien'), ('x'' or ''1''=''1')"));
    Recordset& rs = DE1().Execute(QStringLiteral("AuditTrail"),
                                  QStringLiteral("select * from AuditTrail where TableName = $1"), {QStringLiteral("O'Brien")});
    // The bound form returns the command's own record set, not a new one, which is why rs can be
    // read again after the next Execute.
    EXPECT_EQ(&rs, &DE1().rs(QStringLiteral("AuditTrail")));
    ASSERT_EQ(rs.RecordCount(), 1);
    EXPECT_EQ(rs["TableName"].toString(), QStringLiteral("O'Brien"));
    EXPECT_EQ(rs.LockType(), adLockOptimistic);   // the command's lock
    EXPECT_EQ(DE1().Commands(QStringLiteral("AuditTrail")).CommandText,
              QStringLiteral("select * from AuditTrail where TableName = $1"));
    // An open record set is replaced; a quote in the value stays data.
    DE1().Execute(QStringLiteral("AuditTrail"), QStringLiteral("select * from AuditTrail where TableName = $1"),
                  {QStringLiteral("x' or '1'='1")});
    // Bound as data, the value matches just the third row. Pasted into the statement, it would
    // read TableName = 'x' or '1'='1', and all three rows would come back.
    EXPECT_EQ(rs.RecordCount(), 1);
}

TEST_F(DE1Test, ParmFieldsYieldsNoRecordSet) {
    execute(QStringLiteral("create table ParmFields (ParmName citext)"));
    DE1().Execute(QStringLiteral("ParmFields"));
    // This command leaves its record set closed after Execute, so a caller cannot read rows or
    // fields from it.
    EXPECT_FALSE(DE1().rs(QStringLiteral("ParmFields")).isOpen());
}

// With the batch lock, Update keeps a change in the record set and UpdateBatch sends them all.
// After one edit and one new row the table still holds 'False' and two rows; after UpdateBatch it
// holds 'True' and three.
TEST_F(DE1Test, SettingsChangesReachTheTableOnlyAtUpdateBatch) {
    execute(QStringLiteral("insert into Settings (Setting, CurrentValue) values ('AuditTrailOn', 'False'), ('DefaultState', 'OH')"));
    DE1().Execute(QStringLiteral("Settings"));
    Recordset& rs = DE1().rs(QStringLiteral("Settings"));
    EXPECT_EQ(rs.LockType(), adLockBatchOptimistic);
    // Find compares without regard to case here: the stored name is AuditTrailOn. Without a match
    // it would end at eof, and the edit below would have no row.
    rs.Find(QStringLiteral("Setting = 'AUDITTRAILON'"));
    ASSERT_FALSE(rs.eof());
    rs["CurrentValue"] = QStringLiteral("True");
    rs.Update();
    rs.AddNew();
    rs["Setting"] = QStringLiteral("StartupCheck");
    rs["CurrentValue"] = QStringLiteral("False");
    rs.Update();
    // Leaves the new row, to show that moving away does not write it either.
    rs.MoveFirst();
    EXPECT_EQ(scalar(QStringLiteral("select CurrentValue from Settings where Setting = 'AuditTrailOn'")).toString(),
              QStringLiteral("False"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Settings")).toInt(), 2);

    rs.UpdateBatch();
    EXPECT_EQ(scalar(QStringLiteral("select CurrentValue from Settings where Setting = 'AuditTrailOn'")).toString(),
              QStringLiteral("True"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Settings")).toInt(), 3);
}

TEST_F(DE1Test, BatchUpdateMeetsAnotherWorkstationsChange) {
    execute(QStringLiteral("insert into Settings (Setting, CurrentValue) values ('DefaultState', 'OH')"));
    DE1().Execute(QStringLiteral("Settings"));
    Recordset& rs = DE1().rs(QStringLiteral("Settings"));
    rs["CurrentValue"] = QStringLiteral("MI");
    rs.Update();
    // The order matters: the record set has already read 'OH' and holds 'MI' unsent when the other
    // connection writes 'IN'. UpdateBatch must then raise an error and leave 'IN' in place.
    otherWorkstation()->Execute(QStringLiteral("update Settings set CurrentValue = 'IN'"));
    try {
        rs.UpdateBatch();
        FAIL() << "the conflict must be reported";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), -2147217864);
    }
    EXPECT_EQ(scalar(QStringLiteral("select CurrentValue from Settings")).toString(), QStringLiteral("IN"));
}

} // namespace

#include "data/SchemaUpgrade.h"

namespace {

class SchemaUpgradeTest : public test::DbTest {};

TEST_F(SchemaUpgradeTest, UpgradeIsRecordedAndAppliesOnlyMissingSteps) {
    EXPECT_EQ(appliedSchemaVersion(cn()), latestSchemaVersion());
    // The return value is the number of steps applied, so an up-to-date database gives 0.
    EXPECT_EQ(upgradeSchema(cn()), 0);
    // A step recorded as missing (one merged late under a lower number) is applied again.
    const auto& first = schemaSteps().front();
    execute(QStringLiteral("delete from dbo.SchemaVersion where Version = $1"), {first.version});
    // The step creates its tables anew and would fail on one that still exists, so they are
    // dropped first; CASCADE also takes what depends on them.
    execute(QStringLiteral("drop table CriticalErrorLog"));
    execute(QStringLiteral("drop table AuditTrail cascade"));
    execute(QStringLiteral("drop table Settings cascade"));
    EXPECT_EQ(upgradeSchema(cn()), 1);
    EXPECT_TRUE(scalar(QStringLiteral("select to_regclass('criticalerrorlog') is not null")).toBool());
}

// A new database takes every step once, each by the road that runs its
// several statements: the server logs no error for any of them.
TEST_F(SchemaUpgradeTest, ANewDatabaseTakesEveryStepWithoutAServerError) {
    const QString name = mDatabase + QStringLiteral("_new");
    Connection admin;
    // Connected to another database, since PostgreSQL does not let a session drop the one it is
    // using.
    admin.Open(test::serverParams(QStringLiteral("postgres")));
    // Clears what a run that broke off may have left under this name.
    admin.exec(QStringLiteral("DROP DATABASE IF EXISTS ") + name);
    admin.exec(QStringLiteral("CREATE DATABASE ") + name);
    {
        Connection fresh;
        fresh.Open(test::serverParams(name));
        // Created before the upgrade, so that the errors it reports cover every step.
        test::ServerErrorLog log(fresh);
        EXPECT_EQ(upgradeSchema(fresh), int(schemaSteps().size()));
        EXPECT_EQ(log.errors(), QStringList());
    }
    // FORCE ends sessions still connected to the database, which would otherwise make the server
    // refuse the drop.
    admin.exec(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(name));
}

// What an upgrade gives back as the program's is read from the step files:
// every object a new database holds in public and dbo is one of them.
TEST_F(SchemaUpgradeTest, EveryObjectOfANewDatabaseIsOneTheStepsCreate) {
    QStringList unnamed;
    int objects = 0;
    // The call leaves out objects of the named owner; with a name that owns nothing here,
    // everything is listed.
    for (const SchemaObject& object : schemaObjectsNotOwnedBy(cn(), QStringLiteral("nobody"))) {
        ++objects;
        if (!object.program) unnamed << object.kind + u' ' + object.name;
    }
    // Guards against an empty or short list, with which the check below would pass without proving
    // anything.
    EXPECT_GT(objects, 300);
    EXPECT_EQ(unnamed, QStringList());
}

TEST_F(SchemaUpgradeTest, AFailingStepLeavesNothingApplied) {
    execute(QStringLiteral("delete from dbo.SchemaVersion where Version = $1"), {schemaSteps().front().version});
    // CriticalErrorLog still exists, so the first step's CREATE TABLE fails.
    EXPECT_THROW(upgradeSchema(cn()), tavrel::RuntimeError);
    // The failed upgrade must close its transaction, so the connection can run the query below,
    // which finds the step still unrecorded.
    EXPECT_FALSE(cn().inTransaction());
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from dbo.SchemaVersion where Version = $1"),
                     {schemaSteps().front().version}).toInt(), 0);
}

} // namespace
