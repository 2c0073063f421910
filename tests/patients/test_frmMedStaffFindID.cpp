/*
 * Checks a staff lookup dialog against a seeded test database. Each test sets the mode global
 * first and then constructs the dialog, because captions, lists and the staff category are
 * expected to follow the mode as soon as the screen exists. A test then sets criteria on the
 * controls, calls the click handlers directly and compares the grid's ids with the seeded staff.
 * Message boxes are answered from a script, so an answer has to be queued before the click that
 * asks for it. The chosen id comes back through a global that the fixture clears before each test.
 */
#include "patients/frmMedStaffFindID.h"

#include "data/DE1.h"
#include "core/DataBoundControls.h"
#include "core/DataGrid.h"
#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "platform/UiSeam.h"
#include "support/FakeInterop.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

using test::scriptedUi;

// The seeded staff differ in one respect at a time, so an expected list shows which condition
// worked: D3 is the only inactive person, D2 the only one not an employee, and D4 has an empty
// group id. B1 and B2 have a blank and a null category and are expected in no mode, not even the
// one with an empty mode string.
class MedStaffFindTest : public test::DbTest {
protected:
    // The base set-up runs first because the inserts below need its database. The globals are set
    // again for each test, since they outlive the screen that used them.
    void SetUp() override {
        DbTest::SetUp();
        gUserID = QStringLiteral("jdoe");
        // Level 3 is enough for the add button to be enabled; the test with level 2 covers the
        // other side of that limit.
        gSecurityLevel = 3;
        gMedStaffFindMode.clear();
        gFindResultID.clear();
        // The group type decides which modes offer a group: 'D' is expected in modes D and B, 'P'
        // in N and P, and 'A' in T, A, U and the empty mode. G2 is inactive and must not turn up
        // in any list.
        execute(QStringLiteral(
            "insert into MedicalGroups (MedicalGroupID, Name, GroupType, Active) values "
            "('G1', 'Bay Pediatrics', 'D', 1), ('G2', 'Old Group', 'D', 0), ('AG', 'Nurse Agency', 'P', 1), "
            "('OT', 'Other Group', 'A', 1)"));
        // Specialties are offered by staff category. Mode D gets the two active 'D' rows, N gets
        // ICU, B gets both of these sets, U gets Typing, and the empty mode gets all four active
        // rows. OLD is inactive and is expected nowhere.
        execute(QStringLiteral(
            "insert into Specialties (SpecialtyID, Name, StaffCategory, Active) values "
            "('PED', 'Pediatrics', 'D', 1), ('NEO', 'Neonatology', 'D', 1), ('ICU', 'Intensive Care', 'N', 1), "
            "('TYP', 'Typing', 'U', 1), ('OLD', 'Retired', 'D', 0)"));
        // Staff types do not depend on the mode: the three active ones are expected everywhere,
        // sorted by description, and XX is left out as inactive.
        execute(QStringLiteral("insert into StaffTypes (StaffTypeID, Description, Active) values "
                               "('MD', 'Physician', 1), ('NP', 'Nurse Practitioner', 1), ('RN', 'Nurse', 1), "
                               "('XX', 'Gone', 0)"));
        // id, last, first, category, staff type, group, active, employee
        execute(QStringLiteral(
            "insert into MedicalStaff (MedicalStaffID, LastName, FirstName, StaffCategory, StaffTypeID, "
            "MedicalGroupID, Active, Employee) values "
            "('D1', 'Adams', 'Ann', 'D', 'MD', 'G1', 1, 1), "
            "('D2', 'Baker', 'Bob', 'D', 'MD', 'G1', 1, 0), "
            "('D3', 'Carter', 'Cy', 'D', 'MD', 'G1', 0, 1), "
            "('D4', 'O''Brien', 'Di', 'D', 'MD', '', 1, 1), "
            "('N1', 'Nash', 'Nia', 'N', 'RN', 'AG', 1, 1), "
            "('P1', 'Price', 'Pat', 'X', 'NP', null, 1, 1), "
            "('T1', 'Tate', 'Tom', 'T', null, null, 1, 1), "
            "('A1', 'Ames', 'Al', 'A', null, null, 1, 1), "
            "('U1', 'Underwood', 'Uma', 'U', null, null, 1, 1), "
            "('B1', 'Blank', 'Bea', ' ', null, null, 1, 1), "
            "('B2', 'Nocat', 'Ned', null, null, null, 1, 1)"));
        // D1 and D3 share a specialty, but D3 is inactive, so a search on Pediatrics with the
        // default options must find D1 alone. D4 has no specialty at all and must still be listed
        // when no specialty is asked for.
        execute(QStringLiteral("insert into XMedicalStaffSpecialty (MedicalStaffID, SpecialtyID) values "
                               "('D1', 'PED'), ('D2', 'NEO'), ('D3', 'PED')"));
    }

