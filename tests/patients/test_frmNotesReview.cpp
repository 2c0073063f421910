/*
 * Checks the patient list screen from its search criteria to the opening of a chart, using a
 * seeded database with two sites. The fixture installs the fakes, sets the globals, stores the
 * data and only then loads and activates the screen, so each test starts with the list for the
 * working date already built. Tests act through the screen's handlers or through Qt events and
 * observe the grid, the rows behind it, the patient context, the chart window and the recorded
 * messages. Answers to questions are queued before the step that asks them. Many expectations
 * depend on order, such as which globals are already set when a request to open a patient is
 * refused.
 */
#include "support/FakeInterop.h"
#include "support/FakeSettings.h"
#include "support/ScriptedUi.h"
#include "support/PdfText.h"
#include "support/References.h"
#include "support/TestDb.h"

#include "data/DE1.h"
#include "core/DataBoundControls.h"
#include "core/DataGrid.h"
#include "core/GridDrag.h"
#include "core/DialogGlobals.h"
#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "data/modDBFunctions.h"
#include "core/frmDateSelect.h"
#include "host/PatientContext.h"
#include "patients/frmNotesReview.h"
#include "platform/WindowPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QCheckBox>
#include <QCoreApplication>
#include "core/NullableDateBox.h"
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>

using namespace tavrel;
using test::scriptedUi;

namespace {

// The working date of the tests. The seeded stays are arranged around it: Baker's ended on 4
// March, so he is just outside the list for this day.
const QDate kListDay(2024, 3, 5);

// Site A: Adams (open), O'Neil twins (both open), Baker (discharged the day
// before), Nevers (never admitted). Site B has an O'Neil on service too.
const char* const kUnit[] = {
    "insert into Departments (OrgID, DepartmentID, DeptName, OurService, SortOrder) values"
    " ('A','NICU','Neonatal ICU',1,1), ('B','NICU','B unit',1,1)",
    "insert into Infants (OrgID, PatientID, LastName, FirstName, MiddleName, MedicalRecordNumber) values"
    " ('A',1,'Adams','Amy','L','M1'), ('A',2,'O''Neil','Ben','J','M2'), ('A',3,'O''Neil','Bea','K','M3'),"
    " ('A',4,'Baker','Cal','P','M4'), ('A',5,'Nevers','Eve','Q','N5'), ('B',9,'O''Neil','Bo','R','B9')",
    "insert into InfantLiveBirths (OrgID, PatientID, BirthDate) values"
    " ('A',1,'2024-03-01'), ('A',2,'2024-02-28'), ('A',3,'2024-02-28'), ('A',4,'2024-03-01'), ('A',5,'2024-01-10')",
    "insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime) values"
    " ('A',11,1,'2024-03-01','1899-12-30 08:00'), ('A',12,2,'2024-03-01','1899-12-30 09:00'),"
    " ('A',13,3,'2024-03-01','1899-12-30 14:07'), ('A',14,4,'2024-03-01','1899-12-30 11:00'),"
    " ('B',21,9,'2024-03-01','1899-12-30 08:00')",
    "insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate) values ('A',14,4,'2024-03-04')",
    "insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, DepartmentID, DateStarted,"
    " TimeStarted, DateEnded) values"
    " ('A',101,1,11,'NICU','2024-03-01','1899-12-30 08:00',null), ('A',102,2,12,'NICU','2024-03-01','1899-12-30 09:00',null),"
    " ('A',103,3,13,'NICU','2024-03-01','1899-12-30 14:07',null), ('A',104,4,14,'NICU','2024-03-01','1899-12-30 11:00','2024-03-04'),"
    " ('B',201,9,21,'NICU','2024-03-01','1899-12-30 08:00',null)",
};

// Holds a loaded and activated screen along with the fakes it talks to, and closes them down in an
// order that keeps one test's patient, print handler or environment from reaching the next.
class NotesReviewTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // Both fakes are in place before the screen is built. The fixture keeps plain pointers so
        // that tests can change access levels or settings and read the recorded calls; it does not
        // delete them.
        interop = &test::FakeInterop::install();
        settings = &test::installFakeSettings();
        gOrgID = QStringLiteral("A");
        gUserID = QStringLiteral("JD");
        gReadmitMode = false;
        gDateSelectCancelled = false;
        gCurrentPatientID = 0;
        gCurrentDate = QDateTime(kListDay, QTime(0, 0), Qt::UTC);
        // Removes a value inherited from the environment, which could otherwise bring up an extra
        // message when a chart opens.
        qunsetenv("TAVREL_DISCLAIMER_SITES");
        // The statements run in array order, which stores infants before their admissions, and
        // admissions before the discharges and stays that refer to them.
        for (const char* sql : kUnit) execute(QString::fromLatin1(sql));
        // The working-date dialog confirms the date it offers.
        scriptedUi().onShow(QStringLiteral("frmDateSelect"), [](QDialog& d) {
            // Runs the dialog's own OK handler instead of only returning Accepted, so the date is
            // confirmed by the same code as when a user presses the button.
            static_cast<frmDateSelect&>(d).cmdOK_Click();
            return int(QDialog::Accepted);
        });
        // Load and then activate, as the screen expects. The first activation builds the list, so
        // the globals and rows above must already be there.
        screen = std::make_unique<frmNotesReview>();
        screen->Form_Load();
        screen->Form_Activate();
    }

    // The open patient is closed and the screen destroyed while the database still exists; the
    // base class comes last. The print handler is shared by all grids and may refer to a finished
    // test's local variables, so it is removed here as well.
    void TearDown() override {
        PatientContext().ClosePatient();
        qunsetenv("TAVREL_DISCLAIMER_SITES");
        DataGrid::setPrintHandler({});
        screen.reset();
        DbTest::TearDown();
    }

    // Searches the rows behind the grid, not the grid itself, and returns -1 when the patient is
    // not listed. The result is also used as a grid row, which works only while both are in the
    // same order.
    int rowOf(int patientID) const { return screen->ListRows.findRow(colPatientID, patientID); }

    // Opens a patient as a double click would. For a patient who is not listed, the row is -1 and
    // the screen sees no selection.
    void openRow(int patientID) {
        screen->Tgrid1->setCurrentRow(rowOf(patientID));
        screen->Tgrid1_DblClick();
    }

    // Collects the titles so that a test can look for one message without depending on how many
    // others were shown.
    QStringList messageTitles() const {
        QStringList titles;
        for (const auto& m : scriptedUi().messages) titles << m.title;
        return titles;
    }

    test::FakeInteropState* interop = nullptr;
    QHash<QString, QVariant>* settings = nullptr;
    std::unique_ptr<frmNotesReview> screen;
};

