/*
 * Drives the hospital admit, admission change, discharge and department stay screens through their
 * widgets and click handlers against a test database, then checks the messages, the stored rows
 * and the audit rows. The fixture seeds one admission with one open stay, and the tests refer to
 * those rows by literal id. Messages collect in scriptedUi() for the length of a test, so a step
 * that should be silent is checked by comparing the message count or by clearing the list first.
 * Some tests reopen the connection through a server they can stop and start. Others go through the
 * patient chart with a screen opener of their own, which has to be removed again before the test
 * ends.
 */
#include "support/ScriptedUi.h"
#include "support/TestDb.h"
#include "StaySiteTest.h"

#include "core/DispatchedScreen.h"
#include "core/Globals.h"
#include "core/ScreenRegistry.h"
#include "core/SiteSettings.h"
#include "data/DateTimes.h"
#include "host/PatientContext.h"
#include "records/AdmissionScreens.h"
#include "records/InfantHospitalStay.h"
#include "records/PregnancyData.h"
#include "records/registerRecords.h"
#include "startup/modSettings.h"

#include <QDir>
#include <functional>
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
class StayScreensTest : public test::StaySiteTest {
protected:
    // Plants the ids the tests repeat as literals: patient 7, admission 31, stay 5, doctor D1,
    // locations L1 and B2. Date and time sit in separate columns, and a time is stored on the base
    // day 1899-12-30, so 8 o'clock is '1899-12-30 08:00'. Patient 7 and the departments NICU and
    // STEP are not inserted here; the tests count on the base fixture for them.
    void SetUp() override {
        setUpStaySite(QStringLiteral("JD"));
        execute("insert into Locations1 (Location1ID, Description) values ('L1', 'Pod 1')");
        execute("insert into Locations2 (Location2ID, Description) values ('B2', 'Bed 2')");
        execute("insert into MedicalStaff (MedicalStaffID, Active, FirstName, LastName, StaffCategory) values "
                "('D1', 1, 'Ann', 'Attending', 'D')");
        execute("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime, Weight, referredby) values "
                "('A1', 31, 7, '2024-03-05', '1899-12-30 08:00', 1400, 'U')");
        execute("insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, DepartmentID, "
                "DateStarted, TimeStarted) values ('A1', 5, 7, 31, 'NICU', '2024-03-05', '1899-12-30 08:00')");
    }
    // The audit switch, the stay errors and the scripted messages live outside the fixture object,
    // so without these resets they would carry over into the next test in the same run.
    void TearDown() override {
        gAuditTrailOn = false;
        gInfantHospitalStayErrors.reset();
        scriptedUi().reset();
        DbTest::TearDown();
    }
    // Reads the first value of a query as a number, so it serves for an id as well as for a
    // count(*). A value that does not convert gives 0, which is why the readmission test checks
    // that the AdmitID it reads is above 0.
    long count(const QString& sql) { return scalar(sql).toLongLong(); }
    // Chooses an entry by its stored id, not by its caption. An id that is not in the list gives
    // index -1, which clears the choice without failing here; the mistake then shows up later, as
    // a refusal or a wrong row.
    static void pick(QComboBox* combo, const char* id) { combo->setCurrentIndex(combo->findData(QString::fromLatin1(id))); }
    // Gives an empty string when there is no message, as back() on an empty list is undefined. It
    // returns the newest message however old it is, so after a step that says nothing it still
    // holds the text of an earlier one.
    QString lastMessage() const { return scriptedUi().messages.empty() ? QString() : scriptedUi().messages.back().text; }
};

