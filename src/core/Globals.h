#pragma once
#include <QDateTime>
#include <QString>
#include <cstdint>

#include "data/DataGlobals.h"

namespace tavrel {

// Login context, set by start-up and login; read everywhere.
inline QString gOrgID;
inline QString gUserID;
inline QString gUserFullName;
inline QString gUserStaffTypeID;
inline QString gUserStaffTypeDesc;
inline QString gUserStaffCategory;
inline QString gUserDepartmentID;
inline std::int16_t gUserRoleID = 0;
inline bool gBreakGlassActive = false;
inline bool gCalledFromPelidra = false;
inline QString gDatabaseType = QStringLiteral("SQLServer");

// Patient context.
inline std::int32_t gCurrentPatientID = 0;
inline double gCurrentAdmitID = 0;
inline QDateTime gCurrentDate;
// True only while the patient list opened by "readmit patient" is shown.
inline bool gReadmitMode = false;

// Access levels of the last access-level question.
inline std::int32_t gSecurityLevel = 0;
inline std::int32_t gSecurityLevel2 = 0;

// The last unexpected error, shown by the critical-error display.
inline QString gErrDescription;
inline QString gErrNumber;
inline QString gErrModule;
inline QString gErrProcedure;
// After a concurrency conflict the calling screen must close.
inline bool gErrExitScreen = false;

// The lab transfer's error channel while it drives the lab screens unseen.
inline bool gLabTransferActive = false;
inline bool gInterfaceErrorFlag = false;
inline QString gInterfaceErrorText;

// The merge run's failure flags.
inline bool gMergeErrorFlag = false;
inline bool gMergeRolledBack = false;

} // namespace tavrel
