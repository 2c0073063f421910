/*
 * Runs the login, access level, account rule and site setting code against a real PostgreSQL test
 * database, and judges it by return values, by the rows left behind and by the messages caught in
 * the scripted UI. Each test starts from the two roles and two users that SetUp writes. Settings
 * come from two places: the in-memory hash behind the settings member is what a login reads, while
 * the administration functions work on the Settings table. Tests use either a local
 * InteropSecurityStore or gInterop(), the process-wide host that SetUp prepares. Instead of
 * sleeping, the lockout tests move stored times back, and the tests with two writers hold a second
 * transaction open until this session waits for it.
 */
#include "support/BuildPaths.h"
#include "host/InteropSecurityStore.h"

#include "core/ConfigItem.h"
#include "core/SiteSettingKinds.h"
#include "data/Connection.h"
#include "data/DE1.h"
#include "core/Globals.h"
#include "host/InteropHost.h"
#include "host/OneLogin.h"
#include "host/UserAdministration.h"
#include "host/reports/ReportEngine.h"
#include "data/RuntimeError.h"
#include "support/FakeSettings.h"
#include "support/HeldTransaction.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

using test::scriptedUi;

// One text is expected for a wrong password, an empty password, an unknown id and an inactive user
// alike, so the answer does not tell the cases apart. Tests compare it exactly, so a changed
// wording in the store must be changed here too.
const QString kInvalidLogin = QStringLiteral("Invalid User ID or Password.");

// The numbers in the access level tests come from this fixture. Role 2 gives 2 on frmBili and 0 on
// whatever it does not list; role 1 gives 1 on frmSQLProcessor and 4 elsewhere. alice has role 2
// with role 1 as her emergency role, root has role 1 and no emergency role.
class InteropSecurityStoreTest : public test::DbTest {
protected:
    // The order matters: the base class comes first because cn() needs its database, the host is
    // reset before it is installed so nothing from an earlier test stays, and the roles are
    // written before the users because CreateUser refuses a role that does not exist.
    void SetUp() override {
        DbTest::SetUp();
        settings = &test::installFakeSettings();
        InteropHost::resetState();
        installInteropHost();
        installInteropSecurityStore();
        // The third value is the role's default level and the list holds the features with a level
        // of their own. Here the listed level is lower than the default, 1 against 4, which lets a
        // test show that the listed one wins even when it gives less.
        CreateRole(cn(), {1, QStringLiteral("Administrator"), 4, {{QStringLiteral("frmSQLProcessor"), 1}}});
        CreateRole(cn(), {2, QStringLiteral("Nurse"), 0, {{QStringLiteral("frmBili"), 2}}});
        addUser(QStringLiteral("alice"), 2, 1);
        addUser(QStringLiteral("root"), 1, std::nullopt);
    }
    // The interop host outlives a single test, so it is put back before the database goes. The
    // emergency access test registers a callback that refers to one of its local variables, and
    // that variable is already gone when this runs.
    void TearDown() override {
        InteropHost::resetState();
        resetInterop();
        DbTest::TearDown();
    }

    // Creates an active user through the same CreateUser the administration tool uses, so the
    // password is hashed as in production. The role ids must already exist. Tests that leave the
    // password out log in with Secret1.
    void addUser(const QString& id, int role, std::optional<int> breakGlassRole,
                 const QString& password = QStringLiteral("Secret1")) {
        UserDefinition user;
        user.userId = id;
        user.firstName = QStringLiteral("First");
        user.lastName = QStringLiteral("Last");
        user.normalRoleId = role;
        user.breakGlassRoleId = breakGlassRole;
        CreateUser(cn(), user, password);
    }

    // Points at the hash that installFakeSettings returns; the fixture does not own it. It is set
    // anew by SetUp, and inserting a key again replaces its value, which is how a test changes a
    // site setting between two logins.
    QHash<QString, QVariant>* settings = nullptr;
};

// Looks at the stored column itself, not at a login, because a password kept as readable text
// would pass a login test just as well.
TEST_F(InteropSecurityStoreTest, PasswordsAreKeptOnlyAsArgon2idHashes) {
    const QString hash = scalar(QStringLiteral("select PasswordHash from SecurityInfo where MedStaffID = 'alice'")).toString();
    EXPECT_TRUE(hash.startsWith(QStringLiteral("$argon2id$"))) << hash.toStdString();
    // The search ignores case because the password is folded before hashing: a leak would more
    // likely read secret1 than Secret1, and an exact search would miss it.
    EXPECT_FALSE(hash.contains(QStringLiteral("Secret1"), Qt::CaseInsensitive));
    // Two users with the same password get different salts.
    EXPECT_NE(hash, scalar(QStringLiteral("select PasswordHash from SecurityInfo where MedStaffID = 'root'")).toString());
    EXPECT_TRUE(VerifySecret(hash, QStringLiteral("secret1")));   // made case-folded: the default
    EXPECT_FALSE(VerifySecret(QStringLiteral("not a hash"), QStringLiteral("secret1")));
    // An empty stored hash must match nothing, not even an empty password. Otherwise an account
    // without a hash would open to anyone who leaves the password blank.
    EXPECT_FALSE(VerifySecret(QString(), QString()));
}

// Each row of the table is tried with a store of its own, so that the user id left by one attempt
// cannot make the next one look right.
TEST_F(InteropSecurityStoreTest, LoginChecksThePasswordUnderTheCaseRule) {
    settings->insert(QStringLiteral("PasswordsCaseSensitive"), QStringLiteral("True"));
    addUser(QStringLiteral("carol"), 2, std::nullopt, QStringLiteral("MiXed9"));
    execute(QStringLiteral("insert into MedicalStaff (MedicalStaffID, Active, FirstName, LastName) "
                           "values ('gone', 0, 'Gone', 'Away')"));
    // The hash is made from the exact text Secret1 and the row says it is not folded, so the
    // password given for this user is the right one. The login can then be refused for one reason
    // only, Active = 0 on the staff row.
    execute(QStringLiteral("insert into SecurityInfo (MedStaffID, NormalRoleID, PasswordHash, PasswordCaseFolded) "
                           "values ('gone', 2, $1, false)"),
            {HashSecret(QStringLiteral("Secret1"))});
    settings->insert(QStringLiteral("PasswordsCaseSensitive"), QStringLiteral("False"));

    struct Case {
        const char* user;
        const char* password;
        bool accepted;
        // The id the store must report afterwards: the one in the database, not the one typed, so
        // ALICE gives alice. It is empty after a refusal.
        const char* storedId;
    } cases[] = {
        {"alice", "Secret1", true, "alice"},
        {"ALICE", "SECRET1", true, "alice"},   // made while passwords ignored case
        {"alice", "Secret2", false, ""},
        {"alice", "", false, ""},
        {"nobody", "Secret1", false, ""},
        {"gone", "Secret1", false, ""},        // inactive staff
        {"carol", "MiXed9", true, "carol"},    // made while passwords were case sensitive
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user + std::string(" / ") + c.password);
        scriptedUi().reset();
        InteropSecurityStore store;
        EXPECT_EQ(store.LoginUser(QString::fromLatin1(c.user), QString::fromLatin1(c.password)), c.accepted);
        EXPECT_EQ(store.loggedInUser(), QString::fromLatin1(c.storedId));
        // An assertion that stops the test, because messages[0] is read next and would not exist
        // if a refusal had shown nothing. An accepted login must show no message at all.
        ASSERT_EQ(scriptedUi().messages.size(), c.accepted ? 0u : 1u);
        if (!c.accepted) {
            EXPECT_EQ(scriptedUi().messages[0].text, kInvalidLogin);
            EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Error Message"));
        }
    }
}

// A hash cannot be turned from one case rule to the other, since that needs the plain password.
// The store has it only during a login that succeeds, so that is when it writes a new hash and
// sets PasswordCaseFolded to match.
TEST_F(InteropSecurityStoreTest, ALoginRehashesAPasswordMadeUnderTheOtherCaseRule) {
    settings->insert(QStringLiteral("PasswordsCaseSensitive"), QStringLiteral("True"));
    InteropSecurityStore store;
    // alice was created under the folding rule, so her row holds the hash of secret1. The login
    // still has to accept Secret1 by folding it for this old row, and then replaces the row with a
    // hash of the exact text.
    ASSERT_TRUE(store.LoginUser(QStringLiteral("alice"), QStringLiteral("Secret1")));
    EXPECT_FALSE(scalar(QStringLiteral("select PasswordCaseFolded from SecurityInfo where MedStaffID = 'alice'")).toBool());
    // This shows that the new hash is really in use. Had only the flag or nothing changed, the
    // folded row would still accept any mix of upper and lower case.
    EXPECT_FALSE(store.LoginUser(QStringLiteral("alice"), QStringLiteral("secret1")));
    EXPECT_TRUE(store.LoginUser(QStringLiteral("alice"), QStringLiteral("Secret1")));

    // The way back: the row now holds the exact text, so the first login must be typed exactly as
    // Secret1. After it the row is folded again and sEcReT1 is accepted, since it folds to
    // secret1.
    settings->insert(QStringLiteral("PasswordsCaseSensitive"), QStringLiteral("False"));
    ASSERT_TRUE(store.LoginUser(QStringLiteral("alice"), QStringLiteral("Secret1")));
    EXPECT_TRUE(store.LoginUser(QStringLiteral("alice"), QStringLiteral("sEcReT1")));
}

TEST_F(InteropSecurityStoreTest, AccessLevelsComeFromTheRoleWithItsDefault) {
    // Without a user there is no role to ask, and the answer must be the lowest level, not an
    // error and not the default of some role.
    EXPECT_EQ(gInterop().QueryAccessLevel(QStringLiteral("frmBili"), true, true, false), 0) << "nobody logged in";

    ASSERT_TRUE(gInterop().LoginUser(QStringLiteral("alice"), QStringLiteral("Secret1")));
    EXPECT_EQ(gInterop().QueryAccessLevel(QStringLiteral("frmBili"), true, true, false), 2);
    // The feature name is matched without regard to case. The flags differ from the query before
    // it as well, and the level stays 2.
    EXPECT_EQ(gInterop().QueryAccessLevel(QStringLiteral("FRMBILI"), false, false, false), 2);
    EXPECT_EQ(gInterop().QueryAccessLevel(QStringLiteral("frmInitialEntry"), true, true, false), 0);

    ASSERT_TRUE(gInterop().LoginUser(QStringLiteral("root"), QStringLiteral("Secret1")));
    EXPECT_EQ(gInterop().QueryAccessLevel(QStringLiteral("SendOutboundDocument"), true, true, false), 4);
    // The feature's own level, 1, is taken in place of the role's default of 4. The higher of the
    // two is not chosen.
    EXPECT_EQ(gInterop().QueryAccessLevel(QStringLiteral("frmSQLProcessor"), true, true, false), 1);

    // A refused login leaves nobody logged in.
    EXPECT_FALSE(gInterop().LoginUser(QStringLiteral("root"), QStringLiteral("wrong")));
    EXPECT_EQ(gInterop().QueryAccessLevel(QStringLiteral("SendOutboundDocument"), true, true, false), 0);

    // A role changed while logged in answers at once.
    ASSERT_TRUE(gInterop().LoginUserWithoutPassword(QStringLiteral("alice")));
    // CreateRole with an id in use replaces that role, here raising frmBili from 2 to 3 and the
    // default from 0 to 1. Both new values must come back without a new login, so the store may
    // not keep levels from the time of the login.
    CreateRole(cn(), {2, QStringLiteral("Nurse"), 1, {{QStringLiteral("frmBili"), 3}}});
    EXPECT_EQ(gInterop().QueryAccessLevel(QStringLiteral("frmBili"), true, true, false), 3);
    EXPECT_EQ(gInterop().QueryAccessLevel(QStringLiteral("frmInitialEntry"), true, true, false), 1);
}

