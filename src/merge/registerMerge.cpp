/*
 * Makes the merge list available under its screen name, through a factory that builds a new
 * instance per call, then registers the merge steps.
 */
#include "merge/registerMerge.h"

#include "core/ScreenRegistry.h"
#include "merge/frmMergeChoose.h"
#include "merge/modMergeDatedRows.h"
#include "merge/modMergeRun.h"
#include "merge/modMergeStays.h"

namespace tavrel {

void registerMerge() {
    RegisterScreen(QStringLiteral("frmMergeChoose"), [] { return std::make_unique<frmMergeChoose>(); });
    RegisterMergeStepsOfThisVersion();
    RegisterHistoryAndNursingMergeSteps();
    RegisterMergeStaySteps();
}

} // namespace tavrel
