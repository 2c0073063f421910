/*
 * Exercises the screen that edits the comments of one template topic by calling its handlers
 * directly and comparing the results with the database. Control runs from seeded tables and
 * globals, through load(), to drag, edit and button calls on the two grids. Results are mostly
 * read back by SQL, so an expectation concerns what was stored and not merely what a grid
 * displays. Message boxes go through scriptedUi(), which records their texts and supplies the
 * scripted answers. Rows and globals are set up before load(), and an answer before the handler
 * that asks for it.
 */
#include "NoteTextFixture.h"

#include "data/DE1.h"
#include "notes/BoundGrid.h"
#include "notes/NoteTextGlobals.h"
#include "notes/frmTemplatesComments.h"
#include "support/FakeSettings.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

using test::kMicro;
using test::scriptedUi;

// Gives the tests a common start: one template with one topic, no line comments yet, and three
// personal selectable comments. Tests add line comments themselves, because the numbering and key
// expectations depend on exactly which rows exist.
class TemplatesCommentsTest : public test::NoteTextTest {
protected:
    void SetUp() override {
        NoteTextTest::SetUp();
        // The pointer refers to settings owned elsewhere. It is kept so that a test can change a
        // setting while a screen is already loaded.
        settings = &test::installFakeSettings();
        (*settings)[QStringLiteral("AllowPersonalNoteLineComments")] = QStringLiteral("True");
        (*settings)[QStringLiteral("AllowGlobalNoteLineComments")] = QStringLiteral("True");
        // Globals outlive a test, and the captions test switches this one to true, so it is put
        // back here.
        gAllUsersMode = false;
        // A fixed date makes planned dates predictable: with 2024-05-06 as the current date,
        // "Today - PM" is expected to be stored as 2024-05-07.
        gCurrentDate = QDateTime(QDate(2024, 5, 6), QTime(0, 0));
        // The 5 and RESP must agree with the template line inserted below; lineComment() and
        // line() also have the 5 written into their SQL.
        gCommentsTemplateLineID = 5;
        gCommentsNoteLineCodeID = QStringLiteral("RESP");
        gCommentsNoteLineDescription = QStringLiteral("Respiratory");
        execute("insert into NoteTemplateHeaders (TemplateID, TemplateDescription) values (1, 'Daily')");
        execute("insert into NoteTemplateLines (TemplateLineID, TemplateID, NoteLineCodeID) values (5, 1, 'RESP')");
        // CBC is entered twice on purpose: the captions test expects it once among the lab
        // choices, which come sorted after a blank one.
        execute("insert into Labs (LabName) values ('CBC'), ('BMP'), ('CBC')");
        // The three rows cover different cases: a blank comment, whose deletion has its own
        // question; a complete plan with lab and time; and a lab lacking its time, which the row
        // check refuses once it is on the line.
        selectableComment(1, QStringLiteral(" "));
        selectableComment(2, QStringLiteral("Clear"), true, QStringLiteral("CBC"), QStringLiteral("Today - PM"));
        selectableComment(3, QStringLiteral("Lab without time"), false, QStringLiteral("BMP"), QString());
    }
    // The key doubles as SortSeq. The row belongs to JDOE with AllUsers 0, so the list for all
    // users stays empty. A null lab or time is stored as SQL NULL, whereas an empty but non-null
    // string would be stored as an empty string.
    void selectableComment(int key, const QString& text, bool plan = false, const QString& lab = QString(),
                           const QString& time = QString()) {
        execute("insert into NoteComments (MyKey, CommentType, Comment, UserID, AllUsers, CommentTypeDefault, SortSeq, "
                "TypicallyPlanComment, TypicalLabAssociated, TypicalLabTime, DischargeComment) "
                "values ($1, 'RESP', $2, 'JDOE', 0, false, $1, $3, $4, $5, false)",
                {key, text, plan, lab.isNull() ? QVariant() : QVariant(lab), time.isNull() ? QVariant() : QVariant(time)});
    }
    // The number is free so that a test can start from 1, 11, 21 or from 10, 20, 30. The key
    // matters too: new comments are expected to take the next key above the highest, so after 7, 8
    // and 9 comes 10.
    void lineComment(int key, int number, const QString& text) {
        execute("insert into NoteTemplateLineComments (TemplateLineCommentsID, OrgID, TemplateID, TemplateLineID, "
                "CommentNumber, PatientNoteComment, PlanFlag, DischargeComment) values ($1, 'ORG1', 1, 5, $2, $3, false, false)",
                {key, number, text});
    }
    // Preparation comes before construction, and Form_Load is called by hand. Globals have to be
    // right before this call; to see another mode, a test loads a second screen. The caller owns
    // the returned screen.
    std::unique_ptr<frmTemplatesComments> load() {
        Prepare_Template_Comments();
        auto screen = std::make_unique<frmTemplatesComments>();
        screen->Form_Load();
        return screen;
    }
    // Matches the whole text and returns the first hit, or -1 when there is none. Rows are looked
    // up by text so that tests need not rely on the order of the list.
    int selectableRow(const frmTemplatesComments& s, const QString& text) {
        for (int r = 0; r < s.grdPossibleComments->rowCount(); ++r)
            if (s.grdPossibleComments->item(r, 0)->text() == text) return r;
        return -1;
    }
    // Drags the selectable comment onto the line row (-1: below the rows).
    void dropSelectable(frmTemplatesComments& s, const QString& text, int lineRow) {
        // A failed assertion here returns from this helper but does not stop the calling test, so
        // later expectations may fail as a consequence.
        ASSERT_TRUE(s.grdPossibleComments_DragCell(selectableRow(s, text)));
        s.grdTemplateLineComments_DragOver(lineRow);
        // The string names the grid the drag came from: SelectText for the selectable list,
        // CommentLines for the topic's own comments. The drop handlers choose between insert, move
        // and refusal by it.
        s.grdTemplateLineComments_DragDrop(QStringLiteral("SelectText"));
    }
    // number | text | key, in comment order.
    std::vector<QString> line() {
        std::vector<QString> rows;
        // concat_ws leaves out NULL but keeps empty strings: a NULL comment numbered 10 with key 7
        // would read "10|7", an empty one "10||7".
        auto rs = cn().exec(QStringLiteral("select concat_ws('|', CommentNumber, PatientNoteComment, TemplateLineCommentsID) "
                                           "from NoteTemplateLineComments where TemplateLineID = 5 order by CommentNumber"));
        for (int i = 0; i < rs.rows(); ++i) rows.push_back(rs.text(i, 0));
        return rows;
    }
    QHash<QString, QVariant>* settings = nullptr;
};