TEST_F(NotesReviewTest, FirstActivationListsTheUnitOnTheWorkingDate) {
    EXPECT_EQ(screen->windowTitle(), QStringLiteral("Patient List   -  LOGGED IN USERID: JD"));
    EXPECT_EQ(screen->dtSelectionDate->date(), kListDay);
    // Baker left the day before and site B's O'Neil is another site's.
    ASSERT_EQ(screen->Tgrid1->rowCount(), 3);
    EXPECT_EQ(screen->lblMessage->text(), QStringLiteral("3 patients listed."));
    EXPECT_EQ(screen->Tgrid1->value(0, colInfantName).toString(), QStringLiteral("Adams, Amy L"));
    // Only the first 40 characters are compared, which is exactly the fixed text up to the date;
    // how the date is written is left open.
    EXPECT_EQ(screen->Tgrid1->caption().left(40), QStringLiteral("Admitted Patient List for Working Date: "));
    EXPECT_EQ(screen->Tgrid1->column(colDeptName).caption, QStringLiteral("    Room"));
    // The screen has not been shown, so isVisible would be false for every child. isVisibleTo
    // tells whether the picture would appear together with the screen.
    EXPECT_FALSE(screen->imgDelete->isVisibleTo(screen.get()));
    // Both sites have a department called NICU, but only the one of site A may be offered.
    EXPECT_EQ(screen->cmbDepartment->count(), 1);
    EXPECT_TRUE(scriptedUi().messages.empty());

    // Returning to the screen does not build the list again.
    execute("delete from InfantDepartmentStays where PatientID = 1");
    // With Adams's stay deleted, a new search would find two infants. Three rows therefore show
    // that the list was left as it was.
    screen->Form_Activate();
    EXPECT_EQ(screen->Tgrid1->rowCount(), 3);

    // Saves a picture of the screen beside the test program, creating the folder if needed; the
    // test fails if the picture cannot be written.
    screen->resize(1180, 780);
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    EXPECT_TRUE(screen->grab().save(dir + QStringLiteral("/frmNotesReview.png")));
}

TEST_F(NotesReviewTest, WithoutCriteriaEveryInfantEverAdmittedShowsInTheGrid) {
    // The date is the last criterion left, so clearing it turns the search into one for every
    // admitted infant, and the screen asks for confirmation.
    screen->dtSelectionDate->clear();
    scriptedUi().answer(vbYes);   // list every infant ever admitted
    screen->cmdList_Click();
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("WARNING MESSAGE"));
    // By last name, the twin whose stay began later first; site B's O'Neil is not listed.
    ASSERT_EQ(screen->Tgrid1->rowCount(), 4);
    std::vector<int> shown;
    for (int r = 0; r < 4; ++r) shown.push_back(screen->Tgrid1->value(r, colPatientID).toInt());
    // Adams, Baker, then the two O'Neils. Infant 3 came at 14:07 and infant 2 at 09:00 on the same
    // day, so the later stay puts 3 before 2. Nevers has no admission and is missing.
    EXPECT_EQ(shown, (std::vector<int>{1, 4, 3, 2}));
    EXPECT_EQ(screen->lblMessage->text(), QStringLiteral("4 patients listed."));
    // The caption of the admission column changes with the kind of list, because infants who have
    // left are now shown too.
    EXPECT_EQ(screen->Tgrid1->column(colAdmitDate).caption, QStringLiteral("Last Svc Admit"));
    EXPECT_EQ(screen->Tgrid1->text(1, colInfantName), QStringLiteral("Baker, Cal P"));
    EXPECT_EQ(screen->Tgrid1->text(1, colMedicalRecordNumber), QStringLiteral("M4"));
    EXPECT_EQ(screen->Tgrid1->text(1, colDischargeDate), QStringLiteral("03/04/24"));
    // Adams has not been discharged, and the cell must hold a real null, not an empty text or a
    // placeholder date.
    EXPECT_TRUE(screen->Tgrid1->value(0, colDischargeDate).isNull());
    EXPECT_EQ(screen->Tgrid1->text(2, colDeptName), QStringLiteral("Neonatal ICU"));

    // The row the user picks is the infant the list holds there.
    openRow(3);
    EXPECT_EQ(PatientContext::currentPatientID(), 3);

    screen->resize(1180, 780);
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    EXPECT_TRUE(screen->grab().save(dir + QStringLiteral("/frmNotesReview-all-admitted.png")));
}

