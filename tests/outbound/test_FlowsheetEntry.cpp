#include "OutboundFixture.h"

#include "core/SiteSettings.h"
#include "data/DateTimes.h"
#include "outbound/frmFlowsheetEntry.h"
#include "outbound/modInterfaceMDM.h"
#include "records/AdmissionScreens.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimeEdit>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

// Infant 7 in stay 1 since 03/01/2026 08:00, the day's document sent through the interface.
class FlowsheetEntry : public test::OutboundTest {
protected:
    void SetUp() override {
        OutboundTest::SetUp();
        execute("update InfantAdmits set AdmitTime = '1899-12-30 08:00'");
        execute("update InterfaceDocTypes set Enabled = 1 where NoteTypeID = 'FS'");
        for (const char* key : {"NursingFlowSheetEnabled", "UseCorvantaInterface", "CorvantaMDM"})
            setting(QString::fromLatin1(key), true);
        gCurrentPatientID = 7;
        gCurrentAdmitID = 1;
        gFlowsheetStartTime = timeOnZeroDate(QTime(7, 0));
    }
    void TearDown() override {
        gFlowsheetStartTime = QDateTime();
        gCurrentDate = QDateTime();
        OutboundTest::TearDown();
    }
    // The chart works on the server's calendar day, as the patient list sets it.
    void openAt(frmFlowsheetEntry& screen, const QString& clock) {
        serverClock(clock);
        gCurrentDate = makeDateTime(QDate::fromString(clock.left(10), Qt::ISODate));
        screen.Form_Load();
    }
    // Adds an entry at the typed time with one value in the grid column, and saves.
    static void saveEntry(frmFlowsheetEntry& screen, const QString& time, int column, const QString& value) {
        screen.cmdAddEntry_Click();
        const int row = screen.grdEntries->rowCount() - 1;
        if (!time.isEmpty()) screen.grdEntries->item(row, 0)->setText(time);
        screen.grdEntries->item(row, column)->setText(value);
        screen.cmdSave_Click();
    }
    static bool shows(const frmFlowsheetEntry& screen, const QString& time) {
        for (int row = 0; row < screen.grdEntries->rowCount(); ++row)
            if (screen.grdEntries->item(row, 0)->text() == time) return true;
        return false;
    }
    int vitalsAt(const QString& moment) {
        return scalar("select count(*) from Vitals where PatientID = 7 and AdmitID = 1 and "
                      "dbo.CombineDateTime(DataDate, DataTime) = $1::timestamp",
                      {moment})
            .toInt();
    }
};

constexpr int kHeartRate = 2;

