/*
 * Opens the screen that edits a reminder rule through the program's own dispatcher and acts on it
 * as a user would, then checks the rule, its conditions, its reminders and the audit trail in the
 * database. The handler for a screen is given to the scripted UI before the screen is called,
 * since the call returns after the handler has finished. Answers to message boxes are queued
 * beforehand, and the texts shown are collected in a list. The editor learns which rule it has
 * from global variables, so those are set before each opening too.
 */
#include "support/FakeInterop.h"
#include "support/References.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include "core/AccessLevels.h"
#include "core/DataBoundControls.h"
#include "core/DispatchedScreen.h"
#include "core/Globals.h"
#include "core/ScreenRegistry.h"
#include "core/SiteSettings.h"
#include "data/DE1.h"
#include "rules/registerRules.h"
#include "rules/setup/frmRuleHeader.h"
#include "rules/setup/frmRuleParms.h"
#include "shell/frmComboEditNew.h"
#include "shell/frmMain.h"
#include "shell/modCallForms.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

using namespace tavrel;
using test::scriptedUi;

namespace {

// A site A1 with three system tasks, three trigger events and a staff type;
// rules open through the dispatcher as the record picker opens them, and each
// test acts on the shown screen.
class RuleHeaderScreenTest : public test::DbTest {
protected:
    // The globals are set anew for each test, because the screens read and change them: storing a
    // new rule leaves its key in gTaskReminderRuleID. Level 3 is high enough to store rules; the
    // test of lower access changes it before opening the screen.
    void SetUp() override {
        DbTest::SetUp();
        interop = &test::FakeInterop::install();
        interop->accessLevel = 3;
        registerRules();
        gOrgID = QStringLiteral("A1");
        gUserID = QStringLiteral("JD");
        gAuditTrailOn = true;
        gNursingFlowsheetEnabled = false;
        gTaskReminderRuleID = 0;
        // The fixture's own task types and events in place of those every database ships with.
        execute(QStringLiteral("delete from TaskCodesForSystem; delete from TriggerEventCodes"));
        execute(QStringLiteral("insert into TaskCodesForSystem (TaskCodeID, TaskDescription) values "
                               "('Hearing', 'Hearing screen'), ('Medication', 'Medication'), "
                               "('General task', 'General task')"));
        execute(QStringLiteral("insert into TriggerEventCodes (TriggerEventCodeID, TriggerDescription) values "
                               "('admit', 'Admission'), ('discharge', 'Discharge'), ('age', 'Age')"));
        execute(QStringLiteral("insert into StaffTypes (StaffTypeID, Description, OrgID) values ('RN', 'Nurse', 'A1')"));
        execute(QStringLiteral("insert into MedicationCodesGeneral (Code, CodeDescription) values ('CAF', 'Caffeine')"));
        // The infant the tests' reminders are for, at this site and another.
        test::storeInfant(cn(), QStringLiteral("A1"), 7);
        test::storeInfant(cn(), QStringLiteral("B2"), 7);
    }

    // Opens a new rule (key 0) or the stored one and runs the action on the shown screen.
    void open(std::int32_t key, const std::function<void(frmRuleHeader&)>& action) {
        // A key of 0 means a new rule, so the find mode and the key must agree. The handler is
        // registered before Call_Form, which shows the screen and so runs the action; checks that
        // follow open see the database after the screen is done.
        gFindMode = key == 0 ? QStringLiteral("add") : QStringLiteral("edit");
        gTaskReminderRuleID = key;
        scriptedUi().onShow(QStringLiteral("frmRuleHeader"), [action](QDialog& screen) {
            action(dynamic_cast<frmRuleHeader&>(screen));
            return int(QDialog::Accepted);
        });
        Call_Form(QStringLiteral("frmRuleHeader"), false, {}, QDateTime(), QStringLiteral("ReminderGenRules"));
    }

    // Fills the fields a valid rule needs.
    static void fill(frmRuleHeader& s, const QString& description, const QString& task = QStringLiteral("Hearing"),
                     const QString& trigger = QStringLiteral("admit")) {
        s.txtRuleDescription->setText(description);
        // setBoundText selects by stored code, not by the text shown; an empty code leaves the box
        // without a choice, which the refusal cases use.
        s.cmbTask->setBoundText(task);
        s.cmbTriggerEvent[0]->setBoundText(trigger);
    }

