// The merge list and merge screen as a user drives them: checks, history,
// the report preview and its PDF, the completed merge.
#include "support/BuildPaths.h"
#include "support/HeldTransaction.h"
#include "MergeFixture.h"
#include "merge/modMergeDatedRows.h"
#include "merge/modMergeStays.h"

#include "core/DataGrid.h"
#include "core/ReportRunner.h"
#include "core/SiteSettings.h"
#include "host/reports/ReportEngine.h"
#include "host/reports/ReportQuery.h"
#include "core/AccessLevels.h"
#include "merge/frmMerge.h"
#include "merge/frmMergeChoose.h"
#include "merge/modMergeReport.h"
#include "records/AdmissionScreens.h"
#include "support/PdfText.h"
#include "support/ReportRefusals.h"
#include "support/SilentRelay.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

namespace tavrel::test {
namespace {

// Presses the buttons of real form objects, answers their message boxes from a script, and then
// reads back the shown texts, the database rows and the text of the printed preview. The screens
// and the tests share MergeSourcePatientID, MergeTargetPatientID and CurrentMergeHistoryID, so a
// screen works on whatever these hold when it opens. Order matters: the pre-merge report writes
// the history row without which the merge refuses to run. Infant 101 is the source and 102 the
// target. Later fixtures put the connection through a relay that can be cut, and check through a
// second connection what the server kept.
class MergeScreenTest : public MergeTest {
protected:
    void SetUp() override {
        MergeTest::SetUp();
        // The whole run as the program registers it: the source infant goes,
        // so the steps that move its stays and dated rows run too.
        RegisterHistoryAndNursingMergeSteps();
        RegisterMergeStaySteps();
        // Each stay with its department stay, as the program keeps them.
        execute(QStringLiteral("insert into Departments (OrgID, DepartmentID, DeptName) values ('ORG1', 'N', 'NICU')"));
        // Stay 601 belongs to admission 501 of the source and stay 602 to admission 502 of the
        // target; tests that undo a merge rely on this pairing. The times carry the day
        // 1899-12-30, the zero date of OLE automation, so only the clock part means anything.
        execute(QStringLiteral("insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, "
                               "DepartmentID, DateStarted, TimeStarted) values "
                               "('ORG1', 601, 101, 501, 'N', '2026-11-02', '1899-12-30 09:00'), "
                               "('ORG1', 602, 102, 502, 'N', '2026-11-03', '1899-12-30 10:00')"));
        // This global outlives a test. Zero means no merge record is chosen, so the next report
        // writes a new one; a number left from an earlier test would make the screen look for a
        // record that is deleted below.
        CurrentMergeHistoryID = 0;
        // The screen makes its own merge records.
        execute(QStringLiteral("delete from MergeHistory"));
        // The report is read from this test's temporary folder. Working on a copy lets a test
        // overwrite the definition with a broken one and leave the shipped report as it is.
        settings->insert(QStringLiteral("SQLServerReportsFolder"), reports.path());
        QFile::copy(tavrel::test::mergeReportDir() + QStringLiteral("/premerge report.rpt"),
                    reports.filePath(QStringLiteral("premerge report.rpt")));
        // The real report engine runs here, since the tests read the finished text. The factory is
        // global, so TearDown clears it again before the base fixture is taken down.
        setReportRunnerFactory([] { return std::make_unique<ReportEngine>(); });
        // Every preview is printed to a PDF, so that its text can be read.
        scriptedUi().onShow(QStringLiteral("ReportPreview"), [this](QDialog& dialog) {
            // Stands in for the user at the preview: updatePreview has the pages painted, the
            // printer is pointed at a file, and print writes them there. Returning 0 ends the
            // dialog.
            auto* preview = dialog.findChild<QPrintPreviewWidget*>();
            preview->updatePreview();
            // The counter gives each preview its own file, preview1.pdf, preview2.pdf and so on,
            // while pdf holds the path of the latest. When no preview appears pdf keeps its
            // earlier value, so tests check the count as well as the text.
            pdf = reports.filePath(QStringLiteral("preview%1.pdf").arg(++previews));
            static_cast<QPrintPreviewDialog&>(dialog).printer()->setOutputFileName(pdf);
            preview->print();
            return 0;
        });
    }
    void TearDown() override {
        setReportRunnerFactory({});
        MergeTest::TearDown();
    }
    // Form_Load is called directly because the form is never shown. It picks up the chosen pair
    // and the current merge record from the globals, so a test must set those before calling this.
    std::unique_ptr<frmMerge> openScreen() {
        auto screen = std::make_unique<frmMerge>();
        screen->Form_Load();
        return screen;
    }
    // Texts come in the order they were shown, questions included. After a delete that was
    // confirmed, for example, back() is the confirmation question, not a result.
    QStringList shownTexts() {
        QStringList texts;
        for (const ShownMessage& m : scriptedUi().messages) texts << m.text;
        return texts;
    }

