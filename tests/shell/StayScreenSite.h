#pragma once
#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "support/FakeSettings.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <functional>

namespace tavrel::test {

// The chart's stay screens' site: site A1 with the unit's own service (NICU)
// and a step-down department, infant 7 (Jane Doe) admitted as admission 31
// on 03/05/2024 08:00 and current, audited, signed in as JD. The department
// stays are the caller's.
inline void stayScreenSite(const std::function<void(const QString&)>& execute) {
    QHash<QString, QVariant>& settings = installFakeSettings();
    settings.insert(QStringLiteral("AuditTrailInsertOn"), QStringLiteral("True"));
    settings.insert(QStringLiteral("DeptLabel"), QStringLiteral("Service"));
    gOrgID = QStringLiteral("A1");
    gUserID = QStringLiteral("JD");
    gAuditTrailOn = true;
    gCurrentPatientID = 7;
    gCurrentAdmitID = 31;
    execute(QStringLiteral("insert into Departments (OrgID, DepartmentID, DeptName, OurService, SortOrder) values "
                           "('A1', 'NICU', 'Intensive Care', 1, 1), ('A1', 'STEP', 'Step Down', 0, 2)"));
    execute(QStringLiteral("insert into Infants (OrgID, PatientID, MedicalRecordNumber, FirstName, LastName) values "
                           "('A1', 7, 'M7', 'Jane', 'Doe')"));
    execute(QStringLiteral("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime) values "
                           "('A1', 31, 7, '2024-03-05', '1899-12-30 08:00')"));
}

} // namespace tavrel::test
