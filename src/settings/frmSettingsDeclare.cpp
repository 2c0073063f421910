// The catalogue of the settings screen: every section and field it offers.
#include "settings/frmSettings.h"

#include "core/ConfigItem.h"
#include "core/Globals.h"
#include "core/QXLICLInterop.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "data/VbText.h"
#include "interfaces/modFormatParameters.h"

namespace tavrel {

namespace {

// The time zones of the interop host; a host that cannot list them fails the load.
std::vector<SettingsItem> timeZoneItems() {
    // The host fills one string with all the names, and SplitItemList cuts it into items in the
    // same way as the fixed lists below.
    QString names;
    if (!gInterop().GetTimeZoneNames(names))
        throw RuntimeError(err::InvalidProcedureCall, QStringLiteral("The time zone list could not be read."),
                           QStringLiteral("QXLICLInterop"));
    return SplitItemList(names);
}

// The format parameters of a group and the groups offered with it.
std::vector<SettingsItem> formatParameterItems(std::int32_t group) {
    // The recordset is freed when this function returns, so the items must be complete by then.
    // Each call fetches the parameters again: group 0 for the note formats, group 1 for the
    // flowsheet file name.
    const std::unique_ptr<Recordset> parameters = Get_Format_Parameters(group, true);
    return ListDataRS(*parameters, QStringLiteral("Parameter"), QString());
}

} // namespace

// Builds the catalogue from top to bottom: a section is opened, and the fields, buttons and
// separators after it belong to it until the next section. The first argument of a field is its
// key, by which frmSettingsButtons.cpp finds controls, values and actions; a renamed key must be
// changed there too. Some lists are read from the database or the host while this runs, so an
// error there stops the declaration midway.
void frmSettings::DeclareSettings() {
    // General\Main
    AddSection(QStringLiteral("General\\Main"), QStringLiteral("Settings_-_Main.htm"));
    // The last argument holds layout options divided by a vertical bar, with a value in brackets
    // where one is needed, such as width(100). A null string means that no option is given.
    AddTimeSetting(QStringLiteral("FlowSheetStartTime"), QStringLiteral("Start Time of Nursing Day:"), QStringLiteral("width(100)"));
    // SplitItemList cuts the text at each bar, so this gives the two items Generic and Brand.
    AddComboSetting(QStringLiteral("MedicationDisplayType"), QStringLiteral("Medication Label:"), SplitItemList(QStringLiteral("Generic|Brand")), QStringLiteral("width(100)"));
    AddComboSetting(QStringLiteral("AgeDisplay"), QStringLiteral("Age Display:"), SplitItemList(QStringLiteral("Chronological Age|Day of Life")), QStringLiteral("width(120)"));
    // These items carry no separate code, so their wording is all that tells them apart. Change it
    // only together with the code that reads WorkingWtDefault and with the values already stored.
    AddComboSetting(QStringLiteral("WorkingWtDefault"), QStringLiteral("Default Working Weight to:"), SplitItemList(QStringLiteral("Greater of Birth Weight or Current Weight|Birth Weight During First 7 Days of Life Then Current Weight")), QStringLiteral("width(330)"));
    AddCheckSetting(QStringLiteral("BloodDrawScreen"), QStringLiteral("Blood Draw Screen"), QString());
    AddCheckSetting(QStringLiteral("AutoNurse"), QStringLiteral("Auto Select Nurse on Patient List"), QString());
    AddCheckSetting(QStringLiteral("AutoDept"), QStringLiteral("Auto Select Primary Dept on Patient List"), QString());
    AddSeparator({});
    // The Require switches stand next to the labels for the same identifiers. A label only changes
    // how the number is called on the screen; whether it must be filled in is decided by its own
    // switch.
    AddCheckSetting(QStringLiteral("RequireBandNumber"), QStringLiteral("Require Band Number"), QString());
    AddTextSetting(QStringLiteral("BandNumberLabel"), QStringLiteral("Band Number Label:"), QString());
    AddCheckSetting(QStringLiteral("RequireAccountNumber"), QStringLiteral("Require Account Number"), QString());
    AddCheckSetting(QStringLiteral("RequireAlternateID"), QStringLiteral("Require Alternate ID"), QString());
    AddTextSetting(QStringLiteral("AlternateIDLabel"), QStringLiteral("Alternate ID Label:"), QString());
    AddCheckSetting(QStringLiteral("RequirePrimaryID"), QStringLiteral("Require Primary Attending ID"), QString());
    AddCheckSetting(QStringLiteral("RequireEDC"), QStringLiteral("Require EDC"), QString());
    AddCheckSetting(QStringLiteral("AutoCalculateLMPWhenNotOnQuickAdmit"), QStringLiteral("Auto Calculate LMP When Not Present on Quick Admit Screen"), QStringLiteral("width(400)"));
    AddCheckSetting(QStringLiteral("DefaultAdmitDateTime"), QStringLiteral("Default Admit Date/Time to Birth Date/Time"), QString());
    AddSeparator({});
    // Changes and deletions, additions, and viewing or printing have separate switches, so turning
    // on one kind of audit does not turn on the others.
    AddCheckSetting(QStringLiteral("AuditTrailOn"), QStringLiteral("Audit Trail - Change/Delete"), QString());
    AddCheckSetting(QStringLiteral("AuditTrailInsertOn"), QStringLiteral("Audit Trail - Add"), QString());
    AddCheckSetting(QStringLiteral("AuditViewCopyPrint"), QStringLiteral("Audit Trail - View/Copy/Print"), QString());
    AddCheckSetting(QStringLiteral("AuditIntegrity"), QStringLiteral("Audit Trail Integrity"), QString());
    AddSeparator({});
    AddCheckSetting(QStringLiteral("TimezoneOffsetEnabled"), QStringLiteral("Timezone Offset Enable"), QString());
    // The list is fetched even when the offset above is switched off. If the host cannot supply
    // it, the exception leaves DeclareSettings here, and nothing from this field on is declared.
    AddComboSetting(QStringLiteral("TimezoneOffsetName"), QStringLiteral("Timezone"), timeZoneItems(), QString());
    AddSeparator({});
    AddCheckSetting(QStringLiteral("ReminderGenerationEnabled"), QStringLiteral("Automatic Reminder Generation"), QString());
    AddCheckSetting(QStringLiteral("FlashReminderButton"), QStringLiteral("Flash Reminder Button"), QString());
    AddCheckSetting(QStringLiteral("AllowRemiderDateChange"), QStringLiteral("Allow Change of Reminder Target Date/Time"), QStringLiteral("width(350)"));
    // The three choices are stored by their wording, as no codes are given. The caption needs more
    // room than usual, hence the left(180) that pushes the combo to the right.
    AddComboSetting(QStringLiteral("ReminderScreenStatusDefault"), QStringLiteral("Reminders Screen Status Default"), SplitItemList(QStringLiteral("Past Due|Due|All")), QStringLiteral("left(180)"));
    // The template and comment switches come in pairs, one for global and one for personal texts,
    // so each kind can be allowed without the other.
    AddCheckSetting(QStringLiteral("AllowGlobalTemplates"), QStringLiteral("Allow Global Note Templates"), QString());
    AddCheckSetting(QStringLiteral("AllowPersonalTemplates"), QStringLiteral("Allow Personal Note Templates"), QString());
    AddCheckSetting(QStringLiteral("AllowGlobalNoteLineComments"), QStringLiteral("Allow Global Note Line Comments"), QString());
    AddCheckSetting(QStringLiteral("AllowPersonalNoteLineComments"), QStringLiteral("Allow Personal Note Line Comments"), QString());
    AddCheckSetting(QStringLiteral("AllowGlobalPhysicalExamComments"), QStringLiteral("Allow Global Physical Exam Comments"), QString());
    AddCheckSetting(QStringLiteral("AllowPersonalPhysicalExamComments"), QStringLiteral("Allow Personal Physical Exam Comments"), QString());
    AddCheckSetting(QStringLiteral("AllowCopyToNewOnPhysicalExam"), QStringLiteral("Allow Copy to New on Physical Exam"), QString());
    AddCheckSetting(QStringLiteral("AllowInsertAppendForPhysicalExams"), QStringLiteral("Physical Exam Comments Are Inserted"), QString());
    AddCheckSetting(QStringLiteral("AllowGlobalProcedureComments"), QStringLiteral("Allow Global Procedure Text"), QString());
    AddCheckSetting(QStringLiteral("AllowPersonalProcedureComments"), QStringLiteral("Allow Personal Procedure Text"), QString());
    AddCheckSetting(QStringLiteral("AllowGlobalTextCommentTemplates"), QStringLiteral("Allow Global Text Comment Templates"), QString());
    AddCheckSetting(QStringLiteral("AllowPersonalTextCommentTemplates"), QStringLiteral("Allow Personal Text Comment Templates"), QString());
    AddCheckSetting(QStringLiteral("LimitAttendingListToNEOSpecialty"), QStringLiteral("Limit the Attending Lists To Neonatology Specialists"), QString());
    AddSeparator({});
    AddCheckSetting(QStringLiteral("RangeChecking"), QStringLiteral("Value Checking"), QString());
    // The four colours run from the lowest limit to the highest: lower critical, lower warning,
    // upper warning, upper critical. Their keys appear in kColourPickers; a colour button declared
    // here but missing there would have no handler.
    AddButtonSetting(QStringLiteral("LowCriticalColor"), QStringLiteral("Lower Critical"), QStringLiteral("disabled|width(100)|left(50)"));
    AddButtonSetting(QStringLiteral("LowWarningColor"), QStringLiteral("Lower Warning"), QStringLiteral("disabled|width(100)|left(50)"));
    AddButtonSetting(QStringLiteral("HighWarningColor"), QStringLiteral("Upper Warning"), QStringLiteral("disabled|width(100)|left(50)"));
    AddButtonSetting(QStringLiteral("HighCriticalColor"), QStringLiteral("High Critical"), QStringLiteral("disabled|width(100)|left(50)"));
    AddSeparator({});
    // The fieldbutton option puts a button with the caption Look up beside the field. Its tag is
    // the key with _btn added, and kStaffButtons leads it to a search in category D.
    AddTextSetting(QStringLiteral("UnknownPhysicianID"), QStringLiteral("Unknown Physician ID:"), QStringLiteral("width(200)|fieldbutton(Look up)"));
    // This key is the label column of the row for UnknownPhysicianID in kStaffButtons. lookUpStaff
    // passes it on with the chosen ID, so the label must exist under exactly this name.
    AddLabelSetting(QStringLiteral("UnknownPhysicianIDLabel"), QStringLiteral(""), QString());
    // Works like the unknown physician, but the look-up searches in category N.
    AddTextSetting(QStringLiteral("DefaultDischargeRNID"), QStringLiteral("Default Discharge RN ID:"), QStringLiteral("width(200)|fieldbutton(Look up)"));
    AddLabelSetting(QStringLiteral("DefaultDischargeRNIDLabel"), QStringLiteral(""), QString());
    // The name of the state is both the column shown and the column stored. States that are not
    // active are left out, so a default chosen before a state was deactivated has no matching item
    // in the list.
    AddComboSetting(QStringLiteral("DefaultState"), QStringLiteral("Default State Name"), ListDataDB(QStringLiteral("SELECT * from States where active <> 0 order by StateName"), QStringLiteral("StateName"), QStringLiteral("StateName"), false), QString());
    AddSeparator({});
    AddCheckSetting(QStringLiteral("StartupCheck"), QStringLiteral("Startup Check for Previous Instance"), QString());
    AddTextSetting(QStringLiteral("DischargePlanningTitle"), QStringLiteral("Discharge Planning View Name:"), QStringLiteral("left(160)|width(200)"));
    AddCheckSetting(QStringLiteral("RequireTasksForDischarge"), QStringLiteral("Require Discharge Planning Tasks for Discharge"), QString());
    // Marked Required because its text is used as a caption: further down, the label of the
    // default department is built from it.
    AddTextSetting(QStringLiteral("DeptLabel"), QStringLiteral("Department/Room Label:"), QStringLiteral("left(200)|width(200)|Required"));
    // Each of the two locations has a label and a switch of its own. The switch sits 20 further to
    // the right than the label's field, at 220 against 200.
    AddTextSetting(QStringLiteral("Location1Label"), QStringLiteral("Location1 Label:"), QStringLiteral("left(200)|width(200)"));
    AddCheckSetting(QStringLiteral("Location1Required"), QStringLiteral("Location1 Required"), QStringLiteral("left(220)|width(200)"));
    AddTextSetting(QStringLiteral("Location2Label"), QStringLiteral("Location2 Label:"), QStringLiteral("left(200)|width(200)"));
    AddCheckSetting(QStringLiteral("Location2Required"), QStringLiteral("Location2 Required"), QStringLiteral("left(220)|width(200)"));
    AddSeparator({});
    AddCheckSetting(QStringLiteral("ShowBiliTool"), QStringLiteral("Show BiliTool Button on Bili Form"), QString());
    // The address is kept separately from the switch above it, so hiding the button does not lose
    // the URL.
    AddTextSetting(QStringLiteral("BiliToolURL"), QStringLiteral("BiliTool URL:"), QStringLiteral("left(100)|width(300)"));
    AddCheckSetting(QStringLiteral("EyeExamDefaultNormal"), QStringLiteral("Default Eye Exam Results to Normal"), QString());
    // Here each item is a caption, a ^ and a code. Fenton 2013 Preterm Growth Chart goes with
    // Fenton2013, so the caption can be reworded as long as the code stays the same.
    AddComboSetting(QStringLiteral("GrowthChartRef"), QStringLiteral("Reference Curves for Growth Chart"), SplitItemList(QStringLiteral("User Defined^UserDef|Fenton 2013 Preterm Growth Chart^Fenton2013")), QStringLiteral("left(180)"));
    // The codes are NoShow, M and F: a patient of unknown sex gets no curves, the male ones or the
    // female ones.
    AddComboSetting(QStringLiteral("GrowthChartUnkSex"), QStringLiteral("Reference Curves for Unknown Sex"), SplitItemList(QStringLiteral("Do not display^NoShow|Use male growth curves^M|Use female growth curves^F")), QStringLiteral("left(200)"));
    AddSeparator({});
    AddCheckSetting(QStringLiteral("RTShowDetailsAutomatically"), QStringLiteral("Automatically Open the O2 Details Screen on New RT Records"), QStringLiteral("width(400)"));

    // General\Feature Locks
    AddSection(QStringLiteral("General\\Feature Locks"), QStringLiteral("Settings_-_General_-_Feature_Locks.htm"));
    // The key is made of FeatureLock and the name of the screen it locks, frmQuickEntry. Renaming
    // the screen does not rename the setting.
    AddCheckSetting(QStringLiteral("FeatureLockfrmQuickEntry"), QStringLiteral("Enable Locking for the Demographics/OBhx Screen"), QString());

    // General\Logins
    AddSection(QStringLiteral("General\\Logins"), QStringLiteral("Settings_-_General_-_Logins.htm"));
    // The last two arguments are the lowest and highest value allowed. 32767 is the largest signed
    // 16-bit number, so these limits fit a field of that size. The first three settings form one
    // rule: N failures within so many minutes lock the user out for so many minutes.
    AddIntegerSetting(QStringLiteral("LockNFailedAttempts"), QStringLiteral("Lock User Out After N Failed Attempts:"), QStringLiteral("left(240)|width(50)"), 0, 32767);
    AddIntegerSetting(QStringLiteral("FailedCheckMinutes"), QStringLiteral("Check Failed Attempts Over N Minutes:"), QStringLiteral("left(240)|width(50)"), 0, 32767);
    AddIntegerSetting(QStringLiteral("FailedLockoutMinutes"), QStringLiteral("Lock User Out For N Minutes:"), QStringLiteral("left(240)|width(50)"), 0, 32767);
    // Starts at 1, so the screen timeout cannot be set to 0. The automatic logout below has the
    // same upper limit of 546 but does allow 0.
    AddIntegerSetting(QStringLiteral("AutoLockoutMinutes"), QStringLiteral("Screen Timeout Minutes:"), QStringLiteral("left(240)|width(50)"), 1, 546);
    AddIntegerSetting(QStringLiteral("AutoLogoutMinutes"), QStringLiteral("Automatic Logout Minutes:"), QStringLiteral("left(240)|width(50)"), 0, 546);
    // Minimum and maximum share the range 4 to 15. Setting both to 8, for instance, is within the
    // range and asks for passwords of exactly that length.
    AddIntegerSetting(QStringLiteral("MinPasswordLength"), QStringLiteral("Minimum Password Length:"), QStringLiteral("left(240)|width(50)"), 4, 15);
    AddIntegerSetting(QStringLiteral("MaxPasswordLength"), QStringLiteral("Maximum Password Length:"), QStringLiteral("left(240)|width(50)"), 4, 15);
    AddIntegerSetting(QStringLiteral("MaxPasswordDays"), QStringLiteral("Maximum Password Age (days):"), QStringLiteral("left(240)|width(50)"), 0, 32767);
    AddIntegerSetting(QStringLiteral("UserInactiveDays"), QStringLiteral("Disable User If Inactive For More Than N Days:"), QStringLiteral("left(240)|width(50)"), 0, 32767);
    // These three switches add up: with all of them on, a password needs letters, digits and a
    // special character, and its case matters.
    AddCheckSetting(QStringLiteral("PasswordsCaseSensitive"), QStringLiteral("Login Passwords Are Case Sensitive"), QString());
    AddCheckSetting(QStringLiteral("PasswordsAlphaNum"), QStringLiteral("Login Passwords Must Contain Alphabetic and Numeric Characters"), QStringLiteral("width(500)"));
    AddCheckSetting(QStringLiteral("PasswordsSpecialChar"), QStringLiteral("Login Passwords Must Contain At Least One Special Character"), QStringLiteral("width(500)"));
    AddCheckSetting(QStringLiteral("AllowOneLogin"), QStringLiteral("Allow Only One Concurrent Login Per User"), QString());
    AddCheckSetting(QStringLiteral("BreakGlassAllowed"), QStringLiteral("Break Glass Logins Allowed"), QString());
    // Affects every user account at once, unlike the lockout and inactivity settings above, which
    // act on a single user.
    AddCheckSetting(QStringLiteral("DisableUsers"), QStringLiteral("Disable All User Accounts"), QString());
    AddSeparator({});
    // Password and PIN are two separate switches for confirming a signature. The PIN settings
    // below are set in by left(50) to show that they belong to the PIN switch.
    AddCheckSetting(QStringLiteral("RequirePasswordAtSigning"), QStringLiteral("Require Password for Signing Confirmation"), QString());
    AddCheckSetting(QStringLiteral("SigningPIN"), QStringLiteral("Require PIN for Signing Confirmation"), QString());
    // The PIN has limits of its own, 5 to 35, and does not follow the 4 to 15 of the login
    // password.
    AddIntegerSetting(QStringLiteral("SigningPINMinLength"), QStringLiteral("Minimum Signing PIN Length:"), QStringLiteral("left(200)|width(50)"), 5, 35);
    AddIntegerSetting(QStringLiteral("SigningPINMaxLength"), QStringLiteral("Maximum Signing PIN Length:"), QStringLiteral("left(200)|width(50)"), 5, 35);
    AddCheckSetting(QStringLiteral("SigningPINCaseSensitive"), QStringLiteral("Signing PIN Case Sensitive"), QStringLiteral("left(50)"));
    AddCheckSetting(QStringLiteral("SigningPINAlphaNumeric"), QStringLiteral("Signing PIN Must Contain Alphabetic and Numeric Characters"), QStringLiteral("left(50)|width(500)"));
    AddCheckSetting(QStringLiteral("SigningPINSpecialChar"), QStringLiteral("Signing PIN Must Contain At Least One Special Character"), QStringLiteral("left(50)|width(500)"));
    AddSeparator({});
    // The message may run over several lines, so this field has a height as well as a width.
    AddMultiTextSetting(QStringLiteral("LoginMessage"), QStringLiteral("Login Message:"), QStringLiteral("left(100)|width(400)|height(100)"));
    AddCheckSetting(QStringLiteral("AllowDontDisplayMessage"), QStringLiteral("Allow Do Not Display For Login Message"), QString());

    // General\Files and Folders
    AddSection(QStringLiteral("General\\Files and Folders"), QStringLiteral("Settings_-_General_-_File_and_Folders.htm"));
    // The option fieldbutton(...,25) puts a narrow button with three dots beside the field. It
    // does not say what the button opens: that depends on whether the tag, here
    // SQLServerReportsFolder_btn, is in kFolderPickers or kFilePickers.
    AddTextSetting(QStringLiteral("SQLServerReportsFolder"), QStringLiteral("Reports Folder:"), QStringLiteral("fieldbutton(...,25)|width(400)"));
    // From here to the help file the fields name single files, so their tags are in kFilePickers.
    // A new path field needs an entry in one of the two lists, otherwise its button only reports
    // that it has no functionality.
    AddTextSetting(QStringLiteral("LogoFileName"), QStringLiteral("Logo File Name:"), QStringLiteral("fieldbutton(...,25)|width(400)"));
    AddTextSetting(QStringLiteral("NoteFileName"), QStringLiteral("Note File Name:"), QStringLiteral("fieldbutton(...,25)|width(400)"));
    AddTextSetting(QStringLiteral("SignoutSheetFileName"), QStringLiteral("Signout Sheet File Name:"), QStringLiteral("fieldbutton(...,25)|width(400)"));
    AddTextSetting(QStringLiteral("FlowsheetFileName"), QStringLiteral("Flowsheet Print File Name:"), QStringLiteral("fieldbutton(...,25)|width(400)"));
    AddTextSetting(QStringLiteral("LockoutScreenFileName"), QStringLiteral("Lockout Screen File Name:"), QStringLiteral("fieldbutton(...,25)|width(400)"));
    AddTextSetting(QStringLiteral("GrowthChartFileName"), QStringLiteral("Growth Chart File Name:"), QStringLiteral("fieldbutton(...,25)|width(400)"));
    AddTextSetting(QStringLiteral("NomogramName"), QStringLiteral("TcBili Nomogram File Name:"), QStringLiteral("fieldbutton(...,25)|width(400)"));
    AddTextSetting(QStringLiteral("HelpFileLoc"), QStringLiteral("Help File Name:"), QStringLiteral("fieldbutton(...,25)|width(400)"));
    // Looks like the file fields above, but takes a folder; its tag is therefore in
    // kFolderPickers.
    AddTextSetting(QStringLiteral("ServerUpdatePath"), QStringLiteral("Server Update Folder:"), QStringLiteral("fieldbutton(...,25)|width(400)"));

    // General\Secure File Transfer
    AddSection(QStringLiteral("General\\Secure File Transfer"), QStringLiteral("Settings_-_Secure_File_Transfer.htm"));
    AddCheckSetting(QStringLiteral("SecureTransferEnabled"), QStringLiteral("Allow Secure File Transfer via VPN"), QString());
    AddSeparator({});
    AddTextSetting(QStringLiteral("SecureTransferInboundFolderName"), QStringLiteral("Inbound Received Folder:"), QString());
    AddTextSetting(QStringLiteral("SecureTransferOutboundFolderName"), QStringLiteral("Target Send to Folder:"), QString());
    // This is the name of a connection that is already set up in Windows, not a server address.
    AddTextSetting(QStringLiteral("SecureTransferVPNConnectionName"), QStringLiteral("Name of Windows VPN Connection to Use:"), QString());
    AddTextSetting(QStringLiteral("SecureTransferVPNUserName"), QStringLiteral("VPN Username:"), QString());
    // The option password marks a field that holds a secret. In this catalogue it stands on the
    // passwords for other systems: this one and those of the Pelidra, eNICQ and daily extract
    // databases.
    AddTextSetting(QStringLiteral("SecureTransferVPNPassword"), QStringLiteral("VPN Password:"), QStringLiteral("password"));
    AddCheckSetting(QStringLiteral("SecureTransferVPNPrompt"), QStringLiteral("Always Prompt for Credentials when Connecting"), QString());

    // Nursing Module\Main
    AddSection(QStringLiteral("Nursing Module\\Main"), QStringLiteral("SettingsNursingModule.htm"));
    // The stored codes are manual and vitals. The caption Last Nurse gives no hint of the second
    // one, so look for vitals when tracing how the setting is used.
    AddComboSetting(QStringLiteral("NurseAssign"), QStringLiteral("Patient Nurse Assignment:"), SplitItemList(QStringLiteral("Manual^manual|Last Nurse^vitals")), QStringLiteral("left(150)|width(175)"));
    AddTextSetting(QStringLiteral("NursingFlowsheetTitle"), QStringLiteral("Flowsheet Name:"), QStringLiteral("left(100)|width(200)"));
    AddCheckSetting(QStringLiteral("NursingDARFormat"), QStringLiteral("DAR Format for Nursing Notes"), QString());
    AddTimeSetting(QStringLiteral("IVContinuedTime"), QStringLiteral("Latest Time to Continue an IV:"), QStringLiteral("width(100)"));
    AddCheckSetting(QStringLiteral("NursingUseCurrentTime"), QStringLiteral("Use Current Time for New Entries"), QString());
    // The choice is only a default for printing and transmitting; the code prompt leaves the
    // decision to the user each time. The long caption is the reason for left(370).
    AddComboSetting(QStringLiteral("NursingDefaultPrintRev"), QStringLiteral("When Printing/Transmitting Flowsheets, Default Entry Revisions Visibility To:"), SplitItemList(QStringLiteral("Show Revisions^show|Hide Revisions^hide|Prompt User^prompt")), QStringLiteral("left(370)|width(100)"));
    AddCheckSetting(QStringLiteral("NursingIncludeO2SatsWithouto2ModeOnView"), QStringLiteral("Include O2 Sats without O2 Delivery Mode on Views"), QString());
    AddSeparator({});
    AddCheckSetting(QStringLiteral("AllowWoundCaresDefault"), QStringLiteral("Copy Previous Entries of Wounds/Lines on New Nursing Care"), QStringLiteral("width(400)"));
    // Refines the switch above it and is set in by left(50) to show that: it concerns the first
    // entry of a day, when the previous one dates from yesterday.
    AddCheckSetting(QStringLiteral("AllowWoundCaresDefaultFromYesterday"), QStringLiteral("Copy From Yesterday for the First Entry of the Day"), QStringLiteral("left(50)"));
    AddCheckSetting(QStringLiteral("ShowGIRCalculation"), QStringLiteral("Display GIR Calculation on Flowsheet"), QString());
    AddCheckSetting(QStringLiteral("SummaryShowValueRangeWarnings"), QStringLiteral("Show Value Range Warnings in the Summary View"), QString());
    AddCheckSetting(QStringLiteral("FlowsheetTooltipShowMinMax"), QStringLiteral("Show Min/Max Values for the Flowsheet Day in the Tooltip"), QString());
    AddCheckSetting(QStringLiteral("ShowUpdatedOnInUpdatedByTooltip"), QStringLiteral("Include Updated On Time in Updated By Tooltip"), QString());
    AddCheckSetting(QStringLiteral("StartFlowsheetMaximized"), QStringLiteral("Start Flowsheet Maximized"), QString());
    AddCheckSetting(QStringLiteral("EnableNPORestrictions"), QStringLiteral("Enable NPO Restrictions"), QString());
    AddCheckSetting(QStringLiteral("BreastMilkVerificationCheckPatientID"), QStringLiteral("Require Breast Milk Barcode Patient ID Verification"), QString());
    // Names the identifier that the patient ID check above compares with. The items have no codes,
    // so their wording is what has to be matched.
    AddComboSetting(QStringLiteral("BreastMilkVerificationWhichID"), QStringLiteral("ID to verify against: "), SplitItemList(QStringLiteral("Medical Record Number|Alternate ID|Band Number|Account Number")), QStringLiteral("left(120)"));
    AddCheckSetting(QStringLiteral("BreastMilkVerificationRequired"), QStringLiteral("Require Breast Milk Barcode Verification for Mother Milk When not from Breast"), QStringLiteral("width(400)"));
    AddSeparator({});
    AddCheckSetting(QStringLiteral("LabsViewGetPrevOut"), QStringLiteral("Get Previous Blood Out on Labs View"), QString());

    // Nursing Module\Export
    AddSection(QStringLiteral("Nursing Module\\Export"), QStringLiteral("SettingsFlowsheetExport.htm"));
    AddCheckSetting(QStringLiteral("FlowsheetExportEnabled"), QStringLiteral("Flowsheet Export Enabled"), QString());
    // The preview button below reads this folder, the file name format and the file type from the
    // panel and shows the complete path. previewFileName finds the three by these keys.
    AddTextSetting(QStringLiteral("FlowsheetExportFolder"), QStringLiteral("Flowsheet Export Folder:"), QStringLiteral("fieldbutton(...,25)"));
    AddTextSetting(QStringLiteral("FlowsheetExportFileNameFormat"), QStringLiteral("File Name Format:"), QString());
    // This combo is a tool and not a setting: its button puts the chosen parameter into the format
    // field above, between percent signs. IsFormatBuilder recognises it by its key. It is the one
    // builder that offers group 1; the others use group 0.
    AddComboSetting(QStringLiteral("FlowsheetExportFileNameBuilder"), QStringLiteral(""), formatParameterItems(1), QStringLiteral("Fieldbutton(Add to Format,75)|Left(300)|Width(150)"));
    // A list with a single item. It is still declared as a combo because previewFileName reads the
    // file type from this control.
    AddComboSetting(QStringLiteral("FlowsheetExportFileFormat"), QStringLiteral("File Type:"), SplitItemList(QStringLiteral("PDF")), QString());
    AddButtonSetting(QStringLiteral("FlowsheetExportPreview"), QStringLiteral("Display File Name"), QStringLiteral("left(300)|width(150)"));

    // Documents\Main
    AddSection(QStringLiteral("Documents\\Main"), QStringLiteral("SettingsDocumentsMain.htm"));
    AddCheckSetting(QStringLiteral("DocAdmitHistIncResusc"), QStringLiteral("Include Infant Resuscitation Procedures on Admission History Text"), QStringLiteral("width(350)"));
    AddCheckSetting(QStringLiteral("DocAdmitHistBirthMeasurements"), QStringLiteral("Include Birth Measures on Admission History Text"), QStringLiteral("width(350)"));
    AddCheckSetting(QStringLiteral("DocDiaperCountsFN"), QStringLiteral("Include Diaper Counts in Fluid/Nutrition Topic"), QStringLiteral("width(350)"));
    // Decides whether the admission history carries the procedures as template text, as a list or
    // not at all. The choices have no codes and are told apart by their wording.
    AddComboSetting(QStringLiteral("AdmitProceduresinAdmitHistoryText"), QStringLiteral("Admit Procedures in Admit History Text:"), SplitItemList(QStringLiteral("Personal Procedure Template Text|Procedure List|None")), QStringLiteral("left(220)|width(200)"));
    AddCheckSetting(QStringLiteral("PromptForProcedureNote"), QStringLiteral("Prompt for Procedure Note After Entering Procedure Comments"), QStringLiteral("width(350)"));
    AddCheckSetting(QStringLiteral("IncludePregnancyHistoryOnAHT"), QStringLiteral("Print Labels in Pregnancy History on Admission History Text"), QStringLiteral("width(350)"));
    // This field and the one for physical exams offer the same three choices but are stored
    // separately, so comments and exams can be printed to a different extent.
    AddComboSetting(QStringLiteral("GeneralCommentsPrint"), QStringLiteral("General Comments Print:"), SplitItemList(QStringLiteral("Most Recent for User|All for User|All for All Users")), QStringLiteral("width(180)"));
    AddComboSetting(QStringLiteral("PhysicalExamsPrint"), QStringLiteral("Physical Exams Print:"), SplitItemList(QStringLiteral("Most Recent for User|All for User|All for All Users")), QStringLiteral("width(180)"));
    AddComboSetting(QStringLiteral("NoteCompleteDefault"), QStringLiteral("Note Complete Default Button:"), SplitItemList(QStringLiteral("Yes|No")), QStringLiteral("left(180)|width(50)"));
    // Items are divided by bars alone, so the comma in the second one is part of its text and does
    // not split it.
    AddComboSetting(QStringLiteral("ClinicianNameNoteFormat"), QStringLiteral("Clinician Name Note Format:"), SplitItemList(QStringLiteral("Firstname Lastname|LastName, FirstName")), QStringLiteral("width(180)"));
    AddSeparator({});
    // The two kinds of fluid target have separate switches, so both can be on. The fields below
    // then settle the unit of the weight-based one and which of the two the flowsheet shows.
    AddCheckSetting(QStringLiteral("MlPerHrFluidTarget"), QStringLiteral("ml per Hour Fluid Target Enabled"), QStringLiteral("left(30)"));
    AddCheckSetting(QStringLiteral("WeightBasedFluidTarget"), QStringLiteral("Weight-based Fluid Target Enabled"), QStringLiteral("left(30)"));
    // The units differ by a factor of 24: 120 ml/kg/24hrs is the same rate as 5 ml/kg/hr. A
    // changed unit therefore changes the meaning of a number entered under the other one.
    AddComboSetting(QStringLiteral("FluidTargetUnits"), QStringLiteral("Weight-based Fluid Target Units:"), SplitItemList(QStringLiteral("ml/kg/24hrs|ml/kg/hr")), QStringLiteral("left(200)|width(100)"));
    AddComboSetting(QStringLiteral("FluidTargetDisplay"), QStringLiteral("Fluid Target Display on Flowsheet:"), SplitItemList(QStringLiteral("ml/hr|weight-based")), QStringLiteral("left(200)|width(100)"));
    AddIntegerSetting(QStringLiteral("FluidTargetPrintTimeframe"), QStringLiteral("Print Fluid Target Within Hours"), QStringLiteral("left(200)|width(75)"), 0, 32767);
    AddSeparator({});
    AddCheckSetting(QStringLiteral("AllowCorrectionsToSignedNotes"), QStringLiteral("Allow Revision of Signed Note"), QStringLiteral("width(350)"));
    AddCheckSetting(QStringLiteral("PrintDailyAttending"), QStringLiteral("Print the Daily Attending On Documents"), QString());
    AddCheckSetting(QStringLiteral("CheckUnsignedAtBatch"), QStringLiteral("Check for Unsigned Notes Before Print/Transmit"), QStringLiteral("width(600)"));
    AddCheckSetting(QStringLiteral("AllowTextView"), QStringLiteral("Allow Text View of Note"), QString());
    AddSeparator({});
    // The option labelabove puts the caption over the field, which leaves nearly the full width
    // for a long format.
    AddTextSetting(QStringLiteral("NoteHeaderTemplateUnsigned"), QStringLiteral("Note Header Format for Unsigned Notes:"), QStringLiteral("width(495)|left(10)|labelabove"));
    // Adds a parameter to the unsigned header at the cursor. The row in kBuilderButtons joins this
    // combo to NoteHeaderTemplateUnsigned, so unsigned and signed headers cannot receive each
    // other's parameters.
    AddComboSetting(QStringLiteral("NoteHeaderTemplateUnsignedBuilder"), QStringLiteral(""), formatParameterItems(0), QStringLiteral("Fieldbutton(Add to Format,75)|Left(435)|Width(150)"));
    // Shows the header as it would look with the format now on the panel, even if that has not
    // been saved.
    AddButtonSetting(QStringLiteral("NoteHeaderTemplateUnsignedPreview"), QStringLiteral("Display Preview"), QStringLiteral("left(435)|width(150)"));
    AddTextSetting(QStringLiteral("NoteHeaderTemplateSigned"), QStringLiteral("Note Header Format for Signed Notes:"), QStringLiteral("width(495)|left(10)|labelabove"));
    // The parameters are fetched again for this combo, although they are the same group as for the
    // unsigned header. Each combo thus has its own list of items.
    AddComboSetting(QStringLiteral("NoteHeaderTemplateSignedBuilder"), QStringLiteral(""), formatParameterItems(0), QStringLiteral("Fieldbutton(Add to Format,75)|Left(435)|Width(150)"));
    AddButtonSetting(QStringLiteral("NoteHeaderTemplateSignedPreview"), QStringLiteral("Display Preview"), QStringLiteral("left(435)|width(150)"));

    // Documents\New Note Screen
    AddSection(QStringLiteral("Documents\\New Note Screen"), QStringLiteral("SettingsDocumentsNewNoteScreen.htm"));
    // S1 and S2 have the same four fields: a start time, the start and end of the span that uses
    // the previous day, and a length. Each of them is required, so none can be left blank.
    AddTimeSetting(QStringLiteral("S1StartTime"), QStringLiteral("S1 Start Time:"), QStringLiteral("left(175)|width(60)|required"));
    AddTimeSetting(QStringLiteral("S1PrevDayStart"), QStringLiteral("S1 Use Previous Day - Start Time:"), QStringLiteral("left(175)|width(60)|required"));
    AddTimeSetting(QStringLiteral("S1PrevDayEnd"), QStringLiteral("S1 Use Previous Day - End Time:"), QStringLiteral("left(175)|width(60)|required"));
    // The length runs from 0 to 24 hours, so it covers one full day at most.
    AddIntegerSetting(QStringLiteral("S1Hours"), QStringLiteral("S1 Length (hours):"), QStringLiteral("left(175)|width(40)|required"), 0, 24);
    AddTimeSetting(QStringLiteral("S2StartTime"), QStringLiteral("S2 Start Time:"), QStringLiteral("left(175)|width(60)|required"));
    AddTimeSetting(QStringLiteral("S2PrevDayStart"), QStringLiteral("S2 Use Previous Day - Start Time:"), QStringLiteral("left(175)|width(60)|required"));
    AddTimeSetting(QStringLiteral("S2PrevDayEnd"), QStringLiteral("S2 Use Previous Day - End Time:"), QStringLiteral("left(175)|width(60)|required"));
    AddIntegerSetting(QStringLiteral("S2Hours"), QStringLiteral("S2 Length (hours):"), QStringLiteral("left(175)|width(40)|required"), 0, 24);
    // With the upper limit of 7, a note can be created at most a week past the current date; 0
    // allows no day beyond it.
    AddIntegerSetting(QStringLiteral("NoteDateRangeDays"), QStringLiteral("Allow For Note Creation N Days Past Current Date:"), QStringLiteral("left(250)|width(40)|required"), 0, 7);
    AddCheckSetting(QStringLiteral("AllowNoteCopy"), QStringLiteral("Allow Note Copy"), QString());
    AddCheckSetting(QStringLiteral("SetAdmitTimeframe"), QStringLiteral("Set Admission Note Timeframe"), QString());

    // Info Button\Main
    AddSection(QStringLiteral("Info Button\\Main"), QStringLiteral("Settings_-_Info_Button.htm"));
    AddCheckSetting(QStringLiteral("UseInfoButton"), QStringLiteral("Use Info Button"), QString());
    // Chooses the coding system for diagnoses. The items are stored by name, so ICD-9 and ICD-10
    // must keep their hyphens.
    AddComboSetting(QStringLiteral("DiagnosesCodeSystem"), QStringLiteral("Use the following code system for Diagnoses:"), SplitItemList(QStringLiteral("ICD-9|ICD-10|SNOMED-CT")), QStringLiteral("left(250)|width(150)"));
    AddSeparator({});
    AddTextSetting(QStringLiteral("BaseURL"), QStringLiteral("Base URL:"), QStringLiteral("width(500)"));
    AddTextSetting(QStringLiteral("InfoButtonText"), QStringLiteral("Text to appear on Info Button"), QStringLiteral("width(150)"));
    AddSeparator({});
    // This button and the two after it open the same screen with a different table key:
    // labcodesetup, labpanelsetup and codesystemsetup. They pass without MayWrite, as the screen
    // asks for its own level.
    AddButtonSetting(QStringLiteral("LabSetupBtn"), QStringLiteral("Lab Code Setup"), QStringLiteral("indent(150)|width(200)"));
    AddButtonSetting(QStringLiteral("LabPanelBtn"), QStringLiteral("Lab Panel Setup"), QStringLiteral("width(200)"));
    AddButtonSetting(QStringLiteral("CodeSystemBtn"), QStringLiteral("Code System Setup"), QStringLiteral("width(200)"));

    // Note Export\Main
    AddSection(QStringLiteral("Note Export\\Main"), QStringLiteral("Settings_-_Note_Export.htm"));
    AddCheckSetting(QStringLiteral("NoteExportEnabled"), QStringLiteral("Note Export Enabled"), QString());
    // Mirrors the flowsheet export: folder, format, builder, file type and preview work through
    // the same methods, but under keys that begin with NotesExport. The switch is the exception,
    // being named NoteExportEnabled.
    AddTextSetting(QStringLiteral("NotesExportFolder"), QStringLiteral("Note Export Folder:"), QStringLiteral("fieldbutton(...,25)"));
    AddTextSetting(QStringLiteral("NotesExportFileNameFormat"), QStringLiteral("File Name Format:"), QString());
    // Offers the parameters of group 0, the same as the note headers, since a note's file name
    // describes a note and not a flowsheet.
    AddComboSetting(QStringLiteral("NotesExportFileNameBuilder"), QStringLiteral(""), formatParameterItems(0), QStringLiteral("Fieldbutton(Add to Format,75)|Left(300)|Width(150)"));
    AddComboSetting(QStringLiteral("NotesExportFileFormat"), QStringLiteral("File Type:"), SplitItemList(QStringLiteral("PDF")), QString());
    AddButtonSetting(QStringLiteral("NotesExportPreview"), QStringLiteral("Display File Name"), QStringLiteral("left(300)|width(150)"));

    // Pelidra Link\Main
    AddSection(QStringLiteral("Pelidra Link\\Main"), QStringLiteral("Settings_Pelidra_Link.htm"));
    AddCheckSetting(QStringLiteral("PelidraEnabled"), QStringLiteral("Pelidra Link Enabled"), QString());
    AddTextSetting(QStringLiteral("PelidraEXEPath"), QStringLiteral("Pelidra EXE Path:"), QString());
    AddTextSetting(QStringLiteral("PelidraEXEStartIn"), QStringLiteral("Pelidra Start in Path:"), QString());
    // This field and the next three form one connection. A stored password belongs to the server,
    // database and login it was stored with, so changing one of them means typing the password
    // again or clearing it.
    AddTextSetting(QStringLiteral("PelidraSQLServerName"), QStringLiteral("SQL Server Instance Name:"), QString());
    AddTextSetting(QStringLiteral("PelidraDatabaseName"), QStringLiteral("Database Name:"), QString());
    AddTextSetting(QStringLiteral("PelidraDatabaseLogin"), QStringLiteral("Database Login Name:"), QString());
    AddTextSetting(QStringLiteral("PelidraDatabasePassword"), QStringLiteral("Database Login Password:"), QStringLiteral("password"));
    // Tests what is on the panel now, without saving it first. The row in kConnectionButtons names
    // the four fields above.
    AddButtonSetting(QStringLiteral("TestPelidraConnection"), QStringLiteral("Test Connection"), QStringLiteral("disabled|width(100)|left(50)"));
    AddSeparator({});
    AddCheckSetting(QStringLiteral("FHHUsePelidraDB"), QStringLiteral("Use Pelidra's Database for Family Health History"), QString());

    // HL7 Interface\General
    AddSection(QStringLiteral("HL7 Interface\\General"), QStringLiteral("General_HL7_Module_Configuration_Screen.htm"));
    AddCheckSetting(QStringLiteral("UseCorvantaInterface"), QStringLiteral("Use the Corvanta HL7 Interface"), QString());
    AddSeparator({});
    // A click passes three gates: the write level of the settings, level 4 for the feature
    // PurgeUnprocessed, and a question. The feature asked is not named like the button, so access
    // rights must be given under PurgeUnprocessed.
    AddButtonSetting(QStringLiteral("InterfacePurgeUnprocessed"), QStringLiteral("Purge All Unprocessed Messages"), QString());

    // HL7 Interface\Admissions
    AddSection(QStringLiteral("HL7 Interface\\Admissions"), QStringLiteral("Admission_Interface_Configuration.htm"));
    AddCheckSetting(QStringLiteral("CorvantaADT"), QStringLiteral("Use Admission Interface"), QString());
    AddSeparator({});
    // Three different day counts: how far back admissions are shown, when they are purged and when
    // the log is purged. Admissions purged after 10 days cannot be shown for the past 30, so the
    // first two should be set with each other in mind.
    AddIntegerSetting(QStringLiteral("CorvantaADTViewDays"), QStringLiteral("View Admissions From The Past N Days:"), QStringLiteral("left(250)|width(50)"), 0, 9999);
    AddIntegerSetting(QStringLiteral("CorvantaStaleADTDays"), QStringLiteral("Purge Admissions After N Days:"), QStringLiteral("left(250)|width(50)"), 0, 9999);
    AddIntegerSetting(QStringLiteral("CorvantaInterfacePurgeADT"), QStringLiteral("Purge Interface Log After N Days:"), QStringLiteral("left(250)|width(50)"), 0, 9999);
    AddCheckSetting(QStringLiteral("CorvantaADTShowLatestOnly"), QStringLiteral("Show Only The Latest Record For Each Patient"), QString());
    // A02 is the HL7 event for the transfer of a patient. With this on, the day of the transfer is
    // taken as the admission date; the field below adds a notice about it and is set in to show
    // the dependence.
    AddCheckSetting(QStringLiteral("CorvantaUseTodayAsAdmitOnA02"), QStringLiteral("Use Today as Admit Date on A02"), QString());
    AddCheckSetting(QStringLiteral("UseTodayAsAdmitOnA02Warning"), QStringLiteral("Display notice of date change on transfer"), QStringLiteral("left(30)"));
    AddCheckSetting(QStringLiteral("ADTUseQuickAdmit"), QStringLiteral("Show Quick Admission Screen Before Transferring New Admissions"), QStringLiteral("width(600)"));
    // Applies to A02 transfers as well: it names the departments that count as NICU.
    AddTextSetting(QStringLiteral("CorvantaNicuDepartments"), QStringLiteral("NICU Departments for A02:"), QStringLiteral("left(250)|width(300)"));
    AddSeparator({});
    // The value is in grams, from 1 to 3000. Such a default stands in for an unknown weight, which
    // is why a warning can be switched on right below. The default weeks and the default hospital
    // follow the same pattern.
    AddIntegerSetting(QStringLiteral("BirthWeightDefault"), QStringLiteral("Default Birth Weight in Grams:"), QStringLiteral("left(250)|width(50)"), 1, 3000);
    AddCheckSetting(QStringLiteral("BirthWeightDefaultWarning"), QStringLiteral("Warn User When the Default Birth Weight Was Entered on Patient Demographics Screen"), QStringLiteral("width(600)"));
    AddIntegerSetting(QStringLiteral("GAWeeksDefault"), QStringLiteral("Default GA Weeks:"), QStringLiteral("left(250)|width(50)"), 1, 100);
    AddCheckSetting(QStringLiteral("GAWeeksDefaultWarning"), QStringLiteral("Warn User When the Default GA Weeks Was Entered on Patient Demographics Screen"), QStringLiteral("width(600)"));
    // Shows the name of the hospital but stores its HospitalID, so renaming a hospital does not
    // break the default. The query has no filter, so every hospital in the table is offered.
    AddComboSetting(QStringLiteral("OutsideHospitalIDDefault"), QStringLiteral("Default Birth Hospital:"), ListDataDB(QStringLiteral("SELECT HospitalID, Name FROM Hospitals Order By Name"), QStringLiteral("Name"), QStringLiteral("HospitalID"), false), QStringLiteral("left(250)|width(300)"));
    AddCheckSetting(QStringLiteral("OutsideHospitalIDDefaultWarning"), QStringLiteral("Warn User When the Default Birth Hospital Was Entered on Patient Demographics Screen"), QStringLiteral("width(600)"));
    // Departments are kept per site; another site's department is no default for this one.
    AddComboSetting(QStringLiteral("DefaultDeptID"), QStringLiteral("Default ") + VbText(ConfigItem(QStringLiteral("DeptLabel"))) + QStringLiteral(":"), ListDataDB(QStringLiteral("SELECT DeptName, DepartmentID FROM Departments WHERE OrgID = $1 and Active = 1 and OurService = 1"), QStringLiteral("DeptName"), QStringLiteral("DepartmentID"), false, {gOrgID}), QStringLiteral("left(250)|width(300)"));
    // Only active locations are offered. Unlike the departments above, the query is not limited to
    // the current site. The description is shown and the ID is stored.
    AddComboSetting(QStringLiteral("DefaultLocation1"), QStringLiteral("Default Location1:"), ListDataDB(QStringLiteral("SELECT Location1ID, Description FROM Locations1 WHERE Active = 1"), QStringLiteral("Description"), QStringLiteral("Location1ID"), true), QStringLiteral("left(250)|width(300)"));
    AddComboSetting(QStringLiteral("DefaultLocation2"), QStringLiteral("Default Location2:"), ListDataDB(QStringLiteral("SELECT Location2ID, Description FROM Locations2 WHERE Active = 1"), QStringLiteral("Description"), QStringLiteral("Location2ID"), true), QStringLiteral("left(250)|width(300)"));
    AddSeparator({});
    // Leads to purgeStaging(true). The lab section has the counterpart with false; both ask for
    // level 4 under a feature name of their own before the question.
    AddButtonSetting(QStringLiteral("CorvantaADTPurgeInternal"), QStringLiteral("Purge Internal Table..."), QString());

    // HL7 Interface\Labs
    AddSection(QStringLiteral("HL7 Interface\\Labs"), QStringLiteral("Labs_Interface_Configuration.htm"));
    AddCheckSetting(QStringLiteral("CorvantaLabs"), QStringLiteral("Use Labs Interface"), QString());
    AddSeparator({});
    // A choice between two identifiers, stored as True or False: True matches on the medical
    // record number, False on the account number. The key names the first case, so False does not
    // switch matching off.
    AddComboSetting(QStringLiteral("CorvantaLabMatchOnMRN"), QStringLiteral("Match Results On:"), SplitItemList(QStringLiteral("MRN^True|Account Number^False")), QStringLiteral("left(250)|width(150)"));
    AddIntegerSetting(QStringLiteral("CorvantaLabViewDays"), QStringLiteral("View Lab Results from the Past N Days:"), QStringLiteral("left(250)|width(50)"), 0, 9999);
    AddIntegerSetting(QStringLiteral("CorvantaStaleLabDays"), QStringLiteral("Purge Lab Results After N Days:"), QStringLiteral("left(250)|width(50)"), 0, 9999);
    // Allows 1 to 14 days, while the logs of the other interfaces take 0 to 9999. A value copied
    // from another section, such as 30, is outside this range.
    AddIntegerSetting(QStringLiteral("CorvantaInterfacePurgeLabs"), QStringLiteral("Purge Interface Log After N Days:"), QStringLiteral("left(250)|width(50)"), 1, 14);
    AddCheckSetting(QStringLiteral("CorvantaLabShowWarning"), QStringLiteral("Show Warning When Transfer Lab Results Form Opens"), QString());
    AddCheckSetting(QStringLiteral("CorvantaLabAlwaysShowMCID"), QStringLiteral("Always show Message Control ID on Transfer Lab Results Form"), QStringLiteral("width(600)"));
    AddCheckSetting(QStringLiteral("CorvantaShowFirstViewedDate"), QStringLiteral("Show the Date and Time When a Lab Result is Viewed For the First Time"), QStringLiteral("width(600)"));
    // In HL7 an OBX segment carries one result and TX marks its value as text. With this on, such
    // a segment is read as a remark on the result before it and not as a result of its own.
    AddCheckSetting(QStringLiteral("CorvantaLabUseOBXTXNotes"), QStringLiteral("Treat OBX with TX Value Type as Comment for Previous OBX"), QStringLiteral("width(600)"));
    // NTE is the HL7 segment for notes. This and the switch above are independent, so a comment
    // can be accepted in either form.
    AddCheckSetting(QStringLiteral("CorvantaLabUseNTENotes"), QStringLiteral("Treat NTE Segment as Comment for Previous OBX"), QString());
    AddSeparator({});
    // This button and the five after it open translate tables through one method. The number of
    // the table comes from kTranslateButtons by tag, so the buttons can be rearranged here without
    // opening the wrong table.
    AddButtonSetting(QStringLiteral("InterfaceSetupStandardLab"), QStringLiteral("Setup Translate Table for Standard/Special Labs..."), QString());
    AddButtonSetting(QStringLiteral("InterfaceSetupBloodGas"), QStringLiteral("Setup Blood Gas Types..."), QString());
    AddButtonSetting(QStringLiteral("InterfaceSetupToxSources"), QStringLiteral("Setup Toxicology Sources..."), QString());
    AddButtonSetting(QStringLiteral("InterfaceSetupToxMap"), QStringLiteral("Setup Translate Table for Toxicology Labs..."), QString());
    AddButtonSetting(QStringLiteral("InterfaceSetupMedLevel"), QStringLiteral("Setup Translate Table for Medication Level Labs Screen..."), QString());
    AddButtonSetting(QStringLiteral("InterfaceLabIgnoreTable"), QStringLiteral("Setup Lab Value Ignore List..."), QString());
    // The tag is written with a small n in names, unlike InterfaceExportLabNames below. Tags are
    // compared exactly, so the spelling must stay the same here and in btnSetting_Click. The reset
    // covers all translate tables and needs level 4.
    AddButtonSetting(QStringLiteral("InterfaceDefaultLabnames"), QStringLiteral("Reset Translate Table to Defaults"), QString());
    AddSeparator({});
    // Export is open to those who may only view the settings, since it writes to a file. The
    // import next to it replaces the table and asks for the write level and then for level 2 under
    // its own tag.
    AddButtonSetting(QStringLiteral("InterfaceExportLabNames"), QStringLiteral("Export Translate Table..."), QString());
    AddButtonSetting(QStringLiteral("InterfaceImportLabNames"), QStringLiteral("Import Translate Table..."), QString());
    AddSeparator({});
    // Leads to purgeStaging(false), which removes the pending lab results and leaves the
    // admissions alone.
    AddButtonSetting(QStringLiteral("CorvantaLabPurgeInternal"), QStringLiteral("Purge Internal Table..."), QString());

    // HL7 Interface\Documents
    AddSection(QStringLiteral("HL7 Interface\\Documents"), QStringLiteral("Outbound_Documents_Interface_Configuration.htm"));
    // MDM is the HL7 message type for documents; the keys of this section that begin with it
    // concern what is sent out.
    AddCheckSetting(QStringLiteral("CorvantaMDM"), QStringLiteral("Use Outbound Documents Interface"), QString());
    AddSeparator({});
    AddIntegerSetting(QStringLiteral("CorvantaInterfacePurgeDocuments"), QStringLiteral("Purge Interface Log After N Days:"), QStringLiteral("left(250)|width(50)"), 0, 9999);
    AddSeparator({});
    AddTextSetting(QStringLiteral("MDMMenuText"), QStringLiteral("Menu/Button Text:"), QString());
    // Restricts sending to the time after discharge, whereas the next field sends a note as soon
    // as it is signed. Consider both together, since they pull in opposite directions.
    AddCheckSetting(QStringLiteral("MDMBatchSendAtDischarge"), QStringLiteral("Allow Documents to be Sent Only After Discharge"), QStringLiteral("width(600)"));
    AddCheckSetting(QStringLiteral("MDMSendAtSign"), QStringLiteral("Send Notes Immediately After Signed"), QString());
    AddCheckSetting(QStringLiteral("MDMCheckForUnsentAtBatch"), QStringLiteral("Check for Unsent Documents at Batch Screens Before Processing Batch"), QStringLiteral("width(600)"));
    AddCheckSetting(QStringLiteral("MDMAllowResendOfOriginal"), QStringLiteral("Allow Resend of Original Document After Revision Sent"), QStringLiteral("width(600)"));
    AddSeparator({});
    // Decides between one OBX segment for the whole document and several. The separator below
    // marks the line breaks, which one segment cannot show by itself.
    AddCheckSetting(QStringLiteral("CorvantaLabUseSingleOBX"), QStringLiteral("Single OBX for Document Contents"), QStringLiteral("width(600)"));
    AddTextSetting(QStringLiteral("CorvantaLabOBXSeparator"), QStringLiteral("OBX Line Separator:"), QStringLiteral("width(50)"));
    // The width starts at 35, so it cannot be set to 0 to mean unlimited. The two indents below do
    // allow 0, which means no indent.
    AddIntegerSetting(QStringLiteral("MDMLineWidth"), QStringLiteral("Line Width:"), QStringLiteral("left(175)|width(50)"), 35, 8000);
    AddIntegerSetting(QStringLiteral("MDMNoteIndentOutlineTopic"), QStringLiteral("Note Outline Topic Indent:"), QStringLiteral("left(175)|width(50)"), 0, 100);
    AddIntegerSetting(QStringLiteral("MDMNoteIndentComment"), QStringLiteral("Note Comment Indent:"), QStringLiteral("left(175)|width(50)"), 0, 100);
    AddSeparator({});
    AddTextSetting(QStringLiteral("MDMTranscriptionistID"), QStringLiteral("Transcriptionist ID:"), QString());
    // Originals and revisions are sent with different codes, so the receiver can tell a corrected
    // document from the first one.
    AddTextSetting(QStringLiteral("MDMOrgDocCode"), QStringLiteral("Original Document Code:"), QStringLiteral("width(50)"));
    AddTextSetting(QStringLiteral("MDMCorrDocCode"), QStringLiteral("Revision Document Code:"), QStringLiteral("width(50)"));
    // After the version check the screen opens at the level handed on from the settings, so there
    // is no separate right to maintain the document types.
    AddButtonSetting(QStringLiteral("MDMSetupDocTypes"), QStringLiteral("Setup Outbound Document Types..."), QString());
    AddSeparator({});
    // Signer and preparer each have a switch for the dictation code and one for the NPI, the
    // national provider identifier. The four are independent of each other.
    AddCheckSetting(QStringLiteral("MDMRequireSignerDict"), QStringLiteral("Require Signer Dictation Code"), QStringLiteral("width(600)"));
    AddCheckSetting(QStringLiteral("MDMRequireSignerNPI"), QStringLiteral("Require Signer NPI"), QStringLiteral("width(600)"));
    AddCheckSetting(QStringLiteral("MDMRequirePreparerDict"), QStringLiteral("Require Preparer Dictation Code"), QStringLiteral("width(600)"));
    AddCheckSetting(QStringLiteral("MDMRequirePreparerNPI"), QStringLiteral("Require Preparer NPI"), QStringLiteral("width(600)"));
    AddCheckSetting(QStringLiteral("MDMLastNameReorder"), QStringLiteral("Send Clinician Names as Last Name First"), QStringLiteral("width(600)"));
    AddSeparator({});
    // The stored value is the code after the ^, such as ATTENDING's short forms ADMIT, DISCH, PRIM
    // and DAILY. NOONE is a code like the rest, so sending nobody is an explicit choice. The
    // preparer below uses the same list; a code added to one belongs in the other too.
    AddComboSetting(QStringLiteral("MDMFSSignerAs"), QStringLiteral("Send Flowsheet Signer As:"), SplitItemList(QStringLiteral("No one^NOONE|Admission Attending^ADMIT|Discharge Attending^DISCH|Primary Attending^PRIM|Daily Attending^DAILY|Last User to Save Data^LAST")), QStringLiteral("left(200)"));
    AddComboSetting(QStringLiteral("MDMFSPreparerAs"), QStringLiteral("Send Flowsheet Preparer As:"), SplitItemList(QStringLiteral("No one^NOONE|Admission Attending^ADMIT|Discharge Attending^DISCH|Primary Attending^PRIM|Daily Attending^DAILY|Last User to Save Data^LAST")), QStringLiteral("left(200)"));
    AddSeparator({});
    // The three fields below name the identifiers to check and are set in by left(30), because
    // they refine this switch.
    AddCheckSetting(QStringLiteral("MDMAllowNewIDChange"), QStringLiteral("Allow Resending with New Patient Identifiers"), QString());
    AddCheckSetting(QStringLiteral("MDMAllowNewMRN"), QStringLiteral("Check Medical Record Number"), QStringLiteral("left(30)"));
    AddCheckSetting(QStringLiteral("MDMAllowNewActNum"), QStringLiteral("Check Account Number"), QStringLiteral("left(30)"));
    AddCheckSetting(QStringLiteral("MDMAllowNewSecondaryID"), QStringLiteral("Check Alternate ID"), QStringLiteral("left(30)"));

    // HL7 Interface\Monitors
    AddSection(QStringLiteral("HL7 Interface\\Monitors"), QStringLiteral("Monitors_Interface_Configuration.htm"));
    AddCheckSetting(QStringLiteral("CorvantaMonitors"), QStringLiteral("Use Monitors Interface"), QString());
    AddSeparator({});
    AddIntegerSetting(QStringLiteral("CorvantaInterfacePurgeMonitors"), QStringLiteral("Purge Interface Log After N Days:"), QStringLiteral("left(250)|width(50)"), 0, 9999);
    AddCheckSetting(QStringLiteral("CorvantaMonitorsAlsoLogSuccessful"), QStringLiteral("Also Log Successful Messages"), QStringLiteral("width(600)"));
    AddSeparator({});
    // Another pair of colour buttons handled through kColourPickers. The dialog starts on the
    // colour last chosen in it, which may have been one of the value checking colours in the
    // General section.
    AddButtonSetting(QStringLiteral("CorvantaMonitorsSelectedItemBackgroundColor"), QStringLiteral("Selected Item Color"), QStringLiteral("disabled|width(150)"));
    AddButtonSetting(QStringLiteral("CorvantaMonitorsInvalidItemBackgroundColor"), QStringLiteral("Out of Range Item Color"), QStringLiteral("disabled|width(150)"));
    // The same choice as for the labs, but under its own key, so monitors and labs can be matched
    // on different identifiers.
    AddComboSetting(QStringLiteral("CorvantaMonitorsMatchOnMRN"), QStringLiteral("Match Results On:"), SplitItemList(QStringLiteral("MRN^True|Account Number^False")), QStringLiteral("left(250)|width(150)"));
    // True sorts in descending order of time and puts the newest at the top, as the ending DESC of
    // the key says.
    AddComboSetting(QStringLiteral("CorvantaMonitorsSortDESC"), QStringLiteral("Sort Order for Transfer Screen:"), SplitItemList(QStringLiteral("Newest at the top^True|Newest at the bottom^False")), QStringLiteral("left(250)|width(150)"));
    // Counted in hours, 1 to 24, whereas the other purge settings count days. Monitor data is
    // therefore kept for one day at most.
    AddIntegerSetting(QStringLiteral("CorvantaMonitorHours"), QStringLiteral("Purge Monitor Data After N Hours:"), QStringLiteral("left(250)|width(50)"), 1, 24);
    AddCheckSetting(QStringLiteral("CorvantaMonitorsShowValueRanges"), QStringLiteral("Show Value Warning Range Colors"), QStringLiteral("width(600)"));
    AddCheckSetting(QStringLiteral("CorvantaMonitorsAutomaticallyOpenForNewEntries"), QStringLiteral("Automatically Open Transfer Screen For New Flowsheet Entries"), QStringLiteral("width(600)"));
    // Extends the switch above it from new entries to revisions, and is set in for that reason.
    AddCheckSetting(QStringLiteral("CorvantaMonitorsAutomaticallyOnRevisions"), QStringLiteral("Also Automatically Open On Revisions"), QStringLiteral("left(30)"));
    AddCheckSetting(QStringLiteral("CorvantaMonitorsAllowTimeTransfer"), QStringLiteral("Allow Transfer Of Entry Time"), QString());
    AddCheckSetting(QStringLiteral("CorvantaMonitorsLockColumnsFromMonitor"), QStringLiteral("Lock Columns On The Current Entry That Came From Monitor"), QStringLiteral("width(600)"));
    AddSeparator({});
    // Has its own branch in btnSetting_Click and not a row in kTranslateButtons, because the
    // monitor table has an editor of its own.
    AddButtonSetting(QStringLiteral("InterfaceSetupMonitors"), QStringLiteral("Setup Translate Table for Monitors..."), QString());
    // The monitor table is exported and imported by the same two methods as the lab table, with
    // the flag set to true. The tags must differ, as the import asks for its access level under
    // the tag.
    AddButtonSetting(QStringLiteral("InterfaceExportMonitorTranslateTable"), QStringLiteral("Export Translate Table..."), QString());
    AddButtonSetting(QStringLiteral("InterfaceImportMonitorTranslateTable"), QStringLiteral("Import Translate Table..."), QString());

    // Vermont Oxford\General
    AddSection(QStringLiteral("Vermont Oxford\\General"), QStringLiteral("Settings_-_Vermont_Oxford.htm"));
    AddCheckSetting(QStringLiteral("UseVONModule"), QStringLiteral("Use Vermont Oxford Interface"), QString());
    AddTextSetting(QStringLiteral("VONCenterNumber"), QStringLiteral("Center Number:"), QStringLiteral("left(200)|width(60)"));
    // Sets how many months the screen shows at first, from 1 to 99.
    AddIntegerSetting(QStringLiteral("VONDefaultMonthsForLog"), QStringLiteral("Default Months To Show In Interface:"), QStringLiteral("left(200)|width(60)"), 1, 99);
    AddCheckSetting(QStringLiteral("VONUseExpanded"), QStringLiteral("Enroll Expanded Database Patients"), QStringLiteral("left(100)"));
    AddCheckSetting(QStringLiteral("VONAssumeTempsInFarenheit"), QStringLiteral("Assume Temps Are In Farenheit"), QStringLiteral("left(100)"));
    AddCheckSetting(QStringLiteral("VONSearchForROP"), QStringLiteral("Search Diagnoses In Addition To Eye Exams For ROP"), QStringLiteral("left(100)"));
    AddSeparator({});
    // The server, database, login and password of the eNICQ connection. The password key lacks the
    // eNICQ part that the other three have, and the row in kConnectionButtons repeats that
    // spelling.
    AddTextSetting(QStringLiteral("VONeNICQServerName"), QStringLiteral("eNICQ Database Server Instance Name:"), QStringLiteral("left(175)|width(200)"));
    AddTextSetting(QStringLiteral("VONeNICQDatabaseName"), QStringLiteral("eNICQ Database Name:"), QStringLiteral("left(175)|width(200)"));
    AddTextSetting(QStringLiteral("VONeNICQCommonLoginName"), QStringLiteral("eNICQ Database Login Name:"), QStringLiteral("left(175)|width(200)"));
    AddTextSetting(QStringLiteral("VONCommonLoginPassword"), QStringLiteral("eNICQ Database Login Password:"), QStringLiteral("left(175)|width(200)|password"));
    // Uses the same test as the Pelidra button; the row with this tag supplies the fields and the
    // start of the failure message.
    AddButtonSetting(QStringLiteral("VONTryConnection"), QStringLiteral("Try Connection"), QStringLiteral("left(100)|width(150)"));

    // Daily Extract\General
    AddSection(QStringLiteral("Daily Extract\\General"), QStringLiteral("Settings_-_Daily_Extract.htm"));
    AddCheckSetting(QStringLiteral("DailyExtractEnabled"), QStringLiteral("Use Daily Extract"), QString());
    AddTimeSetting(QStringLiteral("DailyExtractRunTime"), QStringLiteral("Extraction Delay Time"), QString());
    // Shows the log with the newest entry first. It changes nothing, so it is open to those who
    // may not save settings.
    AddButtonSetting(QStringLiteral("DailyExtractViewLog"), QStringLiteral("View Log"), QStringLiteral("left(100)|width(150)"));
    AddSeparator({});
    // The server is declared first here, while kConnectionButtons lists the login first. Fields
    // are found by key, so the order on the screen is free.
    AddTextSetting(QStringLiteral("DailyExtractSQLInstance"), QStringLiteral("Database Server Instance Name:"), QStringLiteral("left(175)|width(200)"));
    AddTextSetting(QStringLiteral("DailyExtractSQLDatabase"), QStringLiteral("Database Name:"), QStringLiteral("left(175)|width(200)"));
    // The table and its two columns are not part of the connection. The test below only opens the
    // database, so its success does not show that these names exist.
    AddTextSetting(QStringLiteral("DailyExtractSQLTableName"), QStringLiteral("Database Table Name:"), QStringLiteral("left(175)|width(200)"));
    AddTextSetting(QStringLiteral("DailyExtractSQLDateColumnName"), QStringLiteral("Database Date Column Name:"), QStringLiteral("left(200)|width(200)"));
    AddTextSetting(QStringLiteral("DailyExtractXMLColumnName"), QStringLiteral("Database XML Column Name:"), QStringLiteral("left(200)|width(200)"));
    AddTextSetting(QStringLiteral("DailyExtractSQLUser"), QStringLiteral("Database Login Name:"), QStringLiteral("left(175)|width(200)"));
    AddTextSetting(QStringLiteral("DailyExtractSQLPassword"), QStringLiteral("Database Login Password:"), QStringLiteral("left(175)|width(200)|password"));
    // The password typed above is used for the test as it stands; a stored one is sent only to the
    // place it was stored for.
    AddButtonSetting(QStringLiteral("DailyExtractTryConnection"), QStringLiteral("Try Connection"), QStringLiteral("left(100)|width(150)"));
    AddSeparator({});
    // Forgets the last day sent, after a question. The transmission itself does not start from
    // this button.
    AddButtonSetting(QStringLiteral("DailyExtractResetLastDay"), QStringLiteral("Retry Last Transmission"), QStringLiteral("left(100)|width(150)"));
}

} // namespace tavrel
