// An admission evaluated against 50 active rules of mixed conditions on the
// shared 30,000-infant unit: the processor's time beside the server's time
// for the statements it ran (EXPLAIN ANALYZE, planning + execution), and the
// whole event beside everything the server spent on it (pg_stat_statements).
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
#include "scale-workload/ScaleWorkload.h"

using namespace tavrel;
using namespace Qt::StringLiterals;

namespace {

const QString kRulesOrg = bench::kUnitOrg;

// The latest stay of a preterm infant: the admission the event is raised for.
struct BenchAdmission {
    int patientID = 0;
    int admitID = 0;
    QDateTime moment;
};

BenchAdmission prepareRulesBench() {
    static BenchAdmission admission;
    static bool ready = false;
    if (ready) return admission;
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
    cn.exec(QStringLiteral("ANALYZE TaskReminderRules, TaskReminderRuleParameters"));
    PgResult r = cn.exec(QStringLiteral(
        "select a.PatientID, a.AdmitID, dbo.CombineDateTime(a.AdmitDate, a.AdmitTime) from InfantAdmits a "
        "join InfantLiveBirths b on b.OrgID = a.OrgID and b.PatientID = a.PatientID where a.OrgID = $1 "
        "and b.GestationalAgeWeeks < 32 order by a.AdmitID desc limit 1"),
        {kRulesOrg});
    admission = {r.value(0, 0).toInt(), r.value(0, 1).toInt(), r.value(0, 2).toDateTime()};
    std::fprintf(stderr, "%s: Infants %s, patient %d, stay %d\n", reused ? "reused" : "generated",
                 qPrintable(cn.exec(QStringLiteral("select count(*) from Infants")).text(0, 0)), admission.patientID,
                 admission.admitID);
    return admission;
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
    const int written =
        cn.exec(QStringLiteral("select count(*) from Reminders where PatientID = $1"), {a.patientID}).value(0, 0).toInt();
    cn.RollbackTrans();
    return gRulesErrorFlag ? -1 : written;
}

void AdmissionEvent_Module(benchmark::State& state) {
    const BenchAdmission a = prepareRulesBench();
    const bool measured = bench::ServerClock::available(DE1().CNN1);
    bench::ServerClock clock(DE1().CNN1);
    double server = 0;
    long statements = 0, events = 0;
    int written = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (measured) clock.start();
        state.ResumeTiming();
        written = raiseAdmit(a);
        state.PauseTiming();
        if (measured) {
            clock.stop();
            server += clock.seconds();
            statements += clock.statements();
            ++events;
        }
        state.ResumeTiming();
    }
    if (written < 0) state.SkipWithError("the rules reported an error");
    state.counters["reminders"] = written;
    if (events) {
        state.counters["server_ms"] = server * 1000 / double(events);
        state.counters["statements"] = double(statements) / double(events);
    }
}

void AdmissionEvent_Statements(benchmark::State& state) {
    const BenchAdmission a = prepareRulesBench();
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
