/*
 * Drives one report screen class in its problems, procedures and medications forms, checking
 * defaults, window height, code lookup, saved selections and the printed report. The fixture
 * inserts its rows, installs a report runner and loads a problems screen, while tests of other
 * forms build their own. Codes follow one path: typed in the box, looked up when it loses focus,
 * added to the list, then used by the run. The expected percentage is the number of infants with a
 * listed code divided by the number on service in the period.
 */
#include "support/BuildPaths.h"
#include "support/FakeSettings.h"
#include "PlainPdfText.h"
#include "support/PdfText.h"
#include "support/References.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include "core/Globals.h"
#include "core/NullableDateBox.h"
#include "core/ReportRunner.h"
#include "core/SiteSettings.h"
#include "host/reports/ReportEngine.h"
#include "reports/rptInfantCodes.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>

using namespace tavrel;

namespace {

// Site B repeats PatientID 1, AdmitID 11 and an RDS problem of site A, so a query that joins or
// filters without OrgID would bring in the infant Other. Baker was admitted in February and has no
// discharge, so he counts as on service in March, while Clark's stay ended on 20 January although
// his RDS row has no resolved date. These overlaps decide the percentages below, so a changed date
// can shift them.
const char* const kFixture[] = {
    "insert into Infants (OrgID, PatientID, LastName, FirstName, MedicalRecordNumber) values ('A',1,'Adams','Amy','M1'),"
    " ('A',2,'Baker','Ben','M2'), ('A',3,'Clark','Cy','M3'), ('B',1,'Other','Fay','M9')",
    "insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate) values ('A',11,1,'2024-03-02'), ('A',12,2,'2024-02-20'),"
    " ('A',13,3,'2024-01-05'), ('B',11,1,'2024-03-02')",
    "insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate) values ('A',13,3,'2024-01-20')",
    "insert into ProblemCodes (ProblemCodeID, Description) values ('RDS','Respiratory distress'), ('JAUN','Jaundice')",
    "insert into InfantProblems (OrgID, InfantProblemID, PatientID, AdmitID, DateIdentified, DateResolved, ProblemCodeID,"
    " DiagnosisStatusCodeID) values ('A',1,1,11,'2024-03-03',null,'RDS','Active'), ('A',2,2,12,'2024-03-04',null,'JAUN','Active'),"
    " ('A',3,3,13,'2024-01-06',null,'RDS','Active'), ('B',1,1,11,'2024-03-03',null,'RDS','Active')",
    "insert into ProcedureCodes (ProcedureCodeID, Description) values ('INT','Intubation'), ('LP','Lumbar puncture')",
    "insert into InfantProcedures (OrgID, InfantProcedureID, PatientID, AdmitID, DateStarted, ProcedureCodeID) values"
    " ('A',1,1,11,'2024-03-02','LP'), ('A',2,2,12,'2024-03-04','INT'), ('A',3,2,12,'2024-02-21','LP')",
};

class InfantCodesTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        auto& settings = test::installFakeSettings();
        // The medications report is not copied, because the one test here that opens that form
        // does not run it.
        for (const QString& file : {QStringLiteral("problems by infant.rpt"), QStringLiteral("procedures by infant.rpt")})
            QFile::copy(tavrel::test::reportsDir() + QStringLiteral("/") + file, dir.filePath(file));
        settings.insert(QStringLiteral("SQLServerReportsFolder"), dir.path());
        gOrgID = QStringLiteral("A");
        gHospitalName = QStringLiteral("St. Elsewhere");
        for (const char* sql : kFixture) execute(QString::fromLatin1(sql));
        installReportRunner();
        // Loading comes last, after the settings, the globals and the rows it may read are in
        // place.
        screen.Form_Load();
    }
    void TearDown() override {
        // Clears the process-wide factory so that the runner does not reach into the next test.
        setReportRunnerFactory({});
        DbTest::TearDown();
    }
    QString previewText() { return previewText(screen); }
    // Takes the screen as a parameter, which hides the fixture's member of the same name, so that
    // a procedures screen can be previewed too. The PDF name is fixed: a test should preview once,
    // or a second run that stops early would give back the first run's text. Line breaks are kept,
    // and callers apply simplified() before matching phrases that may wrap.
    QString previewText(rptInfantCodes& screen) {
        const QString pdf = dir.filePath(QStringLiteral("preview.pdf"));
        test::scriptedUi().onShow(QStringLiteral("ReportPreview"), [pdf](QDialog& dialog) {
            return test::printPreviewTo(dialog, pdf);
        });
        screen.cmdReport_Click();
        return QFile::exists(pdf) ? test::plainPdfText(pdf) : QString();
    }
    // Setting the text in code moves no focus, so the lost-focus handler, which does the lookup,
    // is called by hand.
    void lookUp(const QString& code) {
        screen.txtCodeID->setText(code);
        screen.txtCodeID_LostFocus();
    }
    // Gives an empty string when nothing was reported, which lets a table of cases use "" for
    // silence.
    QString lastMessage() const {
        const auto& m = test::scriptedUi().messages;
        return m.empty() ? QString() : m.back().text;
    }

    QTemporaryDir dir;
    // Built with the fixture object, before SetUp runs, so it has no data until Form_Load.
    rptInfantCodes screen{SelectionKind::Problems};
};