TEST_F(FlowsheetEntry, TheNightBelongsToTheNursingDayThatBeganTheEveningBeforeAndIsStoredWhenMade) {
    struct Case {
        const char* start;   // "" when the site has no start time: the day begins at midnight
        const char* clock;
        QDate day;
        const char* stored;
    };
    const Case cases[] = {
        {"07:00", "2026-12-15 02:00:00", QDate(2026, 12, 14), "2026-12-15 02:00"},
        {"07:00", "2026-12-15 06:59:59", QDate(2026, 12, 14), "2026-12-15 06:59"},
        {"07:00", "2026-12-15 07:00:00", QDate(2026, 12, 15), "2026-12-15 07:00"},
        {"07:00", "2026-12-15 23:59:00", QDate(2026, 12, 15), "2026-12-15 23:59"},
        {"22:00", "2026-12-16 21:30:00", QDate(2026, 12, 15), "2026-12-16 21:30"},
        {"22:00", "2026-12-16 22:00:00", QDate(2026, 12, 16), "2026-12-16 22:00"},
        {"", "2026-12-17 02:00:00", QDate(2026, 12, 17), "2026-12-17 02:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " " + c.clock);
        test::scriptedUi().reset();
        gFlowsheetStartTime = *c.start ? timeOnZeroDate(QTime::fromString(QString::fromLatin1(c.start))) : QDateTime();
        frmFlowsheetEntry screen;
        openAt(screen, QString::fromLatin1(c.clock));
        EXPECT_EQ(screen.dtFlowsheetDate->date(), c.day);
        // A day that has not begun is not offered.
        EXPECT_EQ(screen.dtFlowsheetDate->maximumDate(), c.day);

        // The new entry's time is now's.
        saveEntry(screen, QString(), kHeartRate, QStringLiteral("150"));
        EXPECT_TRUE(messageTexts().isEmpty()) << messageTexts().join(u'|').toStdString();
        EXPECT_EQ(vitalsAt(QString::fromLatin1(c.stored)), 1);
        // The shown day holds it, and its document is the one made ready.
        EXPECT_TRUE(shows(screen, QString::fromLatin1(c.stored).mid(11)));
        EXPECT_EQ(scalar("select count(*) from Flowsheets where FlowsheetDate = $1 and Revised = 0 and "
                         "MDMInterfaceState = 1",
                         {makeDateTime(c.day)})
                      .toInt(),
                  1);
    }
}

TEST_F(FlowsheetEntry, AnEntryLaterThanNowIsRefusedNamingTheMomentAndNothingIsStored) {
    frmFlowsheetEntry screen;
    openAt(screen, QStringLiteral("2026-12-15 02:00:30"));
    ASSERT_EQ(screen.dtFlowsheetDate->date(), QDate(2026, 12, 14));
    for (const char* typed : {"06:59", "02:01"}) {
        test::scriptedUi().reset();
        screen.grdEntries->setRowCount(0);
        saveEntry(screen, QString::fromLatin1(typed), kHeartRate, QStringLiteral("150"));
        EXPECT_EQ(messageTexts(), QStringList{QStringLiteral("Entry 1: 12/15/2026 %1 is later than now (12/15/2026 "
                                                             "02:00); an entry cannot be stored in the future.")
                                                  .arg(QString::fromLatin1(typed))});
    }
    EXPECT_EQ(count(QStringLiteral("Vitals")), 0);
    EXPECT_EQ(count(QStringLiteral("Flowsheets")), 0);

    // The minute that is running is now.
    test::scriptedUi().reset();
    screen.grdEntries->setRowCount(0);
    saveEntry(screen, QStringLiteral("02:00"), kHeartRate, QStringLiteral("150"));
    EXPECT_TRUE(messageTexts().isEmpty());
    EXPECT_EQ(vitalsAt(QStringLiteral("2026-12-15 02:00")), 1);
}

TEST_F(FlowsheetEntry, AValueNoInfantCanHaveIsRefusedWithItsFieldAndBounds) {
    struct Case {
        int column;   // in the grid, after the time
        const char* typed;
        const char* refusal;   // nullptr: stored
    };
    const Case cases[] = {
        {1, "24.9", "Temperature must be between 25 and 45 \u00b0C, not 24.9."},
        {1, "25", nullptr},
        {1, "45", nullptr},
        {1, "45.1", "Temperature must be between 25 and 45 \u00b0C, not 45.1."},
        {2, "-5", "Heart rate must be between 0 and 400 /min, not -5."},
        {2, "0", nullptr},
        {2, "400", nullptr},
        {2, "401", "Heart rate must be between 0 and 400 /min, not 401."},
        {2, "1e308", "Heart rate must be between 0 and 400 /min, not 1e+308."},
        {2, "NaN", "HR must be a number."},
        {3, "-1", "Respiratory rate must be between 0 and 200 /min, not -1."},
        {3, "200", nullptr},
        {3, "201", "Respiratory rate must be between 0 and 200 /min, not 201."},
        {4, "0", nullptr},
        {4, "100", nullptr},
        {4, "100.5", "SpO2 must be between 0 and 100 %, not 100.5."},
        {5, "300", nullptr},
        {5, "300.1", "Systolic blood pressure must be between 0 and 300 mmHg, not 300.1."},
        {6, "-1", "Diastolic blood pressure must be between 0 and 300 mmHg, not -1."},
        {7, "301", "Mean blood pressure must be between 0 and 300 mmHg, not 301."},
        {8, "0", "Weight must be between 1 and 30000 g, not 0."},
        {8, "1", nullptr},
        {8, "30000", nullptr},
        {8, "30001", "Weight must be between 1 and 30000 g, not 30001."},
    };
    serverClock(QStringLiteral("2026-12-15 12:00:00"));
    gCurrentDate = makeDateTime(QDate(2026, 12, 10));
    int minute = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.column) + " " + c.typed);
        test::scriptedUi().reset();
        const long stored = count(QStringLiteral("Vitals"));
        frmFlowsheetEntry screen;
        screen.Form_Load();
        // The day's earlier entries are not part of this save.
        screen.grdEntries->setRowCount(0);
        const QTime time = QTime(8, 0).addSecs(60 * minute++);
        saveEntry(screen, time.toString(QStringLiteral("HH:mm")), c.column, QString::fromLatin1(c.typed));
        const QString moment = QStringLiteral("2026-12-10 ") + time.toString(QStringLiteral("HH:mm"));
        if (c.refusal) {
            EXPECT_EQ(messageTexts(), QStringList{QStringLiteral("Entry 1: ") + QString::fromUtf8(c.refusal)});
            EXPECT_EQ(count(QStringLiteral("Vitals")), stored);
        } else {
            EXPECT_TRUE(messageTexts().isEmpty()) << messageTexts().join(u'|').toStdString();
            EXPECT_EQ(vitalsAt(moment), 1);
        }
    }

    // One refused value keeps every entry of the save from being stored.
    test::scriptedUi().reset();
    const long stored = count(QStringLiteral("Vitals"));
    frmFlowsheetEntry screen;
    screen.Form_Load();
    screen.grdEntries->setRowCount(0);
    screen.cmdAddEntry_Click();
    screen.grdEntries->item(0, 0)->setText(QStringLiteral("10:00"));
    screen.grdEntries->item(0, kHeartRate)->setText(QStringLiteral("150"));
    screen.cmdAddEntry_Click();
    screen.grdEntries->item(1, 0)->setText(QStringLiteral("10:01"));
    screen.grdEntries->item(1, kHeartRate)->setText(QStringLiteral("-5"));
    screen.cmdSave_Click();
    EXPECT_EQ(messageTexts(),
              QStringList{QStringLiteral("Entry 2: Heart rate must be between 0 and 400 /min, not -5.")});
    EXPECT_EQ(count(QStringLiteral("Vitals")), stored);
}

