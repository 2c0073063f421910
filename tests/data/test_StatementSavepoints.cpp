#include "support/ServerErrorLog.h"
#include "support/TestDb.h"

#include "data/DbErrorNumbers.h"
#include "data/RuntimeError.h"
#include "data/TransactionScope.h"

using namespace tavrel;

namespace {

class StatementSavepointTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        execute(QStringLiteral("create table Probe (ID int primary key, Note text)"));
        execute(QStringLiteral("insert into Probe values (1, 'one')"));
    }

    long errorOf(const std::function<void()>& f) {
        try {
            f();
        } catch (const RuntimeError& e) {
            return e.number();
        }
        return 0;
    }
    long rows() { return scalar(QStringLiteral("select count(*) from Probe")).toInt(); }
};

// A write that fails inside a transaction undoes only itself, whatever way it
// reached the server: with bound values, as literal text, or as several
// statements in one text.
TEST_F(StatementSavepointTest, AFailedWriteUndoesOnlyItself) {
    struct Case {
        const char* name;
        QString failing;
        QVariantList values;
    };
    const Case cases[] = {
        {"bound", QStringLiteral("insert into Probe values ($1, $2)"), {1, QStringLiteral("again")}},
        {"literal", QStringLiteral("insert into Probe values (1, 'again')"), {}},
        {"several", QStringLiteral("insert into Probe values (50, 'x'); insert into Probe values (1, 'again')"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cn().BeginTrans();
        execute(QStringLiteral("insert into Probe values (2, 'two')"));
        EXPECT_EQ(errorOf([&] { cn().Execute(c.failing, c.values); }), dberr::DuplicateKey);
        // The transaction goes on: the retry with the next key works and commits.
        execute(QStringLiteral("insert into Probe values ($1, 'three')"), {3});
        cn().CommitTrans();
        EXPECT_EQ(rows(), 3);
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from Probe where ID = 50")).toInt(), 0);
        execute(QStringLiteral("delete from Probe where ID > 1"));
    }
}

// A statement's lock wait limit holds for that statement only: cut short, it
// leaves the transaction usable; either way the next statement waits as before.
TEST_F(StatementSavepointTest, ALockWaitLimitEndsWithItsStatement) {
    const QString lockOne = QStringLiteral("select ID from Probe where ID = $1 for update");
    const QString usual = scalar(QStringLiteral("show lock_timeout")).toString();
    EXPECT_EQ(errorOf([&] { cn().execWaitingAtMost(lockOne, {1}, 1); }), dberr::NoTransaction);

    auto other = otherWorkstation();
    other->BeginTrans();
    other->exec(lockOne, {1});
    cn().BeginTrans();
    QString state;
    try {
        cn().execWaitingAtMost(lockOne, {1}, 1);
    } catch (const RuntimeError& e) {
        state = e.sqlState();
    }
    EXPECT_EQ(state, QStringLiteral("55P03"));
    EXPECT_EQ(cn().exec(QStringLiteral("show lock_timeout")).value(0, 0).toString(), usual);
    execute(QStringLiteral("insert into Probe values (2, 'two')"));
    other->RollbackTrans();

    EXPECT_EQ(cn().execWaitingAtMost(lockOne, {1}, 1).rows(), 1);
    EXPECT_EQ(cn().exec(QStringLiteral("show lock_timeout")).value(0, 0).toString(), usual);
    cn().CommitTrans();
    EXPECT_EQ(rows(), 2);

    // The locking read was kept prepared when it first failed, and runs kept from then on.
    const auto keptLockOne = [&] {
        return scalar(QStringLiteral("select count(*) from pg_prepared_statements where statement = $1"), {lockOne}).toInt();
    };
    EXPECT_EQ(keptLockOne(), 1);
    cn().BeginTrans();
    EXPECT_EQ(cn().execWaitingAtMost(lockOne, {2}, 1).rows(), 1);
    cn().CommitTrans();
    EXPECT_EQ(keptLockOne(), 1);
}

// Several statements in one text still run, in and out of a transaction, and
// go once by the road that runs them all: the server is never asked first to
// take them as one statement, which it refuses with an error in its log.
TEST_F(StatementSavepointTest, SeveralStatementsInOneTextRunInsideATransaction) {
    test::ServerErrorLog log(cn());
    EXPECT_NE(errorOf([&] { execute(QStringLiteral("select 1 / 0")); }), 0);
    ASSERT_EQ(log.errors().size(), 1) << "the log shows the session's errors";

    cn().BeginTrans();
    cn().Execute(QStringLiteral("insert into Probe values (5, 'a'); update Probe set Note = 'b' where ID = 5"));
    cn().Execute(QStringLiteral("update Probe set Note = Note || ';c' where ID = 5; -- a comment's ';'\r"
                                "update Probe set Note = Note || E'\\';d' where ID = 5;"));
    cn().CommitTrans();
    cn().Execute(QStringLiteral("insert into Probe values (6, 'x'); delete from Probe where ID = 6"));
    EXPECT_EQ(scalar(QStringLiteral("select Note from Probe where ID = 5")).toString(), QStringLiteral("b;c';d"));
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(log.errors().size(), 1) << log.errors().join(u'\n').toStdString();
}

// A write returns its rows and counts as it did, and a caller's own savepoint
// (a nested scope) keeps working around it.
TEST_F(StatementSavepointTest, WritesReturnRowsAndNestedScopesStillUndoTheirPart) {
    cn().BeginTrans();
    const PgResult r = cn().exec(QStringLiteral("insert into Probe values ($1, $2) returning Note"), {7, QStringLiteral("seven")});
    ASSERT_EQ(r.rows(), 1);
    EXPECT_EQ(r.text(0, 0), QStringLiteral("seven"));
    EXPECT_EQ(cn().Execute(QStringLiteral("update Probe set Note = upper(Note)")), 2);
    {
        TransactionScope inner(cn(), QStringLiteral("inner_part"));
        execute(QStringLiteral("insert into Probe values (8, 'eight')"));
    }   // not committed: its part is undone
    cn().CommitTrans();
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(scalar(QStringLiteral("select Note from Probe where ID = 7")).toString(), QStringLiteral("SEVEN"));
}

// A repeated write is prepared once for the session, in and out of a
// transaction; inside one it still undoes only itself when it fails, a text
// the server cannot prepare fails as exec's would, and a table that changed
// under a kept insert that returns its row has it prepared anew at once.
TEST_F(StatementSavepointTest, AKeptWriteIsPreparedOnceAndStillUndoesOnlyItself) {
    const auto kept = [&] { return scalar(QStringLiteral("select count(*) from pg_prepared_statements")).toInt(); };
    const QString insert = QStringLiteral("insert into Probe values ($1, $2) returning *");
    const QString update = QStringLiteral("update Probe set Note = $1 where ID = $2");
    const int before = kept();

    EXPECT_EQ(cn().execKept(update, {QStringLiteral("uno"), 1}).affectedRows(), 1);
    cn().BeginTrans();
    for (int id = 2; id <= 4; ++id) EXPECT_EQ(cn().execKept(insert, {id, QStringLiteral("n")}).rows(), 1);
    EXPECT_EQ(errorOf([&] { cn().execKept(insert, {2, QStringLiteral("again")}); }), dberr::DuplicateKey);
    EXPECT_EQ(cn().execKept(update, {QStringLiteral("dos"), 2}).affectedRows(), 1);
    EXPECT_EQ(cn().execKept(update, {QStringLiteral("none"), 99}).affectedRows(), 0);
    EXPECT_NE(errorOf([&] { cn().execKept(QStringLiteral("update Probe set NoSuchColumn = $1"), {1}); }), 0);
    cn().CommitTrans();
    EXPECT_EQ(kept() - before, 2);
    EXPECT_EQ(rows(), 4);
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(Note, ',' order by ID) from Probe")).toString(),
              QStringLiteral("uno,dos,n,n"));

    // Another workstation adds a column: the kept insert returns it.
    otherWorkstation()->exec(QStringLiteral("alter table Probe add column Extra int"));
    cn().BeginTrans();
    EXPECT_EQ(cn().execKept(insert, {5, QStringLiteral("n")}).columns(), 3);
    cn().CommitTrans();
    EXPECT_EQ(rows(), 5);
}

// A read runs without a savepoint of its own: when it fails, the transaction
// is spoilt and every later statement is refused until the caller rolls back;
// nothing of the transaction is committed.
TEST_F(StatementSavepointTest, AFailedReadSpoilsTheTransactionUntilRollback) {
    cn().BeginTrans();
    execute(QStringLiteral("insert into Probe values (2, 'two')"));
    EXPECT_NE(errorOf([&] { cn().exec(QStringLiteral("select 1 / (ID - 1) from Probe where ID = 1")); }), 0);
    EXPECT_NE(errorOf([&] { cn().exec(QStringLiteral("select count(*) from Probe")); }), 0);
    cn().RollbackTrans();
    EXPECT_EQ(rows(), 1);

    // A commit of a spoilt transaction is an error, not a silent rollback.
    cn().BeginTrans();
    execute(QStringLiteral("insert into Probe values (2, 'two')"));
    EXPECT_NE(errorOf([&] { cn().exec(QStringLiteral("select no_such_column from Probe")); }), 0);
    EXPECT_EQ(errorOf([&] { cn().CommitTrans(); }), dberr::CommandError);
    EXPECT_FALSE(cn().inTransaction());
    EXPECT_EQ(rows(), 1);
}

// A read sent ahead answers the first same read once, and only while nothing
// else ran and its guard lives; then the server answers again.
TEST_F(StatementSavepointTest, AReadSentAheadAnswersOnceAndOnlyWhileItHolds) {
    const QString note = QStringLiteral("select Note from Probe where ID = $1");
    const auto elsewhere = [&](const char* text) {
        otherWorkstation()->exec(QStringLiteral("update Probe set Note = $1 where ID = 1"),
                                 {QString::fromLatin1(text)});
    };
    const auto read = [&](const QVariant& id) { return cn().execPrepared(note, {id}).value(0, 0).toString(); };
    {
        const Connection::ReadsAhead ahead = cn().readAhead({{note, {1}}});
        elsewhere("two");
        EXPECT_EQ(read(qlonglong(1)), QStringLiteral("two"));   // another value type is another read
        EXPECT_EQ(read(1), QStringLiteral("one"));
        EXPECT_EQ(read(1), QStringLiteral("two"));
    }
    {
        const Connection::ReadsAhead ahead = cn().readAhead({{note, {1}}});
        execute(QStringLiteral("update Probe set Note = 'mine' where ID = 1"));
        EXPECT_EQ(read(1), QStringLiteral("mine"));
    }
    {
        const Connection::ReadsAhead ahead = cn().readAhead({{note, {1}}});
        cn().BeginTrans();
        elsewhere("three");
        EXPECT_EQ(cn().exec(note, {1}).value(0, 0).toString(), QStringLiteral("three"));
        cn().RollbackTrans();
    }
    {
        const Connection::ReadsAhead ahead = cn().readAhead({{note, {1}}});
    }
    elsewhere("four");
    EXPECT_EQ(read(1), QStringLiteral("four"));
    {
        // Guards nest: the inner one's end leaves the outer one's answers.
        const Connection::ReadsAhead outer = cn().readAhead({{note, {1}}});
        { const Connection::ReadsAhead inner = cn().readAhead({{note, {qlonglong(1)}}}); }
        elsewhere("five");
        EXPECT_EQ(read(1), QStringLiteral("four"));
        EXPECT_EQ(read(1), QStringLiteral("five"));
    }
}

} // namespace
