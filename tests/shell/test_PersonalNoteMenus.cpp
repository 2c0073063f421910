// The user's own note texts, reached from the main window's Templates menu.
#include "ProgramScreens.h"

#include "core/DialogGlobals.h"
#include "core/DispatchedScreen.h"
#include "core/Globals.h"
#include "core/ScreenRegistry.h"
#include "core/SiteSettings.h"
#include "core/frmComboSelect.h"
#include "notes/BoundGrid.h"
#include "notes/frmMaintainComments.h"
#include "notes/frmNoteMiscLines.h"
#include "shell/frmMain.h"
#include "support/FakeInterop.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

using test::scriptedUi;

// Triggers note-text entries of the main window's menu against a test database and checks both
// what the user is shown and what the tables hold afterwards. A test registers a handler with
// scriptedUi() under a screen's name, then calls choose(); the handler receives the dialog once it
// is shown, works its controls and returns its result. Handlers therefore have to be in place
// before choose(), and what they capture is compared after it returns. SetUp provides a signed-on
// user at access level 2, which a test changes through interop before it triggers the menu.
class PersonalNoteMenusTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // Saved before registerProgramScreens() changes them, so that TearDown can put back what
        // was there and the program's screens do not carry over into other tests.
        mRegistrations = SaveScreenRegistrations();
        interop = &test::FakeInterop::install();
        interop->accessLevel = 2;
        gUserID = QStringLiteral("JDOE");
        gUserFullName = QStringLiteral("Jane Doe");
        gOrgID = QStringLiteral("NICU1");
        gAuditTrailOn = true;
        registerProgramScreens();
        window = std::make_unique<frmMain>();
    }
    void TearDown() override {
        // The window goes first, while the registrations, the interop and the database it was
        // built on are still there; DbTest::TearDown comes last for the same reason.
        window.reset();
        gAuditTrailOn = false;
        RestoreScreenRegistrations(mRegistrations);
        resetInterop();
        DbTest::TearDown();
    }

    // The checks that follow a call rely on trigger() returning after the menu's action has run to
    // its end, its dialogs included.
    void choose(const char* item) { window->menuItem(QString::fromLatin1(item))->trigger(); }

    // Returns the first column alone, in the query's order, so callers fold several columns into
    // one text with concat_ws. That function leaves nulls out: a line without UpdatedBy gives four
    // parts, as ASMITH's does, and a stamped one gives five.
    std::vector<QString> column(const char* sql) {
        std::vector<QString> rows;
        auto rs = cn().exec(QString::fromLatin1(sql));
        for (int i = 0; i < rs.rows(); ++i) rows.push_back(rs.text(i, 0));
        return rows;
    }

    test::FakeInteropState* interop = nullptr;
    std::unique_ptr<frmMain> window;
    ScreenRegistrations mRegistrations;
};

