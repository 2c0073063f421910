// Save and Close when the server goes away at any moment of the commit: what
// was changed stays on the screen and staged, the next press once the server
// is back stores it once, and no press says saved when nothing was stored.
#include "SettingsScreenFixture.h"

#include "data/ConnectionWatch.h"
#include "host/SettingsEventLogger.h"
#include "support/SilentRelay.h"

#include <optional>


namespace tavrel::test {
namespace {

const QString kTryAgain = QStringLiteral("Please try again when the database server is available.");
const QString kSomeoneElse = QStringLiteral("Someone else has made changes");
const QString kIntegrityEnabled = QStringLiteral("Audit Trail Integrity was enabled.");

// Where in the commit the server goes away.
enum class Moment {
    BeforeTheFirstStatement,
    WhileAWriteWaitsOnALock,
    BetweenTheRowsAndTheCommit,
    AtTheCommitWithheld,
    AtTheCommitRunWithItsAnswerLost,
    // The COMMIT runs and no answer ever comes, the connection kept open.
    AtTheCommitRunWithNoAnswer,
};

class SettingsLostSave : public SettingsScreenTest, public ::testing::WithParamInterface<Moment> {
protected:
    void SetUp() override {
        SettingsScreenTest::SetUp();
        putSetting(QStringLiteral("StartupCheck"), QStringLiteral("True"));
        putSetting(QStringLiteral("AuditTrailOn"), QStringLiteral("True"));
        putSetting(QStringLiteral("AuditIntegrity"), QStringLiteral("False"));
        gAuditTrailOn = true;
        // The event rows go where the program writes them: on its own connection.
        setSettingsEventLogHook([](const QString& user, const QString& code, const QString& description) {
            SettingsEventLogger().LogEvent(user, code, description);
        });
        setAuditIntegrityHooks({[this] { ++integrityEnabled; }, [] {}});
        other = otherWorkstation();
        // The program's connection goes the way the server can be lost on.
        cn().Close();
        cn().Open(relay.params(mDatabase));
    }
    void TearDown() override {
        setStatementObserver(cn(), {});
        if (lockHolder && lockHolder->inTransaction()) lockHolder->RollbackTrans();
        relay.restore();
        SettingsScreenTest::TearDown();
    }

    // Counted past the program's connection, straight on the server.
    long count(const QString& sql) { return other->exec(sql).value(0, 0).toLongLong(); }
    long switchedOff() {
        return count(QStringLiteral("select count(*) from Settings where Setting = 'StartupCheck' and CurrentValue = 'False'"));
    }
    long auditRows() {
        return count(QStringLiteral("select count(*) from AuditTrail where TableKeyLiterals = 'Setting: StartupCheck'"));
    }
    long eventRows() {
        return count(QStringLiteral("select count(*) from SettingsEventLog where EventDescription = '") + kIntegrityEnabled +
                     u'\'');
    }
    long told(const QString& part) {
        return std::count_if(messages().begin(), messages().end(),
                             [&](const ShownMessage& m) { return m.text.contains(part); });
    }
    // Arms the loss of the moment; the press follows.
    void arm(Moment moment) {
        const auto isSettingsWrite = [](const QString& sql) {
            const QString s = sql.trimmed().toLower();
            return s.startsWith(QLatin1String("update")) && s.contains(QLatin1String("settings")) &&
                   !s.contains(QLatin1String("interfacesettings"));
        };
        switch (moment) {
        case Moment::BeforeTheFirstStatement:
            relay.cut();
            return;
        case Moment::WhileAWriteWaitsOnALock:
            lockHolder = otherWorkstation();
            lockHolder->BeginTrans();
            lockHolder->exec(QStringLiteral("select 1 from Settings where Setting = 'StartupCheck' for update"));
            cutWhileWaiting(cn(), relay, isSettingsWrite);
            return;
        case Moment::BetweenTheRowsAndTheCommit:
            // The first statement after the settings rows are written.
            cutAfterStatement(cn(), relay, isSettingsWrite);
            return;
        case Moment::AtTheCommitWithheld:
            relay.cutOnStatement(QStringLiteral("COMMIT"), SilentRelay::Delivery::Withhold);
            return;
        case Moment::AtTheCommitRunWithItsAnswerLost:
            relay.cutOnStatement(QStringLiteral("COMMIT"), SilentRelay::Delivery::PassOn);
            return;
        case Moment::AtTheCommitRunWithNoAnswer:
            // A short statement limit for the press alone: the wait for the
            // answer ends a moment past it.
            limitBefore = cn().CommandTimeout();
            cn().setCommandTimeout(2);
            setAnswerGrace(cn(), 200);
            relay.cutOnStatement(QStringLiteral("COMMIT"), SilentRelay::Delivery::Unanswered);
            return;
        }
    }