TEST_F(TemplatesCommentsTest, CaptionsNameTheTopicAndTheListOwner) {
    auto screen = load();
    EXPECT_EQ(screen->windowTitle(), QStringLiteral("Template Outline Topic Comments for Respiratory for Jane Q Doe  -  "
                                                    "LOGGED IN USERID: JDOE"));
    EXPECT_EQ(screen->grdPossibleComments->horizontalHeaderItem(0)->text(),
              QStringLiteral("Selectable Comment Text for Jane Q Doe"));
    // Column 5 holds the lab type and column 6 the lab time; the blank first choice is how a user
    // takes a lab off again.
    EXPECT_EQ(screen->grdTemplateLineComments->boundColumns()[5].choices, (QStringList{" ", "BMP", "CBC"}));
    EXPECT_EQ(screen->grdPossibleComments->rowCount(), 3);
    EXPECT_TRUE(saveShot(*screen, QStringLiteral("frmTemplatesComments")));

    // The mode is changed after the first screen was loaded, so a second screen is needed to see
    // its effect.
    gAllUsersMode = true;
    auto all = load();
    EXPECT_EQ(all->windowTitle(), QStringLiteral("Template Outline Topic Comments for Respiratory for ALL USERS  -  "
                                                 "LOGGED IN USERID: JDOE"));
    EXPECT_EQ(all->grdPossibleComments->horizontalHeaderItem(0)->text(),
              QStringLiteral("Selectable Comment Text for ALL USERS"));
    EXPECT_EQ(all->grdPossibleComments->rowCount(), 0);
}

