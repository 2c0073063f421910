#include "data/DE1.h"
#include "data/modDBFunctions.h"
#include "core/Globals.h"
#include "core/frmTextEntry.h"
#include "core/modRegistryFunctions.h"
#include "host/WorkstationConfig.h"
#include "startup/frmDatabaseSettings.h"
#include "startup/modConnect.h"
#include "startup/modDBConfig.h"
#include "startup/modEncryption.h"
#include "support/FakeInterop.h"
#include "support/PasswordCatcher.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

using test::scriptedUi;

// The throw-away server as a configured server line: socket folder and port.
QString testServerLine() {
    // An unset or non-numeric PGPORT reads as 0, and the port is then left off so that the default
    // applies. With PGHOST=/run/postgresql and PGPORT=5433 the line is "/run/postgresql:5433".
    const int port = qEnvironmentVariableIntValue("PGPORT");
    return qEnvironmentVariable("PGHOST") + (port ? QStringLiteral(":%1").arg(port) : QString());
}

// A configuration file that names the test's database, read through a
// workstation configuration of the test's own; the program's logins exist.
class ConnectTest : public test::DbTest {
protected:
    // The order matters: the database must exist before roles can be created, and the registry
    // file must be redirected before the workstation configuration is loaded, so that the
    // machine's own values stay out of the test.
    void SetUp() override {
        test::DbTest::SetUp();
        ASSERT_TRUE(mFolder.isValid());
        // The first two are the logins used when nothing else is configured; the third is named by
        // the test that overrides the update login.
        for (const char* role : {"corvantauser", "qxlreader", "tavrel_site_updater"})
            createLoginRole(QString::fromLatin1(role));
        mInterop = &test::FakeInterop::install();
        setRegistryFile(HKEY_LOCAL_MACHINE, mFolder.filePath(QStringLiteral("machine.ini")));
        gWorkstationConfig = std::make_unique<WorkstationConfig>();
        gWorkstationConfig->Load(mFolder.path());
        gAppCaption = QStringLiteral("Tavrel");
        gDBConnected = false;
        // Records the command instead of running it, with the program first and its arguments
        // after it in one list. The lambda holds a pointer to this fixture.
        setUpdaterStarter([this](const QString& program, const QStringList& arguments) {
            mStarted << (QStringList{program} + arguments);
            return mStarterSucceeds;
        });
    }
    void TearDown() override {
        // The starter must go before the fixture does, because it refers to the fixture's members.
        setUpdaterStarter({});
        gWorkstationConfig.reset();
        setRegistryFile(HKEY_LOCAL_MACHINE, QString());
        test::DbTest::TearDown();
    }

    // PostgreSQL has no CREATE ROLE IF NOT EXISTS, so a DO block swallows the duplicate error. An
    // identifier cannot be a bound parameter and is put into the text as it stands; pass plain
    // role names only.
    void createLoginRole(const QString& role) {
        // Roles belong to the whole server and parallel test runs may race to create them.
        execute(QStringLiteral("DO $$ BEGIN CREATE ROLE %1 LOGIN; EXCEPTION WHEN duplicate_object OR unique_violation "
                               "THEN NULL; END $$")
                    .arg(role));
    }
    // Writes a nine-line file and points the workstation entry at it. It has no lines that bind
    // the passwords to a place, which the test about missing binding lines relies on.
    void writeConfig(const QString& server, const QString& database) {
        const QString path = mFolder.filePath(QStringLiteral("db.cfg"));
        QStringList lines;
        // The position gives each value its meaning: server, database, update password, read-only
        // password, screen password, then four audit values that stay empty here.
        for (const QString& value : {server, database, QStringLiteral("upd-pw"), QStringLiteral("ro-pw"),
                                     QStringLiteral("screen"), QString(), QString(), QString(), QString()})
            lines << EncryptText(value);
        WriteDBConfigFile(path, lines);
        gWorkstationConfig->SetValue(QStringLiteral("DatabaseConfigFilePath"), path);
    }

    QTemporaryDir mFolder;
    test::FakeInteropState* mInterop = nullptr;
    // One entry per attempt to start the updater, including attempts that are made to fail.
    QList<QStringList> mStarted;
    // What the recording starter reports back; false plays an updater that cannot be started.
    bool mStarterSucceeds = true;
};

