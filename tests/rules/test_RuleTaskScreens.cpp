/*
 * Drives the task screens without a user: the tests set grid cells, move between rows and call
 * button handlers, then look at the stored rows and at the messages the scripted UI collected. The
 * fixtures store their rows before a screen is built, because Form_Load reads them. A row is saved
 * or refused when it is left, so an edit is followed by goToRow. The tests near the end need no
 * database; they check which texts count as numbers and the line built from one checklist node.
 */
#include "support/FakeInterop.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include "core/DataGrid.h"
#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "data/Recordset.h"
#include "notes/BoundGrid.h"
#include "rules/TaskNoteLineHelper.h"
#include "rules/frmRuleParmsTaskResults.h"
#include "rules/frmTaskCodesForSystem.h"
#include "rules/setup/modRuleFieldCatalogue.h"
#include "platform/WindowPlacement.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>

using namespace tavrel;
using test::scriptedUi;

namespace {

// ---------------------------------------------------------------- task result picker

class TaskResultPickerTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // The EYE codes go in as 7, 3, 5 and SortOrder puts them at 3, 5, 7, so a list kept in
        // insertion order would show. Code 9 exists, but under HEAR, which lets a test name a code
        // that is real and still not one of EYE's.
        execute(QStringLiteral("insert into TaskResultCodes (TaskCodeID, TaskResultCodeID, TaskResultDescription, "
                               "SortOrder) values ('EYE', 7, 'Retinopathy', 3), ('EYE', 3, 'Normal', 1), "
                               "('EYE', 5, 'Immature', 2), ('HEAR', 9, 'Pass', 1)"));
    }

    // Opens the picker on the list, ticks and unticks the given codes, closes it.
    QString pick(const QString& task, const QString& incoming, const std::vector<std::pair<int, bool>>& ticks = {}) {
        // The picker works on the string it is given and leaves its answer there, so it gets a
        // local copy. The copy is declared before the picker in order to outlive it, and is
        // returned after the close.
        QString list = incoming;
        frmRuleParmsTaskResults picker(task, list);
        picker.Form_Load();
        for (const auto& [code, on] : ticks) {
            // Column 0 holds the tick, column 1 the description and column 2 the result code. A
            // tick is written as -1 and any nonzero value is read as ticked.
            const int row = picker.grdResults->findRow(2, code);
            EXPECT_GE(row, 0) << code;
            picker.grdResults->setValue(row, 0, on ? -1 : 0);
        }
        // Noted before the close, so a test can compare what was ticked on the grid with the text
        // that came back.
        mTicked.clear();
        for (int r = 0; r < picker.grdResults->rowCount(); ++r)
            if (picker.grdResults->value(r, 0).toInt() != 0) mTicked << picker.grdResults->value(r, 2).toInt();
        picker.cmdClose_Click();
        return list;
    }
    // Codes ticked just before the last pick() closed its picker, in row order. Each call replaces
    // them.
    QList<int> mTicked;
};

TEST_F(TaskResultPickerTest, WritesTheTickedCodesInTheTasksOrder) {
    // The list arrives with 3 and 7 ticked; unticking 3 and ticking 5 leaves 5 and 7. The next
    // call passes 7 before 3 and gets them back in the task's order.
    EXPECT_EQ(pick(QStringLiteral("EYE"), QStringLiteral("('3','7')"), {{3, false}, {5, true}}),
              QStringLiteral("('5','7')"));
    EXPECT_EQ(pick(QStringLiteral("EYE"), QStringLiteral("('7','3')")), QStringLiteral("('3','7')"));
    EXPECT_EQ(mTicked, (QList<int>{3, 7}));
    // With no tick left the answer is an empty string, not a pair of empty brackets. The next line
    // gives a list that holds a lone quote and no code; it reads as no ticks and raises no
    // message.
    EXPECT_EQ(pick(QStringLiteral("EYE"), QStringLiteral("('3')"), {{3, false}}), QString());
    EXPECT_EQ(pick(QStringLiteral("EYE"), QStringLiteral("('')")), QString());
    EXPECT_TRUE(scriptedUi().messages.empty());
}

