#include "support/SilentRelay.h"
#include "support/TestDb.h"

#include "data/ConnectionWatch.h"
#include "data/DbErrorNumbers.h"
#include "data/LostCommit.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "data/TransactionScope.h"

#include <QDir>
#include <QScopeGuard>
#include <QTimeZone>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <atomic>
#include <chrono>
#include <unistd.h>
#include <functional>
#include <optional>
#include <thread>

using namespace tavrel;
using Delivery = test::SilentRelay::Delivery;

namespace {

void pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// The program's connection goes through a relay that can drop it at a chosen
// moment; rows are checked from another connection.
class SaveLossBase : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        cn().Close();
        cn().Open(mRelay.params(mDatabase));
        execute(QStringLiteral("create table Probe (ID int primary key, Note text, Made int default 7)"));
        execute(QStringLiteral("insert into Probe (ID, Note) values (1, 'one'), (2, 'two'), (3, 'three')"));
    }

    long countWhere(const QString& condition, const QVariantList& values = {}) {
        return otherWorkstation()
            ->exec(QStringLiteral("select count(*) from Probe where ") + condition, values)
            .value(0, 0)
            .toLongLong();
    }
    QString noteOf(int id) {
        return otherWorkstation()->exec(QStringLiteral("select Note from Probe where ID = $1"), {id}).value(0, 0).toString();
    }

    // Another workstation holds row `id` (an uncommitted insert of it when it
    // does not exist yet) until `release` is set, then rolls back.
    std::thread holdRow(int id, std::atomic<bool>& release) {
        std::atomic<bool> held{false};
        std::thread t([this, id, &release, &held] {
            Connection other;
            other.Open(test::serverParams(mDatabase));
            other.BeginTrans();
            other.Execute(QStringLiteral("insert into Probe (ID, Note) values ($1, 'held') "
                                         "on conflict (ID) do update set Note = Probe.Note"),
                          {id});
            held = true;
            while (!release) pause(20);
            other.RollbackTrans();
        });
        while (!held) pause(10);
        return t;
    }

    // Waits until the server has ended the session `pid` (or half a minute
    // has gone by, so that a session that never ends does not hang the run).
    void waitForSessionEnd(const QVariant& pid) {
        otherWorkstation()->exec(
            QStringLiteral("do $$ declare tries int := 0; begin loop perform pg_stat_clear_snapshot(); "
                           "exit when not exists (select 1 from pg_stat_activity where pid = %1); "
                           "tries := tries + 1; exit when tries > 1000; perform pg_sleep(0.02); end loop; end $$")
                .arg(pid.toLongLong()));
    }

    std::unique_ptr<Recordset> openProbe(LockTypeEnum lock = adLockOptimistic) {
        auto rs = std::make_unique<Recordset>();
        rs->setActiveConnection(&cn());
        rs->setCursorType(adOpenStatic);
        rs->setLockType(lock);
        rs->Open(QStringLiteral("select ID, Note, Made from Probe order by ID"));
        return rs;
    }
    static void moveToId(Recordset& rs, int id) {
        rs.MoveFirst();
        while (!rs.eof() && rs.field(QStringLiteral("ID")).toInt() != id) rs.MoveNext();
        ASSERT_FALSE(rs.eof()) << id;
    }

    test::SilentRelay mRelay;
};

// ------------------------------------------------------------ the connection

class StatementSentOnce : public SaveLossBase {};