TEST_F(InfantCodesTest, ANewScreenOffersTheListTheActivityPeriodAndTheUsualStatuses) {
    EXPECT_TRUE(screen.optSelect[0]->isChecked());
    EXPECT_TRUE(screen.mnuFile->isEnabled());
    EXPECT_TRUE(screen.optDateRange[0]->isChecked());
    // The activity period starts out open at the beginning and ends today. Tests that need fixed
    // results set both dates.
    EXPECT_TRUE(screen.dtFromActivity->isEmpty());
    EXPECT_EQ(screen.dtToActivity->date(), QDate::currentDate());
    EXPECT_TRUE(screen.dtToAdmit->isEmpty());
    EXPECT_EQ(screen.Tgrid1->rowCount(), 0);
    // Active and Resolved ticked and first, then the rest by description.
    ASSERT_EQ(screen.grdStatuses->rowCount(), 3);
    EXPECT_EQ(screen.grdStatuses->item(0, 1)->text(), QStringLiteral("Active"));
    EXPECT_EQ(screen.grdStatuses->item(1, 1)->text(), QStringLiteral("Resolved"));
    EXPECT_EQ(screen.grdStatuses->item(1, 0)->checkState(), Qt::Checked);
    EXPECT_EQ(screen.grdStatuses->item(2, 0)->checkState(), Qt::Unchecked);
    // Comparing the whole list checks the number and order of the columns as well as their names.
    QStringList statusHeadings;
    for (int c = 0; c < screen.grdStatuses->columnCount(); ++c) statusHeadings << screen.grdStatuses->horizontalHeaderItem(c)->text();
    EXPECT_EQ(statusHeadings, (QStringList{QStringLiteral("Present"), QStringLiteral("Description"), QStringLiteral("CodeID")}));
    EXPECT_EQ(screen.grdStatuses->item(0, 2)->text(), QStringLiteral("Active"));

    // The screen's headings and frames.
    QStringList shown;
    // findChildren searches all levels below the screen, so a caption is found whichever frame it
    // sits in.
    for (const QLabel* label : screen.findChildren<QLabel*>()) shown << label->text();
    for (const QGroupBox* frame : screen.findChildren<QGroupBox*>()) shown << frame->title();
    for (const char* caption : {"Infants and Diagnoses Report", "Selection Options", "Date Range Options", "Diagnosis Status",
                                "Diagnosis Selection List", "Report Description", "Selection List"})
        EXPECT_TRUE(shown.contains(QLatin1String(caption))) << caption << ": " << shown.join(u'|').toStdString();

    // The second option needs no list, and the File menu, which saves and opens lists, is switched
    // off with it.
    screen.optSelect[1]->setChecked(true);
    screen.optSelect_Click();
    EXPECT_FALSE(screen.mnuFile->isEnabled());
}

