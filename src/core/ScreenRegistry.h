#pragma once
#include <QDialog>
#include <QHash>
#include <QString>
#include <functional>
#include <memory>

namespace tavrel {

// Makes a fresh instance of a screen.
using ScreenFactory = std::function<std::unique_ptr<QDialog>()>;

// Screens are found by the name users and code know them by (exact case).
// Each subsystem registers its screens at start-up, so the dispatcher never
// includes a screen of a higher layer.
void RegisterScreen(const QString& name, ScreenFactory factory);
void UnregisterScreen(const QString& name);
bool IsScreenRegistered(const QString& name);
// A new instance of the screen, or nullptr when no subsystem provides it.
std::unique_ptr<QDialog> CreateRegisteredScreen(const QString& name);

// Every registration as it stands, for a caller that registers the whole
// program for a while (a test) and then puts the registry back as it was.
using ScreenRegistrations = QHash<QString, ScreenFactory>;
ScreenRegistrations SaveScreenRegistrations();
void RestoreScreenRegistrations(ScreenRegistrations registrations);

} // namespace tavrel
