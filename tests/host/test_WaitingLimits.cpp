// How long a workstation's session waits for another's rows and may idle in a
// transaction, and that a report's session is held only by its run's time.
#include "support/TestDb.h"

#include "data/DE1.h"
#include "host/reports/DeadlineSession.h"

#include <libpq-fe.h>

namespace tavrel {
namespace {

class WaitingLimits : public test::DbTest {};

TEST_F(WaitingLimits, AWorkstationWaitsSecondsAndAReportSessionItsRunsTime) {
    const auto setting = [](Connection& cn, const char* name) {
        return cn.exec(QStringLiteral("select current_setting($1)"), {QString::fromLatin1(name)}).text(0, 0);
    };
    EXPECT_EQ(setting(cn(), "lock_timeout"), QStringLiteral("5s"));
    EXPECT_EQ(setting(cn(), "idle_in_transaction_session_timeout"), QStringLiteral("90s"));
    // The library probes the server of a TCP connection.
    QString keepAlives;
    PQconninfoOption* options = PQconninfo(cn().nativeHandle());
    for (PQconninfoOption* o = options; o && o->keyword; ++o)
        if (QByteArray(o->keyword) == "keepalives" && o->val) keepAlives = QString::fromLatin1(o->val);
    PQconninfoFree(options);
    EXPECT_EQ(keepAlives, QStringLiteral("1"));
    // A limit set for one statement gives way to the workstation's afterwards.
    cn().BeginTrans();
    cn().execWaitingAtMost(QStringLiteral("select 1 from Infants for update"), {}, 1);
    EXPECT_EQ(setting(cn(), "lock_timeout"), QStringLiteral("5s"));
    cn().RollbackTrans();

    DeadlineSession report;
    report.open(test::serverParams(mDatabase));
    EXPECT_EQ(report.exec(QStringLiteral("select current_setting('lock_timeout')")).text(0, 0), QStringLiteral("0"));
    // Idle inside its transaction it may stay as long as its run lasts, and a minute more.
    const long idleMs = report.exec(QStringLiteral("select setting::bigint from pg_settings "
                                                   "where name = 'idle_in_transaction_session_timeout'"))
                            .value(0, 0)
                            .toLongLong();
    EXPECT_GE(idleMs, 60000);
}

} // namespace
} // namespace tavrel
