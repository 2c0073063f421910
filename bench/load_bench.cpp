// Many workstations at once on the shared 30,000-infant unit. Each
// workstation is a process of its own with its own connection, as a
// workstation is, and runs the day's operations in turn for a bounded time:
// the census, the all-admitted list, a lab screen opened on a random stay, a
// staged specimen transferred and an admission raised against fifty rules.
// For each number of workstations it reports p50/p95/p99 per operation, the
// throughput, the processor time per operation of the workstations and of
// their server sessions, the errors by SQLSTATE and the rows written against
// the operations done.
//
//   tavrel_load_bench [--workstations 1,5,10,20] [--seconds 120] [--start-file PATH]
//
// With --start-file, two benchmarks (two builds, each on its own server) run
// their first round in one window: each, once its unit is prepared, makes
// PATH.ready and waits for PATH to hold the window's start (milliseconds since
// 1970, as `date +%s%3N` prints), which both then use.
// Needs the PG* environment of a server where it may create a database;
// TAVREL_BENCH_REUSE=1 keeps an existing tavrel_bench_unit.
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QTextStream>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BenchDatabase.h"
#include "core/ConfigItem.h"
#include "core/Globals.h"
#include "data/DE1.h"
#include "data/RuntimeError.h"
#include "inbound/modPopulate.h"
#include "scale-workload/ProcessCpu.h"
#include "scale-workload/ScaleWorkload.h"

using namespace tavrel;
using Clock = std::chrono::steady_clock;

