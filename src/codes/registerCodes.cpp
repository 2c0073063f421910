#include "codes/registerCodes.h"

#include "codes/frmCodesHeader.h"
#include "core/ScreenRegistry.h"

namespace tavrel {

void registerCodes() {
    RegisterScreen(QStringLiteral("frmCodesHeader"), [] { return std::make_unique<frmCodesHeader>(); });
}

} // namespace tavrel