    // Key 8 becomes "Rule 8" for the Hearing task, with admit and discharge in the first two slots
    // and a target of 3 days from the event; later tests look for these old values in the audit
    // trail. The text in more is placed into the statement as it stands, so it has to be a valid
    // set list with its own quotes.
    void storeRule(int key, const QString& more = {}) {
        execute(QStringLiteral("insert into TaskReminderRules (TaskReminderRuleID, OrgID, RuleDescription, TaskCodeID, "
                               "DisplayDescription, TriggerEventCodeID1, TriggerEventCodeID2, ReminderTargetQualifier, "
                               "ReminderTargetDays, Active, GenOnlyOneReminder) values ($1, 'A1', $2, 'Hearing', "
                               "'Hearing screen', 'admit', 'discharge', 'days from event', 3, 1, 1)"),
                {key, QStringLiteral("Rule %1").arg(key)});
        if (!more.isEmpty())
            execute(QStringLiteral("update TaskReminderRules set %1 where TaskReminderRuleID = %2").arg(more).arg(key));
    }
    // Event numbers 1 to 5 are the trigger slots and 6 is the rule's own qualifiers. The key is
    // one above the highest so far, and coalesce makes it 1 in an empty table.
    void storeParm(int rule, int eventNumber, const QString& field) {
        execute(QStringLiteral("insert into TaskReminderRuleParameters (TaskReminderRuleParameterID, OrgID, "
                               "TaskReminderRuleID, EventNumber, MyField, MyOperator, Value1, SortOrder) values "
                               "((select coalesce(max(TaskReminderRuleParameterID), 0) + 1 from "
                               "TaskReminderRuleParameters), 'A1', $1, $2, $3, '<', '1500', 1)"),
                {rule, eventNumber, field});
    }
    int count(const QString& sql) { return scalar(sql).toInt(); }
    QStringList messages() {
        QStringList texts;
        for (const auto& m : scriptedUi().messages) texts << m.text;
        return texts;
    }

