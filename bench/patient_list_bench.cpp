// The patient list on a large unit: the module's refresh beside the time the
// server needs for the same statement, counted two ways: EXPLAIN ANALYZE
// (planning + execution, rows neither converted nor sent) and, as counters of
// the module's own run, pg_stat_statements (rows converted and sent as well).
// Needs the PG* environment of a server where it may create a database.
// TAVREL_BENCH_REUSE=1 keeps an existing database (new schema steps are
// applied and the tables analysed again) instead of generating it anew.
// TAVREL_BENCH_INFANTS sets the unit's size (30,000 by default: the shared
// unit tavrel_bench_unit); another size has its own database,
// tavrel_bench_list_<infants>.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

#include "BenchDatabase.h"
#include "core/ConfigItem.h"
#include "data/DE1.h"
#include "core/Globals.h"
#include "generate-unit/UnitGenerator.h"
#include "patients/modPatientListQueries.h"

using namespace tavrel;

namespace {

const QString kBenchOrg = QStringLiteral("NICU1");

int benchInfants() {
    const int n = qEnvironmentVariableIntValue("TAVREL_BENCH_INFANTS");
    return n > 0 ? n : 30000;
}

QString benchDatabase() { return QStringLiteral("tavrel_bench_list_%1").arg(benchInfants()); }

QDate benchWorkingDate() { return QDate::currentDate(); }

void prepareListBenchDatabase() {
    static bool ready = false;
    if (ready) return;
    ready = true;
    static bench::YesUi yes;
    setUi(&yes);
    setConfigItemReader([](const QString&) { return QVariant(); });   // no settings: no locations, nurses by vitals
    gOrgID = kBenchOrg;

    // 30,000 infants: the unit the other benchmarks share.
    UnitGeneratorOptions o = bench::largeUnit(8, benchInfants(), kBenchOrg);
    o.until = benchWorkingDate();
    const bench::BenchDatabase db = benchInfants() == 30000 ? bench::openSharedUnit()
                                                            : bench::openGeneratedDatabase(benchDatabase(), o);
    Connection& cn = DE1().CNN1;
    const auto count = [&](const char* table) {
        return cn.exec(QStringLiteral("select count(*) from %1").arg(QString::fromLatin1(table))).text(0, 0);
    };
    std::fprintf(stderr, "%s: %d schema steps applied; Infants %s, InfantAdmits %s, InfantDepartmentStays %s, LocationsHistory %s\n",
                 db.reused ? "reused" : "generated", db.schemaSteps, qPrintable(count("Infants")),
                 qPrintable(count("InfantAdmits")), qPrintable(count("InfantDepartmentStays")),
                 qPrintable(count("LocationsHistory")));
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

void runModule(benchmark::State& state, const PatientListCriteria& c) {
    prepareListBenchDatabase();
    static const bool measured = bench::ServerClock::available(DE1().CNN1);
    bench::ServerClock clock(DE1().CNN1);
    int listed = 0;
    double program = 0, server = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (measured) clock.start();
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        ListRows rows = ListRows::fresh();
        const ListLoadResult r = Load_Grid_From_Department_Stays(rows, c);
        if (!r.loaded) state.SkipWithError("the list did not load");
        listed = rows.count();
        benchmark::DoNotOptimize(rows);
        program += double(timer.nsecsElapsed()) / 1e6;
        state.PauseTiming();
        if (measured) {
            clock.stop();
            server += clock.seconds() * 1000;
        }
        state.ResumeTiming();
    }
    state.counters["rows"] = listed;
    if (measured && server > 0) {
        state.counters["server_ms"] = server / double(state.iterations());
        state.counters["program_to_server"] = program / server;
    }
}

void runServer(benchmark::State& state, const PatientListCriteria& c) {
    prepareListBenchDatabase();
    const BoundStatement st = AdmittedListStatement(c);
    // As the list runs its department statements.
    DE1().CNN1.exec(c.onServiceDate.isValid() ? QStringLiteral("RESET jit") : QStringLiteral("SET jit = off"));
    for (auto _ : state) state.SetIterationTime(bench::serverSeconds(st.sql, st.values));
}

} // namespace

static void CensusRefresh_Module(benchmark::State& state) { runModule(state, censusCriteria()); }
static void CensusRefresh_Statement(benchmark::State& state) { runServer(state, censusCriteria()); }
static void AllAdmitted_Module(benchmark::State& state) { runModule(state, allAdmittedCriteria()); }
static void AllAdmitted_Statement(benchmark::State& state) { runServer(state, allAdmittedCriteria()); }

BENCHMARK(CensusRefresh_Module)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(CensusRefresh_Statement)->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(AllAdmitted_Module)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(AllAdmitted_Statement)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
