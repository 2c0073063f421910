/*
 * Drives the BreakGlass screen as a user would, by filling its text boxes and clicking its
 * buttons, and checks what that leaves behind. Three places show the outcome: the global flag
 * gBreakGlassActive, the messages recorded by scriptedUi and the rows of SystemUserActivityLog in
 * the test database. The fixture loads one screen per test, while the table tests build a fresh
 * form in each round because an accepted form closes itself. The last test leaves the screen out
 * and checks how the flag and a setting combine into IsBreakGlassActive.
 */
#include "startup/frmBreakGlass.h"
#include "core/TypedWidths.h"

#include "core/Globals.h"
#include "support/FakeSettings.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

using test::scriptedUi;

const QString kNeedYes = QStringLiteral("You must enter a 'Yes' in order to initiate BreakGlass privileges.");
const QString kNeedReason = QStringLiteral("You must enter a reason in order to initiate BreakGlass privileges.");

class BreakGlassTest : public test::DbTest {
protected:
    // The base class goes first because it provides the database. The user ID has to be set before
    // the OK button is clicked, since the log row carries it.
    void SetUp() override {
        DbTest::SetUp();
        settings = &test::installFakeSettings();
        gUserID = QStringLiteral("jdoe");
        screen = std::make_unique<frmBreakGlass>();
        screen->Form_Load();
    }

    // Counts the whole table without a filter, so a stray row from a refused or cancelled entry
    // shows up too.
    long rows() { return scalar(QStringLiteral("select count(*) from SystemUserActivityLog")).toInt(); }

    // Points at the settings hash of the test support; the fixture changes entries through it but
    // does not own it.
    QHash<QString, QVariant>* settings = nullptr;
    std::unique_ptr<frmBreakGlass> screen;
};

TEST_F(BreakGlassTest, TheWarningIsSetWhenTheScreenLoads) {
    EXPECT_EQ(screen->windowTitle(), QStringLiteral("BreakGlass Verification"));
    EXPECT_EQ(screen->Label1->text(),
              QStringLiteral("Warning! You have initiated BreakGlass privileges. You will have elevated privileges for "
                             "the remainder of your login period or until you turn offBreakGlass privileges. This "
                             "should be done in an emergency access situation.\n\nIf you wish to proceed with elevated "
                             "privileges, then type 'Yes' in the Initiate BreakGlass Privileges text box and enter a "
                             "reason for initiating BreakGlass Privileges.\nOtherwise, click the Cancel button."));
    EXPECT_EQ(TypedWidth(screen->txtReason), 45);
    EXPECT_EQ(screen->cmdOK->text(), QStringLiteral("Save and Close"));
    EXPECT_EQ(screen->cmdCancel->text(), QStringLiteral("Cancel and Close"));
}

TEST_F(BreakGlassTest, OnlyTheWordYesInAnyCaseConfirms) {
    // The confirmation ignores letter case but is not trimmed: "YES" passes, while " yes" and "yes
    // " are refused.
    struct Case {
        const char* confirmation;
        bool accepted;
    } cases[] = {{"YES", true}, {"yes", true}, {"Yes", true}, {" yes", false},
                 {"yes ", false}, {"", false},  {"y", false},    {"no", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.confirmation);
        // Messages and the flag outlive a form. Without both resets, a refusal that follows an
        // accepted round would find the flag still true.
        scriptedUi().reset();
        gBreakGlassActive = false;
        frmBreakGlass form;
        form.Form_Load();
        // The form must be on screen, because the visibility check below tells a form that closed
        // from one that stayed open.
        form.show();
        QApplication::setActiveWindow(&form);
        form.txtInitiateBreakGlass->setText(QString::fromLatin1(c.confirmation));
        form.txtReason->setText(QStringLiteral("Code blue"));
        form.cmdOK->click();
        EXPECT_EQ(gBreakGlassActive, c.accepted);
        EXPECT_EQ(form.isVisible(), !c.accepted);
        if (c.accepted) {
            EXPECT_TRUE(scriptedUi().messages.empty());
        } else {
            ASSERT_EQ(scriptedUi().messages.size(), 1u);
            EXPECT_EQ(scriptedUi().messages[0].text, kNeedYes);
            EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Error Message"));
            EXPECT_EQ(form.focusWidget(), form.txtInitiateBreakGlass);
            EXPECT_EQ(form.txtReason->text(), QStringLiteral("Code blue")) << "typed values stay";
        }
    }
    // Three of the eight spellings are accepted and each writes one row; the five refusals write
    // none.
    EXPECT_EQ(rows(), 3);
}

