/*
 * Drives the interface admissions screen against a test database, with settings, interop calls and
 * dialogs replaced by fakes, and checks both what the user is told and what lands in the tables. A
 * typical test inserts rows into ADTData, opens the screen so that it loads its list, picks a row,
 * scripts an answer and calls the click handler directly. The Reviewed column follows a message
 * along that path: 1 is waiting, 2 is transferred, 3 is deleted. Answers and dialog handlers have
 * to be scripted before the press, because the handler runs through its dialogs before it returns.
 * Session state lives in globals, so the fixture sets it anew before a test body runs.
 */
#include "records/registerRecords.h"
#include "support/FakeSettings.h"
#include "inbound/frmInterfaceAdmissions.h"

#include "generate-unit/UnitGenerator.h"

#include "core/AccessLevels.h"
#include "core/DataGrid.h"
#include "core/Globals.h"
#include "core/ScreenRegistry.h"
#include "data/Recordset.h"
#include "inbound/modADTTransfer.h"
#include "shell/MainMenuCommands.h"
#include "support/FakeInterop.h"
#include "support/FakeSettings.h"
#include "support/HeldTransaction.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QHeaderView>
#include <QTableView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tavrel {
namespace {

using test::scriptedUi;

// Both texts end a successful transfer: this one follows an admission (A01 or A02), the next one
// an update (A08). Tests compare them whole, so a change of wording on the screen has to be made
// here too.
const QString kAdmitted = QStringLiteral("Patient admission completed successfully.");
const QString kUpdated = QStringLiteral("Patient information/demographics processing completed successfully.");

// Holds the fakes and the helpers the tests share. Tests change behaviour through the settings and
// interop pointers, which are set in SetUp and so may be used from the first line of a test body.
class InterfaceAdmissionsTest : public test::DbTest {
protected:
    // The base set-up runs first. After it come the signed-in user, at level 4 so that nothing is
    // denied by default, and settings that hide no message by age. A test then overrides just what
    // it is about.
    void SetUp() override {
        DbTest::SetUp();
        registerRecords();   // admissions go through the hospital stay record
        test::installFakeSettings();   // the birth record reads site settings
        gOrgID = QStringLiteral("NICU1");
        gUserID = QStringLiteral("jdoe");
        // Level 4 is what a transfer requires; the fake interop below answers with the same level,
        // so a test that wants a refusal has to lower one of them.
        gSecurityLevel = 4;
        // The pointer is kept so that a test can change a setting at any point. Those that shape
        // the list, such as the view days, are set before the screen is opened or refreshed.
        settings = &test::installFakeSettings();
        (*settings)[QStringLiteral("UseCorvantaInterface")] = true;
        (*settings)[QStringLiteral("CorvantaADT")] = true;
        (*settings)[QStringLiteral("CorvantaADTViewDays")] = 0;
        // No message purged by age (a site without the setting purges after 10 days).
        (*settings)[QStringLiteral("CorvantaStaleADTDays")] = 0;
        (*settings)[QStringLiteral("DeptLabel")] = QStringLiteral("Room");
        interop = &test::FakeInterop::install();
        interop->accessLevel = 4;
        // These two globals are how a transfer reports to the main window. They outlive a test, so
        // a value left by an earlier one would let a later expectation pass or fail wrongly.
        gAdmissionTransferred = false;
        gGoToPatientAfterTransfer = false;
    }

