/*
 * Drives the maintenance screen for problem and procedure codes through its own buttons, then
 * checks what came of it in the widgets, the recorded messages and the stored rows, AuditTrail
 * included. A test stores its rows, opens the screen with openNew or openCode, types or ticks, and
 * presses a button. An answer to a question has to be queued through scriptedUi before the press
 * that asks it. Rows meant to be part of what the screen read are written before it opens; a row
 * changed after that plays the part of another workstation. The globals gNewProblemCodeID,
 * gFindResultID, gRecordDeleted and gFindMode are checked as well, because they carry the outcome
 * out of the screen.
 */
#include "CodeMaintenanceFixture.h"
#include "core/DataGrid.h"
#include "data/DE1.h"
#include "support/HeldTransaction.h"
#include "support/References.h"

#include <QPushButton>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

using test::CodeMaintenanceTest;
using test::scriptedUi;

// Ends each part of an entry in the listchanges column. A change reads name, old value, new value,
// as in Description, A, B with this sign after each of the three; a delete has just the name and
// the old value. Building it from the code point keeps it independent of the encoding of the
// source.
const QString kMu = QString(QChar(0x00B5));

// Both families run through the same expectations, so a default that drifts in one of them fails
// here with that family's screen name in the trace.
TEST_F(CodeMaintenanceTest, ANewCodeOpensActiveWithItsIdBoxOpenAndNewAndDeleteOff) {
    for (const CodeFamily* family : {&problemCodes(), &procedureCodes()}) {
        SCOPED_TRACE(family->screen);
        frmCodeMaintenance& s = openNew(*family);
        EXPECT_EQ(s.SSTab1->tabText(s.SSTab1->currentIndex()), QStringLiteral("Basic"));
        EXPECT_TRUE(s.idBox()->isEnabled());
        EXPECT_TRUE(s.checkBox(QStringLiteral("chkActive"))->isChecked());
        // The one default that differs by family: ticked for a new procedure, clear for a new
        // problem, hence the negation.
        EXPECT_EQ(s.checkBox(QStringLiteral("chkNICUShortList"))->isChecked(), !family->problem);
        EXPECT_FALSE(s.checkBox(QStringLiteral("chkRespiratory"))->isChecked());
        EXPECT_FALSE(s.cmdAddNew->isEnabled());
        EXPECT_FALSE(s.cmdDelete->isEnabled());
        // Apply is open although nothing has been typed yet; blank fields are turned away by the
        // validation on the press, not by a disabled button.
        EXPECT_TRUE(s.cmdApply->isEnabled());
        EXPECT_TRUE(s.windowTitle().endsWith(QStringLiteral("   -  LOGGED IN USERID: jdoe")));
    }
}

TEST_F(CodeMaintenanceTest, TheIconNamesItsListOfCodes) {
    // The messages of both screens collect in one list, so index 0 belongs to the procedure icon
    // and index 1 to the problem icon. Swapping these two lines would swap the expected texts.
    openNew(procedureCodes()).findChild<QPushButton*>(QStringLiteral("Image1_1"))->click();
    openNew(problemCodes()).Image1->click();
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[0].text, QStringLiteral("This icon could be used to reference a third-party computer-based list "
                                                 "of procedure codes.  Contact Corvanta Corporation for further information."));
    EXPECT_EQ(messages()[1].text, QStringLiteral("This icon could be used to reference a third-party computer-based list "
                                                 "of diagnosis codes.  Contact Corvanta Corporation for further information."));
    EXPECT_EQ(messages()[1].title, QStringLiteral("Status Message"));
}

TEST_F(CodeMaintenanceTest, BelowLevelThreeTheScreenOnlyShows) {
    addProblem(QStringLiteral("P1"), QStringLiteral("Apnea"));
    // Has to come before openCode, since the buttons are checked straight after opening with no
    // further step that could apply the level.
    interop->featureLevels.insert(QStringLiteral("frmProblem"), 2);
    frmCodeMaintenance& s = openCode(problemCodes(), QStringLiteral("P1"));
    for (QPushButton* button : {s.cmdOK, s.cmdDelete, s.cmdAddNew, s.cmdApply}) EXPECT_FALSE(button->isEnabled());
    // Cancel stays usable so that a user who may only look can still leave.
    EXPECT_TRUE(s.cmdCancel->isEnabled());
}

