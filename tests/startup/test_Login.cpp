/*
 * Runs logins against a test database and checks what they leave behind: the login globals, the
 * messages shown, the host calls made and the marker rows in ActiveLogins. The base fixture seeds
 * a site, a role and a user and installs the interop host. Tests that care only about what is
 * asked of the host, or need it to accept users without a password, then install FakeInterop over
 * it. The derived fixture turns on AllowOneLogin and plays several workstations through separate
 * connections, telling sessions apart by their server process ids.
 */
#include "startup/frmLogin.h"
#include "core/TypedWidths.h"
#include "startup/modLogin.h"

#include "data/DE1.h"
#include "core/Globals.h"
#include "host/InteropHost.h"
#include "host/InteropSecurityStore.h"
#include "host/OneLogin.h"
#include "host/UserAdministration.h"
#include "data/DbErrorNumbers.h"
#include "data/RuntimeError.h"
#include "support/FakeInterop.h"
#include "platform/UiSeam.h"
#include "support/FakeSettings.h"
#include "support/ScriptedUi.h"
#include "support/SilentRelay.h"
#include "support/TestDb.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

using test::scriptedUi;

// A database made the way the admin tool makes one: site, administrator role and user.
class LoginTest : public test::DbTest {
protected:
    void SetUp() override {
        // The base set-up comes first, because the site, role and user below are created through
        // its connection.
        DbTest::SetUp();
        settings = &test::installFakeSettings();
        InteropHost::resetState();
        installInteropHost();
        installInteropSecurityStore();
        CreateSite(cn(), QStringLiteral("NICU1"), QStringLiteral("General Hospital"));
        // The login test relies on both numbers: 1 must come back in gUserRoleID, and 4 must be
        // the answer of GetAccessLevel.
        CreateRole(cn(), {1, QStringLiteral("Administrator"), 4, {}});
        UserDefinition admin;
        admin.userId = QStringLiteral("Admin");
        admin.firstName = QStringLiteral("System");
        admin.lastName = QStringLiteral("Administrator");
        admin.staffTypeId = QStringLiteral("Admin");
        admin.staffTypeDescription = QStringLiteral("Administrator");
        admin.staffCategory = QStringLiteral("Staff");
        // The blanks around the id are deliberate: the login test expects gUserDepartmentID to be
        // "NICU" without them.
        admin.departmentId = QStringLiteral(" NICU ");
        admin.normalRoleId = 1;
        CreateUser(cn(), admin, QStringLiteral("Tr1cky!"));
        // Globals outlive a test within one process. A hand-off flag left true would make the next
        // Validate_Login skip the password.
        gCalledFromPelidra = false;
        gUserStaffTypeID = gUserStaffTypeDesc = gUserStaffCategory = gUserDepartmentID = QString();
    }
    void TearDown() override {
        // Undone in reverse of SetUp: the host goes before the base class tears the database side
        // down.
        InteropHost::resetState();
        resetInterop();
        DbTest::TearDown();
    }

    // Fills the login screen and presses OK.
    void loginThroughScreen(const QString& userId, const QString& password) {
        // The form is never shown, so Form_Load is called by hand. click() runs its slots before
        // returning, so the caller can check globals and messages straight away.
        frmLogin screen;
        screen.Form_Load();
        screen.txtUserID->setText(userId);
        screen.txtPassword->setText(password);
        screen.cmdOK->click();
        // Holds for accepted and refused attempts alike, since each test that logs in through this
        // helper passes here.
        EXPECT_TRUE(screen.txtPassword->text().isEmpty()) << "the password outlived the attempt";
    }

