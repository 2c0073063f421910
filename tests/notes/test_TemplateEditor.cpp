/*
 * Works the template editor as a user would, by dragging topics and lines, editing the grid,
 * renaming and closing, and checks the stored lines, headers, comments and audit rows. The
 * fixture's open prepares the globals and shared record sets the editor reads, then loads it
 * without showing it. Drags go through dropTopic and moveLine, which make the grid calls in the
 * order of a real drag. Lines are compared as number, topic and key, so a test can tell a
 * renumbered line from a replaced one. Dialogs are answered by scripts set before the action that
 * raises them.
 */
#include "TemplateFixture.h"

#include "core/frmHelp.h"
#include "data/DE1.h"
#include "data/Recordset.h"
#include "notes/BoundGrid.h"
#include "notes/frmTemplatesComments.h"
#include "notes/frmTemplatesMaintain.h"
#include "notes/modNoteTemplates.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

using test::kMicro;
using test::scriptedUi;

class TemplateEditorTest : public test::TemplateTest {
protected:
    void SetUp() override {
        TemplateTest::SetUp();
        // Every test starts with template 3, named Daily and without lines; tests that need lines
        // add them before calling open.
        header(3, QStringLiteral("Daily"));
    }
    std::unique_ptr<frmTemplatesMaintain> open(int templateID = 3, int level = 3) {
        // The editor takes no template argument. It works on gTemplateID and on the record sets
        // opened here, so they must be ready before Form_Load, and so must the level, which
        // decides what the user may touch.
        gTemplateID = templateID;
        OpenEditorRecordsets(templateID);
        OpenTemplateHeader(templateID);
        gSecurityLevel = level;
        auto editor = std::make_unique<frmTemplatesMaintain>();
        editor->Form_Load();
        return editor;
    }
    // Topics are found by their ID because the grid lists them by description, with Cardiovascular
    // first. The result is -1 when the grid does not show the topic.
    int topicRow(frmTemplatesMaintain& e, const QString& topic) {
        for (int r = 0; r < e.grdNoteLineCodes->rowCount(); ++r)
            if (e.grdNoteLineCodes->cellValue(r, QStringLiteral("NoteLineCodeID")).toString() == topic) return r;
        return -1;
    }
    // Drags the topic onto the line row (-1: below the rows).
    void dropTopic(frmTemplatesMaintain& e, const QString& topic, int lineRow) {
        // The order matters: DragCell picks the source row, DragOver the target, and DragDrop acts
        // on both. A failed ASSERT_TRUE leaves only this helper, so the calling test goes on and
        // fails at its own checks as well.
        ASSERT_TRUE(e.grdNoteLineCodes_DragCell(topicRow(e, topic)));
        e.grdNoteTemplateLines_DragOver(lineRow);
        e.grdNoteTemplateLines_DragDrop(QStringLiteral("NoteLineCodes"));
    }
    // Uses the same three steps as dropTopic, but the source is the line grid itself and the drop
    // is named NoteLines, which moves a line instead of adding one.
    void moveLine(frmTemplatesMaintain& e, int fromRow, int toRow) {
        ASSERT_TRUE(e.grdNoteTemplateLines_DragCell(fromRow));
        e.grdNoteTemplateLines_DragOver(toRow);
        e.grdNoteTemplateLines_DragDrop(QStringLiteral("NoteLines"));
    }
    long audits(const char* table, const char* type) { return auditRows(QString::fromLatin1(table), QString::fromLatin1(type)); }
};

