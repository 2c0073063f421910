/*
 * Checks what a caller of the data layer sees when the database server vanishes under an open
 * connection and comes back. A table of roads splits each way of reaching the server into a step
 * before the loss and an action after it, and the parameterized tests run these through several
 * kinds of loss. Outside a transaction the action must succeed on a new session; inside one it
 * must raise the connection error, and the caller must roll back before going on. Results are
 * counted over a second connection, so only committed rows count. A last fixture covers a write
 * that is blocked on a row lock at the moment of the loss.
 */
#include "support/SilentRelay.h"
#include "support/TestDb.h"

#include "data/ConnectionWatch.h"
#include "data/DE1.h"
#include "data/DbErrorNumbers.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace tavrel;

namespace {

// How the server went away under the program's connection.
enum class Loss {
    Silent,              // the socket closed without a word: a crashed server
    ImmediateShutdown,   // a warning notice, then the socket closed: pg_ctl stop -m immediate
    SessionEnded,        // the server ended the session with its own error (57P01)
};

// Gives each parameterized test a readable suffix in place of its index, so a failure names the
// kind of loss.
std::string lossName(const ::testing::TestParamInfo<Loss>& info) {
    switch (info.param) {
    case Loss::Silent: return "Silent";
    case Loss::ImmediateShutdown: return "ImmediateShutdown";
    case Loss::SessionEnded: return "SessionEnded";
    }
    return "?";
}

// A statement's road through the data layer. `ready` runs before the server
// goes away (a record set opened, a statement kept for the session) and hands
// back what runs after: a read answers the rows of Probe with ID >= 0, a
// write adds the row `id` and answers the rows it wrote.
struct Road {
    // The kind decides what is checked after the action: a Read's answer against a count from
    // another connection, a Write's answer and its row in the table. A Setting's answer is not
    // compared.
    enum Kind { Read, Write, Setting };
    const char* name;
    Kind kind;
    std::function<std::function<int()>(Connection& cn, int id)> ready;
    // False for a road that the test with an open transaction has to skip; BeginTrans, for one,
    // would start a second transaction inside the first.
    bool insideTransactionToo = true;
};

// Shared by several roads, so that a read sent ahead or prepared before the loss has the very text
// of the read that follows it.
const QString kRead = QStringLiteral("select count(*) from Probe where ID >= $1");

int readCount(const PgResult& r) { return r.value(0, 0).toInt(); }

// Turns the inner lambda into a std::function<int()>, the type that `ready` hands back.
std::function<int()> now(std::function<int()> f) { return f; }

std::vector<Road> roads() {
    std::vector<Road> r;
    r.push_back({"exec, simple protocol", Road::Write, [](Connection& cn, int id) {
                     return now([&cn, id] {
                         // Probe has two columns and the text gives one value, so Note stays null.
                         return int(cn.Execute(QStringLiteral("insert into Probe values (%1)").arg(id)));
                     });
                 }});
    r.push_back({"exec, bound values", Road::Write, [](Connection& cn, int id) {
                     return now([&cn, id] { return int(cn.Execute(QStringLiteral("insert into Probe values ($1)"), {id})); });
                 }});
    r.push_back({"exec, several statements", Road::Write, [](Connection& cn, int id) {
                     // Both statements touch the same single row, yet the test expects the answer
                     // 1: the count is not the sum over the text, which would be 2.
                     return now([&cn, id] {
                         return int(cn.Execute(QStringLiteral("insert into Probe values (%1); "
                                                              "update Probe set Note = 'two' where ID = %1")
                                                   .arg(id)));
                     });
                 }});
    r.push_back({"execPrepared", Road::Read, [](Connection& cn, int) {
                     cn.execPrepared(kRead, {0});   // kept by the session that goes away
                     return now([&cn] { return readCount(cn.execPrepared(kRead, {0})); });
                 }});
    r.push_back({"execKept", Road::Write, [](Connection& cn, int id) {
                     const QString write = QStringLiteral("insert into Probe (ID) values ($1)");
                     // Keeps the statement in the session that will be lost. The row it writes has
                     // a negative ID, -5 for id 5, so it neither collides with the later row nor
                     // enters the counts, which take ID >= 0 only.
                     cn.execKept(write, {-id});
                     return now([&cn, id, write] { return int(cn.execKept(write, {id}).affectedRows()); });
                 }});
    r.push_back({"execPipelined", Road::Read, [](Connection& cn, int) {
                     return now([&cn] {
                         // What is not answered the caller runs on its own.
                         std::vector<PgResult> answers = cn.execPipelined({{kRead, {0}}});
                         return answers.empty() ? readCount(cn.execPrepared(kRead, {0})) : readCount(answers.front());
                     });
                 }});
    r.push_back({"readAhead", Road::Read, [](Connection& cn, int) {
                     return now([&cn] {
                         // The guard needs a name: a temporary would end with this statement,
                         // before the read below could use what was sent ahead. The second read is
                         // never asked for.
                         const auto ahead = cn.readAhead({{kRead, {0}}, {kRead, {1}}});
                         return readCount(cn.execPrepared(kRead, {0}));
                     });
                 }});
    r.push_back({"record set open", Road::Read, [](Connection& cn, int) {
                     return now([&cn] {
                         Recordset rs;
                         rs.setActiveConnection(&cn);
                         rs.Open(QStringLiteral("select ID from Probe where ID >= $1"), {0});
                         return int(rs.RecordCount());
                     });
                 }});
    r.push_back({"record set requery", Road::Read, [](Connection& cn, int) {
                     // Shared ownership keeps the record set alive after `ready` returns; the
                     // action holds the last reference.
                     auto rs = std::make_shared<Recordset>();
                     rs->setActiveConnection(&cn);
                     rs->Open(QStringLiteral("select ID from Probe where ID >= 0"));
                     return now([rs] {
                         rs->Requery();
                         return int(rs->RecordCount());
                     });
                 }});
    r.push_back({"record set update", Road::Write, [](Connection& cn, int id) {
                     auto rs = std::make_shared<Recordset>();
                     rs->setActiveConnection(&cn);
                     rs->setCursorType(adOpenStatic);
                     rs->setLockType(adLockOptimistic);
                     // No row has ID -1, so the set opens empty and serves only to give AddNew its
                     // columns. The new row is pending when the server goes, and Update has to
                     // write it afterwards.
                     rs->Open(QStringLiteral("select ID, Note from Probe where ID = -1"));
                     rs->AddNew();
                     rs->field(QStringLiteral("ID")) = id;
                     return now([rs] {
                         rs->Update();
                         // Update gives no count here, so the 1 is fixed; the test's own count of
                         // rows with this ID is the real check.
                         return 1;
                     });
                 }});
    // The connection passed in is unused, since the command goes through DE1().
    r.push_back({"named command", Road::Read, [](Connection&, int) {
                     return now([] {
                         Recordset& rs = DE1().Execute(QStringLiteral("Vitals"),
                                                       QStringLiteral("select ID from Probe where ID >= $1"), {0});
                         return int(rs.RecordCount());
                     });
                 }});
    r.push_back({"named command without rows", Road::Write, [](Connection&, int id) {
                     return now([id] {
                         DE1().Execute(QStringLiteral("ParmFields"), QStringLiteral("insert into Probe values ($1)"), {id});
                         return 1;
                     });
                 }});
    r.push_back({"BeginTrans", Road::Write, [](Connection& cn, int id) {
                     return now([&cn, id] {
                         // The first call to reach the server after the loss. The insert and the
                         // commit then run in the transaction it opened on the new session.
                         cn.BeginTrans();
                         cn.Execute(QStringLiteral("insert into Probe values ($1)"), {id});
                         cn.CommitTrans();
                         return 1;
                     });
                 },
                 false});
    r.push_back({"setCommandTimeout", Road::Setting, [](Connection& cn, int) {
                     return now([&cn] {
                         cn.setCommandTimeout(17);
                         return 0;
                     });
                 },
                 false});
    return r;
}

class SilentLossTest : public test::DbTest, public ::testing::WithParamInterface<Loss> {
protected:
    void SetUp() override {
        DbTest::SetUp();
        cn().Close();
        // A silent cut and an immediate shutdown are played by the relay between program and
        // server, while an ended session needs a server that can really be stopped. The connection
        // therefore has to be opened anew through whichever of the two the parameter calls for.
        cn().Open(GetParam() == Loss::SessionEnded ? mServer.params(mDatabase) : mRelay.params(mDatabase));
        // A value to recognise later: a session opened after the loss must show 17s again without
        // the test setting it.
        cn().setCommandTimeout(17);
        execute(QStringLiteral("create table Probe (ID int primary key, Note text)"));
    }

