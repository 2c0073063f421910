#pragma once
#include "data/Connection.h"
#include "data/DE1.h"

namespace tavrel {

// A transaction on the shared connection that rolls back unless committed.
// Inside a transaction the caller already holds it works under a savepoint,
// so a failure undoes only its own part and the caller decides the rest.
class LabTransaction {
public:
    LabTransaction();
    ~LabTransaction();
    LabTransaction(const LabTransaction&) = delete;
    LabTransaction& operator=(const LabTransaction&) = delete;

    void commit();

private:
    bool mOwn;
    bool mDone = false;
};

} // namespace tavrel