// A search that finds no one has its own wording instead of a count of zero.
TEST_F(NotesReviewTest, AnEmptyListSaysSo) {
    screen->txtPatientMRN->setText(QStringLiteral("nobody"));
    screen->cmdList_Click();
    EXPECT_EQ(screen->Tgrid1->rowCount(), 0);
    EXPECT_EQ(screen->lblMessage->text(), QStringLiteral("No patients listed."));
}

TEST_F(NotesReviewTest, DoubleClickOpensThePatientAndRereadsOnlyItsRow) {
    // Both names change after the list was built. Only infant 1 is opened, so a new name in row 1
    // and the old name in row 2 show that a single row was read again.
    execute("update Infants set FirstName = 'Amelia' where PatientID = 1");
    execute("update Infants set FirstName = 'Benny' where PatientID = 2");
    openRow(1);

    EXPECT_EQ(PatientContext::currentPatientID(), 1);
    // Besides the patient's id, the context records which routine opened it. In this mode the
    // chart is opened without the notes flag, unlike a readmission.
    EXPECT_EQ(PatientContext::openedBy(), QStringLiteral("frmInitialEntry.Load_Patient_Info"));
    ASSERT_NE(PatientChartLauncher::chartWindow(), nullptr);
    EXPECT_FALSE(PatientChartLauncher::chartOpenedForNotes());
    EXPECT_EQ(gCurrentPatientID, 1);
    EXPECT_EQ(gCurrentMRN, QStringLiteral("M1"));
    EXPECT_EQ(gCurrentDate.date(), kListDay);
    // The shared Infants recordset must stand on the opened patient, not just the globals.
    EXPECT_EQ(DE1().rs(QStringLiteral("Infants"))["PatientID"].Value().toInt(), 1);
    // Exactly one dialog is expected: the question about the working date, which the fixture
    // confirms.
    ASSERT_EQ(scriptedUi().shownScreens, (std::vector<QString>{QStringLiteral("frmDateSelect")}));
    EXPECT_TRUE(frmDateSelect::instance().lblMessage->text().startsWith(QStringLiteral("Your working date of ")));
    EXPECT_EQ(screen->ReturnedPatientID, 0);
    // Only the opened row was read again.
    EXPECT_EQ(screen->ListRows.value(rowOf(1), colInfantName).toString(), QStringLiteral("Adams, Amelia L"));
    EXPECT_EQ(screen->ListRows.value(rowOf(2), colInfantName).toString(), QStringLiteral("O'Neil, Ben J"));
}

// Covers the name being put together again when the row is reread. A missing middle name leaves
// "Adams, Amy " with the space that would come before it; a null that spread through the whole
// expression would lose the name altogether.
TEST_F(NotesReviewTest, ARowOpenedWithoutAMiddleNameKeepsItsName) {
    execute("update Infants set MiddleName = null where PatientID = 1");
    openRow(1);
    EXPECT_EQ(screen->ListRows.value(rowOf(1), colInfantName).toString(), QStringLiteral("Adams, Amy "));
}

TEST_F(NotesReviewTest, ARowOpenedFromTheListShowsTheSitesOwnInfant) {
    // Site B has a later stay under Adams's id.
    execute("insert into Infants (OrgID, PatientID, LastName, FirstName, MiddleName, MedicalRecordNumber) values"
            " ('B',1,'Wrongsite','Zed','Z','B1')");
    // This admission is on 4 March, later than Adams's on 1 March. Rereading the row by patient id
    // alone and taking the latest admission would bring in the other site's infant, so the site
    // has to be part of the condition.
    execute("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime) values"
            " ('B',22,1,'2024-03-04','1899-12-30 08:00')");
    openRow(1);
    EXPECT_EQ(screen->ListRows.value(rowOf(1), colInfantName).toString(), QStringLiteral("Adams, Amy L"));
    EXPECT_EQ(screen->ListRows.value(rowOf(1), colMedicalRecordNumber).toString(), QStringLiteral("M1"));
}

TEST_F(NotesReviewTest, CancelledWorkingDateOpensNothingAndRebuildsTheList) {
    // Takes the place of the fixture's answer and cancels the dialog through its own handler.
    scriptedUi().onShow(QStringLiteral("frmDateSelect"), [](QDialog& d) {
        static_cast<frmDateSelect&>(d).cmdCancel_Click();
        return int(QDialog::Rejected);
    });
    // Infant 2 is changed although infant 1 is opened. The new name can appear only if the whole
    // list is read again, which is what separates a cancel from a normal opening.
    execute("update Infants set FirstName = 'Benny' where PatientID = 2");
    openRow(1);
    EXPECT_EQ(PatientChartLauncher::chartWindow(), nullptr);
    // The flag is back to false after the cancel has been handled, so it does not affect the next
    // opening.
    EXPECT_FALSE(gDateSelectCancelled);
    EXPECT_EQ(screen->ListRows.value(rowOf(2), colInfantName).toString(), QStringLiteral("O'Neil, Benny J"));
}