    SilentRelay relay;
    std::unique_ptr<Connection> other;
    std::unique_ptr<Connection> lockHolder;
    std::optional<int> limitBefore;
    int integrityEnabled = 0;
};

TEST_P(SettingsLostSave, KeepsTheChangesAndTheNextPressStoresThemOnce) {
    const Moment moment = GetParam();
    open();
    choose(QStringLiteral("General\\Main"));
    ASSERT_TRUE(check(QStringLiteral("StartupCheck"))->isChecked());
    check(QStringLiteral("StartupCheck"))->click();
    check(QStringLiteral("AuditIntegrity"))->click();
    ASSERT_FALSE(check(QStringLiteral("StartupCheck"))->isChecked());
    ASSERT_TRUE(check(QStringLiteral("AuditIntegrity"))->isChecked());
    messages().clear();

    const long marksBefore = count(QStringLiteral("select count(*) from dbo.SaveMarks"));
    arm(moment);
    screen->btnOK_Click();
    const bool ran = moment == Moment::AtTheCommitRunWithItsAnswerLost || moment == Moment::AtTheCommitRunWithNoAnswer;
    if (lockHolder) lockHolder->RollbackTrans();
    setAnswerGrace(cn(), 5000);

    // The server is still away while the message is read.
    EXPECT_EQ(told(kTryAgain), 1);
    if (moment == Moment::AtTheCommitRunWithNoAnswer) {
        EXPECT_EQ(told(QStringLiteral("did not answer within")), 1);
    }
    EXPECT_EQ(messages().size(), 1u);
    EXPECT_NE(screen->result(), int(QDialog::Accepted)) << "the screen stays";
    EXPECT_FALSE(check(QStringLiteral("StartupCheck"))->isChecked());
    EXPECT_TRUE(check(QStringLiteral("AuditIntegrity"))->isChecked());
    // All of the commit or nothing of it: the setting, its audit row and the event row.
    EXPECT_EQ(switchedOff(), ran ? 1 : 0);
    EXPECT_EQ(auditRows(), ran ? 1 : 0);
    EXPECT_EQ(eventRows(), ran ? 1 : 0);
    EXPECT_EQ(integrityEnabled, 0) << "nobody is told of a switch not known to be stored";
    // One press, one save transaction sent: its mark, once, where it ran.
    EXPECT_EQ(count(QStringLiteral("select count(*) from dbo.SaveMarks")) - marksBefore, ran ? 1 : 0);

    // Back: Save and Close with no new edit.
    setStatementObserver(cn(), {});
    relay.restore();
    if (limitBefore) cn().setCommandTimeout(*limitBefore);
    messages().clear();
    screen->btnOK_Click();
    EXPECT_EQ(screen->result(), int(QDialog::Accepted));
    EXPECT_EQ(told(kSomeoneElse), 0);
    EXPECT_EQ(told(kTryAgain), 0);
    EXPECT_EQ(switchedOff(), 1);
    EXPECT_EQ(auditRows(), 1);
    EXPECT_EQ(eventRows(), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Settings where Setting = 'AuditIntegrity' and CurrentValue = 'True'")),
              1);
    EXPECT_EQ(integrityEnabled, 1);
    EXPECT_TRUE(gSettingsCommitted);
}

INSTANTIATE_TEST_SUITE_P(Moments, SettingsLostSave,
                         ::testing::Values(Moment::BeforeTheFirstStatement, Moment::WhileAWriteWaitsOnALock,
                                           Moment::BetweenTheRowsAndTheCommit, Moment::AtTheCommitWithheld,
                                           Moment::AtTheCommitRunWithItsAnswerLost, Moment::AtTheCommitRunWithNoAnswer),
                         [](const ::testing::TestParamInfo<Moment>& info) {
                             switch (info.param) {
                             case Moment::BeforeTheFirstStatement: return std::string("BeforeTheFirstStatement");
                             case Moment::WhileAWriteWaitsOnALock: return std::string("WhileAWriteWaitsOnALock");
                             case Moment::BetweenTheRowsAndTheCommit: return std::string("BetweenTheRowsAndTheCommit");
                             case Moment::AtTheCommitWithheld: return std::string("AtTheCommitWithheld");
                             case Moment::AtTheCommitRunWithItsAnswerLost:
                                 return std::string("AtTheCommitRunWithItsAnswerLost");
                             case Moment::AtTheCommitRunWithNoAnswer: return std::string("AtTheCommitRunWithNoAnswer");
                             }
                             return std::string();
                         });

using SettingsLostOnce = SettingsLostSave;

// A commit whose answer was lost while the server stayed up: the table is read
// again at once, the changes are found stored, and the screen closes as saved
// without a word of trying again.
TEST_F(SettingsLostOnce, ACommitFoundStoredAfterItsAnswerWasLostClosesTheScreen) {
    open();
    choose(QStringLiteral("General\\Main"));
    check(QStringLiteral("StartupCheck"))->click();
    messages().clear();
    relay.cutOnStatement(QStringLiteral("COMMIT"), SilentRelay::Delivery::PassOn, SilentRelay::Afterwards::ListenOn);
    screen->btnOK_Click();
    EXPECT_EQ(told(kTryAgain), 0);
    EXPECT_EQ(told(kSomeoneElse), 0);
    EXPECT_EQ(screen->result(), int(QDialog::Accepted));
    EXPECT_EQ(switchedOff(), 1);
    EXPECT_EQ(auditRows(), 1);
}

// Cancel after a lost save drops what was kept: nothing is stored by a later save.
TEST_F(SettingsLostOnce, CancelAfterALostSaveDropsTheKeptChanges) {
    open();
    choose(QStringLiteral("General\\Main"));
    check(QStringLiteral("StartupCheck"))->click();
    relay.cut();
    screen->btnOK_Click();
    relay.restore();
    screen->btnCancel_Click();
    EXPECT_TRUE(CommitConfig());
    EXPECT_EQ(switchedOff(), 0);
    EXPECT_EQ(auditRows(), 0);
}

} // namespace
} // namespace tavrel::test
