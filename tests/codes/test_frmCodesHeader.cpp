/*
 * Exercises frmCodesHeader, the screen that lists one code table, by opening it for a table key
 * and checking its title, grid, buttons, sorting, filtering, printing and closing. A test fills
 * the tables through execute() first, then calls open(), then drives the screen's slots directly
 * and reads its widgets and members. Message boxes are collected in messages() instead of being
 * waited on, and the fixture's screen member refers to the screen opened last. Access levels come
 * from interop, and a few tests also set globals such as gSecurityLevel or gGridHighlightColor
 * before opening.
 */
#include "CodesScreenFixture.h"
#include "host/HostScreens.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QToolBar>
#include <QTableView>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

using test::CodesScreenTest;
using test::scriptedUi;

// The window title is the caption followed by this suffix, while lblHeader shows its text without
// it.
const QString kUserSuffix = QStringLiteral("   -  LOGGED IN USERID: jdoe");

TEST_F(CodesScreenTest, EachTableOpensWithItsTitleHeaderAndColumns) {
    struct Case {
        const char* key;
        const char* caption;
        const char* header;
        int columns;
        const char* first;
        const char* last;
    };
    // Caption and header are separate fields because two tables differ: departments is titled
    // "Hospital Departments" but headed "Departments", and Workloadsrt is titled "Workloads" but
    // headed "Workloads for Respiratory Therapy". The keys keep their mixed case, as in TaskCodes.
    const Case cases[] = {
        {"codeclassifiers", "Code Classifiers", "Code Classifiers", 26, "Code Classifier ID", "Updated On"},
        {"TaskCodes", "General Task Codes", "General Task Codes", 10, "Task ID", "Updated On"},
        {"countycodes", "Counties", "Counties", 7, "County ID", "Updated On"},
        {"toxscreencodes", "Toxicology Screen Codes", "Toxicology Screen Codes", 5, "Tox Screen Code ID", "Updated On"},
        {"supportservices", "Support Services Codes", "Support Services Codes", 5, "Support Services ID", "Updated On"},
        {"ethnics", "Ethnic Background Codes", "Ethnic Background Codes", 5, "Ethnic ID", "Updated On"},
        {"races", "Race Codes", "Race Codes", 5, "Race ID", "Updated On"},
        {"medicationroutes", "Medication Route Codes", "Medication Route Codes", 5, "Route Code", "Updated On"},
        {"departments", "Hospital Departments", "Departments", 7, "Department ID", "Updated On"},
        {"linetypes", "Line Types", "Line Types", 5, "Line Type ID", "Updated On"},
        {"pathogens", "Pathogens", "Pathogens", 5, "Pathogen ID", "Updated On"},
        {"feedingmethods", "FeedingMethods", "FeedingMethods", 6, "FeedingMethod ID", "Updated On"},
        {"Workloadsrt", "Workloads", "Workloads for Respiratory Therapy", 11, " ID ", "Updated On"},
        {"matscreenresults", "Maternal Screen Results", "Maternal Screen Results", 7, "Result ID", "Updated On"},
        {"labcodesetup", "Lab Codes", "Lab Codes", 5, "Lab Name", "Updated On"},
        {"labpanelsetup", "Lab Panels", "Lab Panels", 5, "Lab Panel ID", "Updated On"},
        {"codesystemsetup", "Code Systems", "Code Systems", 4, "Code System", "Updated On"},
    };
    for (const Case& c : cases) {
        // The cases share the same assertion lines, so the trace is what tells which key failed.
        SCOPED_TRACE(c.key);
        frmCodesHeader& s = open(QString::fromLatin1(c.key));
        EXPECT_TRUE(messages().empty());
        EXPECT_EQ(s.windowTitle(), QString::fromLatin1(c.caption) + kUserSuffix);
        EXPECT_EQ(s.lblHeader->text(), QString::fromLatin1(c.header));
        // A wrong count ends the whole test here, so the later keys are not tried. It also stops
        // before first() and last(), which must not be called on an empty list.
        ASSERT_EQ(s.Tgrid1->columnCount(), c.columns);
        EXPECT_EQ(headings().first(), QString::fromLatin1(c.first));
        EXPECT_EQ(headings().last(), QString::fromLatin1(c.last));
        // isVisibleTo() tells whether the button would show once its screen does, so the check
        // does not depend on the screen being on display. The keys are wrapped in QLatin1String to
        // compare their text; two bare const char pointers would be compared by address.
        EXPECT_EQ(s.cmdPrintClassifications->isVisibleTo(&s), QLatin1String(c.key) == QLatin1String("codeclassifiers"));
    }
}

