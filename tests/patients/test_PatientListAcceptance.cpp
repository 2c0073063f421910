/*
 * Drives the patient list screen against a test database the way a user does: criteria go into its
 * boxes, cmdList_Click runs the list, and the tests read the rows, the grid, the message label and
 * the recorded messages. The fixture seeds one open stay, answers the date dialog by script and
 * opens the screen, so its tests start with that infant listed. ListRows holds the data and Tgrid1
 * displays it. Double clicks on the grid are checked through the global patient id, which stays 0
 * while no chart is open.
 */
#include "records/registerRecords.h"
#include "support/FakeSettings.h"
#include "support/FakeInterop.h"
#include "support/FakeSettings.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include "core/DataGrid.h"
#include "core/DialogGlobals.h"
#include "core/Globals.h"
#include "core/frmDateSelect.h"
#include "host/InfantEntryDialog.h"
#include "host/PatientContext.h"
#include "core/NullableDateBox.h"
#include "patients/frmNotesReview.h"
#include "patients/modPatientListQueries.h"

#include <QLabel>
#include <QLineEdit>

using namespace tavrel;
using test::scriptedUi;

namespace {

// Three days after the seeded admission, so the stay is under way when the screen opens.
const QDate kAcceptanceDay(2021, 3, 8);

// One infant on service since 03/05/21 14:07, not discharged.
const char* const kAcceptanceUnit[] = {
    "insert into Departments (OrgID, DepartmentID, DeptName, OurService, SortOrder) values ('A','NICU','Neonatal ICU',1,1)",
    "insert into Infants (OrgID, PatientID, LastName, FirstName, MiddleName, MedicalRecordNumber) values"
    " ('A',7,'Ford','Ivy','M','M7')",
    "insert into InfantLiveBirths (OrgID, PatientID, BirthDate) values ('A',7,'2021-03-05')",
    "insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime) values"
    " ('A',71,7,'2021-03-05','1899-12-30 14:07')",
    "insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, DepartmentID, DateStarted,"
    " TimeStarted, DateEnded) values ('A',701,7,71,'NICU','2021-03-05','1899-12-30 14:07',null)",
};

class PatientListAcceptanceTest : public test::DbTest {
protected:
    // The order matters: globals, seeded rows and the dialog's scripted answer have to be in place
    // before the screen is loaded and activated at the end.
    void SetUp() override {
        DbTest::SetUp();
        registerRecords();   // admissions go through the hospital stay record
        test::installFakeSettings();   // the birth record reads site settings
        test::FakeInterop::install();
        test::installFakeSettings();
        gOrgID = QStringLiteral("A");
        gUserID = QStringLiteral("JD");
        gReadmitMode = false;
        gDateSelectCancelled = false;
        gCurrentPatientID = 0;
        gCurrentDate = QDateTime(kAcceptanceDay, QTime(0, 0), Qt::UTC);
        // The statements run in array order, with the department and the infant written before the
        // stays that name them.
        for (const char* sql : kAcceptanceUnit) execute(QString::fromLatin1(sql));
        // Stands in for the user, who would click OK on the date dialog. The cast relies on the
        // handler being registered under that dialog's own name.
        scriptedUi().onShow(QStringLiteral("frmDateSelect"), [](QDialog& d) {
            static_cast<frmDateSelect&>(d).cmdOK_Click();
            return int(QDialog::Accepted);
        });
        screen = std::make_unique<frmNotesReview>();
        screen->Form_Load();
        screen->Form_Activate();
    }

    // The chart and the screen are let go while the test database is still there, so
    // DbTest::TearDown comes last.
    void TearDown() override {
        PatientContext().ClosePatient();
        gReadmitMode = false;
        screen.reset();
        DbTest::TearDown();
    }