TEST_F(BreakGlassTest, TheReasonIsLoggedWithTheComputerNameAndTheSite) {
    gOrgID = QStringLiteral("NICU1");
    // The variable is needed only during the click and is removed straight after, so that it does
    // not leak into other tests of the process.
    qputenv("COMPUTERNAME", "NICU-WS-07");
    screen->txtInitiateBreakGlass->setText(QStringLiteral("yes"));
    // The apostrophe and the semicolon must reach the table unchanged, which shows that the reason
    // cannot break the insert statement.
    screen->txtReason->setText(QStringLiteral("Dr. O'Neil's patient; code"));
    screen->cmdOK->click();
    qunsetenv("COMPUTERNAME");
    EXPECT_TRUE(gBreakGlassActive);
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select concat_ws('|', UserID, UserSystemActivity, UserSystemActivityCode, "
                                    "ComputerName, OrgID) from SystemUserActivityLog"))
                  .toString(),
              QStringLiteral("jdoe|BreakGlass Privileges Initiated: Dr. O'Neil's patient; code|15|NICU-WS-07|NICU1"));
    // The age is measured by the database's own clock, and abs allows a difference of under five
    // seconds in either direction.
    EXPECT_TRUE(scalar(QStringLiteral("select abs(extract(epoch from dbo.CVTGetDate() - ActivityDateTime)) < 5 "
                                      "from SystemUserActivityLog"))
                    .toBool());
}

TEST_F(BreakGlassTest, AReasonIsRequiredButBlanksPass) {
    screen->show();
    QApplication::setActiveWindow(screen.get());
    screen->txtInitiateBreakGlass->setText(QStringLiteral("yes"));
    screen->cmdOK->click();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, kNeedReason);
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Error Message"));
    EXPECT_EQ(screen->focusWidget(), screen->txtReason);
    EXPECT_FALSE(gBreakGlassActive);
    EXPECT_EQ(rows(), 0);

    // Only an empty reason is refused. Three blanks pass and are stored untrimmed, so the logged
    // text ends in four: one after the colon and the three typed.
    screen->txtReason->setText(QStringLiteral("   "));
    screen->cmdOK->click();
    EXPECT_TRUE(gBreakGlassActive);
    EXPECT_EQ(scalar(QStringLiteral("select UserSystemActivity from SystemUserActivityLog")).toString(),
              QStringLiteral("BreakGlass Privileges Initiated:    "));
}

TEST_F(BreakGlassTest, CancelChangesNothing) {
    // Both starting values are tried, since Cancel must neither set nor clear the flag. The
    // entries are valid, so only the choice of button keeps them from taking effect.
    for (bool before : {false, true}) {
        gBreakGlassActive = before;
        frmBreakGlass form;
        form.Form_Load();
        form.txtInitiateBreakGlass->setText(QStringLiteral("yes"));
        form.txtReason->setText(QStringLiteral("Code blue"));
        form.cmdCancel->click();
        EXPECT_EQ(gBreakGlassActive, before);
    }
    EXPECT_EQ(rows(), 0);
}

TEST_F(BreakGlassTest, TheHostHearsOfEmergencyAccessOnlyWhereItIsAllowed) {
    struct Case {
        const char* allowed;
        bool flag;
        bool answer;
    } cases[] = {{"True", true, true}, {"True", false, false}, {"False", true, false}, {"False", false, false}};
    // The answer is true only when the setting is "True" and the flag is set; either one alone is
    // not enough.
    for (const Case& c : cases) {
        settings->insert(QStringLiteral("BreakGlassAllowed"), QString::fromLatin1(c.allowed));
        gBreakGlassActive = c.flag;
        EXPECT_EQ(IsBreakGlassActive(), c.answer) << c.allowed << " " << c.flag;
    }
    settings->remove(QStringLiteral("BreakGlassAllowed"));
    gBreakGlassActive = true;
    EXPECT_FALSE(IsBreakGlassActive()) << "no row: the default False";
}

} // namespace
} // namespace tavrel