// Two conditions must hold together for the emergency role to count: the switch set by
// SetBreakGlass and the program's own answer through IsBreakGlassActive. For frmInitialEntry alice
// has 0 by her normal role and 4 by her emergency role, so the level shows which role answered.
TEST_F(InteropSecurityStoreTest, EmergencyAccessAnswersWithTheEmergencyRoleWhileTheProgramSaysSo) {
    bool programSaysActive = true;
    InteropCallbacks callbacks;
    // The lambda captures by reference, so changing programSaysActive below changes the next
    // answer without registering again. The callback must not be called after this test body has
    // ended.
    callbacks.IsBreakGlassActive = [&] { return programSaysActive; };
    gInterop().RegisterCallbacks(callbacks);
    ASSERT_TRUE(gInterop().LoginUser(QStringLiteral("alice"), QStringLiteral("Secret1")));
    const QString feature = QStringLiteral("frmInitialEntry");

    // The program already says yes here, but the switch has not been set, so the normal role still
    // answers. The later steps turn off one condition at a time, and each of them alone brings the
    // level back to 0.
    EXPECT_EQ(gInterop().QueryAccessLevel(feature, true, true, false), 0);
    gInterop().SetBreakGlass(true);
    EXPECT_EQ(gInterop().QueryAccessLevel(feature, true, true, false), 4);
    programSaysActive = false;   // emergency access not allowed at this site
    EXPECT_EQ(gInterop().QueryAccessLevel(feature, true, true, false), 0);
    programSaysActive = true;
    gInterop().SetBreakGlass(false);
    EXPECT_EQ(gInterop().QueryAccessLevel(feature, true, true, false), 0);

    // A user without an emergency role keeps the normal one.
    addUser(QStringLiteral("bob"), 2, std::nullopt);
    ASSERT_TRUE(gInterop().LoginUser(QStringLiteral("bob"), QStringLiteral("Secret1")));
    gInterop().SetBreakGlass(true);
    // With the switch on and no emergency role, the level is role 2's own 2 for frmBili. A 4 would
    // mean that another user's emergency role was used, a 0 that the missing role was taken as no
    // access.
    EXPECT_EQ(gInterop().QueryAccessLevel(QStringLiteral("frmBili"), true, true, false), 2);
}

// This login is the hand-off, where another program has already checked the user. It skips the
// password but not the question whether the user exists and is active.
TEST_F(InteropSecurityStoreTest, LoginWithoutPasswordNeedsAnActiveUser) {
    execute(QStringLiteral("update MedicalStaff set Active = 0 where MedicalStaffID = 'root'"));
    InteropSecurityStore store;
    EXPECT_TRUE(store.LoginUserWithoutPassword(QStringLiteral("Alice")));
    EXPECT_EQ(store.loggedInUser(), QStringLiteral("alice"));
    EXPECT_FALSE(store.LoginUserWithoutPassword(QStringLiteral("root")));
    // Treated as a plain value this id names nobody. If it were pasted into the statement's text,
    // its or-clause would be true for every row and the call would find a user.
    EXPECT_FALSE(store.LoginUserWithoutPassword(QStringLiteral("x' or '1'='1")));
    // alice was logged in through this same store three calls earlier. The refused hand-offs must
    // have cleared her, just as a refused password login does.
    EXPECT_EQ(store.loggedInUser(), QString());
    EXPECT_TRUE(scriptedUi().messages.empty());
}

TEST_F(InteropSecurityStoreTest, AnAccessDenialIsLoggedNamingTheWorkstation) {
    ASSERT_TRUE(gInterop().LoginUser(QStringLiteral("alice"), QStringLiteral("Secret1")));
    // The workstation's name is taken from the environment, so it is set just before the call. It
    // is removed again afterwards because the environment belongs to the whole test process and
    // later tests would see WARD-3 too.
    qputenv("COMPUTERNAME", "WARD-3");
    gInterop().NotifyAccessDenied(QStringLiteral("frmSQLProcessor"));
    qunsetenv("COMPUTERNAME");
    // The conditions are all in one query, so the count is 1 only if a single row carries the
    // user, the text with the feature's name, the code, a time and the workstation together. A
    // second row for the same denial would fail the test as well.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from SystemUserActivityLog where UserID = 'alice' and "
                                    "UserSystemActivity = 'Access Denied: frmSQLProcessor' and "
                                    "UserSystemActivityCode = 17 and ActivityDateTime is not null and "
                                    "ComputerName = 'WARD-3'"))
                  .toInt(),
              1);
}

// The screen password is kept apart from the users' passwords, in HostSecrets, and needs nobody to
// be logged in. Before one is set, every text must be refused.
TEST_F(InteropSecurityStoreTest, TheScreenPasswordIsCheckedAgainstItsHash) {
    EXPECT_FALSE(gInterop().CheckScreenPassword(QStringLiteral("Open Sesame"))) << "none set";
    SetScreenPassword(cn(), QStringLiteral("Open Sesame"));
    EXPECT_TRUE(scalar(QStringLiteral("select SecretHash from HostSecrets")).toString().startsWith(QStringLiteral("$argon2id$")));
    EXPECT_TRUE(gInterop().CheckScreenPassword(QStringLiteral("Open Sesame")));
    // Unlike the users' passwords under the default rule, this one is not folded: the same words
    // in lower case are refused.
    EXPECT_FALSE(gInterop().CheckScreenPassword(QStringLiteral("open sesame")));
    EXPECT_FALSE(gInterop().CheckScreenPassword(QString()));

    // Without a database the screen can still be reached with the file's own password.
    Connection closed;
    // The store is given a connection that was never opened, so the stored hash cannot be read.
    // The check must then answer false even for the right password, and it must not let an
    // exception out, which would end this test as failed.
    InteropSecurityStore offline(&closed);
    EXPECT_FALSE(offline.CheckScreenPassword(QStringLiteral("Open Sesame")));
}

// ---- account rules ------------------------------------------------------------

class AccountRulesTest : public InteropSecurityStoreTest {
protected:
    // Logs in through a fresh store; returns the one message shown, or "" when none.
    QString attempt(const QString& user, const QString& password, bool expectAccepted) {
        // Messages are cleared first so that the returned text belongs to this attempt alone. At
        // most one may be shown, so this helper does not suit an attempt that also reports an
        // unreadable setting; the tests for those settings run their own loop over the messages.
        scriptedUi().reset();
        InteropSecurityStore store;
        EXPECT_EQ(store.LoginUser(user, password), expectAccepted) << user.toStdString();
        EXPECT_LE(scriptedUi().messages.size(), 1u);
        return scriptedUi().messages.empty() ? QString() : scriptedUi().messages[0].text;
    }
    // Moves every lockout and counting window the given minutes into the past.
    void minutesPass(int minutes) {
        // Both times move together, as they would if the minutes had really gone by: LockedUntil
        // decides whether the lock still holds, FirstFailureAt whether older failures still count.
        // A time that is null stays null, so an id that is not locked does not become so.
        execute(QStringLiteral("update LoginLockouts set LockedUntil = LockedUntil - make_interval(mins => $1), "
                               "FirstFailureAt = FirstFailureAt - make_interval(mins => $1)"),
                {minutes});
    }
};

// With a limit of 3 the third wrong password sets the lock but is still answered as an invalid
// login; the fourth attempt is the first to be told of the lock. The lock belongs to the id in any
// spelling, so ALICE is held along with alice.
TEST_F(AccountRulesTest, FailedAttemptsLockTheIdForTheLockoutMinutes) {
    settings->insert(QStringLiteral("LockNFailedAttempts"), QStringLiteral("3"));
    settings->insert(QStringLiteral("FailedCheckMinutes"), QStringLiteral("10"));
    settings->insert(QStringLiteral("FailedLockoutMinutes"), QStringLiteral("60"));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(attempt(QStringLiteral("alice"), QStringLiteral("wrong"), false), kInvalidLogin);
    // The right password does not open a locked account, and the answer does not say it was right.
    EXPECT_EQ(attempt(QStringLiteral("alice"), QStringLiteral("Secret1"), false), kLockedOutMessage);
    EXPECT_EQ(attempt(QStringLiteral("ALICE"), QStringLiteral("wrong"), false), kLockedOutMessage);
    // After 59 of the 60 minutes the lock still holds. Two more minutes make 61 and the login goes
    // through, which also shows that attempts made during the lock do not extend it: if they did,
    // the one at 59 minutes would have started another hour.
    minutesPass(59);
    EXPECT_EQ(attempt(QStringLiteral("alice"), QStringLiteral("Secret1"), false), kLockedOutMessage);
    minutesPass(2);
    EXPECT_EQ(attempt(QStringLiteral("alice"), QStringLiteral("Secret1"), true), QString());
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from LoginLockouts")).toInt(), 0) << "a login clears the count";

    // Six rows: three wrong passwords and three attempts turned away by the lock, two of which
    // carried the right password. The successful login adds none, and each row must name a
    // workstation and a time.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from LoginFailures where UserID = 'alice' and "
                                    "Workstation is not null and Workstation <> '' and AttemptTime is not null"))
                  .toInt(),
              6);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from LoginFailures where Reason = 'Locked out'")).toInt(), 3);

    // An id nobody has is locked the same way, so the lock tells nothing about which ids exist.
    for (int i = 0; i < 3; ++i) attempt(QStringLiteral("mallory"), QStringLiteral("guess"), false);
    EXPECT_EQ(attempt(QStringLiteral("mallory"), QStringLiteral("guess"), false), kLockedOutMessage);
}