TEST_F(TaskResultPickerTest, ShowsTheTasksCodesWithTheirTicks) {
    QString list = QStringLiteral("('5')");
    frmRuleParmsTaskResults picker(QStringLiteral("EYE"), list);
    picker.Form_Load();
    EXPECT_EQ(picker.windowTitle(), QStringLiteral("Task Result Codes Select"));
    EXPECT_EQ(picker.Label1->text(), QStringLiteral("Results"));
    EXPECT_EQ(picker.grdResults->column(2).caption, QStringLiteral("ResultID"));
    EXPECT_EQ(picker.grdResults->value(1, 1).toString(), QStringLiteral("Immature"));
    EXPECT_TRUE(picker.grab().save(QDir::temp().filePath(QStringLiteral("frmRuleParmsTaskResults.png"))));
}

TEST_F(TaskResultPickerTest, ACodeTheTaskNoLongerHasIsReportedAndDropped) {
    // Code 9 belongs to HEAR, so for EYE it counts as deleted although the table still has it. The
    // sound code 5 beside it is kept.
    EXPECT_EQ(pick(QStringLiteral("EYE"), QStringLiteral("('9','5')")), QStringLiteral("('5')"));
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("It appears that this code was deleted: 9.  It will be ignored."));

    // Clears the first message, so the count below belongs to the second pick alone. A task
    // without codes reports each incoming code separately, which makes two.
    scriptedUi().reset();
    EXPECT_EQ(pick(QStringLiteral("NONE"), QStringLiteral("('1','2')")), QString());
    EXPECT_EQ(scriptedUi().messages.size(), 2u);
}

// ---------------------------------------------------------------- system task codes

class TaskCodesScreenTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // Set before seed() opens the screen, because the title shows the user and the level
        // decides whether the grid can be edited.
        gUserID = QStringLiteral("JD");
        gSecurityLevel = 2;
        seed();
    }
    // The task codes, stored afresh when asked, and the screen opened on them.
    void seed(bool rows = true) {
        // With rows false the stored rows stay as a test altered them and just the screen is
        // opened anew. Of the four rows written here the screen lists three; General task is left
        // out. Eye has no flash and null hours, Hearing has flash and 4 hours, and the cases below
        // start from these values.
        if (rows) {
            execute(QStringLiteral("delete from TaskCodesForSystem"));
            execute(QStringLiteral("insert into TaskCodesForSystem (TaskCodeID, TaskDescription, TriggerWarning, "
                                   "RemindHoursBefore) values ('General task', 'General', 0, null), "
                                   "('Hearing', 'Hearing screen', 1, 4), ('Eye', 'Eye exam', 0, null), "
                                   "('Car', 'Car seat test', 1, 2)"));
        }
        screen = std::make_unique<frmTaskCodesForSystem>();
        screen->Form_Load();
    }
    QStringList ids() {
        QStringList list;
        for (int r = 0; r < screen->Tgrid1->rowCount(); ++r)
            list << screen->Tgrid1->cellValue(r, QStringLiteral("TaskCodeID")).toString();
        return list;
    }
    // Looks the task up in the grid's present order, not in the table. The result is -1 for a task
    // the grid does not list, such as General task.
    int row(const char* id) { return int(ids().indexOf(QString::fromLatin1(id))); }
    QVariant stored(const char* id, const char* column) {
        // A column name cannot be a bound parameter, so it is put into the text and must be a
        // literal from the test. The task ID goes in as $1.
        return scalar(QStringLiteral("select %1 from TaskCodesForSystem where TaskCodeID = $1").arg(QLatin1String(column)),
                      {QString::fromLatin1(id)});
    }
    std::unique_ptr<frmTaskCodesForSystem> screen;
};

TEST_F(TaskCodesScreenTest, ListsTheSystemTasksByDescriptionAndStampsSavedRows) {
    EXPECT_EQ(ids(), (QStringList{"Car", "Eye", "Hearing"}));
    EXPECT_TRUE(screen->windowTitle().endsWith(QStringLiteral("   -  LOGGED IN USERID: JD")));

    // Column 1 is the description. The edit alone is not yet the save; moving to another row
    // stores it and stamps the user and time.
    screen->Tgrid1->editCell(row("Hearing"), 1, QStringLiteral("Hearing test"));
    screen->Tgrid1->goToRow(row("Eye"));
    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_EQ(stored("Hearing", "TaskDescription").toString(), QStringLiteral("Hearing test"));
    EXPECT_EQ(stored("Hearing", "UpdatedBy").toString(), QStringLiteral("JD"));
    EXPECT_TRUE(stored("Hearing", "UpdatedOn").toDateTime().isValid());
    screen->cmdClose_Click();
    EXPECT_TRUE(scriptedUi().messages.empty());
}

