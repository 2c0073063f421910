#include "labs/registerLabs.h"

#include "core/ScreenRegistry.h"
#include "labs/frmBili.h"
#include "labs/frmCBC.h"

namespace tavrel {

void registerLabs() {
    RegisterScreen(QStringLiteral("frmBili"), [] { return std::make_unique<frmBili>(); });
    RegisterScreen(QStringLiteral("frmCBC"), [] { return std::make_unique<frmCBC>(); });
}

} // namespace tavrel
