#include "support/TestDb.h"

#include "data/DE1.h"
#include "data/DbErrorNumbers.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"

using namespace tavrel;

namespace {

// The server goes away under an open connection, as when it is stopped or
// restarted while the program runs.
class ConnectionLossTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        cn().Close();
        cn().Open(mServer.params(mDatabase));
        cn().setCommandTimeout(17);
        execute(QStringLiteral("create table Probe (ID int primary key)"));
    }

    RuntimeError errorOf(const std::function<void()>& action) { return test::raisedError(action); }

    test::SwitchableServer mServer;
};

TEST_F(ConnectionLossTest, OutsideATransactionTheStatementRunsOnAFreshConnection) {
    mServer.stop(mDatabase);
    mServer.start();
    execute(QStringLiteral("insert into Probe values (1)"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Probe")).toInt(), 1);
    // The new session is set up like the first one.
    EXPECT_EQ(scalar(QStringLiteral("show statement_timeout")).toString(), QStringLiteral("17s"));
    EXPECT_TRUE(scalar(QStringLiteral("show search_path")).toString().contains(QStringLiteral("dbo")));

    mServer.stop(mDatabase);
    mServer.start();
    Recordset rs;
    rs.setActiveConnection(&cn());
    rs.Open(QStringLiteral("select ID from Probe"));
    EXPECT_EQ(rs.RecordCount(), 1);
}

// A read the program repeats is parsed once per session; a new session or a
// changed table has it prepared again.
TEST_F(ConnectionLossTest, APreparedReadIsKeptForTheSessionAndPreparedAgainWhenNeeded) {
    execute(QStringLiteral("insert into Probe values (1), (2), (3)"));
    const QString read = QStringLiteral("select count(*) from Probe where ID >= $1");
    const auto kept = [&] { return scalar(QStringLiteral("select count(*) from pg_prepared_statements")).toInt(); };
    for (int from = 1; from <= 3; ++from) EXPECT_EQ(cn().execPrepared(read, {from}).value(0, 0).toInt(), 4 - from);
    EXPECT_EQ(kept(), 1);
    cn().execPrepared(QStringLiteral("insert into Probe values (4)"));
    EXPECT_EQ(kept(), 1);

    mServer.stop(mDatabase);
    mServer.start();
    EXPECT_EQ(cn().execPrepared(read, {1}).value(0, 0).toInt(), 4);
    EXPECT_EQ(cn().execPrepared(read, {4}).value(0, 0).toInt(), 1);
    EXPECT_EQ(kept(), 1);

    const QString whole = QStringLiteral("select * from Probe where ID = $1");
    EXPECT_EQ(cn().execPrepared(whole, {2}).columns(), 1);
    execute(QStringLiteral("alter table Probe add column Note text"));
    EXPECT_EQ(cn().execPrepared(whole, {2}).columns(), 2);
    cn().BeginTrans();
    EXPECT_EQ(cn().execPrepared(whole, {3}).value(0, 0).toInt(), 3);
    cn().CommitTrans();

    // Past 400 kept statements the session lets them all go and starts again:
    // the two texts above and 398 of these fill it, the last 22 are kept anew.
    for (int n = 0; n < 420; ++n)
        EXPECT_EQ(cn().execPrepared(QStringLiteral("select $1::int + %1").arg(n), {1}).value(0, 0).toInt(), n + 1);
    EXPECT_EQ(kept(), 22);
}

// Reads sent together answer in order up to the first that fails; inside a
// transaction that failure takes back only the batch.
TEST_F(ConnectionLossTest, ReadsSentTogetherAnswerInOrderUpToTheFirstThatFails) {
    execute(QStringLiteral("insert into Probe values (1), (2), (3)"));
    const QString from = QStringLiteral("select count(*) from Probe where ID >= $1");
    const QString divide = QStringLiteral("select 6 / $1::int");
    const auto kept = [&] { return scalar(QStringLiteral("select count(*) from pg_prepared_statements")).toInt(); };

    std::vector<PgResult> r = cn().execPipelined({{from, {1}}, {from, {3}}, {divide, {2}}});
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].value(0, 0).toInt(), 3);
    EXPECT_EQ(r[1].value(0, 0).toInt(), 1);
    EXPECT_EQ(r[2].value(0, 0).toInt(), 3);
    EXPECT_EQ(kept(), 2);
    // The kept statements serve the reads that come one by one too.
    EXPECT_EQ(cn().execPrepared(from, {2}).value(0, 0).toInt(), 2);
    EXPECT_EQ(kept(), 2);

    cn().BeginTrans();
    execute(QStringLiteral("insert into Probe values (4)"));
    r = cn().execPipelined({{from, {1}}, {divide, {0}}, {from, {2}}});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].value(0, 0).toInt(), 4);
    // A statement that is no plain read ends the batch unsent.
    r = cn().execPipelined({{from, {4}}, {QStringLiteral("insert into Probe values (5)"), {}}});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].value(0, 0).toInt(), 1);
    execute(QStringLiteral("insert into Probe values (6)"));
    cn().CommitTrans();
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(ID::text, ',' order by ID) from Probe")).toString(),
              QStringLiteral("1,2,3,4,6"));

    // A lost connection: outside a transaction the caller's own reads open it
    // again; inside one the loss is reported.
    mServer.stop(mDatabase);
    mServer.start();
    EXPECT_LE(cn().execPipelined({{from, {1}}}).size(), 1u);
    EXPECT_EQ(cn().execPrepared(from, {1}).value(0, 0).toInt(), 5);
    cn().BeginTrans();
    mServer.stop(mDatabase);
    mServer.start();
    EXPECT_EQ(errorOf([&] { cn().execPipelined({{from, {1}}}); }).number(), dberr::ConnectionFailed);
    cn().RollbackTrans();
    EXPECT_EQ(cn().execPipelined({{from, {6}}}).front().value(0, 0).toInt(), 1);
}