TEST_F(FlowsheetEntry, AValueStoredBeforeTheBoundsStaysUntilTheUserChangesIt) {
    serverClock(QStringLiteral("2026-12-15 12:00:00"));
    gCurrentDate = makeDateTime(QDate(2026, 12, 10));
    execute("insert into Vitals (OrgID, PatientID, AdmitID, DataDate, DataTime, HeartRate) values "
            "('ORG1', 7, 1, '2026-12-10', '1899-12-30 09:00', -5)");
    frmFlowsheetEntry screen;
    screen.Form_Load();
    ASSERT_EQ(screen.grdEntries->rowCount(), 1);
    screen.grdEntries->item(0, 1)->setText(QStringLiteral("36.9"));
    screen.cmdSave_Click();
    EXPECT_TRUE(messageTexts().isEmpty());
    EXPECT_EQ(scalar("select Tempr from Vitals where PatientID = 7").toDouble(), 36.9);

    screen.grdEntries->item(0, kHeartRate)->setText(QStringLiteral("-4"));
    screen.cmdSave_Click();
    EXPECT_EQ(messageTexts(),
              QStringList{QStringLiteral("Entry 1: Heart rate must be between 0 and 400 /min, not -4.")});
    EXPECT_EQ(scalar("select HeartRate from Vitals where PatientID = 7").toDouble(), -5);
}

TEST_F(FlowsheetEntry, AnInfantChartedNowCanBeDischargedNow) {
    execute("update MedicalStaff set StaffCategory = 'D', Active = 1 where MedicalStaffID = 'DRX'");
    execute("update InfantAdmits set DoctorIDPrimary = 'DRX'");
    // The unit's service ended at 01:00.
    execute("insert into Departments (OrgID, DepartmentID, DeptName, OurService) values ('ORG1', 'NICU', 'NICU', 1)");
    execute("insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, DepartmentID, "
            "DateStarted, TimeStarted, DateEnded, TimeEnded) values ('ORG1', 5, 7, 1, 'NICU', '2026-03-01', "
            "'1899-12-30 08:00', '2026-12-15', '1899-12-30 01:00')");
    {
        frmFlowsheetEntry screen;
        openAt(screen, QStringLiteral("2026-12-15 02:00:00"));
        saveEntry(screen, QString(), kHeartRate, QStringLiteral("150"));
        ASSERT_EQ(vitalsAt(QStringLiteral("2026-12-15 02:00")), 1);
    }
    frmHospitalDischarge discharge;
    discharge.Form_Load();
    EXPECT_EQ(discharge.dtDischargeDate->date(), QDate(2026, 12, 15));
    EXPECT_EQ(discharge.tmDischargeTime->time(), QTime(2, 0));
    discharge.cboDisposition->setCurrentIndex(discharge.cboDisposition->findData(QStringLiteral("Home")));
    discharge.cmdDischarge_Click();
    EXPECT_EQ(messageTexts(), QStringList{QStringLiteral("The infant was discharged.")});
    EXPECT_EQ(scalar("select count(*) from InfantDischarges where AdmitID = 1").toInt(), 1);
}

