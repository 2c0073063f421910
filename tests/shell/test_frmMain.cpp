#include "core/DE1.h"
#include "core/Globals.h"
#include "core/modRegistryFunctions.h"
#include "host/WorkstationConfig.h"
#include "shell/frmMain.h"
#include "startup/frmBreakGlass.h"
#include "startup/frmLogin.h"
#include "startup/modConnect.h"
#include "startup/modDBConfig.h"
#include "support/FakeInterop.h"
#include "support/FakeSettings.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

using test::scriptedUi;

// ---- what the window offers before a login --------------------------------------

TEST(frmMainLoad, TheConnectionDecidesWhatIsOffered) {
    struct Case {
        const char* name;
        bool connected;
        bool updateFailed;
        bool login;
    };
    const Case cases[] = {
        {"connected", true, false, true},
        {"schema not current", true, true, false},
        {"no connection", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gDBConnected = c.connected;
        gDBUpdateFailed = c.updateFailed;
        gAppCaption = QStringLiteral("Tavrel  -  Running under PostgreSQL");
        frmMain window;
        window.Form_Load();
        EXPECT_EQ(window.windowTitle(), gAppCaption);
        EXPECT_EQ(window.mnuSelectHospital->isEnabled(), c.login);
        EXPECT_EQ(window.mnuSelectHospital->text(), QStringLiteral("&Login"));
        // Until a login only the File menu works: the connection settings stay reachable.
        EXPECT_TRUE(window.mnuFile->menuAction()->isEnabled());
        EXPECT_TRUE(window.mnuDatabaseSettings->isEnabled());
        EXPECT_TRUE(window.mnuDatabaseSettingsFile->isEnabled());
        EXPECT_FALSE(window.mnuHelp->menuAction()->isEnabled());
        EXPECT_FALSE(window.mnuHelpBreakGlass->isVisible());
    }
    gDBConnected = false;
    gDBUpdateFailed = false;
}

TEST(frmMainLoad, TheFileMenuOpensTheConnectionScreens) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    setRegistryFile(HKEY_LOCAL_MACHINE, folder.filePath(QStringLiteral("machine.ini")));
    gWorkstationConfig = std::make_unique<WorkstationConfig>();
    gWorkstationConfig->Load(folder.path());
    scriptedUi().reset();
    gDBConnected = false;
    frmMain window;
    window.Form_Load();

    window.mnuDatabaseSettingsFile->trigger();
    EXPECT_EQ(scriptedUi().shownScreens, std::vector<QString>{QStringLiteral("frmDatabaseSettingsFile")});

    // Without a configuration file the settings screen closes itself while it loads.
    window.mnuDatabaseSettings->trigger();
    EXPECT_FALSE(scriptedUi().messages.empty());
    EXPECT_EQ(scriptedUi().shownScreens.size(), 1u);
    gWorkstationConfig.reset();
    setRegistryFile(HKEY_LOCAL_MACHINE, QString());
}

// ---- login, emergency access, closing -------------------------------------------

class frmMainTest : public test::DbTest {
protected:
    void SetUp() override {
        test::DbTest::SetUp();
        mInterop = &test::FakeInterop::install();
        resetInterop();
        mSettings = &test::installFakeSettings();
        (*mSettings)[QStringLiteral("BreakGlassAllowed")] = QStringLiteral("True");
        gDBConnected = true;
        gDBUpdateFailed = false;
        gAppCaption = QStringLiteral("Tavrel");
        gOrgID = QStringLiteral("NICU1");
        execute(QStringLiteral("insert into MedicalStaff (MedicalStaffID, FirstName, LastName) values "
                               "('jdoe', 'Jane', 'Doe'), ('plain', 'Pat', 'Plain')"));
        execute(QStringLiteral("insert into SecurityInfo (MedStaffID, NormalRoleID, BreakGlassRoleID) values "
                               "('jdoe', 3, 9), ('plain', 4, null)"));
        mWindow = std::make_unique<frmMain>();
        mWindow->Form_Load();
    }
    void TearDown() override {
        mWindow.reset();
        gDBConnected = false;
        test::DbTest::TearDown();
    }

    // Logs in through the login screen, as a user would.
    void logIn(const QString& userId) {
        scriptedUi().onShow(QStringLiteral("frmLogin"), [userId](QDialog& d) {
            auto& login = static_cast<frmLogin&>(d);
            login.txtUserID->setText(userId);
            login.cmdOK_Click();
            return int(QDialog::Accepted);
        });
        mWindow->mnuSelectHospital->trigger();
    }

    void confirmBreakGlass(const QString& word) {
        scriptedUi().onShow(QStringLiteral("frmBreakGlass"), [word](QDialog& d) {
            auto& screen = static_cast<frmBreakGlass&>(d);
            screen.txtInitiateBreakGlass->setText(word);
            screen.txtReason->setText(QStringLiteral("code blue"));
            screen.cmdOK_Click();
            return int(QDialog::Accepted);
        });
    }

    bool unloadEnds() {
        try {
            mWindow->Form_Unload();
            return false;
        } catch (const test::ProgramEnded&) {
            return true;
        }
    }

    test::FakeInteropState* mInterop = nullptr;
    QHash<QString, QVariant>* mSettings = nullptr;
    std::unique_ptr<frmMain> mWindow;
};

