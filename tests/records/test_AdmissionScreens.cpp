/*
 * Drives the screens that delete and change a hospital admission by calling their load and click
 * methods directly, then compares the recorded message boxes and the stored rows with what is
 * expected. The screens are given no ids: they work on the current patient and admission held in
 * globals, which the fixture points at the rows it has just inserted. An answer to a question has
 * to be queued in the scripted UI before the click, because the question is asked inside the click
 * handler. Messages pile up there until cleared, so counts and indexes depend on the last reset or
 * clear.
 */
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "records/AdmissionScreens.h"
#include "records/InfantHospitalStay.h"
#include "startup/modSettings.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>

using namespace tavrel;
using test::scriptedUi;

namespace {

class AdmissionScreensTest : public test::DbTest {
protected:
    // The base set-up comes first, since the inserts below need its database. The scripted UI is
    // shared between tests, so it is reset before anything can put a message into it.
    void SetUp() override {
        DbTest::SetUp();
        scriptedUi().reset();
        gOrgID = QStringLiteral("A1");
        gUserID = QStringLiteral("JD");
        gAuditTrailOn = true;
        // These two ids are how the screens find their subject, so they have to match the
        // PatientID and AdmitID inserted below.
        gCurrentPatientID = 7;
        gCurrentAdmitID = 31;
        installSettingsStore();
        execute("insert into Settings (Setting, CurrentValue) values ('AuditTrailInsertOn', 'True'), "
                "('RequireAccountNumber', 'False'), ('StandAloneBillingAllowed', 'False')");
        execute("insert into Infants (OrgID, PatientID, MedicalRecordNumber, FirstName, LastName, referredby) values "
                "('A1', 7, 'M7', 'Jane', 'Doe', 'U')");
        // A moment is stored in two columns, a date and a time. The time column carries the fixed
        // day 1899-12-30, and the tests read back just its time of day.
        execute("insert into InfantLiveBirths (OrgID, PatientID, BirthDate, BirthTime) values "
                "('A1', 7, '2024-03-01', '1899-12-30 08:00')");
        // Two doctors are stored so that a change of attending from D1 to D2 has somewhere to go.
        execute("insert into MedicalStaff (MedicalStaffID, Active, FirstName, LastName, StaffCategory) values "
                "('D1', 1, 'Ann', 'Attending', 'D'), ('D2', 1, 'Bob', 'Other', 'D')");
        execute("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime, Weight, DoctorIDAdmit, "
                "referredby) values ('A1', 31, 7, '2024-03-05', '1899-12-30 08:00', 1400, 'D1', 'U')");
        // The department stay starts at the admission's own moment, 2024-03-05 08:00. The change
        // test relies on this match when it expects the stay to move along with the admission.
        execute("insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, DepartmentID, "
                "DateStarted, TimeStarted) values ('A1', 5, 7, 31, 'NICU', '2024-03-05', '1899-12-30 08:00')");
    }
    void TearDown() override {
        gAuditTrailOn = false;
        gInfantHospitalStayErrors.reset();
        scriptedUi().reset();
        DbTest::TearDown();
    }
    long count(const QString& sql) { return scalar(sql).toLongLong(); }
};

// One screen is pressed three times: with a CBC row in the way, with the answer No, and with the
// answer Yes. The state left by one press is the start of the next.
TEST_F(AdmissionScreensTest, DeleteListsEveryBlockerThenDeletesTheAdmissionOnceFree) {
    execute("insert into CBC (OrgID, PatientID, AdmitID, DataDate, DataTime) values "
            "('A1', 7, 31, '2024-03-06', '1899-12-30 09:00')");
    frmAdmissionDelete screen;
    screen.Form_Load();
    EXPECT_TRUE(screen.lblAdmission->text().contains(QStringLiteral("Jane Doe (MRN M7)")));
    scriptedUi().answer(vbYes);
    screen.cmdDelete_Click();
    // The question is message 0 and the refusal message 1, so the blocking rows are told after the
    // user has said yes. The assertion also guards the index used next.
    ASSERT_EQ(scriptedUi().messages.size(), 2u);
    EXPECT_EQ(scriptedUi().messages[1].title, QStringLiteral("Delete Error Message"));
    EXPECT_TRUE(scriptedUi().messages[1].text.contains(QStringLiteral("CBC")));
    EXPECT_EQ(count("select count(*) from InfantAdmits where AdmitID = 31"), 1);

    // No: nothing happens.
    execute("delete from CBC");
    scriptedUi().messages.clear();
    scriptedUi().answer(vbNo);
    screen.cmdDelete_Click();
    EXPECT_EQ(count("select count(*) from InfantAdmits where AdmitID = 31"), 1);

    scriptedUi().answer(vbYes);
    screen.cmdDelete_Click();
    EXPECT_EQ(scriptedUi().messages.back().text, QStringLiteral("The admission was deleted."));
    EXPECT_EQ(count("select count(*) from InfantAdmits where AdmitID = 31"), 0);
    EXPECT_EQ(count("select count(*) from InfantDepartmentStays where AdmitID = 31"), 0);
    // Two deletions are expected in the trail, matching the admission and its single department
    // stay. The CBC row went by plain SQL above and adds none.
    EXPECT_EQ(count("select count(*) from AuditTrail where UpdateType = 'Del'"), 2);
    // Zero stands for no current admission, the state the screens refuse to work in, so nothing
    // goes on pointing at the deleted row.
    EXPECT_EQ(gCurrentAdmitID, 0);
}

TEST_F(AdmissionScreensTest, ChangeSavesTheMomentWithItsDepartmentStayAndKeepsARefusedEntry) {
    frmAdmissionChange screen;
    screen.Form_Load();
    EXPECT_EQ(screen.cboAttending->currentData().toString(), QStringLiteral("D1"));
    EXPECT_EQ(screen.tmAdmitTime->time(), QTime(8, 0));
    EXPECT_EQ(screen.txtAdmitWeight->text(), QStringLiteral("1400"));

    // No attending and no working weight: every refusal of the record, one a line; nothing written.
    screen.cboAttending->setCurrentIndex(0);
    // The time is changed before the save that will be refused. If the refusal let part of the
    // record through, the stored time would read 09:30 instead of 08:00 below.
    screen.tmAdmitTime->setTime(QTime(9, 30));
    screen.cmdSave_Click();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("Attending doctor id must be entered.\r\nInfant admit working weight must be entered."));
    EXPECT_EQ(scalar("select AdmitTime from InfantAdmits where AdmitID = 31").toDateTime().time(), QTime(8, 0));