// One discharge screen is clicked three times with the same boxes: first refused for the open
// stay, then for a later blood count, then accepted. What changes between the clicks is the
// database, so each attempt has to read it afresh.
TEST_F(StayScreensTest, DischargeWaitsForTheOpenStayAndTheLastEntryThenWritesItsRows) {
    frmHospitalDischarge discharge;
    discharge.Form_Load();
    EXPECT_TRUE(discharge.lblAdmission->text().contains(QStringLiteral("Jane Doe (MRN M7)")));
    discharge.dtDischargeDate->setDate(QDate(2024, 3, 10));
    discharge.tmDischargeTime->setTime(QTime(10, 0));
    pick(discharge.cboDischargeDoctor, "D1");
    pick(discharge.cboDoctorOfRecord, "D1");
    pick(discharge.cboDisposition, "Home");

    // The text is compared exactly, so the double spaces and the line breaks in it count.
    discharge.cmdDischarge_Click();
    // The record's refusal, and where the stay is ended.
    EXPECT_EQ(lastMessage(), QStringLiteral("This infant has an open  Service stay in Intensive Care.  Cannot be "
                                            "discharged from hospital until this  Service stay is closed.\r\n\r\nEnd it with End Stay on the "
                                            "chart's Department Stays screen, then discharge again."));
    EXPECT_EQ(scriptedUi().messages.back().title, QStringLiteral("Error Message"));

    // The stay ends from the department stays screen, with its change audit row.
    frmDepartmentStays stays;
    stays.Form_Load();
    // With a single stay listed, the screen has it chosen after loading, so End Stay needs no
    // selectRow first.
    ASSERT_EQ(stays.grdStays->rowCount(), 1);
    stays.dtDateEnded->setDate(QDate(2024, 3, 10));
    stays.tmTimeEnded->setTime(QTime(9, 0));
    // A stay that ends well gives no message. The earlier refusal is still in the list, so silence
    // is proved by an unchanged size and not by lastMessage().
    const size_t before = scriptedUi().messages.size();
    stays.cmdEndStay_Click();
    EXPECT_EQ(scriptedUi().messages.size(), before);
    // The column holds a full date and time on the base day, so only the time part is compared.
    EXPECT_EQ(scalar("select TimeEnded from InfantDepartmentStays where InfantDepartmentStayID = 5").toDateTime().time(),
              QTime(9, 0));
    // Ending the stay sets both a date and a time, yet one audit row is expected: the audit is per
    // changed record, not per column.
    EXPECT_EQ(count("select count(*) from AuditTrail where TableName = 'InfantDepartmentStays' and UpdateType = 'Chg'"), 1);

    // A blood count charted after the discharge moment refuses it.
    execute("insert into CBC (OrgID, PatientID, AdmitID, DataDate, DataTime) values "
            "('A1', 7, 31, '2024-03-10', '1899-12-30 11:00')");
    // The discharge is still set to 10:00 on 10 March and the blood count is at 11:00 that day, so
    // the discharge would come first. The message gives the stored moment as 03/10/24 11:00.
    discharge.cmdDischarge_Click();
    EXPECT_EQ(lastMessage(),
              QStringLiteral("Discharge date/time must be later than the last CBC date/time which is 03/10/24 11:00"));
    // A refusal must come before anything is written, so no discharge row may exist yet.
    EXPECT_EQ(count("select count(*) from InfantDischarges"), 0);

    // Moving the blood count to 09:30 puts it before the 10:00 discharge. The stay ended at 09:00,
    // so nothing is left to refuse it.
    execute("update CBC set DataTime = '1899-12-30 09:30'");
    discharge.cmdDischarge_Click();
    EXPECT_EQ(lastMessage(), QStringLiteral("The infant was discharged."));
    EXPECT_EQ(count("select count(*) from InfantDischarges where AdmitID = 31 and DischargeDispositionCodeID = 'Home' "
                    "and DoctorIDDischarge = 'D1' and UpdatedBy = 'JD'"),
              1);
    EXPECT_EQ(count("select count(*) from AuditTrail where TableName = 'InfantDischarges' and PatientID = 7"), 1);
}