    // One ADTData row as a test wants it. It is filled by position, so the order of the members
    // matters: {2, "M2", date, time, "A08", 0} sets the trigger and Reviewed and keeps the default
    // names and site.
    struct Message {
        int id;
        const char* mrn;
        const char* msgDate;
        const char* msgTime;
        const char* trigger = "A01";
        int reviewed = 1;
        const char* lastName = "Baker";
        const char* firstName = "Baby Boy";
        const char* orgId = "NICU1";
    };
    // Inserts the message with an account number derived from the record number, so "M1" gets
    // "ACCM1". The admission date is the message date and the admission time is 08:30. Other
    // columns, such as sex and birth, stay null until a test updates them.
    void add(const Message& m) {
        // $3 is used twice, as a column value and inside concat, and the casts give both uses the
        // same type. Times are stored as timestamps on the day 1899-12-30, so the given time is
        // appended to that date.
        execute(QStringLiteral("insert into ADTData (ADTDataID, OrgID, MedRecID, HospitalID, MsgDate, MsgTime, Trigger, "
                               "Reviewed, LastName, FirstName, AdmissionDate, AdmissionTime) values ($1, $2, $3::text, "
                               "concat('ACC', $3::text), $4::timestamp, ('1899-12-30 ' || $5)::timestamp, $6, $7, $8, "
                               "$9, $4::timestamp, '1899-12-30 08:30'::timestamp)"),
                {m.id, QString::fromLatin1(m.orgId), QString::fromLatin1(m.mrn), QString::fromLatin1(m.msgDate),
                 QString::fromLatin1(m.msgTime), QString::fromLatin1(m.trigger), m.reviewed,
                 QString::fromLatin1(m.lastName), QString::fromLatin1(m.firstName)});
    }
    // Form_Load is called by hand because the window is not shown here; the list is filled by the
    // time this returns. Rows added later appear after btnRefresh_Click or in a newly opened
    // screen.
    std::unique_ptr<frmInterfaceAdmissions> open() {
        auto screen = std::make_unique<frmInterfaceAdmissions>();
        screen->Form_Load();
        return screen;
    }
    // Returns the ids of the rows in the grid, sorted, so that expectations do not depend on the
    // order in which the screen lists them.
    QList<int> listedIds(frmInterfaceAdmissions& screen) {
        QList<int> ids;
        // Counting from the right end, 36 columns less 23 hidden ones gives index 13, just after
        // the 13 shown columns 0 to 12. Adding or removing a hidden column means changing 23 here
        // and in select.
        const int col = screen.grdResults->columnCount() - 23;   // ADTDataID leads the hidden columns
        for (int r = 0; r < screen.grdResults->rowCount(); ++r) ids << screen.grdResults->value(r, col).toInt();
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // Transfer of message 1, answered Yes, while another workstation's
    // transaction runs `statements` and commits once the press waits for it.
    // Whether the press was seen waiting.
    bool transferWhileHeld(frmInterfaceAdmissions& screen, const QString& statements) {
        select(screen, 1);
        test::HeldTransaction other(mDatabase, statements);
        // The backend id names this test's own database session, so the other transaction can tell
        // when that session is blocked and commit then. Without the commit the press below would
        // go on waiting.
        other.commitOnceWaiting(scalar(QStringLiteral("select pg_backend_pid()")).toLongLong());
        // The answer is queued before the click, since the click does not return until the
        // question has been answered and the wait is over.
        scriptedUi().answer(vbYes);
        screen.btnTransfer_Click();
        return other.finish();
    }

    // Makes the message's row current, as a user would before pressing a button. The buttons act
    // on the current row, so this is needed again after the list has been reloaded.
    void select(frmInterfaceAdmissions& screen, int adtDataId) {
        const int col = screen.grdResults->columnCount() - 23;
        screen.grdResults->setCurrentRow(screen.grdResults->findRow(col, adtDataId));
        // A failed ASSERT leaves this helper but not the test that called it, so the failure is
        // recorded and the calling test runs on.
        ASSERT_GE(screen.grdResults->currentRow(), 0);
    }
    // Takes the text that follows "from", so a where clause or a table alias can be part of it.
    long count(const QString& sqlFrom) { return scalar(QStringLiteral("select count(*) from ") + sqlFrom).toInt(); }

    QHash<QString, QVariant>* settings = nullptr;
    test::FakeInteropState* interop = nullptr;
};

// Of the site's messages, those with Reviewed 1, 0 and -1 are listed at once, the transferred one
// (2) joins them when Show All is ticked, and the deleted one (3) stays out in both lists. Another
// site's message is left out as well.
TEST_F(InterfaceAdmissionsTest, ListsTheSitesWaitingMessagesWithTheirColumns) {
    add({1, "M1", "2026-12-01", "10:00:00"});
    add({2, "M2", "2026-12-01", "11:00:00", "A08", 0});
    add({3, "M3", "2026-12-01", "12:00:00", "A02", 2});
    add({4, "M4", "2026-12-01", "13:00:00", "ZZZ", 3});
    add({5, "M5", "2026-12-01", "14:00:00", "A01", -1});
    add({6, "M6", "2026-12-01", "15:00:00", "A01", 1, "Other", "Site", "NICU2"});
    // Two rows the list has to leave out: one with id 0 and one whose Reviewed is null. They are
    // inserted directly because add takes a Reviewed number and fills in more columns.
    execute(QStringLiteral("insert into ADTData (ADTDataID, OrgID, MedRecID, Reviewed) values (0, 'NICU1', 'M0', 1), "
                           "(7, 'NICU1', 'M7', null)"));
    auto screen = open();
    EXPECT_EQ(listedIds(*screen), (QList<int>{1, 2, 5}));
    EXPECT_EQ(screen->grdResults->column(0).caption, QStringLiteral("Msg Date"));
    EXPECT_EQ(screen->grdResults->column(8).caption, QStringLiteral("Account Num"));
    EXPECT_EQ(screen->grdResults->columnCount(), 36);
    select(*screen, 2);
    EXPECT_EQ(screen->cell(QStringLiteral("Type")), QStringLiteral("Corrected"));
    EXPECT_EQ(screen->cell(QStringLiteral("MsgTime")), QStringLiteral("11:00:00"));

    screen->chkShowAll->setChecked(true);
    // setChecked does not emit clicked, so the handler that reloads the list is called explicitly.
    screen->chkShowAll_Click();
    EXPECT_EQ(listedIds(*screen), (QList<int>{1, 2, 3, 5}));
    select(*screen, 3);
    EXPECT_EQ(screen->cell(QStringLiteral("Type")), QStringLiteral("Transfer"));
    EXPECT_TRUE(scriptedUi().messages.empty());
}

// Shows that the limit is inclusive and looks at the admission date: with 7 days, an admission 7
// days ago is listed and one 8 days ago is not. A limit of 0 lists both. Both messages carry the
// same message date, so that cannot be what separates them.
TEST_F(InterfaceAdmissionsTest, AgeLimitComparesTheAdmissionDateWithTheWorkstationsDate) {
    const QDate today = QDate::currentDate();
    add({1, "M1", "2026-01-01", "10:00:00"});
    // There is no where clause because message 1 is the only row so far. Message 2 has to be added
    // after this statement, or it would get the 8-day-old date too.
    execute(QStringLiteral("update ADTData set AdmissionDate = $1"), {QDateTime(today.addDays(-8), QTime())});
    add({2, "M2", "2026-01-01", "10:00:00"});
    execute(QStringLiteral("update ADTData set AdmissionDate = $1 where ADTDataID = 2"),
            {QDateTime(today.addDays(-7), QTime())});
    (*settings)[QStringLiteral("CorvantaADTViewDays")] = 7;
    EXPECT_EQ(listedIds(*open()), (QList<int>{2}));
    (*settings)[QStringLiteral("CorvantaADTViewDays")] = 0;
    EXPECT_EQ(listedIds(*open()), (QList<int>{1, 2}));
}

// The date is compared before the time: message 3 has the latest time for M1, 23:00, and the
// highest id, but lies a day earlier, so message 2 wins. For M2 the deleted messages 5 and 6 are
// both later than message 4, yet message 4 is kept.
TEST_F(InterfaceAdmissionsTest, LatestOnlyKeepsEachInfantsLastMessageAndADeletedOneNeverWins) {
    (*settings)[QStringLiteral("CorvantaADTShowLatestOnly")] = true;
    add({1, "M1", "2026-12-01", "10:00:00"});
    add({2, "M1", "2026-12-01", "11:00:00", "A08"});
    add({3, "M1", "2026-11-30", "23:00:00"});
    add({4, "M2", "2026-12-01", "09:00:00"});
    add({5, "M2", "2026-12-02", "09:00:00", "A08", 3});
    add({6, "M2", "2026-12-01", "10:00:00", "A08", 3});
    EXPECT_EQ(listedIds(*open()), (QList<int>{2, 4}));
}

// Checks both sides of the limit: exactly 1,000 rows load without a word, and the 1,001st brings
// the message while the grid stays at 1,000 rows.
TEST_F(InterfaceAdmissionsTest, MoreThanAThousandRowsSaySoAndListTheFirstThousand) {
    // generate_series makes the thousand messages in one statement, with ids 1 to 1000 and record
    // numbers M1 to M1000, so the next free id is 1001.
    execute(QStringLiteral("insert into ADTData (ADTDataID, OrgID, MedRecID, MsgDate, MsgTime, Reviewed) "
                           "select g, 'NICU1', 'M' || g, '2026-12-01', '1899-12-30 10:00', 1 "
                           "from generate_series(1, 1000) g"));
    auto screen = open();
    EXPECT_EQ(screen->grdResults->rowCount(), 1000);
    EXPECT_TRUE(scriptedUi().messages.empty());

    add({1001, "X", "2026-12-01", "10:00:00"});
    screen->btnRefresh_Click();
    EXPECT_EQ(screen->grdResults->rowCount(), 1000);
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("There were 1,001 records returned with this search query. However, only the first 1,000 "
                             "records will be returned.\r\nAdjust your search filters to limit your results."));
}

// Follows one A01 message for an unknown record number through to the infant, birth, stay and
// department rows, then tries to transfer it a second time.
TEST_F(InterfaceAdmissionsTest, TransferAdmitsTheInfantOnceAndMarksTheMessage) {
    // The site's own department. The admission is expected to open a department stay in it, which
    // is checked further down.
    execute(QStringLiteral("insert into Departments (OrgID, DepartmentID, OurService, SortOrder) values ('NICU1', 'NICU', 1, 1)"));
    add({1, "M1", "2026-12-01", "10:00:00"});
    // The raw values differ from what is stored: " f" has to become the code F, the birth order is
    // text, and the birth time carries the 1899-12-30 day that the ::time cast below strips off.
    execute(QStringLiteral("update ADTData set Sex = ' f', BirthDate = '2026-11-30', BirthTime = '1899-12-30 23:05', "
                           "BirthOrder = '2' where ADTDataID = 1"));
    auto screen = open();
    screen->chkGoToPatient->setChecked(false);
    select(*screen, 1);
    scriptedUi().answer(vbYes);
    screen->btnTransfer_Click();

    // The new infant carries the message's sex and birth.
    EXPECT_EQ(scalar(QStringLiteral("select concat_ws('|', i.GenderCodeID, b.BirthDate::date, b.BirthTime::time, "
                                    "b.BirthOrder) from Infants i join InfantLiveBirths b on b.OrgID = i.OrgID and "
                                    "b.PatientID = i.PatientID where i.MedicalRecordNumber = 'M1'")),
              QStringLiteral("F|2026-11-30|23:05:00|2"));
    // Questions and results are recorded in one list, in the order shown: index 0 is the question
    // and index 1 the outcome. ASSERT stops the test here, as the lines below index into the list.
    ASSERT_EQ(scriptedUi().messages.size(), 2u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("You are about to transfer admission information for the "
                                                            "highlighted patient.\r\nDo you wish to proceed?"));
    EXPECT_EQ(scriptedUi().messages[1].text, kAdmitted);
    // Reviewed 2 is what takes the message off the list, and UpdatedBy is the user set up by the
    // fixture.
    EXPECT_EQ(scalar(QStringLiteral("select concat_ws('|', Reviewed, UpdatedBy) from ADTData where ADTDataID = 1")),
              QStringLiteral("2|jdoe"));
    EXPECT_EQ(count(QStringLiteral("Infants where OrgID = 'NICU1' and MedicalRecordNumber = 'M1' and LastName = 'Baker' "
                                   "and FirstName = 'Baby Boy'")),
              1);
    EXPECT_EQ(scalar(QStringLiteral("select concat_ws('|', AccountNumber, AdmitDate::date, AdmitTime::time) "
                                    "from InfantAdmits")),
              QStringLiteral("ACCM1|2026-12-01|08:30:00"));
    EXPECT_EQ(count(QStringLiteral("InfantDepartmentStays where DepartmentID = 'NICU'")), 1);
    EXPECT_TRUE(gAdmissionTransferred);
    // With the box unticked no patient is handed to the main window, although
    // gAdmissionTransferred is still set.
    EXPECT_EQ(gCurrentPatientID, 0);
    // The transfer reloads the list itself; no refresh is pressed here.
    EXPECT_TRUE(listedIds(*screen).isEmpty());

    // Listed again with the transferred ones, it asks; the second transfer is refused.
    scriptedUi().reset();
    screen->chkShowAll->setChecked(true);
    screen->chkShowAll_Click();
    select(*screen, 1);
    scriptedUi().answer(vbYes);
    screen->btnTransfer_Click();
    ASSERT_EQ(scriptedUi().messages.size(), 2u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("This admission have already been transferred.\r\nDo you wish to transfer it again?"));
    EXPECT_EQ(scriptedUi().messages[1].text, QStringLiteral("This admission has already been transferred to a patient."));
    // The counts are unchanged, so answering Yes to the second question wrote neither another
    // infant nor another stay.
    EXPECT_EQ(count(QStringLiteral("Infants")), 1);
    EXPECT_EQ(count(QStringLiteral("InfantAdmits")), 1);
}

// An A08 message changes a chart that exists and opens no stay. When the record number is unknown,
// it is refused and stays waiting, and no infant is created for it.
TEST_F(InterfaceAdmissionsTest, UpdateMessagesChangeTheInfantsNamesAndNeedAnInfant) {
    // Two sites hold the record number M1. Only patient 40, at the message's site, may change;
    // patient 41 is there to show that the lookup includes the site.
    execute(QStringLiteral("insert into Infants (OrgID, PatientID, MedicalRecordNumber, LastName, FirstName, GenderCodeID) "
                           "values ('NICU1', 40, 'M1', 'Baker', 'Baby Boy', 'U'), ('NICU2', 41, 'M1', 'Else', 'Where', 'U')"));
    execute(QStringLiteral("insert into InfantLiveBirths (OrgID, PatientID, BirthDate, BirthOrder) values "
                           "('NICU1', 40, '2026-11-29', 1)"));
    execute(QStringLiteral("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate) values ('NICU1', 7, 40, '2026-12-01')"));
    add({1, "M1", "2026-12-02", "10:00:00", "A08", 1, "Baker", "Samuel"});
    execute(QStringLiteral("update ADTData set Sex = 'M', BirthDate = '2026-11-30' where ADTDataID = 1"));
    // The blanks and lower case in the event type are deliberate: " a08 " still has to be treated
    // as an update, or the result would be a new infant instead of the refusal expected below.
    add({2, "M9", "2026-12-02", "10:00:00", " a08 ", 1, "Nobody", "Known"});
    auto screen = open();
    screen->chkGoToPatient->setChecked(false);

    select(*screen, 1);
    scriptedUi().answer(vbYes);
    screen->btnTransfer_Click();
    EXPECT_EQ(scriptedUi().messages.back().text, kUpdated);
    EXPECT_EQ(scalar(QStringLiteral("select FirstName from Infants where PatientID = 40")), QStringLiteral("Samuel"));
    // What the update carries replaces the chart's; what it leaves out stays.
    EXPECT_EQ(scalar(QStringLiteral("select concat_ws('|', i.GenderCodeID, b.BirthDate::date, b.BirthOrder) from Infants i "
                                    "join InfantLiveBirths b on b.OrgID = i.OrgID and b.PatientID = i.PatientID "
                                    "where i.PatientID = 40")),
              QStringLiteral("M|2026-11-30|1"));
    EXPECT_EQ(scalar(QStringLiteral("select GenderCodeID from Infants where PatientID = 41")), QStringLiteral("U"));
    EXPECT_EQ(scalar(QStringLiteral("select FirstName from Infants where PatientID = 41")), QStringLiteral("Where"));
    // Still the one stay inserted above, as an update adds none.
    EXPECT_EQ(count(QStringLiteral("InfantAdmits")), 1);

    scriptedUi().reset();
    select(*screen, 2);
    scriptedUi().answer(vbYes);
    screen->btnTransfer_Click();
    EXPECT_EQ(scriptedUi().messages.back().text,
              QStringLiteral("No patient with the medical record number 'M9' was found to update."));
    // A refused update keeps Reviewed at 1, so it remains in the list and can be tried again.
    EXPECT_EQ(scalar(QStringLiteral("select Reviewed from ADTData where ADTDataID = 2")).toInt(), 1);
    EXPECT_EQ(count(QStringLiteral("Infants")), 2);
}

TEST_F(InterfaceAdmissionsTest, AMessagesRecordNumberNamesItsInfantWhateverBlanksSurroundIt) {
    // Stored before record numbers were trimmed.
    execute(QStringLiteral("insert into Infants (OrgID, PatientID, MedicalRecordNumber, LastName, FirstName, GenderCodeID) "
                           "values ('NICU1', 40, ' M1  ', 'Baker', 'Baby Boy', 'U')"));
    // The stored number has blanks on both sides, while the message has one trailing blank and a
    // lower-case letter. They match only if both sides are trimmed and compared without regard to
    // case; otherwise the update would be refused as having no infant.
    add({1, "m1 ", "2026-12-02", "10:00:00", "A08", 1, "Baker", "Samuel"});
    auto screen = open();
    screen->chkGoToPatient->setChecked(false);
    select(*screen, 1);
    scriptedUi().answer(vbYes);
    screen->btnTransfer_Click();
    EXPECT_EQ(scriptedUi().messages.back().text, kUpdated);
    EXPECT_EQ(scalar(QStringLiteral("select FirstName from Infants where PatientID = 40")), QStringLiteral("Samuel"));
    EXPECT_EQ(count(QStringLiteral("Infants")), 1);
}

// Two stored infants of one record number (a database from before numbers were held): the admission goes to
// neither, and the refusal names them both.
TEST_F(InterfaceAdmissionsTest, ARecordNumberTwoInfantsHoldIsRefusedNamingThem) {
    // The second number is "m1" with a leading blank and a trailing tab, so it equals M1 only once
    // tabs are trimmed as well as blanks and case is ignored.
    execute(QStringLiteral("insert into Infants (OrgID, PatientID, MedicalRecordNumber, LastName, FirstName, GenderCodeID) "
                           "values ('NICU1', 40, 'M1', 'Baker', 'Ann', 'F'), ('NICU1', 41, ' m1\t', 'Cole', 'Bo', 'M')"));
    // Admissions and updates are both refused. Clearing ADTData at the start of a pass lets
    // message 1 be inserted again under the same id.
    for (const char* type : {"A01", "A08"}) {
        SCOPED_TRACE(type);
        execute(QStringLiteral("delete from ADTData"));
        add({1, "M1", "2026-12-02", "10:00:00", type, 1, "Baker", "Samuel"});
        auto screen = open();
        screen->chkGoToPatient->setChecked(false);
        select(*screen, 1);
        scriptedUi().messages.clear();
        scriptedUi().answer(vbYes);
        screen->btnTransfer_Click();
        ASSERT_FALSE(scriptedUi().messages.empty());
        EXPECT_EQ(scriptedUi().messages.back().text,
                  QStringLiteral("This admission message cannot be transferred: Medical Record Number M1 is held by more "
                                 "than one infant: Baker, Ann (patient 40); Cole, Bo (patient 41).  Merge their charts "
                                 "first."));
        EXPECT_EQ(count(QStringLiteral("Infants")), 2);
        EXPECT_EQ(count(QStringLiteral("InfantAdmits")), 0);
        // Neither infant took the name Samuel from the message.
        EXPECT_EQ(scalar(QStringLiteral("select string_agg(FirstName, ',' order by PatientID) from Infants")),
                  QStringLiteral("Ann,Bo"));
    }
}

// Patient 40 comes in with stay 7 already discharged. The A01 message therefore opens a new stay,
// and the A02 message after it finds that stay open and uses it. The second half depends on the
// stay left by the first.
TEST_F(InterfaceAdmissionsTest, AnAdmissionOfAKnownInfantOpensANewStayOrReusesItsOpenOne) {
    execute(QStringLiteral("insert into Infants (OrgID, PatientID, MedicalRecordNumber, LastName) values ('NICU1', 40, 'M1', 'Baker')"));
    execute(QStringLiteral("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate) values ('NICU1', 7, 40, '2026-10-01')"));
    execute(QStringLiteral("insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate) values ('NICU1', 7, 40, '2026-10-09')"));
    add({1, "M1", "2026-12-01", "10:00:00", "A01"});
    add({2, "M1", "2026-12-01", "11:00:00", "A02"});
    auto screen = open();
    screen->chkGoToPatient->setChecked(true);

    select(*screen, 1);
    scriptedUi().answer(vbYes);
    screen->btnTransfer_Click();
    // Ticked: the screen hands the patient to the main window without a message.
    EXPECT_EQ(gCurrentPatientID, 40);
    // Stay 7 was closed on 2026-10-09, so the admission has to get a higher id instead of reusing
    // it.
    EXPECT_GT(gCurrentAdmitID, 7);
    EXPECT_TRUE(gAdmissionTransferred);
    EXPECT_TRUE(gGoToPatientAfterTransfer);
    // The one message is the question; a ticked box replaces the completion message with the
    // hand-over.
    EXPECT_EQ(scriptedUi().messages.size(), 1u);
    const int newStay = gCurrentAdmitID;

    auto again = open();
    again->chkGoToPatient->setChecked(false);
    select(*again, 2);
    scriptedUi().answer(vbYes);
    again->btnTransfer_Click();
    EXPECT_EQ(scriptedUi().messages.back().text, kAdmitted);
    // Two stays in total: the discharged stay 7 and the one opened by the first message. The
    // highest id is still newStay, so the A02 message added none.
    EXPECT_EQ(count(QStringLiteral("InfantAdmits where PatientID = 40")), 2);
    EXPECT_EQ(scalar(QStringLiteral("select max(AdmitID) from InfantAdmits")).toInt(), newStay);
}

// Transfer of a new infant's message while another workstation adds an infant
// of the record number: the press waits for the number, is refused, and says
// what pressing again does; pressed again, the admission goes to that infant.
TEST_F(InterfaceAdmissionsTest, AMessageRefusedForANumberStoredMeanwhileSaysWhatTheNextPressDoes) {
    execute(QStringLiteral("insert into Departments (OrgID, DepartmentID, OurService, SortOrder) values ('NICU1', 'NICU', 1, 1)"));
    add({1, "M1", "2026-12-01", "10:00:00"});
    auto screen = open();
    screen->chkGoToPatient->setChecked(false);
    // The other session holds the record number before it inserts the infant. The press therefore
    // waits for the number until that session commits, and then finds it taken by patient 40.
    EXPECT_TRUE(transferWhileHeld(*screen, QStringLiteral(
        "select dbo.HoldInfantIdentifier('NICU1', 'MedicalRecordNumber', 'M1'); "
        "insert into Infants (OrgID, PatientID, LastName, FirstName, MedicalRecordNumber) values "
        "('NICU1', 40, 'Other', 'Baby', 'M1')")))
        << "the transfer did not wait for the other workstation's";
    ASSERT_EQ(scriptedUi().messages.size(), 2u);
    EXPECT_EQ(scriptedUi().messages[1].text,
              QStringLiteral("This admission message cannot be transferred: This infant MRN already exists.  Another "
                             "workstation has stored an infant with this record number meanwhile; Transfer pressed "
                             "again adds this admission to that infant's chart."));
    // No stay was written for the refused press, not even on the infant who now holds the number.
    EXPECT_EQ(count(QStringLiteral("InfantAdmits")), 0);

    scriptedUi().reset();
    select(*screen, 1);
    scriptedUi().answer(vbYes);
    screen->btnTransfer_Click();
    EXPECT_EQ(scriptedUi().messages.back().text, kAdmitted);
    // The second press finds patient 40 by the record number and adds the stay there, so the count
    // remains one infant.
    EXPECT_EQ(count(QStringLiteral("Infants")), 1);
    EXPECT_EQ(count(QStringLiteral("InfantAdmits where PatientID = 40")), 1);
}

// Transfer of a known infant's message while another workstation merges that
// infant into another chart: the press waits for the infant, is refused naming
// the chart, and stores nothing.
TEST_F(InterfaceAdmissionsTest, AMessageForAnInfantMergedAwayMeanwhileNamesTheChartAndStoresNothing) {
    execute(QStringLiteral("insert into Infants (OrgID, PatientID, MedicalRecordNumber, LastName) values "
                           "('NICU1', 40, 'M1', 'Baker'), ('NICU1', 41, 'M2', 'Final')"));
    add({1, "M1", "2026-12-01", "10:00:00", "A01"});
    auto screen = open();
    screen->chkGoToPatient->setChecked(false);
    // The row lock on infant 40 makes the press wait. By the time it is released the infant is
    // gone, and the MergeHistory row is where the name and number of the target chart, Cy Final
    // and M2, can be found.
    EXPECT_TRUE(transferWhileHeld(*screen, QStringLiteral(
        "select 1 from Infants where OrgID = 'NICU1' and PatientID = 40 for no key update; "
        "delete from Infants where PatientID = 40; "
        "insert into MergeHistory (MergeHistoryID, OrgID, SourcePatientID, TargetPatientID, TargetFirstName, "
        "TargetLastName, TargetMRN, MergeRunOn) values (1, 'NICU1', 40, 41, 'Cy', 'Final', 'M2', '2026-12-01 09:00')")))
        << "the transfer did not wait for the other workstation's";
    ASSERT_EQ(scriptedUi().messages.size(), 2u);
    EXPECT_EQ(scriptedUi().messages[1].text,
              QStringLiteral("This admission message cannot be transferred: This infant has been merged into the "
                             "chart of Cy Final (MRN M2) at another workstation.  Nothing was saved; open that chart "
                             "to work on the infant.  Transfer pressed again looks the record number up anew."));
    EXPECT_EQ(count(QStringLiteral("InfantAdmits")), 0);
    EXPECT_EQ(scalar(QStringLiteral("select LastName from Infants where PatientID = 41")).toString(),
              QStringLiteral("Final"));
}

// The levels are asked in a fixed order and the first one below 4 ends the check, so the features
// after it are not asked. No answer is scripted because the refusal comes before the transfer
// question.
TEST_F(InterfaceAdmissionsTest, TransferAsksFourLevelsInOrderAndRefusesTheFirstBelowFour) {
    add({1, "M1", "2026-12-01", "10:00:00"});
    auto screen = open();
    select(*screen, 1);
    // Drops the calls recorded so far, so that the exact comparison below covers the press alone.
    interop->calls.clear();
    // Lowers one feature while the others keep answering the general level 4. The value 3 is the
    // highest that must still be refused.
    interop->featureLevels[QStringLiteral("frmInfantAdmitShort")] = 3;
    screen->btnTransfer_Click();
    EXPECT_EQ(interop->calls, (QStringList{QStringLiteral("QueryAccessLevel(EnterNewPatient)"),
                                           QStringLiteral("QueryAccessLevel(frmQuickEntry)"),
                                           QStringLiteral("QueryAccessLevel(frmInfantAdmitShort)"),
                                           QStringLiteral("NotifyAccessDenied(frmInfantAdmitShort)")}));
    // Told in words, not a press that did nothing.
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, kViewOnlyMessage);

