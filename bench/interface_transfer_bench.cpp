// Transfer Lab Results on a large unit: the screen listing the specimens the
// interface engine staged, beside the server's time for the grid's statement.
// Needs the PG* environment of a server where it may create a database.
// TAVREL_BENCH_REUSE=1 keeps an existing tavrel_bench_transfer.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdio>
#include <memory>

#include "BenchDatabase.h"
#include "core/ConfigItem.h"
#include "core/DataGrid.h"
#include "core/Globals.h"
#include "data/DE1.h"
#include "data/Recordset.h"
#include "inbound/frmInterfaceTransfer.h"
#include "inbound/modPopulate.h"

using namespace tavrel;

namespace {

const QString kTransferDatabase = QStringLiteral("tavrel_bench_transfer");
const QString kTransferOrg = QStringLiteral("NICU1");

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
    gOrgID = kTransferOrg;
    gUserID = QStringLiteral("bench");
    gSecurityLevel = 2;

    UnitGeneratorOptions o = bench::largeUnit(23, 30000, kTransferOrg);
    o.labSpecimens = 1000;
    const bench::BenchDatabase db = bench::openGeneratedDatabase(kTransferDatabase, o);
    LoadDefaultLabNamesIfEmpty();
    Connection& cn = DE1().CNN1;
    std::fprintf(stderr, "%s: Infants %s, staged LabData rows %s, specimens %s\n", db.reused ? "reused" : "generated",
                 qPrintable(cn.exec(QStringLiteral("select count(*) from Infants")).text(0, 0)),
                 qPrintable(cn.exec(QStringLiteral("select count(*) from LabData")).text(0, 0)),
                 qPrintable(cn.exec(QStringLiteral("select count(distinct SessionNum) from LabData")).text(0, 0)));
}

frmInterfaceTransfer& transferScreen() {
    static std::unique_ptr<frmInterfaceTransfer> screen = [] {
        prepareTransferBench();
        auto s = std::make_unique<frmInterfaceTransfer>();
        s->resize(1100, 750);
        s->show();
        return s;
    }();
    return *screen;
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

} // namespace

BENCHMARK(TransferList_Refresh)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(TransferList_Statement)->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
