#include "shell/frmComboEditNew.h"

#include "core/DispatchedScreen.h"
#include "core/Globals.h"
#include "core/ScreenRegistry.h"
#include "data/DE1.h"
#include "shell/MainMenuCommands.h"
#include "support/FakeInterop.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <gtest/gtest.h>
#include <tuple>

namespace tavrel {
namespace comboeditnew_tests {
namespace {

using test::scriptedUi;

using test::ProgramEnded;

// The editors the dispatcher shows for the three kinds; the test stands in for them.
constexpr const char* kEditors[] = {"frmRuleHeader", "frmPtResourceRules", "frmDataExtract"};

// What an editor saw when the dispatcher showed it.
struct HandOver {
    QString screen;
    // The mode at the moment of showing: "edit" after OK, "add" after New.
    QString findMode;
    // The key taken from the global that belongs to this editor; 0 stands for a new record.
    std::int32_t key;
};

// Replaces the three editors with empty dialogs that record what they were given and accept at
// once, so a click on OK or New runs through to the reload without any real editor.
class ComboEditNewTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        interop = &test::FakeInterop::install();
        interop->accessLevel = 3;
        gOrgID = QStringLiteral("ORG1");
        gFindMode.clear();
        // A key left over from an earlier test could otherwise pass for one that the picker handed
        // over.
        gTaskReminderRuleID = gDataExtractID = gPatientResourceRuleID = 0;
        // Three is the lowest level at which New is enabled, so tests that press New need no
        // set-up of their own.
        gSecurityLevel = 3;
        useKind(QStringLiteral("Reminder Generation Rules"), QStringLiteral("RuleDescription"),
                QStringLiteral("TaskReminderRuleID"), QStringLiteral("TaskReminderRules"));
        for (const char* name : kEditors) {
            const QString screen = QString::fromLatin1(name);
            // The name is captured by value because the factory runs long after this loop has
            // ended.
            RegisterScreen(screen, [screen] {
                auto editor = std::make_unique<QDialog>();
                editor->setObjectName(screen);
                return editor;
            });
            scriptedUi().onShow(screen, [this, screen](QDialog&) {
                // Each editor reads its own key global, so a picker that filled the wrong one
                // would be recorded with 0 or an old key.
                const std::int32_t key = screen == QLatin1String("frmRuleHeader")      ? gTaskReminderRuleID
                                         : screen == QLatin1String("frmDataExtract") ? gDataExtractID
                                                                                      : gPatientResourceRuleID;
                // Recorded before whileEditing runs, so nothing done during the edit can alter
                // what the editor was given.
                handOvers.push_back({screen, gFindMode, key});
                // Calling an empty std::function throws, and most tests leave this one unset.
                if (whileEditing) whileEditing();
                return int(QDialog::Accepted);
            });
        }
    }

    void TearDown() override {
        for (const char* name : kEditors)
            UnregisterScreen(QString::fromLatin1(name));
        DbTest::TearDown();
    }

    // All four parameters are strings, so a swapped pair still compiles: the order is caption,
    // description column, key column, table. A picker must be loaded after this call to see the
    // new kind.
    static void useKind(const QString& caption, const QString& desc, const QString& id, const QString& table) {
        gComboEditCaption = caption;
        gComboEditDescColumn = desc;
        gComboEditIDColumn = id;
        gComboEditTable = table;
    }

    // The statement binds key, organisation and description in that order, which differs from the
    // order of the parameters. Without an organisation the row belongs to ORG1, the site the tests
    // run as.
    void addRule(int id, const QString& description, const QString& org = QStringLiteral("ORG1")) {
        execute(QStringLiteral("insert into TaskReminderRules (TaskReminderRuleID, OrgID, RuleDescription) "
                               "values ($1, $2, $3)"),
                {id, org, description});
    }

    // Gives the texts in list order, so one comparison checks the rows, their sorting and the site
    // mark together.
    static QStringList shownRows(const frmComboEditNew& picker) {
        QStringList rows;
        for (int i = 0; i < picker.cmbSelect->count(); ++i) rows << picker.cmbSelect->itemText(i);
        return rows;
    }

