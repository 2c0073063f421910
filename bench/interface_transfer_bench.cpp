// The lab transfer on a large unit (the shared 30,000-infant unit with its
// staged specimens): Transfer Lab Results listing the staged specimens beside
// the server's time for the grid's statement; then, unless
// TAVREL_BENCH_NO_TRANSFERS=1, one specimen of each kind transferred five
// times, the program's time beside the server's (pg_stat_statements).
// Needs the PG* environment of a server where it may create a database.
// TAVREL_BENCH_REUSE=1 keeps an existing tavrel_bench_unit; each run
// transfers a few more of its specimens.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

#include "BenchDatabase.h"
#include "core/ConfigItem.h"
#include "core/DataGrid.h"
#include "core/Globals.h"
#include "data/DE1.h"
#include "data/Recordset.h"
#include "inbound/frmInterfaceTransfer.h"
#include "inbound/modPopulate.h"
#include "scale-workload/ProcessCpu.h"
#include "scale-workload/ScaleWorkload.h"

using namespace tavrel;

namespace {

std::map<QString, std::vector<workload::Specimen>> gPendingByKind;
bool gServerClock = false;

void prepareTransferBench() {
    static bool ready = false;
    if (ready) return;
    ready = true;
    static bench::YesUi yes;
    setUi(&yes);
    setConfigItemReader([](const QString& key) {
        // The interface in use, results matched on the record number; nothing purged on opening.
        if (key.compare(QStringLiteral("UseCorvantaInterface"), Qt::CaseInsensitive) == 0 ||
            key.compare(QStringLiteral("CorvantaLabs"), Qt::CaseInsensitive) == 0 ||
            key.compare(QStringLiteral("CorvantaLabMatchOnMRN"), Qt::CaseInsensitive) == 0)
            return QVariant(QStringLiteral("True"));
        return QVariant();
    });
    gOrgID = bench::kUnitOrg;
    gUserID = QStringLiteral("bench");
    gSecurityLevel = 2;
    bench::installBenchInterop();
    workload::registerScreens();

    const bench::BenchDatabase db = bench::openSharedUnit();
    LoadDefaultLabNamesIfEmpty();
    Connection& cn = DE1().CNN1;
    gServerClock = bench::ServerClock::available(cn);
    for (const workload::Specimen& s : workload::pendingSpecimens(cn, false, 5000)) gPendingByKind[s.specType].push_back(s);
    std::fprintf(stderr, "%s: Infants %s, staged LabData rows %s, pending specimens by kind:", db.reused ? "reused" : "generated",
                 qPrintable(cn.exec(QStringLiteral("select count(*) from Infants")).text(0, 0)),
                 qPrintable(cn.exec(QStringLiteral("select count(*) from LabData")).text(0, 0)));
    for (const auto& [kind, list] : gPendingByKind) std::fprintf(stderr, " %s %zu", qPrintable(kind), list.size());
    std::fprintf(stderr, "\n%s\n", gServerClock ? "server time from pg_stat_statements"
                                                : "pg_stat_statements is not loaded: no server time");
}

// The screen lives until main ends it, before the application goes.
std::unique_ptr<frmInterfaceTransfer> gScreen;

frmInterfaceTransfer& transferScreen() {
    if (!gScreen) {
        prepareTransferBench();
        gScreen = std::make_unique<frmInterfaceTransfer>();
        gScreen->resize(1100, 750);
        gScreen->show();
    }
    return *gScreen;
}

// Refresh: the statement, the grid bound to its rows, the first row's details shown.
void TransferList_Refresh(benchmark::State& state) {
    frmInterfaceTransfer& s = transferScreen();
    for (auto _ : state) {
        s.btnRefresh_Click();
        QApplication::processEvents();
    }
    state.counters["rows"] = s.grdResults->rowCount();
}

void TransferList_Statement(benchmark::State& state) {
    frmInterfaceTransfer& s = transferScreen();
    for (auto _ : state) state.SetIterationTime(bench::serverSeconds(s.gridQuery(), s.gridQueryValues()));
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// One staged specimen of each kind transferred, five times per kind: the
// medians of the program's time and processor time, the server's time and
// the statements the server ran for one transfer.
void transferEachKind(int times) {
    prepareTransferBench();
    bench::ServerClock clock(DE1().CNN1);
    std::printf("\n%-22s %12s %12s %12s %8s %11s %11s\n", "one transfer", "program ms", "program cpu", "server ms", "ratio",
                "statements", "backend ms");
    for (auto& [kind, pending] : gPendingByKind) {
        std::vector<double> program, cpu, server, statements, backend;
        QString failure;
        for (int i = 0; i < times && !pending.empty(); ++i) {
            const workload::Specimen s = pending.back();
            pending.pop_back();
            if (gServerClock) clock.start();
            QElapsedTimer timer;
            timer.start();
            const double cpuBefore = workload::ownCpuSeconds();
            workload::runSpecimenTransfer(s);
            const double cpuMs = (workload::ownCpuSeconds() - cpuBefore) * 1000;
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            if (gServerClock) clock.stop();
            // Checked outside the measured window: the check is the benchmark's, not the transfer's.
            if (!workload::specimenTransferred(s)) {
                failure = gInterfaceErrorText;
                continue;
            }
            program.push_back(ms);
            cpu.push_back(cpuMs);
            server.push_back(clock.seconds() * 1000);
            statements.push_back(double(clock.statements()));
            backend.push_back(clock.backendSeconds() * 1000);
        }
        const double p = median(program), sv = median(server);
        std::printf("%-22s %12.1f %12.1f %12.1f %8.2f %11.0f %11.1f%s\n", qPrintable(kind), p, median(cpu), sv,
                    sv > 0 ? p / sv : 0.0, median(statements), median(backend), failure.isEmpty() ? "" : qPrintable(QStringLiteral("  (a transfer failed: ") + failure + u')'));
    }
    std::fflush(stdout);
}

} // namespace

// A fixed number of runs, whatever the machine's speed, so that the timed
// transfers after them start after the same work in every build measured.
BENCHMARK(TransferList_Refresh)->Unit(benchmark::kMillisecond)->Iterations(4)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(TransferList_Statement)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(4)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (qEnvironmentVariableIntValue("TAVREL_BENCH_NO_TRANSFERS") == 0) transferEachKind(5);
    benchmark::Shutdown();
    gScreen.reset();
    DE1().CNN1.Close();
    return 0;
}