// The flash rule holds for every value put into the flash or its hours, as
// the row is left and at Close: a refused row stores nothing and stays as typed.
TEST_F(TaskCodesScreenTest, TheFlashRuleRefusesARowThatBreaksItWhateverTheHours) {
    const QString cannot = QStringLiteral("Hours cannot be entered if Flash Reminder Button is not selected.");
    const QString must = QStringLiteral("Hours must be entered if Flash Reminder Button is selected.");
    // Hours has three states: nullptr leaves the cell alone, "" empties it, and other text is
    // typed in. Zero is an entry too, so "0" without the flash is refused just like "12". An empty
    // refusal marks a case that must be stored, and such a case has to give both flash and hours,
    // because the checks on it read both.
    const struct {
        const char* id;
        int flash;   // -1: left as stored
        const char* hours;   // nullptr: left as stored
        QString refusal;
    } cases[] = {
        {"Eye", -1, "12", cannot},
        {"Eye", -1, "0", cannot},
        {"Hearing", 0, nullptr, cannot},
        {"Hearing", -1, "", must},
        {"Eye", 1, nullptr, must},
        {"Eye", 1, "12", {}},
        {"Hearing", 0, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + std::to_string(c.flash) + " " + (c.hours ? c.hours : "-"));
        // Each case gets fresh rows and a new screen. A refused row stays pending in its screen
        // and would otherwise reach into the next case.
        seed();
        scriptedUi().reset();
        const QVariant flashBefore = stored(c.id, "TriggerWarning");
        const QVariant hoursBefore = stored(c.id, "RemindHoursBefore");
        // Flash goes in first, hours second. Eye with flash 1 and "12" passes through flash
        // without hours on the way, and no message may come of it, since the rule is checked on
        // leaving the row and not per cell.
        if (c.flash >= 0) screen->Tgrid1->editCell(row(c.id), 3, c.flash == 1);
        if (c.hours) screen->Tgrid1->editCell(row(c.id), 4, QString::fromLatin1(c.hours));
        screen->Tgrid1->goToRow(row("Car"));
        if (c.refusal.isEmpty()) {
            EXPECT_TRUE(scriptedUi().messages.empty());
            EXPECT_EQ(stored(c.id, "TriggerWarning").toInt(), c.flash);
            // Tests the first character: an emptied cell must be stored as null, not as 0.
            EXPECT_EQ(stored(c.id, "RemindHoursBefore"), *c.hours ? QVariant(QString::fromLatin1(c.hours).toInt()) : QVariant());
            EXPECT_EQ(stored(c.id, "UpdatedBy").toString(), QStringLiteral("JD"));
            continue;
        }
        ASSERT_EQ(scriptedUi().messages.size(), 1u);
        EXPECT_EQ(scriptedUi().messages[0].text, c.refusal);
        EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Error Message"));
        EXPECT_EQ(stored(c.id, "TriggerWarning"), flashBefore);
        EXPECT_EQ(stored(c.id, "RemindHoursBefore"), hoursBefore);
        // The seeded rows have no UpdatedBy, so null here shows that not even the stamp of the
        // refused save was written.
        EXPECT_TRUE(stored(c.id, "UpdatedBy").isNull());
        // The row stays current, as typed; Close does not leave it behind.
        EXPECT_EQ(screen->Tgrid1->currentBoundRow(), row(c.id));
        EXPECT_NE(screen->rows().EditMode(), adEditNone);
        // Close tries the pending row again, so the same refusal comes a second time and the
        // recordset stays open.
        screen->cmdClose_Click();
        ASSERT_EQ(scriptedUi().messages.size(), 2u);
        EXPECT_EQ(scriptedUi().messages[1].text, c.refusal);
        EXPECT_TRUE(screen->rows().isOpen());
        EXPECT_TRUE(stored(c.id, "UpdatedBy").isNull());
    }
}