    // The ids in the grid, in the order shown.
    static QStringList gridIds(const frmMedStaffFindID& screen) {
        // Column 0 holds the staff id. An empty grid gives an empty list, which the tests compare
        // like any other result.
        QStringList ids;
        for (int r = 0; r < screen.grdMedStaff->rowCount(); ++r) ids << screen.grdMedStaff->value(r, 0).toString();
        return ids;
    }
    // Items are read in list order, so comparing the result also checks the sorting. The prompt
    // shown before a choice is not among the items, which is why the tests read it through
    // listText instead.
    static QStringList comboTexts(const DataCombo* combo) {
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
        return texts;
    }
};

// Walks through all the modes in one table, checking the wording, the contents of the three lists
// and the staff found by a search with the default criteria.
TEST_F(MedStaffFindTest, EachModeHasItsCaptionsPromptsListsAndStaff) {
    struct ModeCase {
        const char* mode;
        const char* caption;
        const char* idColumn;
        const char* addButton;
        // Only mode B expects a disabled button, although the user's level would allow adding.
        bool addEnabled;
        const char* groupPrompt;
        const char* groupBox;
        const char* groupColumn;
        const char* specialtyPrompt;
        const char* specialtyBox;
        const char* specialtyColumn;
        QStringList groups;
        QStringList specialties;
        QStringList staff;   // active staff, by name
    };
    // Shared by the four modes that offer groups of type 'A': T, A, U and the empty mode.
    const QStringList agencies{QStringLiteral("Other Group")};
    // Wording and data vary independently, so each row spells out both. Mode P has the same
    // caption as the empty mode but the agency wording and the 'P' group, and it finds no staff.
    // The empty mode has the doctor group wording but lists the 'A' group.
    const ModeCase cases[] = {
        {"D", "Find Doctor ID", "Doctor ID", "New Doctor", true, "Select a Doctor Group", "All Groups", "Group ID",
         "Select a Specialty", "All Specialties", "Specialty ID", {"Bay Pediatrics"}, {"Neonatology", "Pediatrics"},
         {"D1", "D2", "D4"}},
        {"N", "Find Nurse ID", "Nurse ID", "New Nurse", true, "Select an Employment Agency", "All Agencies",
         "Agency ID", "Select a Specialty", "All Specialties", "Specialty ID", {"Nurse Agency"}, {"Intensive Care"},
         {"N1"}},
        {"B", "Find Staff ID", "Staff ID", "New Code", false, "Select an Employment Agency", "All Agencies",
         "Agency ID", "Select a Specialty", "All Specialties", "Specialty ID", {"Bay Pediatrics"},
         {"Intensive Care", "Neonatology", "Pediatrics"}, {"D1", "D2", "D4", "P1"}},
        {"T", "Find Technician ID", "Technician ID", "New Technician", true, "Select an Employment Agency",
         "All Agencies", "Agency ID", "Select a Specialty", "All Specialties", "Specialty ID", agencies, {}, {"T1"}},
        {"A", "Find Ancillary Staff ID", "Staff ID", "New Staff", true, "Select an Employment Agency", "All Agencies",
         "Agency ID", "Select a Specialty", "All Specialties", "Specialty ID", agencies, {}, {"A1"}},
        {"U", "Find Unit Secretary ID", "Secretary ID", "New Secretary", true, "Select an Employment Agency",
         "All Agencies", "Agency ID", "Select a Skill", "All Skills", "Skill ID", agencies, {"Typing"}, {"U1"}},
        {"", "Find Staff ID", "Staff ID", "New Staff", true, "Select a Doctor Group", "All Groups", "Group ID",
         "Select a Specialty", "All Specialties", "Specialty ID", agencies,
         {"Intensive Care", "Neonatology", "Pediatrics", "Typing"}, {"A1", "D1", "D2", "D4", "N1", "P1", "T1", "U1"}},
        {"P", "Find Staff ID", "Staff ID", "New Staff", true, "Select an Employment Agency", "All Agencies",
         "Agency ID", "Select a Specialty", "All Specialties", "Specialty ID", {"Nurse Agency"}, {}, {}},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.mode);
        gMedStaffFindMode = QString::fromLatin1(c.mode);
        // A new dialog for each mode, built after the global is set; changing the global under an
        // existing dialog is not covered here.
        frmMedStaffFindID screen;
        EXPECT_EQ(screen.windowTitle(), QString::fromLatin1(c.caption) + QStringLiteral("   -  LOGGED IN USERID: jdoe"));
        EXPECT_EQ(screen.Label1->text(), QString::fromLatin1(c.caption));
        // Columns 0, 2 and 3 take their captions from the mode. Column 1 holds the person's name
        // and is not part of the table.
        EXPECT_EQ(screen.grdMedStaff->column(0).caption, QString::fromLatin1(c.idColumn));
        EXPECT_EQ(screen.grdMedStaff->column(2).caption, QString::fromLatin1(c.groupColumn));
        EXPECT_EQ(screen.grdMedStaff->column(3).caption, QString::fromLatin1(c.specialtyColumn));
        EXPECT_EQ(screen.cmdAdd->text(), QString::fromLatin1(c.addButton));
        EXPECT_EQ(screen.cmdAdd->isEnabled(), c.addEnabled);
        EXPECT_EQ(frmMedStaffFindID::listText(screen.cmbMedicalGroup), QString::fromLatin1(c.groupPrompt));
        EXPECT_EQ(screen.chkGroups->text(), QString::fromLatin1(c.groupBox));
        EXPECT_EQ(frmMedStaffFindID::listText(screen.cmbSpecialties), QString::fromLatin1(c.specialtyPrompt));
        EXPECT_EQ(screen.chkSpecialties->text(), QString::fromLatin1(c.specialtyBox));
        EXPECT_EQ(comboTexts(screen.cmbMedicalGroup), c.groups);
        EXPECT_EQ(comboTexts(screen.cmbSpecialties), c.specialties);
        EXPECT_EQ(comboTexts(screen.cmbStaffTypes),
                  (QStringList{"Nurse", "Nurse Practitioner", "Physician"}));

        // "Active Resource" is the default, so no question is asked.
        screen.cmdGenerate_Click();
        EXPECT_TRUE(scriptedUi().messages.empty());
        QStringList ids = gridIds(screen);
        // Sorting by id makes this check independent of the grid's order, so the table lists its
        // ids alphabetically. The order by name has its own test.
        ids.sort();
        EXPECT_EQ(ids, c.staff);
    }
}