    // A staff member and security row written directly, for the cases the admin tool refuses.
    void addStaff(const QString& id, const QVariant& middleName, const QString& staffType) {
        // An empty QVariant as the middle name is stored as Null, which is a different case from a
        // blank string. DepartmentID is left out, and the name, category and role 3 are fixed
        // values that the tests compare against.
        execute(QStringLiteral("insert into MedicalStaff (MedicalStaffID, Active, FirstName, MiddleName, LastName, "
                               "StaffCategory) values ($1, 1, 'Jane', $2, 'Doe', 'RN')"),
                {id, middleName});
        // The staff type needs no row in StaffTypes; one case depends on that. No password is
        // written, so these users log in only where the fake host accepts them.
        execute(QStringLiteral("insert into SecurityInfo (MedStaffID, StaffTypeID, NormalRoleID) values ($1, $2, 3)"),
                {id, staffType});
    }

    // Points at the installed fake settings and does not own them. A test changes a setting by
    // inserting into it before the code under test runs.
    QHash<QString, QVariant>* settings = nullptr;
};

TEST_F(LoginTest, TheAdministratorLogsInThroughTheLoginScreen) {
    // Both the id and the password are typed in a different case from the stored "Admin" and
    // "Tr1cky!", and the login still succeeds.
    loginThroughScreen(QStringLiteral("aDMIN"), QStringLiteral("tr1CKY!"));
    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_EQ(gUserID, QStringLiteral("Admin")) << "as stored, not as typed";
    EXPECT_EQ(gUserFullName, QStringLiteral("System Administrator"));
    EXPECT_EQ(gUserStaffTypeID, QStringLiteral("Admin"));
    EXPECT_EQ(gUserStaffTypeDesc, QStringLiteral("Administrator"));
    EXPECT_EQ(gUserStaffCategory, QStringLiteral("Staff"));
    EXPECT_EQ(gUserRoleID, 1);
    EXPECT_EQ(gUserDepartmentID, QStringLiteral("NICU"));
    // The shared commands stay on the user's rows for the main window.
    EXPECT_EQ(DE1().rs(QStringLiteral("SecurityInfo"))["MedStaffID"].toString(), QStringLiteral("Admin"));
    EXPECT_EQ(DE1().rs(QStringLiteral("MedicalStaff"))["LastName"].toString(), QStringLiteral("Administrator"));
    // The host answers for that user now.
    EXPECT_EQ(GetAccessLevel(QStringLiteral("SendOutboundDocument"), true, true, false), 4);
}

TEST_F(LoginTest, AWrongPasswordIsRefusedWithTheHostsMessage) {
    // Values of a supposed earlier login are planted, so the checks can tell a global that was
    // cleared from one that was left alone.
    gUserFullName = QStringLiteral("Earlier User");
    gUserRoleID = 5;
    gUserStaffTypeID = QStringLiteral("Nurse");
    loginThroughScreen(QStringLiteral("Admin"), QStringLiteral("wrong"));
    EXPECT_EQ(gUserID, QString());
    EXPECT_EQ(gUserStaffTypeID, QString());
    // An ASSERT, because the next lines index the first message and must not run on an empty list.
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("Invalid User ID or Password."));
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Error Message"));
    // A refusal clears only three of the login globals.
    EXPECT_EQ(gUserFullName, QStringLiteral("Earlier User"));
    EXPECT_EQ(gUserRoleID, 5);
}

TEST_F(LoginTest, TheCaseNoticeFollowsTheSetting) {
    // Title, texts, widths and echo mode are checked before Form_Load, so construction alone must
    // set them.
    frmLogin screen;
    EXPECT_EQ(screen.windowTitle(), QStringLiteral("Login"));
    EXPECT_EQ(screen.lblCaseSensitive->text(), QStringLiteral("*** Passwords are case sensitive. ****"));
    EXPECT_EQ(TypedWidth(screen.txtUserID), 15);
    EXPECT_EQ(TypedWidth(screen.txtPassword), 15);
    EXPECT_EQ(screen.txtPassword->echoMode(), QLineEdit::Password);
    // One form is loaded twice, so the second pass also proves that a label shown for "True" is
    // hidden again for "False".
    for (const char* value : {"True", "False"}) {
        settings->insert(QStringLiteral("PasswordsCaseSensitive"), QString::fromLatin1(value));
        screen.Form_Load();
        // isVisibleTo asks whether the label would show if the form did. isVisible would be false
        // both times, as the form is never shown.
        EXPECT_EQ(screen.lblCaseSensitive->isVisibleTo(&screen), QString::fromLatin1(value) == QLatin1String("True"));
    }
}

