#include "host/VersionDependencyValidator.h"

namespace tavrel {

namespace {
std::int32_t& validatorApplication() {
    static std::int32_t application = 0;
    return application;
}

// The program and its interop host ship together, so the one dependence left
// to check is a database to check against. The text never repeats the
// connection string: it carries the password.
bool builtInDependencyCheck(std::int32_t, std::int32_t, const QString& connectionString, QString& errorText) {
    if (connectionString.trimmed().isEmpty()) {
        errorText = QStringLiteral("No database connection was given to check the version dependences against.");
        return false;
    }
    return true;
}

VersionDependencyValidator::DependencyCheck& installedDependencyCheck() {
    static VersionDependencyValidator::DependencyCheck check;
    return check;
}
} // namespace

void VersionDependencyValidator::SetApplication(std::int32_t application) { validatorApplication() = application; }

std::int32_t VersionDependencyValidator::application() { return validatorApplication(); }

void VersionDependencyValidator::ValidateDependencies(std::int32_t application, std::int32_t component,
                                                      const QString& connectionString, bool& valid) {
    mErrorText.clear();
    const DependencyCheck& check = installedDependencyCheck();
    valid = check ? check(application, component, connectionString, mErrorText)
                  : builtInDependencyCheck(application, component, connectionString, mErrorText);
    if (valid) mErrorText.clear();
}

void VersionDependencyValidator::HasError(bool& hasError) const { hasError = !mErrorText.isEmpty(); }

void VersionDependencyValidator::GetErrorText(QString& text) const { text = mErrorText; }

void VersionDependencyValidator::setDependencyCheck(DependencyCheck check) { installedDependencyCheck() = std::move(check); }

} // namespace tavrel