TEST_F(TemplateEditorTest, AppendedTopicsAreNumberedOneElevenTwentyOneAndAnInsertRenumbersByTens) {
    auto editor = open();
    dropTopic(*editor, QStringLiteral("RESP"), -1);
    dropTopic(*editor, QStringLiteral("CARD"), -1);
    dropTopic(*editor, QStringLiteral("FEN"), -1);
    // The first line gets number 1, and each one appended gets the last number plus ten: 1, 11,
    // 21.
    EXPECT_EQ(lines(3), (std::vector<QString>{"1|RESP|1", "11|CARD|2", "21|FEN|3"}));
    // concat_ws drops nulls but keeps empty strings, so the leading bar shows that a new line
    // stores an empty ProblemCodeID, not a null one.
    EXPECT_EQ(scalar("select concat_ws('|', ProblemCodeID, PrintOnNote, PrintDescriptionFrom, PrintNumber, UpdatedBy) "
                     "from NoteTemplateLines where TemplateLineID = 1").toString(),
              QStringLiteral("|Yes|Note Line Text|t|JDOE"));

    dropTopic(*editor, QStringLiteral("RESP"), 1);   // onto the line numbered 11
    // The new line goes behind the one it was dropped on, between 11 and 21, and the whole
    // template is then renumbered 10, 20, 30, 40. Its key is 4, while the older lines keep theirs.
    EXPECT_EQ(lines(3), (std::vector<QString>{"10|RESP|1", "20|CARD|2", "30|RESP|4", "40|FEN|3"}));
    EXPECT_EQ(editor->grdNoteTemplateLines->rowCount(), 4);
    // Row 2 of the grid is the inserted line. It must show the topic's description at once,
    // without the editor being opened again.
    EXPECT_EQ(editor->grdNoteTemplateLines->item(2, 5)->text(), QStringLiteral("Respiratory"));
    EXPECT_EQ(editor->grdNoteTemplateLines->item(2, 3)->text(), QStringLiteral("Yes"));
    // Adding and renumbering lines leaves no change or delete entries in the audit trail.
    EXPECT_EQ(audits("NoteTemplateLines", "Chg") + audits("NoteTemplateLines", "Del"), 0);
}

TEST_F(TemplateEditorTest, AMovedLineKeepsItsKeyAndCommentsAndItsNullsTakeDefaults) {
    line(1, 3, QStringLiteral("RESP"), 10);
    line(2, 3, QStringLiteral("CARD"), 20);
    line(3, 3, QStringLiteral("FEN"), 30);
    // Nulls in these columns show what a move fills in. The results differ from those of a new
    // line: 0 instead of an empty ProblemCodeID, Note Line instead of Note Line Text, and false
    // instead of true for PrintNumber.
    execute("update NoteTemplateLines set ProblemCodeID = null, PrintOnNote = null, PrintDescriptionFrom = null, "
            "PrintNumber = null where TemplateLineID = 1");
    lineComment(9, 1, 3, 10, QStringLiteral("kept"));
    auto editor = open();
    moveLine(*editor, 0, 2);
    // Dragged from row 0 onto row 2, RESP lands behind FEN and takes number 30, while the other
    // two move up to 10 and 20.
    EXPECT_EQ(lines(3), (std::vector<QString>{"10|CARD|2", "20|FEN|3", "30|RESP|1"}));
    EXPECT_EQ(scalar("select concat_ws('|', ProblemCodeID, PrintOnNote, PrintDescriptionFrom, PrintNumber, UpdatedBy) "
                     "from NoteTemplateLines where TemplateLineID = 1").toString(),
              QStringLiteral("0|Yes|Note Line|f|JDOE"));
    // The comment hangs on the line's key. A move made by deleting the line and inserting it under
    // a new key would lose it.
    EXPECT_EQ(count("select count(*) from NoteTemplateLineComments where TemplateLineID = 1"), 1);

    // Dropped on itself the line stays where it is.
    moveLine(*editor, 1, 1);
    EXPECT_EQ(lines(3), (std::vector<QString>{"10|CARD|2", "20|FEN|3", "30|RESP|1"}));
}