// An append adds 10 to the last number and starts at 1 on an empty line, giving 1, 11, 21.
// Existing comments are not renumbered, and keys count 1, 2, 3 independently of the numbers.
TEST_F(TemplatesCommentsTest, AppendedCommentsAreNumberedOneElevenTwentyOne) {
    auto screen = load();
    dropSelectable(*screen, QStringLiteral("Clear"), -1);
    dropSelectable(*screen, QStringLiteral(" "), -1);
    dropSelectable(*screen, QStringLiteral("Lab without time"), -1);
    EXPECT_EQ(line(), (std::vector<QString>{"1|Clear|1", "11| |2", "21|Lab without time|3"}));
    // The appended lab without a time is refused by the next drag start.
    EXPECT_FALSE(screen->grdPossibleComments_DragCell(0));
    EXPECT_EQ(scriptedUi().messages.back().text, QStringLiteral("Lab time must be selected if lab type selected."));
    // Eight columns are asked for but seven parts come back, because LabPlannedDate is still NULL
    // and is skipped. The append copies lab and time without working out the date.
    EXPECT_EQ(scalar("select concat_ws('|', OrgID, TemplateID, PlanFlag, LabTypePlanned, LabTime, LabPlannedDate, "
                     "AutoBuiltFromClinicalData, UpdatedBy) from NoteTemplateLineComments where TemplateLineCommentsID = 1")
                  .toString(),
              QStringLiteral("ORG1|1|t|CBC|Today - PM|f|JDOE"));
    // The trailing bar shows that LabTime is stored as an empty string and not as NULL; the NULL
    // date after it adds nothing.
    EXPECT_EQ(scalar("select concat_ws('|', LabTypePlanned, LabTime, LabPlannedDate) from NoteTemplateLineComments "
                     "where TemplateLineCommentsID = 3").toString(),
              QStringLiteral("BMP|"));
    EXPECT_EQ(screen->grdTemplateLineComments->rowCount(), 3);
}

// Unlike an append, an insert or a move between rows renumbers the whole line in tens. Keys stay
// with their comments, so 1, 11, 21 becomes 10, 20, 30, 40 with the new key 10 in third place.
TEST_F(TemplatesCommentsTest, InsertsLandAfterTheTargetAndMovesKeepTheirKeys) {
    lineComment(7, 1, QStringLiteral("first"));
    lineComment(8, 11, QStringLiteral("second"));
    lineComment(9, 21, QStringLiteral("third"));
    auto screen = load();
    dropSelectable(*screen, QStringLiteral("Clear"), 1);
    EXPECT_EQ(line(), (std::vector<QString>{"10|first|7", "20|second|8", "30|Clear|10", "40|third|9"}));

    // Onto itself: same key, same place.
    ASSERT_TRUE(screen->grdTemplateLineComments_DragCell(1));
    screen->grdTemplateLineComments_DragOver(1);
    screen->grdTemplateLineComments_DragDrop(QStringLiteral("CommentLines"));
    EXPECT_EQ(line(), (std::vector<QString>{"10|first|7", "20|second|8", "30|Clear|10", "40|third|9"}));

    // The first comment moves after the last row the pointer passed over.
    ASSERT_TRUE(screen->grdTemplateLineComments_DragCell(0));
    // The target is row 3, the last one, and the later -1 does not send the comment elsewhere. Key
    // 7 goes from 10 to 40 while the other three each move up by ten.
    screen->grdTemplateLineComments_DragOver(3);
    screen->grdTemplateLineComments_DragOver(-1);
    screen->grdTemplateLineComments_DragDrop(QStringLiteral("CommentLines"));
    EXPECT_EQ(line(), (std::vector<QString>{"10|second|8", "20|Clear|10", "30|third|9", "40|first|7"}));
}

