#include "data/TransactionScope.h"

namespace tavrel {

TransactionScope::TransactionScope(Connection& cn, const QString& savepoint)
    : mCn(cn), mSavepoint(savepoint), mOwn(!cn.inTransaction()) {
    if (mOwn) mCn.BeginTrans();
    else {
        mCn.Execute(QStringLiteral("savepoint ") + mSavepoint);
        mCn.savepointEntered();
    }
}

TransactionScope::~TransactionScope() {
    if (mDone) return;
    try {
        if (mOwn) {
            mCn.RollbackTrans();
        } else if (mCn.inTransaction()) {
            mCn.Execute(QStringLiteral("rollback to savepoint ") + mSavepoint);
            mCn.savepointRolledBack();
            mCn.Execute(QStringLiteral("release savepoint ") + mSavepoint);
            mCn.savepointReleased();
        }
    } catch (...) {   // the connection is gone; nothing is left to undo
    }
}

void TransactionScope::commit() {
    if (mDone) return;
    if (mOwn) mCn.CommitTrans();
    else {
        mCn.Execute(QStringLiteral("release savepoint ") + mSavepoint);
        mCn.savepointReleased();
    }
    mDone = true;
}

void deferReferenceChecks(Connection& cn) { cn.Execute(QStringLiteral("SET CONSTRAINTS ALL DEFERRED")); }

} // namespace tavrel