TEST_F(TemplateEditorTest, DeletingALineAsksThenRemovesItsCommentsAndAuditsTheGridColumns) {
    line(1, 3, QStringLiteral("RESP"), 10);
    line(2, 3, QStringLiteral("CARD"), 20);
    line(3, 3, QStringLiteral("FEN"), 30);
    lineComment(9, 2, 3, 10, QStringLiteral("gone"));
    auto editor = open();
    // The drag makes row 1 the current line. It stays so after the No, which is why the second
    // drop needs no new drag.
    ASSERT_TRUE(editor->grdNoteTemplateLines_DragCell(1));
    // The answer is set before the drop because the question is raised, and answered, inside that
    // call.
    scriptedUi().answer(vbNo);
    editor->imgDelete_DragDrop(QStringLiteral("NoteLines"));
    EXPECT_EQ(scriptedUi().messages.back().text,
              QStringLiteral("Are you sure you want to delete the Cardiovascular template line?"));
    EXPECT_EQ(scriptedUi().messages.back().title, QStringLiteral("Delete Confirmation"));
    EXPECT_EQ(lines(3).size(), 3u);

    scriptedUi().answer(vbYes);
    editor->imgDelete_DragDrop(QStringLiteral("NoteLines"));
    // Deleting does not renumber: 10 and 30 stay as they are, and the gap remains.
    EXPECT_EQ(lines(3), (std::vector<QString>{"10|RESP|1", "30|FEN|3"}));
    EXPECT_EQ(count("select count(*) from NoteTemplateLineComments"), 0);
    EXPECT_EQ(audits("NoteTemplateLines", "Del"), 1);
    const QString changes = lastAudit(QStringLiteral("listchanges"), QStringLiteral("NoteTemplateLines"));
    EXPECT_TRUE(changes.startsWith(QStringLiteral("TemplateID") + kMicro + "3" + kMicro + "NoteLineCodeID" + kMicro +
                                   "CARD" + kMicro))
        << changes.toStdString();
    // Two micro signs in a row mean an empty value; a null would have a space between them.
    EXPECT_TRUE(changes.contains(QStringLiteral("ProblemCodeID") + kMicro + kMicro));   // stored as ""
    EXPECT_FALSE(changes.contains(QStringLiteral("NoteLineDescription")));              // not a column of the line
    EXPECT_EQ(lastAudit(QStringLiteral("TableKeyLiterals"), QStringLiteral("NoteTemplateLines")),
              QStringLiteral("TemplateLineID:  2   "));
    EXPECT_EQ(editor->grdNoteTemplateLines->rowCount(), 2);
}

TEST_F(TemplateEditorTest, ATakenKeyIsRetriedAHundredTimesThenTheEditorCloses) {
    // Every attempt meets a line another workstation stored under the same key (of another template).
    execute("insert into NoteTemplateHeaders (TemplateID, TemplateDescription) values (99, 'Other')");
    // The trigger fires just before the editor's line goes in and stores another line under the
    // same key, so the insert always meets a duplicate. The test for template 3 keeps the
    // trigger's own insert, made for template 99, from setting it off again.
    execute("create function take_key() returns trigger language plpgsql as $$ begin "
            "if new.TemplateID = 3 then insert into NoteTemplateLines (TemplateLineID, TemplateID) values (new.TemplateLineID, 99); "
            "end if; return new; end $$");
    execute("create trigger take_key before insert on NoteTemplateLines for each row execute function take_key()");
    auto editor = open();
    dropTopic(*editor, QStringLiteral("RESP"), -1);
    EXPECT_TRUE(editor->failed());
    EXPECT_EQ(scriptedUi().messages.back().text,
              QStringLiteral("Your changes were not made.\r\n\r\nOver 100 attempts were made to update the database "
                             "without success"));
    // The trigger's line belongs to the same failed statement and is undone with it, so not even
    // those of template 99 remain.
    EXPECT_EQ(count("select count(*) from NoteTemplateLines"), 0);
    // Giving up also closes the shared record set, which would otherwise stay open in DE1 after
    // the editor has ended.
    EXPECT_FALSE(DE1().rs(QStringLiteral("ListNoteTemplateLines")).isOpen());
}

TEST_F(TemplateEditorTest, AViewingUserDragsNothingAndClosesWithoutStampingOrDeleting) {
    line(1, 3, QStringLiteral("RESP"), 10);
    auto editor = open(3, 1);
    // isVisibleTo asks whether the control would show if the editor did. Plain isVisible would be
    // false for every control, as the editor itself is never shown here.
    EXPECT_FALSE(editor->grdNoteLineCodes->isVisibleTo(editor.get()));
    EXPECT_FALSE(editor->cmdClinicalCategory->isVisibleTo(editor.get()));
    EXPECT_FALSE(editor->imgDelete->isEnabled());
    EXPECT_FALSE(editor->cmdComments->isEnabled());
    EXPECT_FALSE(editor->txtTemplateName->isEnabled());
    EXPECT_FALSE(editor->grdNoteTemplateLines->editable());
    EXPECT_FALSE(editor->grdNoteLineCodes_DragCell(0));
    EXPECT_FALSE(editor->grdNoteTemplateLines_DragCell(0));
    // The drop is called without a drag before it, so the drop handler has to refuse a viewer by
    // itself.
    editor->grdNoteTemplateLines_DragDrop(QStringLiteral("NoteLineCodes"));
    EXPECT_EQ(lines(3).size(), 1u);
    editor->cmdClose_Click();
    // SetUp's header has no UpdatedBy, so a null here proves that a viewer's close does not stamp
    // it.
    EXPECT_TRUE(scalar("select UpdatedBy from NoteTemplateHeaders where TemplateID = 3").isNull());

    execute("delete from NoteTemplateLines");
    // For a user who may write, closing a template without lines raises the question whether to
    // delete it. A viewer must not be asked, and the header must stay.
    auto empty = open(3, 1);
    empty->cmdClose_Click();
    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_EQ(count("select count(*) from NoteTemplateHeaders"), 1);
}