TEST_F(FlowsheetEntry, WithTheNursingFlowsheetOffEntriesAreStoredAndTheDayIsNotMadeSendable) {
    setting(QStringLiteral("NursingFlowSheetEnabled"), false);
    frmFlowsheetEntry screen;
    openAt(screen, QStringLiteral("2026-12-15 12:00:00"));
    saveEntry(screen, QStringLiteral("09:00"), kHeartRate, QStringLiteral("150"));
    EXPECT_TRUE(messageTexts().isEmpty());
    EXPECT_EQ(vitalsAt(QStringLiteral("2026-12-15 09:00")), 1);
    EXPECT_EQ(count(QStringLiteral("Flowsheets")), 0);
    serverClock(QStringLiteral("2026-12-16 12:00:00"));
    EXPECT_TRUE(SendFlowsheetAnswer(7, 1, makeDateTime(QDate(2026, 12, 15)))
                    .startsWith(QStringLiteral("This flowsheet is currently unsendable.")));
}

TEST_F(FlowsheetEntry, TheDayBoxAndAnEntrysTimeKeepWhatIsTypedOrRefuseItNamingTheText) {
    execute("insert into Vitals (OrgID, PatientID, AdmitID, DataDate, DataTime, HeartRate) values "
            "('ORG1', 7, 1, '2026-03-07', '1899-12-30 09:00', 140)");
    frmFlowsheetEntry screen;
    openAt(screen, QStringLiteral("2026-12-15 10:00:00"));
    QLineEdit* day = screen.dtFlowsheetDate->lineEdit();
    const struct {
        const char* typed;
        QDate shown;            // the day whose entries show afterwards
        const char* refusal;    // nullptr: kept
    } cases[] = {
        {"03/07/2026", QDate(2026, 3, 7), nullptr},
        {"13/45/2026", QDate(2026, 3, 7), "\"13/45/2026\" is not a valid date.  Please enter a date such as 03/08/2026."},
        {"12/16/2026", QDate(2026, 3, 7),
         "\"12/16/2026\" is not a date this box takes.  Please enter a date from 01/01/1900 to 12/15/2026."},
        {"3/8/26", QDate(2026, 3, 8), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        test::scriptedUi().reset();
        day->selectAll();
        day->insert(QString::fromLatin1(c.typed));
        emit day->editingFinished();
        EXPECT_EQ(messageTexts().join(u'|'), c.refusal ? QString::fromUtf8(c.refusal) : QString());
        // A refused text stays to be corrected; a kept one shows in the box's form.
        EXPECT_EQ(day->text(), c.refusal ? QString::fromLatin1(c.typed) : c.shown.toString(QStringLiteral("MM/dd/yyyy")));
        EXPECT_EQ(shows(screen, QStringLiteral("09:00")), c.shown == QDate(2026, 3, 7));
        if (c.refusal) {
            // Nothing is saved while the day is refused.
            test::scriptedUi().reset();
            saveEntry(screen, QStringLiteral("10:00"), kHeartRate, QStringLiteral("150"));
            EXPECT_EQ(messageTexts().join(u'|'), QString::fromUtf8(c.refusal));
            EXPECT_EQ(count(QStringLiteral("Vitals")), 1);
            screen.grdEntries->removeRow(screen.grdEntries->rowCount() - 1);
            day->setText(QStringLiteral("03/07/2026"));
            emit day->editingFinished();
        }
    }

    // An entry's time follows the time boxes' rule and is named when refused.
    for (const char* typed : {"16:75", "25:00", "7:5", "abc"}) {
        SCOPED_TRACE(typed);
        test::scriptedUi().reset();
        saveEntry(screen, QString::fromLatin1(typed), kHeartRate, QStringLiteral("150"));
        EXPECT_EQ(messageTexts(), QStringList{QStringLiteral("Entry 1: \"%1\" is not a valid time.  Please enter a time "
                                                             "such as 13:10.")
                                                  .arg(QString::fromLatin1(typed))});
        screen.grdEntries->removeRow(screen.grdEntries->rowCount() - 1);
    }
    EXPECT_EQ(count(QStringLiteral("Vitals")), 1);
    test::scriptedUi().reset();
    saveEntry(screen, QStringLiteral("1015"), kHeartRate, QStringLiteral("150"));
    EXPECT_TRUE(messageTexts().isEmpty()) << messageTexts().join(u'|').toStdString();
    EXPECT_EQ(vitalsAt(QStringLiteral("2026-03-08 10:15")), 1);
}

} // namespace
} // namespace tavrel
