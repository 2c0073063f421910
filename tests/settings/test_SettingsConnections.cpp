/*
 * Drives the settings screen's connection and log buttons against real listeners and databases.
 * Most tests write settings, open the screen, edit inputs and press a button, then look at the
 * messages shown, the table and the passwords that arrived. Two kinds of target are used: a
 * PasswordCatcher records what a connection sends and refuses the login, while the fixture's
 * second database accepts its own role, so that a test can succeed. A stored password must be
 * bound after its server, database and login are written, because the binding ties it to the place
 * stored at that moment.
 */
#include "SettingsScreenFixture.h"
#include "support/PasswordCatcher.h"

#include "core/AccessLevels.h"
#include "core/ConfigItem.h"
#include "core/StoredSecrets.h"
#include "core/modPelidraFunctions.h"
#include "host/UserAdministration.h"
#include "data/DbErrorNumbers.h"

#include <QPlainTextEdit>
#include <cstring>
#include <optional>
#include <QRegularExpression>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tavrel {
namespace {

// A second database on the test server with a login of its own, reached over
// TCP, where the server asks for the password.
class SettingsConnections : public test::SettingsScreenTest {
protected:
    // The base class runs first because the role and database names are built from mDatabase. The
    // role is created before the database it is to own.
    void SetUp() override {
        SettingsScreenTest::SetUp();
        mRole = mDatabase + QStringLiteral("_sib");
        mSibling = mDatabase + QStringLiteral("_sibdb");
        admin.Open(test::serverParams(QStringLiteral("postgres")));
        admin.exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(mRole, kPassword));
        admin.exec(QStringLiteral("CREATE DATABASE %1 OWNER %2").arg(mSibling, mRole));
    }
    // The base class is torn down first, then the database is dropped before its role, since
    // PostgreSQL refuses to drop a role that still owns a database. FORCE ends sessions a test may
    // have left open there, which would otherwise block the drop.
    void TearDown() override {
        SettingsScreenTest::TearDown();
        admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(mSibling));
        admin.exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(mRole));
        admin.Close();
    }
    // The numeric address makes the client use TCP rather than a local socket, and the port is the
    // test server's own.
    QString serverLine() const {
        const int port = test::serverParams(QString()).port;
        return QStringLiteral("127.0.0.1:%1").arg(port);
    }
    // Chooses the panel only when another one is shown, so a test can type values first and then
    // press. An index of zero or less counts as not found. The assertion leaves only this helper,
    // so the calling test runs on after a failure.
    void press(const QString& path, const QString& name) {
        if (shownPath() != path) choose(path);
        const int at = screen->FindSettingButton(name);
        ASSERT_GT(at, 0) << name.toStdString();
        // A click on a disabled Qt button does nothing, so the button is enabled first, whatever
        // state the panel left it in.
        screen->btnSetting[at]->setEnabled(true);
        screen->btnSetting[at]->click();
    }

    // The role's password holds a blank, a quote and a semicolon: it reaches the server only as one value.
    const QString kPassword = QStringLiteral("se cret''x;");
    // The same password as the server knows it. In kPassword the quote is doubled for the SQL
    // literal of CREATE ROLE, so se cret''x; there becomes se cret'x; here.
    const QString kTypedPassword = QStringLiteral("se cret'x;");
    Connection admin;
    QString mRole;
    QString mSibling;
};

using test::PasswordCatcher;

// Binds the stored password to the place stored beside it, as the settings' Save does.
void bindAsStored(Connection& cn, const char* password) {
    // The argument is the name of the password's setting, not the password itself. A name that is
    // not in the list binds nothing and raises no failure here.
    for (const StoredSecretConnection& c : StoredSecretConnections())
        if (qstrcmp(c.password, password) == 0) BindStoredPassword(cn, c);
}