TEST_F(TemplateEditorTest, CaptionsFollowTheModeAndTheGridShowsPostForNo) {
    line(1, 3, QStringLiteral("RESP"), 10);
    execute("update NoteTemplateLines set PrintOnNote = 'No'");
    auto editor = open();
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Maintain Template for Jane Q Doe"));
    EXPECT_EQ(editor->txtTemplateName->text(), QStringLiteral("Daily"));
    // Only the display differs: the table holds No and the grid shows Post. The stored value stays
    // No, as the grid edit test checks.
    EXPECT_EQ(editor->grdNoteTemplateLines->item(0, 3)->text(), QStringLiteral("Post"));
    EXPECT_EQ(editor->grdNoteTemplateLines->horizontalHeaderItem(4)->text(), QStringLiteral("Print Number"));
    EXPECT_EQ(editor->grdNoteLineCodes->rowCount(), 3);
    EXPECT_TRUE(saveShot(*editor, QStringLiteral("frmTemplatesMaintain")));

    // The caption is set while loading, so the mode is switched before the second editor is
    // opened.
    gAllUsersMode = true;
    auto all = open();
    EXPECT_EQ(all->windowTitle(), QStringLiteral("Maintain Template for ALL USERS   -  LOGGED IN USERID: JDOE"));
}

TEST_F(TemplateEditorTest, AGridEditIsStampedAuditedAndStoredWhenTheRowIsLeft) {
    line(17, 3, QStringLiteral("RESP"), 10);
    line(18, 3, QStringLiteral("CARD"), 20);
    // The box has to start as false; otherwise ticking it below would change nothing and no audit
    // row would follow.
    execute("update NoteTemplateLines set PrintNumber = false where TemplateLineID = 17");
    auto editor = open();
    editor->grdNoteTemplateLines->editCell(0, 4, true);
    // Moving to another row is what stores the edit; until then it is only pending in the grid.
    editor->grdNoteTemplateLines->goToRow(1);
    EXPECT_EQ(scalar("select concat_ws('|', PrintNumber, PrintOnNote, UpdatedBy) from NoteTemplateLines "
                     "where TemplateLineID = 17").toString(),
              QStringLiteral("t|Yes|JDOE"));
    ASSERT_EQ(audits("NoteTemplateLines", "Chg"), 1);
    // The stamp comes before the audit, so the stamped columns follow the user's change.
    const QString changes = lastAudit(QStringLiteral("listchanges"), QStringLiteral("NoteTemplateLines"));
    // Each change is a name, the old value and the new one. The check stops before the new
    // UpdatedOn, which depends on when the test runs.
    EXPECT_TRUE(changes.startsWith(QStringLiteral("PrintNumber") + kMicro + "False" + kMicro + "True" + kMicro +
                                   "UpdatedBy" + kMicro + " " + kMicro + "JDOE" + kMicro + "UpdatedOn" + kMicro + " " +
                                   kMicro))
        << changes.toStdString();
    EXPECT_EQ(lastAudit(QStringLiteral("tableKey"), QStringLiteral("NoteTemplateLines")), QStringLiteral("17"));

    // The grid's "Post" is stored as "No".
    editor->grdNoteTemplateLines->editCell(1, 3, QStringLiteral("No"));
    editor->grdNoteTemplateLines->goToRow(0);
    EXPECT_EQ(scalar("select PrintOnNote from NoteTemplateLines where TemplateLineID = 18").toString(), QStringLiteral("No"));
    // After the store the cell must be turned back into its display form instead of showing the No
    // that was typed.
    EXPECT_EQ(editor->grdNoteTemplateLines->item(1, 3)->text(), QStringLiteral("Post"));
}