    // A new fixture object is made for each test, so each test has its own folder, and
    // QTemporaryDir removes it with the files when the fixture is destroyed.
    QTemporaryDir reports;
    QString pdf;
    int previews = 0;
};

TEST_F(MergeScreenTest, TheChecksRefuseAnIncompleteOrImpossiblePair) {
    struct Case {
        int source, target;
        const char* birthChange;
        const char* message;
    };
    // The cases run in order on one database and their changes add up. The fourth moves the
    // source's birth time to 08:16 so that the two births differ; the fifth then clears both birth
    // dates; the sixth still runs with those empty dates and yet must hear that the infant was not
    // found, which shows that lookup comes before the birth check.
    const Case cases[] = {
        {0, kTarget, "", "Must select a source patient."},
        {kSource, 0, "", "Must select a target patient."},
        {kTarget, kTarget, "", "Target and source cannot be the same patient."},
        {kSource, kTarget, "update InfantLiveBirths set BirthTime = '1899-12-30 08:16' where PatientID = 101",
         "Birth date/time of both infants must be exactly the same for a merge.   Pre-merge report cannot continue.  "
         "Please correct the data for one or both patients."},
        // Two missing birth moments are not the same birth.
        {kSource, kTarget, "update InfantLiveBirths set BirthDate = null",
         "Source infant has no birth date/time.  Pre-merge report cannot continue.  "
         "Please correct the data for one or both patients."},
        // An infant of another site only.
        {103, kTarget, "insert into Infants (OrgID, PatientID) values ('ORG2', 103)",
         "Source infant could not be located.  Pre-merge report cannot continue."},
    };
    for (const Case& c : cases) {
        // An empty string has the terminating zero as its first character, so a case without a
        // change runs no SQL.
        if (*c.birthChange) execute(QString::fromLatin1(c.birthChange));
        MergeSourcePatientID = c.source;
        MergeTargetPatientID = c.target;
        auto screen = openScreen();
        // Cleared after the form is loaded, so that what is compared below comes from the two
        // presses alone.
        scriptedUi().messages.clear();
        screen->cmdReport_Click();
        screen->cmdRunMerge_Click();
        // Report and merge start with the same checks, so one faulty pair gives the same text
        // twice, even where the merge button's message speaks of the pre-merge report.
        EXPECT_EQ(shownTexts(), QStringList({c.message, c.message}));
    }
    // The checks come before anything is written: after twelve refused presses there is still no
    // merge record.
    EXPECT_EQ(count(QStringLiteral("select count(*) from MergeHistory")), 0);
}

TEST_F(MergeScreenTest, AViewingUserCanNeitherReportNorMerge) {
    // Level 1 lets the screen open and show the pair, but is too low for either button.
    FakeInterop::state().featureLevels.insert(QStringLiteral("MergePatientRecords"), 1);
    auto screen = openScreen();
    screen->cmdReport_Click();
    // A Yes is waiting in case the merge asks its question. Without it a merge that wrongly got
    // past the access check could still stop at an unanswered question, and the test would prove
    // less.
    scriptedUi().answer(vbYes);
    screen->cmdRunMerge_Click();
    // One notice for each press, and each press also shows the view-only text. No question appears
    // among the texts, so the access check comes before the confirmation.
    EXPECT_EQ(FakeInterop::state().calls.filter(QStringLiteral("NotifyAccessDenied")).size(), 2);
    EXPECT_EQ(shownTexts(), QStringList({kViewOnlyMessage, kViewOnlyMessage}));
    EXPECT_EQ(count(QStringLiteral("select count(*) from MergeHistory")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Infants where PatientID = 101")), 1);
}

TEST_F(MergeScreenTest, APreMergeReportCreatesTheHistoryPreviewsItsLinesAndLeavesNone) {
    auto screen = openScreen();
    // The name is built as last name, comma, first name, space, middle name. The source has no
    // middle name, so the space stays at the end; the target reads "Baker, Ann Lee".
    EXPECT_EQ(screen->lblSourceName->text(), "Baker, Ann ");
    EXPECT_EQ(screen->lblTargetBandNumber->text(), "B-2");
    EXPECT_EQ(screen->lblSourceAdmitDate->text(), "11/02/2026 09:00");
    screen->cmdRunMerge_Click();
    EXPECT_EQ(shownTexts().back(), "The PreMerge Report must be run at least once before running the actual merge.");

    screen->txtReason->setText(QStringLiteral("Duplicate admission"));
    // A snapshot of the patient rows from before the report. The comparison after it shows that a
    // pre-merge report leaves both infants as they were.
    const QString before = patientData();
    screen->cmdReport_Click();

    // Stops here if no preview came, because pdf would name no file to read. The shown messages
    // are printed to tell why.
    ASSERT_EQ(previews, 1) << shownTexts().join('\n').toStdString();
    const QString text = pdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("MedicalRecordNumber is 123 in source, but is blank in target.")));
    EXPECT_TRUE(text.contains(QStringLiteral("Report Run by UserID: merger")));
    EXPECT_EQ(patientData(), before);
    // The report's lines are needed only until the preview is made. They are gone afterwards,
    // while the merge record itself stays.
    EXPECT_EQ(count(QStringLiteral("select count(*) from MergeReportRecords")), 0);
    // The screen leaves the number of the new record in the global. That is how the later merge,
    // and a screen opened again, find the same record.
    EXPECT_EQ(CurrentMergeHistoryID, scalar(QStringLiteral("select MergeHistoryID from MergeHistory")).toInt());
    // concat_ws leaves out nulls, so a column that was not filled shortens the joined text and
    // fails the comparison. The snapshot takes the number 123 from the source, the band B-2 from
    // the target and the reason from the text box.
    EXPECT_EQ(scalar(QStringLiteral("select concat_ws('|', SourcePatientID, TargetPatientID, SourceMRN, TargetBandNumber, "
                                    "SourceAdmitDatetime, MergeReason, premergereportrunbyuserid) from MergeHistory"))
                  .toString(),
              "101|102|123|B-2|2026-11-02 09:00:00|Duplicate admission|merger");
    EXPECT_FALSE(screen->lblPreMergeRunOn->text().isEmpty());
    // Once a record exists its pair is fixed, so the find button is hidden. isVisibleTo asks
    // whether the button would show if the screen did; isVisible would be false for every button
    // here, as the screen itself is not shown.
    EXPECT_FALSE(screen->cmdFindSource->isVisibleTo(screen.get()));

    // A second new merge of the same pair is refused.
    CurrentMergeHistoryID = 0;
    auto second = openScreen();
    second->cmdReport_Click();
    EXPECT_EQ(shownTexts().back(), "A merge record already exists for these two patients. To work with the merge for "
                                   "these two patients, select it from the list of existing merge records.");
    EXPECT_EQ(count(QStringLiteral("select count(*) from MergeHistory")), 1);
}

// A pre-merge report the run refuses is told once; its lines go and the next report previews.
TEST_F(MergeScreenTest, APreMergeReportTheRunRefusesIsToldAndTheNextOnePreviews) {
    const QString file = reports.filePath(QStringLiteral("premerge report.rpt"));
    QFile shipped(file);
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    const QByteArray definition = shipped.readAll();
    shipped.close();
    // Replaces the whole definition file. The lambda returns nothing, which ASSERT_TRUE needs, and
    // the file is closed when f goes out of scope, before the report reads it.
    auto write = [&](const QByteArray& xml) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(xml);
    };
    // Puts the time limit back to 0 even when an ASSERT leaves the test in the middle of the loop;
    // otherwise the limit would stay in force for the tests that follow.
    const auto restore = qScopeGuard([] { setReportRunSeconds(0); });
    auto screen = openScreen();
    for (const ReportRefusal& refusal : kReportRefusals) {
        SCOPED_TRACE(refusal.name);
        // Each refusal is built from the definition read at the start, not from the file as the
        // last round left it, so the replaced queries do not pile up.
        write(withReportQuery(definition, QString::fromLatin1(refusal.query)));
        setReportRunSeconds(refusal.seconds);
        scriptedUi().messages.clear();
        EXPECT_NO_THROW(screen->cmdReport_Click());
        // The limit covers the press alone and is lifted before the results are checked.
        setReportRunSeconds(0);
        ASSERT_EQ(shownTexts().size(), 1);
        // Just the end of the message is compared; what the screen puts in front of the refusal's
        // words is left open. The size check before it makes sure the user is told once.
        EXPECT_TRUE(shownTexts()[0].endsWith(QLatin1String(refusal.told))) << shownTexts()[0].toStdString();
        EXPECT_EQ(previews, 0);
        EXPECT_EQ(count(QStringLiteral("select count(*) from MergeReportRecords")), 0);
        // The button must come back after a refusal, since the same screen is used for the next
        // round and for the good report after the loop.
        EXPECT_TRUE(screen->cmdReport->isEnabled());
    }
    write(definition);
    scriptedUi().messages.clear();
    // The same screen and the same merge record now give a preview, so the refused runs left
    // nothing behind that blocks a later one.
    screen->cmdReport_Click();
    EXPECT_EQ(previews, 1) << shownTexts().join('\n').toStdString();
    EXPECT_TRUE(pdfText(pdf).contains(QStringLiteral("MedicalRecordNumber is 123 in source")));
    // A refusal is told to the user but is not logged as a critical error, not even once over all
    // the rounds.
    EXPECT_EQ(count(QStringLiteral("select count(*) from CriticalErrorLog")), 0);
}

TEST_F(MergeScreenTest, PerformMergeCommitsCompletesTheHistoryAndKeepsItsReport) {
    auto screen = openScreen();
    int highest = 0;
    // The bar is back at 0 by the time a click returns, so the test can see that it moved only by
    // noting the highest value as the signal comes in.
    QObject::connect(screen->ProgressBar1, &QProgressBar::valueChanged, [&](int value) { highest = std::max(highest, value); });
    screen->cmdReport_Click();
    // After each run the bar is back at its start and the status names no step.
    EXPECT_GT(highest, 0);
    EXPECT_EQ(screen->ProgressBar1->value(), 0);
    EXPECT_EQ(screen->lblStatusMessage->text(), QString());
    highest = 0;
    // The merge asks before it runs, so the Yes has to be queued before the press.
    scriptedUi().answer(vbYes);
    screen->cmdRunMerge_Click();
    EXPECT_GT(highest, 0);
    EXPECT_EQ(screen->ProgressBar1->value(), 0);
    EXPECT_EQ(screen->lblStatusMessage->text(), QString());

    // One preview from the pre-merge report and one from the merge itself. The text read below is
    // that of the second.
    ASSERT_EQ(previews, 2) << shownTexts().join('\n').toStdString();
    EXPECT_TRUE(pdfText(pdf).contains(QStringLiteral("MedicalRecordNumber is 123 in source")));
    EXPECT_EQ(count(QStringLiteral("select count(*) from MergeReportRecords where MergeMessage like '%Value in target "
                                   "was used in merge.'")),
              3);   // record number, middle name, band number
    EXPECT_EQ(count(QStringLiteral("select count(*) from Infants where PatientID = 101")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from InfantRaces where PatientID = 102")), 1);
    EXPECT_FALSE(scalar(QStringLiteral("select MergeRunOn from MergeHistory")).isNull());
    EXPECT_GT(count(QStringLiteral("select count(*) from MergeReportRecords")), 0);
    // A completed merge can be neither reported as pending nor run again from this screen.
    EXPECT_FALSE(screen->cmdReport->isEnabled());
    EXPECT_FALSE(screen->cmdRunMerge->isEnabled());

    // Opened again from the list: the source comes from the history snapshot, the report from the kept lines.
    auto again = openScreen();
    EXPECT_EQ(again->lblSourceMRN->text(), "123");
    again->cmdViewDetails_Click();
    EXPECT_EQ(previews, 3);
    EXPECT_TRUE(pdfText(pdf).contains(QStringLiteral("MedicalRecordNumber is 123 in source")));
}

TEST_F(MergeScreenTest, ViewingAndSavingTheReportOfACompletedMergeAuditsBothInfants) {
    auto screen = openScreen();
    screen->cmdReport_Click();
    scriptedUi().answer(vbYes);
    screen->cmdRunMerge_Click();
    ASSERT_EQ(count(QStringLiteral("select count(*) from Infants where PatientID = 101")), 0);

    // Switched on after the merge, so the previews made so far leave no audit rows and the ones
    // counted below come from viewing the details.
    settings->insert(QStringLiteral("AuditViewCopyPrint"), true);
    screen->cmdViewDetails_Click();
    // The merged-away source is named through the history row.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(AuditType || ORGPTPATIENTID, ',' order by AuditType, ORGPTPATIENTID) "
                                    "from AuditPatientDataEvents where DataDescription = 'Merge Report' and "
                                    "AuditQXLUser = 'merger'"))
                  .toString(),
              "C101,C102,V101,V102");
}

