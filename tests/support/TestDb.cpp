/*
 * Gives each database test a PostgreSQL database of its own, cloned from a template and dropped
 * afterwards. The template is built once per schema text under an advisory lock, so test programs
 * running side by side share it. SetUp makes the clone, points the program's shared connection at
 * it and resets the globals and the scripted UI; scalar, execute and analyzeAll work through that
 * same connection until TearDown closes it. SwitchableServer puts a link in front of the server's
 * socket, so that a test can cut and restore its own way in.
 */
#include "core/SiteSettings.h"
#include "support/TestDb.h"

#include "data/UnitClock.h"
#include "support/ScriptedUi.h"

#include "data/DE1.h"
#include "core/Globals.h"
#include "data/PgValues.h"
#include "data/SchemaUpgrade.h"
#include "host/DatabaseRoles.h"
#include "host/reports/ReportQueryFence.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QUuid>
#include <libpq-fe.h>
#include <unistd.h>

namespace tavrel::test {

ConnectionParams serverParams(const QString& database) {
    ConnectionParams p;
    p.host = qEnvironmentVariable("PGHOST");
    p.port = qEnvironmentVariableIntValue("PGPORT");
    // An unset or unreadable PGPORT gives 0, which stands for PostgreSQL's usual port.
    if (p.port == 0) p.port = 5432;
    p.user = qEnvironmentVariable("PGUSER");
    p.password = qEnvironmentVariable("PGPASSWORD");
    p.database = database;
    p.applicationName = QStringLiteral("tavrel-tests");
    return p;
}

QByteArray serverConnInfo(const QString& database) {
    const ConnectionParams params = serverParams(database);
    // The password is left out, since libpq reads PGPASSWORD from the environment itself. The
    // values go between quotes unescaped, so they must hold no quote or backslash.
    return QStringLiteral("host='%1' port=%2 dbname='%3' user='%4'")
        .arg(params.host)
        .arg(params.port)
        .arg(params.database, params.user)
        .toUtf8();
}

const QString kTestReaderRole = QStringLiteral("tavrel_test_reader");
const QString kTestOwnerRole = QStringLiteral("tavrel_test_owner");

namespace {

QString templateName() {
    // The name carries 12 hex digits of a hash over the step texts in order, so a changed schema
    // step leads to a new template.
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const auto& step : schemaSteps()) hash.addData(step.sql.toUtf8());
    return QStringLiteral("tavrel_tpl_") + QString::fromLatin1(hash.result().toHex().left(12));
}

// Builds the template once per schema; parallel test processes wait for the first.
const QString& ensureTemplate() {
    static const QString name = [] {
        const QString tpl = templateName();
        Connection admin;
        admin.Open(serverParams(QStringLiteral("postgres")));
        // Another test program may build it for longer than a workstation waits for a lock.
        admin.exec(QStringLiteral("set lock_timeout = 0"));
        // Advisory locks belong to one database, so the waiting works because each test program
        // takes this one while connected to postgres. The lock ends with the session if something
        // below throws.
        admin.exec(QStringLiteral("select pg_advisory_lock(7366323)"));
        PgResult exists = admin.exec(QStringLiteral("select 1 from pg_database where datname = $1"), {tpl});
        // Asked under the lock: a process that had to wait finds the finished template here and
        // skips the build.
        if (exists.rows() == 0) {
            // Built under a working name and renamed last, so a database with the final name is
            // complete. A build cut short leaves just the working one, which the next attempt
            // drops.
            const QString building = tpl + QStringLiteral("_build");
            admin.exec(QStringLiteral("DROP DATABASE IF EXISTS ") + building);
            admin.exec(QStringLiteral("CREATE DATABASE ") + building);
            {
                // The block ends this connection before the rename, which PostgreSQL refuses while
                // another session is in the database.
                Connection cn;
                cn.Open(serverParams(building));
                upgradeSchema(cn);
                // The roles tavrel-admin gives a database; tables a test creates
                // are the reader's to read as well.
                SetUpDatabaseRoles(cn, kTestOwnerRole, kTestReaderRole);
                GrantTheReader(cn, kTestOwnerRole, kTestReaderRole);
                cn.Execute(QStringLiteral("ALTER DEFAULT PRIVILEGES IN SCHEMA public, dbo GRANT SELECT ON TABLES TO ") +
                           kTestReaderRole);
            }
            admin.exec(QStringLiteral("ALTER DATABASE ") + building + QStringLiteral(" RENAME TO ") + tpl);
        }
        admin.exec(QStringLiteral("select pg_advisory_unlock(7366323)"));
        return tpl;
    }();
    return name;
}

// Shared by test databases and switch folders; with the process id it keeps their names apart
// among programs running at once.
int gDatabaseCounter = 0;

} // namespace

void resetGlobals() {
    gOrgID.clear();
    gUserID.clear();
    gUserFullName.clear();
    gUserRoleID = 0;
    gBreakGlassActive = false;
    gCalledFromPelidra = false;
    gDateDelimiter = QStringLiteral("'");
    gDatabaseType = QStringLiteral("SQLServer");
    gCurrentPatientID = 0;
    gCurrentAdmitID = 0;
    gCurrentDate = QDateTime();
    gSecurityLevel = gSecurityLevel2 = 0;
    gErrDescription.clear();
    gErrNumber.clear();
    gErrModule.clear();
    gErrProcedure.clear();
    gErrExitScreen = false;
    gLabTransferActive = false;
    gInterfaceErrorFlag = false;
    gInterfaceErrorText.clear();
    gMergeErrorFlag = false;
    gMergeRolledBack = false;
    gAuditTrailOn = false;
    gNursingFlowsheetEnabled = false;
}