    void goAway() {
        switch (GetParam()) {
        case Loss::Silent: mRelay.cut(); break;
        case Loss::ImmediateShutdown: mRelay.cut(test::SilentRelay::Farewell::ImmediateShutdownWarning); break;
        case Loss::SessionEnded: mServer.stop(mDatabase); break;
        }
    }
    void comeBack() {
        if (GetParam() == Loss::SessionEnded) mServer.start();
        else mRelay.restore();
    }

    RuntimeError errorOf(const std::function<void()>& action) { return test::raisedError(action); }

    // Counts over a separate connection, which sees committed rows only. The filter is that of
    // kRead, so the two numbers can be compared.
    int countFromElsewhere() {
        return otherWorkstation()->exec(QStringLiteral("select count(*) from Probe where ID >= 0")).value(0, 0).toInt();
    }

    QString outOfReach() {
        return QStringLiteral("The database server ") + cn().serverName() + QStringLiteral(" cannot be reached.");
    }

    test::SilentRelay mRelay;
    test::SwitchableServer mServer;
};

// With no transaction open, the statement runs on a fresh session, set up as
// the first one was.
TEST_P(SilentLossTest, OutsideATransactionEveryRoadRunsAgainOnAFreshSession) {
    int id = 0;
    for (const Road& road : roads()) {
        SCOPED_TRACE(road.name);
        ++id;
        const std::function<int()> action = road.ready(cn(), id);
        // Taken after `ready` and before the loss, so that a different number afterwards points to
        // a session opened since.
        const std::uint64_t session = sessionSerial(cn());
        // Both settings are moved away from what the connection's set-up gives. The checks at the
        // end of the loop can then pass only if the settings were applied again: the old session
        // would show 0 and a path without dbo.
        cn().Execute(QStringLiteral("set search_path to public"));
        cn().Execute(QStringLiteral("set statement_timeout to 0"));
        goAway();
        comeBack();
        // No road answers -1.
        int answer = -1;
        try {
            answer = action();
        } catch (const RuntimeError& e) {
            ADD_FAILURE() << e.number() << ' ' << e.description().toStdString();
            // Goes on with the next road, so one failure does not hide the others.
            continue;
        }
        EXPECT_NE(sessionSerial(cn()), session);
        // Earlier writes add up: at execPrepared, the fourth road, rows 1, 2 and 3 exist and both
        // counts are 3.
        if (road.kind == Road::Read) EXPECT_EQ(answer, countFromElsewhere());
        if (road.kind == Road::Write) {
            EXPECT_EQ(answer, 1);
            // Shows that the write was really committed, also for roads whose answer is a fixed 1.
            EXPECT_EQ(otherWorkstation()->exec(QStringLiteral("select count(*) from Probe where ID = $1"), {id}).value(0, 0).toInt(), 1);
        }
        EXPECT_EQ(scalar(QStringLiteral("show statement_timeout")).toString(), QStringLiteral("17s"));
        EXPECT_TRUE(scalar(QStringLiteral("show search_path")).toString().contains(QStringLiteral("dbo")));
    }
}

// Inside a transaction the loss is reported as the server out of reach, never
// as a failed statement; nothing of the transaction stays, and after the
// rollback the next statement works.
TEST_P(SilentLossTest, InsideATransactionEveryRoadReportsTheServerOutOfReach) {
    // Each round uses three separate ranges, for example 101 for the road, 1101 for the row
    // written before the loss and 2101 for the one after the rollback, so no insert meets a
    // duplicate key.
    int id = 100;
    for (const Road& road : roads()) {
        if (!road.insideTransactionToo) continue;
        SCOPED_TRACE(road.name);
        ++id;
        const int before = countFromElsewhere();
        cn().BeginTrans();
        cn().Execute(QStringLiteral("insert into Probe values ($1)"), {1000 + id});
        const std::function<int()> action = road.ready(cn(), id);
        goAway();
        comeBack();
        const RuntimeError e = errorOf([&] { action(); });
        EXPECT_EQ(e.number(), dberr::ConnectionFailed) << e.description().toStdString();
        // Only the start is compared, as more text may follow inside a transaction; with the
        // server still away the whole description has to match.
        EXPECT_TRUE(e.description().startsWith(outOfReach())) << e.description().toStdString();
        // The transaction counts as open until the caller rolls back. If it ended by itself, the
        // caller's remaining statements would run outside it and be committed one by one, without
        // the part that was lost.
        EXPECT_TRUE(cn().inTransaction());
        // The server is back by now, yet statements and the commit are still refused, because the
        // work done before the loss is gone.
        EXPECT_EQ(errorOf([&] { cn().Execute(QStringLiteral("select 1")); }).number(), dberr::ConnectionFailed);
        EXPECT_EQ(errorOf([&] { cn().CommitTrans(); }).number(), dberr::ConnectionFailed);
        cn().RollbackTrans();
        EXPECT_FALSE(cn().inTransaction());
        // Neither the row written before the loss nor the road's own row has stayed.
        EXPECT_EQ(countFromElsewhere(), before);
        cn().Execute(QStringLiteral("insert into Probe values ($1)"), {2000 + id});
        EXPECT_EQ(countFromElsewhere(), before + 1);
        EXPECT_EQ(scalar(QStringLiteral("show statement_timeout")).toString(), QStringLiteral("17s"));
    }
}

// The commit itself finds the server gone: the caller hears so, and nothing
// of the transaction stays.
TEST_P(SilentLossTest, ACommitThatFindsTheServerGoneIsReported) {
    cn().BeginTrans();
    execute(QStringLiteral("insert into Probe values (1)"));
    // The insert has already succeeded, so the commit is the first call to meet the loss.
    goAway();
    comeBack();
    EXPECT_EQ(errorOf([&] { cn().CommitTrans(); }).number(), dberr::ConnectionFailed);
    cn().RollbackTrans();
    EXPECT_EQ(countFromElsewhere(), 0);
    // A rollback that finds it gone is no error.
    cn().BeginTrans();
    execute(QStringLiteral("insert into Probe values (2)"));
    goAway();
    comeBack();
    cn().RollbackTrans();
    EXPECT_EQ(countFromElsewhere(), 0);
    execute(QStringLiteral("insert into Probe values (3)"));
    EXPECT_EQ(countFromElsewhere(), 1);
}

// A server still away when the connection is opened again: the statement
// reports it out of reach, and runs once the server is back.
TEST_P(SilentLossTest, AServerStillAwayIsReportedAndFoundOnceBack) {
    goAway();
    const RuntimeError e = errorOf([&] { execute(QStringLiteral("insert into Probe values (1)")); });
    EXPECT_EQ(e.number(), dberr::ConnectionFailed);
    // Compared in full, unlike inside a transaction.
    EXPECT_EQ(e.description(), outOfReach());
    Recordset rs;
    rs.setActiveConnection(&cn());
    EXPECT_EQ(errorOf([&] { rs.Open(QStringLiteral("select ID from Probe")); }).number(), dberr::ConnectionFailed);
    EXPECT_EQ(errorOf([&] { cn().BeginTrans(); }).number(), dberr::ConnectionFailed);
    // A BeginTrans that failed must leave no transaction open, or the insert below would wait for
    // a commit that never comes.
    EXPECT_FALSE(cn().inTransaction());
    comeBack();
    execute(QStringLiteral("insert into Probe values (2)"));
    // One row, not two: the insert refused while the server was away is not run later.
    EXPECT_EQ(countFromElsewhere(), 1);
}

// Runs each of the four tests once for each loss, twelve in all, with lossName giving the last
// part of the name.
INSTANTIATE_TEST_SUITE_P(Losses, SilentLossTest,
                         ::testing::Values(Loss::Silent, Loss::ImmediateShutdown, Loss::SessionEnded), lossName);

// A write waiting on a row another workstation holds when the server goes.
class LockWaitLossTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        cn().Close();
        cn().Open(mRelay.params(mDatabase));
        execute(QStringLiteral("create table Probe (ID int primary key, Note text)"));
        execute(QStringLiteral("insert into Probe values (1, 'first')"));
    }

    // Another workstation holds row 1 until `release` is set, then rolls back.
    std::thread holdRow(std::atomic<bool>& release) {
        // The thread uses `release` and the fixture by reference, so the caller must set the flag
        // and join before either goes out of scope.
        std::thread t([this, &release] {
            Connection other;
            // Connects straight to the server and not through the relay, so the cut leaves this
            // session and its row lock alone.
            other.Open(test::serverParams(mDatabase));
            other.BeginTrans();
            other.Execute(QStringLiteral("update Probe set Note = 'other' where ID = 1"));
            // Set only once the update has returned, when the row lock is certainly held.
            mHeld = true;
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            other.RollbackTrans();
        });
        while (!mHeld) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return t;
    }

    QString note() {
        return otherWorkstation()->exec(QStringLiteral("select Note from Probe where ID = 1")).value(0, 0).toString();
    }

    // Written by the holding thread and polled by the test's thread, hence atomic.
    std::atomic<bool> mHeld{false};
    test::SilentRelay mRelay;
};