    // The doctor is looked up by id, not by position, so the order of the list does not matter. An
    // id that is missing gives -1, which would leave the box with no choice.
    screen.cboAttending->setCurrentIndex(screen.cboAttending->findData(QStringLiteral("D2")));
    screen.txtAdmitWeight->setText(QStringLiteral("1500"));
    screen.txtWorkingWeight->setText(QStringLiteral("1450"));
    screen.cmdSave_Click();
    // The refusal's message was not cleared, so a count that is still 1 means the second save
    // added none.
    EXPECT_EQ(scriptedUi().messages.size(), 1u);
    // The 09:30 was entered before the refused save and not again since. Finding it stored shows
    // that the refusal left the entry standing on the screen.
    EXPECT_EQ(scalar("select AdmitTime from InfantAdmits where AdmitID = 31").toDateTime().time(), QTime(9, 30));
    EXPECT_EQ(scalar("select DoctorIDAdmit from InfantAdmits where AdmitID = 31").toString(), QStringLiteral("D2"));
    EXPECT_EQ(scalar("select Weight from InfantAdmits where AdmitID = 31").toDouble(), 1500);
    // The first department stay follows the admission's new moment.
    EXPECT_EQ(scalar("select TimeStarted from InfantDepartmentStays where InfantDepartmentStayID = 5").toDateTime().time(),
              QTime(9, 30));
    // The flag is global, so it has to be down again once the save has returned, or a later save
    // would start with it set.
    EXPECT_FALSE(gMoveAdmitDependents);
}

// Types the text into a box whose whole text is selected, as a user does after a double click or a tab.
void typeOver(MomentBox* box, const QString& text) {
    box->lineEdit()->setFocus();
    box->lineEdit()->selectAll();
    // Characters go in as key presses so that the box's own key handling sees them, which setTime
    // would bypass. A digit maps to its key by offset, so '7' becomes Qt::Key_0 + 7. Whatever is
    // neither a digit nor a colon is sent as the slash key, so texts should hold just digits, ':'
    // and '/'.
    for (const QChar c : text) {
        const int key = c.isDigit() ? Qt::Key_0 + c.digitValue() : c == u':' ? Qt::Key_Colon : Qt::Key_Slash;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(box->lineEdit(), &press);
    }
}