TEST_F(TemplateEditorTest, AHeaderChangedByAnotherWorkstationEndsCloseWithTheConflictMessage) {
    line(1, 3, QStringLiteral("RESP"), 10);
    auto editor = open();
    // This happens after the editor has read the header, so the editor still holds the name Daily
    // and its own write must be recognised as out of date.
    otherWorkstation()->Execute(QStringLiteral("update NoteTemplateHeaders set TemplateDescription = 'Theirs'"));
    editor->txtTemplateName->setText(QStringLiteral("Mine"));
    editor->cmdClose_Click();
    EXPECT_EQ(scriptedUi().messages.back().text,
              QStringLiteral("Your changes were not made.\r\n\r\nSomeone else has made changes to the same information; "
                             "requiring your changes to be cancelled.\r\n\r\nWhen you press OK you will exit from the "
                             "screen.  Come back to this screen to see the most current information."));
    EXPECT_EQ(scalar("select TemplateDescription from NoteTemplateHeaders").toString(), QStringLiteral("Theirs"));
    // The refused rename must not appear in the audit trail, since the table never took it.
    EXPECT_EQ(audits("NoteTemplateHeaders", "Chg"), 0);
    EXPECT_FALSE(DE1().rs(QStringLiteral("NoteTemplateHeaders")).isOpen());
}

// The server goes away while the editor is open: each change is refused with
// the same message every screen gives, nothing ends the program, and once the
// server is back the editor works on.
TEST_F(TemplateEditorTest, ALostServerIsToldAndTheEditorWorksOnOnceItIsBack) {
    line(1, 3, QStringLiteral("RESP"), 10);
    line(2, 3, QStringLiteral("CARD"), 20);
    // The connection is closed and opened again by way of a server that can be stopped during the
    // test. This comes before open, so that the editor's record sets are on that connection.
    test::SwitchableServer server;
    cn().Close();
    cn().Open(server.params(mDatabase));
    gCurrentPatientID = 4711;   // a patient opened earlier names nothing here
    auto editor = open();
    // Checks the last message only, so each use has to reset the scripted messages first. A failed
    // ASSERT_FALSE leaves just the lambda, which still keeps back() from being called on an empty
    // list.
    const auto toldUnreachable = [] {
        ASSERT_FALSE(scriptedUi().messages.empty());
        const test::ShownMessage& told = scriptedUi().messages.back();
        EXPECT_TRUE(told.text.endsWith(QStringLiteral("Please try again when the database server is available.")))
            << told.text.toStdString();
        EXPECT_FALSE(told.text.contains(QStringLiteral("4711")));
        EXPECT_EQ(told.title, QStringLiteral("Error Message"));
    };

    server.stop(mDatabase);
    scriptedUi().reset();
    EXPECT_NO_THROW(dropTopic(*editor, QStringLiteral("FEN"), -1));
    toldUnreachable();
    // The refused topic must not linger in the grid, which would then show a line the table does
    // not have.
    EXPECT_EQ(editor->grdNoteTemplateLines->rowCount(), 2);

    scriptedUi().reset();
    editor->txtTemplateName->setText(QStringLiteral("Daily rounds"));
    EXPECT_NO_THROW(editor->cmdClose_Click());
    toldUnreachable();
    // The editor stays open with the name typed, to be stored when the server is back.
    EXPECT_TRUE(DE1().rs(QStringLiteral("NoteTemplateHeaders")).isOpen());
    EXPECT_EQ(editor->txtTemplateName->text(), QStringLiteral("Daily rounds"));

    server.start();
    scriptedUi().reset();
    dropTopic(*editor, QStringLiteral("FEN"), -1);
    // FEN gets key 3 and number 30, exactly as if the failed drop had not happened, so the earlier
    // attempt left neither a row nor a gap.
    EXPECT_EQ(lines(3), (std::vector<QString>{"10|RESP|1", "20|CARD|2", "30|FEN|3"}));
    EXPECT_EQ(editor->grdNoteTemplateLines->rowCount(), 3);
    editor->cmdClose_Click();
    EXPECT_EQ(scalar("select TemplateDescription from NoteTemplateHeaders where TemplateID = 3").toString(),
              QStringLiteral("Daily rounds"));
    // After the restart no message is expected at all; any that did appear is reported with its
    // text.
    for (const auto& m : scriptedUi().messages) ADD_FAILURE() << m.text.toStdString();
    // The number is a global that would carry over into the tests that run after this one.
    gCurrentPatientID = 0;
}