TEST_F(TemplatesCommentsTest, TheRowCheckKeepsPlannedLabsWhole) {
    // Seeded without text so that the row check can be seen filling it in from the lab and its
    // time.
    lineComment(7, 10, QString());
    lineComment(8, 20, QStringLiteral("kept"));
    auto screen = load();
    BoundGrid& grid = *screen->grdTemplateLineComments;

    // A time without a lab type is refused, and the refusal must also stop OK from closing, or the
    // user would lose the chance to correct the row.
    grid.editCell(0, 6, QStringLiteral("Today - PM"));
    screen->cmdOK_Click();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("Lab type must be selected if lab time selected."));
    EXPECT_TRUE(DE1().rs(QStringLiteral("NoteTemplateLineComments")).isOpen());   // still open
    grid.goToRow(1);   // leaving the refused row drops its change
    EXPECT_EQ(scalar("select LabTime from NoteTemplateLineComments where TemplateLineCommentsID = 7").toString(), QString());

    grid.editCell(0, 5, QStringLiteral("CBC"));
    EXPECT_FALSE(screen->Validate_Comment_Line());
    EXPECT_EQ(scriptedUi().messages.back().text, QStringLiteral("Lab time must be selected if lab type selected."));

    // The pair is now complete, so leaving the row stores it. The empty text becomes "CBC Today -
    // PM", the plan flag is set, and the planned date falls one day after gCurrentDate.
    grid.editCell(0, 6, QStringLiteral("Today - PM"));
    grid.goToRow(1);
    EXPECT_EQ(scalar("select concat_ws('|', PatientNoteComment, PlanFlag, LabPlannedDate::date, UpdatedBy) "
                     "from NoteTemplateLineComments where TemplateLineCommentsID = 7")
                  .toString(),
              QStringLiteral("CBC Today - PM|t|2024-05-07|JDOE"));

    // The blank choice counts as no lab at all. Both cells must be blanked, since either one alone
    // would be refused; the planned date then goes back to NULL and OK can close.
    grid.editCell(0, 5, QStringLiteral(" "));
    grid.editCell(0, 6, QStringLiteral(" "));
    screen->cmdOK_Click();
    EXPECT_TRUE(scalar("select LabPlannedDate from NoteTemplateLineComments where TemplateLineCommentsID = 7").isNull());
    EXPECT_FALSE(DE1().rs(QStringLiteral("NoteTemplateLineComments")).isOpen());
}

TEST_F(TemplatesCommentsTest, TypedTextLosesControlCharactersButKeepsAccents) {
    EXPECT_EQ(frmTemplatesComments::CleanCommentText(QStringLiteral("Crackles\r\nbilat\terally, r\u00e9sum\u00e9")),
              QStringLiteral("Crackles  bilat erally, r\u00e9sum\u00e9"));
    lineComment(7, 10, QStringLiteral("old"));
    auto screen = load();
    // The same cleaning applies to text edited in the grid, here when OK stores the row.
    screen->grdTemplateLineComments->editCell(0, 3, QStringLiteral("na\u00efve\nline"));
    screen->cmdOK_Click();
    EXPECT_EQ(line(), (std::vector<QString>{"10|na\u00efve line|7"}));
}

