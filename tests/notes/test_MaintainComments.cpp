/*
 * Works the screen for maintaining selectable comments through its grid, buttons and headings,
 * then checks what reached NoteComments and AuditTrail. The global comment type picks the list,
 * and rows are inserted before the screen loads so that its grid shows them. Grid column 2 holds
 * the comment text and column 4 the default tick. Changes are stored at different moments: a tick
 * at once, an edited row when it is left, and what is still pending on OK. The last test uses a
 * second connection to take keys while the screen is open.
 */
#include "NoteTextFixture.h"

#include "data/DE1.h"
#include "core/DispatchedScreen.h"
#include "notes/BoundGrid.h"
#include "notes/frmMaintainComments.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

using test::kMicro;
using test::scriptedUi;

class MaintainCommentsTest : public test::NoteTextTest {
protected:
    void SetUp() override {
        NoteTextTest::SetUp();
        gCommentType = QStringLiteral("Tone");
    }
    // SortSeq is 1 in each row, so it sets no order among them. The old UpdatedOn makes a later
    // save show up as a changed field in the audit entry.
    void comment(int key, const QString& text, bool isDefault = false, const QString& user = QStringLiteral("JDOE")) {
        execute("insert into NoteComments (MyKey, CommentType, Comment, UserID, AllUsers, CommentTypeDefault, SortSeq, "
                "UpdatedBy, UpdatedOn) values ($1, 'Tone', $2, $3, 0, $4, 1, 'JDOE', '2020-01-01 08:00')",
                {key, text, user, isDefault});
    }
    // Returns an owned screen so that a test can load a second one after changing the table.
    std::unique_ptr<frmMaintainComments> load() {
        auto screen = std::make_unique<frmMaintainComments>();
        screen->Form_Load();
        return screen;
    }
    // key | comment | default, of the user's list.
    std::vector<QString> list() {
        std::vector<QString> rows;
        auto rs = cn().exec(QStringLiteral("select concat_ws('|', MyKey, Comment, CommentTypeDefault) from NoteComments "
                                           "where UserID = 'JDOE' order by MyKey"));
        for (int i = 0; i < rs.rows(); ++i) rows.push_back(rs.text(i, 0));
        return rows;
    }
    // Reads the texts in displayed order, which lets a test check sorting or find a comment's
    // current row.
    QStringList gridTexts(const frmMaintainComments& screen) {
        QStringList texts;
        for (int r = 0; r < screen.Tgrid1->rowCount(); ++r) texts << screen.Tgrid1->item(r, 2)->text();
        return texts;
    }
};

TEST_F(MaintainCommentsTest, CommentTypesAreShownByTheirDisplayNames) {
    // The stored type and the shown name can cross: "Tone" is shown as Back/Spine, while "Cry" is
    // shown as Tone/Activity. Lower-case "tone" comes back unchanged because the match is exact,
    // and a type without a special name, such as "Heart", is shown as it is.
    const struct {
        const char* type;
        const char* display;
    } cases[] = {{"Throat", "Oropharanx"}, {"Tone", "Back/Spine"}, {"Cry", "Tone/Activity"}, {"Suck", "Suck/Swallow"},
                 {"Moro", "Reflexes"},     {"Grasp", "General Neuro"}, {"tone", "tone"},     {"Heart", "Heart"}};
    for (const auto& c : cases) EXPECT_EQ(CommentTypeDisplayName(QString::fromLatin1(c.type)), QString::fromLatin1(c.display));

    auto screen = load();
    EXPECT_EQ(screen->lblHeader->text(), QStringLiteral("Maintain Selectable Comments for Back/Spine Exam"));
    EXPECT_EQ(screen->windowTitle(), QStringLiteral("Maintain Selectable Comments for Back/Spine Exam    (Jane Q Doe)   -  "
                                                    "LOGGED IN USERID: JDOE"));
    EXPECT_TRUE(saveShot(*screen, QStringLiteral("frmMaintainComments")));
}

TEST_F(MaintainCommentsTest, AddedCommentsTakeTheNextKeyOfTheWholeTableAndLeaveNoAuditRow) {
    // Another user's row holds the highest key, 41. The new rows must get 42 and 43, although
    // JDOE's own list is empty and numbering within it would start lower.
    comment(41, QStringLiteral("someone else's"), false, QStringLiteral("ASMITH"));
    auto screen = load();
    EXPECT_EQ(screen->Tgrid1->rowCount(), 0);
    screen->cmdAdd_Click();
    screen->Tgrid1->editCell(0, 2, QStringLiteral("Arched back"));
    screen->cmdAdd_Click();
    screen->Tgrid1->editCell(1, 2, QStringLiteral("Straight"));
    screen->cmdOK_Click();
    EXPECT_EQ(list(), (std::vector<QString>{"42|Arched back|f", "43|Straight|f"}));
    EXPECT_EQ(scalar("select count(*) from AuditTrail").toInt(), 0);
    EXPECT_EQ(scalar("select CommentType from NoteComments where MyKey = 43").toString(), QStringLiteral("Tone"));
}

