// A note printed and previewed from the chart that the patient list opens, as
// the program wires them together.
#include "support/BuildPaths.h"
#include "ProgramScreens.h"

#include "core/DataGrid.h"
#include "core/Globals.h"
#include "core/ScreenRegistry.h"
#include "core/frmDateSelect.h"
#include "host/PatientContext.h"
#include "host/reports/ReportEngine.h"
#include "patients/frmNotesReview.h"
#include "ChartNoteRows.h"
#include "support/FakeInterop.h"
#include "support/FakeSettings.h"
#include "support/PdfText.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <QApplication>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

using test::scriptedUi;

// The chart is reached through the list as a user would reach it, but here the settings name a
// note report, the database holds a note and a report runner is installed, so printing runs
// through to a real PDF.
class ChartNoteOutputTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        mRegistrations = SaveScreenRegistrations();
        test::FakeInterop::install().accessLevel = 4;
        test::installFakeSettings().insert(QStringLiteral("NoteFileName"),
                                           tavrel::test::reportsDir() + QStringLiteral("/../outbound/progress note.rpt"));
        gOrgID = QStringLiteral("A");
        gUserID = QStringLiteral("JD");
        gReadmitMode = false;
        gCurrentPatientID = 0;
        gCurrentDate = QDateTime(QDate(2024, 3, 5), QTime(0, 0), Qt::UTC);
        for (const char* sql : test::kChartNoteRows) execute(QString::fromLatin1(sql));
        // This line hangs on note 5, so it goes in after the shared chart rows. Its text is what
        // the test later looks for in the printed file.
        execute(QStringLiteral("insert into PatientNoteLines (PatientNoteLineID, OrgID, PatientNoteID, ProblemNumber,"
                               " PrintOnNote, PrintNumber) values (51, 'A', 5, 1, 'Feeding well', false)"));
        registerProgramScreens();
        installReportRunner();
        scriptedUi().reset();
        scriptedUi().onShow(QStringLiteral("frmDateSelect"), [](QDialog& d) {
            static_cast<frmDateSelect&>(d).cmdOK_Click();
            return int(QDialog::Accepted);
        });
    }
    void TearDown() override {
        PatientContext().ClosePatient();
        RestoreScreenRegistrations(mRegistrations);
        // The runner factory outlives the test, so the empty one takes back what
        // installReportRunner set.
        setReportRunnerFactory({});
        scriptedUi().reset();
        DbTest::TearDown();
    }

    ScreenRegistrations mRegistrations;
};

TEST_F(ChartNoteOutputTest, TheChartOfTheListPrintsAndPreviewsTheChosenNote) {
    std::unique_ptr<QDialog> screen = CreateRegisteredScreen(QStringLiteral("frmNotesReview"));
    auto* list = dynamic_cast<frmNotesReview*>(screen.get());
    ASSERT_NE(list, nullptr);
    list->Form_Load();
    list->show();
    list->Form_Activate();
    QApplication::processEvents();
    list->Tgrid1->setCurrentRow(list->ListRows.findRow(colPatientID, 1));
    list->Tgrid1_DblClick();
    QWidget* chart = PatientChartLauncher::chartWindow();
    ASSERT_NE(chart, nullptr);
    auto* notes = chart->findChild<QTableWidget*>(QStringLiteral("grdNotes"));
    auto* print = chart->findChild<QPushButton*>(QStringLiteral("cmdPrintNote"));
    auto* preview = chart->findChild<QPushButton*>(QStringLiteral("cmdPreviewNote"));
    auto* save = chart->findChild<QPushButton*>(QStringLiteral("cmdSaveNote"));
    // One assertion guards all four lookups by object name, since every pointer is used below.
    ASSERT_TRUE(notes && print && preview && save);
    EXPECT_TRUE(print->isVisibleTo(chart) && preview->isVisibleTo(chart) && save->isVisibleTo(chart));
    ASSERT_EQ(notes->rowCount(), 1);
    // The buttons take no argument: the note they work on is the selected row, so the selection
    // has to come before either click.
    notes->selectRow(0);

    QTemporaryDir folder;
    const QString pdf = folder.filePath(QStringLiteral("printed.pdf"));
    scriptedUi().onShow(QStringLiteral("ReportPrint"), [&](QDialog& dialog) {
        // Qt writes a PDF when the output file name ends in .pdf, so accepting the dialog with
        // this name prints to the temporary folder and not to a device.
        static_cast<QPrintDialog&>(dialog).printer()->setOutputFileName(pdf);
        return int(QDialog::Accepted);
    });
    print->click();
    // The text after the check is evaluated only when it fails, so the first message is read only
    // if there is one.
    EXPECT_TRUE(scriptedUi().messages.empty()) << scriptedUi().messages[0].text.toStdString();
    const QString text = test::pdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("Feeding well"))) << text.toStdString();
    // The name is printed as last name, comma, first name, which shows that the report was filled
    // from the patient picked in the list.
    EXPECT_TRUE(text.contains(QStringLiteral("Adams, Amy"))) << text.toStdString();

    QStringList shown;
    // Names are gathered in a list and not as a flag, so a second dialog or a different one would
    // also fail the comparison below.
    scriptedUi().onShow(QString(), [&](QDialog& d) {
        shown << d.objectName();
        return int(QDialog::Rejected);
    });
    preview->click();
    EXPECT_EQ(shown, QStringList{QStringLiteral("ReportPreview")});
    EXPECT_TRUE(scriptedUi().messages.empty());
    // The preview must leave the same chart window in place, neither closed nor replaced.
    EXPECT_EQ(PatientChartLauncher::chartWindow(), chart);
    list->hide();
}

} // namespace
} // namespace tavrel