TEST_F(ConnectTest, ConnectsWithTheUpdateLoginAndMarksTheSession) {
    writeConfig(testServerLine(), mDatabase);

    Connect_To_Database();

    EXPECT_TRUE(gDBConnected);
    EXPECT_TRUE(scriptedUi().messages.empty());
    // The helper query must run over the connection the program has just opened, or it would
    // report the test's own login here.
    EXPECT_EQ(scalar(QStringLiteral("select current_user")).toString(), QStringLiteral("corvantauser"));
    EXPECT_EQ(scalar(QStringLiteral("select current_database()")).toString(), mDatabase);
    EXPECT_EQ(scalar(QStringLiteral("select current_setting('application_name')")).toString(),
              QStringLiteral("Tavrel ") + QSysInfo::machineHostName());
    // Compares the whole list, so the login check must be the one and only call made to the host.
    // It receives the server line as configured, not split into host and port.
    EXPECT_EQ(mInterop->calls, QStringList{QStringLiteral("CheckDatabaseLogin(%1,%2,corvantauser)")
                                               .arg(testServerLine(), mDatabase)});
    EXPECT_EQ(gDatabaseType, QStringLiteral("SQLServer"));
    EXPECT_EQ(gDBServerName, testServerLine());
    EXPECT_EQ(gDBName, mDatabase);
    EXPECT_EQ(gDBUpdatePassword, QStringLiteral("upd-pw"));
    EXPECT_EQ(gDBReadOnlyPassword, QStringLiteral("ro-pw"));
    EXPECT_EQ(gDBPasswordClause, QStringLiteral(";password=upd-pw"));
    // A server that is not "(local)" adds nothing after the database type.
    EXPECT_EQ(gAppCaption, QStringLiteral("Tavrel  -  Running under PostgreSQL"));
}

// The database's or the login's default may turn backslash escapes on; the
// program's own literals never depend on it.
TEST_F(ConnectTest, LiteralTextMeansWhatItSaysWhateverTheDatabaseDefault) {
    // Such defaults apply only to sessions opened later, so they have to be set before connecting.
    // The role's setting within the database outranks the database's own, and the program must win
    // over both.
    execute(QStringLiteral("ALTER DATABASE %1 SET standard_conforming_strings = off").arg(mDatabase));
    execute(QStringLiteral("ALTER ROLE corvantauser IN DATABASE %1 SET standard_conforming_strings = off").arg(mDatabase));
    writeConfig(testServerLine(), mDatabase);

    Connect_To_Database();

    ASSERT_TRUE(gDBConnected);
    EXPECT_EQ(scalar(QStringLiteral("select current_setting('standard_conforming_strings')")).toString(),
              QStringLiteral("on"));
    // The text holds a backslash directly before a quote. With the quote doubled the literal
    // contains \'' and, were escapes on, the server would take \' as a plain quote and the next
    // one as the end of the literal, leaving the rest to run as SQL.
    const QString text = QStringLiteral("C:\\share\\' or 1=1 --\\");
    EXPECT_EQ(scalar(QStringLiteral("select ") + SQLString(text)).toString(), text);
}

TEST_F(ConnectTest, ASuperuserLoginIsRefused) {
    writeConfig(testServerLine(), mDatabase);
    const QString superuser = qEnvironmentVariable("PGUSER", QStringLiteral("postgres"));
    // Confirms the precondition: were this login no superuser, a refusal would have some other
    // cause. It runs on the test's own connection, before the program connects.
    ASSERT_TRUE(scalar(QStringLiteral("select rolsuper from pg_roles where rolname = $1"), {superuser}).toBool());
    gWorkstationConfig->SetValue(QStringLiteral("DatabaseUpdateLogin"), superuser);

    Connect_To_Database();

    EXPECT_FALSE(gDBConnected);
    // A superuser can be recognised only once connected, so the refusal must also close the
    // connection again.
    EXPECT_FALSE(DE1().CNN1.isOpen());
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("Problem in connection to database: The login %1 is a database superuser.  Tavrel logs in "
                             "only with the database's own owner role.\r\n")
                  .arg(superuser));
}