TEST_F(CodeMaintenanceTest, TheValidationRefusesWithItsMessageAndWritesNothing) {
    // Serves the duplicate cases below and is the single row that the count in the loop expects to
    // find unchanged.
    addProblem(QStringLiteral("AB1"), QStringLiteral("Apnea"));
    struct Case {
        const char* id;
        const char* icd9;
        const char* description;
        const char* message;
        const char* focus;
    };
    // The table also fixes the order and the matching rules. The second case leaves all three
    // fields blank, yet only the ID is reported, so the ID is checked first. A duplicate is found
    // regardless of case and of surrounding spaces or tabs: a tab, ab1 and a space still meet the
    // stored AB1. The message quotes the ID trimmed but in the case typed, so it says ab1.
    const Case cases[] = {
        {"", "1", "D", "Problem Code ID cannot be blank.", "txtProblemCodeID"},
        {"   ", "", "", "Problem Code ID cannot be blank.", "txtProblemCodeID"},
        {"AB'1", "1", "D", "Problem Code ID cannot contain the single quote (') character.", "txtProblemCodeID"},
        {"AB1", "1", "D", "Problem ID AB1 already exists.", "txtProblemCodeID"},
        {"ab1", "1", "D", "Problem ID ab1 already exists.", "txtProblemCodeID"},
        {"ab1  ", "1", "D", "Problem ID ab1 already exists.", "txtProblemCodeID"},
        {"\tab1 ", "1", "D", "Problem ID ab1 already exists.", "txtProblemCodeID"},
        {"AB2", " ", "D", "ICD9 Code cannot be blank.", "txtICD9Code"},
        {"AB2", "1", "", "Description cannot be blank.", "txtDescription"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        frmCodeMaintenance& s = openNew(problemCodes());
        // Starting on the third tab gives the later check for index 0 its meaning: the refusal
        // itself has to bring the first tab forward, where the field at fault is.
        s.SSTab1->setCurrentIndex(2);
        type(QStringLiteral("txtProblemCodeID"), QString::fromLatin1(c.id));
        type(QStringLiteral("txtICD9Code"), QString::fromLatin1(c.icd9));
        type(QStringLiteral("txtDescription"), QString::fromLatin1(c.description));
        // Drops what earlier rounds left behind, so the size of 1 counts the messages of this
        // press alone.
        scriptedUi().messages.clear();
        s.cmdOK_Click();
        ASSERT_EQ(messages().size(), 1u);
        EXPECT_EQ(messages()[0].text, QString::fromUtf8(c.message));
        EXPECT_EQ(messages()[0].title, QStringLiteral("Error Message"));
        EXPECT_EQ(s.SSTab1->currentIndex(), 0);
        EXPECT_TRUE(s.applyFailed());
        EXPECT_EQ(count(QStringLiteral("select count(*) from ProblemCodes")), 1);
        // A refused ID must not be handed on as a newly saved code.
        EXPECT_TRUE(gNewProblemCodeID.isEmpty());
    }
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
}

// An age range runs upwards from no less than 0, each limit a number as typed: anything else is refused
// naming the box, and nothing is stored.
TEST_F(CodeMaintenanceTest, AnAgeRangeWhoseLowerLimitIsAboveItsUpperIsRefused) {
    addProblem(QStringLiteral("AB1"), QStringLiteral("Apnea"));
    // A case without a message is one that must be accepted. Equal limits pass, as 7.5 to 7.5
    // shows, and so do a lower limit of 0 and a blank lower limit. The text 1e1 is refused
    // although a numeric parser would read it as 10, because the limit has to be a plain number as
    // typed.
    const struct {
        const char* low;
        const char* high;
        const char* message;
    } cases[] = {
        {"7.5", "1", "Age Lower Limit (7.5) cannot be above Age Upper Limit (1)."},
        {"30", "29.5", "Age Lower Limit (30) cannot be above Age Upper Limit (29.5)."},
        {"", "-1", "Age Upper Limit cannot be negative."},
        {"-1", "7.5", "Age Lower Limit cannot be negative."},
        {"1e1", "", "Age Lower Limit must be a number, not 1e1."},
        {"", "99999999999999999999999999999999999999999",
         "Age Upper Limit must be a number of at most 15 digits, not 99999999999999999999999999999999999999999."},
        {"7.5", "7.5", nullptr},
        {"", "7", nullptr},
        {"0", "7.5", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.low) + " to " + c.high);
        // Puts known limits back before the screen reads the row. Done after openCode, it would
        // look like another workstation's change and the save would be refused as a conflict. A
        // refused round must find 1 and 2 again at its end.
        execute(QStringLiteral("update ProblemCodes set AgeAllowedLowLimit = 1, AgeAllowedHighLimit = 2"));
        frmCodeMaintenance& s = openCode(problemCodes(), QStringLiteral("AB1"));
        type(QStringLiteral("TDBNumLite1"), QString::fromLatin1(c.low));
        type(QStringLiteral("TDBNumLite2"), QString::fromLatin1(c.high));
        scriptedUi().messages.clear();
        s.cmdApply_Click();
        const QVariant low = scalar(QStringLiteral("select AgeAllowedLowLimit from ProblemCodes"));
        const QVariant high = scalar(QStringLiteral("select AgeAllowedHighLimit from ProblemCodes"));
        if (c.message) {
            ASSERT_EQ(messages().size(), 1u);
            EXPECT_EQ(messages()[0].text, QString::fromLatin1(c.message));
            EXPECT_TRUE(s.applyFailed());
            EXPECT_EQ(low.toDouble(), 1);
            EXPECT_EQ(high.toDouble(), 2);
            // Holds only while the refused cases stand ahead of the accepted ones in the table: an
            // accepted save alters the limits and so writes an audit row, which would still be
            // there in a later round.
            EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
        } else {
            EXPECT_TRUE(messages().empty());
            // A null lower limit counts as the blank that was typed. Comparing text and not
            // doubles also proves that 7.5 comes back as 7.5, without rounding or added zeros.
            EXPECT_EQ(low.isNull() ? QString() : low.toString(), QString::fromLatin1(c.low));
            EXPECT_EQ(high.toString(), QString::fromLatin1(c.high));
        }
    }
}

