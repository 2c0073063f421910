/*
 * Registers the name frmDataExtract with a factory that makes a new screen at each call.
 */
#include "extract/registerExtract.h"

#include "core/ScreenRegistry.h"
#include "extract/frmDataExtract.h"

namespace tavrel {

void registerExtract() {
    RegisterScreen(QStringLiteral("frmDataExtract"), [] { return std::make_unique<frmDataExtract>(); });
}

} // namespace tavrel
