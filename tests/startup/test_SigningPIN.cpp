/*
 * Drives the signing PIN screen through its own controls against a test database, then checks what
 * the user is told and what the SecurityInfo row holds afterwards. The fixture gives each test one
 * user and a set of PIN rules; enter() loads, fills and confirms a fresh screen, and storedPIN()
 * reads the result back from the database, not from the screen. Messages land in the scripted UI,
 * where the tests count them and compare their texts. The last test changes the row over a second
 * connection between loading and OK.
 */
#include "startup/frmSetSigningPIN.h"

#include "data/DE1.h"
#include "core/Globals.h"
#include "host/InteropSecurityStore.h"
#include "host/UserAdministration.h"
#include "support/FakeSettings.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>
#include <functional>

namespace tavrel {
namespace {

using test::scriptedUi;

// Compared whole with the message shown, so the line break and the order of the characters count
// as much as the words.
const QString kPunctuation = QStringLiteral("PIN may not contain any of the following characters:\r\n`~{}|;:'/,.\"");
const QString kSpecial =
    QStringLiteral("PIN must contain at least one of the following special characters:\r\n!@#$%^&*()_+-=<>?[]\\");

// At the start of each test, jdoe has the login password Pa55w@rd and no signing PIN.
class SigningPINTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // This points at the table behind the fake settings, so a test can change a rule later
        // with a plain insert.
        settings = &test::installFakeSettings();
        // The site's rules as the built-in defaults give them.
        settings->insert(QStringLiteral("PasswordsCaseSensitive"), QStringLiteral("False"));
        // On, while PasswordsCaseSensitive is off. With the two set apart, a test can see which of
        // them governs the label on the screen and which the stored PIN.
        settings->insert(QStringLiteral("SigningPINCaseSensitive"), QStringLiteral("True"));
        settings->insert(QStringLiteral("SigningPINMinLength"), QStringLiteral("5"));
        settings->insert(QStringLiteral("SigningPINMaxLength"), QStringLiteral("9"));
        settings->insert(QStringLiteral("SigningPINAlphaNumeric"), QStringLiteral("True"));
        settings->insert(QStringLiteral("SigningPINSpecialChar"), QStringLiteral("True"));
        // The user below names this role by its number, 2, so the role is created first.
        CreateRole(cn(), {2, QStringLiteral("Nurse"), 1, {}});
        UserDefinition user;
        user.userId = QStringLiteral("jdoe");
        user.firstName = QStringLiteral("Jane");
        user.lastName = QStringLiteral("Doe");
        user.normalRoleId = 2;
        CreateUser(cn(), user, QStringLiteral("Pa55w@rd"));
        // The usual case is a user setting their own PIN. A test that needs the logged-in user and
        // the PIN's owner to differ changes one of the two.
        gUserID = gSigningPINStaffID = QStringLiteral("jdoe");
    }

    // A Null column reads as an empty string here, which compares equal to QString(); that is how
    // the tests ask whether nothing was stored.
    QString storedPIN() {
        return scalar(QStringLiteral("select SigningPassword from SecurityInfo where MedStaffID = 'jdoe'")).toString();
    }

    // Opens the screen, types both entries and presses OK; returns whether it closed.
    bool enter(const QString& pin, const QString& confirmation) {
        frmSetSigningPIN screen;
        // A failed load also gives false and leaves lastFocusOnPIN as the previous call set it, so
        // a caller that expects false checks the message as well.
        if (!screen.Form_Load()) return false;
        // The result is read from the screen's visibility. A screen that had never been shown
        // would count as closed whatever OK did.
        screen.show();
        // Room to type past the maximum, as when the setting changed after loading.
        screen.txtPassword->setMaxLength(100);
        screen.txtConfirmPassword->setMaxLength(100);
        screen.txtPassword->setText(pin);
        screen.txtConfirmPassword->setText(confirmation);
        screen.cmdOK->click();
        // focusWidget() gives the child that would have the focus if the window were active, so
        // this works without a window manager activating the screen. It is read here because the
        // screen is gone once the method returns.
        lastFocusOnPIN = screen.focusWidget() == screen.txtPassword;
        return !screen.isVisible();
    }

    QHash<QString, QVariant>* settings = nullptr;
    bool lastFocusOnPIN = false;
};

