#include "host/OneLogin.h"

#include "data/Connection.h"
#include "data/DbErrorNumbers.h"
#include "data/RuntimeError.h"

#include <QScopeGuard>

namespace tavrel {

namespace {

// The user's lock: one 64-bit key of the site and the user as they compare
// (without regard to case), $1 and $2 of every statement below.
const QString kUserKey = QStringLiteral(
    "pg_catalog.hashtextextended(pg_catalog.length(pg_catalog.lower($1::text))::text || ':' || "
    "pg_catalog.lower($1::text) || pg_catalog.lower($2::text), 0)");

// Whether the session of process `pid` holds the user's lock. The server shows
// every role's locks to every login, hidden processes' included.
QString userLockHeldBy(const QString& pid) {
    return QStringLiteral("exists (select 1 from pg_catalog.pg_locks k where k.locktype = 'advisory' and k.granted "
                          "and k.objsubid = 1 and k.database = (select d.oid from pg_catalog.pg_database d "
                          "where d.datname = pg_catalog.current_database()) "
                          "and k.classid = ((%1 >> 32) & 4294967295)::oid and k.objid = (%1 & 4294967295)::oid "
                          "and k.pid = %2)")
        .arg(kUserKey, pid);
}

const QString& heldHere() {
    static const QString sql = userLockHeldBy(QStringLiteral("pg_catalog.pg_backend_pid()"));
    return sql;
}

// A marker `l` whose session is over. One of this build names the session
// that held the user's lock, and is over once that session holds it no more;
// an older build's is over once the server no longer shows its session (one
// whose start the login may not see is taken as live). A marker without a
// session is never over.
const QString& markerOver() {
    static const QString sql =
        QStringLiteral("(l.BackendPid is not null and case when l.HeldByLock then not %1 else not exists "
                       "(select 1 from pg_catalog.pg_stat_activity a where a.pid = l.BackendPid and "
                       "(a.backend_start is null or l.BackendStart is null or a.backend_start = l.BackendStart)) end)")
            .arg(userLockHeldBy(QStringLiteral("l.BackendPid")));
    return sql;
}

const QString kSessionStart = QStringLiteral(
    "(select a.backend_start from pg_catalog.pg_stat_activity a where a.pid = pg_catalog.pg_backend_pid())");

QString unlockUser() { return QStringLiteral("select pg_catalog.pg_advisory_unlock(%1) where %2").arg(kUserKey, heldHere()); }

std::function<void(const QString&)>& lostHandler() {
    static std::function<void(const QString&)> handler;
    return handler;
}

// The lost handler's logout frees the user from inside the renewal: the
// renewal is not dropped while it runs.
bool gTakingBack = false;

// A session opened again after a loss takes the user back: its lock, then the
// marker, carried from the lost session to this one. Where another session
// holds the lock, or the marker is no longer the lost session's (another login
// cleared it, and may have ended since), the user was taken over: the program
// is told and logs out.
void takeUserBack(Connection& c, const QString orgId, const QString userId, const QString lostPid,
                  const QString lostBegan) {
    gTakingBack = true;
    const auto done = qScopeGuard([] { gTakingBack = false; });
    const QVariantList ids{orgId, userId};
    try {
        bool held = c.exec(QStringLiteral("select case when %1 then true else pg_catalog.pg_try_advisory_lock(%2) end")
                               .arg(heldHere(), kUserKey),
                           ids)
                        .value(0, 0)
                        .toBool();
        if (!held && !lostBegan.isEmpty()) {
            // The lost session may still be on the server (the server has not yet
            // found its client gone, or a relay keeps it): this program's own, known
            // by its process id and start, it is ended, and its lock goes with it.
            const PgResult ended =
                c.exec(QStringLiteral("select pg_catalog.pg_terminate_backend(a.pid, 5000) "
                                      "from pg_catalog.pg_stat_activity a where a.pid = $3::text::int and "
                                      "extract(epoch from a.backend_start)::text = $4 and "
                                      "a.pid <> pg_catalog.pg_backend_pid() and %1")
                           .arg(userLockHeldBy(QStringLiteral("a.pid"))),
                       {orgId, userId, lostPid, lostBegan});
            if (ended.rows() > 0 && ended.value(0, 0).toBool())
                held = c.exec(QStringLiteral("select pg_catalog.pg_try_advisory_lock(%1)").arg(kUserKey), ids)
                           .value(0, 0)
                           .toBool();
        }
        if (held) {
            if (c.Execute(QStringLiteral("update ActiveLogins set BackendPid = pg_catalog.pg_backend_pid(), "
                                         "BackendStart = %1, HeldByLock = true "
                                         "where OrgID = $1 and UserID = $2 and BackendPid = $3::text::integer and "
                                         "($4 = '' or BackendStart is null or extract(epoch from BackendStart)::text = $4)")
                              .arg(kSessionStart),
                          {orgId, userId, lostPid, lostBegan}) > 0)
                return;
            c.exec(unlockUser(), ids);
        }
    } catch (const RuntimeError& e) {
        // Lost again: the next statement opens a session and asks again.
        if (e.number() == dberr::ConnectionFailed) throw;
        // Not known to hold the user: never run on as it.
    }
    if (lostHandler()) lostHandler()(kLoginTakenOverMessage);
}

} // namespace

bool ClaimOneLogin(Connection& cn, const QString& orgId, const QString& userId, bool* clearedStale) {
    const QVariantList ids{orgId, userId};
    // Of two logins at once only one takes the lock; a second login of this
    // session takes it no second time.
    const QString how = cn.exec(QStringLiteral("select case when %1 then 'held' when pg_catalog.pg_try_advisory_lock(%2) "
                                               "then 'taken' else 'refused' end")
                                    .arg(heldHere(), kUserKey),
                                ids)
                            .text(0, 0);
    if (how == QLatin1String("refused")) return false;
    bool claimed = false;
    const auto giveBack = qScopeGuard([&] {
        if (claimed || how != QLatin1String("taken")) return;
        try {
            cn.exec(unlockUser(), ids);
        } catch (const RuntimeError&) {
            // A session that is gone holds nothing.
        }
    });
    // Holding the lock, no other session does: a marker of this build naming
    // another session is over, known, never guessed.
    const long cleared = cn.Execute(
        QStringLiteral("delete from ActiveLogins l where l.OrgID = $1 and l.UserID = $2 and ") + markerOver(), ids);
    if (cn.Execute(QStringLiteral("insert into ActiveLogins (OrgID, UserID, BackendPid, BackendStart, HeldByLock) "
                                  "values ($1, $2, pg_catalog.pg_backend_pid(), %1, true) on conflict do nothing")
                       .arg(kSessionStart),
                   ids) == 0)
        return false;
    claimed = true;
    cn.setSessionRenewed([orgId, userId](Connection& c, const QString& lostPid, const QString& lostBegan) {
        takeUserBack(c, orgId, userId, lostPid, lostBegan);
    });
    if (clearedStale) *clearedStale = cleared > 0;
    return true;
}

void ReleaseOneLogin(Connection& cn, const QString& orgId, const QString& userId) {
    // Logged out, a session opened again takes nothing back.
    if (!gTakingBack) cn.setSessionRenewed({});
    const QVariantList ids{orgId, userId};
    cn.Execute(QStringLiteral("delete from ActiveLogins l where l.OrgID = $1 and l.UserID = $2 and "
                              "(l.BackendPid is null or l.BackendPid = pg_catalog.pg_backend_pid() or ") +
                   markerOver() + u')',
               ids);
    cn.exec(unlockUser(), ids);
}

void SetOneLoginLost(std::function<void(const QString& message)> handler) { lostHandler() = std::move(handler); }

} // namespace tavrel
