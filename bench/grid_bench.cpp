// A result grid showing 30,000 rows: binding a record set (as the finders do)
// and setting an array of rows (as the patient list does), each up to the
// first painted screen. Needs the PG* environment of a server; it reads
// generated rows and creates nothing.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>
#include <malloc.h>

#include "core/DataGrid.h"
#include "data/Connection.h"
#include "data/Recordset.h"

using namespace tavrel;

namespace {

// Sizes both the generated query and the row array, so the two benchmarks fill the grid with the
// same number of rows.
constexpr int kRows = 30000;

// Fourteen columns of the kinds a finder shows: numbers, names, dates.
const QString kQuery = QStringLiteral(
    "select g as PatientID, 'Lastname' || g as LastName, 'First' || (g % 977) as FirstName, 'M' as MiddleName,"
    " lpad(g::text, 9, '0') as MedicalRecordNumber, timestamp '2020-01-01' + make_interval(hours => g) as BirthDate,"
    " 'Mother' || g as MotherName, g % 5 as Gender, 1000 + g % 3000 as BirthWeight, 24 + g % 18 as GestationalAge,"
    " timestamp '2020-01-02' + make_interval(hours => g) as AdmitDate, null::timestamp as DischargeDate,"
    " 'Dept' || (g % 7) as DeptName, g * 3 as AdmitID"
    " from generate_series(1, %1) g").arg(kRows);

Connection& benchConnection() {
    static Connection* cn = [] {
        ConnectionParams p;
        p.host = qEnvironmentVariable("PGHOST");
        // An unset, zero or non-numeric PGPORT reads as 0 and falls back to 5432.
        p.port = qEnvironmentVariableIntValue("PGPORT") ? qEnvironmentVariableIntValue("PGPORT") : 5432;
        p.user = qEnvironmentVariable("PGUSER");
        p.database = QStringLiteral("postgres");
        auto* c = new Connection;
        c->Open(p);
        return c;
    }();
    return *cn;
}

size_t heapInUse() {
    const struct mallinfo2 m = mallinfo2();
    // glibc counts blocks it serves by mmap, typically the large ones, in hblkhd and not in
    // uordblks. Without the sum, a big row buffer would be missed.
    return m.uordblks + m.hblkhd;
}

// Built on the first call, which must come after main has made the QApplication, since a widget
// needs one. Both benchmarks share the grid, and it is never deleted, so no widget destructor runs
// after the application has gone.
DataGrid& benchGrid() {
    static DataGrid* grid = [] {
        auto* g = new DataGrid;
        g->resize(1100, 700);
        g->show();
        return g;
    }();
    return *grid;
}

void BindRecordset_FirstScreen(benchmark::State& state) {
    Recordset rs;
    rs.setActiveConnection(&benchConnection());
    rs.setCursorType(adOpenStatic);
    // Opened once before the loop, so the time spent in this call is not measured; each iteration
    // binds the same record set again.
    rs.Open(kQuery);
    DataGrid& grid = benchGrid();
    size_t heap = 0;
    for (auto _ : state) {
        grid.clear();
        grid.setColumns({});
        // Read after the grid is emptied, so freeing the previous iteration's rows does not offset
        // the growth measured. The counter reports the last iteration only.
        const size_t before = heapInUse();
        grid.bindRecordset(rs);
        // grab() paints the widget before it returns, which puts the first screen inside the timed
        // loop without running an event loop.
        benchmark::DoNotOptimize(grid.grab());
        heap = heapInUse() - before;
    }
    state.counters["rows"] = grid.rowCount();
    state.counters["heap_MB"] = double(heap) / (1024.0 * 1024.0);
}

void SetRows_FirstScreen(benchmark::State& state) {
    std::vector<DataGrid::Row> rows;
    rows.reserve(kRows);
    for (int r = 0; r < kRows; ++r) {
        DataGrid::Row row;
        // Every third cell is a number, the rest text: in row 2, column 3 holds 2 * 23 + 3 = 49
        // and column 4 holds "cell 2".
        for (int c = 0; c < 23; ++c) row.append(c % 3 == 0 ? QVariant(r * 23 + c) : QVariant(QStringLiteral("cell %1").arg(r)));
        rows.push_back(std::move(row));
    }
    DataGrid& grid = benchGrid();
    std::vector<DataGrid::Column> columns(19);
    for (int c = 0; c < 19; ++c) columns[size_t(c)].caption = QStringLiteral("Col %1").arg(c);
    for (auto _ : state) {
        grid.clear();
        grid.setColumns(columns);
        grid.setRows(rows);
        benchmark::DoNotOptimize(grid.grab());
    }
    state.counters["rows"] = grid.rowCount();
}

} // namespace

BENCHMARK(BindRecordset_FirstScreen)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(SetRows_FirstScreen)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
    // Must precede the QApplication, which picks its platform plugin when constructed. A value
    // already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