TEST_F(PersonalNoteMenusTest, TheSignatureBlockKeepsTheUsersLinesWithTheirAuditRows) {
    // Another user's line holds key 1: keys come from the whole table.
    execute("insert into NoteMiscLines (NoteMiscLineID, NoteMiscLineType, UserID, LineText) "
            "values (1, 'SIGNATURE', 'ASMITH', 'Al Smith')");
    QString caption;
    scriptedUi().onShow(QStringLiteral("frmNoteMiscLines"), [&](QDialog& d) {
        auto& screen = static_cast<frmNoteMiscLines&>(d);
        caption = screen.windowTitle();
        // With key 1 taken by the other user, this line gets key 2 and the next one key 3. The
        // grid's rows still count from 0, because ASMITH's line is not among them.
        screen.cmdAdd_Click();
        screen.Tgrid1->editCell(0, 4, QStringLiteral("Jane Doe, MD"));
        screen.cmdAdd_Click();
        screen.Tgrid1->editCell(1, 4, QStringLiteral("Attending Neonatologist"));
        screen.Tgrid1->goToRow(0);
        screen.Tgrid1->editCell(0, 4, QStringLiteral("Jane Doe, MD, PhD"));
        // Delete works on the current row, so row 1 (key 3) is made current first. Going back to
        // row 0 afterwards leaves key 2 as the line that Close stamps again.
        screen.Tgrid1->goToRow(1);
        screen.imgDelete_Click();
        screen.Tgrid1->goToRow(0);
        screen.cmdOK_Click();
        return int(d.result());
    });
    choose("mnuSignatureBlock");
    EXPECT_EQ(caption, QStringLiteral("Maintain Signature Block Text for Jane Doe   -  LOGGED IN USERID: JDOE"));
    EXPECT_TRUE(interop->calls.contains(QStringLiteral("QueryAccessLevel(frmNoteMiscLines)")));
    EXPECT_EQ(column("select concat_ws('|', NoteMiscLineID, NoteMiscLineType, UserID, LineText, UpdatedBy) "
                     "from NoteMiscLines order by NoteMiscLineID"),
              (std::vector<QString>{"1|SIGNATURE|ASMITH|Al Smith", "2|SIGNATURE|JDOE|Jane Doe, MD, PhD|JDOE"}));
    // Adding writes no audit row; each write of a typed text writes one, the delete one. Close
    // rewrites the stamp of the current line, audited when the server clock has moved on since.
    std::vector<QString> audit = column("select concat_ws('|', UpdateType, tableKey) from AuditTrail "
                                        "where TableName = 'NoteMiscLines' order by MyKey");
    // Accepts four or five rows. With five, the last has to be the stamp's Chg|2 and is dropped,
    // so one expectation serves both; another count falls through and fails in the comparison
    // below.
    if (audit.size() == 5u) {
        EXPECT_EQ(audit.back(), QStringLiteral("Chg|2"));
        audit.pop_back();
    }
    // In the order of the script: the first text of key 2, the text of key 3, the second text of
    // key 2, then the delete of key 3.
    EXPECT_EQ(audit, (std::vector<QString>{"Chg|2", "Chg|3", "Chg|2", "Del|3"}));
}

TEST_F(PersonalNoteMenusTest, BelowMaintenanceTheSignatureBlockOnlyShowsAndCanBeLeft) {
    execute("insert into NoteMiscLines (NoteMiscLineID, NoteMiscLineType, UserID, LineText) "
            "values (1, 'SIGNATURE', 'JDOE', 'Jane')");
    interop->accessLevel = 1;
    bool readOnly = false;
    scriptedUi().onShow(QStringLiteral("frmNoteMiscLines"), [&](QDialog& d) {
        auto& screen = static_cast<frmNoteMiscLines&>(d);
        // isVisibleTo() asks whether the button would show if the screen were shown, so the answer
        // does not hang on the dialog really being on a display.
        readOnly = !screen.cmdAdd->isEnabled() && !screen.cmdOK->isEnabled() && !screen.imgDelete->isEnabled() &&
                   !screen.Tgrid1->editable() && screen.cmdCancel->isVisibleTo(&screen);
        // click() does nothing on a disabled button, unlike a direct call of its slot, so leaving
        // this way needs Cancel to be enabled.
        screen.cmdCancel->click();
        return int(d.result());
    });
    choose("mnuSignatureBlock");
    EXPECT_TRUE(readOnly);
    EXPECT_EQ(scriptedUi().shownScreens, std::vector<QString>{"frmNoteMiscLines"});

    // Without any level the screen does not open.
    interop->accessLevel = 0;
    // The name from the first opening is still in the list and would hide whether the second
    // choice opened anything.
    scriptedUi().shownScreens.clear();
    choose("mnuSignatureBlock");
    EXPECT_TRUE(scriptedUi().shownScreens.empty());
    EXPECT_TRUE(interop->calls.contains(QStringLiteral("NotifyAccessDenied(frmNoteMiscLines)")));
}