// A birth record refused earlier in the session leaves its texts behind; the
// discharge tells only its own: its own refusal, or on a lost server the one
// message every screen gives, and it stores the discharge once the server is back.
TEST_F(StayScreensTest, TheDischargeAfterARefusedBirthRecordShowsOnlyItsOwnMessage) {
    // Another infant's birth record, refused for what it lacks.
    const auto refuseABirthRecord = [] {
        {
            // The inner braces destroy the refused record before the ids below are set, so nothing
            // in its destructor can touch them afterwards. Its error texts outlive it, as the
            // ASSERT_GT after each call confirms.
            PregnancyData refused;
            refused.Add();
        }
        // Points the session back at the seeded infant and admission, whatever the refused record
        // left in these globals.
        gCurrentPatientID = 7;
        gCurrentAdmitID = 31;
    };
    refuseABirthRecord();
    // Guards the premise: with no texts left behind, the checks below would pass without proving
    // anything.
    ASSERT_GT(gPregnancyDataErrors->count(), 0);
    // The connection is reopened through the switchable server on the same database, so the seeded
    // rows are still there while the test can now cut the line. This comes before the screen
    // loads, so the screen works over that connection from the start.
    test::SwitchableServer server;
    cn().Close();
    cn().Open(server.params(mDatabase));
    frmHospitalDischarge discharge;
    discharge.Form_Load();
    discharge.dtDischargeDate->setDate(QDate(2024, 3, 10));
    discharge.tmDischargeTime->setTime(QTime(10, 0));
    pick(discharge.cboDischargeDoctor, "D1");
    pick(discharge.cboDoctorOfRecord, "D1");
    pick(discharge.cboDisposition, "Home");

    // With the list emptied, a size of 1 after the click proves that no text of the birth record
    // was shown beside the discharge's own refusal.
    scriptedUi().messages.clear();
    discharge.cmdDischarge_Click();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_TRUE(lastMessage().startsWith(QStringLiteral("This infant has an open  Service stay in Intensive Care."))) << lastMessage().toStdString();

    // Ends the one stay there is, directly in the database, so that the open stay no longer
    // refuses the discharge. It has to run before the server stops, as it needs the connection
    // too.
    execute("update InfantDepartmentStays set DateEnded = '2024-03-10', TimeEnded = '1899-12-30 09:00'");
    // The birth record is refused again so that leftover texts are certain to be present for the
    // click on the stopped server as well.
    refuseABirthRecord();
    ASSERT_GT(gPregnancyDataErrors->count(), 0);
    server.stop(mDatabase);
    scriptedUi().messages.clear();
    // The lost connection has to end as a message inside the click handler; an exception leaving
    // it would fail here.
    EXPECT_NO_THROW(discharge.cmdDischarge_Click());
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_TRUE(lastMessage().endsWith(QStringLiteral("Please try again when the database server is available.")))
        << lastMessage().toStdString();
    // This wording would come from a record complaining of empty fields, which is not the reason
    // the discharge failed.
    EXPECT_FALSE(lastMessage().contains(QStringLiteral("must be entered")));
    EXPECT_EQ(scriptedUi().messages.back().title, QStringLiteral("Error Message"));

    server.start();
    scriptedUi().messages.clear();
    // The screen is not reloaded: its boxes kept their values through the failure, and the same
    // click now succeeds. A single discharge row shows that the failed attempt stored nothing.
    discharge.cmdDischarge_Click();
    EXPECT_EQ(lastMessage(), QStringLiteral("The infant was discharged."));
    EXPECT_EQ(count("select count(*) from InfantDischarges where AdmitID = 31"), 1);
}

