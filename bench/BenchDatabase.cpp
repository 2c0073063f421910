/*
 * Prepares a PostgreSQL database for timing runs and measures what the server spends on
 * statements. A setup call creates or reuses the database through an administrative connection,
 * then leaves the shared DE1().CNN1 open on it, which later timing calls rely on. Admission runs
 * also set the global site, user, message handler and interop factory before opening. A clock
 * takes the difference between two readings of the server's running totals, so start must come
 * before stop.
 */
#include "BenchDatabase.h"


#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <cstdlib>

#include "core/Globals.h"
#include "host/InteropHost.h"
#include "data/DE1.h"
#include "data/RuntimeError.h"
#include "data/SchemaUpgrade.h"
#include "scale-workload/ProcessCpu.h"

namespace tavrel::bench {

ConnectionParams benchParams(const QString& database) {
    ConnectionParams p;
    p.host = qEnvironmentVariable("PGHOST");
    // An unset, non-numeric or zero PGPORT reads as 0 and falls back to 5432.
    p.port = qEnvironmentVariableIntValue("PGPORT") ? qEnvironmentVariableIntValue("PGPORT") : 5432;
    p.user = qEnvironmentVariable("PGUSER");
    p.password = qEnvironmentVariable("PGPASSWORD");
    p.database = database;
    return p;
}

UnitGeneratorOptions largeUnit(int seed, int infants, const QString& orgId) {
    UnitGeneratorOptions o;
    o.seed = static_cast<std::uint32_t>(seed);
    o.infants = infants;
    o.census = 40;
    o.years = 20;
    o.orgId = orgId;
    return o;
}

BenchDatabase openGeneratedDatabase(const QString& database, const UnitGeneratorOptions& options) {
    BenchDatabase result;
    const bool reuse = qEnvironmentVariableIntValue("TAVREL_BENCH_REUSE") != 0;
    {
        Connection admin;
        // PostgreSQL cannot drop the database a session is connected to, so this work goes through
        // the postgres database.
        admin.Open(benchParams(QStringLiteral("postgres")));
        result.reused =
            reuse && admin.exec(QStringLiteral("select 1 from pg_database where datname = $1"), {database}).rows() > 0;
        if (!result.reused) {
            // An identifier cannot be a bound parameter, so the name is pasted in unquoted. It
            // must be a plain lower-case identifier, because PostgreSQL folds it while the datname
            // lookup compares exactly.
            admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(database));
            admin.exec(QStringLiteral("CREATE DATABASE %1").arg(database));
        }
    }
    Connection& cn = DE1().CNN1;
    cn.Open(benchParams(database));
    cn.setCommandTimeout(0);
    result.schemaSteps = upgradeSchema(cn);
    // The tables must exist before rows are generated. A reused database keeps its earlier
    // contents, even when the options now ask for another size.
    if (!result.reused) UnitGenerator(options).generate(cn);
    // As autovacuum leaves a settled database: hint bits set, visibility map and statistics current.
    cn.exec(QStringLiteral("VACUUM ANALYZE"));
    return result;
}

double serverSeconds(const QString& sql, const QVariantList& values) {
    // ANALYZE really runs the statement, so an insert or delete takes effect. The JSON reply is a
    // one-element array with times in milliseconds: 20 planning and 480 execution give 0.5 s.
    const PgResult r = DE1().CNN1.exec(QStringLiteral("EXPLAIN (ANALYZE, TIMING OFF, FORMAT JSON) ") + sql, values);
    const QJsonObject plan = QJsonDocument::fromJson(r.text(0, 0).toUtf8()).array().at(0).toObject();
    return (plan.value(QStringLiteral("Planning Time")).toDouble() + plan.value(QStringLiteral("Execution Time")).toDouble()) /
           1000.0;
}

namespace {
class BenchInterop : public InteropHost {
public:
    std::int32_t QueryAccessLevel(const QString&, bool, bool, bool) override { return 3; }
};
} // namespace

void installBenchInterop() {
    setInteropFactory([] { return std::make_unique<BenchInterop>(); });
}