TEST_F(AdmissionScreensTest, ChangeAdmissionStoresTheMomentTypedOverTheShownOneOrRefusesIt) {
    // The rows run in order against one database and build on each other. An empty date leaves the
    // date box as loaded, so the first two rows keep 03/05. The third moves the admission to 03/04
    // 07:05, and the refused "1:1" must leave exactly that moment behind.
    const struct {
        const char* date;
        const char* time;
        QDateTime stored;        // the admission's moment afterwards
        const char* refusal;     // the message shown, if any
    } cases[] = {
        {"", "13:10", QDateTime(QDate(2024, 3, 5), QTime(13, 10)), nullptr},
        {"", "915", QDateTime(QDate(2024, 3, 5), QTime(9, 15)), nullptr},
        {"03/04/2024", "7:05", QDateTime(QDate(2024, 3, 4), QTime(7, 5)), nullptr},
        {"", "1:1", QDateTime(QDate(2024, 3, 4), QTime(7, 5)),
         "\"1:1\" is not a valid time.  Please enter a time such as 13:10."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        scriptedUi().messages.clear();
        // A new screen is loaded in each pass, so it shows the moment that the pass before it
        // stored.
        frmAdmissionChange screen;
        screen.Form_Load();
        screen.show();
        // The fixture stores no working weight and a save without one is refused, so it is filled
        // in here to leave the typed moment as the thing under test.
        screen.txtWorkingWeight->setText(QStringLiteral("1400"));
        if (*c.date) typeOver(screen.dtAdmitDate, QString::fromLatin1(c.date));
        typeOver(screen.tmAdmitTime, QString::fromLatin1(c.time));
        screen.cmdSave_Click();
        QStringList shown;
        for (const auto& m : scriptedUi().messages) shown << m.text;
        // With no message the joined text is empty, so one comparison covers both outcomes, and an
        // unexpected extra message shows up after a '|'.
        EXPECT_EQ(shown.join(u'|').toStdString(), c.refusal ? c.refusal : "");
        EXPECT_EQ(scalar("select dbo.CombineDateTime(AdmitDate, AdmitTime) from InfantAdmits where AdmitID = 31")
                      .toDateTime()
                      .toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                      .toStdString(),
                  c.stored.toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString());
        screen.close();
    }
}

TEST_F(AdmissionScreensTest, WithoutAnAdmissionBothScreensSaySoAndCannotAct) {
    gCurrentAdmitID = 0;
    frmAdmissionDelete del;
    del.Form_Load();
    frmAdmissionChange change;
    change.Form_Load();
    EXPECT_FALSE(del.cmdDelete->isEnabled());
    EXPECT_FALSE(change.cmdSave->isEnabled());
    // One message comes from each Form_Load, the delete screen's first.
    ASSERT_EQ(scriptedUi().messages.size(), 2u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("The patient has no admission to work on."));
}

} // namespace

