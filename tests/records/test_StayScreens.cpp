#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include "core/DispatchedScreen.h"
#include "core/Globals.h"
#include "core/ScreenRegistry.h"
#include "core/SiteSettings.h"
#include "data/DateTimes.h"
#include "host/PatientContext.h"
#include "records/AdmissionScreens.h"
#include "records/InfantHospitalStay.h"
#include "records/registerRecords.h"
#include "startup/modSettings.h"

#include <QDir>
#include <QTemporaryDir>

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimeEdit>

using namespace tavrel;
using test::scriptedUi;

namespace {

// An infant admitted on 03/05/2024 08:00 with an open stay in the unit's own service.
class StayScreensTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        scriptedUi().reset();
        gOrgID = QStringLiteral("A1");
        gUserID = QStringLiteral("JD");
        gAuditTrailOn = true;
        gLabTransferActive = false;
        gCurrentPatientID = 7;
        gCurrentAdmitID = 31;
        installSettingsStore();
        execute("insert into Settings (Setting, CurrentValue) values ('AuditTrailInsertOn', 'True'), "
                "('RequireAccountNumber', 'False'), ('StandAloneBillingAllowed', 'False'), ('DeptLabel', 'Service')");
        execute("insert into Departments (OrgID, DepartmentID, DeptName, OurService, SortOrder) values "
                "('A1', 'NICU', 'Intensive Care', 1, 1), ('A1', 'STEP', 'Step Down', 0, 2)");
        execute("insert into Locations1 (Location1ID, Description) values ('L1', 'Pod 1')");
        execute("insert into Locations2 (Location2ID, Description) values ('B2', 'Bed 2')");
        execute("insert into Infants (OrgID, PatientID, MedicalRecordNumber, FirstName, LastName, referredby) values "
                "('A1', 7, 'M7', 'Jane', 'Doe', 'U')");
        execute("insert into InfantLiveBirths (OrgID, PatientID, BirthDate, BirthTime) values "
                "('A1', 7, '2024-03-01', '1899-12-30 08:00')");
        execute("insert into MedicalStaff (MedicalStaffID, Active, FirstName, LastName, StaffCategory) values "
                "('D1', 1, 'Ann', 'Attending', 'D')");
        execute("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime, Weight, referredby) values "
                "('A1', 31, 7, '2024-03-05', '1899-12-30 08:00', 1400, 'U')");
        execute("insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, DepartmentID, "
                "DateStarted, TimeStarted) values ('A1', 5, 7, 31, 'NICU', '2024-03-05', '1899-12-30 08:00')");
    }
    void TearDown() override {
        gAuditTrailOn = false;
        gInfantHospitalStayErrors.reset();
        scriptedUi().reset();
        DbTest::TearDown();
    }
    long count(const QString& sql) { return scalar(sql).toLongLong(); }
    static void pick(QComboBox* combo, const char* id) { combo->setCurrentIndex(combo->findData(QString::fromLatin1(id))); }
    QString lastMessage() const { return scriptedUi().messages.empty() ? QString() : scriptedUi().messages.back().text; }
};