// A lockout count that does not read fails closed: the account locks after the
// count a new site is given, told once by name.
TEST_F(AccountRulesTest, AnUnreadableLockoutCountLocksAfterTheNewSitesCount) {
    settings->insert(QStringLiteral("FailedCheckMinutes"), QStringLiteral("10"));
    settings->insert(QStringLiteral("FailedLockoutMinutes"), QStringLiteral("60"));
    // None of these is a plain whole number, though a loose conversion might read 3 from "3,0" or
    // 10 from "1e1". Taking such a reading would lock after a count nobody chose, so all three
    // must fall back to the new site's 5.
    for (const char* stored : {"abc", "3,0", "1e1"}) {
        SCOPED_TRACE(stored);
        // The round before left alice locked. Without this the wrong attempts below would be
        // turned away by the old lock and would count nothing under the new value.
        execute(QStringLiteral("delete from LoginLockouts"));
        ForgetToldSettings();
        settings->insert(QStringLiteral("LockNFailedAttempts"), QString::fromLatin1(stored));
        int told = 0;
        // Five attempts, each with a new store, while the message about the setting may appear
        // only once among them. So the memory of what has been told must live outside the store,
        // which is also why ForgetToldSettings is needed between rounds.
        for (int i = 0; i < 5; ++i) {
            scriptedUi().reset();
            InteropSecurityStore store;
            EXPECT_FALSE(store.LoginUser(QStringLiteral("alice"), QStringLiteral("wrong")));
            // A refused login shows its own message as well, so the one about the setting is
            // picked out by how it begins. No order between the two is assumed.
            for (const auto& m : scriptedUi().messages) {
                if (!m.text.startsWith(QStringLiteral("The site setting LockNFailedAttempts holds \"%1\"")
                                           .arg(QString::fromLatin1(stored))))
                    continue;
                ++told;
                EXPECT_TRUE(m.text.contains(QStringLiteral(": 5 is used"))) << m.text.toStdString();
            }
        }
        EXPECT_EQ(told, 1);
        // The sixth attempt has the right password and is still refused, so the five wrong ones
        // did reach the limit in use.
        EXPECT_EQ(attempt(QStringLiteral("alice"), QStringLiteral("Secret1"), false), kLockedOutMessage);
    }
}

// Seen as one row there are six wrong passwords here against a limit of 3, but no three of them
// count together. The first two fall out of the 10-minute window after 11 minutes, the next two
// are ended by a login, and so are the last two. If either rule failed, one of the right passwords
// would be refused.
TEST_F(AccountRulesTest, FailuresCountOnlyWithinTheCheckWindowAndUntilALogin) {
    settings->insert(QStringLiteral("LockNFailedAttempts"), QStringLiteral("3"));
    settings->insert(QStringLiteral("FailedCheckMinutes"), QStringLiteral("10"));
    settings->insert(QStringLiteral("FailedLockoutMinutes"), QStringLiteral("60"));
    attempt(QStringLiteral("alice"), QStringLiteral("wrong"), false);
    attempt(QStringLiteral("alice"), QStringLiteral("wrong"), false);
    minutesPass(11);
    attempt(QStringLiteral("alice"), QStringLiteral("wrong"), false);   // the count starts again
    attempt(QStringLiteral("alice"), QStringLiteral("wrong"), false);
    attempt(QStringLiteral("alice"), QStringLiteral("Secret1"), true);
    attempt(QStringLiteral("alice"), QStringLiteral("wrong"), false);
    attempt(QStringLiteral("alice"), QStringLiteral("wrong"), false);
    attempt(QStringLiteral("alice"), QStringLiteral("Secret1"), true);

    // With LockNFailedAttempts 0 nothing locks.
    settings->insert(QStringLiteral("LockNFailedAttempts"), QStringLiteral("0"));
    // A stored 0 is a readable value and turns the lock off, however many failures follow. It must
    // not be confused with a value that is absent or unreadable, where the new site's count
    // applies.
    for (int i = 0; i < 8; ++i) attempt(QStringLiteral("alice"), QStringLiteral("wrong"), false);
    attempt(QStringLiteral("alice"), QStringLiteral("Secret1"), true);
}

// A right password or PIN asked mid-session (to sign, to unlock the screen)
// ends a run of wrong ones as a login does: two more wrong ones lock nothing.
TEST_F(AccountRulesTest, ARightConfirmationEndsARunOfWrongOnes) {
    settings->insert(QStringLiteral("LockNFailedAttempts"), QStringLiteral("3"));
    settings->insert(QStringLiteral("FailedCheckMinutes"), QStringLiteral("10"));
    settings->insert(QStringLiteral("FailedLockoutMinutes"), QStringLiteral("60"));
    // SigningPassword holds a hash of the PIN, not the PIN itself, so the test has to store it
    // through HashSecret for 4321 to be accepted.
    execute(QStringLiteral("update SecurityInfo set SigningPassword = $1 where MedStaffID = 'alice'"),
            {HashSecret(QStringLiteral("4321"))});
    InteropSecurityStore store;
    // Exactly one of the two is passed by the calls below; nullopt means that the other was not
    // asked for. The result is empty when the user is confirmed and otherwise holds the text of
    // the refusal.
    const auto confirm = [&store](std::optional<QString> pin, std::optional<QString> password) {
        return store.ConfirmUser(QStringLiteral("alice"), pin, password);
    };
    // Each round goes wrong, wrong, right, wrong, wrong. That is four wrong answers against a
    // limit of 3, but never more than two in a row, so no lock may follow. The PIN and the
    // password must both end a run in this way.
    for (const bool byPin : {false, true}) {
        SCOPED_TRACE(byPin ? "PIN" : "password");
        const auto wrong = [&] {
            return byPin ? confirm(QStringLiteral("1111"), std::nullopt) : confirm(std::nullopt, QStringLiteral("nope"));
        };
        EXPECT_FALSE(wrong().isEmpty());
        EXPECT_FALSE(wrong().isEmpty());
        EXPECT_EQ(byPin ? confirm(QStringLiteral("4321"), std::nullopt) : confirm(std::nullopt, QStringLiteral("Secret1")),
                  QString());
        EXPECT_FALSE(wrong().isEmpty());
        EXPECT_NE(wrong(), kLockedOutMessage);
        // A full login with the password shows that the account is really open, whatever the last
        // refusal said. It also ends the run of two wrong answers, so the round for the PIN starts
        // from zero.
        EXPECT_EQ(attempt(QStringLiteral("alice"), QStringLiteral("Secret1"), true), QString());
    }
}

