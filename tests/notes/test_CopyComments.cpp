/*
 * Runs the copy comments screen from loading to the OK click and compares the rows in NoteComments
 * afterwards. A test sets the mode, type and user globals, inserts source rows under low keys,
 * then lets the screen copy them. Where the result is listed, a row with key 100 goes in first, so
 * that the copies are the rows above it. The cases cover personal and shared lists, copies that
 * end early, and input or access levels that lead to no copy.
 */
#include "NoteTextFixture.h"

#include "core/AccessLevels.h"
#include "core/DispatchedScreen.h"
#include "data/DE1.h"
#include "notes/NoteTextGlobals.h"
#include "notes/frmCopyComments.h"

#include <QComboBox>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

using test::scriptedUi;

class CopyCommentsTest : public test::NoteTextTest {
protected:
    void SetUp() override {
        NoteTextTest::SetUp();
        // These globals tell the screen what to copy, so a test that needs other values changes
        // them before it creates the form.
        gCopyCommentsMode = QStringLiteral("NoteLineComments");
        gCopyCommentType = QStringLiteral("RESP");
        gAllUsersMode = false;
    }
    // The text is a QVariant so that a test can pass an empty one and store a NULL comment.
    void comment(int key, const QString& user, int allUsers, const QVariant& text, bool isDefault = false,
                 const QString& type = QStringLiteral("RESP")) {
        execute("insert into NoteComments (MyKey, CommentType, Comment, UserID, AllUsers, CommentTypeDefault, "
                "TypicallyPlanComment, TypicalLabAssociated, TypicalLabTime, DischargeComment) "
                "values ($1, $2, $3, $4, $5, $6, true, 'CBC', 'Today - PM', false)",
                {key, type, text, user, allUsers, isDefault});
    }
    // A failed ASSERT returns from this helper alone; the calling test carries on with its own
    // checks. The screen is not shown here, so tests of visibility build their own.
    void copy(const QString& fromUser) {
        frmCopyComments screen;
        screen.Form_Load();
        ASSERT_TRUE(screen.chooseUser(fromUser));
        screen.cmdOK_Click();
    }
    // key | comment | default | AllUsers | UserID | UpdatedBy, of the rows above key 100.
    std::vector<QString> copies() {
        std::vector<QString> rows;
        auto rs = cn().exec(QStringLiteral(
            "select concat_ws('|', MyKey, Comment, CommentTypeDefault, AllUsers, UserID, UpdatedBy, TypicalLabAssociated) "
            "from NoteComments where MyKey > 100 order by MyKey"));
        for (int i = 0; i < rs.rows(); ++i) rows.push_back(rs.text(i, 0));
        return rows;
    }
};

TEST_F(CopyCommentsTest, NoUserChosenAsksForOneAndCopiesNothing) {
    comment(1, QStringLiteral("ASMITH"), 0, QStringLiteral("Clear"));
    frmCopyComments screen;
    screen.Form_Load();
    EXPECT_EQ(screen.windowTitle(), QStringLiteral("Copy Comments"));
    // The fixture adds three staff members. ASMITH comes first although JDOE was inserted earlier,
    // so the list is sorted, and not by last name.
    EXPECT_GE(screen.cmbFromUser->count(), 3);
    EXPECT_EQ(screen.cmbFromUser->itemText(0), QStringLiteral("Al Smith"));
    EXPECT_TRUE(saveShot(screen, QStringLiteral("frmCopyComments")));
    screen.cmdOK_Click();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("You must pick a user to copy from."));
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Error Message"));
    EXPECT_EQ(scalar("select count(*) from NoteComments").toInt(), 1);
}

TEST_F(CopyCommentsTest, PersonalCopySkipsNullsAndTextsAlreadyThereAndClearsDefaultsWhenTheListHasOne) {
    // As the highest key in the table it makes the first copy 101. It is also the default of the
    // target list, so a copied default has to give way.
    comment(100, QStringLiteral("JDOE"), 0, QStringLiteral("Already mine"), true);
    // The apostrophes check that the text survives the trip through SQL unchanged.
    comment(1, QStringLiteral("ASMITH"), 0, QStringLiteral("O'Brien's sign"), true);
    // Differs from row 100 in letter case alone, so skipping it shows that the comparison ignores
    // case.
    comment(2, QStringLiteral("ASMITH"), 0, QStringLiteral("already MINE"));
    comment(3, QStringLiteral("ASMITH"), 0, QVariant());
    comment(4, QStringLiteral("ASMITH"), 0, QStringLiteral("Other type"), false, QStringLiteral("CV"));
    comment(5, QStringLiteral("ASMITH"), 0, QStringLiteral("Wheezes"));

    copy(QStringLiteral("ASMITH"));

    // Of the five source rows, 2 is a duplicate, 3 is NULL and 4 has another type. Rows 1 and 5
    // remain and become 101 and 102, and row 1 loses its default flag.
    EXPECT_EQ(copies(), (std::vector<QString>{"101|O'Brien's sign|f|0|JDOE|JDOE|CBC", "102|Wheezes|f|0|JDOE|JDOE|CBC"}));
    EXPECT_TRUE(scriptedUi().messages.empty());
    // Auditing is on, yet copied rows leave no insert entry.
    EXPECT_EQ(auditRows(QStringLiteral("NoteComments"), QStringLiteral("Ins")), 0);

    // A second run finds every text already there.
    copy(QStringLiteral("ASMITH"));
    EXPECT_EQ(copies().size(), 2u);
}

