// Two workstations pressing at the same moment: the other workstation's write
// is held by the server until this press waits for the infant's row, so each
// race runs the same way every time. One admission of a discharged infant, a
// stay that never starts after its end, a measurement the move carries with
// what was saved meanwhile, and no press waiting long on another workstation.
#include "StaySiteTest.h"
#include "support/HeldTransaction.h"
#include "support/ScriptedUi.h"

#include "core/Globals.h"
#include "core/TimeBox.h"
#include "core/DateBox.h"
#include "records/AdmissionScreens.h"
#include "records/InfantHospitalStay.h"
#include "records/registerRecords.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTableWidget>

using namespace tavrel;
using test::scriptedUi;

namespace {

const QString kInUse = QStringLiteral("The information is in use at another workstation.  Please try again in a moment.");

// Infant 7 admitted on 03/05/2024 08:00 (1400 g) with its stay in the unit's
// own service, as on two workstations at once.
class TwoWorkstationRaces : public test::StaySiteTest {
protected:
    void SetUp() override {
        setUpStaySite(QStringLiteral("A"));
        execute("insert into MedicalStaff (MedicalStaffID, Active, FirstName, LastName, StaffCategory) values "
                "('NEO07', 1, 'Ann', 'Attending', 'D')");
        execute("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime, Weight, referredby, "
                "DoctorIDAdmit, DoctorIDPrimary, AccountNumber) values "
                "('A1', 31, 7, '2024-03-05', '1899-12-30 08:00', 1400, 'U', 'NEO07', 'NEO07', 'ACC1')");
        execute("insert into Vitals (OrgID, PatientID, AdmitID, DataDate, DataTime, Weight, WorkingWeight, Respirations) "
                "values ('A1', 7, 31, '2024-03-05', '1899-12-30 08:00', 1400, 1400, 72)");
        execute("insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, DepartmentID, "
                "RoomNumber, DateStarted, TimeStarted) values "
                "('A1', 5, 7, 31, 'NICU', 'N-C47', '2024-03-05', '1899-12-30 08:00')");
        self = scalar("select pg_backend_pid()").toLongLong();
    }
    void TearDown() override {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        gAuditTrailOn = false;
        gInfantHospitalStayErrors.reset();
        scriptedUi().reset();
        DbTest::TearDown();
    }
    QString lastMessage() const { return scriptedUi().messages.empty() ? QString() : scriptedUi().messages.back().text; }
    long count(const char* sql) { return scalar(QString::fromLatin1(sql)).toLongLong(); }
    // The other workstation's write, holding the infant's row as its saves do.
    std::unique_ptr<test::HeldTransaction> holdInfantAnd(const char* writes) {
        return std::make_unique<test::HeldTransaction>(
            mDatabase, QStringLiteral("select 1 from Infants where OrgID = 'A1' and PatientID = 7 for no key update; ") +
                           QString::fromLatin1(writes));
    }
    qlonglong self = 0;
};

// Admit pressed on two workstations for one discharged infant: the other's
// admission and its open stay are written and committed once this press
// waits for the infant. One admission, one open stay; this user is told.
TEST_F(TwoWorkstationRaces, TwoAdmitsOfOneDischargedInfantStoreOneAdmissionAndTellTheOther) {
    execute("update InfantDepartmentStays set DateEnded = '2024-03-08', TimeEnded = '1899-12-30 09:00'");
    execute("insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate, DischargeTime) values "
            "('A1', 31, 7, '2024-03-08', '1899-12-30 09:00')");
    registerRecords();
    frmHospitalAdmit screen;
    screen.Form_Load();
    screen.dtAdmitDate->setDate(QDate(2024, 3, 12));
    screen.tmAdmitTime->setTime(QTime(7, 15));
    screen.cboDepartment->setCurrentIndex(screen.cboDepartment->findData(QStringLiteral("NICU")));
    screen.txtAdmitWeight->setText(QStringLiteral("2100"));

    auto other = holdInfantAnd(
        "insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime, Weight, referredby) values "
        "('A1', 40, 7, '2024-03-12', '1899-12-30 07:15', 2000, 'U'); "
        "insert into Vitals (OrgID, PatientID, AdmitID, DataDate, DataTime, Weight) values "
        "('A1', 7, 40, '2024-03-12', '1899-12-30 07:15', 2000); "
        "insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, DepartmentID, "
        "DateStarted, TimeStarted) values ('A1', 90, 7, 40, 'NICU', '2024-03-12', '1899-12-30 07:15')");
    other->commitOnceWaiting(self);
    screen.cmdAdmit_Click();
    EXPECT_TRUE(other->finish()) << "the press did not wait for the other workstation's";

    EXPECT_TRUE(lastMessage().contains(QStringLiteral("The patient has an open service stay which began on")))
        << lastMessage().toStdString();
    EXPECT_EQ(count("select count(*) from InfantAdmits a where PatientID = 7 and not exists "
                    "(select 1 from InfantDischarges d where d.AdmitID = a.AdmitID)"),
              1);
    EXPECT_EQ(count("select count(*) from InfantDepartmentStays where PatientID = 7 and DateEnded is null"), 1);
    EXPECT_EQ(count("select Weight::int from Vitals where AdmitID = 40"), 2000);
    EXPECT_EQ(count("select count(*) from AuditTrail"), 0);
}

// A stay's start saved while another workstation ends the stay: the press
// waits, then finds the end and refuses a start after it, naming both
// moments. On one screen alike: End Stay, then a start after that end.
TEST_F(TwoWorkstationRaces, AStaysStartAfterItsEndOrOutsideItsAdmissionIsRefusedNamingBothMoments) {
    {
        frmDepartmentStays screen;
        screen.Form_Load();
        screen.tmTimeStarted->setTime(QTime(8, 30));
        screen.dtDateStarted->setDate(QDate(2024, 3, 6));
        auto other = holdInfantAnd("update InfantDepartmentStays set DateEnded = '2024-03-06', "
                                   "TimeEnded = '1899-12-30 08:15' where InfantDepartmentStayID = 5");
        other->commitOnceWaiting(self);
        screen.cmdSaveStay_Click();
        EXPECT_TRUE(other->finish()) << "the press did not wait for the other workstation's";
        EXPECT_TRUE(lastMessage().contains(QStringLiteral("Service stay start date/time (3/6/2024 08:30) cannot be later "
                                                          "than its end date/time (3/6/2024 08:15).")))
            << lastMessage().toStdString();
        EXPECT_EQ(count("select count(*) from InfantDepartmentStays where TimeStarted = '1899-12-30 08:00' "
                        "and DateStarted = '2024-03-05'"),
                  1);
        // The typing stays.
        EXPECT_EQ(screen.tmTimeStarted->time(), QTime(8, 30));
    }
    execute("update InfantDepartmentStays set DateEnded = null, TimeEnded = null");
    scriptedUi().reset();
    {
        frmDepartmentStays screen;
        screen.Form_Load();
        screen.dtDateEnded->setDate(QDate(2024, 3, 6));
        screen.tmTimeEnded->setTime(QTime(8, 15));
        screen.cmdEndStay_Click();
        ASSERT_EQ(lastMessage(), QString());
        screen.dtDateStarted->setDate(QDate(2024, 3, 6));
        screen.tmTimeStarted->setTime(QTime(8, 30));
        screen.cmdSaveStay_Click();
        EXPECT_TRUE(lastMessage().contains(QStringLiteral("(3/6/2024 08:30) cannot be later than its end date/time "
                                                          "(3/6/2024 08:15).")))
            << lastMessage().toStdString();
        // Before its admission.
        scriptedUi().reset();
        screen.dtDateStarted->setDate(QDate(2024, 3, 5));
        screen.tmTimeStarted->setTime(QTime(7, 45));
        screen.cmdSaveStay_Click();
        EXPECT_TRUE(lastMessage().contains(QStringLiteral("Service stay start date/time (3/5/2024 07:45) cannot be prior "
                                                          "to the hospital admit date/time (3/5/2024 08:00).")))
            << lastMessage().toStdString();
    }
    EXPECT_EQ(count("select count(*) from InfantDepartmentStays where TimeStarted = '1899-12-30 08:00' "
                    "and DateStarted = '2024-03-05'"),
              1);
}

// End Stay while another workstation moves the stay's start: the press waits,
// then refuses an end before the start it finds.
TEST_F(TwoWorkstationRaces, EndStayWhileTheStartMovesIsRefusedAgainstTheNewStart) {
    frmDepartmentStays screen;
    screen.Form_Load();
    screen.dtDateEnded->setDate(QDate(2024, 3, 6));
    screen.tmTimeEnded->setTime(QTime(8, 15));
    auto other = holdInfantAnd("update InfantDepartmentStays set DateStarted = '2024-03-06', "
                               "TimeStarted = '1899-12-30 09:00' where InfantDepartmentStayID = 5");
    other->commitOnceWaiting(self);
    screen.cmdEndStay_Click();
    EXPECT_TRUE(other->finish()) << "the press did not wait for the other workstation's";
    EXPECT_TRUE(lastMessage().contains(QStringLiteral("admit date/time which is 3/6/2024 09:00")))
        << lastMessage().toStdString();
    EXPECT_EQ(count("select count(*) from InfantDepartmentStays where DateEnded is not null"), 0);
}

// After a save the stay the user was on stays chosen: the boxes never switch
// to another stay.
TEST_F(TwoWorkstationRaces, SaveStayKeepsTheChosenStay) {
    execute("update InfantDepartmentStays set DateEnded = '2024-03-06', TimeEnded = '1899-12-30 08:00'");
    execute("insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, DepartmentID, "
            "RoomNumber, DateStarted, TimeStarted) values "
            "('A1', 6, 7, 31, 'STEP', 'S-1', '2024-03-06', '1899-12-30 08:00')");
    frmDepartmentStays screen;
    screen.Form_Load();
    ASSERT_EQ(screen.grdStays->rowCount(), 2);
    screen.grdStays->selectRow(0);
    screen.txtRoomNumber->setText(QStringLiteral("N-C48"));
    screen.cmdSaveStay_Click();
    ASSERT_EQ(lastMessage(), QString());
    EXPECT_EQ(screen.grdStays->selectedItems().first()->data(Qt::UserRole).toInt(), 5);
    EXPECT_EQ(screen.txtRoomNumber->text(), QStringLiteral("N-C48"));
    // Typed next, a room goes to that stay, never to the other.
    screen.txtRoomNumber->setText(QStringLiteral("N-C49"));
    screen.cmdSaveStay_Click();
    EXPECT_EQ(scalar("select RoomNumber from InfantDepartmentStays where InfantDepartmentStayID = 5").toString(),
              QStringLiteral("N-C49"));
    EXPECT_EQ(scalar("select RoomNumber from InfantDepartmentStays where InfantDepartmentStayID = 6").toString(),
              QStringLiteral("S-1"));
}

// Change Admission moves the admission's measurement while a flowsheet value
// of that row is being saved: the move waits for the infant, then carries the
// row as it is stored, the value saved meanwhile with it.
TEST_F(TwoWorkstationRaces, TheMoveCarriesAFlowsheetValueSavedMeanwhile) {
    frmAdmissionChange screen;
    screen.Form_Load();
    screen.tmAdmitTime->setTime(QTime(7, 30));
    auto other = holdInfantAnd("update Vitals set Respirations = 75 where PatientID = 7 and DataTime = '1899-12-30 08:00'");
    other->commitOnceWaiting(self);
    screen.cmdSave_Click();
    EXPECT_TRUE(other->finish()) << "the press did not wait for the other workstation's";
    EXPECT_EQ(lastMessage(), QString());
    EXPECT_EQ(scalar("select string_agg(to_char(DataTime, 'HH24:MI') || '/' || Respirations::int, ',') from Vitals "
                     "where PatientID = 7")
                  .toString(),
              QStringLiteral("07:30/75"));
}

// Another workstation holds the infant and does not let go: the press gives
// up after a few seconds, tells the user, and writes nothing.
TEST_F(TwoWorkstationRaces, APressGivesUpOnAnInfantHeldElsewhereAndWritesNothing) {
    frmAdmissionChange screen;
    screen.Form_Load();
    screen.txtAccountNumber->setText(QStringLiteral("ACC2"));
    auto other = holdInfantAnd("select 1");
    screen.cmdSave_Click();
    EXPECT_EQ(lastMessage(), kInUse);
    EXPECT_EQ(scalar("select AccountNumber from InfantAdmits where AdmitID = 31").toString(), QStringLiteral("ACC1"));
    EXPECT_EQ(count("select count(*) from AuditTrail"), 0);
    EXPECT_FALSE(cn().inTransaction());
    // Once the other workstation lets go, the same press stores the typing.
    other.reset();
    scriptedUi().reset();
    screen.cmdSave_Click();
    EXPECT_EQ(lastMessage(), QString());
    EXPECT_EQ(scalar("select AccountNumber from InfantAdmits where AdmitID = 31").toString(), QStringLiteral("ACC2"));
}

// Delete Admission pressed while another workstation saves a flowsheet entry
// of the admission: the delete waits for the infant, then finds the entry and
// keeps the admission. Never an entry left under a deleted admission.
TEST_F(TwoWorkstationRaces, DeleteAdmissionWaitsForAFlowsheetEntrySavedMeanwhileAndKeepsTheAdmission) {
    registerRecords();
    frmAdmissionDelete screen;
    screen.Form_Load();
    auto other = holdInfantAnd("insert into Vitals (OrgID, PatientID, AdmitID, DataDate, DataTime, HeartRate) values "
                               "('A1', 7, 31, '2024-03-05', '1899-12-30 10:00', 150)");
    other->commitOnceWaiting(self);
    scriptedUi().answer(vbYes);
    screen.cmdDelete_Click();
    EXPECT_TRUE(other->finish()) << "the delete did not wait for the other workstation's";
    EXPECT_EQ(lastMessage(), QStringLiteral("A vitals entry exists for this admit.  Cannot proceed with delete."));
    EXPECT_EQ(count("select count(*) from InfantAdmits where AdmitID = 31"), 1);
    EXPECT_EQ(count("select count(*) from Vitals where AdmitID = 31"), 2);
}

// Transfer on Department Stays: no location, a moment outside the admission
// (before it, after its discharge, or one another workstation's move of the
// admission leaves before it) and an admission deleted meanwhile are refused
// naming it; a transfer to where the infant already is writes no second row.
TEST_F(TwoWorkstationRaces, ATransferToNowhereOrOutsideItsAdmissionIsRefusedAndNeverWrittenTwice) {
    execute("insert into Locations1 (Location1ID, Description, Active) values ('L1', 'Pod 1', 1), ('L2', 'Pod 2', 1)");
    frmDepartmentStays screen;
    screen.Form_Load();
    const auto transfer = [&](const QDateTime& at, const char* location) {
        scriptedUi().reset();
        screen.dtLocationDate->setDate(at.date());
        screen.tmLocationTime->setTime(at.time());
        screen.cboLocation1->setCurrentIndex(screen.cboLocation1->findData(QString::fromLatin1(location)));
        screen.cboLocation2->setCurrentIndex(screen.cboLocation2->findData(QString()));
        screen.cmdTransfer_Click();
        return lastMessage();
    };
    const QDateTime sixth(QDate(2024, 3, 6), QTime(10, 0));
    EXPECT_EQ(transfer(sixth, ""), QStringLiteral("Choose the location the infant is transferred to.  Nothing was stored."));
    EXPECT_EQ(transfer(QDateTime(QDate(2024, 3, 5), QTime(7, 45)), "L1"),
              QStringLiteral("Location transfer date/time (3/5/2024 07:45) cannot be prior to the hospital admit "
                             "date/time (3/5/2024 08:00)."));
    execute("insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate, DischargeTime) values "
            "('A1', 31, 7, '2024-03-08', '1899-12-30 09:00')");
    EXPECT_EQ(transfer(QDateTime(QDate(2024, 3, 9), QTime(9, 0)), "L1"),
              QStringLiteral("Location transfer date/time (3/9/2024 09:00) cannot be later than the hospital discharge "
                             "date/time (3/8/2024 09:00)."));
    EXPECT_EQ(count("select count(*) from LocationsHistory"), 0);
    // Pressed twice: one row, and the second press says why it stores nothing.
    EXPECT_EQ(transfer(sixth, "L1"), QString());
    EXPECT_EQ(transfer(sixth, "L1"), QStringLiteral("The infant is already at L1 since 03/06/2024 10:00.  Nothing was stored."));
    EXPECT_EQ(count("select count(*) from LocationsHistory where CurrentLocation1ID = 'L1'"), 1);

    // Another workstation moves the admission's start past the moment meanwhile.
    auto move = holdInfantAnd("update InfantAdmits set AdmitDate = '2024-03-06', AdmitTime = '1899-12-30 12:00' "
                              "where AdmitID = 31");
    move->commitOnceWaiting(self);
    EXPECT_EQ(transfer(QDateTime(QDate(2024, 3, 6), QTime(11, 0)), "L2"),
              QStringLiteral("Location transfer date/time (3/6/2024 11:00) cannot be prior to the hospital admit "
                             "date/time (3/6/2024 12:00)."));
    EXPECT_TRUE(move->finish()) << "the transfer did not wait for the move";
    // Another workstation deletes the admission meanwhile.
    auto remove = holdInfantAnd("delete from LocationsHistory; delete from InfantDischarges; "
                                "delete from InfantDepartmentStays; delete from Vitals; delete from InfantAdmits");
    remove->commitOnceWaiting(self);
    EXPECT_EQ(transfer(QDateTime(QDate(2024, 3, 7), QTime(11, 0)), "L2"),
              QStringLiteral("The admission this screen shows has been deleted at another workstation.  Nothing was "
                             "saved."));
    EXPECT_TRUE(remove->finish()) << "the transfer did not wait for the delete";
    EXPECT_EQ(count("select count(*) from LocationsHistory"), 0);
}

// Change Admission saved while another workstation merges the infant into
// another chart: the save waits for the merge, then names the chart the
// infant went to; nothing of the typing is written to the merged stay.
TEST_F(TwoWorkstationRaces, AChangeOfAnAdmissionWhoseInfantIsMergedMeanwhileNamesTheChart) {
    execute("insert into Infants (OrgID, PatientID, MedicalRecordNumber, FirstName, LastName) values "
            "('A1', 8, '0008', 'Bo', 'Target')");
    frmAdmissionChange screen;
    screen.Form_Load();
    screen.txtAccountNumber->setText(QStringLiteral("ACC2"));
    auto merge = holdInfantAnd(
        "select 1 from Infants where OrgID = 'A1' and PatientID = 8 for no key update; "
        "update Vitals set PatientID = 8 where PatientID = 7; "
        "update InfantDepartmentStays set PatientID = 8 where PatientID = 7; "
        "update InfantAdmits set PatientID = 8 where PatientID = 7; "
        "update InfantLiveBirths set PatientID = 8 where PatientID = 7; "
        "delete from Infants where OrgID = 'A1' and PatientID = 7; "
        "insert into MergeHistory (MergeHistoryID, OrgID, SourcePatientID, TargetPatientID, TargetFirstName, "
        "TargetLastName, TargetMRN, MergeRunOn) values (1, 'A1', 7, 8, 'Bo', 'Target', '0008', '2024-03-09 11:00')");
    merge->commitOnceWaiting(self);
    screen.cmdSave_Click();
    EXPECT_TRUE(merge->finish()) << "the save did not wait for the merge";
    EXPECT_EQ(lastMessage(), QStringLiteral("This infant has been merged into the chart of Bo Target (MRN 0008) at "
                                            "another workstation.  Nothing was saved; open that chart to work on the "
                                            "infant."));
    EXPECT_EQ(scalar("select AccountNumber from InfantAdmits where AdmitID = 31").toString(), QStringLiteral("ACC1"));
}

} // namespace