TEST_F(TemplateEditorTest, HelpMenuAndF1ShowTheEditorsTopic) {
    auto editor = open();
    editor->mnuThisScreen->trigger();
    EXPECT_TRUE(interop->calls.contains(QStringLiteral("DisplayHelp(Template_Outline_Topics_Screen.htm)")));
}

TEST_F(TemplateEditorTest, CloseRenamesAfterTheNameTestAndDeletesAnEmptyTemplateOnYes) {
    header(4, QStringLiteral("Other"));
    line(1, 3, QStringLiteral("RESP"), 10);
    auto editor = open();
    // Three blanks count as a blank name, and "other" clashes with template 4 although that one is
    // written "Other", so names are compared without regard to case.
    const struct {
        const char* name;
        const char* refusal;
    } refused[] = {{"   ", "Template name cannot be blank."}, {"other", "Template name already exists."}};
    for (const auto& c : refused) {
        editor->txtTemplateName->setText(QString::fromLatin1(c.name));
        // A refused name must keep the editor open and usable, since the loop and the rename after
        // it go on with the same one.
        editor->cmdClose_Click();
        EXPECT_EQ(scriptedUi().messages.back().text, QString::fromLatin1(c.refusal));
        EXPECT_EQ(scriptedUi().messages.back().title, QStringLiteral("Error Message"));
        EXPECT_EQ(scalar("select TemplateDescription from NoteTemplateHeaders where TemplateID = 3").toString(),
                  QStringLiteral("Daily"));
    }
    editor->txtTemplateName->setText(QStringLiteral("Daily rounds"));
    editor->cmdClose_Click();
    EXPECT_EQ(scalar("select concat_ws('|', TemplateDescription, UpdatedBy) from NoteTemplateHeaders where TemplateID = 3")
                  .toString(),
              QStringLiteral("Daily rounds|JDOE"));
    EXPECT_TRUE(lastAudit(QStringLiteral("listchanges"), QStringLiteral("NoteTemplateHeaders"))
                    .startsWith(QStringLiteral("TemplateDescription") + kMicro + "Daily" + kMicro + "Daily rounds" + kMicro));

    // Without lines the template counts as empty, so the next editor asks on closing whether to
    // delete it.
    execute("delete from NoteTemplateLines");
    auto empty = open();
    scriptedUi().answer(vbNo);
    empty->cmdClose_Click();
    EXPECT_EQ(scriptedUi().messages.back().text,
              QStringLiteral("Since there are no topics selected this template will be deleted.\r\n\r\nPress Yes to "
                             "Close and Delete the template, or Press No to remain on this screen"));
    EXPECT_EQ(count("select count(*) from NoteTemplateHeaders where TemplateID = 3"), 1);
    scriptedUi().answer(vbYes);
    // The same editor is closed a second time, which works because the No left it open with its
    // record sets.
    empty->cmdClose_Click();
    EXPECT_EQ(count("select count(*) from NoteTemplateHeaders where TemplateID = 3"), 0);
    EXPECT_EQ(audits("NoteTemplateHeaders", "Del"), 1);
}

TEST_F(TemplateEditorTest, ACategoryNarrowsTheTopicsAndDeleteBringsThemBack) {
    auto editor = open();
    const int respiratory = editor->cmdClinicalCategory->findText(QStringLiteral("Respiratory"));
    ASSERT_GE(respiratory, 0);
    // Choosing an entry runs the change handler at once, so the row count on the next line is
    // already the narrowed one.
    editor->cmdClinicalCategory->setCurrentIndex(respiratory);
    ASSERT_EQ(editor->grdNoteLineCodes->rowCount(), 1);
    EXPECT_EQ(editor->grdNoteLineCodes->item(0, 1)->text(), QStringLiteral("Respiratory"));
    editor->cmdClinicalCategory->setCurrentIndex(editor->cmdClinicalCategory->findText(QStringLiteral("Surgery")));
    EXPECT_EQ(editor->grdNoteLineCodes->rowCount(), 0);
    // The Delete key clears the category, so all three topics return, ordered by description with
    // Cardiovascular first.
    editor->cmdClinicalCategory_KeyDown(Qt::Key_Delete);
    ASSERT_EQ(editor->grdNoteLineCodes->rowCount(), 3);
    EXPECT_EQ(editor->grdNoteLineCodes->item(0, 1)->text(), QStringLiteral("Cardiovascular"));

    // A category naming no column of the topics is refused before any statement uses it.
    execute("insert into ClinicalCategories (CategoryDesc, SearchFieldName) values ('Bad', 'Respiratory = 1 or 1')");
    // Opened after the insert so that its category list contains the new entry.
    auto other = open();
    // With signals blocked, choosing the entry does not run the handler. The test calls it
    // directly instead, because an exception must not travel through Qt's signal delivery and
    // EXPECT_THROW has to catch it.
    other->cmdClinicalCategory->blockSignals(true);
    other->cmdClinicalCategory->setCurrentIndex(other->cmdClinicalCategory->findText(QStringLiteral("Bad")));
    other->cmdClinicalCategory->blockSignals(false);
    // ProgramEnded is how the test sees an error that ends the program, and gErrModule then tells
    // which module raised it.
    EXPECT_THROW(other->cmdClinicalCategory_Change(), test::ProgramEnded);
    EXPECT_EQ(gErrModule, QStringLiteral("frmTemplatesMaintain"));
}