// A write waiting on a lock when the connection breaks is not sent again on a
// new session: it ran once (when the lock went) or not at all, never twice.
TEST_F(StatementSentOnce, AWriteWaitingOnALockIsAppliedAtMostOnce) {
    struct Case {
        const char* name;
        int heldRow;
        QString write;
        std::function<long()> applied;   // how often the write shows in the rows
    };
    const std::vector<Case> cases = {
        {"update appending", 1, QStringLiteral("update Probe set Note = Note || 'x' where ID = 1"),
         [this] { return long(noteOf(1).count(u'x')); }},
        {"insert", 9, QStringLiteral("insert into Probe (ID, Note) values (9, 'nine')"),
         [this] { return countWhere(QStringLiteral("ID = 9 and Note = 'nine'")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> release{false};
        std::thread holder = holdRow(c.heldRow, release);
        const QVariant session = scalar(QStringLiteral("select pg_backend_pid()"));
        // The server is back at once, as after a crash of one of its processes.
        mRelay.cutOnceWaiting(mDatabase, test::SilentRelay::Farewell::None, test::SilentRelay::Afterwards::ListenOn);
        RuntimeError error(0, QString());
        try {
            execute(c.write);
        } catch (const RuntimeError& e) {
            error = e;
        }
        release = true;
        holder.join();
        // The server has noticed its client gone: what the lost session ran
        // is all it ran (a second copy, had one been sent, ran before the
        // write came back).
        waitForSessionEnd(session);
        EXPECT_EQ(error.number(), dberr::ConnectionFailed) << error.description().toStdString();
        EXPECT_LE(c.applied(), 1);
        // The connection works again for the next statement.
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from Probe where ID = 2")).toInt(), 1);
    }
}

// An answer that never comes on a live connection is waited for up to the
// statement limit and its grace; then the statement is cancelled and the
// connection dropped under the wait, and the statement ends as on a lost
// connection: a plain read is asked again on a new session, a COMMIT's
// outcome is asked after and found stored, once.
TEST_F(StatementSentOnce, AnAnswerThatNeverComesIsGivenUpPastTheStatementLimit) {
    cn().setCommandTimeout(1);
    setAnswerGrace(cn(), 200);
    const auto setBack = qScopeGuard([this] {
        setAnswerGrace(cn(), 5000);
        cn().setCommandTimeout(Connection::kDefaultCommandTimeout);
    });
    const QVariant session = scalar(QStringLiteral("select pg_backend_pid()"));
    mRelay.cutOnStatement(QStringLiteral("select Note from Probe where ID = 2"), Delivery::Unanswered,
                          test::SilentRelay::Afterwards::ListenOn);
    EXPECT_EQ(scalar(QStringLiteral("select Note from Probe where ID = 2")).toString(), QStringLiteral("two"));
    EXPECT_TRUE(mRelay.statementCutDone());
    EXPECT_NE(scalar(QStringLiteral("select pg_backend_pid()")), session);

    cn().BeginTrans();
    execute(QStringLiteral("insert into Probe (ID, Note) values (10, 'ten')"));
    mRelay.cutOnStatement(QStringLiteral("commit"), Delivery::Unanswered, test::SilentRelay::Afterwards::ListenOn);
    EXPECT_NO_THROW(cn().CommitTrans());
    EXPECT_TRUE(mRelay.statementCutDone());
    EXPECT_FALSE(cn().inTransaction());
    EXPECT_EQ(countWhere(QStringLiteral("ID = 10")), 1);
}

// Lost after it went out: a write, a text of several statements and a COMMIT
// are reported, not sent again; a plain read is asked again.
TEST_F(StatementSentOnce, OnlyAStatementThatCannotHaveRunTwiceIsSentAgain) {
    struct Case {
        const char* name;
        QString fragment;
        std::function<QVariant()> action;
        bool sentAgain;
    };
    const std::vector<Case> cases = {
        {"insert", QStringLiteral("values (20"),
         [this] { return QVariant(qlonglong(execute(QStringLiteral("insert into Probe (ID) values (20)")))); }, false},
        {"kept insert", QStringLiteral("values ($1"),
         [this] { return QVariant(qlonglong(cn().execKept(QStringLiteral("insert into Probe (ID) values ($1)"), {21}).affectedRows())); },
         false},
        {"several statements", QStringLiteral("values (22"),
         [this] {
             return QVariant(qlonglong(execute(QStringLiteral("insert into Probe (ID) values (22); update Probe set Note = 'x' where ID = 22"))));
         },
         false},
        {"a read calling the program's own function", QStringLiteral("nextkey"),
         [this] { return scalar(QStringLiteral("select dbo.NextKey('Probe', 'ID')")); }, false},
        // Settings of the transaction alone: a new session is not where they ran.
        {"set constraints", QStringLiteral("constraints all"),
         [this] { return QVariant(qlonglong(execute(QStringLiteral("SET  CONSTRAINTS ALL DEFERRED")))); }, false},
        {"set transaction", QStringLiteral("set transaction"),
         [this] { return QVariant(qlonglong(execute(QStringLiteral("set transaction isolation level serializable")))); },
         false},
        {"plain read", QStringLiteral("count(*) from probe"),
         [this] { return scalar(QStringLiteral("select count(*) from Probe")); }, true},
        {"kept plain read", QStringLiteral("count(*) from probe"),
         [this] { return cn().execPrepared(QStringLiteral("select count(*) from Probe where ID > $1"), {0}).value(0, 0); },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const long before = countWhere(QStringLiteral("true"));
        mRelay.cutOnStatement(c.fragment, Delivery::PassOn, test::SilentRelay::Afterwards::ListenOn);
        if (c.sentAgain) {
            EXPECT_EQ(c.action().toLongLong(), before);
        } else {
            const RuntimeError e = test::raisedError([&] { c.action(); });
            EXPECT_EQ(e.number(), dberr::ConnectionFailed) << e.description().toStdString();
            EXPECT_TRUE(e.description().contains(QStringLiteral("cannot be reached")));
        }
        EXPECT_TRUE(mRelay.statementCutDone(2000));
    }
    // A write runs in a transaction of its own, which the session took with
    // it before its COMMIT; the text of several statements ran once.
    EXPECT_EQ(countWhere(QStringLiteral("ID in (20, 21)")), 0);
    EXPECT_EQ(countWhere(QStringLiteral("ID = 22")), 1);
}

// A COMMIT whose answer is lost is asked after by its transaction's id: at
// once on a new session when the server is there (stored: a good commit;
// undone: told so, not "cannot be reached"), else before the next write on
// the connection. Either way the row is stored once and edits on from there.
TEST_F(StatementSentOnce, ACommitWhoseAnswerIsLostIsAskedAfter) {
    struct Case {
        const char* name;
        bool writes;
        Delivery delivery;
        bool serverThere;
    };
    const Case cases[] = {{"a write, its answer lost, the server there", true, Delivery::PassOn, true},
                          {"only a read, its answer lost, the server there", false, Delivery::PassOn, true},
                          {"a write, its answer lost, the server away", true, Delivery::PassOn, false},
                          {"a write, withheld, the server there", true, Delivery::Withhold, true},
                          {"a write, withheld, the server away", true, Delivery::Withhold, false}};
    int id = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        auto rs = openProbe();
        cn().BeginTrans();
        if (c.writes) {
            rs->AddNew();
            (*rs)["ID"] = id;
            (*rs)["Note"] = QStringLiteral("kept");
            rs->Update();
        } else {
            scalar(QStringLiteral("select count(*) from Probe"));
        }
        mRelay.cutOnStatement(QStringLiteral("commit"), c.delivery,
                              c.serverThere ? test::SilentRelay::Afterwards::ListenOn
                                            : test::SilentRelay::Afterwards::Refuse);
        const bool ran = c.delivery == Delivery::PassOn;
        if (c.serverThere && ran) {
            EXPECT_NO_THROW(cn().CommitTrans());
        } else {
            const RuntimeError e = test::raisedError([&] { cn().CommitTrans(); });
            EXPECT_EQ(e.number(), dberr::ConnectionFailed);
            EXPECT_EQ(e.description().contains(QStringLiteral("cannot be reached")), !c.serverThere)
                << e.description().toStdString();
            if (c.serverThere) {
                EXPECT_EQ(e.sqlState(), kCommitUndoneState);
                EXPECT_TRUE(e.description().contains(QStringLiteral("It can be saved again."))) << e.description().toStdString();
            }
            EXPECT_EQ(cn().commitOutcomeUnknown(), !c.serverThere);
            EXPECT_EQ(unsettledCommit(cn()) != nullptr, !c.serverThere);
            cn().RollbackTrans();
            mRelay.restore();
        }
        EXPECT_TRUE(mRelay.statementCutDone(2000));
        EXPECT_FALSE(cn().inTransaction());
        if (!c.writes) continue;
        EXPECT_EQ(countWhere(QStringLiteral("ID = $1 and Note = 'kept'"), {id}), ran ? 1 : 0);
        (*rs)["Note"] = QStringLiteral("again");
        EXPECT_NO_THROW(rs->Update());
        // The next write asked the server: nothing is left unsettled.
        EXPECT_EQ(unsettledCommit(cn()), nullptr);
        EXPECT_EQ(countWhere(QStringLiteral("ID = $1"), {id}), 1);
        EXPECT_EQ(countWhere(QStringLiteral("ID = $1 and Note = 'again'"), {id}), 1);
    }
}

// A lost COMMIT is asked after before any write on the connection, whoever
// writes: the record set that lost it may be gone. Found stored with nothing
// left to settle it, a write that adds rows is stopped once and told: it may
// be the same press again.
TEST_F(StatementSentOnce, TheNextWriteOnTheConnectionAsksAfterALostCommit) {
    {
        auto rs = openProbe();
        cn().BeginTrans();
        moveToId(*rs, 1);
        (*rs)["Note"] = QStringLiteral("kept");
        rs->Update();
        mRelay.cutOnStatement(QStringLiteral("commit"), Delivery::PassOn);
        EXPECT_EQ(test::raisedError([&] { cn().CommitTrans(); }).number(), dberr::ConnectionFailed);
        cn().RollbackTrans();
    }
    const std::shared_ptr<LostCommit> lost = unsettledCommit(cn());
    ASSERT_NE(lost, nullptr);
    mRelay.restore();
    // A read does not ask; a write does, before it is sent.
    scalar(QStringLiteral("select count(*) from Probe"));
    EXPECT_EQ(lost->outcome, LostCommit::Outcome::Unknown);
    const QString add = QStringLiteral("insert into Probe (ID, Note) values (4, 'four')");
    const RuntimeError told = test::raisedError([&] { execute(add); });
    EXPECT_EQ(told.number(), dberr::ConnectionFailed);
    EXPECT_EQ(told.sqlState(), kLastSaveStoredState);
    EXPECT_TRUE(told.description().startsWith(QStringLiteral("The last save was stored (probe)")))
        << told.description().toStdString();
    EXPECT_EQ(lost->outcome, LostCommit::Outcome::Stored);
    EXPECT_EQ(unsettledCommit(cn()), nullptr);
    EXPECT_EQ(noteOf(1), QStringLiteral("kept"));
    EXPECT_EQ(noteOf(4), QString());
    // Told once: the next write goes ahead.
    execute(add);
    EXPECT_EQ(noteOf(4), QStringLiteral("four"));
}

// A write that changes rows finds them as the lost save left them: it goes
// on once the save is found stored. A press that locks rows before it adds
// one is still stopped at the row it adds.
TEST_F(StatementSentOnce, AChangeAfterAStoredLostCommitGoesOnAndALockFirstIsNoWayRound) {
    const auto loseAStoredSave = [&](const QString& note) {
        auto rs = openProbe();
        cn().BeginTrans();
        moveToId(*rs, 1);
        (*rs)["Note"] = note;
        rs->Update();
        mRelay.cutOnStatement(QStringLiteral("commit"), Delivery::PassOn);
        EXPECT_EQ(test::raisedError([&] { cn().CommitTrans(); }).number(), dberr::ConnectionFailed);
        cn().RollbackTrans();
        mRelay.restore();
    };
    loseAStoredSave(QStringLiteral("kept"));
    ASSERT_NE(unsettledCommit(cn()), nullptr);
    cn().BeginTrans();
    cn().exec(QStringLiteral("select 1 from Probe where ID = 1 for no key update"));
    const RuntimeError told = test::raisedError([&] { execute(QStringLiteral("insert into Probe (ID, Note) values (4, 'four')")); });
    EXPECT_EQ(told.sqlState(), kLastSaveStoredState) << told.description().toStdString();
    cn().RollbackTrans();
    EXPECT_EQ(noteOf(4), QString());

    loseAStoredSave(QStringLiteral("kept again"));
    ASSERT_NE(unsettledCommit(cn()), nullptr);
    cn().BeginTrans();
    cn().exec(QStringLiteral("select 1 from Probe where ID = 2 for no key update"));
    execute(QStringLiteral("update Probe set Note = 'other' where ID = 2"));
    execute(QStringLiteral("insert into Probe (ID, Note) values (5, 'five')"));
    cn().CommitTrans();
    EXPECT_EQ(noteOf(1), QStringLiteral("kept again"));
    EXPECT_EQ(noteOf(2), QStringLiteral("other"));
    EXPECT_EQ(noteOf(5), QStringLiteral("five"));
}

// Every save that writes carries its own mark; marks older than 30 days
// (refused ones too) are let go as a session writes new ones, the newer kept.
TEST_F(StatementSentOnce, EverySaveWritesItsMarkAndOldMarksAreLetGo) {
    const auto marks = [&](const QString& where) {
        return otherWorkstation()->exec(QStringLiteral("select count(*) from dbo.SaveMarks where ") + where).value(0, 0).toLongLong();
    };
    // Written by a session past its first save (the one that lets old marks go).
    const std::unique_ptr<Connection> other = otherWorkstation();
    other->Execute(QStringLiteral("update Probe set Note = 'two' where ID = 2"));
    other->Execute(QStringLiteral(
        "insert into dbo.SaveMarks (MarkID, Written, Refused) values (gen_random_uuid(), now() - interval '31 days', "
        "false), (gen_random_uuid(), now() - interval '32 days', true), (gen_random_uuid(), now() - interval '29 days', "
        "false)"));
    ASSERT_EQ(marks(QStringLiteral("Written < now() - interval '30 days'")), 2);
    const long before = marks(QStringLiteral("Written > now() - interval '1 day'"));
    Connection fresh;
    fresh.Open(test::serverParams(mDatabase));
    fresh.Execute(QStringLiteral("insert into Probe (ID, Note) values (6, 'six')"));
    EXPECT_EQ(marks(QStringLiteral("Written > now() - interval '1 day'")), before + 1);
    EXPECT_EQ(marks(QStringLiteral("Written < now() - interval '30 days'")), 0);
    EXPECT_EQ(marks(QStringLiteral("Written < now() - interval '28 days'")), 1);
}

// A transaction commits a mark only when it wrote: reads the connection
// cannot tell from writes leave none, every road that writes leaves one.
TEST_F(StatementSentOnce, OnlyATransactionThatWroteCommitsAMark) {
    execute(QStringLiteral("create function probe_write(p int) returns int language sql as "
                           "'insert into Probe (ID, Note) values (p, ''made'') returning ID'"));
    const auto marks = [&] {
        return otherWorkstation()->exec(QStringLiteral("select count(*) from dbo.SaveMarks")).value(0, 0).toLongLong();
    };
    struct Road {
        const char* name;
        std::function<void(Connection&)> run;
        bool wrote;
    };
    const Road roads[] = {
        {"explain analyze of a read", [](Connection& c) { c.exec(QStringLiteral("explain analyze select * from Probe")); }, false},
        {"a read calling the program's function",
         [](Connection& c) { c.exec(QStringLiteral("select dbo.CodeKey(Note) from Probe")); }, false},
        {"an update", [](Connection& c) { c.Execute(QStringLiteral("update Probe set Note = 'un' where ID = 1")); }, true},
        {"two statements in one text",
         [](Connection& c) { c.exec(QStringLiteral("update Probe set Made = 8 where ID = 2; update Probe set Made = 9 where ID = 3")); },
         true},
        {"a write inside a read",
         [](Connection& c) { c.execPrepared(QStringLiteral("select probe_write($1)"), {20}); }, true},
        {"a record set's change", [this](Connection&) {
             const auto rs = openProbe();
             moveToId(*rs, 3);
             (*rs)["Note"] = QStringLiteral("drei");
             rs->Update();
         }, true},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const long long before = marks();
        cn().BeginTrans();
        road.run(cn());
        cn().CommitTrans();
        EXPECT_EQ(marks(), before + (road.wrote ? 1 : 0));
    }
    // A write outside a transaction commits in its own, with its mark.
    const long long before = marks();
    cn().Execute(QStringLiteral("update Probe set Note = 'uno' where ID = 1"));
    EXPECT_EQ(marks(), before + 1);
    EXPECT_EQ(countWhere(QStringLiteral("ID = 20 or Note in ('uno', 'drei') or Made in (8, 9)")), 4);
}

// When the server can no longer tell (another server, or an id it forgot),
// the user is told the outcome could not be learned and what to
// check; nothing is written by that press, and nothing is guessed.
TEST_F(StatementSentOnce, AnOutcomeTheServerCannotTellIsToldNotGuessed) {
    auto rs = openProbe();
    cn().BeginTrans();
    moveToId(*rs, 1);
    (*rs)["Note"] = QStringLiteral("kept");
    rs->Update();
    mRelay.cutOnStatement(QStringLiteral("commit"), Delivery::PassOn);
    EXPECT_EQ(test::raisedError([&] { cn().CommitTrans(); }).number(), dberr::ConnectionFailed);
    cn().RollbackTrans();
    // A server without the saves' marks is asked by the transaction's id...
    otherWorkstation()->Execute(QStringLiteral("alter function dbo.SaveMarkStored(uuid, timestamptz) rename to SaveMarkStoredAway"));
    // ...and the connection comes back to a server that says it is another one.
    mRelay.rewriteStatements("|| '/' ||", "|| '+' ||");
    mRelay.restore();
    const RuntimeError e = test::raisedError([&] { execute(QStringLiteral("update Probe set Note = 'other' where ID = 2")); });
    mRelay.rewriteStatements({}, {});
    EXPECT_EQ(e.number(), dberr::ConnectionFailed);
    EXPECT_EQ(e.sqlState(), kCommitOutcomeUnlearnedState);
    EXPECT_TRUE(e.description().startsWith(QStringLiteral("The outcome of the last save could not be learned")))
        << e.description().toStdString();
    EXPECT_TRUE(e.description().contains(QStringLiteral("Check whether your last change is stored")));
    EXPECT_EQ(noteOf(2), QStringLiteral("two"));
    // Told once: the next write goes ahead.
    EXPECT_EQ(unsettledCommit(cn()), nullptr);
    execute(QStringLiteral("update Probe set Note = 'other' where ID = 2"));
    EXPECT_EQ(noteOf(2), QStringLiteral("other"));
}

// A save told "not stored" is never stored afterwards: its COMMIT held back
// by a relay and delivered once the program has asked fails on the mark the
// answer took, and the save pressed again stands once. Asked inside a
// transaction the answer is committed all the same (the caller rolls back);
// a save whose mark is held uncommitted at the moment of asking is told as
// not known yet, never as not stored, and its late COMMIT stores it.
TEST_F(StatementSentOnce, ASaveToldNotStoredNeverCommitsLate) {
    struct Case {
        const char* name;
        bool askedInATransaction;
        bool singleStatements;   // the mark goes ahead of the COMMIT on its own
    };
    const Case cases[] = {{"asked at once", false, false},
                          {"asked before the next write, in its transaction", true, false},
                          {"the mark held by the save", false, true}};
    int id = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        setSingleStatements(cn(), c.singleStatements);
        cn().BeginTrans();
        execute(QStringLiteral("insert into Probe (ID, Note) values ($1, 'first')"), {id});
        mRelay.cutOnStatement(QStringLiteral("commit"), Delivery::Late,
                              c.askedInATransaction ? test::SilentRelay::Afterwards::Refuse
                                                    : test::SilentRelay::Afterwards::ListenOn);
        const RuntimeError e = test::raisedError([&] { cn().CommitTrans(); });
        cn().RollbackTrans();
        setSingleStatements(cn(), false);
        EXPECT_EQ(e.number(), dberr::ConnectionFailed);
        if (c.askedInATransaction) {
            ASSERT_NE(unsettledCommit(cn()), nullptr);
            mRelay.restore();
            cn().BeginTrans();
            execute(QStringLiteral("update Probe set Note = 'other' where ID = 3"));
            EXPECT_EQ(lastLostCommit(cn())->outcome, LostCommit::Outcome::Undone);
            cn().RollbackTrans();
        } else if (c.singleStatements) {
            EXPECT_EQ(e.sqlState(), kCommitOutcomeNotYetKnownState) << e.description().toStdString();
            EXPECT_TRUE(e.description().startsWith(QStringLiteral("The outcome of the last save cannot be learned yet")));
        } else {
            EXPECT_EQ(e.sqlState(), kCommitUndoneState) << e.description().toStdString();
        }
        const std::optional<QByteArray> late = mRelay.lateAnswer(10000);
        ASSERT_TRUE(late.has_value());
        if (c.singleStatements) {
            EXPECT_EQ(*late, QByteArray());
            EXPECT_EQ(countWhere(QStringLiteral("ID = $1"), {id}), 1);
            // Asked again, the save is found stored, never written twice.
            EXPECT_EQ(test::raisedError([&] {
                          execute(QStringLiteral("insert into Probe (ID, Note) values ($1, 'first')"), {id});
                      }).sqlState(),
                      kLastSaveStoredState);
            continue;
        }
        // Refused on the mark's key, or its session ended first as not stored.
        EXPECT_TRUE(*late == QByteArray("23505") || *late == QByteArray("57P01") || *late == QByteArray("gone"))
            << late->toStdString();
        EXPECT_EQ(countWhere(QStringLiteral("ID = $1"), {id}), 0);
        execute(QStringLiteral("insert into Probe (ID, Note) values ($1, 'again')"), {id});
        EXPECT_EQ(countWhere(QStringLiteral("ID = $1"), {id}), 1);
        EXPECT_EQ(noteOf(3), QStringLiteral("three"));
    }
}

// The sessions of this database other than the given connections' own left
// open in their transactions (a lost save's, behind the relay), ended.
void endSessionsLeftInTransaction(Connection& checker) {
    checker.exec(QStringLiteral("select pg_catalog.pg_terminate_backend(pid, 5000) from pg_stat_activity "
                                "where datname = current_database() and state like 'idle in transaction%'"));
}

// A save found not stored whose session a relay keeps open in its
// transaction, holding its row: that session is ended, so the next press
// stores at once instead of waiting on it ("in use at another workstation"),
// whether the answer came at once or before the next write (asked then from
// inside its transaction). A session the login may not end is told.
TEST_F(StatementSentOnce, ASaveFoundNotStoredHasItsSessionEndedSoTheNextPressStoresAtOnce) {
    struct Case {
        const char* name;
        bool askedAtTheNextWrite;
        bool mayNotEnd;
        bool inAnotherTransaction = false;
    };
    const Case cases[] = {{"told at once", false, false},
                          {"told at the next write, in its transaction", true, false},
                          {"the login may not end it", false, true},
                          // Behind a pooler the session may serve another client by now.
                          {"the session is in another transaction", false, true, true}};
    const std::unique_ptr<Connection> checker = otherWorkstation();
    const auto cleanUp = qScopeGuard([&] { endSessionsLeftInTransaction(*checker); });
    // The transaction id the program reads back, made another's.
    const QByteArray readXid = "pg_catalog.pg_current_xact_id_if_assigned()::text";
    const QByteArray otherXid = QByteArray("'1'::text").leftJustified(readXid.size(), ' ');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cn().BeginTrans();
        if (c.inAnotherTransaction) {
            mRelay.rewriteStatements(readXid, otherXid);
            scalar(QStringLiteral("select 1"));   // a round trip, after which the relay rewrites
        }
        execute(QStringLiteral("update Probe set Note = 'lost' where ID = 1"));
        mRelay.cutOnStatement(QStringLiteral("commit"), Delivery::Kept,
                              c.askedAtTheNextWrite ? test::SilentRelay::Afterwards::Refuse
                                                    : test::SilentRelay::Afterwards::ListenOn);
        if (c.mayNotEnd && !c.inAnotherTransaction)
            mRelay.rewriteStatements("pg_terminate_backend", "pg_terminate_backenx");
        const RuntimeError e = test::raisedError([&] { cn().CommitTrans(); });
        mRelay.rewriteStatements({}, {});
        cn().RollbackTrans();
        EXPECT_EQ(e.number(), dberr::ConnectionFailed);
        EXPECT_EQ(checker->exec(QStringLiteral("select count(*) from pg_stat_activity where datname = "
                                               "current_database() and state like 'idle in transaction%'"))
                      .value(0, 0)
                      .toInt(),
                  c.askedAtTheNextWrite || c.mayNotEnd ? 1 : 0);
        if (c.mayNotEnd) {
            EXPECT_EQ(e.sqlState(), kCommitUndoneState);
            EXPECT_TRUE(e.description().contains(QStringLiteral("could not be ended (this login may not end it)")))
                << e.description().toStdString();
            endSessionsLeftInTransaction(*checker);
            continue;
        }
        if (!c.askedAtTheNextWrite) {
            EXPECT_EQ(e.sqlState(), kCommitUndoneState) << e.description().toStdString();
            EXPECT_FALSE(e.description().contains(QStringLiteral("could not be ended")));
        } else {
            mRelay.restore();
        }
        // As the press's write goes to the server, nothing holds its row: it
        // has nothing to wait on.
        std::optional<bool> rowFree;
        setStatementObserver(cn(), [&](const QString& sql, const QVariantList&) {
            if (rowFree || !sql.contains(QStringLiteral("'again'"))) return;
            try {
                checker->exec(QStringLiteral("select ID from Probe where ID = 1 for update nowait"));
                rowFree = true;
            } catch (const RuntimeError&) {
                rowFree = false;
            }
        });
        const auto unobserved = qScopeGuard([&] { setStatementObserver(cn(), {}); });
        cn().BeginTrans();
        execute(QStringLiteral("update Probe set Note = 'again' where ID = 1"));
        cn().CommitTrans();
        EXPECT_EQ(rowFree, std::optional<bool>(true));
        EXPECT_EQ(lastLostCommit(cn())->outcome, LostCommit::Outcome::Undone);
        EXPECT_EQ(noteOf(1), QStringLiteral("again"));
    }
}

// A lost save's moment is the server's clock (its transaction's start), so a
// workstation's clock running days ahead never makes a month-old save look new.
TEST_F(StatementSentOnce, ALostSavesMomentIsTheServersClock) {
    const std::unique_ptr<Connection> checker = otherWorkstation();
    const auto cleanUp = qScopeGuard([&] { endSessionsLeftInTransaction(*checker); });
    cn().BeginTrans();
    execute(QStringLiteral("update Probe set Note = 'lost' where ID = 1"));
    const qint64 began = scalar(QStringLiteral("select round(extract(epoch from now()) * 1000)::bigint")).toLongLong();
    mRelay.cutOnStatement(QStringLiteral("commit"), Delivery::Kept, test::SilentRelay::Afterwards::ListenOn);
    test::raisedError([&] { cn().CommitTrans(); });
    cn().RollbackTrans();
    ASSERT_NE(lastLostCommit(cn()), nullptr);
    EXPECT_EQ(lastLostCommit(cn())->saved, QDateTime::fromMSecsSinceEpoch(began, QTimeZone::utc()));
}

// While a lost save's outcome cannot be learned yet (its mark held by a
// session a relay keeps open), a read that changes nothing (the server's
// clock, a list) runs at once; a write is refused, told what can be done
// meanwhile.
TEST_F(StatementSentOnce, AReadThatChangesNothingDoesNotWaitForALostSavesOutcome) {
    const std::unique_ptr<Connection> checker = otherWorkstation();
    const auto cleanUp = qScopeGuard([&] { endSessionsLeftInTransaction(*checker); });
    setSingleStatements(cn(), true);
    cn().BeginTrans();
    execute(QStringLiteral("insert into Probe (ID, Note) values (70, 'held')"));
    mRelay.cutOnStatement(QStringLiteral("commit"), Delivery::Kept, test::SilentRelay::Afterwards::ListenOn);
    const RuntimeError lost = test::raisedError([&] { cn().CommitTrans(); });
    cn().RollbackTrans();
    setSingleStatements(cn(), false);
    ASSERT_EQ(lost.sqlState(), kCommitOutcomeNotYetKnownState) << lost.description().toStdString();
    ASSERT_NE(unsettledCommit(cn()), nullptr);
    // Asking after the outcome is what would wait: a read does not ask.
    int asked = 0;
    setStatementObserver(cn(), [&asked](const QString& sql, const QVariantList&) {
        if (sql.contains(QStringLiteral("savemarkstored")) || sql.contains(QStringLiteral("pg_xact_status"))) ++asked;
    });
    const auto unobserved = qScopeGuard([&] { setStatementObserver(cn(), {}); });
    EXPECT_NO_THROW(cn().exec(QStringLiteral("select dbo.CVTGetDate(), dbo.CombineDateTime(now()::timestamp, now()::timestamp)")));
    EXPECT_NO_THROW(cn().exec(QStringLiteral("select count(*) from Probe where Note <> 'x'")));
    EXPECT_EQ(asked, 0);
    EXPECT_NE(unsettledCommit(cn()), nullptr) << "a read does not settle it";
    const RuntimeError refused =
        test::raisedError([&] { execute(QStringLiteral("update Probe set Note = 'other' where ID = 2")); });
    EXPECT_GT(asked, 0) << "a write asks first";
    EXPECT_EQ(refused.sqlState(), kCommitOutcomeNotYetKnownState);
    EXPECT_TRUE(refused.description().contains(QStringLiteral("Meanwhile records and lists can be opened and read")))
        << refused.description().toStdString();
    EXPECT_EQ(noteOf(2), QStringLiteral("two"));
}

// A lost save older than its mark is kept cannot be told by the mark's
// absence (the old marks were let go): its outcome is "cannot be learned",
// never "not stored", whether it was stored or not, and no refusal is taken
// for it. A young one missing its mark is not stored.
TEST_F(StatementSentOnce, ALostSaveOlderThanItsMarkIsKeptCannotBeLearned) {
    struct Case {
        const char* name;
        Delivery delivery;
        int daysOld;
        const char* state;
    };
    const Case cases[] = {{"stored, its mark let go", Delivery::PassOn, 31, "08007"},
                          {"not stored, old", Delivery::Withhold, 31, "08007"},
                          {"not stored, young", Delivery::Withhold, 0, ""}};
    int id = 80;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        cn().BeginTrans();
        execute(QStringLiteral("insert into Probe (ID, Note) values ($1, 'lost')"), {id});
        mRelay.cutOnStatement(QStringLiteral("commit"), c.delivery);
        EXPECT_EQ(test::raisedError([&] { cn().CommitTrans(); }).number(), dberr::ConnectionFailed);
        cn().RollbackTrans();
        const std::shared_ptr<LostCommit> commit = unsettledCommit(cn());
        ASSERT_NE(commit, nullptr);
        commit->saved = QDateTime::currentDateTimeUtc().addDays(-c.daysOld);
        // As the clean-up of old marks leaves it.
        otherWorkstation()->exec(QStringLiteral("delete from dbo.SaveMarks where MarkID = $1::uuid"), {commit->mark});
        mRelay.restore();
        const QString next = QStringLiteral("update Probe set Note = 'next' where ID = 3");
        if (*c.state) {
            const RuntimeError e = test::raisedError([&] { execute(next); });
            EXPECT_EQ(e.sqlState(), QLatin1String(c.state)) << e.description().toStdString();
            EXPECT_TRUE(e.description().contains(QStringLiteral("Check whether your last change is stored")));
            EXPECT_EQ(commit->outcome, LostCommit::Outcome::Unlearnable);
            EXPECT_EQ(otherWorkstation()->exec(QStringLiteral("select count(*) from dbo.SaveMarks where MarkID = $1::uuid"),
                                               {commit->mark}).value(0, 0).toInt(), 0)
                << "no refusal taken";
        } else {
            EXPECT_NO_THROW(execute(next));
            EXPECT_EQ(commit->outcome, LostCommit::Outcome::Undone);
        }
        EXPECT_EQ(countWhere(QStringLiteral("ID = $1"), {id}), c.delivery == Delivery::PassOn ? 1 : 0);
    }
}