    test::FakeInteropState* interop = nullptr;
};

TEST_F(RuleHeaderScreenTest, ANewRuleShowsItsDefaultsAndIsStoredUnderTheNextKey) {
    // Stored first so that the next key can be told from a first key: 41 + 1 = 42.
    storeRule(41);
    open(0, [](frmRuleHeader& s) {
        EXPECT_EQ(s.windowTitle(), QStringLiteral("Reminder Generation Rule Detail   -  LOGGED IN USERID: JD"));
        EXPECT_EQ(s.TDBNumLite1->value(), 0);
        EXPECT_EQ(s.cmbTargetQualifier->currentText(), QStringLiteral("days from event"));
        EXPECT_TRUE(s.chkActive->isChecked());
        EXPECT_TRUE(s.chkOneReminder->isChecked());
        EXPECT_TRUE(s.optReminderFor[2]->isChecked());
        EXPECT_FALSE(s.cmbStaffType->isEnabled());
        // The first five buttons belong to the trigger slots and the sixth to the rule as a whole,
        // hence its different caption. Without stored conditions they say Create; a stored one
        // turns the caption to Edit.
        for (int i = 0; i < 5; ++i) EXPECT_EQ(s.cmdParams[size_t(i)]->text(), QStringLiteral("Create Parameters"));
        EXPECT_EQ(s.cmdParams[5]->text(), QStringLiteral("Create Rule Parameters"));

        fill(s, QStringLiteral("Hearing for small babies"));
        s.cmbTriggerEvent[1]->setBoundText(QStringLiteral("age"));
        s.TDBNumLite1->setValue(14);
        s.cmbTargetQualifier->setBoundText(QStringLiteral("days of life"));
        // Shown here so that isHidden after OK means that OK closed the screen, not that it was
        // never visible.
        s.show();
        EXPECT_TRUE(s.grab().save(QDir::temp().filePath(QStringLiteral("frmRuleHeader.png"))));
        s.cmdOK_Click();
        EXPECT_TRUE(s.isHidden());
    });
    EXPECT_TRUE(scriptedUi().messages.empty()) << messages().join(u'|').toStdString();
    EXPECT_EQ(gTaskReminderRuleID, 42);
    PgResult row = cn().exec(QStringLiteral("select OrgID, RuleDescription, DisplayDescription, TriggerEventCodeID1, "
                                            "TriggerEventCodeID2, ReminderTargetDays, ReminderTargetQualifier, Active, "
                                            "GenOnlyOneReminder, UpdatedBy, RemindStaffTypeID from TaskReminderRules "
                                            "where TaskReminderRuleID = 42"));
    ASSERT_EQ(row.rows(), 1);
    EXPECT_EQ(row.text(0, 0), QStringLiteral("A1"));
    EXPECT_EQ(row.text(0, 1), QStringLiteral("Hearing for small babies"));
    EXPECT_EQ(row.text(0, 2), QStringLiteral("Hearing screen"));
    EXPECT_EQ(row.text(0, 3), QStringLiteral("admit"));
    EXPECT_EQ(row.text(0, 4), QStringLiteral("age"));
    EXPECT_EQ(row.value(0, 5).toInt(), 14);
    EXPECT_EQ(row.text(0, 6), QStringLiteral("days of life"));
    EXPECT_EQ(row.value(0, 7).toInt(), 1);
    EXPECT_EQ(row.value(0, 8).toInt(), 1);
    EXPECT_EQ(row.text(0, 9), QStringLiteral("JD"));
    EXPECT_TRUE(row.isNull(0, 10));
    // A first save writes no audit row.
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
}

// The whole road a user takes: the main window's menu item opens the picker, the
// chosen rule opens in the rule editor, and the picker then lists the saved change.
TEST_F(RuleHeaderScreenTest, TheMenuItemsPickerOpensTheChosenRuleInTheEditor) {
    registerComboEditNew();
    storeRule(7);
    storeRule(8);
    QStringList pickerRows;
    QString editedDescription;
    // Both handlers are in place before the menu item fires, because the editor opens from within
    // the picker's OK. The captured variables are filled during that one nested call and read
    // after it returns.
    scriptedUi().onShow(QStringLiteral("frmRuleHeader"), [&](QDialog& screen) {
        auto& s = dynamic_cast<frmRuleHeader&>(screen);
        editedDescription = s.txtRuleDescription->text();
        s.txtRuleDescription->setText(QStringLiteral("Rule 8 renamed"));
        s.cmdOK_Click();
        return int(QDialog::Accepted);
    });
    scriptedUi().onShow(QStringLiteral("frmComboEditNew"), [&](QDialog& screen) {
        auto& picker = dynamic_cast<frmComboEditNew&>(screen);
        EXPECT_EQ(picker.windowTitle(), QStringLiteral("Reminder Generation Rules Maintenance"));
        picker.cmbSelect->setCurrentIndex(picker.cmbSelect->findText(QStringLiteral("Rule 8")));
        // This returns once the editor is done, so the list read next must already show the new
        // name without the picker being opened again.
        picker.cmdOK_Click();
        for (int i = 0; i < picker.cmbSelect->count(); ++i) pickerRows << picker.cmbSelect->itemText(i);
        picker.cmdCancel_Click();
        return int(QDialog::Rejected);
    });

    frmMain window;
    window.menuItem(QStringLiteral("mnuReminderGenerationRules"))->trigger();

    EXPECT_TRUE(scriptedUi().messages.empty()) << messages().join(u'|').toStdString();
    EXPECT_EQ(editedDescription, QStringLiteral("Rule 8"));
    EXPECT_EQ(pickerRows, (QStringList{QStringLiteral("Rule 7"), QStringLiteral("Rule 8 renamed")}));
    EXPECT_EQ(scalar(QStringLiteral("select RuleDescription from TaskReminderRules where TaskReminderRuleID = 8"))
                  .toString(),
              QStringLiteral("Rule 8 renamed"));
    EXPECT_TRUE(interop->calls.contains(QStringLiteral("ReminderRulesChanged")));
    // The registration would outlast this test, so the screen added here is taken out again for
    // the tests that follow.
    UnregisterScreen(QStringLiteral("frmComboEditNew"));
}

TEST_F(RuleHeaderScreenTest, ValidationRefusesTheRuleWithItsMessage) {
    // Serves two ends: "rule 5" in the last case collides with it although the letter case
    // differs, and a count that stays at 1 shows that no refused rule was stored.
    storeRule(5);
    struct Case {
        const char* name;
        std::function<void(frmRuleHeader&)> edit;
        const char* message;
        const char* title;
    };
    // Each case spoils one thing in an otherwise valid rule, so a single message is expected and
    // the order in which the screen checks its fields is not tested.
    const std::vector<Case> cases = {
        {"blank description", [](frmRuleHeader& s) { fill(s, QStringLiteral("   ")); },
         "Rule description must be entered.", "Error Message"},
        {"no task", [](frmRuleHeader& s) { fill(s, QStringLiteral("A"), QString()); }, "Task must be selected.",
         "Error Message"},
        {"qualifier not found",
         [](frmRuleHeader& s) {
             // The Medication task calls for a qualifier. XYZ is not in the code table, which
             // holds CAF, and a code that is not found is refused like one that was not entered.
             fill(s, QStringLiteral("A"), QStringLiteral("Medication"));
             s.txtTaskQual->setText(QStringLiteral("XYZ"));
             // Setting the text from code moves no focus, so the lookup that runs on leaving the
             // box is called by hand.
             s.txtTaskQual_LostFocus();
         },
         "Medication Type ID: must be entered.", "Error Message"},
        {"no first trigger", [](frmRuleHeader& s) { fill(s, QStringLiteral("A"), QStringLiteral("Hearing"), QString()); },
         "A least the first trigger event must be selected.", "Error Message"},
        {"slot 3 without slot 2",
         [](frmRuleHeader& s) {
             fill(s, QStringLiteral("A"));
             s.cmbTriggerEvent[2]->setBoundText(QStringLiteral("age"));
         },
         "Triggers must be entered in order.", "Error Message"},
        {"staff type without one",
         [](frmRuleHeader& s) {
             fill(s, QStringLiteral("A"));
             s.optReminderFor[1]->setChecked(true);
         },
         "If you choose to remind a staff type you must specify which staff type to remind.", ""},
        {"description in use", [](frmRuleHeader& s) { fill(s, QStringLiteral("rule 5")); },
         "Rule description is already in use.", "Error Message"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scriptedUi().reset();
        open(0, [&c](frmRuleHeader& s) {
            c.edit(s);
            // Apply must leave a refused rule open for correction; Cancel then closes it and adds
            // no message, or the count of one below would fail.
            s.cmdApply_Click();
            EXPECT_TRUE(s.validationFailed());
            EXPECT_FALSE(s.closing());
            s.cmdCancel_Click();
        });
        ASSERT_EQ(scriptedUi().messages.size(), 1u);
        EXPECT_EQ(scriptedUi().messages[0].text, QString::fromLatin1(c.message));
        EXPECT_EQ(scriptedUi().messages[0].title, QString::fromLatin1(c.title));
        EXPECT_EQ(count(QStringLiteral("select count(*) from TaskReminderRules")), 1);
    }
}

// The typed code is matched without regard to letter case, and the stored form CAF is what the
// rule keeps. An apostrophe is refused with a message of its own and leaves the description empty.
// The reminder's text is the code's description with the kind of task added: Caffeine becomes
// "Caffeine medication order".
TEST_F(RuleHeaderScreenTest, AQualifierIsLookedUpAndNamesTheReminder) {
    open(0, [](frmRuleHeader& s) {
        fill(s, QStringLiteral("Caffeine follow-up"), QStringLiteral("Medication"));
        EXPECT_EQ(s.lblTaskQual->text(), QStringLiteral("Medication Type ID:"));
        s.txtTaskQual->setText(QStringLiteral("O'Neil"));
        s.txtTaskQual_LostFocus();
        EXPECT_TRUE(s.lblTaskQualDesc->text().isEmpty());
        s.txtTaskQual->setText(QStringLiteral("caf"));
        s.txtTaskQual_LostFocus();
        EXPECT_EQ(s.lblTaskQualDesc->text(), QStringLiteral("Caffeine medication order"));
        s.cmdOK_Click();
    });
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("ID cannot contain the apostrophe (') character."));
    EXPECT_EQ(scalar(QStringLiteral("select DisplayDescription from TaskReminderRules")).toString(),
              QStringLiteral("Caffeine medication order"));
    // The rule names the code as stored.
    EXPECT_EQ(scalar(QStringLiteral("select TaskCodeQualifierID from TaskReminderRules")).toString(),
              QStringLiteral("CAF"));
}

// A code is found whatever blanks surround it or the text typed, and whatever
// its letter case; the rule names it as stored, blanks and all.
TEST_F(RuleHeaderScreenTest, AQualifierIsFoundWhateverBlanksSurroundItAndNamedAsStored) {
    // Procedure is added here because the fixture replaces the shipped task types with three of
    // its own.
    execute(QStringLiteral("insert into TaskCodesForSystem (TaskCodeID, TaskDescription) values ('Procedure', 'Procedure')"));
    // The stored code itself has a blank on both sides, so trimming just the typed text would
    // still miss it.
    execute(QStringLiteral("insert into ProcedureCodes (ProcedureCodeID, Description) values (' ZZTEST ', 'Test stay')"));
    const char* const typed[] = {"ZZTEST", " zztest", "ZZTEST\t", " ZZTEST ", "\tZZTEST\n"};
    int key = 0;
    for (const char* t : typed) {
        SCOPED_TRACE(t);
        scriptedUi().messages.clear();
        open(0, [&](frmRuleHeader& s) {
            fill(s, QStringLiteral("Procedure rule %1").arg(++key), QStringLiteral("Procedure"));
            EXPECT_EQ(s.lblTaskQual->text(), QStringLiteral("Procedure ID:"));
            s.txtTaskQual->setText(QString::fromLatin1(t));
            s.txtTaskQual_LostFocus();
            EXPECT_EQ(s.lblTaskQualDesc->text(), QStringLiteral("Test stay procedure"));
            s.cmdOK_Click();
        });
        EXPECT_TRUE(scriptedUi().messages.empty());
        EXPECT_EQ(scalar(QStringLiteral("select TaskCodeQualifierID from TaskReminderRules where RuleDescription = $1"),
                         {QStringLiteral("Procedure rule %1").arg(key)})
                      .toString(),
                  QStringLiteral(" ZZTEST "));
    }
    // A code no table holds is still refused.
    open(0, [](frmRuleHeader& s) {
        // One letter short of the stored code, so a match on the beginning alone would let it
        // through.
        fill(s, QStringLiteral("No such procedure"), QStringLiteral("Procedure"));
        s.txtTaskQual->setText(QStringLiteral("ZZTES"));
        s.txtTaskQual_LostFocus();
        s.cmdOK_Click();
        s.cmdCancel_Click();
    });
    ASSERT_FALSE(scriptedUi().messages.empty());
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("Procedure ID: must be entered."));
}