// A stored row that breaks the rule takes a change of another cell; Close still names it.
TEST_F(TaskCodesScreenTest, AStoredRowBreakingTheRuleTakesAChangeOfItsOtherCells) {
    // Eye has no flash, so 5 hours break the rule in the table itself. The screen must be reopened
    // with seed(false), as seed() would write the sound row back.
    execute(QStringLiteral("update TaskCodesForSystem set RemindHoursBefore = 5 where TaskCodeID = 'Eye'"));
    seed(false);
    screen->Tgrid1->editCell(row("Eye"), 1, QStringLiteral("Eye test"));
    screen->Tgrid1->goToRow(row("Car"));
    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_EQ(stored("Eye", "TaskDescription").toString(), QStringLiteral("Eye test"));
    screen->cmdClose_Click();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("Hours cannot be entered if Flash Reminder Button is not selected."));
}

// Hours that are no number, or no whole number of up to four digits, are
// refused naming the cell, never stored as an empty cell; the stored hours stay.
TEST_F(TaskCodesScreenTest, HoursThatAreNoNumberOfFourDigitsAreRefusedNeverEmptied) {
    // The flash is on, so hours are allowed here and a refusal can come only from the check of the
    // typed text.
    execute(QStringLiteral("update TaskCodesForSystem set TriggerWarning = 1, RemindHoursBefore = 5 where TaskCodeID = 'Eye'"));
    // The first two count as no number, even 1e1, which a floating point conversion would read as
    // 10. The last two are numbers but not whole ones of up to four digits, and they get the other
    // message.
    for (const char* typed : {"twelve", "1e1", "12345", "-3"}) {
        SCOPED_TRACE(typed);
        seed(false);
        scriptedUi().reset();
        screen->Tgrid1->editCell(row("Eye"), 4, QString::fromLatin1(typed));
        screen->Tgrid1->goToRow(row("Car"));
        ASSERT_EQ(scriptedUi().messages.size(), 1u);
        const bool noNumber = QLatin1String(typed) == QLatin1String("twelve") || QLatin1String(typed) == QLatin1String("1e1");
        EXPECT_EQ(scriptedUi().messages[0].text,
                  noNumber ? QStringLiteral("Flash Reminder Button Hours Before must be a number, not %1.")
                                 .arg(QString::fromLatin1(typed))
                           : QStringLiteral("Flash Reminder Button Hours Before must be a whole number of up to four "
                                            "digits, not %1.")
                                 .arg(QString::fromLatin1(typed)));
        EXPECT_EQ(stored("Eye", "RemindHoursBefore").toInt(), 5);
        // The grid must give 5 as well; unlike a row refused by the flash rule, this one does not
        // keep the typed value.
        EXPECT_EQ(screen->Tgrid1->cellValue(row("Eye"), QStringLiteral("RemindHoursBefore")).toInt(), 5);
    }
}

TEST_F(TaskCodesScreenTest, ABlankTaskIDIsRefusedAndTheRowKept) {
    // Two spaces count as blank. After the refusal the grid still answers Eye for the row, which
    // the list of IDs below checks.
    screen->Tgrid1->editCell(row("Eye"), 0, QStringLiteral("  "));
    screen->Tgrid1->goToRow(row("Car"));
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("Task ID cannot be blank."));
    EXPECT_EQ(ids(), (QStringList{"Car", "Eye", "Hearing"}));
    EXPECT_EQ(stored("Eye", "TaskDescription").toString(), QStringLiteral("Eye exam"));
}

TEST_F(TaskCodesScreenTest, LevelOneOnlyLooks) {
    // The screen from SetUp was opened at level 2, so the test lowers the level and opens a second
    // one.
    gSecurityLevel = 1;
    frmTaskCodesForSystem viewer;
    viewer.Form_Load();
    EXPECT_FALSE(viewer.Tgrid1->editable());

    // A screenshot of the screen as the user sees it.
    viewer.resize(900, 300);
    const QString path = QDir::temp().filePath(QStringLiteral("frmTaskCodesForSystem.png"));
    EXPECT_TRUE(viewer.grab().save(path));
    EXPECT_EQ(viewer.Label1->text(), QStringLiteral("Task Codes for System"));
    EXPECT_EQ(viewer.Tgrid1->horizontalHeaderItem(4)->text(), QStringLiteral("Flash Reminder Button Hours Before"));
}

