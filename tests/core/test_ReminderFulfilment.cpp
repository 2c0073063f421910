/*
 * Checks what happens when a saved result may answer an open reminder. The routine searches for
 * open reminders that fit, asks a yes/no question for one or shows a picker for several, and then
 * stores the completion, the link on the result's row and the audit row so that they stand or fall
 * together. The fixture sets the globals the routine works with, and the tests read the tables
 * back afterwards. Because the scripted user interface replies during the call, answers and dialog
 * handlers must be registered before it. The last test covers the way back, reopening a completed
 * reminder.
 */
#include "core/SiteSettings.h"
#include "support/FakeSettings.h"
#include "support/References.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include "data/DE1.h"
#include "data/DateTimes.h"
#include "core/Globals.h"
#include "core/ProcessReminders.h"
#include "core/frmReminderSelect.h"
#include "core/modAuditRoutines.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

using namespace tavrel;
using test::ProgramEnded;
using test::scriptedUi;

namespace {

const QString kTask = QStringLiteral("Special lab/exam");
const QString kCxr = QStringLiteral("CXR");

class ReminderFulfilmentTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        settings = &test::installFakeSettings();
        // These globals outlive a single test, so each is set afresh here. An id of 0 in
        // gSelectedReminderID stands for no reminder chosen.
        gAuditTrailOn = true;
        gOrgID = QStringLiteral("A1");
        gUserID = QStringLiteral("JD");
        gCurrentPatientID = 12;
        gSelectedReminderID = 0;
        // Patient 12 and the others a case moves a reminder to.
        test::storeInfant(cn(), QStringLiteral("A1"), 12);
        test::storeInfant(cn(), QStringLiteral("A1"), 13);
        test::storeInfant(cn(), QStringLiteral("B2"), 12);
    }

    // An open special lab/exam reminder of patient 12 at site A1 unless the
    // extra column list says otherwise.
    void addReminder(int id, const char* targetDate, const char* time, const QString& qualifier = kCxr) {
        // No completion column is given, which is what leaves the reminder open.
        execute(QStringLiteral("insert into Reminders (ReminderID, OrgID, PatientID, TaskCodeID, TaskCodeQualifierID, "
                               "TargetDate, ReminderTime) values ($1, 'A1', 12, $2, $3, $4, $5)"),
                {id, kTask, qualifier, QString::fromLatin1(targetDate), QString::fromLatin1(time)});
    }

    void addExam(int labID, const char* date, const char* time, const QString& labName = kCxr) {
        // Date and time live in two columns: DataDate holds the day, and DataTime the time of day
        // on the zero date 1899-12-30. The key expression DataDate + DataTime used in fulfil names
        // both.
        execute(QStringLiteral("insert into SpecialExam (LabID, OrgID, PatientID, DataDate, DataTime, LabName) "
                               "values ($1, 'A1', 12, $2, $3, $4)"),
                {labID, QString::fromLatin1(date), QStringLiteral("1899-12-30 ") + QString::fromLatin1(time), labName});
    }

    // Saving a special exam of 5 March 2024 14:05:37, as the exam screen does.
    void fulfil(const QString& textKey = QStringLiteral("03/05/24 14:05"), const QString& qualifier = kCxr,
                const QString& table = QStringLiteral("SpecialExam")) {
        // The text key stops at the minute while the completion time passed along has seconds,
        // 14:05 against 14:05:37, so a test can tell which of the two ended up in the reminder.
        // Type "T" goes with the text key and leaves the numeric key at 0.
        FulfillOpenReminder(kTask, QStringLiteral("Chest x-ray"), 0, table, QStringLiteral("DataDate + DataTime"),
                            QStringLiteral("T"), 0, textKey, gUserID, makeDateTime(QDate(2024, 3, 5)),
                            timeOnZeroDate(QTime(14, 5, 37)), qualifier);
    }

    // The column name is pasted into the statement because a name cannot be bound as a parameter.
    // Callers pass literals.
    QVariant reminder(int id, const char* column) {
        return scalar(QStringLiteral("select %1 from Reminders where ReminderID = $1").arg(QLatin1String(column)), {id});
    }
    QVariant link(int labID) {
        return scalar(QStringLiteral("select ReminderIDFullfilled from SpecialExam where LabID = $1"), {labID});
    }
    int completedCount() { return scalar(QStringLiteral("select count(*) from Reminders where CompletionDate is not null")).toInt(); }
    int linkCount() { return scalar(QStringLiteral("select count(*) from SpecialExam where ReminderIDFullfilled is not null")).toInt(); }
    int auditRows() { return scalar(QStringLiteral("select count(*) from AuditTrail")).toInt(); }

    // Counts over whole tables, so it suits only tests that do not themselves seed a completed
    // reminder, a link or an audit row.
    void expectNothingWritten() {
        EXPECT_EQ(completedCount(), 0);
        EXPECT_EQ(linkCount(), 0);
        EXPECT_EQ(auditRows(), 0);
    }

    QHash<QString, QVariant>* settings = nullptr;
};