// Conditions are stored under a rule's key, so a new rule has to be saved before they can be
// entered. Answering No keeps the user on the rule with nothing stored; Yes stores the rule and
// opens the parameters for the clicked slot.
TEST_F(RuleHeaderScreenTest, TheParameterButtonOfAnUnsavedRuleAsksToSaveFirst) {
    const QString question = QStringLiteral("You must save this rule before entering parameters.  Would you like to "
                                            "save your changes and proceed to the parameters screen?");
    scriptedUi().answer(vbNo);
    open(0, [](frmRuleHeader& s) {
        fill(s, QStringLiteral("Asked"));
        s.cmdParams_Click(0);
        s.cmdCancel_Click();
    });
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, question);
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Save"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from TaskReminderRules")), 0);
    EXPECT_EQ(scriptedUi().shownScreens, std::vector<QString>{QStringLiteral("frmRuleHeader")});

    scriptedUi().reset();
    scriptedUi().answer(vbYes);
    QStringList parmsTexts;
    scriptedUi().onShow(QStringLiteral("frmRuleParms"), [&parmsTexts](QDialog& screen) {
        auto& parms = dynamic_cast<frmRuleParms&>(screen);
        parmsTexts << parms.windowTitle() << parms.lblHeader->text() << parms.lblRuleName->text()
                   << parms.lblTaskName->text() << parms.lblEventName->text();
        return int(QDialog::Rejected);
    });
    open(0, [](frmRuleHeader& s) {
        // The No above stored nothing, so the same description can be used again without being
        // refused as already in use.
        fill(s, QStringLiteral("Asked"));
        s.cmdParams_Click(0);
        // The button's index starts at 0 while the event number starts at 1; the event's code and
        // number reach the parameter screen in globals.
        EXPECT_EQ(gRuleParmsKind, QStringLiteral("admit"));
        EXPECT_EQ(gRuleParmsEventNumber, 1);
        // By now the rule is saved, so this click gets past the question and meets the empty slot
        // instead; one message is added, not two.
        s.cmdParams_Click(2);   // an empty slot
        s.cmdCancel_Click();
    });
    EXPECT_EQ(count(QStringLiteral("select count(*) from TaskReminderRules")), 1);
    EXPECT_EQ(parmsTexts, (QStringList{QStringLiteral("Reminder Generation Rule Trigger Event Parameters"),
                                       QStringLiteral("Reminder Generation Rule Trigger Event Parameters"),
                                       QStringLiteral("Rule: Asked"), QStringLiteral("Task: Hearing screen"),
                                       QStringLiteral("Event 1: Admission")}));
    EXPECT_EQ(messages(), (QStringList{question, QStringLiteral("You must choose a trigger event first.")}));
}

