/*
 * Runs the infant classification report screen against a test database and checks its grid, its
 * messages and the text it prints. The fixture copies the report files into a temporary folder,
 * fills the tables and then loads the screen, so the rows are there when the grid is built. A test
 * sets controls, calls the click handler itself and reads either the recorded messages or the
 * preview, which is printed to a PDF and turned back into text.
 */
#include "support/BuildPaths.h"
#include "support/FakeSettings.h"
#include "PlainPdfText.h"
#include "support/PdfText.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include "core/Globals.h"
#include "core/NullableDateBox.h"
#include "core/ReportRunner.h"
#include "core/SiteSettings.h"
#include "host/reports/ReportEngine.h"
#include "reports/rptInfantClassification.h"

#include <QDir>
#include <QFile>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>

using namespace tavrel;

namespace {

class InfantClassificationTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        auto& settings = test::installFakeSettings();
        for (const QString& file : {QStringLiteral("infant classifications by classification.rpt"),
                                    QStringLiteral("infant classifications by infant.rpt")})
            QFile::copy(tavrel::test::reportsDir() + QStringLiteral("/") + file, dir.filePath(file));
        settings.insert(QStringLiteral("SQLServerReportsFolder"), dir.path());
        gOrgID = QStringLiteral("A");
        gUserID = QStringLiteral("jdoe");
        gHospitalName = QStringLiteral("St. Elsewhere");
        // The discharge date is taken from the clock, so Adams leaves on the day the test runs,
        // the edge of being on service.
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        execute(QStringLiteral("insert into Infants (OrgID, PatientID, LastName, FirstName, MedicalRecordNumber) values"
                               " ('A',1,'Adams','Amy','M1'), ('A',2,'Baker','Ben','M2'), ('A',3,'Clark','Cy','M3')"));
        execute(QStringLiteral("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate) values ('A',11,1,'2024-03-02'),"
                               " ('A',12,2,'2024-03-05'), ('A',13,3,'2024-01-05')"));
        execute(QStringLiteral("insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate) values ('A',11,1,$1),"
                               " ('A',13,3,'2024-01-20')"),
                {today});
        // Of these four rows, one is inactive and one is not for infants, which leaves two for the
        // grid. The doubled quote is SQL escaping: the stored key is o'b.
        execute(QStringLiteral("insert into CodeClassifiers (CodeClassifierID, Description, Infants, Active) values"
                               " ('twin','Twin',1,1), ('o''b','Outborn',1,1), ('old','Retired',1,0), ('adult','Mother',0,1)"));
        // CodeValue holds the PatientID as text: Adams and Clark are twins, Baker is o'b. Clark's
        // absence from the first report is thus due to his dates, not to a lack of classification.
        execute(QStringLiteral("insert into CodeClassifications (CodeClassifierID, CodeType, CodeValue) values"
                               " ('twin','Infants','1'), ('o''b','Infants','2'), ('twin','Infants','3')"));
        installReportRunner();
        screen.Form_Load();
    }
    void TearDown() override {
        // The runner factory outlives the fixture, so it is emptied here before the next test.
        setReportRunnerFactory({});
        DbTest::TearDown();
    }
    // The handler must be registered before the click, because the preview dialog opens inside
    // cmdRun_Click. A run that stops with a message writes no PDF and gives an empty string. The
    // counter gives each run its own file, so text from an earlier run cannot pass for that of a
    // later one.
    QString previewText() {
        const QString pdf = dir.filePath(QStringLiteral("preview%1.pdf").arg(++runs));
        test::scriptedUi().onShow(QStringLiteral("ReportPreview"), [pdf](QDialog& dialog) {
            return test::printPreviewTo(dialog, pdf);
        });
        screen.cmdRun_Click();
        return QFile::exists(pdf) ? test::plainPdfText(pdf).simplified() : QString();
    }

    QTemporaryDir dir;
    int runs = 0;
    rptInfantClassification screen;
};

TEST_F(InfantClassificationTest, TheListShowsActiveInfantClassifiersAndTheRunPrintsTheInfantsOnService) {
    // Asserted rather than expected, since item() returns null for a row that does not exist.
    ASSERT_EQ(screen.grdClassifications->rowCount(), 2);
    EXPECT_EQ(screen.grdClassifications->item(0, 1)->text(), QStringLiteral("Outborn  (O'B)"));
    EXPECT_EQ(screen.grdClassifications->item(1, 1)->text(), QStringLiteral("Twin  (TWIN)"));
    EXPECT_FALSE(screen.grdClassifications->isEnabled());

    // On service today: Adams (discharged today) and Baker; Clark left in January.
    QString text = previewText();
    for (const char* shown : {"St. Elsewhere", "Infants currently on service", "Adams, Amy", "Baker, Ben", "Twin (TWIN)"})
        EXPECT_TRUE(text.contains(QLatin1String(shown))) << shown << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1String("Clark"))) << text.toStdString();

    // Only the chosen classifier, its key with an apostrophe matching itself.
    screen.optClassifications[1]->setChecked(true);
    screen.optClassifications_Click();
    screen.cmdRun_Click();
    ASSERT_FALSE(test::scriptedUi().messages.empty());
    EXPECT_EQ(test::scriptedUi().messages.back().text, QStringLiteral("Select at least one classification."));
    EXPECT_EQ(test::scriptedUi().messages.back().title, QStringLiteral("Error"));
    // Row 0 is Outborn, key o'b, whose one code value is 2, so Baker alone should remain.
    screen.grdClassifications->item(0, 0)->setCheckState(Qt::Checked);
    screen.optReport[0]->setChecked(true);
    text = previewText();
    EXPECT_TRUE(text.contains(QLatin1String("Infants currently on service, Selected Classifications"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String("Baker, Ben"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1String("Adams"))) << text.toStdString();

    // Back to all classifications clears the choices.
    screen.optClassifications[0]->setChecked(true);
    screen.optClassifications_Click();
    EXPECT_EQ(screen.grdClassifications->item(0, 0)->checkState(), Qt::Unchecked);
}

TEST_F(InfantClassificationTest, AnAdmissionRangeIsCheckedAndSelectsByAdmissionDate) {
    screen.optServiceStay[1]->setChecked(true);
    screen.optServiceStay_Click();
    screen.dtStartDate->setDate(QDate(2024, 3, 5));
    screen.dtEndDate->setDate(QDate(2024, 3, 4));
    screen.cmdRun_Click();
    ASSERT_FALSE(test::scriptedUi().messages.empty());
    EXPECT_EQ(test::scriptedUi().messages.back().text, QStringLiteral("End date cannot be earlier than start date."));

    // Both ends are admission dates, Clark's on 5 January and Adams' on 2 March, so this shows
    // that the range includes its ends. Clark's discharge in January does not matter here, and
    // Baker, admitted on 5 March, falls outside.
    screen.dtStartDate->setDate(QDate(2024, 1, 5));
    screen.dtEndDate->setDate(QDate(2024, 3, 2));
    const QString text = previewText();
    for (const char* shown : {"Infants admitted from 01/05/2024 to 03/02/2024", "Adams, Amy", "Clark, Cy"})
        EXPECT_TRUE(text.contains(QLatin1String(shown))) << shown << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1String("Baker"))) << text.toStdString();
}

} // namespace