// Expected both when another workstation changed the reminder and when storing the link is
// refused.
const QString kConflictMessage = QStringLiteral(
    "The reminder could not be updated.\r\n\r\nSomeone else has made changes to the same information; requiring your "
    "changes to be cancelled.");

TEST_F(ReminderFulfilmentTest, OneOpenReminderAnsweredYesIsCompletedLinkedAndAudited) {
    addReminder(7, "2024-03-04", "08:30:00");
    addExam(50, "2024-03-05", "14:05:37");   // stored with seconds, as the lab transfer does
    scriptedUi().answer(vbYes);

    fulfil();

    // Stops the test here if no question came, since the next line reads the first message.
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    const auto& question = scriptedUi().messages[0];
    // The description passed as "Chest x-ray" appears in capitals, and the target 2024-03-04
    // 08:30:00 is shortened to 03/04/24 08:30.
    EXPECT_EQ(question.text, QStringLiteral("There was one open CHEST X-RAY reminder found.    It has a target "
                                            "date/time of 03/04/24 08:30.  Can this reminder be marked as complete?"));
    EXPECT_EQ(question.title, QStringLiteral("Reminder Check"));
    EXPECT_EQ(question.buttons, vbYesNo);
    EXPECT_EQ(gSelectedReminderID, 7);

    // Who, when and from which table all come from the arguments of the call, not from the clock,
    // so the values are exact.
    EXPECT_EQ(reminder(7, "CompletedByID").toString(), QStringLiteral("JD"));
    EXPECT_EQ(reminder(7, "CompletionDate").toDateTime(), makeDateTime(QDate(2024, 3, 5)));
    EXPECT_EQ(reminder(7, "CompletionTime").toString(), QStringLiteral("14:05:37"));
    EXPECT_EQ(reminder(7, "RelTableName").toString(), QStringLiteral("SpecialExam"));
    EXPECT_EQ(link(50).toInt(), 7);

    const QChar mu = kAuditSeparator;
    // Each changed column gives three parts, name, old value and new value, each closed by the
    // separator. A Null is written as a single space, and the date has no leading zeros: 3/5/2024.
    EXPECT_EQ(scalar(QStringLiteral("select listchanges from AuditTrail")).toString(),
              QStringLiteral("CompletionDate") + mu + u' ' + mu + QStringLiteral("3/5/2024") + mu +
                  QStringLiteral("CompletionTime") + mu + u' ' + mu + QStringLiteral("14:05:37") + mu +
                  QStringLiteral("CompletedByID") + mu + u' ' + mu + QStringLiteral("JD") + mu +
                  QStringLiteral("RelTableName") + mu + u' ' + mu + QStringLiteral("SpecialExam") + mu);
    // The key is the reminder id followed directly by the site, 7 and A1.
    EXPECT_EQ(scalar(QStringLiteral("select tableKey from AuditTrail")).toString(), QStringLiteral("7A1"));
    EXPECT_EQ(scalar(QStringLiteral("select TableKeyLiterals from AuditTrail")).toString(),
              QStringLiteral("ReminderID: 7 OrgID: A1 "));
    EXPECT_EQ(scalar(QStringLiteral("select concat(TableName, '|', PatientID, '|', UpdateUser, '|', UpdateType) "
                                    "from AuditTrail")).toString(),
              QStringLiteral("Reminders|12|JD|Chg"));
}

