/*
 * Drives the signature line screen through its handlers and grid, then checks the table, the audit
 * trail and the scripted messages. A test normally seeds NoteMiscLines, calls load, acts on the
 * screen and reads the lines back with SQL, so it sees what was stored and not just what the grid
 * shows. The security level has to be set before load, because loading decides what the user may
 * do. The last test goes through the dispatcher instead, where the level comes from the interop
 * object.
 */
#include "NoteTextFixture.h"

#include "data/DE1.h"
#include "core/Globals.h"
#include "notes/BoundGrid.h"
#include "notes/frmNoteMiscLines.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

using test::kMicro;
using test::scriptedUi;

class NoteMiscLinesTest : public test::NoteTextTest {
protected:
    void SetUp() override {
        NoteTextTest::SetUp();
        // Level 2 may write. The viewer test lowers it to 1 before calling load.
        gSecurityLevel = 2;
    }
    std::unique_ptr<frmNoteMiscLines> load() {
        // The screen is built but not shown, so Form_Load is called by hand; the grid has no rows
        // to work on before that.
        auto screen = std::make_unique<frmNoteMiscLines>();
        screen->Form_Load();
        return screen;
    }
    // id | type | user | text, of every line.
    std::vector<QString> lines() {
        std::vector<QString> rows;
        // concat_ws leaves out nulls together with their bar, so a line without text reads
        // 1|SIGNATURE|JDOE, while an empty text would end in a bar.
        auto rs = cn().exec(QStringLiteral("select concat_ws('|', NoteMiscLineID, NoteMiscLineType, UserID, LineText) "
                                           "from NoteMiscLines order by NoteMiscLineID"));
        for (int i = 0; i < rs.rows(); ++i) rows.push_back(rs.text(i, 0));
        return rows;
    }
};

TEST_F(NoteMiscLinesTest, NewLinesOnAnEmptyTableStartAtOneAndTypedTextIsStampedAndAudited) {
    auto screen = load();
    EXPECT_EQ(screen->windowTitle(), QStringLiteral("Maintain Signature Block Text for Jane Q Doe   -  LOGGED IN USERID: JDOE"));
    EXPECT_EQ(screen->lblHeader->text(), QStringLiteral("Signature Block Text"));
    screen->cmdAdd_Click();
    EXPECT_EQ(lines(), (std::vector<QString>{"1|SIGNATURE|JDOE"}));
    // Adding a line writes no audit row; only the later edit of its text does.
    EXPECT_EQ(scalar("select count(*) from AuditTrail").toInt(), 0);

    // A text longer than the line takes is refused whole, never cut.
    scriptedUi().reset();
    // This text has 13 + 90 = 103 characters and draws one message. The next has 13 + 67 = 80 and
    // is taken whole.
    screen->Tgrid1->editCell(0, 4, QStringLiteral("Jane Doe, MD ") + QString(90, u'x'));
    EXPECT_EQ(scriptedUi().messages.size(), 1u);
    screen->Tgrid1->editCell(0, 4, QStringLiteral("Jane Doe, MD ") + QString(67, u'x'));
    // Adding a second line must also store the pending edit of the first, with its stamp and audit
    // row. The new key is 2, one above the highest in use.
    screen->cmdAdd_Click();
    EXPECT_EQ(lines(), (std::vector<QString>{"1|SIGNATURE|JDOE|Jane Doe, MD " + QString(67, u'x'), "2|SIGNATURE|JDOE"}));
    EXPECT_EQ(scalar("select UpdatedBy from NoteMiscLines where NoteMiscLineID = 1").toString(), QStringLiteral("JDOE"));
    ASSERT_EQ(auditRows(QStringLiteral("NoteMiscLines"), QStringLiteral("Chg")), 1);
    EXPECT_EQ(lastAudit(QStringLiteral("tableKey"), QStringLiteral("NoteMiscLines")), QStringLiteral("1"));
    EXPECT_EQ(lastAudit(QStringLiteral("TableKeyLiterals"), QStringLiteral("NoteMiscLines")),
              QStringLiteral("NoteMiscLineID:  1   "));
    // The old text was null and is therefore listed as one space between two micro signs.
    // Comparing only the start leaves out the filler letters and the stamped columns.
    EXPECT_TRUE(lastAudit(QStringLiteral("listchanges"), QStringLiteral("NoteMiscLines"))
                    .startsWith(QStringLiteral("LineText") + kMicro + u' ' + kMicro + QStringLiteral("Jane Doe, MD ")))
        << lastAudit(QStringLiteral("listchanges"), QStringLiteral("NoteMiscLines")).toStdString();
    EXPECT_TRUE(saveShot(*screen, QStringLiteral("frmNoteMiscLines")));

    screen->cmdOK_Click();
    EXPECT_EQ(lines().size(), 2u);
    // The record set belongs to DE1 and is found by name, so it outlives the screen unless closing
    // the screen closes it too.
    EXPECT_FALSE(DE1().rs(QStringLiteral("NoteMiscLines")).isOpen());
}

