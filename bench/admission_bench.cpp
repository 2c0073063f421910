// Admits 1,000 infants one after another on the shared unit through the
// hospital stay record and prints the program's time beside the time the
// server spent on the statements (pg_stat_statements). The admissions are
// rolled back at the end, so the unit stays as it was. Needs the PG*
// environment of a server where it may create a database, with
// pg_stat_statements in shared_preload_libraries for the server's time.
#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>

#include "BenchDatabase.h"
#include "core/ConfigItem.h"
#include "core/Globals.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "records/InfantHospitalStay.h"
#include "rules/modRulesProcessor.h"
#include "core/RulesEvents.h"

using namespace tavrel;

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setConfigItemReader([](const QString& key) {
        if (key.compare(QStringLiteral("DeptLabel"), Qt::CaseInsensitive) == 0) return QVariant(QStringLiteral("Room"));
        if (key.compare(QStringLiteral("ReminderGenerationEnabled"), Qt::CaseInsensitive) == 0)
            return QVariant(QStringLiteral("True"));
        return QVariant();
    });
    setRuleEventProcessor(&Process_Event);
    bench::startOnSharedUnit();
    Connection& cn = DE1().CNN1;

    constexpr int kInfants = 1000;
    const QDate day = QDate::currentDate().addDays(-1);
    cn.BeginTrans();
    const int first = cn.exec(QStringLiteral("select coalesce(max(PatientID), 0) + 1 from Infants")).value(0, 0).toInt();
    bench::addBenchDepartment(cn);
    for (int i = 0; i < kInfants; ++i) {
        cn.exec(QStringLiteral("insert into Infants (OrgID, PatientID, LastName) values ($1, $2, 'Bench')"),
                {gOrgID, first + i});
        cn.exec(QStringLiteral("insert into InfantLiveBirths (OrgID, PatientID, BirthDate, BirthTime) values "
                               "($1, $2, $3, $4)"),
                {gOrgID, first + i, makeDateTime(day), timeOnZeroDate(QTime(0, 0))});
    }

    const bool measured = bench::ServerClock::available(cn);
    bench::ServerClock clock(cn);
    QElapsedTimer timer;
    int refused = 0;
    if (measured) clock.start();
    timer.start();
    for (int i = 0; i < kInfants; ++i) {
        InfantHospitalStay stay;
        stay.setInfantID(first + i);
        gCurrentPatientID = first + i;
        stay.setDeptID(QStringLiteral("BENCH"));
        stay.setAdmitDate(makeDateTime(day));
        stay.setAdmitTime(timeOnZeroDate(QTime(12, i % 60)));
        stay.setInfantReferredBy(QStringLiteral("O"));
        stay.setAdmitWeight(1500);
        stay.setAdmitWorkingWeight(1500);
        stay.setLoc1WriteOnly(QStringLiteral("POD1"));
        stay.setDeptDateStarted(makeDateTime(day));
        stay.setDeptTimeStarted(timeOnZeroDate(QTime(12, i % 60)));
        stay.HospitalAdmit();
        if (gInfantHospitalStayErrors->count() > 0) ++refused;
    }
    const double programSeconds = double(timer.nsecsElapsed()) / 1e9;
    if (measured) clock.stop();
    cn.RollbackTrans();

    std::printf("admissions: %d (refused %d)\nprogram: %.3f s\n", kInfants, refused, programSeconds);
    if (measured)
        std::printf("server: %.3f s in %ld statements\nratio: %.2f\n", clock.seconds(), clock.statements(),
                    programSeconds / clock.seconds());
    else
        std::printf("server: not measured (pg_stat_statements is not loaded)\n");
    return refused == 0 ? 0 : 1;
}
