// Record set against a plain libpq read of the same 100,000 lab rows.
// Needs the PG* environment of a server where it may create a database.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <libpq-fe.h>

#include "data/Connection.h"
#include "data/Recordset.h"
#include "data/RecordsetCriteria.h"

using namespace tavrel;

namespace {

constexpr int kRows = 100000;
const char* kDatabase = "tavrel_bench";
const QString kQuery = QStringLiteral("select * from BenchCBC");

ConnectionParams params(const QString& db) {
    ConnectionParams p;
    p.host = qEnvironmentVariable("PGHOST");
    p.port = qEnvironmentVariableIntValue("PGPORT") ? qEnvironmentVariableIntValue("PGPORT") : 5432;
    p.user = qEnvironmentVariable("PGUSER");
    p.database = db;
    return p;
}

Connection& benchConnection() {
    static Connection* cn = [] {
        {
            Connection admin;
            admin.Open(params(QStringLiteral("postgres")));
            admin.exec(QStringLiteral("DROP DATABASE IF EXISTS tavrel_bench WITH (FORCE)"));
            admin.exec(QStringLiteral("CREATE DATABASE tavrel_bench"));
        }
        auto* c = new Connection;
        c->Open(params(QString::fromLatin1(kDatabase)));
        c->exec(QStringLiteral("CREATE EXTENSION IF NOT EXISTS citext"));
        // A blood-count table as the lab screens keep it.
        c->exec(QStringLiteral(
            "CREATE TABLE BenchCBC (OrgID citext NOT NULL, PatientID integer NOT NULL, DataDate timestamp NOT NULL, "
            "DataTime timestamp NOT NULL, WBC double precision, RBC double precision, HGB double precision, "
            "HCT double precision, PLT integer, Segs integer, Bands integer, Lymphs integer, Monos integer, "
            "Comments citext, EnteredBy citext, Reviewed boolean, PRIMARY KEY (OrgID, PatientID, DataDate, DataTime))"));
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

} // namespace

// The baseline: the same statement through libpq, every value touched.
static void PlainLibpqRead(benchmark::State& state) {
    benchConnection();
    PGconn* conn = PQconnectdb(QStringLiteral("host=%1 port=%2 user=%3 dbname=%4")
                                   .arg(qEnvironmentVariable("PGHOST"))
                                   .arg(qEnvironmentVariableIntValue("PGPORT"))
                                   .arg(qEnvironmentVariable("PGUSER"), QString::fromLatin1(kDatabase))
                                   .toUtf8()
                                   .constData());
    for (auto _ : state) {
        PGresult* r = PQexec(conn, kQuery.toUtf8().constData());
        size_t bytes = 0;
        const int rows = PQntuples(r), cols = PQnfields(r);
        for (int i = 0; i < rows; ++i)
            for (int c = 0; c < cols; ++c) bytes += size_t(PQgetlength(r, i, c));
        benchmark::DoNotOptimize(bytes);
        PQclear(r);
    }
    PQfinish(conn);
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(PlainLibpqRead)->Unit(benchmark::kMillisecond);

// Open the record set and walk every row, reading every field.
static void RecordsetOpenAndWalk(benchmark::State& state) {
    Connection& cn = benchConnection();
    for (auto _ : state) {
        Recordset rs;
        rs.setActiveConnection(&cn);
        rs.setCursorType(adOpenStatic);
        rs.setLockType(adLockOptimistic);
        rs.Open(kQuery);
        const int cols = rs.FieldCount();
        size_t n = 0;
        for (; !rs.eof(); rs.MoveNext())
            for (int c = 0; c < cols; ++c) n += rs.field(c).Value().isNull() ? 0 : 1;
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(RecordsetOpenAndWalk)->Unit(benchmark::kMillisecond);

// Find a row near the end, then sort the whole set on two columns.
static void RecordsetFindAndSort(benchmark::State& state) {
    Connection& cn = benchConnection();
    Recordset rs;
    rs.setActiveConnection(&cn);
    rs.setCursorType(adOpenStatic);
    rs.setLockType(adLockOptimistic);
    rs.Open(kQuery);
    for (auto _ : state) {
        rs.setSort(QString());
        rs.MoveFirst();
        rs.Find(QStringLiteral("Comments = 'COMMENT 99990'"));
        benchmark::DoNotOptimize(rs.eof());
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
