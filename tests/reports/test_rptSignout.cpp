/*
 * Presses the buttons of the sign-out sheet screen, and calls its row writer and its intake and
 * output calculator directly, against a PostgreSQL test database filled from one small fixture. A
 * press writes a scratch row per infant to SignoutWithNursingRecords, the report definition reads
 * the rows of that run back, and the tests look at the printed PDF, the messages, the audit rows
 * and what is left in the table. Dialogs are answered by handlers that have to be registered
 * before the click that opens them. Site, user, flowsheet switch and calculator factory are
 * global, so SetUp and TearDown set them around each test.
 */
#include "support/BuildPaths.h"
#include "support/HeldTransaction.h"
#include "support/FakeInterop.h"
#include "support/FakeSettings.h"
#include "PlainPdfText.h"
#include "support/PdfText.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"
#include "support/WorkstationZone.h"

#include "calc/modStayCounters.h"
#include "core/DataBoundControls.h"
#include "core/DispatchedScreen.h"
#include "core/Globals.h"
#include "core/NullableDateBox.h"
#include "core/ReportRunner.h"
#include "core/SiteSettings.h"
#include "data/DE1.h"
#include "data/modDBFunctions.h"
#include "data/ConnectionWatch.h"
#include "host/reports/ReportQuery.h"
#include "host/reports/ReportDefinition.h"
#include "host/reports/ReportEngine.h"
#include "reports/IntakeOutputCalculator.h"
#include "reports/NursingIntakeOutput.h"
#include "reports/SignoutRows.h"
#include "reports/frmSignoutSheetComments.h"
#include "reports/rptSignout.h"
#include "core/ScreenRegistry.h"
#include "host/PatientContext.h"
#include "data/DateTimes.h"
#include "patients/frmPatientSelect.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeEdit>

using namespace tavrel;

namespace {

// Site A, window 2024-03-04 12:01 to 2024-03-05 12:00. Adams (stay 11) weighed
// 900 then 950, born 2024-02-20 at 800 g, 850 g a week before the end date;
// Baker (stay 12) weighed 950 then 900, born on the end date. Site B's
// patient 1 is another infant.
const char* const kFixture[] = {
    "insert into Departments (OrgID, DepartmentID, DeptName, OurService) values ('A','NICU','Neonatal ICU',1), "
    "('B','NICU','B unit',1)",
    "insert into Infants (OrgID, PatientID, LastName, FirstName) values ('A',1,'Adams','Amy'), ('A',2,'Baker','Ben'),"
    " ('B',1,'Other','Fay')",
    "insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime) values"
    " ('A',11,1,'2024-02-20','1899-12-30 08:00'), ('A',12,2,'2024-03-05','1899-12-30 01:00'),"
    " ('B',21,1,'2024-03-01','1899-12-30 08:00')",
    "insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, DepartmentID, DateStarted,"
    " TimeStarted) values ('A',101,1,11,'NICU','2024-02-20','1899-12-30 08:00'),"
    " ('A',102,2,12,'NICU','2024-03-05','1899-12-30 01:00'), ('B',201,1,21,'NICU','2024-03-01','1899-12-30 08:00')",
    "insert into InfantLiveBirths (OrgID, PatientID, BirthDate, BirthWeight) values ('A',1,'2024-02-20',800),"
    " ('A',2,'2024-03-05',950)",
    "insert into Vitals (OrgID, PatientID, AdmitID, DataDate, DataTime, Weight, WorkingWeight, Tempr, HeartRate, BPsyst,"
    " BPdiast, BPmean) values"
    " ('A',1,11,'2024-02-27','1899-12-30 20:00',850,850,null,null,null,null,null),"
    " ('A',1,11,'2024-03-04','1899-12-30 20:00',900,900,null,null,null,null,null),"
    " ('A',1,11,'2024-03-05','1899-12-30 08:00',950,940,37,150,60,30,40),"
    " ('A',2,12,'2024-03-05','1899-12-30 02:00',950,950,null,null,null,null,null),"
    " ('A',2,12,'2024-03-05','1899-12-30 06:00',900,900,36.5,null,null,30,null),"
    " ('A',1,11,'2024-03-05','1899-12-30 12:30',990,990,38,180,null,null,null)",
    "insert into Races (RaceID, RaceName) values ('W','White'), ('S','Asian'), ('X','')",
    "insert into InfantRaces (OrgID, PatientID, InfantRaceCodeID) values ('A',1,'W'), ('A',1,'X'), ('A',1,'S'), ('A',1,'Q')",
    "insert into SignoutSheetComments (OrgID, PatientID, DataDate, SignoutSheetComments) values"
    " ('A',1,'2024-03-05','Eye exam due Friday'), ('B',1,'2024-03-05','Not ours')",
    "insert into PatientDataForDate (OrgID, PatientID, DataDate, SignoutSheetComments) values"
    " ('A',1,'2024-03-05','Older store note')",
    "insert into InfantMedications (OrgID, MedicationGivenID, PatientID, AdmitID, GeneralMedicationID, DateStarted,"
    " DateEnded) values ('A',1,1,11,'Dopamine drip','2024-03-01',null), ('A',2,1,11,'Gentamicin','2024-02-21','2024-03-03'),"
    " ('A',3,2,12,'Ampicillin','2024-03-05',null)",
    "insert into InfantO2TherapyRunDetails (InfantO2TherapyRunDetailsID, OrgID, PatientID, DataDate, DataTime,"
    " DeliveryMode, O2Percent) values (1,'A',1,'2024-03-05','1899-12-30 09:00','NC',30),"
    " (2,'A',2,'2024-03-05','1899-12-30 12:30','NC',40)",
};

// Base of the tests that need the database, the settings and the report files together. SetUp
// inserts the same fixed keys for every test, so the tables must come to it without the previous
// test's rows.
class SignoutTest : public test::DbTest {
protected:
    // DbTest::SetUp goes first because the inserts at the end need the database it prepares.
    void SetUp() override {
        DbTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        settings = &test::installFakeSettings();
        // The definition is copied under its plain name, while the setting names it with a Windows
        // separator, so the report is found only if that backslash is taken as a folder separator.
        QFile::copy(tavrel::test::reportsDir() + QStringLiteral("/Signout Sheet.rpt"), dir.filePath(QStringLiteral("Signout Sheet.rpt")));
        (*settings)[QStringLiteral("SignoutSheetFileName")] = dir.path() + QStringLiteral("\\Signout Sheet.rpt");
        (*settings)[QStringLiteral("DeptLabel")] = QStringLiteral("Room");
        (*settings)[QStringLiteral("AgeDisplay")] = QStringLiteral("Day of Life");
        (*settings)[QStringLiteral("FlowsheetStartTime")] = QStringLiteral("07:00");
        // Site B has a PatientID 1 as well, so a query that leaves out the OrgID would bring that
        // infant's name or comment onto the sheet.
        gOrgID = QStringLiteral("A");
        gUserID = QStringLiteral("jdoe");
        gNursingFlowsheetEnabled = false;
        // These two globals put the screen in sign-out mode as opened from the dispatcher; the PDF
        // test clears them to get the discharge planning form.
        gSignoutMode = QStringLiteral("signout");
        gOpenedByDispatcher = QStringLiteral("form");
        for (const char* sql : kFixture) execute(QString::fromLatin1(sql));
        installReportRunner();
    }
    // The factories and the flowsheet switch outlive the fixture object, so they are put back
    // here; otherwise a later test would calculate with this test's calculator.
    void TearDown() override {
        setReportRunnerFactory({});
        setIntakeOutputCalculatorFactory({});
        gNursingFlowsheetEnabled = false;
        DbTest::TearDown();
    }

    // Enters 2024-03-04 12:01 through 2024-03-05 12:00, a span of 23 hours 59 minutes, one minute
    // short of the 24 hours that are refused. The tests call it after Form_Load, so the load
    // cannot replace these values.
    static void setWindow(rptSignout& s) {
        s.dtStartDate->setDate(QDate(2024, 3, 4));
        s.dtStartTime->setTime(QTime(12, 1));
        s.dtEndDate->setDate(QDate(2024, 3, 5));
        s.dtEndTime->setTime(QTime(12, 0));
    }

    // Prints the preview to the PDF and reports how many scratch rows the preview had to read.
    void printPreviewTo(const QString& pdf, long* rowsDuringPreview) {
        // The count is taken inside the handler, while the preview is open, because the screen
        // removes its rows once the preview is done. The pointer is written then and not when this
        // method returns, so the caller's variable has to live until after the press.
        test::scriptedUi().onShow(QStringLiteral("ReportPreview"), [this, pdf, rowsDuringPreview](QDialog& dialog) {
            *rowsDuringPreview = scalar(QStringLiteral("select count(*) from SignoutWithNursingRecords where "
                                                       "CreatedByUserID = 'jdoe'")).toInt();
            return test::printPreviewTo(dialog, pdf);
        });
    }

    long count(const QString& sql) { return scalar(sql).toInt(); }