    // Released in TearDown and not left to the destructor, which would run only after the database
    // fixture has been torn down.
    std::unique_ptr<frmNotesReview> screen;
};

TEST_F(PatientListAcceptanceTest, OneInfantIsCountedInTheMessage) {
    ASSERT_EQ(screen->Tgrid1->rowCount(), 1);
    EXPECT_EQ(screen->lblMessage->text(), QStringLiteral("1 patients listed."));
}

TEST_F(PatientListAcceptanceTest, AnInfantJustEnteredIsFoundByLastNameAndByMRN) {
    // The new infant's id is taken from the returned keys, since the searches below have to find
    // exactly this infant and not the seeded 7.
    const NewInfantKeys keys = CreateInfantWithStay({QStringLiteral("Quill"), QStringLiteral("Baby"), QString(),
                                                     QStringLiteral("MRN-55"), QString(), kAcceptanceDay,
                                                     QTime(9, 15)});
    scriptedUi().messages.clear();
    // Captures by reference, so each call reads the rows as the latest search left them.
    const auto listedIds = [&] {
        QList<int> ids;
        for (int r = 0; r < screen->ListRows.count(); ++r) ids << screen->ListRows.value(r, colPatientID).toInt();
        return ids;
    };

    // Typed in lower case while the infant was entered as Quill, so the search has to ignore case.
    screen->txtPatientLastName->setText(QStringLiteral("quill"));
    screen->cmdList_Click();
    EXPECT_EQ(listedIds(), QList<int>{keys.patientId});

    // The name is emptied first so that the record number alone has to find the infant.
    screen->txtPatientLastName->clear();
    screen->txtPatientMRN->setText(QStringLiteral("MRN-55"));
    screen->cmdList_Click();
    EXPECT_EQ(listedIds(), QList<int>{keys.patientId});
    EXPECT_TRUE(scriptedUi().messages.empty());
}

TEST_F(PatientListAcceptanceTest, ClearedAndTypedDatesAreWhatTheListUses) {
    // Emptied, the On Service Date stays empty after the box loses focus.
    screen->dtSelectionDate->lineEdit()->clear();
    // Clearing a line edit from code does not emit editingFinished, so the signal that leaving the
    // box would send is raised by hand.
    emit screen->dtSelectionDate->lineEdit()->editingFinished();
    EXPECT_TRUE(screen->dtSelectionDate->lineEdit()->text().isEmpty());
    EXPECT_FALSE(screen->criteria().onServiceDate.isValid());

    // Typed admission dates reach the criteria: 03/05/21 is inside, 03/06/21 past the admission.
    screen->dtServiceAdmitStart->lineEdit()->setText(QStringLiteral("3/5/21"));
    // One box gets a short date with a two-digit year and the other the long form; both must come
    // out as the same day in 2021.
    screen->dtServiceAdmitEnd->lineEdit()->setText(QStringLiteral("03/05/2021"));
    EXPECT_EQ(screen->criteria().serviceAdmitStart, QDate(2021, 3, 5));
    EXPECT_EQ(screen->criteria().serviceAdmitEnd, QDate(2021, 3, 5));
    // Start and end are both 03/05/21, the day of the admission, so the infant is found only if
    // both ends of the range are inclusive.
    screen->cmdList_Click();
    EXPECT_EQ(screen->ListRows.count(), 1);
    EXPECT_EQ(screen->ListRows.value(0, colPatientID).toInt(), 7);

    screen->dtServiceAdmitStart->lineEdit()->setText(QStringLiteral("03/06/21"));
    // The end date has to go as well. With 03/05 left in it the range would run backwards and be
    // empty whatever the start date did.
    screen->dtServiceAdmitEnd->clear();
    screen->cmdList_Click();
    EXPECT_EQ(screen->lblMessage->text(), QStringLiteral("No patients listed."));
}

TEST_F(PatientListAcceptanceTest, ListWithTheServerStoppedNamesItAndWorksOnceItIsBack) {
    test::SwitchableServer server;
    // The connection is reopened with the switchable server's parameters, so that stopping that
    // server cuts off the screen's own queries.
    cn().Close();
    cn().Open(server.params(mDatabase));
    scriptedUi().messages.clear();

    server.stop(mDatabase);
    screen->cmdList_Click();   // a stopped program would throw ProgramEnded here
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_TRUE(scriptedUi().messages[0].text.startsWith(QStringLiteral("The database server ") + cn().serverName() +
                                                         QStringLiteral(" cannot be reached.")))
        << scriptedUi().messages[0].text.toStdString();
    const auto& shown = scriptedUi().shownScreens;
    // The outage is told in one plain message, and the general error screen must not appear as
    // well.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), QStringLiteral("frmErrorDisplay")), 0);

    server.start();
    scriptedUi().messages.clear();
    // The same screen lists again without the test reopening the connection, so recovery has to
    // happen within the click.
    screen->cmdList_Click();
    EXPECT_TRUE(scriptedUi().messages.empty());
    ASSERT_EQ(screen->Tgrid1->rowCount(), 1);
    EXPECT_EQ(screen->lblMessage->text(), QStringLiteral("1 patients listed."));
}

TEST_F(PatientListAcceptanceTest, ReadmitModeRefusesTheOpenStayWithItsAdmitMoment) {
    // The seeded stay has no discharge, which is what makes readmission impossible. The moment in
    // the expected text joins AdmitDate, 03/05/21, with the time of day held in AdmitTime, 14:07.
    gReadmitMode = true;
    screen->Tgrid1->setCurrentRow(0);
    screen->Tgrid1_DblClick();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("This infant was admitted on 03/05/21 14:07 and has not been "
                                                            "discharged.  Readmission is not allowed."));
    EXPECT_EQ(gCurrentPatientID, 0);
    EXPECT_EQ(PatientChartLauncher::chartWindow(), nullptr);
}