TEST_F(LoginTest, CancelLogsNobodyIn) {
    // The fake records each call, so an empty list at the end proves that Cancel never reached the
    // host.
    auto& interop = test::FakeInterop::install();
    frmLogin screen;
    screen.txtUserID->setText(QStringLiteral("Admin"));
    screen.txtPassword->setText(QStringLiteral("Tr1cky!"));
    screen.cmdCancel->click();
    EXPECT_EQ(gUserID, QString());
    EXPECT_TRUE(interop.calls.isEmpty());
    EXPECT_TRUE(screen.txtPassword->text().isEmpty());
}

TEST_F(LoginTest, AnApostropheIsRefusedWithoutAskingTheHost) {
    auto& interop = test::FakeInterop::install();
    // Planted so that the empty gUserID below shows the refusal clearing it, not merely leaving it
    // unset.
    gUserID = QStringLiteral("earlier");
    loginThroughScreen(QStringLiteral("x' or '1'='1"), QStringLiteral("pw"));
    EXPECT_EQ(gUserID, QString());
    EXPECT_TRUE(interop.calls.isEmpty());
    // The same refusal as a wrong password, not a screen that silently closes.
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("Invalid User ID or Password."));
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Error Message"));

    // The hand-off reports its refusals itself.
    scriptedUi().reset();
    // With the flag set, Validate_Login itself is called without the screen. The messages were
    // reset just above, so the empty list at the end speaks for this call alone.
    gCalledFromPelidra = true;
    Validate_Login(QStringLiteral("o'hara"), QString());
    EXPECT_EQ(gUserID, QString());
    EXPECT_TRUE(scriptedUi().messages.empty());
}

TEST_F(LoginTest, TheHandOffLogsInWithoutAPassword) {
    gCalledFromPelidra = true;
    Validate_Login(QStringLiteral("admin"), QString());
    EXPECT_EQ(gUserID, QStringLiteral("Admin"));
    // The first login ran on the real host, which found the stored user. The fake now shows which
    // call was made: the id goes as typed, and the password given does not appear.
    auto& interop = test::FakeInterop::install();
    Validate_Login(QStringLiteral("admin"), QStringLiteral("ignored"));
    EXPECT_EQ(interop.calls, QStringList{QStringLiteral("LoginUserWithoutPassword(admin)")});
}

