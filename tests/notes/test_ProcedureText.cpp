/*
 * Exercises the procedure text screen from opening to closing, including the copy screen it can
 * call up. The fixture's open registers a callback, calls Open_Procedure_Text and keeps its
 * result; the callback plays the user while the screen is up, and the checks on stored rows and
 * audit entries follow once it has closed. A copy needs copyFrom to be called before open, because
 * the copy screen appears inside that callback. Texts are stored per owner and code, with owner A
 * holding the text for all users.
 */
#include "NoteTextFixture.h"

#include "data/DE1.h"
#include "notes/NoteTextGlobals.h"
#include "notes/frmCopyComments.h"
#include "notes/frmProcedureText.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

using test::kMicro;
using test::scriptedUi;

class ProcedureTextTest : public test::NoteTextTest {
protected:
    // Opens the screen and lets the test act on it while it is shown.
    void open(const QString& code, bool allUsers, std::function<void(frmProcedureText&)> act) {
        // The script must be in place before Open_Procedure_Text, which shows the screen at once.
        // Because act runs inside that call, tests can let it capture their local variables by
        // reference and read them afterwards.
        scriptedUi().onShow(QStringLiteral("frmProcedureText"), [act](QDialog& d) {
            act(static_cast<frmProcedureText&>(d));
            return int(d.result());
        });
        opened = Open_Procedure_Text(code, allUsers);
    }
    // Answers the copy screen by choosing that user and pressing Copy.
    void copyFrom(const QString& userID) {
        scriptedUi().onShow(QStringLiteral("frmCopyComments"), [userID](QDialog& d) {
            auto& copy = static_cast<frmCopyComments&>(d);
            // A user missing from the copy screen's list fails the test here, before a wrong or
            // empty choice is copied.
            EXPECT_TRUE(copy.chooseUser(userID));
            copy.cmdOK_Click();
            return int(d.result());
        });
    }
    QVariant stored(const QString& owner, const QString& code, const QString& column = QStringLiteral("ProcedureText")) {
        // Only the column name is pasted into the statement; owner and code go in as parameters,
        // so a code such as P'100 needs no quoting. A missing row and a null text both read as an
        // empty string through toString, so tests tell them apart by UpdatedBy or a row count.
        return scalar(QStringLiteral("select %1 from ProcedureText where UserID = $1 and ProcedureCodeID = $2").arg(column),
                      {owner, code});
    }
    // Result of the last Open_Procedure_Text. It is true for a viewer and after Cancel as well,
    // and false when access is denied.
    bool opened = false;
};

TEST_F(ProcedureTextTest, OwnTextOfACodeWithoutOneIsCreatedEmptyAndStaysAfterCancel) {
    QString caption;
    // The apostrophe in the code checks that opening, creating and reading the row all cope with a
    // quote in the key.
    open(QStringLiteral("P'100"), false, [&](frmProcedureText& s) {
        caption = s.windowTitle();
        EXPECT_TRUE(s.txtGeneralComments->toPlainText().isEmpty());
        EXPECT_TRUE(saveShot(s, QStringLiteral("frmProcedureText")));
        s.txtGeneralComments->setPlainText(QStringLiteral("typed but dropped"));
        s.cmdCancel_Click();
    });
    EXPECT_TRUE(opened);
    EXPECT_EQ(caption, QStringLiteral("Procedure Text for Code P'100 for Jane Q Doe"));
    EXPECT_EQ(stored(QStringLiteral("JDOE"), QStringLiteral("P'100")).toString(), QString());
    // The text alone cannot show that a row exists, since a missing one reads as empty too. The
    // stamp proves that opening the screen created the row and that Cancel left it there.
    EXPECT_EQ(stored(QStringLiteral("JDOE"), QStringLiteral("P'100"), QStringLiteral("UpdatedBy")).toString(),
              QStringLiteral("JDOE"));
    EXPECT_EQ(auditRows(QStringLiteral("ProcedureText"), QStringLiteral("Chg")), 0);
    EXPECT_FALSE(DE1().rs(QStringLiteral("ProcedureText")).isOpen());
}