// The session is set up to drop a statement whose client went away.
TEST_F(StatementSentOnce, EverySessionChecksItsClientWhileAStatementRuns) {
    EXPECT_EQ(scalar(QStringLiteral("show client_connection_check_interval")).toString(), QStringLiteral("2s"));
    mRelay.cut();
    mRelay.restore();
    EXPECT_EQ(scalar(QStringLiteral("show client_connection_check_interval")).toString(), QStringLiteral("2s"));
}

// A server that does not know the client check (an older one), or refuses
// it, still serves every session, without the check.
TEST_F(StatementSentOnce, ASessionIsServedWithoutTheClientCheckAServerRefuses) {
    cn().Close();
    mRelay.rewriteStatements("client_connection_check_interval", "client_connection_check_nowhere_");
    ASSERT_NO_THROW(cn().Open(mRelay.params(mDatabase)));
    const auto expectServed = [this] {
        EXPECT_EQ(scalar(QStringLiteral("select current_setting('search_path')")).toString(), QStringLiteral("public, dbo"));
        EXPECT_EQ(scalar(QStringLiteral("select current_setting('statement_timeout')")).toString(), QStringLiteral("30s"));
        EXPECT_EQ(scalar(QStringLiteral("select current_setting('client_connection_' || 'check_interval')")).toString(),
                  QStringLiteral("0"));
    };
    expectServed();
    // A session opened again is set up the same way.
    mRelay.cut();
    mRelay.restore();
    expectServed();
}