TEST_F(LoginTest, TheFullNameAndStaffTypeAreBuiltFromTheRows) {
    auto& interop = test::FakeInterop::install();
    execute(QStringLiteral("insert into StaffTypes (StaffTypeID, Description) values ('RN', 'Nurse')"));
    // A middle name that is blank, Null or empty must add no extra space: "Jane" and "Doe" give
    // "Jane Doe", while "Q" gives "Jane Q Doe". The last case has a staff type without a row and
    // expects "Not Found".
    struct Case {
        const char* user;
        QVariant middleName;
        const char* staffType;
        const char* fullName;
        const char* staffTypeDesc;
    } cases[] = {
        {"jdoe1", QStringLiteral("   "), "RN", "Jane Doe", "Nurse"},
        {"jdoe2", QVariant(), "RN", "Jane Doe", "Nurse"},
        {"jdoe3", QStringLiteral("Q"), "RN", "Jane Q Doe", "Nurse"},
        {"jdoe4", QStringLiteral(""), "Gone", "Jane Doe", "Not Found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        addStaff(QString::fromLatin1(c.user), c.middleName, QString::fromLatin1(c.staffType));
        // The id goes in upper case, such as "JDOE1", and gUserID must become the stored "jdoe1".
        // Globals carry over between cases, so "Not Found" must replace the "Nurse" of the case
        // before.
        Validate_Login(QString::fromLatin1(c.user).toUpper(), QStringLiteral("pw"));
        EXPECT_EQ(gUserID, QString::fromLatin1(c.user));
        EXPECT_EQ(gUserFullName, QString::fromLatin1(c.fullName));
        EXPECT_EQ(gUserStaffTypeDesc, QString::fromLatin1(c.staffTypeDesc));
        EXPECT_EQ(gUserStaffCategory, QStringLiteral("RN"));
        EXPECT_EQ(gUserRoleID, 3);
        EXPECT_EQ(gUserDepartmentID, QString()) << "Null department";
    }
    // Four cases and four calls: a login asks the host once, and the name and staff type are read
    // without it.
    EXPECT_EQ(interop.calls.size(), 4);
}

TEST_F(LoginTest, AUserTheHostAcceptsWithoutRowsIsNotLoggedIn) {
    test::FakeInterop::install();
    execute(QStringLiteral("insert into SecurityInfo (MedStaffID, NormalRoleID) values ('nostaff', 1)"));
    // "nostaff" has a security row but no staff row, and "nobody" has neither. The fake host
    // accepts both, so the refusal comes from the missing rows.
    for (const char* user : {"nostaff", "nobody"}) {
        SCOPED_TRACE(user);
        scriptedUi().reset();
        Validate_Login(QString::fromLatin1(user), QStringLiteral("pw"));
        EXPECT_EQ(gUserID, QString());
        ASSERT_EQ(scriptedUi().messages.size(), 1u);
        EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("The user ") + QString::fromLatin1(user) +
                                                     QStringLiteral(" has no security or staff record and cannot be logged in."));
    }
}

TEST_F(LoginTest, GetAccessLevelKeepsItsAnswer) {
    auto& interop = test::FakeInterop::install();
    interop.accessLevel = 3;
    EXPECT_EQ(GetAccessLevel(QStringLiteral("frmInitialEntry"), true, true, false), 3);
    EXPECT_EQ(gSecurityLevel, 3);
    interop.accessLevel = 0;
    // The return value is dropped on purpose: the check is that gSecurityLevel falls from 3 to 0,
    // so a denial also overwrites the earlier level.
    GetAccessLevel(QStringLiteral("BiliTool"), false, true, false);
    EXPECT_EQ(gSecurityLevel, 0);
    ReportAccessDenied(QStringLiteral("BiliTool"));
    EXPECT_EQ(interop.calls, QStringList({QStringLiteral("QueryAccessLevel(frmInitialEntry)"),
                                          QStringLiteral("QueryAccessLevel(BiliTool)"),
                                          QStringLiteral("NotifyAccessDenied(BiliTool)")}));
    // A level beyond 16 bits cannot be kept.
    interop.accessLevel = 40000;
    try {
        GetAccessLevel(QStringLiteral("BiliTool"), true, true, false);
        ADD_FAILURE() << "no overflow";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), err::Overflow);
    }
}

TEST_F(LoginTest, DeleteActiveLoginRemovesOnlyTheUsersMarker) {
    // Three markers: the user's own, another user's in the same organisation, and the same user's
    // in another one. Only a delete matching both columns leaves the right two.
    execute(QStringLiteral("insert into ActiveLogins (OrgID, UserID) values ('NICU1', 'Admin'), ('NICU1', 'other'), "
                           "('NICU2', 'Admin')"));
    gOrgID = QStringLiteral("NICU1");
    gUserID = QStringLiteral("Admin");
    // With the setting off nothing may be deleted, so all three rows remain for the second call.
    settings->insert(QStringLiteral("AllowOneLogin"), QStringLiteral("False"));
    DeleteActiveLogin();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from ActiveLogins")).toInt(), 3);
    settings->insert(QStringLiteral("AllowOneLogin"), QStringLiteral("True"));
    DeleteActiveLogin();
    // Joins the remaining rows in a fixed order into one string, so a single comparison proves
    // both how many are left and which.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(OrgID || '/' || UserID, ',' order by OrgID, UserID) "
                                    "from ActiveLogins"))
                  .toString(),
              QStringLiteral("NICU1/other,NICU2/Admin"));
}