TEST_F(frmMainTest, ALoginOpensTheMenusAndOffersEmergencyAccessByRole) {
    struct Case {
        const char* name;
        const char* user;
        const char* allowed;
        bool shown;
        bool enabled;
    };
    const Case cases[] = {
        {"user with an emergency role", "jdoe", "True", true, true},
        {"user without one", "plain", "True", true, false},
        {"emergency access not allowed", "jdoe", "False", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        (*mSettings)[QStringLiteral("BreakGlassAllowed")] = QString::fromLatin1(c.allowed);
        logIn(QString::fromLatin1(c.user));
        EXPECT_EQ(gUserID, QString::fromLatin1(c.user));
        EXPECT_TRUE(mWindow->mnuHelp->menuAction()->isEnabled());
        EXPECT_EQ(mWindow->mnuHelpBreakGlass->isVisible(), c.shown);
        EXPECT_EQ(mWindow->mnuHelpBreakGlass->isEnabled(), c.enabled);
    }
}

TEST_F(frmMainTest, ARefusedLoginLeavesTheMenusClosed) {
    logIn(QStringLiteral("jdoe"));
    ASSERT_TRUE(mWindow->mnuHelp->menuAction()->isEnabled());
    mInterop->loginAccepted = false;
    logIn(QStringLiteral("jdoe"));
    EXPECT_EQ(gUserID, QString());
    EXPECT_FALSE(mWindow->mnuHelp->menuAction()->isEnabled());
    EXPECT_FALSE(mWindow->mnuHelpBreakGlass->isVisible());
}

TEST_F(frmMainTest, EmergencyAccessSwitchesTheRoleAndBack) {
    logIn(QStringLiteral("jdoe"));
    ASSERT_EQ(gUserRoleID, 3);
    mInterop->calls.clear();

    // A refused confirmation changes nothing.
    confirmBreakGlass(QStringLiteral(" yes"));
    mWindow->mnuHelpBreakGlass->trigger();
    EXPECT_FALSE(gBreakGlassActive);
    EXPECT_EQ(gUserRoleID, 3);
    EXPECT_EQ(mWindow->windowTitle(), QStringLiteral("Tavrel"));
    EXPECT_TRUE(mInterop->calls.isEmpty());

    confirmBreakGlass(QStringLiteral("YES"));
    mWindow->mnuHelpBreakGlass->trigger();
    EXPECT_TRUE(gBreakGlassActive);
    EXPECT_EQ(gUserRoleID, 9);
    EXPECT_EQ(mWindow->windowTitle(), QStringLiteral("Tavrel - BreakGlass Privileges Initiated"));
    EXPECT_EQ(mWindow->mnuHelpBreakGlass->text(), QStringLiteral("End &BreakGlass Privileges"));
    EXPECT_EQ(mInterop->calls, QStringList{QStringLiteral("SetBreakGlass(1)")});

    mWindow->mnuHelpBreakGlass->trigger();
    EXPECT_FALSE(gBreakGlassActive);
    EXPECT_EQ(gUserRoleID, 3);
    EXPECT_EQ(mWindow->windowTitle(), QStringLiteral("Tavrel"));
    EXPECT_EQ(mWindow->mnuHelpBreakGlass->text(), QStringLiteral("Initiate &BreakGlass Privileges"));
    EXPECT_EQ(mInterop->calls, (QStringList{QStringLiteral("SetBreakGlass(1)"), QStringLiteral("SetBreakGlass(0)")}));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from SystemUserActivityLog where UserID = 'jdoe' and "
                                    "UserSystemActivity = 'BreakGlass Privileges Ended' and "
                                    "UserSystemActivityCode = 16 and ComputerName is null "
                                    "and ActivityDateTime is not null"))
                  .toInt(),
              1);
}

TEST_F(frmMainTest, ClosingLogsTheUserOffAndEndsTheProgram) {
    (*mSettings)[QStringLiteral("AllowOneLogin")] = QStringLiteral("True");
    execute(QStringLiteral("insert into ActiveLogins (OrgID, UserID) values ('NICU1', 'jdoe'), ('NICU1', 'plain')"));
    logIn(QStringLiteral("jdoe"));

    mWindow->Form_QueryUnload();
    EXPECT_TRUE(unloadEnds());

    EXPECT_EQ(scalar(QStringLiteral("select count(*) from SystemUserActivityLog where UserID = 'jdoe' and "
                                    "UserSystemActivity = 'Logoff' and UserSystemActivityCode = 8 "
                                    "and ActivityDateTime is not null"))
                  .toInt(),
              1);
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(UserID::text, ',') from ActiveLogins")).toString(),
              QStringLiteral("plain"));
}

TEST_F(frmMainTest, ClosingWithNobodyLoggedInWritesNothing) {
    (*mSettings)[QStringLiteral("AllowOneLogin")] = QStringLiteral("True");
    execute(QStringLiteral("insert into ActiveLogins (OrgID, UserID) values ('NICU1', 'jdoe')"));
    gDBConnected = false;

    mWindow->Form_QueryUnload();
    EXPECT_TRUE(unloadEnds());

    EXPECT_EQ(scalar(QStringLiteral("select count(*) from SystemUserActivityLog")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from ActiveLogins")).toInt(), 1);
}

} // namespace
} // namespace tavrel