void DbTest::SetUp() {
    if (qEnvironmentVariableIsEmpty("PGHOST") && qEnvironmentVariableIsEmpty("PGPORT"))
        throw std::runtime_error("Database tests need the throw-away server: run them through scripts/test.");
    const QString tpl = ensureTemplate();
    mDatabase = QStringLiteral("tavrel_t_%1_%2").arg(::getpid()).arg(++gDatabaseCounter);
    {
        Connection admin;
        admin.Open(serverParams(QStringLiteral("postgres")));
        // Process ids come round again, so a crashed run may have left a database of this name.
        admin.exec(QStringLiteral("DROP DATABASE IF EXISTS ") + mDatabase);
        // A file copy of the small template is about twice as fast as the
        // logged copy that PostgreSQL 15 makes by default.
        static const bool fileCopy =
            admin.exec(QStringLiteral("select current_setting('server_version_num')::int >= 150000")).value(0, 0).toBool();
        // PostgreSQL copies a template only while nobody is connected to it, so no code here may
        // open the finished template.
        admin.exec(QStringLiteral("CREATE DATABASE %1 TEMPLATE %2%3")
                       .arg(mDatabase, tpl, fileCopy ? QStringLiteral(" STRATEGY FILE_COPY") : QString()));
        // Owned as the template is, as tavrel-admin leaves a database: an
        // upgrade's steps run as the program's login, which may create in it.
        admin.exec(QStringLiteral("ALTER DATABASE %1 OWNER TO %2").arg(mDatabase, kTestOwnerRole));
    }
    DE1().reset();
    // Each test is the program started again: its first session chooses the unit's clock.
    startUnitClockAgain();
    // A test that shortened the time-out does not shorten the next one's.
    DE1().CNN1.setCommandTimeout(Connection::kDefaultCommandTimeout);
    DE1().CNN1.Open(serverParams(mDatabase));
    setReportReaderLogin(kTestReaderRole, qEnvironmentVariable("PGPASSWORD"));
    resetGlobals();
    scriptedUi().reset();
}

void DbTest::TearDown() {
    DE1().reset();
    gSharedRecordset.reset();
    DE1().CNN1.Close();
    startUnitClockAgain();
    // GoogleTest calls TearDown even after SetUp threw, and then there may be no database to drop.
    if (mDatabase.isEmpty()) return;
    Connection admin;
    admin.Open(serverParams(QStringLiteral("postgres")));
    // FORCE ends sessions a test left open, such as one from otherWorkstation, which would
    // otherwise make the drop fail.
    admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(mDatabase));
}

SwitchableServer::SwitchableServer() {
    const ConnectionParams real = serverParams(QString());
    // A leading slash is how libpq tells a socket folder from a host name.
    if (!real.host.startsWith(u'/')) throw std::runtime_error("The switchable server needs PGHOST to be a socket folder.");
    mFolder = QDir::temp().filePath(QStringLiteral("tavrel-switch-%1-%2").arg(::getpid()).arg(++gDatabaseCounter));
    QDir().mkpath(mFolder);
    // libpq looks for this file name in the host folder, for example .s.PGSQL.5432, so the link
    // bears the same name and params() changes just the host.
    const QString name = QStringLiteral(".s.PGSQL.%1").arg(real.port);
    mSocket = QDir(real.host).filePath(name);
    mLink = QDir(mFolder).filePath(name);
    start();
}

SwitchableServer::~SwitchableServer() { QDir(mFolder).removeRecursively(); }

ConnectionParams SwitchableServer::params(const QString& database) const {
    ConnectionParams p = serverParams(database);
    p.host = mFolder;
    return p;
}

void SwitchableServer::stop(const QString& database) {
    // The link goes first, so no new session comes in through it while the old ones are being
    // ended. The admin connection uses the real socket.
    QFile::remove(mLink);
    Connection admin;
    admin.Open(serverParams(QStringLiteral("postgres")));
    admin.exec(QStringLiteral("select pg_terminate_backend(pid, 5000) from pg_stat_activity "
                              "where datname = $1 and pid <> pg_backend_pid()"),
               {database});
}

void SwitchableServer::start() {
    if (!QFile::exists(mLink)) QFile::link(mSocket, mLink);
}

RuntimeError raisedError(const std::function<void()>& action) {
    try {
        action();
    } catch (const RuntimeError& e) {
        return e;
    }
    // ADD_FAILURE marks the test as failed but lets it run on, so the caller still gets an error
    // object, with number 0.
    ADD_FAILURE() << "no error was raised";
    return RuntimeError(0, QString());
}

Connection& DbTest::cn() { return DE1().CNN1; }

QVariant DbTest::scalar(const QString& sql, const QVariantList& values) {
    PgResult r = cn().exec(sql, values);
    // A null in the cell and a result without rows look the same to the caller.
    if (r.rows() == 0 || PQgetisnull(r.get(), 0, 0)) return {};
    return decodePgText(PQftype(r.get(), 0), PQgetvalue(r.get(), 0, 0), PQgetlength(r.get(), 0, 0));
}

long DbTest::execute(const QString& sql, const QVariantList& values) { return cn().Execute(sql, values); }

void DbTest::analyzeAll() {
    // Read as text with its unit, so that the last statement can put back exactly what was set;
    // false there makes it hold for the session, not just the transaction.
    const QVariant wait = scalar(QStringLiteral("select current_setting('lock_timeout')"));
    execute(QStringLiteral("set lock_timeout = 0"));
    execute(QStringLiteral("analyze"));
    execute(QStringLiteral("select set_config('lock_timeout', $1, false)"), {wait});
}

std::unique_ptr<Connection> DbTest::otherWorkstation() {
    auto other = std::make_unique<Connection>();
    other->Open(serverParams(mDatabase));
    return other;
}

} // namespace tavrel::test