TEST_F(ConnectionLossTest, AServerOutOfReachIsNamedInPlainWordsAndComesBackWhenStarted) {
    const QString outOfReach = QStringLiteral("The database server ") + cn().serverName() + QStringLiteral(" cannot be reached.");
    mServer.stop(mDatabase);
    // Named alone: not the connection library's account of the socket it tried.
    const RuntimeError e = errorOf([&] { execute(QStringLiteral("insert into Probe values (1)")); });
    EXPECT_EQ(e.number(), dberr::ConnectionFailed);
    EXPECT_EQ(e.description(), outOfReach);

    // Lost inside a transaction, the same words.
    mServer.start();
    cn().BeginTrans();
    execute(QStringLiteral("insert into Probe values (1)"));
    mServer.stop(mDatabase);
    EXPECT_EQ(errorOf([&] { execute(QStringLiteral("insert into Probe values (3)")); }).description(), outOfReach);
    cn().RollbackTrans();

    // A record set whose open failed says why, and stays closed.
    Recordset rs;
    rs.setActiveConnection(&cn());
    EXPECT_EQ(errorOf([&] { rs.Open(QStringLiteral("select ID from Probe")); }).number(), dberr::ConnectionFailed);
    EXPECT_FALSE(rs.isOpen());
    EXPECT_TRUE(cn().isOpen());

    mServer.start();
    execute(QStringLiteral("insert into Probe values (2)"));
    EXPECT_EQ(scalar(QStringLiteral("select max(ID) from Probe")).toInt(), 2);
}

TEST_F(ConnectionLossTest, InsideATransactionTheLossIsReportedAndNothingRunsUntilRollback) {
    cn().BeginTrans();
    execute(QStringLiteral("insert into Probe values (1)"));
    mServer.stop(mDatabase);
    mServer.start();

    // Running on would commit the second half of the caller's work alone.
    EXPECT_EQ(errorOf([&] { execute(QStringLiteral("insert into Probe values (2)")); }).number(),
              dberr::ConnectionFailed);
    EXPECT_TRUE(cn().inTransaction());
    EXPECT_EQ(errorOf([&] { execute(QStringLiteral("insert into Probe values (3)")); }).number(),
              dberr::ConnectionFailed);
    EXPECT_EQ(errorOf([&] { cn().CommitTrans(); }).number(), dberr::ConnectionFailed);
    cn().RollbackTrans();
    EXPECT_FALSE(cn().inTransaction());

    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Probe")).toInt(), 0);
    cn().BeginTrans();
    execute(QStringLiteral("insert into Probe values (4)"));
    cn().CommitTrans();
    EXPECT_EQ(otherWorkstation()->exec(QStringLiteral("select count(*) from Probe")).value(0, 0).toInt(), 1);
}

TEST_F(ConnectionLossTest, ALossFoundByRollbackIsNoError) {
    cn().BeginTrans();
    execute(QStringLiteral("insert into Probe values (1)"));
    mServer.stop(mDatabase);
    cn().RollbackTrans();
    EXPECT_FALSE(cn().inTransaction());
    mServer.start();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Probe")).toInt(), 0);
}

} // namespace