TEST_F(StayScreensTest, DischargeWaitsForTheOpenStayAndTheLastEntryThenWritesItsRows) {
    frmHospitalDischarge discharge;
    discharge.Form_Load();
    EXPECT_TRUE(discharge.lblAdmission->text().contains(QStringLiteral("Jane Doe (MRN M7)")));
    discharge.dtDischargeDate->setDate(QDate(2024, 3, 10));
    discharge.tmDischargeTime->setTime(QTime(10, 0));
    pick(discharge.cboDischargeDoctor, "D1");
    pick(discharge.cboDoctorOfRecord, "D1");
    pick(discharge.cboDisposition, "Home");

    discharge.cmdDischarge_Click();
    // The record's refusal, and where the stay is ended.
    EXPECT_EQ(lastMessage(), QStringLiteral("This infant has an open  Service stay.  Cannot be discharged from hospital "
                                            "until this  Service stay is closed.\r\n\r\nEnd it with End Stay on the "
                                            "chart's Department Stays screen, then discharge again."));
    EXPECT_EQ(scriptedUi().messages.back().title, QStringLiteral("Error Message"));

    // The stay ends from the department stays screen, with its change audit row.
    frmDepartmentStays stays;
    stays.Form_Load();
    ASSERT_EQ(stays.grdStays->rowCount(), 1);
    stays.dtDateEnded->setDate(QDate(2024, 3, 10));
    stays.tmTimeEnded->setTime(QTime(9, 0));
    const size_t before = scriptedUi().messages.size();
    stays.cmdEndStay_Click();
    EXPECT_EQ(scriptedUi().messages.size(), before);
    EXPECT_EQ(scalar("select TimeEnded from InfantDepartmentStays where InfantDepartmentStayID = 5").toDateTime().time(),
              QTime(9, 0));
    EXPECT_EQ(count("select count(*) from AuditTrail where TableName = 'InfantDepartmentStays' and UpdateType = 'Chg'"), 1);

    // A blood count charted after the discharge moment refuses it.
    execute("insert into CBC (OrgID, PatientID, AdmitID, DataDate, DataTime) values "
            "('A1', 7, 31, '2024-03-10', '1899-12-30 11:00')");
    discharge.cmdDischarge_Click();
    EXPECT_EQ(lastMessage(),
              QStringLiteral("Discharge date/time must be later than the last CBC date/time which is 03/10/24 11:00"));
    EXPECT_EQ(count("select count(*) from InfantDischarges"), 0);

    execute("update CBC set DataTime = '1899-12-30 09:30'");
    discharge.cmdDischarge_Click();
    EXPECT_EQ(lastMessage(), QStringLiteral("The infant was discharged."));
    EXPECT_EQ(count("select count(*) from InfantDischarges where AdmitID = 31 and DischargeDispositionCodeID = 'Home' "
                    "and DoctorIDDischarge = 'D1' and UpdatedBy = 'JD'"),
              1);
    EXPECT_EQ(count("select count(*) from AuditTrail where TableName = 'InfantDischarges' and PatientID = 7"), 1);
}

TEST_F(StayScreensTest, DepartmentStaysAreChangedOpenedAndTheInfantMoved) {
    frmDepartmentStays screen;
    screen.Form_Load();
    ASSERT_EQ(screen.grdStays->rowCount(), 1);
    EXPECT_EQ(screen.cboDepartment->currentData().toString(), QStringLiteral("NICU"));
    EXPECT_EQ(screen.dtDateStarted->date(), QDate(2024, 3, 5));

    screen.txtRoomNumber->setText(QStringLiteral("1234567890"));
    screen.cmdSaveStay_Click();
    EXPECT_EQ(lastMessage(), QStringLiteral("Room number must be no more than 9 characters."));
    screen.txtRoomNumber->setText(QStringLiteral("12B"));
    screen.cmdSaveStay_Click();
    EXPECT_EQ(scalar("select RoomNumber from InfantDepartmentStays where InfantDepartmentStayID = 5").toString(),
              QStringLiteral("12B"));
    EXPECT_EQ(screen.grdStays->item(0, 1)->text(), QStringLiteral("12B"));

    // A move to other locations: one history row with its insert audit row.
    EXPECT_EQ(screen.lblLocation->text(), QStringLiteral("none"));
    screen.dtLocationDate->setDate(QDate(2024, 3, 6));
    screen.tmLocationTime->setTime(QTime(12, 0));
    pick(screen.cboLocation1, "L1");
    pick(screen.cboLocation2, "B2");
    screen.cmdTransfer_Click();
    EXPECT_EQ(count("select count(*) from LocationsHistory where AdmitID = 31 and CurrentLocation1ID = 'L1' and "
                    "CurrentLocation2ID = 'B2' and UpdatedBy = 'JD'"),
              1);
    EXPECT_EQ(count("select count(*) from AuditTrail where TableName = 'LocationsHistory' and PatientID = 7"), 1);
    EXPECT_TRUE(screen.lblLocation->text().startsWith(QStringLiteral("L1 / B2 since ")));

    // A new stay in a department waits for the open one there to end.
    pick(screen.cboDepartment, "NICU");
    screen.dtDateStarted->setDate(QDate(2024, 3, 7));
    screen.tmTimeStarted->setTime(QTime(8, 0));
    screen.cmdNewStay_Click();
    EXPECT_EQ(lastMessage(), QStringLiteral("This infant has an open  Service stay.  Cannot create a new  Service stay "
                                            "until this one is closed."));
    screen.grdStays->selectRow(0);
    screen.dtDateEnded->setDate(QDate(2024, 3, 7));
    screen.tmTimeEnded->setTime(QTime(8, 0));
    screen.cmdEndStay_Click();
    pick(screen.cboDepartment, "STEP");
    screen.dtDateStarted->setDate(QDate(2024, 3, 7));
    screen.tmTimeStarted->setTime(QTime(8, 0));
    const size_t before = scriptedUi().messages.size();
    screen.cmdNewStay_Click();
    EXPECT_EQ(scriptedUi().messages.size(), before);
    EXPECT_EQ(count("select count(*) from InfantDepartmentStays where AdmitID = 31 and DepartmentID = 'STEP' and "
                    "DateEnded is null"),
              1);
    EXPECT_EQ(screen.grdStays->rowCount(), 2);
}

