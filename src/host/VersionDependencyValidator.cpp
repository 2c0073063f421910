#include "host/VersionDependencyValidator.h"

namespace tavrel {

namespace {
std::int32_t& validatorApplication() {
    static std::int32_t application = 0;
    return application;
}
} // namespace

void VersionDependencyValidator::SetApplication(std::int32_t application) { validatorApplication() = application; }

std::int32_t VersionDependencyValidator::application() { return validatorApplication(); }

} // namespace tavrel
