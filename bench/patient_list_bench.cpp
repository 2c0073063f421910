// The patient list on a large unit: the module's refresh beside the time the
// server needs for the same statement (EXPLAIN ANALYZE, planning + execution).
// Needs the PG* environment of a server where it may create a database.
// TAVREL_BENCH_REUSE=1 keeps an existing tavrel_bench_list (new schema steps
// are applied and the tables analysed again) instead of generating it anew.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

#include "core/ConfigItem.h"
#include "data/Connection.h"
#include "data/DE1.h"
#include "core/Globals.h"
#include "data/SchemaUpgrade.h"
#include "generate-unit/UnitGenerator.h"
#include "patients/modPatientListQueries.h"
#include "platform/UiSeam.h"

using namespace tavrel;

namespace {

const QString kBenchDatabase = QStringLiteral("tavrel_bench_list");
const QString kBenchOrg = QStringLiteral("NICU1");

ConnectionParams listBenchParams(const QString& db) {
    ConnectionParams p;
    p.host = qEnvironmentVariable("PGHOST");
    p.port = qEnvironmentVariableIntValue("PGPORT") ? qEnvironmentVariableIntValue("PGPORT") : 5432;
    p.user = qEnvironmentVariable("PGUSER");
    p.password = qEnvironmentVariable("PGPASSWORD");
    p.database = db;
    return p;
}

// Answers every question Yes (the "all ever admitted" warning) and shows nothing.
class YesUi : public UiSeam {
public:
    MsgBoxResult MsgBox(const QString&, int buttons, const QString&) override {
        return (buttons & 0x7) == vbYesNo ? vbYes : vbOK;
    }
    std::optional<QString> InputBox(const QString&, const QString&, const QString&) override { return std::nullopt; }
    int ShowModal(QDialog&) override { return 0; }
    QString GetOpenFileName(const FileDialogRequest&) override { return {}; }
    QString GetSaveFileName(const FileDialogRequest&) override { return {}; }
    QString GetExistingDirectory(const FileDialogRequest&) override { return {}; }
    bool ChoosePrinter(QPrinter&) override { return false; }
    [[noreturn]] void EndProgram(int exitCode) override { std::exit(exitCode); }
};

QDate benchWorkingDate() { return QDate::currentDate(); }

void prepareListBenchDatabase() {
    static bool ready = false;
    if (ready) return;
    ready = true;
    static YesUi yes;
    setUi(&yes);
    setConfigItemReader([](const QString&) { return QVariant(); });   // no settings: no locations, nurses by vitals
    gOrgID = kBenchOrg;

    const bool reuse = qEnvironmentVariableIntValue("TAVREL_BENCH_REUSE") != 0;
    bool exists = false;
    {
        Connection admin;
        admin.Open(listBenchParams(QStringLiteral("postgres")));
        exists = admin.exec(QStringLiteral("select 1 from pg_database where datname = $1"), {kBenchDatabase}).rows() > 0;
        if (!reuse || !exists) {
            admin.exec(QStringLiteral("DROP DATABASE IF EXISTS tavrel_bench_list WITH (FORCE)"));
            admin.exec(QStringLiteral("CREATE DATABASE tavrel_bench_list"));
            exists = false;
        }
    }
    Connection& cn = DE1().CNN1;
    cn.Open(listBenchParams(kBenchDatabase));
    cn.setCommandTimeout(0);
    const int steps = upgradeSchema(cn);
    if (!exists) {
        UnitGeneratorOptions o;
        o.seed = 8;
        o.infants = 30000;
        o.census = 40;
        o.years = 20;
        o.orgId = kBenchOrg;
        o.until = benchWorkingDate();
        UnitGenerator(o).generate(cn);
    }
    // As autovacuum leaves a settled database: hint bits set, visibility map and statistics current.
    cn.exec(QStringLiteral("VACUUM ANALYZE"));
    const auto count = [&](const char* table) {
        return cn.exec(QStringLiteral("select count(*) from %1").arg(QString::fromLatin1(table))).text(0, 0);
    };
    std::fprintf(stderr, "%s: %d schema steps applied; Infants %s, InfantAdmits %s, InfantDepartmentStays %s, LocationsHistory %s\n",
                 exists ? "reused" : "generated", steps, qPrintable(count("Infants")), qPrintable(count("InfantAdmits")),
                 qPrintable(count("InfantDepartmentStays")), qPrintable(count("LocationsHistory")));
}

PatientListCriteria censusCriteria() {
    PatientListCriteria c;
    c.listWorkingDate = benchWorkingDate();
    c.onServiceDate = benchWorkingDate();
    return c;
}

// No criteria and no On Service Date: every infant ever admitted.
PatientListCriteria allAdmittedCriteria() {
    PatientListCriteria c;
    c.listWorkingDate = benchWorkingDate();
    return c;
}

// The server's own time for the statement, in seconds: planning plus execution.
double serverSeconds(const BoundStatement& st) {
    const PgResult r = DE1().CNN1.exec(QStringLiteral("EXPLAIN (ANALYZE, TIMING OFF, FORMAT JSON) ") + st.sql, st.values);
    const QJsonObject plan = QJsonDocument::fromJson(r.text(0, 0).toUtf8()).array().at(0).toObject();
    return (plan.value(QStringLiteral("Planning Time")).toDouble() + plan.value(QStringLiteral("Execution Time")).toDouble()) / 1000.0;
}

void runModule(benchmark::State& state, const PatientListCriteria& c) {
    prepareListBenchDatabase();
    int listed = 0;
    for (auto _ : state) {
        ListRows rows = ListRows::fresh();
        const ListLoadResult r = Load_Grid_From_Department_Stays(rows, c);
        if (!r.loaded) state.SkipWithError("the list did not load");
        listed = rows.count();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = listed;
}

void runServer(benchmark::State& state, const PatientListCriteria& c) {
    prepareListBenchDatabase();
    const BoundStatement st = AdmittedListStatement(c);
    for (auto _ : state) state.SetIterationTime(serverSeconds(st));
}

} // namespace

static void CensusRefresh_Module(benchmark::State& state) { runModule(state, censusCriteria()); }
static void CensusRefresh_Statement(benchmark::State& state) { runServer(state, censusCriteria()); }
static void AllAdmitted_Module(benchmark::State& state) { runModule(state, allAdmittedCriteria()); }
static void AllAdmitted_Statement(benchmark::State& state) { runServer(state, allAdmittedCriteria()); }

BENCHMARK(CensusRefresh_Module)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(CensusRefresh_Statement)->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true);
// Slow enough (tens of seconds) that one run each is the measurement.
BENCHMARK(AllAdmitted_Module)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);
BENCHMARK(AllAdmitted_Statement)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(1);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