// A stored password goes only to the server, database and login it was stored
// for: changed on the panel, the test asks for one (sending nothing when the
// user cancels), and a password typed on the panel goes as typed.
TEST_F(SettingsConnections, AStoredPasswordGoesOnlyWhereItWasStoredFor) {
    // Apart from path and button, the fields are names of settings. They serve both as keys for
    // putSetting and as names of inputs on the panel.
    struct Case {
        const char* path;
        const char* button;
        const char* enable;
        const char* server;
        const char* database;
        const char* login;
        const char* password;
    };
    const Case sections[] = {
        {"Pelidra Link\\Main", "TestPelidraConnection", "PelidraEnabled", "PelidraSQLServerName",
         "PelidraDatabaseName", "PelidraDatabaseLogin", "PelidraDatabasePassword"},
        {"Vermont Oxford\\General", "VONTryConnection", "UseVONModule", "VONeNICQServerName", "VONeNICQDatabaseName",
         "VONeNICQCommonLoginName", "VONCommonLoginPassword"},
        {"Daily Extract\\General", "DailyExtractTryConnection", "DailyExtractEnabled", "DailyExtractSQLInstance",
         "DailyExtractSQLDatabase", "DailyExtractSQLUser", "DailyExtractSQLPassword"},
    };
    const QString secret = QStringLiteral("the stored one");
    // The Vermont Oxford panel must pass validation before its button tries a connection, and a
    // centre number of three characters or fewer fails it.
    putSetting(QStringLiteral("VONCenterNumber"), QStringLiteral("1234"));
    putSetting(QStringLiteral("DailyExtractRunTime"), QStringLiteral("02:00"));
    for (const Case& section : sections) {
        SCOPED_TRACE(section.button);
        // Both listeners are new for each section, so their records start empty and the first
        // press can expect exactly one entry.
        PasswordCatcher stored;
        PasswordCatcher elsewhere;
        putSetting(QString::fromLatin1(section.enable), QStringLiteral("True"));
        putSetting(QString::fromLatin1(section.server), stored.serverLine());
        putSetting(QString::fromLatin1(section.database), QStringLiteral("unit"));
        putSetting(QString::fromLatin1(section.login), QStringLiteral("reader"));
        putSetting(QString::fromLatin1(section.password), secret);
        // This has to follow the writes above: the binding takes in the server, database and login
        // stored now, and a later change to one of them is what makes the password stay at home.
        bindAsStored(cn(), section.password);
        const QString path = QString::fromLatin1(section.path);
        const QString button = QString::fromLatin1(section.button);

        // Where it was stored for, it goes without a question.
        interop->accessLevel = kViewLevel;
        open();
        test::scriptedUi().reset();
        press(path, button);
        EXPECT_TRUE(test::scriptedUi().inputPrompts.empty());
        ASSERT_EQ(stored.given().size(), 1u);
        EXPECT_EQ(stored.given()[0].password, secret);

        // Each of server (and port), database and login changed on the panel.
        struct Change {
            const char* key;
            QString value;
            // A missing answer stands for Cancel and must lead to no connection. An empty string
            // is an answer: the connection is tried and the listener is given no password, which
            // is why that case has an answer but nothing sent.
            std::optional<QString> answer;   // to the question for a password
            std::optional<QString> sent;     // what the connection is given
        };
        // The server is changed twice, once cancelled and once answered. The database and login
        // cases keep the stored server, so their attempts arrive at the first listener, not the
        // second.
        const Change changes[] = {
            {section.server, elsewhere.serverLine(), std::nullopt, std::nullopt},
            {section.server, elsewhere.serverLine(), QStringLiteral("typed for the test"),
             QStringLiteral("typed for the test")},
            {section.database, QStringLiteral("other"), QString(), std::nullopt},
            {section.login, QStringLiteral("someone"), QStringLiteral("typed"), QStringLiteral("typed")},
        };
        for (const Change& change : changes) {
            SCOPED_TRACE(change.key);
            // The listeners keep their records from one change to the next, so the counts before
            // the press mark where the new entries begin.
            const std::size_t storedBefore = stored.given().size();
            const std::size_t elsewhereBefore = elsewhere.given().size();
            open();
            choose(path);
            input(QString::fromLatin1(change.key))->setText(change.value);
            test::scriptedUi().reset();
            test::scriptedUi().answerInput(change.answer);
            press(path, button);
            EXPECT_EQ(test::scriptedUi().inputPrompts.size(), 1u);
            std::vector<PasswordCatcher::Given> fresh;
            // Entries from both listeners are gathered in one list, so the size check below also
            // catches a second attempt sent to the other server.
            const auto takeFresh = [&](PasswordCatcher& catcher, std::size_t before) {
                const auto given = catcher.given();
                fresh.insert(fresh.end(), given.begin() + std::ptrdiff_t(before), given.end());
            };
            takeFresh(stored, storedBefore);
            takeFresh(elsewhere, elsewhereBefore);
            if (!change.answer) {
                EXPECT_TRUE(fresh.empty());   // cancelled: no connection at all
                EXPECT_TRUE(test::scriptedUi().messages.empty());
                continue;
            }
            // Exactly one attempt may arrive, and it must carry the answer to the question. The
            // stored password turning up here would mean that it had left its place.
            ASSERT_EQ(fresh.size(), 1u);
            EXPECT_EQ(fresh[0].password, change.sent);
        }

        // A password typed on the panel goes as typed, to any server, unasked.
        interop->accessLevel = 4;
        open();
        choose(path);
        input(QString::fromLatin1(section.server))->setText(elsewhere.serverLine());
        input(QString::fromLatin1(section.password))->setText(QStringLiteral("on the panel"));
        test::scriptedUi().reset();
        press(path, button);
        EXPECT_TRUE(test::scriptedUi().inputPrompts.empty());
        ASSERT_FALSE(elsewhere.given().empty());
        EXPECT_EQ(elsewhere.given().back().password, QStringLiteral("on the panel"));
        screen.reset();

        // Saved beside another server, the stored password would be sent there:
        // Save refuses it by name until the password is typed again.
        const auto storedServer = [&] {
            // Reads the table itself, so the checks see what was committed and not what is pending
            // on the panel.
            return scalar(QStringLiteral("select CurrentValue from Settings where Setting = $1"),
                          {QString::fromLatin1(section.server)})
                .toString();
        };
        open();
        choose(path);
        input(QString::fromLatin1(section.server))->setText(elsewhere.serverLine());
        test::scriptedUi().reset();
        screen->btnOK_Click();
        ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
        EXPECT_TRUE(test::scriptedUi().messages[0].text.contains(QString::fromLatin1(section.password)))
            << test::scriptedUi().messages[0].text.toStdString();
        EXPECT_TRUE(test::scriptedUi().messages[0].text.endsWith(QStringLiteral("nothing was saved.")));
        EXPECT_EQ(storedServer(), stored.serverLine());
        // Typing the password again is the only edit between the refused save and the accepted
        // one. The new server is still on the panel, so both are stored by the same save.
        input(QString::fromLatin1(section.password))->setText(QStringLiteral("for the new one"));
        test::scriptedUi().reset();
        screen->btnOK_Click();
        EXPECT_TRUE(test::scriptedUi().messages.empty());
        EXPECT_EQ(storedServer(), elsewhere.serverLine());
        screen.reset();
        // Saved with the new server, the password typed is stored for it and goes there unasked.
        const std::size_t toNewBefore = elsewhere.given().size();
        open();
        test::scriptedUi().reset();
        press(path, button);
        EXPECT_TRUE(test::scriptedUi().inputPrompts.empty());
        ASSERT_EQ(elsewhere.given().size(), toNewBefore + 1);
        EXPECT_EQ(elsewhere.given().back().password, QStringLiteral("for the new one"));
        screen.reset();
    }
}