// Deleting leaves a gap: 10, 20, 30 without its middle comment stays 10, 30, with no renumbering
// as after an insert.
TEST_F(TemplatesCommentsTest, DeletingLineCommentsKeepsTheOtherNumbers) {
    auto empty = load();
    // With no line comments there is nothing to delete, so the button warns.
    empty->cmdDeletePatientComm_Click();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("No comment has been selected."));
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Warning Message"));

    lineComment(7, 10, QStringLiteral("a"));
    lineComment(8, 20, QStringLiteral("b"));
    lineComment(9, 30, QStringLiteral("c"));
    auto screen = load();
    // A drag from the wrong grid is refused by its source name, even though a valid row was picked
    // up.
    ASSERT_TRUE(screen->grdPossibleComments_DragCell(0));
    screen->cmdDeletePatientComm_DragDrop(QStringLiteral("SelectText"));
    EXPECT_EQ(scriptedUi().messages.back().text,
              QStringLiteral("You can only drop comments from the \"Topic Comments\" grid onto this button."));
    ASSERT_TRUE(screen->grdTemplateLineComments_DragCell(1));
    screen->cmdDeletePatientComm_DragDrop(QStringLiteral("CommentLines"));
    EXPECT_EQ(line(), (std::vector<QString>{"10|a|7", "30|c|9"}));
}

TEST_F(TemplatesCommentsTest, DeletingASelectableCommentAsksAndTakesItsGroupsAlongInOneAuditedChange) {
    // Puts comment 2 into a group, so that its deletion has a dependent row to remove as well.
    execute("insert into NoteCommentGroupDetails (NoteCommentGroupID, CommentID) values (4, 2)");
    auto screen = load();
    screen->cmdDeleteSelComm_DragDrop(QStringLiteral("CommentLines"));
    EXPECT_EQ(scriptedUi().messages.back().text,
              QStringLiteral("You can only drop comments from the \"Selectable Comments\" grid onto this button."));

    ASSERT_TRUE(screen->grdPossibleComments_DragCell(selectableRow(*screen, QStringLiteral(" "))));
    // The question is asked inside the handler, so the answer has to be scripted beforehand.
    scriptedUi().answer(vbNo);
    screen->cmdDeleteSelComm_DragDrop(QStringLiteral("SelectText"));
    EXPECT_EQ(scriptedUi().messages.back().text,
              QStringLiteral("You must have at least one blank comment in your selection list.   Are you sure you want "
                             "to delete this one?"));
    EXPECT_EQ(scalar("select count(*) from NoteComments").toInt(), 3);

    // No drop is needed for the button: the row picked up by the drag start is the one the click
    // asks about.
    ASSERT_TRUE(screen->grdPossibleComments_DragCell(selectableRow(*screen, QStringLiteral("Clear"))));
    scriptedUi().answer(vbYes);
    screen->cmdDeleteSelComm_Click();
    EXPECT_EQ(scriptedUi().messages.back().text,
              QStringLiteral("Are you sure you want to delete the selectable comment: \r\n\r\nClear?"));
    EXPECT_EQ(scalar("select count(*) from NoteComments where MyKey = 2").toInt(), 0);
    EXPECT_EQ(scalar("select count(*) from NoteCommentGroupDetails").toInt(), 0);
    EXPECT_EQ(screen->grdPossibleComments->rowCount(), 2);
    ASSERT_EQ(auditRows(QStringLiteral("NoteComments"), QStringLiteral("Del")), 1);
    EXPECT_EQ(lastAudit(QStringLiteral("TableKeyLiterals"), QStringLiteral("NoteComments")), QStringLiteral("MyKey: 2 "));
    // The audit text alternates field name and old value, each followed by kMicro. Booleans are
    // spelled out as True, and UpdatedOn, which the seed does not fill, appears as a single space.
    const QString changes = lastAudit(QStringLiteral("listchanges"), QStringLiteral("NoteComments"));
    EXPECT_TRUE(changes.startsWith(QStringLiteral("CommentType") + kMicro + QStringLiteral("RESP") + kMicro +
                                   QStringLiteral("Comment") + kMicro + QStringLiteral("Clear") + kMicro))
        << changes.toStdString();
    EXPECT_TRUE(changes.contains(QStringLiteral("TypicallyPlanComment") + kMicro + QStringLiteral("True") + kMicro));
    EXPECT_TRUE(changes.contains(QStringLiteral("UpdatedOn") + kMicro + u' ' + kMicro));
}