TEST_F(CodesScreenTest, AKeyOutsideTheCatalogueListsNothingAndLeavesOnlyClose) {
    frmCodesHeader& s = open(QStringLiteral("allergies"));
    // The size is asserted before messages()[0] is read, since indexing an empty list would be
    // undefined.
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text, QStringLiteral("The code table allergies is not available in this version."));
    EXPECT_FALSE(s.cmdDelete->isVisibleTo(&s));
    EXPECT_FALSE(s.cmdEdit->isVisibleTo(&s));
    EXPECT_TRUE(s.cmdClose->isVisibleTo(&s));
    // Closing must also work when no table was opened behind the screen, and must leave no error
    // text behind.
    s.cmdClose_Click();
    EXPECT_TRUE(gErrDescription.isEmpty());
}

TEST_F(CodesScreenTest, FormulasShowTwelveColumnsInTheirOrder) {
    frmCodesHeader& s = open(QStringLiteral("formulas"));
    EXPECT_EQ(s.windowTitle(), QStringLiteral("Formulas   -  LOGGED IN USERID: jdoe"));
    // The list stands in extra parentheses because the preprocessor would otherwise take the
    // commas inside the braces as separators of macro arguments.
    EXPECT_EQ(headings(), (QStringList{"Formula ID", "Formula Name", "Calories Per Ounce", "Fat Grams Per Deciliter",
                                       "Protein Grams Per Deciliter", "Mother Milk Percent", "Donor Milk Percent",
                                       "Formula Percent", "Active", "System Use", "Updated By", "Updated On"}));
    // Columns count from 0, so 8 is Active and 9 is System Use, the two flags; 10 is Updated By,
    // plain text again.
    EXPECT_TRUE(s.Tgrid1->column(8).checkBox);
    EXPECT_TRUE(s.Tgrid1->column(9).checkBox);
    EXPECT_FALSE(s.Tgrid1->column(10).checkBox);
}

TEST_F(CodesScreenTest, TheGridAndScreenNarrowToTheColumns) {
    frmCodesHeader& line = open(QStringLiteral("linetypes"));
    EXPECT_EQ(line.mColumnWidthTotal, 700 + 1500 + 4000 + 524 + 1379 + 2000);
    // The widths above add up to 10103, so against a full width of 14940 the screen gives up 4837.
    EXPECT_EQ(line.mShrinkWidth, 14940 - 10103);
    // The number is copied before the next open(), so the later comparison does not rely on the
    // first screen still being there.
    const int narrow = line.width();
    // The classifiers' columns are wider than the grid: nothing shrinks.
    frmCodesHeader& wide = open(QStringLiteral("codeclassifiers"));
    // The shrink stops at 0 and does not turn negative when the columns need more than the full
    // width.
    EXPECT_EQ(wide.mShrinkWidth, 0);
    EXPECT_GT(wide.width(), narrow);
}

TEST_F(CodesScreenTest, CodeClassifiersKeepIdAndDescriptionInViewAndListNoSearch) {
    frmCodesHeader& s = open(QStringLiteral("codeclassifiers"));
    EXPECT_EQ(s.Tgrid1->frozenColumns(), 2);
    EXPECT_EQ(headings().mid(0, 2), (QStringList{"Code Classifier ID", "Description"}));
    EXPECT_FALSE(s.cmbClassificationsSearch->isVisibleTo(&s));
    EXPECT_FALSE(s.lblClassificationsSearch->isVisibleTo(&s));
    EXPECT_EQ(open(QStringLiteral("races")).Tgrid1->frozenColumns(), 0);
    // Read through screen, not s: the open() on the line before has made the races screen the
    // current one, while s was bound to the classifiers.
    EXPECT_TRUE(screen->cmbClassificationsSearch->isVisibleTo(screen.get()));
}