// Three presses on one open screen. The first is refused for the missing anomaly code, the second
// for the missing infection code, and the third saves. Typed text and ticks have to survive both
// refusals for the third press to succeed.
TEST_F(CodeMaintenanceTest, AProblemClassifiedAsAVonAnomalyNeedsItsCode) {
    addClassifier(QStringLiteral("VONCMAL"), QStringLiteral("VON congenital anomaly"), true, false);
    addClassifier(QStringLiteral("VONCONGENINF"), QStringLiteral("VON congenital infection"), true, false);
    openNew(problemCodes());
    type(QStringLiteral("txtProblemCodeID"), QStringLiteral("Q1"));
    type(QStringLiteral("txtICD9Code"), QStringLiteral("740"));
    type(QStringLiteral("txtDescription"), QStringLiteral("Anencephaly"));
    // Both classifiers are ticked before the first press, so that press has two codes missing but
    // may report just the first of them.
    tickClassifier(QStringLiteral("VONCMAL"));
    tickClassifier(QStringLiteral("VONCONGENINF"));
    maintenance->cmdApply_Click();
    type(QStringLiteral("txtVONBirthDefectCode"), QStringLiteral("101"));
    maintenance->cmdApply_Click();
    type(QStringLiteral("txtVONCongenInfCode"), QStringLiteral("202"));
    maintenance->cmdApply_Click();
    // The list is not cleared between presses, so two messages after three presses also prove that
    // the last press raised none.
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[0].text, QStringLiteral("VON Congenital Anomaly Code cannot be blank if this is classified "
                                                 "as a VON Congenital Anomaly."));
    EXPECT_EQ(messages()[1].text, QStringLiteral("VON Congenital Infection Code cannot be blank if this is classified "
                                                 "as a VON Congenital Infection."));
    // The two ticks made before the refusals are stored by the press that finally goes through.
    EXPECT_EQ(count(QStringLiteral("select count(*) from CodeClassifications where CodeType = 'ProblemCodes' and "
                                   "CodeValue = 'Q1'")),
              2);
}

TEST_F(CodeMaintenanceTest, SavingANewProblemWritesItsRowAndLinkButNoChangeAudit) {
    addClassifier(QStringLiteral("resp"), QStringLiteral("Respiratory"), true, false);
    // This one is stored with a final 0, and the next has its two flags the other way round.
    // Neither may be offered on the problem screen, which is why the list below holds a single
    // entry.
    addClassifier(QStringLiteral("OLD"), QStringLiteral("Retired"), true, false, 0);
    addClassifier(QStringLiteral("PROC"), QStringLiteral("Procedures only"), false, true);
    frmCodeMaintenance& s = openNew(problemCodes());
    ASSERT_EQ(s.classifierList().size(), 1u);
    // The list shows the ID in capitals after the description, while the stored link further down
    // must keep it as resp. The display form must therefore not be used as the key.
    EXPECT_EQ(s.classifierList()[0].description, QStringLiteral("Respiratory  (RESP)"));
    type(QStringLiteral("txtProblemCodeID"), QStringLiteral("AB1"));
    type(QStringLiteral("txtICD9Code"), QStringLiteral("770.8"));
    type(QStringLiteral("txtDescription"), QStringLiteral("Apnea"));
    type(QStringLiteral("txtStageGrade"), QStringLiteral("2"));
    tick(QStringLiteral("chkRespiratory"));
    tickClassifier(QStringLiteral("resp"));
    s.cmdApply_Click();

    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(gNewProblemCodeID, QStringLiteral("AB1"));
    EXPECT_EQ(scalar(QStringLiteral("select Description from ProblemCodes where ProblemCodeID = 'AB1'")).toString(),
              QStringLiteral("Apnea"));
    // Adds four flags in one query: Active 1 by default, Respiratory 1 from the tick, the other
    // two 0, which makes 2. A null in one of them would turn the whole sum null and read as 0, so
    // this also proves that unticked flags are stored as 0.
    EXPECT_EQ(scalar(QStringLiteral("select Active + Respiratory + AvailableForNICUBilling + DrugTox "
                                    "from ProblemCodes")).toInt(),
              2);
    EXPECT_EQ(scalar(QStringLiteral("select StageOrGrade from ProblemCodes")).toInt(), 2);
    EXPECT_EQ(scalar(QStringLiteral("select UpdatedBy from ProblemCodes")).toString(), QStringLiteral("jdoe"));
    // The link carries the user and a time of its own, and is written by the same press as the
    // code's row.
    EXPECT_EQ(count(QStringLiteral("select count(*) from CodeClassifications where CodeType = 'ProblemCodes' and "
                                   "CodeValue = 'AB1' and CodeClassifierID = 'resp' and UpdatedBy = 'jdoe' and "
                                   "UpdatedOn is not null")),
              1);
    // A new code has no earlier values to record, so neither its row nor its link leaves an entry
    // here.
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
    // Now an existing code.
    EXPECT_FALSE(s.idBox()->isEnabled());
    EXPECT_TRUE(s.cmdAddNew->isEnabled());
    EXPECT_TRUE(s.cmdDelete->isEnabled());
    EXPECT_EQ(s.lblUpdatedBy->text(), QStringLiteral("jdoe"));
    EXPECT_FALSE(s.applyFailed());
}

