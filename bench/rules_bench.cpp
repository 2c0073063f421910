// An admission evaluated against 50 active rules of mixed conditions on the
// shared 30,000-infant unit: the processor's time beside the server's time
// for the statements it ran (EXPLAIN ANALYZE, planning + execution), and the
// whole event beside everything the server spent on it (pg_stat_statements)
// and the processor time of the program's process and of its server session.
// Needs the PG* environment of a server where it may create a database.
// TAVREL_BENCH_REUSE=1 keeps an existing tavrel_bench_unit.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <cstdio>
#include <utility>
#include <vector>

#include "BenchDatabase.h"
#include "core/ConfigItem.h"
#include "core/Globals.h"
#include "core/RulesEvents.h"
#include "data/Connection.h"
#include "data/DE1.h"
#include "generate-unit/UnitGenerator.h"
#include "rules/modRulesProcessor.h"
#include "scale-workload/ProcessCpu.h"
#include "scale-workload/ScaleWorkload.h"

using namespace tavrel;
using namespace Qt::StringLiterals;

namespace {

const QString kRulesOrg = bench::kUnitOrg;

// A stay of a preterm infant: an admission the event is raised for.
struct BenchAdmission {
    int patientID = 0;
    int admitID = 0;
    QDateTime moment;
};

// The latest stays of 100 preterm infants, taken in turn: every event is
// rolled back, and raising them all for one infant would leave its rows'
// index entries piling up dead, which no real admission meets.
const std::vector<BenchAdmission>& prepareRulesBench() {
    static std::vector<BenchAdmission> admissions;
    static bool ready = false;
    if (ready) return admissions;
    ready = true;
    setConfigItemReader([](const QString& key) {
        return key.compare(QStringLiteral("ReminderGenerationEnabled"), Qt::CaseInsensitive) == 0
                   ? QVariant(QStringLiteral("True"))
                   : QVariant();
    });
    gOrgID = kRulesOrg;
    bench::installBenchInterop();
    gUserID = QStringLiteral("bench");

    const bool reused = bench::openSharedUnit().reused;
    Connection& cn = DE1().CNN1;
    workload::addAdmitRules(cn, kRulesOrg);
    cn.exec(QStringLiteral("VACUUM ANALYZE Reminders, TaskReminderRules, TaskReminderRuleParameters"));
    PgResult r = cn.exec(QStringLiteral(
        "select a.PatientID, a.AdmitID, dbo.CombineDateTime(a.AdmitDate, a.AdmitTime) from InfantAdmits a "
        "join InfantLiveBirths b on b.OrgID = a.OrgID and b.PatientID = a.PatientID where a.OrgID = $1 "
        "and b.GestationalAgeWeeks < 32 order by a.AdmitID desc limit 100"),
        {kRulesOrg});
    for (int i = 0; i < r.rows(); ++i)
        admissions.push_back({r.value(i, 0).toInt(), r.value(i, 1).toInt(), r.value(i, 2).toDateTime()});
    std::fprintf(stderr, "%s: Infants %s, %zu preterm stays from %d\n", reused ? "reused" : "generated",
                 qPrintable(cn.exec(QStringLiteral("select count(*) from Infants")).text(0, 0)), admissions.size(),
                 admissions.empty() ? 0 : admissions.front().admitID);
    return admissions;
}

const BenchAdmission& nextAdmission(const std::vector<BenchAdmission>& admissions) {
    static std::size_t next = 0;
    return admissions[next++ % admissions.size()];
}

// Raises "admit" for the stay inside a transaction that is rolled back, as
// the admission would before its commit; returns the reminders written.
int raiseAdmit(const BenchAdmission& a) {
    Connection& cn = DE1().CNN1;
    cn.BeginTrans();
    gCurrentPatientID = a.patientID;
    gCurrentAdmitID = a.admitID;
    gRulesErrorFlag = false;
    Process_Event(kRulesOrg, a.patientID, QStringLiteral("admit"), a.moment, QStringLiteral("0"));
    const int written = cn.exec(QStringLiteral("select count(*) from Reminders where OrgID = $1 and PatientID = $2"),
                                {kRulesOrg, a.patientID})
                            .value(0, 0)
                            .toInt();
    cn.RollbackTrans();
    return gRulesErrorFlag ? -1 : written;
}

void AdmissionEvent_Module(benchmark::State& state) {
    const auto& admissions = prepareRulesBench();
    const bool measured = bench::ServerClock::available(DE1().CNN1);
    bench::ServerClock clock(DE1().CNN1);
    double server = 0, backend = 0, cpu = 0;
    long statements = 0, events = 0, written = 0, raised = 0;
    bool failed = false;
    for (auto _ : state) {
        state.PauseTiming();
        const BenchAdmission& a = nextAdmission(admissions);
        if (measured) clock.start();
        state.ResumeTiming();
        const double cpuBefore = workload::ownCpuSeconds();
        const int reminders = raiseAdmit(a);
        cpu += workload::ownCpuSeconds() - cpuBefore;
        state.PauseTiming();
        failed = failed || reminders < 0;
        written += reminders;
        ++raised;
        if (measured) {
            clock.stop();
            server += clock.seconds();
            backend += clock.backendSeconds();
            statements += clock.statements();
            ++events;
        }
        state.ResumeTiming();
    }
    if (failed) state.SkipWithError("the rules reported an error");
    if (raised) {
        state.counters["reminders"] = double(written) / double(raised);
        state.counters["cpu_ms"] = cpu * 1000 / double(raised);
    }
    if (events) {
        state.counters["server_ms"] = server * 1000 / double(events);
        if (backend >= 0) state.counters["backend_ms"] = backend * 1000 / double(events);
        state.counters["statements"] = double(statements) / double(events);
    }
}

void AdmissionEvent_Statements(benchmark::State& state) {
    const BenchAdmission a = prepareRulesBench().front();
    std::vector<std::pair<QString, QVariantList>> statements;
    setRuleStatementObserver([&](const QString& sql, const QVariantList& values) {
        // The reads only: the writes and savepoints of the event cannot be explained.
        if (sql.trimmed().startsWith(QStringLiteral("select"), Qt::CaseInsensitive))
            statements.emplace_back(sql, values);
    });
    raiseAdmit(a);
    setRuleStatementObserver(nullptr);
    Connection& cn = DE1().CNN1;
    for (auto _ : state) {
        double seconds = 0;
        cn.BeginTrans();
        for (const auto& [sql, values] : statements) seconds += bench::serverSeconds(sql, values);
        cn.RollbackTrans();
        state.SetIterationTime(seconds);
    }
    state.counters["statements"] = double(statements.size());
}

} // namespace

BENCHMARK(AdmissionEvent_Module)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(AdmissionEvent_Statements)->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
