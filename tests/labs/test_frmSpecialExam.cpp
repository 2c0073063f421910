/*
 * Exercises the frmSpecialExam screen, where one row holds one exam of a type at a moment,
 * together with the Reminders and AuditTrail rows that a save or delete also touches. Tests seed
 * exams and reminders, open the screen with open(), startHidden or Call_Form, call its handlers
 * and compare table rows, messages and enabled buttons. Triggers and a second connection provoke
 * failures in the middle of a save or delete. Replies to questions must be queued in scriptedUi()
 * before the click that asks them.
 */
#include "labs/LabTableFixture.h"
#include "labs/frmSpecialExam.h"

#include <QLabel>
#include <QRadioButton>

using namespace tavrel;
using namespace tavrel::test;

namespace {

// Serves as the name of the type list's command and is also the table it reads.
const QString kTypes = QStringLiteral("SpecialLabExamCodes");
const QString kCaption = QStringLiteral("X-Rays, Special Labs and Exams  -     -  LOGGED IN USERID: jdoe");

class SpecialExamTest : public LabTableFixture<frmSpecialExam> {
protected:
    SpecialExamTest() : LabTableFixture("frmSpecialExam", "SpecialExam") {}

    void SetUp() override {
        // The base goes first because the insert below runs through its execute().
        LabTableFixture::SetUp();
        // Three types: a chest X-ray and a head ultrasound in the respiratory and
        // neurologic categories, an EEG in none.
        execute(QStringLiteral("insert into SpecialLabExamCodes (SpecialExamID, SpecialExamName, Respiratory, Neurologic) "
                               "values ('CXR', 'Chest X-Ray', 1, 0), ('HUS', 'Head Ultrasound', 0, 1), "
                               "('EEG', 'EEG', 0, 0)"));
    }

    void TearDown() override {
        // Takes back this class's own part before the base is torn down, the reverse of the order
        // in SetUp.
        UnregisterScreen(QStringLiteral("frmSpecialExam"));
        LabTableFixture::TearDown();
    }

    // Runs the type list's command before the screen is opened. The second level decides about
    // maintenance: with the default 4 New is enabled, with 0 an empty stay has no enabled button.
    std::unique_ptr<frmSpecialExam> open(int level = 3, int level2 = 4) {
        runCommand(kTypes, QStringLiteral("select * from SpecialLabExamCodes"));
        return openForUser(level, level2);
    }

    // A stored exam with its key; values as column/value pairs.
    void addExam(std::int32_t labID, const QDateTime& moment, const QString& type,
                 QList<QPair<QString, QVariant>> values = {}) {
        // Two prepends put LabID first and LabName second, ahead of the caller's pairs. The list
        // is taken by value, so the caller's own list does not change.
        values.prepend({QStringLiteral("LabName"), type});
        values.prepend({QStringLiteral("LabID"), labID});
        addEntry(moment, values);
    }

    // Without a completion date the reminder is open, and the four completion columns are null.
    // With one they are filled together: the date given, 10:00, jdoe and SpecialExam. The target
    // is fixed at 10 February 2026, 08:00, which the text of the reminder question repeats.
    void addReminder(std::int32_t id, const QString& type, const QVariant& completed = {}) {
        execute(QStringLiteral("insert into Reminders (ReminderID, OrgID, PatientID, TaskCodeID, TaskCodeQualifierID, "
                               "TargetDate, ReminderTime, CompletionDate, CompletionTime, CompletedByID, RelTableName) "
                               "values ($1, 'ORG1', $2, 'Special lab/exam', $3, '2026-02-10', '08:00:00', $4, $5, $6, $7)"),
                {id, kPatient, type, completed, completed.isNull() ? QVariant() : QVariant(QStringLiteral("10:00:00")),
                 completed.isNull() ? QVariant() : QVariant(QStringLiteral("jdoe")),
                 completed.isNull() ? QVariant() : QVariant(QStringLiteral("SpecialExam"))});
    }

    // Returns the displayed names, not the bound codes: Chest X-Ray, where the table stores CXR.
    static QStringList typeList(const frmSpecialExam& s) {
        QStringList names;
        for (int i = 0; i < s.cmbLabName->count(); ++i) names << s.cmbLabName->itemText(i);
        return names;
    }

    // Selects the entry and then calls the click handler explicitly, since the handler is what
    // narrows the type list. A name that is not in the list gives index -1, which means no
    // category.
    static void chooseCategory(frmSpecialExam& s, const QString& name) {
        s.cmdClinicalCategory->setCurrentIndex(s.cmdClinicalCategory->findText(name));
        s.cmdClinicalCategory_Click();
    }