// Goes through the refusals one after another on the same screen. Messages add up along the way,
// so the later steps look at the last one.
TEST_F(NotesReviewTest, RefusalsBeforeTheChart) {
    // No row chosen.
    screen->Tgrid1->setCurrentRow(-1);
    screen->Tgrid1_DblClick();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("You must select a patient to open"));
    EXPECT_EQ(PatientContext::currentPatientID(), 0);

    // No access to patients.
    interop->accessLevel = 0;
    openRow(1);
    EXPECT_TRUE(interop->calls.contains(QStringLiteral("NotifyAccessDenied(frmInitialEntry)")));
    // The refusal comes between two steps: the patient context already holds infant 1, while the
    // global id is still 0 and there is no chart window.
    EXPECT_EQ(gCurrentPatientID, 0);
    EXPECT_EQ(PatientContext::currentPatientID(), 1);
    EXPECT_EQ(PatientChartLauncher::chartWindow(), nullptr);
    // Access is restored so that the next refusals can come only from the assignment under way.
    interop->accessLevel = 3;

    // Nurse assignment under way.
    screen->cmdAssign->setText(QStringLiteral("Save Assignments"));
    openRow(1);
    EXPECT_EQ(scriptedUi().messages.back().text, QStringLiteral("You cannot select a patient while assigning patients."));
    screen->cmdList_Click();
    EXPECT_EQ(scriptedUi().messages.back().text,
              QStringLiteral("You cannot refresh the patient list while assigning patients."));
    EXPECT_EQ(PatientChartLauncher::chartWindow(), nullptr);
}

TEST_F(NotesReviewTest, ReadmitModeRefusesAnInfantStillAdmitted) {
    // The mode is switched on after the list was built, so infant 3 is opened from the ordinary
    // list.
    gReadmitMode = true;
    openRow(3);
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    // The date and the time are stored in separate columns, the time with 1899-12-30 as its date
    // part. The message joins them: 2024-03-01 and 14:07 become "03/01/24 14:07".
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("This infant was admitted on 03/01/24 14:07 and has not been "
                                                            "discharged.  Readmission is not allowed."));
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Error Message"));
    EXPECT_EQ(gCurrentPatientID, 0);
    // A refusal leaves the readmit mode on, so the user can pick another infant; a successful
    // readmission switches it off.
    EXPECT_TRUE(gReadmitMode);
    EXPECT_EQ(PatientChartLauncher::chartWindow(), nullptr);
}

TEST_F(NotesReviewTest, ReadmitModeOpensADischargedInfantOnTodayAndClosesTheList) {
    // The discharge is stored after the list was built, so Adams still has a row to open although
    // the stay is now closed.
    execute("insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate) values ('A', 11, 1, '2024-03-05')");
    gReadmitMode = true;
    bool closed = false;
    // The screen was never shown, so its visibility would say nothing. The finished signal tells
    // whether it closed itself.
    QObject::connect(screen.get(), &QDialog::finished, [&] { closed = true; });
    openRow(1);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(scriptedUi().shownScreens.empty());   // no working-date dialog
    // A readmission uses the server's current date, not the working date of the list, and so does
    // not ask for one.
    EXPECT_EQ(gCurrentDate, GetServerDate());
    EXPECT_TRUE(PatientChartLauncher::chartOpenedForNotes());
    EXPECT_EQ(PatientContext::currentPatientID(), 1);
    // Once the chart is open, the readmit mode and the global patient id are both reset, while the
    // patient context still holds the infant.
    EXPECT_FALSE(gReadmitMode);
    EXPECT_EQ(gCurrentPatientID, 0);
}

TEST_F(NotesReviewTest, DisclaimerOnlyAtTheConfiguredSites) {
    // In the third row the site's code stands between spaces and must still match after trimming.
    // The second row names other sites only, so no message is expected.
    struct Case {
        const char* sites;
        bool shown;
    } cases[] = {{"", false}, {"X1,Y2", false}, {"X1, A ,Y2", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sites);
        // Messages and the open patient of the case before are cleared, so each case starts as a
        // first opening.
        scriptedUi().messages.clear();
        PatientContext().ClosePatient();
        // The variable changes while the screen already exists, so the setting must be read when a
        // patient is opened and not when the screen is built.
        qputenv("TAVREL_DISCLAIMER_SITES", c.sites);
        openRow(1);
        EXPECT_EQ(messageTitles().contains(QStringLiteral("Warning Message")), c.shown);
        if (c.shown) {
            // The notice must be the first message of the opening, ahead of any other.
            EXPECT_TRUE(scriptedUi().messages[0].text.startsWith(
                QStringLiteral("THE DATA AND REPORTS FROM THIS SOFTWARE SHOULD NOT BE USED FOR THE DIAGNOSIS OR TREATMENT "
                               "OF PATIENTS. \r\n\r\nThis software is intended")));
        }
        EXPECT_NE(PatientChartLauncher::chartWindow(), nullptr);
    }
}