TEST_F(PatientListAcceptanceTest, ARowWithoutAPatientIDOpensNothing) {
    // An invalid QVariant stands for a null id. The row is still selected afterwards, so the
    // message is caused by the missing id and not by a missing selection.
    screen->ListRows.setValue(0, colPatientID, QVariant());
    screen->Tgrid1->setCurrentRow(0);
    screen->Tgrid1_DblClick();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("You must select a patient to open"));
    EXPECT_EQ(gCurrentPatientID, 0);
    EXPECT_EQ(PatientContext::currentPatientID(), 0);
}

// Needs no database or screen. Writing an id into row 0 turns the blank start row into a real one,
// and appendRow returns the index of the next.
TEST(PatientListFromArrayTest, TwoIdsInParentheses) {
    ListRows rows = ListRows::fresh();
    rows.setValue(0, colPatientID, 12);
    rows.setValue(rows.appendRow(), colPatientID, 15);
    EXPECT_EQ(PatientListFromArray(rows), QStringLiteral("(12, 15)"));
}

} // namespace

namespace {

// Null and blank names must both show as nothing at all, without a stray comma, and must not cost
// the infant its row. The full name comes last and shows that the same row fills in again once the
// names are back.
TEST_F(PatientListAcceptanceTest, AnInfantWithoutANameIsListedWithAnEmptyName) {
    const struct {
        const char* what;
        const char* names;   // the set clause for LastName, FirstName, MiddleName
        const char* shown;
    } cases[] = {
        {"no name at all", "LastName = null, FirstName = null, MiddleName = null", ""},
        {"blank names", "LastName = '', FirstName = ' ', MiddleName = ''", ""},
        {"a full name", "LastName = 'Ford', FirstName = 'Ivy', MiddleName = 'M'", "Ford, Ivy M"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        execute(QStringLiteral("update Infants set %1 where PatientID = 7").arg(QLatin1String(c.names)));
        screen->cmdList_Click();
        // The only row is the infant's, not the empty start row, and it stays.
        ASSERT_EQ(screen->ListRows.count(), 1);
        EXPECT_EQ(screen->ListRows.value(0, colPatientID).toInt(), 7);
        EXPECT_EQ(screen->ListRows.value(0, colInfantName).toString(), QString::fromLatin1(c.shown));
        // The grid is compared as well as the rows behind it, so a name that is right in the data
        // but displayed differently is caught.
        EXPECT_EQ(screen->Tgrid1->text(0, colInfantName), QString::fromLatin1(c.shown));
        EXPECT_EQ(screen->lblMessage->text(), QStringLiteral("1 patients listed."));
    }
}

} // namespace