TEST_F(CodesScreenTest, BelowLevelThreeTheTableIsOnlyViewed) {
    // The editor asks the level of its own table; a level left by an earlier question counts for nothing.
    gSecurityLevel = 5;
    interop->featureLevels.insert(QStringLiteral("LineTypes"), 2);
    // A row is needed because an empty table disables cmdEdit whatever the level, which would hide
    // the View state checked below.
    execute(QStringLiteral("insert into LineTypes (LineTypeID, Description) values ('PICC', 'Peripheral line')"));
    frmCodesHeader& s = open(QStringLiteral("linetypes"));
    // The recorded calls are joined into one string, so this accepts the table name anywhere in
    // any of them.
    EXPECT_TRUE(interop->calls.join(u'|').contains(QStringLiteral("LineTypes")));
    EXPECT_EQ(s.mAccessLevel, 2);
    EXPECT_FALSE(s.cmdAdd->isEnabled());
    EXPECT_FALSE(s.cmdDelete->isEnabled());
    EXPECT_TRUE(s.cmdEdit->isEnabled());
    EXPECT_EQ(s.cmdEdit->text(), QStringLiteral("View"));
    EXPECT_TRUE(s.ToolbarButtons[0]->isEnabled());
    EXPECT_FALSE(s.ToolbarButtons[1]->isEnabled());
    EXPECT_FALSE(s.ToolbarButtons[2]->isEnabled());

    // 3 is the lowest level that allows changes, so 2 and 3 test both sides of the limit. The
    // table is opened again for the new level to be asked.
    interop->featureLevels.insert(QStringLiteral("LineTypes"), 3);
    frmCodesHeader& full = open(QStringLiteral("linetypes"));
    EXPECT_TRUE(full.cmdAdd->isEnabled());
    EXPECT_TRUE(full.cmdDelete->isEnabled());
    EXPECT_EQ(full.cmdEdit->text(), QStringLiteral("Edit"));
    EXPECT_TRUE(full.ToolbarButtons[2]->isEnabled());
}

TEST_F(CodesScreenTest, AnEmptyTableDisablesDeleteAndEditAndHasNothingToSort) {
    frmCodesHeader& s = open(QStringLiteral("pathogens"));
    EXPECT_FALSE(s.cmdDelete->isEnabled());
    EXPECT_FALSE(s.cmdEdit->isEnabled());
    // This button stays silent on an empty table, so the single message counted below comes from
    // the heading click alone.
    s.Toolbar1_ButtonClick(3);
    EXPECT_TRUE(messages().empty());
    s.Tgrid1_HeadClick(1);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text, QStringLiteral("No records to sort"));
    EXPECT_EQ(messages()[0].title, QStringLiteral("Error Message"));
    // With nothing sorted the heading keeps its plain style; a sort mark here would claim an order
    // that was never applied.
    EXPECT_EQ(s.mHeadingStyles[1], QStringLiteral("Heading"));
}

TEST_F(CodesScreenTest, TheLabCodingTablesOfferOnlyEditAndClose) {
    // Of the four rows, HGB has an empty name and HCT a null one, so both drop out. WBC goes in
    // before ANC, yet Neutrophils must come first, which shows that the list is sorted and not
    // left in insert order.
    execute(QStringLiteral("insert into QXLColumnDescriptions (QXLTableName, QXLColumnName, RelatedfrmLabsColumnName, "
                           "LOINC) values ('CBC', 'WBC', 'White count', '6690-2'), ('CBC', 'HGB', '', null), "
                           "('CBC', 'HCT', null, null), ('CBC', 'ANC', 'Neutrophils', null)"));
    for (const char* key : {"labcodesetup", "codesystemsetup"}) {
        SCOPED_TRACE(key);
        frmCodesHeader& s = open(QString::fromLatin1(key));
        EXPECT_FALSE(s.cmdAdd->isVisibleTo(&s));
        EXPECT_FALSE(s.cmdDelete->isVisibleTo(&s));
        EXPECT_FALSE(s.Toolbar1->isVisibleTo(&s));
        EXPECT_TRUE(s.cmdEdit->isVisibleTo(&s));
        EXPECT_TRUE(s.cmdClose->isVisibleTo(&s));
        EXPECT_FALSE(s.cmbClassificationsSearch->isVisibleTo(&s));
    }
    // The loop ended on codesystemsetup, so the lab codes are opened again before their rows are
    // read.
    open(QStringLiteral("labcodesetup"));
    // Only filled lab names, in the order of the described column.
    EXPECT_EQ(shownColumn(0), (QStringList{"Neutrophils", "White count"}));
    // The detail editor comes with a later version and says so.
    screen->Tgrid1->setCurrentRow(1);
    screen->cmdEdit_Click();
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text, QStringLiteral("The screen frmLabCodeDetails is not available in this version."));
    EXPECT_EQ(screen->Tgrid1->rowCount(), 2);
}

