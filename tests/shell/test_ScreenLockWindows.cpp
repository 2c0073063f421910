// The screen lock over windows opened one from another: the patient list, a
// chart opened from it and the birth record opened from the chart. Unlocked,
// each takes the presses again in the order they were opened, the last first.
#include "ProgramScreens.h"

#include "core/DataGrid.h"
#include "core/Globals.h"
#include "core/ScreenRegistry.h"
#include "core/SiteSettings.h"
#include "core/frmDateSelect.h"
#include "host/BirthRecordDialog.h"
#include "host/IdleWatch.h"
#include "host/PatientContext.h"
#include "patients/frmNotesReview.h"
#include "support/FakeInterop.h"
#include "support/FakeSettings.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

using test::scriptedUi;

// A press of the left mouse button on the button, as the window system delivers
// it: a window that a modal window blocks never hears it.
void press(QPushButton* button) {
    ASSERT_NE(button, nullptr);
    QWindow* window = button->window()->windowHandle();
    ASSERT_NE(window, nullptr);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                      button->mapTo(button->window(), button->rect().center()));
    QApplication::processEvents();
}

class ScreenLockWindowsTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        mRegistrations = SaveScreenRegistrations();
        test::FakeInterop::install().accessLevel = 4;
        test::installFakeSettings();
        gOrgID = QStringLiteral("A");
        gUserID = QStringLiteral("JD");
        gReadmitMode = false;
        gCurrentPatientID = 0;
        gCurrentDate = QDateTime(QDate(2024, 3, 5), QTime(0, 0), Qt::UTC);
        for (const char* sql : {
                 "insert into Departments (OrgID, DepartmentID, DeptName, OurService, SortOrder) values"
                 " ('A','NICU','Neonatal ICU',1,1)",
                 "insert into Infants (OrgID, PatientID, LastName, FirstName, MedicalRecordNumber) values"
                 " ('A',1,'Adams','Amy','M1')",
                 "insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime) values"
                 " ('A',11,1,'2024-03-01','1899-12-30 08:00')",
                 "insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, DepartmentID,"
                 " DateStarted, TimeStarted) values ('A',101,1,11,'NICU','2024-03-01','1899-12-30 08:00')",
             })
            execute(QString::fromLatin1(sql));
        registerProgramScreens();
        scriptedUi().reset();
        scriptedUi().onShow(QStringLiteral("frmDateSelect"), [](QDialog& d) {
            static_cast<frmDateSelect&>(d).cmdOK_Click();
            return int(QDialog::Accepted);
        });
        IdleWatch::setClock([this] { return mClock; });
        IdleWatch::instance().start(&mOwner, [this] { ++mLogouts; });
        gAutoLockoutSeconds = 60;
        gAutoLogoutSeconds = 0;
    }
    void TearDown() override {
        IdleWatch::instance().stop();
        IdleWatch::setClock({});
        PatientContext().ClosePatient();
        RestoreScreenRegistrations(mRegistrations);
        scriptedUi().reset();
        DbTest::TearDown();
    }

    // A minute without input: the lock, opened again by the user's password.
    void lockAndUnlock() {
        int locks = 0;
        scriptedUi().onShow(QStringLiteral("frmScreenLock"), [&locks](QDialog&) {
            ++locks;
            return int(QDialog::Accepted);
        });
        mClock += 61 * 1000;
        IdleWatch::instance().tick();
        QApplication::processEvents();
        EXPECT_EQ(locks, 1);
        EXPECT_FALSE(IdleWatch::instance().locked());
    }

    ScreenRegistrations mRegistrations;
    QObject mOwner;
    std::int64_t mClock = 1000;
    int mLogouts = 0;
};

TEST_F(ScreenLockWindowsTest, TheBirthRecordThenTheChartThenTheListTakeThePressesAgain) {
    std::unique_ptr<QDialog> screen = CreateRegisteredScreen(QStringLiteral("frmNotesReview"));
    auto* list = dynamic_cast<frmNotesReview*>(screen.get());
    ASSERT_NE(list, nullptr);
    list->Form_Load();
    // Shown as the program shows a screen: modal.
    list->show();
    list->Form_Activate();
    QApplication::processEvents();
    ASSERT_TRUE(list->isModal());
    list->Tgrid1->setCurrentRow(list->ListRows.findRow(colPatientID, 1));
    list->Tgrid1_DblClick();
    const QPointer<QWidget> chart = PatientChartLauncher::chartWindow();
    ASSERT_NE(chart, nullptr);
    QApplication::processEvents();
    auto* chartClose = chart->findChild<QPushButton*>(QStringLiteral("cmdClose"));
    auto* openRecord = chart->findChild<QPushButton*>(QStringLiteral("cmdBirthRecordDialog"));
    ASSERT_NE(openRecord, nullptr);

    bool recordShown = false;
    scriptedUi().onShow(QStringLiteral("BirthRecordDialog"), [&](QDialog& record) {
        recordShown = true;
        record.show();
        record.activateWindow();
        QApplication::processEvents();
        const bool recordHadInput = QApplication::activeWindow() == &record;
        lockAndUnlock();
        EXPECT_TRUE(record.windowHandle() && record.windowHandle()->isVisible());
        EXPECT_TRUE(chart && chart->windowHandle() && chart->windowHandle()->isVisible());
        EXPECT_TRUE(list->windowHandle() && list->windowHandle()->isVisible());
        if (recordHadInput) EXPECT_EQ(QApplication::activeWindow(), &record) << "the input where it was";
        // The chart and the list under the birth record hear no press.
        press(chartClose);
        press(list->cmdClose);
        EXPECT_TRUE(chart && chart->isVisible()) << "the chart is not closed under the birth record";
        EXPECT_TRUE(list->isVisible()) << "the list is not closed under the birth record";
        // The birth record hears its own.
        press(static_cast<BirthRecordDialog&>(record).cmdCancel);
        EXPECT_FALSE(record.isVisible()) << "Cancel on the birth record is heard";
        return record.result();
    });
    press(openRecord);
    ASSERT_TRUE(recordShown);
    EXPECT_EQ(mLogouts, 0);

    // Next the chart: the list under it hears nothing, the chart its Close.
    ASSERT_FALSE(chart.isNull());
    press(list->cmdClose);
    EXPECT_TRUE(list->isVisible()) << "the list is not closed under the chart";
    press(chartClose);
    EXPECT_TRUE(chart.isNull() || !chart->isVisible()) << "Close on the chart is heard";

    // Last the list.
    press(list->cmdClose);
    EXPECT_FALSE(list->isVisible()) << "Close on the list is heard";
}

} // namespace
} // namespace tavrel
