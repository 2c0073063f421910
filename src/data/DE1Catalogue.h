#pragma once
#include "data/AdoEnums.h"
#include <span>

namespace tavrel {

// One named command of the shared data environment with its default text.
struct CommandDefinition {
    const char* name;
    const char* sql;          // PostgreSQL text executed when no user replaced it
    CursorTypeEnum cursor;
    LockTypeEnum lock;
    bool returnsRows;         // false: executing it yields no record set
};

// Every named command of DE1, in catalogue order.
std::span<const CommandDefinition> de1CommandCatalogue();

} // namespace tavrel