    QTemporaryDir dir;
    QHash<QString, QVariant>* settings = nullptr;
};

// Follows one press from the filter to the audit rows: the classification leaves Adams as the only
// infant, the preview is printed to a file, and both the viewing and the copy are recorded.
TEST_F(SignoutTest, PrintPreviewShowsTheInfantsOnServiceAndRecordsWhoSawThem) {
    (*settings)[QStringLiteral("AuditViewCopyPrint")] = QStringLiteral("True");
    // CodeValue '1' is Adams' PatientID, so the classification covers Adams alone and Baker drops
    // off the sheet although on service.
    execute(QStringLiteral("insert into CodeClassifiers (CodeClassifierID, Description, Infants) values ('CL1','Cardiac',1)"));
    execute(QStringLiteral("insert into CodeClassifications (CodeClassifierID, CodeType, CodeValue) values ('CL1','Infants','1')"));
    rptSignout screen;
    screen.Form_Load();
    setWindow(screen);
    screen.cmbClassifications->setBoundText(QStringLiteral("CL1"));
    const QString pdf = dir.filePath(QStringLiteral("preview.pdf"));
    // The start value -1 cannot be a count, so a preview that never opened is told apart from one
    // without rows.
    long rowsDuringPreview = -1;
    printPreviewTo(pdf, &rowsDuringPreview);
    screen.cmdOK_Click();

    EXPECT_EQ(rowsDuringPreview, 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from SignoutWithNursingRecords")), 0) << "the rows go after the preview";
    const QString text = test::plainPdfText(pdf);
    // Up 50 g is 950 less 900. The race codes W, X, S and Q print as Asian, White: the names are
    // sorted, and the blank name of X and the unlisted Q are left out.
    for (const char* shown : {"Signout Sheet Report", "Adams, Amy", "Up 50 g", "Eye exam due Friday", "Dopamine drip",
                              "Asian, White", "Classification: Cardiac", "From 03/04/24 12:01 through 03/05/24 12:00",
                              "Infants: 1"})
        EXPECT_TRUE(text.contains(QLatin1String(shown))) << shown << "\n" << text.toStdString();
    // Gentamicin ended on 03/03, before the window. The older store's note stays out because the
    // site has no switch date, which selects SignoutSheetComments.
    for (const char* hidden : {"Baker", "Gentamicin", "Not ours", "Older store note"})
        EXPECT_FALSE(text.contains(QLatin1String(hidden))) << hidden;
    // Viewed before the preview, copied when printed to a file from it.
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditPatientDataEvents where AuditType = 'V' and ORGPTPATIENTID = 1 "
                                   "and DataDescription = 'Signout Sheet' and AuditQXLUser = 'jdoe'")),
              1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditPatientDataEvents where AuditType = 'C'")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditPatientDataEvents where AuditType = 'P'")), 0);
}

// With no sign-out mode and no dispatcher the same screen acts as the discharge planning form: it
// has another title and header, the nurse list is disabled, and OK writes a PDF without opening a
// preview.
TEST_F(SignoutTest, OutsideTheDispatcherTheDischargePlanningReportIsSavedAsPdf) {
    // The copy goes to the documents folder of the home folder.
    const QByteArray home = qgetenv("HOME");
    // On Linux QStandardPaths reads the documents folder from user-dirs.dirs under
    // XDG_CONFIG_HOME, or under .config of the home folder when that is unset. Moving HOME and
    // dropping the variable keeps the PDF inside the temporary folder.
    qputenv("HOME", dir.path().toUtf8());
    qunsetenv("XDG_CONFIG_HOME");
    gSignoutMode.clear();
    gOpenedByDispatcher.clear();
    rptSignout screen;
    screen.Form_Load();
    EXPECT_EQ(screen.windowTitle(), QStringLiteral("Discharge Planning   -  LOGGED IN USERID: jdoe"));
    EXPECT_EQ(screen.lblHeader->text(), QStringLiteral("Discharge planning report for the following date:"));
    // The word Room comes from the DeptLabel setting made in SetUp.
    EXPECT_EQ(screen.lblDeptLabel->text(), QStringLiteral("Current Room:"));
    EXPECT_FALSE(screen.cmbNurses->isEnabled());
    setWindow(screen);
    screen.cmdOK_Click();

    EXPECT_TRUE(test::scriptedUi().shownScreens.empty());
    QDir documents(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    // QDir::Time sorts the newest first, so first() is the file this press wrote.
    const QStringList pdfs = documents.entryList({QStringLiteral("Signout*.pdf")}, QDir::Files, QDir::Time);
    ASSERT_FALSE(pdfs.isEmpty());
    const QString text = test::plainPdfText(documents.filePath(pdfs.first()));
    // No classification is chosen here, so both infants are listed; Baker went from 950 to 900 g,
    // hence Down 50.
    for (const char* shown : {"Discharge Planning Report", "Adams, Amy", "Baker, Ben", "Down 50"})
        EXPECT_TRUE(text.contains(QLatin1String(shown))) << shown << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1String("Other"))) << "another site's infant";
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditPatientDataEvents")), 0) << "audit is off";
    qputenv("HOME", home);
}

// A refused press must neither delete nor build rows. The row planted for jdoe is the witness: the
// count of 1 after each refusal shows that it still stands and that none joined it.
TEST_F(SignoutTest, AWindowThatFailsTheCheckTouchesNothing) {
    execute(QStringLiteral("insert into SignoutWithNursingRecords (MyKey, CreatedByUserID) values (1, 'jdoe')"));
    rptSignout screen;
    screen.Form_Load();
    setWindow(screen);
    // 12:01 to 12:01 the next day is exactly 24 hours, one minute more than the span the other
    // tests pass with, so this sits right on the limit.
    screen.dtEndTime->setTime(QTime(12, 1));
    screen.cmdOK_Click();
    ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
    EXPECT_EQ(test::scriptedUi().messages[0].text, QStringLiteral("The timeframe must be less than 24 hours."));
    EXPECT_EQ(test::scriptedUi().messages[0].title, QStringLiteral("Error Message"));
    EXPECT_TRUE(screen.InputInvalid);
    EXPECT_EQ(count(QStringLiteral("select count(*) from SignoutWithNursingRecords")), 1);

    // Typed text that is no date is refused before the window is weighed.
    test::scriptedUi().reset();
    // Cleared by hand so that the second refusal has to set it again. setWindow then restores a
    // valid span, which leaves the typed text as the only cause.
    screen.InputInvalid = false;
    setWindow(screen);
    // 2024 is a leap year, yet its February ends on the 29th. The text goes in through the line
    // edit because setDate takes a QDate, which cannot carry a day that does not exist.
    screen.dtStartDate->lineEdit()->setText(QStringLiteral("02/30/2024"));
    screen.cmdOK_Click();
    ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
    EXPECT_TRUE(test::scriptedUi().messages[0].text.startsWith(QStringLiteral("\"02/30/2024\" is not a valid date.")));
    EXPECT_TRUE(screen.InputInvalid);
    EXPECT_EQ(count(QStringLiteral("select count(*) from SignoutWithNursingRecords")), 1);
}

