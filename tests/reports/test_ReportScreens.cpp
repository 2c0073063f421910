/*
 * Runs the report screens as a user would: a test fills the database, loads a screen, sets its
 * boxes and presses its button, then reads the text of the preview printed to a PDF file. Messages
 * and dialogs go through the scripted UI, which is reset before a press whose messages are
 * counted. The shared fixture supplies the site, the reports folder and the report runner, and
 * takes back the global state afterwards. A few tests go round the screens, opening the report
 * engine directly or checking the disposition formula as text.
 */
#include "support/BuildPaths.h"
#include "support/FakeSettings.h"
#include "PlainPdfText.h"
#include "support/PdfText.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include "core/DataBoundControls.h"
#include "core/DispatchedScreen.h"
#include "core/Globals.h"
#include "core/NullableDateBox.h"
#include "core/ReportRunner.h"
#include "core/SiteSettings.h"
#include "data/DE1.h"
#include "host/reports/ReportEngine.h"
#include "host/reports/ReportQuery.h"
#include "reports/rptAvgDailyCensus.h"
#include "reports/rptInfantClassification.h"
#include "reports/rptInfantCodes.h"
#include "reports/rptPatientDispo.h"
#include "generate-unit/UnitGenerator.h"
#include "reports/modDepartmentReports.h"
#include "reports/rptReportScreens.h"
#include "startup/modLogin.h"
#include "support/FakeInterop.h"

#include <QLabel>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QTimer>

using namespace tavrel;

namespace {

// Two saturations by RT1 on 5 March, at 09:00 and 10:00, worth 2 points each by the reference row,
// make the 4 points of the workload report. The time columns carry the date 1899-12-30, and the
// day stands in a column of its own. Site B's infant shares PatientID 1 with Adams, so a join that
// ignores OrgID would show up as "Other, Fay".
const char* const kFixture[] = {
    "insert into MedicalStaff (MedicalStaffID, LastName, FirstName) values ('RT1','Reyes','Rita')",
    "insert into SecurityInfo (MedStaffID, StaffTypeID) values ('RT1','rt')",
    "insert into Infants (OrgID, PatientID, LastName, FirstName, MedicalRecordNumber) values ('A',1,'Adams','Amy','M1'),"
    " ('A',2,'Baker','Ben','M2'), ('A',3,'Clark','Cy','M3'), ('B',1,'Other','Fay','M9')",
    "insert into NrsVitals (OrgID, NrsVitalsID, PatientID, DataDate, DataTime, Revised, UpdatedBy, O2SatPre) values"
    " ('A',1,1,'2024-03-05','1899-12-30 09:00',0,'RT1',95), ('A',2,2,'2024-03-05','1899-12-30 10:00',0,'RT1',96)",
    "insert into DepartmentRecordsReference (ID, OrgID, StaffType, ActivityCode, TableName, FieldName, Comparison,"
    " ComparisonValue, WorkloadValue, BillingReport) values (1,'A','rt','Pre-ductal saturation','NrsVitals','o2satpre','>','0',2,1)",
    "insert into ProblemCodes (ProblemCodeID, Description) values ('RDS','Respiratory distress'), ('JAUN','Jaundice')",
    "insert into InfantProblems (OrgID, InfantProblemID, PatientID, DateIdentified, DateResolved, ProblemCodeID) values"
    " ('A',1,1,'2024-03-01',null,'RDS'), ('A',2,1,'2024-03-01','2024-03-04','JAUN'), ('A',3,2,'2024-03-06',null,'JAUN')",
};

// Gives each test a database with the rows of kFixture, a private copy of the report files and a
// signed-in user of site A. Tests add the rows they need on top of these.
class ReportScreensTest : public test::DbTest {
protected:
    // The base class goes first, since the fixture rows need its database. The definitions are
    // copied into the temporary folder, which also receives the PDF and CSV files, so nothing is
    // written beside the originals.
    void SetUp() override {
        DbTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        settings = &test::installFakeSettings();
        for (const QString& file : QDir(tavrel::test::reportsDir()).entryList({QStringLiteral("*.rpt")}))
            QFile::copy(tavrel::test::reportsDir() + QStringLiteral("/") + file, dir.filePath(file));
        // Lets a report be opened by its bare file name: the setting points at the copies made
        // just above.
        settings->insert(QStringLiteral("SQLServerReportsFolder"), dir.path());
        gOrgID = QStringLiteral("A");
        gUserID = QStringLiteral("jdoe");
        gHospitalName = QStringLiteral("St. Elsewhere");
        gReportDepartment = QStringLiteral("Respiratory Therapy");
        for (const char* sql : kFixture) execute(QString::fromLatin1(sql));
        installReportRunner();
    }
    void TearDown() override {
        // The runner factory and the billing flag are global and outlive the test object. Left
        // set, they would carry over into the next test of the same process.
        setReportRunnerFactory({});
        gBillingReportMode = false;
        DbTest::TearDown();
    }

    // The text of the next preview, printed to a PDF file.
    QString previewText(const std::function<void()>& run) {
        // The counter gives each preview its own file, so the PDF of an earlier run cannot be
        // mistaken for this one's. If no preview opens there is no file and the text is empty,
        // which also satisfies a check that something is absent.
        const QString pdf = dir.filePath(QStringLiteral("preview%1.pdf").arg(++previews));
        // The handler is only registered here and runs while run() has the dialog open, so it
        // takes the path by value and must be set before run().
        test::scriptedUi().onShow(QStringLiteral("ReportPreview"), [pdf](QDialog& dialog) {
            return test::printPreviewTo(dialog, pdf);
        });
        run();
        return QFile::exists(pdf) ? test::plainPdfText(pdf) : QString();
    }

