// Merges two infants of a generated unit, both with stays of 60 days or more,
// first as the pre-merge report (rolled back) and then as the merge itself,
// and prints each run's time, statements and processor time (of this process
// and of its server session, where the server runs on this machine), and per
// step the time, the statements it sent and its server session's processor
// time. Goal: a merge run under 10 s. Needs the PG* environment of a server
// where it may create a database. TAVREL_BENCH_REUSE=1 keeps an
// existing tavrel_bench_merge (a merged pair is not merged again: the next
// longest pair is taken). TAVREL_BENCH_INFANTS sets the unit's size (400 by
// default; another size has its own database, tavrel_bench_merge_<size>).
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "BenchDatabase.h"
#include "core/Globals.h"
#include "core/StayLookups.h"
#include "data/ConnectionWatch.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "merge/MergeContext.h"
#include "merge/modMergeRun.h"
#include "merge/registerMerge.h"
#include "scale-workload/ProcessCpu.h"
#include "startup/modSettings.h"

using namespace tavrel;

namespace {

struct StepCost {
    QString step;
    double seconds = 0;
    long statements = 0;
    double serverCpu = 0;   // the server session's processor time, seconds
};

struct RunCost {
    double seconds = 0;
    long statements = 0;
    double programCpu = 0;   // this process's processor time, seconds
    double serverCpu = -1;   // the server session's; -1 where the server runs elsewhere
};

// Runs one merge run and gives the cost of each step (a step's cost runs from
// its announcement to the next one).
std::vector<StepCost> timedRun(MergeContext& ctx, const QString& mode, RunCost& run) {
    std::vector<StepCost> steps;
    QElapsedTimer timer;
    long sent = 0;
    const long long backend = DE1().CNN1.exec(QStringLiteral("select pg_backend_pid()")).value(0, 0).toLongLong();
    const auto serverCpu = [backend] { return workload::processCpuSeconds(backend).value_or(-1); };
    setStatementObserver(DE1().CNN1, [&sent](const QString&, const QVariantList&) { ++sent; });
    double mark = 0;
    long markSent = 0;
    double markServer = 0;
    const auto close = [&](double now) {
        const double server = serverCpu();
        if (!steps.empty()) {
            steps.back().seconds += now - mark;
            steps.back().statements += sent - markSent;
            steps.back().serverCpu += server - markServer;
        }
        mark = now;
        markSent = sent;
        markServer = server;
    };
    ctx.repaint = [&] {
        close(double(timer.nsecsElapsed()) / 1e9);
        if (steps.empty() || steps.back().step != ctx.StatusMessage) steps.push_back({ctx.StatusMessage});
    };
    // The commit is a step of its own: the list's refresh and the deferred checks run there.
    ctx.BeforeCommit = [&ctx] {
        ctx.StatusMessage = QStringLiteral("Commit (the patient list's refresh, the deferred checks)");
        if (ctx.repaint) ctx.repaint();
    };
    OpenMergeReportConnection();
    MergeRunDateTime = QDateTime::currentDateTime();
    ctx.ProgressValue = 0;
    const double programStart = workload::ownCpuSeconds();
    const double serverStart = serverCpu();
    timer.start();
    ProcessMerge(ctx, mode);
    run.seconds = double(timer.nsecsElapsed()) / 1e9;
    close(run.seconds);
    run.programCpu = workload::ownCpuSeconds() - programStart;
    run.serverCpu = serverStart >= 0 ? serverCpu() - serverStart : -1;
    run.statements = sent;
    ctx.repaint = nullptr;
    ctx.BeforeCommit = nullptr;
    setStatementObserver(DE1().CNN1, nullptr);
    return steps;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    static bench::YesUi yes;
    setUi(&yes);
    const QString org = QStringLiteral("NICU1");
    gOrgID = org;
    bench::installBenchInterop();
    gUserID = QStringLiteral("bench");
    const int infants = qEnvironmentVariableIntValue("TAVREL_BENCH_INFANTS") > 0
                            ? qEnvironmentVariableIntValue("TAVREL_BENCH_INFANTS")
                            : 400;
    bench::openGeneratedDatabase(infants == 400 ? QStringLiteral("tavrel_bench_merge")
                                                : QStringLiteral("tavrel_bench_merge_%1").arg(infants),
                                 bench::largeUnit(11, infants, org));
    Connection& cn = DE1().CNN1;

    registerMerge();
    // The site's own settings, read from the unit's database as the program reads them.
    installSettingsStore();
    // The two infants with the longest stays of the site: the source becomes
    // a second record of the target's infant (the same birth).
    PgResult pair = cn.exec(QStringLiteral(
        "select PatientID, max(coalesce(DischargeDate::date, current_date) - AdmitDate::date) as days "
        "from ListInfantHospitalStays where OrgID = $1 group by PatientID order by 2 desc, 1 limit 2"),
        {org});
    if (pair.rows() < 2) {
        std::printf("the unit has fewer than two infants with stays\n");
        return 1;
    }
    cn.exec(QStringLiteral("update InfantLiveBirths s set BirthDate = t.BirthDate, BirthTime = t.BirthTime, "
                           "BirthWeight = t.BirthWeight from InfantLiveBirths t where s.OrgID = $1 and "
                           "t.OrgID = $1 and s.PatientID = $2 and t.PatientID = $3"),
            {org, pair.value(1, 0), pair.value(0, 0)});
    MergeSourcePatientID = pair.value(1, 0).toInt();
    MergeTargetPatientID = pair.value(0, 0).toInt();
    std::printf("source %d (%d days), target %d (%d days)\n", MergeSourcePatientID, pair.value(1, 1).toInt(),
                MergeTargetPatientID, pair.value(0, 1).toInt());
    CurrentMergeHistoryID = 900001;

    MergeContext ctx;
    int failed = 0;
    for (const QString& mode : {QStringLiteral("report"), QStringLiteral("merge")}) {
        RunCost run;
        const std::vector<StepCost> steps = timedRun(ctx, mode, run);
        std::printf("\n%s run: %.3f s, %ld statements, processor %.1f ms, server session processor %.1f ms%s\n",
                    qPrintable(mode), run.seconds, run.statements, run.programCpu * 1000, run.serverCpu * 1000,
                    ctx.MergeAborted ? " (stopped)" : "");
        if (ctx.MergeAborted) {
            ++failed;
            std::printf("stopped in %s: %s\n", qPrintable(gErrProcedure), qPrintable(gErrDescription));
        }
        for (const StepCost& step : steps)
            if (step.statements > 0 || step.seconds >= 0.001)
                std::printf("%9.1f ms %7ld %9.1f srv ms  %s\n", step.seconds * 1000, step.statements,
                            step.serverCpu * 1000, qPrintable(step.step));
    }
    return failed;
}
