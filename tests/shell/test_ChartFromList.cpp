// The patient list, a chart opened from it and a lab screen opened from the
// chart, as the program wires them together.
#include "ProgramScreens.h"

#include "core/ConfigItem.h"
#include "core/DataGrid.h"
#include "core/Globals.h"
#include "core/ScreenRegistry.h"
#include "core/frmDateSelect.h"
#include "host/PatientContext.h"
#include "labs/LabEntryScreen.h"
#include "patients/frmNotesReview.h"
#include "support/FakeInterop.h"
#include "support/FakeSettings.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

using test::scriptedUi;

// Every test here starts from stored rows and the program's own screen registrations, with only
// the interop layer, the settings and the dialog answers faked. A test therefore reaches the chart
// through the list and the lab screen through the chart, as SetUp leaves no shortcut to either.
class ChartFromListTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // Taken before registerProgramScreens changes the registry, so that TearDown can put back
        // exactly what stood there before this test.
        mRegistrations = SaveScreenRegistrations();
        test::FakeInterop::install().accessLevel = 4;
        test::installFakeSettings().insert(QStringLiteral("NoteDateRangeDays"), QStringLiteral("1"));
        gOrgID = QStringLiteral("A");
        gUserID = QStringLiteral("JD");
        gReadmitMode = false;
        gCurrentPatientID = 0;
        // A fixed working date in UTC keeps the list independent of the day and time zone of the
        // run; both admissions start four days before it.
        gCurrentDate = QDateTime(QDate(2024, 3, 5), QTime(0, 0), Qt::UTC);
        // The rows go in from parent to child and are tied by their keys: patient 1 has admission
        // 11 and stay 101, patient 2 has admission 12 and stay 102. Dates and clock times sit in
        // separate columns.
        for (const char* sql : {
                 "insert into Departments (OrgID, DepartmentID, DeptName, OurService, SortOrder) values"
                 " ('A','NICU','Neonatal ICU',1,1)",
                 "insert into Infants (OrgID, PatientID, LastName, FirstName, MedicalRecordNumber) values"
                 " ('A',1,'Adams','Amy','M1'), ('A',2,'Baker','Ben','M2')",
                 "insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime) values"
                 " ('A',11,1,'2024-03-01','1899-12-30 08:00'), ('A',12,2,'2024-03-01','1899-12-30 09:00')",
                 "insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, DepartmentID,"
                 " DateStarted, TimeStarted) values ('A',101,1,11,'NICU','2024-03-01','1899-12-30 08:00'),"
                 " ('A',102,2,12,'NICU','2024-03-01','1899-12-30 09:00')",
                 "insert into CBC (OrgID, PatientID, AdmitID, DataDate, DataTime, WBC) values"
                 " ('A',1,11,'2024-03-02','1899-12-30 10:00',12.5)",
             })
            execute(QString::fromLatin1(sql));
        registerProgramScreens();
        // The reset comes before the answer below is registered, so it clears what an earlier test
        // left and not the new answer.
        scriptedUi().reset();
        // The working-date dialog confirms the date it offers.
        scriptedUi().onShow(QStringLiteral("frmDateSelect"), [](QDialog& d) {
            // The dialog's own OK handler has to run, as returning Accepted alone would skip the
            // work it does. The static cast relies on the screen name belonging to this class.
            static_cast<frmDateSelect&>(d).cmdOK_Click();
            return int(QDialog::Accepted);
        });
    }
    void TearDown() override {
        // The patient is closed while the program's screens are still registered and the database
        // fixture is still up; the base class is torn down last.
        PatientContext().ClosePatient();
        RestoreScreenRegistrations(mRegistrations);
        scriptedUi().reset();
        DbTest::TearDown();
    }

    ScreenRegistrations mRegistrations;
};

