#pragma once
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "startup/modSettings.h"

namespace tavrel::test {

// The site the stay screens' tests share: site A1 with the unit's own service
// (NICU) and a step-down department, infant 7 born 03/01/2024 08:00 and its
// admission 31 as the current patient, audited, signed in as `user`.
class StaySiteTest : public DbTest {
protected:
    void setUpStaySite(const QString& user) {
        DbTest::SetUp();
        scriptedUi().reset();
        gOrgID = QStringLiteral("A1");
        gUserID = user;
        gAuditTrailOn = true;
        gLabTransferActive = false;
        gCurrentPatientID = 7;
        gCurrentAdmitID = 31;
        installSettingsStore();
        execute("insert into Settings (Setting, CurrentValue) values ('AuditTrailInsertOn', 'True'), "
                "('RequireAccountNumber', 'False'), ('StandAloneBillingAllowed', 'False'), ('DeptLabel', 'Service')");
        execute("insert into Departments (OrgID, DepartmentID, DeptName, OurService, SortOrder) values "
                "('A1', 'NICU', 'Intensive Care', 1, 1), ('A1', 'STEP', 'Step Down', 0, 2)");
        execute("insert into Infants (OrgID, PatientID, MedicalRecordNumber, FirstName, LastName, referredby) values "
                "('A1', 7, 'M7', 'Jane', 'Doe', 'U')");
        execute("insert into InfantLiveBirths (OrgID, PatientID, BirthDate, BirthTime) values "
                "('A1', 7, '2024-03-01', '1899-12-30 08:00')");
    }
};

} // namespace tavrel::test