TEST_F(TemplatesCommentsTest, ALineCommentJoinsTheSelectableListOnlyWhereTheSettingAllowsIt) {
    // The apostrophes here and in the lab name check that quotes reach the new selectable comment
    // intact.
    lineComment(7, 10, QStringLiteral("O'Neil's sign"));
    // Needs no where clause, as the table holds just this one row.
    execute("update NoteTemplateLineComments set PlanFlag = true, LabTypePlanned = 'Pat''s panel', LabTime = 'Today - PM'");
    auto screen = load();
    (*settings)[QStringLiteral("AllowPersonalNoteLineComments")] = QStringLiteral("False");
    // The screen was loaded while the setting still allowed additions. The refusal therefore shows
    // that the setting is consulted during the drag and drop, not remembered from loading.
    ASSERT_TRUE(screen->grdTemplateLineComments_DragCell(0));
    screen->grdPossibleComments_DragDrop(QStringLiteral("CommentLines"));
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("The ability to have user-specific note outline topic comments has not been enabled.  As a "
                             "result, you are not allowed to add to the list of selectable comments."));
    EXPECT_EQ(scalar("select count(*) from NoteComments").toInt(), 3);

    (*settings)[QStringLiteral("AllowPersonalNoteLineComments")] = QStringLiteral("True");
    scriptedUi().answer(vbYes);
    // No new drag start is needed, because the refused drop left the picked row in place.
    screen->grdPossibleComments_DragDrop(QStringLiteral("CommentLines"));
    EXPECT_EQ(scriptedUi().messages.back().text,
              QStringLiteral("Do you want to add the current comment line to your list of selectable comments? "));
    // The copy gets the next key, 4 after the seeded 1 to 3, and is personal to JDOE. It keeps the
    // plan flag, lab and time, is not a default, and has a SortSeq far above the seeded ones.
    EXPECT_EQ(scalar("select concat_ws('|', MyKey, CommentType, Comment, CommentTypeDefault, TypicallyPlanComment, "
                     "TypicalLabAssociated, TypicalLabTime, SortSeq, UserID, AllUsers) from NoteComments where MyKey = 4")
                  .toString(),
              QStringLiteral("4|RESP|O'Neil's sign|f|t|Pat's panel|Today - PM|99999|JDOE|0"));
    EXPECT_EQ(screen->grdPossibleComments->rowCount(), 4);
}