TEST_F(TaskCodesScreenTest, EveryTaskIsReadableOnTheGridColourOnA1366x768Screen) {
    // The grid colour as the program's start sets it: cyan, kept as a Windows RGB number.
    const QString before = gGridHighlightColor;
    // A Windows RGB number keeps red in the lowest byte: 16776960 is 255 x 65536 + 255 x 256 + 0,
    // so blue 255, green 255, red 0. That is the QColor(0, 255, 255) expected below.
    gGridHighlightColor = QStringLiteral("16776960");
    frmTaskCodesForSystem shown;
    shown.Form_Load();
    // Put back at once so that later tests keep their colour. The pixel check still expects cyan,
    // so the screen must have taken the colour by the end of Form_Load.
    gGridHighlightColor = before;
    PlaceWithin(shown, QRect(0, 0, 1366, 768), QMargins(4, 30, 4, 4));
    shown.show();
    // Lets the pending layout and paint events run; before that the row positions need not be
    // final.
    QApplication::processEvents();
    const QImage image = shown.grab().toImage();
    EXPECT_TRUE(image.save(QDir::temp().filePath(QStringLiteral("frmTaskCodesForSystem-placed.png"))));

    BoundGrid& grid = *shown.Tgrid1;
    ASSERT_EQ(grid.rowCount(), 3);
    const int current = grid.currentRow();
    for (int r = 0; r < grid.rowCount(); ++r) {
        SCOPED_TRACE(r);
        // The whole row lies in the grid's view.
        EXPECT_GE(grid.rowViewportPosition(r), 0);
        EXPECT_LE(grid.rowViewportPosition(r) + grid.rowHeight(r), grid.viewport()->height());
        // The current row is held to the position check above but not to the colour checks.
        if (r == current) continue;
        // An empty cell shows the grid colour; the description is dark text.
        const QRect empty = grid.visualRect(grid.model()->index(r, 6));
        // The image is of the whole form, so grid positions are mapped to form coordinates first.
        // They match image pixels at a device pixel ratio of 1.
        EXPECT_EQ(image.pixelColor(grid.viewport()->mapTo(&shown, empty.center())), QColor(0, 255, 255));
        const QRect cell = grid.visualRect(grid.model()->index(r, 1));
        const QPoint origin = grid.viewport()->mapTo(&shown, cell.topLeft());
        int dark = 0;
        // Counts text pixels. Cyan has a lightness of about 127, so the background stays above the
        // limit of 100 and is not counted.
        for (int x = 0; x < cell.width(); ++x)
            for (int y = 0; y < cell.height(); ++y)
                if (image.pixelColor(origin + QPoint(x, y)).lightness() < 100) ++dark;
        EXPECT_GT(dark, 10);
    }
}

TEST_F(TaskCodesScreenTest, HelpShowsTheScreensTopic) {
    // Installed after the screen was opened but before the click, which is when the call is made
    // and recorded.
    test::FakeInteropState& interop = test::FakeInterop::install();
    EXPECT_EQ(screen->cmdHelp->text(), QStringLiteral("Help"));
    screen->cmdHelp->click();
    EXPECT_TRUE(interop.calls.contains(QStringLiteral("DisplayHelp(System_Task_Codes_Screen.htm)")))
        << interop.calls.join(u'|').toStdString();
}

// A rule's value is a number only when it is a finite one.
TEST(RuleValueNumbers, NaNAndInfinityAreNoNumber) {
    // Blanks around the number and a minus sign are accepted.
    for (const char* text : {"12", " 3.5 ", "-2"}) EXPECT_TRUE(IsRuleNumber(QString::fromLatin1(text))) << text;
    for (const char* text : {"NaN", "inf", "-Infinity", "x", ""}) EXPECT_FALSE(IsRuleNumber(QString::fromLatin1(text))) << text;
}

// ---------------------------------------------------------------- checklist line