UnitGeneratorOptions sharedUnit() {
    // A smaller unit (TAVREL_BENCH_UNIT_INFANTS) tries a recipe out; figures are of 30,000.
    const int infants = qEnvironmentVariableIntValue("TAVREL_BENCH_UNIT_INFANTS") > 0
                            ? qEnvironmentVariableIntValue("TAVREL_BENCH_UNIT_INFANTS")
                            : 30000;
    UnitGeneratorOptions o = largeUnit(23, infants, kUnitOrg);
    // Specimens scale with the unit: 3,000 infants give 1,200. The long long product keeps large
    // counts from overflowing int.
    o.labSpecimens = int(12000LL * infants / 30000);
    o.until = QDate::currentDate();
    return o;
}

BenchDatabase openSharedUnit() { return openGeneratedDatabase(kUnitDatabase, sharedUnit()); }

BenchDatabase startOnSharedUnit() {
    // Static, because setUi receives its address and the handler is needed after this function
    // returns.
    static YesUi yes;
    setUi(&yes);
    gOrgID = kUnitOrg;
    installBenchInterop();
    gUserID = QStringLiteral("bench");
    return openSharedUnit();
}

void addBenchDepartment(Connection& cn) {
    cn.exec(QStringLiteral("insert into Departments (OrgID, DepartmentID, DeptName, OurService) values ($1, 'BENCH', "
                           "'Bench', 1) on conflict do nothing"),
            {gOrgID});
}

bool ServerClock::available(Connection& cn) {
    try {
        if (cn.exec(QStringLiteral("select 1 from pg_extension where extname = 'pg_stat_statements'")).rows() == 0)
            cn.exec(QStringLiteral("create extension pg_stat_statements"));
        // Creating the extension succeeds even without the preloaded library; only reading the
        // view raises the error that yields false.
        cn.exec(QStringLiteral("select count(*) from pg_stat_statements"));
        return true;
    } catch (const RuntimeError&) {
        return false;
    }
}

std::pair<double, long> ServerClock::read() {
    // The statement reading the figures is itself counted; leave it out.
    const PgResult r = mCn.exec(QStringLiteral(
        "select coalesce(sum(total_exec_time + total_plan_time), 0), coalesce(sum(calls), 0) from pg_stat_statements "
        "where dbid = (select oid from pg_database where datname = current_database()) "
        "and query not like '%pg_stat_statements%'"));
    return {r.value(0, 0).toDouble(), r.value(0, 1).toLongLong()};
}

double ServerClock::backendCpu() { return workload::processCpuSeconds(mBackendPid).value_or(-1); }

void ServerClock::start() {
    // Asked before the first reading, so that it is not counted in the window.
    if (mBackendPid == 0) mBackendPid = mCn.exec(QStringLiteral("select pg_backend_pid()")).value(0, 0).toInt();
    mStart = read();
    mBackendStart = backendCpu();
}

void ServerClock::stop() {
    // Processor time is read before the totals here and after them in start, which keeps the cost
    // of both read() queries out of it.
    const double backend = backendCpu();
    const auto end = read();
    mSeconds = (end.first - mStart.first) / 1000.0;
    mStatements = end.second - mStart.second;
    // A failed reading at either end gives -1, not a false difference.
    mBackendSeconds = backend >= 0 && mBackendStart >= 0 ? backend - mBackendStart : -1;
}

MsgBoxResult YesUi::MsgBox(const QString&, int buttons, const QString&) {
    // The low three bits hold the button set, so icon flags do not affect the answer.
    return (buttons & 0x7) == vbYesNo ? vbYes : vbOK;
}

void YesUi::EndProgram(int exitCode) {
    std::fprintf(stderr, "The program ended: %s (%s %s %s)\n", qPrintable(gErrDescription), qPrintable(gErrNumber),
                 qPrintable(gErrModule), qPrintable(gErrProcedure));
    std::fflush(nullptr);
    // Exit code 0 becomes 3, so a run cut short cannot pass as a success.
    std::exit(exitCode == 0 ? 3 : exitCode);
}

} // namespace tavrel::bench