// What the user typed into a comment is stored whatever comes next: a
// comment dragged in after Enter, a drag started with the cell still open
// (of another comment or of the typed one), or a button pressed while typing.
TEST_F(TemplatesCommentsTest, TypingIsKeptWhenAnotherCommentIsDraggedInOrAButtonPressed) {
    lineComment(7, 1, QStringLiteral(" "));
    auto screen = load();
    BoundGrid& grid = *screen->grdTemplateLineComments;
    // Types into the comment cell as a user does: the cell's editor opens, takes the text and, with Enter, closes.
    auto type = [&grid](int row, const QString& text, bool enter) {
        grid.setCurrentCell(row, 3);
        grid.editItem(grid.item(row, 3));
        auto* editor = qobject_cast<QLineEdit*>(grid.indexWidget(grid.model()->index(row, 3)));
        ASSERT_NE(editor, nullptr);
        editor->setText(text);
        if (!enter) return;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(editor, &press);
        // Qt's item delegate handles Return by queuing the commit and the close, so the events
        // must run before the editor is gone.
        QCoreApplication::processEvents();
        ASSERT_EQ(grid.indexWidget(grid.model()->index(row, 3)), nullptr);
    };

    type(0, QStringLiteral("Wean to room air"), true);
    dropSelectable(*screen, QStringLiteral("Clear"), -1);
    EXPECT_EQ(line(), (std::vector<QString>{"1|Wean to room air|7", "11|Clear|8"}));

    // The open cell is in "Clear", key 8, while the blank comment goes in above it. The typed text
    // must be stored before rows shift, or it could be lost or land on another comment.
    type(1, QStringLiteral("Clear lungs"), false);
    dropSelectable(*screen, QStringLiteral(" "), 0);
    EXPECT_EQ(line(), (std::vector<QString>{"10|Wean to room air|7", "20| |9", "30|Clear lungs|8"}));

    // The typed comment itself dragged to the end moves with its text.
    type(1, QStringLiteral("Suction as needed"), false);
    ASSERT_TRUE(screen->grdTemplateLineComments_DragCell(1));
    screen->grdTemplateLineComments_DragOver(2);
    screen->grdTemplateLineComments_DragDrop(QStringLiteral("CommentLines"));
    ASSERT_TRUE(screen->grdPossibleComments_DragCell(selectableRow(*screen, QStringLiteral("Clear"))));
    screen->grdTemplateLineComments_DragOver(-1);
    screen->grdTemplateLineComments_DragDrop(QStringLiteral("SelectText"));
    EXPECT_EQ(line(), (std::vector<QString>{"10|Wean to room air|7", "20|Clear lungs|8", "30|Suction as needed|9",
                                            "40|Clear|10"}));

    // Cancelling the copy dialog means nothing is copied, so the sole change to look for is the
    // typed text.
    scriptedUi().onShow(QStringLiteral("frmCopyComments"), [](QDialog&) { return int(QDialog::Rejected); });
    type(0, QStringLiteral("Room air"), false);
    screen->cmdCopyComments_Click();
    type(2, QStringLiteral("Lungs clear"), false);
    // Answering No keeps the selectable comment; the click matters here for storing the open cell.
    scriptedUi().answer(vbNo);
    screen->cmdDeleteSelComm_Click();
    EXPECT_EQ(line(), (std::vector<QString>{"10|Room air|7", "20|Clear lungs|8", "30|Lungs clear|9", "40|Clear|10"}));
    EXPECT_EQ(scalar("select UpdatedBy from NoteTemplateLineComments where TemplateLineCommentsID = 9").toString(),
              QStringLiteral("JDOE"));
    EXPECT_EQ(scriptedUi().messages.size(), 1u);   // the delete question only
}

// The two buttons keep separate states: toggling the height of the line grid leaves the other
// button's caption alone.
TEST_F(TemplatesCommentsTest, RowHeightButtonsToggle) {
    auto screen = load();
    screen->cmdCommentSize_Click();
    EXPECT_EQ(screen->cmdCommentSize->text(), QStringLiteral("Decrease Row Height"));
    EXPECT_TRUE(screen->grdTemplateLineComments->wordWrap());
    screen->cmdCommentSize_Click();
    EXPECT_EQ(screen->cmdCommentSize->text(), QStringLiteral("Increase Row Height"));
    EXPECT_EQ(screen->cmdSelectSize->text(), QStringLiteral("Increase Row Height"));
}

} // namespace
} // namespace tavrel

