/*
 * Decides how each named site setting reads, what stands in for it when nothing usable is stored,
 * and whether a new value may be written. FindSiteSetting turns a key into its row of kSettings,
 * and that row's kind and limits steer the readers, the wording and the refusals. Writing a value
 * takes SiteSettingWriteRefusal for the value alone, SiteSettingPairRefusal for its fit with a
 * partner setting, and SiteSettingStoredForm for the text to store. An empty refusal text means
 * accepted. Nothing here runs a query: callers bring the stored values and run the lock statement
 * themselves, and the tables are constant.
 */
#include "core/SiteSettingKinds.h"

#include "core/MomentTyping.h"
#include "data/TypedNumbers.h"

#include <QLocale>
#include <QStringList>
#include <QTimeZone>

#include <cmath>

namespace tavrel {

namespace {

using K = SiteSettingKind;

// Every setting the program reads, by the kind every reader and writer takes
// it as. Numbers carry the limits their readers need (the settings screen's
// boxes show the same); colours are Windows RGB numbers.
constexpr SiteSettingSpec kSettings[] = {
    {"AuditTrailInsertOn", K::YesNo, 0, 0, false, "False"},
    {"AuditViewCopyPrint", K::YesNo, 0, 0, false, "False"},
    {"AuditIntegrity", K::YesNo, 0, 0, false, "False"},
    {"StartupCheck", K::YesNo, 0, 0, false, "True"},
    {"ServerUpdatePath", K::Text, 0, 0, false, ""},
    {"LoginMessage", K::Text, 0, 0, false, ""},
    {"AllowDontDisplayMessage", K::YesNo, 0, 0, false, "True"},
    {"LockNFailedAttempts", K::Number, 0, 32767, false, "0", "5"},
    {"FailedCheckMinutes", K::Number, 0, 32767, false, "10"},
    {"FailedLockoutMinutes", K::Number, 0, 32767, false, "60"},
    {"AutoLockoutMinutes", K::Number, 0, 546, false, "10"},
    {"AutoLogoutMinutes", K::Number, 0, 546, false, "0"},
    {"MinPasswordLength", K::Number, 4, 15, false, "4"},
    {"MaxPasswordLength", K::Number, 4, 15, false, "15"},
    {"MaxPasswordDays", K::Number, 0, 32767, false, "0"},
    {"UserInactiveDays", K::Number, 0, 32767, false, "0"},
    {"PasswordsCaseSensitive", K::YesNo, 0, 0, false, "False"},
    {"PasswordsAlphaNum", K::YesNo, 0, 0, false, "False"},
    {"PasswordsSpecialChar", K::YesNo, 0, 0, false, "False"},
    {"AllowOneLogin", K::YesNo, 0, 0, false, "False"},
    {"BreakGlassAllowed", K::YesNo, 0, 0, false, "False"},
    {"DisableUsers", K::YesNo, 0, 0, false, "False"},
    {"RequirePasswordAtSigning", K::YesNo, 0, 0, false, "False"},
    {"SigningPIN", K::YesNo, 0, 0, false, "False"},
    // 0: no length of the site's own (the PIN rules then take their built-in ones).
    {"SigningPINMinLength", K::Number, 0, 35, false, "5"},
    {"SigningPINMaxLength", K::Number, 0, 35, false, "9"},
    {"SigningPINCaseSensitive", K::YesNo, 0, 0, false, "True"},
    {"SigningPINAlphaNumeric", K::YesNo, 0, 0, false, "True"},
    {"SigningPINSpecialChar", K::YesNo, 0, 0, false, "True"},
    {"PelidraEnabled", K::YesNo, 0, 0, false, "False"},
    {"PelidraSQLServerName", K::Text, 0, 0, false, ""},
    {"PelidraDatabaseName", K::Text, 0, 0, false, ""},
    {"PelidraDatabaseLogin", K::Text, 0, 0, false, ""},
    {"PelidraDatabasePassword", K::Text},
    {"PelidraEXEPath", K::Text},
    {"PelidraEXEStartIn", K::Text},
    {"FHHUsePelidraDB", K::YesNo, 0, 0, false, "False"},
    {"DefaultState", K::Text, 0, 0, false, "Illinois"},
    {"patientlistfastlimit", K::Number, 0, 32767, false, "1"},
    {"requiremrn", K::YesNo, 0, 0, false, "True"},
    {"RequireBandNumber", K::YesNo, 0, 0, false, "False"},
    {"BandNumberLabel", K::Text, 0, 0, false, "Band Number"},
    {"RequirePrimaryID", K::YesNo, 0, 0, false, "False"},
    {"AlternateIDLabel", K::Text, 0, 0, false, "Alternate ID"},
    {"UseSecondaryID", K::YesNo},
    {"DefaultAdmitDateTime", K::YesNo, 0, 0, false, "False"},
    // Blank: no default weeks, so an age out of range is refused.
    {"GAWeeksDefault", K::Number, 1, 100, true, "1"},
    {"GAWeeksDefaultWarning", K::YesNo, 0, 0, false, "True"},
    {"BirthWeightDefault", K::Number, 1, 3000, false, "1"},
    {"BirthWeightDefaultWarning", K::YesNo, 0, 0, false, "True"},
    {"OutsideHospitalIDDefault", K::Text, 0, 0, false, "unk"},
    {"OutsideHospitalIDDefaultWarning", K::YesNo, 0, 0, false, "True"},
    {"DefaultDeptID", K::Text, 0, 0, false, "NRSIC"},
    {"DeptLabel", K::Text, 0, 0, false, "Room"},
    {"Location1Label", K::Text, 0, 0, false, ""},
    {"Location2Label", K::Text, 0, 0, false, ""},
    {"Location1Required", K::YesNo, 0, 0, false, "False"},
    {"Location2Required", K::YesNo, 0, 0, false, "False"},
    {"DefaultLocation1", K::Text, 0, 0, false, ""},
    {"DefaultLocation2", K::Text, 0, 0, false, ""},
    {"admitmatchinglimitminutes", K::Number, 0, 32767, false, "0"},
    {"autoaddpayors", K::YesNo, 0, 0, false, "False"},
    {"LimitAttendingListToNEOSpecialty", K::YesNo, 0, 0, false, "False"},
    {"RequireEDC", K::YesNo, 0, 0, false, "True"},
    {"ADTUseQuickAdmit", K::YesNo, 0, 0, false, "False"},
    {"FeatureLockfrmQuickEntry", K::YesNo, 0, 0, false, "False"},
    {"QuickAdmitFields", K::Text, 0, 0, false, ""},
    {"QuickAdmitFieldsDraft", K::Text, 0, 0, false, ""},
    {"AutoCalculateLMPWhenNotOnQuickAdmit", K::YesNo, 0, 0, false, "False"},
    {"UseCorvantaInterface", K::YesNo, 0, 0, false, "False"},
    {"CorvantaHL7Path", K::Text, 0, 0, false, ""},
    {"CorvantaInterfacePath", K::Text, 0, 0, false, ""},
    {"CorvantaADT", K::YesNo, 0, 0, false, "False"},
    {"CorvantaADTViewDays", K::Number, 0, 9999, false, "7"},
    {"CorvantaStaleADTDays", K::Number, 0, 9999, false, "10"},
    {"CorvantaADTShowLatestOnly", K::YesNo, 0, 0, false, "False"},
    {"UseTodayAsAdmitOnA02Warning", K::YesNo, 0, 0, false, "True"},
    {"CorvantaUseTodayAsAdmitOnA02", K::YesNo, 0, 0, false, "False"},
    {"CorvantaDepartmentFilter", K::Text, 0, 0, false, ""},
    {"CorvantaNicuDepartments", K::Text, 0, 0, false, ""},
    {"CorvantaLabs", K::YesNo, 0, 0, false, "False"},
    {"CorvantaLabUseOBXTXNotes", K::YesNo, 0, 0, false, "True"},
    {"CorvantaLabUseNTENotes", K::YesNo, 0, 0, false, "True"},
    {"CorvantaLabUseSingleOBX", K::YesNo, 0, 0, false, "False"},
    {"CorvantaLabOBXSeparator", K::Text, 0, 0, false, "~"},
    {"CorvantaLabMatchOnMRN", K::YesNo, 0, 0, false, "True"},
    {"CorvantaLabViewDays", K::Number, 0, 9999, false, "7"},
    {"CorvantaStaleLabDays", K::Number, 0, 9999, false, "10"},
    {"CorvantaLabShowWarning", K::YesNo, 0, 0, false, "True"},
    {"CorvantaLabAlwaysShowMCID", K::YesNo, 0, 0, false, "False"},
    {"CorvantaShowFirstViewedDate", K::YesNo, 0, 0, false, "True"},
    {"CorvantaLabsDefaultTime", K::Time, 0, 0, false, "00:00"},
    {"CorvantaLabsAllowLabWithNoTime", K::YesNo, 0, 0, false, "False"},
    {"CorvantaInterfacePurgeLogFile", K::Number, 0, 9999, false, "10"},
    {"CorvantaInterfacePurgeADT", K::Number, 0, 9999},
    {"CorvantaInterfacePurgeLabs", K::Number, 1, 14},
    {"CorvantaInterfacePurgeDocuments", K::Number, 0, 9999},
    {"CorvantaInterfacePurgeMonitors", K::Number, 0, 9999},
    {"CorvantaMonitors", K::YesNo, 0, 0, false, "False"},
    {"CorvantaMonitorsMatchOnMRN", K::YesNo, 0, 0, false, "True"},
    {"CorvantaMonitorsSortDESC", K::YesNo, 0, 0, false, "True"},
    {"CorvantaMonitorHours", K::Number, 1, 24, false, "2"},
    {"CorvantaMonitorsShowValueRanges", K::YesNo, 0, 0, false, "True"},
    {"CorvantaMonitorsAlsoLogSuccessful", K::YesNo, 0, 0, false, "False"},
    {"CorvantaMonitorsAutomaticallyOpenForNewEntries", K::YesNo, 0, 0, false, "True"},
    {"CorvantaMonitorsAutomaticallyOnRevisions", K::YesNo, 0, 0, false, "False"},
    {"CorvantaMonitorsSelectedItemBackgroundColor", K::Number, 0, 16777215, false, "8036607"},
    {"CorvantaMonitorsInvalidItemBackgroundColor", K::Number, 0, 16777215, false, "255"},
    {"corvantamonitorsretainselections", K::YesNo, 0, 0, false, "True"},
    {"CorvantaMonitorsAllowTimeTransfer", K::YesNo, 0, 0, false, "False"},
    {"CorvantaMonitorsLockColumnsFromMonitor", K::YesNo, 0, 0, false, "False"},
    {"CorvantaMDM", K::YesNo, 0, 0, false, "False"},
    {"CorvantaMDMAllowUpdates", K::YesNo, 0, 0, false, "True"},
    {"CorvantaMDMNumHoursPending", K::Number, 0, 32767, false, "4"},
    {"CorvantaMDMSendMDDictationCodeAsOriginator", K::YesNo, 0, 0, false, "False"},
    {"MDMMenuText", K::Text, 0, 0, false, "Send to HIS"},
    {"MDMLineWidth", K::Number, 35, 8000, false, "80"},
    {"MDMNoteIndentOutlineTopic", K::Number, 0, 100, false, "5"},
    {"MDMNoteIndentComment", K::Number, 0, 100, false, "10"},
    {"MDMTranscriptionistID", K::Text, 0, 0, false, ""},
    {"MDMBatchSendAtDischarge", K::YesNo, 0, 0, false, "False"},
    {"MDMSendAtSign", K::YesNo, 0, 0, false, "False"},
    {"mdmincludecreationdatetime", K::YesNo, 0, 0, false, "False"},
    {"MDMOrgDocCode", K::Text, 0, 0, false, "F"},
    {"MDMCorrDocCode", K::Text, 0, 0, false, "C"},
    {"MDMFSSignerAs", K::Choice, 0, 0, false, "NOONE"},
    {"MDMFSPreparerAs", K::Choice, 0, 0, false, "NOONE"},
    {"MDMRequireSignerDict", K::YesNo, 0, 0, false, "False"},
    {"MDMRequireSignerNPI", K::YesNo, 0, 0, false, "False"},
    {"MDMRequirePreparerDict", K::YesNo, 0, 0, false, "False"},
    {"MDMRequirePreparerNPI", K::YesNo, 0, 0, false, "False"},
    {"MDMLastNameReorder", K::YesNo, 0, 0, false, "False"},
    {"MDMAllowResendOfOriginal", K::YesNo, 0, 0, false, "False"},
    {"MDMCheckForUnsentAtBatch", K::YesNo, 0, 0, false, "True"},
    {"MDMAllowNewIDChange", K::YesNo, 0, 0, false, "False"},
    {"MDMAllowNewMRN", K::YesNo, 0, 0, false, "True"},
    {"MDMAllowNewActNum", K::YesNo, 0, 0, false, "True"},
    {"MDMAllowNewSecondaryID", K::YesNo, 0, 0, false, "True"},
    {"AgeDisplay", K::Choice, 0, 0, false, "Day of Life"},
    {"NoteCompleteDefault", K::Choice, 0, 0, false, "Yes"},
    {"GeneralCommentsPrint", K::Choice, 0, 0, false, "Most Recent for User"},
    {"PhysicalExamsPrint", K::Choice, 0, 0, false, "Most Recent for User"},
    {"AllowGlobalTemplates", K::YesNo, 0, 0, false, "True"},
    {"AllowPersonalTemplates", K::YesNo, 0, 0, false, "True"},
    {"AllowGlobalNoteLineComments", K::YesNo, 0, 0, false, "True"},
    {"AllowPersonalNoteLineComments", K::YesNo, 0, 0, false, "True"},
    {"AllowGlobalPhysicalExamComments", K::YesNo, 0, 0, false, "True"},
    {"AllowPersonalPhysicalExamComments", K::YesNo, 0, 0, false, "True"},
    {"AllowCopyToNewOnPhysicalExam", K::YesNo, 0, 0, false, "True"},
    {"AllowInsertAppendForPhysicalExams", K::YesNo, 0, 0, false, "False"},
    {"AllowGlobalProcedureComments", K::YesNo, 0, 0, false, "True"},
    {"AllowPersonalProcedureComments", K::YesNo, 0, 0, false, "True"},
    {"AllowGlobalTextCommentTemplates", K::YesNo, 0, 0, false, "True"},
    {"AllowPersonalTextCommentTemplates", K::YesNo, 0, 0, false, "True"},
    {"PromptForProcedureNote", K::YesNo, 0, 0, false, "True"},
    {"AdmitProceduresinAdmitHistoryText", K::Choice, 0, 0, false, "Personal Procedure Template Text"},
    {"IncludePregnancyHistoryOnAHT", K::YesNo, 0, 0, false, "False"},
    {"DocAdmitHistIncResusc", K::YesNo, 0, 0, false, "False"},
    {"DocDiaperCountsFN", K::YesNo, 0, 0, false, "False"},
    {"DocAdmitHistBirthMeasurements", K::YesNo, 0, 0, false, "False"},
    {"AllowCorrectionsToSignedNotes", K::YesNo, 0, 0, false, "False"},
    {"NoteDateRangeDays", K::Number, 0, 7, false, "1"},
    {"AllowNoteCopy", K::YesNo, 0, 0, false, "True"},
    {"AllowTextView", K::YesNo, 0, 0, false, "False"},
    {"CheckUnsignedAtBatch", K::YesNo, 0, 0, false, "True"},
    {"ClinicianNameNoteFormat", K::Choice, 0, 0, false, "LastName, FirstName"},
    {"NoteHeaderTemplateUnsigned", K::Text},
    {"NoteHeaderTemplateSigned", K::Text},
    {"NoteHeaderTemplateUnsignedBuilder", K::Text, 0, 0, false, "###DUMMY###"},
    {"NoteHeaderTemplateSignedBuilder", K::Text, 0, 0, false, "###DUMMY###"},
    {"NoteSectionOffset", K::Number, 0, 32767},
    {"notecommentoffset", K::Number, 0, 32767},
    {"notemaxlinelength", K::Number, 0, 32767, false, "100"},
    {"NoteExportEnabled", K::YesNo, 0, 0, false, "False"},
    {"NotesExportFileNameBuilder", K::Text, 0, 0, false, "###DUMMY###"},
    {"NoteFileName", K::Text},
    {"SignoutSheetFileName", K::Text},
    {"FlowsheetFileName", K::Text},
    {"NursingFlowsheetTitle", K::Text, 0, 0, false, "Nursing Flowsheet"},
    {"NurseAssign", K::Choice, 0, 0, false, "vitals"},
    {"WorkingWtDefault", K::Choice, 0, 0, false, "Greater of Birth Weight or Current Weight"},
    {"BloodDrawScreen", K::YesNo, 0, 0, false, "False"},
    {"AutoNurse", K::YesNo, 0, 0, false, "False"},
    {"AutoDept", K::YesNo, 0, 0, false, "False"},
    {"AllowWoundCaresDefault", K::YesNo, 0, 0, false, "True"},
    {"AllowWoundCaresDefaultFromYesterday", K::YesNo, 0, 0, false, "False"},
    {"ShowGIRCalculation", K::YesNo, 0, 0, false, "True"},
    {"bmi", K::YesNo, 0, 0, false, "False"},
    {"RTShowDetailsAutomatically", K::YesNo, 0, 0, false, "False"},
    {"NursingUseCurrentTime", K::YesNo, 0, 0, false, "False"},
    {"NursingDefaultPrintRev", K::Choice, 0, 0, false, "prompt"},
    {"NursingIncludeO2SatsWithouto2ModeOnView", K::YesNo, 0, 0, false, "False"},
    {"S1StartTime", K::Time, 0, 0, false, "07:00"},
    {"S1PrevDayStart", K::Time, 0, 0, false, "00:00"},
    {"S1PrevDayEnd", K::Time, 0, 0, false, "06:59"},
    {"S1Hours", K::Number, 0, 24, false, "12"},
    {"S2StartTime", K::Time, 0, 0, false, "19:00"},
    {"S2PrevDayStart", K::Time, 0, 0, false, "00:00"},
    {"S2PrevDayEnd", K::Time, 0, 0, false, "06:59"},
    {"S2Hours", K::Number, 0, 24, false, "12"},
    {"SetAdmitTimeframe", K::YesNo, 0, 0, false, "True"},
    {"SummaryShowValueRangeWarnings", K::YesNo, 0, 0, false, "True"},
    {"FlowsheetTooltipShowMinMax", K::YesNo, 0, 0, false, "True"},
    {"ShowUpdatedOnInUpdatedByTooltip", K::YesNo, 0, 0, false, "True"},
    {"StartFlowsheetMaximized", K::YesNo, 0, 0, false, "False"},
    {"EnableNPORestrictions", K::YesNo, 0, 0, false, "False"},
    {"BreastMilkVerificationCheckPatientID", K::YesNo, 0, 0, false, "False"},
    {"BreastMilkVerificationWhichID", K::Choice, 0, 0, false, "Medical Record Number"},
    {"BreastMilkVerificationRequired", K::YesNo, 0, 0, false, "False"},
    {"EyeExamDefaultNormal", K::YesNo, 0, 0, false, "False"},
    {"FluidTargetUnits", K::Choice, 0, 0, false, "ml/kg/24hrs"},
    {"FluidTargetPrintTimeframe", K::Number, 0, 32767, false, "0"},
    {"MlPerHrFluidTarget", K::YesNo, 0, 0, false, "False"},
    {"WeightBasedFluidTarget", K::YesNo, 0, 0, false, "True"},
    {"FluidTargetDisplay", K::Choice, 0, 0, false, "weight-based"},
    {"FlowsheetExportEnabled", K::YesNo, 0, 0, false, "False"},
    {"FlowsheetExportFolder", K::Text, 0, 0, false, ""},
    {"FlowsheetExportFileNameFormat", K::FileNameFormat, 0, 0, false, ""},
    {"FlowsheetExportFileNameBuilder", K::Text, 0, 0, false, "###DUMMY###"},
    {"FlowsheetExportFileFormat", K::Choice, 0, 0, false, "PDF"},
    {"LabsViewGetPrevOut", K::YesNo, 0, 0, false, "False"},
    {"labsmenucheck", K::YesNo, 0, 0, false, "False"},
    {"showlabuomtooltip", K::YesNo, 0, 0, false, "False"},
    {"ShowBiliTool", K::YesNo, 0, 0, false, "False"},
    {"BiliToolURL", K::Text},
    {"NomogramName", K::Text},
    {"GrowthChartUnkSex", K::Choice, 0, 0, false, "noshow"},
    {"GrowthChartRef", K::Choice, 0, 0, false, "userdef"},
    {"DischargePlanningTitle", K::Text, 0, 0, false, "Discharge Planning"},
    {"RequireTasksForDischarge", K::YesNo, 0, 0, false, "False"},
    {"AllowRemiderDateChange", K::YesNo, 0, 0, false, "False"},
    {"ReminderScreenStatusDefault", K::Choice, 0, 0, false, "Due"},
    {"PrintDailyAttending", K::YesNo, 0, 0, false, "True"},
    {"promptbillingcomplete", K::YesNo, 0, 0, false, "True"},
    {"dailybillinglbl99469", K::Text, 0, 0, false, "Critical - Less than 29 days old"},
    {"dailybillinglbl99472", K::Text, 0, 0, false, "Critical - Greater than 28 days old"},
    {"dailybillinglbl99478", K::Text, 0, 0, false, "VLBW  - Currently less than 1500 g"},
    {"dailybillinglbl99479", K::Text, 0, 0, false, "LBW - Currently between 1500 - 2500 g"},
    {"dailybillinglbl99480", K::Text, 0, 0, false, "Currently between 2501 - 5000 g"},
    {"dailybillinglbl99233", K::Text, 0, 0, false, "High Complexity, only > 5000 g"},
    {"DailyBillingEnableModerate", K::YesNo, 0, 0, false, "False"},
    {"DailyBillingLBL99232", K::Text, 0, 0, false, "Moderate Complexity"},
    {"admitbillinglbl99468", K::Text, 0, 0, false, "Critical - less than 29 days old"},
    {"admitbillinglbl99471", K::Text, 0, 0, false, "Critical - greater than 28 days old"},
    {"admitbillinglbl99477", K::Text, 0, 0, false, "Non-critical"},
    {"deliverybillinglbl99464", K::Text, 0, 0, false, "Attendance of high risk delivery"},
    {"deliverybillinglbl99465", K::Text, 0, 0, false, "Neonatal resuscitation IPPV/chest compressions"},
    {"SecureTransferEnabled", K::YesNo, 0, 0, false, "False"},
    {"SecureTransferInboundFolderName", K::Text, 0, 0, false, "c:\\Export"},
    {"SecureTransferOutboundFolderName", K::Text, 0, 0, false, "\\\\RemoteServer\\Share\\Export"},
    {"SecureTransferVPNConnectionName", K::Text, 0, 0, false, ""},
    {"SecureTransferVPNUserName", K::Text, 0, 0, false, ""},
    {"SecureTransferVPNPassword", K::Text},
    {"SecureTransferVPNPrompt", K::YesNo, 0, 0, false, "False"},
    {"UseInfoButton", K::YesNo, 0, 0, false, "False"},
    {"DiagnosesCodeSystem", K::Choice, 0, 0, false, "ICD-9"},
    {"BaseURL", K::Text, 0, 0, false, ""},
    {"InfoButtonText", K::Text, 0, 0, false, "Info Button"},
    {"UseVONModule", K::YesNo, 0, 0, false, "False"},
    {"VONCenterNumber", K::Text, 0, 0, false, "100"},
    {"VONDefaultMonthsForLog", K::Number, 1, 99, false, "12"},
    {"VONUseExpanded", K::YesNo, 0, 0, false, "False"},
    {"VONAssumeTempsInFarenheit", K::YesNo, 0, 0, false, "False"},
    {"VONSearchForROP", K::YesNo, 0, 0, false, "False"},
    {"VONeNICQServerName", K::Text, 0, 0, false, "(local)\\VONENICQDB"},
    {"VONeNICQDatabaseName", K::Text, 0, 0, false, "enicqdb"},
    {"VONeNICQCommonLoginName", K::Text, 0, 0, false, ""},
    {"VONCommonLoginPassword", K::Text},
    {"TimezoneOffsetEnabled", K::YesNo, 0, 0, false, "False"},
    {"TimezoneOffsetName", K::ClockZone, 0, 0, true, ""},
    {"DailyExtractEnabled", K::YesNo, 0, 0, false, "False"},
    {"DailyExtractRunTime", K::Time, 0, 0, false, "00:01"},
    {"DailyExtractSQLInstance", K::Text, 0, 0, false, ""},
    {"DailyExtractSQLDatabase", K::Text, 0, 0, false, ""},
    {"DailyExtractSQLUser", K::Text, 0, 0, false, ""},
    {"DailyExtractSQLPassword", K::Text},
    {"DailyExtractSQLTableName", K::Text, 0, 0, false, ""},
    {"DailyExtractSQLDateColumnName", K::Text, 0, 0, false, ""},
    {"DailyExtractXMLColumnName", K::Text, 0, 0, false, ""},
    {"AuditTrailOn", K::YesNo, 0, 0, false, nullptr, "True"},
    {"BandNoFormat", K::Text, 0, 0, false, nullptr, ""},
    {"DataPointAllCodesOrgID", K::Text},
    {"DefaultDischargeRNID", K::Text, 0, 0, false, nullptr, ""},
    {"DisableNewPatientForm", K::YesNo, 0, 0, false, nullptr, "False"},
    {"DischargeDayBillingPreference", K::Text, 0, 0, false, nullptr, ""},
    {"FlashReminderButton", K::YesNo, 0, 0, false, nullptr, "False"},
    {"FlowsheetStartTime", K::Time, 0, 0, false, nullptr, "07:00"},
    {"GrowthChartFileName", K::Text, 0, 0, false, nullptr, ""},
    {"GrowthChartRefLockedSites", K::Text},
    {"HelpFileLoc", K::Text, 0, 0, false, nullptr, ""},
    {"HighCriticalColor", K::Number, 0, 16777215, false, nullptr, "255"},
    {"HighWarningColor", K::Number, 0, 16777215, false, nullptr, "65535"},
    {"InterfaceRootFolder", K::Text, 0, 0, false, nullptr, ""},
    {"IVContinuedTime", K::Time, 0, 0, true, nullptr, ""},
    {"LogoFileName", K::Text, 0, 0, false, nullptr, ""},
    {"LowCriticalColor", K::Number, 0, 16777215, false, nullptr, "255"},
    {"LowWarningColor", K::Number, 0, 16777215, false, nullptr, "65535"},
    {"MedFlowsheetEnabled", K::YesNo, 0, 0, false, nullptr, "False"},
    {"MedicationDisplayType", K::Choice, 0, 0, false, nullptr, "Generic"},
    {"MRNFormat", K::Text, 0, 0, false, nullptr, ""},
    {"NotesExportFileFormat", K::Choice, 0, 0, false, nullptr, "PDF"},
    {"NotesExportFileNameFormat", K::FileNameFormat, 0, 0, false, nullptr, "%PTMedRec% %DocType% %DocDateTime% rev %DocRev%"},
    {"NotesExportFolder", K::Text, 0, 0, false, nullptr, ""},
    {"NursingDARFormat", K::YesNo, 0, 0, false, nullptr, "False"},
    {"NursingFlowsheetEnabled", K::YesNo, 0, 0, false, nullptr, "False"},
    {"RangeChecking", K::YesNo, 0, 0, false, nullptr, "False"},
    {"ReminderGenerationEnabled", K::YesNo, 0, 0, false, nullptr, "False"},
    {"RequireAccountNumber", K::YesNo, 0, 0, false, nullptr, "False"},
    {"RequireAlternateID", K::YesNo, 0, 0, false, nullptr, "False"},
    {"SiteOrgID", K::Site},
    {"SQLServerReportsFolder", K::Text},
    {"StandAloneBillingAllowed", K::YesNo, 0, 0, false, nullptr, "False"},
    {"UnknownPhysicianID", K::Text, 0, 0, false, nullptr, ""},
    {"LockoutScreenFileName", K::Text, 0, 0, false, nullptr, ""},
    {"UnitTimeZone", K::Zone},
};

// The values of the choices, as the settings screen lists them.
constexpr std::pair<const char*, const char*> kChoices[] = {
    {"MedicationDisplayType", "Generic|Brand"},
    {"AgeDisplay", "Chronological Age|Day of Life"},
    {"WorkingWtDefault",
     "Greater of Birth Weight or Current Weight|Birth Weight During First 7 Days of Life Then Current Weight"},
    {"ReminderScreenStatusDefault", "Past Due|Due|All"},
    {"GrowthChartRef", "UserDef|Fenton2013"},
    {"GrowthChartUnkSex", "NoShow|M|F"},
    {"NurseAssign", "manual|vitals"},
    {"NursingDefaultPrintRev", "show|hide|prompt"},
    {"BreastMilkVerificationWhichID", "Medical Record Number|Alternate ID|Band Number|Account Number"},
    {"FlowsheetExportFileFormat", "PDF"},
    {"NotesExportFileFormat", "PDF"},
    {"AdmitProceduresinAdmitHistoryText", "Personal Procedure Template Text|Procedure List|None"},
    {"GeneralCommentsPrint", "Most Recent for User|All for User|All for All Users"},
    {"PhysicalExamsPrint", "Most Recent for User|All for User|All for All Users"},
    {"NoteCompleteDefault", "Yes|No"},
    {"ClinicianNameNoteFormat", "Firstname Lastname|LastName, FirstName"},
    {"FluidTargetUnits", "ml/kg/24hrs|ml/kg/hr"},
    {"FluidTargetDisplay", "ml/hr|weight-based"},
    {"DiagnosesCodeSystem", "ICD-9|ICD-10|SNOMED-CT"},
    {"MDMFSSignerAs", "NOONE|ADMIT|DISCH|PRIM|DAILY|LAST"},
    {"MDMFSPreparerAs", "NOONE|ADMIT|DISCH|PRIM|DAILY|LAST"},
};

// The settings screen's limits where they are narrower than what readers read
// (a stored 0 lock minutes or PIN length of older sites still reads).
struct WriteLimits {
    // Matched against a key of kSettings without regard to case, so a misspelt key here has no
    // effect and the setting keeps its reading limits for writing too.
    const char* key;
    // Both ends are inclusive: SiteSettingWriteRefusal refuses only what is below least or above
    // most.
    std::int32_t least;
    std::int32_t most;
};
// These ranges have to lie within the setting's own limits in kSettings. SiteSettingWriteRefusal
// reads the number by those first, so a wider range here would admit nothing more, yet its refusal
// would quote the wider range.
constexpr WriteLimits kWriteLimits[] = {
    {"AutoLockoutMinutes", 1, 546},
    {"SigningPINMinLength", 5, 35},
    {"SigningPINMaxLength", 5, 35},
};

// Each pair holds when least plus gap is no more than most. With the gap of 35 and a line width of
// 80, an indent of 45 still fits (45 + 35 = 80) and 46 does not. Both names, and the switch where
// there is one, must be keys of kSettings. The sentences here go out through SiteSettingPairs;
// SiteSettingPairRefusal words its own refusals from the keys and numbers.
constexpr SiteSettingPair kPairs[] = {
    {"MinPasswordLength", "MaxPasswordLength", nullptr,
     "The password minimum length cannot be larger than the maximum length."},
    {"SigningPINMinLength", "SigningPINMaxLength", "SigningPIN",
     "The Signing PIN minimum length cannot be larger than the maximum length."},
    // A note line keeps at least 35 characters after its indent.
    {"MDMNoteIndentOutlineTopic", "MDMLineWidth", nullptr,
     "The Line Width must be at least 35 characters larger than the Note Outline Topic Indent.  Please modify these "
     "values and try again.",
     35},
    {"MDMNoteIndentComment", "MDMLineWidth", nullptr,
     "The Line Width must be at least 35 characters larger than the Note Comment Indent.  Please modify these values "
     "and try again.",
     35},
};

// The settings that guard the login or a secret's length: without a value
// they fail closed (SiteSettingFailsClosed).
constexpr const char* kFailClosed[] = {"LockNFailedAttempts", "FailedCheckMinutes", "FailedLockoutMinutes",
                                       "MaxPasswordDays",     "MinPasswordLength",  "MaxPasswordLength",
                                       "SigningPINMinLength", "SigningPINMaxLength"};

// Zone names the zone files hold that are no place's zone: the machine's own
// link, the zone of an unset machine, the rules' template.
const QStringList kNoUnitZones{QStringLiteral("localtime"), QStringLiteral("Factory"),
                               QStringLiteral("posixrules")};

} // namespace

// A view of the constant table itself, not a copy, so the span and the rows seen through it stay
// valid as long as the program runs.
std::span<const SiteSettingSpec> SiteSettingTable() { return kSettings; }

// Goes through the table from the top and returns the first row whose key matches, ignoring case
// and outer blanks: " BMI " finds "bmi". The table's own spelling is mixed (RequireEDC beside
// requiremrn), so comparing keys exactly would miss rows. The pointer leads into the constant
// table; callers may keep it and must not free it.
const SiteSettingSpec* FindSiteSetting(const QString& key) {
    const QString trimmed = key.trimmed();
    for (const SiteSettingSpec& s : kSettings)
        if (trimmed.compare(QLatin1String(s.key), Qt::CaseInsensitive) == 0) return &s;
    // A key outside the table is told by null. The callers here treat that differently:
    // SiteSettingKindOf takes it as text, SiteSettingWriteRefusal refuses it, and the kind and
    // pair refusals have nothing to say about it.
    return nullptr;
}

// Lets a caller check or show the pairs by the same rows that SiteSettingPairRefusal goes through.
// Like the setting table it is a view of constant data.
std::span<const SiteSettingPair> SiteSettingPairs() { return kPairs; }

// The lock lasts until the transaction that took it ends, so this has to run in the same
// transaction as the write, and before the partner's value is read. Otherwise two writers could
// each check against the old partner, one raising a minimum and one lowering its maximum, and both
// would pass although the two results do not fit together. Run outside a transaction, the lock is
// gone as soon as the statement is done.
QString HoldSiteSettingRulesStatement() {
    // The key older builds held for the pairs alone, so that they wait on it too.
    return QStringLiteral("select pg_advisory_xact_lock(hashtext('Settings pairs'))");
}

// The values come back in the table's order and spelling, split at each bar: GrowthChartUnkSex
// gives NoShow, M and F. A new setting of the kind Choice needs its row in kChoices as well, since
// with an empty list SiteSettingKindRefusal would refuse every value for it.
QStringList SiteSettingChoices(const SiteSettingSpec& spec) {
    for (const auto& [key, values] : kChoices)
        if (qstricmp(key, spec.key) == 0) return QString::fromLatin1(values).split(u'|');
    // Settings of the other kinds end here too, with an empty list.
    return {};
}

// Gives the limits for writing, which can be narrower than those for reading. AutoLockoutMinutes
// reads from 0 to 546 but is written from 1 to 546; a setting without a row in kWriteLimits has
// the same limits for both.
std::pair<std::int32_t, std::int32_t> SiteSettingWriteLimits(const SiteSettingSpec& spec) {
    for (const WriteLimits& limits : kWriteLimits)
        if (qstricmp(limits.key, spec.key) == 0) return {limits.least, limits.most};
    return {spec.least, spec.most};
}

// Accepts either an IANA name or a Windows name and gives back an IANA id in both cases, so
// callers need not know which was stored. "America/New_York" comes back as it is, and "Eastern
// Standard Time" comes back as America/New_York. The result depends on the zones Qt can find on
// the machine that runs this.
std::optional<QByteArray> ReadClockZone(const QString& text) {
    const QString name = text.trimmed();
    if (name.isEmpty()) return std::nullopt;
    QByteArray id = name.toUtf8();
    // Only a name that is no known IANA id is tried as a Windows name; for an unknown Windows name
    // Qt gives an empty id.
    if (!QTimeZone::isTimeZoneIdAvailable(id)) id = QTimeZone::windowsIdToDefaultIanaId(id);
    // The id is checked again because a mapped Windows name can lead to a zone this machine's data
    // does not hold.
    if (id.isEmpty() || !QTimeZone::isTimeZoneIdAvailable(id)) return std::nullopt;
    return id;
}

// Judges the form of the name only and does not look the zone up, unlike ReadClockZone. It wants
// an area and a place: "America/New_York" passes, "UTC" has a single part and fails, and
// "Etc/GMT+5" fails on its area. A blank name fails as well, being a single empty part.
bool IsPlaceZoneName(const QString& zone) {
    const QString z = zone.trimmed();
    // Asked first because a name such as "posix/localtime" has two parts and would pass the test
    // of its form.
    if (IsNoUnitZone(z)) return false;
    // The split keeps empty parts, so the next line can turn away "America/" and "/New_York",
    // which have two parts but lack a name in one of them.
    const QStringList parts = z.split(u'/');
    if (parts.size() < 2 || parts.contains(QString())) return false;
    // The area names of fixed offsets and of the old rule zones are no places.
    for (const QString& part : parts)
        if (part.compare(QLatin1String("Etc"), Qt::CaseInsensitive) == 0 ||
            part.compare(QLatin1String("SystemV"), Qt::CaseInsensitive) == 0)
            return false;
    return true;
}

// The text for a new site goes before the built-in one. A setting with neither, such as
// CorvantaInterfacePurgeADT, gives a null QVariant, and callers have to test for that before they
// read it as a value.
QVariant SiteSettingFallback(const SiteSettingSpec& spec) {
    if (spec.newSite) return QString::fromLatin1(spec.newSite);
    if (spec.builtIn) return QString::fromLatin1(spec.builtIn);
    return {};
}

// A setting listed in kFailClosed never gets the quiet treatment in SiteSettingReadInstead: when
// its value is missing, the new-site text is preferred to the built-in one and the caller is told.
bool SiteSettingFailsClosed(const SiteSettingSpec& spec) {
    for (const char* key : kFailClosed)
        if (qstricmp(key, spec.key) == 0) return true;
    return false;
}

SiteSettingInstead SiteSettingReadInstead(const SiteSettingSpec& spec, const QVariant& stored, bool required) {
    // The built-in text goes first in one case only: nothing is stored, the caller does not
    // require the setting, and it is not one that fails closed. In the other cases, stored text
    // that does not read among them, SiteSettingFallback prefers the new-site text.
    const bool builtInForNone = stored.isNull() && spec.builtIn && !required && !SiteSettingFailsClosed(spec);
    SiteSettingInstead instead;
    instead.value = builtInForNone ? QVariant(QString::fromLatin1(spec.builtIn)) : SiteSettingFallback(spec);
    // Stays quiet only for a missing value that is neither required nor fail-closed, and then only
    // if there is a built-in text or no new-site text. CorvantaInterfacePurgeADT with nothing
    // stored has neither text, so told is false and the value is null. MinPasswordLength with
    // nothing stored fails closed, so told is true and the value is "4".
    instead.told = !(stored.isNull() && !required && !SiteSettingFailsClosed(spec) && (spec.builtIn || !spec.newSite));
    return instead;
}

std::optional<std::int32_t> SiteSettingNumberInForce(const SiteSettingSpec& spec, const QVariant& stored) {
    if (!stored.isNull())
        if (const auto n = ReadSettingNumber(spec, stored.toString())) return n;
    const QVariant instead = SiteSettingReadInstead(spec, stored).value;
    return instead.isNull() ? std::nullopt : ReadSettingNumber(spec, instead.toString());
}

bool SiteSettingYesInForce(const SiteSettingSpec& spec, const QVariant& stored) {
    if (stored.isNull()) return false;
    if (const auto yes = ReadSettingYesNo(stored.toString())) return *yes;
    const QVariant instead = SiteSettingReadInstead(spec, stored).value;
    return !instead.isNull() && ReadSettingYesNo(instead.toString()).value_or(false);
}

// Keeps a row that holds null apart from no row at all: the first stays null, the second gives the
// built-in text if there is one. The new-site text plays no part, and the stored text is handed
// back unread, even if it does not fit the setting's kind.
QVariant SiteSettingAsFound(const SiteSettingSpec& spec, bool rowExists, const QVariant& stored) {
    if (rowExists) return stored.isNull() ? QVariant() : QVariant(stored.toString());
    return spec.builtIn ? QVariant(QString::fromLatin1(spec.builtIn)) : QVariant();
}

// A key the table does not hold counts as text, so this cannot tell an unknown key from a text
// setting. Callers who need the difference use FindSiteSetting.
SiteSettingKind SiteSettingKindOf(const QString& key) {
    const SiteSettingSpec* spec = FindSiteSetting(key);
    return spec ? spec->kind : SiteSettingKind::Text;
}

// Takes the words true and false in any case, and numbers, where 0 is no and any other number is
// yes: -1 reads as yes just as 1 does. An empty result means the text does not read, which is not
// the same as no.
std::optional<bool> ReadSettingYesNo(const QString& text) {
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
    if (const std::optional<double> n = ReadTypedNumber(t)) return *n != 0;
    return std::nullopt;
}

bool ReadsAsSettingYesNo(const QString& text) { return ReadSettingYesNo(text).has_value(); }

// Gives a number only if it is whole and within the setting's reading limits, both ends included.
// For S1Hours (0 to 24) a typed 12 gives 12, while 12.5 and 25 give nothing. The narrower limits
// for writing are not looked at here, so that values stored earlier still read.
std::optional<std::int32_t> ReadSettingNumber(const SiteSettingSpec& spec, const QString& text) {
    const std::optional<double> n = ReadTypedNumber(text);
    // The range test has to come before the cast below, because turning a double that does not fit
    // into a 32-bit integer is undefined. A value that is not a number fails the whole-number
    // comparison, and an infinite one fails the range.
    if (!n || *n != std::trunc(*n) || *n < spec.least || *n > spec.most) return std::nullopt;
    return static_cast<std::int32_t>(*n);
}

// Tries the form people type first and the older stored forms after it. Seconds that were stored
// are kept in the result; SiteSettingStoredForm is what drops them, by writing hours and minutes
// only.
std::optional<QTime> ReadSettingTime(const QString& text) {
    const QString t = text.trimmed();
    if (const std::optional<QTime> typed = ReadTypedTime(t)) return typed;
    // As older sites stored a time: with its seconds, or on the twelve-hour clock ("7:00:00 AM").
    for (const char* form : {"HH:mm:ss", "h:mm AP", "h:mm:ss AP"}) {
        // The C locale is used so that AM and PM are understood whatever language the machine is
        // set to. "7:00:00 AM" fails the first two forms and reads by the third as 07:00:00.
        const QTime time = QLocale::c().toTime(t, QString::fromLatin1(form));
        if (time.isValid()) return time;
    }
    return std::nullopt;
}

// Matches the whole name or its last part, so "localtime" and "posix/localtime" are both caught.
// The slash in front of the compared ending keeps a longer word that merely ends the same way from
// matching.
bool IsNoUnitZone(const QString& zone) {
    const QString z = zone.trimmed();
    for (const QString& no : kNoUnitZones)
        if (z.compare(no, Qt::CaseInsensitive) == 0 || z.endsWith(u'/' + no, Qt::CaseInsensitive)) return true;
    return false;
}

// The words are made to follow "takes" in the refusal of SiteSettingKindRefusal, so a new kind
// needs a phrase that fits there. For a number they give the reading limits;
// SiteSettingWriteRefusal puts the writing limits into a sentence of its own.
QString SiteSettingKindWords(const SiteSettingSpec& spec) {
    switch (spec.kind) {
    case SiteSettingKind::Number:
        return QStringLiteral("a whole number from %1 to %2").arg(spec.least).arg(spec.most);
    case SiteSettingKind::YesNo: return QStringLiteral("True or False");
    case SiteSettingKind::Date: return QStringLiteral("a date");
    case SiteSettingKind::Time: return QStringLiteral("a time of day (hh:mm)");
    case SiteSettingKind::Zone: return QStringLiteral("a time zone by a place's name");
    case SiteSettingKind::FileNameFormat:
        return QStringLiteral("a file name format without \\ / : ? * < > or \"");
    case SiteSettingKind::Choice: return QStringLiteral("one of ") + SiteSettingChoices(spec).join(QStringLiteral(", "));
    case SiteSettingKind::ClockZone:
        return QStringLiteral("a time zone Tavrel knows, by its name (America/New_York) or its Windows name");
    case SiteSettingKind::Site: return QStringLiteral("the org ID of a site");
    // Leaves the switch for the return below it, which also serves a kind that has no case here.
    case SiteSettingKind::Text: break;
    }
    return QStringLiteral("text");
}

// Brings an accepted value to the one spelling that is stored: "1" becomes "True" for a yes-or-no
// setting, "7:00:00 AM" becomes "07:00", and "noshow" becomes "NoShow". It is no check, since a
// value that does not read comes back unchanged; the refusals have to be asked separately.
QString SiteSettingStoredForm(const SiteSettingSpec& spec, const QString& value) {
    switch (spec.kind) {
    case SiteSettingKind::Number:
        if (const auto n = ReadSettingNumber(spec, value)) return QString::number(*n);
        break;
    case SiteSettingKind::YesNo:
        if (const auto b = ReadSettingYesNo(value)) return *b ? QStringLiteral("True") : QStringLiteral("False");
        break;
    case SiteSettingKind::Time:
        if (const auto t = ReadSettingTime(value)) return t->toString(QStringLiteral("HH:mm"));
        break;
    case SiteSettingKind::Choice:
        // Returns the spelling of the list rather than the typed one, so code that compares a
        // stored choice meets one form of it.
        for (const QString& choice : SiteSettingChoices(spec))
            if (choice.compare(value.trimmed(), Qt::CaseInsensitive) == 0) return choice;
        break;
    default: break;
    }
    // Blank values of settings that may be blank arrive here too and stay blank, and so do the
    // kinds without a case, whose text keeps even its outer blanks.
    return value;
}

// The refusals built here all end by saying that nothing was written. That holds only if the
// caller stops at the first refusal, before its write or with the transaction rolled back.
QString UnknownSiteSettingRefusal(const QString& key) {
    return QStringLiteral("%1 is no setting Tavrel reads.  Nothing was written.").arg(key.trimmed());
}

// Checks a value against its setting's kind by the limits for reading, and returns the refusal or
// an empty text. An unknown key also gives an empty text, so an empty result alone does not show
// that the setting exists; SiteSettingWriteRefusal covers that before it calls this. The name,
// when given, replaces the key in the message.
QString SiteSettingKindRefusal(const QString& key, const QString& value, const QString& name) {
    const SiteSettingSpec* spec = FindSiteSetting(key);
    if (!spec) return {};
    const QString setting = name.trimmed().isEmpty() ? key.trimmed() : name.trimmed();
    // The three texts go into one call of arg, which fills the places in a single pass. In a chain
    // of calls, a percent sign and digit inside the setting's name could be taken for a place
    // still to be filled.
    const auto refuse = [&] {
        return QStringLiteral("The setting %1 takes %2; \"%3\" is not one.  Nothing was written.")
            .arg(setting, SiteSettingKindWords(*spec), value);
    };
    switch (spec->kind) {
    case SiteSettingKind::Text:
    case SiteSettingKind::Site: return {};
    case SiteSettingKind::Number:
        // What counts is whether a number was read, not what it is, so 0 is accepted where the
        // limits allow it. A blank passes only where the table allows it, as for GAWeeksDefault.
        return ReadSettingNumber(*spec, value) || (spec->mayBeBlank && value.trimmed().isEmpty()) ? QString() : refuse();
    case SiteSettingKind::Choice:
        for (const QString& choice : SiteSettingChoices(*spec))
            if (choice.compare(value.trimmed(), Qt::CaseInsensitive) == 0) return {};
        return refuse();
    // This kind has to be a zone that can be found on this machine, whereas Zone below is held
    // only to the form of a place's name.
    case SiteSettingKind::ClockZone:
        return ReadClockZone(value) || (spec->mayBeBlank && value.trimmed().isEmpty()) ? QString() : refuse();
    case SiteSettingKind::YesNo: return ReadSettingYesNo(value) ? QString() : refuse();
    case SiteSettingKind::Date: return ReadTypedDate(value.trimmed()) ? QString() : refuse();
    case SiteSettingKind::Time:
        return ReadSettingTime(value) || (spec->mayBeBlank && value.trimmed().isEmpty()) ? QString() : refuse();
    case SiteSettingKind::Zone:
        // No blank is let through here: an empty name is no place name, and this kind does not
        // look at mayBeBlank.
        if (!IsPlaceZoneName(value)) return refuse();
        return {};
    case SiteSettingKind::FileNameFormat: {
        if (value.trimmed().isEmpty()) return refuse();
        // The same characters are named in SiteSettingKindWords, so a change to one list needs the
        // other changed too. The percent sign is not among them, because formats such as
        // "%DocType% rev %DocRev%" are built with it.
        static const QString forbidden = QStringLiteral("\\/:?*<>\"");
        for (const QChar c : forbidden)
            if (value.contains(c)) return refuse();
        return {};
    }
    }
    return {};
}

// The full check of one value before it is written: the key must be known, the setting must not be
// the site's own ID, a number must be within the writing limits, and the rest goes to
// SiteSettingKindRefusal. It does not look at other settings, so SiteSettingPairRefusal has to be
// asked as well.
QString SiteSettingWriteRefusal(const QString& key, const QString& value, const QString& name) {
    const SiteSettingSpec* spec = FindSiteSetting(key);
    if (!spec) return UnknownSiteSettingRefusal(key);
    const QString setting = name.trimmed().isEmpty() ? QString::fromLatin1(spec->key) : name.trimmed();
    if (spec->kind == SiteSettingKind::Site)
        return QStringLiteral("The setting %1 names the site this database serves; it changes only with tavrel-admin "
                              "create-site --org-id ID --name NAME --make-current.  Nothing was written.")
            .arg(setting);
    // A number within the settings screen's limits, told in the same words whatever is wrong with it.
    if (spec->kind == SiteSettingKind::Number && !(spec->mayBeBlank && value.trimmed().isEmpty())) {
        // The number is read by the wider limits first and then held to the narrower ones. For
        // AutoLockoutMinutes "0" reads as 0 but is below 1, and the refusal says from 1 to 546. In
        // the message the value is filled in last, so that percent signs typed into it are not
        // taken for places of later arguments.
        const auto [least, most] = SiteSettingWriteLimits(*spec);
        const std::optional<std::int32_t> n = ReadSettingNumber(*spec, value);
        if (!n || *n < least || *n > most)
            return QStringLiteral("The setting %1 takes a whole number from %2 to %3; \"%4\" is not one.  Nothing was "
                                  "written.")
                .arg(setting)
                .arg(least)
                .arg(most)
                .arg(value);
        return {};
    }
    // A blank for a number that may be blank also comes this way, and is accepted there.
    return SiteSettingKindRefusal(key, value, name);
}

// Checks a new value against the settings it is paired with. The function passed in is asked for a
// partner's stored value by its key, and should read it after the lock of
// HoldSiteSettingRulesStatement is held, in the same transaction. The new value itself is not
// judged here: one that does not read as a number is passed over, since SiteSettingWriteRefusal
// reports it.
QString SiteSettingPairRefusal(const QString& key, const QString& value,
                               const std::function<QVariant(const QString&)>& other) {
    const SiteSettingSpec* spec = FindSiteSetting(key);
    if (!spec) return {};
    // A number as the program reads it: what does not read is what the program uses instead.
    const auto numberOf = [&](const SiteSettingSpec& s, const QVariant& stored) {
        // The partner counts as the program takes it, so a missing or unreadable MaxPasswordLength
        // is compared as 15 and not left out of the check.
        return SiteSettingNumberInForce(s, stored);
    };
    // The loop goes on after a pair that holds, because one setting can be in several.
    // MDMLineWidth "40" passes with an outline indent of 5 (5 + 35 = 40) but is refused by the
    // second pair with a comment indent of 10, which needs 45.
    for (const SiteSettingPair& pair : kPairs) {
        // Both results are used below without a test for null, which is why the names in kPairs
        // have to be keys of kSettings.
        const SiteSettingSpec* least = FindSiteSetting(QString::fromLatin1(pair.least));
        const SiteSettingSpec* most = FindSiteSetting(QString::fromLatin1(pair.most));
        // The switch turned on: the pair as it stands must hold.
        if (pair.whileOn && qstricmp(pair.whileOn, spec->key) == 0) {
            // Turning the switch off needs no check of the lengths; only a value that leaves it on
            // goes further.
            if (!SiteSettingYesInForce(*spec, value)) continue;
            const auto l = numberOf(*least, other(QString::fromLatin1(least->key)));
            const auto m = numberOf(*most, other(QString::fromLatin1(most->key)));
            // If either side has no number in force there is nothing to compare, and the pair
            // counts as holding.
            if (!l || !m || *l + pair.gap <= *m) continue;
            return QStringLiteral("The setting %1 cannot be turned on while %2 (%3) is larger than %4 (%5).  Set "
                                  "them first.  Nothing was written.")
                .arg(QString::fromLatin1(spec->key), QString::fromLatin1(least->key))
                .arg(*l)
                .arg(QString::fromLatin1(most->key))
                .arg(*m);
        }
        // The key written decides which side of the pair the new value is on, and with that the
        // direction of the comparison and the words of the refusal.
        const bool isLeast = qstricmp(pair.least, spec->key) == 0;
        if (!isLeast && qstricmp(pair.most, spec->key) != 0) continue;
        const SiteSettingSpec* partner = isLeast ? most : least;
        const std::optional<std::int32_t> mine = ReadSettingNumber(*spec, value);
        const std::optional<std::int32_t> theirs = numberOf(*partner, other(QString::fromLatin1(partner->key)));
        // Equal is allowed once the gap is counted. MinPasswordLength "12" against a maximum of 10
        // is refused (12 is above 10), while "10" passes. MDMNoteIndentComment "50" against a line
        // width of 80 is refused, since 50 + 35 = 85.
        if (!mine || !theirs || (isLeast ? *mine + pair.gap <= *theirs : *mine >= *theirs + pair.gap)) continue;
        // With a gap, the limit is named as a sum so that the number after it can be followed. The
        // indent of 50 above is told to be no larger than "MDMLineWidth less 35 (45)", and a line
        // width is told to be no smaller than the indent plus 35.
        const QString bound = pair.gap == 0 ? QString::fromLatin1(partner->key)
                                            : QStringLiteral("%1 %2 %3").arg(QString::fromLatin1(partner->key),
                                                                            isLeast ? QStringLiteral("less")
                                                                                    : QStringLiteral("plus"))
                                                  .arg(pair.gap);
        // The first call fills places one to three at once, and the number and the value follow in
        // that order. The value stays last for the same reason as in SiteSettingWriteRefusal.
        return QStringLiteral("The setting %1 takes a whole number no %2 than %3 (%4); \"%5\" is not one.  Nothing "
                              "was written.")
            .arg(QString::fromLatin1(spec->key), isLeast ? QStringLiteral("larger") : QStringLiteral("smaller"), bound)
            .arg(isLeast ? *theirs - pair.gap : *theirs + pair.gap)
            .arg(value);
    }
    // Reached when no pair objects, which includes settings that belong to no pair.
    return {};
}

} // namespace tavrel