// Another workstation deletes the merge record (Delete Merge) before the run,
// or while the run waits for the row: the run merges nothing and says so; no
// critical display, no critical-error log row.
TEST_F(MergeScreenTest, AMergeWhoseRecordWasDeletedMeanwhileIsToldAndMergesNothing) {
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "held" : "committed");
        // The second round runs on what the first left behind, so the record is removed and the
        // number cleared to let the report write a new one.
        execute(QStringLiteral("delete from MergeHistory"));
        CurrentMergeHistoryID = 0;
        auto screen = openScreen();
        screen->cmdReport_Click();
        const QString deleteMerge = QStringLiteral("delete from MergeHistory where SourcePatientID = 101");
        std::unique_ptr<HeldTransaction> other;
        if (held) {
            // The other workstation locks and deletes the record but does not commit yet, so the
            // merge has to wait for that row. Handing over the process number of the tested
            // connection lets the helper commit as soon as that connection is waiting, which puts
            // the delete in the middle of the run.
            other = std::make_unique<HeldTransaction>(
                mDatabase, QStringLiteral("select 1 from MergeHistory where SourcePatientID = 101 for update; ") +
                               deleteMerge);
            other->commitOnceWaiting(scalar(QStringLiteral("select pg_backend_pid()")).toLongLong());
        } else {
            execute(deleteMerge);
        }
        // Drops what the report showed, so that the messages and screens checked below belong to
        // the merge press.
        scriptedUi().reset();
        scriptedUi().answer(vbYes);
        screen->cmdRunMerge_Click();
        // Shows that the run really waited. If it had finished without meeting the lock, the held
        // round would have tested the same thing as the committed one.
        if (other) EXPECT_TRUE(other->finish()) << "the run did not wait for the delete";

        ASSERT_FALSE(scriptedUi().messages.empty());
        EXPECT_EQ(shownTexts().back(), "The merge was not run: its merge record was deleted at another workstation.  "
                                       "Nothing was merged.");
        for (const QString& text : shownTexts()) EXPECT_FALSE(text.contains("Critical")) << text.toStdString();
        for (const QString& shown : scriptedUi().shownScreens) EXPECT_NE(shown, QStringLiteral("frmErrorDisplay"));
        EXPECT_EQ(count(QStringLiteral("select count(*) from CriticalErrorLog")), 0);
        EXPECT_EQ(count(QStringLiteral("select count(*) from Infants where PatientID = 101")), 1);
        // The merge must leave no audit of a deleted source either, since the infant is still
        // there.
        EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail where UpdateType = 'DelMrg'")), 0);
    }
}

