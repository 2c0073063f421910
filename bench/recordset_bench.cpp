// Record set against a plain libpq read of the same 100,000 lab rows.
// Needs the PG* environment of a server where it may create a database.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <libpq-fe.h>
#include <malloc.h>

#include "data/Connection.h"
#include "data/Recordset.h"
#include "data/RecordsetCriteria.h"

using namespace tavrel;

namespace {

// The row count feeds the INSERT and the items-per-second figures. The search in
// RecordsetFindAndSort names row 99990, so a count below that leaves it nothing to find.
constexpr int kRows = 100000;
const char* kDatabase = "tavrel_bench";
const QString kQuery = QStringLiteral("select * from BenchCBC");

// An unset or non-numeric PGPORT reads as 0 and falls back to 5432. No password is set here.
ConnectionParams params(const QString& db) {
    ConnectionParams p;
    p.host = qEnvironmentVariable("PGHOST");
    p.port = qEnvironmentVariableIntValue("PGPORT") ? qEnvironmentVariableIntValue("PGPORT") : 5432;
    p.user = qEnvironmentVariable("PGUSER");
    p.database = db;
    return p;
}

// The lambda runs at the first call and its connection is kept for the rest of the process. The
// benchmarks call this ahead of their loops, so building the database is not timed.
Connection& benchConnection() {
    static Connection* cn = [] {
        {
            // A database cannot be dropped or created from a session inside it, hence the detour
            // through postgres. FORCE ends sessions left over from an earlier run. The two
            // statements go separately because neither may run in a transaction block.
            Connection admin;
            admin.Open(params(QStringLiteral("postgres")));
            admin.exec(QStringLiteral("DROP DATABASE IF EXISTS tavrel_bench WITH (FORCE)"));
            admin.exec(QStringLiteral("CREATE DATABASE tavrel_bench"));
        }
        auto* c = new Connection;
        c->Open(params(QString::fromLatin1(kDatabase)));
        // Extensions belong to a database, so the new one needs citext before the table below can
        // use the type.
        c->exec(QStringLiteral("CREATE EXTENSION IF NOT EXISTS citext"));
        // A blood-count table as the lab screens keep it.
        c->exec(QStringLiteral(
            "CREATE TABLE BenchCBC (OrgID citext NOT NULL, PatientID integer NOT NULL, DataDate timestamp NOT NULL, "
            "DataTime timestamp NOT NULL, WBC double precision, RBC double precision, HGB double precision, "
            "HCT double precision, PLT integer, Segs integer, Bands integer, Lymphs integer, Monos integer, "
            "Comments citext, EnteredBy citext, Reviewed boolean, PRIMARY KEY (OrgID, PatientID, DataDate, DataTime))"));
        // Ten rows share a patient and their dates differ, which keeps the primary key unique. Row
        // 99990 becomes patient 9999, WBC 14.0, time 03:46:30, 'comment 99990', 'nurse40'. None of
        // the columns receives a null.
        c->exec(QStringLiteral(
            "INSERT INTO BenchCBC SELECT 'A1', g / 10, date '2024-01-01' + (g % 365), "
            "timestamp '1899-12-30' + make_interval(secs => g % 86400), 5 + (g % 100) / 10.0, 4.1, 14.2, 42.5, "
            "150 + g % 200, g % 60, g % 10, g % 40, g % 12, 'comment ' || g, 'nurse' || (g % 50), g % 2 = 0 "
            "FROM generate_series(1, %1) g").arg(kRows));
        c->exec(QStringLiteral("ANALYZE BenchCBC"));
        return c;
    }();
    return *cn;
}

// Bytes the heap holds now; the difference across an open is what the rows cost.
size_t heapInUse() {
    // malloc counts large blocks obtained by mmap apart from those in its arenas, so the sum is
    // needed to catch big row buffers.
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// The call to benchConnection makes sure the database exists before libpq connects to it. The
// caller owns the result and must end it with PQfinish.
PGconn* plainConnection() {
    benchConnection();
    return PQconnectdb(QStringLiteral("host=%1 port=%2 user=%3 dbname=%4")
                           .arg(qEnvironmentVariable("PGHOST"))
                           .arg(qEnvironmentVariableIntValue("PGPORT"))
                           .arg(qEnvironmentVariable("PGUSER"), QString::fromLatin1(kDatabase))
                           .toUtf8()
                           .constData());
}

std::unique_ptr<Recordset> openBenchRecordset() {
    auto rs = std::make_unique<Recordset>();
    rs->setActiveConnection(&benchConnection());
    rs->setCursorType(adOpenStatic);
    rs->setLockType(adLockOptimistic);
    rs->Open(kQuery);
    return rs;
}

} // namespace

// The baseline: the same statement through libpq, every value touched.
static void PlainLibpqRead(benchmark::State& state) {
    PGconn* conn = plainConnection();
    size_t held = 0;
    for (auto _ : state) {
        const size_t before = heapInUse();
        PGresult* r = PQexec(conn, kQuery.toUtf8().constData());
        // PQexec returns once the whole result is in client memory, so the difference is the cost
        // of the buffered rows. The counter reports the last iteration.
        held = heapInUse() - before;
        size_t bytes = 0;
        const int rows = PQntuples(r), cols = PQnfields(r);
        for (int i = 0; i < rows; ++i)
            for (int c = 0; c < cols; ++c) bytes += size_t(PQgetlength(r, i, c));
        benchmark::DoNotOptimize(bytes);
        PQclear(r);
    }
    PQfinish(conn);
    state.SetItemsProcessed(state.iterations() * kRows);
    state.counters["heap_MB"] = double(held) / 1e6;
}
BENCHMARK(PlainLibpqRead)->Unit(benchmark::kMillisecond);

// The baseline of the two-field case: the same statement, two values a row read.
static void PlainLibpqReadTwoFields(benchmark::State& state) {
    PGconn* conn = plainConnection();
    for (auto _ : state) {
        PGresult* r = PQexec(conn, kQuery.toUtf8().constData());
        size_t bytes = 0;
        const int rows = PQntuples(r);
        // The table was created with unquoted names, which the server folds to lower case, hence
        // the spelling here.
        const int wbc = PQfnumber(r, "wbc"), comments = PQfnumber(r, "comments");
        for (int i = 0; i < rows; ++i) bytes += size_t(PQgetlength(r, i, wbc)) + size_t(PQgetlength(r, i, comments));
        benchmark::DoNotOptimize(bytes);
        PQclear(r);
    }
    PQfinish(conn);
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(PlainLibpqReadTwoFields)->Unit(benchmark::kMillisecond);

// Open the record set and walk every row, reading every field.
static void RecordsetOpenAndWalk(benchmark::State& state) {
    benchConnection();
    size_t held = 0;
    for (auto _ : state) {
        // The record set of the previous iteration is already destroyed at this point, so its
        // memory does not distort the difference. Its destruction falls inside the timed loop, as
        // PQclear does in the baseline.
        const size_t before = heapInUse();
        auto rs = openBenchRecordset();
        held = heapInUse() - before;
        const int cols = rs->FieldCount();
        size_t n = 0;
        // With 16 columns and no nulls in the table, a full walk brings n to 1,600,000.
        for (; !rs->eof(); rs->MoveNext())
            for (int c = 0; c < cols; ++c) n += rs->field(c).Value().isNull() ? 0 : 1;
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    state.counters["heap_MB"] = double(held) / 1e6;
}
BENCHMARK(RecordsetOpenAndWalk)->Unit(benchmark::kMillisecond);

// Open the record set and read two fields of every row, as most lists do.
static void RecordsetOpenAndReadTwoFields(benchmark::State& state) {
    benchConnection();
    for (auto _ : state) {
        auto rs = openBenchRecordset();
        // The names are resolved once per open, which keeps the lookup by name out of the row
        // loop.
        const int wbc = rs->fieldIndex(QStringLiteral("WBC")), comments = rs->fieldIndex(QStringLiteral("Comments"));
        size_t n = 0;
        for (; !rs->eof(); rs->MoveNext()) {
            n += rs->field(wbc).Value().isNull() ? 0 : 1;
            n += size_t(rs->field(comments).Value().toString().size());
        }
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(RecordsetOpenAndReadTwoFields)->Unit(benchmark::kMillisecond);

// Find a row near the end, then sort the whole set on two columns.
static void RecordsetFindAndSort(benchmark::State& state) {
    Connection& cn = benchConnection();
    Recordset rs;
    rs.setActiveConnection(&cn);
    rs.setCursorType(adOpenStatic);
    rs.setLockType(adLockOptimistic);
    rs.Open(kQuery);
    for (auto _ : state) {
        // Clearing the sort and going back to the first row gives each iteration the same start.
        // Otherwise the search would run in the order left by the previous sort.
        rs.setSort(QString());
        rs.MoveFirst();
        rs.Find(QStringLiteral("Comments = 'COMMENT 99990'"));
        benchmark::DoNotOptimize(rs.eof());
        // There are 50 nurses, so 2,000 rows tie on EnteredBy and the date has to be compared too.
        // A pair of nurse and date recurs every 3,650 rows, which still leaves ties of about 27
        // rows.
        rs.setSort(QStringLiteral("EnteredBy, DataDate DESC"));
        benchmark::DoNotOptimize(rs.AbsolutePosition());
    }
}
BENCHMARK(RecordsetFindAndSort)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