// Only the type NG is relabelled when shown; PO and GT pass through as stored. Type is column 2,
// counting from 0.
TEST_F(CodesScreenTest, FeedingMethodsShowNGAsNGGT) {
    execute(QStringLiteral("insert into FeedingMethods (FeedingMethodID, Description, Type) values "
                           "('B', 'Bottle', 'PO'), ('G', 'Gavage', 'NG'), ('T', 'Tube', 'GT')"));
    open(QStringLiteral("feedingmethods"));
    EXPECT_EQ(shownColumn(2), (QStringList{"PO", "NG/GT", "GT"}));
}

TEST_F(CodesScreenTest, WorkloadsListOnlyTheSitesRespiratoryTherapyRows) {
    // Row 2 fails on the staff type and row 4 on the site, so each condition has a row that only
    // it removes. The two left are inserted as Vent check, Airway and must come back in
    // alphabetical order.
    execute(QStringLiteral("insert into DepartmentRecordsReference (ID, OrgID, StaffType, ActivityCode, TableName) values "
                           "(1, 'NICU1', 'rt', 'Vent check', 'Vitals'), (2, 'NICU1', 'nurse', 'Assessment', 'Vitals'), "
                           "(3, 'NICU1', 'rt', 'Airway', 'Vitals'), (4, 'OTHER', 'rt', 'Suction', 'Vitals')"));
    frmCodesHeader& s = open(QStringLiteral("Workloadsrt"));
    EXPECT_EQ(s.windowTitle(), QStringLiteral("Workloads") + kUserSuffix);
    EXPECT_EQ(s.lblHeader->text(), QStringLiteral("Workloads for Respiratory Therapy"));
    EXPECT_EQ(s.mStaffType, QStringLiteral("rt"));
    EXPECT_EQ(shownColumn(1), (QStringList{"Airway", "Vent check"}));
}

TEST_F(CodesScreenTest, HeadingClicksSortAscendingThenDescending) {
    execute(QStringLiteral("insert into Races (RaceID, RaceName) values ('W', 'White'), ('A', 'Asian'), ('B', 'Black')"));
    frmCodesHeader& s = open(QStringLiteral("races"));
    EXPECT_EQ(shownColumn(0), (QStringList{"A", "B", "W"}));   // by name as loaded
    // The first click gives the same order as the load, because these ids and names sort alike.
    // The HeadingRight style is therefore what shows that the click took effect; HeadingLeft marks
    // descending.
    s.Tgrid1_HeadClick(0);
    EXPECT_EQ(shownColumn(0), (QStringList{"A", "B", "W"}));
    EXPECT_EQ(s.mHeadingStyles[0], QStringLiteral("HeadingRight"));
    s.Tgrid1_HeadClick(0);
    EXPECT_EQ(shownColumn(0), (QStringList{"W", "B", "A"}));
    EXPECT_EQ(s.mHeadingStyles[0], QStringLiteral("HeadingLeft"));
    EXPECT_EQ(s.tableRecordset().Sort(), QStringLiteral("RaceID DESC"));
    s.Tgrid1_HeadClick(0);
    EXPECT_EQ(shownColumn(0), (QStringList{"A", "B", "W"}));
    EXPECT_EQ(s.mHeadingStyles[0], QStringLiteral("HeadingRight"));

    // Another column starts ascending and takes the mark.
    s.Tgrid1_HeadClick(0);
    // Column 0 has just been turned to descending, so an ascending result here proves that the
    // direction is not carried over from the previous column.
    s.Tgrid1_HeadClick(1);
    // One heading carries the mark at a time: column 0 goes back to the plain style when column 1
    // takes it.
    EXPECT_EQ(s.mHeadingStyles, (QStringList{"Heading", "HeadingRight", "Heading", "Heading", "Heading"}));
    EXPECT_EQ(shownColumn(1), (QStringList{"Asian", "Black", "White"}));
    s.Tgrid1_HeadClick(4);
    EXPECT_EQ(s.mHeadingStyles.last(), QStringLiteral("HeadingRight"));

    // The sort belongs to this screen only.
    s.cmdClose_Click();
    // The screen sorted the recordset returned by tableRecordset(); the one held by DE1() must end
    // up unsorted and closed, or the next user of Races would inherit this state.
    EXPECT_TRUE(DE1().rs(QStringLiteral("Races")).Sort().isEmpty());
    EXPECT_FALSE(DE1().rs(QStringLiteral("Races")).isOpen());
}