TEST_F(ReminderFulfilmentTest, OneOpenReminderAnsweredNoWritesNothing) {
    addReminder(7, "2024-03-04", "08:30:00");
    addExam(50, "2024-03-05", "14:05:00");
    scriptedUi().answer(vbNo);

    fulfil();

    // The id stays set after a No, so gSelectedReminderID tells which reminder was offered, not
    // that it was completed.
    EXPECT_EQ(gSelectedReminderID, 7);
    expectNothingWritten();
}

TEST_F(ReminderFulfilmentTest, WithAuditingOffTheCompletionWritesNoAuditRow) {
    gAuditTrailOn = false;
    addReminder(7, "2024-03-04", "08:30:00");
    addExam(50, "2024-03-05", "14:05:00");
    scriptedUi().answer(vbYes);

    fulfil();

    // The audit switch governs the audit row alone; completion and link are still stored.
    EXPECT_EQ(completedCount(), 1);
    EXPECT_EQ(link(50).toInt(), 7);
    EXPECT_EQ(auditRows(), 0);
}

TEST_F(ReminderFulfilmentTest, OnlyTheSitesPatientsWantedOpenRemindersOfTheTaskAreOffered) {
    struct Case {
        const char* what;
        const char* change;   // applied to reminder 7 before the call
        QString qualifier;
        bool offered;
    };
    // Each row changes one thing about reminder 7, so a failure points at a single condition of
    // the search. An empty qualifier switches that condition off, which is why a HUS reminder is
    // offered for it. The last two rows show that quotes in a qualifier are compared as text:
    // pasted in unescaped, the final one would match every reminder.
    const Case cases[] = {
        {"open, same qualifier", "", kCxr, true},
        {"empty qualifier offers any", "TaskCodeQualifierID = 'HUS'", QString(), true},
        {"other qualifier", "TaskCodeQualifierID = 'HUS'", kCxr, false},
        {"other patient", "PatientID = 13", kCxr, false},
        {"other site", "OrgID = 'B2'", kCxr, false},
        {"other task", "TaskCodeID = 'General task'", kCxr, false},
        {"not needed", "NotNeeded = 1", kCxr, false},
        {"already completed", "CompletionDate = '2024-03-01', CompletionTime = '09:00:00'", kCxr, false},
        {"apostrophes are plain text", "TaskCodeQualifierID = 'O''Neil''s test'", QStringLiteral("O'Neil's test"), true},
        {"a quoted condition matches nothing", "", QStringLiteral("x' or '1'='1"), false},
    };
    for (const Case& c : cases) {
        execute(QStringLiteral("delete from Reminders"));
        // The message count checked below is per case, so messages of the case before must go.
        scriptedUi().reset();
        addReminder(7, "2024-03-04", "08:30:00");
        // An empty change is skipped, since an update without a column list is a syntax error. No
        // where clause is needed with a single reminder in the table.
        if (*c.change) execute(QStringLiteral("update Reminders set ") + QLatin1String(c.change));
        // Answering No keeps the offered cases from writing anything that the next case would have
        // to undo.
        scriptedUi().answer(vbNo);

        fulfil(QStringLiteral("03/05/24 14:05"), c.qualifier);

        EXPECT_EQ(scriptedUi().messages.size(), c.offered ? 1u : 0u) << c.what;
    }
}

TEST_F(ReminderFulfilmentTest, TheKeyTextMatchesTheResultsMoment) {
    struct Case {
        const char* key;
        bool linked;
    };
    // A key without seconds covers its whole minute, so 14:05 finds the exam of 14:05:37. A key
    // with seconds must match exactly, so 14:05:36 misses it. The two-digit year 24 is read as
    // 2024, while a written-out 1924 is taken as it stands.
    const Case cases[] = {
        {"03/05/24 14:05", true},            // the minute, as the exam screen writes it
        {"03/05/2024 14:05", true},
        {"03/05/2024 14:05:37", true},       // the exact moment
        {"2024-03-05 14:05:37", true},
        {"3/5/2024 2:05:37 PM", true},
        {"03/05/2024 14:05:36", false},
        {"03/05/2024 14:06", false},
        {"03/05/1924 14:05", false},
    };
    addExam(50, "2024-03-05", "14:05:37");
    for (const Case& c : cases) {
        execute(QStringLiteral("delete from Reminders"));
        // The same exam row serves all cases, so the link of the case before is removed first.
        execute(QStringLiteral("update SpecialExam set ReminderIDFullfilled = null"));
        addReminder(7, "2024-03-04", "08:30:00");
        scriptedUi().answer(vbYes);

        fulfil(QString::fromLatin1(c.key));

        EXPECT_EQ(link(50).isNull(), !c.linked) << c.key;
    }
}