// Delete Merge while the merge runs at another workstation: the run holds its
// record, so the delete waits for it and finds it completed, or, while the run
// goes on, is told it runs; the record stays for the run to complete.
TEST_F(MergeScreenTest, DeleteMergeOfAMergeUnderWayIsToldAndTheRunCompletes) {
    // Auditing is on so that a delete that went through would leave a row; only then does the zero
    // count below prove anything. The flag is global and is turned off at the end.
    gAuditTrailOn = true;
    execute(QStringLiteral("insert into MergeHistory (MergeHistoryID, OrgID, SourcePatientID, TargetPatientID, "
                           "SourceLastName, SourceFirstName, TargetLastName, TargetFirstName) values "
                           "(2, 'ORG1', 101, 102, 'Cole', 'Bo', 'Baker', 'Ann')"));
    frmMergeChoose list;
    list.Form_Load();
    list.grdMerges->setCurrentRow(0);
    // The run as it holds its record, not yet completed.
    HeldTransaction run(mDatabase, QStringLiteral("select 1 from MergeHistory where MergeHistoryID = 2 for no key "
                                                  "update"));
    // The other run is not going to let go during the press, so the delete waits for one second
    // and gives up. The screen has to turn that timeout into the message that the merge is being
    // run.
    DE1().CNN1.setCommandTimeout(1);
    scriptedUi().reset();
    scriptedUi().answer(vbYes);
    list.cmdDelete_Click();
    EXPECT_EQ(shownTexts().back(), "This merge is being run at another workstation, so it cannot be deleted.");
    for (const QString& shown : scriptedUi().shownScreens) EXPECT_NE(shown, QStringLiteral("frmErrorDisplay"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from CriticalErrorLog")), 0);
    // After the timeout the screen must have rolled back. A transaction left open would make the
    // next statements on this connection fail or stay uncommitted.
    EXPECT_FALSE(DE1().CNN1.inTransaction());
    run.commit();
    EXPECT_EQ(count(QStringLiteral("select count(*) from MergeHistory")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail where TableName = 'MergeHistory'")), 0);
    gAuditTrailOn = false;
}

// Delete Merge at another workstation while the pre-merge report runs: the
// report's next line meets its record gone, which is told once, in words;
// nothing critical, and the screen closes with nothing left to show.
TEST_F(MergeScreenTest, APreMergeReportWhoseRecordDeleteMergeRemovedIsToldOnceInWords) {
    auto screen = openScreen();
    // The delete needs a connection of its own: made on the report's connection it would be part
    // of the report's own work and not a change from outside.
    const auto elsewhere = otherWorkstation();
    bool deleted = false;
    // Watches the statements of the report. The delete is made once, at the first statement that
    // names InfantRaces after the record's number is known; before that there is no record to
    // delete. The flag is set first so that later statements pass by.
    setStatementObserver(cn(), [&](const QString& sql, const QVariantList&) {
        if (deleted || CurrentMergeHistoryID == 0 || !sql.contains(QLatin1String("InfantRaces"), Qt::CaseInsensitive))
            return;
        deleted = true;
        // The lines go first because they name the record that is deleted next.
        elsewhere->exec(QStringLiteral("delete from MergeReportRecords where MergeHistoryID = $1"), {CurrentMergeHistoryID});
        elsewhere->exec(QStringLiteral("delete from MergeHistory where MergeHistoryID = $1"), {CurrentMergeHistoryID});
    });
    screen->cmdReport_Click();
    // The observer refers to local variables of this test, so it is taken off before they go out
    // of scope and before the counts below run through it.
    setStatementObserver(cn(), {});
    // If the delete never happened, the checks that follow would say nothing about a record lost
    // during the report.
    ASSERT_TRUE(deleted);
    EXPECT_EQ(shownTexts(),
              QStringList{QStringLiteral("The merge record was deleted at another workstation.  Nothing was saved.")});
    for (const ShownMessage& m : scriptedUi().messages) EXPECT_NE(m.title, QStringLiteral("Critical Error"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from CriticalErrorLog")), 0);
    EXPECT_EQ(previews, 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Infants")), 2);
}

TEST_F(MergeScreenTest, AStoppedMergeDeletesItsLinesAndLeavesTheHistoryPrepared) {
    auto screen = openScreen();
    screen->cmdReport_Click();
    // The source's weight is changed after the report was read, so the merge meets a difference
    // the report did not have, and stops instead of choosing one of the two values.
    execute(QStringLiteral("update InfantLiveBirths set BirthWeight = 1200 where PatientID = 101"));
    scriptedUi().answer(vbYes);
    screen->cmdRunMerge_Click();
    // This is still the preview of the pre-merge report; a stopped merge shows none.
    EXPECT_EQ(previews, 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from MergeReportRecords")), 0);
    // An empty MergeRunOn is what marks a record as prepared and not completed, so this merge can
    // be tried again.
    EXPECT_TRUE(scalar(QStringLiteral("select MergeRunOn from MergeHistory")).isNull());
    EXPECT_EQ(count(QStringLiteral("select count(*) from Infants where PatientID = 101")), 1);
}

TEST_F(MergeScreenTest, TheListRefusesToDeleteACompletedMergeAndDeletesAPreparedOneWithAudit) {
    gAuditTrailOn = true;
    // One completed merge, one prepared one and one of another site. The list shows two rows, so
    // the record of ORG2 is left out.
    execute(QStringLiteral("insert into MergeHistory (MergeHistoryID, OrgID, SourcePatientID, TargetPatientID, "
                           "SourceLastName, SourceFirstName, SourceMRN, TargetLastName, TargetFirstName, MergeRunOn) "
                           "values (1, 'ORG1', 101, 102, 'Baker', 'Ann', '123', 'Baker', 'Ann', '2026-12-01'), "
                           "(2, 'ORG1', 103, 102, 'Cole', 'Bo', null, 'Baker', 'Ann', null), "
                           "(3, 'ORG2', 101, 102, 'Other', 'Site', null, 'x', 'y', null)"));
    frmMergeChoose list;
    list.Form_Load();
    ASSERT_EQ(list.grdMerges->rowCount(), 2);
    // Column 1 holds the source. The band number was not given for this record, so nothing follows
    // "BB:".
    EXPECT_EQ(list.grdMerges->text(0, 1), "Baker, Ann    (MRN:123 BB:)");
    EXPECT_EQ(list.windowTitle(), "Merges List   -  LOGGED IN USERID: merger");

    list.grdMerges->setCurrentRow(0);
    list.cmdDelete_Click();
    EXPECT_EQ(shownTexts().back(), "This merge has been completed so it cannot be deleted.");

    list.grdMerges->setCurrentRow(1);
    // Whoever the main window showed last is no party to the merge.
    gCurrentPatientID = 555;
    scriptedUi().answer(vbYes);
    list.cmdDelete_Click();
    EXPECT_EQ(shownTexts().back(), "Do you want to delete the merge entry for: \r\nSOURCE: Cole, Bo    (MRN: BB:)\r\n"
                                   "TARGET: Baker, Ann    (MRN: BB:)?");
    // Of three records two are left, the completed one and the one of the other site; the list
    // shows just the first of these.
    EXPECT_EQ(count(QStringLiteral("select count(*) from MergeHistory")), 2);
    EXPECT_EQ(list.grdMerges->rowCount(), 1);
    // The delete writes one audit row for each infant of the pair, both under the key of the
    // merge, 2. The number 555 appearing here would mean that the current patient was taken in
    // place of the pair.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(tableKey || '/' || UpdateType || '/' || PatientID, ',' order by "
                                    "PatientID) from AuditTrail where TableName = 'MergeHistory'"))
                  .toString(),
              "2/Del/102,2/Del/103");
    gAuditTrailOn = false;
    gCurrentPatientID = 0;
}

// Sorted by any heading, either way, the list's Select, double-click and
// Delete act on the merge the chosen row shows, never on the one at its place
// in the order the rows were read.
TEST_F(MergeScreenTest, TheSortedListActsOnTheRowShown) {
    // Merges 1 and 2 are the same pair in opposite directions with the same names on both sides,
    // so the numbers alone tell them apart. Merge 3 has other names, so sorting by source or
    // target really moves rows.
    execute(QStringLiteral("insert into MergeHistory (MergeHistoryID, OrgID, SourcePatientID, TargetPatientID, "
                           "SourceLastName, SourceFirstName, SourceMRN, TargetLastName, TargetFirstName, TargetMRN) "
                           "values (1, 'ORG1', 4000099, 101, 'Kim', 'Ann', '4000099', 'Kim', 'Ann', 'D0000101'), "
                           "(2, 'ORG1', 101, 4000099, 'Kim', 'Ann', 'D0000101', 'Kim', 'Ann', '4000099'), "
                           "(3, 'ORG1', 103, 102, 'Adams', 'Bo', '103', 'Zeta', 'Cy', '102')"));
    frmMergeChoose list;
    list.Form_Load();
    ASSERT_EQ(list.grdMerges->rowCount(), 3);
    // The merge the row shows, by its two texts.
    auto shownMerge = [&](int row) {
        return scalar(QStringLiteral("select MergeHistoryID from MergeHistory where SourceMRN = $1 and TargetMRN = $2"),
                      {list.grdMerges->text(row, 1).section(QStringLiteral("MRN:"), 1).section(u' ', 0, 0),
                       list.grdMerges->text(row, 2).section(QStringLiteral("MRN:"), 1).section(u' ', 0, 0)})
            .toInt();
    };
    int opened = 0;
    // Catches the merge screen as the list opens it and notes which record it was opened for.
    scriptedUi().onShow(QStringLiteral("frmMerge"), [&](QDialog&) {
        opened = CurrentMergeHistoryID;
        return 0;
    });
    // Three columns, two directions and three rows make 18 rounds, each trying Select,
    // double-click and Delete on one row.
    for (int col : {0, 1, 2}) {
        for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            list.grdMerges->sortByColumn(col, order);
            for (int row = 0; row < 3; ++row) {
                const int shown = shownMerge(row);
                ASSERT_NE(shown, 0);
                list.grdMerges->setCurrentRow(row);
                // Cleared before each action, so a number left from the action before cannot pass
                // for an opening that did not happen.
                opened = 0;
                list.cmdSelect_Click();
                EXPECT_EQ(opened, shown) << "select, column " << col << " row " << row;
                EXPECT_EQ(MergeSourcePatientID, scalar(QStringLiteral("select SourcePatientID from MergeHistory where "
                                                                      "MergeHistoryID = $1"), {shown}).toInt());
                // Select read the list again: sort it as the user left it.
                list.grdMerges->sortByColumn(col, order);
                list.grdMerges->setCurrentRow(row);
                opened = 0;
                // Raises the signal a double-click on the row gives, without needing mouse events.
                emit list.grdMerges->rowDoubleClicked(row);
                EXPECT_EQ(opened, shown) << "double-click, column " << col << " row " << row;
                list.grdMerges->sortByColumn(col, order);
                list.grdMerges->setCurrentRow(row);
                const QString question = QStringLiteral("Do you want to delete the merge entry for: \r\nSOURCE: ") +
                                         list.grdMerges->text(row, 1) + QStringLiteral("\r\nTARGET: ") +
                                         list.grdMerges->text(row, 2) + u'?';
                // The answer is No, so the three records stay for the remaining rounds; the
                // question alone shows which merge the delete would take.
                scriptedUi().answer(vbNo);
                list.cmdDelete_Click();
                EXPECT_EQ(shownTexts().back(), question) << "delete, column " << col << " row " << row;
                list.grdMerges->sortByColumn(col, order);
            }
        }
    }
    // Yes deletes the merge shown, and only it.
    list.grdMerges->sortByColumn(2, Qt::DescendingOrder);
    // Read before the delete, because afterwards row 0 shows another merge.
    const int shown = shownMerge(0);
    list.grdMerges->setCurrentRow(0);
    scriptedUi().answer(vbYes);
    list.cmdDelete_Click();
    EXPECT_EQ(count(QStringLiteral("select count(*) from MergeHistory")), 2);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from MergeHistory where MergeHistoryID = $1"), {shown}).toInt(), 0);
}

// A Delete Merge pressed on a list read before another workstation ran that
// merge (committed before the press, or held while the delete waits for the
// merge record): refused in the list's words, the record and its audit kept.
TEST_F(MergeScreenTest, DeleteMergeOfAMergeRunMeanwhileIsRefusedAndTheRecordKept) {
    gAuditTrailOn = true;
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "held" : "committed");
        execute(QStringLiteral("delete from MergeHistory"));
        execute(QStringLiteral("insert into MergeHistory (MergeHistoryID, OrgID, SourcePatientID, TargetPatientID, "
                               "SourceLastName, SourceFirstName, TargetLastName, TargetFirstName) values "
                               "(2, 'ORG1', 101, 102, 'Cole', 'Bo', 'Baker', 'Ann')"));
        frmMergeChoose list;
        // The list is read while the merge is still prepared, so its row knows nothing of the run
        // that follows. The delete must therefore look at the record again and not trust the row.
        list.Form_Load();
        list.grdMerges->setCurrentRow(0);
        const QString run = QStringLiteral("update MergeHistory set MergeRunOn = '2026-12-01 10:00' where "
                                           "MergeHistoryID = 2");
        std::unique_ptr<HeldTransaction> other;
        if (held) {
            // The other run has set its completion time but not committed it. The delete waits for
            // the row, and after the commit must see the new time and refuse.
            other = std::make_unique<HeldTransaction>(mDatabase, run);
            other->commitOnceWaiting(scalar(QStringLiteral("select pg_backend_pid()")).toLongLong());
        } else {
            execute(run);
        }
        scriptedUi().reset();
        scriptedUi().answer(vbYes);
        list.cmdDelete_Click();
        if (other) EXPECT_TRUE(other->finish()) << "the delete did not wait for the merge";
        EXPECT_EQ(shownTexts().back(), "This merge has been completed so it cannot be deleted.");
        EXPECT_EQ(count(QStringLiteral("select count(*) from MergeHistory where MergeRunOn is not null")), 1);
        // With auditing on, zero rows here show that the refused delete left no trace of a
        // deletion.
        EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail where TableName = 'MergeHistory'")), 0);
    }
    gAuditTrailOn = false;
}

// Two merges of one pair in opposite directions: the one that meets the other
// committed (before its run, or while its run waits for the infants) merges
// nothing and is told in words; no critical display, no critical-error log row.
TEST_F(MergeScreenTest, AMergeOfAPairMergedTheOtherWayMeanwhileIsToldAndMergesNothing) {
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "held" : "committed");
        auto screen = openScreen();
        // The report has to come first, while both infants are still there; afterwards the
        // committed round could not create the record the merge needs.
        screen->cmdReport_Click();
        // The other workstation merged 102 into 101.
        const QString opposite = QStringLiteral(
            "update InfantDepartmentStays set PatientID = 101 where PatientID = 102; "
            "update InfantAdmits set PatientID = 101 where PatientID = 102; "
            "delete from InfantLiveBirths where PatientID = 102; "
            "delete from Infants where PatientID = 102; "
            "insert into MergeHistory (MergeHistoryID, OrgID, SourcePatientID, TargetPatientID, TargetFirstName, "
            "TargetLastName, TargetMRN, MergeRunOn) values (90, 'ORG1', 102, 101, 'Ann', 'Baker', '123', "
            "'2026-12-01 10:00')");
        std::unique_ptr<HeldTransaction> other;
        if (held) {
            // Both infants are locked in order of their number. Two runs on the same pair that
            // both do this cannot each hold one infant while waiting for the other.
            other = std::make_unique<HeldTransaction>(
                mDatabase, QStringLiteral("select 1 from Infants where PatientID in (101, 102) order by PatientID for no "
                                          "key update; ") + opposite);
        } else {
            execute(opposite);
        }
        scriptedUi().reset();
        scriptedUi().answer(vbYes);
        if (other) other->commitOnceWaiting(scalar(QStringLiteral("select pg_backend_pid()")).toLongLong());
        screen->cmdRunMerge_Click();
        if (other) EXPECT_TRUE(other->finish()) << "the merge did not wait for the other";
        ASSERT_FALSE(scriptedUi().messages.empty());
        // Committed before the press, the checks find the target gone; met by the run, the run names the merge.
        EXPECT_EQ(shownTexts().back(),
                  held ? "The merge was not run: the target infant was merged at another workstation into the chart "
                         "of Ann Baker (MRN 123).  Nothing was merged."
                       : "Target infant could not be located.  Pre-merge report cannot continue.");
        for (const QString& text : shownTexts()) EXPECT_FALSE(text.contains("Critical")) << text.toStdString();
        for (const QString& shown : scriptedUi().shownScreens) EXPECT_NE(shown, QStringLiteral("frmErrorDisplay"));
        EXPECT_EQ(count(QStringLiteral("select count(*) from CriticalErrorLog")), 0);
        EXPECT_EQ(count(QStringLiteral("select count(*) from Infants where PatientID = 101")), 1);
        // The one completed merge is record 90 of the other workstation; the refused one stays
        // uncompleted.
        EXPECT_EQ(count(QStringLiteral("select count(*) from MergeHistory where MergeRunOn is not null")), 1);
        // The next try starts from an infant that is there again.
        execute(QStringLiteral("delete from MergeHistory where MergeHistoryID = 90"));
        execute(QStringLiteral("insert into Infants (OrgID, PatientID, FirstName, LastName, MiddleName, MotherID, "
                               "PregnancyID, FetusID) values ('ORG1', 102, 'Ann', 'Baker', 'Lee', 1, 1, 12)"));
        execute(QStringLiteral("insert into InfantLiveBirths (OrgID, PatientID, BirthDate, BirthTime, BirthWeight, "
                               "BandNumber) values ('ORG1', 102, '2026-11-02', '1899-12-30 08:15', 1250, 'B-2') "
                               "on conflict do nothing"));
        // Admission 502 and its stay went to infant 101 and are given back to 102, so the second
        // round starts from the same rows as the first.
        execute(QStringLiteral("update InfantAdmits set PatientID = 102 where AdmitID = 502"));
        execute(QStringLiteral("update InfantDepartmentStays set PatientID = 102 where AdmitID = 502"));
        execute(QStringLiteral("delete from MergeHistory"));
        // The record is deleted just above, so its number must go too, or the next report would
        // look for it and not write a new one.
        CurrentMergeHistoryID = 0;
    }
}