TEST_F(PersonalNoteMenusTest, PhysicalExamCommentsForMeKeepTheChosenExamItemsList) {
    execute("insert into NoteComments (MyKey, CommentType, Comment, UserID) values (5, 'Throat', 'Al''s', 'ASMITH')");
    // A value other than the one chosen below, so that a type left at Throat after the list closes
    // would be noticed.
    gCommentType = QStringLiteral("GROUPS");
    QStringList offered;
    QString heading;
    QString typeWhileOpen;
    scriptedUi().onShow(QStringLiteral("frmComboSelect"), [&](QDialog& d) {
        auto& chooser = static_cast<frmComboSelect&>(d);
        for (int i = 0; i < chooser.cmbSelect->count(); ++i) offered << chooser.cmbSelect->itemText(i);
        EXPECT_EQ(chooser.windowTitle(), QStringLiteral("Physical Exam Comments for Jane Doe"));
        // Selects by the stored value, not by the name on display: Throat is the item shown as
        // Oropharanx. The heading below uses the shown name, the stored rows use Throat.
        chooser.setBoundText(QStringLiteral("Throat"));
        chooser.cmdOK_Click();
        return int(d.result());
    });
    scriptedUi().onShow(QStringLiteral("frmMaintainComments"), [&](QDialog& d) {
        auto& screen = static_cast<frmMaintainComments&>(d);
        heading = screen.lblHeader->text();
        // Has to be read while the list is open, since the type is put back by the time choose()
        // returns.
        typeWhileOpen = gCommentType;
        const QString texts[] = {QStringLiteral("Clear"), QStringLiteral("Erythematous"), QStringLiteral("Cleft palate")};
        for (int row = 0; row < 3; ++row) {
            // The loop's row number matches the grid because Jane's list starts empty: ASMITH's
            // comment of the same type is not shown to her, so her first comment is row 0 while
            // its key is 6.
            screen.cmdAdd_Click();
            screen.Tgrid1->editCell(row, 2, texts[row]);
        }
        screen.cmdOK_Click();
        return int(d.result());
    });
    choose("mnuPhysicalExamCommentsForMe");

    // The exam's items, in its order, by the names the exam shows.
    EXPECT_EQ(offered, (QStringList{"Head", "Eyes", "Ears", "Nose", "Oropharanx", "Neck", "Chest", "Heart", "Abdomen",
                                    "Genitalia", "Hips", "Anus", "Extremity", "Skin", "Back/Spine", "Tone/Activity",
                                    "Suck/Swallow", "Reflexes", "General Neuro"}));
    EXPECT_EQ(heading, QStringLiteral("Maintain Selectable Comments for Oropharanx Exam"));
    EXPECT_EQ(typeWhileOpen, QStringLiteral("Throat"));
    EXPECT_EQ(gCommentType, QStringLiteral("GROUPS")) << "the opener puts the type back";
    EXPECT_EQ(column("select concat_ws('|', MyKey, CommentType, UserID, Comment) from NoteComments order by MyKey"),
              (std::vector<QString>{"5|Throat|ASMITH|Al's", "6|Throat|JDOE|Clear", "7|Throat|JDOE|Erythematous",
                                    "8|Throat|JDOE|Cleft palate"}));
}

TEST_F(PersonalNoteMenusTest, ACancelledExamItemChoiceOpensNoList) {
    scriptedUi().onShow(QStringLiteral("frmComboSelect"), [](QDialog& d) {
        auto& chooser = static_cast<frmComboSelect&>(d);
        // A valid item is selected before Cancel, so it is the cancelling, not an empty choice,
        // that keeps the list from opening.
        chooser.setBoundText(QStringLiteral("Heart"));
        chooser.cmdCancel_Click();
        return int(d.result());
    });
    choose("mnuPhysicalExamCommentsForMe");
    EXPECT_EQ(scriptedUi().shownScreens, std::vector<QString>{"frmComboSelect"});
    // Nothing chosen: the chooser asks for a choice and stays.
    scriptedUi().reset();
    scriptedUi().onShow(QStringLiteral("frmComboSelect"), [](QDialog& d) {
        auto& chooser = static_cast<frmComboSelect&>(d);
        chooser.cmdOK_Click();
        // Needed to leave the dialog, which the refused OK has kept open.
        chooser.cmdCancel_Click();
        return int(d.result());
    });
    choose("mnuPhysicalExamCommentsForMe");
    EXPECT_EQ(scriptedUi().shownScreens, std::vector<QString>{"frmComboSelect"});
    // Stops the test here when there is no message, since the next line indexes the list.
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("Please make a selection."));
}

} // namespace
} // namespace tavrel