TEST_F(ReminderFulfilmentTest, NumericKeysAndImmunizationColumns) {
    // These tables are made here with just the columns this test needs. Two doses of one patient
    // show that the key, and not the patient alone, picks the row.
    execute(QStringLiteral("create table Vaccines (OrgID citext, PatientID integer, DoseID integer, "
                           "ReminderIDFullfilled integer)"));
    execute(QStringLiteral("insert into Vaccines values ('A1', 12, 17, null), ('A1', 12, 18, null)"));
    execute(QStringLiteral("create table Immunizations (OrgID citext, PatientID integer, DataDate timestamp(3), "
                           "DataTime timestamp(3), ReminderIDFullfilled integer, ReminderIDFullfilledHEPB integer)"));
    execute(QStringLiteral("insert into Immunizations values ('A1', 12, '2024-03-05', '1899-12-30 14:05', null, null)"));

    addReminder(7, "2024-03-04", "08:30:00", QStringLiteral("DOSE"));
    scriptedUi().answer(vbYes);
    // Type "N" uses the numeric key 17 and leaves the text key empty, the reverse of what fulfil
    // passes.
    ProcessReminders(kTask, QStringLiteral("dose"), 0, QStringLiteral("Vaccines"), QStringLiteral("DoseID"),
                     QStringLiteral("N"), 17, QString(), gUserID, makeDateTime(QDate(2024, 3, 5)),
                     timeOnZeroDate(QTime(9, 0)), QStringLiteral("DOSE"));
    // concat writes a Null as nothing, so "18=" means that dose 18 has no link.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(concat(DoseID, '=', ReminderIDFullfilled), ',' order by DoseID) "
                                    "from Vaccines")).toString(),
              QStringLiteral("17=7,18="));

    // Reminder 7 is completed by now and has another qualifier, so reminder 8 is the one candidate
    // and the yes/no question is asked again.
    addReminder(8, "2024-03-04", "08:30:00", QStringLiteral("HEPB"));
    scriptedUi().answer(vbYes);
    fulfil(QStringLiteral("03/05/2024 14:05"), QStringLiteral("HEPB"), QStringLiteral("Immunizations"));
    // For qualifier HEPB the link goes into the column of its own. The plain column stays Null,
    // hence nothing before the bar.
    EXPECT_EQ(scalar(QStringLiteral("select concat(ReminderIDFullfilled, '|', ReminderIDFullfilledHEPB) "
                                    "from Immunizations")).toString(),
              QStringLiteral("|8"));
}

TEST_F(ReminderFulfilmentTest, SeveralOpenRemindersArePickedEarliestFirst) {
    // Inserted out of order on purpose. By target date and time the list must run 9, 8, 7, so
    // neither the ids nor the insertion order would pass.
    addReminder(7, "2024-03-06", "08:30:00");
    addReminder(8, "2024-03-04", "16:00:00");
    addReminder(9, "2024-03-04", "09:15:00");
    addExam(50, "2024-03-05", "14:05:00");

    QStringList listed;
    QString question;
    // The handler plays the user while the picker is shown, so everything in it happens before
    // fulfil returns. It captures by reference to carry the list and the question out to the
    // checks below.
    scriptedUi().onShow(QStringLiteral("frmReminderSelect"), [&](QDialog& d) {
        auto& picker = dynamic_cast<frmReminderSelect&>(d);
        for (int i = 0; i < picker.cmbReminders->count(); ++i) listed << picker.cmbReminders->itemText(i);
        question = picker.lblMessage->text();
        // Nothing is preselected, so pressing OK unread cannot complete the first reminder.
        EXPECT_EQ(picker.cmbReminders->currentIndex(), -1);
        picker.cmdOK->click();   // nothing chosen yet: the picker stays
        EXPECT_EQ(gSelectedReminderID, 0);
        // Index 1 is the second earliest, reminder 8, due 4 March at 16:00.
        picker.cmbReminders->setCurrentIndex(1);
        picker.cmdOK->click();
        return picker.result();
    });

    fulfil();

    EXPECT_EQ(listed, (QStringList{QStringLiteral("DUE:  03/04/24 09:15"), QStringLiteral("DUE:  03/04/24 16:00"),
                                   QStringLiteral("DUE:  03/06/24 08:30")}));
    EXPECT_EQ(question, QStringLiteral("There were several open CHEST X-RAY reminders found.  \r\n\r\n Please select "
                                       "the reminder that can be marked as complete and press OK.  If none can be "
                                       "marked as complete, press Cancel."));
    // The only message is the refusal of the first OK. Choosing in the picker counts as the
    // answer, and no yes/no question follows it.
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("If you press OK, you must first select a reminder."));
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Error Message"));
    EXPECT_EQ(gSelectedReminderID, 8);
    EXPECT_EQ(reminder(8, "RelTableName").toString(), QStringLiteral("SpecialExam"));
    EXPECT_EQ(completedCount(), 1);
    EXPECT_EQ(link(50).toInt(), 8);
}