TEST_F(ConnectTest, TheWorkstationConfigurationMayNameTheUpdateLogin) {
    writeConfig(testServerLine(), mDatabase);
    gWorkstationConfig->SetValue(QStringLiteral("DatabaseUpdateLogin"), QStringLiteral("tavrel_site_updater"));
    Connect_To_Database();
    EXPECT_TRUE(gDBConnected);
    EXPECT_EQ(scalar(QStringLiteral("select current_user")).toString(), QStringLiteral("tavrel_site_updater"));
    EXPECT_EQ(UpdateLoginName(), QStringLiteral("tavrel_site_updater"));
    // Overriding the update login leaves the read-only login at its default.
    EXPECT_EQ(ReadOnlyLoginName(), QStringLiteral("qxlreader"));
}

TEST_F(ConnectTest, AFailedOpenIsToldInTheServersWordsOrAsAServerOutOfReach) {
    // May be empty when PGHOST is unset. The stopped server line is then just ":1", and the
    // message is expected to name localhost.
    const QString host = qEnvironmentVariable("PGHOST");
    // No server listens on port 1.
    const QString stopped = host + QStringLiteral(":1");
    // The two cases differ in who knows the reason: a running server explains the missing database
    // itself, while for an unreachable one the program has to word it.
    const struct {
        QString server, database, reason;
    } cases[] = {
        {testServerLine(), QStringLiteral("no_such_database_here"),
         QStringLiteral("database \"no_such_database_here\" does not exist")},
        {stopped, mDatabase,
         QStringLiteral("The database server %1:1 cannot be reached.")
             .arg(host.isEmpty() ? QStringLiteral("localhost") : host)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server.toStdString());
        // The list keeps growing otherwise, and the count of one below has to belong to this
        // round.
        scriptedUi().messages.clear();
        writeConfig(c.server, c.database);

        Connect_To_Database();

        EXPECT_FALSE(gDBConnected);
        EXPECT_FALSE(DE1().CNN1.isOpen());
        ASSERT_EQ(scriptedUi().messages.size(), 1u);
        const auto& shown = scriptedUi().messages[0];
        EXPECT_EQ(shown.title, QStringLiteral("Error Message"));
        // Not the connection library's own account ("connection to server on socket ... failed: ...").
        EXPECT_EQ(shown.text, QStringLiteral("Problem in connection to database: ") + c.reason + QStringLiteral("\r\n"));
        // The recorded calls are not cleared between rounds, so this covers the earlier failure as
        // well.
        EXPECT_TRUE(mInterop->calls.isEmpty()) << "no login check after a failed open";
    }
}

TEST_F(ConnectTest, TheCaptionNamesALocalServerInAnyLetterCase) {
    for (const QString& server : {QStringLiteral("(local)"), QStringLiteral("(LOCAL)")}) {
        SCOPED_TRACE(server.toStdString());
        writeConfig(server, mDatabase);
        // The expected caption is this text with an addition, so it is put back before each round;
        // otherwise the second round would start from the first one's result.
        gAppCaption = QStringLiteral("Tavrel");
        Connect_To_Database();
        // The server name is recognised whatever its letter case but shown as configured. Only the
        // caption is checked, whether or not the connection opens.
        EXPECT_EQ(gAppCaption, QStringLiteral("Tavrel  -  Running under PostgreSQL  - ") + server);
    }
}

TEST_F(ConnectTest, ARefusedUpdateLoginCountsAsNoConnection) {
    writeConfig(testServerLine(), mDatabase);
    // The database itself lets the login in; the refusal comes from the host's check after the
    // open.
    mInterop->loginAccepted = false;
    Connect_To_Database();
    EXPECT_FALSE(gDBConnected);
    EXPECT_TRUE(scriptedUi().messages.empty()) << "the start routine tells the user";
}

TEST_F(ConnectTest, AnUnreadableConfigurationIsToldTwice) {
    // No file has been written and no path set. Reading the configuration reports the missing
    // location, and the connect routine then adds its own message.
    Connect_To_Database();
    EXPECT_FALSE(gDBConnected);
    ASSERT_EQ(scriptedUi().messages.size(), 2u);
    EXPECT_TRUE(scriptedUi().messages[0].text.startsWith(QStringLiteral("Location of database configuration file")));
    EXPECT_EQ(scriptedUi().messages[1].text, QStringLiteral("Could not retrieve database configuration settings."));
    EXPECT_TRUE(scriptedUi().messages[1].title.isEmpty());
}