TEST_F(CodesScreenTest, AClassifierNarrowsTheListAndDeleteShowsAllAgain) {
    execute(QStringLiteral("insert into Races (RaceID, RaceName) values ('W', 'White'), ('A', 'Asian'), ('B', 'Black')"));
    // C3 has its Races flag at 0, so it must not be offered on the races screen; that leaves C1
    // and C2 in the combo.
    execute(QStringLiteral("insert into CodeClassifiers (CodeClassifierID, Description, Races) values "
                           "('C1', 'Census', 1), ('C2', 'Registry', 1), ('C3', 'Other family', 0)"));
    execute(QStringLiteral("insert into CodeClassifiers (CodeClassifierID) values ('C1'), ('C2') on conflict do nothing"));
    // The last row ties C1 to the value A under Ethnics. A is also a race id, so a filter that
    // ignored CodeType would wrongly add Asian to the list for C1.
    execute(QStringLiteral("insert into CodeClassifications (CodeClassifierID, CodeType, CodeValue) values "
                           "('C1', 'Races', 'W'), ('C1', 'Races', 'B'), ('C2', 'Races', 'A'), ('C1', 'Ethnics', 'A')"));
    frmCodesHeader& s = open(QStringLiteral("races"));
    QComboBox* combo = s.cmbClassificationsSearch;
    ASSERT_EQ(combo->count(), 2);   // only classifiers of races
    // Nothing is selected at first, which means no filter and the full list.
    EXPECT_EQ(combo->currentIndex(), -1);
    // The classifier id is kept as item data, so the entry is found by id and not by its displayed
    // text or position. Changing the index is what applies the filter.
    combo->setCurrentIndex(combo->findData(QStringLiteral("C1")));
    EXPECT_EQ(shownColumn(0), (QStringList{"B", "W"}));

    // A delete reloads under the filter.
    deleteCode(QStringLiteral("B"));
    // Had the reload dropped the filter, A would be listed here as well.
    EXPECT_EQ(shownColumn(0), QStringList{"W"});

    QKeyEvent deleteKey(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    // sendEvent() delivers the key before it returns, so the results can be checked at once, and
    // it does not take ownership of the event on the stack.
    QCoreApplication::sendEvent(combo, &deleteKey);
    EXPECT_EQ(combo->currentIndex(), -1);
    // A returns because the filter is gone; B stays away because it was really deleted, not just
    // filtered out.
    EXPECT_EQ(shownColumn(0), (QStringList{"A", "W"}));
}

TEST_F(CodesScreenTest, TheClassifierFilterKeepsTheSiteAndFindsFeedingMethods) {
    // NICU exists at both sites. A filter that replaced the site condition instead of adding to it
    // would list Theirs next to Neonatal.
    execute(QStringLiteral("insert into Departments (OrgID, DepartmentID, DeptName) values "
                           "('NICU1', 'NICU', 'Neonatal'), ('NICU1', 'PEDS', 'Pediatrics'), ('OTHER', 'NICU', 'Theirs')"));
    execute(QStringLiteral("insert into FeedingMethods (FeedingMethodID, Description) values ('B', 'Bottle'), ('G', 'Gavage')"));
    execute(QStringLiteral("insert into CodeClassifiers (CodeClassifierID, Description, Departments, FeedingMethods) "
                           "values ('C1', 'Units', 1, 1)"));
    execute(QStringLiteral("insert into CodeClassifiers (CodeClassifierID) values ('C1') on conflict do nothing"));
    execute(QStringLiteral("insert into CodeClassifications (CodeClassifierID, CodeType, CodeValue) values "
                           "('C1', 'Departments', 'NICU'), ('C1', 'FeedingMethods', 'G')"));
    frmCodesHeader& d = open(QStringLiteral("departments"));
    EXPECT_EQ(shownColumn(1), (QStringList{"Neonatal", "Pediatrics"}));
    // C1 is the only classifier, so it sits at index 0.
    d.cmbClassificationsSearch->setCurrentIndex(0);
    EXPECT_EQ(shownColumn(1), QStringList{"Neonatal"});

    frmCodesHeader& f = open(QStringLiteral("feedingmethods"));
    f.cmbClassificationsSearch->setCurrentIndex(0);
    EXPECT_EQ(shownColumn(0), QStringList{"G"});
}

TEST_F(CodesScreenTest, AClassifierIdIsAValueNotStatementText) {
    execute(QStringLiteral("insert into Races (RaceID, RaceName) values ('W', 'White')"));
    // The doubled quotes store the id as x') or ('1'='1. Pasted into the filter's statement it
    // would add a condition that is true for every row and list White; handled as a value it
    // matches no classification, so the grid is empty.
    execute(QStringLiteral("insert into CodeClassifiers (CodeClassifierID, Description, Races) values "
                           "('x'') or (''1''=''1', 'Odd', 1)"));
    frmCodesHeader& s = open(QStringLiteral("races"));
    s.cmbClassificationsSearch->setCurrentIndex(0);
    EXPECT_EQ(s.Tgrid1->rowCount(), 0);
}

TEST_F(CodesScreenTest, OnlyTheCloseButtonClosesTheScreen) {
    frmCodesHeader& s = open(QStringLiteral("linetypes"));
    s.show();
    // close() returns false when the widget refuses its close event, so the screen stays visible
    // and explains itself in a message. cmdClose_Click() is the way that gets through.
    EXPECT_FALSE(s.close());
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text, QStringLiteral("Please use the 'Close' or 'Cancel and Close' button to leave this screen."));
    EXPECT_EQ(messages()[0].title, QStringLiteral("Status Message"));
    EXPECT_TRUE(s.isVisible());
    s.cmdClose_Click();
    EXPECT_FALSE(s.isVisible());
}

