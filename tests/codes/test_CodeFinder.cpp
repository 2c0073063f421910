/*
 * Drives the code finder screen for problem and procedure codes against a database filled by the
 * fixture. A test opens a finder, queues answers or dialog handlers in scriptedUi, and only then
 * calls a button's handler, because messages and child dialogs are met within that call. Results
 * are read back from the grid, the shared ProblemCodes command and recordset, gFindResultID, and
 * the code and audit tables. That shared state outlives a single finder, so several tests open a
 * second one to see what is carried over and what is cleared.
 */
#include "CodeMaintenanceFixture.h"
#include "codes/registerCodes.h"
#include "core/DataGrid.h"
#include "shell/modCallForms.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

using test::CodeMaintenanceTest;
using test::scriptedUi;

// The first column of the result grid, top to bottom.
QStringList ids(DataGrid& grid) {
    QStringList shown;
    for (int r = 0; r < grid.rowCount(); ++r) shown.append(grid.value(r, 0).toString());
    return shown;
}

class CodeFinderTest : public CodeMaintenanceTest {
protected:
    // The rows go in out of order, so a list reading P1, P3 proves the sort by description. The
    // lower-case "apnea" must come before "Carlo's", which a plain byte order would reverse. P2 is
    // stored inactive and shows up only when the status filter lets it through.
    void SetUp() override {
        CodeMaintenanceTest::SetUp();
        addProblem(QStringLiteral("P3"), QStringLiteral("Carlo's O'Brien sign"));
        addProblem(QStringLiteral("P1"), QStringLiteral("apnea"));
        addProblem(QStringLiteral("P2"), QStringLiteral("Bradycardia"), 0);
    }
};

TEST_F(CodeFinderTest, AnUnrestrictedSearchAsksFirst) {
    frmCodeFinder& f = openFinder(problemCodes());
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Find Diagnosis ID  -  LOGGED IN USERID: jdoe"));
    // The answer must be queued before the click, since the warning is asked inside
    // cmdGenerate_Click.
    scriptedUi().answer(vbYes);
    f.cmdGenerate_Click();
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].title, QStringLiteral("Performance Warning"));
    // The low three bits of a message box's flags hold the button set; the mask drops the icon and
    // default-button bits, so only the Yes/No choice is compared.
    EXPECT_EQ(messages()[0].buttons & 7, int(vbYesNo));
    EXPECT_EQ(messages()[0].text,
              QStringLiteral("You have not entered any restrictive selection criteria.  Many Problem Code records in "
                             "the database will be listed.This could take a long time and slow the system for other "
                             "users.\r\n\r\n                                Are you sure you want to do this?"));
    // The default status filter alone does not count as restrictive: the warning appears although
    // the statement already limits the list to active codes.
    EXPECT_TRUE(DE1().Commands(QStringLiteral("ProblemCodes"))
                    .CommandText.endsWith(QStringLiteral(" where  ProblemCodes.active <> 0  order by Description")));
    EXPECT_EQ(ids(*f.grdResults), (QStringList{"P1", "P3"}));

    // No keeps what the grid and the command hold.
    f.optActive[0]->setChecked(true);
    // With All chosen, a search that ran would add P2 and drop the active filter from the command.
    // Both staying as they were shows that No stops the search before either is touched.
    scriptedUi().answer(vbNo);
    f.cmdGenerate_Click();
    EXPECT_EQ(ids(*f.grdResults), (QStringList{"P1", "P3"}));
    EXPECT_TRUE(DE1().Commands(QStringLiteral("ProblemCodes")).CommandText.contains(QStringLiteral("active <> 0")));
}