// Conditions exist for event numbers 2 and 6, which are buttons 1 and 5, so those two read Edit
// and button 0 still reads Create. The first parameter button stays enabled, but with an unsaved
// change it needs a save, and that is refused here even after a Yes.
TEST_F(RuleHeaderScreenTest, BelowLevelThreeTheRuleIsShownButNotStored) {
    storeRule(8);
    storeParm(8, 2, QStringLiteral("BirthWeight"));
    storeParm(8, 6, QStringLiteral("DayOfLife"));
    interop->accessLevel = 2;
    scriptedUi().answer(vbYes);
    open(8, [](frmRuleHeader& s) {
        EXPECT_FALSE(s.cmdApply->isEnabled());
        EXPECT_FALSE(s.cmdOK->isEnabled());
        EXPECT_FALSE(s.cmdDelete->isEnabled());
        EXPECT_TRUE(s.cmdCancel->isEnabled());
        EXPECT_TRUE(s.cmdParams[0]->isEnabled());
        EXPECT_EQ(s.cmdParams[0]->text(), QStringLiteral("Create Parameters"));
        EXPECT_EQ(s.cmdParams[1]->text(), QStringLiteral("Edit Parameters"));
        EXPECT_EQ(s.cmdParams[5]->text(), QStringLiteral("Edit Rule Parameters"));
        // A changed description must be saved before the parameters open: not at this level.
        s.txtRuleDescription->setText(QStringLiteral("Renamed"));
        s.cmdParams_Click(0);
        s.cmdCancel_Click();
    });
    // The "save first?" question, then its refusal in words.
    ASSERT_EQ(scriptedUi().messages.size(), 2u);
    EXPECT_EQ(scriptedUi().messages[1].text, kViewOnlyMessage);
    EXPECT_TRUE(interop->calls.contains(QStringLiteral("NotifyAccessDenied(ReminderGenRules)")));
    EXPECT_EQ(scalar(QStringLiteral("select RuleDescription from TaskReminderRules")).toString(), QStringLiteral("Rule 8"));
    EXPECT_EQ(scriptedUi().shownScreens, std::vector<QString>{QStringLiteral("frmRuleHeader")});
}

// Rule 18, with a condition and a reminder of its own, shows that the delete stays within one key.
// Rule 17's reminder is kept and just its link is set to null, while its conditions are removed.
TEST_F(RuleHeaderScreenTest, DeletingAStoredRuleRemovesItsConditionsAndUnlinksItsReminders) {
    storeRule(17);
    storeRule(18);
    storeParm(17, 1, QStringLiteral("BirthWeight"));
    storeParm(17, 6, QStringLiteral("DayOfLife"));
    storeParm(18, 1, QStringLiteral("BirthWeight"));
    execute(QStringLiteral("insert into Reminders (ReminderID, OrgID, PatientID, GeneratingRuleID) values "
                           "(1, 'A1', 7, 17), (2, 'A1', 7, 18)"));
    // First a No, which must leave both rules; the reset below then drops the recorded question,
    // so that messages[0] is that of the second attempt.
    scriptedUi().answer(vbNo);
    open(17, [](frmRuleHeader& s) {
        s.cmdDelete_Click();
        s.cmdCancel_Click();
    });
    EXPECT_EQ(count(QStringLiteral("select count(*) from TaskReminderRules")), 2);

    scriptedUi().reset();
    scriptedUi().answer(vbYes);
    open(17, [](frmRuleHeader& s) { s.cmdDelete_Click(); });
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("Are you sure you want to delete this rule?"));
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Delete Confirmation"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from TaskReminderRules where TaskReminderRuleID = 17")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TaskReminderRuleParameters where TaskReminderRuleID = 17")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TaskReminderRuleParameters")), 1);
    EXPECT_TRUE(scalar(QStringLiteral("select GeneratingRuleID from Reminders where ReminderID = 1")).isNull());
    EXPECT_EQ(scalar(QStringLiteral("select GeneratingRuleID from Reminders where ReminderID = 2")).toInt(), 18);
    // One audit row covers the whole delete: the conditions removed with the rule have no rows of
    // their own.
    PgResult audit = cn().exec(QStringLiteral("select UpdateType, tableKey, TableKeyLiterals, listchanges from AuditTrail"));
    ASSERT_EQ(audit.rows(), 1);
    EXPECT_EQ(audit.text(0, 0), QStringLiteral("Del"));
    EXPECT_EQ(audit.text(0, 1), QStringLiteral("17"));
    EXPECT_EQ(audit.text(0, 2), QStringLiteral("TaskReminderRuleID: 17 "));
    // U+00B5 ends each part of the change list. A delete lists a field's name and its old value,
    // as in RuleDescription, mark, Rule 17, mark; a change lists the name, the old value and the
    // new value.
    const QChar mark(0x00B5);
    EXPECT_TRUE(audit.text(0, 3).contains(QStringLiteral("RuleDescription") + mark + QStringLiteral("Rule 17") + mark));
    EXPECT_TRUE(audit.text(0, 3).contains(QStringLiteral("OrgID") + mark + QStringLiteral("A1") + mark));
}