TEST_F(NotesReviewTest, SameLastNameOnServiceAsksFirst) {
    // Infants 2 and 3 are both O'Neil and both on service at site A, so opening either one brings
    // up the question.
    scriptedUi().answer(vbNo);
    openRow(2);
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("WARNING"));
    EXPECT_EQ(scriptedUi().messages[0].buttons, vbYesNo);
    EXPECT_TRUE(scriptedUi().messages[0].text.startsWith(
        QStringLiteral("You have selected patient O'Neil, Ben J with Medical Record Number M2.   However, at least one "
                       "other patient, on service as of ")));
    EXPECT_TRUE(scriptedUi().messages[0].text.endsWith(
        QStringLiteral(", has the same last name.   If you are sure you selected the correct patient, click Yes. "
                       "Otherwise, click No.")));
    EXPECT_EQ(PatientChartLauncher::chartWindow(), nullptr);
    // The global id already holds infant 2 although the answer was No; the question comes after it
    // is set, and only the chart is held back.
    EXPECT_EQ(gCurrentPatientID, 2);

    // The namesake's department stay ended, and site B's O'Neil does not count.
    execute("update InfantDepartmentStays set DateEnded = '2024-03-05' where PatientID = 3");
    scriptedUi().messages.clear();
    openRow(2);
    EXPECT_FALSE(messageTitles().contains(QStringLiteral("WARNING")));
    EXPECT_EQ(PatientContext::currentPatientID(), 2);
    EXPECT_NE(PatientChartLauncher::chartWindow(), nullptr);
}

TEST_F(NotesReviewTest, BarCodeScanOpensTheListedInfant) {
    // Typed into a criteria box: the screen takes the scan's characters first.
    const auto type = [&](QWidget* target, const QString& text) {
        // Sends one key press for each character, with the text that the key would produce. The
        // carriage return is sent as the Return key, which ends a scan.
        for (QChar ch : text) {
            const int key = ch == QLatin1Char('\r') ? int(Qt::Key_Return) : int(ch.unicode());
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(target, &press);
        }
    };
    // The "^" starts a scan. From there the characters go to the bar code box without the "^", and
    // the last name box that was the target stays empty. No listed infant has the number M9.
    type(screen->txtPatientLastName, QStringLiteral("^M9\r"));
    EXPECT_TRUE(screen->txtPatientLastName->text().isEmpty());
    EXPECT_EQ(screen->txtBarCode->text(), QStringLiteral("M9"));
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("Scanned MRN could not be found on the patients listed on this screen."));
    EXPECT_EQ(PatientChartLauncher::chartWindow(), nullptr);

    // Enter without "^" searches nothing.
    EXPECT_FALSE(screen->Form_KeyPress(QLatin1Char('\r')));

    scriptedUi().answer(vbYes);   // the same-last-name question
    // M3 belongs to infant 3. The scan makes that row current and then opens it like a double
    // click, including the question about the same last name.
    type(screen->txtPatientLastName, QStringLiteral("^M3\r"));
    EXPECT_EQ(screen->Tgrid1->currentRow(), rowOf(3));
    EXPECT_EQ(PatientContext::currentPatientID(), 3);
    EXPECT_NE(PatientChartLauncher::chartWindow(), nullptr);
}

TEST_F(NotesReviewTest, DeletesANeverAdmittedInfantAndRebuildsTheList) {
    // Infant 5 was seeded without these links. Storing a pregnancy and a fetus and connecting them
    // lets the deletion run on a record with family data attached.
    test::storePregnancy(cn(), QStringLiteral("A"), 50, 60);
    test::storeFetus(cn(), QStringLiteral("A"), 70);
    execute("update Infants set PregnancyID = 50, MotherID = 60, FetusID = 70 where PatientID = 5");
    screen->chkNeverAdmitted->setChecked(true);
    // With the date cleared, "never admitted" is the only condition. Two messages follow, and the
    // answers are used in the order queued: OK for the notice, then Yes for the long search.
    screen->dtSelectionDate->clear();
    scriptedUi().answer(vbOK);
    scriptedUi().answer(vbYes);   // list every never-admitted infant
    screen->cmdList_Click();
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("Database will be searched for patients that have never been admitted.  "));
    // The delete picture appears with this kind of list; the first test checks that it is hidden
    // for admitted patients.
    EXPECT_TRUE(screen->imgDelete->isVisibleTo(screen.get()));
    ASSERT_GE(rowOf(5), 0);
    EXPECT_EQ(screen->Tgrid1->caption(), QStringLiteral("Patients With No Admission Records"));
    // The four columns about the stay are hidden, since these infants have none. The columns that
    // identify the infant stay visible.
    for (int col : {colAdmitDate, colDischargeDate, colAttendingName, colDeptName})
        EXPECT_FALSE(screen->Tgrid1->columnVisible(col)) << col;
    for (int col : {colInfantName, colMedicalRecordNumber, colBirthDate})
        EXPECT_TRUE(screen->Tgrid1->columnVisible(col)) << col;

    scriptedUi().answer(vbYes);   // the delete confirmation
    screen->Tgrid1->setCurrentRow(rowOf(5));
    screen->imgDelete_Click();
    EXPECT_TRUE(messageTitles().contains(QStringLiteral("Delete Confirmation")));
    EXPECT_EQ(scalar("select count(*) from Infants where OrgID = 'A' and PatientID = 5").toInt(), 0);
    // Row -1 shows that the list was built again after the deletion, not only that the record is
    // gone from the table.
    EXPECT_EQ(rowOf(5), -1);
}