// Department Stays left open on the source while the merge runs (at another
// workstation): its presses and its next opening name the chart the infant
// went to, as the holds do, never "no admission to work on".
TEST_F(MergeScreenTest, DepartmentStaysOfAnInfantMergedMeanwhileNamesTheChartItWentTo) {
    // Gives the target a number of its own that differs from the source's 123, so that the 456 in
    // the messages shows that they name the target's chart.
    execute(QStringLiteral("update Infants set MedicalRecordNumber = '456' where PatientID = 102"));
    // Department Stays opens on the current infant and admission, so both are set before the form
    // is loaded.
    gCurrentPatientID = kSource;
    gCurrentAdmitID = 501;
    frmDepartmentStays stays;
    stays.Form_Load();
    ASSERT_TRUE(scriptedUi().messages.empty()) << scriptedUi().messages[0].text.toStdString();

    auto screen = openScreen();
    screen->cmdReport_Click();
    scriptedUi().answer(vbYes);
    screen->cmdRunMerge_Click();
    ASSERT_EQ(count(QStringLiteral("select count(*) from Infants where PatientID = 101")), 0);
    // The merge ran at another workstation: this one's current infant and admission are as they were.
    gCurrentPatientID = kSource;
    gCurrentAdmitID = 501;

    // Pointers to the three press methods, so the same check runs for save, end and transfer. The
    // screen still holds the infant it was opened with, and each press must find out by itself
    // that the infant is gone, with one message and nothing saved.
    for (const auto& press : {&frmDepartmentStays::cmdSaveStay_Click, &frmDepartmentStays::cmdEndStay_Click,
                              &frmDepartmentStays::cmdTransfer_Click}) {
        scriptedUi().reset();
        (stays.*press)();
        ASSERT_EQ(scriptedUi().messages.size(), 1u);
        EXPECT_EQ(scriptedUi().messages[0].text,
                  QStringLiteral("This infant has been merged into the chart of Ann Baker (MRN 456) at another "
                                 "workstation.  Nothing was saved; open that chart to work on the infant."));
    }
    scriptedUi().reset();
    frmDepartmentStays again;
    // Opening the screen gives nearly the same text, but without "Nothing was saved", since no
    // press was made that could have saved something.
    again.Form_Load();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("This infant has been merged into the chart of Ann Baker (MRN 456) at another "
                             "workstation; open that chart to work on the infant."));
    EXPECT_EQ(count(QStringLiteral("select count(*) from CriticalErrorLog")), 0);
}

