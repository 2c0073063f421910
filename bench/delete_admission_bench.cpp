// Deletes 200 admissions with nothing recorded against them on the shared
// unit (30,000 infants) through the hospital stay record and prints the
// program's time per delete beside the server's: the delete's checks and the
// catalogue walk must find a stay's rows by an index, never by reading a
// table whole. Everything is rolled back at the end. Needs the PG*
// environment of a server where it may create a database.
#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>

#include "BenchDatabase.h"
#include "core/Globals.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "records/InfantHospitalStay.h"
#include "records/InfantHospitalStayErrors.h"

using namespace tavrel;

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::startOnSharedUnit();
    Connection& cn = DE1().CNN1;

    constexpr int kStays = 200;
    const QDate day = QDate::currentDate().addDays(-3);
    cn.BeginTrans();
    const int firstInfant = cn.exec(QStringLiteral("select coalesce(max(PatientID), 0) + 1 from Infants")).value(0, 0).toInt();
    const int firstStay = cn.exec(QStringLiteral("select coalesce(max(AdmitID), 0) + 1 from InfantAdmits")).value(0, 0).toInt();
    // Department stays are numbered apart from admissions, and there are more of them.
    const int firstDepartmentStay =
        cn.exec(QStringLiteral("select coalesce(max(InfantDepartmentStayID), 0) + 1 from InfantDepartmentStays"))
            .value(0, 0)
            .toInt();
    bench::addBenchDepartment(cn);
    for (int i = 0; i < kStays; ++i) {
        const QVariantList ids{gOrgID, firstInfant + i, firstStay + i, makeDateTime(day), timeOnZeroDate(QTime(12, 0)),
                               firstDepartmentStay + i};
        cn.exec(QStringLiteral("insert into Infants (OrgID, PatientID, LastName) values ($1, $2, 'Bench')"), ids.mid(0, 2));
        cn.exec(QStringLiteral("insert into InfantAdmits (OrgID, PatientID, AdmitID, AdmitDate, AdmitTime) values "
                               "($1, $2, $3, $4, $5)"),
                ids.mid(0, 5));
        cn.exec(QStringLiteral("insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, "
                               "DepartmentID, DateStarted, TimeStarted) values ($1, $6, $2, $3, 'BENCH', $4, $5)"),
                ids);
    }
    cn.exec(QStringLiteral("analyze InfantAdmits"));

    const bool measured = bench::ServerClock::available(cn);
    bench::ServerClock clock(cn);
    QElapsedTimer timer;
    int refused = 0;
    if (measured) clock.start();
    timer.start();
    for (int i = 0; i < kStays; ++i) {
        InfantHospitalStay stay;
        stay.setInfantID(firstInfant + i);
        gCurrentPatientID = firstInfant + i;
        stay.setAdmitID(firstStay + i);
        stay.setAdmitDate(makeDateTime(day));
        stay.setAdmitTime(timeOnZeroDate(QTime(12, 0)));
        stay.HospitalAdmitDelete();
        if (gInfantHospitalStayErrors && gInfantHospitalStayErrors->count() > 0) ++refused;
    }
    const double programSeconds = double(timer.nsecsElapsed()) / 1e9;
    if (measured) clock.stop();
    cn.RollbackTrans();

    std::printf("deletes: %d (refused %d)\nprogram: %.4f s a delete\n", kStays, refused, programSeconds / kStays);
    if (measured)
        std::printf("server: %.4f s a delete in %ld statements\n", clock.seconds() / kStays, clock.statements());
    else
        std::printf("server: not measured (pg_stat_statements is not loaded)\n");
    return refused == 0 ? 0 : 1;
}
