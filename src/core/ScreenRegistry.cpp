#include "core/ScreenRegistry.h"
#include "core/AccessLevels.h"

#include <QHash>

namespace tavrel {

namespace {
ScreenRegistrations& registeredScreens() {
    static ScreenRegistrations screens;
    return screens;
}
} // namespace

void RegisterScreen(const QString& name, ScreenFactory factory) { registeredScreens().insert(name, std::move(factory)); }

void UnregisterScreen(const QString& name) { registeredScreens().remove(name); }

bool IsScreenRegistered(const QString& name) { return registeredScreens().contains(name); }

std::unique_ptr<QDialog> CreateRegisteredScreen(const QString& name) {
    const auto it = registeredScreens().constFind(name);
    if (it == registeredScreens().constEnd() || !*it) return nullptr;
    std::unique_ptr<QDialog> screen = (*it)();
    // Opened without a level, a screen is asked the user's level of the name it is known by.
    if (screen) NameScreenFeature(*screen, name);
    return screen;
}

ScreenRegistrations SaveScreenRegistrations() { return registeredScreens(); }

void RestoreScreenRegistrations(ScreenRegistrations registrations) { registeredScreens() = std::move(registrations); }

} // namespace tavrel