// One program at a time runs as a user, whatever happens to its session.
class OneLoginTest : public LoginTest {
protected:
    void SetUp() override {
        // Must run first: it assigns the settings pointer that is used two lines down.
        LoginTest::SetUp();
        gOrgID = QStringLiteral("NICU1");
        settings->insert(QStringLiteral("AllowOneLogin"), QStringLiteral("True"));
    }
    // Another workstation's password login of the administrator; the message it shows, or "".
    QString otherLogsIn(Connection& other, bool expectAccepted) {
        // Goes straight to a store on the other connection, not through Validate_Login. Clearing
        // the messages first means the text returned belongs to this attempt.
        scriptedUi().reset();
        EXPECT_EQ(InteropSecurityStore(&other).LoginUser(QStringLiteral("Admin"), QStringLiteral("Tr1cky!")),
                  expectAccepted);
        EXPECT_LE(scriptedUi().messages.size(), 1u);
        return scriptedUi().messages.empty() ? QString() : scriptedUi().messages[0].text;
    }
    // Asking runs a statement on the connection, so on a lost one it would itself count as the
    // next press. Tests read the id before cutting the session.
    static qlonglong pidOf(Connection& c) { return c.exec(QStringLiteral("select pg_backend_pid()")).value(0, 0).toLongLong(); }
    // The marker stores the process id of the session holding the user, so comparing it with pidOf
    // tells which connection that is.
    qlonglong markerPid() { return scalar(QStringLiteral("select BackendPid from ActiveLogins where UserID = 'Admin'")).toLongLong(); }
    int logoffRows() {
        return scalar(QStringLiteral("select count(*) from SystemUserActivityLog where UserID = 'Admin' and "
                                     "UserSystemActivity = 'Logoff'"))
            .toInt();
    }
};

// The server ended the program's session (a restart, its limit on an open
// save, a workstation cut off long enough) and, before the program's next
// statement, the user logs in elsewhere: that login goes ahead, told, and the
// program's next press tells it and logs it out; it never runs on as the user.
TEST_F(OneLoginTest, AUserTakenOverWhileTheSessionWasLostIsLoggedOutAtTheNextPress) {
    Validate_Login(QStringLiteral("Admin"), QStringLiteral("Tr1cky!"));
    ASSERT_EQ(gUserID, QStringLiteral("Admin"));
    const std::unique_ptr<Connection> other = otherWorkstation();
    // Waits up to 60 seconds and returns true once the process is gone, so the next login cannot
    // race a session that is still ending.
    ASSERT_TRUE(other->exec(QStringLiteral("select pg_terminate_backend($1, 60000)"), {pidOf(DE1().CNN1)})
                    .value(0, 0)
                    .toBool());
    EXPECT_EQ(otherLogsIn(*other, true), kStaleLoginClearedMessage);
    scriptedUi().reset();
    // The first statement since the session was ended, so this is where the program finds out.
    // ProgramEnded is thrown in the test where the program would stop.
    EXPECT_THROW(DE1().CNN1.exec(QStringLiteral("select 1")), test::ProgramEnded);
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, kLoginTakenOverMessage);
    EXPECT_EQ(logoffRows(), 1);
    // The other workstation holds the user still.
    EXPECT_EQ(markerPid(), pidOf(*other));
    // The second connection is still open and its marker is live, so a third login is refused, not
    // told of a stale one.
    const std::unique_ptr<Connection> third = otherWorkstation();
    EXPECT_EQ(otherLogsIn(*third, false), kAlreadyLoggedInMessage);
}