TEST_F(MergeScreenTest, TheScreensShowTheirCaptionsInAScreenshot) {
    auto screen = openScreen();
    screen->resize(900, 520);
    // grab draws the widget into an image without showing it, so the size is set just before to
    // give a picture of known shape.
    const QImage shot = screen->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(QDir::temp().filePath(QStringLiteral("frmMerge.png"))));
    EXPECT_EQ(screen->cmdReport->text(), "Run Pre-Merge Report");
    EXPECT_EQ(screen->Label3->text(), "Merge Details");
    EXPECT_EQ(screen->windowTitle(), "Merge Details   -  LOGGED IN USERID: merger");
    EXPECT_EQ(screen->lblTargetName->text(), "Baker, Ann Lee");
    // A pair chosen before the screen opened cannot be changed on it; a new merge can choose one.
    EXPECT_FALSE(screen->cmdFindSource->isVisibleTo(screen.get()));
    // No pair and so nothing fixed: the find buttons must be there for the user to choose both
    // infants.
    MergeSourcePatientID = MergeTargetPatientID = 0;
    auto fresh = openScreen();
    EXPECT_TRUE(fresh->cmdFindSource->isVisibleTo(fresh.get()));
    EXPECT_EQ(fresh->cmdFindTarget->toolTip(), "Find target patient.");

    execute(QStringLiteral("insert into MergeHistory (MergeHistoryID, OrgID, SourcePatientID, TargetPatientID, "
                           "SourceLastName, SourceFirstName, SourceMRN, TargetLastName, TargetFirstName, "
                           "PremergeReportRunOn) values (1, 'ORG1', 101, 102, 'Baker', 'Ann', '123', 'Baker', 'Ann', "
                           "'2026-12-01 09:30')"));
    frmMergeChoose list;
    list.Form_Load();
    list.resize(960, 360);
    EXPECT_TRUE(list.grab().toImage().save(QDir::temp().filePath(QStringLiteral("frmMergeChoose.png"))));
    EXPECT_EQ(list.grdMerges->column(3).caption, "Last Premerge Report Run On");
    EXPECT_EQ(list.grdMerges->text(0, 3), "12/01/2026 09:30");
}