TEST_F(MaintainCommentsTest, AChangedCommentIsAuditedWhenItsRowIsLeft) {
    comment(12, QStringLiteral("Old text"));
    comment(13, QStringLiteral("Other"));
    auto screen = load();
    screen->Tgrid1->editCell(0, 2, QStringLiteral("New text"));
    // Moving to another row is what writes the edit; OK is not clicked in this test.
    screen->Tgrid1->goToRow(1);
    EXPECT_EQ(list()[0], QStringLiteral("12|New text|f"));
    ASSERT_EQ(auditRows(QStringLiteral("NoteComments"), QStringLiteral("Chg")), 1);
    EXPECT_EQ(lastAudit(QStringLiteral("tableKey"), QStringLiteral("NoteComments")), QStringLiteral("12"));
    EXPECT_EQ(lastAudit(QStringLiteral("TableKeyLiterals"), QStringLiteral("NoteComments")), QStringLiteral("MyKey:  12   "));
    const QString changes = lastAudit(QStringLiteral("listchanges"), QStringLiteral("NoteComments"));
    // A change is logged as field, old value and new value, each followed by the kMicro separator.
    // The new UpdatedOn depends on the clock, so the comparison stops after that field's name.
    EXPECT_TRUE(changes.startsWith(QStringLiteral("Comment") + kMicro + QStringLiteral("Old text") + kMicro +
                                   QStringLiteral("New text") + kMicro + QStringLiteral("UpdatedOn") + kMicro))
        << changes.toStdString();
    // The row already had JDOE as UpdatedBy and JDOE saves it again. The value is the same, so the
    // field is left out of the list of changes.
    EXPECT_FALSE(changes.contains(QStringLiteral("UpdatedBy")));
}

TEST_F(MaintainCommentsTest, TickingADefaultClearsTheStoredDefaultAtOnce) {
    comment(1, QStringLiteral("Normal"), true);
    comment(2, QStringLiteral("Abnormal"));
    auto screen = load();
    const int abnormal = gridTexts(*screen).indexOf(QStringLiteral("Abnormal"));
    // The tick is stored without leaving the row or clicking OK, and it takes the flag from row 1
    // in the same step, so the list keeps at most one default.
    screen->Tgrid1->editCell(abnormal, 4, true);
    EXPECT_EQ(list(), (std::vector<QString>{"1|Normal|f", "2|Abnormal|t"}));
    // Two rows changed but one entry is written. It describes the ticked row, False to True;
    // clearing the old default is not logged.
    ASSERT_EQ(auditRows(QStringLiteral("NoteComments"), QStringLiteral("Chg")), 1);
    EXPECT_TRUE(lastAudit(QStringLiteral("listchanges"), QStringLiteral("NoteComments"))
                    .startsWith(QStringLiteral("CommentTypeDefault") + kMicro + QStringLiteral("False") + kMicro +
                                QStringLiteral("True") + kMicro));

    // Unticking leaves the list without a default.
    screen->Tgrid1->editCell(gridTexts(*screen).indexOf(QStringLiteral("Abnormal")), 4, false);
    screen->cmdOK_Click();
    EXPECT_EQ(list(), (std::vector<QString>{"1|Normal|f", "2|Abnormal|f"}));
}

TEST_F(MaintainCommentsTest, HeadingClicksSortAscendingThenDescending) {
    auto empty = load();
    // With no rows a heading click sorts nothing and tells the user so.
    empty->Tgrid1_HeadClick(2);
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("No records to sort"));
    empty->cmdCancel_Click();

    comment(1, QStringLiteral("beta"));
    comment(2, QStringLiteral("Alpha"));
    comment(3, QStringLiteral("gamma"));
    auto screen = load();
    // The heading style records the direction: the first click sorts ascending and sets
    // HeadingRight, the second sorts descending and sets HeadingLeft.
    screen->Tgrid1_HeadClick(2);
    EXPECT_EQ(screen->headingStyle(2), QStringLiteral("HeadingRight"));
    EXPECT_EQ(gridTexts(*screen), (QStringList{"Alpha", "beta", "gamma"}));
    screen->Tgrid1_HeadClick(2);
    EXPECT_EQ(screen->headingStyle(2), QStringLiteral("HeadingLeft"));
    EXPECT_EQ(gridTexts(*screen), (QStringList{"gamma", "beta", "Alpha"}));
    screen->cmdAdd_Click();
    // Adding a row ends the sorted state, so the heading goes back to its plain style. The added
    // row is then dropped by Cancel, which leaves the three stored ones.
    EXPECT_EQ(screen->headingStyle(2), QStringLiteral("Heading"));
    screen->cmdCancel_Click();
    EXPECT_EQ(list().size(), 3u);
}