TEST_F(TemplateEditorTest, LineCommentsHandOffAddsTheBlankCommentOnceAndNamesTheLine) {
    line(5, 3, QStringLiteral("RESP"), 10);
    execute("insert into NoteComments (MyKey, CommentType, Comment, UserID, AllUsers, SortSeq) values "
            "(1, 'RESP', 'Clear', 'JDOE', 0, 1), (2, 'RESP', 'Shared', '', 1, 1)");
    auto editor = open();
    std::vector<QString> seen;
    // Reads the globals and the record count at the moment the comments screen is shown, which
    // proves that the editor fills them before opening it.
    scriptedUi().onShow(QStringLiteral("frmTemplatesComments"), [&](QDialog&) {
        seen.push_back(QStringLiteral("%1|%2|%3|%4")
                           .arg(gCommentsTemplateLineID)
                           .arg(gCommentsNoteLineCodeID, gCommentsNoteLineDescription)
                           .arg(DE1().rs(QStringLiteral("CommentsAll")).RecordCount()));
        return int(QDialog::Accepted);
    });
    editor->cmdComments_Click();
    editor->cmdComments_Click();
    // Both clicks report two comments, so the second one found the blank comment already there and
    // did not add another.
    EXPECT_EQ(seen, (std::vector<QString>{"5|RESP|Respiratory|2", "5|RESP|Respiratory|2"}));
    // The blank comment gets key 3, the next after the two seeded ones, and belongs to the
    // logged-in user.
    EXPECT_EQ(scalar("select concat_ws('|', MyKey, UserID, AllUsers, UpdatedBy) from NoteComments where Comment = ' '")
                  .toString(),
              QStringLiteral("3|JDOE|0|JDOE"));

    gAllUsersMode = true;
    auto all = open();
    all->cmdComments_Click();
    // In the mode for all users the blank comment is stored with AllUsers 1 and an empty UserID.
    // The user's own blank does not count as present there, so a second one is added.
    EXPECT_EQ(count("select count(*) from NoteComments where Comment = ' ' and AllUsers = 1 and UserID = ''"), 1);

    execute("delete from NoteTemplateLines");
    auto empty = open();
    empty->cmdComments_Click();
    // Without a line there is nothing to hand over and the screen is not opened: the count stays
    // at three, two from the first editor and one from the second.
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(TemplateEditorTest, TopicHelpShowsTheHelpTextOrSaysNoDataIsRetrieved) {
    auto editor = open();
    QStringList texts;
    scriptedUi().onShow(QStringLiteral("frmHelp"), [&](QDialog& d) {
        texts << static_cast<frmHelp&>(d).txtHelp->toPlainText();
        return int(QDialog::Accepted);
    });
    for (const char* topic : {"RESP", "CARD"}) {
        // The double-click handler works on the current row, so the topic has to be made current
        // first.
        editor->grdNoteLineCodes->goToRow(topicRow(*editor, QString::fromLatin1(topic)));
        editor->grdNoteLineCodes_DblClick();
    }
    // The dash stands only between a description and a help text. A topic without help text gets
    // the fixed sentence after its description, separated by one space.
    EXPECT_EQ(texts, (QStringList{"Respiratory  -  Breathing support",
                                  "Cardiovascular No clinical data is retrieved for this note line."}));
}

} // namespace
} // namespace tavrel
