#pragma once
// What the database benchmarks share: the server named by the PG* environment,
// a generated unit to measure on, a user who answers Yes, and the server's own
// time for a statement.
#include <QString>
#include <QVariantList>
#include <utility>

#include "data/Connection.h"
#include "generate-unit/UnitGenerator.h"
#include "platform/UiSeam.h"

namespace tavrel::bench {

ConnectionParams benchParams(const QString& database);

// A unit of the given size for site `orgId`: 40 infants in the unit today and
// twenty years of history behind them.
UnitGeneratorOptions largeUnit(int seed, int infants, const QString& orgId);

// Opens DE1().CNN1 on `database` holding a unit generated from `options`.
// With TAVREL_BENCH_REUSE=1 a database kept from an earlier run is used as it
// is (new schema steps applied); otherwise it is made anew. The tables are
// analysed either way. `database` is one of the benchmarks' own names.
struct BenchDatabase {
    bool reused = false;
    int schemaSteps = 0;
};
BenchDatabase openGeneratedDatabase(const QString& database, const UnitGeneratorOptions& options);

// The server's own time for a statement, in seconds: planning plus execution.
double serverSeconds(const QString& sql, const QVariantList& values);

// The unit the transfer, rules and load benchmarks share: 30,000 infants up
// to today with 5,000 specimens staged (database tavrel_bench_unit). Opens
// DE1().CNN1 on it, as openGeneratedDatabase does.
inline const QString kUnitDatabase = QStringLiteral("tavrel_bench_unit");
inline const QString kUnitOrg = QStringLiteral("NICU1");
UnitGeneratorOptions sharedUnit();
BenchDatabase openSharedUnit();

// The admission benchmarks' start: every question answered Yes, the bench
// user signed in at the shared unit's site, DE1().CNN1 open on that unit.
BenchDatabase startOnSharedUnit();

// The department the benchmarks' own stays are made in.
void addBenchDepartment(Connection& cn);

// Everything the server spent on this database between start and stop, from
// pg_stat_statements (planning is counted where track_planning is on).
// Without the extension loaded (shared_preload_libraries) it measures nothing.
class ServerClock {
public:
    explicit ServerClock(Connection& cn) : mCn(cn) {}
    // Whether the server keeps the statistics; creates the extension once.
    static bool available(Connection& cn);
    void start();
    void stop();
    double seconds() const { return mSeconds; }
    // Statements the server ran (savepoints and releases among them).
    long statements() const { return mStatements; }
    // The processor time of the connection's server process in between, parse,
    // bind, savepoints and commit included; -1 when the server runs elsewhere.
    double backendSeconds() const { return mBackendSeconds; }

private:
    std::pair<double, long> read();
    double backendCpu();
    Connection& mCn;
    double mSeconds = 0;
    long mStatements = 0;
    std::pair<double, long> mStart{0, 0};
    double mBackendStart = -1;
    double mBackendSeconds = -1;
    int mBackendPid = 0;
};

// The interop stand-in of the program, with a user who holds data-maintenance
// rights (level 3) for every feature, as the lab transfer's user does.
void installBenchInterop();

// Answers every question Yes (or OK) and shows nothing.
class YesUi : public UiSeam {
public:
    MsgBoxResult MsgBox(const QString&, int buttons, const QString&) override;
    std::optional<QString> InputBox(const QString&, const QString&, const QString&) override { return std::nullopt; }
    int ShowModal(QDialog&) override { return 0; }
    QString GetOpenFileName(const FileDialogRequest&) override { return {}; }
    QString GetSaveFileName(const FileDialogRequest&) override { return {}; }
    QString GetExistingDirectory(const FileDialogRequest&) override { return {}; }
    bool ChoosePrinter(QPrinter&) override { return false; }
    [[noreturn]] void EndProgram(int exitCode) override;
};

} // namespace tavrel::bench