TEST_F(CodeMaintenanceTest, AChangedCodeWritesOneChangeRowAndAnUnchangedOneNone) {
    addProblem(QStringLiteral("P1"), QStringLiteral("A"));
    // A fixed time in the past makes an unwanted write visible: a save that touched the row
    // without a change would replace it. The statement runs before openCode so that it belongs to
    // what the screen read.
    execute(QStringLiteral("update ProblemCodes set DrugTox = 1, UpdatedBy = 'jdoe', UpdatedOn = '2026-01-02 03:04:05'"));
    frmCodeMaintenance& s = openCode(problemCodes(), QStringLiteral("P1"));
    // A press with nothing altered must leave both the audit table and the stamp of the row alone.
    s.cmdApply_Click();
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
    EXPECT_EQ(scalar(QStringLiteral("select UpdatedOn from ProblemCodes")).toDateTime(),
              QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));

    type(QStringLiteral("txtDescription"), QStringLiteral("B"));
    tick(QStringLiteral("chkActive"), false);
    s.cmdApply_Click();
    ASSERT_EQ(audits(QStringLiteral("Chg")), 1);
    const QString changes = scalar(QStringLiteral("select listchanges from AuditTrail")).toString();
    EXPECT_TRUE(changes.contains(QStringLiteral("Description") + kMu + QStringLiteral("A") + kMu + QStringLiteral("B") + kMu));
    // Flags are recorded as True and False, although the table stores them as 1 and 0.
    EXPECT_TRUE(changes.contains(QStringLiteral("Active") + kMu + QStringLiteral("True") + kMu + QStringLiteral("False") + kMu));
    // The list names fields that changed. DrugTox was stored as 1 and stays 1, and the ID is the
    // key of the row, so neither may appear.
    EXPECT_FALSE(changes.contains(QStringLiteral("DrugTox")));
    EXPECT_FALSE(changes.contains(QStringLiteral("ProblemCodeID")));
    // The literal is matched to the space: two after the colon and three at the end for a code's
    // row. The audit of a classifier link uses single spaces instead.
    EXPECT_EQ(scalar(QStringLiteral("select TableName || '|' || tableKey || '|' || TableKeyLiterals from AuditTrail")).toString(),
              QStringLiteral("ProblemCodes|P1|ProblemCodeID:  P1   "));
    // The hidden flag kept its stored value through the save.
    EXPECT_EQ(scalar(QStringLiteral("select DrugTox from ProblemCodes")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select Description from ProblemCodes")).toString(), QStringLiteral("B"));
}

TEST_F(CodeMaintenanceTest, AnUntickAfterASaveIsStoredWithItsDeleteAudit) {
    addProblem(QStringLiteral("P1"), QStringLiteral("Apnea"));
    addClassifier(QStringLiteral("C1"), QStringLiteral("First"), true, false);
    addClassifier(QStringLiteral("C2"), QStringLiteral("Second"), true, false);
    frmCodeMaintenance& s = openCode(problemCodes(), QStringLiteral("P1"));
    tickClassifier(QStringLiteral("C1"));
    s.cmdApply_Click();
    ASSERT_EQ(count(QStringLiteral("select count(*) from CodeClassifications")), 1);
    EXPECT_EQ(s.classifierList().front().codeClassifierID, QStringLiteral("C1"));   // ticked ones first

    // The screen has stayed open since the tick was saved, and it read no links when it opened.
    // The untick reaches the table only if the save also refreshed what the screen takes to be
    // stored.
    tickClassifier(QStringLiteral("C1"), false);
    s.cmdApply_Click();
    EXPECT_EQ(count(QStringLiteral("select count(*) from CodeClassifications")), 0);
    ASSERT_EQ(count(QStringLiteral("select count(*) from AuditTrail where TableName = 'CodeClassifications' and "
                                   "UpdateType = 'Del'")),
              1);
    // The key joins classifier, code type and code value with nothing between them: C1,
    // ProblemCodes and P1 give C1ProblemCodesP1.
    EXPECT_EQ(scalar(QStringLiteral("select tableKey || '|' || TableKeyLiterals from AuditTrail where TableName = "
                                    "'CodeClassifications'"))
                  .toString(),
              QStringLiteral("C1ProblemCodesP1|CodeClassifierID: C1 CodeType: ProblemCodes CodeValue: P1 "));
    const QString changes =
        scalar(QStringLiteral("select listchanges from AuditTrail where TableName = 'CodeClassifications'")).toString();
    // Just the start is compared, because the time that follows differs from run to run. A delete
    // lists name and old value, so UpdatedOn comes directly after jdoe.
    EXPECT_TRUE(changes.startsWith(QStringLiteral("UpdatedBy") + kMu + QStringLiteral("jdoe") + kMu + QStringLiteral("UpdatedOn") + kMu));
}

// New has to behave as Apply followed by a blank screen. Both kinds of pending work, a changed
// field and a ticked classifier, must reach the tables before the fields are emptied.
TEST_F(CodeMaintenanceTest, NewSavesTheCodeShownWholeBeforeItStartsAnother) {
    addProblem(QStringLiteral("P1"), QStringLiteral("A"));
    addClassifier(QStringLiteral("C1"), QStringLiteral("First"), true, false);
    frmCodeMaintenance& s = openCode(problemCodes(), QStringLiteral("P1"));
    type(QStringLiteral("txtDescription"), QStringLiteral("B"));
    tickClassifier(QStringLiteral("C1"));
    s.cmdAddNew_Click();
    EXPECT_EQ(audits(QStringLiteral("Chg")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from CodeClassifications where CodeValue = 'P1'")), 1);
    EXPECT_EQ(gNewProblemCodeID, QStringLiteral("P1"));
    // From here the screen is in the same state as after openNew: ID box open and empty, Active
    // ticked, New switched off.
    EXPECT_TRUE(s.idBox()->isEnabled());
    EXPECT_TRUE(s.idBox()->text().isEmpty());
    EXPECT_TRUE(s.checkBox(QStringLiteral("chkActive"))->isChecked());
    EXPECT_FALSE(s.cmdAddNew->isEnabled());

    // Refused changes stay pending: no new row starts.
    type(QStringLiteral("txtProblemCodeID"), QStringLiteral("P'2"));
    s.cmdAddNew_Click();
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(s.idBox()->text(), QStringLiteral("P'2"));
}

TEST_F(CodeMaintenanceTest, CancelWritesNothing) {
    // The three fields below are filled with values the validation would accept, so it is Cancel
    // alone that keeps the row from being stored.
    openNew(problemCodes());
    type(QStringLiteral("txtProblemCodeID"), QStringLiteral("N1"));
    type(QStringLiteral("txtICD9Code"), QStringLiteral("1"));
    type(QStringLiteral("txtDescription"), QStringLiteral("D"));
    maintenance->cmdCancel_Click();
    EXPECT_EQ(count(QStringLiteral("select count(*) from ProblemCodes")), 0);
    EXPECT_TRUE(gNewProblemCodeID.isEmpty());
    EXPECT_TRUE(gFindMode.isEmpty());
    // Leaving through Cancel also has to close the shared recordset, which would otherwise stay
    // open behind a screen that is gone.
    EXPECT_FALSE(DE1().rs(QStringLiteral("ProblemCodes")).isOpen());
}

TEST_F(CodeMaintenanceTest, AConflictingSaveKeepsNeitherItsChangeNorItsAuditRow) {
    addProblem(QStringLiteral("X1"), QStringLiteral("Mine"));
    frmCodeMaintenance& s = openCode(problemCodes(), QStringLiteral("X1"));
    type(QStringLiteral("txtDescription"), QStringLiteral("First"));
    // A first save that succeeds leaves one audit row, which lets the end of the test tell a row
    // undone with its own save from rows wiped altogether.
    s.cmdApply_Click();
    ASSERT_EQ(audits(QStringLiteral("Chg")), 1);
    // Another workstation changes the row after it was read.
    execute(QStringLiteral("update ProblemCodes set Description = 'Theirs'"));
    // The first save set this to X1. Without the reset, the later check for an empty value could
    // not show what the refused save did.
    gNewProblemCodeID.clear();
    type(QStringLiteral("txtDescription"), QStringLiteral("Second"));
    s.cmdApply_Click();
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text,
              QStringLiteral("Your changes were not made.\r\n\r\nSomeone else has made changes to the same information; "
                             "requiring your changes to be cancelled.\r\n\r\nWhen you press OK you will exit from the "
                             "screen.  Come back to this screen to see the most current information."));
    // A conflict is flagged apart from a refused validation: it ends the screen, as the message
    // says, while applyFailed leaves the user to correct a field.
    EXPECT_TRUE(s.errorOccurred());
    EXPECT_EQ(scalar(QStringLiteral("select Description from ProblemCodes")).toString(), QStringLiteral("Theirs"));
    // The refused code is not handed to the finder.
    EXPECT_TRUE(gNewProblemCodeID.isEmpty());
    // The earlier save's row stays, this one's is gone.
    EXPECT_EQ(audits(QStringLiteral("Chg")), 1);
    EXPECT_TRUE(gFindMode.isEmpty());
}

TEST_F(CodeMaintenanceTest, AVonSurgeryCodeOfAnotherProcedureAsksBeforeSaving) {
    // P2 and P3 hold the same code in different case, and both must be named, so the match ignores
    // case. P4 holds another code and must not be listed. The quote inside the value also has to
    // pass through the lookup unharmed.
    addProcedure(QStringLiteral("P2"), QStringLiteral("Desc2"), QStringLiteral("S'1"));
    addProcedure(QStringLiteral("P3"), QStringLiteral("Desc3"), QStringLiteral("s'1"));
    addProcedure(QStringLiteral("P4"), QStringLiteral("Desc4"), QStringLiteral("S2"));
    openNew(procedureCodes());
    type(QStringLiteral("txtProcedureCodeID"), QStringLiteral("P1"));
    type(QStringLiteral("txtCPTCode"), QStringLiteral("31500"));
    type(QStringLiteral("txtDescription"), QStringLiteral("Intubation"));
    type(QStringLiteral("txtVonSurgeryCode"), QStringLiteral("S'1"));
    // Queued ahead of the press, since the question is asked and answered inside cmdApply_Click.
    scriptedUi().answer(vbNo);
    maintenance->cmdApply_Click();
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].title, QStringLiteral("VON code exists"));
    // The low three bits hold the set of buttons; icon and default button lie above them. With an
    // exclamation icon, for instance, 4 + 48 = 52, and 52 & 7 gives 4 again, which is vbYesNo.
    EXPECT_EQ(messages()[0].buttons & 7, int(vbYesNo));
    EXPECT_EQ(messages()[0].text,
              QStringLiteral("The VON Surgery Code is already in use by Procedure(s): \r\n - P2 : Desc2\r\n - P3 : "
                             "Desc3\r\n\r\n\r\nCAUTION: Having more than one procedure entered for a patient with "
                             "identical VON Surgery Codes could result in errors in eNICQ.\r\n\r\nWould you like to "
                             "proceed with saving?"));
    // Answering No counts as a failed apply, just like a refused field, and the three stored
    // procedures stay as they were.
    EXPECT_TRUE(maintenance->applyFailed());
    EXPECT_EQ(count(QStringLiteral("select count(*) from ProcedureCodes")), 3);

    scriptedUi().answer(vbYes);
    // The typed values are still in place after the No, so the same press needs nothing but a
    // different answer.
    maintenance->cmdApply_Click();
    EXPECT_EQ(count(QStringLiteral("select count(*) from ProcedureCodes")), 4);
    // A saved procedure is handed on through gFindResultID, whereas a problem uses
    // gNewProblemCodeID.
    EXPECT_EQ(gFindResultID, QStringLiteral("P1"));
    // Its own code is no longer "another procedure".
    execute(QStringLiteral("update ProcedureCodes set VONSurgeryCode = 'S9' where ProcedureCodeID in ('P2', 'P3')"));
    scriptedUi().messages.clear();
    maintenance->cmdApply_Click();
    EXPECT_TRUE(messages().empty());
}

