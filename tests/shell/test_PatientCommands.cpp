/*
 * Runs the patient commands against a test database, with scripted dialogs in place of a user, and
 * checks what they leave behind. A test installs a handler for the dialog its command will show,
 * calls the command, then reads the global current patient, admission, date and time, the tables,
 * the messages and the recorded host calls. An accepted infant entry leads on to the birth record,
 * whose save writes the infant together with its stay; the fixture scripts that second dialog in
 * advance. Because the commands work through globals and a screen registry, the fixture resets
 * that state around the tests.
 */
#include "records/registerRecords.h"
#include "support/FakeSettings.h"
#include "shell/modPatientCommands.h"

#include "data/DE1.h"
#include "data/DateTimes.h"
#include "core/DispatchedScreen.h"
#include "core/Globals.h"
#include "core/ScreenRegistry.h"
#include "core/SiteSettings.h"
#include "data/modDBFunctions.h"
#include "host/BirthRecordDialog.h"
#include "BirthRecordTyping.h"
#include "host/NewPatientDialog.h"
#include "host/PatientContext.h"
#include "host/QuickAdmissionDialog.h"
#include "support/FakeInterop.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <QCoreApplication>
#include <QDateEdit>
#include <QDialog>
#include <QLineEdit>
#include <QTimeEdit>
#include <gtest/gtest.h>

namespace tavrel {
namespace patient_commands_tests {
namespace {

using test::ProgramEnded;
using test::scriptedUi;

// An apostrophe in the site id shows that the Infants statement is built by the literal builder.
const QString kSite = QStringLiteral("NICU'1");
// The opener's name that PatientContext::openedBy() must give after a new patient has been
// entered; the comparison is on the exact text.
const QString kCaller = QStringLiteral("frmInitialEntry.Load_Patient_Info");

// Without hour and minute the result is midnight, so at(2024, 3, 5) can be compared directly with
// gCurrentDate, which holds a day with no time of its own.
QDateTime at(int year, int month, int day, int hour = 0, int minute = 0) {
    return makeDateTime(QDate(year, month, day), QTime(hour, minute));
}

// Fills the entry dialog as a user would and presses OK; the infant was born
// at the admission's moment.
std::function<int(QDialog&)> enterInfant(const QString& lastName, const QString& mrn, const QDateTime& admitted) {
    // Captures by copy because the handler runs later, when the command shows the dialog; by then
    // the temporaries passed to enterInfant are gone and references to them would dangle.
    return [=](QDialog& shown) {
        // Both entry dialogs are driven through their common base. The cast is to a reference, so
        // a dialog of another type throws std::bad_cast here instead of being filled in wrongly.
        auto& dialog = dynamic_cast<InfantEntryDialog&>(shown);
        dialog.txtLastName->setText(lastName);
        dialog.txtFirstName->setText(QStringLiteral("Baby"));
        // The pointer may be null, in which case the middle name is skipped; this lets one helper
        // serve both the new patient and the quick admission dialog.
        if (dialog.txtMiddleName) dialog.txtMiddleName->setText(QStringLiteral("Girl"));
        dialog.txtMedicalRecordNumber->setText(mrn);
        dialog.dtAdmitDate->setDate(admitted.date());
        dialog.tmAdmitTime->setTime(admitted.time());
        dialog.dtBirthDate->setDate(admitted.date());
        dialog.tmBirthTime->setTime(admitted.time());
        dialog.txtBirthWeight->setText(QStringLiteral("1250"));
        // Calls the button's handler directly, with no event loop running. OK can refuse the
        // entry, so the dialog's own result is passed on rather than a fixed Accepted.
        dialog.cmdOK_Click();
        return dialog.result();
    };
}

// Completes the new infant's birth record with a new mother and pregnancy and saves it.
int saveBirthRecord(QDialog& shown) {
    // SetUp installs this for the whole fixture, so tests that get past the entry dialog need no
    // birth record script. The save may also be refused or fail, and the result then tells the
    // command so.
    auto& record = dynamic_cast<BirthRecordDialog&>(shown);
    test::typeBirthRecord(record);
    record.cmdSave_Click();
    return record.result();
}

// Works for both entry dialogs through their base. It also serves as the way out after a refused
// OK, since the scripted handler has to return a result.
int cancelEntry(QDialog& shown) {
    dynamic_cast<InfantEntryDialog&>(shown).cmdCancel_Click();
    return shown.result();
}

// The patient list as the patients subsystem will register it; remembers what it saw when shown.
class PatientListDouble : public QDialog, public DispatchedScreen {
public:
    // The same name is used for the registration and for the onShow scripts; the three must stay
    // equal.
    PatientListDouble() { setObjectName(QStringLiteral("frmNotesReview")); }
    void Form_Load() override { ++loads(); }
    // Static because the registry's factory creates the screen and the test holds no pointer to
    // it. The count therefore outlives the screen, and SetUp must zero it between tests.
    static int& loads() {
        static int n = 0;
        return n;
    }
};

// The host's reminders screen; records the arguments it was opened with.
class RemindersDouble : public QDialog, public DispatchedHostScreen {
public:
    // Must match the name the tests register it under, which is also the name that appears in the
    // recorded access calls.
    RemindersDouble() { setObjectName(QStringLiteral("frmReminders")); }
    // Replaces the previous arguments instead of adding to them, so the list describes the latest
    // opening. Since SetUp clears it, an empty list means the screen was not opened with
    // arguments.
    void Open(const QVariantList& arguments) override { openedWith() = arguments; }
    void ShowFrm() override {}
    static QVariantList& openedWith() {
        static QVariantList arguments;
        return arguments;
    }
};

// Base of the tests below. It gives them a known site, user and access level, no open patient, and
// a birth record that completes itself.
class PatientCommandsTest : public test::DbTest {
protected:
    // The base class goes first because later steps, such as the insert into Hospitals, need its
    // database.
    void SetUp() override {
        DbTest::SetUp();
        registerRecords();   // admissions go through the hospital stay record
        test::installFakeSettings();   // the stay's audit rows read site settings
        // Keeps the address of the installed fake's state, so that a test can change the access
        // level and read the list of host calls after its command has run.
        interop = &test::FakeInterop::install();
        // High enough for the reminders screen to open; the refusal test lowers it to 0.
        interop->accessLevel = 3;
        gOrgID = kSite;
        gUserID = QStringLiteral("nurse1");
        gCurrentPatientID = 0;
        gCurrentAdmitID = 0;
        // A default QDateTime is invalid, which lets the cancelled readmit test prove that the
        // time was not touched.
        gCurrentDate = QDateTime();
        gCurrentTime = QDateTime();
        gReadmitMode = false;
        PatientContext().ClosePatient();
        PatientListDouble::loads() = 0;
        RemindersDouble::openedWith().clear();
        execute(QStringLiteral("insert into Hospitals (HospitalID, Name, Active) values ('H1', 'General', 1)"));
        // Installed here because an accepted entry goes on to this dialog. Tests that cancel the
        // entry simply do not reach it.
        scriptedUi().onShow(QStringLiteral("BirthRecordDialog"), saveBirthRecord);
    }
    // Undoes what tests may have switched on or registered. Both screens are unregistered whether
    // or not the test added them, so the test for a missing patient list cannot find one left by
    // an earlier test.
    void TearDown() override {
        gAuditTrailOn = false;
        UnregisterScreen(QStringLiteral("frmNotesReview"));
        UnregisterScreen(QStringLiteral("frmReminders"));
        PatientContext().ClosePatient();
        // Objects handed to deleteLater() wait for an event loop, which these tests do not run.
        // Delivering the deferred deletes here destroys them before the base class takes down the
        // database.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        DbTest::TearDown();
    }