TEST_F(AdmissionScreensTest, DeleteAsksAboutEveryKindOfRowItRemovesAndRemovesThem) {
    // The admission began at the birth with a measurement of its own.
    execute("update InfantAdmits set AdmitDate = '2024-03-01' where AdmitID = 31");
    // The measurement carries 03-01 08:00, the admission's moment after the update above. That
    // match is what makes it the admission's own and so part of what the deletion takes.
    execute("insert into Vitals (OrgID, PatientID, DataDate, DataTime, Weight, AdmitID) values "
            "('A1', 7, '2024-03-01', '1899-12-30 08:00', 1400, 31)");
    execute("insert into DischargeInformation (OrgID, PatientID, AdmitID) values ('A1', 7, 31)");
    execute("insert into AdmitData (OrgID, PatientID, AdmitID) values ('A1', 7, 31)");
    execute("insert into AdmissionDataForDate (OrgID, PatientID, AdmitID, DataDate) values ('A1', 7, 31, '2024-03-02')");
    execute("insert into Flowsheets (OrgID, PatientID, AdmitID, FlowsheetDate) values ('A1', 7, 31, '2024-03-02')");
    execute("insert into LocationsHistory (LocationsHistoryID, OrgID, PatientID, AdmitID, DataDate, DataTime) values "
            "(1, 'A1', 7, 31, '2024-03-01', '1899-12-30 08:00')");
    frmAdmissionDelete screen;
    screen.Form_Load();
    scriptedUi().answer(vbYes);
    screen.cmdDelete_Click();
    ASSERT_FALSE(scriptedUi().messages.empty());
    // The first message is the question and the last one the outcome, whatever might come between
    // them. front() needs the check for an empty list before it.
    const QString question = scriptedUi().messages.front().text;
    EXPECT_EQ(scriptedUi().messages.back().text, QStringLiteral("The admission was deleted."));

    const struct {
        const char* named;   // in the question
        const char* table;   // rows gone after Yes
    } kinds[] = {
        {"department stays", "InfantDepartmentStays"},
        {"discharge information", "DischargeInformation"},
        {"admission data", "AdmitData"},
        {"of each day", "AdmissionDataForDate"},
        {"flowsheet documents", "Flowsheets"},
        {"location history", "LocationsHistory"},
        {"own measurement", "Vitals"},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.table);
        EXPECT_TRUE(question.contains(QLatin1String(kind.named))) << question.toStdString();
        // Rows are counted by patient and not by admission, so a row that was merely detached from
        // the admission would still be found.
        EXPECT_EQ(count(QStringLiteral("select count(*) from %1 where PatientID = 7").arg(QLatin1String(kind.table))), 0);
    }
}

// A later day's measurement stored before the admission's own row: a read
// that takes any row of the stay would show it.
TEST_F(AdmissionScreensTest, ChangeShowsTheAdmissionsOwnWorkingWeightAndKeepsItInTheMovedRow) {
    execute("insert into Vitals (OrgID, PatientID, DataDate, DataTime, Weight, WorkingWeight, AdmitID) values "
            "('A1', 7, '2024-03-07', '1899-12-30 08:00', 960, 955, 31)");
    // This row sits at the admission's moment, 03-05 08:00, so its 990 is the working weight to
    // show, not the 955 stored first.
    execute("insert into Vitals (OrgID, PatientID, DataDate, DataTime, Weight, WorkingWeight, AdmitID) values "
            "('A1', 7, '2024-03-05', '1899-12-30 08:00', 1400, 990, 31)");
    // Puts all measurements into one text in order of their moment, so a row too many, lost or
    // moved shows at once. concat_ws skips nulls, so a lost working weight would shorten its
    // entry.
    const auto vitals = [&] {
        return scalar("select string_agg(concat_ws('/', to_char(DataDate + DataTime::time, 'MM-DD HH24:MI'), Weight, "
                      "WorkingWeight, AdmitID), ', ' order by DataDate, DataTime) from Vitals")
            .toString()
            .toStdString();
    };
    {
        frmAdmissionChange screen;
        screen.Form_Load();
        EXPECT_EQ(screen.txtWorkingWeight->text().toStdString(), "990");
        screen.tmAdmitTime->setTime(QTime(8, 1));
        screen.cmdSave_Click();
        EXPECT_TRUE(scriptedUi().messages.empty());
        EXPECT_EQ(vitals(), "03-05 08:01/1400/990/31, 03-07 08:00/960/955/31");
    }
    // Saved as shown at the same moment, nothing changes; a working weight typed alone is stored.
    for (const char* typed : {"990", "1000"}) {
        SCOPED_TRACE(typed);
        // The move to 08:01 may have left audit rows, so the trail is emptied to count what this
        // one save writes.
        execute("delete from AuditTrail");
        frmAdmissionChange screen;
        screen.Form_Load();
        EXPECT_EQ(screen.txtWorkingWeight->text().toStdString(), "990");
        screen.txtWorkingWeight->setText(QString::fromLatin1(typed));
        screen.cmdSave_Click();
        EXPECT_TRUE(scriptedUi().messages.empty());
        const bool changed = QLatin1String(typed) != QLatin1String("990");
        EXPECT_EQ(count("select count(*) from AuditTrail"), changed ? 1 : 0);
        EXPECT_EQ(vitals(), "03-05 08:01/1400/" + std::string(typed) + "/31, 03-07 08:00/960/955/31");
        // Puts 990 back so that a pass following this one would again load the value it expects.
        if (changed) execute("update Vitals set WorkingWeight = 990 where DataDate = '2024-03-05'");
    }
}