    // Removed with all its files when the test object is destroyed, so paths into it are good only
    // within one test.
    QTemporaryDir dir;
    QHash<QString, QVariant>* settings = nullptr;
    int previews = 0;
};

// A template, because it relies only on the four box names and not on a common base class. The
// window from 08:00 to 16:00 on 5 March takes in both saturations of the fixture.
template <class Screen>
void setDay(Screen& s) {
    s.dtStartDate->setDate(QDate(2024, 3, 5));
    s.dtStartTime->setTime(QTime(8, 0));
    s.dtEndDate->setDate(QDate(2024, 3, 5));
    s.dtEndTime->setTime(QTime(16, 0));
}

TEST_F(ReportScreensTest, TheWorkloadReportShowsTheUsersActivitiesAndDropsThemAfterwards) {
    rptWorkload screen;
    screen.Form_Load();
    setDay(screen);
    const QString text = previewText([&] { screen.cmdOK_Click(); });
    for (const char* shown : {"RT Workload Report", "St. Elsewhere", "Respiratory Therapy", "From 03/05/2024 08:00 to 03/05/2024 16:00",
                              "Therapist: Reyes, Rita", "Pre-ductal saturation", "Adams, Amy", "Points: 4"})
        EXPECT_TRUE(text.contains(QLatin1String(shown))) << shown << "\n" << text.toStdString();
    // The activities are kept in a table only for the run: the screen's build fills it, the report
    // reads it, and the rows must be gone once the preview has closed.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from DepartmentActivityReportRecords")).toInt(), 0);

    // Both dates are still 5 March, so 07:59 against the start of 08:00 shows that the times are
    // compared too and not just the days.
    screen.dtEndTime->setTime(QTime(7, 59));
    test::scriptedUi().reset();
    screen.cmdOK_Click();
    ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
    EXPECT_EQ(test::scriptedUi().messages[0].text, QStringLiteral("End date cannot be earlier than start date."));
}

// One login on two workstations: each run prints its own rows, and a run
// removes only its own. A procedure nobody recorded prints no dangling comma.
TEST_F(ReportScreensTest, OneLoginOnTwoWorkstationsPrintsEachItsOwnActivities) {
    execute(QStringLiteral("insert into ProcedureCodes (ProcedureCodeID, Description) values ('P1','Suction')"));
    // UpdatedBy is null, so this procedure belongs to no therapist. A name put together as last,
    // comma, first would print "Therapist: ," for it, which is checked further down.
    execute(QStringLiteral("insert into InfantProcedures (OrgID, InfantProcedureID, PatientID, DateStarted, TimeStarted, "
                           "ProcedureCodeID, UpdatedBy) values ('A',1,3,'2024-03-05','1899-12-30 11:00','P1',null)"));
    execute(QStringLiteral("insert into DepartmentRecordsReference (ID, OrgID, StaffType, ActivityCode, TableName, FieldName, "
                           "Comparison, ComparisonValue, WorkloadValue, BillingReport) values "
                           "(2,'A','rt','Airway care','InfantProcedures','ProcedureCodeID','=','P1',5,1)"));
    // The other workstation's run covers the day from 09:30 (Baker's 10:00 and Clark's 11:00); its preview is open.
    const auto other = Create_DepartmentActivity_Report_Records(QStringLiteral("rt"), QDate(2024, 3, 5), QStringLiteral("09:30:00"),
                                                                QDate(2024, 3, 5), QStringLiteral("16:00:00"));
    // An empty result would mean that the build gave no run. The value inside is the RunID that
    // ties the rows to this build, and dereferencing it below needs this check.
    ASSERT_TRUE(other);
    const auto rowsOfOther = [&] {
        return scalar(QStringLiteral("select count(*) from DepartmentActivityReportRecords where RunID = $1"), {*other}).toInt();
    };
    // The start of 09:30 leaves out Adams' saturation at 09:00, so this run holds different
    // infants from the screen's run and the two can be told apart.
    ASSERT_EQ(rowsOfOther(), 2);

    // The definition reads the rows of the run it is given, whatever the selection.
    const auto rowsOf = [&](qint64 run) {
        // Exports the report without a screen, for the run given in the RunID formula. The checks
        // inside are EXPECT, since an ASSERT cannot be used in a function that returns a value.
        ReportEngine engine;
        EXPECT_TRUE(engine.OpenReport(dir.filePath(QStringLiteral("Workload Report.rpt"))));
        engine.SetFormula(QStringLiteral("RunID"), QString::number(run));
        const QString csv = dir.filePath(QStringLiteral("%1.csv").arg(run));
        engine.SetExportFile(csv, reportExportCsv);
        EXPECT_TRUE(engine.Export(false)) << engine.GetLastError().toStdString();
        QFile f(csv);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    // Kept as text because the next export of the same run writes to the same file name. The last
    // line of the test compares the two, so the screen's run must leave this output unchanged.
    const QString others = rowsOf(*other);
    EXPECT_TRUE(others.contains(QLatin1String("Baker, Ben")) && others.contains(QLatin1String("Clark, Cy"))) << others.toStdString();
    EXPECT_FALSE(others.contains(QLatin1String("Adams, Amy"))) << others.toStdString();

    // This workstation's report from the screen, the other's rows still there.
    rptWorkload screen;
    screen.Form_Load();
    setDay(screen);
    const QString text = previewText([&] { screen.cmdOK_Click(); });
    // Adams 2 and Baker 2 points, Clark's procedure 5: the other run's rows are not counted again.
    for (const char* shown : {"Therapist: Reyes, Rita", "Adams, Amy", "Baker, Ben", "Clark, Cy", "Airway care", "Activities: 3",
                              "Points: 9"})
        EXPECT_TRUE(text.contains(QLatin1String(shown))) << shown << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1String("Therapist: ,"))) << text.toStdString();
    // Only the other run's rows stand, and its report still shows them alone.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from DepartmentActivityReportRecords")).toInt(), 2);
    EXPECT_EQ(rowsOfOther(), 2);
    EXPECT_EQ(rowsOf(*other), others);
}