    // Called by the tests that need the list instead of by SetUp, because one test depends on the
    // screen being absent. The factory builds a new double per call.
    static void registerPatientList() {
        RegisterScreen(QStringLiteral("frmNotesReview"), [] { return std::make_unique<PatientListDouble>(); });
    }
    // The table name is joined into the text because an SQL parameter cannot stand for an
    // identifier. The count has no site filter, so rows of other sites are included.
    long rows(const QString& table) { return scalar(QStringLiteral("select count(*) from ") + table).toLongLong(); }

    // Not owned here: it points to the state that FakeInterop::install() returned, and SetUp sets
    // it afresh.
    test::FakeInteropState* interop = nullptr;
};

// ---- new patient and quick admission ------------------------------------------------

TEST_F(PatientCommandsTest, NewPatientCreatesTheInfantWithItsStayAndOpensItEverywhere) {
    // Ids are unique over all sites and skip the site's reserved ones, not another site's.
    execute(QStringLiteral("insert into Infants (OrgID, PatientID) values ('OTHER', 5)"));
    // The highest patient id is 5, at another site, so 6 is the first candidate. This site
    // reserves 6 and 7 for Infants, which leaves 8: its two reservations belong to another site
    // and to the Mothers table, so neither blocks it.
    execute(QStringLiteral("insert into ReservedIDs (OrgID, QXLTableName, QXLID) values "
                           "($1, 'Infants', '6'), ($1, 'Infants', '7'), ('OTHER', 'Infants', '8'), ($1, 'Mothers', '8')"),
            {kSite});
    // Admission ids also run over all sites: the other site's 40 makes the new stay 41.
    execute(QStringLiteral("insert into InfantAdmits (OrgID, AdmitID, PatientID) values ('OTHER', 40, 5)"));
    // A patient is already open, so the ids 8 and 41 expected below show that the command replaced
    // these values.
    gCurrentPatientID = 3;
    gCurrentAdmitID = 30;
    scriptedUi().onShow(QStringLiteral("NewPatientDialog"),
                        enterInfant(QStringLiteral("O'Hara"), QStringLiteral("M100"), at(2024, 3, 5, 14, 30)));

    cmdNewPatient_Click();

    EXPECT_EQ(gCurrentPatientID, 8);
    EXPECT_EQ(gCurrentAdmitID, 41);
    EXPECT_EQ(gCurrentDate, at(2024, 3, 5));
    // The moment is split in two: 2024-03-05 14:30 becomes midnight of that day in gCurrentDate
    // and 14:30 on the zero date, 1899-12-30, in gCurrentTime. The stay's AdmitDate and AdmitTime
    // are stored the same way.
    EXPECT_EQ(gCurrentTime, timeOnZeroDate(QTime(14, 30)));

    EXPECT_EQ(scalar(QStringLiteral("select concat_ws('|', MedicalRecordNumber, LastName, FirstName, MiddleName, UpdatedBy) "
                                    "from Infants where OrgID = $1 and PatientID = 8"),
                     {kSite})
                  .toString(),
              QStringLiteral("M100|O'Hara|Baby|Girl|nurse1"));
    EXPECT_EQ(scalar(QStringLiteral("select concat_ws('|', PatientID, AdmitDate, AdmitTime) from InfantAdmits "
                                    "where OrgID = $1 and AdmitID = 41"),
                     {kSite})
                  .toString(),
              QStringLiteral("8|2024-03-05 00:00:00|1899-12-30 14:30:00"));

    NamedCommand& infants = DE1().Commands(QStringLiteral("Infants"));
    // The site and the patient are bound, not glued into the text.
    EXPECT_EQ(infants.CommandText, QStringLiteral("Select * from Infants where OrgID = $1 and PatientID = $2"));
    // The command leaves this recordset open on the new infant. The two assertions are fatal, so
    // the field below is read only when there is a current row.
    Recordset& rs = DE1().rs(QStringLiteral("Infants"));
    ASSERT_TRUE(rs.isOpen());
    ASSERT_FALSE(rs.eof());
    EXPECT_EQ(rs["MedicalRecordNumber"].Value().toString(), QStringLiteral("M100"));

    EXPECT_EQ(PatientContext::currentPatientID(), 8);
    EXPECT_EQ(PatientContext::openedBy(), kCaller);
    // The chart must be open, and opened as an ordinary chart and not for notes.
    ASSERT_TRUE(PatientChartLauncher::chartWindow());
    EXPECT_FALSE(PatientChartLauncher::chartOpenedForNotes());
}

// Cancelling here clears the current patient and admission, unlike a cancelled quick admission,
// which keeps them. The working date stays as it was in this case.
TEST_F(PatientCommandsTest, CancelledNewPatientClearsTheIdsAndChangesNothingElse) {
    gCurrentPatientID = 3;
    gCurrentAdmitID = 30;
    gCurrentDate = at(2024, 1, 2);
    // Taken before the command runs, so the later comparison does not depend on what text the
    // Infants command starts with.
    const QString infantsText = DE1().Commands(QStringLiteral("Infants")).CommandText;
    scriptedUi().onShow(QStringLiteral("NewPatientDialog"), cancelEntry);

    cmdNewPatient_Click();

    EXPECT_EQ(gCurrentPatientID, 0);
    EXPECT_EQ(gCurrentAdmitID, 0);
    EXPECT_EQ(gCurrentDate, at(2024, 1, 2));
    EXPECT_EQ(DE1().Commands(QStringLiteral("Infants")).CommandText, infantsText);
    EXPECT_EQ(rows(QStringLiteral("Infants")), 0);
    EXPECT_EQ(rows(QStringLiteral("InfantAdmits")), 0);
    EXPECT_FALSE(PatientChartLauncher::chartWindow());
}

TEST_F(PatientCommandsTest, TheEntryDialogStaysOpenWithoutALastName) {
    // Starts as true, so the test also fails if the handler never runs.
    bool acceptedWithoutName = true;
    scriptedUi().onShow(QStringLiteral("NewPatientDialog"), [&](QDialog& shown) {
        auto& dialog = dynamic_cast<InfantEntryDialog&>(shown);
        // Three blanks count as no name: the check is on the name without its surrounding spaces,
        // not on an empty box.
        dialog.txtLastName->setText(QStringLiteral("   "));
        dialog.cmdOK_Click();
        acceptedWithoutName = dialog.result() == QDialog::Accepted;
        // The refused OK leaves the dialog open, so the handler cancels it to let the command
        // return.
        return cancelEntry(shown);
    });

    cmdNewPatient_Click();

    EXPECT_FALSE(acceptedWithoutName);
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("Please enter the infant's last name."));
    EXPECT_EQ(rows(QStringLiteral("Infants")), 0);
}

// The second way in must have the same effects as the new patient command: ids, working date and
// time, the Infants recordset and the open chart. With no infants, stays or reservations present,
// both ids start at 1.
TEST_F(PatientCommandsTest, QuickAdmissionCreatesTheInfantAndItsStay) {
    // A null string clears the record number box, which leads to the Null checked below.
    scriptedUi().onShow(QStringLiteral("QuickAdmissionDialog"),
                        enterInfant(QStringLiteral("Roe"), QString(), at(2024, 6, 1, 8, 5)));

    cmdQuickAdmit_Click();

    EXPECT_EQ(gCurrentPatientID, 1);
    EXPECT_EQ(gCurrentAdmitID, 1);
    EXPECT_EQ(gCurrentDate, at(2024, 6, 1));
    EXPECT_EQ(gCurrentTime, timeOnZeroDate(QTime(8, 5)));
    // An empty medical record number is stored as Null.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Infants where OrgID = $1 and PatientID = 1 "
                                    "and LastName = 'Roe' and MedicalRecordNumber is null"),
                     {kSite})
                  .toInt(),
              1);
    EXPECT_EQ(scalar(QStringLiteral("select PatientID from InfantAdmits where OrgID = $1 and AdmitID = 1"), {kSite}).toInt(), 1);
    EXPECT_EQ(DE1().Commands(QStringLiteral("Infants")).CommandText,
              QStringLiteral("Select * from Infants where OrgID = $1 and PatientID = $2"));
    EXPECT_EQ(DE1().rs(QStringLiteral("Infants"))["PatientID"].toInt(), 1);
    EXPECT_EQ(PatientContext::currentPatientID(), 1);
    EXPECT_TRUE(PatientChartLauncher::chartWindow());
}

