#pragma once
#include <cstdint>

namespace tavrel {

// Our stand-in for the outside version-dependency check: it keeps the number
// of the application that runs, for the interface screens that check later.
// Every instance shares that number.
class VersionDependencyValidator {
public:
    // Names the application that runs (this program is 2).
    void SetApplication(std::int32_t application);

    // The number last given to SetApplication, or 0 before any.
    static std::int32_t application();
};

} // namespace tavrel