// The window is the moments shown in the heading, both at zero seconds,
// whatever seconds the time boxes hold: a procedure at 10:00:00 is counted,
// one at 18:30:30 is not.
TEST_F(ReportScreensTest, TheRtWindowRunsFromTheFromMinuteToTheToMinuteShown) {
    execute(QStringLiteral("insert into ProcedureCodes (ProcedureCodeID, Description) values ('P1','Suction')"));
    // Each end of the window has one procedure inside and one outside. The early one is Adams',
    // who is listed anyway, so only the count of activities betrays it; the late one is Clark's
    // only entry, so his name betrays it.
    execute(QStringLiteral("insert into InfantProcedures (OrgID, InfantProcedureID, PatientID, DateStarted, TimeStarted, "
                           "ProcedureCodeID, UpdatedBy) values "
                           "('A',1,1,'2026-12-01','1899-12-30 09:59:59','P1','RT1'), ('A',2,1,'2026-12-01','1899-12-30 10:00:00','P1','RT1'),"
                           " ('A',3,2,'2026-12-10','1899-12-30 18:30:00','P1','RT1'), ('A',4,3,'2026-12-10','1899-12-30 18:30:30','P1','RT1')"));
    execute(QStringLiteral("insert into DepartmentRecordsReference (ID, OrgID, StaffType, ActivityCode, TableName, FieldName, "
                           "Comparison, ComparisonValue, WorkloadValue, BillingReport) values "
                           "(2,'A','rt','Airway care','InfantProcedures','ProcedureCodeID','=','P1',5,1)"));
    for (const bool billing : {false, true}) {
        SCOPED_TRACE(billing ? "RT Billing" : "RT Workload");
        // The flag and the constructor argument are set alike, as the billing mode is held in both
        // places. TearDown clears the flag after the last pass.
        gBillingReportMode = billing;
        rptWorkload screen(billing);
        screen.Form_Load();
        // Checked before the test sets any time: the boxes must start at zero seconds by
        // themselves once the form is loaded.
        EXPECT_EQ(screen.dtStartTime->time().second(), 0);
        EXPECT_EQ(screen.dtEndTime->time().second(), 0);
        screen.dtStartDate->setDate(QDate(2026, 12, 1));
        screen.dtEndDate->setDate(QDate(2026, 12, 10));
        // Seconds the boxes hold but do not show.
        screen.dtStartTime->setTime(QTime(10, 0, 42));
        // Taken literally, 10:00:42 would lose the procedure at 10:00:00, and 18:30:42 would let
        // in the one at 18:30:30. The chosen seconds therefore make a mistake at either end
        // visible.
        screen.dtEndTime->setTime(QTime(18, 30, 42));
        const QString text = previewText([&] { screen.cmdOK_Click(); });
        for (const char* shown : {"From 12/01/2026 10:00 to 12/10/2026 18:30", "Adams, Amy", "Baker, Ben", "Activities: 2"})
            EXPECT_TRUE(text.contains(QLatin1String(shown))) << shown << "\n" << text.toStdString();
        EXPECT_FALSE(text.contains(QLatin1String("Clark, Cy"))) << text.toStdString();
        EXPECT_EQ(text.count(QLatin1String("Airway care")), 2) << text.toStdString();
    }
}