// The picker lists every site's rules: a save keeps the rule's site, and another site's rule is never
// deleted here. Deleting this site's rule unlinks only this site's reminders.
TEST_F(RuleHeaderScreenTest, ARuleKeepsItsSiteWhenSavedAndAnotherSitesIsNeverDeleted) {
    // The three rules cover this site, another site and no site. All can be changed and keep their
    // OrgID, a missing one included; just the B2 rule refuses deletion.
    const struct {
        int key;
        const char* site;   // nullptr: no site
        bool deletable;
    } cases[] = {{21, "A1", true}, {22, "B2", false}, {23, nullptr, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        scriptedUi().reset();
        storeRule(c.key);
        execute(QStringLiteral("update TaskReminderRules set OrgID = $1 where TaskReminderRuleID = $2"),
                {c.site ? QVariant(QString::fromLatin1(c.site)) : QVariant(), c.key});
        // Two reminders per rule, for rule 21 numbers 21 at A1 and 121 at B2, tell an unlinking by
        // rule alone from one by rule and site.
        execute(QStringLiteral("insert into Reminders (ReminderID, OrgID, PatientID, GeneratingRuleID) values "
                               "($1, 'A1', 7, $1), ($2, 'B2', 7, $1)"),
                {c.key, c.key + 100});
        open(c.key, [&](frmRuleHeader& s) {
            EXPECT_EQ(s.cmdDelete->isEnabled(), c.deletable);
            s.txtRuleDescription->setText(QStringLiteral("Changed %1").arg(c.key));
            s.cmdApply_Click();
            // coalesce turns a missing site into "-", because a comparison with null would never
            // be true. The first arg call fills both places of %1, the second fills %2.
            EXPECT_EQ(count(QStringLiteral("select count(*) from TaskReminderRules where TaskReminderRuleID = %1 and "
                                           "RuleDescription = 'Changed %1' and coalesce(OrgID, '-') = '%2'")
                                .arg(c.key)
                                .arg(QLatin1String(c.site ? c.site : "-"))),
                      1);
            // An answer is queued only where the question will come. For the B2 rule the click
            // handler is called although the button is disabled, so its own refusal is tested as
            // well, and Cancel then closes the screen that stayed open.
            if (c.deletable) scriptedUi().answer(vbYes);
            s.cmdDelete_Click();
            if (!c.deletable) s.cmdCancel_Click();
        });
        EXPECT_EQ(count(QStringLiteral("select count(*) from TaskReminderRules where TaskReminderRuleID = %1").arg(c.key)),
                  c.deletable ? 0 : 1);
        // Another site's reminder keeps its rule whatever happens here.
        EXPECT_EQ(count(QStringLiteral("select count(*) from Reminders where OrgID = 'B2' and GeneratingRuleID = %1")
                            .arg(c.key)),
                  1);
        EXPECT_EQ(count(QStringLiteral("select count(*) from Reminders where OrgID = 'A1' and GeneratingRuleID = %1")
                            .arg(c.key)),
                  c.deletable ? 0 : 1);
    }
}

// The trigger makes the last step fail after the audit row is written and the conditions are
// deleted. The row must be gone and the conditions back afterwards, which needs all steps to share
// one transaction that is rolled back; the connection must not be left inside it, or later work
// would join it.
TEST_F(RuleHeaderScreenTest, AFailedDeleteLeavesTheRuleWithoutAnAuditRowOrAnOpenTransaction) {
    storeRule(17);
    storeParm(17, 1, QStringLiteral("BirthWeight"));
    // The server refuses the rule's own delete, after its audit row and its conditions went.
    execute(QStringLiteral("create function refuse_delete() returns trigger language plpgsql as $$ begin "
                           "raise exception 'refused'; end $$; create trigger refuse_delete before delete on "
                           "TaskReminderRules for each row execute function refuse_delete()"));
    scriptedUi().answer(vbYes);
    bool ended = false;
    // The exception stands in for the end of the program, so the state checked below is what the
    // next start would find.
    try {
        open(17, [](frmRuleHeader& s) { s.cmdDelete_Click(); });
    } catch (const test::ProgramEnded&) {
        ended = true;   // the critical-error display ends the program
    }
    EXPECT_TRUE(ended);
    EXPECT_FALSE(cn().inTransaction());
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TaskReminderRules where TaskReminderRuleID = 17")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TaskReminderRuleParameters where TaskReminderRuleID = 17")), 1);
}

