// Every wait for the server ends within its bound, on every road: the opening
// and the reconnect, a statement that gets no answer, a batch of reads, and a
// session without a statement limit, which only a lost peer ends.
#include "support/SilentRelay.h"
#include "support/TestDb.h"

#include "data/ConnectionWatch.h"
#include "data/DbErrorNumbers.h"
#include "data/LostCommit.h"
#include "data/RuntimeError.h"
#include "data/SchemaUpgrade.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace tavrel;
using Delivery = test::SilentRelay::Delivery;
using Afterwards = test::SilentRelay::Afterwards;

namespace {

class ServerWaits : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        cn().Close();
        // Short bounds, so that a road that ends by its bound ends soon.
        setConnectTimeout(cn(), 1);
        setAnswerGrace(cn(), 200);
        cn().setCommandTimeout(1);
        cn().Open(mRelay.params(mDatabase));
    }
    void TearDown() override {
        dropLogin();
        mRelay.silenceAfterLogin(false);
        setConnectTimeout(cn(), 15);
        setAnswerGrace(cn(), 5000);
        cn().setCommandTimeout(Connection::kDefaultCommandTimeout);
        DbTest::TearDown();
    }
    // The server ends the program's session, as a pooler or an administrator
    // may; returns once it has.
    void endSession() {
        const QVariant pid = scalar(QStringLiteral("select pg_backend_pid()"));
        otherWorkstation()->exec(
            QStringLiteral("do $$ declare tries int := 0; begin perform pg_terminate_backend(%1); loop "
                           "perform pg_stat_clear_snapshot(); exit when not exists (select 1 from pg_stat_activity "
                           "where pid = %1); tries := tries + 1; exit when tries > 1500; perform pg_sleep(0.02); "
                           "end loop; end $$")
                .arg(pid.toLongLong()));
    }
    QString unreachable() {
        return QStringLiteral("The database server ") + cn().serverName() + QStringLiteral(" cannot be reached.");
    }
    // The longest wait of the connection, in milliseconds, as the figures are set.
    static qint64 boundMs(int connectSeconds, int statementSeconds, int graceMs) {
        return (connectSeconds + statementSeconds) * 1000 + 2 * graceMs;
    }
    // A login of the test's own that the server asks a password of over TCP.
    QString passwordLogin(const QString& password) {
        const QString login = mDatabase + QStringLiteral("_pw");
        otherWorkstation()->exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(login, password));
        mDropLogin = login;
        return login;
    }
    ConnectionParams tcpParams(const QString& host, const QString& login, const QString& password) const {
        ConnectionParams p;
        p.host = host;
        p.port = test::serverParams(mDatabase).port;
        p.database = mDatabase;
        p.user = login;
        p.password = password;
        return p;
    }
    void dropLogin() {
        if (!mDropLogin.isEmpty())
            otherWorkstation()->exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(std::exchange(mDropLogin, QString())));
    }
    // The connection opened again as the program's own login, which runs an
    // upgrade's steps in its own session, through the relay or straight.
    void openAsProgramLogin(bool relayed) {
        cn().Close();
        ConnectionParams p = relayed ? mRelay.params(mDatabase) : test::serverParams(mDatabase);
        p.user = test::kTestOwnerRole;
        cn().Open(p);
    }
    QString mDropLogin;

    test::SilentRelay mRelay;
};

// A server that takes the login and then answers nothing: the opening gives
// up within its limit at the start and on a reconnect, told as a server out
// of reach; the connection stays the program's, and once the server answers
// again the next statement works.
TEST_F(ServerWaits, AnOpeningWhoseLoginPassesAndThenNothingAnswersGivesUp) {
    mRelay.silenceAfterLogin(true);
    {
        Connection starting;
        setConnectTimeout(starting, 1);
        const RuntimeError e = test::raisedError([&] { starting.Open(mRelay.params(mDatabase)); });
        EXPECT_EQ(e.number(), dberr::ConnectionFailed);
        EXPECT_EQ(e.description(), unreachable());
        EXPECT_FALSE(starting.isOpen());
    }
    mRelay.silenceAfterLogin(false);
    endSession();
    mRelay.silenceAfterLogin(true);
    for (int press = 0; press < 2; ++press) {
        const RuntimeError e = test::raisedError([&] { scalar(QStringLiteral("select 1")); });
        EXPECT_EQ(e.number(), dberr::ConnectionFailed);
        EXPECT_EQ(e.description(), unreachable());
        EXPECT_TRUE(cn().isOpen());
    }
    mRelay.silenceAfterLogin(false);
    EXPECT_EQ(scalar(QStringLiteral("select 2")).toInt(), 2);
}