// One entry writes to many tables, and with auditing on they must appear in AuditTrail under the
// current user and the new patient's id.
TEST_F(PatientCommandsTest, TheEntryWritesTheInfantThroughTheBirthRecordWithAnAuditRowForEveryRow) {
    gAuditTrailOn = true;
    // Auditing of inserts needs this setting as well as gAuditTrailOn. It is set through the map
    // the call returns, before the command runs.
    test::installFakeSettings()[QStringLiteral("AuditTrailInsertOn")] = QStringLiteral("True");
    scriptedUi().onShow(QStringLiteral("NewPatientDialog"),
                        enterInfant(QStringLiteral("Roe"), QStringLiteral("M7"), at(2024, 6, 1, 8, 5)));

    cmdNewPatient_Click();

    ASSERT_EQ(gCurrentPatientID, 1);
    // The infant comes with its mother and pregnancy.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Infants i join Mothers m on m.OrgID = i.OrgID and "
                                    "m.MotherID = i.MotherID join Pregnancies p on p.OrgID = i.OrgID and "
                                    "p.PregnancyID = i.PregnancyID where i.OrgID = $1 and i.PatientID = 1 and "
                                    "i.LastName = 'Roe' and m.CurrentLastName = 'Roe'"),
                     {kSite})
                  .toInt(),
              1);
    EXPECT_EQ(rows(QStringLiteral("Mothers")), 1);
    EXPECT_EQ(rows(QStringLiteral("Pregnancies")), 1);
    // Joins the audit rows into one string, so a missing, extra or doubled row fails the
    // comparison. The order is alphabetical, not the order of writing: Infants:Chg stands before
    // Infants:Ins because C sorts before I.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(TableName || ':' || UpdateType || ':' || UpdateUser, ',' "
                                    "order by TableName, UpdateType) from AuditTrail where PatientID = 1"))
                  .toString(),
              QStringLiteral("Fetuses:Ins:nurse1,InfantAdmits:Ins:nurse1,"
                             "InfantLiveBirths:Ins:nurse1,Infants:Chg:nurse1,Infants:Ins:nurse1,Mothers:Ins:nurse1,"
                             "Pregnancies:Ins:nurse1,PregnancyComments:Ins:nurse1,"
                             "PregnancyDeliveryStatistics:Ins:nurse1,PregnancyMotherDemog:Ins:nurse1,Vitals:Ins:nurse1"));
}

