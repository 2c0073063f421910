#include "data/TransactionScope.h"

#include <QHash>

namespace tavrel {

namespace {
// Who deferred the reference checks on a connection: the scopes under way,
// and the transaction that deferred them to its commit (0: none).
struct Deferral {
    int scopes = 0;
    std::uint64_t wholeTransaction = 0;
};

QHash<const Connection*, Deferral>& deferrals() {
    static QHash<const Connection*, Deferral> all;
    return all;
}

bool deferredToTheCommit(const Connection& cn) {
    const auto it = deferrals().constFind(&cn);
    return it != deferrals().constEnd() && cn.inTransaction() && it->wholeTransaction != 0 &&
           it->wholeTransaction == cn.transactionSerial();
}

const QString kChecksDeferred = QStringLiteral("SET CONSTRAINTS ALL DEFERRED");
const QString kChecksAtEachStatement = QStringLiteral("SET CONSTRAINTS ALL IMMEDIATE");
} // namespace

TransactionScope::TransactionScope(Connection& cn, const QString& savepoint)
    : mCn(cn), mSavepoint(savepoint), mOwn(!cn.inTransaction()) {
    if (mOwn) mCn.BeginTrans();
    else {
        mCn.Execute(QStringLiteral("savepoint ") + mSavepoint);
        mCn.savepointEntered();
    }
}

bool TransactionScope::endsDeferral() const {
    return mDeferred && deferrals().value(&mCn).scopes == 1 && !deferredToTheCommit(mCn);
}

TransactionScope::~TransactionScope() {
    const bool endsDeferral = this->endsDeferral();
    if (mDeferred) {
        Deferral& d = deferrals()[&mCn];
        if (--d.scopes == 0 && d.wholeTransaction == 0) deferrals().remove(&mCn);
    }
    if (mDone) return;
    try {
        if (mOwn) {
            mCn.RollbackTrans();
        } else if (mCn.inTransaction()) {
            mCn.Execute(QStringLiteral("rollback to savepoint ") + mSavepoint);
            mCn.savepointRolledBack();
            mCn.Execute(QStringLiteral("release savepoint ") + mSavepoint);
            mCn.savepointReleased();
            // The deferral was set under a statement's own savepoint, which the
            // roll-back does not reach: the caller gets its checks back.
            if (endsDeferral) mCn.Execute(kChecksAtEachStatement);
        }
    } catch (...) {   // the connection is gone; nothing is left to undo
    }
}

void TransactionScope::deferReferenceChecks() {
    if (mDeferred || mDone) return;
    mDeferred = true;
    if (deferrals()[&mCn].scopes++ == 0 && !deferredToTheCommit(mCn)) mCn.Execute(kChecksDeferred);
}

void TransactionScope::commit() {
    if (mDone) return;
    // Only the outermost deferring scope ends the deferral; a violation
    // raises here, and the scope then rolls its work back.
    if (endsDeferral()) mCn.Execute(kChecksAtEachStatement);
    if (mOwn) mCn.CommitTrans();
    else {
        mCn.Execute(QStringLiteral("release savepoint ") + mSavepoint);
        mCn.savepointReleased();
    }
    mDone = true;
}

void deferReferenceChecks(Connection& cn) {
    cn.Execute(kChecksDeferred);
    deferrals()[&cn].wholeTransaction = cn.transactionSerial();
}

} // namespace tavrel