// An error the server raises at ERROR level is an ordinary error whatever its
// SQLSTATE: the session stays. A session the server ends (FATAL) is lost.
TEST_F(StatementSentOnce, OnlyALostSessionCountsAsALostServer) {
    const QVariant pid = scalar(QStringLiteral("select pg_backend_pid()"));
    for (const char* state : {"08006", "08P01", "57P01"}) {
        for (const bool inTransaction : {false, true}) {
            SCOPED_TRACE(std::string(state) + (inTransaction ? " in a transaction" : ""));
            if (inTransaction) cn().BeginTrans();
            const RuntimeError e = test::raisedError([&] {
                execute(QStringLiteral("do $$ begin raise exception 'probe' using errcode = '%1'; end $$")
                            .arg(QLatin1String(state)));
            });
            EXPECT_EQ(e.number(), dberr::CommandError);
            EXPECT_EQ(e.sqlState(), QLatin1String(state));
            EXPECT_EQ(e.description(), QStringLiteral("probe"));
            if (inTransaction) {
                execute(QStringLiteral("insert into Probe (ID) values (30)"));
                cn().CommitTrans();
                execute(QStringLiteral("delete from Probe where ID = 30"));
            }
            EXPECT_EQ(scalar(QStringLiteral("select pg_backend_pid()")), pid);
        }
    }
    // Ended by the server (57P01 arrives as FATAL) inside a transaction: lost.
    cn().BeginTrans();
    execute(QStringLiteral("insert into Probe (ID) values (31)"));
    otherWorkstation()->exec(QStringLiteral("select pg_terminate_backend($1, 5000)"), {pid});
    EXPECT_EQ(test::raisedError([&] { execute(QStringLiteral("insert into Probe (ID) values (32)")); }).number(),
              dberr::ConnectionFailed);
    cn().RollbackTrans();
    EXPECT_EQ(countWhere(QStringLiteral("ID in (31, 32)")), 0);
    EXPECT_NE(scalar(QStringLiteral("select pg_backend_pid()")), pid);
}