TEST_F(MaintainCommentsTest, DeletingAsksFirstAndTakesTheGroupMembershipsAlong) {
    comment(5, QStringLiteral("Floppy"));
    // The comment belongs to two groups, so the delete has to remove both memberships and not just
    // one.
    execute("insert into NoteCommentGroupDetails (NoteCommentGroupID, CommentID) values (1, 5), (2, 5)");
    auto screen = load();
    // The answer is scripted before the click because the confirmation box opens while the click
    // is being handled.
    scriptedUi().answer(vbNo);
    screen->imgDelete_Click();
    EXPECT_EQ(list().size(), 1u);
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("Are you sure you want to delete the selected comment? "));
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Delete Confirmation"));

    scriptedUi().answer(vbYes);
    // Dropping the grid on the delete image takes the same path as clicking it, with the same
    // question.
    screen->imgDelete_DragDrop(QStringLiteral("Tgrid1"));
    EXPECT_TRUE(list().empty());
    EXPECT_EQ(scalar("select count(*) from NoteCommentGroupDetails").toInt(), 0);
    ASSERT_EQ(auditRows(QStringLiteral("NoteComments"), QStringLiteral("Del")), 1);
    const QString changes = lastAudit(QStringLiteral("listchanges"), QStringLiteral("NoteComments"));
    // A deletion is logged as field and old value, with no new value: CommentType, Tone, Comment,
    // Floppy and so on, each followed by the separator.
    EXPECT_TRUE(changes.startsWith(QStringLiteral("CommentType") + kMicro + QStringLiteral("Tone") + kMicro +
                                   QStringLiteral("Comment") + kMicro + QStringLiteral("Floppy") + kMicro +
                                   QStringLiteral("UserID") + kMicro + QStringLiteral("JDOE") + kMicro))
        << changes.toStdString();
    // comment() sets neither of these columns. The flag is then logged as False and the text as a
    // single space, so that the pairs stay complete.
    EXPECT_TRUE(changes.contains(QStringLiteral("TypicallyPlanComment") + kMicro + QStringLiteral("False") + kMicro));
    EXPECT_TRUE(changes.contains(QStringLiteral("TypicalLabTime") + kMicro + u' ' + kMicro));
}

TEST_F(MaintainCommentsTest, AViewerChangesNothing) {
    comment(5, QStringLiteral("Floppy"));
    // Must be set before loading, since the buttons are checked right after Form_Load.
    interop->accessLevel = 1;
    auto screen = load();
    EXPECT_FALSE(screen->cmdAdd->isEnabled());
    EXPECT_FALSE(screen->cmdOK->isEnabled());
    // The edit and the delete are called directly, past the disabled buttons, so the row stays
    // unchanged only if these paths refuse a viewer too.
    screen->Tgrid1->editCell(0, 2, QStringLiteral("Changed"));
    screen->imgDelete_Click();
    screen->cmdCancel_Click();
    EXPECT_EQ(list(), (std::vector<QString>{"5|Floppy|f"}));
}

} // namespace
} // namespace tavrel

namespace tavrel {
namespace {

// Both halves let another connection take the next key between adding a row and storing it. In the
// first, the table is empty and the other user takes key 1, so OK stores "Mine" under 2. In the
// second, keys 1 and 2 exist and the other user takes 3.
TEST_F(MaintainCommentsTest, AKeyTakenElsewhereMeanwhileIsRetriedBySaveButLostByTheGrid) {
    auto screen = load();
    screen->cmdAdd_Click();
    screen->Tgrid1->editCell(0, 2, QStringLiteral("Mine"));
    otherWorkstation()->Execute(QStringLiteral("insert into NoteComments (MyKey, CommentType, Comment, UserID) "
                                               "values (1, 'Tone', 'Theirs', 'ASMITH')"));
    screen->cmdOK_Click();
    EXPECT_EQ(list(), (std::vector<QString>{"2|Mine|f"}));
    EXPECT_TRUE(test::scriptedUi().messages.empty());

    // A new row written by leaving it is not retried: the user is warned and the row is dropped.
    auto again = load();
    again->cmdAdd_Click();
    // Row 0 now shows "Mine", so the new row is row 1. Going to row 0 below is what triggers its
    // write.
    again->Tgrid1->editCell(1, 2, QStringLiteral("Lost"));
    otherWorkstation()->Execute(QStringLiteral("insert into NoteComments (MyKey, CommentType, Comment, UserID) "
                                               "values (3, 'Tone', 'Theirs too', 'ASMITH')"));
    again->Tgrid1->goToRow(0);
    ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
    EXPECT_EQ(test::scriptedUi().messages[0].text,
              QStringLiteral("Someone has added a new selection to their list at exactly the same time as your attempt.  "
                             "Your change was cancelled.  Please try again."));
    EXPECT_EQ(test::scriptedUi().messages[0].title, QStringLiteral("Warning Message"));
    EXPECT_EQ(list(), (std::vector<QString>{"2|Mine|f"}));
    again->cmdCancel_Click();
}

} // namespace
} // namespace tavrel