// Whatever writes a connection's server (host or port), database or login,
// its stored password reaches only the place it was stored for:
// tavrel-admin set-setting refuses the move; a move written past the program
// (an older program, a hand edit) leaves the password bound to the former
// place, where no opener (the settings' connection test, the merge's Pelidra
// connection) sends it.
TEST_F(SettingsConnections, AStoredPasswordReachesNoPlaceItWasNotStoredFor) {
    const QString secret = QStringLiteral("the stored one");
    putSetting(QStringLiteral("VONCenterNumber"), QStringLiteral("1234"));
    putSetting(QStringLiteral("DailyExtractRunTime"), QStringLiteral("02:00"));
    // Matched by position with StoredSecretConnections(), so the order here must be the same as
    // there. The size check below notices an added connection but not a changed order.
    const struct {
        const char* path;
        const char* button;
        const char* enable;
    } screens[] = {
        {"Pelidra Link\\Main", "TestPelidraConnection", "PelidraEnabled"},
        {"Vermont Oxford\\General", "VONTryConnection", "UseVONModule"},
        {"Daily Extract\\General", "DailyExtractTryConnection", "DailyExtractEnabled"},
    };
    ASSERT_EQ(StoredSecretConnections().size(), std::size(screens));
    for (std::size_t at = 0; at < std::size(screens); ++at) {
        const StoredSecretConnection& connection = StoredSecretConnections()[at];
        const QString path = QString::fromLatin1(screens[at].path);
        const QString button = QString::fromLatin1(screens[at].button);
        SCOPED_TRACE(connection.password);
        // The first listener is the place the password is stored for, and the second is a place it
        // must not reach.
        PasswordCatcher home;
        PasswordCatcher elsewhere;
        const QString serverKey = QString::fromLatin1(connection.server);
        putSetting(QString::fromLatin1(screens[at].enable), QStringLiteral("True"));
        putSetting(serverKey, home.serverLine());
        putSetting(QString::fromLatin1(connection.database), QStringLiteral("unit"));
        putSetting(QString::fromLatin1(connection.login), QStringLiteral("reader"));
        putSetting(QString::fromLatin1(connection.password), secret);
        BindStoredPassword(cn(), connection);
        // Counts the attempts at both listeners together, so one comparison shows that nothing was
        // sent to either.
        const auto givenAnywhere = [&] { return home.given().size() + elsewhere.given().size(); };

        const struct {
            const char* key;
            QString value;
        } moves[] = {
            {connection.server, QStringLiteral("localhost:%1").arg(home.serverLine().section(u':', 1))},   // host
            {connection.server, elsewhere.serverLine()},                                                      // port
            {connection.database, QStringLiteral("other")},
            {connection.login, QStringLiteral("someone")},
        };
        for (const auto& move : moves) {
            const QString key = QString::fromLatin1(move.key);
            SCOPED_TRACE(move.value.toStdString());
            // Kept for two uses: to show that the refused write changed nothing, and to put the
            // setting back at the end of the pass.
            const QVariant before = stored(key);
            // The administration tool refuses the move, naming the password.
            const RuntimeError refused = test::raisedError([&] { SetSiteSetting(cn(), key, move.value); });
            EXPECT_TRUE(refused.description().contains(QString::fromLatin1(connection.password)))
                << refused.description().toStdString();
            EXPECT_TRUE(refused.description().endsWith(QStringLiteral("Nothing was written.")));
            EXPECT_EQ(stored(key), before);

            // Moved past the program: the test asks for a password (Cancel sends nothing) ...
            execute(QStringLiteral("update Settings set CurrentValue = $2 where Setting = $1"), {key, move.value});
            // Taken before both ways of connecting, so the comparison at the end of the pass
            // covers the button and, for Pelidra, the merge's connection as well.
            const std::size_t givenBefore = givenAnywhere();
            open();
            test::scriptedUi().reset();
            test::scriptedUi().answerInput(std::nullopt);
            press(path, button);
            EXPECT_EQ(test::scriptedUi().inputPrompts.size(), 1u);
            screen.reset();
            // ... and the merge's Pelidra connection fails, saying why.
            if (at == 0) {
                // There is nobody to ask for a password on this path, so it must return false and
                // give its reason through the second argument.
                std::unique_ptr<Connection> pelidra;
                QString failure;
                EXPECT_FALSE(OpenPelidraConnection(pelidra, &failure));
                EXPECT_EQ(failure, StoredPasswordElsewhereText(connection));
            }
            EXPECT_EQ(givenAnywhere(), givenBefore) << "the stored password went to a place it was not stored for";
            // Puts the former value back directly in the table. The place then agrees with the
            // binding again, so the next move differs from it in one part only.
            execute(QStringLiteral("update Settings set CurrentValue = $2 where Setting = $1"), {key, before});
        }

        // Where it was stored for, both send it.
        open();
        test::scriptedUi().reset();
        press(path, button);
        EXPECT_TRUE(test::scriptedUi().inputPrompts.empty());
        screen.reset();
        if (at == 0) {
            std::unique_ptr<Connection> pelidra;
            EXPECT_FALSE(OpenPelidraConnection(pelidra));   // the listener refuses every login
        }
        const std::vector<PasswordCatcher::Given> given = home.given();
        // Pelidra has two attempts, one from the button and one from OpenPelidraConnection, and
        // the other two sections have the button's alone. The refused and cancelled moves added
        // none.
        ASSERT_EQ(given.size(), at == 0 ? 2u : 1u);
        for (const PasswordCatcher::Given& one : given) EXPECT_EQ(one.password, secret);
        EXPECT_TRUE(elsewhere.given().empty());
        // With no password stored, a connection moves freely.
        putSetting(QString::fromLatin1(connection.password), QString());
        // SetSiteSetting returns the value it replaced, so the result is the home server although
        // the new one has been written.
        EXPECT_EQ(SetSiteSetting(cn(), serverKey, elsewhere.serverLine()), home.serverLine());
    }
}

