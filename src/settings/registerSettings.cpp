/*
 * Ties the name frmSettings to a factory that builds a fresh screen each call.
 */
#include "settings/registerSettings.h"

#include "core/ScreenRegistry.h"
#include "settings/frmSettings.h"

namespace tavrel {

void registerSettings() {
    RegisterScreen(QStringLiteral("frmSettings"), [] { return std::make_unique<frmSettings>(); });
}

} // namespace tavrel