namespace {

QString quoteLiteral(QString text) { return u'\'' + text.replace(u'\'', QLatin1String("''")) + u'\''; }

const char* const kOperations[] = {"census", "all-admitted", "lab screen", "transfer", "admission"};
constexpr int kOperationCount = 5;

// What a workstation shows when the program would end: the operation counts it.
struct WorkstationEnded {};

class WorkstationUi : public bench::YesUi {
public:
    [[noreturn]] void EndProgram(int) override { throw WorkstationEnded{}; }
};

void useWorkstationSettings() {
    setConfigItemReader([](const QString& key) {
        for (const char* on : {"UseCorvantaInterface", "CorvantaLabs", "CorvantaLabMatchOnMRN", "ReminderGenerationEnabled"})
            if (key.compare(QString::fromLatin1(on), Qt::CaseInsensitive) == 0) return QVariant(QStringLiteral("True"));
        return QVariant();
    });
}

QString userOf(int workstations, int index) { return QStringLiteral("load%1-%2").arg(workstations).arg(index); }

// The benchmark's own process: the workstations write their lines in files named after it.
const pid_t gBenchProcess = ::getpid();
QString resultFile(int index) { return QStringLiteral("/tmp/tavrel_load_%1_%2.txt").arg(gBenchProcess).arg(index); }

// Prepares the unit and the rules, in a process of its own.
int prepare() {
    int argc = 1;
    char name[] = "tavrel_load_bench";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    static WorkstationUi ui;
    setUi(&ui);
    useWorkstationSettings();
    gOrgID = bench::kUnitOrg;
    const bench::BenchDatabase db = bench::openSharedUnit();
    LoadDefaultLabNamesIfEmpty();
    Connection& cn = DE1().CNN1;
    if (cn.exec(QStringLiteral("select count(*) from TaskReminderRules where OrgID = $1 and RuleDescription like 'Bench rule%'"),
                {bench::kUnitOrg}).value(0, 0).toInt() != 50) {
        workload::addAdmitRules(cn, bench::kUnitOrg);
        cn.exec(QStringLiteral("ANALYZE TaskReminderRules, TaskReminderRuleParameters"));
    }
    std::fprintf(stderr, "%s unit: %s infants, %zu specimens pending\n", db.reused ? "reused" : "generated",
                 qPrintable(cn.exec(QStringLiteral("select count(*) from Infants")).text(0, 0)),
                 workload::pendingSpecimens(cn, false).size());
    cn.Close();
    return 0;
}

// The processor time of the workstation's server session so far; -1 where the
// server runs on another machine. The session's process is asked once, before
// the window, by a statement every build of the data layer can send.
double sessionCpuSeconds(long long backendPid) {
    return backendPid > 0 ? workload::processCpuSeconds(backendPid).value_or(-1) : -1;
}

struct Stay {
    int patientID;
    int admitID;
    QDateTime moment;
};

// One workstation: waits for the common start, then runs the operations in
// turn until the end, writing one line per operation done: its time, the
// processor time it took in this process and in the server session.
int workstation(int workstations, int index, Clock::time_point start, Clock::time_point end) {
    int argc = 1;
    char name[] = "tavrel_load_bench";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    static WorkstationUi ui;
    setUi(&ui);
    useWorkstationSettings();
    gOrgID = bench::kUnitOrg;
    gUserID = userOf(workstations, index);
    gSecurityLevel = 2;
    bench::installBenchInterop();
    workload::registerScreens();
    Connection& cn = DE1().CNN1;
    cn.Open(bench::benchParams(bench::kUnitDatabase));
    LoadDefaultLabNamesIfEmpty();

    // This workstation's share of the staged specimens: no two transfer the same.
    std::vector<workload::Specimen> mine;
    for (const workload::Specimen& s : workload::pendingSpecimens(cn, false))
        if (qHash(s.session, size_t(0)) % size_t(workstations) == size_t(index)) mine.push_back(s);
    std::vector<Stay> stays;
    const PgResult r = cn.exec(QStringLiteral("select PatientID, AdmitID, dbo.CombineDateTime(AdmitDate, AdmitTime) "
                                              "from InfantAdmits where OrgID = $1"),
                               {bench::kUnitOrg});
    for (int i = 0; i < r.rows(); ++i) stays.push_back({r.value(i, 0).toInt(), r.value(i, 1).toInt(), r.value(i, 2).toDateTime()});
    const QStringList screens = workload::labScreenNames();
    QRandomGenerator random(quint32(1000 + index) ^ quint32(gBenchProcess) * 31u);

    QFile out(resultFile(index));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 2;
    QTextStream lines(&out);
    const long long backendPid = cn.exec(QStringLiteral("select pg_backend_pid()")).value(0, 0).toLongLong();
    std::this_thread::sleep_until(start);
    const double cpuStart = workload::ownCpuSeconds();
    const double sessionStart = sessionCpuSeconds(backendPid);
    for (int op = 0; Clock::now() < end; op = (op + 1) % kOperationCount) {
        QString state;
        QString written;
        const double cpuBefore = workload::ownCpuSeconds();
        const double sessionBefore = sessionCpuSeconds(backendPid);
        const auto began = Clock::now();
        try {
            switch (op) {
            case 0:
                if (workload::loadPatientList(workload::censusCriteria(QDate::currentDate())) < 0) state = QStringLiteral("not loaded");
                break;
            case 1:
                if (workload::loadPatientList(workload::allAdmittedCriteria(QDate::currentDate())) < 0) state = QStringLiteral("not loaded");
                break;
            case 2: {
                const Stay& s = stays[random.bounded(qsizetype(stays.size()))];
                workload::openLabScreen(screens[random.bounded(screens.size())], s.patientID, s.admitID);
                break;
            }
            case 3: {
                if (mine.empty()) {
                    state = QStringLiteral("none left");
                    break;
                }
                const workload::Specimen s = mine.back();
                mine.pop_back();
                written = s.session + u'|' + s.specType;
                if (!workload::transferSpecimen(s)) {
                    state = QStringLiteral("refused");
                    // Which specimen, and what the interface said of it.
                    written += u'|' + gInterfaceErrorText.simplified().replace(u'\t', u' ');
                }
                break;
            }
            case 4: {
                const Stay& s = stays[random.bounded(qsizetype(stays.size()))];
                const int reminders = workload::raiseAdmitEvent(bench::kUnitOrg, s.patientID, s.admitID, s.moment, true);
                if (reminders < 0) state = QStringLiteral("rules failed");
                else written = QString::number(reminders);
                break;
            }
            }
        } catch (const RuntimeError& e) {
            state = e.sqlState().isEmpty() ? QStringLiteral("error %1").arg(e.number()) : e.sqlState();
        } catch (const WorkstationEnded&) {
            state = QStringLiteral("program ended");
        }
        if (cn.inTransaction()) cn.RollbackTrans();
        gLabTransferActive = false;
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - began).count();
        const double sessionAfter = sessionCpuSeconds(backendPid);
        const double session = sessionBefore >= 0 && sessionAfter >= 0 ? (sessionAfter - sessionBefore) * 1e6 : -1;
        lines << op << '\t' << micros << '\t' << qint64((workload::ownCpuSeconds() - cpuBefore) * 1e6) << '\t'
              << qint64(session) << '\t' << state << '\t' << written << '\n';
    }
    // The whole window, the time between operations included: op -1.
    const double sessionEnd = sessionCpuSeconds(backendPid);
    lines << -1 << '\t' << 0 << '\t' << qint64((workload::ownCpuSeconds() - cpuStart) * 1e6) << '\t'
          << qint64(sessionStart >= 0 && sessionEnd >= 0 ? (sessionEnd - sessionStart) * 1e6 : -1) << "\t\t\n";
    lines.flush();
    cn.Close();
    return 0;
}