TEST_F(InfantCodesTest, EachScreenFitsA768LineScreenUnderAWindowFrame) {
    // A frame and a taskbar take about 70 lines of the 768.
    constexpr int kRoom = 768 - 70;
    // The forms differ in their controls, so each is built and measured on its own against 768 -
    // 70 = 698 lines.
    for (const SelectionKind kind : {SelectionKind::Problems, SelectionKind::Procedures, SelectionKind::Medications}) {
        rptInfantCodes shown(kind);
        shown.Form_Load();
        SCOPED_TRACE(shown.objectName().toStdString());
        // The height it opens at: its own size once set, else what its layout asks.
        const int opening = shown.testAttribute(Qt::WA_Resized) ? shown.height() : shown.sizeHint().height();
        EXPECT_LE(opening, kRoom);
        // A window cannot normally be made smaller than its layout's minimum, so a fitting opening
        // height is not enough: the minimum must fit as well.
        EXPECT_LE(shown.minimumSizeHint().height(), kRoom);
        // The statuses show whole, without a scroll bar.
        if (shown.grdStatuses) {
            // isVisible() is false for a child of a hidden window. Without show() the next check
            // would pass even when the scroll bar is needed. The procedures form has no status
            // grid and skips this.
            shown.show();
            EXPECT_FALSE(shown.grdStatuses->verticalScrollBar()->isVisible());
        }
    }
}

TEST_F(InfantCodesTest, TheCodeBoxLooksCodesUpAndTheListRefusesDuplicates) {
    // Holds the text typed, then the message, the description and the box text expected after the
    // lookup. A refused or unknown code stays as typed with no description, and blanks are ignored
    // without a message. For "rds" the lookup ignores case and the box changes to the stored
    // spelling, RDS. That case must stay last, because the adds after the loop use the code it
    // leaves behind.
    struct Case {
        const char* typed;
        const char* message;
        const char* description;
        const char* box;
    } cases[] = {{"A'B", "Problem Code ID cannot contain the single quote character (').", "", "A'B"},
                 {"NOPE", "Problem Code ID does not exist.", "", "NOPE"},
                 {"  ", "", "", "  "},
                 {"rds", "", "Respiratory distress", "RDS"}};
    for (const Case& c : cases) {
        // Drops the messages of the case before. Otherwise the blank case, which expects none,
        // would read "does not exist" from NOPE.
        test::scriptedUi().reset();
        lookUp(QString::fromLatin1(c.typed));
        EXPECT_EQ(lastMessage(), QString::fromLatin1(c.message)) << c.typed;
        EXPECT_EQ(screen.lblDescription->text(), QString::fromLatin1(c.description)) << c.typed;
        EXPECT_EQ(screen.txtCodeID->text(), QString::fromLatin1(c.box)) << c.typed;
    }
    screen.cmdAdd_Click();
    screen.cmdAdd_Click();
    EXPECT_EQ(screen.Tgrid1->rowCount(), 1);
    ASSERT_FALSE(test::scriptedUi().messages.empty());
    EXPECT_EQ(test::scriptedUi().messages.back().text, QStringLiteral("Problem ID RDS is already on the list."));
    EXPECT_EQ(test::scriptedUi().messages.back().title, QStringLiteral("Error Message"));
    // The failed lookup clears the description left by RDS, and the add then has no valid code to
    // take.
    lookUp(QStringLiteral("NOPE"));
    screen.cmdAdd_Click();
    EXPECT_EQ(screen.Tgrid1->rowCount(), 1) << "nothing added after a failed lookup";
}

