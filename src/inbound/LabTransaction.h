#pragma once
#include "data/DE1.h"
#include "data/TransactionScope.h"

namespace tavrel {

// A transaction of the lab interface on the shared connection (see TransactionScope).
class LabTransaction : public TransactionScope {
public:
    LabTransaction() : TransactionScope(DE1().CNN1, QStringLiteral("lab_interface_step")) {}
};

} // namespace tavrel
