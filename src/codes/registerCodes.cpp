#include "codes/registerCodes.h"

#include "codes/frmCodeSystemDetail.h"
#include "codes/frmCodesHeader.h"
#include "codes/frmLabCodeDetails.h"
#include "codes/frmLabPanelDetail.h"
#include "core/ScreenRegistry.h"

namespace tavrel {

void registerCodes() {
    RegisterScreen(QStringLiteral("frmCodesHeader"), [] { return std::make_unique<frmCodesHeader>(); });
    RegisterScreen(QStringLiteral("frmLabPanelDetail"), [] { return std::make_unique<frmLabPanelDetail>(); });
    RegisterScreen(QStringLiteral("frmLabCodeDetails"), [] { return std::make_unique<frmLabCodeDetails>(); });
    RegisterScreen(QStringLiteral("frmCodeSystemDetail"), [] { return std::make_unique<frmCodeSystemDetail>(); });
}

} // namespace tavrel