// The committed server is a port where nothing listens, so a refusal from the database server, or
// a success, can only come from the values typed on the panel.
TEST_F(SettingsConnections, ATestUsesThePanelsValuesAndShowsTheServersRefusal) {
    putSetting(QStringLiteral("PelidraEnabled"), QStringLiteral("True"));
    putSetting(QStringLiteral("PelidraSQLServerName"), QStringLiteral("127.0.0.1:1"));   // committed: nothing there
    open();
    const QString path = QStringLiteral("Pelidra Link\\Main");
    choose(path);
    input(QStringLiteral("PelidraSQLServerName"))->setText(serverLine());
    input(QStringLiteral("PelidraDatabaseName"))->setText(mSibling);
    input(QStringLiteral("PelidraDatabaseLogin"))->setText(mRole);
    input(QStringLiteral("PelidraDatabasePassword"))->setText(QStringLiteral("wrong"));
    press(path, QStringLiteral("TestPelidraConnection"));
    ASSERT_EQ(messages().size(), 1u);
    // The prefix, the database layer's error number, two blanks and the refusal, naming the login.
    const QRegularExpression refusal(QStringLiteral("^Connect to Pelidra database failed\\.  -?\\d+  .*did not accept "
                                                    "the password given for the login \"%1\"")
                                         .arg(mRole));
    EXPECT_TRUE(refusal.match(messages()[0].text).hasMatch()) << messages()[0].text.toStdString();
    // The typed values stay on the panel and are pending, not committed.
    EXPECT_EQ(input(QStringLiteral("PelidraDatabasePassword"))->text(), QStringLiteral("wrong"));
    EXPECT_EQ(input(QStringLiteral("PelidraSQLServerName"))->text(), serverLine());
    // ConfigItem already gives the typed server while the table still holds the old one: pressing
    // the test stages the panel's values but does not commit them.
    EXPECT_EQ(ConfigItem(QStringLiteral("PelidraSQLServerName")).toString(), serverLine());
    EXPECT_EQ(stored(QStringLiteral("PelidraSQLServerName")).toString(), QStringLiteral("127.0.0.1:1"));

    input(QStringLiteral("PelidraDatabasePassword"))->setText(kTypedPassword);
    press(path, QStringLiteral("TestPelidraConnection"));
    EXPECT_EQ(messages().back().text, QStringLiteral("Connection test successful."));

    // A password that tries to add a connection attribute is only a wrong password.
    input(QStringLiteral("PelidraDatabasePassword"))->setText(kTypedPassword + QStringLiteral(" dbname=postgres"));
    press(path, QStringLiteral("TestPelidraConnection"));
    EXPECT_TRUE(refusal.match(messages().back().text).hasMatch()) << messages().back().text.toStdString();
}