TEST_F(InfantCodesTest, TheRunRefusesAnEmptyListAndShowsTheInfantsWithTheShareOnService) {
    // The dates and title are filled in first, so that the empty list is the one thing left for
    // the run to refuse.
    screen.dtFromActivity->setDate(QDate(2024, 3, 1));
    screen.dtToActivity->setDate(QDate(2024, 3, 10));
    screen.txtReportTitle->setText(QStringLiteral("Lungs"));
    screen.cmdReport_Click();
    EXPECT_EQ(lastMessage(),
              QStringLiteral("You have selected to search for specific diagnoses yet none have been entered on the selection"
                             " list. At least one diagnosis must be entered if you select the 'Use diagnosis selection"
                             " list option'."));

    lookUp(QStringLiteral("RDS"));
    screen.cmdAdd_Click();
    // On service in the period: Adams and Baker (Clark left in January); Adams had RDS.
    const QString text = previewText();
    // Both sides are simplified because the report text has a double space before "Percent" and
    // may wrap in the PDF. The share is 1 of 2, or 50 percent.
    for (const char* shown : {"St. Elsewhere", "Lungs (Diagnosis active during", "Adams, Amy", "Respiratory distress",
                              "Total infants on service during time period: 2.  Percent of these infants with selected"
                              " diagnoses: 50"})
        EXPECT_TRUE(text.simplified().contains(QString::fromLatin1(shown).simplified())) << shown << "\n" << text.toStdString();
    // Baker is on service but has jaundice, Clark has RDS but left in January, and Other belongs
    // to site B.
    for (const char* hidden : {"Baker", "Clark", "Other"})
        EXPECT_FALSE(text.contains(QLatin1String(hidden))) << hidden << "\n" << text.toStdString();
}

// Guards both halves of the percentage. With these rows, counting problem rows would give 4 of 2
// (200 percent), and counting patients without regard to their stay would give 3 of 2 (150
// percent). The right answer is Adams alone out of Adams and Baker, 50 percent.
TEST_F(InfantCodesTest, TheShareCountsEachInfantOnServiceOnceAndRowsStayInThePeriod) {
    // Two infants with an open RDS from before the period under a stay that is not ours; Adams has RDS twice.
    execute(QStringLiteral("insert into Infants (OrgID, PatientID, LastName, FirstName) values ('A',4,'Dunn','Di'), "
                           "('A',5,'Ezra','Eve')"));
    // Their stays, with no admission moment of ours.
    test::storeAdmission(cn(), QStringLiteral("A"), 98, 4);
    test::storeAdmission(cn(), QStringLiteral("A"), 99, 5);
    // The first two rows hang on stays 98 and 99, which have no row in InfantAdmits from this
    // test. The third is a second RDS for Adams in the same stay 11, dated inside the period.
    execute(QStringLiteral("insert into InfantProblems (OrgID, InfantProblemID, PatientID, AdmitID, DateIdentified, "
                           "DateResolved, ProblemCodeID, DiagnosisStatusCodeID) values "
                           "('A',4,4,98,'2024-02-01',null,'RDS','Active'), ('A',5,5,99,'2024-02-02',null,'RDS','Active'), "
                           "('A',6,1,11,'2024-03-05',null,'RDS','Active')"));
    lookUp(QStringLiteral("RDS"));
    screen.cmdAdd_Click();
    screen.dtFromActivity->setDate(QDate(2024, 3, 1));
    screen.dtToActivity->setDate(QDate(2024, 3, 10));
    screen.txtReportTitle->setText(QStringLiteral("Lungs"));
    const QString text = previewText().simplified();
    EXPECT_TRUE(text.contains(QStringLiteral("Total infants on service during time period: 2. Percent of these infants with "
                                             "selected diagnoses: 50")))
        << text.toStdString();
    for (const char* hidden : {"Dunn", "Ezra"}) EXPECT_FALSE(text.contains(QLatin1String(hidden))) << hidden;
}

} // namespace

