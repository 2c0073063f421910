#pragma once
#include <QDateTime>
#include <QString>
#include <cstdint>

namespace tavrel {

// The site and settings cache: filled at start-up and after a settings save,
// read everywhere instead of asking the settings store each time.
inline QString gHospitalName;
inline QString gMedicationDisplayType;
inline QString gHelpFileLoc;
inline std::int32_t gAutoLockoutSeconds = 0;
inline std::int32_t gAutoLogoutSeconds = 0;
inline bool gAuditTrailOn = false;
inline bool gNursingFlowsheetEnabled = false;
inline bool gReminderGenerationEnabled = false;
inline bool gFlashReminderButton = false;
inline bool gMedFlowsheetEnabled = false;
inline QDateTime gFlowsheetStartTime;
inline bool gNursingDARFormat = false;
inline QString gDefaultDischargeRNID;
inline QString gGrowthChartFileName;
inline QString gNomogramName;
inline QString gIVContinuedTime;
inline QString gInterfaceRootFolder;
inline QString gDischargeDayBillingPreference;
inline QString gLogoFileName;
inline QString gMRNFormat;
inline QString gBandNoFormat;

// Start values of the start routine.
inline QString gCommandLine;
inline QString gCurrentMRN;
inline QString gDefaultState;
inline QString gGridHighlightColor;
inline bool gInfantsRefreshOn = false;
inline bool gCallerOwnsTransaction = false;

} // namespace tavrel