TEST_F(LockWaitLossTest, InsideATransactionTheWaitingWriteReportsTheServerOutOfReach) {
    // Held until the write has come back: only the cut can end its wait.
    std::atomic<bool> release{false};
    std::thread holder = holdRow(release);
    cn().BeginTrans();
    execute(QStringLiteral("insert into Probe values (2, 'second')"));
    // Has to be arranged beforehand, since the update below blocks this thread until the cut ends
    // its wait.
    mRelay.cutOnceWaiting(mDatabase, test::SilentRelay::Farewell::ImmediateShutdownWarning);
    // Number 0 stands for no error, so an update that wrongly succeeds fails the check further
    // down.
    RuntimeError error(0, QString());
    try {
        execute(QStringLiteral("update Probe set Note = 'mine' where ID = 1"));
    } catch (const RuntimeError& e) {
        error = e;
    }
    // Comes before any check, whether or not the update raised an error: the holder loops until
    // the flag is set, and a thread destroyed unjoined would end the program.
    release = true;
    holder.join();
    EXPECT_EQ(error.number(), dberr::ConnectionFailed) << error.description().toStdString();
    mRelay.restore();
    cn().RollbackTrans();
    // The server's session of the lost transaction ends without committing it.
    execute(QStringLiteral("update Probe set Note = 'mine again' where ID = 1"));
    EXPECT_EQ(note(), QStringLiteral("mine again"));
    // Row 2 belonged to the lost transaction, so only row 1 is left.
    EXPECT_EQ(otherWorkstation()->exec(QStringLiteral("select count(*) from Probe")).value(0, 0).toInt(), 1);
}

} // namespace