TEST_F(SettingsConnections, EachSectionTestsItsOwnDatabaseAndAnInvalidPanelTriesNothing) {
    struct Case {
        const char* path;
        const char* button;
        const char* enable;
        const char* server;
        const char* database;
        const char* login;
        const char* password;
    };
    // Pelidra is left out because the test above covers its button with the same second database.
    const Case cases[] = {
        {"Vermont Oxford\\General", "VONTryConnection", "UseVONModule", "VONeNICQServerName", "VONeNICQDatabaseName",
         "VONeNICQCommonLoginName", "VONCommonLoginPassword"},
        {"Daily Extract\\General", "DailyExtractTryConnection", "DailyExtractEnabled", "DailyExtractSQLInstance",
         "DailyExtractSQLDatabase", "DailyExtractSQLUser", "DailyExtractSQLPassword"},
    };
    putSetting(QStringLiteral("VONCenterNumber"), QStringLiteral("1234"));
    putSetting(QStringLiteral("DailyExtractRunTime"), QStringLiteral("02:00"));
    for (const Case& c : cases) {
        putSetting(QString::fromLatin1(c.enable), QStringLiteral("True"));
        putSetting(QString::fromLatin1(c.server), serverLine());
        putSetting(QString::fromLatin1(c.database), mSibling);
        putSetting(QString::fromLatin1(c.login), mRole);
        putSetting(QString::fromLatin1(c.password), kTypedPassword);
        // With the binding in place the stored password counts as stored for this server, database
        // and login, so the test can connect with it.
        bindAsStored(cn(), c.password);
        open();
        press(QString::fromLatin1(c.path), QString::fromLatin1(c.button));
        ASSERT_FALSE(messages().empty()) << c.button;
        EXPECT_EQ(messages().back().text, QStringLiteral("Connection test successful.")) << c.button;
    }
    // The eNICQ database name is wrong: the Vermont Oxford prefix.
    open();
    choose(QStringLiteral("Vermont Oxford\\General"));
    input(QStringLiteral("VONeNICQDatabaseName"))->setText(QStringLiteral("no_such_database"));
    press(QStringLiteral("Vermont Oxford\\General"), QStringLiteral("VONTryConnection"));
    // Only the start is compared, because the text after the two blanks depends on why the
    // connection failed.
    EXPECT_TRUE(messages().back().text.startsWith(QStringLiteral("Connect to Vermont Oxford eNICQ database failed.  ")));

    // A centre number too short fails the panel: only the validation speaks.
    messages().clear();
    input(QStringLiteral("VONCenterNumber"))->setText(QStringLiteral("12"));
    press(QStringLiteral("Vermont Oxford\\General"), QStringLiteral("VONTryConnection"));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_TRUE(messages()[0].text.startsWith(QStringLiteral("\"Center Number\" must be over 3 characters long.")));
}