// A session the server ends for idling inside its transaction is told as
// such (the save undone, to be pressed again), not as a server out of reach.
TEST_F(StatementSentOnce, ASessionEndedForIdlingInItsTransactionIsToldSo) {
    const QVariant pid = scalar(QStringLiteral("select pg_backend_pid()"));
    const int relayed = mRelay.connectionsOpen();
    cn().BeginTrans();
    execute(QStringLiteral("select pg_catalog.set_config('idle_in_transaction_session_timeout', '50ms', true)"));
    execute(QStringLiteral("insert into Probe (ID) values (33)"));
    // The server, not a clock here, says when the session is gone; the relay
    // then hands its goodbye on and closes, as a direct socket would at once.
    waitForSessionEnd(pid);
    for (int tries = 0; tries < 1500 && mRelay.connectionsOpen() >= relayed; ++tries) pause(20);
    const RuntimeError e = test::raisedError([&] { execute(QStringLiteral("insert into Probe (ID) values (34)")); });
    EXPECT_EQ(e.number(), dberr::ConnectionFailed);
    EXPECT_EQ(e.sqlState(), kCommitUndoneState);
    EXPECT_EQ(e.description(), QStringLiteral("The database server ended this workstation's session because a save "
                                              "stayed open more than 90 seconds without finishing.  The save was not "
                                              "stored; press again to store it."));
    cn().RollbackTrans();
    EXPECT_EQ(countWhere(QStringLiteral("ID in (33, 34)")), 0);
    EXPECT_NE(scalar(QStringLiteral("select pg_backend_pid()")), pid);
}

// ------------------------------------------------------------ record sets

// The moments of a save at which the server goes.
enum class Moment {
    BeforeFirstStatement,
    WhileAWriteWaits,      // on a row lock another workstation holds
    AfterARowsWrite,       // the row's write ran, its answer lost: the transaction is gone
    AtCommitWithheld,      // the COMMIT never reaches the server
    AtCommitAnswerLost,    // the COMMIT runs, its answer is lost: stored
};

const char* momentName(Moment m) {
    switch (m) {
    case Moment::BeforeFirstStatement: return "before the first statement";
    case Moment::WhileAWriteWaits: return "while a write waits";
    case Moment::AfterARowsWrite: return "after a row's write";
    case Moment::AtCommitWithheld: return "at the COMMIT, withheld";
    case Moment::AtCommitAnswerLost: return "at the COMMIT, answer lost";
    }
    return "?";
}

// One record set save: `edit` makes the change (the user's typing), `save`
// writes it (the button: pressed again after the loss), `stored` tells how
// many times the change shows in the rows, `heldRow` is a row the save
// writes, `writeText` a fragment of that row's write.
struct SaveCase {
    const char* name;
    LockTypeEnum lock;
    std::function<void(Recordset&)> edit;
    std::function<void(Recordset&)> save;
    std::function<long(SaveLossBase&)> stored;
    int heldRow;
    const char* writeText;
};

class RecordsetSaveLoss : public SaveLossBase {
public:
    using SaveLossBase::countWhere;
    using SaveLossBase::noteOf;
};

std::vector<SaveCase> saveCases() {
    const auto update = [](Recordset& rs) { rs.Update(); };
    const auto batch = [](Recordset& rs) { rs.UpdateBatch(); };
    return {
        {"new row", adLockOptimistic,
         [](Recordset& rs) {
             rs.AddNew();
             rs.field(QStringLiteral("ID")) = 10;
             rs.field(QStringLiteral("Note")) = QStringLiteral("ten");
         },
         update, [](SaveLossBase& t) { return static_cast<RecordsetSaveLoss&>(t).countWhere(QStringLiteral("ID = 10 and Note = 'ten' and Made = 7")); },
         10, "insert into"},
        {"edited row", adLockOptimistic,
         [](Recordset& rs) {
             rs.MoveFirst();
             rs.Move(1);
             rs.field(QStringLiteral("Note")) = QStringLiteral("two edited");
         },
         update, [](SaveLossBase& t) { return long(static_cast<RecordsetSaveLoss&>(t).noteOf(2) == QStringLiteral("two edited")); },
         2, "update \"public\".\"probe\""},
        // Row by row, the delete is written by Delete itself: the button.
        {"deleted row", adLockOptimistic, [](Recordset&) {},
         [](Recordset& rs) {
             rs.MoveFirst();
             while (!rs.eof() && rs.field(QStringLiteral("ID")).toInt() != 3) rs.MoveNext();
             if (!rs.eof()) rs.Delete();
         }, [](SaveLossBase& t) { return 1 - static_cast<RecordsetSaveLoss&>(t).countWhere(QStringLiteral("ID = 3")); },
         3, "delete from"},
        {"batch of each", adLockBatchOptimistic,
         [](Recordset& rs) {
             rs.MoveFirst();
             rs.field(QStringLiteral("Note")) = QStringLiteral("one edited");
             rs.Move(2);
             rs.Delete();
             rs.AddNew();
             rs.field(QStringLiteral("ID")) = 11;
             rs.field(QStringLiteral("Note")) = QStringLiteral("eleven");
             rs.Update();
         },
         batch,
         [](SaveLossBase& t) {
             auto& r = static_cast<RecordsetSaveLoss&>(t);
             const long added = r.countWhere(QStringLiteral("ID = 11 and Note = 'eleven'"));
             const long edited = r.noteOf(1) == QStringLiteral("one edited");
             const long deleted = 1 - r.countWhere(QStringLiteral("ID = 3"));
             // All of it or none of it: 1 or 0 when the three agree.
             return added == edited && edited == deleted ? added : -1;
         },
         1, "update \"public\".\"probe\""},
    };
}