TEST_F(ConnectTest, ServerLinesNameAHostOrASocketFolderAndAPort) {
    struct Case {
        const char* line;
        const char* host;
        int port;
    };
    // Text after a colon counts as a port only if it is a number, so "dbserver:notaport" stays
    // whole as a host. In "fe80::1" the last 1 belongs to the address; an IPv6 address needs
    // brackets to carry a port, and the brackets are dropped. Without a port, 5432 applies.
    const Case cases[] = {
        {"dbserver", "dbserver", 5432},
        {"dbserver:6543", "dbserver", 6543},
        {"/run/postgresql:5433", "/run/postgresql", 5433},
        {"[::1]:5434", "::1", 5434},
        {"fe80::1", "fe80::1", 5432},
        {"dbserver:notaport", "dbserver:notaport", 5432},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const ConnectionParams p = ServerLineParams(QString::fromLatin1(c.line), QStringLiteral("db"),
                                                            QStringLiteral("u"), QStringLiteral("pw"));
        EXPECT_EQ(p.host, QString::fromLatin1(c.host));
        EXPECT_EQ(p.port, c.port);
        EXPECT_EQ(p.database, QStringLiteral("db"));
        EXPECT_EQ(p.user, QStringLiteral("u"));
    }
}

// ---- the connection test of the settings screen --------------------------