namespace tavrel {
namespace {

// Every key the screen tries is taken: an append gives up after 100 retries
// and stays open, an insert after 1000 and closes; nothing is stored, and no
// transaction is left open.
TEST_F(TemplatesCommentsTest, TheKeyRetriesAreBounded) {
    lineComment(7, 10, QStringLiteral("first"));
    // A sequence can count the tries because nextval is not undone by a rollback; a counter row in
    // a table would be.
    execute("create sequence tries");
    // Raises the same error class as a real duplicate key, which is what makes the screen try
    // again with another key.
    execute("create function every_key_taken() returns trigger language plpgsql as $$ begin "
            "perform nextval('tries'); raise unique_violation using message = 'taken'; end $$");
    execute("create trigger every_key_taken before insert on NoteTemplateLineComments for each row "
            "execute function every_key_taken()");
    // Row -1 appends and row 0 inserts after the first comment. The counts include the first try:
    // 1 + 100 retries is 101, and 1 + 1000 is 1001. The message names the retries alone, hence
    // attempts - 1 below.
    const struct {
        int targetRow;
        int attempts;
        bool closes;
    } cases[] = {{-1, 101, false}, {0, 1001, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.targetRow);
        // With false as the last argument the next nextval returns 1 itself, so last_value equals
        // the number of tries in this case.
        execute("select setval('tries', 1, false)");
        // Each case needs a fresh screen, since the insert closes the one it ran on; the reset
        // below keeps the message count per case.
        auto screen = load();
        scriptedUi().reset();
        dropSelectable(*screen, QStringLiteral("Clear"), c.targetRow);
        EXPECT_EQ(scalar("select last_value from tries").toInt(), c.attempts);
        ASSERT_EQ(scriptedUi().messages.size(), 1u);
        EXPECT_EQ(scriptedUi().messages[0].text,
                  QStringLiteral("Your changes were not made.\r\n\r\nOver %1 attempts were made to update the database "
                                 "without success")
                      .arg(c.attempts - 1));
        EXPECT_EQ(DE1().rs(QStringLiteral("NoteTemplateLineComments")).isOpen(), !c.closes);
        EXPECT_EQ(line(), (std::vector<QString>{"10|first|7"}));
        EXPECT_FALSE(DE1().CNN1.inTransaction());
    }
}

// A move is a delete and an insert, then the line is renumbered: when any step
// fails, the comment stays where it was, under its key.
TEST_F(TemplatesCommentsTest, AMoveThatFailsLeavesTheLineAsItWas) {
    lineComment(7, 10, QStringLiteral("first"));
    lineComment(8, 20, QStringLiteral("second"));
    lineComment(9, 30, QStringLiteral("third"));
    // Fires on update, so the delete and the insert of the move succeed and the renumbering fails.
    // Its error is not a duplicate key, so it ends the program instead of causing a retry.
    execute("create function no_renumbering() returns trigger language plpgsql as $$ begin "
            "raise exception 'renumbering fails'; end $$");
    execute("create trigger no_renumbering before update on NoteTemplateLineComments for each row "
            "execute function no_renumbering()");
    auto screen = load();
    ASSERT_TRUE(screen->grdTemplateLineComments_DragCell(0));
    screen->grdTemplateLineComments_DragOver(2);
    EXPECT_THROW(screen->grdTemplateLineComments_DragDrop(QStringLiteral("CommentLines")), test::ProgramEnded);
    // Key 7 is back at number 10, which requires delete, insert and renumbering to share one
    // transaction that is rolled back as a whole.
    EXPECT_EQ(line(), (std::vector<QString>{"10|first|7", "20|second|8", "30|third|9"}));
    EXPECT_FALSE(DE1().CNN1.inTransaction());
}

TEST_F(TemplatesCommentsTest, AConflictAtCloseKeepsTheOtherUsersValuesAndCloses) {
    lineComment(7, 10, QStringLiteral("original"));
    auto screen = load();
    screen->grdTemplateLineComments->editCell(0, 3, QStringLiteral("mine"));
    // The other connection writes after the screen has read the row and while its edit is pending,
    // so the values loaded by the screen are out of date when OK tries to store.
    otherWorkstation()->Execute(
        QStringLiteral("update NoteTemplateLineComments set PatientNoteComment = 'theirs' where TemplateLineCommentsID = 7"));
    screen->cmdOK_Click();
    EXPECT_EQ(line(), (std::vector<QString>{"10|theirs|7"}));
    ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
    EXPECT_EQ(test::scriptedUi().messages[0].text,
              QStringLiteral("Your changes were not made.\r\n\r\nSomeone else has made changes to the same information; "
                             "requiring your changes to be cancelled.\r\n\r\nWhen you press OK you will exit from the "
                             "screen.  Come back to this screen to see the most current information."));
    // Unlike a refused row check, a conflict does close: the loaded rows are stale, and the user
    // has to reopen the screen to see the current ones.
    EXPECT_FALSE(DE1().rs(QStringLiteral("NoteTemplateLineComments")).isOpen());
}

} // namespace
} // namespace tavrel
