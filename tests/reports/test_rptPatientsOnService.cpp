/*
 * Runs the patients-on-service screen twice against a test database: once with its definition file
 * absent, which must end in a message and no preview, and once with the file copied in, where the
 * printed preview is read back as text. The report folder setting points at a temporary folder, so
 * the copy between the two presses is what turns the first outcome into the second.
 */
#include "support/BuildPaths.h"
#include "support/FakeSettings.h"
#include "PlainPdfText.h"
#include "support/PdfText.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include "core/Globals.h"
#include "core/ReportRunner.h"
#include "core/SiteSettings.h"
#include "host/reports/ReportEngine.h"
#include "reports/rptPatientsOnService.h"

#include <QFile>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QTemporaryDir>

using namespace tavrel;

namespace {

class PatientsOnServiceTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        settings = &test::installFakeSettings();
        settings->insert(QStringLiteral("SQLServerReportsFolder"), dir.path());
        gOrgID = QStringLiteral("A");
        // The name holds quotation marks so that the printed header shows they pass through the
        // report unchanged.
        gHospitalName = QStringLiteral("St. \"Elsewhere\"");
        installReportRunner();
    }
    void TearDown() override {
        setReportRunnerFactory({});
        DbTest::TearDown();
    }
    QTemporaryDir dir;
    QHash<QString, QVariant>* settings = nullptr;
};

TEST_F(PatientsOnServiceTest, PreviewsTheSitesInfantsOnServiceAndTellsAMissingFile) {
    rptPatientsOnService screen;
    screen.cmdOK_Click();
    ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
    EXPECT_EQ(test::scriptedUi().messages[0].title, QStringLiteral("Error Message"));
    EXPECT_EQ(test::scriptedUi().messages[0].buttons, int(vbOKCancel));
    EXPECT_TRUE(test::scriptedUi().shownScreens.empty());

    QFile::copy(tavrel::test::reportsDir() + QStringLiteral("/Patients On Service.rpt"), dir.filePath(QStringLiteral("Patients On Service.rpt")));
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    execute(QStringLiteral("insert into Infants (OrgID, PatientID, LastName, FirstName, MedicalRecordNumber) values"
                           " ('A',1,'Adams','Amy','M1'), ('A',2,'Baker','Ben','M2'), ('A',3,'Clark','Cy','M3'),"
                           " ('B',4,'Other','Fay','M9')"));
    execute(QStringLiteral("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate) values ('A',11,1,'2024-03-02'),"
                           " ('A',12,2,'2024-03-05'), ('A',13,3,'2024-01-05'), ('B',14,4,'2024-03-05')"));
    // Adams is discharged today and Baker not at all, so both count as on service; Clark left in
    // January and Other belongs to site B, which leaves the printed total of 2.
    execute(QStringLiteral("insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate) values ('A',11,1,$1),"
                           " ('A',13,3,'2024-01-20')"),
            {today});
    const QString pdf = dir.filePath(QStringLiteral("preview.pdf"));
    // Drops the first press's message, so the check for no messages concerns the second press
    // alone.
    test::scriptedUi().reset();
    test::scriptedUi().onShow(QStringLiteral("ReportPreview"), [pdf](QDialog& dialog) {
        return test::printPreviewTo(dialog, pdf);
    });
    screen.cmdOK_Click();
    // front() is evaluated only when the check fails, so it never runs on an empty list.
    EXPECT_TRUE(test::scriptedUi().messages.empty()) << test::scriptedUi().messages.front().text.toStdString();
    const QString text = test::plainPdfText(pdf).simplified();
    for (const char* shown : {"NICU Patients on Service", "St. \"Elsewhere\"", "Adams, Amy", "Baker, Ben", "Infants on service: 2"})
        EXPECT_TRUE(text.contains(QLatin1String(shown))) << shown << "\n" << text.toStdString();
    for (const char* hidden : {"Clark", "Other"}) EXPECT_FALSE(text.contains(QLatin1String(hidden))) << hidden;
}

} // namespace