TEST_F(NoteMiscLinesTest, KeysComeFromTheWholeTableAndOnlyTheUsersSignatureLinesShow) {
    // The highest key, 7, is on a line the grid does not show, and the new line must get 8.
    // Counting from the one visible line would give 3, which ASMITH's line already has.
    execute("insert into NoteMiscLines (NoteMiscLineID, NoteMiscLineType, UserID, LineText) values "
            "(7, 'OTHER', 'JDOE', 'not a signature'), (3, 'SIGNATURE', 'ASMITH', 'Al'), (2, 'SIGNATURE', 'JDOE', 'Jane')");
    auto screen = load();
    EXPECT_EQ(screen->Tgrid1->rowCount(), 1);
    screen->cmdAdd_Click();
    EXPECT_EQ(scalar("select max(NoteMiscLineID) from NoteMiscLines where UserID = 'JDOE' and NoteMiscLineType = 'SIGNATURE'").toInt(), 8);
}

TEST_F(NoteMiscLinesTest, CloseWritesTheCurrentLineOnlyWhenItWasEdited) {
    // The stamp by OLD acts as a marker: had closing stored the untouched line, UpdatedBy would
    // read JDOE.
    execute("insert into NoteMiscLines (NoteMiscLineID, NoteMiscLineType, UserID, LineText, UpdatedBy, UpdatedOn) "
            "values (1, 'SIGNATURE', 'JDOE', 'Jane', 'OLD', '2020-01-01')");
    auto screen = load();
    screen->cmdOK_Click();
    EXPECT_EQ(scalar("select UpdatedBy from NoteMiscLines").toString(), QStringLiteral("OLD"));
    EXPECT_EQ(scalar("select count(*) from AuditTrail").toInt(), 0);

    screen = load();
    screen->Tgrid1->editCell(0, 4, QStringLiteral("Jane Doe"));
    // Closing is the only step after the edit, so the pending row has to be written by cmdOK_Click
    // itself, with stamp and audit row.
    screen->cmdOK_Click();
    EXPECT_EQ(scalar("select LineText || '|' || UpdatedBy from NoteMiscLines").toString(), QStringLiteral("Jane Doe|JDOE"));
    ASSERT_EQ(auditRows(QStringLiteral("NoteMiscLines"), QStringLiteral("Chg")), 1);
    EXPECT_TRUE(lastAudit(QStringLiteral("listchanges"), QStringLiteral("NoteMiscLines"))
                    .startsWith(QStringLiteral("LineText") + kMicro + QStringLiteral("Jane") + kMicro +
                                QStringLiteral("Jane Doe") + kMicro));
}

TEST_F(NoteMiscLinesTest, TheDeletePictureDeletesTheCurrentOrDraggedLineWithoutAQuestion) {
    execute("insert into NoteMiscLines (NoteMiscLineID, NoteMiscLineType, UserID, LineText) values "
            "(1, 'SIGNATURE', 'JDOE', 'First'), (2, 'SIGNATURE', 'JDOE', 'Second'), (3, 'SIGNATURE', 'JDOE', 'Third')");
    auto screen = load();
    // Nothing was dragged or selected, so the current line is the first one after loading, id 1.
    screen->imgDelete_Click();
    EXPECT_EQ(lines(), (std::vector<QString>{"2|SIGNATURE|JDOE|Second", "3|SIGNATURE|JDOE|Third"}));
    ASSERT_EQ(auditRows(QStringLiteral("NoteMiscLines"), QStringLiteral("Del")), 1);
    // A delete lists every column except the key, in table order, and the columns never filled
    // appear as one space each.
    EXPECT_EQ(lastAudit(QStringLiteral("listchanges"), QStringLiteral("NoteMiscLines")),
              QStringLiteral("NoteMiscLineType") + kMicro + QStringLiteral("SIGNATURE") + kMicro + QStringLiteral("UserID") +
                  kMicro + QStringLiteral("JDOE") + kMicro + QStringLiteral("ProcedureCodeID") + kMicro + u' ' + kMicro +
                  QStringLiteral("LineText") + kMicro + QStringLiteral("First") + kMicro + QStringLiteral("LineSequence") +
                  kMicro + u' ' + kMicro + QStringLiteral("UpdatedBy") + kMicro + u' ' + kMicro +
                  QStringLiteral("UpdatedOn") + kMicro + u' ' + kMicro);

    // A drag makes the dragged line current; only the grid's own rows count as a drop.
    ASSERT_TRUE(screen->Tgrid1_DragCell(1));
    // Row 1 now holds id 3, because the first line is gone and the grid shows ids 2 and 3. The
    // drop under a foreign name must leave both; the next one, under the grid's name, removes id
    // 3.
    screen->imgDelete_DragDrop(QStringLiteral("SelectText"));
    EXPECT_EQ(lines().size(), 2u);
    screen->imgDelete_DragDrop(QStringLiteral("Tgrid1"));
    EXPECT_EQ(lines(), (std::vector<QString>{"2|SIGNATURE|JDOE|Second"}));

    // A line with a pending change is not deleted.
    screen->Tgrid1->editCell(0, 4, QStringLiteral("Changed"));
    screen->imgDelete_Click();
    EXPECT_EQ(lines().size(), 1u);
    // The refused delete is silent: neither a message nor a question appears.
    EXPECT_TRUE(scriptedUi().messages.empty());
}