TEST_F(AccountRulesTest, AccountSettingsRefuseTheRightPasswordWithTheirReason) {
    // Each case passes its limit by one day: 31 days against 30, 91 against 90. A user who has
    // never logged in has no LastLoginOn, so the age of the password stands in for it. The first
    // case needs no ageing, so its statement does nothing.
    struct Case {
        const char* what;
        const char* setting;
        const char* value;
        const char* ageing;   // makes the account old enough for the rule
        QString message;
    } cases[] = {
        {"all accounts disabled", "DisableUsers", "True", "select 1", kAllAccountsDisabledMessage},
        {"unused for 31 days", "UserInactiveDays", "30",
         "update SecurityInfo set LastLoginOn = now() - interval '31 days', "
         "PasswordChangedOn = now() - interval '40 days'",
         kInactiveAccountMessage.arg(30)},
        {"never used, password set 31 days ago", "UserInactiveDays", "30",
         "update SecurityInfo set LastLoginOn = null, PasswordChangedOn = now() - interval '31 days'",
         kInactiveAccountMessage.arg(30)},
        {"password 91 days old", "MaxPasswordDays", "90",
         "update SecurityInfo set PasswordChangedOn = now() - interval '91 days', LastLoginOn = now()",
         kPasswordExpiredMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        execute(QStringLiteral("update SecurityInfo set LastLoginOn = now(), PasswordChangedOn = now()"));
        // A 0 turns the rule off, for the day counts and for the True or False switch alike. The
        // login that follows proves that the account is otherwise in order, so the later refusal
        // can only come from the rule under test.
        settings->insert(QString::fromLatin1(c.setting), QStringLiteral("0"));
        EXPECT_EQ(attempt(QStringLiteral("alice"), QStringLiteral("Secret1"), true), QString());
        // The ageing has to come after the successful login above, because a login writes
        // LastLoginOn. Done in the other order, the account would look freshly used and the rule
        // for unused accounts would not apply.
        execute(QString::fromLatin1(c.ageing));
        settings->insert(QString::fromLatin1(c.setting), QString::fromLatin1(c.value));
        EXPECT_EQ(attempt(QStringLiteral("alice"), QStringLiteral("Secret1"), false), c.message);
        // Recently used accounts are not caught by the age rules.
        if (QByteArray(c.setting) != "DisableUsers") {
            execute(QStringLiteral("update SecurityInfo set LastLoginOn = now(), PasswordChangedOn = now()"));
            EXPECT_EQ(attempt(QStringLiteral("alice"), QStringLiteral("Secret1"), true), QString());
        }
        settings->insert(QString::fromLatin1(c.setting), QStringLiteral("0"));
    }
    EXPECT_TRUE(scalar(QStringLiteral("select LastLoginOn > now() - interval '1 minute' from SecurityInfo "
                                      "where MedStaffID = 'alice'")).toBool());
    // One row for the refusal in each of the four cases. The successful logins before and after
    // them leave none.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from LoginFailures where UserID = 'alice'")).toInt(), 4);
}

// With AllowOneLogin on, a login writes a row for the site in gOrgID and the user, and a second
// login is refused while that row stands. With it off no row is written, so logins made before the
// switch is turned on hold nobody.
TEST_F(AccountRulesTest, OneLoginPerUserClaimsTheActiveLoginsRow) {
    gOrgID = QStringLiteral("NICU1");
    EXPECT_EQ(attempt(QStringLiteral("alice"), QStringLiteral("Secret1"), true), QString());
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from ActiveLogins")).toInt(), 0) << "AllowOneLogin off";

    settings->insert(QStringLiteral("AllowOneLogin"), QStringLiteral("True"));
    EXPECT_EQ(attempt(QStringLiteral("Alice"), QStringLiteral("Secret1"), true), QString());
    EXPECT_EQ(scalar(QStringLiteral("select UserID from ActiveLogins where OrgID = 'NICU1'")).toString(),
              QStringLiteral("alice"));
    // The store that made the claim has already been destroyed, and this attempt uses the same
    // database session, yet it is refused. The claim therefore ends with the row and not with the
    // store object, so a program that drops its store must still release the login.
    EXPECT_EQ(attempt(QStringLiteral("alice"), QStringLiteral("Secret1"), false), kAlreadyLoggedInMessage);
    // The claim is kept for each user separately: root can log in while alice is held.
    EXPECT_EQ(attempt(QStringLiteral("root"), QStringLiteral("Secret1"), true), QString());
    execute(QStringLiteral("delete from ActiveLogins where UserID = 'alice'"));   // alice logged out
    EXPECT_EQ(attempt(QStringLiteral("alice"), QStringLiteral("Secret1"), true), QString());
}

// A program that ended without its logout (killed, its power or network
// lost: the server ends its session) no longer holds its user: the next
// login clears its marker and says so. A live program's marker still
// refuses, also once its session was lost and opened again, and so does one
// written without a session.
TEST_F(AccountRulesTest, ADeadProgramsLoginMarkerIsClearedALiveOneRefuses) {
    gOrgID = QStringLiteral("NICU1");
    settings->insert(QStringLiteral("AllowOneLogin"), QStringLiteral("True"));
    // A second connection to the same database plays the other program. Its logins pass a pointer
    // to it into the store, so the marker carries that session's process id and not the one of
    // cn().
    Connection elsewhere;
    elsewhere.Open(test::serverParams(mDatabase));
    const qlonglong elsewherePid = elsewhere.exec(QStringLiteral("select pg_backend_pid()")).value(0, 0).toLongLong();
    ASSERT_TRUE(InteropSecurityStore(&elsewhere).LoginUser(QStringLiteral("alice"), QStringLiteral("Secret1")));
    EXPECT_EQ(attempt(QStringLiteral("alice"), QStringLiteral("Secret1"), false), kAlreadyLoggedInMessage);

    // Its session is lost and opened again at its next statement: the marker goes with it.
    ASSERT_TRUE(scalar(QStringLiteral("select pg_terminate_backend($1, 60000)"), {elsewherePid}).toBool());
    // This statement is what makes the connection open again, and on doing so it must also write
    // its new process id into the marker. A marker left with the old id would look like that of a
    // dead program although its user is still at work.
    const qlonglong renewedPid = elsewhere.exec(QStringLiteral("select pg_backend_pid()")).value(0, 0).toLongLong();
    // The check on BackendPid below would prove nothing if the new session had been given the old
    // process id.
    ASSERT_NE(renewedPid, elsewherePid);
    EXPECT_EQ(scalar(QStringLiteral("select BackendPid from ActiveLogins where UserID = 'alice'")).toLongLong(),
              renewedPid);
    EXPECT_EQ(attempt(QStringLiteral("alice"), QStringLiteral("Secret1"), false), kAlreadyLoggedInMessage);

    // The other program is killed: the server ends its session (and waits until it has).
    ASSERT_TRUE(scalar(QStringLiteral("select pg_terminate_backend($1, 60000)"), {renewedPid}).toBool());
    // Here a login that succeeds also shows a message: the user is let in and told that an earlier
    // login was cleared.
    EXPECT_EQ(attempt(QStringLiteral("alice"), QStringLiteral("Secret1"), true), kStaleLoginClearedMessage);
    // The marker must now name this session by process id and start time. The id alone is not
    // enough, because the server can give it to another process later.
    EXPECT_TRUE(scalar(QStringLiteral("select BackendPid = pg_backend_pid() and BackendStart is not null "
                                      "from ActiveLogins where UserID = 'alice'"))
                    .toBool());
    // Now this program holds the user.
    EXPECT_EQ(attempt(QStringLiteral("alice"), QStringLiteral("Secret1"), false), kAlreadyLoggedInMessage);

    // A marker without a session gives nothing to look up, so it cannot be shown to be dead and
    // has to count as live.
    execute(QStringLiteral("insert into ActiveLogins (OrgID, UserID) values ('NICU1', 'root')"));
    EXPECT_EQ(attempt(QStringLiteral("root"), QStringLiteral("Secret1"), false), kAlreadyLoggedInMessage);
    // The four refusals are alice while the other program runs, alice after its session was
    // renewed, alice while this program holds her, and root with the marker that has no session.
    // The login that cleared the dead marker is not among them.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from LoginFailures where Reason = 'Already logged in'")).toInt(), 4);
}

// A program killed, and its process id given since to a process the
// program's login may not see in full (a session of another role, the
// server's checkpointer): its marker is over all the same, and the next
// login goes ahead, told.
TEST_F(AccountRulesTest, AKilledProgramsMarkerIsOverWhateverHasItsProcessIdNow) {
    gOrgID = QStringLiteral("NICU1");
    settings->insert(QStringLiteral("AllowOneLogin"), QStringLiteral("True"));
    // The program's connections use the owner role and not the superuser of the test connection. A
    // superuser sees every session in full in pg_stat_activity, so with it the case tested here, a
    // process whose details are hidden, could not arise.
    ConnectionParams program = test::serverParams(mDatabase);
    program.user = test::kTestOwnerRole;
    const auto pidOf = [](Connection& c) { return c.exec(QStringLiteral("select pg_backend_pid()")).value(0, 0).toLongLong(); };
    for (const bool checkpointer : {false, true}) {
        SCOPED_TRACE(checkpointer ? "the checkpointer" : "a session of another role");
        Connection killed;
        killed.Open(program);
        ASSERT_TRUE(InteropSecurityStore(&killed).LoginUser(QStringLiteral("alice"), QStringLiteral("Secret1")));
        ASSERT_TRUE(scalar(QStringLiteral("select pg_terminate_backend($1, 60000)"), {pidOf(killed)}).toBool());
        // Opened only after the kill, so this session's start is later than the one in the marker,
        // just as it would be for a process that took over the id.
        const std::unique_ptr<Connection> otherRole = otherWorkstation();   // the server's superuser, started since
        const qlonglong reused =
            checkpointer ? scalar(QStringLiteral("select pid from pg_stat_activity where backend_type = 'checkpointer'"))
                               .toLongLong()
                         : pidOf(*otherRole);
        // Puts another live process's id into the marker, since the server cannot be made to reuse
        // an id on demand. BackendStart is left as the killed program wrote it.
        execute(QStringLiteral("update ActiveLogins set BackendPid = $1 where UserID = 'alice'"), {reused});

        Connection next;
        next.Open(program);
        // Checks the premise before the result: for this role the process is listed but its start
        // time is null. A login that relied on comparing start times alone would find nothing to
        // compare here, and might take the marker for a live one.
        ASSERT_TRUE(next.exec(QStringLiteral("select backend_start is null from pg_stat_activity where pid = $1"),
                              {reused})
                        .value(0, 0)
                        .toBool())
            << "the program's login sees the process in full";
        scriptedUi().reset();
        EXPECT_TRUE(InteropSecurityStore(&next).LoginUser(QStringLiteral("alice"), QStringLiteral("Secret1")));
        ASSERT_EQ(scriptedUi().messages.size(), 1u);
        EXPECT_EQ(scriptedUi().messages[0].text, kStaleLoginClearedMessage);
        EXPECT_EQ(scalar(QStringLiteral("select BackendPid from ActiveLogins where UserID = 'alice'")).toLongLong(),
                  pidOf(next));
        // Ends the claim as a logout does. Otherwise next would still hold alice, and the first
        // login of the second round would meet its marker. The final count of zero shows that the
        // release removes the row.
        ReleaseOneLogin(next, gOrgID, QStringLiteral("alice"));   // logged out
    }
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from ActiveLogins")).toInt(), 0);
}

// The hand-off is a login as the password's is: while either holds the user
// the other is refused, and once it has logged out the other goes ahead.
TEST_F(AccountRulesTest, TheHandOffAndThePasswordLoginHoldTheUserAlike) {
    gOrgID = QStringLiteral("NICU1");
    settings->insert(QStringLiteral("AllowOneLogin"), QStringLiteral("True"));
    // Each call makes a fresh store on the given connection, so what one login knows of the other
    // can only come from the database.
    const auto logIn = [](Connection& c, bool handOff) {
        InteropSecurityStore store(&c);
        return handOff ? store.LoginUserWithoutPassword(QStringLiteral("alice"))
                       : store.LoginUser(QStringLiteral("alice"), QStringLiteral("Secret1"));
    };
    // The second login goes the other way than the first, so the two rounds cover a hand-off
    // against a held password login and a password login against a held hand-off.
    for (const bool handOffFirst : {true, false}) {
        SCOPED_TRACE(handOffFirst ? "the hand-off first" : "the password first");
        const std::unique_ptr<Connection> first = otherWorkstation(), second = otherWorkstation();
        ASSERT_TRUE(logIn(*first, handOffFirst));
        scriptedUi().reset();
        EXPECT_FALSE(logIn(*second, !handOffFirst));
        // The hand-off's refusals are recorded, not shown.
        EXPECT_EQ(scriptedUi().messages.size(), handOffFirst ? 1u : 0u);
        ReleaseOneLogin(*first, gOrgID, QStringLiteral("alice"));
        EXPECT_TRUE(logIn(*second, !handOffFirst));
        // The release alone does not show who holds the user now. The marker has to carry the
        // process id of the second session, whichever way it logged in.
        EXPECT_EQ(scalar(QStringLiteral("select BackendPid = $1 from ActiveLogins where UserID = 'alice'"),
                         {second->exec(QStringLiteral("select pg_backend_pid()")).value(0, 0)})
                      .toBool(),
                  true);
        ReleaseOneLogin(*second, gOrgID, QStringLiteral("alice"));
    }
    // One refusal from each round, so the refused hand-off is on record although it showed no
    // message.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from LoginFailures where UserID = 'alice' and "
                                    "Reason = 'Already logged in'"))
                  .toInt(),
              2);
}

// A lockout setting stored without a value, or with one that does not read,
// fails closed: the new site's count locks the id, and the setting is told.
TEST_F(AccountRulesTest, ALockoutCountWithoutAValueStillLocks) {
    for (const QVariant& stored : {QVariant(), QVariant(QStringLiteral("abc"))}) {
        SCOPED_TRACE(stored.toString().toStdString());
        execute(QStringLiteral("delete from LoginLockouts"));
        settings->insert(QStringLiteral("LockNFailedAttempts"), stored);
        ForgetToldSettings();
        scriptedUi().reset();
        // The expected count is taken from the setting's own definition and not written here as 5,
        // so a new default needs no change in this test. It must be above 0, or the loop would not
        // run and nothing would be tested.
        const int newSite = QString::fromLatin1(FindSiteSetting(QStringLiteral("LockNFailedAttempts"))->newSite).toInt();
        ASSERT_GT(newSite, 0);
        for (int i = 0; i < newSite; ++i)
            EXPECT_FALSE(InteropSecurityStore().LoginUser(QStringLiteral("alice"), QStringLiteral("wrong")));
        QStringList shown;
        // The refusals are among the messages too, so they are gathered first and the expected
        // text is looked for anywhere among them.
        for (const auto& m : scriptedUi().messages) shown << m.text;
        EXPECT_TRUE(shown.contains(UnreadableSettingText(QStringLiteral("LockNFailedAttempts"), stored,
                                                         QString::number(newSite))))
            << shown.join(u'\n').toStdString();
        EXPECT_EQ(attempt(QStringLiteral("alice"), QStringLiteral("Secret1"), false), kLockedOutMessage);
    }
}