// Fixes the state that the other tests start from: active staff only, employees and others alike,
// and no restriction by group, specialty or staff type.
TEST_F(MedStaffFindTest, OpensWithTheDesignedDefaults) {
    gMedStaffFindMode = QStringLiteral("D");
    frmMedStaffFindID screen;
    // In optActive, index 1 means active, 2 inactive and 0 both. In optInternal, 0 means everyone,
    // 1 employees and 2 those who are not employees.
    EXPECT_TRUE(screen.optActive[1]->isChecked());
    EXPECT_TRUE(screen.optInternal[0]->isChecked());
    for (const QCheckBox* box : {screen.chkGroups, screen.chkSpecialties, screen.chkStaffTypes})
        EXPECT_TRUE(box->isChecked());
    // A ticked "all" box goes with a disabled list, so a value can be chosen only after the box is
    // unticked.
    for (const DataCombo* list : {screen.cmbMedicalGroup, screen.cmbSpecialties, screen.cmbStaffTypes})
        EXPECT_FALSE(list->isEnabled());
    // Opening the dialog does not search; the grid stays empty until the list is generated.
    EXPECT_EQ(screen.grdMedStaff->rowCount(), 0);
    EXPECT_EQ(screen.cmdGenerate->text(), QStringLiteral("Generate List"));
    EXPECT_EQ(screen.cmdCancel->text(), QStringLiteral("Close"));
    EXPECT_EQ(screen.cmdPrint->text(), QStringLiteral("Print Grid"));
    EXPECT_EQ(screen.cmdHelp->text(), QStringLiteral("?"));
    EXPECT_EQ(screen.helpKey(), QStringLiteral("frmMedStaffFindID"));
}