TEST_F(NoteMiscLinesTest, AViewerCannotWriteButCanLeave) {
    execute("insert into NoteMiscLines (NoteMiscLineID, NoteMiscLineType, UserID, LineText) values (1, 'SIGNATURE', 'JDOE', 'Jane')");
    // This has to come before load, since SetUp has already set level 2 and the buttons are
    // enabled or disabled while loading.
    gSecurityLevel = 1;
    auto screen = load();
    EXPECT_FALSE(screen->cmdAdd->isEnabled());
    EXPECT_FALSE(screen->cmdOK->isEnabled());
    EXPECT_FALSE(screen->imgDelete->isEnabled());
    EXPECT_FALSE(screen->cmdCancel->isHidden());
    // The calls below go straight to the grid and the handler, past the disabled controls, so
    // these have to refuse the write themselves.
    screen->Tgrid1->editCell(0, 4, QStringLiteral("Changed"));
    screen->imgDelete_Click();
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QCoreApplication::sendEvent(screen.get(), &f1);   // the screen has no help
    // A viewer leaves through Cancel, which is shown for this purpose while OK is disabled.
    // Leaving must not store the attempted text.
    screen->cmdCancel_Click();
    EXPECT_EQ(lines(), (std::vector<QString>{"1|SIGNATURE|JDOE|Jane"}));
    EXPECT_TRUE(interop->calls.filter(QStringLiteral("DisplayHelp")).isEmpty());
    EXPECT_EQ(scalar("select count(*) from AuditTrail").toInt(), 0);
}

} // namespace
} // namespace tavrel

#include "notes/registerNotes.h"
#include "shell/modCallForms.h"

namespace tavrel {
namespace {

TEST_F(NoteMiscLinesTest, TheDispatcherOpensTheScreenAtTheLevelOfItsFeature) {
    // Call_Form finds the screen by its name, so the note screens have to be registered first.
    registerNotes();
    // SetUp left gSecurityLevel at 2. A viewer's screen therefore proves that Call_Form asked for
    // the level of this feature and applied the answer.
    interop->accessLevel = 1;
    bool viewerScreen = false;
    // The callback acts as the user while the dialog is shown and must close it before returning
    // its result. It captures viewerScreen by reference, which holds because Call_Form returns
    // before the variable goes out of scope.
    test::scriptedUi().onShow(QStringLiteral("frmNoteMiscLines"), [&](QDialog& d) {
        auto& screen = static_cast<frmNoteMiscLines&>(d);
        viewerScreen = !screen.cmdAdd->isEnabled() && !screen.cmdCancel->isHidden();
        screen.cmdCancel_Click();
        return int(d.result());
    });
    Call_Form(QStringLiteral("frmNoteMiscLines"), false, QString(), QDateTime(), QString(), QString());
    EXPECT_TRUE(interop->calls.contains(QStringLiteral("QueryAccessLevel(frmNoteMiscLines)")));
    EXPECT_TRUE(viewerScreen);

    interop->accessLevel = 0;
    Call_Form(QStringLiteral("frmNoteMiscLines"), false, QString(), QDateTime(), QString(), QString());
    // The count is still 1 from the first call, so at level 0 the screen was refused before being
    // shown.
    EXPECT_EQ(test::scriptedUi().shownScreens.size(), 1u);
    EXPECT_TRUE(interop->calls.contains(QStringLiteral("NotifyAccessDenied(frmNoteMiscLines)")));
}

} // namespace
} // namespace tavrel