TEST_F(ConnectTest, TheScreensConnectionTestTriesBothLogins) {
    // Both failures begin with this sentence; what follows tells which login was at fault.
    const QString failed =
        QStringLiteral("Connection to the database was not successful using the information entered on this screen.");
    struct Case {
        const char* name;
        QString database;
        QString readOnlyLogin;
        QString expectedStart;
    };
    // The wrong database would stop both logins, yet its message does not mention the read-only
    // password, which shows that the update login is tried first. Only the start of a message is
    // compared, because the error description comes from outside the program.
    const Case cases[] = {
        {"both logins work", mDatabase, QString(), QStringLiteral("Database connection test was successful.")},
        {"the update login fails", QStringLiteral("no_such_database_here"), QString(), failed + QStringLiteral("\r\n\r\nError description: ")},
        {"the read-only login fails", mDatabase, QStringLiteral("tavrel_no_such_role"),
         failed + QStringLiteral(" There is likely a problem with the QXLREADER password.\r\n\r\nError description: ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scriptedUi().messages.clear();
        // An empty value leaves the default login in force. The login named in the last case does
        // not exist, so the update login works and the read-only one fails.
        gWorkstationConfig->SetValue(QStringLiteral("DatabaseReadOnlyLogin"), c.readOnlyLogin);
        // Form_Load is left out on purpose: it would ask for the screen password and fill the
        // fields from a file, while here they are typed by hand.
        frmDatabaseSettings screen;
        screen.txtSQLServerName->setText(testServerLine());
        screen.txtDatabaseName->setText(c.database);
        // The fixture creates its roles without passwords, so these tests need a server that lets
        // them in without checking one.
        screen.txtDatabaseUpdatePassword->setText(QStringLiteral("x"));
        screen.txtDatabaseReadOnlyPassword->setText(QStringLiteral("y"));

        screen.cmdTestConnection_Click();

        ASSERT_EQ(scriptedUi().messages.size(), 1u);
        EXPECT_TRUE(scriptedUi().messages[0].text.startsWith(c.expectedStart)) << scriptedUi().messages[0].text.toStdString();
        // The waiting state has to be undone after a failure just as after a success, or the user
        // would be left with dead buttons.
        EXPECT_TRUE(screen.lblWait->isHidden());
        EXPECT_TRUE(screen.cmdOK->isEnabled() && screen.cmdCancel->isEnabled() && screen.cmdTestConnection->isEnabled());
    }
}

// The configuration's passwords reach only the server (host and port),
// database and login they were stored for. The screen's Save asks again for a
// password left as loaded beside a new server or database (Cancel writes
// nothing) and stores one typed with the new place; a file or workstation
// moved past the screen sends nothing at the start, and the screen's test
// asks for the password.
TEST_F(ConnectTest, TheConfigurationsPasswordsReachOnlyThePlaceTheyWereStoredFor) {
    // Each catcher acts as a server and keeps the passwords sent to it. The first is the place the
    // passwords are stored for, the second a place that must not receive them.
    test::PasswordCatcher stored;
    test::PasswordCatcher elsewhere;
    const QString path = mFolder.filePath(QStringLiteral("db.cfg"));
    gWorkstationConfig->SetValue(QStringLiteral("DatabaseConfigFilePath"), path);
    // Writes eleven lines: the usual nine and one binding for each of the two logins. A server
    // that differs from boundServer imitates a file edited without going through the screen. The
    // bindings name the database "unit" in every case.
    const auto writeFile = [&](const QString& server, const QString& database, const QString& boundServer) {
        QStringList lines;
        for (const QString& value : {server, database, QStringLiteral("upd-pw"), QStringLiteral("ro-pw"),
                                     QStringLiteral("screen"), QString(), QString(), QString(), QString()})
            lines << EncryptText(value);
        // The binding lines go in as ConfigPasswordPlaceLine returns them and are not passed
        // through EncryptText here.
        lines << ConfigPasswordPlaceLine(boundServer, QStringLiteral("unit"), QStringLiteral("corvantauser"))
              << ConfigPasswordPlaceLine(boundServer, QStringLiteral("unit"), QStringLiteral("qxlreader"));
        WriteDBConfigFile(path, lines);
    };
    // Answers for the coming text prompts, taken from the front. An empty entry means Cancel, and
    // so does a list that has run out.
    std::vector<std::optional<QString>> typed;
    // The handler refers to the list rather than copying it, so assigning new answers later is
    // enough to script the next prompts.
    scriptedUi().onShow(QStringLiteral("frmTextEntry"), [&typed](QDialog& d) {
        auto& entry = static_cast<frmTextEntry&>(d);
        const std::optional<QString> answer = typed.empty() ? std::nullopt : typed.front();
        if (!typed.empty()) typed.erase(typed.begin());
        if (answer) {
            entry.txtText->setText(*answer);
            entry.cmdOK_Click();
        } else {
            entry.cmdCancel_Click();
        }
        // The result is the same for OK and Cancel, so the caller has to learn of a cancel from
        // the entry form itself.
        return int(QDialog::Accepted);
    });
    // Looks at both catchers together, so that one count before and after a step reveals a
    // password sent to either of them.
    const auto given = [&] {
        std::vector<test::PasswordCatcher::Given> all = stored.given();
        for (const auto& one : elsewhere.given()) all.push_back(one);
        return all;
    };

    // As stored, the start sends it.
    writeFile(stored.serverLine(), QStringLiteral("unit"), stored.serverLine());
    // Only what arrives at the catcher is checked here, not whether a connection came about.
    Connect_To_Database();
    ASSERT_EQ(stored.given().size(), 1u);
    EXPECT_EQ(stored.given()[0].password, QStringLiteral("upd-pw"));

    const QString port = stored.serverLine().section(u':', 1);
    // Each move changes one part of the place and keeps the rest. The first keeps the port and
    // only names the host differently, so even another name for the same machine counts as another
    // place.
    const struct {
        const char* name;
        QString server;
        QString database;
        QString login;   // the workstation's update login
    } moves[] = {
        {"host", QStringLiteral("localhost:") + port, QStringLiteral("unit"), QString()},
        {"port", elsewhere.serverLine(), QStringLiteral("unit"), QString()},
        {"database", stored.serverLine(), QStringLiteral("other"), QString()},
        {"login", stored.serverLine(), QStringLiteral("unit"), QStringLiteral("someone")},
    };
    for (const auto& move : moves) {
        SCOPED_TRACE(move.name);
        gWorkstationConfig->SetValue(QStringLiteral("DatabaseUpdateLogin"), move.login);
        // The catchers are never emptied, so each round compares with the count at its own start.
        const std::size_t before = given().size();

        // Moved past the screen: the start sends nothing and says why.
        writeFile(move.server, move.database, stored.serverLine());
        scriptedUi().messages.clear();
        Connect_To_Database();
        EXPECT_FALSE(gDBConnected);
        ASSERT_EQ(scriptedUi().messages.size(), 1u);
        EXPECT_TRUE(scriptedUi().messages[0].text.startsWith(QStringLiteral("The stored ")))
            << scriptedUi().messages[0].text.toStdString();
        // The screen's test asks for the password; Cancel tests nothing.
        typed = {QStringLiteral("screen"), std::nullopt};
        {
            // The inner block destroys this screen before the second half of the round opens one
            // of its own.
            frmDatabaseSettings screen;
            screen.Form_Load();
            ASSERT_TRUE(screen.loaded());
            screen.cmdTestConnection_Click();
        }
        EXPECT_EQ(given().size(), before) << "a stored password went where it was not stored for";
        if (!move.login.isEmpty()) continue;   // the screen does not name the login

        // Moved on the screen with the passwords left as loaded: Save asks for them again.
        writeFile(stored.serverLine(), QStringLiteral("unit"), stored.serverLine());
        // Keeps the exact bytes, since a cancelled Save must not even rewrite the same values.
        const QByteArray asStored = [&] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        frmDatabaseSettings screen;
        typed = {QStringLiteral("screen"), std::nullopt};
        screen.Form_Load();
        ASSERT_TRUE(screen.loaded());
        screen.txtSQLServerName->setText(move.server);
        screen.txtDatabaseName->setText(move.database);
        // Form_Load has used up the first answer, so the first password prompt of this Save is
        // cancelled.
        screen.cmdOK_Click();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), asStored) << "cancelled: nothing written";
        // The update password is asked for first, then the read-only one. The screen password was
        // not changed and gets no prompt.
        typed = {QStringLiteral("new-upd"), QStringLiteral("new-ro")};
        scriptedUi().answerInput(QStringLiteral("Pat Smith"));
        // A completed Save ends the program; the test support turns that into an exception the
        // test can catch.
        EXPECT_THROW(screen.cmdOK_Click(), test::ProgramEnded);
        // Saving contacts no server: the new passwords are only stored.
        EXPECT_EQ(given().size(), before);

        // Stored with the new place, the typed password goes there.
        Connect_To_Database();
        const std::vector<test::PasswordCatcher::Given> now = given();
        if (move.server.startsWith(QStringLiteral("localhost"))) {
            // localhost may be tried first at an address nobody listens at.
            ASSERT_GE(now.size(), before + 1);
        } else {
            // The start uses the update login alone, so exactly one more password arrives.
            ASSERT_EQ(now.size(), before + 1);
        }
        EXPECT_EQ(now.back().password, QStringLiteral("new-upd"));
    }
}