TEST_F(CodeMaintenanceTest, ACodeInUseIsNotDeleted) {
    addProblem(QStringLiteral("P1"), QStringLiteral("Apnea"));
    execute(QStringLiteral("insert into Infants (OrgID, PatientID) values ('OTHER', 7)"));
    // The use is stored under the OrgID OTHER and not the NICU1 of other tests here. It must block
    // all the same, because the code table is shared across OrgID values.
    execute(QStringLiteral("insert into InfantProblems (OrgID, InfantProblemID, PatientID, ProblemCodeID) values ('OTHER', 1, 7, 'P1')"));
    frmCodeMaintenance& s = openCode(problemCodes(), QStringLiteral("P1"));
    scriptedUi().answer(vbYes);
    s.cmdDelete_Click();
    // The first message is the question and the second the refusal, so the check for uses runs
    // after the user has confirmed.
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[0].text, QStringLiteral("Are you sure you want to delete Problem ID P1?"));
    EXPECT_EQ(messages()[0].title, QStringLiteral("Delete Confirmation"));
    EXPECT_EQ(messages()[1].text,
              QStringLiteral("The Problem Code you are attempting to delete is being used in one or more records in the "
                             "Infant Diagnoses table.\r\n\r\nYou must delete those records before you can delete this "
                             "Problem Code record.   You could also deactivate this Problem Code record which will keep "
                             "it in the database but will not allow it to be used in the future."));
    EXPECT_EQ(messages()[1].title, QStringLiteral("Delete Error Message"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from ProblemCodes")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
}

// A diagnosis stored with the code at another workstation while the delete
// waits for the code's row keeps the code, told with the check's words.
TEST_F(CodeMaintenanceTest, ACodeUsedWhileTheDeleteWaitsIsKept) {
    addProblem(QStringLiteral("P1"), QStringLiteral("Apnea"));
    execute(QStringLiteral("insert into Infants (OrgID, PatientID) values ('OTHER', 7)"));
    frmCodeMaintenance& s = openCode(problemCodes(), QStringLiteral("P1"));
    // The other session locks the code's row and adds a diagnosis without committing. Until it
    // commits, no other session can see that diagnosis, so a check made before waiting for the row
    // would find the code unused.
    test::HeldTransaction other(mDatabase, QStringLiteral("select 1 from ProblemCodes where ProblemCodeID = 'P1' for "
                                                          "update; insert into InfantProblems (OrgID, InfantProblemID, "
                                                          "PatientID, ProblemCodeID) values ('OTHER', 1, 7, 'P1')"));
    // Passes on the server process id of this test's connection, so the other session can tell
    // when that one is blocked and commit then. It has to be arranged before the press, because
    // cmdDelete_Click cannot return while the row is held.
    other.commitOnceWaiting(scalar(QStringLiteral("select pg_backend_pid()")).toLongLong());
    scriptedUi().answer(vbYes);
    s.cmdDelete_Click();
    EXPECT_TRUE(other.finish()) << "the delete did not wait for the other workstation";
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_TRUE(messages()[1].text.startsWith(QStringLiteral(
        "The Problem Code you are attempting to delete is being used in one or more records in the Infant Diagnoses "
        "table.")))
        << messages()[1].text.toStdString();
    EXPECT_EQ(messages()[1].title, QStringLiteral("Delete Error Message"));
    // The refusal comes after the delete has begun to take locks, so it must also end the
    // transaction; left open, it would keep the code's row locked for everyone else.
    EXPECT_FALSE(DE1().CNN1.inTransaction());
    EXPECT_EQ(count(QStringLiteral("select count(*) from ProblemCodes")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
}

TEST_F(CodeMaintenanceTest, EveryUseOfAProcedureBlocksItsDelete) {
    struct Case {
        const char* use;
        const char* label;   // nullptr: the delete goes ahead
    };
    // The last two cases differ in TaskCodeID alone. A reminder for X1 under Procedure blocks the
    // delete; the same X1 under Lab belongs to another kind of task and must not.
    const Case cases[] = {
        {"insert into InfantProcedures (OrgID, InfantProcedureID, PatientID, ProcedureCodeID) values ('NICU1', 1, 1, 'X1')", "Infant Procedures"},
        {"insert into ProcedureText (UserID, ProcedureCodeID, ProcedureText) values ('A', 'X1', '')", "Procedure Text"},
        {"insert into TaskReminderRules (TaskReminderRuleID, TaskCodeID, TaskCodeQualifierID) values (1, 'Procedure', "
         "'X1')",
         "Task Reminder Rules"},
        {"insert into Reminders (ReminderID, OrgID, PatientID, TaskCodeID, TaskCodeQualifierID) values (1, 'NICU1', 1, "
         "'Procedure', 'X1')",
         "Reminders"},
        {"insert into Reminders (ReminderID, OrgID, PatientID, TaskCodeID, TaskCodeQualifierID) values (1, 'NICU1', 1, "
         "'Lab', 'X1')",
         nullptr},
    };
    // Stored once, outside the loop, since the clean-up in each round leaves the infants alone.
    test::storeInfant(cn(), QStringLiteral("NICU1"), 1);   // the infant the uses are of
    for (const Case& c : cases) {
        SCOPED_TRACE(c.use);
        // Clears the tables that name a procedure before the procedures themselves, so no code is
        // removed while a row still refers to it. The code goes too, because each round stores X1
        // afresh.
        for (const char* table : {"InfantProcedures", "ProcedureText", "TaskReminderRules", "Reminders", "ProcedureCodes"})
            execute(QStringLiteral("delete from ") + QString::fromLatin1(table));
        addProcedure(QStringLiteral("X1"), QStringLiteral("Chest tube"));
        execute(QString::fromLatin1(c.use));
        scriptedUi().messages.clear();
        openCode(procedureCodes(), QStringLiteral("X1"));
        scriptedUi().answer(vbYes);
        maintenance->cmdDelete_Click();
        // For the case without a label this count of 0 is the whole proof; the others must keep
        // their row and name the table that holds it.
        EXPECT_EQ(count(QStringLiteral("select count(*) from ProcedureCodes")), c.label ? 1 : 0);
        if (c.label) {
            ASSERT_EQ(messages().size(), 2u);
            EXPECT_TRUE(messages()[1].text.contains(QStringLiteral("The Procedure Codes you are attempting to delete is "
                                                                   "being used in one or more records in the ") +
                                                    QString::fromLatin1(c.label) + QStringLiteral(" table.")));
        }
    }
}

TEST_F(CodeMaintenanceTest, ADeletedCodeTakesItsLinksAndLeavesOneAuditRow) {
    addProcedure(QStringLiteral("X1"), QStringLiteral("Chest tube"));
    // The classifiers may already be in the database, and a conflict then must not stop the test.
    execute(QStringLiteral("insert into CodeClassifiers (CodeClassifierID) values ('C1'), ('C2') on conflict do nothing"));
    // The third link has the same value X1 but belongs to a problem code. It must survive, so
    // links are removed by type and value together: three before, one after.
    execute(QStringLiteral("insert into CodeClassifications (CodeClassifierID, CodeType, CodeValue) values "
                           "('C1', 'ProcedureCodes', 'X1'), ('C2', 'ProcedureCodes', 'X1'), ('C1', 'ProblemCodes', 'X1')"));
    // Set beforehand so that finding it empty at the end shows the delete cleared it.
    gFindResultID = QStringLiteral("X1");
    frmCodeMaintenance& s = openCode(procedureCodes(), QStringLiteral("X1"));
    // The same open screen is used for both answers. A No must leave it able to delete on the next
    // press.
    scriptedUi().answer(vbNo);
    s.cmdDelete_Click();
    EXPECT_EQ(count(QStringLiteral("select count(*) from ProcedureCodes")), 1);
    scriptedUi().answer(vbYes);
    s.cmdDelete_Click();
    EXPECT_EQ(count(QStringLiteral("select count(*) from ProcedureCodes")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from CodeClassifications")), 1);
    // The two links go without audit rows of their own here, unlike a link removed by unticking
    // its classifier.
    ASSERT_EQ(audits(QStringLiteral("Del")), 1);
    EXPECT_EQ(scalar(QStringLiteral("select TableName || '|' || tableKey || '|' || TableKeyLiterals from AuditTrail"))
                  .toString(),
              QStringLiteral("ProcedureCodes|X1|ProcedureCodeID:  X1   "));
    const QString changes = scalar(QStringLiteral("select listchanges from AuditTrail")).toString();
    EXPECT_TRUE(changes.contains(QStringLiteral("Description") + kMu + QStringLiteral("Chest tube") + kMu));
    EXPECT_TRUE(changes.contains(QStringLiteral("Surgery") + kMu + QStringLiteral("False") + kMu));
    // An empty value is written as a single space between the separators, so the entry still has
    // its value part.
    EXPECT_TRUE(changes.contains(QStringLiteral("VONSurgeryCode") + kMu + QStringLiteral(" ") + kMu));
    EXPECT_TRUE(gRecordDeleted);
    EXPECT_TRUE(gFindResultID.isEmpty());
}

TEST_F(CodeMaintenanceTest, ADeleteThatFindsNoRowKeepsNoAuditRowAndNoLinkChange) {
    addProcedure(QStringLiteral("X1"), QStringLiteral("Chest tube"));
    execute(QStringLiteral("insert into CodeClassifiers (CodeClassifierID) values ('C1') on conflict do nothing"));
    execute(QStringLiteral("insert into CodeClassifications (CodeClassifierID, CodeType, CodeValue) values "
                           "('C1', 'ProcedureCodes', 'X1')"));
    // Both globals get values that a completed delete would change, so finding them unaltered
    // below proves that the failed delete did not report itself.
    gRecordDeleted = false;
    gFindResultID = QStringLiteral("X1");
    frmCodeMaintenance& s = openCode(procedureCodes(), QStringLiteral("X1"));
    // Another workstation deleted the code after it was read.
    execute(QStringLiteral("delete from ProcedureCodes"));
    scriptedUi().answer(vbYes);
    s.cmdDelete_Click();
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_TRUE(messages()[1].text.startsWith(QStringLiteral("Your changes were not made.")));
    // The link is still there and no audit row is left, so everything done during the delete was
    // undone together with it.
    EXPECT_EQ(count(QStringLiteral("select count(*) from CodeClassifications")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
    EXPECT_TRUE(s.errorOccurred());
    // The finder is not told of a delete that did not stand.
    EXPECT_FALSE(gRecordDeleted);
    EXPECT_EQ(gFindResultID, QStringLiteral("X1"));
}

// An in-use check that cannot look (a table held by another workstation) refuses the delete.
TEST_F(CodeMaintenanceTest, ACheckThatCannotRunKeepsTheCode) {
    addProcedure(QStringLiteral("X1"), QStringLiteral("Chest tube"));
    frmCodeMaintenance& s = openCode(procedureCodes(), QStringLiteral("X1"));
    auto other = otherWorkstation();
    other->BeginTrans();
    // This lock mode shuts out plain reads as well, so the check for uses is stuck until the
    // timeout or the end of the other transaction.
    other->exec(QStringLiteral("lock table InfantProcedures in access exclusive mode"));
    // The wait for the held table is cut short only for the press.
    const int usual = cn().CommandTimeout();
    cn().setCommandTimeout(1);
    scriptedUi().answer(vbYes);
    s.cmdDelete_Click();
    cn().setCommandTimeout(usual);
    other->RollbackTrans();
    ASSERT_EQ(messages().size(), 2u);
    // A check that timed out must not be taken for one that found nothing; the delete stops and
    // the user is asked to try later.
    EXPECT_EQ(messages()[1].text,
              QStringLiteral("The information is in use at another workstation.  Please try again in a moment."));
    EXPECT_EQ(count(QStringLiteral("select count(*) from ProcedureCodes")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
}

TEST_F(CodeMaintenanceTest, ACodeWithABlankIdIsCheckedLikeAnyOther) {
    // The code and its use both carry an empty ID. A check that skipped blank IDs would call this
    // code unused and let it go.
    addProblem(QString(), QStringLiteral("Stored without an id"));
    execute(QStringLiteral("insert into Infants (OrgID, PatientID) values ('NICU1', 1)"));
    execute(QStringLiteral("insert into InfantProblems (OrgID, InfantProblemID, PatientID, ProblemCodeID) "
                           "values ('NICU1', 1, 1, '')"));
    // An empty ID given to openCode means the stored row with that key, not a new code; openNew is
    // the way to start one.
    frmCodeMaintenance& s = openCode(problemCodes(), QString());
    scriptedUi().answer(vbYes);
    s.cmdDelete_Click();
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[1].title, QStringLiteral("Delete Error Message"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from ProblemCodes")), 1);
}

TEST_F(CodeMaintenanceTest, TheTextButtonsSaveTheCodeThenOpenItsTextRow) {
    // Set before the screen opens, because they decide which of the two text buttons it shows.
    gAllowPersonalProcedureText = true;
    gAllowGlobalProcedureText = false;
    frmCodeMaintenance& s = openNew(procedureCodes());
    // isHidden tells whether the button itself was hidden. isVisible would also depend on its
    // parents being shown, which a test need not do.
    EXPECT_FALSE(s.cmdProcedureText->isHidden());
    EXPECT_TRUE(s.cmdAllProcedureText->isHidden());
    QStringList captions;
    // Takes the place of a user at the text editor: it notes the caption and closes the dialog as
    // rejected. The text rows counted below exist despite that, so the screen stores them itself
    // and not through an accepted editor.
    scriptedUi().onShow(QStringLiteral("frmProcedureText"), [&](QDialog& editor) {
        captions.append(editor.windowTitle());
        return int(QDialog::Rejected);
    });
    // A code the validation refuses is neither saved nor opened.
    type(QStringLiteral("txtProcedureCodeID"), QStringLiteral("X1"));
    type(QStringLiteral("txtDescription"), QStringLiteral("Chest tube"));
    // The CPT code is still blank, so the save that comes first fails and the editor must not open
    // for a procedure that is not stored.
    s.cmdProcedureText_Click();
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text, QStringLiteral("CPT Code cannot be blank."));
    EXPECT_TRUE(captions.isEmpty());
    EXPECT_EQ(count(QStringLiteral("select count(*) from ProcedureText")), 0);

    type(QStringLiteral("txtCPTCode"), QStringLiteral("32551"));
    // The first press saves the procedure and adds the user's empty text row. The second must find
    // that row and open it again, which is why one row is expected after two presses.
    s.cmdProcedureText_Click();
    s.cmdProcedureText_Click();
    // Called directly, as its button is hidden here. The shared text is stored under the user ID
    // A, apart from the row of jdoe.
    s.cmdAllProcedureText_Click();
    EXPECT_EQ(count(QStringLiteral("select count(*) from ProcedureCodes where ProcedureCodeID = 'X1'")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from ProcedureText where ProcedureCodeID = 'X1' and UserID = 'jdoe' "
                                   "and ProcedureText = '' and UpdatedBy = 'jdoe'")),
              1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from ProcedureText where UserID = 'A'")), 1);
    // Three captions for three successful presses; the refused one added none, so index 2 is the
    // text for all users.
    ASSERT_EQ(captions.size(), 3);
    EXPECT_TRUE(captions[2].endsWith(QStringLiteral(" for ALL USERS")));
    EXPECT_FALSE(captions[0].endsWith(QStringLiteral(" for ALL USERS")));
}

TEST_F(CodeMaintenanceTest, TheTextButtonsRefuseAUserWithoutAccess) {
    addProcedure(QStringLiteral("X1"), QStringLiteral("Chest tube"));
    // Level 0 means no access to the shared text. The refusal has to come before the text row is
    // created, as the count of 0 checks.
    interop->featureLevels.insert(QStringLiteral("ProcedureCommentsAll"), 0);
    frmCodeMaintenance& s = openCode(procedureCodes(), QStringLiteral("X1"));
    s.cmdAllProcedureText_Click();
    EXPECT_TRUE(interop->calls.contains(QStringLiteral("NotifyAccessDenied(ProcedureCommentsAll)")));
    EXPECT_EQ(count(QStringLiteral("select count(*) from ProcedureText")), 0);
}

TEST_F(CodeMaintenanceTest, PrintEventFlowsheetFollowsEventFlowsheetAllowed) {
    addProcedure(QStringLiteral("X1"), QStringLiteral("Chest tube"));
    // Stores the print flag without the flag that permits it, so the box has to open ticked yet
    // disabled.
    execute(QStringLiteral("update ProcedureCodes set EventFlowsheetPrint = 1"));
    frmCodeMaintenance& s = openCode(procedureCodes(), QStringLiteral("X1"));
    QCheckBox* print = s.checkBox(QStringLiteral("chkPrintEventFlowsheet"));
    EXPECT_FALSE(print->isEnabled());
    EXPECT_TRUE(print->isChecked());
    QCheckBox* allowed = s.checkBox(QStringLiteral("chkEventFlowsheetAllowed"));
    // click toggles the box as a user would and sends its signals, which is what makes the print
    // box follow.
    allowed->click();
    EXPECT_TRUE(print->isEnabled());
    allowed->click();
    EXPECT_FALSE(print->isEnabled());
    // Switching the permission off disables the print box but must not untick it; the choice comes
    // back when the permission does.
    EXPECT_TRUE(print->isChecked());
}

} // namespace
} // namespace tavrel