// A statement whose answer never comes is given up within the longest wait,
// and its words name that figure; a read asked again on a new session meets a
// server that answers nothing after the login: told as out of reach.
TEST_F(ServerWaits, AnAnswerThatNeverComesIsToldWithinTheLongestWait) {
    execute(QStringLiteral("create table Probe (ID int primary key)"));
    const int longest = longestServerWait(cn());
    EXPECT_EQ(longest, 2);   // 1 s to connect, 1 s of statement limit, 0.2 s twice
    struct Road {
        const char* name;
        QString statement;
        bool newSessionsSilent;
        QString told;
    };
    const Road roads[] = {
        {"a write, not sent again", QStringLiteral("insert into Probe values (1)"), false,
         QStringLiteral("The database server %1 did not answer within %2 seconds, and the connection to it was closed.")
             .arg(cn().serverName())
             .arg(longest)},
        {"a read, asked again", QStringLiteral("select count(*) from Probe"), true, unreachable()},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        mRelay.silenceAfterLogin(road.newSessionsSilent);
        mRelay.cutOnStatement(road.statement, Delivery::Unanswered, Afterwards::ListenOn);
        const RuntimeError e = test::raisedError([&] { execute(road.statement); });
        EXPECT_TRUE(mRelay.statementCutDone());
        EXPECT_EQ(e.number(), dberr::ConnectionFailed);
        EXPECT_EQ(e.description(), road.told);
        mRelay.silenceAfterLogin(false);
        EXPECT_EQ(scalar(QStringLiteral("select 3")).toInt(), 3);
    }
}

// Other workstations hold each of `tables` until the server's clock has run
// `step` seconds more per table: a read of table i waits for (i + 1) steps.
std::vector<std::thread> holdInTurn(const QString& database, const QStringList& tables, double step) {
    std::vector<std::thread> holders;
    auto held = std::make_shared<std::atomic<int>>(0);
    for (qsizetype i = 0; i < tables.size(); ++i) {
        holders.emplace_back([held, database, table = tables[i], seconds = step * double(i + 1)] {
            Connection other;
            other.Open(test::serverParams(database));
            other.BeginTrans();
            other.exec(QStringLiteral("lock table %1 in access exclusive mode").arg(table));
            ++*held;
            other.exec(QStringLiteral("select pg_sleep(%1)").arg(seconds));
            other.CommitTrans();
        });
    }
    while (*held < tables.size()) std::this_thread::yield();
    return holders;
}

// The server limits each statement of a batch: so does the program. Reads
// each within the limit and together well past it are all answered, in and
// out of a transaction.
TEST_F(ServerWaits, ABatchOfReadsEachWithinTheLimitIsAnsweredWhole) {
    cn().setCommandTimeout(2);
    setAnswerGrace(cn(), 100);
    QStringList tables;
    std::vector<std::pair<QString, QVariantList>> reads;
    for (int i = 0; i < 4; ++i) {
        tables << QStringLiteral("Held%1").arg(i);
        execute(QStringLiteral("create table %1 (ID int)").arg(tables.last()));
        execute(QStringLiteral("insert into %1 values (%2)").arg(tables.last()).arg(i));
        reads.push_back({QStringLiteral("select ID from %1").arg(tables.last()), {}});
    }
    for (const bool inTransaction : {false, true}) {
        SCOPED_TRACE(inTransaction ? "in a transaction" : "alone");
        // Each read waits 0.7 s for its table, the four 2.8 s together.
        std::vector<std::thread> holders = holdInTurn(mDatabase, tables, 0.7);
        if (inTransaction) cn().BeginTrans();
        std::vector<PgResult> answers;
        try {
            answers = cn().execPipelined(reads);
        } catch (const RuntimeError& e) {
            ADD_FAILURE() << e.description().toStdString();
        }
        for (std::thread& t : holders) t.join();
        ASSERT_EQ(answers.size(), reads.size());
        for (size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i].value(0, 0).toInt(), int(i));
        if (inTransaction) cn().CommitTrans();
    }
}