// ---- a merge cut by the lost server ---------------------------------------------------

// Where in the merge the server goes away.
enum class MergeLoss { BeforeTheFirstStatement, WhileAWriteWaitsOnALock, BetweenARowAndTheCommit, AtTheCommitWithheld,
                       AtTheCommitRunWithItsAnswerLost };

// The merge screen on a connection through a relay the test can cut, and
// another workstation to look at what the server holds.
class MergeOverRelay : public MergeScreenTest {
protected:
    void SetUp() override {
        MergeScreenTest::SetUp();
        // Opened before the relay comes into play and not led through it, so this connection still
        // answers while the tested one is cut.
        other = otherWorkstation();
        // The set-up above ran on the direct connection. From here on, each statement of the
        // screens passes through the relay.
        cn().Close();
        cn().Open(relay.params(mDatabase));
    }
    void TearDown() override {
        // The observer goes first so that no armed cut can fire again, then the relay is mended so
        // that the base clean-up can reach the server.
        setStatementObserver(cn(), {});
        relay.restore();
        MergeScreenTest::TearDown();
    }
    SilentRelay relay;
    std::unique_ptr<Connection> other;
};

class MergeLostServer : public MergeOverRelay, public ::testing::WithParamInterface<MergeLoss> {
protected:
    void TearDown() override {
        // A lock still held here could block the clean-up. In the usual course the test has
        // already rolled it back, hence the question about an open transaction.
        if (lockHolder && lockHolder->inTransaction()) lockHolder->RollbackTrans();
        MergeOverRelay::TearDown();
    }
    // Read through the other connection: it works during the cut and sees committed rows alone,
    // which is exactly what the merge has left on the server.
    long onServer(const QString& sql) { return other->exec(sql).value(0, 0).toLongLong(); }
    long sourceRows() { return onServer(QStringLiteral("select count(*) from Infants where PatientID = 101")); }
    long mergeLines() {
        return onServer(QStringLiteral("select count(*) from MergeReportRecords where MergeMessage like '%Value in "
                                       "target was used in merge.'"));
    }
    long earlierLines() {
        return onServer(QStringLiteral("select count(*) from MergeReportRecords where TableName = 'earlier'"));
    }
    // Counts the messages holding these words, so a test can ask for exactly one telling or for
    // none.
    long told(const QString& part) {
        return std::count_if(scriptedUi().messages.begin(), scriptedUi().messages.end(),
                             [&](const ShownMessage& m) { return m.text.contains(part); });
    }

    // Called right before the merge press. The first case cuts at once; the others prepare a cut
    // that comes when the run reaches its statement.
    void arm(MergeLoss loss) {
        switch (loss) {
        case MergeLoss::BeforeTheFirstStatement:
            relay.cut();
            return;
        case MergeLoss::WhileAWriteWaitsOnALock:
            // Another workstation holds the history row the merge holds for its run.
            lockHolder = otherWorkstation();
            lockHolder->BeginTrans();
            lockHolder->exec(QStringLiteral("select 1 from MergeHistory for update"));
            // The row lock taken above makes the merge's own "for no key update" on the history
            // row wait, and the cut comes during that wait. The first word is matched in either
            // case, the second in lower case.
            cutWhileWaiting(cn(), relay, [](const QString& s) {
                return s.contains(QLatin1String("mergehistory"), Qt::CaseInsensitive) &&
                       s.contains(QLatin1String("for no key update"));
            });
            return;
        case MergeLoss::BetweenARowAndTheCommit:
            // The statement after the merge's first report line.
            cutAfterStatement(cn(), relay, [](const QString& s) {
                return s.startsWith(QLatin1String("insert")) && s.contains(QLatin1String("mergereportrecords"));
            });
            return;
        case MergeLoss::AtTheCommitWithheld:
            relay.cutOnStatement(QStringLiteral("COMMIT"), SilentRelay::Delivery::Withhold);
            return;
        case MergeLoss::AtTheCommitRunWithItsAnswerLost:
            relay.cutOnStatement(QStringLiteral("COMMIT"), SilentRelay::Delivery::PassOn);
            return;
        }
    }

    std::unique_ptr<Connection> lockHolder;
};