// The ids are compared unsorted here, so this test covers the order by last name: Adams, Baker,
// O'Brien. Carter is missing because the default is active staff.
TEST_F(MedStaffFindTest, DoctorModeListsActiveDoctorsByName) {
    gMedStaffFindMode = QStringLiteral("D");
    frmMedStaffFindID screen;
    EXPECT_EQ(screen.windowTitle(), QStringLiteral("Find Doctor ID   -  LOGGED IN USERID: jdoe"));
    screen.cmdGenerate_Click();
    EXPECT_EQ(gridIds(screen), (QStringList{"D1", "D2", "D4"}));
    EXPECT_EQ(screen.grdMedStaff->value(0, 1).toString(), QStringLiteral("Adams, Ann"));
}

// Level 2 is just under the limit. The button is disabled but keeps the caption of its mode.
TEST_F(MedStaffFindTest, AccessBelowThreeDisablesTheAddButton) {
    gMedStaffFindMode = QStringLiteral("D");
    gSecurityLevel = 2;
    frmMedStaffFindID screen;
    EXPECT_FALSE(screen.cmdAdd->isEnabled());
    EXPECT_EQ(screen.cmdAdd->text(), QStringLiteral("New Doctor"));
}

TEST_F(MedStaffFindTest, EachCriterionNarrowsTheList) {
    struct CriterionCase {
        const char* name;
        // A function object lets each row of the table hold its own lambda, which sets the
        // criteria on a new dialog just before the search.
        std::function<void(frmMedStaffFindID&)> set;
        QStringList staff;
    };
    // Each expected list also reflects the defaults that a row leaves alone, above all "active
    // only". In the row where the group box is unticked without choosing a group, the search looks
    // for an empty group id, and D4 is the only doctor stored with one.
    const CriterionCase cases[] = {
        {"last name from", [](frmMedStaffFindID& s) { s.txtNameFrom->setText(QStringLiteral("b")); },
         {"D2", "D4"}},
        {"last name range", [](frmMedStaffFindID& s) {
             // Both ends of the range are inclusive: O'Brien equals the upper bound and is still
             // found. The bound also contains an apostrophe, which has to reach the database as
             // part of the name.
             s.txtNameFrom->setText(QStringLiteral("B"));
             s.txtNameTo->setText(QStringLiteral("O'Brien"));
         }, {"D2", "D4"}},
        {"apostrophes stay text", [](frmMedStaffFindID& s) {
             // Taken as plain text, this lower bound sorts after every doctor's name, so no row is
             // expected. If the quote ended the text in the query, the rest would read as a
             // condition that is true and rows would come back.
             s.txtNameFrom->setText(QStringLiteral("x' or '1'='1"));
         }, {}},
        {"inactive", [](frmMedStaffFindID& s) { s.optActive[2]->setChecked(true); }, {"D3"}},
        {"internal", [](frmMedStaffFindID& s) { s.optInternal[1]->setChecked(true); }, {"D1", "D4"}},
        {"external", [](frmMedStaffFindID& s) { s.optInternal[2]->setChecked(true); }, {"D2"}},
        {"group", [](frmMedStaffFindID& s) {
             // The box is unticked first because the list is disabled while it is ticked. Bay
             // Pediatrics stands for G1, which has D1, D2 and D3, and D3 drops out as inactive.
             s.chkGroups->setChecked(false);
             s.cmbMedicalGroup->setText(QStringLiteral("Bay Pediatrics"));
         }, {"D1", "D2"}},
        {"no group chosen matches an empty group id", [](frmMedStaffFindID& s) { s.chkGroups->setChecked(false); },
         {"D4"}},
        {"specialty preset", [](frmMedStaffFindID& s) {
             // Pediatrics stands for PED, which D1 and D3 have; the default of active staff leaves
             // D1.
             s.chkSpecialties->setChecked(false);
             s.cmbSpecialties->setText(QStringLiteral("Pediatrics"));
         }, {"D1"}},
        {"staff type", [](frmMedStaffFindID& s) {
             // The staff type is combined with the category of the mode: N1 is a nurse but not in
             // category D, and the doctors are all of type MD, so the result is empty.
             s.chkStaffTypes->setChecked(false);
             s.cmbStaffTypes->setText(QStringLiteral("Nurse"));
         }, {}},
    };
    for (const CriterionCase& c : cases) {
        SCOPED_TRACE(c.name);
        gMedStaffFindMode = QStringLiteral("D");
        // A new dialog for each row keeps the criteria of one case from adding to those of the
        // next.
        frmMedStaffFindID screen;
        c.set(screen);
        screen.cmdGenerate_Click();
        QStringList ids = gridIds(screen);
        ids.sort();
        EXPECT_EQ(ids, c.staff);
    }
}

