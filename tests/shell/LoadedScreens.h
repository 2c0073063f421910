#pragma once
#include "core/DispatchedScreen.h"
#include "core/ScreenRegistry.h"

#include <QDialog>
#include <memory>

namespace tavrel::test {

// A registered screen made and loaded as the dispatcher loads it (a load may
// add to its layout); null when it cannot be made on its own. A record editor
// is built on the record set its opener prepares, and a load that needs a
// patient or a record still leaves a screen to look at, so their errors are
// let go.
inline std::unique_ptr<QDialog> loadedRegisteredScreen(const QString& name) {
    std::unique_ptr<QDialog> screen;
    try {
        screen = CreateRegisteredScreen(name);
    } catch (...) {
        return nullptr;
    }
    if (auto* dispatched = dynamic_cast<DispatchedScreen*>(screen.get())) {
        try {
            dispatched->Form_Load();
        } catch (...) {
        }
    }
    return screen;
}

} // namespace tavrel::test