// A blank record number is stored as Null by the infant's insert, which its "Ins" audit row then tells;
// no unaudited change follows.
TEST_F(PatientCommandsTest, ANewInfantWithABlankRecordNumberStoresNullThroughItsAuditedInsert) {
    gAuditTrailOn = true;
    test::installFakeSettings()[QStringLiteral("AuditTrailInsertOn")] = QStringLiteral("True");
    const struct {
        const char* dialog;
        void (*command)();
        const char* mrn;
    } cases[] = {
        {"NewPatientDialog", cmdNewPatient_Click, ""},
        {"NewPatientDialog", cmdNewPatient_Click, "   "},
        {"QuickAdmissionDialog", cmdQuickAdmit_Click, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.dialog) + " '" + c.mrn + "'");
        // Leaves just the current case's audit rows to count. The infants stay, which is why their
        // number is compared with the count taken before the command.
        execute(QStringLiteral("delete from AuditTrail"));
        const int before = rows(QStringLiteral("Infants"));
        scriptedUi().onShow(QString::fromLatin1(c.dialog),
                            enterInfant(QStringLiteral("Roe"), QString::fromLatin1(c.mrn), at(2024, 6, 1, 8, 5)));
        c.command();
        ASSERT_EQ(rows(QStringLiteral("Infants")), before + 1);
        // gCurrentPatientID now holds the id the command has just given out, so the queries look
        // at this case's infant and not an earlier one.
        const QVariantList patient{kSite, gCurrentPatientID};
        EXPECT_TRUE(scalar(QStringLiteral("select MedicalRecordNumber from Infants where OrgID = $1 and PatientID = $2"),
                           patient)
                        .isNull());
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from AuditTrail where TableName = 'Infants' and "
                                        "UpdateType = 'Ins' and PatientID = $1"),
                         {gCurrentPatientID})
                      .toInt(),
                  1);
        // No row, of any kind, tells a record number the infant does not have.
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from AuditTrail where TableName = 'Infants' and "
                                        "listchanges ilike '%medical%record%' and PatientID = $1"),
                         {gCurrentPatientID})
                      .toInt(),
                  0);
    }
}