    test::FakeInteropState* interop = nullptr;
    std::vector<HandOver> handOvers;
    // What the user does in the open editor. It runs inside the picker's OK or New handler, after
    // the hand-over and before the list is reloaded.
    std::function<void()> whileEditing;
};

TEST_F(ComboEditNewTest, LoadsTheKindsCaptionsAndEveryOrganisationsRowsByDescription) {
    addRule(1, QStringLiteral("Weekly weight"));
    // Keys 1, 2 and 3 are stored out of alphabetical order, so the expected order 2, 3, 1 can only
    // come from sorting by description.
    addRule(2, QStringLiteral("Cranial ultrasound"), QStringLiteral("ORG2"));
    addRule(3, QStringLiteral("Hearing screen"));
    frmComboEditNew picker;
    picker.Form_Load();

    EXPECT_EQ(picker.windowTitle(), QStringLiteral("Reminder Generation Rules Maintenance"));
    EXPECT_EQ(picker.lblSelectMessage->text(),
              QStringLiteral("Select a Reminder Generation Rules for Record Maintenance"));
    EXPECT_EQ(picker.lblComboLabel->text(), QStringLiteral("Reminder Generation Rules"));
    EXPECT_EQ(picker.cmdCancel->text(), QStringLiteral("Close"));
    // Another site's row tells whose it is.
    EXPECT_EQ(shownRows(picker), (QStringList{QStringLiteral("Cranial ultrasound  (site ORG2)"),
                                              QStringLiteral("Hearing screen"), QStringLiteral("Weekly weight")}));
    // An index of -1 is how a combo box tells that no item is chosen: loading must not preselect a
    // row.
    EXPECT_EQ(picker.cmbSelect->currentIndex(), -1);
    EXPECT_TRUE(picker.cmdNew->isEnabled());
    EXPECT_EQ(picker.helpKey(), QStringLiteral("frmComboEditNew-Reminder Generation Rules"));

    // The picker is never shown here, so it gets its preferred size first; grab renders a hidden
    // widget as well. The image goes beside the test program, and mkpath also succeeds when the
    // folder is already there.
    picker.resize(picker.sizeHint());
    const QPixmap shot = picker.grab();
    const QDir folder(QCoreApplication::applicationDirPath());
    ASSERT_TRUE(folder.mkpath(QStringLiteral("screenshots")));
    EXPECT_TRUE(shot.save(folder.filePath(QStringLiteral("screenshots/frmComboEditNew.png")), "PNG"));
}

TEST_F(ComboEditNewTest, NewIsDisabledBelowLevelThree) {
    // The level is set before each new picker loads. At 2 New is off while OK stays on, so a lower
    // level still gets at existing records.
    for (const auto& [level, enabled] : std::vector<std::pair<int, bool>>{{2, false}, {3, true}, {4, true}}) {
        gSecurityLevel = level;
        frmComboEditNew picker;
        picker.Form_Load();
        EXPECT_EQ(picker.cmdNew->isEnabled(), enabled) << level;
        EXPECT_TRUE(picker.cmdOK->isEnabled()) << level;
    }
}

TEST_F(ComboEditNewTest, EmptyTableListsNothingOkAsksForASelectionAndNewStillOpensTheEditor) {
    frmComboEditNew picker;
    picker.Form_Load();
    EXPECT_EQ(picker.cmbSelect->count(), 0);

    picker.cmdOK_Click();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("Please make a selection to view or edit."));
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Error Message"));
    EXPECT_TRUE(handOvers.empty());

    // A stale key is planted so that the 0 expected below proves that New clears it, and not
    // merely that it was never set.
    gTaskReminderRuleID = 9;
    picker.cmdNew_Click();
    ASSERT_EQ(handOvers.size(), 1u);
    EXPECT_EQ(handOvers[0].screen, QStringLiteral("frmRuleHeader"));
    EXPECT_EQ(handOvers[0].findMode, QStringLiteral("add"));
    EXPECT_EQ(handOvers[0].key, 0);
}

