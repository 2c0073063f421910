/*
 * Takes one infant through a discharge and a readmission on the hospital stay screens and checks
 * what the patient list returns after each step. The fixture seeds a single admission and points
 * the global patient and admission ids at it before a screen is loaded. The list is read straight
 * from Load_Grid_From_Department_Stays, and what the screens tell the user is read from the
 * scripted user interface.
 */
#include "support/FakeSettings.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "patients/modPatientListQueries.h"
#include "records/AdmissionScreens.h"
#include "records/InfantHospitalStay.h"

#include <QComboBox>
#include <QDateEdit>
#include <QTimeEdit>

using namespace tavrel;
using test::scriptedUi;

namespace {

// Doe, admitted 03/05/2024 08:00, left the unit's service 03/10/2024 09:00 and
// is discharged from the chart at 10:00 that day.
class DischargeFromChartTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        scriptedUi().reset();
        settings = &test::installFakeSettings();
        (*settings)[QStringLiteral("DeptLabel")] = QStringLiteral("Service");
        gOrgID = QStringLiteral("A");
        gUserID = QStringLiteral("JD");
        gAuditTrailOn = false;
        gLabTransferActive = false;
        gCurrentPatientID = 7;
        gCurrentAdmitID = 31;
        execute("insert into Departments (OrgID, DepartmentID, DeptName, OurService) values ('A', 'NICU', 'NICU', 1)");
        execute("insert into Infants (OrgID, PatientID, MedicalRecordNumber, FirstName, LastName) values "
                "('A', 7, 'M7', 'Jane', 'Doe')");
        execute("insert into MedicalStaff (MedicalStaffID, Active, FirstName, LastName, StaffCategory) values "
                "('D1', 1, 'Ann', 'Attending', 'D')");
        execute("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime, DoctorIDPrimary) values "
                "('A', 31, 7, '2024-03-05', '1899-12-30 08:00', 'D1')");
        // The department stay is already closed on 03/10 while no InfantDischarges row exists, so
        // the infant has left the service but its hospital stay is still open.
        execute("insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, DepartmentID, "
                "DateStarted, TimeStarted, DateEnded, TimeEnded) values "
                "('A', 5, 7, 31, 'NICU', '2024-03-05', '1899-12-30 08:00', '2024-03-10', '1899-12-30 09:00')");
    }
    void TearDown() override {
        gInfantHospitalStayErrors.reset();
        scriptedUi().reset();
        DbTest::TearDown();
    }
    // The patient ids the list shows, with each row's discharge date.
    std::vector<std::pair<int, QDate>> listed(const PatientListCriteria& c) {
        ListRows rows = ListRows::fresh();
        scriptedUi().answer(vbYes);   // every infant ever admitted, when asked
        Load_Grid_From_Department_Stays(rows, c);
        std::vector<std::pair<int, QDate>> out;
        // Fresh rows begin with one blank start row, so it is skipped to let an empty list compare
        // equal to an empty vector. A null discharge date becomes an invalid QDate, which is how
        // an open stay is written in the expectations.
        for (int r = 0; r < rows.count(); ++r)
            if (!rows.isStartRow(r))
                out.emplace_back(rows.value(r, colPatientID).toInt(), rows.value(r, colDischargeDate).toDate());
        return out;
    }
    // The day after the discharge is used on purpose. The working day's list still shows infants
    // discharged on that very day, so on 03/10 the infant would not have dropped off.
    static PatientListCriteria census() {
        PatientListCriteria c;
        c.listWorkingDate = c.onServiceDate = QDate(2024, 3, 11);
        return c;
    }
    static PatientListCriteria allAdmitted() {
        PatientListCriteria c;
        c.listWorkingDate = QDate(2024, 3, 11);
        return c;
    }

    QHash<QString, QVariant>* settings = nullptr;
};

TEST_F(DischargeFromChartTest, ADischargedInfantLeavesTheCensusAndTheAllAdmittedListShowsTheDischarge) {
    using Listed = std::vector<std::pair<int, QDate>>;
    EXPECT_EQ(listed(census()), (Listed{{7, QDate()}}));

    frmHospitalDischarge screen;
    screen.Form_Load();
    EXPECT_EQ(screen.cboDischargeDoctor->currentData().toString(), QStringLiteral("D1"));
    screen.dtDischargeDate->setDate(QDate(2024, 3, 10));
    screen.tmDischargeTime->setTime(QTime(10, 0));
    // findData gives -1 when the entry is missing, which would leave the box without a selection.
    screen.cboDisposition->setCurrentIndex(screen.cboDisposition->findData(QStringLiteral("Home")));
    screen.cmdDischarge_Click();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("The infant was discharged."));

    EXPECT_EQ(listed(census()), Listed{});
    EXPECT_EQ(listed(allAdmitted()), (Listed{{7, QDate(2024, 3, 10)}}));

    // Readmitted the next day, the infant is back on the census with its new stay.
    frmHospitalAdmit admit;
    admit.Form_Load();
    admit.dtAdmitDate->setDate(QDate(2024, 3, 11));
    admit.tmAdmitTime->setTime(QTime(6, 0));
    admit.cmdAdmit_Click();
    // The discharge message and the question about listing everyone are still recorded, so the
    // last entry is the one to check.
    ASSERT_FALSE(scriptedUi().messages.empty());
    EXPECT_EQ(scriptedUi().messages.back().text, QStringLiteral("The infant was admitted."));
    // Readmission adds a second InfantAdmits row beside 31 instead of reopening it.
    EXPECT_EQ(scalar("select count(*) from InfantAdmits where OrgID = 'A' and PatientID = 7").toInt(), 2);
    EXPECT_EQ(listed(census()), (Listed{{7, QDate()}}));
}

} // namespace