// The build and the report share one deadline from the press: RT Billing
// whose build waits on one workstation's lock for most of the time, and whose
// report then waits on another's, tells its time-out once the press's time is
// spent, not a whole time-out later. The run's clock moves only while a
// session waits on a lock.
TEST_F(ReportScreensTest, TheBuildAndTheReportShareOneDeadlineFromThePress) {
    // The pretended clock in milliseconds. The hooks below hold a reference to it, so the guard,
    // declared after it and therefore destroyed before it, takes them back while it still exists.
    qint64 now = 0;
    const auto restore = qScopeGuard([] {
        setReportRunClock({});
        setActivityBuildWatch({});
    });
    // The bound is in seconds and the clock in milliseconds; the cast comes first so that the
    // multiplication is done in 64 bits.
    const qint64 deadline = qint64(ReportRunBounds().seconds) * 1000;
    setReportRunClock([&] { return now; });
    // Asks the server whether any session is waiting on a lock. It reads only the activity view,
    // so the question itself is not held up by the tables locked below.
    const auto aSessionWaits = [&] {
        return scalar(QStringLiteral("select count(*) from pg_stat_activity where wait_event_type = 'Lock'")).toLongLong() > 0;
    };
    const std::unique_ptr<Connection> other = otherWorkstation();
    // A table lock lasts until its transaction ends, so the transaction is left open. Access
    // exclusive mode blocks even plain reads, which is what makes the build wait for NrsVitals.
    other->exec(QStringLiteral("begin"));
    other->exec(QStringLiteral("lock table NrsVitals in access exclusive mode"));
    bool buildWaited = false;
    setActivityBuildWatch([&] {
        // The flag lets the switch of locks happen once, at the first moment a session is seen
        // waiting. Without it the clock would jump again at a later call.
        if (!buildWaited && aSessionWaits()) {
            // All but ten seconds go in the build's wait; then the report's rows are held instead.
            buildWaited = true;
            now += deadline - 10'000;
            // The rollback frees NrsVitals so that the build can finish. The lock on
            // InfantProblems, whose diagnoses the billing report lists, is taken before this
            // callback returns, so it is in place when the report comes to read them.
            other->exec(QStringLiteral("rollback"));
            other->exec(QStringLiteral("begin"));
            other->exec(QStringLiteral("lock table InfantProblems in access exclusive mode"));
        }
        return true;
    });
    QTimer tick;
    // After the build's wait, each tick of 20 ms counts as a second while a session is blocked.
    // The ten seconds left are spent in about ten ticks, a fifth of a second of real time,
    // provided events are processed during the report's wait.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (buildWaited && aSessionWaits()) now += 1000;
    });
    tick.start(20);

    gBillingReportMode = true;
    rptWorkload screen(true);
    screen.Form_Load();
    setDay(screen);
    test::scriptedUi().reset();
    screen.cmdOK_Click();
    // Ends the lock on InfantProblems, so that nothing later in the test or in the cleanup has to
    // wait for it.
    other->exec(QStringLiteral("rollback"));

    EXPECT_TRUE(buildWaited);
    ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
    EXPECT_TRUE(test::scriptedUi().messages[0].text.startsWith(
        QStringLiteral("The report's query took longer than %1 seconds").arg(deadline / 1000)))
        << test::scriptedUi().messages[0].text.toStdString();
    // Told within a tick of the press's deadline.
    EXPECT_GE(now, deadline);
    // The clock moves in steps of 1000, so one step past the deadline is allowed. With a limit of
    // 60 seconds, a report that began its own time-out would stop only at about 110 seconds, 50
    // for the build and 60 more.
    EXPECT_LE(now, deadline + 1000);
    // A run that times out shows no preview, and the check after this one makes sure that its
    // activity rows are removed all the same.
    EXPECT_TRUE(test::scriptedUi().shownScreens.empty());
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from DepartmentActivityReportRecords")).toInt(), 0);
}

// Both infants have a saturation on 5 March that is marked for billing, so both are listed. Only
// Adams' respiratory distress, found on 1 March and not resolved, is active that day.
TEST_F(ReportScreensTest, TheBillingReportListsTheDiagnosesActiveOnEachDay) {
    gBillingReportMode = true;
    rptWorkload screen(true);
    screen.Form_Load();
    EXPECT_EQ(screen.windowTitle(), QStringLiteral("Department Billing Report"));
    setDay(screen);
    const QString text = previewText([&] { screen.cmdOK_Click(); });
    for (const char* shown : {"Department Billing Report", "Patient: Adams, Amy", "Respiratory distress", "Patient: Baker, Ben"})
        EXPECT_TRUE(text.contains(QLatin1String(shown))) << shown << "\n" << text.toStdString();
    // Adams' jaundice was resolved before the day, Baker's found after it.
    EXPECT_FALSE(text.contains(QLatin1String("Jaundice"))) << text.toStdString();
}