TEST_F(ReminderFulfilmentTest, CancelAndCloseWritesNothing) {
    addReminder(7, "2024-03-06", "08:30:00");
    addReminder(8, "2024-03-04", "16:00:00");
    addExam(50, "2024-03-05", "14:05:00");
    gSelectedReminderID = 7;   // left from an earlier call
    scriptedUi().onShow(QStringLiteral("frmReminderSelect"), [](QDialog& d) {
        auto& picker = dynamic_cast<frmReminderSelect&>(d);
        // A choice is made before cancelling, so the test shows that Cancel discards it. The 0
        // expected below also rules out the 7 left from before.
        picker.cmbReminders->setCurrentIndex(0);
        picker.cmdCancel->click();
        return picker.result();
    });

    fulfil();

    EXPECT_EQ(gSelectedReminderID, 0);
    expectNothingWritten();
}

TEST_F(ReminderFulfilmentTest, PickerRefusesItsFrameCloseAndOffersHelp) {
    frmReminderSelect& picker = frmReminderSelect::instance();
    EXPECT_EQ(picker.windowTitle(), QStringLiteral("Reminder Select"));
    EXPECT_EQ(picker.cmdCancel->text(), QStringLiteral("Cancel and Close"));
    ASSERT_NE(picker.cmdHelp, nullptr);
    EXPECT_EQ(picker.cmdHelp->text(), QStringLiteral("?"));
    EXPECT_EQ(picker.cmdHelp->toolTip(), QStringLiteral("Help"));

    // QWidget::close returns false when the close event is ignored, so the picker stays open and
    // says which buttons to use.
    EXPECT_FALSE(picker.close());
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("Please use the 'Close' or 'Cancel and Close' button to leave this screen."));
}

TEST_F(ReminderFulfilmentTest, AReminderChangedMeanwhileIsNotOverwritten) {
    addReminder(7, "2024-03-06", "08:30:00");
    addReminder(8, "2024-03-04", "16:00:00");
    addExam(50, "2024-03-05", "14:05:00");
    // A second connection, so its update takes effect independently of the one under test.
    auto other = otherWorkstation();
    scriptedUi().onShow(QStringLiteral("frmReminderSelect"), [&](QDialog& d) {
        // Runs while the picker is open, after the reminders were read and before the completion
        // is written. That is the gap in which another user can get ahead.
        other->Execute(QStringLiteral("update Reminders set CompletionDate = '2024-03-05', CompletedByID = 'XY' "
                                      "where ReminderID = 8"));
        auto& picker = dynamic_cast<frmReminderSelect&>(d);
        // Reminder 8 is due first and therefore at index 0, the very one just changed.
        picker.cmbReminders->setCurrentIndex(0);
        picker.cmdOK->click();
        return picker.result();
    });

    fulfil();

    // The picker took the place of the question, so the conflict is the single message expected.
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, kConflictMessage);
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Error Message"));
    // The other user's completion stands, and neither link nor audit row of the refused one
    // remains.
    EXPECT_EQ(reminder(8, "CompletedByID").toString(), QStringLiteral("XY"));
    EXPECT_EQ(linkCount(), 0);
    EXPECT_EQ(auditRows(), 0);
}