TEST_F(CodesScreenTest, PrintingShowsTheGridOnWhiteAndRestoresItsColour) {
    // 12648447 is hex C0FFFF, and this form holds blue in the high byte: blue C0, green FF, red
    // FF.
    gGridHighlightColor = QStringLiteral("12648447");   // #ffffc0 as a Windows RGB number
    execute(QStringLiteral("insert into LineTypes (LineTypeID, Description) values ('PICC', 'Peripheral line')"));
    frmCodesHeader& s = open(QStringLiteral("linetypes"));
    QColor printedOn;
    // Starting from Portrait makes sure that the Landscape found later was set by the handler.
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    // Colour and orientation are read while printing is under way, because the screen puts the
    // colour back afterwards and the white could no longer be seen.
    DataGrid::setPrintHandler([&](DataGrid& grid, const QString&) {
        printedOn = grid.backColor();
        orientation = grid.printOrientation();
        return true;
    });
    s.Toolbar1_ButtonClick(1);
    // The handler holds references to this test's local variables, so it must be removed before
    // they go out of scope.
    DataGrid::setPrintHandler({});
    EXPECT_EQ(printedOn, QColor(Qt::white));
    EXPECT_EQ(orientation, QPageLayout::Landscape);
    EXPECT_EQ(s.Tgrid1->backColor(), QColor(QStringLiteral("#ffffc0")));
    // The colour is a global and would otherwise carry over into tests that run later.
    gGridHighlightColor.clear();
}

TEST_F(CodesScreenTest, PrintClassificationsOpensTheHostsPrintScreen) {
    // The host's screens have to be installed before the click that opens one of them.
    installHostScreens();
    QVariantList handed;
    scriptedUi().onShow(QStringLiteral("frmPrintClassifications"), [&](QDialog& d) {
        // The arguments are copied out while the dialog is being shown, so the check at the end
        // does not need the dialog any more. The cast is valid only because this screen is a
        // HostScreen.
        handed = static_cast<HostScreen&>(d).arguments();
        return int(QDialog::Accepted);
    });
    frmCodesHeader& s = open(QStringLiteral("codeclassifiers"));
    s.cmdPrintClassifications_Click();
    EXPECT_EQ(scriptedUi().shownScreens, (std::vector<QString>{"frmPrintClassifications"}));
    EXPECT_EQ(handed, QVariantList{QString()});
}

} // namespace
} // namespace tavrel