TEST_F(ComboEditNewTest, OkHandsTheChosenRuleToTheRuleHeaderAndReloadsTheList) {
    addRule(11, QStringLiteral("Eye exam"));
    addRule(12, QStringLiteral("Hearing screen"));
    frmComboEditNew picker;
    picker.Form_Load();
    picker.cmbSelect->setCurrentIndex(picker.cmbSelect->findText(QStringLiteral("Hearing screen")));
    // Starting from rules 11 and 12, the edit adds 13 and removes 11. The reloaded list must show
    // both changes and still have rule 12 chosen.
    whileEditing = [this] {
        addRule(13, QStringLiteral("Apnea check"));
        execute(QStringLiteral("delete from TaskReminderRules where TaskReminderRuleID = 11"));
    };

    picker.cmdOK_Click();

    ASSERT_EQ(handOvers.size(), 1u);
    EXPECT_EQ(handOvers[0].screen, QStringLiteral("frmRuleHeader"));
    EXPECT_EQ(handOvers[0].findMode, QStringLiteral("edit"));
    EXPECT_EQ(handOvers[0].key, 12);
    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_EQ(shownRows(picker), (QStringList{QStringLiteral("Apnea check"), QStringLiteral("Hearing screen")}));
    EXPECT_EQ(picker.cmbSelect->currentText(), QStringLiteral("Hearing screen"));
    EXPECT_EQ(picker.BoundText().toInt(), 12);

    // The editor deletes the chosen rule: the list drops it and nothing stays chosen.
    whileEditing = [this] { execute(QStringLiteral("delete from TaskReminderRules where TaskReminderRuleID = 12")); };
    // No row is picked again before this click, so it also proves that the choice kept by the
    // reload is usable: key 12 is handed over a second time.
    picker.cmdOK_Click();
    ASSERT_EQ(handOvers.size(), 2u);
    EXPECT_EQ(handOvers[1].key, 12);
    EXPECT_EQ(shownRows(picker), QStringList{QStringLiteral("Apnea check")});
    EXPECT_TRUE(picker.BoundText().isNull());
}

