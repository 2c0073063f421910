#include "labs/registerLabs.h"

#include "core/ScreenRegistry.h"
#include "labs/frmCBC.h"

namespace tavrel {

void registerLabs() {
    RegisterScreen(QStringLiteral("frmCBC"), [] { return std::make_unique<frmCBC>(); });
}

} // namespace tavrel