// Follows one box through a full cycle. Unticking opens its list and makes the choice count;
// ticking it again must both disable the list and drop the choice.
TEST_F(MedStaffFindTest, AnAllBoxGoesWithItsList) {
    gMedStaffFindMode = QStringLiteral("D");
    frmMedStaffFindID screen;
    screen.chkStaffTypes->setChecked(false);
    EXPECT_TRUE(screen.cmbStaffTypes->isEnabled());
    screen.cmbStaffTypes->setText(QStringLiteral("Nurse"));
    screen.cmdGenerate_Click();
    EXPECT_EQ(screen.grdMedStaff->rowCount(), 0);

    screen.chkStaffTypes->setChecked(true);
    EXPECT_FALSE(screen.cmbStaffTypes->isEnabled());
    // The list returns to its prompt, so no old choice is left showing next to a ticked box.
    EXPECT_EQ(frmMedStaffFindID::listText(screen.cmbStaffTypes), QStringLiteral("Select a staff type"));
    screen.cmdGenerate_Click();
    // Looks at the query text as well as the rows, to make sure that the staff type condition is
    // gone altogether.
    EXPECT_FALSE(screen.searchSql().contains(QStringLiteral("StaffTypeID = ")));
    EXPECT_EQ(gridIds(screen), (QStringList{"D1", "D2", "D4"}));

    // The same cycle for groups. The prompt that comes back must be the one for the mode, here the
    // doctor wording.
    screen.chkGroups->setChecked(false);
    screen.cmbMedicalGroup->setText(QStringLiteral("Bay Pediatrics"));
    screen.chkGroups->setChecked(true);
    EXPECT_EQ(frmMedStaffFindID::listText(screen.cmbMedicalGroup), QStringLiteral("Select a Doctor Group"));
}