namespace {

TEST_F(InfantCodesTest, TheFileMenuKeepsTheListAndOpensItAgain) {
    // Each code needs its own lookup before the add, since the add takes what the last lookup
    // found.
    for (const char* code : {"RDS", "JAUN"}) {
        lookUp(QString::fromLatin1(code));
        screen.cmdAdd_Click();
    }
    screen.txtReportTitle->setText(QStringLiteral("Mine"));
    // The report title serves as the name of the saved selection, and one row is stored per code,
    // hence the count of 2.
    screen.mnuSave_Click();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from ReportSelections where ReportType = 'InfProb' and ReportName = 'Mine'"))
                  .toInt(),
              2);

    // A second screen starts with an empty list, so the codes it shows later can come only from
    // the saved rows.
    rptInfantCodes fresh(SelectionKind::Problems);
    fresh.Form_Load();
    // Leaves a code and its description on the screen, so that the last two checks can show that
    // opening a selection clears them.
    fresh.txtCodeID->setText(QStringLiteral("RDS"));
    fresh.txtCodeID_LostFocus();
    // Registered before mnuOpen_Click, which opens the dialog and waits for its result. The cast
    // relies on this name belonging to a frmReportSelectionsEnterID.
    test::scriptedUi().onShow(QStringLiteral("frmReportSelectionsEnterID"), [](QDialog& dialog) {
        auto& d = static_cast<frmReportSelectionsEnterID&>(dialog);
        // findText gives -1 when the name is missing, and that would select nothing, so this step
        // also depends on the save above.
        d.cmbSelect->setCurrentIndex(d.cmbSelect->findText(QStringLiteral("Mine")));
        d.cmdOK_Click();
        return d.result();
    });
    fresh.mnuOpen_Click();
    EXPECT_EQ(fresh.txtReportTitle->text(), QStringLiteral("Mine"));
    EXPECT_EQ(fresh.selectionCodes().size(), 2);
    EXPECT_TRUE(fresh.txtCodeID->text().isEmpty());
    EXPECT_TRUE(fresh.lblDescription->text().isEmpty());
}

} // namespace

namespace {

// Uses its own screen, since the fixture's is fixed to problems. LP was done on Adams on 2 March
// and on Baker on 21 February, so with a period of 1 to 10 March the date alone separates them.
TEST_F(InfantCodesTest, TheProceduresScreenReportsProceduresOfThePeriod) {
    rptInfantCodes procedures(SelectionKind::Procedures);
    procedures.Form_Load();
    // The status grid is not created for this form, so code shared by the forms must test the
    // pointer before using it.
    EXPECT_EQ(procedures.grdStatuses, nullptr);
    procedures.txtCodeID->setText(QStringLiteral("LP"));
    procedures.txtCodeID_LostFocus();
    EXPECT_EQ(procedures.lblDescription->text(), QStringLiteral("Lumbar puncture"));
    procedures.cmdAdd_Click();
    procedures.cmdAdd_Click();
    EXPECT_EQ(lastMessage(), QStringLiteral("Procedure ID LP is already on the list."));
    // The list already holds LP, so the refusal can only concern the title: spaces alone count as
    // no title.
    procedures.txtReportTitle->setText(QStringLiteral("   "));
    procedures.dtFromActivity->setDate(QDate(2024, 3, 1));
    procedures.dtToActivity->setDate(QDate(2024, 3, 10));
    procedures.cmdReport_Click();
    EXPECT_EQ(lastMessage(), QStringLiteral("Report title must be entered ."));

    // Adams' puncture lies in the period, Baker's before it: 1 of the 2 on service.
    procedures.txtReportTitle->setText(QStringLiteral("Punctures"));
    const QString text = previewText(procedures).simplified();
    for (const char* shown : {"Punctures (Procedure performed during", "Adams, Amy", "Lumbar puncture",
                              "Percent of these infants with selected procedures: 50"})
        EXPECT_TRUE(text.contains(QLatin1String(shown))) << shown << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1String("Baker"))) << text.toStdString();
}

} // namespace