TEST_F(CopyCommentsTest, AllUsersCopyKeepsTheSourceDefaultWhenTheListHasNone) {
    // In this mode the target is the shared list, so a user can copy from their own personal
    // comments.
    gAllUsersMode = true;
    comment(100, QString(), 1, QStringLiteral("Shared one"));
    comment(1, QStringLiteral("JDOE"), 0, QStringLiteral("My default"), true);
    comment(2, QStringLiteral("JDOE"), 0, QStringLiteral("Shared one"));

    copy(QStringLiteral("JDOE"));

    // The empty field between the bars is UserID, stored as an empty string; concat_ws would have
    // dropped a NULL. The flag stays "t" because row 100 is no default.
    EXPECT_EQ(copies(), (std::vector<QString>{"101|My default|t|1||JDOE|CBC"}));
}

// A copy that ends early is told once its transaction has rolled back:
// nothing is stored, and nothing stays held while the box is up.
TEST_F(CopyCommentsTest, ACopyThatEndsEarlyIsToldAndStoresNothing) {
    comment(1, QStringLiteral("ASMITH"), 0, QStringLiteral("Other type"), false, QStringLiteral("CV"));
    comment(2, QStringLiteral("JDOE"), 0, QStringLiteral("Clear"));
    // The trigger stands in for a key collision on each insert made for ASMITH. It is created
    // after the two rows above, since it would have refused the first of them.
    execute("create function every_key_taken() returns trigger language plpgsql as $$ begin "
            "if new.UserID = 'ASMITH' then raise unique_violation using message = 'taken'; end if; return new; end $$");
    execute("create trigger every_key_taken before insert on NoteComments for each row execute function every_key_taken()");
    // ASMITH has no RESP comment, so that copy finds nothing. JDOE has one, but its insert is
    // refused until the attempts run out.
    const struct {
        const char* fromUser;
        const char* message;
    } cases[] = {
        {"ASMITH", "No comments found for Al Smith"},
        {"JDOE", "Your changes were not made.\r\n\r\nOver 1000 attempts were made to update the database without success"},
    };
    gUserID = QStringLiteral("ASMITH");   // every key the copy tries for this user is taken
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fromUser);
        // Clears the previous case's message, so the count of one below belongs to this case.
        scriptedUi().reset();
        copy(QString::fromLatin1(c.fromUser));
        ASSERT_EQ(scriptedUi().messages.size(), 1u);
        EXPECT_EQ(scriptedUi().messages[0].text, QString::fromLatin1(c.message));
        EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Error Message"));
        EXPECT_EQ(scalar("select count(*) from NoteComments").toInt(), 2);
        EXPECT_FALSE(DE1().CNN1.inTransaction());
    }
}

TEST_F(CopyCommentsTest, AnUnknownModeOrAViewerCopiesNothing) {
    comment(1, QStringLiteral("ASMITH"), 0, QStringLiteral("Clear"));
    // Mode names are compared with regard to case, so this spelling matches none. The row count at
    // the end of the test covers this copy too.
    gCopyCommentsMode = QStringLiteral("notelinecomments");
    copy(QStringLiteral("ASMITH"));
    gCopyCommentsMode = QStringLiteral("NoteLineComments");
    interop->accessLevel = 1;
    scriptedUi().reset();
    // The viewer is told, and the screen stays open: nothing looks copied.
    frmCopyComments screen;
    screen.Form_Load();
    // The screen has to be up first, or the later check that it stayed open would prove nothing.
    screen.show();
    ASSERT_TRUE(screen.chooseUser(QStringLiteral("ASMITH")));
    screen.cmdOK_Click();
    EXPECT_TRUE(interop->calls.contains(QStringLiteral("NotifyAccessDenied(frmCopyComments)")));
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, kViewOnlyMessage);
    EXPECT_TRUE(screen.isVisible());
    EXPECT_NE(screen.result(), int(QDialog::Accepted));
    EXPECT_EQ(scalar("select count(*) from NoteComments").toInt(), 1);
}

} // namespace
} // namespace tavrel