// Two wrong passwords lock alice with the limit at 2, and the hand-off must respect that lock
// although it asks for no password. root then shows that other users are not affected, until
// DisableUsers shuts the hand-off for everybody.
TEST_F(AccountRulesTest, TheHandOffLoginHonoursTheAccountsState) {
    settings->insert(QStringLiteral("LockNFailedAttempts"), QStringLiteral("2"));
    settings->insert(QStringLiteral("FailedLockoutMinutes"), QStringLiteral("60"));
    attempt(QStringLiteral("alice"), QStringLiteral("wrong"), false);
    attempt(QStringLiteral("alice"), QStringLiteral("wrong"), false);
    scriptedUi().reset();
    InteropSecurityStore store;
    EXPECT_FALSE(store.LoginUserWithoutPassword(QStringLiteral("alice")));
    EXPECT_TRUE(store.LoginUserWithoutPassword(QStringLiteral("root")));
    settings->insert(QStringLiteral("DisableUsers"), QStringLiteral("True"));
    EXPECT_FALSE(store.LoginUserWithoutPassword(QStringLiteral("root")));
    // root was logged in through this store by the call before last, so an empty id shows that the
    // refused hand-off ended that login.
    EXPECT_EQ(store.loggedInUser(), QString());
    EXPECT_TRUE(scriptedUi().messages.empty()) << "the hand-off reports refusals itself";
}

// ---- user administration ------------------------------------------------------

long adminErrorOf(const std::function<void()>& call, QString* description = nullptr) {
    try {
        call();
    } catch (const RuntimeError& e) {
        if (description) *description = e.description();
        return e.number();
    }
    return 0;
}

