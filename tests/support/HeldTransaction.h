#pragma once
#include <QString>

struct pg_conn;

namespace tavrel::test {

// Another workstation's transaction on a connection of its own: it runs its
// statements at once and commits only once a given session of the test waits
// for a lock (pg_stat_activity shows it), so that a race is held by the server,
// never by the clock.
class HeldTransaction {
public:
    // Begins and runs `statements` (one text, several statements allowed).
    HeldTransaction(const QString& database, const QString& statements);
    ~HeldTransaction();
    HeldTransaction(const HeldTransaction&) = delete;
    HeldTransaction& operator=(const HeldTransaction&) = delete;

    // The COMMIT goes out as soon as the session `pid` waits for a lock (or,
    // should it never wait, after some seconds of looking).
    void commitOnceWaiting(qlonglong pid);
    // Waits for the COMMIT; whether the session was seen waiting.
    bool finish();
    // Commits now.
    void commit();

private:
    pg_conn* mConn = nullptr;
    bool mSent = false;
    bool mSeen = false;
};

} // namespace tavrel::test
