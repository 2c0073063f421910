#pragma once
#include "data/Connection.h"

#include <QString>

namespace tavrel {

// A transaction that rolls back unless committed. Inside a transaction the
// caller already holds it works under the named savepoint, so a failure undoes
// only its own part and the caller decides the rest.
class TransactionScope {
public:
    TransactionScope(Connection& cn, const QString& savepoint);
    ~TransactionScope();
    TransactionScope(const TransactionScope&) = delete;
    TransactionScope& operator=(const TransactionScope&) = delete;

    void commit();

    // The work writes a parent and its rows together, in whatever order (the
    // birth record's save and delete): the database checks its references
    // when it ends in place of at each statement. Its commit puts the checks
    // back to each statement first, so its own rows are checked there and a
    // caller's later statements are checked at once, never at the caller's
    // commit. Inside a scope that deferred them already, nothing changes.
    void deferReferenceChecks();

private:
    bool endsDeferral() const;

    Connection& mCn;
    QString mSavepoint;
    bool mOwn;
    bool mDone = false;
    bool mDeferred = false;
};

// A transaction of its own that writes a parent and its rows together (the
// merge) has every reference checked at its commit. Lasts to the
// transaction's end: work under a caller's transaction defers through its
// TransactionScope instead.
void deferReferenceChecks(Connection& cn);

} // namespace tavrel