TEST_F(StayScreensTest, TheFullAdmissionChangeWritesTheStayAndTheInfantWithTheirAuditRows) {
    frmAdmissionUpdate screen;
    screen.Form_Load();
    EXPECT_EQ(screen.txtAdmitWeight->text(), QStringLiteral("1400"));
    EXPECT_EQ(screen.cboReferredBy->currentData().toString(), QStringLiteral("U"));

    pick(screen.cboReferredBy, "P");
    screen.txtAdmitWeight->setText(QStringLiteral("32001"));
    screen.cmdSave_Click();
    EXPECT_EQ(lastMessage(), QStringLiteral("Invalid admit weight (out of range)."));
    EXPECT_EQ(scalar("select referredby from InfantAdmits where AdmitID = 31").toString(), QStringLiteral("U"));

    screen.txtAdmitWeight->setText(QStringLiteral("1500"));
    screen.txtAdmitTypeID->setText(QStringLiteral("T1"));
    screen.cmdSave_Click();
    EXPECT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(count("select count(*) from InfantAdmits where AdmitID = 31 and referredby = 'P' and Weight = 1500 and "
                    "AdmitTypeID = 'T1'"),
              1);
    EXPECT_EQ(scalar("select referredby from Infants where PatientID = 7").toString(), QStringLiteral("P"));
    EXPECT_EQ(count("select count(*) from AuditTrail where UpdateType = 'Chg' and TableName in ('InfantAdmits', 'Infants')"),
              2);
}

} // namespace

namespace {

// Each stay screen as the user sees it, and the chart that offers them. The
// pictures go to TAVREL_SCREENSHOT_DIR when it is set.
TEST_F(StayScreensTest, TheChartOffersTheStayScreensAsTheyLookLoaded) {
    registerRecords();
    PatientChartLauncher::setScreenOpener([](const QString&) {});
    PatientContext context;
    context.ClosePatient();
    context.OpenPatient(7, QStringLiteral("test"));
    PatientChartLauncher().ShowPatientChart(makeDateTime(QDate(2024, 3, 6)));
    QWidget* chart = PatientChartLauncher::chartWindow();
    ASSERT_TRUE(chart);
    const struct {
        const char* screen;
        const char* caption;
    } offered[] = {{"frmAdmissionUpdate", "Change Admission in Full"},
                   {"frmDepartmentStays", "Department Stays"},
                   {"frmHospitalDischarge", "Hospital Discharge"}};
    for (const auto& entry : offered) {
        auto* button = chart->findChild<QPushButton*>(QStringLiteral("cmd") + QString::fromLatin1(entry.screen));
        ASSERT_TRUE(button) << entry.screen;
        EXPECT_EQ(button->text(), QString::fromLatin1(entry.caption));
    }

    const QString folder = qEnvironmentVariable("TAVREL_SCREENSHOT_DIR");
    QTemporaryDir scratch;
    const QDir shots(folder.isEmpty() ? scratch.path() : folder);
    chart->resize(chart->sizeHint());
    EXPECT_TRUE(chart->grab().save(shots.filePath(QStringLiteral("PatientChart.png"))));
    for (const auto& entry : offered) {
        std::unique_ptr<QDialog> screen = CreateRegisteredScreen(QString::fromLatin1(entry.screen));
        ASSERT_TRUE(screen);
        dynamic_cast<DispatchedScreen&>(*screen).Form_Load();
        EXPECT_TRUE(screen->windowTitle().startsWith(QString::fromLatin1(entry.caption) + QStringLiteral("   -  LOGGED IN")))
            << screen->windowTitle().toStdString();
        EXPECT_TRUE(screen->findChild<QLabel*>(QStringLiteral("lblAdmission"))->text().contains(QStringLiteral("Jane Doe")));
        screen->resize(screen->sizeHint());
        EXPECT_TRUE(screen->grab().save(shots.filePath(QString::fromLatin1(entry.screen) + QStringLiteral(".png"))));
    }
    PatientChartLauncher::setScreenOpener({});
    context.ClosePatient();
}

} // namespace