    interop->featureLevels.clear();
    // With the earlier levels back at 4, the check gets as far as the fourth feature.
    interop->featureLevels[QStringLiteral("frmQuickAdmit")] = 1;
    (*settings)[QStringLiteral("ADTUseQuickAdmit")] = true;
    interop->calls.clear();
    screen->btnTransfer_Click();
    EXPECT_EQ(interop->calls.last(), QStringLiteral("NotifyAccessDenied(frmQuickAdmit)"));
    // A denied press leaves the message waiting.
    EXPECT_EQ(scalar(QStringLiteral("select Reviewed from ADTData")).toInt(), 1);
}

// Covers a press with no row and a row whose Reviewed value has no meaning to the transfer. The
// value -1 is listed, as the first test shows, so the refusal has to come at the press.
TEST_F(InterfaceAdmissionsTest, RowsThatCannotBeTransferred) {
    auto empty = open();
    empty->btnTransfer_Click();
    EXPECT_EQ(scriptedUi().messages.back().text, QStringLiteral("No row selected to be transferred."));
    empty->grdResults_HeadClick(2);
    EXPECT_EQ(scriptedUi().messages.back().text, QStringLiteral("No records to sort"));
    EXPECT_EQ(scriptedUi().messages.back().title, QStringLiteral("Error Message"));

    add({1, "M1", "2026-12-01", "10:00:00", "A01", -1});
    auto screen = open();
    select(*screen, 1);
    screen->btnTransfer_Click();
    EXPECT_EQ(scriptedUi().messages.back().text,
              QStringLiteral("Unknown Reviewed Type.  This should not have happened.  Please contact Corvanta for support"));
    EXPECT_EQ(count(QStringLiteral("Infants")), 0);
}