// The logged-in user is boss while the PIN belongs to jdoe, so the title has to name each in its
// own place.
TEST_F(SigningPINTest, TheScreenLoadsTheUsersRow) {
    gUserID = QStringLiteral("boss");
    frmSetSigningPIN screen;
    ASSERT_TRUE(screen.Form_Load());
    EXPECT_EQ(screen.windowTitle(), QStringLiteral("New signing PIN for jdoe   -  LOGGED IN USERID: boss"));
    // The boxes keep every key typed; the PIN rules refuse a longer one when saved.
    screen.txtPassword->setText(QStringLiteral("abcdefghij12"));
    EXPECT_EQ(screen.txtPassword->text(), QStringLiteral("abcdefghij12"));
    screen.txtPassword->clear();
    // This screen is never shown, so isVisible() would be false for each of its labels.
    // isVisibleTo() asks whether the label would appear if the screen did.
    EXPECT_FALSE(screen.lblCaseSensitive->isVisibleTo(&screen));
    EXPECT_EQ(screen.lblCaseSensitive->text(), QStringLiteral("*** Passwords are case sensitive. ***"));

    // A maximum of 0 must not keep the screen from loading. The same screen is loaded a second
    // time, which shows that the settings are read at each load.
    settings->insert(QStringLiteral("SigningPINMaxLength"), QStringLiteral("0"));
    settings->insert(QStringLiteral("PasswordsCaseSensitive"), QStringLiteral("True"));
    ASSERT_TRUE(screen.Form_Load());
    EXPECT_TRUE(screen.lblCaseSensitive->isVisibleTo(&screen));

    // With no row for this user the dialog is refused before it is displayed: one message is told
    // and the list of shown screens stays empty.
    gSigningPINStaffID = QStringLiteral("nobody");
    EXPECT_EQ(screen.ShowModal(), QDialog::Rejected);
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("No security record was found for user nobody."));
    EXPECT_TRUE(scriptedUi().shownScreens.empty());
}

// Several entries break more than one rule, and the message shows which is checked first. "a'" has
// 2 characters, under the minimum of 5, yet the apostrophe is told; "JDOE" is also too short and
// has no number, yet the user id is told. In "123@[" the last two characters are the direct
// neighbours of A and Z in ASCII, so a letter range one too wide would let it pass.
TEST_F(SigningPINTest, TheRulesAreCheckedInOrder) {
    struct Case {
        const char* what;
        const char* pin;
        const char* confirmation;
        // Changes the settings for one case; left empty where the fixture's rules will do.
        std::function<void(QHash<QString, QVariant>&)> rules;
        QString message;
        // True where the refusal puts the focus in the first box. False says only that it is not
        // there.
        bool focusOnPIN;
    } cases[] = {
        {"entries differ", "abc1!x", "abc1!y", {}, QStringLiteral("PIN entries do not match."), false},
        {"entries differ in case", "Abc1!x", "abc1!x", {}, QStringLiteral("PIN entries do not match."), false},
        {"blank", "", "", {}, QStringLiteral("PIN cannot be blank."), false},
        {"apostrophe before the length rule", "a'", "a'", {}, kPunctuation, true},
        {"double quote", "ab1!\"x", "ab1!\"x", {}, kPunctuation, true},
        {"user id in another case", "JDOE", "JDOE", {}, QStringLiteral("Your PIN cannot be the same as your UserID."), true},
        {"login password in another case", "pa55w@rd", "pa55w@rd", {},
         QStringLiteral("Your new PIN cannot be the same as your existing password."), true},
        {"built-in minimum", "a1!b", "a1!b", [](auto& s) { s[QStringLiteral("SigningPINMinLength")] = QStringLiteral("0"); },
         QStringLiteral("PIN must be at least 5 characters."), false},
        {"site minimum", "a1!bc", "a1!bc", [](auto& s) { s[QStringLiteral("SigningPINMinLength")] = QStringLiteral("6"); },
         QStringLiteral("PIN must be at least 6 characters."), false},
        {"maximum", "a1!bcdefgh", "a1!bcdefgh", {}, QStringLiteral("PIN cannot be more than 9 characters."), false},
        {"no number", "abcde!", "abcde!", {}, QStringLiteral("PIN must contain at least one number."), false},
        {"only characters beside the letters", "123@[", "123@[", {},
         QStringLiteral("PIN must contain at least one letter."), false},
        {"no special character", "abcde1", "abcde1", {}, kSpecial, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scriptedUi().reset();
        // Two cases change the minimum and the settings outlast a case, so it goes back to 5
        // first. A minimum of 0 falls back to 5, which refuses the 4 characters of "a1!b"; a
        // minimum of 6 refuses the 5 of "a1!bc".
        settings->insert(QStringLiteral("SigningPINMinLength"), QStringLiteral("5"));
        if (c.rules) c.rules(*settings);
        EXPECT_FALSE(enter(QString::fromLatin1(c.pin), QString::fromLatin1(c.confirmation)));
        ASSERT_EQ(scriptedUi().messages.size(), 1u);
        EXPECT_EQ(scriptedUi().messages[0].text, c.message);
        EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Error Message"));
        EXPECT_EQ(lastFocusOnPIN, c.focusOnPIN);
    }
    EXPECT_EQ(storedPIN(), QString()) << "nothing stored";
}

TEST_F(SigningPINTest, AGoodPINIsStoredAsAHash) {
    EXPECT_TRUE(enter(QStringLiteral("Abc1!x"), QStringLiteral("Abc1!x")));
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("PIN successfully changed."));
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Status Message"));
    const QString stored = storedPIN();
    EXPECT_TRUE(stored.startsWith(QStringLiteral("$argon2id$")));
    // Compared without regard to case, so a lower-cased copy of the PIN inside the stored text
    // would be found too.
    EXPECT_FALSE(stored.contains(QStringLiteral("Abc1!x"), Qt::CaseInsensitive));
    EXPECT_TRUE(VerifySecret(stored, QStringLiteral("Abc1!x")));
    EXPECT_FALSE(VerifySecret(stored, QStringLiteral("abc1!x"))) << "case-sensitive PINs keep their case";
    // Only the PIN changed.
    EXPECT_TRUE(VerifySecret(scalar(QStringLiteral("select PasswordHash from SecurityInfo")).toString(),
                             QStringLiteral("pa55w@rd")));
}