// Refusals come from the birth record's save, after the entry dialog has accepted its own input.
// They must leave no infant, no stay, no open transaction and no chart.
TEST_F(PatientCommandsTest, ABirthRecordRefusalIsShownOnTheEntryAndWritesNothing) {
    execute(QStringLiteral("insert into Infants (OrgID, PatientID, MedicalRecordNumber, LastName) values ($1, 4, 'M4', 'Doe')"),
            {kSite});
    struct Case {
        const char* lastName;
        const char* mrn;
        const char* message;
    };
    // M4 belongs to the infant inserted above, M'5 contains a quote, and the last name has 31
    // letters and hyphens, one more than the limit of 30.
    const Case cases[] = {
        {"Roe", "M4", "This infant MRN already exists."},
        {"Roe", "M'5", "Infant Medical Record Number cannot contain the single quote (') character."},
        {"Roe-Longer-Than-Thirty-Letters-", "M5", "Infant last name can not be more than 30 characters."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Messages pile up over the test, so they are cleared for each case to make the count of
        // one meaningful.
        scriptedUi().messages.clear();
        gCurrentPatientID = 3;
        scriptedUi().onShow(QStringLiteral("QuickAdmissionDialog"),
                            enterInfant(QString::fromLatin1(c.lastName), QString::fromLatin1(c.mrn), at(2024, 6, 1, 8, 5)));

        cmdQuickAdmit_Click();

        // Shown on the birth record, with its field.
        ASSERT_EQ(scriptedUi().messages.size(), 1u);
        EXPECT_TRUE(scriptedUi().messages[0].text.contains(QString::fromLatin1(c.message)));
        // The one row is the infant inserted at the start.
        EXPECT_EQ(rows(QStringLiteral("Infants")), 1);
        EXPECT_EQ(rows(QStringLiteral("InfantAdmits")), 0);
        EXPECT_FALSE(DE1().CNN1.inTransaction());
        EXPECT_FALSE(PatientChartLauncher::chartWindow());
    }
}

// Blanks around a record number are ignored on both sides of the duplicate check: "5000009 "
// clashes with the stored "5000009", and "4000131" clashes with the stored " 4000131 ".
TEST_F(PatientCommandsTest, ARecordNumberTypedWithBlanksIsTheNumberItNames) {
    // Infant 6 stored its alternate number's form before numbers were trimmed.
    execute(QStringLiteral("insert into Infants (OrgID, PatientID, MedicalRecordNumber, LastName) values "
                           "($1, 4, '5000009', 'Doe'), ($1, 6, ' 4000131 ', 'Poe')"),
            {kSite});
    struct Case {
        const char* dialog;
        void (*command)();
        const char* mrn;
        const char* stored;   // nullptr: refused
    };
    const Case cases[] = {
        {"NewPatientDialog", cmdNewPatient_Click, "5000009 ", nullptr},
        {"QuickAdmissionDialog", cmdQuickAdmit_Click, " 5000009", nullptr},
        {"NewPatientDialog", cmdNewPatient_Click, "4000131", nullptr},
        {"QuickAdmissionDialog", cmdQuickAdmit_Click, " 5000010\t", "5000010"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dialog) + " '" + c.mrn + "'");
        scriptedUi().messages.clear();
        gCurrentPatientID = 3;
        // Two infants exist at first. The three refused cases keep it at two, and the last case,
        // whose leading blank and trailing tab are dropped before storing, makes it three.
        const int before = rows(QStringLiteral("Infants"));
        scriptedUi().onShow(QString::fromLatin1(c.dialog),
                            enterInfant(QStringLiteral("Roe"), QString::fromLatin1(c.mrn), at(2024, 6, 1, 8, 5)));
        c.command();
        if (!c.stored) {
            ASSERT_EQ(scriptedUi().messages.size(), 1u);
            EXPECT_TRUE(scriptedUi().messages[0].text.contains(QStringLiteral("Infant Medical Record Number: This infant MRN already exists.")));
            EXPECT_EQ(rows(QStringLiteral("Infants")), before);
            continue;
        }
        ASSERT_EQ(rows(QStringLiteral("Infants")), before + 1);
        EXPECT_EQ(scalar(QStringLiteral("select MedicalRecordNumber from Infants where OrgID = $1 and PatientID = $2"),
                         {kSite, gCurrentPatientID})
                      .toString(),
                  QString::fromLatin1(c.stored));
    }
    // Counts by the normalized key, so a second infant stored with the same number in another
    // spacing would be found too.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Infants where dbo.InfantIdentifierKey(MedicalRecordNumber) = "
                                    "'5000009'"))
                  .toInt(),
              1);
}