// A message whose values cannot be stored as they stand is refused at transfer,
// with the value named, before anyone is asked to review it; nothing is written.
TEST_F(InterfaceAdmissionsTest, AMessageWithAnImpossibleValueIsRefusedWithItsReason) {
    // One character more than the 50 an entry holds; the end of the test uses a name of exactly
    // 50, which is accepted.
    const QString name51(51, u'x');
    // assignment is pasted into the update statement as SQL text, while value is bound to its $1.
    // Date cases cast the parameter because their value is passed as a string.
    struct Case {
        const char* assignment;
        QVariant value;
        QString reason;
    };
    const Case cases[] = {
        {"Trigger = $1", QStringLiteral("A03"), QStringLiteral("its event type \"A03\" is not A01, A02 or A08.")},
        {"Trigger = $1", QVariant(), QStringLiteral("its event type \"\" is not A01, A02 or A08.")},
        {"Sex = $1", QStringLiteral("Q"), QStringLiteral("its sex \"Q\" is not a known gender code.")},
        {"Sex = $1", QStringLiteral("Female"), QStringLiteral("its sex \"Female\" is not a known gender code.")},
        {"BirthOrder = $1", QStringLiteral("2nd"), QStringLiteral("its birth order \"2nd\" is not a whole number.")},
        {"BirthDate = $1::timestamp", QStringLiteral("1800-01-01"),
         QStringLiteral("its birth date 01/01/1800 is not a possible date.")},
        {"AdmissionDate = $1::timestamp", QStringLiteral("9999-12-31"),
         QStringLiteral("its admission date 12/31/9999 is not a possible date.")},
        {"LastName = $1", name51,
         QStringLiteral("its last name has 51 characters, more than the 50 an infant entry holds.")},
        {"MedRecID = $1", name51,
         QStringLiteral("its medical record number has 51 characters, more than the 50 an infant entry holds.")},
        {"HospitalID = $1", name51,
         QStringLiteral("its account number has 51 characters, more than the 50 an infant entry holds.")},
    };
    // Both ways of admitting have to refuse alike. With quick admission on, the refusal has to
    // come before the entry dialog opens, which the shownScreens check confirms.
    for (const bool quickAdmit : {false, true}) {
        (*settings)[QStringLiteral("ADTUseQuickAdmit")] = quickAdmit;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.assignment) + " " + c.value.toString().left(10).toStdString() +
                         (quickAdmit ? " quick" : ""));
            // A case starts from one valid message and spoils a single column, so the reason
            // expected can only come from that value.
            execute(QStringLiteral("delete from ADTData"));
            add({1, "M1", "2026-12-01", "10:00:00"});
            execute(QStringLiteral("update ADTData set %1 where ADTDataID = 1").arg(QLatin1String(c.assignment)),
                    {c.value});
            auto screen = open();
            screen->chkGoToPatient->setChecked(false);
            select(*screen, 1);
            // Clears what opening the screen may have recorded, so index 0 is the question and
            // index 1 the refusal.
            scriptedUi().reset();
            scriptedUi().answer(vbYes);
            screen->btnTransfer_Click();

            ASSERT_EQ(scriptedUi().messages.size(), 2u);
            EXPECT_EQ(scriptedUi().messages[1].text,
                      QStringLiteral("This admission message cannot be transferred: ") + c.reason);
            EXPECT_TRUE(scriptedUi().shownScreens.empty()) << "no entry to review";
            EXPECT_EQ(count(QStringLiteral("Infants")), 0);
            EXPECT_EQ(scalar(QStringLiteral("select Reviewed from ADTData where ADTDataID = 1")).toInt(), 1);
            EXPECT_FALSE(gAdmissionTransferred);
        }
    }

    // The standard codes in any case and a site's own code are known; so is a
    // birth today with tomorrow's admission.
    (*settings)[QStringLiteral("ADTUseQuickAdmit")] = false;
    // Added after the loop, so X was not a known code while the cases above ran. Message 2 carries
    // it as a lower-case "x".
    execute(QStringLiteral("insert into GenderCodes (GenderCodeID, GenderName) values ('X', 'Site code')"));
    add({2, "M2", "2026-12-01", "10:00:00", "A02"});
    add({3, "M3", "2026-12-01", "10:00:00", "a01"});
    // The dates come from the database's own clock function, which keeps "today" and "tomorrow"
    // consistent with each other within the statement.
    execute(QStringLiteral("update ADTData set Sex = 'x', BirthDate = date_trunc('day', dbo.CVTGetDate()), "
                           "AdmissionDate = date_trunc('day', dbo.CVTGetDate()) + interval '1 day' where ADTDataID = 2"));
    execute(QStringLiteral("update ADTData set Sex = 'n', LastName = $1 where ADTDataID = 3"), {QString(50, u'y')});
    // An empty string means that nothing stands against the transfer. Id 77 was not inserted, so a
    // message that is not found gives no refusal here either.
    for (const QString& refusal : {AdmissionMessageRefusal(2), AdmissionMessageRefusal(3), AdmissionMessageRefusal(77)})
        EXPECT_EQ(refusal, QString());
}