TEST(TaskNoteLineHelperTest, BuildsTheLineOfOneNode) {
    // The expected line is compared whole, blanks included. A last name without a first name keeps
    // the gap, as in "Done by  Lee", and an action node shows neither person nor date. The state
    // is matched by case, so "ch" gets no mark but is still shown.
    struct Case {
        const char* what;
        const char* state;
        QVariant date;
        bool hasChildren, multi, action;
        QVariant first, last, comments;
        bool printAll;
        const char* line;
        bool shows;
    };
    const QDate day(2024, 3, 5);
    const QVariant null;
    const Case cases[] = {
        {"checked at the end of the frame", "Ch", day, false, false, false, "Ann", "Lee", "ok", false,
         "[X ] Done by Ann Lee on 03/05/24 14:00  ok", true},
        {"not applicable, no person", "NA", day, false, false, false, null, null, null, false,
         "[NA] Done on 03/05/24 14:00", true},
        {"unchecked leaf is never shown", "Un", day, false, false, false, null, null, "later", true,
         "[  ] Done on 03/05/24 14:00  later", false},
        {"unchecked multiple action", "Un", null, true, true, false, null, null, null, false, "[M ] Done", false},
        {"unchecked with children", "Un", null, true, false, false, null, null, null, false, "Done", false},
        {"lower-case state has no mark", "ch", day, false, false, false, null, "Lee", null, false,
         "Done by  Lee on 03/05/24 14:00", true},
        {"checked action node", "Ch", day, false, false, true, "Ann", "Lee", null, false, "[X ] Done", true},
        {"checked without a date", "Ch", null, false, false, false, null, null, null, false, "[X ] Done", false},
    };
    for (const Case& c : cases) {
        Recordset rs;
        // The record is built in memory. The fields are variants so that one set of columns takes
        // nulls, dates, flags and text.
        for (const char* f : {"TreeDepth", "ChecklistDate", "ChecklistTime", "CheckState", "HasChildren",
                              "IsMultiAction", "IsActionNode", "TaskResultDescription", "Firstname", "LastName",
                              "ChecklistComments"})
            rs.AppendField(QString::fromLatin1(f), adVariant);
        rs.Open();
        rs.AddNew();
        rs["TreeDepth"] = 2;
        rs["ChecklistDate"] = c.date.isNull() ? QVariant() : QVariant(QDateTime(c.date.toDate(), QTime(0, 0)));
        // Date and time are separate columns. A time alone sits on 30 December 1899, day zero of
        // OLE dates, so the helper has to join it with ChecklistDate to get 03/05/24 14:00.
        rs["ChecklistTime"] = QDateTime(QDate(1899, 12, 30), QTime(14, 0));
        rs["CheckState"] = QString::fromLatin1(c.state);
        rs["HasChildren"] = c.hasChildren;
        rs["IsMultiAction"] = c.multi;
        rs["IsActionNode"] = c.action;
        rs["TaskResultDescription"] = QStringLiteral("Done");
        rs["Firstname"] = c.first;
        rs["LastName"] = c.last;
        rs["ChecklistComments"] = c.comments;
        rs.Update();

        TaskNoteLineHelper helper;
        // Set before Setup, because Setup works out the text and whether the node shows.
        helper.PrintNodesNotInTimeframe = c.printAll;
        // The frame runs from 8:00 to 14:00 and the node lies at 14:00, so the end belongs to the
        // frame.
        helper.Setup(rs, QDateTime(day, QTime(8, 0)), QDateTime(day, QTime(14, 0)));
        EXPECT_EQ(helper.LineText, QString::fromLatin1(c.line)) << c.what;
        EXPECT_EQ(helper.ShouldShow, c.shows) << c.what;
        EXPECT_EQ(helper.Depth, 2) << c.what;

        // One second after the end of the frame the node is left out.
        helper.Setup(rs, QDateTime(day, QTime(8, 0)), QDateTime(day, QTime(13, 59, 59)));
        // Outside the frame a node needs printAll, a state other than Un and a date. The one row
        // with printAll set is unchecked, so it stays hidden too.
        EXPECT_EQ(helper.ShouldShow, c.printAll && std::string(c.state) != "Un" && !c.date.isNull()) << c.what;
        // Compares the beginning only, which leaves room for text added after the line of a node
        // outside the frame.
        EXPECT_TRUE(helper.LineText.startsWith(QString::fromLatin1(c.line))) << c.what;
    }
}

} // namespace