// Covers two ways for a run to fail: a query the database rejects and a definition file that is
// missing. Each has to reach the user as one message, and the first must not leave behind the rows
// it had already written.
TEST_F(SignoutTest, TheUsersRowsAreRemovedAlsoWhenTheRunFails) {
    // A definition whose query names a column the rows lack fails when the preview reads it: the user is told.
    QFile f(dir.filePath(QStringLiteral("broken.rpt")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QFile original(tavrel::test::reportsDir() + QStringLiteral("/Signout Sheet.rpt"));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    // Only the source column of Oxygen is changed, so the rest of the definition stays as it was.
    // If the definition stopped naming that column in this way, nothing would be replaced, the run
    // would succeed and the message check below would fail.
    f.write(original.readAll().replace("s.o2text as Oxygen", "s.NoSuchColumn as Oxygen"));
    // Closing writes the buffered bytes out before the screen reads the file.
    f.close();
    (*settings)[QStringLiteral("SignoutSheetFileName")] = f.fileName();
    rptSignout screen;
    screen.Form_Load();
    setWindow(screen);
    test::scriptedUi().reset();
    // The failure has to end in a message inside the click handler; an exception that leaves it
    // fails the test here.
    EXPECT_NO_THROW(screen.cmdOK_Click());
    ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
    EXPECT_TRUE(test::scriptedUi().messages[0].text.startsWith(QLatin1String("The rows of the report \"")))
        << test::scriptedUi().messages[0].text.toStdString();
    EXPECT_EQ(count(QStringLiteral("select count(*) from SignoutWithNursingRecords")), 0);

    (*settings)[QStringLiteral("SignoutSheetFileName")] = dir.filePath(QStringLiteral("missing.rpt"));
    // The same screen is pressed again with the setting changed after Form_Load, so the file name
    // has to be read at the press and not kept from the load.
    test::scriptedUi().reset();
    screen.cmdOK_Click();
    ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
    EXPECT_TRUE(test::scriptedUi().messages[0].text.contains(QLatin1String("does not exist")));
    EXPECT_EQ(test::scriptedUi().messages[0].title, QStringLiteral("Error Message"));
}

// One login on two workstations, the sign-out sheet on both at once: the
// other workstation has written its rows of the same infants and user, and
// commits only once this press waits for the key its first row took. Each
// sheet lists every infant on service once, and this one's close leaves the
// other's rows.
TEST_F(SignoutTest, TwoSheetsOfOneLoginAtOnceEachListEveryInfantOnce) {
    rptSignout screen;
    screen.Form_Load();
    setWindow(screen);
    // The backend id names the main session, so the helper can tell when that session is the one
    // waiting for the lock.
    const qlonglong self = scalar(QStringLiteral("select pg_backend_pid()")).toLongLong();
    // The uncommitted rows hold keys 1 and 2. PostgreSQL makes a second insert of key 1 wait until
    // the first transaction ends, and after the commit it fails as a duplicate, so the press has
    // to go on to another key. currval gives the second row the run number that nextval drew for
    // the first.
    test::HeldTransaction other(
        mDatabase, QStringLiteral("insert into SignoutWithNursingRecords (MyKey, OrgID, PatientID, AdmitID, "
                                  "CreatedByUserID, RunID, DeptName) values (1, 'A', 1, 11, 'jdoe', "
                                  "nextval('dbo.ReportRunIDs'), 'Neonatal ICU'), (2, 'A', 2, 12, 'jdoe', "
                                  "currval('dbo.ReportRunIDs'), 'Neonatal ICU')"));
    // Arranged before the press, because the press blocks this thread until the other side
    // commits.
    other.commitOnceWaiting(self);
    const QString pdf = dir.filePath(QStringLiteral("mine.pdf"));
    long rowsOfOther = -1;
    test::scriptedUi().onShow(QStringLiteral("ReportPreview"), [&](QDialog& dialog) {
        // Counted while this sheet is open, so it shows that the build did not clear the rows of
        // the same user's other run.
        rowsOfOther = count(QStringLiteral("select count(*) from SignoutWithNursingRecords where MyKey in (1, 2)"));
        return test::printPreviewTo(dialog, pdf);
    });
    screen.cmdOK_Click();
    EXPECT_TRUE(other.finish()) << "the press did not wait for the other workstation";
    EXPECT_TRUE(test::scriptedUi().messages.empty());
    EXPECT_EQ(rowsOfOther, 2);
    const QString text = test::plainPdfText(pdf);
    // Two infants and not four: both runs carry the user jdoe, so the user alone cannot keep the
    // other sheet's rows out; the run number does.
    EXPECT_TRUE(text.contains(QLatin1String("Infants: 2"))) << text.toStdString();
    EXPECT_EQ(text.count(QLatin1String("Adams, Amy")), 1) << text.toStdString();
    EXPECT_EQ(text.count(QLatin1String("Baker, Ben")), 1) << text.toStdString();
    // This sheet's rows went with its preview; the other's stand for its own.
    EXPECT_EQ(count(QStringLiteral("select count(*) from SignoutWithNursingRecords")), 2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from SignoutWithNursingRecords where MyKey in (1, 2)")), 2);
}

// Another workstation holds the table the sheet's rows go to: the build waits
// for it as long as the press's deadline leaves, not the few seconds a screen
// waits, and the sheet lists every infant once the table is let go; the
// usual wait comes back after.
TEST_F(SignoutTest, TheBuildWaitsForAHeldTableWithinThePresssDeadline) {
    rptSignout screen;
    screen.Form_Load();
    setWindow(screen);
    const qlonglong self = scalar(QStringLiteral("select pg_backend_pid()")).toLongLong();
    QStringList waits;   // the lock waits the main session was given meanwhile
    // Collects each value given to lock_timeout on the main connection. The lambda holds a
    // reference to the local list, which is why the observer is taken off right after the press.
    setStatementObserver(cn(), [&](const QString& sql, const QVariantList& values) {
        if (sql.contains(QLatin1String("set_config('lock_timeout', $1, false)"))) waits << values.value(0).toString();
    });
    // An access exclusive lock conflicts with every other lock mode in PostgreSQL, plain reads
    // included, so the first statement of the build that touches the table has to wait.
    test::HeldTransaction other(mDatabase,
                                QStringLiteral("lock table SignoutWithNursingRecords in access exclusive mode"));
    other.commitOnceWaiting(self);
    const QString pdf = dir.filePath(QStringLiteral("held.pdf"));
    test::scriptedUi().onShow(QStringLiteral("ReportPreview"), [&](QDialog& dialog) {
        return test::printPreviewTo(dialog, pdf);
    });
    screen.cmdOK_Click();
    setStatementObserver(cn(), {});
    EXPECT_TRUE(other.finish()) << "the build did not wait for the held table";
    EXPECT_TRUE(test::scriptedUi().messages.empty());
    const QString text = test::plainPdfText(pdf);
    EXPECT_TRUE(text.contains(QLatin1String("Infants: 2"))) << text.toStdString();
    // Exactly two changes are expected: the longer wait before the build, given in milliseconds,
    // and the usual one after it, given as 5s. The check stops the test on another count because
    // both entries are indexed below.
    ASSERT_EQ(waits.size(), 2) << waits.join(u',').toStdString();
    ASSERT_TRUE(waits[0].endsWith(QLatin1String("ms"))) << waits[0].toStdString();
    // chopped(2) removes the ms suffix. A value of 12000ms, for example, gives 12000, which is
    // above the usual 5000 and must not exceed the run's limit in seconds times 1000.
    const qint64 waited = waits[0].chopped(2).toLongLong();
    EXPECT_GT(waited, 5000);
    EXPECT_LE(waited, qint64(ReportRunBounds().seconds) * 1000);
    EXPECT_EQ(waits[1], QStringLiteral("5s"));
    // Asks the session itself, since PostgreSQL undoes a set_config when its transaction rolls
    // back, and the observer would have seen the statement all the same.
    EXPECT_EQ(scalar(QStringLiteral("select current_setting('lock_timeout')")).toString(), QStringLiteral("5s"));
}

// The comments screen of the host: records its date and the patient open while it works.
class CommentsScreenDouble : public QDialog, public DispatchedHostScreen {
public:
    void Open(const QVariantList& arguments) override {
        // Writes down the date, the open patient and who opened it at the moment of the call,
        // because the sign-out screen closes the patient again before the click returns.
        calls << QStringLiteral("%1 %2 %3")
                     .arg(arguments.value(0).toDateTime().date().toString(Qt::ISODate))
                     .arg(PatientContext::currentPatientID())
                     .arg(PatientContext::openedBy());
    }
    // Shows nothing, so the click is not held up by a dialog.
    void ShowFrm() override {}
    // Static because the factory makes a new double for each opening, out of the test's reach. The
    // tests clear it before use, as it also outlives them.
    static inline QStringList calls;
};

// Cancels the picker first and then chooses Baker, to show who is offered, that cancelling opens
// nothing, and what the comments screen is handed.
TEST_F(SignoutTest, EditCommentsOpensTheCommentsOfAPatientOnServiceAtTheEndDate) {
    test::FakeInterop::install();
    registerFrmPatientSelect();
    // Puts the recording double in the place of the host's comments screen under the same name. It
    // is unregistered at the end so that a test that needs the real screen does not meet the
    // double.
    RegisterScreen(QStringLiteral("frmSignoutSheetComments"), [] { return std::make_unique<CommentsScreenDouble>(); });
    CommentsScreenDouble::calls.clear();
    // Carter left the unit the day before the end date, Dunn on it.
    execute(QStringLiteral("insert into Infants (OrgID, PatientID, LastName, FirstName) values ('A',3,'Carter','Cy'), "
                           "('A',4,'Dunn','Di')"));
    execute(QStringLiteral("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate) values ('A',13,3,'2024-03-01'), "
                           "('A',14,4,'2024-03-01')"));
    // Dunn's stay ends on 03/05, the window's end date, and still counts; Carter's ended on 03/04
    // and does not. Carter was in the unit on the window's first day, so being on service is
    // judged at the end date and not over the whole window.
    execute(QStringLiteral("insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, DepartmentID, "
                           "DateStarted, DateEnded) values ('A',103,3,13,'NICU','2024-03-01','2024-03-04'), "
                           "('A',104,4,14,'NICU','2024-03-01','2024-03-05')"));
    rptSignout screen;
    screen.Form_Load();
    setWindow(screen);
    QStringList offered;
    QString caption;
    // The handler runs during a later click, after pick has returned, so patient is copied into
    // it; the caption and the list it fills belong to the test and are held by reference. A null
    // patient stands for Cancel.
    auto pick = [&](const QVariant& patient) {
        test::scriptedUi().onShow(QStringLiteral("frmPatientSelect"), [&, patient](QDialog& dialog) {
            auto& picker = static_cast<frmPatientSelect&>(dialog);
            caption = picker.windowTitle();
            offered.clear();
            for (int i = 0; i < picker.cmdPatients->count(); ++i) offered << picker.cmdPatients->itemText(i);
            if (patient.isNull()) {
                picker.cmdCancel_Click();
            } else {
                picker.cmdPatients->setBoundText(patient);
                picker.cmdOK_Click();
            }
            // Accepted is returned after Cancel as well, so the empty list of calls checked below
            // cannot be put down to a Rejected code.
            return int(QDialog::Accepted);
        });
    };
    pick(QVariant());
    screen.cmdComments_Click();
    // The names come sorted, and site B's infant is not among them.
    EXPECT_EQ(offered, (QStringList{QStringLiteral("Adams, Amy"), QStringLiteral("Baker, Ben"), QStringLiteral("Dunn, Di")}));
    EXPECT_TRUE(caption.startsWith(QStringLiteral("Patients On Service as of "))) << caption.toStdString();
    EXPECT_TRUE(CommentsScreenDouble::calls.isEmpty());

    pick(2);
    screen.cmdComments_Click();
    // The three parts are the end date of the window, Baker's PatientID and the name under which
    // the sign-out screen opened the patient.
    EXPECT_EQ(CommentsScreenDouble::calls, QStringList{QStringLiteral("2024-03-05 2 rptSignout.Gen_Report_Record")});
    EXPECT_EQ(PatientContext::currentPatientID(), 0) << "closed again";
    UnregisterScreen(QStringLiteral("frmSignoutSheetComments"));
}

// The To date the comments are stored under is the one typed: a year outside
// the date boxes' range is refused, never read as another, and no comment is
// written under it; handed such a date, the comments screen refuses it.
TEST_F(SignoutTest, CommentsAreNeverStoredUnderADateOutsideTheRange) {
    test::FakeInterop::install();
    registerFrmPatientSelect();
    RegisterScreen(QStringLiteral("frmSignoutSheetComments"), [] { return std::make_unique<CommentsScreenDouble>(); });
    CommentsScreenDouble::calls.clear();
    rptSignout screen;
    screen.Form_Load();
    setWindow(screen);
    // Stays false as long as the date is checked before the picker opens. The handler below
    // cancels, so a wrong order shows as a failed check and goes no further.
    bool picked = false;
    test::scriptedUi().onShow(QStringLiteral("frmPatientSelect"), [&](QDialog& dialog) {
        picked = true;
        static_cast<frmPatientSelect&>(dialog).cmdCancel_Click();
        return int(QDialog::Rejected);
    });
    // The day after the last date the box takes and the day before the first.
    for (const char* typed : {"01/01/2100", "12/31/1899"}) {
        SCOPED_TRACE(typed);
        // Only the messages are cleared, so the picker handler stays registered for both dates.
        test::scriptedUi().messages.clear();
        screen.dtEndDate->lineEdit()->setText(QString::fromLatin1(typed));
        screen.cmdComments_Click();
        ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
        EXPECT_EQ(test::scriptedUi().messages[0].text,
                  QStringLiteral("\"%1\" is not a date this box takes.  Please enter a date from 01/01/1900 to "
                                 "12/31/2099.")
                      .arg(QLatin1String(typed)));
        // The refused text is left in the box for the user to correct and is not turned into a
        // date within the range.
        EXPECT_EQ(screen.dtEndDate->lineEdit()->text(), QString::fromLatin1(typed));
        EXPECT_FALSE(picked);
    }
    EXPECT_TRUE(CommentsScreenDouble::calls.isEmpty());
    UnregisterScreen(QStringLiteral("frmSignoutSheetComments"));

    // The message expected below is the same for a missing patient and for a missing date. With a
    // patient open, the date is the only reason left for it.
    PatientContext context;
    context.OpenPatient(1, QStringLiteral("test"));
    for (const QDate& date : {QDate(2100, 1, 1), QDate(1899, 12, 31)}) {
        test::scriptedUi().reset();
        // Opened directly, without the sign-out screen's own date check in front, so the comments
        // screen has to refuse the date itself, and does so before it is shown.
        frmSignoutSheetComments comments;
        comments.Open({makeDateTime(date)});
        ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
        EXPECT_EQ(test::scriptedUi().messages[0].text,
                  QStringLiteral("Open a patient and choose a date before editing its sign-out comments."));
        EXPECT_TRUE(test::scriptedUi().shownScreens.empty());
    }
    context.ClosePatient();
}

// One patient's comments of a day open on two workstations, B first: a
// comment B left as read is not written back over A's, and one both changed
// is refused to B with its typing kept and A's comment shown beside it.
TEST_F(SignoutTest, TheCommentsOnTwoWorkstationsNeverTypeOverTheOthersChange) {
    test::FakeInterop::install();
    gAuditTrailOn = true;
    // The open patient is shared state and not tied to this object: the temporary is gone at the
    // end of the line, and another one closes the patient at the end of the test.
    PatientContext().OpenPatient(1, QStringLiteral("test"));
    struct Case {
        const char* b;   // nullptr: B saves as read
        bool bTold;
    };
    for (const Case& c : {Case{nullptr, false}, Case{"Head scan today", true}}) {
        SCOPED_TRACE(c.b ? c.b : "untouched");
        test::scriptedUi().reset();
        // Both stores are given the same text, so the case does not depend on which one the screen
        // picks; the handler asks the screen for the name of its store.
        execute(QStringLiteral("update SignoutSheetComments set SignoutSheetComments = 'Eye exam due Friday' where OrgID = 'A'"));
        execute(QStringLiteral("update PatientDataForDate set SignoutSheetComments = 'Eye exam due Friday' where OrgID = 'A'"));
        // The counts per user below are meant for one case, so the audit rows of the previous case
        // have to go.
        execute(QStringLiteral("delete from AuditTrail"));
        int shown = 0;
        QString store, bLeft;
        // Serves both workstations, because A's screen is opened from inside B's handler. The
        // first call is B, the nested second call is A, and shown tells them apart.
        test::scriptedUi().onShow(QStringLiteral("frmSignoutSheetComments"), [&](QDialog& d) {
            auto& s = static_cast<frmSignoutSheetComments&>(d);
            if (++shown == 1) {
                // B has read the comment; A opens it, changes it and saves.
                frmSignoutSheetComments a;
                // The user is global, so it is switched for the whole of A's visit, which runs
                // inside a.Open, and set back before B saves. The audit counts by UpdateUser
                // depend on this.
                gUserID = QStringLiteral("A");
                a.Open({makeDateTime(QDate(2024, 3, 5))});
                gUserID = QStringLiteral("B");
                if (c.b) s.txtComments->setPlainText(QString::fromLatin1(c.b));
                // B saves after A has saved. With c.b null the text is still as it was read and
                // nothing may be written; with a text of its own B is refused.
                s.cmdSave_Click();
                store = s.CommentsStore();
                bLeft = s.txtComments->toPlainText();
                return 0;
            }
            s.txtComments->setPlainText(QStringLiteral("Eye exam Monday"));
            s.cmdSave_Click();
            return 0;
        });
        gUserID = QStringLiteral("B");
        frmSignoutSheetComments b;
        b.Open({makeDateTime(QDate(2024, 3, 5))});
        // Both screens must have run before the checks go on, since store and bLeft are filled in
        // the first handler call and the changed comment comes from the second.
        ASSERT_EQ(shown, 2);
        EXPECT_EQ(scalar(QStringLiteral("select SignoutSheetComments from %1 where OrgID = 'A' and PatientID = 1 "
                                        "and DataDate = '2024-03-05'").arg(store)).toString(),
                  QStringLiteral("Eye exam Monday"));
        // One row for A and none for B: neither the untouched save nor the refused one leaves an
        // audit entry.
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from AuditTrail where UpdateUser = 'A'")).toLongLong(), 1);
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from AuditTrail where UpdateUser = 'B'")).toLongLong(), 0);
        if (c.bTold) {
            ASSERT_FALSE(test::scriptedUi().messages.empty());
            EXPECT_EQ(test::scriptedUi().messages.back().text,
                      QStringLiteral("Another workstation has stored a comment for this day meanwhile:\r\n\r\nEye exam "
                                     "Monday\r\n\r\nYour text was not saved; it is still on the screen beside that "
                                     "comment, and Save stores it over that comment."));
            EXPECT_EQ(bLeft, QString::fromLatin1(c.b));
        } else {
            EXPECT_TRUE(test::scriptedUi().messages.empty());
        }
    }
    gAuditTrailOn = false;
    PatientContext().ClosePatient();
}

// ---- the scratch row ------------------------------------------------------

class SignoutRowTest : public SignoutTest {
protected:
    // The same window that setWindow enters on the screen, given straight to the writer.
    const SignoutReportWindow window{QDateTime(QDate(2024, 3, 4), QTime(12, 1)), QDateTime(QDate(2024, 3, 5), QTime(12, 0))};
    // A fixed run number, used when a row is written and again when sheetColumn reads it back
    // through the definition.
    static constexpr qint64 kRun = 7;
    // Handed to the writer by reference, so the count goes on from one row to the next and a test
    // can choose where it starts.
    int retries = 0;

    // The written row of the patient, column by lower-case name.
    QVariantMap writeRow(std::int32_t patient, std::int32_t admit, const QString& source = QStringLiteral("SignoutSheetComments")) {
        // The globals are set directly, without a PatientContext, so that the current patient and
        // admission agree with the ids given to write.
        gCurrentPatientID = patient;
        gCurrentAdmitID = admit;
        SignoutRowWriter writer(kRun, window, source, retries);
        EXPECT_TRUE(writer.write(patient, admit, QStringLiteral("Neonatal ICU")));
        // A test may write a patient more than once, and MyKey grows with each row, so the highest
        // key is the row just written.
        auto rs = OpenReadOnly(QStringLiteral("select * from SignoutWithNursingRecords where PatientID = $1 order by MyKey desc "
                                              "limit 1"),
                               {patient});
        QVariantMap row;
        // Names are lowered so that the lookups work whatever case the recordset reports.
        for (int i = 0; i < rs->FieldCount(); ++i) row.insert(rs->field(i).Name().toLower(), rs->field(i).Value());
        return row;
    }
    // The sheet's column of the patient's row of the run, as the sign-out sheet's definition prints it.
    QString sheetColumn(std::int32_t patient, const char* column) {
        // Runs the query of the report definition itself, so the checks cover how the sheet words
        // a column and not only what the row holds.
        const ReportDefinition definition =
            ReportDefinition::load(tavrel::test::reportsDir() + QStringLiteral("/Signout Sheet.rpt"));
        QString sql = definition.query;
        // The named parameters become $1 and $2, and the query is wrapped so that $3 can pick the
        // patient. Infants.PatientID is one quoted column name that contains a dot, not a table
        // and a column.
        sql.replace(QStringLiteral(":RunID"), QStringLiteral("$1")).replace(QStringLiteral(":OrgID"), QStringLiteral("$2"));
        const PgResult r = cn().exec(QStringLiteral("select %1 from (%2) s where \"Infants.PatientID\" = $3")
                                         .arg(QLatin1String(column), sql),
                                     {kRun, QStringLiteral("A"), patient});
        // Any count other than one gives a text such as (2 rows), which fails the caller's
        // comparison and shows the reason.
        return r.rows() == 1 ? r.text(0, 0) : QStringLiteral("(%1 rows)").arg(r.rows());
    }
};

// Checks the row's columns against the fixture: Adams covers those that get a value, and Baker
// those that stay empty for lack of one.
TEST_F(SignoutRowTest, ChartedVitalsFillTheRow) {
    const QVariantMap adams = writeRow(1, 11);
    EXPECT_EQ(adams["weight"].toDouble(), 950);
    EXPECT_EQ(adams["workingweight"].toDouble(), 940);
    // 950 at 08:00 on 03/05 against 900 at 20:00 on 03/04. The blanks around the text are part of
    // the stored value.
    EXPECT_EQ(adams["weightchange"].toString(), QStringLiteral(" Up 50 g  "));
    // A whole temperature keeps its decimal point and is stored as 37., while Baker's 36.5 below
    // comes out in full.
    EXPECT_EQ(adams["temppt"].toString(), QStringLiteral("37."));
    EXPECT_EQ(adams["bptext"].toString(), QStringLiteral("S:60 D:30 M: 40"));
    EXPECT_EQ(adams["heartrate"].toDouble(), 150) << "the 12:30 entry lies after the window";
    EXPECT_EQ(adams["races"].toString(), QStringLiteral("Asian, White"));
    EXPECT_EQ(adams["signoutsheetcomments"].toString(), QStringLiteral("Eye exam due Friday"));
    EXPECT_FALSE(adams["o2text"].toString().isEmpty());
    EXPECT_FALSE(adams["gvbirth"].isNull());
    EXPECT_FALSE(adams["gvlast7days"].isNull());
    EXPECT_EQ(adams["createdbyuserid"].toString(), QStringLiteral("jdoe"));
    EXPECT_EQ(adams["runid"].toLongLong(), kRun);
    // The row is dated by the end of the window, not by its start.
    EXPECT_EQ(adams["datadate"].toDateTime().date(), QDate(2024, 3, 5));
    // The table starts empty, so the first key is 1; Baker's row below takes 2.
    EXPECT_EQ(adams["mykey"].toInt(), 1);

    const QVariantMap baker = writeRow(2, 12, QStringLiteral("PatientDataForDate"));
    // Both of Baker's weighings are on 03/05, 950 at 02:00 and 900 at 06:00, so the change is
    // between weighings and not between days.
    EXPECT_EQ(baker["weightchange"].toString(), QStringLiteral(" Down 50 g  "));
    EXPECT_EQ(baker["temppt"].toString(), QStringLiteral("36.5"));
    EXPECT_EQ(baker["bptext"].toString(), QString()) << "no systolic value";
    EXPECT_TRUE(baker["gvbirth"].isNull()) << "born on the end date";
    EXPECT_TRUE(baker["gvlast7days"].isNull());
    EXPECT_EQ(baker["o2text"].toString(), QString()) << "the only entry is after the window";
    EXPECT_EQ(baker["races"].toString(), QString());
    // The older store, chosen for this row, holds a note for Adams alone, so Baker's comment stays
    // null.
    EXPECT_TRUE(baker["signoutsheetcomments"].isNull());
    EXPECT_EQ(baker["mykey"].toInt(), 2);

    // The older store, on its own.
    EXPECT_EQ(writeRow(1, 11, QStringLiteral("PatientDataForDate"))["signoutsheetcomments"].toString(),
              QStringLiteral("Older store note"));
}

// GV 7 days weighs against the latest weighing of the day a week before the
// end date (02/27), of any of the infant's admissions, the birth measurement
// (admission 0) included, whatever else that day holds. Adams weighs 950 on
// day of life 15.
TEST_F(SignoutRowTest, GrowthOverSevenDaysIsFromTheLatestWeighingOfTheWeekAgoDay) {
    // A second admission of the same infant, 10 beside 11, for the cases in which another
    // admission's weighing counts.
    execute(QStringLiteral("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime) values "
                           "('A',10,1,'2024-02-20','1899-12-30 07:00')"));
    struct Case {
        const char* name;
        const char* entries;   // of 02/27: admission, time, weight, heart rate
        double weekAgo;        // 0: no growth velocity
    };
    // The fourth and fifth cases expect the 700 of admission 10 although the row is written for
    // 11, and the sixth expects the 810 entered under admission 0. The first two put a heart rate
    // before and after the weighing, so an entry without a weight must not hide it on either side.
    const Case cases[] = {
        {"a heart rate alone before the weighing", "(11,'06:00',null,150), (11,'20:00',850,null)", 850},
        {"a heart rate alone after the weighing", "(11,'20:00',850,null), (11,'22:00',null,150)", 850},
        {"two weighings", "(11,'08:00',800,null), (11,'20:00',850,null)", 850},
        {"another admission weighed later", "(11,'20:00',850,null), (10,'22:00',700,null)", 700},
        {"only another admission weighed", "(10,'20:00',700,null), (11,'21:00',null,150)", 700},
        {"only the birth measurement", "(0,'03:00',810,null), (11,'21:00',null,150)", 810},
        {"no weighing that day", "(11,'21:00',null,150)", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the fixture's 850 g of that day, so each case's entries are the only ones.
        execute(QStringLiteral("delete from Vitals where DataDate = '2024-02-27'"));
        // The casts are needed because PostgreSQL takes a VALUES column that holds only nulls as
        // text, as the weight is in the last case. 1899-12-30 is the fixed date under which these
        // tables keep a time of day.
        execute(QStringLiteral("insert into Vitals (OrgID, PatientID, AdmitID, DataDate, DataTime, Weight, HeartRate) "
                               "select 'A', 1, a, '2024-02-27', ('1899-12-30 ' || t)::timestamp, w::float8, "
                               "h::float8 from (values %1) as e(a, t, w, h)")
                    .arg(QLatin1String(c.entries)));
        const QVariant gv = writeRow(1, 11)["gvlast7days"];
        // Birth on 02/20 is day 1, so 02/27 is day 8 and 03/05 is day 15; these are the two ages
        // given to CalcGrowthVelocity with the two weights.
        if (c.weekAgo == 0) EXPECT_TRUE(gv.isNull()) << gv.toString().toStdString();
        else EXPECT_EQ(gv.toDouble(), CalcGrowthVelocity(c.weekAgo, 950, 8, 15));
    }
}

// With the nursing flowsheet off the signs are one entry's, printed under its
// moment: the latest entry of the window holding any vital sign. A saturation
// or blood pressure it lacks comes from its own latest entry, printed with
// that entry's moment. Adams' entries of the window are replaced by each case's.
TEST_F(SignoutRowTest, WithoutTheFlowsheetNoSignIsPrintedUnderAnotherEntrysMoment) {
    struct Case {
        const char* name;
        const char* entries;   // time on 03/04 or 03/05, weight, temperature, heart rate, saturation, systolic, diastolic
        const char* printed;
    };
    // In the second case the 10:00 weighing is later but holds no sign, so the heading stays at
    // 08:00. In the third the signs of 08:00 lead, and the blood pressure of 03:00 and the
    // saturation of 04:00 each carry their own moment. With weighings alone the column is empty.
    const Case cases[] = {
        {"a temperature at 20:00 and a heart rate alone at 08:00",
         "('2024-03-04','20:00',null,36.5,null,null,null,null), ('2024-03-05','08:00',null,null,150,null,null,null)",
         "03/05 08:00|HR 150"},
        {"a weighing alone after the signs",
         "('2024-03-05','08:00',null,37,150,null,60,30), ('2024-03-05','10:00',960,null,null,null,null,null)",
         "03/05 08:00|T 37.|HR 150|BP S:60 D:30 "},
        {"a blood pressure and a saturation of earlier entries",
         "('2024-03-05','03:00',null,null,null,null,60,30), ('2024-03-05','04:00',null,null,null,95,null,null), "
         "('2024-03-05','08:00',null,36.5,150,null,null,null)",
         "03/05 08:00|T 36.5|HR 150|BP S:60 D:30  as of 03/05 03:00|Sat 95 as of 03/05 04:00"},
        {"the latest entry holds a saturation alone",
         "('2024-03-05','08:00',null,37,150,null,null,null), ('2024-03-05','09:00',null,null,null,96,null,null)",
         "03/05 09:00|Sat 96"},
        {"weighings alone", "('2024-03-05','08:00',950,null,null,null,null,null)", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes under the same run number, and sheetColumn accepts one row only.
        execute(QStringLiteral("delete from SignoutWithNursingRecords"));
        // Keeps the weighing of 02/27, which lies before the window.
        execute(QStringLiteral("delete from Vitals where PatientID = 1 and DataDate >= '2024-03-04'"));
        execute(QStringLiteral("insert into Vitals (OrgID, PatientID, AdmitID, DataDate, DataTime, Weight, Tempr, "
                               "HeartRate, O2Sat, BPsyst, BPdiast) select 'A', 1, 11, d::date, "
                               "('1899-12-30 ' || t)::timestamp, w::float8, tp::float8, h::float8, o::float8, "
                               "s::float8, di::float8 from (values %1) as e(d, t, w, tp, h, o, s, di)")
                    .arg(QLatin1String(c.entries)));
        writeRow(1, 11);
        // Line breaks are turned into bars so that the expected text can stand on one line.
        EXPECT_EQ(sheetColumn(1, "Vitals").replace(u'\n', u'|'), QLatin1String(c.printed));
    }
}

// The Infant column counts the day of life whether or not the infant has a
// working weight, with the nursing flowsheet on or off (Adams: born 02/20).
TEST_F(SignoutRowTest, TheDayOfLifeIsPrintedWithoutAWorkingWeight) {
    // Cleared on all of the infant's entries, so no earlier working weight can step in.
    execute(QStringLiteral("update Vitals set WorkingWeight = null where PatientID = 1"));
    for (const bool flowsheet : {true, false}) {
        SCOPED_TRACE(flowsheet ? "flowsheet on" : "flowsheet off");
        gNursingFlowsheetEnabled = flowsheet;
        execute(QStringLiteral("delete from SignoutWithNursingRecords"));
        EXPECT_EQ(writeRow(1, 11)["workingweight"].toDouble(), 0);
        // Day 15 counts the day of birth as day 1: 02/20 through 02/29 are ten days in this leap
        // year, and 03/05 adds five.
        EXPECT_EQ(sheetColumn(1, "Infant").replace(u'\n', u'|'), QStringLiteral("Born 02/20/2024|Day 15|Asian, White"));
    }
}

// Gives fixed results and logs its arguments, so the test can follow a result into its column and
// see which window and weight the row writer passed.
class FakeCalculator : public IntakeOutputCalculator {
public:
    void Calculate(const QDateTime& start, const QDateTime& end, double weight) override {
        calls << QStringLiteral("%1 %2 %3").arg(start.toString(Qt::ISODate), end.toString(Qt::ISODate)).arg(weight);
    }
    QString GetResult(const QString& name) const override {
        // Two results have values of their own and any other name gives 3, so a PO or NG total
        // that lands in the wrong column shows up.
        if (name == QLatin1String("POcc")) return QStringLiteral("12.5");
        if (name == QLatin1String("NGcc")) return QStringLiteral("7");
        return QStringLiteral("3");
    }
    // Static, since the factory hands out a new calculator that the test has no hold on.
    static inline QStringList calls;
};

TEST_F(SignoutRowTest, WithTheNursingFlowsheetTheNursingChartingIsUsed) {
    gNursingFlowsheetEnabled = true;
    FakeCalculator::calls.clear();
    setIntakeOutputCalculatorFactory([] { return std::make_unique<FakeCalculator>(); });
    // Entry 2 at 10:00 is the latest that counts for Adams, as the later entry 3 is marked
    // revised. Its blood pressure is only blanks, so the one of 07:00 has to be found separately.
    execute(QStringLiteral(
        "insert into NrsVitals1 (OrgID, NrsVitals1ID, PatientID, DataDate, DataTime, Revised, TempPTAxillary, HeartRate, BPText)"
        " values ('A',1,1,'2024-03-05','1899-12-30 07:00',0,null,null,'62/31'),"
        "        ('A',2,1,'2024-03-05','1899-12-30 10:00',0,37,160,'  '),"
        "        ('A',3,1,'2024-03-05','1899-12-30 11:00',1,39,190,null),"
        "        ('A',4,2,'2024-03-05','1899-12-30 10:00',0,36.5,150,'55/30')"));
    // The 08:00 entry has the saturations and the later 09:00 entry only TransCO2, so the latest
    // entry as such would be the wrong one to take.
    execute(QStringLiteral(
        "insert into NrsVitals (OrgID, NrsVitalsID, PatientID, DataDate, DataTime, Revised, O2SatPre, O2SatPost, TransCO2) values"
        " ('A',1,1,'2024-03-05','1899-12-30 08:00',0,91,95,null), ('A',2,1,'2024-03-05','1899-12-30 09:00',0,null,null,50)"));

    const QVariantMap adams = writeRow(1, 11);
    // The nursing value is stored as 37, without the trailing point that a whole temperature from
    // Vitals gets.
    EXPECT_EQ(adams["temppt"].toString(), QStringLiteral("37"));
    EXPECT_EQ(adams["heartrate"].toDouble(), 160);
    EXPECT_TRUE(adams["bptext"].isNull()) << "blanks are no blood pressure";
    EXPECT_EQ(adams["lastbptext"].toString(), QStringLiteral("62/31"));
    EXPECT_EQ(adams["lastbpasof"].toDateTime(), QDateTime(QDate(2024, 3, 5), QTime(7, 0)));
    EXPECT_EQ(adams["o2satpre"].toDouble(), 91) << "the 09:00 entry has no saturation";
    EXPECT_EQ(adams["o2satpost"].toDouble(), 95);
    // The 50 charted at 09:00 is not mixed in with the saturations of 08:00.
    EXPECT_TRUE(adams["transco2"].isNull());
    EXPECT_EQ(adams["pototal"].toString(), QStringLiteral("12.5"));
    // The PO and NG totals are stored twice, as the text the calculator gave and as a number.
    EXPECT_EQ(adams["pototalnum"].toDouble(), 12.5);
    EXPECT_EQ(adams["ngtotal"].toString(), QStringLiteral("7"));
    EXPECT_EQ(adams["ngtotalnum"].toDouble(), 7);
    EXPECT_EQ(adams["totalfluids"].toDouble(), 3);
    // One call for Adams' row, with the window unchanged and the working weight of 940, not the
    // weight of 950.
    EXPECT_EQ(FakeCalculator::calls, QStringList{QStringLiteral("2024-03-04T12:01:00 2024-03-05T12:00:00 940")});
    // The blood pressure and the saturations of other entries are printed with their own moments.
    EXPECT_EQ(sheetColumn(1, "Vitals").replace(u'\n', u'|'),
              QStringLiteral("03/05 10:00|T 37|HR 160|BP 62/31 as of 03/05 07:00|Sat 91/95 as of 03/05 08:00"));

    const QVariantMap baker = writeRow(2, 12);
    EXPECT_EQ(baker["bptext"].toString(), QStringLiteral("55/30"));
    EXPECT_TRUE(baker["lastbptext"].isNull()) << "the entry used has its own blood pressure";
}

TEST_F(SignoutRowTest, AKeyThatStaysTakenStopsTheRunAfterTheRetries) {
    // The trigger raises the error of a taken key on every insert, whichever key is tried, so no
    // attempt of the writer can succeed.
    execute(QStringLiteral("create function pg_temp.always_taken() returns trigger language plpgsql as "
                           "$$ begin raise unique_violation using message = 'taken'; end $$"));
    execute(QStringLiteral("create trigger always_taken before insert on SignoutWithNursingRecords for each row "
                           "execute function pg_temp.always_taken()"));
    gCurrentPatientID = 1;
    gCurrentAdmitID = 11;
    // Starting at 990 keeps the test short: the count goes on from the caller's value, and the
    // writer has given up when it stands at 1001, eleven further on.
    retries = 990;
    SignoutRowWriter writer(kRun, window, QStringLiteral("SignoutSheetComments"), retries);
    EXPECT_FALSE(writer.write(1, 11, QStringLiteral("NICU")));
    EXPECT_EQ(retries, 1001);
    ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
    EXPECT_EQ(test::scriptedUi().messages[0].text,
              QStringLiteral("Your changes were not made.\r\n\r\nOver 100 attempts were made to update the database without success"));
}

// The store follows the date of the sheet: when the site's switch lies after the end date the
// comment comes from PatientDataForDate, otherwise from SignoutSheetComments.
TEST_F(SignoutTest, TheCommentsStoreFollowsTheSitesSwitchDate) {
    const QDate end(2024, 3, 5);
    EXPECT_EQ(signoutCommentsSource(end), QStringLiteral("SignoutSheetComments")) << "no switch date";
    // The switch dates of the site's runs of the switch, in the order stored: the first run switched.
    struct Case {
        // Pieces of SQL, a quoted date or null, since they are put into the insert as they stand.
        std::vector<const char*> switched;
        const char* store;
    } cases[] = {
        {{"null"}, "SignoutSheetComments"},
        {{"'2024-03-05 15:00'"}, "SignoutSheetComments"},
        {{"'2024-03-06'"}, "PatientDataForDate"},
        {{"'2024-03-06'", "'2024-03-01'"}, "SignoutSheetComments"},
        {{"'2024-03-06'", "null"}, "SignoutSheetComments"},
    };
    // For the end date 03/05 a switch at 15:00 that day already counts, so the time of day is
    // ignored. A row of 03/06 alone selects the older store, but a second row with 03/01 or with
    // no date brings back the newer one.
    for (const auto& c : cases) {
        execute(QStringLiteral("delete from FeatureImplementations"));
        for (const char* switched : c.switched)
            execute(QStringLiteral("insert into FeatureImplementations (OrgID, FeatureName, FeatureImplmentationDateTime) "
                                   "values ('A','SignoutSheetComments',%1)").arg(QLatin1String(switched)));
        EXPECT_EQ(signoutCommentsSource(end), QLatin1String(c.store)) << c.switched.front() << " " << c.switched.size();
    }
}

} // namespace

// ---- intake and output from the nursing flowsheet -------------------------

// Adams's charting of the window: a dextrose IV at 8 ml an hour for three
// hours (one more hour after the end), 10 and 20 ml of urine, a PO and an NG
// feeding. Baker has no weight in the 48 hours up to the end.
const char* const kNursingCharting[] = {
    "insert into FeedingMethods (FeedingMethodID, Description, Type) values ('B','Bottle','PO'), ('G','Gavage','NG')",
    "insert into NrsIVs (OrgID, NrsIVsID, PatientID, SolutionDextrosePct) values ('A',1,1,10)",
    "insert into NrsIVEntries (OrgID, NrsIVEntriesID, PatientID, NrsIVsID, DataDate, DataTime, AmtInfusedLastHr) values"
    " ('A',1,1,1,'2024-03-05','1899-12-30 09:00',8), ('A',2,1,1,'2024-03-05','1899-12-30 10:00',8),"
    " ('A',3,1,1,'2024-03-05','1899-12-30 12:00',8), ('A',4,1,1,'2024-03-05','1899-12-30 12:01',8)",
    "insert into NrsOutputs (OrgID, NrsOutputsID, PatientID, DataDate, DataTime, UrineCC) values"
    " ('A',1,1,'2024-03-05','1899-12-30 06:00',10), ('A',2,1,'2024-03-04','1899-12-30 18:00',20),"
    " ('A',3,1,'2024-03-04','1899-12-30 12:00',99)",
    ("insert into NrsIntakes (OrgID, NrsIntakesID, PatientID, DataDate, DataTime, MethodID, Amount) values"
     " ('A',1,1,'2024-03-05','1899-12-30 09:00','B',5.25), ('A',2,1,'2024-03-05','1899-12-30 10:00','G',4)"),
};

// Follows charted entries through the real calculator and the row writer to the printed sheet,
// with one infant that has charting and one that has neither intake, output nor weight.
TEST_F(SignoutTest, WithTheNursingFlowsheetTheSheetShowsTheChartedIntakeAndOutput) {
    gNursingFlowsheetEnabled = true;
    installNursingIntakeOutputCalculator();
    for (const char* sql : kNursingCharting) execute(QString::fromLatin1(sql));
    // Takes away both of Baker's weighings, so the sheet has to print an infant with no weight at
    // all.
    execute(QStringLiteral("delete from Vitals where PatientID = 2"));
    rptSignout screen;
    screen.Form_Load();
    setWindow(screen);
    const QString pdf = dir.filePath(QStringLiteral("nursing.pdf"));
    long rows = -1;
    printPreviewTo(pdf, &rows);
    screen.cmdOK_Click();

    EXPECT_EQ(rows, 2);
    // Entries just outside the window test its edges: 8 ml of IV at 12:01 on 03/05 and 99 ml of
    // urine at 12:00 on 03/04 are left out. 24 / 0.94 gives 25.5, 30 / 0.94 / 24 gives 1.3, and
    // the PO amount of 5.25 rounds to the even 5.2.
    const QString text = test::plainPdfText(pdf);
    // 24 ml for 940 g; 30 ml of urine for 940 g over the 24 hours of the window.
    for (const char* shown : {"IV 24 ml", "25.5 ml/kg", "Urine 30 ml", "1.3 ml/kg/h", "PO 5.2 ml", "NG 4 ml", "Baker, Ben"})
        EXPECT_TRUE(text.contains(QLatin1String(shown))) << shown << "\n" << text.toStdString();
    // The infant without a weight shows none, not a weight of 0.
    EXPECT_FALSE(text.contains(QLatin1String("Working 0 g"))) << text.toStdString();
    // The start of the text or a blank has to come before the 0, so weights such as 950 g do not
    // match.
    EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("(^|\\s)0 g")))) << text.toStdString();
}

TEST_F(SignoutRowTest, NursingTotalsRoundToOneDecimalHalvesToEven) {
    for (const char* sql : kNursingCharting) execute(QString::fromLatin1(sql));
    // 4.25 ml of IV, 6.25 ml of blood and 30 ml of urine for 1000 g: the halves go to the even digit.
    execute(QStringLiteral("update NrsIVEntries set AmtInfusedLastHr = 2.125 where NrsIVEntriesID in (1, 2)"));
    // An IV with a blood product is counted as blood and not in IVcc, which stays at 4.25 before
    // rounding.
    execute(QStringLiteral("insert into NrsIVs (OrgID, NrsIVsID, PatientID, BloodProduct) values ('A',2,1,'PRBC')"));
    execute(QStringLiteral("insert into NrsIVEntries (OrgID, NrsIVEntriesID, PatientID, NrsIVsID, DataDate, DataTime, "
                           "AmtInfusedLastHr) values ('A',5,1,2,'2024-03-05','1899-12-30 11:00',6.25)"));
    // Marks the 12:00 entry of 8 ml as revised, which takes it out of the IV total; with it the
    // total would be 12.25.
    execute(QStringLiteral("update NrsIVEntries set Revised = 1 where NrsIVEntriesID = 3"));
    // Calculate takes no patient, so the open context has to name the one whose charting is read.
    PatientContext context;
    context.OpenPatient(1, QStringLiteral("test"));
    NursingIntakeOutputCalculator calculator;
    calculator.Calculate(window.start, window.end, 1000);
    context.ClosePatient();
    // At 1000 g the figures per kilogram equal the totals. Halves such as 4.25 and 6.25 are exact
    // in binary, so the even digit comes from the rounding rule and not from a value stored
    // slightly off. The urine rate is 30 / 1 / 24 = 1.25, shown as 1.2. Lipids that were not given
    // are 0, while stool that was not charted is blank.
    const std::pair<const char*, const char*> expected[] = {
        {"IVcc", "4.2"},          {"IVccPerKg", "4.2"},        {"BloodProductCC", "6.2"},
        {"POcc", "5.2"},          {"NGcc", "4"},               {"OralNGCC", "9.2"},
        {"UrineOutputCC", "30"},  {"UrineOutputCCPerKgPerHrAtTimePeriodEnd.OutputAmount", "1.2"},
        {"TotalFluids", "19.7"},  {"TotalFluidsPerKg", "19.7"}, {"LipidCC", "0"},
        {"StoolOutputCC", ""},
    };
    for (const auto& [name, value] : expected)
        EXPECT_EQ(calculator.GetResult(QString::fromLatin1(name)), QString::fromLatin1(value)) << name;

    // Without a weight there is no figure per kilogram.
    calculator.Calculate(window.start, window.end, 0);
    // A weight of 0 stands for no weight, and the result is then blank, not 0 or the outcome of a
    // division by 0.
    EXPECT_EQ(calculator.GetResult(QStringLiteral("IVccPerKg")), QString());
    EXPECT_EQ(calculator.GetResult(QStringLiteral("UrineOutputCCPerKgPerHrAtTimePeriodEnd.OutputAmount")), QString());
}

// Cole, weighed at 01:40 (1720 g) with 240 ml of urine charted then: a heart
// rate alone charted at 01:50 takes neither the weight nor the totals that
// depend on it away; a weighing's change is against the weighing before it.
TEST_F(SignoutTest, AnEntryOfVitalsAloneAfterTheWeighingKeepsTheWeightAndTheTotals) {
    gNursingFlowsheetEnabled = true;
    installNursingIntakeOutputCalculator();
    // Removing the other stays of site A leaves Cole as the only infant on the sheet, so the texts
    // looked for below cannot come from Adams or Baker.
    for (const char* sql : {
             "delete from InfantDepartmentStays where OrgID = 'A' and PatientID <> 3",
             "insert into Infants (OrgID, PatientID, LastName, FirstName) values ('A',3,'Cole','Cam')",
             "insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime) values"
             " ('A',13,3,'2024-03-01','1899-12-30 08:00')",
             "insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, DepartmentID,"
             " DateStarted, TimeStarted) values ('A',103,3,13,'NICU','2024-03-01','1899-12-30 08:00')",
             "insert into Vitals (OrgID, PatientID, AdmitID, DataDate, DataTime, Weight, WorkingWeight, HeartRate) values"
             " ('A',3,13,'2024-03-03','1899-12-30 20:00',1700,1700,null),"
             " ('A',3,13,'2024-03-04','1899-12-30 20:00',null,null,150),"
             " ('A',3,13,'2024-03-05','1899-12-30 01:40',1720,1720,null),"
             " ('A',3,13,'2024-03-05','1899-12-30 01:50',null,null,158)",
             "insert into NrsOutputs (OrgID, NrsOutputsID, PatientID, DataDate, DataTime, UrineCC) values"
             " ('A',1,3,'2024-03-05','1899-12-30 01:40',240)",
         })
        execute(QString::fromLatin1(sql));
    rptSignout screen;
    screen.Form_Load();
    setWindow(screen);
    const QString pdf = dir.filePath(QStringLiteral("weighed.pdf"));
    long rows = -1;
    printPreviewTo(pdf, &rows);
    screen.cmdOK_Click();
    // Stops the test when the preview did not open, as there would be no PDF to read; rows would
    // then still be -1.
    ASSERT_EQ(rows, 1);
    // The 1720 g of 01:40 is compared with the 1700 g of 03/03, which lies before the window; the
    // entry between them has no weight and is passed over. The rate is 240 / 1.72 / 24 = 5.8.
    const QString text = test::plainPdfText(pdf);
    // 240 ml for 1.72 kg over the window's 24 hours.
    for (const char* shown : {"1720 g Up 20 g", "Working 1720 g", "Urine 240 ml", "5.8 ml/kg/h"})
        EXPECT_TRUE(text.contains(QLatin1String(shown))) << shown << "\n" << text.toStdString();
}

// A rate per hour divides by the hours the nursing day lasted on the unit's
// clock: 23 the day the clocks go forward, 25 the day they go back, also on
// a workstation left on UTC, whatever name the zone is given. 240 ml for 1.7 kg.
TEST_F(SignoutRowTest, TheUrineRatePerHourDividesByTheHoursTheNursingDayLasted) {
    struct Zone {
        const char* name;
        const char* rates[3];   // the days of March 7, March 14 and October 31
    };
    // 240 ml over 1.7 kg is 141.2 ml per kilogram; divided by 23, 24 and 25 hours it gives 6.1,
    // 5.9 and 5.6. The first three names share the same clock changes, and UTC has none.
    const Zone zones[] = {
        {"America/New_York", {"6.1", "5.9", "5.6"}},   // 23, 24, 25 hours
        {"US/Eastern", {"6.1", "5.9", "5.6"}},
        {"EST5EDT", {"6.1", "5.9", "5.6"}},
        {"Etc/UTC", {"5.9", "5.9", "5.9"}},
    };
    // In 2026 the clocks change on Sunday March 8 and Sunday November 1, both early in the
    // morning, so the change falls in the nursing day that begins at 07:00 on the Saturday before.
    const QDate days[] = {QDate(2026, 3, 7), QDate(2026, 3, 14), QDate(2026, 10, 31)};
    for (const Zone& zone : zones) {
        SCOPED_TRACE(zone.name);
        // The loop writes the same setting once per zone, so the insert turns into an update when
        // the row is already there.
        execute("insert into Settings (Setting, CurrentValue) values ('UnitTimeZone', $1) "
                "on conflict (Setting) do update set CurrentValue = excluded.CurrentValue",
                {QString::fromLatin1(zone.name)});
        // Puts the workstation on UTC for this round; hours taken from its own clock would come
        // out the same on all three days.
        test::WorkstationZone utc("UTC");
        // The session is closed and opened again after the setting is written, so the calculation
        // does not run on one that was set up under the previous zone.
        DE1().reset();
        cn().Close();
        cn().Open(test::serverParams(mDatabase));
        PatientContext context;
        context.OpenPatient(1, QStringLiteral("test"));
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(days[i].toString(Qt::ISODate).toStdString());
            // Key 1 is used again for each day, so the earlier row has to go first. The new entry
            // is charted at noon, well inside the nursing day of 07:00 to 06:59.
            execute("delete from NrsOutputs");
            execute("insert into NrsOutputs (OrgID, NrsOutputsID, PatientID, DataDate, DataTime, UrineCC) values "
                    "('A', 1, 1, $1, '1899-12-30 12:00', 240)",
                    {days[i]});
            NursingIntakeOutputCalculator calculator;
            calculator.Calculate(makeDateTime(days[i], QTime(7, 0)), makeDateTime(days[i].addDays(1), QTime(6, 59)),
                                 1700);
            EXPECT_EQ(calculator.GetResult(QStringLiteral("UrineOutputCCPerKgPerHrAtTimePeriodEnd.OutputAmount")),
                      QString::fromLatin1(zone.rates[i]));
        }
        context.ClosePatient();
    }
}