// Deleting keeps the row and sets Reviewed to 3, which takes the message off the list. The
// question is still the last message afterwards, so a successful delete reports nothing more.
TEST_F(InterfaceAdmissionsTest, DeleteMarksTheMessageDeletedAndRefreshes) {
    add({1, "M1", "2026-12-01", "10:00:00"});
    auto screen = open();
    screen->btnDelete_Click();
    EXPECT_EQ(scriptedUi().messages.back().text, QStringLiteral("No row selected to be deleted."));
    select(*screen, 1);
    scriptedUi().answer(vbYes);
    screen->btnDelete_Click();
    EXPECT_EQ(scriptedUi().messages.back().text, QStringLiteral("Delete the highlighted admission information?"));
    EXPECT_EQ(scalar(QStringLiteral("select Reviewed from ADTData where ADTDataID = 1")).toInt(), 3);
    EXPECT_TRUE(listedIds(*screen).isEmpty());
}

// With this setting on, the message's values fill an entry dialog first, and what the user leaves
// there is stored: Baker arrives, Baxter is saved.
TEST_F(InterfaceAdmissionsTest, QuickAdmissionLetsTheUserCorrectTheMessageFirst) {
    (*settings)[QStringLiteral("ADTUseQuickAdmit")] = true;
    add({1, "M1", "2026-12-01", "10:00:00"});
    // The handler plays the user while the dialog is up, and its return value becomes the dialog's
    // result. It finds the field by object name, so renaming txtLastName would break it.
    scriptedUi().onShow(QStringLiteral("QuickAdmissionDialog"), [](QDialog& dialog) {
        auto* last = dialog.findChild<QLineEdit*>(QStringLiteral("txtLastName"));
        EXPECT_EQ(last->text(), QStringLiteral("Baker"));
        last->setText(QStringLiteral("Baxter"));
        return int(QDialog::Accepted);
    });
    auto screen = open();
    screen->chkGoToPatient->setChecked(false);
    select(*screen, 1);
    scriptedUi().answer(vbYes);
    screen->btnTransfer_Click();
    EXPECT_EQ(scriptedUi().messages.back().text, kAdmitted);
    EXPECT_EQ(scalar(QStringLiteral("select LastName from Infants where MedicalRecordNumber = 'M1'")), QStringLiteral("Baxter"));

    // Cancelled: nothing written, no message, the message stays waiting.
    add({2, "M2", "2026-12-01", "10:00:00"});
    scriptedUi().reset();
    // The handler is scripted anew after the reset, this time rejecting the dialog.
    scriptedUi().onShow(QStringLiteral("QuickAdmissionDialog"), [](QDialog&) { return int(QDialog::Rejected); });
    screen->btnRefresh_Click();
    select(*screen, 2);
    scriptedUi().answer(vbYes);
    screen->btnTransfer_Click();
    // Just the transfer question: cancelling the dialog is followed by neither a success nor an
    // error message. The one infant counted below is from the first half.
    EXPECT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scalar(QStringLiteral("select Reviewed from ADTData where ADTDataID = 2")).toInt(), 1);
    EXPECT_EQ(count(QStringLiteral("Infants")), 1);
}

