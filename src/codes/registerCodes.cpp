/*
 * Enters the code maintenance screens in the screen registry, pairing each name with a function
 * that builds the screen. Other code can then open a screen by its name alone, without including
 * its header, as the reference list does with its editor.
 */
#include "codes/registerCodes.h"

#include "codes/frmCodeFinder.h"
#include "codes/frmCodeMaintenance.h"
#include "codes/FrmThreeFieldsExtended.h"
#include "codes/frmCodeSystemDetail.h"
#include "codes/frmDataRanges.h"
#include "codes/frmDataRangesDetail.h"
#include "codes/frmReferencesList.h"
#include "codes/frmReferencesMaintain.h"
#include "codes/frmPtResourceRules.h"
#include "codes/frmCodesHeader.h"
#include "codes/frmLabCodeDetails.h"
#include "codes/frmLabPanelDetail.h"
#include "core/ScreenRegistry.h"

namespace tavrel {

// Each lambda builds its screen only when called and hands over ownership through the unique_ptr.
// No parent is passed, so these classes need a constructor that works without arguments.
void registerCodes() {
    RegisterScreen(QStringLiteral("frmCodesHeader"), [] { return std::make_unique<frmCodesHeader>(); });
    RegisterScreen(QStringLiteral("frmLabPanelDetail"), [] { return std::make_unique<frmLabPanelDetail>(); });
    RegisterScreen(QStringLiteral("frmLabCodeDetails"), [] { return std::make_unique<frmLabCodeDetails>(); });
    RegisterScreen(QStringLiteral("frmCodeSystemDetail"), [] { return std::make_unique<frmCodeSystemDetail>(); });
    RegisterScreen(QStringLiteral("frmProblemFindID"), [] { return std::make_unique<frmProblemFindID>(); });
    RegisterScreen(QStringLiteral("frmProcedureFindID"), [] { return std::make_unique<frmProcedureFindID>(); });
    RegisterScreen(QStringLiteral("frmProblem"), [] { return std::make_unique<frmProblem>(); });
    RegisterScreen(QStringLiteral("frmProcedure"), [] { return std::make_unique<frmProcedure>(); });
    RegisterScreen(QStringLiteral("FrmThreeFieldsExtended"), [] { return std::make_unique<FrmThreeFieldsExtended>(); });
    RegisterScreen(QStringLiteral("frmDataRanges"), [] { return std::make_unique<frmDataRanges>(); });
    RegisterScreen(QStringLiteral("frmDataRangesDetail"), [] { return std::make_unique<frmDataRangesDetail>(); });
    RegisterScreen(QStringLiteral("frmReferencesList"), [] { return std::make_unique<frmReferencesList>(); });
    // The list opens its editor with this exact text through ShowRegisteredScreen. The compiler
    // does not check the two against each other, so a renamed screen must be changed in both
    // places.
    RegisterScreen(QStringLiteral("frmReferencesMaintain"), [] { return std::make_unique<frmReferencesMaintain>(); });
    RegisterScreen(QStringLiteral("frmPtResourceRules"), [] { return std::make_unique<frmPtResourceRules>(); });
}

} // namespace tavrel