TEST_F(ProcedureTextTest, SavingTheAllUsersTextKeepsOwnerAStampsTheWriterAndAuditsTheChange) {
    // Owner A marks the text for all users. Saving must keep that owner and record the logged-in
    // user in UpdatedBy only.
    execute("insert into ProcedureText (UserID, ProcedureCodeID, ProcedureText, UpdatedBy, UpdatedOn) "
            "values ('A', 'P100', 'old text', 'ASMITH', '2020-01-01 08:00')");
    QString caption;
    open(QStringLiteral("P100"), true, [&](frmProcedureText& s) {
        caption = s.windowTitle();
        EXPECT_EQ(s.txtGeneralComments->toPlainText(), QStringLiteral("old text"));
        s.txtGeneralComments->setPlainText(QStringLiteral("new text"));
        s.cmdOK_Click();
    });
    EXPECT_EQ(caption, QStringLiteral("Procedure Text for Code P100 for ALL USERS"));
    EXPECT_EQ(stored(QStringLiteral("A"), QStringLiteral("P100")).toString(), QStringLiteral("new text"));
    EXPECT_EQ(stored(QStringLiteral("A"), QStringLiteral("P100"), QStringLiteral("UpdatedBy")).toString(),
              QStringLiteral("JDOE"));
    ASSERT_EQ(auditRows(QStringLiteral("ProcedureText"), QStringLiteral("Chg")), 1);
    // The key joins owner A and code P100 without a gap.
    EXPECT_EQ(lastAudit(QStringLiteral("tableKey"), QStringLiteral("ProcedureText")), QStringLiteral("AP100"));
    EXPECT_EQ(lastAudit(QStringLiteral("TableKeyLiterals"), QStringLiteral("ProcedureText")),
              QStringLiteral("UserID:  A   ProcedureCodeID:  P100   "));
    const QString changes = lastAudit(QStringLiteral("listchanges"), QStringLiteral("ProcedureText"));
    // The comparison ends at the name UpdatedOn because the time stamped on saving differs from
    // run to run. Both stamp columns follow the text, so the stamp was set before the audit list
    // was made.
    EXPECT_TRUE(changes.startsWith(QStringLiteral("ProcedureText") + kMicro + QStringLiteral("old text") + kMicro +
                                   QStringLiteral("new text") + kMicro + QStringLiteral("UpdatedBy") + kMicro +
                                   QStringLiteral("ASMITH") + kMicro + QStringLiteral("JDOE") + kMicro +
                                   QStringLiteral("UpdatedOn") + kMicro))
        << changes.toStdString();
}

TEST_F(ProcedureTextTest, ATextSavedAsReadWritesNoStampAndNoAuditRow) {
    execute("insert into ProcedureText (UserID, ProcedureCodeID, ProcedureText, UpdatedBy, UpdatedOn) "
            "values ('JDOE', 'P100', 'same', 'ASMITH', '2020-01-01 08:00')");
    // Untouched, and typed over with the same text.
    for (const bool retyped : {false, true}) {
        SCOPED_TRACE(retyped ? "retyped" : "untouched");
        open(QStringLiteral("P100"), false, [retyped](frmProcedureText& s) {
            // Typing over the text with an equal one must not count as an edit, so what decides is
            // the comparison with the stored text and not the fact that something was typed.
            if (retyped) s.txtGeneralComments->setPlainText(QStringLiteral("same"));
            s.cmdOK_Click();
        });
        EXPECT_EQ(stored(QStringLiteral("JDOE"), QStringLiteral("P100")).toString(), QStringLiteral("same"));
        // The seeded user and time are the evidence here: a save that wrote the row would have
        // replaced them with JDOE and the present time.
        EXPECT_EQ(stored(QStringLiteral("JDOE"), QStringLiteral("P100"), QStringLiteral("UpdatedBy")).toString(),
                  QStringLiteral("ASMITH"));
        EXPECT_EQ(stored(QStringLiteral("JDOE"), QStringLiteral("P100"), QStringLiteral("UpdatedOn")).toDateTime(),
                  QDateTime(QDate(2020, 1, 1), QTime(8, 0)));
        EXPECT_EQ(auditRows(QStringLiteral("ProcedureText"), QStringLiteral("Chg")), 0);
        EXPECT_FALSE(DE1().rs(QStringLiteral("ProcedureText")).isOpen());
    }
}

TEST_F(ProcedureTextTest, AccessLevels) {
    interop->accessLevel = 0;
    // At level 0 the callback must not run at all; reaching it means the screen was shown, and the
    // test fails.
    open(QStringLiteral("P100"), false, [](frmProcedureText&) { ADD_FAILURE() << "shown without access"; });
    EXPECT_FALSE(opened);
    EXPECT_TRUE(interop->calls.contains(QStringLiteral("NotifyAccessDenied(frmProcedureText)")));

    interop->accessLevel = 1;
    bool saveEnabled = true;
    open(QStringLiteral("P100"), false, [&](frmProcedureText& s) {
        saveEnabled = s.cmdOK->isEnabled();
        // The text box takes the viewer's typing, so it is the save that has to hold the text
        // back.
        s.txtGeneralComments->setPlainText(QStringLiteral("viewer typed"));
        s.cmdOK_Click();   // disabled: does nothing
        QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
        QCoreApplication::sendEvent(&s, &f1);
        // reject is virtual in QDialog, so the call through the base class reaches the screen's
        // own handling, just as the Esc key does.
        static_cast<QDialog&>(s).reject();   // Esc is Cancel and Close
    });
    EXPECT_TRUE(opened);
    EXPECT_FALSE(saveEnabled);
    EXPECT_TRUE(interop->calls.contains(QStringLiteral("DisplayHelp(Procedure_Text_Setup_Screen.htm)")));
    EXPECT_EQ(stored(QStringLiteral("JDOE"), QStringLiteral("P100")).toString(), QString());
    // Viewing stores nothing, not even the empty row a save would start from.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from ProcedureText")).toInt(), 0);
}