namespace {

// The host's comments screen, opened from Edit Comments: types the comment and saves it.
void editCommentAs(int patient, const QString& text, QString* shown = nullptr) {
    // The helper only registers two handlers; they run at the next cmdComments_Click, first the
    // picker and then the comments screen. Hence patient and text are copied into them, and shown
    // has to point to something that lives until that click.
    test::scriptedUi().onShow(QStringLiteral("frmPatientSelect"), [patient](QDialog& dialog) {
        auto& picker = static_cast<frmPatientSelect&>(dialog);
        picker.cmdPatients->setBoundText(patient);
        picker.cmdOK_Click();
        return int(QDialog::Accepted);
    });
    test::scriptedUi().onShow(QStringLiteral("frmSignoutSheetComments"), [text, shown](QDialog& dialog) {
        auto& comments = static_cast<frmSignoutSheetComments&>(dialog);
        // Read before it is overwritten, so the caller learns which text the screen had loaded.
        if (shown) *shown = comments.txtComments->toPlainText();
        comments.txtComments->setPlainText(text);
        comments.cmdSave_Click();
        // Passes on whatever result cmdSave_Click left and does not claim Accepted by itself.
        return comments.result();
    });
}

// Takes a comment all the way round: typed on the real comments screen, stored with an audit row
// and printed on the sheet. A last edit is made under a switch date that points to the older
// store.
TEST_F(SignoutTest, ACommentEditedFromTheSheetIsPrintedOnIt) {
    test::FakeInterop::install();
    registerFrmPatientSelect();
    registerFrmSignoutSheetComments();
    (*settings)[QStringLiteral("AuditTrailInsertOn")] = QStringLiteral("True");
    // Baker's comment is a new row and Adams' a changed one, so the general audit switch is turned
    // on together with the setting for inserts.
    gAuditTrailOn = true;
    rptSignout screen;
    screen.Form_Load();
    setWindow(screen);

    // A new comment of Baker's and a changed one of Adams', each with its audit row.
    editCommentAs(2, QStringLiteral("Call parents at noon"));
    screen.cmdComments_Click();
    QString before;
    editCommentAs(1, QStringLiteral("Eye exam Monday"), &before);
    screen.cmdComments_Click();
    EXPECT_EQ(before, QStringLiteral("Eye exam due Friday"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from SignoutSheetComments where OrgID = 'A' and PatientID = 2 and "
                                   "DataDate = '2024-03-05' and SignoutSheetComments = 'Call parents at noon' and "
                                   "UpdatedBy = 'jdoe'")),
              1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail where TableName = 'SignoutSheetComments' and "
                                   "UpdateType = 'Chg' and PatientID = 1")),
              1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail where TableName = 'SignoutSheetComments' and "
                                   "PatientID = 2")),
              1);
    // Both clicks have closed the patient they opened.
    EXPECT_EQ(PatientContext::currentPatientID(), 0);

    const QString pdf = dir.filePath(QStringLiteral("comments.pdf"));
    long rows = -1;
    printPreviewTo(pdf, &rows);
    screen.cmdOK_Click();
    const QString text = test::plainPdfText(pdf);
    for (const char* shownText : {"Call parents at noon", "Eye exam Monday"})
        EXPECT_TRUE(text.contains(QLatin1String(shownText))) << shownText << "\n" << text.toStdString();

    // Before the site's switch date the comment lives in the older store.
    execute(QStringLiteral("insert into FeatureImplementations (OrgID, FeatureName, FeatureImplmentationDateTime) values "
                           "('A','SignoutSheetComments','2024-03-06')"));
    // The switch date 03/06 lies after the end date 03/05, so the same click now loads from
    // PatientDataForDate and saves there.
    editCommentAs(1, QStringLiteral("Older store, edited"), &before);
    screen.cmdComments_Click();
    EXPECT_EQ(before, QStringLiteral("Older store note"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from PatientDataForDate where PatientID = 1 and "
                                   "SignoutSheetComments = 'Older store, edited'")),
              1);
    // SignoutTest::TearDown does not put this switch back, so the test does it.
    gAuditTrailOn = false;
}

} // namespace