// A save in one transaction with a row of its own beside the record set's (an
// audit row, say), lost at each moment: nothing or all of it is stored, what
// the user typed stays pending, and the same save once the server is back
// stores it exactly once, without a concurrency conflict.
TEST_F(RecordsetSaveLoss, ASaveLostAtAnyMomentIsStoredExactlyOnceByTheNextTry) {
    execute(QStringLiteral("create table ProbeAudit (Serial serial primary key, Note text)"));
    int round = 0;
    for (const Moment moment : {Moment::BeforeFirstStatement, Moment::WhileAWriteWaits, Moment::AfterARowsWrite,
                                Moment::AtCommitWithheld, Moment::AtCommitAnswerLost}) {
        for (const SaveCase& c : saveCases()) {
            SCOPED_TRACE(std::string(c.name) + ", " + momentName(moment));
            // Each round from the same rows.
            otherWorkstation()->exec(QStringLiteral("delete from Probe; delete from ProbeAudit; "
                                                    "insert into Probe (ID, Note) values (1, 'one'), (2, 'two'), (3, 'three')"));
            ++round;
            auto rs = openProbe(c.lock);
            c.edit(*rs);
            const auto saveInTransaction = [&] {
                cn().BeginTrans();
                c.save(*rs);
                execute(QStringLiteral("insert into ProbeAudit (Note) values ($1)"), {QString::fromLatin1(c.name)});
                cn().CommitTrans();
            };

            std::atomic<bool> release{false};
            std::thread holder;
            switch (moment) {
            case Moment::BeforeFirstStatement: mRelay.cut(); break;
            case Moment::WhileAWriteWaits:
                holder = holdRow(c.heldRow, release);
                mRelay.cutOnceWaiting(mDatabase);
                break;
            case Moment::AfterARowsWrite: mRelay.cutOnStatement(QString::fromLatin1(c.writeText), Delivery::PassOn); break;
            case Moment::AtCommitWithheld: mRelay.cutOnStatement(QStringLiteral("commit"), Delivery::Withhold); break;
            case Moment::AtCommitAnswerLost: mRelay.cutOnStatement(QStringLiteral("commit"), Delivery::PassOn); break;
            }
            const RuntimeError lost = test::raisedError(saveInTransaction);
            EXPECT_EQ(lost.number(), dberr::ConnectionFailed) << lost.description().toStdString();
            if (cn().inTransaction()) cn().RollbackTrans();
            release = true;
            if (holder.joinable()) holder.join();

            const long expectStored = moment == Moment::AtCommitAnswerLost ? 1 : 0;
            EXPECT_EQ(c.stored(*this), expectStored);
            EXPECT_EQ(otherWorkstation()->exec(QStringLiteral("select count(*) from ProbeAudit")).value(0, 0).toInt(),
                      expectStored);

            mRelay.restore();
            // The same button again, with no new edit. A stored save is
            // found stored by the record set; the screen's own row is its
            // business, so only the record set's rows are counted here.
            try {
                saveInTransaction();
            } catch (const RuntimeError& e) {
                ADD_FAILURE() << e.number() << ' ' << e.description().toStdString();
                if (cn().inTransaction()) cn().RollbackTrans();
            }
            EXPECT_EQ(c.stored(*this), 1);
            EXPECT_EQ(countWhere(QStringLiteral("true")), c.name == std::string("new row") ? 4 : c.name == std::string("deleted row") ? 2 : 3);
            // Nothing is left pending: another save writes nothing.
            cn().BeginTrans();
            c.save(*rs);
            cn().CommitTrans();
            EXPECT_EQ(c.stored(*this), 1);
        }
    }
    EXPECT_GT(round, 0);
}

// A write outside a transaction runs in one of its own, so that it has an
// id: its answer lost before the COMMIT, nothing is stored; the COMMIT's
// answer lost, its transaction tells. The next Update stores the change once.
TEST_F(RecordsetSaveLoss, AWriteOutsideATransactionIsSettledByItsOwnTransaction) {
    struct Loss {
        const char* name;
        bool atCommit;
        Delivery delivery;
        bool stored;
    };
    const Loss losses[] = {{"the write's answer lost", false, Delivery::PassOn, false},
                           {"the COMMIT's answer lost", true, Delivery::PassOn, true},
                           {"the COMMIT withheld", true, Delivery::Withhold, false}};
    for (const Loss& loss : losses) {
        for (const SaveCase& c : saveCases()) {
            SCOPED_TRACE(std::string(c.name) + ", " + loss.name);
            otherWorkstation()->exec(QStringLiteral("delete from Probe; "
                                                    "insert into Probe (ID, Note) values (1, 'one'), (2, 'two'), (3, 'three')"));
            auto rs = openProbe(c.lock);
            c.edit(*rs);
            mRelay.cutOnStatement(loss.atCommit ? QStringLiteral("commit") : QString::fromLatin1(c.writeText), loss.delivery);
            EXPECT_EQ(test::raisedError([&] { c.save(*rs); }).number(), dberr::ConnectionFailed);
            EXPECT_TRUE(mRelay.statementCutDone(2000));
            if (c.lock != adLockBatchOptimistic) {
                EXPECT_EQ(c.stored(*this), loss.stored ? 1 : 0);
            }
            mRelay.restore();
            try {
                c.save(*rs);
            } catch (const RuntimeError& e) {
                ADD_FAILURE() << e.number() << ' ' << e.description().toStdString();
            }
            EXPECT_EQ(c.stored(*this), 1);
            EXPECT_EQ(countWhere(QStringLiteral("true")),
                      c.name == std::string("new row") ? 4 : c.name == std::string("deleted row") ? 2 : 3);
        }
    }
}

// Record-set inserts whose COMMIT's answer was lost with the server, of rows
// that a search by value would take for others: beside a row with the same
// typed values, with nothing typed, with a value the column rounds. The
// transaction decides: each is stored exactly once, never lost, never
// refused as someone else's change, and the row knows the key it was given.
TEST_F(RecordsetSaveLoss, AnInsertWhoseAnswerWasLostIsStoredOnceWhateverLooksLikeIt) {
    execute(QStringLiteral("create table Serials (ID serial primary key, Note text, Amount numeric(9,2))"));
    execute(QStringLiteral("insert into Serials (Note) values ('same')"));
    struct Typing {
        const char* name;
        std::function<void(Recordset&)> type;
    };
    const Typing typings[] = {
        {"the same typed values as a stored row", [](Recordset& rs) { rs.field(QStringLiteral("Note")) = QStringLiteral("same"); }},
        {"nothing typed", [](Recordset&) {}},
        {"a value the column rounds", [](Recordset& rs) { rs.field(QStringLiteral("Amount")) = QStringLiteral("1.005"); }},
    };
    const auto rows = [this] {
        return otherWorkstation()->exec(QStringLiteral("select count(*) from Serials")).value(0, 0).toLongLong();
    };
    const auto largestId = [this] {
        return otherWorkstation()->exec(QStringLiteral("select max(ID) from Serials")).value(0, 0).toLongLong();
    };
    for (const Typing& typing : typings) {
        for (const Delivery delivery : {Delivery::PassOn, Delivery::Withhold}) {
            for (const bool inTransaction : {true, false}) {
                SCOPED_TRACE(std::string(typing.name) + (delivery == Delivery::PassOn ? ", answer lost" : ", withheld") +
                             (inTransaction ? ", in a transaction" : ", alone"));
                const long before = rows();
                auto rs = std::make_unique<Recordset>();
                rs->setActiveConnection(&cn());
                rs->setCursorType(adOpenStatic);
                rs->setLockType(adLockOptimistic);
                rs->Open(QStringLiteral("select ID, Note, Amount from Serials order by ID"));
                rs->AddNew();
                typing.type(*rs);
                const auto save = [&] {
                    if (inTransaction) cn().BeginTrans();
                    rs->Update();
                    if (inTransaction) cn().CommitTrans();
                };
                mRelay.cutOnStatement(QStringLiteral("commit"), delivery);
                EXPECT_EQ(test::raisedError(save).number(), dberr::ConnectionFailed);
                if (cn().inTransaction()) cn().RollbackTrans();
                mRelay.restore();
                EXPECT_EQ(rows(), before + (delivery == Delivery::PassOn ? 1 : 0));
                try {
                    save();
                } catch (const RuntimeError& e) {
                    ADD_FAILURE() << e.number() << ' ' << e.description().toStdString();
                    if (cn().inTransaction()) cn().RollbackTrans();
                }
                EXPECT_EQ(rows(), before + 1);
                EXPECT_EQ(rs->field(QStringLiteral("ID")).Value().toLongLong(), largestId());
            }
        }
    }
}