// The way to the server drops while the server keeps the program's session (a
// relay holds it, or the server has not yet found its client gone): another
// login is refused, and the program's next press ends its old session and
// runs on as the user, its marker carried over.
TEST_F(OneLoginTest, ALostSessionTheServerStillHoldsKeepsTheUserForItsProgram) {
    test::SilentRelay relay;
    // Reopened through the relay before the login, so that the marker is written for a session
    // whose link can be cut.
    DE1().CNN1.Close();
    DE1().CNN1.Open(relay.params(mDatabase));
    Validate_Login(QStringLiteral("Admin"), QStringLiteral("Tr1cky!"));
    ASSERT_EQ(gUserID, QStringLiteral("Admin"));
    // Read while the link still works; afterwards only another connection can look this session
    // up.
    const qlonglong lost = pidOf(DE1().CNN1);
    // The cut is triggered by the text 'press' in the statement below, so the login before it
    // passes untouched.
    relay.cutOnStatement(QStringLiteral("'press'"), test::SilentRelay::Delivery::Kept);
    EXPECT_EQ(test::raisedError([] { DE1().CNN1.exec(QStringLiteral("select 'press'")); }).number(),
              dberr::ConnectionFailed);
    const std::unique_ptr<Connection> other = otherWorkstation();
    // Counts server sessions with this process id: 1 while the server still holds the lost
    // session, 0 once it has ended. It asks through the other connection, as the program's own
    // link is down.
    const auto sessions = [&other](qlonglong pid) {
        return other->exec(QStringLiteral("select count(*) from pg_stat_activity where pid = $1"), {pid}).value(0, 0).toInt();
    };
    ASSERT_EQ(sessions(lost), 1);
    EXPECT_EQ(otherLogsIn(*other, false), kAlreadyLoggedInMessage);

    relay.restore();
    // The refused login above left a message; it is cleared so that the empty list below speaks
    // for the program's press only.
    scriptedUi().reset();
    // The same connection object works again without an explicit Open: the statement brings a new
    // session with it and still returns its result.
    EXPECT_EQ(DE1().CNN1.exec(QStringLiteral("select 2")).value(0, 0).toInt(), 2);
    EXPECT_TRUE(scriptedUi().messages.empty()) << scriptedUi().messages.front().text.toStdString();
    const qlonglong renewed = pidOf(DE1().CNN1);
    EXPECT_NE(renewed, lost);
    EXPECT_EQ(markerPid(), renewed);
    EXPECT_EQ(sessions(lost), 0);
    EXPECT_EQ(otherLogsIn(*other, false), kAlreadyLoggedInMessage);
    // No logoff was recorded, so the marker moved to the new session without the user being logged
    // out in between.
    EXPECT_EQ(logoffRows(), 0);
}

// A hand-off session ends when its chart is closed: the end of the program
// frees the user, and the next login is not told of a session that ended
// without its logout.
TEST_F(OneLoginTest, TheEndOfTheProgramFreesTheUser) {
    gCalledFromPelidra = true;
    Validate_Login(QStringLiteral("admin"), QString());
    ASSERT_EQ(gUserID, QStringLiteral("Admin"));
    // A hand-off login writes a marker for its session just as a password login does, which is why
    // the next attempt is refused.
    ASSERT_EQ(markerPid(), pidOf(DE1().CNN1));
    const std::unique_ptr<Connection> other = otherWorkstation();
    EXPECT_EQ(otherLogsIn(*other, false), kAlreadyLoggedInMessage);
    RunProgramEnding();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from ActiveLogins")).toInt(), 0);
    // Accepted with no message at all. A marker left behind by a dead session would have brought
    // kStaleLoginClearedMessage instead.
    EXPECT_EQ(otherLogsIn(*other, true), QString());
}

} // namespace
} // namespace tavrel