TEST_F(ReportScreensTest, TheLoginReportTakesTheTypedUserAsAValue) {
    // The site's own entries; another site's, and one that names no site, stay out.
    execute(QStringLiteral("insert into SystemUserActivityLog (UserID, ActivityDateTime, UserSystemActivity, OrgID) values"
                           " ('kim', '2024-03-05 08:00', 'Login kim', 'A'), ('o''neil', '2024-03-05 23:59:30', 'Login oneil', 'A'),"
                           " ('kim', '2024-03-06 00:00', 'Login late', 'A'),"
                           " ('kim', '2024-03-05 09:00', 'BreakGlass Privileges Initiated: at the other site', 'B'),"
                           " ('kim', '2024-03-05 10:00', 'BreakGlass Privileges Initiated: of no known site', null)"));
    rptLogins screen;
    screen.Form_Load();
    screen.dtStartDate->setDate(QDate(2024, 3, 5));
    // From and To are the same day, which must mean that whole day: 08:00 and 23:59:30 are listed,
    // and midnight of 6 March is not.
    screen.dtEndDate->setDate(QDate(2024, 3, 5));
    QString text = previewText([&] { screen.cmdOK_Click(); });
    for (const char* shown : {"System Access Log Report", "03/05/2024 through 03/05/2024", "Login kim", "Login oneil"})
        EXPECT_TRUE(text.contains(QLatin1String(shown))) << shown << "\n" << text.toStdString();
    for (const char* hidden : {"Login late", "BreakGlass"})
        EXPECT_FALSE(text.contains(QLatin1String(hidden))) << hidden << "\n" << text.toStdString();

    // The apostrophe belongs to the user's name and has to reach the comparison unchanged, so the
    // entry of o'neil is found and kim's is left out.
    screen.txtUserID->setText(QStringLiteral("o'neil"));
    text = previewText([&] { screen.cmdOK_Click(); });
    EXPECT_TRUE(text.contains(QLatin1String("Login oneil"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1String("Login kim")));
    // Put into the query as text, this would read as a condition that is true for each row. Taken
    // as a value it is just a user ID that nobody has, so no entry is listed.
    screen.txtUserID->setText(QStringLiteral("x' or 'a' = 'a"));
    text = previewText([&] { screen.cmdOK_Click(); });
    EXPECT_FALSE(text.contains(QLatin1String("Login"))) << text.toStdString();

    // An empty start date is refused with a message, and DatesRefused records the refusal on the
    // screen itself.
    screen.dtStartDate->clear();
    test::scriptedUi().reset();
    screen.cmdOK_Click();
    ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
    EXPECT_EQ(test::scriptedUi().messages[0].text, QStringLiteral("Start date must be entered ."));
    EXPECT_TRUE(screen.DatesRefused);
}

// The access log shows every entry of the To day, the fractions of its last
// second included, and "Entries:" counts every row listed, those the program
// writes without a user for a denied access among them.
TEST_F(ReportScreensTest, TheAccessLogShowsTheWholeToDayAndCountsEveryEntryListed) {
    execute(QStringLiteral("insert into SystemUserActivityLog (UserID, ActivityDateTime, UserSystemActivity, OrgID) values"
                           " ('kim', '2024-03-03 23:59:59.999', 'Login before', 'A'), ('kim', '2024-03-04 00:00', 'Login first', 'A'),"
                           " (null, '2024-03-05 12:00', 'Access Denied: frmSettings', 'A'),"
                           " ('kim', '2024-03-05 23:59:59.500', 'Login last', 'A'), ('kim', '2024-03-06 00:00', 'Login after', 'A')"));
    rptLogins screen;
    screen.Form_Load();
    screen.dtStartDate->setDate(QDate(2024, 3, 4));
    screen.dtEndDate->setDate(QDate(2024, 3, 5));
    const QString text = previewText([&] { screen.cmdOK_Click(); });
    // Shows that the run was accepted, so that the text below comes from a preview.
    EXPECT_TRUE(test::scriptedUi().messages.empty());
    // The three entries counted are the first moment of 4 March, the denied access without a user,
    // and the one half a second before the end of 5 March. Those at 23:59:59.999 on 3 March and at
    // midnight on 6 March lie just outside.
    for (const char* shown : {"Login first", "Access Denied: frmSettings", "Login last", "Entries: 3"})
        EXPECT_TRUE(text.contains(QLatin1String(shown))) << shown << "\n" << text.toStdString();
    for (const char* hidden : {"Login before", "Login after"})
        EXPECT_FALSE(text.contains(QLatin1String(hidden))) << hidden << "\n" << text.toStdString();
}

// A login by password and one by the sibling program's hand-off each write
// their row, which the access log lists with the way and the workstation.
TEST_F(ReportScreensTest, EveryLoginIsInTheAccessLog) {
    test::FakeInterop::install();
    // The flag is global and is not reset by TearDown, so the guard clears it even when an ASSERT
    // leaves the test early.
    const auto restore = qScopeGuard([] { gCalledFromPelidra = false; });
    for (const bool handOff : {false, true}) {
        gCalledFromPelidra = handOff;
        // The first pass logs in with a password; the second has the hand-off flag set and passes
        // none. Both are for the same user, so only the activity text tells their two rows apart.
        Validate_Login(QStringLiteral("RT1"), handOff ? QString() : QStringLiteral("pw"));
        ASSERT_EQ(gUserID, QStringLiteral("RT1"));
    }
    // Two rows, one for each login. The time is compared with the database's own clock and may
    // differ by less than a minute, which leaves room for a slow run; an empty computer name is
    // not accepted.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from SystemUserActivityLog where UserID = 'RT1' and OrgID = 'A' "
                                    "and UserSystemActivityCode = 7 and coalesce(ComputerName, '') <> '' and "
                                    "abs(extract(epoch from ActivityDateTime - dbo.CVTGetDate())) < 60"))
                  .toInt(),
              2);
    rptLogins screen;
    screen.Form_Load();
    // The day comes from the database's clock, like the time the rows are checked against above.
    // The test machine's date could be another one near midnight or in another time zone.
    const QDate today = scalar(QStringLiteral("select dbo.CVTGetDate()::date")).toDate();
    screen.dtStartDate->setDate(today);
    screen.dtEndDate->setDate(today);
    const QString text = previewText([&] { screen.cmdOK_Click(); });
    for (const QString& shown : {kPasswordLoginActivity, kHandOffLoginActivity})
        EXPECT_TRUE(text.contains(shown)) << shown.toStdString() << "\n" << text.toStdString();
}