TEST_F(ChartFromListTest, TheListKeepsItsCaptionAndRowsWhileALabScreenOfTheChartOpensAndCloses) {
    std::unique_ptr<QDialog> screen = CreateRegisteredScreen(QStringLiteral("frmNotesReview"));
    // The cast proves that the registry built the real list screen. It only borrows the pointer:
    // screen owns the dialog until the test ends.
    auto* list = dynamic_cast<frmNotesReview*>(screen.get());
    ASSERT_NE(list, nullptr);
    list->Form_Load();
    list->show();
    list->Form_Activate();
    QApplication::processEvents();
    const QString caption = list->Tgrid1->caption();
    ASSERT_TRUE(caption.startsWith(QLatin1String("Admitted Patient List for Working Date: "))) << caption.toStdString();
    ASSERT_EQ(list->Tgrid1->rowCount(), 2);
    // The label is searched afresh by its text on each call, so one that was replaced or lost its
    // text gives null instead of a stale pointer.
    const auto captionBar = [&] {
        for (QLabel* label : list->Tgrid1->findChildren<QLabel*>())
            if (label->text() == caption) return label;
        // Both returns of the lambda must have the same type, which a bare nullptr would not give.
        return static_cast<QLabel*>(nullptr);
    };
    ASSERT_NE(captionBar(), nullptr);

    list->Tgrid1->setCurrentRow(list->ListRows.findRow(colPatientID, 1));
    list->Tgrid1_DblClick();
    QWidget* chart = PatientChartLauncher::chartWindow();
    ASSERT_NE(chart, nullptr);
    QApplication::processEvents();
    auto* cbc = chart->findChild<QPushButton*>(QStringLiteral("cmdfrmCBC"));
    ASSERT_NE(cbc, nullptr);

    // The lab screen is shown and closed by its own Close button, as a user does.
    bool labShown = false;
    scriptedUi().onShow(QStringLiteral("frmCBC"), [&](QDialog& lab) {
        lab.show();
        QApplication::processEvents();
        // Noted before the Close click hides the screen. The flag also stays false if the button
        // never brings the lab screen up, so the check after the click covers both.
        labShown = lab.isVisible();
        static_cast<LabEntryScreen&>(lab).cmdCancel->click();
        QApplication::processEvents();
        return lab.result();
    });
    cbc->click();
    QApplication::processEvents();
    EXPECT_TRUE(labShown);
    EXPECT_EQ(scriptedUi().messages.size(), 0u);

    EXPECT_EQ(list->Tgrid1->caption(), caption);
    ASSERT_NE(captionBar(), nullptr);
    // Visibility is asked relative to the list, so a hidden label or a hidden parent between the
    // two is found whatever the state of the list window itself.
    EXPECT_TRUE(captionBar()->isVisibleTo(list));
    EXPECT_EQ(list->Tgrid1->rowCount(), 2);

    chart->close();
    QApplication::processEvents();
    EXPECT_EQ(list->Tgrid1->caption(), caption);
    EXPECT_TRUE(captionBar()->isVisibleTo(list));
    list->hide();
}

// A number of days stored as "abc" (by SQL, or carried over in an older
// database): opening a chart from the patient list tells the setting by name
// and what it holds, and the chart opens on the built-in default. Never the
// critical display.
TEST_F(ChartFromListTest, AWrongNumberOfDaysIsToldByNameAndTheListRunsOn) {
    test::installFakeSettings().insert(QStringLiteral("NoteDateRangeDays"), QStringLiteral("abc"));
    std::unique_ptr<QDialog> screen = CreateRegisteredScreen(QStringLiteral("frmNotesReview"));
    auto* list = dynamic_cast<frmNotesReview*>(screen.get());
    ASSERT_NE(list, nullptr);
    list->Form_Load();
    list->show();
    list->Form_Activate();
    QApplication::processEvents();
    ASSERT_EQ(list->Tgrid1->rowCount(), 2);
    // Cleared once the list is up, so that the check at the end speaks only of opening the chart.
    gErrNumber.clear();

    // Told by name with the built-in default used, once, and the chart opens.
    list->Tgrid1->setCurrentRow(list->ListRows.findRow(colPatientID, 1));
    list->Tgrid1_DblClick();
    // This one must stop the test, because the next check reads the first message. The exact count
    // follows as a softer check, so a second message would not hide the text of the first.
    ASSERT_GE(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("The site setting NoteDateRangeDays holds \"abc\", which is not a whole number from 0 to "
                             "7: 1 is used until an administrator corrects it."));
    EXPECT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_NE(PatientChartLauncher::chartWindow(), nullptr);
    EXPECT_TRUE(gErrNumber.isEmpty());
}

} // namespace
} // namespace tavrel