// A search without criteria needs a confirmation. The three rows found first are the baseline that
// shows whether answering No leaves the grid alone.
TEST_F(MedStaffFindTest, NoCriteriaAsksFirstAndNoKeepsTheGrid) {
    gMedStaffFindMode = QStringLiteral("D");
    frmMedStaffFindID screen;
    screen.cmdGenerate_Click();
    ASSERT_EQ(screen.grdMedStaff->rowCount(), 3);

    // Choosing both active and inactive lifts the last criterion, since the default options
    // restrict nothing else. That is what brings up the question.
    screen.optActive[0]->setChecked(true);
    scriptedUi().answer(vbNo);
    screen.cmdGenerate_Click();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    const test::ShownMessage& question = scriptedUi().messages.front();
    EXPECT_EQ(question.text,
              QStringLiteral("You have not entered any selection criteria.  All people in the database will be "
                             "listed.\nThis could take a long time and slow the system for other users.\n\n"
                             "                                Are you sure you want to do this?"));
    EXPECT_EQ(question.title, QStringLiteral("Performance Warning"));
    EXPECT_EQ(question.buttons, vbYesNo + vbQuestion);
    EXPECT_EQ(screen.grdMedStaff->rowCount(), 3);

    // After Yes the search runs and D3 appears as well. The mode still applies, so only the four
    // doctors are listed.
    scriptedUi().answer(vbYes);
    screen.cmdGenerate_Click();
    QStringList ids = gridIds(screen);
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"D1", "D2", "D3", "D4"}));
}

// The heading style records the direction. The first click on a column sorts ascending and sets
// HeadingRight, the second sorts descending and sets HeadingLeft. Clicking another column returns
// the old one to plain Heading and starts ascending again.
TEST_F(MedStaffFindTest, HeadingClickTogglesTheSortOfTheFetchedRows) {
    gMedStaffFindMode = QStringLiteral("D");
    frmMedStaffFindID screen;
    screen.cmdGenerate_Click();
    screen.grdMedStaff_HeadClick(0);
    EXPECT_EQ(screen.headingStyle(0), QStringLiteral("HeadingRight"));
    EXPECT_EQ(gridIds(screen), (QStringList{"D1", "D2", "D4"}));
    screen.grdMedStaff_HeadClick(0);
    EXPECT_EQ(screen.headingStyle(0), QStringLiteral("HeadingLeft"));
    EXPECT_EQ(gridIds(screen), (QStringList{"D4", "D2", "D1"}));
    screen.grdMedStaff_HeadClick(1);
    EXPECT_EQ(screen.headingStyle(0), QStringLiteral("Heading"));
    EXPECT_EQ(screen.headingStyle(1), QStringLiteral("HeadingRight"));
    EXPECT_EQ(gridIds(screen), (QStringList{"D1", "D2", "D4"}));
}

TEST_F(MedStaffFindTest, SelectWithoutARowTellsTheUserAndStays) {
    gMedStaffFindMode = QStringLiteral("D");
    frmMedStaffFindID screen;
    // The dialog is really shown, because the test ends by checking that it is still visible; a
    // dialog never shown would fail that check whatever the handler did.
    screen.show();
    screen.cmdGenerate_Click();
    // Row -1 means no current row, whichever row the search may have left selected.
    screen.grdMedStaff->setCurrentRow(-1);
    screen.cmdSelect_Click();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("No person was selected.\nClick on the grey square to the left \nof the person you wish "
                             "to select."));
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Information Message"));
    EXPECT_EQ(scriptedUi().messages[0].buttons, vbOKOnly);
    EXPECT_TRUE(screen.isVisible());
    EXPECT_TRUE(gFindResultID.isEmpty());
}

TEST_F(MedStaffFindTest, SelectHandsBackTheChosenIdAndClosesTheLists) {
    gMedStaffFindMode = QStringLiteral("D");
    frmMedStaffFindID screen;
    screen.show();
    screen.cmdGenerate_Click();
    // Rows count from 0 in name order, so row 1 is Baker, whose id is D2.
    screen.grdMedStaff->setCurrentRow(1);
    screen.cmdSelect_Click();
    EXPECT_EQ(gFindResultID, QStringLiteral("D2"));
    EXPECT_FALSE(screen.isVisible());
    EXPECT_EQ(screen.result(), QDialog::Accepted);
    // These recordsets are reached by name through DE1 and not through the dialog, so the test can
    // check that the dialog closed all three on its way out.
    EXPECT_FALSE(DE1().rs(QStringLiteral("ListMedicalStaffWithSpecialties")).isOpen());
    EXPECT_FALSE(DE1().rs(QStringLiteral("Specialties")).isOpen());
    EXPECT_FALSE(DE1().rs(QStringLiteral("MedicalGroups")).isOpen());
}