TEST_F(SettingsConnections, TheLogShowsNewestFirstAndTheRetryForgetsTheLastDay) {
    putSetting(QStringLiteral("DailyExtractEnabled"), QStringLiteral("True"));
    QStringList viewed;
    // Stands in for the log window: it records the title and the text, joined by a bar, and
    // returns Accepted so that the press can finish. The bar lets the checks below split the two
    // apart again.
    test::scriptedUi().onShow(QStringLiteral("frmInterfaceFileViewer"), [&](QDialog& d) {
        viewed << d.windowTitle() + QStringLiteral("|") +
                      d.findChild<QPlainTextEdit*>(QStringLiteral("txtMsg"))->toPlainText();
        return int(QDialog::Accepted);
    });
    open();
    const QString path = QStringLiteral("Daily Extract\\General");
    press(path, QStringLiteral("DailyExtractViewLog"));
    // Entries 2 and 3 share one moment, so their order depends on EntryID, with the higher one
    // first. Entry 4 has neither moment nor text, which tests where such a row is placed and how
    // it is shown.
    execute(QStringLiteral("insert into DailyExtractLog (EntryID, EntryDateTime, EntryText) values "
                           "(1, '2026-03-04 07:05:09', 'first'), (2, '2026-03-04 17:05:09', 'same moment, lower'), "
                           "(3, '2026-03-04 17:05:09', 'same moment, higher'), (4, NULL, NULL)"));
    press(path, QStringLiteral("DailyExtractViewLog"));
    ASSERT_EQ(viewed.size(), 2);
    EXPECT_EQ(viewed[0], QStringLiteral("Daily Extract Log|NOTHING IN LOG"));
    EXPECT_EQ(viewed[1].section(u'|', 0, 0), QStringLiteral("Daily Extract Log"));
    // Takes what follows the first bar, which leaves out the title, and then splits it into one
    // line for each log entry.
    const QStringList lines = viewed[1].section(u'|', 1).split(QStringLiteral("\n"));
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("03/04/26 17:05:09: same moment, higher"));
    EXPECT_EQ(lines[1], QStringLiteral("03/04/26 17:05:09: same moment, lower"));
    EXPECT_EQ(lines[2], QStringLiteral("03/04/26 07:05:09: first"));
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral(": ")));   // an entry without a moment comes last

    // The first reset comes before this test has written a last day, and it still reports
    // completion, so a missing row is not treated as a failure.
    test::scriptedUi().answer(vbYes);
    press(path, QStringLiteral("DailyExtractResetLastDay"));
    EXPECT_EQ(messages().back().text, QStringLiteral("Reset Completed."));
    execute(QStringLiteral("insert into InterfaceSettings (OptionField, OptionValue) values ('DailyExtractLastDay', "
                           "'03/03/26')"));
    // Answering No must leave the row in place. The question is then the last message, because no
    // completion follows it.
    test::scriptedUi().answer(vbNo);
    press(path, QStringLiteral("DailyExtractResetLastDay"));
    EXPECT_EQ(messages().back().text, QStringLiteral("Are you sure you want to retry the last transmission?"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from InterfaceSettings where OptionField = "
                                    "'DailyExtractLastDay'"))
                  .toInt(),
              1);
    // Answering Yes deletes the row itself rather than emptying its value, so the count falls from
    // 1 to 0.
    test::scriptedUi().answer(vbYes);
    press(path, QStringLiteral("DailyExtractResetLastDay"));
    EXPECT_EQ(messages().back().text, QStringLiteral("Reset Completed."));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from InterfaceSettings where OptionField = "
                                    "'DailyExtractLastDay'"))
                  .toInt(),
              0);
}

} // namespace
} // namespace tavrel