TEST_F(SigningPINTest, WithoutCaseSensitivityThePINIsStoredLowerCased) {
    settings->insert(QStringLiteral("SigningPINCaseSensitive"), QStringLiteral("False"));
    // The PIN below has letters only, so the rules asking for a number and a special character are
    // turned off. Its 6 characters lie within the limits of 5 and 9.
    settings->insert(QStringLiteral("SigningPINSpecialChar"), QStringLiteral("False"));
    settings->insert(QStringLiteral("SigningPINAlphaNumeric"), QStringLiteral("False"));
    // The two entries differ only in case and are accepted as equal, unlike in the case-sensitive
    // test of the rules. What is hashed is "abcdef", so the PIN as typed no longer verifies unless
    // it is lower-cased first.
    EXPECT_TRUE(enter(QStringLiteral("ABCdef"), QStringLiteral("abcDEF")));
    EXPECT_TRUE(VerifySecret(storedPIN(), QStringLiteral("abcdef")));
    EXPECT_FALSE(VerifySecret(storedPIN(), QStringLiteral("ABCdef")));
}

TEST_F(SigningPINTest, CancelStoresNothing) {
    frmSetSigningPIN screen;
    ASSERT_TRUE(screen.Form_Load());
    screen.txtPassword->setText(QStringLiteral("Abc1!x"));
    screen.txtConfirmPassword->setText(QStringLiteral("Abc1!x"));
    screen.cmdCancel->click();
    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_EQ(storedPIN(), QString());
    // Cancel also empties the PIN box, so what was typed does not stay in the screen object.
    EXPECT_TRUE(screen.txtPassword->text().isEmpty());
}

} // namespace
// An administrator resets the PIN while the screen is open: OK is told the
// change made elsewhere, the program runs on, and the reset PIN stays; the
// next OK sets the PIN typed over it.
TEST_F(SigningPINTest, APINResetElsewhereMeanwhileIsToldAndKept) {
    frmSetSigningPIN screen;
    ASSERT_TRUE(screen.Form_Load());
    screen.show();
    // Runs over a separate connection after Form_Load() has read the row, so the screen now holds
    // an older state than the database.
    otherWorkstation()->Execute(
        QStringLiteral("update SecurityInfo set SigningPassword = 'reset by the administrator' where MedStaffID = 'jdoe'"));
    screen.txtPassword->setText(QStringLiteral("Abc1!x"));
    screen.txtConfirmPassword->setText(QStringLiteral("Abc1!x"));
    EXPECT_NO_THROW(screen.cmdOK->click());
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("Your changes were not made.  Someone else has made changes to the same information; "
                             "requiring your changes to be cancelled."));
    EXPECT_TRUE(scriptedUi().shownScreens.empty());
    EXPECT_EQ(storedPIN(), QStringLiteral("reset by the administrator"));
    EXPECT_TRUE(screen.isVisible()) << "the screen stays, what was typed kept";
    EXPECT_EQ(screen.txtPassword->text(), QStringLiteral("Abc1!x"));

    // The row is read again as stored: the next OK sets the PIN typed, once.
    scriptedUi().reset();
    EXPECT_NO_THROW(screen.cmdOK->click());
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("PIN successfully changed."));
    EXPECT_TRUE(VerifySecret(storedPIN(), QStringLiteral("Abc1!x")));
    EXPECT_FALSE(screen.isVisible());
}

} // namespace tavrel