struct Line {
    int op;
    double ms;
    double cpuMs;       // the workstation's process
    double sessionMs;   // its server session; negative when not known
    QString state;
    QString written;
};

// Processor time summed over operations; "cpu ms" is the mean per operation,
// whether it ended well or not.
struct CpuSum {
    double program = 0, session = 0;
    long operations = 0, sessionUnknown = 0;
    void add(const Line& l) {
        ++operations;
        program += l.cpuMs;
        if (l.sessionMs < 0) ++sessionUnknown;
        else session += l.sessionMs;
    }
    double programMs() const { return operations ? program / double(operations) : 0; }
    // "-" where the server runs elsewhere.
    QString sessionText() const {
        return operations && sessionUnknown == 0 ? QString::number(session / double(operations), 'f', 2) : QStringLiteral("-");
    }
};

// The machine's load averages over 1, 5 and 15 minutes.
QString loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("?");
    return QString::fromLatin1(f.readAll()).section(u' ', 0, 2);
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

// Runs one process to completion; its exit status.
template <typename F>
int inProcess(F&& f) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        int rc = 1;
        try {
            rc = f();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "failed: %s\n", e.what());
        }
        std::fflush(nullptr);
        ::_exit(rc);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// The rows the round wrote, counted in a process of its own.
struct Written {
    long transferred = 0;      // specimen groups (session and kind) marked transferred
    long withLabRows = 0;      // of those, groups whose entry is in their lab table
    long reminders = 0;
};

// `specimens` holds "session|kind" of every transfer done.
Written countWritten(int workstations, const QStringList& specimens) {
    QStringList sessions, kinds;
    for (const QString& s : specimens) {
        sessions << s.section(u'|', 0, 0);
        kinds << s.section(u'|', 1);
    }
    const QString file = QStringLiteral("/tmp/tavrel_load_%1_count.txt").arg(gBenchProcess);
    inProcess([&] {
        int argc = 1;
        char name[] = "tavrel_load_bench";
        char* argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        Connection cn;
        cn.Open(bench::benchParams(bench::kUnitDatabase));
        const auto array = [](const QStringList& items) {
            QStringList quoted;
            for (QString i : items) quoted << u'"' + i.replace(u'\\', QLatin1String("\\\\")).replace(u'"', QLatin1String("\\\"")) + u'"';
            return u'{' + quoted.join(u',') + u'}';
        };
        const QString list = array(sessions);
        Written w;
        w.transferred = cn.exec(QStringLiteral("select count(*) from unnest($1::text[], $2::text[]) p(s, k) where exists "
                                               "(select 1 from LabDataComplete d where d.SessionNum = p.s and d.SpecType = p.k) "
                                               "and not exists (select 1 from LabDataComplete d where d.SessionNum = p.s "
                                               "and d.SpecType = p.k and d.Reviewed <> 2)"),
                                {list, array(kinds)}).value(0, 0).toLongLong();
        // Each group transferred has its entry in its lab table, for its infant at its moment.
        QStringList parts;
        const PgResult tables = cn.exec(QStringLiteral("select FormName, TableName from ListAllLabsInterface"));
        for (int i = 0; i < tables.rows(); ++i)
            parts << QStringLiteral("select %1::text as Form, PatientID, DataDate, DataTime from %2")
                         .arg(quoteLiteral(tables.text(i, 0)), quoteIdentifier(tables.text(i, 1).toLower()));
        w.withLabRows = cn.exec(QStringLiteral(
            "select count(*) from (select distinct p.s, p.k, d.LabTable, d.LabDate, d.LabTime, i.PatientID "
            "from unnest($1::text[], $2::text[]) p(s, k) join LabDataComplete d on d.SessionNum = p.s and d.SpecType = p.k "
            "join Infants i on i.OrgID = $3 and i.MedicalRecordNumber = d.MedRecID) g where exists (select 1 from (%1) l "
            "where l.Form = g.LabTable::text and l.PatientID = g.PatientID and l.DataDate = g.LabDate "
            "and date_trunc('minute', l.DataTime) = date_trunc('minute', g.LabTime))")
                                    .arg(parts.join(QStringLiteral(" union all "))),
                                {list, array(kinds), bench::kUnitOrg}).value(0, 0).toLongLong();
        w.reminders = cn.exec(QStringLiteral("select count(*) from Reminders where UpdatedBy like $1"),
                              {QStringLiteral("load%1-%%").arg(workstations)}).value(0, 0).toLongLong();
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        QTextStream(&f) << w.transferred << ' ' << w.withLabRows << ' ' << w.reminders;
        return 0;
    });
    Written w;
    QFile f(file);
    if (f.open(QIODevice::ReadOnly)) QTextStream(&f) >> w.transferred >> w.withLabRows >> w.reminders;
    QFile::remove(file);
    return w;
}