// A rollback puts back as pending every row written in the transaction, each
// as it stood: a new row new, an edited row against the values read, a
// deleted row to be deleted; the next Update writes each once.
TEST_F(RecordsetSaveLoss, RowsWrittenInARolledBackTransactionArePendingAgain) {
    auto rs = openProbe();
    cn().BeginTrans();
    rs->AddNew();
    rs->field(QStringLiteral("ID")) = 12;
    rs->field(QStringLiteral("Note")) = QStringLiteral("twelve");
    rs->Update();
    EXPECT_EQ(rs->field(QStringLiteral("Made")).toInt(), 7);
    moveToId(*rs, 1);
    rs->field(QStringLiteral("Note")) = QStringLiteral("one edited");
    rs->Update();
    moveToId(*rs, 2);
    rs->Delete();
    moveToId(*rs, 3);
    rs->field(QStringLiteral("Note")) = QStringLiteral("three edited");
    rs->Update();
    cn().RollbackTrans();

    // The edit on the current row is open again, against the value read.
    EXPECT_EQ(rs->EditMode(), adEditInProgress);
    EXPECT_EQ(rs->field(QStringLiteral("Note")).OriginalValue().toString(), QStringLiteral("three"));
    // The deleted row is back, for the same Delete to take it again.
    EXPECT_EQ(rs->RecordCount(), 4);
    rs->Update();
    EXPECT_EQ(countWhere(QStringLiteral("ID = 12 and Note = 'twelve'")), 1);
    EXPECT_EQ(noteOf(1), QStringLiteral("one edited"));
    EXPECT_EQ(noteOf(3), QStringLiteral("three edited"));
    moveToId(*rs, 2);
    rs->Delete();
    EXPECT_EQ(countWhere(QStringLiteral("ID = 2")), 0);
    rs->Update();
    EXPECT_EQ(countWhere(QStringLiteral("true")), 3);

    // A record set gone before the rollback is simply forgotten.
    cn().BeginTrans();
    {
        auto gone = openProbe();
        moveToId(*gone, 1);
        gone->field(QStringLiteral("Note")) = QStringLiteral("gone");
        gone->Update();
    }
    cn().RollbackTrans();
    EXPECT_EQ(noteOf(1), QStringLiteral("one edited"));
}

// A row a rollback put back as pending is written by the Update the caller
// asks for, in its transaction beside its audit row, never by a move of the
// record set outside any transaction.
TEST_F(RecordsetSaveLoss, ARowReopenedByARollbackIsWrittenOnlyByAnUpdate) {
    execute(QStringLiteral("create table ProbeAudit (Serial serial primary key, Note text)"));
    struct Edit {
        const char* name;
        std::function<void(Recordset&)> edit;
        std::function<long()> stored;
    };
    const std::vector<Edit> edits = {
        {"new row",
         [](Recordset& rs) {
             rs.AddNew();
             rs.field(QStringLiteral("ID")) = 13;
             rs.field(QStringLiteral("Note")) = QStringLiteral("thirteen");
         },
         [this] { return countWhere(QStringLiteral("ID = 13 and Note = 'thirteen'")); }},
        {"edited row",
         [](Recordset& rs) {
             moveToId(rs, 3);
             rs.field(QStringLiteral("Note")) = QStringLiteral("three edited");
         },
         [this] { return long(noteOf(3) == QStringLiteral("three edited")); }},
    };
    const std::vector<std::pair<const char*, std::function<void(Recordset&)>>> moves = {
        {"MoveFirst", [](Recordset& rs) { rs.MoveFirst(); }},
        {"Find", [](Recordset& rs) { rs.Find(QStringLiteral("ID = 1"), 0, adSearchForward, rs.bookmarkAt(0)); }},
        {"setSort", [](Recordset& rs) { rs.setSort(QStringLiteral("ID DESC")); }},
    };
    const auto audits = [this] {
        return otherWorkstation()->exec(QStringLiteral("select count(*) from ProbeAudit")).value(0, 0).toLongLong();
    };
    for (const Edit& e : edits) {
        for (const auto& [moveName, move] : moves) {
            SCOPED_TRACE(std::string(e.name) + ", " + moveName);
            otherWorkstation()->exec(QStringLiteral("delete from Probe; delete from ProbeAudit; "
                                                    "insert into Probe (ID, Note) values (1, 'one'), (2, 'two'), (3, 'three')"));
            auto rs = openProbe();
            cn().BeginTrans();
            e.edit(*rs);
            rs->Update();
            execute(QStringLiteral("insert into ProbeAudit (Note) values ('saved')"));
            cn().RollbackTrans();
            ASSERT_NE(rs->EditMode(), adEditNone);

            move(*rs);
            EXPECT_EQ(e.stored(), 0) << "written by the move";

            cn().BeginTrans();
            rs->Update();
            execute(QStringLiteral("insert into ProbeAudit (Note) values ('saved')"));
            cn().CommitTrans();
            EXPECT_EQ(e.stored(), 1);
            EXPECT_EQ(audits(), 1);
            EXPECT_EQ(countWhere(QStringLiteral("true")), std::string(e.name) == "new row" ? 4 : 3);
        }
    }
}

// A savepoint rolled back inside a transaction puts back only the rows
// written under it; the rows written before it, or under a savepoint kept,
// stay written.
TEST_F(RecordsetSaveLoss, ARolledBackSavepointPutsBackOnlyItsOwnRows) {
    auto rs = openProbe(adLockBatchOptimistic);
    cn().BeginTrans();
    moveToId(*rs, 1);
    rs->field(QStringLiteral("Note")) = QStringLiteral("outer");
    rs->UpdateBatch();
    {
        TransactionScope kept(cn(), QStringLiteral("probe_kept"));
        moveToId(*rs, 3);
        rs->field(QStringLiteral("Note")) = QStringLiteral("kept");
        rs->UpdateBatch();
        kept.commit();
    }
    {
        TransactionScope inner(cn(), QStringLiteral("probe_inner"));
        moveToId(*rs, 2);
        rs->field(QStringLiteral("Note")) = QStringLiteral("inner");
        rs->UpdateBatch();
    }
    cn().CommitTrans();
    EXPECT_EQ(noteOf(1), QStringLiteral("outer"));
    EXPECT_EQ(noteOf(2), QStringLiteral("two"));
    EXPECT_EQ(noteOf(3), QStringLiteral("kept"));
    // Only the row of the savepoint rolled back is written again.
    otherWorkstation()->exec(QStringLiteral("update Probe set Note = 'changed elsewhere' where ID in (1, 3)"));
    rs->UpdateBatch();
    EXPECT_EQ(noteOf(2), QStringLiteral("inner"));
    EXPECT_EQ(noteOf(1), QStringLiteral("changed elsewhere"));
}

} // namespace

namespace {

// A server of the test's own, which it stops, copies and starts again from a
// copy: the program's connection reaches it through a relay.
class OwnServer {
public:
    OwnServer() {
        const QStringList bins = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& version : bins)
            if (QFileInfo::exists(QStringLiteral("/usr/lib/postgresql/%1/bin/initdb").arg(version)))
                mBin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(version);
        mFolder = QDir::temp().filePath(QStringLiteral("tavrel-own-%1").arg(::getpid()));
        QDir(mFolder).removeRecursively();
        QDir().mkpath(mFolder + QStringLiteral("/sock"));
        if (::geteuid() == 0) run(QStringLiteral("/bin/chown"), {QStringLiteral("-R"), QStringLiteral("postgres:postgres"), mFolder}, false);
        mPort = 56000 + ::getpid() % 3000;
        ok = !mBin.isEmpty() &&
             pg(QStringLiteral("initdb"), {QStringLiteral("-D"), data(), QStringLiteral("--auth-local=trust"),
                                           QStringLiteral("-U"), user(), QStringLiteral("--no-sync")});
        if (!ok) return;
        QFile conf(data() + QStringLiteral("/postgresql.conf"));
        ok = conf.open(QIODevice::Append);
        conf.write(QStringLiteral("listen_addresses = ''\nunix_socket_directories = '%1/sock'\nport = %2\nfsync = off\n")
                       .arg(mFolder)
                       .arg(mPort)
                       .toUtf8());
        conf.close();
        ok = ok && start();
    }
    ~OwnServer() {
        stop();
        QDir(mFolder).removeRecursively();
    }
    bool start() { return pg(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), data(), QStringLiteral("-w"), QStringLiteral("-l"), mFolder + QStringLiteral("/log"), QStringLiteral("start")}); }
    bool stop() { return pg(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), data(), QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")}); }
    // Stops the server as a crash does: no checkpoint, recovery at the next start.
    bool crash() { return pg(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), data(), QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")}); }
    // Keeps a copy of the stopped server's files, or puts the copy back.
    bool copyFiles() { return pg(QStringLiteral("/bin/cp"), {QStringLiteral("-a"), data(), mFolder + QStringLiteral("/copy")}); }
    bool putCopyBack() {
        return QDir(data()).removeRecursively() &&
               pg(QStringLiteral("/bin/cp"), {QStringLiteral("-a"), mFolder + QStringLiteral("/copy"), data()});
    }
    // Stopped, its files copied for a later put-back, started again.
    bool copiedAndStartedAgain() { return stop() && copyFiles() && start(); }
    // A relay to this server, and the parameters that reach it through the relay.
    std::unique_ptr<test::SilentRelay> relay(ConnectionParams& viaRelay) {
        becomeTheServer();
        auto made = std::make_unique<test::SilentRelay>();
        viaRelay = made->params(QStringLiteral("postgres"));
        giveBackTheServer();
        return made;
    }
    // Points the test's server variables at this server while it lives.
    void becomeTheServer() {
        mHost = qgetenv("PGHOST");
        mPortBefore = qgetenv("PGPORT");
        qputenv("PGHOST", (mFolder + QStringLiteral("/sock")).toUtf8());
        qputenv("PGPORT", QByteArray::number(mPort));
    }
    void giveBackTheServer() {
        qputenv("PGHOST", mHost);
        qputenv("PGPORT", mPortBefore);
    }
    ConnectionParams params() const {
        ConnectionParams p = test::serverParams(QStringLiteral("postgres"));
        p.host = mFolder + QStringLiteral("/sock");
        p.port = mPort;
        return p;
    }
    // Another workstation's insert of `id` into Probe takes the transaction id
    // `lostId`, as work on a server put back from a copy does; a checkpoint after it if asked.
    void anotherTakesTheId(qlonglong lostId, int id, bool checkpoint = false) const {
        Connection other;
        other.Open(params());
        while (other.exec(QStringLiteral("select pg_catalog.pg_current_xact_id()::text")).value(0, 0).toLongLong() < lostId - 1) {
        }
        other.BeginTrans();
        other.exec(QStringLiteral("insert into Probe (ID, Note) values ($1, 'theirs')"), {id});
        EXPECT_EQ(other.exec(QStringLiteral("select pg_catalog.pg_current_xact_id()::text")).value(0, 0).toLongLong(), lostId);
        other.CommitTrans();
        if (checkpoint) other.exec(QStringLiteral("checkpoint"));
    }
    bool ok = false;

private:
    QString data() const { return mFolder + QStringLiteral("/data"); }
    static QString user() {
        const QString u = qEnvironmentVariable("PGUSER");
        return u.isEmpty() ? QStringLiteral("postgres") : u;
    }
    bool pg(const QString& program, const QStringList& args) {
        return run(program.startsWith(u'/') ? program : mBin + u'/' + program, args, ::geteuid() == 0);
    }
    static bool run(const QString& program, const QStringList& args, bool asOwner) {
        QProcess p;
        p.setWorkingDirectory(QStringLiteral("/"));
        if (asOwner) p.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), program} + args);
        else p.start(program, args);
        return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    QString mBin, mFolder;
    int mPort = 0;
    QByteArray mHost, mPortBefore;
};

