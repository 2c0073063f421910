/*
 * Generates a large unit in the test database, works the sign-out screen the way a user would, and
 * reads the printed PDF back as text. Settings, globals and the report runner are in place before
 * the screen loads, and the preview handler is registered before OK is clicked, because that click
 * brings up the dialog. The handler passes its results out through captured locals and the PDF
 * file. The names looked for come from a separate query, so the report is not checked against
 * itself.
 */
#include "support/BuildPaths.h"
#include "support/FakeSettings.h"
#include "PlainPdfText.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include "core/DispatchedScreen.h"
#include "core/Globals.h"
#include "core/NullableDateBox.h"
#include "core/ReportRunner.h"
#include "core/SiteSettings.h"
#include "data/modDBFunctions.h"
#include "generate-unit/UnitGenerator.h"
#include "host/reports/ReportEngine.h"
#include "reports/rptSignout.h"

#include <QFile>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QTemporaryDir>
#include <QTimeEdit>

using namespace tavrel;

namespace {

// A generated unit of 3,000 infants: the sign-out sheet of the infants on
// service previews its pages and prints every infant (its time is measured by
// tavrel_report_bench).
class SignoutScaleTest : public test::DbTest {
protected:
    void TearDown() override {
        // An empty factory takes away the runner the test installed, so later tests do not inherit
        // it.
        setReportRunnerFactory({});
        DbTest::TearDown();
    }
};

TEST_F(SignoutScaleTest, TheSheetOfALargeUnitPreviewsAndPrintsItsPatients) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto& settings = test::installFakeSettings();
    QFile::copy(tavrel::test::reportsDir() + QStringLiteral("/Signout Sheet.rpt"), dir.filePath(QStringLiteral("Signout Sheet.rpt")));
    settings[QStringLiteral("SignoutSheetFileName")] = dir.filePath(QStringLiteral("Signout Sheet.rpt"));
    settings[QStringLiteral("FlowsheetStartTime")] = QStringLiteral("07:00");
    UnitGeneratorOptions o;
    o.seed = 7;
    o.infants = 3000;
    o.years = 2;
    o.orgId = QStringLiteral("ORG1");
    o.until = QDate(2026, 3, 1);
    const UnitGeneratorResult unit = UnitGenerator(o).generate(cn());
    // With nobody on service the later checks would have nothing to find.
    ASSERT_GT(unit.census, 0);
    analyzeAll();
    gOrgID = QStringLiteral("ORG1");
    gUserID = QStringLiteral("jdoe");
    gSignoutMode = QStringLiteral("signout");
    gOpenedByDispatcher = QStringLiteral("form");
    gNursingFlowsheetEnabled = false;
    installReportRunner();

    rptSignout screen;
    screen.Form_Load();
    // 07:00 to 06:59 the next day is 1439 minutes, one short of a full day.
    screen.dtStartDate->setDate(QDate(2026, 2, 28));
    screen.dtStartTime->setTime(QTime(7, 0));
    screen.dtEndDate->setDate(QDate(2026, 3, 1));
    screen.dtEndTime->setTime(QTime(6, 59));
    const QString pdf = dir.filePath(QStringLiteral("unit.pdf"));
    bool previewed = false;
    int pages = 0;
    test::scriptedUi().onShow(QStringLiteral("ReportPreview"), [&](QDialog& dialog) {
        auto* preview = dialog.findChild<QPrintPreviewWidget*>();
        // pageCount() counts the pages of the last layout, so the layout is brought up to date
        // first.
        preview->updatePreview();
        pages = preview->pageCount();
        previewed = true;
        static_cast<QPrintPreviewDialog&>(dialog).printer()->setOutputFileName(pdf);
        preview->print();
        return int(QDialog::Accepted);
    });
    screen.cmdOK_Click();
    ASSERT_TRUE(previewed);
    EXPECT_GT(pages, 1) << unit.census << " infants on service";

    const QString text = test::plainPdfText(pdf);
    // An infant can have several open stays, hence distinct; five names serve as a sample.
    auto names = OpenReadOnly(QStringLiteral("select distinct i.LastName, i.FirstName from ListInfantDepartmentStays s join Infants i "
                                             "on i.OrgID = s.OrgID and i.PatientID = s.PatientID where s.OrgID = 'ORG1' and "
                                             "s.DateEnded is null order by 1, 2 limit 5"));
    int checked = 0;
    for (; !names->eof(); names->MoveNext(), ++checked) {
        const QString name = (*names)["LastName"].toString() + QStringLiteral(", ") + (*names)["FirstName"].toString();
        EXPECT_TRUE(text.contains(name)) << name.toStdString();
    }
    // An empty result would skip the loop and pass unnoticed.
    EXPECT_GT(checked, 0);
}

} // namespace
