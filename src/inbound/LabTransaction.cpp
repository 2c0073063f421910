/*
 * Begins a transaction on the shared connection, or sets a savepoint inside one already open, so
 * that a step can be undone alone; the destructor undoes the step unless commit() came first, and
 * a surrounding transaction stays open either way.
 */
#include "inbound/LabTransaction.h"

namespace tavrel {

LabTransaction::LabTransaction() : mOwn(!DE1().CNN1.inTransaction()) {
    if (mOwn) DE1().CNN1.BeginTrans();
    else DE1().CNN1.Execute(QStringLiteral("savepoint lab_interface_step"));
}

LabTransaction::~LabTransaction() {
    if (mDone) return;
    try {
        Connection& cn = DE1().CNN1;
        if (mOwn) {
            cn.RollbackTrans();
        } else if (cn.inTransaction()) {
            cn.Execute(QStringLiteral("rollback to savepoint lab_interface_step"));
            cn.Execute(QStringLiteral("release savepoint lab_interface_step"));
        }
    } catch (...) {   // the connection is gone; nothing is left to undo
    }
}

void LabTransaction::commit() {
    if (mDone) return;
    if (mOwn) DE1().CNN1.CommitTrans();
    else DE1().CNN1.Execute(QStringLiteral("release savepoint lab_interface_step"));
    mDone = true;
}

} // namespace tavrel
