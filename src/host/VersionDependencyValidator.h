#pragma once
#include <QString>
#include <cstdint>
#include <functional>

namespace tavrel {

// Our stand-in for the outside version-dependency check: it keeps the number
// of the application that runs, for the interface screens that check later,
// and validates an installation's dependences before an interface screen opens.
// Every instance shares the application number; the error text is the instance's own.
class VersionDependencyValidator {
public:
    // Decides whether the dependences of application on component hold for the
    // database the connection string names: returns true when they do, false
    // with the reason in errorText (may stay empty) when they do not.
    using DependencyCheck = std::function<bool(std::int32_t application, std::int32_t component,
                                               const QString& connectionString, QString& errorText)>;

    // Names the application that runs (this program is 2).
    void SetApplication(std::int32_t application);

    // The number last given to SetApplication, or 0 before any.
    static std::int32_t application();

    // Validates the dependences of application on component; valid comes back
    // true when they hold.
    void ValidateDependencies(std::int32_t application, std::int32_t component, const QString& connectionString,
                              bool& valid);
    // hasError: the last validation left an error text.
    void HasError(bool& hasError) const;
    // text: the error text of the last validation.
    void GetErrorText(QString& text) const;

    // Installs what the validation compares (tests); an empty check restores the built-in one.
    static void setDependencyCheck(DependencyCheck check);

private:
    QString mErrorText;
};

} // namespace tavrel