TEST_F(CodeFinderTest, AClickIntoContainsSelectsTheHintSoTypingReplacesIt) {
    frmCodeFinder& f = openFinder(problemCodes());
    EXPECT_EQ(f.txtContains->cursorPosition(), 0);   // the hint reads from its start
    f.show();
    QApplication::setActiveWindow(&f);
    QApplication::processEvents();
    // The point lies inside the box near its corner. The same point is also mapped to global
    // coordinates, because a mouse event carries both positions.
    const QPointF at(5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, at, f.txtContains->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // The buttons argument gives the state after the event, so the release reports that no button
    // is held, whereas the press reports the left one.
    QMouseEvent release(QEvent::MouseButtonRelease, at, f.txtContains->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(f.txtContains, &press);
    QApplication::sendEvent(f.txtContains, &release);
    QApplication::processEvents();
    // Selecting the hint depends on the box really gaining focus, which some platforms do not
    // grant to a test window; there the test is skipped rather than failed.
    if (!f.txtContains->hasFocus()) GTEST_SKIP() << "this platform gives a window no keyboard focus";
    EXPECT_EQ(f.txtContains->selectedText(), f.txtContains->text());
    // The leading star marks the text as a hint: the search ignores a contains text that starts
    // with it.
    EXPECT_TRUE(f.txtContains->text().startsWith(u'*'));
    f.hide();
}

TEST_F(CodeFinderTest, TypedValuesAreBoundAndMatchedWithoutRegardToCase) {
    frmCodeFinder& f = openFinder(problemCodes());
    f.optActive[0]->setChecked(true);
    // The apostrophe would end a quoted SQL literal if the text were pasted into the statement; as
    // a bound value it matches "O'B" in P3 despite the different case. A contains text is also
    // restrictive enough that no warning is asked.
    f.txtContains->setText(QStringLiteral("o'b"));
    f.cmdGenerate_Click();
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(ids(*f.grdResults), QStringList{"P3"});

    // This text counts as the hint because of its star, so only the name range limits the list.
    // "apnea" sorts before "B", "Bradycardia" lies inside, and P3 equals the upper bound apart
    // from case, which shows that the bound is inclusive. P2 is listed because All is still
    // chosen.
    f.txtContains->setText(QStringLiteral("*This"));
    f.txtNameFrom->setText(QStringLiteral("B"));
    f.txtNameTo->setText(QStringLiteral("carlo's o'brien sign"));
    f.cmdGenerate_Click();
    EXPECT_EQ(ids(*f.grdResults), (QStringList{"P2", "P3"}));
}

TEST_F(CodeFinderTest, TickedClassifiersFindTheLinkedCodesOnce) {
    addClassifier(QStringLiteral("C1"), QStringLiteral("First"), true, false);
    addClassifier(QStringLiteral("C2"), QStringLiteral("Second"), true, false, 0);
    addClassifier(QStringLiteral("C3"), QStringLiteral("Procedures"), false, true);
    execute(QStringLiteral("insert into CodeClassifiers (CodeClassifierID) values ('C1'), ('C2') on conflict do nothing"));
    // P3 is linked to both classifiers, so the join yields it twice and the search must fold the
    // two rows into one. The last link has the value P1 but belongs to a procedure code; it must
    // not bring the problem code P1 into the list.
    execute(QStringLiteral("insert into CodeClassifications (CodeClassifierID, CodeType, CodeValue) values "
                           "('C1', 'ProblemCodes', 'P3'), ('C2', 'ProblemCodes', 'P3'), ('C1', 'ProcedureCodes', 'P1')"));
    frmCodeFinder& f = openFinder(problemCodes());
    // C3 serves procedures only and is not offered here, while C2 is offered in spite of the 0 it
    // was added with.
    ASSERT_EQ(f.grdClassifications->rowCount(), 2);
    EXPECT_EQ(f.grdClassifications->value(1, 1).toString(), QStringLiteral("Second  (C2)"));
    // Column 0 holds the tick, with -1 standing for true; column 1 holds the caption checked
    // above.
    f.grdClassifications->setValue(0, 0, -1);
    f.grdClassifications->setValue(1, 0, -1);
    f.cmdGenerate_Click();
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(ids(*f.grdResults), QStringList{"P3"});
}

TEST_F(CodeFinderTest, SelectHandsBackTheChosenCodeAndCloseNothing) {
    frmCodeFinder& f = openFinder(problemCodes());
    scriptedUi().answer(vbYes);
    f.cmdGenerate_Click();
    // The performance warning is still recorded, so it is removed to leave the message from Select
    // as the only one counted.
    scriptedUi().messages.clear();
    f.cmdSelect_Click();
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text, QStringLiteral("No problem was selected.\r\nClick on the grey square to the left "
                                                 "\r\n\r\nof the problem you wish to select."));
    EXPECT_EQ(messages()[0].title, QStringLiteral("Information Message"));
    EXPECT_TRUE(gFindResultID.isEmpty());

    // Rows count from 0 and the list is P1, P3, so row 1 is P3.
    f.grdResults->setCurrentRow(1);
    f.cmdSelect_Click();
    EXPECT_EQ(gFindResultID, QStringLiteral("P3"));
    // Select leaves the shared recordset open, while Close, checked further down, shuts it.
    EXPECT_TRUE(DE1().rs(QStringLiteral("ProblemCodes")).isOpen());

    frmCodeFinder& again = openFinder(problemCodes());
    // Opening a finder clears the earlier result, so a caller cannot mistake the last visit's
    // choice for a new one.
    EXPECT_TRUE(gFindResultID.isEmpty());
    // The problem finder shows its last list again.
    EXPECT_EQ(ids(*again.grdResults), (QStringList{"P1", "P3"}));
    again.cmdCancel_Click();
    EXPECT_TRUE(gFindResultID.isEmpty());
    EXPECT_FALSE(DE1().rs(QStringLiteral("ProblemCodes")).isOpen());

    // After a search by typed values and Close, the next opening runs that search again.
    frmCodeFinder& typed = openFinder(problemCodes());
    typed.txtContains->setText(QStringLiteral("brad"));
    typed.optActive[0]->setChecked(true);
    typed.cmdGenerate_Click();
    typed.cmdCancel_Click();
    EXPECT_EQ(ids(*openFinder(problemCodes()).grdResults), QStringList{"P2"});
}

TEST_F(CodeFinderTest, NewCodeShowsTheSavedCodeAlone) {
    frmCodeFinder& f = openFinder(procedureCodes());
    EXPECT_EQ(f.grdResults->rowCount(), 0);
    // These two settings decide which comment buttons the procedure editor shows: the personal one
    // stays and the global one is hidden. They must be in place before cmdAdd_Click builds the
    // editor.
    settings->insert(QStringLiteral("AllowGlobalProcedureComments"), QStringLiteral("False"));
    settings->insert(QStringLiteral("AllowPersonalProcedureComments"), QStringLiteral("True"));
    scriptedUi().onShow(QStringLiteral("frmProcedure"), [](QDialog& dialog) {
        auto& screen = dynamic_cast<frmCodeMaintenance&>(dialog);
        EXPECT_TRUE(screen.checkBox(QStringLiteral("chkNICUShortList"))->isChecked());
        // isHidden reports whether the widget itself was hidden, whereas isVisible would also
        // depend on its parents being on screen.
        EXPECT_FALSE(screen.cmdProcedureText->isHidden());
        EXPECT_TRUE(screen.cmdAllProcedureText->isHidden());
        screen.textBox(QStringLiteral("txtProcedureCodeID"))->setText(QStringLiteral("N1"));
        screen.textBox(QStringLiteral("txtCPTCode"))->setText(QStringLiteral("1"));
        screen.textBox(QStringLiteral("txtDescription"))->setText(QStringLiteral("New one"));
        screen.cmdOK_Click();
        return int(QDialog::Accepted);
    });
    f.cmdAdd_Click();
    EXPECT_EQ(ids(*f.grdResults), QStringList{"N1"});
    // N1 is the only procedure stored, so no where clause is needed; the sum says that two of the
    // three flags were saved as 1.
    EXPECT_EQ(scalar(QStringLiteral("select Active + InfantTreatment + Anesthesia from ProcedureCodes")).toInt(), 2);

    // A cancelled new code leaves the earlier one of this visit shown.
    scriptedUi().onShow(QStringLiteral("frmProcedure"), [](QDialog& dialog) {
        dynamic_cast<frmCodeMaintenance&>(dialog).cmdCancel_Click();
        return int(QDialog::Rejected);
    });
    f.cmdAdd_Click();
    EXPECT_EQ(ids(*f.grdResults), QStringList{"N1"});
    f.cmdCancel_Click();
    EXPECT_TRUE(gFindResultID.isEmpty());
}

TEST_F(CodeFinderTest, TheProblemFinderOffersNewAndEditCodeFromLevelThree) {
    // The level is set before each opening because the buttons take their state from it as the
    // finder opens. The member finder refers to the one opened last.
    interop->featureLevels.insert(QStringLiteral("frmProblem"), 2);
    EXPECT_FALSE(openFinder(problemCodes()).cmdAdd->isEnabled());
    EXPECT_FALSE(finder->cmdEdit->isEnabled());
    interop->featureLevels.insert(QStringLiteral("frmProblem"), 3);
    EXPECT_TRUE(openFinder(problemCodes()).cmdAdd->isEnabled());
    EXPECT_TRUE(finder->cmdEdit->isEnabled());
}

TEST_F(CodeFinderTest, EditCodeOpensTheStoredCodeAndReadsTheListAgain) {
    frmCodeFinder& f = openFinder(problemCodes());
    scriptedUi().answer(vbYes);
    f.cmdGenerate_Click();
    ASSERT_EQ(ids(*f.grdResults), (QStringList{"P1", "P3"}));
    messages().clear();
    // Row -1 means no current row, so Edit has nothing to open and must answer with a message
    // instead.
    f.grdResults->setCurrentRow(-1);
    f.cmdEdit_Click();
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].title, QStringLiteral("Information Message"));

    // These are filled inside the dialog handler and checked after it. Had the editor never been
    // shown, they would keep their starting values and the checks would fail.
    bool idFixed = false;
    bool deleteOffered = false;
    QString shownDescription;
    scriptedUi().onShow(QStringLiteral("frmProblem"), [&](QDialog& dialog) {
        auto& screen = dynamic_cast<frmCodeMaintenance&>(dialog);
        idFixed = !screen.idBox()->isEnabled();
        deleteOffered = screen.cmdDelete->isEnabled();
        shownDescription = screen.textBox(QStringLiteral("txtDescription"))->text();
        screen.checkBox(QStringLiteral("chkActive"))->setChecked(false);
        screen.cmdOK_Click();
        return int(QDialog::Accepted);
    });
    f.grdResults->setCurrentRow(1);
    f.cmdEdit_Click();
    EXPECT_TRUE(idFixed);
    EXPECT_TRUE(deleteOffered);
    EXPECT_EQ(shownDescription, QStringLiteral("Carlo's O'Brien sign"));
    EXPECT_EQ(scalar(QStringLiteral("select Active from ProblemCodes where ProblemCodeID = 'P3'")).toInt(), 0);
    ASSERT_EQ(audits(QStringLiteral("Chg")), 1);
    EXPECT_EQ(scalar(QStringLiteral("select TableName || '|' || TableKey from AuditTrail")).toString(),
              QStringLiteral("ProblemCodes|P3"));
    // The audit text separates its parts with the micro sign: field name, old value, new value,
    // each followed by one.
    const QString micro(QChar(0x00B5));
    EXPECT_TRUE(scalar(QStringLiteral("select ListChanges from AuditTrail"))
                    .toString()
                    .contains(QStringLiteral("Active") + micro + QStringLiteral("True") + micro + QStringLiteral("False") + micro));
    // The search for active codes runs again: the deactivated code has left the list.
    EXPECT_EQ(ids(*f.grdResults), QStringList{"P1"});
    EXPECT_TRUE(gFindResultID.isEmpty());
}

