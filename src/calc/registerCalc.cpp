/*
 * Registers each screen under its class name with a factory that builds a new form when called, so
 * no form is constructed during registration itself.
 */
#include "calc/registerCalc.h"

#include "calc/frmDataExtractDataPoints.h"
#include "calc/frmNutritionCalculationsSetup.h"
#include "core/ScreenRegistry.h"

namespace tavrel {

void registerCalc() {
    RegisterScreen(QStringLiteral("frmDataExtractDataPoints"), [] { return std::make_unique<frmDataExtractDataPoints>(); });
    RegisterScreen(QStringLiteral("frmNutritionCalculationsSetup"),
                   [] { return std::make_unique<frmNutritionCalculationsSetup>(); });
}

} // namespace tavrel