// Waits for the common start in `path` once this benchmark has said it is ready.
std::optional<Clock::time_point> commonStart(const QString& path) {
    QFile ready(path + QStringLiteral(".ready"));
    if (!ready.open(QIODevice::WriteOnly)) return std::nullopt;
    ready.close();
    std::fprintf(stderr, "prepared; waiting for the common start in %s\n", qPrintable(path));
    for (;;) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            bool ok = false;
            const qint64 at = QString::fromLatin1(f.readAll()).trimmed().toLongLong(&ok);
            if (ok) {
                const qint64 now = QDateTime::currentMSecsSinceEpoch();
                return Clock::now() + std::chrono::milliseconds(at - now);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void round(int workstations, int seconds, std::optional<Clock::time_point> givenStart = std::nullopt) {
    // Reminders written by an earlier run under the same names do not count.
    inProcess([&] {
        int argc = 1;
        char name[] = "tavrel_load_bench";
        char* argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        Connection cn;
        cn.Open(bench::benchParams(bench::kUnitDatabase));
        cn.exec(QStringLiteral("update Reminders set UpdatedBy = 'load-earlier' where UpdatedBy like $1"),
                {QStringLiteral("load%1-%%").arg(workstations)});
        return 0;
    });
    const QString loadBefore = loadAverage();
    // The workstations open their sessions and read their stays before it.
    const auto settle = std::chrono::seconds(5 + workstations / 2);
    const auto start = givenStart ? *givenStart : Clock::now() + settle;
    if (givenStart && *givenStart < Clock::now() + settle)
        std::fprintf(stderr, "the common start is less than %d s away: the first operations may start late\n",
                     int(settle.count()));
    const auto end = start + std::chrono::seconds(seconds);
    std::vector<pid_t> children;
    std::fflush(nullptr);
    for (int i = 0; i < workstations; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            int rc = 1;
            try {
                rc = workstation(workstations, i, start, end);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "workstation %d failed: %s\n", i, e.what());
            }
            std::fflush(nullptr);
            ::_exit(rc);
        }
        children.push_back(pid);
    }
    int crashed = 0;
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++crashed;
    }

    const QString loadAfter = loadAverage();
    std::vector<Line> all;
    CpuSum window;   // the workstations' whole windows
    for (int i = 0; i < workstations; ++i) {
        QFile f(resultFile(i));
        if (!f.open(QIODevice::ReadOnly)) continue;
        QTextStream in(&f);
        while (!in.atEnd()) {
            const QStringList parts = in.readLine().split(u'\t');
            if (parts.size() < 6) continue;
            const Line line{parts[0].toInt(), parts[1].toDouble() / 1000.0, parts[2].toDouble() / 1000.0,
                            parts[3].toDouble() / 1000.0, parts[4], parts[5]};
            if (line.op < 0) window.add(line);
            else all.push_back(line);
        }
        f.close();
        QFile::remove(resultFile(i));
    }

    std::printf("\n== %d workstation%s, %d s%s\n", workstations, workstations == 1 ? "" : "s", seconds,
                crashed ? qPrintable(QStringLiteral(", %1 workstation processes ended abnormally").arg(crashed)) : "");
    std::printf("%-13s %7s %9s %9s %9s %9s %9s %9s  %s\n", "operation", "done", "p50 ms", "p95 ms", "p99 ms", "per s",
                "cpu ms", "srv cpu", "errors");
    QStringList sessions;
    long remindersReported = 0, transfersDone = 0;
    for (int op = 0; op < kOperationCount; ++op) {
        std::vector<double> ms;
        std::map<QString, int> errors;
        CpuSum cpu;
        for (const Line& l : all) {
            if (l.op != op) continue;
            cpu.add(l);
            if (l.state.isEmpty()) ms.push_back(l.ms);
            else ++errors[l.state];
            if (op == 3 && l.state.isEmpty()) {
                sessions << l.written;
                ++transfersDone;
            }
            if (op == 4 && l.state.isEmpty()) remindersReported += l.written.toLong();
        }
        QString errorText;
        for (const auto& [state, n] : errors) errorText += QStringLiteral("%1 x%2  ").arg(state).arg(n);
        std::printf("%-13s %7zu %9.1f %9.1f %9.1f %9.2f %9.2f %9s  %s\n", kOperations[op], ms.size(), percentile(ms, 0.5),
                    percentile(ms, 0.95), percentile(ms, 0.99), double(ms.size()) / seconds, cpu.programMs(),
                    qPrintable(cpu.sessionText()), errorText.isEmpty() ? "-" : qPrintable(errorText));
    }
    for (const Line& l : all)
        if (l.op == 3 && l.state == QLatin1String("refused"))
            std::fprintf(stderr, "refused transfer: %s\n", qPrintable(l.written));
    std::printf("throughput: %.2f operations/s\n", double(all.size()) / seconds);
    // Over the workstations' whole windows, divided by the operations done.
    window.operations = long(all.size());
    std::printf("cpu per operation: workstations %.2f ms, server sessions %s ms (%zu operations; load %s at the "
                "start, %s at the end)\n",
                window.programMs(), qPrintable(window.sessionText()), all.size(), qPrintable(loadBefore),
                qPrintable(loadAfter));
    const Written w = countWritten(workstations, sessions);
    std::printf("rows: %ld transfers done, %ld marked transferred, %ld with their lab entry; %ld "
                "reminders reported by the events, %ld stored%s\n",
                transfersDone, w.transferred, w.withLabRows, remindersReported, w.reminders,
                (w.transferred == transfersDone && w.withLabRows == transfersDone && w.reminders == remindersReported)
                    ? " (match)"
                    : " (MISMATCH)");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    std::vector<int> counts{1, 5, 10, 20};
    int seconds = 120;
    QString startFile;
    for (int i = 1; i + 1 < argc; i += 2) {
        const QString option = QString::fromLocal8Bit(argv[i]);
        const QString value = QString::fromLocal8Bit(argv[i + 1]);
        if (option == QLatin1String("--seconds")) {
            seconds = std::max(1, value.toInt());
        } else if (option == QLatin1String("--workstations")) {
            counts.clear();
            for (const QString& n : value.split(u',')) if (n.toInt() > 0) counts.push_back(n.toInt());
        } else if (option == QLatin1String("--start-file")) {
            startFile = value;
        } else {
            std::fprintf(stderr, "usage: %s [--workstations 1,5,10,20] [--seconds 120] [--start-file PATH]\n", argv[0]);
            return 2;
        }
    }
    if (inProcess([] { return prepare(); }) != 0) {
        std::fprintf(stderr, "could not prepare the unit\n");
        return 1;
    }
    std::optional<Clock::time_point> start;
    if (!startFile.isEmpty() && !counts.empty()) {
        start = commonStart(startFile);
        if (!start) {
            std::fprintf(stderr, "could not write %s.ready\n", qPrintable(startFile));
            return 1;
        }
    }
    for (int n : counts) {
        round(n, seconds, start);
        start.reset();
    }
    return 0;
}