TEST_F(ProcedureTextTest, CopyReplacesTheWholeTextAndIsStoredOnlyBySave) {
    // Doubled quotes are SQL for a single one. The blanks around Smith's text are there on
    // purpose, to show whether a copy trims it.
    execute("insert into ProcedureText (UserID, ProcedureCodeID, ProcedureText) values "
            "('ASMITH', 'P100', '  Smith''s text  '), ('BO''NEIL', 'P100', '   '), ('A', 'P200', 'all users only')");
    // Registered once, this answers the copy screen in both opens below.
    copyFrom(QStringLiteral("ASMITH"));
    open(QStringLiteral("P100"), false, [](frmProcedureText& s) {
        s.txtGeneralComments->setPlainText(QStringLiteral("mine"));
        s.cmdCopy_Click();
        // The copied text takes the place of "mine" instead of being added to it, and keeps its
        // two blanks at either end.
        EXPECT_EQ(s.txtGeneralComments->toPlainText(), QStringLiteral("  Smith's text  "));
        s.cmdCancel_Click();
    });
    // The cancelled copy left nothing in the table; the second open repeats the copy and saves it.
    EXPECT_EQ(stored(QStringLiteral("JDOE"), QStringLiteral("P100")).toString(), QString());

    open(QStringLiteral("P100"), false, [](frmProcedureText& s) {
        s.cmdCopy_Click();
        s.cmdOK_Click();
    });
    EXPECT_EQ(stored(QStringLiteral("JDOE"), QStringLiteral("P100")).toString(), QStringLiteral("  Smith's text  "));
    EXPECT_TRUE(scriptedUi().messages.empty());
}

TEST_F(ProcedureTextTest, CopyFromAUserWithoutTextSaysSoAndKeepsTheText) {
    // The two users cover both ways of having no text: BO'NEIL has a row with blanks only, ASMITH
    // has no row. The text of owner A exists for the same code and must not be taken in their
    // place.
    execute("insert into ProcedureText (UserID, ProcedureCodeID, ProcedureText) values "
            "('BO''NEIL', 'P100', '   '), ('A', 'P100', 'all users only')");
    for (const QString& user : {QStringLiteral("BO'NEIL"), QStringLiteral("ASMITH")}) {
        // The messages of the previous round go first, so that the single one counted below
        // belongs to this user. copyFrom follows so that its script is registered after the reset.
        scriptedUi().reset();
        copyFrom(user);
        open(QStringLiteral("P100"), false, [](frmProcedureText& s) {
            s.txtGeneralComments->setPlainText(QStringLiteral("mine"));
            s.cmdCopy_Click();
            EXPECT_EQ(s.txtGeneralComments->toPlainText(), QStringLiteral("mine"));
            s.cmdCancel_Click();
        });
        // The message gives the user's full name, not the ID chosen on the copy screen.
        const QString name = user == QLatin1String("ASMITH") ? QStringLiteral("Al Smith") : QStringLiteral("Bo O'Neil");
        ASSERT_EQ(scriptedUi().messages.size(), 1u);
        EXPECT_EQ(scriptedUi().messages[0].text,
                  QStringLiteral("There is no procedure text defined for Procedure P100 for ") + name);
        EXPECT_EQ(scriptedUi().messages[0].title, QString());
    }
}

TEST_F(ProcedureTextTest, ARowChangedElsewhereIsNotOverwrittenAndLeavesNoAuditRow) {
    execute("insert into ProcedureText (UserID, ProcedureCodeID, ProcedureText) values ('JDOE', 'P100', 'first')");
    open(QStringLiteral("P100"), false, [this](frmProcedureText& s) {
        // The other update falls between reading the row and saving it, so the save finds a row
        // that no longer matches what the screen read.
        otherWorkstation()->Execute(QStringLiteral("update ProcedureText set ProcedureText = 'theirs' where UserID = 'JDOE'"));
        s.txtGeneralComments->setPlainText(QStringLiteral("mine"));
        s.cmdOK_Click();
    });
    EXPECT_EQ(stored(QStringLiteral("JDOE"), QStringLiteral("P100")).toString(), QStringLiteral("theirs"));
    // An audit row here would report a change that was never stored, so a refused save must leave
    // none.
    EXPECT_EQ(auditRows(QStringLiteral("ProcedureText"), QStringLiteral("Chg")), 0);
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("Your changes were not made.\r\n\r\nSomeone else has made changes to the same information; "
                             "requiring your changes to be cancelled.\r\n\r\nWhen you press OK you will exit from the "
                             "screen.  Come back to this screen to see the most current information."));
}

} // namespace
} // namespace tavrel