    // A new exam of the type at the moment, entered as a user would.
    static void enterNew(frmSpecialExam& s, const QString& type, const QDateTime& moment) {
        // New comes first because it sets the working moment itself; a date or time set earlier
        // would be overwritten. A null type text leaves the exam without a type.
        s.cmdAdd_Click();
        s.dtDate->setValue(makeDateTime(moment.date()));
        s.dtTime->setValue(timeOnZeroDate(moment.time()));
        s.cmbLabName->setBoundText(type);
    }

    // Gathers only the texts, so a test can compare the number, order and wording of the messages
    // in one step.
    QStringList messages() const {
        QStringList texts;
        for (const ShownMessage& m : scriptedUi().messages) texts << m.text;
        return texts;
    }
};

// ---- opening, New and Edit ----------------------------------------------------------------

TEST_F(SpecialExamTest, AnEmptyStayOpensClearedAndNewStartsAtTheWorkingMoment) {
    // Opens the same empty stay without and with maintenance rights. The cleared display must be
    // the same; only New differs.
    for (const auto& [level2, newEnabled] : {std::pair{0, false}, std::pair{4, true}}) {
        auto screen = open(3, level2);
        EXPECT_EQ(screen->windowTitle(), kCaption);
        EXPECT_EQ(enabledNames(*screen), newEnabled ? QStringList{"cmdAdd"} : QStringList{});
        EXPECT_EQ(screen->cmdCancel->text(), QStringLiteral("Close"));
        // Index 2 in both groups is the N/A choice, the state of an entry without a finding.
        EXPECT_TRUE(screen->optNormal[2]->isChecked());
        EXPECT_TRUE(screen->optPositive[2]->isChecked());
        EXPECT_EQ(screen->cmdClinicalCategory->currentIndex(), -1);
        EXPECT_FALSE(screen->cmdClinicalCategory->isEnabled());
        // Either form counts as an empty date: a blank text or a null value.
        EXPECT_TRUE(screen->dtDate->text().trimmed().isEmpty() || screen->dtDate->Value().isNull());
        EXPECT_EQ(typeList(*screen), (QStringList{"Chest X-Ray", "Head Ultrasound", "EEG"}));
    }

    auto screen = open();
    screen->cmdAdd_Click();
    // New fills in the working date and time, shown month first: 2 March 2026, 09:15.
    EXPECT_EQ(screen->dtDate->text(), QStringLiteral("03/02/2026"));
    EXPECT_EQ(screen->dtTime->text(), QStringLiteral("09:15"));
    EXPECT_FALSE(screen->dtDate->isReadOnly());
    EXPECT_FALSE(screen->dtTime->isReadOnly());
    EXPECT_TRUE(screen->cmbLabName->BoundText().isNull());
    EXPECT_TRUE(screen->cmdClinicalCategory->isEnabled());
    // While adding, the buttons that save or cancel replace New, and the closing button changes
    // its caption to say that it also cancels.
    EXPECT_EQ(enabledNames(*screen), (QStringList{"cmdApply", "cmdOK", "cmdCancelAndStay"}));
    EXPECT_EQ(screen->cmdCancel->text(), QStringLiteral("Cancel and Close"));

    // Cancel on an empty stay drops the new row and leaves an empty entry with New.
    screen->cmdCancelAndStay_Click();
    EXPECT_EQ(enabledNames(*screen), QStringList{"cmdAdd"});
    EXPECT_TRUE(screen->dtDate->Value().isNull());
}

TEST_F(SpecialExamTest, AStoredExamShowsItsFindingsAndEditKeepsItsMoment) {
    // The findings are stored with three states. False selects index 1 and null selects index 2,
    // so this row covers both for the two groups.
    addExam(4, at(2026, 2, 3, 14, 35), QStringLiteral("HUS"),
            {{"Normal", false}, {"positive", QVariant()}, {"Comments", QStringLiteral("grade I")},
             {"BloodTaken", 0.5}, {"UpdatedBy", QStringLiteral("asmith")}});
    auto screen = open();
    // The row holds the code HUS; the list translates it to the name.
    EXPECT_EQ(screen->cmbLabName->text(), QStringLiteral("Head Ultrasound"));
    EXPECT_TRUE(screen->optNormal[1]->isChecked());    // Abnormal
    EXPECT_TRUE(screen->optPositive[2]->isChecked());  // N/A
    EXPECT_EQ(screen->txtComments->text(), QStringLiteral("grade I"));
    EXPECT_EQ(screen->txtComments->objectName(), QStringLiteral("txtComments"));
    // Amounts of blood are shown with three decimals, so 0.5 appears as 0.500.
    EXPECT_EQ(screen->txtBloodTaken->text(), QStringLiteral("0.500"));
    EXPECT_EQ(screen->txtValue->text(), QString());
    EXPECT_EQ(screen->lblUpdatedBy->text(), QStringLiteral("asmith"));
    EXPECT_FALSE(screen->optNormal[0]->isEnabled());

    screen->cmdEdit_Click();
    // The moment of a stored exam stays locked during an edit, while findings, comments and the
    // type can change.
    EXPECT_TRUE(screen->dtDate->isReadOnly());
    EXPECT_TRUE(screen->dtTime->isReadOnly());
    EXPECT_FALSE(screen->txtComments->isReadOnly());
    EXPECT_TRUE(screen->optNormal[0]->isEnabled());
    // Index 0 is stored as true, which replaces the null that the row had before.
    screen->optPositive[0]->setChecked(true);
    screen->txtValue->setText(QStringLiteral("12.5"));
    screen->cmdApply_Click();
    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_EQ(stored(QStringLiteral("positive")).toBool(), true);
    EXPECT_EQ(stored(QStringLiteral("LabValue")).toDouble(), 12.5);
    // The edit updates the row under its old key; the audit trail shows one change.
    EXPECT_EQ(stored(QStringLiteral("LabID")).toInt(), 4);
    EXPECT_EQ(auditRows(QStringLiteral("Chg")), 1);
    EXPECT_TRUE(screen->dtDate->isReadOnly());
    EXPECT_EQ(screen->cmdCancel->text(), QStringLiteral("Close"));
}

// ---- validation -------------------------------------------------------------------------

TEST_F(SpecialExamTest, ChecksRefuseAMissingTypeAndTheSameTypeAtOneMoment) {
    // One stored chest X-ray at 14:35 is the row that the cases collide with or pass by.
    addExam(1, at(2026, 2, 3, 14, 35), QStringLiteral("CXR"));
    struct Case {
        const char* name;
        QString type;
        QDateTime moment;
        QString message;   // empty: saved
    };
    // Type and moment together identify an exam: a second CXR at 14:35 is refused, a HUS at the
    // same minute is saved. The other two cases lack a type or lie in the future.
    const Case cases[] = {
        {"no type", QString(), at(2026, 2, 4, 8, 0), QStringLiteral("The lab/exam name must be entered.")},
        {"same type and moment", QStringLiteral("CXR"), at(2026, 2, 3, 14, 35),
         QStringLiteral("A lab or exam already exists for this date and time.")},
        {"future", QStringLiteral("EEG"), at(2099, 1, 1, 8, 0), QStringLiteral("Date/Time cannot be in the future.")},
        {"another type at that moment", QStringLiteral("HUS"), at(2026, 2, 3, 14, 35), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scriptedUi().reset();
        auto screen = open();
        enterNew(*screen, c.type, c.moment);
        screen->cmdApply_Click();
        // The accepted case ends here, because the checks below concern a refusal that leaves the
        // screen in add mode.
        if (c.message.isEmpty()) {
            EXPECT_TRUE(scriptedUi().messages.empty());
            continue;
        }
        ASSERT_EQ(scriptedUi().messages.size(), 1u);
        EXPECT_EQ(scriptedUi().messages[0].text, c.message);
        EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Error Message"));
        EXPECT_TRUE(screen->cmdApply->isEnabled());   // still adding
        screen->cmdCancel_Click();
    }
    // The seeded exam plus the single accepted case.
    EXPECT_EQ(entries(), 2);
}

TEST_F(SpecialExamTest, ANewExamIsStoredToTheMinuteWithItsAuditRow) {
    auto screen = open();
    // The moment carries 45 seconds on purpose. Seconds are cut off when the exam is stored, so
    // the row holds 10:37.
    enterNew(*screen, QStringLiteral("CXR"), at(2026, 2, 20, 10, 37, 45));
    // Abnormal is stored as false, and the N/A set next as null. The two must not be confused in
    // the table.
    screen->optNormal[1]->setChecked(true);
    screen->optPositive[2]->setChecked(true);
    screen->txtComments->setText(QStringLiteral("clear"));
    screen->cmdApply_Click();
    EXPECT_TRUE(scriptedUi().messages.empty());
    // The table was empty, so the first key is 1.
    EXPECT_EQ(stored(QStringLiteral("LabID")).toInt(), 1);
    EXPECT_EQ(stored(QStringLiteral("LabName")).toString(), QStringLiteral("CXR"));
    EXPECT_EQ(stored(QStringLiteral("DataTime")).toDateTime(), timeOnZeroDate(QTime(10, 37)));
    EXPECT_EQ(stored(QStringLiteral("Normal")).toBool(), false);
    EXPECT_TRUE(stored(QStringLiteral("positive")).isNull());
    EXPECT_EQ(stored(QStringLiteral("Comments")).toString(), QStringLiteral("clear"));
    EXPECT_EQ(stored(QStringLiteral("UpdatedBy")).toString(), QStringLiteral("jdoe"));
    EXPECT_EQ(stored(QStringLiteral("AdmitID")).toInt(), kAdmit);
    EXPECT_EQ(auditRows(QStringLiteral("Ins")), 1);
    // After the save the screen is back in view mode: Apply and OK are gone, and the new exam can
    // be edited or deleted.
    EXPECT_EQ(enabledNames(*screen), (QStringList{"cmdAdd", "cmdEdit", "cmdDelete", "cmdPrevious", "cmdNext",
                                                  "cmdLabText"}));
    EXPECT_EQ(screen->lblUpdatedBy->text(), QStringLiteral("jdoe"));
}

// ---- reminders --------------------------------------------------------------------------

TEST_F(SpecialExamTest, ANewExamFulfilsTheOpenReminderOfItsTypeAndOnlyItself) {
    // Two open reminders of different types; only the one for the type being saved may be offered
    // and completed.
    addReminder(31, QStringLiteral("CXR"));
    addReminder(32, QStringLiteral("EEG"));
    // Another type's exam at the very moment of the new one.
    addExam(1, at(2026, 2, 20, 10, 0), QStringLiteral("HUS"));
    auto screen = open();
    // The exam already stored has key 1 and the same moment, so this one gets key 2. Linking the
    // reminder by date and time alone would mark both rows.
    enterNew(*screen, QStringLiteral("CXR"), at(2026, 2, 20, 10, 0));
    scriptedUi().answer(vbYes);
    screen->cmdApply_Click();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    // The question gives the type's name in capitals and the target with a two-digit year.
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("There was one open CHEST X-RAY reminder found.    It has a target date/time of "
                             "02/10/26 08:00.  Can this reminder be marked as complete?"));
    // The link is written to the new exam only. On the reminder's side the table name and the user
    // record what completed it.
    EXPECT_EQ(scalar(QStringLiteral("select ReminderIDFullfilled from SpecialExam where LabID = 2")).toInt(), 31);
    EXPECT_TRUE(scalar(QStringLiteral("select ReminderIDFullfilled from SpecialExam where LabID = 1")).isNull());
    EXPECT_EQ(scalar(QStringLiteral("select RelTableName from Reminders where ReminderID = 31")).toString(),
              QStringLiteral("SpecialExam"));
    EXPECT_EQ(scalar(QStringLiteral("select CompletedByID from Reminders where ReminderID = 31")).toString(),
              QStringLiteral("jdoe"));
    EXPECT_TRUE(scalar(QStringLiteral("select CompletionDate from Reminders where ReminderID = 32")).isNull());
}

TEST_F(SpecialExamTest, AnExamThatFulfilledAReminderKeepsItsType) {
    // The reminder is already completed and the exam points to it, the state that an earlier save
    // would have left.
    addReminder(31, QStringLiteral("CXR"), at(2026, 2, 3));
    addExam(1, at(2026, 2, 3, 14, 35), QStringLiteral("CXR"), {{"ReminderIDFullfilled", 31}});
    auto screen = open();
    screen->cmdEdit_Click();
    // Changing the type would leave the reminder fulfilled by an exam of another kind. The save is
    // refused, the screen stays open and the stored type is still CXR.
    screen->cmbLabName->setBoundText(QStringLiteral("EEG"));
    screen->cmdOK_Click();
    EXPECT_EQ(messages(), QStringList{QStringLiteral(
                              "This lab/exam fulfilled a reminder.  As a result, the lab/exam type cannot be changed.  "
                              "Delete this lab/exam and re-enter if a change in lab/exam type is required.")});
    EXPECT_FALSE(screen->Unloaded());
    EXPECT_EQ(stored(QStringLiteral("LabName")).toString(), QStringLiteral("CXR"));

    // Any other change goes through and leaves the reminder alone.
    screen->cmbLabName->setBoundText(QStringLiteral("CXR"));
    screen->txtComments->setText(QStringLiteral("rotated"));
    screen->cmdOK_Click();
    EXPECT_TRUE(screen->Unloaded());
    EXPECT_EQ(stored(QStringLiteral("Comments")).toString(), QStringLiteral("rotated"));
    // The second save succeeded without touching the reminder, which is still completed by jdoe.
    EXPECT_EQ(scalar(QStringLiteral("select CompletedByID from Reminders")).toString(), QStringLiteral("jdoe"));
}

TEST_F(SpecialExamTest, ChangingTheTypeOfAnExamWithoutAReminderOffersTheNewTypesReminder) {
    // The open reminder is of the type that the exam will be changed to, not of its present one.
    addReminder(31, QStringLiteral("EEG"));
    addExam(1, at(2026, 2, 3, 14, 35), QStringLiteral("CXR"));
    auto screen = open();
    screen->cmdEdit_Click();
    screen->txtComments->setText(QStringLiteral("same type"));
    screen->cmdApply_Click();
    EXPECT_TRUE(scriptedUi().messages.empty());   // the type stayed: nothing offered

    // Apply has ended the first edit, so the screen has to enter edit mode again before the type
    // can change.
    screen->cmdEdit_Click();
    screen->cmbLabName->setBoundText(QStringLiteral("EEG"));
    scriptedUi().answer(vbYes);
    screen->cmdApply_Click();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    // Only the beginning is compared; the rest holds the target moment, which another test checks
    // in full.
    EXPECT_TRUE(scriptedUi().messages[0].text.startsWith(QStringLiteral("There was one open EEG reminder found.")));
    EXPECT_EQ(stored(QStringLiteral("ReminderIDFullfilled")).toInt(), 31);
}

// Deleting an exam has a second effect: the reminder it fulfilled becomes open again. Both changes
// and their audit rows have to be stored together.
TEST_F(SpecialExamTest, DeletingAnExamReopensItsReminderInTheSameChange) {
    addReminder(31, QStringLiteral("CXR"), at(2026, 2, 3));
    addExam(1, at(2026, 2, 3, 14, 35), QStringLiteral("CXR"), {{"ReminderIDFullfilled", 31}});
    auto screen = open();
    scriptedUi().answer(vbYes);
    screen->cmdDelete_Click();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("Are you sure you want to delete this entry?"));
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Delete Confirmation"));
    EXPECT_EQ(entries(), 0);
    // Reopened means that all four completion columns are null again, not just the date.
    EXPECT_EQ(count(QStringLiteral("select count(*) from Reminders where CompletedByID is null and CompletionDate is "
                                   "null and CompletionTime is null and RelTableName is null")),
              1);
    // Two tables changed, so two audit rows are expected: a deletion for the exam and a change for
    // the reminder.
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail where TableName = 'SpecialExam' and "
                                   "UpdateType = 'Del'")),
              1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail where TableName = 'Reminders' and "
                                   "UpdateType = 'Chg'")),
              1);
    // The handler must finish its transaction itself, so none may be open after the click.
    EXPECT_FALSE(cn().inTransaction());
    // The only exam is gone: an empty entry with only New left.
    EXPECT_EQ(enabledNames(*screen), QStringList{"cmdAdd"});
    EXPECT_TRUE(screen->cmbLabName->BoundText().isNull());
}