// Checks the text of the viewer line by line, including how names are joined, how dates are
// written and that the department caption follows the DeptLabel setting ("Room").
TEST_F(InterfaceAdmissionsTest, ViewShowsTheMessageUnderItsCaptions) {
    add({1, "M1", "2026-12-01", "10:00:00", "A01", 1, "", "Baby Boy"});
    execute(QStringLiteral("update ADTData set MiddleName = 'Lee', BirthTime = '1899-12-30 04:05:06', "
                           "AssignedLocation = 'Bed 4', MultipleBirth = 'Y', MotherLastName = 'Baker', "
                           "MotherFirstName = 'Ann', AdmissionTime = '1899-12-30 08:30:09'"));
    QString shownText;
    QString caption;
    // The text is copied out while the viewer is open. The locals are captured by reference, so
    // they have to stay in scope until the View press below.
    scriptedUi().onShow(QStringLiteral("frmInterfaceFileViewer"), [&](QDialog& viewer) {
        shownText = viewer.findChild<QPlainTextEdit*>(QStringLiteral("txtMsg"))->toPlainText();
        caption = viewer.windowTitle();
        return 0;
    });
    auto screen = open();
    screen->btnView_Click();
    EXPECT_EQ(scriptedUi().messages.back().text, QStringLiteral("No row selected to be viewed."));
    select(*screen, 1);
    screen->btnView_Click();
    EXPECT_EQ(caption, QStringLiteral("Admission Info"));
    // Splitting at either kind of line end makes contains compare whole lines; a caption or value
    // with anything extra around it would fail.
    const QStringList lines = shownText.split(QRegularExpression(QStringLiteral("\r?\n")));
    // "Birth: " stands alone because the message has a birth time but no birth date. MultipleBirth
    // "Y" is shown as "Yes", and the mother's name is written last name first.
    for (const char* expected : {"Name: Baby Boy Lee", "MRN: M1", "Account Number: ACCM1", "Birth: ",
                                 "Admitted: 12-01-2026 08:30:09", "Room: Bed 4", "Multiple Birth: Yes",
                                 "Name: Baker, Ann"})
        EXPECT_TRUE(lines.contains(QString::fromLatin1(expected))) << expected << "\n" << shownText.toStdString();
}

