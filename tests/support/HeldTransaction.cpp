/*
 * Holds a transaction open on its own libpq connection, so that a test can make another session
 * wait on its locks. The constructor runs begin and the statements; after that either commit()
 * ends it at once, or commitOnceWaiting() sends a polling block with the commit behind it and
 * finish() collects the outcome. mSent marks a batch whose results are still unread, and libpq
 * takes no new command until they are read to the end.
 */
#include "support/HeldTransaction.h"
#include "support/TestDb.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

namespace tavrel::test {

HeldTransaction::HeldTransaction(const QString& database, const QString& statements) {
    mConn = PQconnectdb(serverConnInfo(database).constData());
    if (PQstatus(mConn) != CONNECTION_OK) {
        ADD_FAILURE() << PQerrorMessage(mConn);
        return;
    }
    PQsetNoticeProcessor(mConn, [](void*, const char*) {}, nullptr);
    const QByteArray text = (QStringLiteral("begin; ") + statements).toUtf8();
    // One text may hold several statements; PQexec hands back the last result, and an error stops
    // the rest.
    PGresult* r = PQexec(mConn, text.constData());
    if (PQresultStatus(r) == PGRES_FATAL_ERROR) ADD_FAILURE() << PQresultErrorMessage(r);
    PQclear(r);
}

HeldTransaction::~HeldTransaction() {
    // Reading the batch to its end waits for the commit and still reports its errors.
    if (mSent) finish();
    if (mConn) PQfinish(mConn);
}

// The loop looks up to 501 times with 0.02 s between, about 10 s. The snapshot is cleared each
// round because statistics views stay frozen within a transaction. held.seen is set for the
// session, so it can still be read after the commit.
void HeldTransaction::commitOnceWaiting(qlonglong pid) {
    if (!mConn) return;
    const QByteArray text =
        QStringLiteral("do $$ declare tries int := 0; begin loop perform pg_stat_clear_snapshot(); "
                       "if exists (select 1 from pg_stat_activity where pid = %1 and wait_event_type = 'Lock') then "
                       "perform set_config('held.seen', 'yes', false); exit; end if; tries := tries + 1; "
                       "exit when tries > 500; perform pg_sleep(0.02); end loop; end $$; commit; "
                       "select coalesce(current_setting('held.seen', true), '')")
            .arg(pid)
            .toUtf8();
    mSent = PQsendQuery(mConn, text.constData()) == 1;
    if (!mSent) ADD_FAILURE() << PQerrorMessage(mConn);
}

bool HeldTransaction::finish() {
    if (!mSent) return mSeen;
    mSent = false;
    while (PGresult* r = PQgetResult(mConn)) {
        if (PQresultStatus(r) == PGRES_FATAL_ERROR) ADD_FAILURE() << PQresultErrorMessage(r);
        // Only the closing select returns a row; the do block and the commit return none.
        if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1)
            mSeen = QByteArray(PQgetvalue(r, 0, 0)) == "yes";
        PQclear(r);
    }
    return mSeen;
}

void HeldTransaction::commit() {
    if (!mConn) return;
    PGresult* r = PQexec(mConn, "commit");
    if (PQresultStatus(r) != PGRES_COMMAND_OK) ADD_FAILURE() << PQresultErrorMessage(r);
    PQclear(r);
}

} // namespace tavrel::test