TEST_F(ReportScreensTest, TheRemindersReportListsOpenRemindersOfTheChosenPatients) {
    execute(QStringLiteral("insert into Departments (OrgID, DepartmentID, DeptName, OurService) values ('A','NICU','NICU',1)"));
    execute(QStringLiteral("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate) values ('A',11,1,'2024-03-01'),"
                           " ('A',12,2,'2024-03-01')"));
    // Only Adams gets a stay in the department marked as our service. Baker is admitted but has no
    // stay, which keeps him off the report until the other choice of patients is made.
    execute(QStringLiteral("insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, DepartmentID,"
                           " DateStarted, TimeStarted) values ('A',1,1,11,'NICU','2024-03-01','1899-12-30 08:00')"));
    execute(QStringLiteral("insert into TaskCodes (TaskCodeID, TaskDescription) values ('EYE','Eye exam'), ('HUS','Head ultrasound')"));
    // For 5 March only the first of these is listed at the start: the second is Baker's, the third
    // is completed and the fourth falls due on 9 March. The last three share one description, so a
    // single check covers all three reasons.
    execute(QStringLiteral("insert into Reminders (ReminderID, OrgID, PatientID, TaskCodeID, TargetDate, CompletionDate) values"
                           " (1,'A',1,'EYE','2024-03-05',null), (2,'A',2,'HUS','2024-03-05',null),"
                           " (3,'A',1,'HUS','2024-03-01','2024-03-02'), (4,'A',1,'HUS','2024-03-09',null)"));
    // As a reminder rule raises it: the task's kind, the task, and the rule's text for it.
    execute(QStringLiteral("insert into Reminders (ReminderID, OrgID, PatientID, TaskCodeID, TaskCodeQualifierID, TargetDate,"
                           " ReminderText) values (5,'A',1,'General task','CARSEAT','2024-03-04','Car seat test')"));
    rptReminders screen;
    screen.Form_Load();
    // The date is an upper limit and not an exact day: the car seat test due on 4 March is listed
    // along with the eye exam of 5 March.
    screen.dtReminderDate->setDate(QDate(2024, 3, 5));
    QString text = previewText([&] { screen.cmdOK_Click(); });
    EXPECT_TRUE(text.contains(QLatin1String("Eye exam"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String("Car seat test"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1String("General task")));
    EXPECT_FALSE(text.contains(QLatin1String("Head ultrasound"))) << "completed, later, or not on service";
    // The second choice also takes in patients without a stay on the service, so Baker appears and
    // his head ultrasound with him.
    screen.optPatients[1]->setChecked(true);
    text = previewText([&] { screen.cmdOK_Click(); });
    EXPECT_TRUE(text.contains(QLatin1String("Baker, Ben"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String("Head ultrasound")));
}

// Needs no database, since dispositionFormula only builds text from the choices and gOrgID. The
// comparison is exact, so even the doubled spaces between the parts count.
TEST(DispositionFormula, JoinsTheCheckedDispositionsWithTheirDestinations) {
    gOrgID = QStringLiteral("A1");
    DispositionChoices homeAndDied;
    homeAndDied.home = homeAndDied.died = true;
    homeAndDied.fromAdmit = QDate(2008, 1, 5);
    homeAndDied.toAdmit = QDate(2008, 1, 20);
    EXPECT_EQ(dispositionFormula(homeAndDied),
              QStringLiteral("({ListInfantDischargeDetail.OrgID} = 'A1') and ({ListInfantDischargeDetail.DischargeDispositionCodeID} "
                             "= 'Home'  or {ListInfantDischargeDetail.DischargeDispositionCodeID} = 'Died' )  and "
                             "{InfantAdmits.AdmitDate} >= Date(2008, 1, 5) and {InfantAdmits.AdmitDate} <= Date(2008, 1, 20)"));
    DispositionChoices away;
    away.longTerm = away.otherHospital = true;
    // An ID of blanks counts as no choice of place, so the formula names the two dispositions
    // without asking for a destination.
    away.longTermID = QStringLiteral("   ");
    EXPECT_TRUE(dispositionFormula(away).endsWith(
        QStringLiteral("({ListInfantDischargeDetail.DischargeDispositionCodeID} = 'LTCare' or "
                       "{ListInfantDischargeDetail.DischargeDispositionCodeID} = 'OtherHosp')")))
        << dispositionFormula(away).toStdString();
    // With a hospital chosen, its disposition is joined to the destination by "and" inside
    // parentheses of its own. The apostrophe in the ID is doubled to keep the quoted text whole,
    // so H'1 becomes 'H''1'.
    away.hospitalID = QStringLiteral("H'1");
    away.fromDischarge = away.toDischarge = QDate(2024, 2, 1);
    EXPECT_TRUE(dispositionFormula(away).endsWith(
        QStringLiteral("({ListInfantDischargeDetail.DischargeDispositionCodeID} = 'OtherHosp' and "
                       "{ListInfantDischargeDetail.HospitalIDTransferedTo} = 'H''1'))  and "
                       "{ListInfantDischargeDetail.dischargeDate} >= Date(2024, 2, 1) and "
                       "{ListInfantDischargeDetail.dischargeDate} <= Date(2024, 2, 1)")))
        << dispositionFormula(away).toStdString();
}

TEST_F(ReportScreensTest, AShippedReportListsOnlyTheSignedInSitesInfants) {
    execute(QStringLiteral("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate) values ('A',11,1,'2024-01-01'),"
                           " ('B',21,1,'2024-01-01')"));
    // The two discharges differ only in their site. They go to Home because the test searches for
    // the surname "Other", which a disposition of OtherHosp would contain as well.
    execute(QStringLiteral("insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate, DischargeDispositionCodeID)"
                           " values ('A',11,1,'2024-02-01','Home'), ('B',21,1,'2024-02-01','Home')"));
    for (const char* report : {"Infant Dispositions.rpt", "Infant Dispositions Labels.rpt"}) {
        SCOPED_TRACE(report);
        ReportEngine engine;
        // No formula or selection is set after opening, so the limit to the signed-in site has to
        // come with the report as it is opened.
        ASSERT_TRUE(engine.OpenReport(QString::fromLatin1(report))) << engine.GetLastError().toStdString();
        const QString csv = dir.filePath(QStringLiteral("site.csv"));
        engine.SetExportFile(csv, reportExportCsv);
        ASSERT_TRUE(engine.Export(false)) << engine.GetLastError().toStdString();
        QFile f(csv);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        EXPECT_TRUE(text.contains(QLatin1String("Adams"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QLatin1String("Other"))) << text.toStdString();
    }
}

TEST_F(ReportScreensTest, TheDispositionReportListsTheInfantsSentToTheChosenPlaces) {
    execute(QStringLiteral("insert into Hospitals (HospitalID, Name) values ('H1','County General'), ('H2','Mercy'), ('A','Us')"));
    execute(QStringLiteral("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate) values ('A',11,1,'2024-01-01'),"
                           " ('A',12,2,'2024-01-02'), ('A',13,3,'2024-01-03'), ('B',21,1,'2024-01-01')"));
    execute(QStringLiteral("insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate, DischargeDispositionCodeID,"
                           " HospitalIDTransferedTo) values ('A',11,1,'2024-02-01','OtherHosp','H1'),"
                           " ('A',12,2,'2024-02-02','OtherHosp','H2'), ('A',13,3,'2024-02-03','Home',null),"
                           " ('B',21,1,'2024-02-01','OtherHosp','H1')"));
    // Site A is itself among the hospitals, and an infant is not transferred to its own site, so
    // gOrgID is passed as the one to leave out.
    DE1().Execute(QStringLiteral("Hospitals"), QStringLiteral("select HospitalID, Name from Hospitals where HospitalID <> $1 order by Name"),
                  {gOrgID});
    rptPatientDispo screen;
    screen.cmdReport_Click();
    ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
    EXPECT_EQ(test::scriptedUi().messages[0].text, QStringLiteral("At least one disposition must be checked."));
    screen.chkOtherHospital->setChecked(true);
    screen.cmbHospital->setBoundText(QStringLiteral("H1"));
    screen.txtReportTitle->setText(QStringLiteral("Transfers"));
    // A To date without its From date is refused, even though the rest of the choices are valid.
    // It is cleared again below, as leaving both empty is allowed.
    screen.dtToAdmit->setDate(QDate(2024, 1, 31));
    test::scriptedUi().reset();
    screen.cmdReport_Click();
    ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
    EXPECT_EQ(test::scriptedUi().messages[0].text, QStringLiteral("Both From and To admit dates must be entered."));
    screen.dtToAdmit->clear();

    const QString text = previewText([&] { screen.cmdReport_Click(); });
    // The report description typed is the printed title, in place of the definition's own.
    for (const char* shown : {"Transfers", "Adams, Amy", "County General", "Disposition: OtherHosp"})
        EXPECT_TRUE(text.contains(QLatin1String(shown))) << shown << "\n" << text.toStdString();
    // Baker went to the other hospital and Clark went home. Fay Other did go to H1, but from site
    // B, so only the site keeps her out.
    for (const char* hidden : {"Infant Dispositions", "Baker", "Clark", "Other, Fay"})
        EXPECT_FALSE(text.contains(QLatin1String(hidden))) << hidden;

    // Unchecking the hospital box drops its choice.
    screen.chkOtherHospital->setChecked(false);
    EXPECT_TRUE(screen.cmbHospital->BoundText().isNull());
}

// On a generated unit, every disposition checked lists every discharge of the site.
TEST_F(ReportScreensTest, TheDispositionReportOfAGeneratedUnitListsEveryDischarge) {
    UnitGeneratorOptions o;
    // A fixed seed and end date are meant to give the same unit on each run, so that a failure can
    // be repeated.
    o.seed = 3;
    o.infants = 300;
    o.years = 1;
    o.orgId = gOrgID;
    o.until = QDate(2024, 6, 30);
    UnitGenerator(o).generate(cn());
    // Counted from the table and not assumed from the 300 infants asked for, as the number of
    // discharges follows from the generated data. The report's total must equal it.
    const long discharges = scalar(QStringLiteral("select count(*) from InfantDischarges where OrgID = $1"), {gOrgID}).toLongLong();
    ASSERT_GT(discharges, 200);
    // The four group headings checked at the end need all four dispositions in the data. Stopping
    // here separates a change in the generated data from a fault in the report.
    ASSERT_EQ(scalar(QStringLiteral("select count(distinct DischargeDispositionCodeID) from InfantDischarges")).toInt(), 4);

    rptPatientDispo screen;
    screen.cmdSelectAll_Click();
    screen.txtReportTitle->setText(QStringLiteral("All discharges"));
    const QString text = previewText([&] { screen.cmdReport_Click(); });
    EXPECT_TRUE(text.contains(QStringLiteral("Infants: %1").arg(discharges))) << text.right(400).toStdString();
    for (const char* group : {"Disposition: Home", "Disposition: OtherHosp", "Disposition: OtherDept", "Disposition: Died"})
        EXPECT_TRUE(text.contains(QLatin1String(group))) << group;
}

TEST_F(ReportScreensTest, DispositionLabelsFillThreeAcrossAndTenDownASheet) {
    // Label g has infant 100 + g, admission 1000 + g and pregnancy 500 + g. There are 31, one more
    // than a sheet holds. The padded numbers keep the names in order and distinct: "Lab1" would
    // also be found in "Lab10".
    execute(QStringLiteral("insert into Infants (OrgID, PatientID, LastName, FirstName) select 'A', 100 + g, "
                           "'Lab' || lpad(g::text, 2, '0'), 'Kid' from generate_series(1, 31) g"));
    execute(QStringLiteral("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate) select 'A', 1000 + g, 100 + g, "
                           "'2024-01-01' from generate_series(1, 31) g"));
    execute(QStringLiteral("insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate, DischargeDispositionCodeID) "
                           "select 'A', 1000 + g, 100 + g, '2024-02-01', 'Home' from generate_series(1, 31) g"));
    execute(QStringLiteral("insert into Pregnancies (OrgID, PregnancyID) select 'A', 500 + g from generate_series(1, 31) g"));
    // The link from the infant to the mother's address: infant 101 belongs to pregnancy 501, whose
    // row below holds "1 Elm".
    execute(QStringLiteral("insert into InfantLiveBirths (OrgID, PatientID, PregnancyID) select 'A', 100 + g, 500 + g "
                           "from generate_series(1, 31) g"));
    execute(QStringLiteral("insert into PregnancyMotherDemog (OrgID, PregnancyID, MotherAddrNumber, MotherAddrStreet, "
                           "MotherAddrCity, MotherAddrState, MotherAddrZipCode5) select 'A', 500 + g, g::text, 'Elm', "
                           "'Springfield', 'IL', '62701' from generate_series(1, 31) g"));
    rptPatientDispo screen;
    screen.chkHome->setChecked(true);
    // Chooses the labels in place of the list. No title is typed for them, unlike in the tests of
    // the list.
    screen.chkReportType[1]->setChecked(true);
    const QString text = previewText([&] { screen.cmdReport_Click(); });

    // The PDF text has a form feed for each page, so 31 labels make two: 30 on the first sheet and
    // 1 on the second.
    EXPECT_EQ(text.count(u'\f'), 2) << "30 labels to a sheet\n" << text.toStdString();
    const QStringList lines = text.split(u'\n');
    auto lineWith = [&](const QString& what) {
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].contains(what)) return i;
        // No line matched. The ASSERTs on the first name and street stop the test before such an
        // index could be used on the list.
        return -1;
    };
    const int first = lineWith(QStringLiteral("Parents of Kid Lab01"));
    ASSERT_GE(first, 0) << text.toStdString();
    EXPECT_TRUE(lines[first].contains(QLatin1String("Parents of Kid Lab02")) &&
                lines[first].contains(QLatin1String("Parents of Kid Lab03")))
        << "three across the first row:\n" << lines[first].toStdString();
    EXPECT_FALSE(lines[first].contains(QLatin1String("Lab04")));
    // The fourth label begins the next row, so its name must stand on a later line than the first
    // three.
    EXPECT_GT(lineWith(QStringLiteral("Parents of Kid Lab04")), first);
    // "1 Elm" is also part of "11 Elm", "21 Elm" and "31 Elm", but those are printed in later
    // rows, so the first line found is that of the top row.
    const int street = lineWith(QStringLiteral("1 Elm"));
    ASSERT_GT(street, first);
    EXPECT_TRUE(lines[street].contains(QLatin1String("2 Elm")) && lines[street].contains(QLatin1String("3 Elm")))
        << lines[street].toStdString();
    // The 31st label opens the second sheet.
    EXPECT_GE(lineWith(QStringLiteral("Parents of Kid Lab31")), lineWith(QStringLiteral("\f")));
}

TEST_F(ReportScreensTest, EveryReportScreenRefusesTypedTextThatIsNoDate) {
    // The box is typed into; the run then stops at the box with the message, before any report opens.
    auto refuses = [](const char* screen, NullableDateBox* box, const std::function<void()>& run) {
        // The text has the form of a date, but February has no 30th day. It is set through the
        // line edit because setDate takes a QDate and could not carry such text.
        box->lineEdit()->setText(QStringLiteral("02/30/2024"));
        test::scriptedUi().reset();
        bool previewed = false;
        // Notes that a preview was opened and rejects it, so that a failing screen ends in a
        // failed check and does not leave its dialog open.
        test::scriptedUi().onShow(QStringLiteral("ReportPreview"), [&previewed](QDialog&) {
            previewed = true;
            return int(QDialog::Rejected);
        });
        run();
        const auto& messages = test::scriptedUi().messages;
        // This ASSERT leaves only the lambda, so the screens after a failing one are still tried.
        ASSERT_EQ(messages.size(), 1u) << screen;
        EXPECT_TRUE(messages[0].text.startsWith(QStringLiteral("\"02/30/2024\" is not a valid date.")))
            << screen << ": " << messages[0].text.toStdString();
        EXPECT_FALSE(previewed) << screen;
    };
    {
        rptWorkload s;
        s.Form_Load();
        refuses("workload", s.dtEndDate, [&] { s.cmdOK_Click(); });
    }
    {
        rptLogins s;
        s.Form_Load();
        refuses("logins", s.dtStartDate, [&] { s.cmdOK_Click(); });
    }
    {
        rptReminders s;
        s.Form_Load();
        refuses("reminders", s.dtReminderDate, [&] { s.cmdOK_Click(); });
    }
    {
        rptInfantClassification s;
        s.Form_Load();
        s.optServiceStay[1]->setChecked(true);
        // The start date is valid, which leaves the end date as the box to be refused.
        s.dtStartDate->setDate(QDate(2024, 3, 1));
        refuses("classifications", s.dtEndDate, [&] { s.cmdRun_Click(); });
    }
    {
        rptInfantCodes s{SelectionKind::Problems};
        s.Form_Load();
        refuses("problems", s.dtFromActivity, [&] { s.cmdReport_Click(); });
    }
    {
        rptPatientDispo s;
        // Without a checked disposition the screen would stop at its own message about that,
        // before it came to the typed date.
        s.chkHome->setChecked(true);
        s.txtReportTitle->setText(QStringLiteral("Home"));
        refuses("dispositions", s.dtFromDischarge, [&] { s.cmdReport_Click(); });
    }
    {
        rptAvgDailyCensus s;
        s.Form_Load();
        s.dtDateStarted->setDate(QDate(2024, 3, 1));
        refuses("census", s.dtDateEnded, [&] { s.cmdStart_Click(); });
        // The refusal must come before the census begins: the start label is still blank and no
        // days have been collected.
        EXPECT_TRUE(s.lblStart->text().isEmpty());
        EXPECT_TRUE(s.rstDays.empty());
    }
}

} // namespace