// With low levels the screen still opens, but the transfer and delete buttons are hidden and the
// box is cleared and disabled. The missing interface is reported on activation.
TEST_F(InterfaceAdmissionsTest, TheScreenNeedsTheInterfaceAndShowsButtonsByLevel) {
    (*settings)[QStringLiteral("CorvantaADT")] = false;
    gSecurityLevel = 1;
    interop->featureLevels[QStringLiteral("frmInitialEntry")] = 0;
    auto screen = open();
    // isHidden tells whether the button itself was hidden. isVisible would be false for any button
    // here, as the window has not been shown.
    EXPECT_TRUE(screen->btnTransfer->isHidden());
    EXPECT_TRUE(screen->btnDelete->isHidden());
    EXPECT_FALSE(screen->chkGoToPatient->isEnabled());
    EXPECT_FALSE(screen->chkGoToPatient->isChecked());
    screen->Form_Activate();
    EXPECT_EQ(scriptedUi().messages.back().text, QStringLiteral("Please enable the Corvanta HL7 Interface to use this feature"));
}

// Runs the screen on a whole generated unit instead of hand-made rows, checking first that the
// generated messages are consistent and then that one of them transfers.
TEST_F(InterfaceAdmissionsTest, TheGeneratedUnitsWaitingUpdatesAreListedAndTransfer) {
    UnitGeneratorOptions o;
    // A fixed seed makes the run repeatable apart from the date. The data ends today because the
    // 7-day view limit below is measured from the current date.
    o.seed = 5;
    o.infants = 150;
    o.years = 1;
    o.census = 30;
    o.orgId = QStringLiteral("NICU1");
    o.until = QDate::currentDate();
    UnitGenerator(o).generate(cn());
    // Admits of the last days are already transferred; updates of infants still in the unit wait.
    EXPECT_GT(count(QStringLiteral("ADTData where Trigger = 'A01' and Reviewed = 2")), 0);
    const long waiting = count(QStringLiteral("ADTData where Trigger = 'A08' and Reviewed = 1"));
    // Row 0 is picked below, so an empty list would make the rest of the test meaningless.
    ASSERT_GT(waiting, 0);
    // Counts waiting messages without an infant at the same site who has a stay with the message's
    // account number. Zero means that each waiting message can be matched to a chart.
    EXPECT_EQ(count(QStringLiteral("ADTData d where Reviewed = 1 and not exists (select 1 from Infants i join "
                                   "InfantAdmits a on a.PatientID = i.PatientID where i.MedicalRecordNumber = d.MedRecID "
                                   "and a.AccountNumber = d.HospitalID and i.OrgID = d.OrgID)")),
              0);

    (*settings)[QStringLiteral("CorvantaADTViewDays")] = 7;
    (*settings)[QStringLiteral("CorvantaADT")] = true;
    auto screen = open();
    // Equality with the number of waiting A08 messages shows that the view limit drops none of
    // them and that nothing else is listed.
    ASSERT_EQ(screen->grdResults->rowCount(), waiting);
    screen->chkGoToPatient->setChecked(false);
    const long infants = count(QStringLiteral("Infants"));
    screen->grdResults->setCurrentRow(0);
    scriptedUi().answer(vbYes);
    screen->btnTransfer_Click();
    EXPECT_EQ(scriptedUi().messages.back().text, kUpdated);
    EXPECT_EQ(count(QStringLiteral("Infants")), infants);
    // The transferred update leaves the list and the rest stay, while the number of infants is
    // unchanged.
    EXPECT_EQ(screen->grdResults->rowCount(), waiting - 1);
}