// One loaded screen is taken through a change, a move, a refused new stay, the end of the old stay
// and an accepted new one. Each step starts from what the last one left: room 12B, saved early on,
// is looked for again at the end to show that opening the second stay did not overwrite the first.
TEST_F(StayScreensTest, DepartmentStaysAreChangedOpenedAndTheInfantMoved) {
    frmDepartmentStays screen;
    screen.Form_Load();
    ASSERT_EQ(screen.grdStays->rowCount(), 1);
    EXPECT_EQ(screen.cboDepartment->currentData().toString(), QStringLiteral("NICU"));
    EXPECT_EQ(screen.dtDateStarted->date(), QDate(2024, 3, 5));

    // Ten characters, one more than the limit of nine.
    screen.txtRoomNumber->setText(QStringLiteral("1234567890"));
    screen.cmdSaveStay_Click();
    EXPECT_EQ(lastMessage(), QStringLiteral("Room number must be no more than 9 characters."));
    screen.txtRoomNumber->setText(QStringLiteral("12B"));
    screen.cmdSaveStay_Click();
    EXPECT_EQ(scalar("select RoomNumber from InfantDepartmentStays where InfantDepartmentStayID = 5").toString(),
              QStringLiteral("12B"));
    // The grid is checked as well as the table, as saving must also refresh the list on the
    // screen; column 1 holds the room number.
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
    // The label shows the location ids, not their descriptions. Just the start is compared,
    // because the moment of the move follows it.
    EXPECT_TRUE(screen.lblLocation->text().startsWith(QStringLiteral("L1 / B2 since ")));

    // New Stay empties the boxes and writes nothing; Save Stay opens the stay,
    // which waits for the open one in the department to end.
    screen.cmdNewStay_Click();
    // While this is set, Save Stay inserts a stay instead of changing the chosen one. The boxes
    // alone would not tell the two apart.
    EXPECT_TRUE(screen.NewStayPending());
    // A box with nothing chosen and an entry without an id both read as an empty string here.
    EXPECT_EQ(screen.cboDepartment->currentData().toString(), QString());
    EXPECT_EQ(screen.txtRoomNumber->text(), QString());
    EXPECT_EQ(count("select count(*) from InfantDepartmentStays"), 1);
    pick(screen.cboDepartment, "NICU");
    screen.dtDateStarted->setDate(QDate(2024, 3, 7));
    screen.tmTimeStarted->setTime(QTime(8, 0));
    screen.cmdSaveStay_Click();
    EXPECT_EQ(lastMessage(), QStringLiteral("This infant has an open  Service stay.  Cannot create a new  Service stay "
                                            "until this one is closed."));
    // The refused stay remains pending, so the user can correct the boxes and save again without
    // it turning into a change of stay 5.
    EXPECT_TRUE(screen.NewStayPending());
    // Choosing a listed stay leaves the new one unsaved.
    screen.grdStays->selectRow(0);
    // From here the boxes and End Stay concern stay 5 again, which is what the next steps end at
    // 08:00 on 7 March.
    EXPECT_FALSE(screen.NewStayPending());
    screen.dtDateEnded->setDate(QDate(2024, 3, 7));
    screen.tmTimeEnded->setTime(QTime(8, 0));
    screen.cmdEndStay_Click();
    screen.cmdNewStay_Click();
    EXPECT_EQ(count("select count(*) from InfantDepartmentStays"), 1);
    pick(screen.cboDepartment, "STEP");
    screen.dtDateStarted->setDate(QDate(2024, 3, 7));
    // Half an hour after the NICU stay ended at 08:00, so the two stays do not overlap.
    screen.tmTimeStarted->setTime(QTime(8, 30));
    const size_t before = scriptedUi().messages.size();
    screen.cmdSaveStay_Click();
    EXPECT_EQ(scriptedUi().messages.size(), before);
    EXPECT_FALSE(screen.NewStayPending());
    EXPECT_EQ(count("select count(*) from InfantDepartmentStays where AdmitID = 31 and DepartmentID = 'STEP' and "
                    "DateEnded is null and TimeStarted = '1899-12-30 08:30'"),
              1);
    // The ended stay is as it was.
    EXPECT_EQ(count("select count(*) from InfantDepartmentStays where InfantDepartmentStayID = 5 and DepartmentID = 'NICU' "
                    "and RoomNumber = '12B' and DateEnded = '2024-03-07'"),
              1);
    EXPECT_EQ(count("select count(*) from InfantDepartmentStays"), 2);
    // The new stay also has to appear in the list without the screen being loaded again.
    EXPECT_EQ(screen.grdStays->rowCount(), 2);
}