TEST_F(MedStaffFindTest, CloseLeavesAnEmptyResult) {
    gMedStaffFindMode = QStringLiteral("D");
    // The global starts with an id in it, so an empty value at the end shows that it was cleared
    // and was not simply never set.
    gFindResultID = QStringLiteral("D1");
    frmMedStaffFindID screen;
    screen.show();
    screen.cmdCancel_Click();
    EXPECT_TRUE(gFindResultID.isEmpty());
    EXPECT_FALSE(screen.isVisible());
}

TEST_F(MedStaffFindTest, TheWindowFrameCannotCloseIt) {
    gMedStaffFindMode = QStringLiteral("D");
    frmMedStaffFindID screen;
    screen.show();
    // Qt sends a close event here, as it does for the window frame's button. The dialog has to
    // ignore it, stay visible and point to its own buttons, while cmdCancel_Click does close it.
    screen.close();
    EXPECT_TRUE(screen.isVisible());
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("Please use the 'Close' or 'Cancel and Close' button to leave this screen."));
}

TEST_F(MedStaffFindTest, F1AndTheHelpButtonShowTheFindScreensPage) {
    // The fake is installed before the dialog is built, so that help requests are recorded and no
    // help page opens.
    test::FakeInteropState& interop = test::FakeInterop::install();
    gMedStaffFindMode = QStringLiteral("D");
    frmMedStaffFindID screen;
    // The key event is sent straight to the dialog, so the test needs neither a visible window nor
    // keyboard focus.
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QCoreApplication::sendEvent(&screen, &f1);
    screen.cmdHelp->click();
    // Two equal entries are expected, one for the key and one for the button. The filter leaves
    // out other recorded calls.
    EXPECT_EQ(interop.calls.filter(QStringLiteral("DisplayHelp")),
              (QStringList{"DisplayHelp(Find_Screens.htm)", "DisplayHelp(Find_Screens.htm)"}));
}

TEST_F(MedStaffFindTest, PrintGridPrintsTheRowsPortraitAndRestoresTheHighlight) {
    gMedStaffFindMode = QStringLiteral("D");
    // The stored number keeps red in its lowest byte: 16776960 is 255 * 65536 + 255 * 256 + 0, so
    // blue and green are 255 and red is 0. That is the QColor(0, 255, 255) expected at the end.
    gGridHighlightColor = QStringLiteral("16776960");
    frmMedStaffFindID screen;
    screen.cmdGenerate_Click();
    int printedRows = -1;
    QColor backWhilePrinting;
    // Stands in for the printer and notes the grid's state at the moment of printing; the starting
    // value -1 would show that it was never called. The handler holds references to local
    // variables, so it is removed right after the print.
    DataGrid::setPrintHandler([&](DataGrid& grid, const QString&) {
        printedRows = grid.rowCount();
        backWhilePrinting = grid.backColor();
        return true;
    });
    screen.cmdPrint_Click();
    DataGrid::setPrintHandler({});
    EXPECT_EQ(printedRows, 3);
    // The highlight colour gives way to white for the printout only. Both values are needed to see
    // this: white inside the handler and the highlight again afterwards.
    EXPECT_EQ(backWhilePrinting, QColor(Qt::white));
    EXPECT_EQ(screen.grdMedStaff->printOrientation(), QPageLayout::Portrait);
    EXPECT_EQ(screen.grdMedStaff->backColor(), QColor(0, 255, 255));
}

} // namespace
} // namespace tavrel