// The merge's lines live with it: a merge cut at any moment leaves the
// infants, the earlier lines and the history as they were (or, when its
// commit ran, the whole merge), the reason as typed, and Perform Merge once
// the server is back merges once.
TEST_P(MergeLostServer, AMergeCutAtAnyMomentIsAllOrNothingAndRunsOnceWhenTheServerIsBack) {
    const MergeLoss loss = GetParam();
    auto screen = openScreen();
    screen->txtReason->setText(QStringLiteral("Duplicate admission"));
    screen->cmdReport_Click();
    ASSERT_EQ(previews, 1) << shownTexts().join('\n').toStdString();
    // A line kept from an earlier run of this merge, which the merge replaces only if it happens.
    execute(QStringLiteral("insert into MergeReportRecords (OrgID, UserID, TableName, MergeMessage, MergeHistoryID) "
                           "values ('ORG1', 'merger', 'earlier', 'kept', $1)"),
            {CurrentMergeHistoryID});
    scriptedUi().messages.clear();

    arm(loss);
    scriptedUi().answer(vbYes);
    screen->cmdRunMerge_Click();
    // The lock has done its work; left in place it would make the second press wait as well.
    if (lockHolder) lockHolder->RollbackTrans();
    const bool ran = loss == MergeLoss::AtTheCommitRunWithItsAnswerLost;

    EXPECT_EQ(told(QStringLiteral("Please try again when the database server is available.")), 1)
        << shownTexts().join('\n').toStdString();
    EXPECT_EQ(told(QStringLiteral("Critical Error")), 0);
    EXPECT_EQ(told(QStringLiteral("Someone else")), 0);
    EXPECT_EQ(screen->txtReason->text(), QStringLiteral("Duplicate admission"));
    EXPECT_EQ(sourceRows(), ran ? 0 : 1);
    EXPECT_EQ(mergeLines(), ran ? 3 : 0);
    EXPECT_EQ(earlierLines(), ran ? 0 : 1);
    EXPECT_EQ(onServer(QStringLiteral("select count(*) from MergeHistory where MergeRunOn is not null")), ran ? 1 : 0);

    // Taken off before the second press, or the cut armed through the observer could come again.
    setStatementObserver(cn(), {});
    relay.restore();
    scriptedUi().messages.clear();
    scriptedUi().answer(vbYes);
    // Where the first run was stored, this press has to recognise the completed merge. The
    // ordinary checks would report the deleted source as not found, which the test rules out
    // below.
    screen->cmdRunMerge_Click();
    EXPECT_EQ(told(QStringLiteral("try again")), 0);
    EXPECT_EQ(told(QStringLiteral("Someone else")), 0);
    EXPECT_EQ(told(QStringLiteral("could not be located")), 0) << "a stored merge is shown done, not refused";
    // From here the expected end is the same for the five moments: one merge, with its three lines
    // written once and the earlier line replaced.
    EXPECT_EQ(sourceRows(), 0);
    EXPECT_EQ(mergeLines(), 3);
    EXPECT_EQ(earlierLines(), 0);
    EXPECT_EQ(onServer(QStringLiteral("select count(*) from MergeHistory where MergeRunOn is not null")), 1);
    EXPECT_TRUE(screen->cmdViewDetails->isEnabled());
    EXPECT_FALSE(screen->cmdRunMerge->isEnabled());
}

// The function gives each case a readable name in the test output. The names must be unique and
// made of letters, digits or underscores; the empty return at the end is for a value outside the
// enum.
INSTANTIATE_TEST_SUITE_P(Moments, MergeLostServer,
                         ::testing::Values(MergeLoss::BeforeTheFirstStatement, MergeLoss::WhileAWriteWaitsOnALock,
                                           MergeLoss::BetweenARowAndTheCommit, MergeLoss::AtTheCommitWithheld,
                                           MergeLoss::AtTheCommitRunWithItsAnswerLost),
                         [](const ::testing::TestParamInfo<MergeLoss>& info) {
                             switch (info.param) {
                             case MergeLoss::BeforeTheFirstStatement: return std::string("BeforeTheFirstStatement");
                             case MergeLoss::WhileAWriteWaitsOnALock: return std::string("WhileAWriteWaitsOnALock");
                             case MergeLoss::BetweenARowAndTheCommit: return std::string("BetweenARowAndTheCommit");
                             case MergeLoss::AtTheCommitWithheld: return std::string("AtTheCommitWithheld");
                             case MergeLoss::AtTheCommitRunWithItsAnswerLost:
                                 return std::string("AtTheCommitRunWithItsAnswerLost");
                             }
                             return std::string();
                         });


// ---- the pre-merge report's merge record cut at its COMMIT --------------------------

class MergeRecordLostCommit : public MergeOverRelay, public ::testing::WithParamInterface<SilentRelay::Delivery> {};

// The pair's new merge record written by Pre-Merge Report, its COMMIT withheld
// or its answer lost with the server: the report pressed again once the server
// is back finds its own record stored (or writes it once) and previews, with
// no word of a record that already exists.
TEST_P(MergeRecordLostCommit, TheReportPressedAgainKeepsOneRecordAndPreviews) {
    auto screen = openScreen();
    screen->txtReason->setText(QStringLiteral("Duplicate admission"));
    bool armed = false;
    // The cut is armed only when the insert of the merge record goes by, so it hits the commit
    // that stores that record and not an earlier one. The flag keeps it to one cut.
    setStatementObserver(cn(), [&](const QString& sql, const QVariantList&) {
        const QString text = sql.trimmed().toLower();
        if (armed || !text.startsWith(QLatin1String("insert")) || !text.contains(QLatin1String("mergehistory"))) return;
        armed = true;
        relay.cutOnStatement(QStringLiteral("commit"), GetParam());
    });
    screen->cmdReport_Click();
    setStatementObserver(cn(), {});
    ASSERT_TRUE(armed);
    // Makes sure the connection was lost at the commit; otherwise the error shown could have come
    // from something else.
    EXPECT_TRUE(relay.statementCutDone(1000));
    ASSERT_EQ(shownTexts().size(), 1);
    EXPECT_TRUE(shownTexts()[0].endsWith(QStringLiteral("Please try again when the database server is available.")));
    // When the commit was passed on, the record is stored though the screen reported a failure;
    // when it was withheld, there is none.
    const long stored = GetParam() == SilentRelay::Delivery::PassOn ? 1 : 0;
    EXPECT_EQ(other->exec(QStringLiteral("select count(*) from MergeHistory")).value(0, 0).toLongLong(), stored);
    EXPECT_EQ(previews, 0);

    relay.restore();
    scriptedUi().messages.clear();
    // The second press meets either no record or its own from the first try. It must take its own
    // as this merge and not refuse it, as it does for a second new merge of a pair that already
    // has a record.
    screen->cmdReport_Click();
    EXPECT_TRUE(shownTexts().isEmpty()) << shownTexts().join('\n').toStdString();
    EXPECT_EQ(previews, 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from MergeHistory")), 1);
    // Both ways end with one record, and the screen holds its number, so the merge that follows
    // would find it.
    EXPECT_EQ(CurrentMergeHistoryID, scalar(QStringLiteral("select MergeHistoryID from MergeHistory")).toInt());
}

// Runs the test once for each fate of the commit and names the two runs Withheld and AnswerLost.
INSTANTIATE_TEST_SUITE_P(AtTheCommit, MergeRecordLostCommit,
                         ::testing::Values(SilentRelay::Delivery::Withhold, SilentRelay::Delivery::PassOn),
                         [](const ::testing::TestParamInfo<SilentRelay::Delivery>& info) {
                             return std::string(info.param == SilentRelay::Delivery::PassOn ? "AnswerLost" : "Withheld");
                         });

} // namespace
} // namespace tavrel::test