// Counterpart of the cancelled new patient: here the ids 3 and 30 must survive the cancel.
TEST_F(PatientCommandsTest, CancelledQuickAdmissionKeepsThePatientThatWasOpen) {
    gCurrentPatientID = 3;
    gCurrentAdmitID = 30;
    scriptedUi().onShow(QStringLiteral("QuickAdmissionDialog"), cancelEntry);

    cmdQuickAdmit_Click();

    EXPECT_EQ(gCurrentPatientID, 3);
    EXPECT_EQ(gCurrentAdmitID, 30);
    EXPECT_EQ(rows(QStringLiteral("Infants")), 0);
}

// Makes the write fail halfway with a check constraint. NOT VALID skips rows already in the table
// but still tests new ones, and the positive id of a new stay breaks AdmitID < 0.
TEST_F(PatientCommandsTest, AFailedEntryRollsBackAndEndsInTheCriticalErrorDisplay) {
    struct Case {
        const char* dialog;
        void (*command)();
    };
    const Case cases[] = {
        {"NewPatientDialog", cmdNewPatient_Click},
        {"QuickAdmissionDialog", cmdQuickAdmit_Click},
    };
    // The stay cannot be written: the infant written before it must go too.
    execute(QStringLiteral("alter table InfantAdmits add constraint no_new_stays check (AdmitID < 0) not valid"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialog);
        // Cleared in each pass, so the second case cannot succeed on the names left by the first.
        gErrModule.clear();
        gErrProcedure.clear();
        scriptedUi().onShow(QString::fromLatin1(c.dialog),
                            enterInfant(QStringLiteral("Doe"), QStringLiteral("M1"), at(2024, 3, 5)));

        // The critical error display ends the program; under test that end arrives as this
        // exception, which passes out through the command.
        EXPECT_THROW(c.command(), ProgramEnded);

        // The birth record's save writes the infant with its stay.
        EXPECT_EQ(gErrModule, QStringLiteral("BirthRecordDialog"));
        EXPECT_EQ(gErrProcedure, QStringLiteral("cmdSave_Click"));
        EXPECT_FALSE(gErrNumber.isEmpty());
        EXPECT_EQ(rows(QStringLiteral("Infants")), 0);
        EXPECT_FALSE(DE1().CNN1.inTransaction());
    }
}

// ---- readmit, patient list, reminders -----------------------------------------------

