#pragma once
#include "data/Connection.h"
#include "data/DE1.h"

namespace tavrel {

// A transaction on the shared connection that rolls back unless committed.
// Inside a transaction the caller already holds it does nothing of its own:
// the caller's commit or roll-back decides.
class NoteTransaction {
public:
    NoteTransaction() : mOwn(!DE1().CNN1.inTransaction()) {
        if (mOwn) DE1().CNN1.BeginTrans();
    }
    ~NoteTransaction() {
        if (mOwn && !mDone) {
            try {
                DE1().CNN1.RollbackTrans();
            } catch (...) {   // the connection is gone; nothing is left to undo
            }
        }
    }
    NoteTransaction(const NoteTransaction&) = delete;
    NoteTransaction& operator=(const NoteTransaction&) = delete;

    void commit() {
        if (mOwn && !mDone) DE1().CNN1.CommitTrans();
        mDone = true;
    }

private:
    bool mOwn;
    bool mDone = false;
};

} // namespace tavrel
