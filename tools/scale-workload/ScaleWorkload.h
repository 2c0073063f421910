#pragma once
// The operations a unit runs all day, driven the way the screens drive them:
// shared by the benchmarks and by the test that checks every per-patient
// statement is served by an index.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <vector>

#include "patients/modPatientListQueries.h"

namespace tavrel {

class Connection;

namespace workload {

// Registers the screens and hooks the operations reach.
void registerScreens();

// Fifty reminder rules on "admit" for the site: trigger conditions on birth
// and admission data, qualifiers on diagnoses, orders, oxygen, weights, tasks
// and a custom field. Replaces the site's rules.
void addAdmitRules(Connection& cn, const QString& orgId, int count = 50);

// One staged specimen group as Transfer Lab Results lists it.
struct Specimen {
    QString session;
    QString specType;
    QString mrn;
    QDateTime moment;
};
// Pending specimens of known infants that carry no correction, oldest first;
// with onePerKind the first of each kind.
std::vector<Specimen> pendingSpecimens(Connection& cn, bool onePerKind, int limit = 100000);
// Transfers the specimen as the transfer screen does.
void runSpecimenTransfer(const Specimen& s);
// Whether every staged row of the specimen was transferred; false when the
// transfer refused or failed (the reason is in gInterfaceErrorText).
bool specimenTransferred(const Specimen& s);
// Both, one after the other.
bool transferSpecimen(const Specimen& s);

// The census (today's stays) and the all-admitted list (no criteria).
PatientListCriteria censusCriteria(const QDate& workingDate);
PatientListCriteria allAdmittedCriteria(const QDate& workingDate);
// Loads the list into fresh rows; the rows listed, or -1 when it did not load.
int loadPatientList(const PatientListCriteria& c);

// The lab screens a user opens from an infant's chart.
QStringList labScreenNames();
// Opens the screen on the stay as a user does (its entries and code lists),
// then closes it.
void openLabScreen(const QString& formName, int patientID, int admitID);

// Raises "admit" for the stay inside its own transaction; returns the
// reminders it wrote, or -1 when the rules failed (rolled back). With
// commit false the transaction is rolled back in any case.
int raiseAdmitEvent(const QString& orgId, int patientID, int admitID, const QDateTime& moment, bool commit);

} // namespace workload
} // namespace tavrel