// A file without its two binding lines (nine lines, as an older program's
// Save writes it) is bound to the server and database this workstation last
// connected with through it: moved past this program, it sends nothing and the
// start says why; put back, it connects again.
TEST_F(ConnectTest, AFileWithoutItsBindingLinesGoesOnlyWhereThisWorkstationLastConnectedWithIt) {
    test::PasswordCatcher elsewhere;
    writeConfig(testServerLine(), mDatabase);
    // This successful connection is what ties the file to its server and database; the refusals
    // below depend on it.
    Connect_To_Database();
    ASSERT_TRUE(gDBConnected);

    // One pair changes only the server, the other only the database. Either change is enough for a
    // refusal.
    for (const auto& [server, database] : {std::pair{elsewhere.serverLine(), mDatabase},
                                           std::pair{testServerLine(), QStringLiteral("other")}}) {
        SCOPED_TRACE((server + u' ' + database).toStdString());
        writeConfig(server, database);
        scriptedUi().messages.clear();
        Connect_To_Database();
        EXPECT_FALSE(gDBConnected);
        ASSERT_EQ(scriptedUi().messages.size(), 1u);
        EXPECT_TRUE(scriptedUi().messages[0].text.startsWith(
            QStringLiteral("The stored CORVANTAUSER password of the database configuration was stored for another "
                           "server, database or login")))
            << scriptedUi().messages[0].text.toStdString();
    }
    EXPECT_TRUE(elsewhere.given().empty()) << "a password went where this workstation never connected";

    // The refused attempts must not have replaced the remembered place, or the original file would
    // now be turned away.
    writeConfig(testServerLine(), mDatabase);
    scriptedUi().messages.clear();
    Connect_To_Database();
    EXPECT_TRUE(gDBConnected);
    EXPECT_TRUE(scriptedUi().messages.empty());
}

// ---- the upgrade check ---------------------------------------------------

class UpgradeCheckTest : public ConnectTest {
protected:
    // Sets everything in favour of an upgrade, so that a test only has to take away the one
    // condition it is about. The connected flag is set by hand; the program's own connect routine
    // does not run.
    void SetUp() override {
        ConnectTest::SetUp();
        gDBConnected = true;
        mInterop->upgradeCheckSkipped = false;
        mInterop->upgradeAvailable = true;
        mUpdateFolder = mFolder.filePath(QStringLiteral("updates"));
        ASSERT_TRUE(QDir().mkpath(mUpdateFolder));
    }
    // Inserts without looking for an existing row, so a test that calls it repeatedly has to
    // delete the old row first.
    void setUpdatePath(const QString& value) {
        execute(QStringLiteral("insert into Settings (Setting, CurrentValue) values ('ServerUpdatePath', $1)"), {value});
    }
    QString mUpdateFolder;
};