TEST_F(PatientCommandsTest, ReadmitExplainsThenShowsTheListInReadmitModeOnTheServerDate) {
    registerPatientList();
    // Read inside the handler because the mode is on just while the list is shown and is off again
    // when the command returns.
    bool readmitWhileShown = false;
    scriptedUi().onShow(QStringLiteral("frmNotesReview"), [&](QDialog&) {
        readmitWhileShown = gReadmitMode;
        return int(QDialog::Rejected);
    });

    // The server's clock is read on both sides of the press, so the recorded moment can be checked
    // against a range instead of an exact value.
    const QDateTime before = GetServerDateTime();
    cmdReAdmitPatient_Click();
    const QDateTime after = GetServerDateTime();

    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    const test::ShownMessage& shown = scriptedUi().messages[0];
    EXPECT_EQ(shown.text,
              QStringLiteral("This function is to be used to readmit a patient who has been discharged, left the unit, "
                             "and returned at a later time.\n\nTo readmit a patient, you will be taken to the Patient "
                             "Select screen where you will find and select the patient to be readmitted.\n\nThe Patient "
                             "Central screen for the discharged patient will then be displayed where you can confirm "
                             "that you have selected the correct patient.  To readmit the patient, click the Admit "
                             "button."));
    EXPECT_EQ(shown.title, QStringLiteral("Progress Message"));
    EXPECT_EQ(shown.buttons, int(vbOKCancel));
    EXPECT_TRUE(readmitWhileShown);
    EXPECT_FALSE(gReadmitMode);
    EXPECT_EQ(PatientListDouble::loads(), 1);
    // The command sets day and time in separate globals; the checks below join them again before
    // comparing with the two readings.
    EXPECT_EQ(gCurrentDate, GetServerDate());
    // The server's moment of the press, to the second.
    EXPECT_GE(makeDateTime(gCurrentDate.date(), gCurrentTime.time()), before);
    EXPECT_LE(makeDateTime(gCurrentDate.date(), gCurrentTime.time()), after);
}

// The answer is taken before anything is set, so the date, the invalid time and the mode keep
// their earlier values and no screen opens.
TEST_F(PatientCommandsTest, CancelledReadmitChangesNothing) {
    registerPatientList();
    gCurrentDate = at(2024, 1, 2);
    scriptedUi().answer(vbCancel);

    cmdReAdmitPatient_Click();

    EXPECT_EQ(gCurrentDate, at(2024, 1, 2));
    EXPECT_FALSE(gCurrentTime.isValid());
    EXPECT_FALSE(gReadmitMode);
    EXPECT_TRUE(scriptedUi().shownScreens.empty());
}

TEST_F(PatientCommandsTest, ThePatientListOpensOutsideReadmitModeAfterTellingTheHost) {
    registerPatientList();
    // Left on from a supposed earlier readmit, so the command has to switch it off itself.
    gReadmitMode = true;
    QStringList hostCallsWhenShown;
    bool readmitWhileShown = true;
    scriptedUi().onShow(QStringLiteral("frmNotesReview"), [&](QDialog&) {
        // Copies the host calls at the moment the list appears. Looking at them after the command
        // would not show that the host was told first.
        hostCallsWhenShown = interop->calls;
        readmitWhileShown = gReadmitMode;
        return int(QDialog::Rejected);
    });

    const QDateTime before = GetServerDateTime();
    mnuNotesList_Click();
    const QDateTime after = GetServerDateTime();

    EXPECT_TRUE(hostCallsWhenShown.contains(QStringLiteral("PatientListOpening")));
    EXPECT_FALSE(readmitWhileShown);
    EXPECT_EQ(PatientListDouble::loads(), 1);
    EXPECT_EQ(gCurrentDate, GetServerDate());
    // The server's moment of the press, to the second.
    EXPECT_GE(makeDateTime(gCurrentDate.date(), gCurrentTime.time()), before);
    EXPECT_LE(makeDateTime(gCurrentDate.date(), gCurrentTime.time()), after);
    EXPECT_TRUE(scriptedUi().messages.empty());
}

TEST_F(PatientCommandsTest, AMissingPatientListIsReportedAsNotAvailable) {
    mnuNotesList_Click();
    scriptedUi().answer(vbOK);
    cmdReAdmitPatient_Click();

    // The list command gives one message. The readmit command gives two, its explanation and then
    // the missing screen, so the second report is at index 2.
    ASSERT_EQ(scriptedUi().messages.size(), 3u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("The screen frmNotesReview is not available in this version."));
    EXPECT_EQ(scriptedUi().messages[2].text, QStringLiteral("The screen frmNotesReview is not available in this version."));
    // The mode must be off again even though the list could not be shown.
    EXPECT_FALSE(gReadmitMode);
}