TEST_F(SpecialExamTest, AFailedDeleteLeavesTheReminderCompleted) {
    addReminder(31, QStringLiteral("CXR"), at(2026, 2, 3));
    addExam(1, at(2026, 2, 3, 14, 35), QStringLiteral("CXR"), {{"ReminderIDFullfilled", 31}});
    // The trigger raises an error on each delete from SpecialExam, so the delete fails in the
    // database after the user has said yes.
    execute(QStringLiteral("create function refuse() returns trigger language plpgsql as $$ begin "
                           "raise exception 'kept'; end $$"));
    execute(QStringLiteral("create trigger refuse before delete on SpecialExam for each row execute function refuse()"));
    auto screen = open();
    scriptedUi().answer(vbYes);
    // The failure leaves the handler as ProgramEnded instead of a message. What counts is the
    // state behind it: the exam is there, the reminder is still completed and no audit row
    // remains.
    EXPECT_THROW(screen->cmdDelete_Click(), ProgramEnded);
    EXPECT_EQ(entries(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select CompletedByID from Reminders")).toString(), QStringLiteral("jdoe"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
}

TEST_F(SpecialExamTest, AConflictOnSaveChangesNothingAndCloses) {
    addExam(1, at(2026, 2, 3, 14, 35), QStringLiteral("CXR"));
    // The wording is compared in full, line breaks included, because this message is all the user
    // learns before the screen closes.
    const QString told = QStringLiteral(
        "Your changes were not made.\r\n\r\nSomeone else has made changes to the same information; requiring your "
        "changes to be cancelled.\r\n\r\nWhen you press OK you will exit from the screen.  Come back to this screen "
        "to see the most current information.");
    auto screen = open();
    screen->cmdEdit_Click();
    screen->txtComments->setText(QStringLiteral("mine"));
    // The other connection writes after the edit has begun and before OK. Written before the
    // screen was opened, the new comment would simply have been loaded and there would be no
    // conflict.
    otherWorkstation()->Execute(QStringLiteral("update SpecialExam set Comments = 'theirs'"));
    screen->cmdOK_Click();
    EXPECT_EQ(messages(), QStringList{told});
    EXPECT_TRUE(screen->Unloaded());
    // The other user's comment wins, and the rejected save leaves no audit row.
    EXPECT_EQ(stored(QStringLiteral("Comments")).toString(), QStringLiteral("theirs"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
}

// ---- type list and clinical categories -------------------------------------------------------

TEST_F(SpecialExamTest, ACategoryNarrowsTheTypesAndKeepsTheTypeInUse) {
    auto screen = open();
    // Viewing: the category list does nothing.
    chooseCategory(*screen, QStringLiteral("Respiratory"));
    EXPECT_EQ(typeList(*screen).size(), 3);

    // The category list works only while an exam is being entered or edited, so the screen goes
    // into add mode first.
    enterNew(*screen, QStringLiteral("EEG"), at(2026, 2, 20, 10, 0));
    chooseCategory(*screen, QStringLiteral("Respiratory"));
    // Chest X-Ray has the respiratory flag. EEG has no flag but is the exam's present type, and
    // dropping it would lose the user's choice. Head Ultrasound falls out.
    EXPECT_EQ(typeList(*screen), (QStringList{"Chest X-Ray", "EEG"}));
    EXPECT_EQ(screen->cmbLabName->text(), QStringLiteral("EEG"));

    // Key code 46 clears the category. The full list returns with the chosen type kept, now sorted
    // by name rather than in the order the types were stored.
    screen->cmdClinicalCategory_KeyDown(46, 0);
    EXPECT_EQ(screen->cmdClinicalCategory->currentIndex(), -1);
    EXPECT_EQ(typeList(*screen), (QStringList{"Chest X-Ray", "EEG", "Head Ultrasound"}));
    EXPECT_EQ(screen->cmbLabName->text(), QStringLiteral("EEG"));

    // Save puts the list back to every type with no category.
    chooseCategory(*screen, QStringLiteral("Neurologic"));
    EXPECT_EQ(typeList(*screen), (QStringList{"EEG", "Head Ultrasound"}));
    // The save happens with a category still chosen, so the reset to no category and three types
    // is the work of Apply.
    screen->cmdApply_Click();
    EXPECT_EQ(screen->cmdClinicalCategory->currentIndex(), -1);
    EXPECT_EQ(typeList(*screen).size(), 3);
}

TEST_F(SpecialExamTest, ACategoryNamingNoColumnOfTheTypesRunsNoStatement) {
    // SearchFieldName is expected to name a column of the type table. This text starts with a real
    // column but goes on as an expression, so it must be rejected as a whole.
    execute(QStringLiteral("insert into ClinicalCategories (CategoryDesc, SearchFieldName) values "
                           "('Broken', 'Respiratory = 1 or 1')"));
    auto screen = open();
    enterNew(*screen, QStringLiteral("EEG"), at(2026, 2, 20, 10, 0));
    screen->cmdClinicalCategory->setCurrentIndex(screen->cmdClinicalCategory->findText(QStringLiteral("Broken")));
    // The selection is made outside the check, so the exception can come only from the click
    // handler. The list keeps its three types in their first order.
    EXPECT_THROW(screen->cmdClinicalCategory_Click(), ProgramEnded);
    EXPECT_EQ(typeList(*screen), (QStringList{"Chest X-Ray", "Head Ultrasound", "EEG"}));
}

// ---- keys ---------------------------------------------------------------------------------

TEST_F(SpecialExamTest, KeysTakenByOthersAreSkippedAndEverySaveCountsAfresh) {
    // Holds keys that count as used although SpecialExam has no such row, as if other workstations
    // had taken them. The trigger answers an insert with a listed key by a unique violation, the
    // same kind of error as a real clash.
    execute(QStringLiteral("create table TakenKeys (Key integer primary key)"));
    execute(QStringLiteral("create function taken() returns trigger language plpgsql as $$ begin "
                           "if exists (select 1 from TakenKeys where Key = new.LabID) "
                           "then raise unique_violation using message = 'key taken'; end if; return new; end $$"));
    execute(QStringLiteral("create trigger taken before insert on SpecialExam for each row execute function taken()"));
    execute(QStringLiteral("insert into TakenKeys values (1), (2)"));
    auto screen = open();
    enterNew(*screen, QStringLiteral("CXR"), at(2026, 2, 20, 10, 0));
    screen->cmdApply_Click();
    // The table is empty, so keys 1 and 2 are tried and refused and 3 is stored. keyAttempts()
    // counts the refused ones, here 2.
    EXPECT_EQ(screen->keyAttempts(), 2);
    EXPECT_EQ(stored(QStringLiteral("LabID")).toInt(), 3);

    execute(QStringLiteral("insert into TakenKeys values (4)"));
    enterNew(*screen, QStringLiteral("CXR"), at(2026, 2, 20, 11, 0));
    screen->cmdApply_Click();
    EXPECT_TRUE(scriptedUi().messages.empty());
    // The highest key is 3, so 4 is tried and refused and 5 is stored. The result is 1, not 3: the
    // count starts again with each save.
    EXPECT_EQ(screen->keyAttempts(), 1);
    EXPECT_EQ(count(QStringLiteral("select max(LabID) from SpecialExam")), 5);

    // Every key taken: the save gives up after 10000 retries and stays open.
    execute(QStringLiteral("insert into TakenKeys select g from generate_series(6, 10010) g"));
    // The next key is 6, and 10000 retries reach 10006. The series runs to 10010, so no free key
    // comes within the limit.
    enterNew(*screen, QStringLiteral("CXR"), at(2026, 2, 20, 12, 0));
    screen->cmdApply_Click();
    EXPECT_EQ(messages(), QStringList{QStringLiteral("Your changes were not made.\r\n\r\nOver 10000 attempts were made "
                                                     "to update the database without success")});
    EXPECT_FALSE(screen->Unloaded());
    EXPECT_TRUE(screen->cmdApply->isEnabled());
    // The two earlier exams are still the only ones. The failed save also leaves no transaction
    // open, and Apply can be pressed again.
    EXPECT_EQ(entries(), 2);
    EXPECT_FALSE(cn().inTransaction());
}

// ---- lab transfer --------------------------------------------------------------------------

TEST_F(SpecialExamTest, TheLabTransferSavesAHiddenExamAndHearsItsRefusals) {
    // An open reminder of the very type that is transferred. A user would be asked about it; the
    // transfer must pass it by.
    addReminder(31, QStringLiteral("CXR"));
    frmSpecialExam* screen = startHidden();
    ASSERT_NE(screen, nullptr);
    // Compares just the part before the first separator, which leaves out the rest of the caption.
    EXPECT_EQ(screen->windowTitle().section(QStringLiteral("  -  "), 0, 0), QStringLiteral("X-Rays, Special Labs and Exams"));
    setByColumn(*screen, QStringLiteral("DataDate"), makeDateTime(QDate(2026, 2, 20)));
    setByColumn(*screen, QStringLiteral("DataTime"), timeOnZeroDate(QTime(10, 0)));
    screen->cmdOK_Click();
    // In a transfer a refusal is reported through the global flag and text, not as a message, and
    // the screen stays loaded so that the missing value can be supplied.
    EXPECT_TRUE(gInterfaceErrorFlag);
    EXPECT_EQ(gInterfaceErrorText, QStringLiteral("The lab/exam name must be entered."));
    EXPECT_FALSE(screen->Unloaded());

    // Cleared by hand, so that the check after the second OK shows the result of that save and not
    // the old refusal.
    gInterfaceErrorFlag = false;
    setByColumn(*screen, QStringLiteral("LabName"), QStringLiteral("CXR"));
    setByColumn(*screen, QStringLiteral("Comments"), QStringLiteral("from the lab"));
    setByColumn(*screen, QStringLiteral("HL7SessionNum"), QStringLiteral("S-9"));
    screen->cmdOK_Click();
    EXPECT_FALSE(gInterfaceErrorFlag);
    EXPECT_TRUE(screen->Unloaded());
    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_TRUE(cn().inTransaction());   // the transfer commits
    endTransfer();
    EXPECT_EQ(stored(QStringLiteral("Comments")).toString(), QStringLiteral("from the lab"));
    EXPECT_EQ(stored(QStringLiteral("HL7SessionNum")).toString(), QStringLiteral("S-9"));
    // The reminder stays open: no question was asked, and none was answered silently.
    EXPECT_TRUE(scalar(QStringLiteral("select CompletionDate from Reminders")).isNull());

    // A change of the exam by the transfer finds it by its moment and type.
    gLabTransferActive = true;
    // This part calls Call_Form directly, so the test itself sets the transfer flag, raises both
    // levels and begins the transaction that endTransfer closes.
    gSecurityLevel = gSecurityLevel2 = 4;
    cn().BeginTrans();
    Call_Form(QStringLiteral("frmSpecialExam"), true, QStringLiteral("edit"), at(2026, 2, 20, 10, 0),
              QString(), QStringLiteral("CXR"));
    // The hidden screen is not returned by Call_Form. It stays loaded and is looked up by its
    // name.
    auto* changed = dynamic_cast<frmSpecialExam*>(LoadedLabScreen(QStringLiteral("frmSpecialExam")));
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->cmbLabName->BoundText().toString(), QStringLiteral("CXR"));
    setByColumn(*changed, QStringLiteral("LabValue"), 7);
    changed->cmdOK_Click();
    EXPECT_FALSE(gInterfaceErrorFlag);
    endTransfer();
    EXPECT_EQ(stored(QStringLiteral("LabValue")).toDouble(), 7.0);
}

TEST_F(SpecialExamTest, TheHelpKeyAndTheTransferHistory) {
    addExam(1, at(2026, 2, 6, 9, 30), QStringLiteral("CXR"), {{"HL7SessionNum", QStringLiteral("S-5")}});
    LabTransferHistoryRequest seen;
    setLabTransferHistoryViewer([&](const LabTransferHistoryRequest& r) { seen = r; });
    auto screen = open();
    // The screen is not shown in this test, so isVisible() would be false. isVisibleTo() tells
    // whether the button would appear together with its screen.
    EXPECT_TRUE(screen->cmdLabText->isVisibleTo(screen.get()));
    screen->cmdLabText_Click();
    // Kind and moment of the exam on display go into the viewer's caption. The request also limits
    // the history to transferred rows.
    EXPECT_EQ(seen.viewerCaption, QStringLiteral("Lab Text for Special Exam 02/06/2026 09:30"));
    EXPECT_EQ(seen.labKind, QStringLiteral("Special Lab"));
    EXPECT_TRUE(seen.onlyTransferredRows);

    // Key code 112 opens the help page for this screen; code 65, sent afterwards, has no function
    // and gives one beep.
    screen->Form_KeyDown(112, 0);
    EXPECT_EQ(interop->calls.filter(QStringLiteral("DisplayHelp")),
              QStringList{"DisplayHelp(X-Ray,_Special_Labs_and_Exams_Screen.htm)"});
    screen->Form_KeyDown(65, 0);
    EXPECT_EQ(screen->beepCount(), 1);
}

TEST_F(SpecialExamTest, TheDispatcherShowsTheStaysExamsOrRefusesAnEmptyStay) {
    // Without maintenance rights an empty stay offers nothing to see and nothing to add. The
    // dispatcher says so and does not show the screen.
    gSecurityLevel2 = 0;
    Call_Form(QStringLiteral("frmSpecialExam"));
    EXPECT_EQ(messages(), QStringList{QStringLiteral(
                              "There are no special labs/exams to be displayed for this patient, and none can be added "
                              "because the patient has been discharged or your security level does not allow data "
                              "maintenance.")});
    EXPECT_TRUE(scriptedUi().shownScreens.empty());

    addExam(1, at(2026, 2, 3, 14, 35), QStringLiteral("HUS"));
    // The latest exam of this stay, and so the one the screen should open on.
    addExam(2, at(2026, 2, 5, 8, 0), QStringLiteral("EEG"));
    // A later exam of another stay is not this stay's.
    storeAdmission(cn(), QStringLiteral("ORG1"), 71, kPatient);
    execute(QStringLiteral("insert into SpecialExam (LabID, OrgID, PatientID, AdmitID, DataDate, DataTime, LabName) "
                           "values (3, 'ORG1', $1, 71, '2026-02-06', '1899-12-30 08:00', 'CXR')"),
            {kPatient});
    QString shown;
    // Set before Call_Form, which runs it when the screen is shown. The text is copied out here,
    // before the handler closes the screen.
    scriptedUi().onShow(QStringLiteral("frmSpecialExam"), [&](QDialog& dialog) {
        auto& screen = dynamic_cast<frmSpecialExam&>(dialog);
        shown = screen.cmbLabName->text() + u' ' + screen.dtDate->text();
        screen.cmdCancel_Click();
        return int(QDialog::Rejected);
    });
    Call_Form(QStringLiteral("frmSpecialExam"));
    // The chest X-ray of 6 February is later but belongs to admission 71, so the EEG of 5 February
    // is shown.
    EXPECT_EQ(shown, QStringLiteral("EEG 02/05/2026"));
    EXPECT_FALSE(DE1().rs(QStringLiteral("SpecialExam")).isOpen());
}

TEST_F(SpecialExamTest, Screenshot) {
    addExam(1, at(2026, 2, 3, 14, 35), QStringLiteral("CXR"),
            {{"Normal", true}, {"positive", false}, {"LabValue", 1.25}, {"Comments", QStringLiteral("no infiltrate")},
             {"UpdatedBy", QStringLiteral("jdoe")}});
    // Second level 0 opens the exam for viewing without maintenance rights.
    auto screen = open(3, 0);
    EXPECT_EQ(screen->windowTitle(), kCaption);
    EXPECT_EQ(screen->cmbLabName->text(), QStringLiteral("Chest X-Ray"));
    QStringList captions;
    // Collects the text of each label on the screen, so the check does not depend on a label's
    // object name. On failure the whole set is printed.
    for (const QLabel* label : screen->findChildren<QLabel*>()) captions << label->text();
    EXPECT_TRUE(captions.contains(QStringLiteral("Comments: "))) << captions.join(u'|').toStdString();
    screenshot(*screen, QStringLiteral("frmSpecialExam.png"));
    screen->cmdCancel_Click();
}

} // namespace