TEST_F(RuleHeaderScreenTest, ChoosingEveryoneClearsAStoredStaffType) {
    storeRule(19, QStringLiteral("RemindStaffTypeID = 'RN'"));
    open(19, [](frmRuleHeader& s) {
        // A stored staff type selects option 1 on loading and enables the list; option 2,
        // everyone, must clear the stored value and not just disable the list.
        EXPECT_TRUE(s.optReminderFor[1]->isChecked());
        EXPECT_TRUE(s.cmbStaffType->isEnabled());
        // click raises the clicked signal as a user's press does; setChecked alone would not.
        s.optReminderFor[2]->click();
        EXPECT_FALSE(s.cmbStaffType->isEnabled());
        s.cmdOK_Click();
    });
    EXPECT_TRUE(scriptedUi().messages.empty()) << messages().join(u'|').toStdString();
    EXPECT_TRUE(scalar(QStringLiteral("select RemindStaffTypeID from TaskReminderRules where TaskReminderRuleID = 19"))
                    .isNull());
}

// Event numbers 1, 2 and 6 each have a condition. Slot 2, index 1, changes from discharge to age,
// so the condition written for discharge goes, while that of slot 1 and the rule's own qualifier
// remain.
TEST_F(RuleHeaderScreenTest, ASlotGivenAnotherEventLosesOnlyItsOwnConditionsAndTheChangeIsAudited) {
    storeRule(9);
    for (int event : {1, 2, 6}) storeParm(9, event, QStringLiteral("BirthWeight"));
    open(9, [](frmRuleHeader& s) {
        s.cmbTriggerEvent[1]->setBoundText(QStringLiteral("age"));
        s.TDBNumLite1->setValue(5);
        s.cmdApply_Click();
        EXPECT_FALSE(s.isHidden() && s.closing());
        s.cmdCancel_Click();
    });
    EXPECT_TRUE(scriptedUi().messages.empty()) << messages().join(u'|').toStdString();
    PgResult events = cn().exec(QStringLiteral("select EventNumber from TaskReminderRuleParameters order by 1"));
    ASSERT_EQ(events.rows(), 2);
    EXPECT_EQ(events.value(0, 0).toInt(), 1);
    EXPECT_EQ(events.value(1, 0).toInt(), 6);
    const QString changes = scalar(QStringLiteral("select listchanges from AuditTrail where UpdateType = 'Chg'")).toString();
    const QChar mark(0x00B5);
    EXPECT_TRUE(changes.contains(QStringLiteral("TriggerEventCodeID2") + mark + QStringLiteral("discharge") + mark +
                                 QStringLiteral("age") + mark));
    EXPECT_TRUE(changes.contains(QStringLiteral("ReminderTargetDays") + mark + QStringLiteral("3") + mark +
                                 QStringLiteral("5") + mark));
    // The stored rule had no UpdatedBy, and the audit list shows the missing old value as one
    // blank.
    EXPECT_TRUE(changes.contains(QStringLiteral("UpdatedBy") + mark + QStringLiteral(" ") + mark + QStringLiteral("JD") +
                                 mark));
    EXPECT_FALSE(changes.contains(QStringLiteral("TaskReminderRuleID")));
}

// One reminder already points at this rule, so Apply refuses the new task and puts the old one
// back into the box. That restored value is what lets the following OK store the new description
// without a second refusal.
TEST_F(RuleHeaderScreenTest, TheTaskOfARuleWithRemindersCannotChange) {
    storeRule(11);
    execute(QStringLiteral("insert into Reminders (ReminderID, OrgID, PatientID, GeneratingRuleID) values (1, 'A1', 7, 11)"));
    execute(QStringLiteral("insert into TaskCodesForSystem (TaskCodeID, TaskDescription) values ('Eye', 'Eye exam')"));
    open(11, [](frmRuleHeader& s) {
        s.cmbTask->setBoundText(QStringLiteral("Eye"));
        s.cmdApply_Click();
        EXPECT_TRUE(s.validationFailed());
        EXPECT_EQ(s.cmbTask->BoundText().toString(), QStringLiteral("Hearing"));
        s.txtRuleDescription->setText(QStringLiteral("Still allowed"));
        s.cmdOK_Click();
    });
    EXPECT_EQ(messages(), QStringList{QStringLiteral("You cannot change the task if there are already reminders that have "
                                                     "been generated from this rule.")});
    PgResult row = cn().exec(QStringLiteral("select TaskCodeID, RuleDescription from TaskReminderRules"));
    EXPECT_EQ(row.text(0, 0), QStringLiteral("Hearing"));
    EXPECT_EQ(row.text(0, 1), QStringLiteral("Still allowed"));
}