TEST_F(InteropSecurityStoreTest, CreateSiteSetsTheOrgIDAndItsHospital) {
    const auto served = [&] {
        return scalar(QStringLiteral("select CurrentValue from Settings where Setting = 'SiteOrgID'")).toString();
    };
    // The first site is the one the database serves; a later one only when asked.
    EXPECT_EQ(CreateSite(cn(), QStringLiteral("NICU1"), QStringLiteral("General Hospital")), QStringLiteral("NICU1"));
    // The hospital is added, but the site served stays NICU1, and the return value says which site
    // is served rather than which was asked for. Only the last argument, true in the next call,
    // makes the database change to NICU2.
    EXPECT_EQ(CreateSite(cn(), QStringLiteral("NICU2"), QStringLiteral("Children's Hospital")), QStringLiteral("NICU1"));
    EXPECT_EQ(served(), QStringLiteral("NICU1"));
    EXPECT_EQ(CreateSite(cn(), QStringLiteral("NICU2"), QStringLiteral("Children's Hospital"),
                         QCoreApplication::applicationDirPath(), true),
              QStringLiteral("NICU2"));
    EXPECT_EQ(served(), QStringLiteral("NICU2"));
    EXPECT_EQ(scalar(QStringLiteral("select Attributes from Settings where Setting = 'SiteOrgID'")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select Name from Hospitals where HospitalID = 'NICU2' and Active = 1")).toString(),
              QStringLiteral("Children's Hospital"));
    // NICU2 was given twice and must still be one row, so creating a site again updates or keeps
    // its hospital and does not add another.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Hospitals")).toInt(), 2);

    // Blanks alone count as no id at all and are refused; further down an apostrophe in the id is
    // refused in the same way.
    EXPECT_EQ(adminErrorOf([&] { CreateSite(cn(), QStringLiteral("  "), QStringLiteral("X")); }), err::InvalidProcedureCall);

    // Only a new site gets the lockout after five failures.
    EXPECT_EQ(scalar(QStringLiteral("select CurrentValue from Settings where Setting = 'LockNFailedAttempts'")).toString(),
              QStringLiteral("5"));
    // The site has chosen to turn the lock off. Running CreateSite again must leave that 0 alone,
    // because it supplies values for a new site and does not reset an existing one.
    execute(QStringLiteral("update Settings set CurrentValue = '0' where Setting = 'LockNFailedAttempts'"));
    CreateSite(cn(), QStringLiteral("NICU2"), QStringLiteral("Children's Hospital"));
    EXPECT_EQ(scalar(QStringLiteral("select CurrentValue from Settings where Setting = 'LockNFailedAttempts'")).toString(),
              QStringLiteral("0"));
    EXPECT_EQ(adminErrorOf([&] { CreateSite(cn(), QStringLiteral("N'1"), QStringLiteral("X")); }), err::InvalidProcedureCall);
}

TEST_F(InteropSecurityStoreTest, ANewSiteNamesTheReportsAndHelpTheInstallationShips) {
    // A site that already names its own sign-out sheet keeps it.
    execute(QStringLiteral("insert into Settings (Setting, CurrentValue) values ('SignoutSheetFileName', '/site/own.rpt')"));
    // The last argument is the folder of the installed program, from which the paths of the
    // shipped reports and help are worked out.
    CreateSite(cn(), QStringLiteral("NICU1"), QStringLiteral("General Hospital"), tavrel::test::programDir());
    const auto setting = [&](const char* key) {
        return scalar(QStringLiteral("select CurrentValue from Settings where Setting = $1"), {QString::fromLatin1(key)})
            .toString();
    };
    EXPECT_EQ(setting("SignoutSheetFileName"), QStringLiteral("/site/own.rpt"));
    // With the row gone the site no longer has a choice of its own, so the next CreateSite has to
    // fill in the shipped sign-out sheet. This shows that it fills what is absent even on a site
    // that already exists.
    execute(QStringLiteral("delete from Settings where Setting = 'SignoutSheetFileName'"));
    CreateSite(cn(), QStringLiteral("NICU1"), QStringLiteral("General Hospital"), tavrel::test::programDir());
    // Each path is opened by the report engine, because a path that merely looks right, or leads
    // to a file that is no report, would fail only when a user prints.
    for (const char* key : {"SignoutSheetFileName", "NoteFileName", "FlowsheetFileName"}) {
        SCOPED_TRACE(key);
        ReportEngine engine;
        EXPECT_TRUE(engine.OpenReport(setting(key))) << engine.GetLastError().toStdString();
    }
    EXPECT_TRUE(QFileInfo(QDir(setting("HelpFileLoc")).filePath(QStringLiteral("NoHelp.htm"))).isFile());
    // The file name is joined directly to the stored text, without a separator, so the setting
    // must end with one. HelpFileLoc is joined through QDir and does not need it.
    EXPECT_TRUE(QFileInfo(setting("SQLServerReportsFolder") + QStringLiteral("Signout Sheet.rpt")).isFile());
}

// The administrator's road to a setting no screen shows: stored as the settings
// screen stores it, with its audit row while the site audits, and refused
// where the program could not read the value back.
TEST_F(InteropSecurityStoreTest, ASiteSettingIsSetWithItsAuditRow) {
    CreateSite(cn(), QStringLiteral("NICU1"), QStringLiteral("General Hospital"));
    const auto stored = [&](const char* key) {
        return scalar(QStringLiteral("select CurrentValue from Settings where Setting = $1"), {QString::fromLatin1(key)});
    };
    // The values a new site starts with. If NursingFlowsheetEnabled were already True, the change
    // below would change nothing and no audit row could be expected.
    ASSERT_EQ(stored("NursingFlowsheetEnabled").toString(), QStringLiteral("False"));
    ASSERT_EQ(stored("AuditTrailOn").toString(), QStringLiteral("True"));

    // The key is found in any case, and the value is trimmed and stored in the one spelling True.
    // The call returns the value that was replaced, which lets the tool report the change.
    EXPECT_EQ(SetSiteSetting(cn(), QStringLiteral("nursingflowsheetenabled"), QStringLiteral(" TRUE")),
              QStringLiteral("False"));
    EXPECT_EQ(stored("NursingFlowsheetEnabled").toString(), QStringLiteral("True"));
    EXPECT_EQ(scalar(QStringLiteral("select UpdatedBy from Settings where Setting = 'NursingFlowsheetEnabled'")).toString(),
              QStringLiteral("tavrel-admin"));
    const PgResult audit = cn().exec(QStringLiteral(
        "select TableName, tableKey, TableKeyLiterals, UpdateUser, UpdateType, listchanges, updateDateTime is not null "
        "from AuditTrail"));
    // Exactly one row: the settings written by CreateSite beforehand are not audited as changes,
    // although AuditTrailOn is stored as True.
    ASSERT_EQ(audit.rows(), 1);
    EXPECT_EQ(audit.text(0, 0), QStringLiteral("Settings"));
    EXPECT_EQ(audit.text(0, 1), QStringLiteral("NursingFlowsheetEnabled"));
    EXPECT_EQ(audit.text(0, 2), QStringLiteral("Setting: NursingFlowsheetEnabled"));
    EXPECT_EQ(audit.text(0, 3), QStringLiteral("tavrel-admin"));
    EXPECT_EQ(audit.text(0, 4), QStringLiteral("Chg"));
    // The change is written as the column, the old value and the new value, each followed by the
    // character U+00B5. The mark after the last value belongs to the form as well.
    EXPECT_EQ(audit.text(0, 5), QStringLiteral("CurrentValue\u00B5False\u00B5True\u00B5"));
    EXPECT_EQ(audit.text(0, 6), QStringLiteral("t"));

    // The same value again changes nothing worth an audit row; without the audit trail none is written.
    SetSiteSetting(cn(), QStringLiteral("NursingFlowsheetEnabled"), QStringLiteral("True"));
    // Turning the audit off is itself the last change audited. So the total is 2: the first change
    // and this one. The repeated True before it and the change to false after it add nothing.
    SetSiteSetting(cn(), QStringLiteral("AuditTrailOn"), QStringLiteral("False"));
    SetSiteSetting(cn(), QStringLiteral("NursingFlowsheetEnabled"), QStringLiteral("false"));
    EXPECT_EQ(stored("NursingFlowsheetEnabled").toString(), QStringLiteral("False"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from AuditTrail")).toInt(), 2) << "the switch of the audit itself";

    // The row is written by hand with Attributes 1, which marks a value stored enciphered. Such a
    // setting is refused here, since storing the plain text beside that mark would leave a value
    // that could not be read back.
    execute(QStringLiteral("insert into Settings (Setting, CurrentValue, Attributes) values "
                           "('PelidraDatabasePassword', 'x', 1)"));
    struct Case {
        const char* key;
        const char* value;
        const char* reason;
    } cases[] = {
        {"NursingFlowsheetEnabled", "yes",
         "The setting NursingFlowsheetEnabled takes True or False; \"yes\" is not one.  Nothing was written."},
        {"NoSuchSetting", "1", "NoSuchSetting is no setting Tavrel reads.  Nothing was written."},
        {"PelidraDatabasePassword", "y",
         "The setting PelidraDatabasePassword is stored enciphered; set it on the settings screen."},
        {" ", "1", "The setting's name must not be blank."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        QString reason;
        EXPECT_EQ(adminErrorOf([&] { SetSiteSetting(cn(), QString::fromLatin1(c.key), QString::fromLatin1(c.value)); },
                               &reason),
                  err::InvalidProcedureCall);
        EXPECT_EQ(reason, QString::fromLatin1(c.reason));
    }
    EXPECT_EQ(stored("NursingFlowsheetEnabled").toString(), QStringLiteral("False"));
    EXPECT_EQ(stored("PelidraDatabasePassword").toString(), QStringLiteral("x"));
    // A time is stored as every reader reads it; text as given.
    SetSiteSetting(cn(), QStringLiteral("IVContinuedTime"), QStringLiteral("1800"));
    EXPECT_EQ(stored("IVContinuedTime").toString(), QStringLiteral("18:00"));
    SetSiteSetting(cn(), QStringLiteral("DeptLabel"), QStringLiteral(" Room 7 "));
    EXPECT_EQ(stored("DeptLabel").toString(), QStringLiteral(" Room 7 "));
}

// Two administrators setting a pair's two ends at once: the second is
// checked against the first's value, whichever end each sets, also on a new
// site where neither row is stored yet (the first holds the pairs' one hold
// and has inserted its row, as set-setting does before its COMMIT); a switch
// changed meanwhile is waited for the same way.
TEST_F(InteropSecurityStoreTest, APairSetAtOnceFromTwoPlacesIsCheckedAgainstTheOthersValue) {
    CreateSite(cn(), QStringLiteral("NICU1"), QStringLiteral("General Hospital"));
    // On a new site there is no row for either end, so there is nothing for a row lock to hold on
    // to. The statement therefore takes the common hold on the setting rules first and inserts
    // afterwards; a writer that asks for the same hold must wait even though it writes a different
    // key.
    const QString insertedUnderTheHold =
        HoldSiteSettingRulesStatement() +
        QStringLiteral("; insert into Settings (Setting, CurrentValue, Attributes) values ('%1', '%2', 0)");
    const struct {
        const char* name;
        bool newSite;        // none of the pairs' rows stored yet
        QString otherSets;   // committed once this session waits for it
        const char* key;
        const char* value;
        const char* told;
    } cases[] = {
        {"the most lowered meanwhile", false,
         QStringLiteral("update Settings set CurrentValue = '6' where Setting = 'MaxPasswordLength'"),
         "MinPasswordLength", "8",
         "The setting MinPasswordLength takes a whole number no larger than MaxPasswordLength (6); \"8\" is not one.  "
         "Nothing was written."},
        {"the least raised meanwhile", false,
         QStringLiteral("update Settings set CurrentValue = '12' where Setting = 'MinPasswordLength'"),
         "MaxPasswordLength", "10",
         "The setting MaxPasswordLength takes a whole number no smaller than MinPasswordLength (12); \"10\" is not one.  "
         "Nothing was written."},
        {"the PIN switched on meanwhile", false,
         QStringLiteral("update Settings set CurrentValue = 'True' where Setting = 'SigningPIN'"),
         "SigningPINMinLength", "30",
         "The setting SigningPINMinLength takes a whole number no larger than SigningPINMaxLength (9); \"30\" is not "
         "one.  Nothing was written."},
        {"the most stored meanwhile on a new site", true, insertedUnderTheHold.arg(u"SigningPINMaxLength", u"6"),
         "SigningPINMinLength", "8",
         "The setting SigningPINMinLength takes a whole number no larger than SigningPINMaxLength (6); \"8\" is not "
         "one.  Nothing was written."},
        {"the least stored meanwhile on a new site", true, insertedUnderTheHold.arg(u"SigningPINMinLength", u"12"),
         "SigningPINMaxLength", "10",
         "The setting SigningPINMaxLength takes a whole number no smaller than SigningPINMinLength (12); \"10\" is not "
         "one.  Nothing was written."},
    };
    // The other transaction has to know which session to watch, so that it commits only after this
    // one has begun to wait.
    const qlonglong self = scalar(QStringLiteral("select pg_backend_pid()")).toLongLong();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        execute(QStringLiteral("delete from Settings where Setting in ('MinPasswordLength', 'MaxPasswordLength', "
                               "'SigningPIN', 'SigningPINMinLength', 'SigningPINMaxLength')"));
        // The stored pairs are 4 to 15 for the password and 5 to 9 for the PIN. A least password
        // length of 8 fits below 15 and would be taken now; it fits no longer once the other
        // transaction has made the most 6.
        if (!c.newSite)
            execute(QStringLiteral("insert into Settings (Setting, CurrentValue, Attributes) values "
                                   "('MinPasswordLength', '4', 0), ('MaxPasswordLength', '15', 0), "
                                   "('SigningPIN', 'False', 0), ('SigningPINMinLength', '5', 0), "
                                   "('SigningPINMaxLength', '9', 0)"));
        const QVariant before =
            scalar(QStringLiteral("select CurrentValue from Settings where Setting = $1"), {QString::fromLatin1(c.key)});
        test::HeldTransaction other(mDatabase, c.otherSets);
        // The commit is tied to this session's waiting and not to a delay. If SetSiteSetting read
        // the other end without waiting, it would still see the old value and accept the new one,
        // and the check on finish would fail.
        other.commitOnceWaiting(self);
        QString reason;
        EXPECT_EQ(adminErrorOf([&] { SetSiteSetting(cn(), QString::fromLatin1(c.key), QString::fromLatin1(c.value)); },
                               &reason),
                  err::InvalidProcedureCall);
        EXPECT_TRUE(other.finish()) << "the setting waited for the other end";
        EXPECT_EQ(reason, QString::fromLatin1(c.told));
        // The value must be what it was before the attempt. For the new site that means no row at
        // all, so the null read before is compared with a null now.
        EXPECT_EQ(scalar(QStringLiteral("select CurrentValue from Settings where Setting = $1"),
                         {QString::fromLatin1(c.key)}),
                  before);
    }
}

// A pair is checked whatever its switch holds, and turning the switch on
// checks the pair as stored, so no order of commands leaves the signing PIN's
// lengths crossed; the note line widths keep the room the settings screen
// keeps; a key typed with blanks around it is the setting of that name.
TEST_F(InteropSecurityStoreTest, SetSettingKeepsEveryPairWhateverItsSwitchAndTheScreensLineWidths) {
    CreateSite(cn(), QStringLiteral("NICU1"), QStringLiteral("General Hospital"));
    const auto stored = [&](const char* key) {
        return scalar(QStringLiteral("select CurrentValue from Settings where Setting = $1"), {QString::fromLatin1(key)});
    };
    // Runs a call that must be refused and hands back the text, so each step below can compare the
    // whole sentence including the limit it names.
    const auto refusal = [&](const char* key, const char* value) {
        QString reason;
        EXPECT_EQ(adminErrorOf([&] { SetSiteSetting(cn(), QString::fromLatin1(key), QString::fromLatin1(value)); },
                               &reason),
                  err::InvalidProcedureCall);
        return reason;
    };
    // The switch is off and neither length is stored: the built-in most (9) still bounds the least.
    ASSERT_FALSE(stored("SigningPIN").isValid());
    EXPECT_EQ(refusal("SigningPINMinLength", "20"),
              QStringLiteral("The setting SigningPINMinLength takes a whole number no larger than SigningPINMaxLength "
                             "(9); \"20\" is not one.  Nothing was written."));
    SetSiteSetting(cn(), QStringLiteral("SigningPIN"), QStringLiteral("False"));
    // The order is needed: the most goes to 25 first, and only then does a least of 20 fit. The
    // other way round it would be refused against the built-in 9, as the first step showed.
    SetSiteSetting(cn(), QStringLiteral("SigningPINMaxLength"), QStringLiteral("25"));
    SetSiteSetting(cn(), QStringLiteral("SigningPINMinLength"), QStringLiteral("20"));
    EXPECT_EQ(refusal("SigningPINMaxLength", "9"),
              QStringLiteral("The setting SigningPINMaxLength takes a whole number no smaller than SigningPINMinLength "
                             "(20); \"9\" is not one.  Nothing was written."));
    // Crossed by hand while off: the switch is not turned on over it.
    execute(QStringLiteral("update Settings set CurrentValue = '9' where Setting = 'SigningPINMaxLength'"));
    EXPECT_EQ(refusal("SigningPIN", "True"),
              QStringLiteral("The setting SigningPIN cannot be turned on while SigningPINMinLength (20) is larger than "
                             "SigningPINMaxLength (9).  Set them first.  Nothing was written."));
    EXPECT_EQ(stored("SigningPIN").toString(), QStringLiteral("False"));
    // With the least at 6 the pair reads 6 to 9 and is in order again, so the same switch that was
    // refused a moment ago is now accepted.
    SetSiteSetting(cn(), QStringLiteral("SigningPINMinLength"), QStringLiteral("6"));
    SetSiteSetting(cn(), QStringLiteral("SigningPIN"), QStringLiteral("True"));
    EXPECT_EQ(stored("SigningPIN").toString(), QStringLiteral("True"));

    // The note lines keep 35 characters after each indent, against stored values and built-in ones alike.
    EXPECT_EQ(refusal("MDMNoteIndentOutlineTopic", "100"),
              QStringLiteral("The setting MDMNoteIndentOutlineTopic takes a whole number no larger than MDMLineWidth "
                             "less 35 (45); \"100\" is not one.  Nothing was written."));
    EXPECT_EQ(refusal("MDMLineWidth", "40"),
              QStringLiteral("The setting MDMLineWidth takes a whole number no smaller than MDMNoteIndentComment plus 35 "
                             "(45); \"40\" is not one.  Nothing was written."));
    // The width goes up first, since an indent of 100 needs at least 135. Afterwards that indent
    // sets the bound for the width, so 80 is refused and the message names the outline topic and
    // no longer the comment.
    SetSiteSetting(cn(), QStringLiteral("MDMLineWidth"), QStringLiteral("200"));
    SetSiteSetting(cn(), QStringLiteral("MDMNoteIndentOutlineTopic"), QStringLiteral("100"));
    EXPECT_EQ(refusal("MDMLineWidth", "80"),
              QStringLiteral("The setting MDMLineWidth takes a whole number no smaller than MDMNoteIndentOutlineTopic "
                             "plus 35 (135); \"80\" is not one.  Nothing was written."));
    EXPECT_EQ(stored("MDMLineWidth").toString(), QStringLiteral("200"));

    // Blanks around the key: the stored row is the one changed, and no second row appears.
    EXPECT_EQ(SetSiteSetting(cn(), QStringLiteral("  SigningPINMaxLength "), QStringLiteral("30")), QStringLiteral("9"));
    EXPECT_EQ(stored("SigningPINMaxLength").toString(), QStringLiteral("30"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Settings where upper(trim(Setting)) = 'SIGNINGPINMAXLENGTH'"))
                  .toInt(),
              1);
}

// The other end of a pair is read as the program reads it: stored as a word,
// out of its range, without a value or not at all, it is the value the
// program uses instead, never passed over; so the pair is never stored crossed
// as the program reads it.
TEST_F(InteropSecurityStoreTest, APairsOtherEndIsReadAsTheProgramReadsIt) {
    CreateSite(cn(), QStringLiteral("NICU1"), QStringLiteral("General Hospital"));
    // Both pairs lead to a limit from built-in values: 9 for the PIN's most characters, and 80
    // less 35, or 45, for the comment's indent. The values tried, 32 and 50, are just what a wrong
    // reading of the other end could let through.
    const struct {
        const char* other;   // the end stored by hand
        const char* key;     // the end set
        const char* value;
        const char* told;
    } pairs[] = {
        {"SigningPINMaxLength", "SigningPINMinLength", "32",
         "The setting SigningPINMinLength takes a whole number no larger than SigningPINMaxLength (9); \"32\" is not "
         "one.  Nothing was written."},
        {"MDMLineWidth", "MDMNoteIndentComment", "50",
         "The setting MDMNoteIndentComment takes a whole number no larger than MDMLineWidth less 35 (45); \"50\" is "
         "not one.  Nothing was written."},
    };
    // The six forms are a word, a number above the range, one below it, an empty text, a null and
    // no row at all. All six must give the same message with the same limit. Taking 99999 at its
    // word, for instance, would accept 32, and skipping an unreadable end would do so too.
    for (const auto& p : pairs)
        for (const QVariant& stored : {QVariant(QStringLiteral("abc")), QVariant(QStringLiteral("99999")),
                                      QVariant(QStringLiteral("-5")), QVariant(QStringLiteral("")), QVariant(),
                                      QVariant(QStringLiteral("missing"))}) {
            SCOPED_TRACE(std::string(p.other) + " " + (stored.isNull() ? "NULL" : stored.toString().toStdString()));
            execute(QStringLiteral("delete from Settings where Setting = $1"), {QString::fromLatin1(p.other)});
            // The text missing is only a sign for this loop that no row is to be stored; it is not
            // itself a value under test.
            if (stored != QVariant(QStringLiteral("missing")))
                execute(QStringLiteral("insert into Settings (Setting, CurrentValue, Attributes) values ($1, $2, 0)"),
                        {QString::fromLatin1(p.other), stored});
            QString reason;
            EXPECT_EQ(adminErrorOf([&] { SetSiteSetting(cn(), QString::fromLatin1(p.key), QString::fromLatin1(p.value)); },
                                   &reason),
                      err::InvalidProcedureCall);
            EXPECT_EQ(reason, QString::fromLatin1(p.told));
        }
    // The switch is not turned on over a pair crossed as the program reads it.
    execute(QStringLiteral("update Settings set CurrentValue = 'abc' where Setting = 'SigningPINMaxLength'"));
    execute(QStringLiteral("insert into Settings (Setting, CurrentValue, Attributes) values "
                           "('SigningPINMinLength', '20', 0), ('SigningPIN', 'False', 0) on conflict (Setting) do "
                           "update set CurrentValue = excluded.CurrentValue"));
    QString reason;
    EXPECT_EQ(adminErrorOf([&] { SetSiteSetting(cn(), QStringLiteral("SigningPIN"), QStringLiteral("True")); }, &reason),
              err::InvalidProcedureCall);
    EXPECT_EQ(reason, QStringLiteral("The setting SigningPIN cannot be turned on while SigningPINMinLength (20) is "
                                     "larger than SigningPINMaxLength (9).  Set them first.  Nothing was written."));
}

// Every rule between settings, by two administrators at once: the other
// takes the rules' hold and changes its setting; set-setting waits for it,
// then finds what the other stored and refuses what the rule refuses.
TEST_F(InteropSecurityStoreTest, EveryRuleBetweenSettingsSetAtOnceFromTwoPlacesIsCheckedAgainstTheOthersValue) {
    CreateSite(cn(), QStringLiteral("NICU1"), QStringLiteral("General Hospital"));
    // The starting values satisfy every rule tested here, and they are written again before each
    // case so that the other session's committed change does not carry over. The label Bed is what
    // appears in the expected messages for the first location.
    const QString start = QStringLiteral(
        "delete from Settings where Setting in ('NoteExportEnabled', 'NotesExportFolder', 'Location1Required', "
        "'DefaultLocation1', 'CorvantaADT', 'Location1Label', 'QuickAdmitFields'); "
        "insert into Settings (Setting, CurrentValue, Attributes) values ('NoteExportEnabled', 'False', 0), "
        "('NotesExportFolder', '/notes', 0), ('Location1Required', 'True', 0), ('DefaultLocation1', 'W1', 0), "
        "('CorvantaADT', 'False', 0), ('Location1Label', 'Bed', 0), ('QuickAdmitFields', 'Name', 0)");
    // The hold is taken before the update, because the two sessions write different rows: without
    // it neither would wait for the other, and each would check against a value about to change.
    const auto otherSets = [](const char* key, const char* value) {
        return HoldSiteSettingRulesStatement() +
               QStringLiteral("; update Settings set CurrentValue = '%1' where Setting = '%2'").arg(value, key);
    };
    // Each rule is tried from both its ends. In the first case the export is off, so emptying the
    // folder would be allowed; while that call waits, the other session turns the export on, and
    // the same call must then be refused.
    const struct {
        const char* name;
        QString other;
        const char* key;
        const char* value;
        const char* words;
    } cases[] = {
        {"export switched on, folder emptied", otherSets("NoteExportEnabled", "True"), "NotesExportFolder", "",
         "Target folder must be entered."},
        {"folder emptied, export switched on", otherSets("NotesExportFolder", ""), "NoteExportEnabled", "True",
         "Target folder must be entered."},
        {"interface on, default emptied", otherSets("CorvantaADT", "True"), "DefaultLocation1", "",
         "Default Bed must be set if Location1 is required."},
        {"default emptied, interface on", otherSets("DefaultLocation1", ""), "CorvantaADT", "True",
         "Can not make Location1 Required if the Admission Interface Default Bed is not set."},
        {"label in use, label cleared", otherSets("QuickAdmitFields", "Name|Loc1"), "Location1Label", "",
         "Location1 Label can not be cleared because it is currently in-use"},
        {"label cleared, label put in use", otherSets("Location1Label", ""), "QuickAdmitFields", "Name|Loc1",
         "Location1 can not be put on the Quick Admission screen while Location1 Label is not set."},
    };
    const qlonglong self = scalar(QStringLiteral("select pg_backend_pid()")).toLongLong();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        execute(start);
        const QVariant before =
            scalar(QStringLiteral("select CurrentValue from Settings where Setting = $1"), {QString::fromLatin1(c.key)});
        // Alone, each would be taken.
        test::HeldTransaction other(mDatabase, c.other);
        other.commitOnceWaiting(self);
        QString reason;
        EXPECT_EQ(adminErrorOf([&] { SetSiteSetting(cn(), QString::fromLatin1(c.key), QString::fromLatin1(c.value)); },
                               &reason),
                  err::InvalidProcedureCall);
        EXPECT_TRUE(other.finish()) << "set-setting waited for the other writer";
        // Only the rule's own words are looked for, since set-setting wraps them in a sentence
        // that names the setting and the value.
        EXPECT_TRUE(reason.contains(QString::fromLatin1(c.words))) << reason.toStdString();
        EXPECT_EQ(scalar(QStringLiteral("select CurrentValue from Settings where Setting = $1"),
                         {QString::fromLatin1(c.key)}),
                  before);
    }
}

// Every rule the settings screen applies when it saves a value is applied by
// set-setting as well: a value the screen refuses is refused, naming the
// setting and the screen's words, and nothing is written; one it takes is stored.
TEST_F(InteropSecurityStoreTest, SetSettingAppliesEveryRuleTheSettingsScreenSavesBy) {
    CreateSite(cn(), QStringLiteral("NICU1"), QStringLiteral("General Hospital"));
    // One doctor and one nurse, so an id that exists but belongs to the wrong category can be told
    // from one that does not exist: rn1 is refused as a physician and doc1 as a nurse.
    execute(QStringLiteral("insert into MedicalStaff (MedicalStaffID, FirstName, LastName, StaffCategory) values "
                           "('doc1', 'Ann', 'Doe', 'D'), ('rn1', 'Bea', 'Roe', 'N')"));
    execute(QStringLiteral("insert into MedicationCodes (MedicationCodeID, BrandName, GenericName) values "
                           "('m1', 'Brandol', 'genericol'), ('m2', 'Nogen', '')"));
    // The second location is in use on the admission screen and the first is not. So clearing the
    // label of Location2 is refused, while the same step is allowed for Location1.
    execute(QStringLiteral("insert into Settings (Setting, CurrentValue, Attributes) values "
                           "('QuickAdmitFields', 'Name|Loc2|DOB', 0), ('Location2Label', 'Pod', 0)"));
    const auto stored = [&](const char* key) {
        return scalar(QStringLiteral("select CurrentValue from Settings where Setting = $1"), {QString::fromLatin1(key)});
    };
    // The cases run in order and each builds on what the earlier ones stored. The export cannot be
    // turned on until a folder is stored, and once it is on the same blank folder that was
    // accepted before is refused. Moving a case changes its meaning. The -1 for
    // FlowsheetExportEnabled counts as True, so it meets the folder rule too.
    struct Case {
        const char* before;   // a statement run first, if any
        const char* key;
        const char* value;
        const char* refusedWith;   // the screen's words; none: stored
    } cases[] = {
        {nullptr, "UnknownPhysicianID", "o'brien", "The Physician ID cannot contain the single quote (') character."},
        {nullptr, "UnknownPhysicianID", "nobody", "You must enter a valid physician id or no value at all."},
        {nullptr, "UnknownPhysicianID", "rn1", "You must enter a valid physician id or no value at all."},
        {nullptr, "UnknownPhysicianID", "doc1", nullptr},
        {nullptr, "DefaultDischargeRNID", "rn'1", "The Nurse ID cannot contain the single quote (') character."},
        {nullptr, "DefaultDischargeRNID", "doc1", "You must enter a valid nurse id."},
        {nullptr, "DefaultDischargeRNID", "rn1", nullptr},
        {nullptr, "DefaultDischargeRNID", "", nullptr},
        {nullptr, "MedicationDisplayType", "Generic", "There are medications on the system without generic names."},
        {nullptr, "MedicationDisplayType", "Brand", nullptr},
        {"update MedicationCodes set GenericName = 'nogenol' where MedicationCodeID = 'm2'", "MedicationDisplayType",
         "Generic", nullptr},
        // Turning an export on while its folder is blank, and blanking the folder while it is on.
        {nullptr, "NoteExportEnabled", "True", "Target folder must be entered."},
        {nullptr, "FlowsheetExportEnabled", "-1", "Target folder must be entered."},
        {nullptr, "NotesExportFolder", "  ", nullptr},
        {nullptr, "NotesExportFolder", "C:\\Exports", nullptr},
        {nullptr, "NoteExportEnabled", "True", nullptr},
        {nullptr, "NotesExportFolder", "  ", "Target folder must be entered."},
        // A location required by the admission interface keeps its default.
        {nullptr, "CorvantaADT", "True", nullptr},
        {nullptr, "Location1Label", "Room", nullptr},
        {nullptr, "Location1Required", "True",
         "Can not make Location1 Required if the Admission Interface Default Room is not set."},
        {nullptr, "DefaultLocation1", "3", nullptr},
        {nullptr, "Location1Required", "True", nullptr},
        {nullptr, "DefaultLocation1", "", "Default Room must be set if Location1 is required."},
        {nullptr, "Location2Label", "", "Location2 Label can not be cleared because it is currently in-use on the "
                                        "Quick Admission screen."},
        {nullptr, "Location1Label", "", nullptr},
        // The fields' least and most characters, and those that may not be left empty.
        {nullptr, "VONCenterNumber", "12", "\"VONCenterNumber\" must be over 3 characters long."},
        {nullptr, "VONCenterNumber", "", "\"VONCenterNumber\" must be over 3 characters long."},
        {nullptr, "VONCenterNumber", "123456", "\"VONCenterNumber\" can only be 5 characters long."},
        {nullptr, "VONCenterNumber", "12345", nullptr},
        {nullptr, "MDMMenuText", "", "\"MDMMenuText\" is a required field."},
        {nullptr, "MDMMenuText", "Send to the hospital system", "\"MDMMenuText\" can only be 25 characters long."},
        {nullptr, "BandNumberLabel", "", "\"BandNumberLabel\" is a required field."},
        {nullptr, "InfoButtonText", "Twenty-one characters", "\"InfoButtonText\" can only be 20 characters long."},
        {nullptr, "InfoButtonText", "Twenty characters ok", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = \"" + c.value + '"');
        if (c.before) execute(QString::fromLatin1(c.before));
        // Read after the preparing statement and before the call, so a refusal is measured against
        // the state that the call itself found.
        const QVariant was = stored(c.key);
        const QString value = QString::fromLatin1(c.value);
        QString reason;
        const int error = adminErrorOf([&] { SetSiteSetting(cn(), QString::fromLatin1(c.key), value); }, &reason);
        if (!c.refusedWith) {
            EXPECT_EQ(error, 0) << reason.toStdString();
            // An accepted text is stored exactly as given, blanks included: the folder of two
            // blanks stays two blanks and is still treated as empty by the export rule.
            EXPECT_EQ(stored(c.key).toString(), value);
            continue;
        }
        EXPECT_EQ(error, err::InvalidProcedureCall);
        // A refusal has three parts, checked one by one: it opens with the setting and the value,
        // gives the screen's own words in the middle, and ends by saying that nothing was written.
        // The stored value is then compared to show that this is true.
        EXPECT_TRUE(reason.startsWith(QStringLiteral("The setting %1 cannot hold \"%2\", as the settings screen "
                                                     "refuses it: ")
                                          .arg(QString::fromLatin1(c.key), value)))
            << reason.toStdString();
        EXPECT_TRUE(reason.contains(QString::fromLatin1(c.refusedWith))) << reason.toStdString();
        EXPECT_TRUE(reason.endsWith(QStringLiteral("Nothing was written."))) << reason.toStdString();
        EXPECT_EQ(stored(c.key), was);
    }
}

// The administration tool reads the case rule as the program does: a stored
// value that does not read is told and read as False, as at the login.
TEST_F(InteropSecurityStoreTest, CreateUserReadsTheCaseRuleAsTheProgramDoes) {
    // folded is the opposite of the case rule, and told says whether a note about the value is
    // due. True and -1 both make passwords case sensitive. The values 1e1 and maybe cannot be
    // read, so they count as False with a note; no row at all also means False, but without one.
    const struct {
        const char* stored;
        bool folded;
        bool told;
    } cases[] = {{"True", false, false}, {"-1", false, false}, {"False", true, false},
                 {"1e1", true, true},    {"maybe", true, true}, {nullptr, true, false}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "no row");
        execute(QStringLiteral("delete from Settings where Setting = 'PasswordsCaseSensitive'"));
        if (c.stored)
            execute(QStringLiteral("insert into Settings (Setting, CurrentValue, Attributes) values "
                                   "('PasswordsCaseSensitive', $1, 0)"),
                    {QString::fromLatin1(c.stored)});
        UserDefinition user;
        // Each round needs a new id, u1 to u6, because CreateUser refuses an id that exists.
        user.userId = QStringLiteral("u%1").arg(++n);
        user.firstName = QStringLiteral("First");
        user.lastName = QStringLiteral("Last");
        user.normalRoleId = 2;
        // CreateUser returns its note about the setting to the caller and does not show it, so the
        // tool can print it. It reads the Settings table, which is why the fake settings are
        // filled separately below for the program's side.
        const QString told = CreateUser(cn(), user, QStringLiteral("MiXed9"));
        EXPECT_EQ(scalar(QStringLiteral("select PasswordCaseFolded from SecurityInfo where MedStaffID = $1"),
                         {user.userId})
                      .toBool(),
                  c.folded);
        // The program's own reading of the same value agrees.
        settings->insert(QStringLiteral("PasswordsCaseSensitive"), c.stored ? QVariant(QString::fromLatin1(c.stored))
                                                                              : QVariant());
        ForgetToldSettings();
        scriptedUi().reset();
        EXPECT_EQ(ConfigItemBool(QStringLiteral("PasswordsCaseSensitive")), !c.folded);
        if (c.told)
            EXPECT_EQ(told, QStringLiteral("The site setting PasswordsCaseSensitive holds \"%1\", which is not True or "
                                           "False: False is used until an administrator corrects it.")
                                 .arg(QString::fromLatin1(c.stored)));
        else
            EXPECT_EQ(told, QString());
        // The login ties both readings together. The password as created is accepted under either
        // rule, while mixed9 is accepted only where the hash was folded. If the tool and the
        // program read the value differently, one of these rounds would fail.
        InteropSecurityStore store;
        EXPECT_TRUE(store.LoginUser(user.userId, QStringLiteral("MiXed9")));
        EXPECT_EQ(store.LoginUser(user.userId, QStringLiteral("mixed9")), c.folded);
    }
}

TEST_F(InteropSecurityStoreTest, CreateUserRefusesWhatCouldNeverLogIn) {
    // This user is valid as it stands. Each case copies it and spoils one thing, so the refusal
    // can only be about that, and the unchanged user is created at the end to prove it.
    UserDefinition user;
    user.userId = QStringLiteral("dave");
    user.firstName = QStringLiteral("Dave");
    user.lastName = QStringLiteral("Jones");
    user.normalRoleId = 2;
    user.staffTypeId = QStringLiteral("Nurse");
    user.staffTypeDescription = QStringLiteral("Registered Nurse");

    struct Case {
        const char* what;
        // Gets both the copied user and the password by reference, because some cases change the
        // one and some the other.
        std::function<void(UserDefinition&, QString&)> change;
        const char* reason;
    } cases[] = {
        {"existing user", [](UserDefinition& u, QString&) { u.userId = QStringLiteral("ALICE"); },
         "The user ALICE already exists."},
        {"apostrophe", [](UserDefinition& u, QString&) { u.userId = QStringLiteral("o'hara"); },
         "The user ID must not contain an apostrophe."},
        {"long id", [](UserDefinition& u, QString&) { u.userId = QStringLiteral("a234567890123456"); },
         "The user ID must not have more than 15 characters."},
        {"unknown role", [](UserDefinition& u, QString&) { u.normalRoleId = 9; }, "The role 9 does not exist."},
        {"unknown emergency role", [](UserDefinition& u, QString&) { u.breakGlassRoleId = 8; },
         "The role 8 does not exist."},
        {"short password", [](UserDefinition&, QString& p) { p = QStringLiteral("abc"); },
         "The password must have at least 4 characters."},
        {"long password", [](UserDefinition&, QString& p) { p = QStringLiteral("a234567890123456"); },
         "The password must not have more than 15 characters."},
    };
    // The texts of 16 characters are one above the limit of 15 for both the id and the password,
    // and abc is one below the least of 4. ALICE is refused as taken although the stored id is
    // alice, so ids are compared without regard to case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UserDefinition changed = user;
        QString password = QStringLiteral("Secret1");
        c.change(changed, password);
        QString reason;
        EXPECT_EQ(adminErrorOf([&] { CreateUser(cn(), changed, password); }, &reason), err::InvalidProcedureCall);
        EXPECT_EQ(reason, QString::fromLatin1(c.reason));
    }
    // Still only alice and root, and no staff type, although every refused user carried one. A
    // refusal must therefore come before anything is written, or take back what was.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from MedicalStaff")).toInt(), 2);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from StaffTypes")).toInt(), 0);

    CreateUser(cn(), user, QStringLiteral("Secret1"));
    EXPECT_EQ(scalar(QStringLiteral("select Description from StaffTypes where StaffTypeID = 'nurse'")).toString(),
              QStringLiteral("Registered Nurse"));
    EXPECT_EQ(scalar(QStringLiteral("select Active from MedicalStaff where MedicalStaffID = 'dave'")).toInt(), 1);
    // A user without an emergency role gets a null in this column and not a role number such as 0,
    // which would name a role that does not exist.
    EXPECT_FALSE(scalar(QStringLiteral("select BreakGlassRoleID from SecurityInfo where MedStaffID = 'dave'")).isValid());
}

} // namespace
} // namespace tavrel