TEST_F(PatientCommandsTest, RemindersOpenThroughTheDispatcherOnTheServerDate) {
    RegisterScreen(QStringLiteral("frmReminders"), [] { return std::make_unique<RemindersDouble>(); });
    // A time set beforehand, to show that this command moves the date to the server's day but,
    // unlike readmit and the patient list, leaves the time alone.
    gCurrentTime = timeOnZeroDate(QTime(9, 15));

    cmdReminders_Click();

    EXPECT_EQ(gCurrentDate, GetServerDate());
    EXPECT_EQ(gCurrentTime, timeOnZeroDate(QTime(9, 15)));
    EXPECT_TRUE(interop->calls.contains(QStringLiteral("QueryAccessLevel(frmReminders)")));
    // The screen receives two arguments in this order: an empty string and the server's date.
    EXPECT_EQ(RemindersDouble::openedWith(), (QVariantList{QStringLiteral(""), GetServerDate()}));
}

// The screen is registered and could be opened, so the access level of 0 is what stops it. The
// host is told of the refusal and the user sees no screen.
TEST_F(PatientCommandsTest, RefusedRemindersAreReportedToTheHostAndOpenNothing) {
    RegisterScreen(QStringLiteral("frmReminders"), [] { return std::make_unique<RemindersDouble>(); });
    interop->accessLevel = 0;

    cmdReminders_Click();

    EXPECT_TRUE(interop->calls.contains(QStringLiteral("NotifyAccessDenied(frmReminders)")));
    EXPECT_TRUE(RemindersDouble::openedWith().isEmpty());
    EXPECT_TRUE(scriptedUi().shownScreens.empty());
}

TEST_F(PatientCommandsTest, TheNewInfantsMomentBoxesRefuseWhatIsNoMomentNamingItAndEnterNothing) {
    using Box = MomentBox* (*)(InfantEntryDialog&);
    // The box is chosen by a function because the dialog does not exist until the command shows
    // it. A lambda without captures converts to the plain function pointer held in the table.
    const struct {
        const char* dialog;
        void (*command)();
        Box box;
        const char* typed;
        const char* message;
    } cases[] = {
        {"NewPatientDialog", cmdNewPatient_Click, [](InfantEntryDialog& d) -> MomentBox* { return d.tmBirthTime; }, "09:75",
         "\"09:75\" is not a valid time.  Please enter a time such as 13:10."},
        {"NewPatientDialog", cmdNewPatient_Click, [](InfantEntryDialog& d) -> MomentBox* { return d.dtBirthDate; }, "13/45/2026",
         "\"13/45/2026\" is not a valid date.  Please enter a date such as 03/08/2026."},
        {"QuickAdmissionDialog", cmdQuickAdmit_Click, [](InfantEntryDialog& d) -> MomentBox* { return d.tmAdmitTime; }, "23:75",
         "\"23:75\" is not a valid time.  Please enter a time such as 13:10."},
        {"QuickAdmissionDialog", cmdQuickAdmit_Click, [](InfantEntryDialog& d) -> MomentBox* { return d.dtAdmitDate; }, "abc",
         "\"abc\" is not a valid date.  Please enter a date such as 03/08/2026."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.dialog) + " " + c.typed);
        scriptedUi().messages.clear();
        QStringList shown;
        QString left;
        scriptedUi().onShow(QString::fromLatin1(c.dialog), [&](QDialog& d) {
            auto& dialog = dynamic_cast<InfantEntryDialog&>(d);
            // Fills in a complete entry first, so the one box overwritten next is the reason for
            // the refusal.
            test::typeInfant(dialog);
            MomentBox* box = c.box(dialog);
            box->lineEdit()->setText(QString::fromLatin1(c.typed));
            dialog.cmdOK_Click();
            // Messages and box text are collected before the cancel, while the dialog is still
            // open after the refused OK. The typed text must remain in the box for the user to
            // correct.
            for (const auto& m : scriptedUi().messages) shown << m.text;
            left = box->text();
            dialog.cmdCancel_Click();
            return dialog.result();
        });
        c.command();
        // Joining the messages means that a second one, or none at all, fails the comparison as
        // surely as a wrong text.
        EXPECT_EQ(shown.join(u'|'), QString::fromLatin1(c.message));
        EXPECT_EQ(left, QString::fromLatin1(c.typed));
        EXPECT_EQ(rows(QStringLiteral("Infants")), 0);
        EXPECT_EQ(rows(QStringLiteral("AuditTrail")), 0);
    }
}

} // namespace
} // namespace patient_commands_tests
} // namespace tavrel