// The other connection's update comes after the screen has loaded rule 12 and before Apply, so the
// save must notice that the row is no longer as it was read. The screen closes instead of staying
// open with outdated values, and an audit row for the failed save must not remain.
TEST_F(RuleHeaderScreenTest, ARuleChangedElsewhereIsNotOverwrittenAndLeavesNoAuditRow) {
    storeRule(12);
    open(12, [this](frmRuleHeader& s) {
        otherWorkstation()->Execute(QStringLiteral("update TaskReminderRules set RuleDescription = 'Theirs' where "
                                                   "TaskReminderRuleID = 12"));
        s.txtRuleDescription->setText(QStringLiteral("Mine"));
        s.cmdApply_Click();
        EXPECT_TRUE(s.closing());
        EXPECT_TRUE(s.isHidden());
    });
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_TRUE(scriptedUi().messages[0].text.startsWith(QStringLiteral("Your changes were not made.\r\n\r\nSomeone else")));
    EXPECT_EQ(scalar(QStringLiteral("select RuleDescription from TaskReminderRules")).toString(), QStringLiteral("Theirs"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
}

} // namespace

namespace {

// The server goes away while a new rule is typed: OK is told as every screen
// tells it, the editor stays open with the rule as typed, and OK stores it once
// the server is back.
TEST_F(RuleHeaderScreenTest, ALostServerIsToldAndTheRuleIsStoredOnceItIsBack) {
    test::SwitchableServer server;
    // The connection is moved to a server this test can stop, on the same database, so the
    // fixture's rows are still there.
    cn().Close();
    cn().Open(server.params(mDatabase));
    open(0, [&](frmRuleHeader& s) {
        fill(s, QStringLiteral("Hearing for small babies"));
        s.show();
        server.stop(mDatabase);
        scriptedUi().messages.clear();
        // A lost connection has to end as a message and not as an exception out of the handler.
        // The later OK must work on its own too, as the test does not reopen the connection
        // itself.
        EXPECT_NO_THROW(s.cmdOK_Click());
        ASSERT_EQ(scriptedUi().messages.size(), 1u) << messages().join(u'|').toStdString();
        EXPECT_TRUE(scriptedUi().messages[0].text.endsWith(
            QStringLiteral("Please try again when the database server is available.")));
        EXPECT_FALSE(s.isHidden());
        EXPECT_EQ(s.txtRuleDescription->text(), QStringLiteral("Hearing for small babies"));

        server.start();
        scriptedUi().messages.clear();
        s.cmdOK_Click();
        EXPECT_TRUE(s.isHidden());
    });
    EXPECT_TRUE(scriptedUi().messages.empty()) << messages().join(u'|').toStdString();
    EXPECT_EQ(count(QStringLiteral("select count(*) from TaskReminderRules where RuleDescription = "
                                   "'Hearing for small babies'")),
              1);
}

// The target days box writes its value into the rule only once it is
// accepted: a refused number, then the box emptied, leaves the days stored
// (never the 9999 of 99999 nor the 1 of 1e1); a number typed and saved
// without leaving the box is stored.
TEST_F(RuleHeaderScreenTest, TheTargetDaysAreWrittenOnlyOnceAccepted) {
    storeRule(31);
    QStringList shown;
    open(31, [&shown](frmRuleHeader& s) {
        // Replays typing one character at a time, announcing each edit as a keyboard would, since
        // setting the text is not itself an edit by the user. 99999 passes through 9999, a valid
        // number, and 1e1 through 1; an edit written at once would leave those in the rule.
        const auto type = [&s](const QString& text) {
            s.TDBNumLite1->clear();
            for (qsizetype n = 1; n <= text.size(); ++n) {
                s.TDBNumLite1->setText(text.left(n));
                emit s.TDBNumLite1->textEdited(s.TDBNumLite1->text());
            }
        };
        // Each text gives two entries in shown: after the refusal and after leaving the emptied
        // box. Both times the box goes back to 3, and just the refusal brings a message, so four
        // entries meet two messages.
        for (const char* typed : {"99999", "1e1"}) {
            type(QString::fromLatin1(typed));
            emit s.TDBNumLite1->editingFinished();
            shown << s.TDBNumLite1->text();
            s.TDBNumLite1->clear();
            emit s.TDBNumLite1->editingFinished();
            shown << s.TDBNumLite1->text();
        }
        s.cmdApply_Click();
        // No editingFinished is sent this time, so OK itself has to take up the number still being
        // typed.
        type(QStringLiteral("12"));
        s.cmdOK_Click();
    });
    EXPECT_EQ(shown, (QStringList{"3", "3", "3", "3"}));
    EXPECT_EQ(messages(),
              (QStringList{"\"99999\" is not a whole number from 0 to 9999.  Please enter a number in that range.",
                           "\"1e1\" is not a whole number from 0 to 9999.  Please enter a number in that range."}));
    EXPECT_EQ(scalar(QStringLiteral("select ReminderTargetDays from TaskReminderRules where TaskReminderRuleID = 31")).toInt(),
              12);
    const QChar mark(0x00B5);
    // Joins the change lists of the saves, so the search for 9999 covers the Apply as well as the
    // OK, however many rows they wrote.
    const QString changes =
        scalar(QStringLiteral("select string_agg(listchanges, '|') from AuditTrail where UpdateType = 'Chg'")).toString();
    EXPECT_TRUE(changes.contains(QStringLiteral("ReminderTargetDays") + mark + QStringLiteral("3") + mark +
                                 QStringLiteral("12") + mark))
        << changes.toStdString();
    EXPECT_FALSE(changes.contains(QStringLiteral("9999"))) << changes.toStdString();
}

} // namespace
