#include "labs/registerLabs.h"

#include "core/ScreenRegistry.h"
#include "labs/frmCBC.h"
#include "labs/frmDrugScreen.h"

namespace tavrel {

void registerLabs() {
    RegisterScreen(QStringLiteral("frmCBC"), [] { return std::make_unique<frmCBC>(); });
    RegisterScreen(QStringLiteral("frmDrugScreen"), [] { return std::make_unique<frmDrugScreen>(); });
}

} // namespace tavrel
