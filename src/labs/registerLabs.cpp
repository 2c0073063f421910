/*
 * Ties each lab screen's name to a function that builds it, so that a screen can be opened by name
 * without its class being known.
 */
#include "labs/registerLabs.h"

#include "core/ScreenRegistry.h"
#include "labs/frmBili.h"
#include "labs/frmBloodGas.h"
#include "labs/frmCBC.h"
#include "labs/frmLFT.h"
#include "labs/frmNeoProfile.h"
#include "labs/frmUrinalysis.h"
#include "labs/frmDrugScreen.h"
#include "labs/frmMedLevel.h"
#include "labs/frmSpecialExam.h"

namespace tavrel {

// The lambdas create a screen only when they are run, so registering builds no widgets. The text
// is the key a screen is asked for by; for frmUrinalysis and frmSpecialExam it is also the first
// entry of their traits. A new lab screen needs its own line here.
void registerLabs() {
    RegisterScreen(QStringLiteral("frmBili"), [] { return std::make_unique<frmBili>(); });
    RegisterScreen(QStringLiteral("frmCBC"), [] { return std::make_unique<frmCBC>(); });
    RegisterScreen(QStringLiteral("frmLFT"), [] { return std::make_unique<frmLFT>(); });
    RegisterScreen(QStringLiteral("frmBloodGas"), [] { return std::make_unique<frmBloodGas>(); });
    RegisterScreen(QStringLiteral("frmNeoProfile"), [] { return std::make_unique<frmNeoProfile>(); });
    RegisterScreen(QStringLiteral("frmUrinalysis"), [] { return std::make_unique<frmUrinalysis>(); });
    RegisterScreen(QStringLiteral("frmDrugScreen"), [] { return std::make_unique<frmDrugScreen>(); });
    RegisterScreen(QStringLiteral("frmSpecialExam"), [] { return std::make_unique<frmSpecialExam>(); });
    RegisterScreen(QStringLiteral("frmMedLevel"), [] { return std::make_unique<frmMedLevel>(); });
}

} // namespace tavrel