TEST_F(NotesReviewTest, ARowDraggedOntoTheDeletePictureDeletesThatRowsInfant) {
    test::storePregnancy(cn(), QStringLiteral("A"), 50, 60);
    test::storeFetus(cn(), QStringLiteral("A"), 70);
    execute("update Infants set PregnancyID = 50, MotherID = 60, FetusID = 70 where PatientID = 5");
    // A second infant who was never admitted gives the test a wrong row to start from. If the drag
    // did not change the current row, infant 6 would be deleted instead of 5.
    execute("insert into Infants (OrgID, PatientID, LastName, FirstName, MiddleName, MedicalRecordNumber) values"
            " ('A',6,'Zell','Zoe','M','N6')");
    screen->chkNeverAdmitted->setChecked(true);
    screen->dtSelectionDate->clear();
    scriptedUi().answer(vbOK);
    scriptedUi().answer(vbYes);
    screen->cmdList_Click();
    ASSERT_GE(rowOf(5), 0);
    ASSERT_GE(rowOf(6), 0);
    // Laid out as on screen without showing it (showing would activate the list again).
    screen->resize(1180, 780);
    // Applies the layout at once, so that the cell's rectangle used below has its real position
    // although the window is hidden.
    screen->layout()->activate();

    // Dragging a cell of infant 5 makes its row current, whichever row was current before.
    screen->Tgrid1->setCurrentRow(rowOf(6));
    QTableView* view = screen->Tgrid1->tableView();
    const QPoint at = view->visualRect(view->model()->index(rowOf(5), colBirthDate)).center();
    const auto mouse = [&](QEvent::Type type, QPoint pos) {
        // On release the list of buttons still held is empty, which is how Qt reports it; for the
        // press and the move the left button is held.
        QMouseEvent event(type, QPointF(pos), QPointF(view->viewport()->mapToGlobal(pos)), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &event);
    };
    mouse(QEvent::MouseButtonPress, at);
    // The pointer has to move further than Qt's drag distance, or the movement would count as part
    // of a click.
    mouse(QEvent::MouseMove, at + QPoint(QApplication::startDragDistance() + 4, 0));
    mouse(QEvent::MouseButtonRelease, at);
    EXPECT_EQ(screen->Tgrid1->currentRow(), rowOf(5));

    // The drop is put together by hand, since no drag runs through the window system here. The
    // data carries the name of the grid it comes from, not a row, so the infant deleted is that of
    // the grid's current row.
    QMimeData dragged;
    dragged.setData(QLatin1String(kGridDragMime), QByteArrayLiteral("Tgrid1"));
    QDragEnterEvent enter(QPoint(4, 4), Qt::MoveAction, &dragged, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(screen->imgDelete, &enter);
    // A widget that does not accept the enter event would not get a drop in a real drag, so this
    // is checked before the drop is sent.
    EXPECT_TRUE(enter.isAccepted());
    scriptedUi().answer(vbYes);   // the delete confirmation
    QDropEvent drop(QPointF(4, 4), Qt::MoveAction, &dragged, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(screen->imgDelete, &drop);
    EXPECT_TRUE(messageTitles().contains(QStringLiteral("Delete Confirmation")));
    EXPECT_EQ(scalar("select count(*) from Infants where OrgID = 'A' and PatientID = 5").toInt(), 0);
    EXPECT_EQ(scalar("select count(*) from Infants where OrgID = 'A' and PatientID = 6").toInt(), 1);
}

TEST_F(NotesReviewTest, PrintGridWritesTheListedNamesWhereThePrintDialogSays) {
    // The process id in the name keeps test runs at the same time from writing to the same file.
    const QString pdf = QDir::temp().filePath(QStringLiteral("grid-%1.pdf").arg(QCoreApplication::applicationPid()));
    QFile::remove(pdf);
    scriptedUi().answerPrinter(pdf);
    screen->cmdPrint_Click();
    EXPECT_EQ(scriptedUi().printDialogs, 1);
    const QString text = test::pdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("Adams, Amy L"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("O'Neil, Ben J"))) << text.toStdString();
    // The file must be gone before the cancelled print, whose check is that no file exists
    // afterwards.
    QFile::remove(pdf);

    // Cancelled: nothing printed and nothing said.
    scriptedUi().answerPrinter(std::nullopt);
    screen->cmdPrint_Click();
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_TRUE(scriptedUi().messages.empty());

    // A file that cannot be written is reported.
    scriptedUi().answerPrinter(QStringLiteral("/no-such-folder/grid.pdf"));
    screen->cmdPrint_Click();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("The printer or file chosen could not be printed on.  "
                                                            "Please check it in the print dialog and try again."));
}

TEST_F(NotesReviewTest, PrintsTheGridLandscapeWithoutItsCaption) {
    const QString pdf = QDir::temp().filePath(QStringLiteral("frmNotesReview-%1.pdf").arg(QCoreApplication::applicationPid()));
    // A starting value that no title would have, so a handler that was never called cannot pass
    // for one called with an empty title.
    QString printedTitle = QStringLiteral("unset");
    QString captionWhilePrinting;
    // Notes the title and the caption while printing is under way and then still writes the file,
    // so that the text on the page can be checked as well.
    DataGrid::setPrintHandler([&](DataGrid& grid, const QString& title) {
        printedTitle = title;
        captionWhilePrinting = grid.caption();
        return grid.PrintToPdf(pdf, title);
    });
    const QString caption = screen->Tgrid1->caption();
    gHospitalName = QStringLiteral("Mercy Children's");
    screen->cmdPrint_Click();
    // The printout says what it is, whose unit and which day: a title, the unit and the list's date.
    const QStringList lines = printedTitle.split(u'\n');
    ASSERT_EQ(lines.size(), 3) << printedTitle.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Patient List"));
    EXPECT_EQ(lines[1], QStringLiteral("Mercy Children's"));
    // The list's date is fixed at 03/05/2024, but the time of printing changes from run to run, so
    // only the beginning of the line is compared.
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("List date: 03/05/2024    Printed: "))) << lines[2].toStdString();
    const QString text = test::pdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("Mercy Children's"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("List date: 03/05/2024"))) << text.toStdString();
    gHospitalName.clear();
    // The caption is empty during the print because the title takes its place on the page.
    // Afterwards the screen must have its old caption back.
    EXPECT_TRUE(captionWhilePrinting.isEmpty());
    EXPECT_EQ(screen->Tgrid1->caption(), caption);
    EXPECT_EQ(screen->Tgrid1->printOrientation(), QPageLayout::Landscape);
    EXPECT_GT(QFileInfo(pdf).size(), 0);
    QFile::remove(pdf);
}