TEST_F(ReminderFulfilmentTest, AFailedLinkLeavesNeitherCompletionNorAudit) {
    execute(QStringLiteral("create function refuse_link() returns trigger language plpgsql as "
                           "$$ begin raise exception 'link refused'; end $$"));
    // The trigger fires on updates only, so the exam can still be inserted below while storing the
    // link on it fails.
    execute(QStringLiteral("create trigger SpecialExam_refuse before update on SpecialExam "
                           "for each row execute function refuse_link()"));
    addExam(50, "2024-03-05", "14:05:00");
    execute(QStringLiteral("create table CallerWrites (Note citext)"));

    // The same refusal runs twice, first with no transaction open and then inside one the caller
    // has begun.
    for (const bool callerTransaction : {false, true}) {
        execute(QStringLiteral("delete from Reminders"));
        scriptedUi().reset();
        // Without a caller's transaction the refusal is told once the completion's is rolled back. The caller's is
        // opened on purpose: the exam screen and the lab transfer offer the reminder only after their commit.
        scriptedUi().allowQuestionsWhileHeld = callerTransaction;
        addReminder(7, "2024-03-04", "08:30:00");
        scriptedUi().answer(vbYes);
        if (callerTransaction) {
            cn().BeginTrans();
            // A row of the caller's own, to show that undoing the completion does not undo the
            // caller's work as well.
            cn().Execute(QStringLiteral("insert into CallerWrites values ('kept')"));
        }

        fulfil();

        // First the yes/no question, then the conflict message.
        ASSERT_EQ(scriptedUi().messages.size(), 2u) << callerTransaction;
        EXPECT_EQ(scriptedUi().messages[1].text, kConflictMessage);
        // The routine must leave the transaction as it found it: none left open in the first
        // round, the caller's still open in the second.
        EXPECT_EQ(cn().inTransaction(), callerTransaction);
        // Committed before the checks, so that they see what the caller's commit really keeps.
        if (callerTransaction) cn().CommitTrans();
        EXPECT_TRUE(reminder(7, "CompletionDate").isNull()) << callerTransaction;
        EXPECT_TRUE(reminder(7, "CompletedByID").isNull()) << callerTransaction;
        EXPECT_EQ(linkCount(), 0);
        EXPECT_EQ(auditRows(), 0) << callerTransaction;
    }
    // One row, written in the second round and still there after the rollback to the savepoint.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from CallerWrites")).toInt(), 1);
}

// Refused inside the caller's transaction, the completion's savepoint is
// rolled back and the reminder's row is pending again, not taken for stored:
// its change is still there to be measured (and audited) against the row as read.
TEST_F(ReminderFulfilmentTest, ACompletionRolledBackInsideTheCallersTransactionIsPendingAgain) {
    // Opened around the routine on purpose: the exam screen and the lab transfer offer it only after their commit.
    scriptedUi().allowQuestionsWhileHeld = true;
    execute(QStringLiteral("create function refuse_link() returns trigger language plpgsql as "
                           "$$ begin raise exception 'link refused'; end $$"));
    execute(QStringLiteral("create trigger SpecialExam_refuse before update on SpecialExam "
                           "for each row execute function refuse_link()"));
    addExam(50, "2024-03-05", "14:05:00");
    addReminder(7, "2024-03-04", "08:30:00");
    scriptedUi().answer(vbYes);
    // Begun after the trigger and the rows are in place, so the rollback at the end takes back
    // only what happens from here on.
    cn().BeginTrans();

    fulfil();

    ASSERT_EQ(scriptedUi().messages.size(), 2u);
    EXPECT_EQ(scriptedUi().messages[1].text, kConflictMessage);
    // The test goes on working inside this transaction and rolls it back itself, so it cannot
    // continue without it.
    ASSERT_TRUE(cn().inTransaction());
    EXPECT_TRUE(reminder(7, "CompletionDate").isNull());
    // Called directly to see what the reminder's row still holds as changed. Had the row been
    // taken for stored, there would be no difference to write and the audit query would find
    // nothing.
    Audit_Reminder_Change();
    EXPECT_TRUE(scalar(QStringLiteral("select listchanges from AuditTrail")).toString().startsWith(
        QStringLiteral("CompletionDate") + kAuditSeparator + u' ' + kAuditSeparator + QStringLiteral("3/5/2024")));
    cn().RollbackTrans();
}