// End Stay on a stay that has ended names it so, and the infant's open stay
// in whichever department it is; with none open, says that.
TEST_F(StayScreensTest, EndStayOnAnEndedStayNamesTheOpenStayInAnotherDepartment) {
    // There is no where clause, so this must run before stay 6 is inserted; the other way round it
    // would end both stays.
    execute("update InfantDepartmentStays set DateEnded = '2024-03-07', TimeEnded = '1899-12-30 08:00'");
    execute("insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, DepartmentID, "
            "DateStarted, TimeStarted) values ('A1', 6, 7, 31, 'STEP', '2024-03-07', '1899-12-30 09:30')");
    // The cases share one database and run in order: the first finds stay 6 open and its 'select
    // 1' changes nothing, while the second ends stay 6 before the screen loads. The expected text
    // is the start of the message, as in the first case a date follows it.
    const struct {
        const char* name;
        const char* before;
        const char* told;
    } cases[] = {
        {"open elsewhere", "select 1", "The  Service stay shown has ended.  The infant's open  Service stay is the one in "
                                       "Step Down since "},
        {"none open", "update InfantDepartmentStays set DateEnded = '2024-03-08' where InfantDepartmentStayID = 6",
         "The  Service stay shown has ended, and this infant has no open  Service stay.  No  Service discharge can be "
         "done."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        execute(QString::fromLatin1(c.before));
        // A new screen for each case, so its list is read after that case's statement has run.
        frmDepartmentStays screen;
        screen.Form_Load();
        int shown = -1;
        // Finds stay 5 by the id kept in the first cell's user data, so the test does not depend
        // on the order of the rows. If it is not listed, shown stays -1 and the assertion stops
        // the test.
        for (int row = 0; row < screen.grdStays->rowCount(); ++row)
            if (screen.grdStays->item(row, 0)->data(Qt::UserRole).toInt() == 5) shown = row;
        ASSERT_GE(shown, 0);
        screen.grdStays->selectRow(shown);
        scriptedUi().messages.clear();
        screen.cmdEndStay_Click();
        EXPECT_TRUE(lastMessage().startsWith(QString::fromLatin1(c.told))) << lastMessage().toStdString();
        // Stay 5 keeps its end of 7 March, and stay 6 is either open or ended on 8 March, so
        // exactly one row matches in both cases.
        EXPECT_EQ(count("select count(*) from InfantDepartmentStays where DateEnded = '2024-03-07'"), 1);
    }
}

// The open stay chosen while the server is away: its proposed end cannot be
// read, so the stay chosen before stays chosen with its own boxes; End Stay
// then ends nothing but the stay it shows, at the moment it shows.
TEST_F(StayScreensTest, AStayChosenWhileTheServerIsAwayLeavesTheStayShownAndEndStayEndsOnlyThat) {
    // Runs before the insert for the same reason as any update without a where clause: stay 6 has
    // to remain open.
    execute("update InfantDepartmentStays set DateEnded = '2024-03-07', TimeEnded = '1899-12-30 08:00'");
    execute("insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, DepartmentID, "
            "DateStarted, TimeStarted, RoomNumber) values ('A1', 6, 7, 31, 'NICU', '2024-03-07', '1899-12-30 08:00', '4')");
    test::SwitchableServer server;
    cn().Close();
    cn().Open(server.params(mDatabase));
    frmDepartmentStays screen;
    screen.Form_Load();
    ASSERT_EQ(screen.grdStays->rowCount(), 2);
    screen.grdStays->selectRow(0);
    // Reads all six boxes at each call, so the same comparison serves before and after the failed
    // choice. A time without a format comes out with seconds, as in 08:00:00.
    const auto boxes = [&] {
        return QStringList{screen.cboDepartment->currentData().toString(), screen.txtRoomNumber->text(),
                           screen.dtDateStarted->date().toString(Qt::ISODate), screen.tmTimeStarted->time().toString(),
                           screen.dtDateEnded->date().toString(Qt::ISODate), screen.tmTimeEnded->time().toString()};
    };
    const QStringList endedStay{QStringLiteral("NICU"), QString(), QStringLiteral("2024-03-05"),
                                QStringLiteral("08:00:00"), QStringLiteral("2024-03-07"), QStringLiteral("08:00:00")};
    ASSERT_EQ(boxes(), endedStay);

    server.stop(mDatabase);
    scriptedUi().messages.clear();
    // Choosing a row reads from the database, so with the server stopped the failure happens
    // inside the selection handler and has to be told there.
    EXPECT_NO_THROW(screen.grdStays->selectRow(1));
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_TRUE(lastMessage().endsWith(QStringLiteral("Please try again when the database server is available.")))
        << lastMessage().toStdString();
    // Four selected items are one row of four cells; two selected rows would give eight. The
    // selection must return to row 0, or the grid would point at stay 6 while the boxes still show
    // stay 5.
    ASSERT_EQ(screen.grdStays->selectedItems().size(), 4);
    EXPECT_EQ(screen.grdStays->selectedItems().first()->row(), 0);
    EXPECT_EQ(boxes(), endedStay);

    server.start();
    scriptedUi().messages.clear();
    screen.cmdEndStay_Click();
    EXPECT_TRUE(lastMessage().startsWith(QStringLiteral("The  Service stay shown has ended.  The infant's open  "
                                                        "Service stay is the one in Intensive Care since ")))
        << lastMessage().toStdString();
    // Stay 6 would have ended on stay 5's end date if End Stay had followed the row clicked while
    // the server was away.
    EXPECT_EQ(count("select count(*) from InfantDepartmentStays where InfantDepartmentStayID = 6 and DateEnded is null"), 1);

    // Chosen with the server there, the open stay shows its end proposed, and End Stay ends it there.
    screen.grdStays->selectRow(1);
    EXPECT_EQ(screen.txtRoomNumber->text(), QStringLiteral("4"));
    screen.dtDateEnded->setDate(QDate(2024, 3, 9));
    screen.tmTimeEnded->setTime(QTime(9, 15));
    scriptedUi().messages.clear();
    screen.cmdEndStay_Click();
    EXPECT_TRUE(scriptedUi().messages.empty()) << lastMessage().toStdString();
    EXPECT_EQ(count("select count(*) from InfantDepartmentStays where InfantDepartmentStayID = 6 and "
                    "DateEnded = '2024-03-09' and TimeEnded = '1899-12-30 09:15'"),
              1);
    // Ending stay 6 at 09:15 on 9 March must leave the end of stay 5 untouched.
    EXPECT_EQ(count("select count(*) from InfantDepartmentStays where InfantDepartmentStayID = 5 and "
                    "DateEnded = '2024-03-07' and TimeEnded = '1899-12-30 08:00'"),
              1);
}

TEST_F(StayScreensTest, ADischargedInfantIsReadmittedFromTheChartAndItsDischargeShowsAsStored) {
    // Ended at 09:00, before the 10:00 discharge below, so no open stay stands in its way.
    execute("update InfantDepartmentStays set DateEnded = '2024-03-10', TimeEnded = '1899-12-30 09:00'");
    registerRecords();
    PatientContext context;
    context.ClosePatient();
    context.OpenPatient(7, QStringLiteral("test"));
    // The chart's screens run as the dispatcher runs them: a screen its load closed is not shown.
    std::function<void(QDialog&)> work;
    bool shown = false;
    // Pressing a chart button runs this opener, which creates the screen by name, loads it and
    // hands it to work before destroying it. All of it happens inside click(), so results can be
    // checked on the next line. It holds references to work and shown, so it must be removed
    // before these go out of scope.
    PatientChartLauncher::setScreenOpener([&](const QString& name) {
        std::unique_ptr<QDialog> screen = CreateRegisteredScreen(name);
        ASSERT_TRUE(screen);
        dynamic_cast<DispatchedScreen&>(*screen).Form_Load();
        shown = !screen->property("tavrelClosedUnshown").toBool();
        if (shown && work) work(*screen);
    });
    PatientChartLauncher().ShowPatientChart(makeDateTime(QDate(2024, 3, 10)));
    QWidget* chart = PatientChartLauncher::chartWindow();
    ASSERT_TRUE(chart);
    auto* admit = chart->findChild<QPushButton*>(QStringLiteral("cmdfrmHospitalAdmit"));
    auto* discharge = chart->findChild<QPushButton*>(QStringLiteral("cmdfrmHospitalDischarge"));
    ASSERT_TRUE(admit && discharge);
    EXPECT_EQ(admit->text(), QStringLiteral("Admit"));
    EXPECT_FALSE(admit->isEnabled());   // the infant is admitted
    // isHidden() tells whether the button itself was hidden, whether or not the chart window is on
    // the desktop.
    EXPECT_FALSE(admit->isHidden());

    // The cast to a reference throws if the button opened some other screen.
    work = [&](QDialog& screen) {
        auto& form = dynamic_cast<frmHospitalDischarge&>(screen);
        form.dtDischargeDate->setDate(QDate(2024, 3, 10));
        form.tmDischargeTime->setTime(QTime(10, 0));
        pick(form.cboDischargeDoctor, "D1");
        pick(form.cboDoctorOfRecord, "D1");
        pick(form.cboDisposition, "Home");
        form.cmdDischarge_Click();
    };
    discharge->click();
    EXPECT_EQ(lastMessage(), QStringLiteral("The infant was discharged."));
    // The chart has to refresh its buttons by the time click() returns, as it is not opened again
    // here.
    EXPECT_TRUE(admit->isEnabled());

    // Shown again, the discharge is what was stored, and cannot be repeated.
    work = [&](QDialog& screen) {
        auto& form = dynamic_cast<frmHospitalDischarge&>(screen);
        EXPECT_EQ(form.dtDischargeDate->date(), QDate(2024, 3, 10));
        EXPECT_EQ(form.tmDischargeTime->time(), QTime(10, 0));
        EXPECT_EQ(form.cboDischargeDoctor->currentData().toString(), QStringLiteral("D1"));
        EXPECT_EQ(form.cboDisposition->currentData().toString(), QStringLiteral("Home"));
        EXPECT_FALSE(form.cmdDischarge->isEnabled());
    };
    discharge->click();
    // If loading had closed the screen, work would have been skipped and its checks would have
    // passed by not running; this catches that.
    EXPECT_TRUE(shown);

    // The readmission: its refusals are the stay record's, and nothing is written then.
    work = [&](QDialog& screen) {
        auto& form = dynamic_cast<frmHospitalAdmit&>(screen);
        EXPECT_TRUE(form.lblInfant->text().contains(QStringLiteral("Jane Doe (MRN M7)")));
        EXPECT_EQ(form.cboDepartment->currentData().toString(), QStringLiteral("NICU"));
        // Noon on 9 March falls inside the first stay, which ran until 09:00 on 10 March, so the
        // admission is refused. The second attempt on the same form, 07:15 on 12 March, lies after
        // both the stay and the discharge.
        form.dtAdmitDate->setDate(QDate(2024, 3, 9));
        form.tmAdmitTime->setTime(QTime(12, 0));
        form.cmdAdmit_Click();
        EXPECT_TRUE(lastMessage().startsWith(QStringLiteral("The admit date/time overlaps with another service stay")))
            << lastMessage().toStdString();
        EXPECT_EQ(count("select count(*) from InfantAdmits where PatientID = 7"), 1);
        form.dtAdmitDate->setDate(QDate(2024, 3, 12));
        form.tmAdmitTime->setTime(QTime(7, 15));
        form.txtAdmitWeight->setText(QStringLiteral("2100"));
        form.cmdAdmit_Click();
    };
    admit->click();
    EXPECT_EQ(lastMessage(), QStringLiteral("The infant was admitted."));
    EXPECT_EQ(count("select count(*) from InfantAdmits where PatientID = 7"), 2);
    // Here count() reads the new AdmitID, not a number of rows; the where clause also checks the
    // time, the weight and the user.
    const long newStay = count("select AdmitID from InfantAdmits where PatientID = 7 and AdmitDate = '2024-03-12' "
                               "and AdmitTime = '1899-12-30 07:15' and Weight = 2100 and UpdatedBy = 'JD'");
    EXPECT_GT(newStay, 0);
    EXPECT_NE(newStay, 31);
    // The admission also opens a department stay, starting at the admit moment itself.
    EXPECT_EQ(count(QStringLiteral("select count(*) from InfantDepartmentStays where AdmitID = %1 and DepartmentID = 'NICU' "
                                   "and DateStarted = '2024-03-12' and TimeStarted = '1899-12-30 07:15' and DateEnded is null")
                        .arg(newStay)),
              1);
    EXPECT_FALSE(admit->isEnabled());

    // Admit opened for an admitted infant all the same says so and shows nothing.
    work = nullptr;
    const size_t before = scriptedUi().messages.size();
    // Created directly, because the chart's Admit button is disabled and could not be clicked.
    std::unique_ptr<QDialog> again = CreateRegisteredScreen(QStringLiteral("frmHospitalAdmit"));
    ASSERT_TRUE(again);
    dynamic_cast<DispatchedScreen&>(*again).Form_Load();
    EXPECT_TRUE(again->property("tavrelClosedUnshown").toBool());
    EXPECT_EQ(scriptedUi().messages.size(), before + 1);
    EXPECT_TRUE(lastMessage().startsWith(QStringLiteral("The patient is admitted: Jane Doe (MRN M7)")));

    // Removes the opener while the locals it refers to still exist.
    PatientChartLauncher::setScreenOpener({});
    context.ClosePatient();
}

TEST_F(StayScreensTest, AStayScreenWithoutAnAdmissionSaysSoAndIsNotShown) {
    execute("delete from InfantDepartmentStays");
    execute("delete from InfantAdmits");
    gCurrentAdmitID = 0;
    registerRecords();
    for (const char* name : {"frmAdmissionChange", "frmAdmissionUpdate", "frmAdmissionDelete", "frmHospitalDischarge",
                             "frmDepartmentStays"}) {
        // Emptied for each screen, so that the same message from the previous one cannot satisfy
        // the check.
        scriptedUi().reset();
        std::unique_ptr<QDialog> screen = CreateRegisteredScreen(QString::fromLatin1(name));
        ASSERT_TRUE(screen);
        dynamic_cast<DispatchedScreen&>(*screen).Form_Load();
        EXPECT_EQ(lastMessage(), QStringLiteral("The patient has no admission to work on.")) << name;
        EXPECT_TRUE(screen->property("tavrelClosedUnshown").toBool()) << name;
    }
}

TEST_F(StayScreensTest, TheFullAdmissionChangeWritesTheStayAndTheInfantWithTheirAuditRows) {
    frmAdmissionUpdate screen;
    screen.Form_Load();
    EXPECT_EQ(screen.txtAdmitWeight->text(), QStringLiteral("1400"));
    EXPECT_EQ(screen.cboReferredBy->currentData().toString(), QStringLiteral("U"));

    // The referral is changed together with a weight that will be refused. It must still read U in
    // the table afterwards: a refused save stores none of its fields, not even the valid ones.
    pick(screen.cboReferredBy, "P");
    screen.txtAdmitWeight->setText(QStringLiteral("32001"));
    screen.cmdSave_Click();
    EXPECT_EQ(lastMessage(), QStringLiteral("Invalid admit weight (out of range)."));
    EXPECT_EQ(scalar("select referredby from InfantAdmits where AdmitID = 31").toString(), QStringLiteral("U"));

    screen.txtAdmitWeight->setText(QStringLiteral("1500"));
    screen.txtAdmitTypeID->setText(QStringLiteral("T1"));
    screen.cmdSave_Click();
    // The one message is the earlier refusal, so the successful save said nothing. The referral P
    // was kept in its box through the refusal and is stored now.
    EXPECT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(count("select count(*) from InfantAdmits where AdmitID = 31 and referredby = 'P' and Weight = 1500 and "
                    "AdmitTypeID = 'T1'"),
              1);
    // The referral is held on the infant as well as on the admission, and the one save has to
    // change both, with an audit row for each.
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
    // The chart is just looked at here and no button is clicked, so the opener does nothing.
    PatientChartLauncher::setScreenOpener([](const QString&) {});
    PatientContext context;
    context.ClosePatient();
    context.OpenPatient(7, QStringLiteral("test"));
    PatientChartLauncher().ShowPatientChart(makeDateTime(QDate(2024, 3, 6)));
    QWidget* chart = PatientChartLauncher::chartWindow();
    ASSERT_TRUE(chart);
    // Each caption is checked twice: on the chart's button and at the start of the screen's window
    // title.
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
    // Removes itself with the pictures when the test ends, so a run without the variable leaves
    // nothing behind. A folder named in the variable must already exist, as saving a picture does
    // not create it and the check would fail.
    QTemporaryDir scratch;
    const QDir shots(folder.isEmpty() ? scratch.path() : folder);
    // Neither the chart nor the screens need to be on the desktop for grab(), which draws the
    // widget at its current size; it is first set to the size its layout asks for.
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