// A COMMIT whose answer was lost is asked of the server only while the server
// has not gone back in time: started again as it was, it tells (stored);
// started from its own copy taken before the save, whose next transaction
// (another workstation's) took the same id, it cannot tell, and nothing is
// guessed.
TEST(LostCommitOnAnOlderCopy, AServerStartedFromACopyTakenBeforeTheSaveCannotTellItsOutcome) {
    OwnServer server;
    ASSERT_TRUE(server.ok) << "the test's own server did not start";
    {
        Connection setup;
        setup.Open(server.params());
        setup.exec(QStringLiteral("create table Probe (ID int primary key, Note text)"));
    }
    ASSERT_TRUE(server.copiedAndStartedAgain());
    ConnectionParams viaRelay;
    std::unique_ptr<test::SilentRelay> relay = server.relay(viaRelay);
    Connection cn;
    cn.Open(viaRelay);
    const auto saveLosingTheAnswer = [&](int id) {
        cn.BeginTrans();
        cn.exec(QStringLiteral("insert into Probe (ID, Note) values ($1, 'ours')"), {id});
        relay->cutOnStatement(QStringLiteral("commit"), Delivery::PassOn);
        EXPECT_EQ(test::raisedError([&] { cn.CommitTrans(); }).number(), dberr::ConnectionFailed);
        cn.RollbackTrans();
        return unsettledCommit(cn);
    };

    // Started again as it was: the save is found stored.
    const std::shared_ptr<LostCommit> first = saveLosingTheAnswer(1);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(server.stop());
    ASSERT_TRUE(server.start());
    relay->restore();
    // Found stored, with no screen to settle it: the next write is stopped once.
    EXPECT_EQ(test::raisedError([&] { cn.exec(QStringLiteral("insert into Probe (ID, Note) values (100, 'next')")); })
                  .sqlState(),
              kLastSaveStoredState);
    cn.exec(QStringLiteral("insert into Probe (ID, Note) values (100, 'next')"));
    EXPECT_EQ(first->outcome, LostCommit::Outcome::Stored);

    // Started from the copy: another workstation's work takes the lost id.
    const std::shared_ptr<LostCommit> second = saveLosingTheAnswer(2);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(server.stop());
    ASSERT_TRUE(server.putCopyBack());
    ASSERT_TRUE(server.start());
    server.anotherTakesTheId(second->xid.toLongLong(), 2);
    relay->restore();
    const RuntimeError e = test::raisedError([&] { cn.exec(QStringLiteral("insert into Probe (ID, Note) values (101, 'next')")); });
    EXPECT_EQ(e.sqlState(), kCommitOutcomeUnlearnedState) << e.description().toStdString();
    EXPECT_EQ(second->outcome, LostCommit::Outcome::Unlearnable);
    cn.Close();
    relay.reset();
}

// A save that writes its own mark is told by the mark alone. A server that
// crashed with the COMMIT never run, and started again, tells it not stored
// (not "could not be learned"); a server put back from a copy taken before
// the save, which then did other work under the lost transaction's id and
// made a checkpoint, tells it not stored too, never taking that work for it.
TEST(LostCommitMarks, TheSavesOwnMarkTellsAfterACrashAndOnAnOlderCopy) {
    OwnServer server;
    ASSERT_TRUE(server.ok) << "the test's own server did not start";
    {
        Connection setup;
        setup.Open(server.params());
        setup.exec(QStringLiteral("create table Probe (ID int primary key, Note text)"));
        setup.exec(QStringLiteral("create schema dbo"));
        for (const char* name : {"0092_save_marks.sql", "0102_save_marks_refused.sql", "0114_save_marks_age.sql"}) {
            QFile step(QStringLiteral(":/schema/") + QLatin1String(name));
            ASSERT_TRUE(step.open(QIODevice::ReadOnly)) << name;
            setup.exec(QString::fromUtf8(step.readAll()));
        }
    }
    ASSERT_TRUE(server.copiedAndStartedAgain());
    ConnectionParams viaRelay;
    std::unique_ptr<test::SilentRelay> relay = server.relay(viaRelay);
    Connection cn;
    cn.Open(viaRelay);
    Connection watch;
    const auto rows = [&](const QString& where) {
        watch.Open(server.params());
        const long n = watch.exec(QStringLiteral("select count(*) from Probe where ") + where).value(0, 0).toLongLong();
        watch.Close();
        return n;
    };
    const auto saveLosingTheCommit = [&](int id, Delivery delivery) {
        cn.BeginTrans();
        cn.exec(QStringLiteral("insert into Probe (ID, Note) values ($1, 'ours')"), {id});
        relay->cutOnStatement(QStringLiteral("commit"), delivery);
        EXPECT_EQ(test::raisedError([&] { cn.CommitTrans(); }).number(), dberr::ConnectionFailed);
        cn.RollbackTrans();
        return unsettledCommit(cn);
    };

    // The COMMIT withheld, the server crashed and started again: not stored.
    const std::shared_ptr<LostCommit> withheld = saveLosingTheCommit(1, Delivery::Withhold);
    ASSERT_NE(withheld, nullptr);
    EXPECT_FALSE(withheld->mark.isEmpty());
    ASSERT_TRUE(server.crash());
    ASSERT_TRUE(server.start());
    relay->restore();
    EXPECT_NO_THROW(cn.exec(QStringLiteral("insert into Probe (ID, Note) values (1, 'again')")));
    EXPECT_EQ(withheld->outcome, LostCommit::Outcome::Undone);
    EXPECT_EQ(rows(QStringLiteral("ID = 1")), 1);

    // The COMMIT ran on the server that is then put back from its older copy.
    const std::shared_ptr<LostCommit> lost = saveLosingTheCommit(2, Delivery::PassOn);
    ASSERT_NE(lost, nullptr);
    ASSERT_TRUE(server.stop());
    ASSERT_TRUE(server.putCopyBack());
    ASSERT_TRUE(server.start());
    // Another workstation's work takes the lost id, and a checkpoint follows.
    server.anotherTakesTheId(lost->xid.toLongLong(), 3, true);
    relay->restore();
    EXPECT_NO_THROW(cn.exec(QStringLiteral("insert into Probe (ID, Note) values (2, 'again')")));
    EXPECT_EQ(lost->outcome, LostCommit::Outcome::Undone);
    EXPECT_EQ(rows(QStringLiteral("ID = 2 and Note = 'again'")), 1);
    EXPECT_EQ(rows(QStringLiteral("ID = 3 and Note = 'theirs'")), 1);
    cn.Close();
    relay.reset();
}

} // namespace