TEST_F(NotesReviewTest, AnImpossibleDateOrAReversedRangeIsRefusedWithItsReason) {
    // Both refusals must leave the list as it was, so the number of rows is noted first.
    const int listed = screen->Tgrid1->rowCount();
    scriptedUi().reset();
    // The text goes in through the line edit because a QDate cannot hold 30 February. The message
    // has to quote what was typed.
    screen->dtServiceAdmitStart->lineEdit()->setText(QStringLiteral("02/30/26"));
    screen->cmdList_Click();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("\"02/30/26\" is not a valid date.  Please enter a date such as 03/08/26."));
    EXPECT_EQ(screen->Tgrid1->rowCount(), listed);

    // Setting a valid date replaces the bad text, so the next refusal can come only from the
    // order: 4 March as start is after 1 March as end.
    screen->dtServiceAdmitStart->setDate(QDate(2024, 3, 4));
    screen->dtServiceAdmitEnd->setDate(QDate(2024, 3, 1));
    scriptedUi().reset();
    screen->cmdList_Click();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("The dates of \"Admitted to Service\" are reversed: 03/04/24 "
                                                            "is after 03/01/24.  Please enter the earlier date first."));
    EXPECT_EQ(screen->Tgrid1->rowCount(), listed);
}

TEST_F(NotesReviewTest, AListTheServerBrokeOffShowsNoRowItDoesNotHold) {
    test::SwitchableServer server;
    // Connects again through a server that the test can stop and start, using the same database
    // and therefore the same rows.
    cn().Close();
    cn().Open(server.params(mDatabase));
    screen->cmdList_Click();
    ASSERT_EQ(screen->Tgrid1->rowCount(), 3);
    // A row is selected before the failure, so the test can tell whether the selection is dropped
    // along with the rows.
    screen->Tgrid1->setCurrentRow(1);

    server.stop(mDatabase);
    scriptedUi().reset();
    screen->cmdList_Click();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_TRUE(scriptedUi().messages[0].text.endsWith(
        QStringLiteral("Please try again when the database server is available.")));
    // Nothing is left selected that opening could not find.
    EXPECT_EQ(screen->Tgrid1->rowCount(), 0);
    // The grid and the rows behind it must be emptied together. If the grid kept its three rows,
    // the user could pick one that the screen can no longer look up.
    EXPECT_EQ(screen->ListRows.count(), 0);
    EXPECT_EQ(screen->Tgrid1->currentRow(), -1);
    // The wait cursor has to be taken back even when the search fails, or the whole program would
    // keep showing it.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // The test does not reopen the connection itself. The same screen must be able to search again
    // once the server is back, without being closed first.
    server.start();
    scriptedUi().reset();
    screen->cmdList_Click();
    EXPECT_EQ(screen->Tgrid1->rowCount(), 3);
    EXPECT_EQ(screen->lblMessage->text(), QStringLiteral("3 patients listed."));
    EXPECT_TRUE(scriptedUi().messages.empty());
}

TEST_F(NotesReviewTest, TheListFitsTheScreenItOpensOnWithItsButtonsOnIt) {
    // The available area leaves out space reserved by the desktop, such as a task bar, so it can
    // be smaller than the screen.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // As the program's seam shows a screen: placed, shown, placed again with its frame.
    PlaceOnScreen(*screen);
    screen->show();
    // Lets the window system deal with the show request, so that the frame's size can be taken
    // into account when the screen is placed again.
    QApplication::processEvents();
    PlaceOnScreen(*screen);
    EXPECT_TRUE(area.contains(screen->frameGeometry())) << area.height() << " " << screen->frameGeometry().height();
    for (QWidget* button : std::initializer_list<QWidget*>{screen->cmdClose, screen->cmdPrint, screen->cmdList}) {
        // The position is turned into screen coordinates because each button only knows its place
        // within its parent; the whole button must lie inside the area.
        const QRect onScreen(button->mapToGlobal(QPoint(0, 0)), button->size());
        EXPECT_TRUE(area.contains(onScreen)) << button->objectName().toStdString();
    }
    // The list takes the height the screen gives beyond the designed window.
    EXPECT_EQ(screen->frameGeometry().height(), area.height());
    screen->hide();
}