TEST_F(UpgradeCheckTest, AnOfferedUpgradeStartsTheUpdaterWithTwoArgumentsAndEnds) {
    // The single trailing backslash is removed before the folder goes to the host and to the
    // updater.
    setUpdatePath(mUpdateFolder + u'\\');
    EXPECT_THROW(CheckForApplicationUpgrade(), test::ProgramEnded);
    const QString programFolder = QCoreApplication::applicationDirPath();
    ASSERT_EQ(mStarted.size(), 1);
    // The updater is expected in the program's own folder and is told where the new files are and
    // where they belong.
    EXPECT_EQ(mStarted[0], (QStringList{programFolder + QStringLiteral("/updater.exe"), mUpdateFolder, programFolder}));
    EXPECT_TRUE(mInterop->calls.contains(QStringLiteral("IsUpgradeAvailable(%1)").arg(mUpdateFolder)));
}

TEST_F(UpgradeCheckTest, NothingHappensWhenThereIsNothingToDo) {
    // asksHost tells how far the check gets: true means it reached the question whether an upgrade
    // is available.
    struct Case {
        const char* name;
        bool connected;
        bool skipped;
        std::optional<QString> updatePath;   // nullopt: no row
        bool available;
        bool asksHost;
    };
    const QString missingFolder = QDir(QDir::tempPath()).filePath(QStringLiteral("tavrel-no-such-update-folder"));
    // The cases follow the conditions in turn: connection, the host's skip, a usable folder and
    // finally the offer. Each breaks one of them and leaves the offer standing, except the last,
    // which withdraws it.
    const Case cases[] = {
        {"not connected", false, false, QStringLiteral("."), true, false},
        {"the host skips the check", true, true, QStringLiteral("."), true, false},
        {"no setting row", true, false, std::nullopt, true, false},
        {"an empty setting", true, false, QString(), true, false},
        {"a folder that does not exist", true, false, missingFolder, true, false},
        {"two trailing backslashes keep one", true, false, QStringLiteral("\\\\"), true, false},
        {"the host offers nothing", true, false, QStringLiteral("."), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        execute(QStringLiteral("delete from Settings where Setting = 'ServerUpdatePath'"));
        if (c.updatePath) {
            QString path = *c.updatePath;
            // The table was built with placeholders: "." becomes the existing update folder, and
            // two backslashes are appended to it. Only one backslash is removed, so the remaining
            // path names no existing folder.
            if (path == QLatin1String(".")) path = mUpdateFolder;
            if (path == QLatin1String("\\\\")) path = mUpdateFolder + path;
            setUpdatePath(path);
        }
        gDBConnected = c.connected;
        mInterop->upgradeCheckSkipped = c.skipped;
        mInterop->upgradeAvailable = c.available;
        mInterop->calls.clear();
        mStarted.clear();

        EXPECT_NO_THROW(CheckForApplicationUpgrade());

        EXPECT_TRUE(mStarted.isEmpty());
        EXPECT_EQ(mInterop->calls.contains(QStringLiteral("IsUpgradeAvailable(%1)").arg(mUpdateFolder)), c.asksHost);
        // The skip question comes as soon as a connection exists and before the setting is looked
        // at, since it is also asked when the row is missing.
        EXPECT_EQ(mInterop->calls.contains(QStringLiteral("IsUpgradeCheckSkipped")), c.connected);
        // The messages are not cleared between rounds, so a single message from an earlier round
        // would fail here too.
        EXPECT_TRUE(scriptedUi().messages.empty());
        if (!c.updatePath) {
            EXPECT_EQ(scalar(QStringLiteral("select count(*) from Settings where Setting = 'ServerUpdatePath'")).toInt(), 0)
                << "the check never creates the setting";
        }
    }
}

TEST_F(UpgradeCheckTest, AnUpdaterThatCannotStartLetsTheProgramGoOn) {
    setUpdatePath(mUpdateFolder);
    mStarterSucceeds = false;
    EXPECT_NO_THROW(CheckForApplicationUpgrade());
    // One attempt is made and not repeated, and the program stays open because nothing would take
    // over from it.
    EXPECT_EQ(mStarted.size(), 1);
}

} // namespace
} // namespace tavrel
