// No question waits on the user while the shared connection holds rows: the
// tests' seam fails a test that asks inside an open transaction, and a work
// run by AskedBeforeHolding asks its questions with nothing held, then runs
// again under its holds with the answers given.
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include "core/AskedBeforeHolding.h"
#include "core/frmCustomMsgBox.h"
#include "data/DE1.h"
#include "data/DbErrorNumbers.h"
#include "data/TransactionScope.h"

#include <gtest/gtest-spi.h>

namespace tavrel {
namespace {

using test::scriptedUi;

class AskedBeforeHoldingTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        execute("create table Held (ID int primary key, Note text)");
        execute("insert into Held values (1, 'first')");
    }
    // Whether another workstation can take row 1 at once.
    bool rowFree() {
        const std::unique_ptr<Connection> other = otherWorkstation();
        other->BeginTrans();
        // Asked of the server at once: no wait whose length decides the answer.
        try {
            other->exec(QStringLiteral("select 1 from Held where ID = 1 for update nowait"));
        } catch (const RuntimeError&) {
            other->RollbackTrans();
            return false;
        }
        other->RollbackTrans();
        return true;
    }
};

void askInsideATransaction() {
    DE1().CNN1.BeginTrans();
    MsgBox(QStringLiteral("Really?"), vbYesNo);
    DE1().CNN1.RollbackTrans();
}

TEST_F(AskedBeforeHoldingTest, AQuestionAskedWithATransactionOpenFailsTheTest) {
    EXPECT_NONFATAL_FAILURE(askInsideATransaction(), "asked while the shared connection's transaction is open");
    // Outside a transaction, or said on purpose, it passes.
    MsgBox(QStringLiteral("Fine"));
    scriptedUi().allowQuestionsWhileHeld = true;
    askInsideATransaction();
}

// The work holds a row, asks two questions and writes by their answers: each
// question is shown once, while another workstation can take the row, and the
// write stands once. A No ends it with nothing written.
TEST_F(AskedBeforeHoldingTest, QuestionsAreAskedWithNothingHeldAndTheWorkRunsAgainWithTheirAnswers) {
    struct Case {
        const char* name;
        MsgBoxResult second;
        const char* stored;
    };
    const Case cases[] = {{"yes", vbYes, "asked twice"}, {"no", vbNo, "first"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        execute("update Held set Note = 'first' where ID = 1");
        scriptedUi().reset();
        std::vector<bool> freeWhenAsked;
        scriptedUi().onMessage = [&](const test::ShownMessage&) { freeWhenAsked.push_back(rowFree()); };
        scriptedUi().answer(vbYes);
        scriptedUi().answer(c.second);
        int runs = 0;
        AskedBeforeHolding([&] {
            ++runs;
            TransactionScope transaction(DE1().CNN1, QStringLiteral("work"));
            DE1().CNN1.exec(QStringLiteral("select 1 from Held where ID = 1 for update"));
            DE1().CNN1.exec(QStringLiteral("update Held set Note = Note || ' asked' where ID = 1"));
            if (MsgBox(QStringLiteral("Go on?"), vbYesNo) != vbYes) return;
            if (MsgBox(QStringLiteral("Really?"), vbYesNo) != vbYes) return;
            DE1().CNN1.exec(QStringLiteral("update Held set Note = 'asked twice' where ID = 1"));
            transaction.commit();
        });
        EXPECT_EQ(runs, 3);
        ASSERT_EQ(scriptedUi().messages.size(), 2u);
        EXPECT_EQ(freeWhenAsked, (std::vector<bool>{true, true}));
        EXPECT_EQ(scalar("select Note from Held where ID = 1").toString(), QLatin1String(c.stored));
    }
}

// What the work read changes between rounds, so its question changes: the
// new question is asked too; one that changes at every round is told as a
// change made elsewhere, nothing written.
TEST_F(AskedBeforeHoldingTest, AQuestionThatChangesIsAskedAgainAndOneThatNeverSettlesIsRefused) {
    test::ScriptedUi& seam = scriptedUi();
    int runs = 0;
    AskedBeforeHolding([&] {
        ++runs;
        const QString note = DE1().CNN1.exec(QStringLiteral("select Note from Held where ID = 1")).text(0, 0);
        // Another workstation changes the row while the first question is up.
        if (runs == 1)
            seam.onMessage = [&](const test::ShownMessage&) {
                otherWorkstation()->exec(QStringLiteral("update Held set Note = 'changed' where ID = 1"));
                seam.onMessage = nullptr;
            };
        TransactionScope transaction(DE1().CNN1, QStringLiteral("work"));
        if (MsgBox(QStringLiteral("Replace %1?").arg(note), vbYesNo) != vbYes) return;
        DE1().CNN1.exec(QStringLiteral("update Held set Note = 'replaced' where ID = 1"));
        transaction.commit();
    });
    ASSERT_EQ(scriptedUi().messages.size(), 2u);
    EXPECT_EQ(scriptedUi().messages[1].text, QStringLiteral("Replace changed?"));
    EXPECT_EQ(scalar("select Note from Held where ID = 1").toString(), QStringLiteral("replaced"));

    int round = 0;
    const RuntimeError e = test::raisedError([&] {
        AskedBeforeHolding([&] {
            TransactionScope transaction(DE1().CNN1, QStringLiteral("work"));
            MsgBox(QStringLiteral("Round %1?").arg(++round), vbYesNo);
            DE1().CNN1.exec(QStringLiteral("update Held set Note = 'never' where ID = 1"));
            transaction.commit();
        });
    });
    EXPECT_EQ(e.number(), dberr::ChangedElsewhere);
    EXPECT_EQ(scalar("select Note from Held where ID = 1").toString(), QStringLiteral("replaced"));
    EXPECT_FALSE(DE1().CNN1.inTransaction());
}

// A box of answers is a question too: shown once with nothing held, its
// answer given again to the work that runs under the hold.
TEST_F(AskedBeforeHoldingTest, ABoxOfAnswersIsAnsweredAgainWithoutBeingShown) {
    int shown = 0;
    scriptedUi().onShow(QStringLiteral("frmCustomMsgBox"), [&](QDialog&) {
        ++shown;
        EXPECT_TRUE(rowFree());
        frmCustomMsgBox::instance().btnAction_Click(1);
        return int(QDialog::Accepted);
    });
    std::vector<int> results;
    AskedBeforeHolding([&] {
        TransactionScope transaction(DE1().CNN1, QStringLiteral("work"));
        DE1().CNN1.exec(QStringLiteral("select 1 from Held where ID = 1 for update"));
        results.push_back(frmCustomMsgBox::instance().Prompt(
            QStringLiteral("Which?"), QStringLiteral("Choose"), 0, 1, false, false, false,
            {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Cancel")}));
        transaction.commit();
    });
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(results.back(), 2);
}

} // namespace
} // namespace tavrel
