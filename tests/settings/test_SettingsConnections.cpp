#include "SettingsScreenFixture.h"

#include "core/ConfigItem.h"
#include "data/DbErrorNumbers.h"

#include <QPlainTextEdit>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

// A second database on the test server with a login of its own, reached over
// TCP, where the server asks for the password.
class SettingsConnections : public test::SettingsScreenTest {
protected:
    void SetUp() override {
        SettingsScreenTest::SetUp();
        mRole = mDatabase + QStringLiteral("_sib");
        mSibling = mDatabase + QStringLiteral("_sibdb");
        admin.Open(test::serverParams(QStringLiteral("postgres")));
        admin.exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(mRole, kPassword));
        admin.exec(QStringLiteral("CREATE DATABASE %1 OWNER %2").arg(mSibling, mRole));
    }
    void TearDown() override {
        SettingsScreenTest::TearDown();
        admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(mSibling));
        admin.exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(mRole));
        admin.Close();
    }
    QString serverLine() const {
        const int port = test::serverParams(QString()).port;
        return QStringLiteral("127.0.0.1:%1").arg(port);
    }
    void press(const QString& path, const QString& name) {
        if (shownPath() != path) choose(path);
        const int at = screen->FindSettingButton(name);
        ASSERT_GT(at, 0) << name.toStdString();
        screen->btnSetting[at]->setEnabled(true);
        screen->btnSetting[at]->click();
    }

    // The role's password holds a blank, a quote and a semicolon: it reaches the server only as one value.
    const QString kPassword = QStringLiteral("se cret''x;");
    const QString kTypedPassword = QStringLiteral("se cret'x;");
    Connection admin;
    QString mRole;
    QString mSibling;
};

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
    // The prefix, the database layer's error number, two blanks and the server's description.
    const QRegularExpression refusal(QStringLiteral("^Connect to Pelidra database failed\\.  -?\\d+  .*password "
                                                    "authentication failed"));
    EXPECT_TRUE(refusal.match(messages()[0].text).hasMatch()) << messages()[0].text.toStdString();
    // The typed values stay on the panel and are pending, not committed.
    EXPECT_EQ(input(QStringLiteral("PelidraDatabasePassword"))->text(), QStringLiteral("wrong"));
    EXPECT_EQ(input(QStringLiteral("PelidraSQLServerName"))->text(), serverLine());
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
    test::scriptedUi().onShow(QStringLiteral("frmInterfaceFileViewer"), [&](QDialog& d) {
        viewed << d.windowTitle() + QStringLiteral("|") +
                      d.findChild<QPlainTextEdit*>(QStringLiteral("txtMsg"))->toPlainText();
        return int(QDialog::Accepted);
    });
    open();
    const QString path = QStringLiteral("Daily Extract\\General");
    press(path, QStringLiteral("DailyExtractViewLog"));
    execute(QStringLiteral("insert into DailyExtractLog (EntryID, EntryDateTime, EntryText) values "
                           "(1, '2026-03-04 07:05:09', 'first'), (2, '2026-03-04 17:05:09', 'same moment, lower'), "
                           "(3, '2026-03-04 17:05:09', 'same moment, higher'), (4, NULL, NULL)"));
    press(path, QStringLiteral("DailyExtractViewLog"));
    ASSERT_EQ(viewed.size(), 2);
    EXPECT_EQ(viewed[0], QStringLiteral("Daily Extract Log|NOTHING IN LOG"));
    EXPECT_EQ(viewed[1].section(u'|', 0, 0), QStringLiteral("Daily Extract Log"));
    const QStringList lines = viewed[1].section(u'|', 1).split(QStringLiteral("\n"));
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("03/04/26 17:05:09: same moment, higher"));
    EXPECT_EQ(lines[1], QStringLiteral("03/04/26 17:05:09: same moment, lower"));
    EXPECT_EQ(lines[2], QStringLiteral("03/04/26 07:05:09: first"));
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral(": ")));   // an entry without a moment comes last

    test::scriptedUi().answer(vbYes);
    press(path, QStringLiteral("DailyExtractResetLastDay"));
    EXPECT_EQ(messages().back().text, QStringLiteral("Reset Completed."));
    execute(QStringLiteral("insert into InterfaceSettings (OptionField, OptionValue) values ('DailyExtractLastDay', "
                           "'03/03/26')"));
    test::scriptedUi().answer(vbNo);
    press(path, QStringLiteral("DailyExtractResetLastDay"));
    EXPECT_EQ(messages().back().text, QStringLiteral("Are you sure you want to retry the last transmission?"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from InterfaceSettings where OptionField = "
                                    "'DailyExtractLastDay'"))
                  .toInt(),
              1);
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