// The watch cancels a wait whose answer then comes first: the cancel, still
// on its way, never stops the next statement, which runs and answers.
TEST_F(ServerWaits, ACancelThatComesLateNeverStopsTheNextStatement) {
    execute(QStringLiteral("create table Held (ID int)"));
    mRelay.holdCancels(true);
    const auto letGo = qScopeGuard([this] { mRelay.holdCancels(false); });
    mRelay.cutOnStatement(QStringLiteral("select 'first'"), Delivery::AnsweredOnCancel, Afterwards::ListenOn);
    EXPECT_EQ(scalar(QStringLiteral("select 'first'")).toString(), QStringLiteral("first"));

    // The next read waits for a table another workstation holds; the cancel
    // goes on once the server shows it waiting, and the table is let go once
    // the cancel has reached the server.
    std::unique_ptr<Connection> holder = otherWorkstation();
    holder->BeginTrans();
    holder->exec(QStringLiteral("lock table Held in access exclusive mode"));
    std::thread letCancelGo([this, &holder] {
        otherWorkstation()->exec(QStringLiteral(
            "do $$ declare tries int := 0; begin loop perform pg_stat_clear_snapshot(); exit when exists (select 1 "
            "from pg_stat_activity where query like '%''second''%' and wait_event_type = 'Lock'); "
            "tries := tries + 1; exit when tries > 1000; perform pg_sleep(0.02); end loop; end $$"));
        mRelay.holdCancels(false);
        for (int tries = 0; mRelay.cancelsDone() < 1 && tries < 1000; ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        holder->RollbackTrans();
    });
    QString second;
    try {
        second = scalar(QStringLiteral("select 'second' from Held union all select 'second'")).toString();
    } catch (const RuntimeError& e) {
        ADD_FAILURE() << e.description().toStdString();
    }
    letCancelGo.join();
    EXPECT_EQ(second, QStringLiteral("second"));
}

// A read of a batch that the server stops for its time is told with its
// error where the caller runs it, never sent again to wait a second limit:
// the press hears of it within the longest wait, in and out of a transaction,
// and the next read works.
TEST_F(ServerWaits, AReadOfABatchStoppedForItsTimeIsNotSentAgain) {
    cn().setCommandTimeout(2);
    execute(QStringLiteral("create table Held (ID int)"));
    const QString first = QStringLiteral("select 1"), held = QStringLiteral("select ID from Held");
    int heldSent = 0;
    setStatementObserver(cn(), [&](const QString& sql, const QVariantList&) { heldSent += sql == held; });
    const auto unobserved = qScopeGuard([this] { setStatementObserver(cn(), nullptr); });
    for (const bool inTransaction : {false, true}) {
        SCOPED_TRACE(inTransaction ? "in a transaction" : "alone");
        heldSent = 0;
        std::unique_ptr<Connection> holder = otherWorkstation();
        holder->BeginTrans();
        holder->exec(QStringLiteral("lock table Held in access exclusive mode"));
        if (inTransaction) cn().BeginTrans();
        QElapsedTimer pressed;
        pressed.start();
        const RuntimeError e = test::raisedError([&] {
            const Connection::ReadsAhead ahead = cn().readAhead({{first, {}}, {held, {}}});
            EXPECT_EQ(cn().exec(first).value(0, 0).toInt(), 1);
            cn().exec(held);
        });
        EXPECT_LT(pressed.elapsed(), boundMs(1, 2, 200));
        EXPECT_EQ(e.sqlState(), QStringLiteral("57014"));
        EXPECT_EQ(heldSent, 1);
        holder->RollbackTrans();
        if (inTransaction) {
            EXPECT_EQ(scalar(QStringLiteral("select count(*) from Held")).toInt(), 0);
            cn().RollbackTrans();
        }
        EXPECT_EQ(scalar(held).isNull(), true);
    }
}

// A COMMIT whose answer never comes, and the question after it (whether the
// server stored it) unanswered too: told within the COMMIT's longest wait,
// the reconnect and the question included. The save is learned once the
// server answers again.
TEST_F(ServerWaits, ACommitAndItsQuestionBothUnansweredAreToldWithinTheBound) {
    setAnswerGrace(cn(), 500);
    const int longest = longestServerWait(cn());
    EXPECT_EQ(longest, 3);   // 1 s to connect, 1 s of statement limit, 0.5 s twice
    execute(QStringLiteral("create table Probe (ID int primary key)"));
    cn().BeginTrans();
    execute(QStringLiteral("insert into Probe values (1)"));
    mRelay.cutOnStatement(QStringLiteral("COMMIT"), Delivery::Unanswered, Afterwards::ListenOn);
    // Once the COMMIT has gone its way, the question meets the same silence.
    std::thread question([this] {
        if (mRelay.statementCutDone(10000))
            mRelay.cutOnStatement(QStringLiteral("savemarkstored"), Delivery::Unanswered, Afterwards::ListenOn);
    });
    QElapsedTimer pressed;
    pressed.start();
    const RuntimeError e = test::raisedError([&] { cn().CommitTrans(); });
    const qint64 told = pressed.elapsed();
    question.join();
    EXPECT_TRUE(mRelay.statementCutDone());
    EXPECT_LT(told, boundMs(1, 1, 500) + 400);
    EXPECT_EQ(e.number(), dberr::ConnectionFailed);
    EXPECT_EQ(e.description(),
              QStringLiteral("The database server %1 did not answer within %2 seconds, and the connection to it was "
                             "closed.")
                  .arg(cn().serverName())
                  .arg(longest));
    EXPECT_TRUE(cn().commitOutcomeUnknown());
    cn().RollbackTrans();
    EXPECT_EQ(learnOutcome(cn(), unsettledCommit(cn())), LostCommit::Outcome::Stored);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Probe")).toInt(), 1);
}

// The start's checks before any step run under the session's limit: a
// server that answers none of them is told within the longest wait, with no
// transaction left open, and the next statement works.
TEST_F(ServerWaits, TheStartsChecksAreToldWithinTheBound) {
    openAsProgramLogin(true);
    for (const char* check : {"c.relname = 'schemaversion'", "pg_try_advisory_xact_lock"}) {
        SCOPED_TRACE(check);
        mRelay.cutOnStatement(QString::fromLatin1(check), Delivery::Unanswered, Afterwards::ListenOn);
        QElapsedTimer started;
        started.start();
        const RuntimeError e = test::raisedError([&] { upgradeSchema(cn(), [] { return true; }); });
        EXPECT_LT(started.elapsed(), boundMs(1, 1, 200) + 400);
        EXPECT_TRUE(mRelay.statementCutDone());
        EXPECT_EQ(e.number(), dberr::ConnectionFailed);
        EXPECT_FALSE(cn().inTransaction());
        EXPECT_EQ(cn().CommandTimeout(), 1);
        EXPECT_EQ(scalar(QStringLiteral("select 4")).toInt(), 4);
    }
}

// The question about another workstation's upgrade is asked with nothing
// held: no transaction open, so the server's limit on a session idle inside
// one never ends it, and a Yes given past that limit waits and then upgrades.
TEST_F(ServerWaits, AYesToTheUpgradeQuestionGivenPastTheIdleLimitUpgrades) {
    openAsProgramLogin(false);
    execute(QStringLiteral("select set_config('idle_in_transaction_session_timeout', '300ms', false)"));
    const QVariant pid = scalar(QStringLiteral("select pg_backend_pid()"));
    std::unique_ptr<Connection> other = otherWorkstation();
    other->BeginTrans();
    other->exec(QStringLiteral("select pg_advisory_xact_lock(7366322)"));
    std::unique_ptr<Connection> watcher = otherWorkstation();
    std::thread otherUpgrade;
    const auto joined = qScopeGuard([&] {
        if (otherUpgrade.joinable()) otherUpgrade.join();
    });
    int asked = 0;
    int applied = -1;
    try {
        applied = upgradeSchema(cn(), [&] {
            ++asked;
            EXPECT_EQ(watcher->exec(QStringLiteral("select state from pg_stat_activity where pid = $1"), {pid}).text(0, 0),
                      QStringLiteral("idle"));
            // The user answers after the server's idle limit has passed.
            watcher->exec(QStringLiteral("select pg_sleep(0.6)"));
            otherUpgrade = std::thread([&other] {
                other->exec(QStringLiteral("select pg_sleep(1.5)"));
                other->CommitTrans();
            });
            return true;
        });
    } catch (const RuntimeError& e) {
        ADD_FAILURE() << e.description().toStdString();
    }
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(applied, 0);
    EXPECT_FALSE(cn().inTransaction());
    EXPECT_EQ(cn().CommandTimeout(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select pg_backend_pid()")), pid);
}

// A server name of two addresses, the first of which takes the connection
// and never answers: the second has its turn within the connect limit.
TEST_F(ServerWaits, AnAddressThatNeverAnswersGivesWayToTheNext) {
    const QString login = passwordLogin(QStringLiteral("Tw0-addresses"));
    const int port = test::serverParams(mDatabase).port;
    // Listening, never accepting: the connection is made and nothing is said.
    const int silent = ::socket(AF_INET6, SOCK_STREAM, 0);
    ASSERT_GE(silent, 0);
    const auto closed = qScopeGuard([silent] { ::close(silent); });
    sockaddr_in6 at{};
    at.sin6_family = AF_INET6;
    at.sin6_port = htons(quint16(port));
    at.sin6_addr = in6addr_loopback;
    if (::bind(silent, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(silent, 4) != 0)
        GTEST_SKIP() << "no IPv6 loopback to listen on";

    Connection named;
    setConnectTimeout(named, 4);
    setAddressLookup(named, [](const QString& name) {
        return name == QLatin1String("unit-db.invalid") ? QStringList{QStringLiteral("::1"), QStringLiteral("127.0.0.1")}
                                                        : QStringList();
    });
    QElapsedTimer opening;
    opening.start();
    try {
        named.Open(tcpParams(QStringLiteral("unit-db.invalid"), login, QStringLiteral("Tw0-addresses")));
    } catch (const RuntimeError& e) {
        ADD_FAILURE() << e.description().toStdString();
    }
    EXPECT_LT(opening.elapsed(), 4000);
    pollfd waiting{silent, POLLIN, 0};
    EXPECT_EQ(::poll(&waiting, 1, 0), 1) << "the first address was tried";
    EXPECT_EQ(named.exec(QStringLiteral("select current_user")).text(0, 0), login);
}

// A login the server refuses for its password says so, naming the login,
// whatever language the server speaks; never that the server cannot be reached.
TEST_F(ServerWaits, ALoginRefusedForItsPasswordIsToldSo) {
    const QString login = passwordLogin(QStringLiteral("R1ght-one"));
    const QString server = QStringLiteral("127.0.0.1:%1").arg(test::serverParams(mDatabase).port);
    const struct {
        const char* name;
        QString password, told;
    } cases[] = {
        {"none given", QString(),
         QStringLiteral("The database server %1 asks for a password for the login \"%2\", and none was given.")
             .arg(server, login)},
        {"a wrong one", QStringLiteral("Wr0ng-one"),
         QStringLiteral("The database server %1 did not accept the password given for the login \"%2\".")
             .arg(server, login)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Connection opening;
        const RuntimeError e = test::raisedError(
            [&] { opening.Open(tcpParams(QStringLiteral("127.0.0.1"), login, c.password)); });
        EXPECT_EQ(e.number(), dberr::ConnectionFailed);
        EXPECT_EQ(e.description(), c.told);
        EXPECT_FALSE(opening.isOpen());
    }
    // The server's own words still tell other refusals.
    Connection elsewhere;
    ConnectionParams missing = tcpParams(QStringLiteral("127.0.0.1"), login, QStringLiteral("R1ght-one"));
    missing.database = QStringLiteral("no_such_database_here");
    const RuntimeError e = test::raisedError([&] { elsewhere.Open(missing); });
    EXPECT_EQ(e.description(), QStringLiteral("database \"no_such_database_here\" does not exist"));
}

// The upgrade sets no statement limit: waiting on another workstation's
// upgrade longer than the workstation's limit, it runs to its end once the
// user chose to wait; told No, it does not start and waits for nothing.
TEST_F(ServerWaits, TheUpgradeWaitsForAnotherAsTheUserChoosesAndIsNeverCancelledForItsLength) {
    cn().Close();
    cn().Open(test::serverParams(mDatabase));
    std::unique_ptr<Connection> other = otherWorkstation();
    other->BeginTrans();
    other->exec(QStringLiteral("select pg_advisory_xact_lock(7366322)"));

    int asked = 0;
    const RuntimeError refused = test::raisedError([&] {
        upgradeSchema(cn(), [&] {
            ++asked;
            return false;
        });
    });
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(refused.description().contains(QStringLiteral("another workstation is upgrading")))
        << refused.description().toStdString();
    EXPECT_FALSE(cn().inTransaction());

    // The other upgrade goes on past this workstation's limit (held by the
    // server, the lock let go with its end).
    std::thread otherUpgrade;
    const auto joined = qScopeGuard([&] {
        if (otherUpgrade.joinable()) otherUpgrade.join();
    });
    EXPECT_EQ(upgradeSchema(cn(),
                            [&] {
                                ++asked;
                                otherUpgrade = std::thread([&other] {
                                    other->exec(QStringLiteral("select pg_sleep(2.5)"));
                                    other->CommitTrans();
                                });
                                return true;
                            }),
              0);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(cn().CommandTimeout(), 1);
}

} // namespace