// A key that is no date cannot find the result: refused by name, nothing
// written, and the program runs on.
TEST_F(ReminderFulfilmentTest, AKeyThatIsNoDateIsRefusedByNameWithNothingWritten) {
    addReminder(7, "2024-03-04", "08:30:00");
    addExam(50, "2024-03-05", "14:05:00");
    scriptedUi().answer(vbYes);
    EXPECT_NO_THROW(fulfil(QStringLiteral("soon")));
    ASSERT_FALSE(scriptedUi().messages.empty());
    // Looks at the last message, because the yes/no question may come before it.
    EXPECT_EQ(scriptedUi().messages.back().text,
              QStringLiteral("The stored value of the reminder's key \"soon\" (not a date and time) cannot be read: it "
                             "is empty or not of its kind.  Please have it corrected."));
    // Passes if no screen was shown or if the error display is not among those shown: a bad key is
    // refused with a message, not handled as a program error.
    EXPECT_TRUE(scriptedUi().shownScreens.empty() ||
                std::find(scriptedUi().shownScreens.begin(), scriptedUi().shownScreens.end(),
                          QStringLiteral("frmErrorDisplay")) == scriptedUi().shownScreens.end());
    EXPECT_FALSE(cn().inTransaction());
    expectNothingWritten();
}

TEST_F(ReminderFulfilmentTest, AnUnexpectedErrorEndsTheProgramWithNothingWritten) {
    addReminder(7, "2024-03-04", "08:30:00");
    addExam(50, "2024-03-05", "14:05:00");
    scriptedUi().answer(vbYes);

    // The table name has a second statement attached. The call must end as an error before any of
    // it runs, and the reminder count of 1 checked below shows that the delete did not.
    EXPECT_THROW(fulfil(QStringLiteral("03/05/24 14:05"), kCxr, QStringLiteral("SpecialExam; delete from Reminders")),
                 ProgramEnded);

    EXPECT_EQ(gErrModule, QStringLiteral("Module1"));
    // The error is recorded under ProcessReminders although the test enters through
    // FulfillOpenReminder.
    EXPECT_EQ(gErrProcedure, QStringLiteral("ProcessReminders"));
    EXPECT_EQ(gErrNumber, QStringLiteral("5"));
    // The program ends on this path, so no transaction may be left open behind it.
    EXPECT_FALSE(cn().inTransaction());
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Reminders")).toInt(), 1);
    expectNothingWritten();
}

TEST_F(ReminderFulfilmentTest, ReopenReminderClearsTheCompletionAndAuditsIt) {
    gAuditTrailOn = false;   // the reopening audits regardless
    addReminder(7, "2024-03-04", "08:30:00");
    // Sets the four columns that a completion fills, so the reopening has a value to clear in
    // each.
    execute(QStringLiteral("update Reminders set CompletionDate = '2024-03-05', CompletionTime = '14:05:37', "
                           "CompletedByID = 'JD', RelTableName = 'SpecialExam'"));

    // An unknown id is passed over without an error and without an audit row. This is checked
    // first, while the audit table is still empty.
    MarkReminderComplete(99);   // no such reminder
    EXPECT_EQ(auditRows(), 0);
    ReopenReminder(7);

    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Reminders where CompletionDate is null and CompletionTime "
                                    "is null and CompletedByID is null and RelTableName is null")).toInt(),
              1);
    const QChar mu = kAuditSeparator;
    // The mirror image of the completion's audit text: the old values are written out, and the
    // single space now stands for the new Null.
    EXPECT_EQ(scalar(QStringLiteral("select listchanges from AuditTrail")).toString(),
              QStringLiteral("CompletionDate") + mu + QStringLiteral("3/5/2024") + mu + u' ' + mu +
                  QStringLiteral("CompletionTime") + mu + QStringLiteral("14:05:37") + mu + u' ' + mu +
                  QStringLiteral("CompletedByID") + mu + QStringLiteral("JD") + mu + u' ' + mu +
                  QStringLiteral("RelTableName") + mu + QStringLiteral("SpecialExam") + mu + u' ' + mu);
    EXPECT_EQ(scalar(QStringLiteral("select UpdateType from AuditTrail")).toString(), QStringLiteral("Chg"));
}

} // namespace
