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

private:
    Connection& mCn;
    QString mSavepoint;
    bool mOwn;
    bool mDone = false;
};

// A transaction that writes a parent and its rows together, in whatever order
// (the birth record's save and delete, the merge), has the database check
// every reference at its commit in place of at each statement: what commits
// still has every row under its parent. Lasts to the transaction's end.
void deferReferenceChecks(Connection& cn);

} // namespace tavrel