// The other two kinds hand their own key to their own editor; New after OK hands 0.
TEST_F(ComboEditNewTest, EachKindHandsItsOwnKeyToItsEditorAndNewStartsFromZero) {
    struct Case {
        const char* caption;
        const char* table;
        const char* id;
        const char* desc;
        const char* row;   // a stored record with key 5
        const char* editor;
    };
    const Case cases[] = {
        {"Patient Education Resource", "PatientResources", "PatientResourceRuleID", "ResourceDescription",
         "insert into PatientResources (PatientResourceRuleID, OrgID, ResourceDescription) "
         "values (5, 'ORG1', 'Car seat safety')",
         "frmPtResourceRules"},
        // No opener sets this kind up; a list of the extracts by file name stands in for one.
        {"Data Extract", "DataExtracts", "DataExtractID", "DefaultFileName",
         "insert into DataExtracts (DataExtractID, OrgID, DefaultFileName) values (5, 'ORG1', 'vlbw.xml')",
         "frmDataExtract"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        // The records pile up over the whole test, so each kind starts with an empty list for its
        // counts to hold.
        handOvers.clear();
        // The fields of the case stand in another order than the parameters: the description
        // column goes second and the table last.
        useKind(QString::fromLatin1(c.caption), QString::fromLatin1(c.desc), QString::fromLatin1(c.id),
                QString::fromLatin1(c.table));
        execute(QString::fromLatin1(c.row));
        frmComboEditNew picker;
        picker.Form_Load();
        ASSERT_EQ(picker.cmbSelect->count(), 1);
        picker.cmbSelect->setCurrentIndex(0);

        picker.cmdOK_Click();
        // New follows OK on the same picker, so the global still holds 5 from the first hand-over
        // and has to be set back to 0.
        picker.cmdNew_Click();

        ASSERT_EQ(handOvers.size(), 2u);
        EXPECT_EQ(handOvers[0].screen, QString::fromLatin1(c.editor));
        EXPECT_EQ(handOvers[0].key, 5);
        EXPECT_EQ(handOvers[1].screen, QString::fromLatin1(c.editor));
        EXPECT_EQ(handOvers[1].key, 0);
        EXPECT_TRUE(scriptedUi().messages.empty());
    }
}

// Every kind lists every site's rows, another site's with its site; choosing one hands its own key on.
TEST_F(ComboEditNewTest, EveryKindTellsAnotherSitesRowsAndHandsTheirKeys) {
    const struct {
        const char* caption;
        const char* table;
        const char* id;
        const char* desc;
        const char* rows;   // key 5 of this site, 6 of another, 7 of no site
    } cases[] = {
        {"Reminder Generation Rules", "TaskReminderRules", "TaskReminderRuleID", "RuleDescription",
         "insert into TaskReminderRules (TaskReminderRuleID, OrgID, RuleDescription) values "
         "(5, 'org1', 'Mine'), (6, 'ORG2', 'Theirs'), (7, null, 'Nobodys')"},
        {"Patient Education Resource", "PatientResources", "PatientResourceRuleID", "ResourceDescription",
         "insert into PatientResources (PatientResourceRuleID, OrgID, ResourceDescription) values "
         "(5, 'ORG1', 'Mine'), (6, 'ORG2', 'Theirs'), (7, null, 'Nobodys')"},
        {"Data Extract", "DataExtracts", "DataExtractID", "DefaultFileName",
         "insert into DataExtracts (DataExtractID, OrgID, DefaultFileName) values "
         "(5, 'ORG1', 'Mine'), (6, 'ORG2', 'Theirs'), (7, null, 'Nobodys')"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        handOvers.clear();
        useKind(QString::fromLatin1(c.caption), QString::fromLatin1(c.desc), QString::fromLatin1(c.id),
                QString::fromLatin1(c.table));
        execute(QString::fromLatin1(c.rows));
        frmComboEditNew picker;
        picker.Form_Load();
        // The site is compared without regard to case: the rule stored under org1 counts as this
        // site's ORG1 and gets no mark. A row with no site is left unmarked too, and only the ORG2
        // row names its site.
        EXPECT_EQ(shownRows(picker), (QStringList{QStringLiteral("Mine"), QStringLiteral("Nobodys"),
                                                  QStringLiteral("Theirs  (site ORG2)")}));
        // The item is found by its full text, site mark included, yet what is handed on is the
        // stored key 6.
        picker.cmbSelect->setCurrentIndex(picker.cmbSelect->findText(QStringLiteral("Theirs  (site ORG2)")));
        picker.cmdOK_Click();
        ASSERT_EQ(handOvers.size(), 1u);
        EXPECT_EQ(handOvers[0].key, 6);
        EXPECT_EQ(picker.cmbSelect->currentText(), QStringLiteral("Theirs  (site ORG2)"));
    }
}

TEST_F(ComboEditNewTest, AnUnknownCaptionListsTheTableButOpensNoEditor) {
    addRule(1, QStringLiteral("Weekly weight"));
    // Only the caption is unknown here. The table and columns are valid, which shows that they
    // alone feed the list while the caption decides which editor opens.
    useKind(QStringLiteral("Staff"), QStringLiteral("RuleDescription"), QStringLiteral("TaskReminderRuleID"),
            QStringLiteral("TaskReminderRules"));
    frmComboEditNew picker;
    picker.Form_Load();
    EXPECT_EQ(shownRows(picker), QStringList{QStringLiteral("Weekly weight")});

    picker.cmbSelect->setCurrentIndex(0);
    picker.cmdOK_Click();
    // Added between the two clicks, so the row can appear in the list only if New reloads it even
    // though no editor opened.
    addRule(2, QStringLiteral("Apnea check"));
    picker.cmdNew_Click();

    EXPECT_TRUE(handOvers.empty());
    EXPECT_TRUE(scriptedUi().messages.empty());
    // The list is reloaded all the same, and keeps the chosen row.
    EXPECT_EQ(shownRows(picker), (QStringList{QStringLiteral("Apnea check"), QStringLiteral("Weekly weight")}));
    EXPECT_EQ(picker.cmbSelect->currentText(), QStringLiteral("Weekly weight"));
}

TEST_F(ComboEditNewTest, ATableOrColumnThatIsNoPlainNameIsRefusedBeforeAnyStatementRuns) {
    addRule(1, QStringLiteral("Weekly weight"));
    const QString table = QStringLiteral("TaskReminderRules");
    const QString id = QStringLiteral("TaskReminderRuleID");
    const QString desc = QStringLiteral("RuleDescription");
    // It starts with a real table name and would delete the rows if it ever reached the database
    // as part of a statement.
    const QString bad = QStringLiteral("TaskReminderRules; delete from TaskReminderRules");
    // Each round puts the bad name in one position and keeps the other two valid, so each of the
    // three names is checked on its own.
    for (const auto& [badTable, badId, badDesc] :
         std::vector<std::tuple<QString, QString, QString>>{{bad, id, desc}, {table, bad, desc}, {table, id, bad}}) {
        useKind(QStringLiteral("Reminder Generation Rules"), badDesc, badId, badTable);
        frmComboEditNew picker;
        // The refusal ends in the program's error path, which the tests see as an exception; the
        // error globals then name the screen and the procedure.
        EXPECT_THROW(picker.Form_Load(), ProgramEnded);
        EXPECT_EQ(gErrModule, QStringLiteral("frmComboEditNew"));
        EXPECT_EQ(gErrProcedure, QStringLiteral("Form_Load"));
    }
    // The rule still being there shows that the delete inside the bad name did not run in any of
    // the three rounds.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from TaskReminderRules")).toInt(), 1);
}

TEST_F(ComboEditNewTest, CloseReleasesTheListAndTheFrameCannotClose) {
    addRule(1, QStringLiteral("Weekly weight"));
    frmComboEditNew picker;
    picker.Form_Load();
    picker.show();
    // Loading opens this recordset in the shared data environment, not in the picker, so it has to
    // be released explicitly.
    ASSERT_TRUE(DE1().rs(QStringLiteral("ComboDisplay")).isOpen());

    // This is the close of the window frame. It must be ignored as a whole, leaving the window
    // visible and the recordset open; the Close button is what ends both.
    picker.close();
    EXPECT_TRUE(picker.isVisible());
    EXPECT_TRUE(DE1().rs(QStringLiteral("ComboDisplay")).isOpen());

    picker.cmdCancel_Click();
    EXPECT_FALSE(picker.isVisible());
    EXPECT_FALSE(DE1().rs(QStringLiteral("ComboDisplay")).isOpen());
}

TEST_F(ComboEditNewTest, HelpShowsTheTopicOfTheKind) {
    for (const auto& [caption, topic] : std::vector<std::pair<QString, QString>>{
             {QStringLiteral("Reminder Generation Rules"), QStringLiteral("Reminder_Generation_Rules_List_Screen.htm")},
             {QStringLiteral("Patient Education Resource"),
              QStringLiteral("Patient_Education_Resources_Setup_Screen.htm")}}) {
        gComboEditCaption = caption;
        // Form_Load is not called, so the topic has to follow from the caption alone.
        frmComboEditNew picker;
        // Emptied so that a call logged while the picker was built, or in the round before, cannot
        // satisfy the check.
        interop->calls.clear();
        picker.cmdHelp->click();
        EXPECT_TRUE(interop->calls.contains(QStringLiteral("DisplayHelp(%1)").arg(topic)))
            << interop->calls.join(u'|').toStdString();

        // F1 on the list reaches the screen too.
        interop->calls.clear();
        QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
        // The key goes to the list box and not to the screen, as it would with the focus there.
        // sendEvent delivers at once and does not take ownership, so an event on the stack is fine
        // and the call log can be read straight away.
        QApplication::sendEvent(picker.cmbSelect, &f1);
        EXPECT_TRUE(interop->calls.contains(QStringLiteral("DisplayHelp(%1)").arg(topic)));
    }
}

} // namespace
} // namespace comboeditnew_tests
} // namespace tavrel