// Fills the grid with varied messages, checks the captions and column widths and saves a picture
// of the window.
TEST_F(InterfaceAdmissionsTest, Screenshot) {
    add({1, "M100", "2026-12-01", "10:00:00"});
    add({2, "M200", "2026-12-01", "11:15:00", "A08", 1, "Lopez", "Baby Girl"});
    add({3, "M300", "2026-12-02", "07:45:00", "A02", 0, "Nguyen", "Twin B"});
    execute(QStringLiteral("update ADTData set Sex = 'M', BirthOrder = '1', BirthDate = '2026-11-30', "
                           "BirthTime = '1899-12-30 23:05:00', SecondaryID = 'S' || ADTDataID, "
                           "MotherLastName = LastName, MotherFirstName = 'Maria', MotherCity = 'Springfield'"));
    // Comes after the update of all rows, which would otherwise overwrite the sex and birth order
    // set for the twin.
    execute(QStringLiteral("update ADTData set Sex = 'F', BirthOrder = '2', MultipleBirth = 'Y' where ADTDataID = 3"));
    auto screen = open();
    EXPECT_EQ(screen->windowTitle(), QStringLiteral("Interface Admissions"));
    EXPECT_EQ(screen->chkGoToPatient->text(), QStringLiteral("Go to Patient Central Screen after Transfer"));
    screen->show();
    // No shown heading or value is cut.
    QTableView* view = screen->grdResults->tableView();
    // Columns 0 to 12 are the 13 shown ones; the hidden columns start at 13. A column has to be at
    // least as wide as its heading's size hint and its widest cell text in the view's font.
    for (int c = 0; c < 13; ++c) {
        EXPECT_GE(view->columnWidth(c), view->horizontalHeader()->sectionSizeHint(c)) << c;
        for (int r = 0; r < screen->grdResults->rowCount(); ++r)
            EXPECT_GE(view->columnWidth(c), view->fontMetrics().horizontalAdvance(screen->grdResults->text(r, c))) << c;
    }
    // The folder is next to the test executable. mkpath creates it when needed and does no harm
    // when it is already there; save does not create folders.
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    EXPECT_TRUE(screen->grab().save(dir + QStringLiteral("/frmInterfaceAdmissions.png")));
    screen->hide();
}

} // namespace
} // namespace tavrel
