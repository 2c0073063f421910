/*
 * Turns the name of a menu item into an action. A constant table pairs the items with a kind of
 * target, a screen or table name, and optional hooks; findMainMenuCommand looks an entry up and
 * RunMainMenuCommand carries it out. A run goes through the before hook, the access question if
 * the entry names a feature, the arguments, the target and the after hook, in that order. Hooks
 * and screens share program-wide globals such as gSignoutMode and gCodeTableKey, which is why they
 * are set before anything opens. Host screens go through OpenHostScreen, which also hands them the
 * level already asked.
 */
#include "shell/MainMenuCommands.h"

#include "core/AccessLevels.h"
#include "core/DispatchedScreen.h"
#include "core/Globals.h"
#include "core/QXLICLInterop.h"
#include "core/ScreenRegistry.h"
#include "host/CodeTableLauncher.h"
#include "host/HostScreens.h"
#include "platform/UiSeam.h"
#include "shell/frmAbout.h"
#include "shell/frmMain.h"
#include "shell/modCallForms.h"
#include "startup/modLogin.h"

#include <QDialog>
#include <algorithm>
#include <optional>

namespace tavrel {

// The three-field code-table editor's description of the languages table.
void languageTableGlobals() {
    // Serves as the before hook of mnuLanguages, so these values are in place by the time
    // Call_Form opens FrmThreeFieldsExtended. They are not put back afterwards.
    gCodeTableName = QStringLiteral("Languages");
    gCodeTableIDColumn = QStringLiteral("LanguageID");
    gCodeTableDescColumn = QStringLiteral("Description");
    gCodeTableIDCaption = QStringLiteral("Language ID");
    gCodeTableDescCaption = QStringLiteral("Language Description");
    gCodeTableFormCaption = QStringLiteral("Maintain Language Information");
    // The leading blanks are part of the text, four here and three in the heading below.
    gCodeTableTitle = QStringLiteral("    Languages");
    gCodeTableHeading = QStringLiteral("   LANGUAGES");
    // Here the key is a phrase with its article. The CodesEditor branch of RunMainMenuCommand
    // stores a table name such as races in the same global, so each path sets it right before
    // opening its own screen.
    gCodeTableKey = QStringLiteral("a Language");
}

namespace mainmenu_detail {
namespace {

using T = MenuTarget;

// ---- host screen arguments

QVariantList argFalse() { return {false}; }
// The table is constexpr and cannot hold a QVariantList, so an entry keeps a pointer to one of
// these functions and the list is built when the command runs. True and false split one screen
// between two items: frmNoteLineComments gets false from mnuCommentsForMe and true from
// mnuCommentsForAll, and frmO2DeliveryModes is shared in the same way.
QVariantList argTrue() { return {true}; }
QVariantList argEmptyText() { return {QString()}; }
// Five items open the same frmMedStaff, and this word is all that tells the screen which of them
// was chosen.
QVariantList argDoctors() { return {QStringLiteral("Doctors")}; }
QVariantList argNurses() { return {QStringLiteral("Nurses")}; }
QVariantList argTechnicians() { return {QStringLiteral("Technicians")}; }
QVariantList argAncillaryStaff() { return {QStringLiteral("AncillaryStaff")}; }
QVariantList argUnitSecretaries() { return {QStringLiteral("UnitSecretaries")}; }
// frmMedicalGroup also serves two items: D comes from mnuMedicalGroups and P from
// mnuEmployementAgencies.
QVariantList argMedicalGroups() { return {QStringLiteral("D")}; }
QVariantList argPersonnelAgencies() { return {QStringLiteral("P")}; }
// Both this text and the next go to frmDeviceUsageReport. Neither entry has a hook or a detail, so
// the text alone separates the two reports.
QVariantList argDeviceUsage() { return {QStringLiteral("DEVICE USAGE REPORT 2")}; }
QVariantList argPatientsOnLines() { return {QStringLiteral("PATIENTS ON LINES REPORT")}; }
// Personal templates: for me, not for all, and the chosen text handed back.
QVariantList argTextTemplatesForMe() { return {true, false, QString()}; }
// Same three positions as the personal case with the two flags turned round. The two items name
// different features, so a user may be granted one and refused the other.
QVariantList argTextTemplatesForAll() { return {false, true, QString()}; }
// Reads the global when the command runs, not when the table is built, so the screen gets the user
// of that moment.
QVariantList argLoggedInUser() { return {gUserID}; }
QVariantList argProgramVersion() {
    // The version is read on each call and passed as two arguments, the title and one dotted text.
    const ProgramVersionInfo program = ProgramVersionInfo::current();
    // Each arg call fills the lowest numbered placeholder still left, so the order of the calls
    // matters: major 3, minor 2 and revision 15 give 3.2.15.
    return {program.title, QStringLiteral("%1.%2.%3").arg(program.major).arg(program.minor).arg(program.revision)};
}

// ---- before and after

void clearCurrentPatient() { gCurrentPatientID = 0; }
// mnuDischargePlanning and mnuSignoutSheet open the same rptSignout, and this mode is the only
// difference between them. The value outlives the report, so both entries need a before hook;
// without one, an item would run in whatever mode was used last.
void startDischargePlanning() { gSignoutMode = QStringLiteral("discharge"); }
void startSignoutSheet() { gSignoutMode = QStringLiteral("signout"); }
// Sets the department that rptWorkload finds in the global. No mode flag is raised here, so the
// entry has no after hook.
void startWorkloadReport() { gReportDepartment = QStringLiteral("Respiratory Therapy"); }
void startBillingReport() {
    // The flag must be up only while rptDeptBilling is open, and endBillingReport lowers it as the
    // after hook. The pairing holds because the entry names no feature, so no refusal can return
    // between the two hooks, and because the Dispatcher branch leaves opened true. Giving the
    // entry a feature would let a refused user leave the flag raised.
    gBillingReportMode = true;
    gReportDepartment = QStringLiteral("Respiratory Therapy");
}
// Lowers the flag alone; the department text stays until another hook or screen writes it.
void endBillingReport() { gBillingReportMode = false; }
// After hook of mnuFormulas and mnuFeedingMethods. It runs once the editor has been opened and has
// returned, without checking that a code was really edited, so it announces a possible change.
void feedingCodesChanged() { gInterop().FeedingCodesChanged(); }

// Reset User Password and Copy User Selections change other users' data:
// they ask for the level that allows data maintenance.
constexpr std::int16_t kDataMaintenanceLevel = 2;

// Designated initializers must follow the order in which MainMenuCommand declares its fields, and
// a field left out takes its default there. Window entries need a command; the other kinds need a
// name. The feature asked may differ from the screen opened: mnuProblemCodeS asks for frmProblem
// and opens frmProblemFindID. An entry without a feature is not questioned by RunMainMenuCommand
// at all. Item names are matched letter for letter, so a spelling such as
// mnuTextCommentTemplatesforAll has to be kept exactly as the menu has it.
constexpr MainMenuCommand kMainMenuCommands[] = {
    // File
    // Every user sets an own PIN; the screen sets nobody else's.
    {.item = "mnuSetSigningPIN", .target = T::Window, .command = &frmMain::mnuSetSigningPIN_Click},
    {.item = "mnuPrintsetup", .feature = "PrinterSetup", .target = T::Window, .command = &frmMain::mnuPrintsetup_Click},

    // Setup
    {.item = "mnuProblemCodeS", .feature = "frmProblem", .target = T::Screen, .name = "frmProblemFindID"},
    {.item = "mnuProcedureCodes", .feature = "frmProcedure", .target = T::Screen, .name = "frmProcedureFindID"},
    {.item = "mnuFlowsheetCodes", .feature = "frmMaintainFlowsheetCodes", .name = "frmMaintainFlowsheetCodes"},
    {.item = "mnuMedicationCodes", .feature = "frmMedication", .name = "frmMedicationFindID"},
    {.item = "mnuInterval", .feature = "MedicationIntervalsMaintain", .target = T::CodeTable, .name = "MedicationIntervals"},
    {.item = "mnuRoutes", .target = T::CodesEditor, .name = "medicationroutes"},
    {.item = "mnuForms", .feature = "MedicationFormsMaintain", .target = T::CodeTable, .name = "MedicationForms"},
    {.item = "mnuUOM", .feature = "MedicationUOF", .target = T::CodeTable, .name = "MedicationUnitofMeasure"},
    {.item = "mnuGenMedCodes", .feature = "frmMedicationCodesGen", .name = "frmMedicationCodesGen"},
    {.item = "mnuMedicationAllergyReactions", .feature = "MedicationAllergyReactionList", .target = T::CodeTable,
     .name = "MedicationAllergyReactionList"},
    {.item = "mnuMedicationAllergySeverity", .feature = "MedicationAllergySeverityList", .target = T::CodeTable,
     .name = "MedicationAllergySeverityList"},
    {.item = "mnuSpecialExam", .target = T::HostShowFrm, .name = "frmSpecialExamCodes"},
    // The general task codes are a table of the program's own code-table editor,
    // which applies the level the question leaves.
    {.item = "mnuGeneralTaskCodes", .feature = "GeneralTaskCodes", .target = T::CodesEditor, .name = "taskcodes"},
    {.item = "mnuToxicologyScreenCodes", .target = T::CodesEditor, .name = "toxscreencodes"},
    {.item = "mnuBloodDrawnReason", .feature = "BloodDrawnCodes", .target = T::CodeTable, .name = "BloodDrawnCodes"},
    {.item = "mnuBloodScreenCodes", .feature = "BloodScreenCodes", .target = T::CodeTable, .name = "BloodScreenCodes"},
    {.item = "mnuPathogenCodes", .target = T::CodesEditor, .name = "pathogens"},
    {.item = "mnuBiliRiskCodes", .feature = "TcBiliRiskCodes", .target = T::CodeTable, .name = "BiliRiskCodes"},
    {.item = "mnuImmunizationCodes", .feature = "ImmunizationCodes", .target = T::CodeTable, .name = "ImmunizationCodes"},
    {.item = "mnuO2DeliveryModesProd", .name = "frmO2DeliveryModes", .arguments = argFalse},
    {.item = "mnuFormulas", .target = T::CodesEditor, .name = "formulas", .after = feedingCodesChanged},
    {.item = "mnuFeedingMethods", .target = T::CodesEditor, .name = "feedingmethods",
     .after = feedingCodesChanged},
    {.item = "mnuIVLipids", .target = T::HostShowFrm, .name = "frmIVLipids"},
    {.item = "mnuLineTypes", .feature = "LineTypes", .target = T::Window, .command = &frmMain::mnuLineTypes_Click},
    {.item = "mnuCodeClassifiers", .target = T::CodesEditor, .name = "codeclassifiers"},
    {.item = "mnuWeightFemale", .target = T::GrowthTable, .name = "weight", .detail = "female"},
    {.item = "mnuWeightMale", .target = T::GrowthTable, .name = "weight", .detail = "male"},
    {.item = "mnuWeightBoth", .target = T::GrowthTable, .name = "weight", .detail = "both"},
    {.item = "mnuHeadCircFemale", .target = T::GrowthTable, .name = "headcirc", .detail = "female"},
    {.item = "mnuHeadCircMale", .target = T::GrowthTable, .name = "headcirc", .detail = "male"},
    {.item = "mnuHeadCircBoth", .target = T::GrowthTable, .name = "headcirc", .detail = "both"},
    {.item = "mnuLengthFemale", .target = T::GrowthTable, .name = "length", .detail = "female"},
    {.item = "mnuLengthMale", .target = T::GrowthTable, .name = "length", .detail = "male"},
    {.item = "mnuLengthBoth", .target = T::GrowthTable, .name = "length", .detail = "both"},
    {.item = "mnuFHHRelatives", .feature = "FHHRelativeList", .target = T::CodeTable, .name = "FHHRelativeList"},
    {.item = "mnuFHHStatuses", .feature = "FHHStatusList", .target = T::CodeTable, .name = "FHHStatusList"},
    {.item = "mnuFHHProblemCodes", .feature = "FHHProblemList", .name = "frmFHHProblemCodes"},
    {.item = "mnuFHHProblemStatus", .feature = "FHHProblemStatusList", .target = T::CodeTable,
     .name = "FHHProblemStatusList"},
    {.item = "mnuEyeExamResults", .feature = "frmMaintainFlowsheetCodes", .target = T::CodeTableDetail,
     .name = "EyeExamDetails"},
    {.item = "mnuEyeExamOtherFindings", .feature = "frmMaintainFlowsheetCodes", .target = T::CodeTableDetail,
     .name = "EyeExamFindings"},
    {.item = "mnuNoteLineCodes", .name = "frmNoteLineCodes"},
    {.item = "mnuCommentsForMe", .feature = "NoteOutlineCommentsMe", .name = "frmNoteLineComments",
     .arguments = argFalse},
    {.item = "mnuCommentsForAll", .feature = "NoteOutlineCommentsAll", .name = "frmNoteLineComments",
     .arguments = argTrue},
    {.item = "mnuNoteTemplatesForMe", .feature = "NoteTemplatesMe", .target = T::Window,
     .command = &frmMain::mnuNoteTemplatesForMe_Click},
    {.item = "mnuNoteTemplatesforAll", .feature = "NoteTemplatesAll", .target = T::Window,
     .command = &frmMain::mnuNoteTemplatesforAll_Click},
    {.item = "mnuCommentGroupsForMe", .feature = "NoteCommentGroupsMe", .target = T::Window,
     .command = &frmMain::mnuCommentGroupsForMe_Click},
    {.item = "mnuCommentGroupsForAll", .feature = "NoteCommentGroupsAll", .target = T::Window,
     .command = &frmMain::mnuCommentGroupsForAll_Click},
    {.item = "mnuNoteTypes", .feature = "NoteTypes", .target = T::CodeTable, .name = "NoteTypes"},
    {.item = "mnuTextCommentTemplatesforMe", .feature = "frmTextCommentTemplateMaintain",
     .name = "frmTextCommentTemplateMaintain", .arguments = argTextTemplatesForMe},
    {.item = "mnuTextCommentTemplatesforAll", .feature = "TextCommentTemplateMaintainAll",
     .name = "frmTextCommentTemplateMaintain", .arguments = argTextTemplatesForAll},
    {.item = "mnuPhysicalExamCommentsForMe", .target = T::Window,
     .command = &frmMain::mnuPhysicalExamCommentsForMe_Click},
    {.item = "mnuPhysicalExamCommentsForAll", .target = T::HostShowFrm, .name = "frmPhysicalExamComments",
     .arguments = argTrue},
    // The user's own signature block; below maintenance level the lines are shown read-only.
    {.item = "mnuSignatureBlock", .target = T::Dispatcher, .name = "frmNoteMiscLines"},
    {.item = "mnuIVSolutionTemplate", .target = T::HostShowFrm, .name = "frmIVSolutionsTemplates"},
    {.item = "mnuMaternalComplications", .target = T::HostShowFrm, .name = "frmMaternalComp"},
    {.item = "mnuMaternalMedications", .target = T::HostShowFrm, .name = "frmMaternalMeds"},
    {.item = "mnuMaternalRiskFactors", .target = T::HostShowFrm, .name = "frmMaternalRisk"},
    {.item = "mnuMaternalScreens", .target = T::HostShowFrm, .name = "frmMaternalScreen"},
    {.item = "mnuMaternalScreenResults", .target = T::CodesEditor, .name = "matscreenresults"},
    {.item = "mnuResuscitationProcs", .target = T::HostShowFrm, .name = "frmResuscitations"},
    {.item = "mnuOccupations", .feature = "OccupationInformation", .target = T::CodeTable, .name = "Occupations"},
    {.item = "mnuIndustries", .feature = "IndustryInformation", .target = T::CodeTable, .name = "Industries"},
    {.item = "mnuReligions", .feature = "ReligionInformation", .target = T::CodeTable, .name = "Religions"},
    {.item = "mnuLanguages", .feature = "LanguageInformation", .target = T::Dispatcher, .name = "FrmThreeFieldsExtended",
     .detail = "LanguageInformation", .before = &languageTableGlobals},
    {.item = "mnuCountries", .feature = "CountryInformation", .target = T::CodeTable, .name = "Countries"},
    {.item = "mnuEthnics", .target = T::CodesEditor, .name = "ethnics"},
    {.item = "mnuRaces", .target = T::CodesEditor, .name = "races"},
    {.item = "mnuCounties", .target = T::CodesEditor, .name = "countycodes"},
    {.item = "mnuMaritalStatuses", .feature = "MaritalStatuses", .target = T::CodeTable, .name = "MaritalStatuses"},
    {.item = "mnuDoctors", .name = "frmMedStaff", .arguments = argDoctors},
    {.item = "mnuNurses", .name = "frmMedStaff", .arguments = argNurses},
    {.item = "mnuTechnicians", .name = "frmMedStaff", .arguments = argTechnicians},
    {.item = "mnuAncillaryServicesStaff", .name = "frmMedStaff", .arguments = argAncillaryStaff},
    {.item = "mnuUnitSecretaries", .name = "frmMedStaff", .arguments = argUnitSecretaries},
    {.item = "mnuMaintainStaffCategory", .feature = "frmMaintainStaffCategory", .access = kMenuAccessNone,
     .name = "frmMaintainStaffCategory"},
    {.item = "mnuResetUserPassword", .feature = "frmResetUserPassword", .threshold = kDataMaintenanceLevel,
     .name = "frmResetUserPassword"},
    {.item = "mnuMedicalGroups", .target = T::HostShowFrm, .name = "frmMedicalGroup", .arguments = argMedicalGroups},
    {.item = "mnuMedicalGroupTypes", .feature = "MedicalGroupTypes", .target = T::CodeTable, .name = "DoctorGroupTypes"},
    {.item = "mnuEmployementAgencies", .target = T::HostShowFrm, .name = "frmMedicalGroup",
     .arguments = argPersonnelAgencies},
    {.item = "mnuSpecialties", .feature = "frmSpecialties", .target = T::CodeTable, .name = "Specialties"},
    {.item = "mnuSigningAuthorities", .name = "frmSigningAuthorities"},
    {.item = "mnuEmployeeTypes", .target = T::CodeTable, .name = "EmployeeTypes"},
    {.item = "mnuEmployeeClasses", .target = T::CodeTable, .name = "EmployeeClasses"},
    {.item = "mnuHospitals", .target = T::HostShowFrm, .name = "frmHospital"},
    {.item = "mnuOtherOrganizations", .target = T::HostShowFrm, .name = "frmLongTermProviders"},
    {.item = "mnuSupportServices", .target = T::CodesEditor, .name = "supportservices"},
    {.item = "mnuPayers", .target = T::CodeTable, .name = "Payors"},
    {.item = "mnuPayerTypes", .feature = "PayerTypes", .target = T::CodeTable, .name = "PayorTypes"},
    {.item = "mnuOtherAgencies", .target = T::HostShowFrm, .name = "frmOtherAgencies"},
    {.item = "mnuDepartments", .target = T::Window, .command = &frmMain::mnuDepartments_Click},
    {.item = "mnuLocations1", .feature = "Locations1", .target = T::CodeTable, .name = "Locations1"},
    {.item = "mnuLocations2", .feature = "Locations2", .target = T::CodeTable, .name = "Locations2"},
    {.item = "mnuWorkloadPoints", .target = T::CodesEditor, .name = "Workloadsrt"},
    {.item = "mnuRTWorkloadPoints", .target = T::Dispatcher, .name = "frmWorkloadPoints"},
    {.item = "mnuUserPreferences", .target = T::HostShowFrm, .name = "frmUserPreferences",
     .arguments = argLoggedInUser},
    {.item = "mnuCopyUserSelections", .feature = "frmCopyUserSelections", .threshold = kDataMaintenanceLevel,
     .name = "frmCopyUserSelections", .arguments = argEmptyText},

    // Reports
    {.item = "mnuBatchNotes", .name = "frmPatientDocumentation"},
    {.item = "mnuFlowsheet", .target = T::HostSecond, .name = "frmPatientDocumentation"},
    {.item = "mnuUnsignedNotes", .name = "frmUnsignedNotes"},
    {.item = "mnuSignoutSheet", .target = T::Dispatcher, .name = "rptSignout", .before = startSignoutSheet},
    {.item = "mnuReminders", .name = "rptReminders"},
    {.item = "mnuDischargePlanning", .target = T::Dispatcher, .name = "rptSignout", .before = startDischargePlanning},
    {.item = "mnuWorkload", .target = T::Dispatcher, .name = "rptWorkload", .before = startWorkloadReport},
    {.item = "mnuBillingReport", .target = T::Dispatcher, .name = "rptDeptBilling", .before = startBillingReport,
     .after = endBillingReport},
    // The per-patient report screens are this program's own, opened through the
    // dispatcher, which asks the level of each screen's name.
    {.item = "mnuPatientsOnService", .target = T::Dispatcher, .name = "rptPatientsOnService"},
    {.item = "mnuInfantProblem", .target = T::Dispatcher, .name = "rptInfantProblem"},
    {.item = "mnuInfantProcedure", .target = T::Dispatcher, .name = "rptInfantProcedure"},
    {.item = "mnuInfantMedicine", .target = T::Dispatcher, .name = "rptInfantMedication"},
    {.item = "mnuCensus", .target = T::Dispatcher, .name = "rptAvgDailyCensus"},
    {.item = "mnuDischargeDispositions", .target = T::Dispatcher, .name = "rptPatientDispo"},
    {.item = "mnuInfantClassifications", .target = T::Dispatcher, .name = "rptInfantClassification"},
    {.item = "mnuMeasuresReport", .feature = "MeasuresReport", .threshold = 4, .access = kMenuAccessNone,
     .name = "frmMeasuresReport"},
    {.item = "mnuTasksReport", .feature = "TasksReport", .name = "rptGeneralTasks"},
    {.item = "mnuPrintClassifications", .name = "frmPrintClassifications", .arguments = argEmptyText},
    // The report covers every patient, whether or not the question is then refused.
    {.item = "mnuAuditTrail", .feature = "rptAuditTrail", .name = "rptAuditTrail", .before = clearCurrentPatient},
    {.item = "mnuDeviceUsageReport", .target = T::HostShowFrm, .name = "frmDeviceUsageReport",
     .arguments = argDeviceUsage},
    {.item = "mnuPatientsOnLinesReport", .target = T::HostShowFrm, .name = "frmDeviceUsageReport",
     .arguments = argPatientsOnLines},
    {.item = "mnuUserDefinedReports", .target = T::Window, .command = &frmMain::mnuUserDefinedReports_Click},

    // Interface
    {.item = "mnuInterfaceAdmissions", .feature = "frmInterfaceAdmissions", .access = kMenuAccessAll,
     .target = T::Window, .command = &frmMain::mnuInterfaceAdmissions_Click},
    {.item = "mnuInterfaceLabs", .feature = "frmInterfaceTransfer", .access = kMenuAccessAll, .target = T::Window,
     .command = &frmMain::mnuInterfaceLabs_Click},
    {.item = "mnuPatientDocumentLog", .feature = "frmPatientDocumentLog", .threshold = 4, .target = T::Window,
     .command = &frmMain::mnuPatientDocumentLog_Click},
    {.item = "mnuInterfaceLog", .feature = "frmInterfaceLog", .access = kMenuAccessAll, .target = T::Window,
     .command = &frmMain::mnuInterfaceLog_Click},
    {.item = "mnuInterfaceStatus", .feature = "frmInterfaceStatus", .access = kMenuAccessAll, .target = T::Window,
     .command = &frmMain::mnuInterfaceStatus_Click},

    // System Administration
    {.item = "mnuSettingsNew", .feature = "frmSettings", .target = T::Window, .command = &frmMain::mnuSettingsNew_Click},
    {.item = "mnuSystemTaskCodes", .target = T::Dispatcher, .name = "frmTaskCodesForSystem"},
    {.item = "mnuReminderGenerationRules", .feature = "ReminderGenRules", .target = T::Window,
     .command = &frmMain::mnuReminderGenerationRules_Click},
    {.item = "mnuPtEdResourceRules", .feature = "PatientResources", .target = T::Window,
     .command = &frmMain::mnuPtEdResourceRules_Click},
    {.item = "mnuQuickInfantAdmission", .name = "frmQXVQuickAdmitSetup"},
    {.item = "mnufrmFlowsheetTabSetup", .name = "frmFlowsheetTabSetup", .arguments = argTrue},
    {.item = "mnuQuickViewSetup", .name = "frmQuickViewDesigner"},
    {.item = "mnuO2ViewSetup", .name = "frmO2ViewDesigner"},
    {.item = "mnuO2DeliveryModesDraft", .name = "frmO2DeliveryModes", .arguments = argTrue},
    {.item = "mnuEventFlowsheetSetup", .feature = "frmEventGridDesigner", .threshold = 4, .name = "frmEventGridDesigner"},
    {.item = "mnuSetupClinicalDataMenu", .name = "frmClinicalDataMenuSetup"},
    {.item = "mnuDataFieldLimits", .target = T::Dispatcher, .name = "frmDataRanges"},
    {.item = "mnuResetTopicSortOrders", .target = T::Window, .command = &frmMain::mnuResetTopicSortOrders_Click},
    {.item = "mnuUserRolesSetup", .target = T::Dispatcher, .name = "frmUserRoleSelect"},
    {.item = "mnuResetMotherLinkLock", .target = T::ScreenLock, .name = "frmMotherLink"},
    {.item = "mnuQASetupLock", .target = T::ScreenLock, .name = "frmQXVQuickAdmitSetup"},
    {.item = "mnuFSTabSetupLock", .target = T::ScreenLock, .name = "frmFlowsheetTabSetup"},
    {.item = "mnuO2ViewSetupLock", .target = T::ScreenLock, .name = "frmO2ViewDesigner"},
    {.item = "mnuQuickViewSetupLock", .target = T::ScreenLock, .name = "frmQuickViewDesigner"},
    {.item = "mnuO2DeliveryModesLock", .target = T::ScreenLock, .name = "frmO2DeliveryModes"},
    {.item = "mnuDemoLock", .target = T::HostShowFrm, .name = "frmDemographicsLock"},
    {.item = "mnuEventFlowsheetLock", .target = T::ScreenLock, .name = "frmEventGridDesigner"},
    {.item = "mnuResetLockCDM", .target = T::ScreenLock, .name = "frmClinicalDataMenuSetup"},
    {.item = "mnuAuditIntegrity", .name = "frmAuditTrailIntegrity"},
    {.item = "mnuHashTool", .feature = "HashTool", .name = "frmFileHash"},
    {.item = "mnuSecureTransfer", .feature = "SecureFileTransfer", .name = "frmSecureFileTransfer"},
    {.item = "mnuEventLog", .feature = "frmEventLog", .name = "frmEventLog"},
    {.item = "mnuCriticalErrorLog", .name = "frmCriticalErrorLog"},
    {.item = "mnuMerge", .target = T::Dispatcher, .name = "frmMergeChoose", .detail = "MergePatientRecords"},
    {.item = "mnuLogins", .target = T::Dispatcher, .name = "rptLogins"},
    {.item = "mnuDbUpdateHistory", .name = "frmDatabaseUpdateHistory"},
    {.item = "mnuDataExtracts", .feature = "DataExtract", .target = T::Window, .command = &frmMain::mnuDataExtracts_Click},
    {.item = "mnuNutritionCalculations", .target = T::HostShowFrm, .name = "frmNutritionCalculationsSetup"},
    {.item = "mnuMaintUserDefinedReports", .target = T::Window, .command = &frmMain::mnuMaintUserDefinedReports_Click},
    {.item = "mnuReportDesigner", .target = T::Window, .command = &frmMain::mnuReportDesigner_Click},
    {.item = "mnuServerDateTime", .target = T::Window, .command = &frmMain::mnuServerDateTime_Click},
    {.item = "mnuVermontOxford", .name = "frmVermontOxford", .arguments = argProgramVersion},
    {.item = "mnuSQLProcessor", .name = "frmSQLProcessor"},
};


} // namespace
} // namespace mainmenu_detail

// The table has static storage, so the span, and pointers taken from it, stay valid for the whole
// run of the program.
std::span<const MainMenuCommand> mainMenuCommands() { return mainmenu_detail::kMainMenuCommands; }

// Returns a pointer into the constant table, which the caller must not delete, or null for an item
// that has no entry. Callers have to test for null before passing the result on by reference to
// RunMainMenuCommand.
const MainMenuCommand* findMainMenuCommand(const QString& item) {
    const auto commands = mainMenuCommands();
    // A linear search that stops at the first match, so a second entry with the same item would
    // never be reached. The comparison is case sensitive: mnuproblemcodes does not find
    // mnuProblemCodeS.
    const auto it = std::find_if(commands.begin(), commands.end(),
                                 [&](const MainMenuCommand& c) { return item == QLatin1String(c.item); });
    // Dereferencing the iterator and taking the address gives a plain pointer to the table's own
    // element, not to a copy.
    return it == commands.end() ? nullptr : &*it;
}

// Reads the environment anew on each call and keeps the order of the list. An unset or empty
// variable gives an empty list, which means no site is locked. A caller must lower the case of its
// own site name before looking it up here.
QStringList departmentLockedSites() {
    // Sites whose department list their hospital's own system keeps: a list of
    // the installation (comma separated), compared in lower case.
    QStringList sites;
    // Empty parts are dropped and blanks around a name are cut, so "North, SOUTH,,East" gives
    // north, south and east.
    for (const QString& site : qEnvironmentVariable("TAVREL_DEPARTMENT_LOCKED_SITES").split(u',', Qt::SkipEmptyParts))
        sites << site.trimmed().toLower();
    return sites;
}


// Creates the named screen, gives it its level and opens it in the way the operation asks. The
// result tells whether a screen of that name exists, not what the user did in it. An empty level
// means that no question was asked, which is different from a level of zero.
bool OpenHostScreen(const QString& screenName, MenuTarget operation, const QVariantList& arguments,
                    std::optional<int> level) {
    // shown owns the dialog until this function returns, on every path. The pointers cast from it
    // below are only views of the same object and must not be deleted or kept.
    std::unique_ptr<QDialog> shown = CreateRegisteredScreen(screenName);
    // No screen is registered under the name. After the report, the false result keeps
    // RunMainMenuCommand from running the after hook.
    if (!shown) {
        ReportScreenNotAvailable(screenName);
        return false;
    }
    // The level the menu asked; without one the screen asks its own feature's.
    if (level) HandAccessLevel(*shown, *level);
    // The level was handed over before this cast on purpose: both kinds of screen must have it
    // before Form_Load, ShowFrm, OpenSecond or Open starts them. The cast asks at run time whether
    // the dialog is also a HostScreen and gives null if it is not.
    auto* screen = dynamic_cast<HostScreen*>(shown.get());
    if (!screen) {
        // The program's own screen under that name: it is opened as the program opens its screens.
        if (auto* dispatched = dynamic_cast<DispatchedScreen*>(shown.get())) dispatched->Form_Load();
        // On this path the operation and the arguments are not used, since only a HostScreen has
        // calls that take them. Form_Load comes before the dialog is shown; a dialog that is not a
        // DispatchedScreen is shown without that step.
        ui().ShowModal(*shown);
        return true;
    }
    // The menu target doubles as the choice of opening call, so one screen can be entered in
    // different ways: mnuBatchNotes and mnuFlowsheet both name frmPatientDocumentation, but the
    // second arrives as HostSecond and reaches OpenSecond.
    switch (operation) {
    case MenuTarget::HostShowFrm:
        screen->ShowFrm(arguments);
        break;
    case MenuTarget::HostSecond:
        screen->OpenSecond(arguments);
        break;
    // HostOpen lands here, as would any target without a case of its own.
    default:
        screen->Open(arguments);
        break;
    }
    return true;
}

// Carries out one table entry for the main window. The window is used only by the ScreenLock and
// Window targets; the others work from the name, the detail and the arguments. A refusal ends the
// command early, and an after hook then does not run.
void RunMainMenuCommand(const MainMenuCommand& command, frmMain& window) {
    // Comes before everything else because screens and reports read the globals it sets. It also
    // precedes the access question, so its effect remains after a refusal: a denied mnuLanguages
    // still leaves the language table's descriptions in the globals.
    if (command.before) command.before();
    // Stays empty when the entry names no feature, so that later code can tell "not asked" from a
    // real level, including zero.
    std::optional<int> asked;
    if (command.feature) {
        const QString feature = QString::fromLatin1(command.feature);
        // The three options come from the entry's access field and are passed on unchanged, so an
        // entry can alter how the question is put without a branch here.
        const std::int16_t level =
            GetAccessLevel(feature, command.access.option1, command.access.option2, command.access.option3);
        // The threshold is the lowest level that passes. With the 4 of mnuMeasuresReport, level 3
        // is refused and level 4 goes on; with kDataMaintenanceLevel, level 1 is refused and level
        // 2 goes on.
        if (level < command.threshold) {
            ReportAccessDenied(feature);
            // A level that opens but does not reach the command's is told in words.
            if (level >= kViewLevel) MsgBox(kViewOnlyMessage, vbOKOnly, QStringLiteral("Error Message"));
            // Leaves before the arguments are built and before any target is touched.
            return;
        }
        // From here on a filled value is at least the entry's threshold, and the branches that
        // hand it on need not compare it again.
        asked = level;
    }
    // fromLatin1 turns a null pointer into a null QString, so entries without a name or a detail
    // need no check of their own.
    const QString name = QString::fromLatin1(command.name);
    const QString detail = QString::fromLatin1(command.detail);
    // An entry without an argument function gives an empty list. The call comes after the access
    // check and the before hook, so a function that reads globals sees what the hook set.
    const QVariantList arguments = command.arguments ? command.arguments() : QVariantList{};
    // Only the branches that get a result change this. The code table, growth table, Dispatcher,
    // ScreenLock and Window branches leave it true, so their after hook runs whenever the call
    // returns.
    bool opened = true;
    switch (command.target) {
    case MenuTarget::HostOpen:
    case MenuTarget::HostShowFrm:
    case MenuTarget::HostSecond:
        // The target is passed along as the operation, and an empty asked level travels with it as
        // it is.
        opened = OpenHostScreen(name, command.target, arguments, asked);
        break;
    case MenuTarget::CodeTable:
        // Here and in the two branches below, the level asked has only decided whether to go on;
        // it is not handed to the launcher.
        CodeTableLauncher().ShowCodeTable(name);
        break;
    case MenuTarget::CodeTableDetail:
        CodeTableLauncher().ShowCodeTableDetail(name);
        break;
    case MenuTarget::GrowthTable:
        // Name is the measure and detail the group: mnuWeightFemale passes weight and female.
        // Three measures with female, male and both make up the nine growth entries.
        CodeTableLauncher().ShowGrowthReferenceTable(name, detail);
        break;
    case MenuTarget::CodesEditor:
        // One screen, frmCodesHeader, serves all CodesEditor entries and the key tells it which
        // table to edit, so the key must be set before the screen is created. For mnuRaces it is
        // races.
        gCodeTableKey = name;
        // If the screen cannot be shown the result is false, and feedingCodesChanged is not called
        // for formulas or feeding methods.
        opened = ShowRegisteredScreen(QStringLiteral("frmCodesHeader"));
        break;
    case MenuTarget::Dispatcher:
        // Neither the level asked nor the argument list is passed to Call_Form. What the screen
        // should know travels in the detail, such as MergePatientRecords for mnuMerge, or in
        // globals set by the before hook.
        Call_Form(name, false, {}, zeroDateTime(), detail);
        break;
    case MenuTarget::ScreenLock:
        // The name is that of the screen whose lock is reset, not of the menu item: mnuQASetupLock
        // resets frmQXVQuickAdmitSetup, the screen that mnuQuickInfantAdmission opens. Renaming a
        // screen means changing both entries.
        window.ResetScreenLock(name);
        break;
    // Calls the entry's member function on the given window. The pointer is not tested, and
    // calling through a null one is undefined behaviour, so each Window entry has to set its
    // command. Name, detail, arguments and level are not passed.
    case MenuTarget::Window:
        (window.*command.command)();
        break;
    case MenuTarget::Screen:
        // With a level already asked, the screen is opened at that level; without one, no level is
        // given. Both entries of this kind, mnuProblemCodeS and mnuProcedureCodes, name a feature
        // and so take the first way.
        opened = asked ? ShowRegisteredScreenAtLevel(name, *asked) : ShowRegisteredScreen(name);
        break;
    }
    // Skipped when a screen could not be opened, so no change is announced for an editor the user
    // never saw.
    if (opened && command.after) command.after();
}

} // namespace tavrel