TEST_F(CodeFinderTest, ACodeDeletedFromEditCodeLeavesTheList) {
    addProcedure(QStringLiteral("X1"), QStringLiteral("Circumcision"));
    addProcedure(QStringLiteral("X2"), QStringLiteral("Lumbar puncture"));
    frmCodeFinder& f = openFinder(procedureCodes());
    scriptedUi().answer(vbYes);
    f.cmdGenerate_Click();
    ASSERT_EQ(ids(*f.grdResults), (QStringList{"X1", "X2"}));
    scriptedUi().onShow(QStringLiteral("frmProcedure"), [&](QDialog& dialog) {
        auto& screen = dynamic_cast<frmCodeMaintenance&>(dialog);
        EXPECT_EQ(screen.idBox()->text(), QStringLiteral("X2"));
        // Queued here, right before the deletion that asks for it, so that nothing earlier can use
        // up the answer.
        scriptedUi().answer(vbYes);
        screen.cmdDelete_Click();
        return int(QDialog::Accepted);
    });
    f.grdResults->setCurrentRow(1);
    f.cmdEdit_Click();
    EXPECT_EQ(count(QStringLiteral("select count(*) from ProcedureCodes")), 1);
    EXPECT_EQ(audits(QStringLiteral("Del")), 1);
    EXPECT_EQ(ids(*f.grdResults), QStringList{"X1"});

    // A code another user deleted meanwhile opens nothing.
    execute(QStringLiteral("delete from ProcedureCodes"));
    scriptedUi().onShow(QStringLiteral("frmProcedure"), [&](QDialog&) {
        ADD_FAILURE() << "opened a code that is gone";
        return int(QDialog::Rejected);
    });
    messages().clear();
    f.grdResults->setCurrentRow(0);
    f.cmdEdit_Click();
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text,
              QStringLiteral("The code X1 is no longer in the database; another user may have deleted it."));
    // Finding the code gone also refreshes the list, so the stale row does not remain to be chosen
    // again.
    EXPECT_EQ(f.grdResults->rowCount(), 0);
}

TEST_F(CodeFinderTest, TheOpenersReachTheFinders) {
    registerCodes();
    for (const char* name : {"frmProblemFindID", "frmProcedureFindID"}) {
        SCOPED_TRACE(name);
        QString shownClass;
        scriptedUi().onShow(QString::fromLatin1(name), [&](QDialog& dialog) {
            // The cast checks the dialog's real class, since a registered name alone would not
            // show that it leads to the finder. shownClass also stays empty if no dialog came up.
            if (dynamic_cast<frmCodeFinder*>(&dialog)) shownClass = QStringLiteral("finder");
            return int(QDialog::Rejected);
        });
        EXPECT_TRUE(ShowRegisteredScreen(QString::fromLatin1(name)));
        EXPECT_EQ(shownClass, QStringLiteral("finder"));
    }
    EXPECT_TRUE(messages().empty());
}

} // namespace
} // namespace tavrel