// The nurse assignment commands are a nurse's (Assign) and role 1's (Clear)
// in every mode of the list, and each asks its feature's level besides.
TEST_F(NotesReviewTest, NurseAssignmentIsTheNursesAndRoleOnesInEveryModeAndAsksItsLevel) {
    (*settings)[QStringLiteral("NurseAssign")] = QStringLiteral("manual");
    // Two infants start out assigned, so that Clear has something to remove and a wrongly
    // permitted command would show as a difference.
    execute("update Infants set AssignedNurseID = 'NUR2' where OrgID = 'A' and PatientID in (1, 2)");
    // Writes the assignments of both sites as one text, at first "1=NUR2,2=NUR2,3=,4=,5=,9=". The
    // coalesce matters: without it an infant with no nurse would give null, and string_agg would
    // leave that infant out.
    const auto assignments = [&] {
        return scalar("select string_agg(PatientID || '=' || coalesce(AssignedNurseID, ''), ',' order by OrgID, "
                      "PatientID) from Infants")
            .toString();
    };
    // Assign depends on the staff type and Clear on role 1, with or without the readmit mode. The
    // last row shows that the staff type is compared exactly: "nurse" in lower case does not
    // count.
    const struct {
        bool readmit;
        const char* staffType;
        int role;
        bool assign;
        bool clear;
    } cases[] = {
        {false, "Nurse", 2, true, false}, {true, "Nurse", 2, true, false},  {false, "Clerk", 1, false, true},
        {true, "Clerk", 1, false, true},  {true, "Clerk", 3, false, false}, {false, "nurse", 3, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.staffType) + (c.readmit ? " readmitting" : " listing") + " role " +
                     std::to_string(c.role));
        gReadmitMode = c.readmit;
        gUserStaffTypeID = QString::fromLatin1(c.staffType);
        gUserRoleID = std::int16_t(c.role);
        // A separate screen is built for each case after the globals are set, since the buttons
        // are arranged during load and activation.
        frmNotesReview list;
        list.Form_Load();
        list.Form_Activate();
        // isHidden reports a button's own state and so works on a screen that is never shown.
        EXPECT_EQ(!list.cmdAssign->isHidden(), c.assign);
        EXPECT_EQ(!list.cmdClear->isHidden(), c.clear);
    }

    // Reached anyway, or below their feature's level, they write nothing and say why.
    gReadmitMode = true;
    const QString before = assignments();
    // Two kinds of refusal lead to the same message. Without a feature name the user has neither
    // the staff type nor the role for the command; with one, the user qualifies but the level for
    // that feature is only 1.
    const struct {
        const char* staffType;
        int role;
        const char* feature;   // at level 1, or none: not the user's command
        bool clear;
    } refusals[] = {
        {"Clerk", 3, nullptr, false},
        {"Clerk", 3, nullptr, true},
        {"Nurse", 2, "AssignMyPatients", false},
        {"Clerk", 1, "ClearNurseAssignments", true},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(std::string(r.staffType) + (r.clear ? " clearing" : " assigning"));
        gUserStaffTypeID = QString::fromLatin1(r.staffType);
        gUserRoleID = std::int16_t(r.role);
        // Clears the level set by the case before, so that each case limits at most one feature.
        interop->featureLevels.clear();
        if (r.feature) interop->featureLevels[QString::fromLatin1(r.feature)] = 1;
        frmNotesReview list;
        list.Form_Load();
        list.Form_Activate();
        scriptedUi().reset();
        // A Yes is waiting in case a confirmation is asked, so a command that wrongly went ahead
        // would really write and be caught by the comparison below.
        scriptedUi().answer(vbYes);
        // Pressed twice because assigning takes two presses, one to start and one to save. Each
        // press must be refused by itself, which gives the two messages expected below.
        for (int press = 0; press < 2; ++press) {
            if (r.clear) list.cmdClear_Click();
            else list.cmdAssign_Click();
        }
        ASSERT_EQ(scriptedUi().messages.size(), 2u);
        for (const auto& m : scriptedUi().messages)
            EXPECT_EQ(m.text, QStringLiteral("Your security level allows viewing only.  Nothing was saved."));
        // An unchanged caption means that the screen did not enter the assigning state.
        EXPECT_EQ(list.cmdAssign->text(), QStringLiteral("Assign My Patients"));
        EXPECT_EQ(assignments(), before);
    }

    // At their level they write.
    interop->featureLevels.clear();
    // Level 2 is enough for both commands, one above the level refused before.
    interop->accessLevel = 2;
    gReadmitMode = false;
    gUserStaffTypeID = QStringLiteral("Nurse");
    // A nurse with role 1 has both commands, so a single screen can be used to clear and then to
    // assign.
    gUserRoleID = 1;
    gUserID = QStringLiteral("NUR1");
    frmNotesReview list;
    list.Form_Load();
    list.Form_Activate();
    scriptedUi().reset();
    scriptedUi().answer(vbYes);
    list.cmdClear_Click();
    EXPECT_EQ(scalar("select count(*) from Infants where OrgID = 'A' and AssignedNurseID is not null").toInt(), 0);
    // The first press starts the assignment and changes the caption, and the second saves and
    // changes it back. No infant is marked in between, so this covers the change of state and not
    // a stored assignment.
    list.cmdAssign_Click();
    EXPECT_EQ(list.cmdAssign->text(), QStringLiteral("Save Assignments"));
    list.cmdAssign_Click();
    EXPECT_EQ(list.cmdAssign->text(), QStringLiteral("Assign My Patients"));
    // Each command must have asked for the level of its own feature, so one check cannot stand in
    // for both.
    EXPECT_TRUE(interop->calls.contains(QStringLiteral("QueryAccessLevel(AssignMyPatients)")));
    EXPECT_TRUE(interop->calls.contains(QStringLiteral("QueryAccessLevel(ClearNurseAssignments)")));
    // The fixture's set-up does not touch these two globals, so they are reset here to keep the
    // buttons of later tests unaffected.
    gUserStaffTypeID.clear();
    gUserRoleID = 0;
}

} // namespace
