/*
 * Supplies the built-in value of a setting that has no stored one. DefaultConfigItem finds the key
 * in an index over a constant table, and the entry's kind decides whether the value is a literal
 * or comes from a form function. Form functions draw on environment variables of the installation
 * and on other settings read through ConfigItem. Such a read can itself lead back into this table
 * when that other setting has no row, so formed defaults must not depend on each other in a
 * circle. Errors raised while forming a value travel up to the guard in DefaultConfigItem.
 */
#include "startup/modSettingsDefaults.h"
#include "core/ConfigItem.h"
#include "core/Globals.h"
#include "data/VbText.h"
#include "core/modErrorHandling.h"
#include "data/RuntimeError.h"
#include "platform/UiSeam.h"

#include <QHash>

#include <algorithm>
#include <iterator>

namespace tavrel {
namespace {

// Defaults that depend on the site an installation serves (its note report files, note
// layout and site paths) are installation data: each comes from the environment
// variable TAVREL_DEFAULT_<KEY IN UPPER CASE> and, when that is empty, from the same
// fallback an unlisted site gets.
QString installationDefault(const char* key) {
    // The key's own spelling does not matter here: both "notecommentoffset" and
    // "NoteCommentOffset" lead to TAVREL_DEFAULT_NOTECOMMENTOFFSET.
    const QString name = QStringLiteral("TAVREL_DEFAULT_") + QString::fromLatin1(key).toUpper();
    // An unset variable and an empty one both come back as an empty string, which callers treat as
    // not configured. The converted name is a temporary that lasts until the call has returned, so
    // its pointer must not be kept.
    return qEnvironmentVariable(name.toLocal8Bit().constData());
}

// For defaults where any configured text is acceptable as it stands; callers that must check or
// convert the text use the overload without a fallback.
QString installationDefault(const char* key, const QString& fallback) {
    const QString configured = installationDefault(key);
    return configured.isEmpty() ? fallback : configured;
}

// Reads a value as a 16-bit whole number (halves round to even); Null raises 94,
// anything not numeric 13, a value out of range 6.
int defaultsToInteger(const QVariant& value) {
    if (value.isNull()) throw RuntimeError(94, QStringLiteral("Invalid use of Null"));
    const std::int32_t n = ToLong(value);
    // Narrows the 32-bit result to 16 bits, with both ends allowed: 32767 passes and 32768 raises
    // the overflow error.
    if (n < -32768 || n > 32767) raiseError(err::Overflow);
    return n;
}

// The reports folder with its separator; stored folders end in "\", but a folder
// written with "/" only (a server path on this platform) keeps "/".
QString defaultsReportsFolder() {
    const QVariant folder = ConfigItem(QStringLiteral("SQLServerReportsFolder"));
    // SQLServerReportsFolder has no entry in the default table, so it reads as Null until it has a
    // row. Raising here keeps a report path from being formed without its folder.
    if (folder.isNull()) throw RuntimeError(94, QStringLiteral("Invalid use of Null"));
    QString text = VbText(folder);
    // A folder that already ends in either separator is left alone. Otherwise "/srv/reports" gets
    // "/", while "D:\Reports" gets "\", and so does a path that mixes both kinds or contains
    // neither.
    if (!text.endsWith(u'\\') && !text.endsWith(u'/'))
        text += (text.contains(u'/') && !text.contains(u'\\')) ? u'/' : u'\\';
    return text;
}

// Takes over the value RequireAlternateID has at this moment. Once UseSecondaryID has a row of its
// own, later changes to RequireAlternateID no longer reach it.
bool formUseSecondaryID(QVariant& value) {
    value = ConfigItem(QStringLiteral("RequireAlternateID"));
    return true;
}

// Shared by the four purge settings for ADT, labs, documents and monitors, which therefore start
// with the days set for the log file. If that is 30 when one of them is first read, its default is
// 30; if the log file setting has no row either, its own table entry gives 10.
bool formPurgeDaysFromLogFile(QVariant& value) {
    // Lower case on purpose: a first read adds the log file key in this spelling.
    value = ConfigItem(QStringLiteral("corvantainterfacepurgelogfile"));
    return true;
}

// The file name is the same for every site, so only the folder is looked up, and a Null folder
// ends this with error 94.
bool formFlowsheetFileName(QVariant& value) {
    value = defaultsReportsFolder() + QStringLiteral("flowsheet.rpt");
    return true;
}

// A site without a file of its own has no sensible default: tell the user and leave
// the key without a row, so the next read asks again.
bool formSiteReportFile(const char* key, QVariant& value) {
    // The file name is checked before the folder is read, so a site without one gets the message
    // below and not an error about the reports folder.
    const QString file = installationDefault(key);
    if (file.isEmpty()) {
        MsgBox(QStringLiteral("Could not find the default value for ") + QString::fromLatin1(key) +
                   QStringLiteral(" for the OrgID ") + gOrgID +
                   QStringLiteral(". This should not have happened. Please contact Corvanta for support."),
               vbOKOnly);
        // DefaultConfigItem passes this false on and leaves its caller's value untouched.
        return false;
    }
    // The environment variable holds a file name without a folder: with the folder "D:\Reports"
    // and the name "note.rpt" the value is "D:\Reports\note.rpt". A full path in the variable
    // would end up behind the folder too.
    value = defaultsReportsFolder() + file;
    return true;
}

// A table entry can hold only a function that takes the value, so these wrappers supply the key.
// The name given here must match the table's key, since it selects the environment variable and
// appears in the message to the user.
bool formNoteFileName(QVariant& value) { return formSiteReportFile("NoteFileName", value); }
bool formSignoutSheetFileName(QVariant& value) { return formSiteReportFile("SignoutSheetFileName", value); }

// The fallback stands in only for an empty variable. A configured text that is not a number, or is
// outside the 16-bit range, raises an error and does not quietly become the fallback.
bool formSiteOffset(const char* key, int fallback, QVariant& value) {
    const QString configured = installationDefault(key);
    value = configured.isEmpty() ? fallback : defaultsToInteger(configured);
    return true;
}

// This value also feeds the Offset note header, which subtracts 2 from it, so a different default
// here moves the text in headers formed afterwards.
bool formNoteSectionOffset(QVariant& value) { return formSiteOffset("NoteSectionOffset", 27, value); }
bool formNoteCommentOffset(QVariant& value) { return formSiteOffset("notecommentoffset", 36, value); }

// The forms a default note header can take. A new member needs a word in siteNoteHeaderLayout and
// a case in noteHeaderText; without the case the template would come out empty.
enum class NoteHeaderLayout { Offset, Wide, SignedBy };

// The layout an installation names: "offset", "wide" or "signedby".
NoteHeaderLayout siteNoteHeaderLayout(const char* key, NoteHeaderLayout fallback) {
    // Blanks around the word and its case do not count, so " Wide " selects the wide layout.
    const QString configured = installationDefault(key).trimmed().toLower();
    if (configured.isEmpty()) return fallback;
    if (configured == QLatin1String("offset")) return NoteHeaderLayout::Offset;
    if (configured == QLatin1String("wide")) return NoteHeaderLayout::Wide;
    if (configured == QLatin1String("signedby")) return NoteHeaderLayout::SignedBy;
    // An unknown word raises an error naming the key and the word. Taking the fallback would hide
    // a typing mistake in the installation's configuration behind a header that looks plausible.
    throw RuntimeError(err::InvalidProcedureCall,
                       QStringLiteral("The note header layout \"") + configured + QStringLiteral("\" configured for ") +
                           QString::fromLatin1(key) + QStringLiteral(" is not offset, wide or signedby."));
}

// Picks the age part from AgeDisplay. The comparison is exact, case included: "Day of Life", which
// is also that setting's default, gives the DOL form, and any other text gives the age in days.
// The %...% marks remain in the result as plain text; nothing is filled in here.
QString noteHeaderAge() {
    return VbText(ConfigItem(QStringLiteral("AgeDisplay"))) == QLatin1String("Day of Life")
               ? QStringLiteral("DOL #%PTDOL%")
               : QStringLiteral("%PTAge% Days");
}

// Builds the template text for one layout, including the age form valid at this moment. Once the
// header setting has a row, a later change of AgeDisplay or NoteSectionOffset does not alter it.
QString noteHeaderText(NoteHeaderLayout layout) {
    // Closes the parenthesis that each layout opens just before the age, so a new layout has to
    // open one as well.
    const QString tail = QStringLiteral(")      %PTPMA% weeks");
    switch (layout) {
    case NoteHeaderLayout::Offset: {
        const QString age = noteHeaderAge();
        // With the default NoteSectionOffset of 27 this gives 25, and the template contains
        // %sp(25)%. The finished number is written into the text, not a reference to the setting.
        const int offset = ConfigItemNumber(QStringLiteral("NoteSectionOffset")) - 2;
        return QStringLiteral("%DocDateTime% %sp(") + QString::number(offset) +
               QStringLiteral(")% %PTName% - %DocDate% %sp(17)% (") + age + tail;
    }
    // The spacing in this layout and the next is fixed, so NoteSectionOffset is not read for them
    // and has no effect on them.
    case NoteHeaderLayout::Wide:
        return QStringLiteral("%DocDateTime%-%DocType% %sp(57)% (") + noteHeaderAge() + tail;
    case NoteHeaderLayout::SignedBy:
        return QStringLiteral("%DocDateTime% - %DocType% - SIGNED BY %SignerFN% %SignerLN% %sp(10)% (") +
               noteHeaderAge() + tail;
    }
    // Each named layout returns above; only a value outside the enum arrives here, and it gives an
    // empty template.
    return {};
}

// Unless configured, unsigned notes get the Offset layout, which has no signer marks in it.
bool formNoteHeaderTemplateUnsigned(QVariant& value) {
    value = noteHeaderText(siteNoteHeaderLayout("NoteHeaderTemplateUnsigned", NoteHeaderLayout::Offset));
    return true;
}

// The signed header has its own environment variable, so an installation can change one header and
// leave the other. Its fallback is the layout that carries the signer's name.
bool formNoteHeaderTemplateSigned(QVariant& value) {
    value = noteHeaderText(siteNoteHeaderLayout("NoteHeaderTemplateSigned", NoteHeaderLayout::SignedBy));
    return true;
}

// Shared by the path default and the start folder default, so that configuring the path alone
// moves both.
QString pelidraExePath() {
    return installationDefault("PelidraEXEPath", QStringLiteral("C:\\Program Files\\Pelidra\\Pelidra.exe"));
}

// The path may contain blanks and is handed over without quotation marks.
bool formPelidraEXEPath(QVariant& value) {
    value = pelidraExePath();
    return true;
}

// Unless configured, the program starts in the folder of its executable.
bool formPelidraEXEStartIn(QVariant& value) {
    QString folder = installationDefault("PelidraEXEStartIn");
    if (folder.isEmpty()) {
        // The folder follows the installation's default path, not the stored PelidraEXEPath
        // setting; a path edited in the settings has no influence here.
        const QString exe = pelidraExePath();
        // Cuts at the last separator of either kind and drops it: "C:\Program
        // Files\Pelidra\Pelidra.exe" gives "C:\Program Files\Pelidra". A bare file name has no
        // separator, both searches return -1, and the lower bound of 0 then gives an empty folder;
        // left(-1) would return the whole file name instead.
        folder = exe.left(std::max<qsizetype>(0, std::max(exe.lastIndexOf(u'\\'), exe.lastIndexOf(u'/'))));
    }
    value = folder;
    return true;
}

// Unlike the report files, this is a complete path: the reports folder is not put in front, so a
// configured value must include its own folder.
bool formNomogramName(QVariant& value) {
    value = installationDefault("NomogramName", QStringLiteral("C:\\Tavrel\\Images\\Nomogram.jpg"));
    return true;
}

// Only the server of the bilirubin tool is the installation's (TAVREL_DEFAULT_BILITOOLSERVER,
// scheme and host); its page and query are fixed.
bool formBiliToolURL(QVariant& value) {
    // The fixed part begins with "/", so slashes at the end of the configured server are cut
    // first, however many there are. Otherwise the address would contain a double slash before the
    // page name.
    QString server = installationDefault("BiliToolServer", QStringLiteral("https://bilitool.example.org"));
    while (server.endsWith(u'/')) server.chop(1);
    // {HOURS} and {BILIRUBIN} are stored as they stand, as places for the values of a particular
    // patient; no value is put in here.
    value = server + QStringLiteral("/auto?hours={HOURS}&bilirubin={BILIRUBIN}&units=us&Submit=Submit");
    return true;
}

// The initializers fill the entry by position: key, kind, text, number, truth, form function,
// attributes. formDefaultValue reads just the field that belongs to the kind, so the others hold
// neutral values. A change in the order of the struct's fields has to be repeated in all of these
// helpers.
constexpr DefaultSettingEntry settingText(const char* key, const char* text) {
    return {key, DefaultKind::Text, text, 0, false, nullptr, 0};
}
// The value reaches the caller as a whole number, whereas settingText("AutoLogoutMinutes", "0")
// yields the text "0". Moving an entry from one helper to the other changes the type callers
// receive.
constexpr DefaultSettingEntry settingNumber(const char* key, int number) {
    return {key, DefaultKind::Number, nullptr, number, false, nullptr, 0};
}
// Yields a real truth value, not the text "True" or "False" that several older-style entries hold
// through settingText; code that compares texts sees a difference between the two.
constexpr DefaultSettingEntry settingTruth(const char* key, bool truth) {
    return {key, DefaultKind::Truth, nullptr, 0, truth, nullptr, 0};
}
// The function runs when the default is asked for, not when the table is set up, so it sees the
// settings and environment of that moment. It must not be null, because formDefaultValue calls it
// without a check.
constexpr DefaultSettingEntry settingFormed(const char* key, FormDefault form) {
    return {key, DefaultKind::Formed, nullptr, 0, false, form, 0};
}
// An empty password, stored enciphered.
constexpr DefaultSettingEntry settingSecret(const char* key) {
    // Differs from settingText only in the attributes of 1. Nothing is enciphered here:
    // DefaultConfigItem hands out the value in clear with the attributes beside it, so a caller
    // that stores it has to heed them.
    return {key, DefaultKind::Text, "", 0, false, nullptr, 1};
}

// Keys are matched without regard to case, so two spellings that differ only in case are the same
// key. The order of entries and groups has no effect on a lookup. Changing a default reaches only
// installations where the key has no row yet, because a stored row is read in preference to it.
// Backslashes in paths are doubled as C++ literals require; the value itself has single ones.
constexpr DefaultSettingEntry kDefaultSettings[] = {
    // Audit trail (3)
    settingText("AuditTrailInsertOn", "False"),
    settingText("AuditViewCopyPrint", "False"),
    settingTruth("AuditIntegrity", false),

    // Start-up, login and passwords (19)
    settingText("StartupCheck", "True"),
    settingText("ServerUpdatePath", ""),
    settingText("LoginMessage", ""),
    settingText("AllowDontDisplayMessage", "True"),
    settingText("LockNFailedAttempts", "0"),
    settingText("FailedCheckMinutes", "10"),
    settingText("FailedLockoutMinutes", "60"),
    settingText("AutoLockoutMinutes", "10"),
    settingText("AutoLogoutMinutes", "0"),
    settingText("MinPasswordLength", "4"),
    settingText("MaxPasswordLength", "15"),
    settingText("MaxPasswordDays", "0"),
    settingText("UserInactiveDays", "0"),
    settingText("PasswordsCaseSensitive", "False"),
    settingText("PasswordsAlphaNum", "False"),
    settingText("PasswordsSpecialChar", "False"),
    settingText("AllowOneLogin", "False"),
    settingText("BreakGlassAllowed", "False"),
    settingText("DisableUsers", "False"),

    // Signing (7)
    settingTruth("RequirePasswordAtSigning", false),
    settingTruth("SigningPIN", false),
    settingNumber("SigningPINMinLength", 5),
    settingNumber("SigningPINMaxLength", 9),
    settingTruth("SigningPINCaseSensitive", true),
    settingTruth("SigningPINAlphaNumeric", true),
    settingTruth("SigningPINSpecialChar", true),

    // Sibling database link (8)
    settingText("PelidraEnabled", "False"),
    settingText("PelidraSQLServerName", ""),
    settingText("PelidraDatabaseName", ""),
    settingText("PelidraDatabaseLogin", ""),
    settingSecret("PelidraDatabasePassword"),
    settingFormed("PelidraEXEPath", formPelidraEXEPath),
    settingFormed("PelidraEXEStartIn", formPelidraEXEStartIn),
    settingTruth("FHHUsePelidraDb", false),

    // Patient identification, admission and locations (32)
    settingText("DefaultState", "Illinois"),
    settingText("patientlistfastlimit", "1"),
    settingText("requiremrn", "True"),
    settingText("RequireBandNumber", "False"),
    settingText("BandNumberLabel", "Band Number"),
    settingText("RequirePrimaryID", "False"),
    settingText("AlternateIDLabel", "Alternate ID"),
    settingFormed("UseSecondaryID", formUseSecondaryID),
    settingText("DefaultAdmitDateTime", "False"),
    settingNumber("GAWeeksDefault", 1),
    settingTruth("GAWeeksDefaultWarning", true),
    settingNumber("BirthWeightDefault", 1),
    settingTruth("BirthWeightDefaultWarning", true),
    settingText("OutsideHospitalIDDefault", "unk"),
    settingTruth("OutsideHospitalIDDefaultWarning", true),
    settingText("DefaultDeptID", "NRSIC"),
    settingText("DeptLabel", "Room"),
    settingText("Location1Label", ""),
    settingText("Location2Label", ""),
    settingText("Location1Required", "False"),
    settingText("Location2Required", "False"),
    settingText("DefaultLocation1", ""),
    settingText("DefaultLocation2", ""),
    settingNumber("admitmatchinglimitminutes", 0),
    settingTruth("autoaddpayors", false),
    settingText("LimitAttendingListToNEOSpecialty", "False"),
    settingTruth("RequireEDC", true),
    settingTruth("ADTUseQuickAdmit", false),
    settingTruth("FeatureLockfrmQuickEntry", false),
    settingText("QuickAdmitFields", ""),
    settingText("QuickAdmitFieldsDraft", ""),
    settingTruth("AutoCalculateLMPWhenNotOnQuickAdmit", false),

    // Interfaces: general, admissions and labs (29)
    settingTruth("UseCorvantaInterface", false),
    settingText("CorvantaHL7Path", ""),
    settingText("CorvantaInterfacePath", ""),
    settingTruth("CorvantaADT", false),
    settingNumber("CorvantaADTViewDays", 7),
    settingNumber("CorvantaStaleADTDays", 10),
    settingTruth("CorvantaADTShowLatestOnly", false),
    settingTruth("UseTodayAsAdmitOnA02Warning", true),
    settingTruth("CorvantaUseTodayAsAdmitOnA02", false),
    settingText("CorvantaDepartmentFilter", ""),
    settingText("CorvantaNicuDepartments", ""),
    settingTruth("CorvantaLabs", false),
    settingTruth("CorvantaLabUseOBXTXNotes", true),
    settingTruth("CorvantaLabUseNTENotes", true),
    settingTruth("CorvantaLabUseSingleOBX", false),
    settingText("CorvantaLabOBXSeparator", "~"),
    settingTruth("CorvantaLabMatchOnMRN", true),
    settingNumber("CorvantaLabViewDays", 7),
    settingNumber("CorvantaStaleLabDays", 10),
    settingTruth("CorvantaLabShowWarning", true),
    settingTruth("CorvantaLabAlwaysShowMCID", false),
    settingTruth("CorvantaShowFirstViewedDate", true),
    settingText("CorvantaLabsDefaultTime", "00:00"),
    settingTruth("CorvantaLabsAllowLabWithNoTime", false),
    settingNumber("CorvantaInterfacePurgeLogFile", 10),
    settingFormed("CorvantaInterfacePurgeADT", formPurgeDaysFromLogFile),
    settingFormed("CorvantaInterfacePurgeLabs", formPurgeDaysFromLogFile),
    settingFormed("CorvantaInterfacePurgeDocuments", formPurgeDaysFromLogFile),
    settingFormed("CorvantaInterfacePurgeMonitors", formPurgeDaysFromLogFile),

    // Interfaces: monitors (13)
    settingTruth("CorvantaMonitors", false),
    settingTruth("CorvantaMonitorsMatchOnMRN", true),
    settingTruth("CorvantaMonitorsSortDESC", true),
    settingNumber("CorvantaMonitorHours", 2),
    settingTruth("CorvantaMonitorsShowValueRanges", true),
    settingTruth("CorvantaMonitorsAlsoLogSuccessful", false),
    settingTruth("CorvantaMonitorsAutomaticallyOpenForNewEntries", true),
    settingTruth("CorvantaMonitorsAutomaticallyOnRevisions", false),
    settingNumber("CorvantaMonitorsSelectedItemBackgroundColor", 8036607),
    settingNumber("CorvantaMonitorsInvalidItemBackgroundColor", 255),
    settingTruth("corvantamonitorsretainselections", true),
    settingTruth("CorvantaMonitorsAllowTimeTransfer", false),
    settingTruth("CorvantaMonitorsLockColumnsFromMonitor", false),

    // Outbound documents (27)
    settingTruth("CorvantaMDM", false),
    settingTruth("CorvantaMDMAllowUpdates", true),
    settingText("CorvantaMDMNumHoursPending", "4"),
    settingTruth("CorvantaMDMSendMDDictationCodeAsOriginator", false),
    settingText("MDMMenuText", "Send to HIS"),
    settingNumber("MDMLineWidth", 80),
    settingNumber("MDMNoteIndentOutlineTopic", 5),
    settingNumber("MDMNoteIndentComment", 10),
    settingText("MDMTranscriptionistID", ""),
    settingTruth("MDMBatchSendAtDischarge", false),
    settingTruth("MDMSendAtSign", false),
    settingTruth("mdmincludecreationdatetime", false),
    settingText("MDMOrgDocCode", "F"),
    settingText("MDMCorrDocCode", "C"),
    settingText("MDMFSSignerAs", "NOONE"),
    settingText("MDMFSPreparerAs", "NOONE"),
    settingTruth("MDMRequireSignerDict", false),
    settingTruth("MDMRequireSignerNPI", false),
    settingTruth("MDMRequirePreparerDict", false),
    settingTruth("MDMRequirePreparerNPI", false),
    settingTruth("MDMLastNameReorder", false),
    settingTruth("MDMAllowResendOfOriginal", false),
    settingTruth("MDMCheckForUnsentAtBatch", true),
    settingTruth("MDMAllowNewIDChange", false),
    settingTruth("MDMAllowNewMRN", true),
    settingTruth("MDMAllowNewActNum", true),
    settingTruth("MDMAllowNewSecondaryID", true),

    // Notes, templates and comments (40)
    settingText("AgeDisplay", "Day of Life"),
    settingText("NoteCompleteDefault", "Yes"),
    settingText("GeneralCommentsPrint", "Most Recent for User"),
    settingText("PhysicalExamsPrint", "Most Recent for User"),
    settingText("AllowGlobalTemplates", "True"),
    settingText("AllowPersonalTemplates", "True"),
    settingText("AllowGlobalNoteLineComments", "True"),
    settingText("AllowPersonalNoteLineComments", "True"),
    settingText("AllowGlobalPhysicalExamComments", "True"),
    settingText("AllowPersonalPhysicalExamComments", "True"),
    settingText("AllowCopyToNewOnPhysicalExam", "True"),
    settingText("AllowInsertAppendForPhysicalExams", "False"),
    settingText("AllowGlobalProcedureComments", "True"),
    settingText("AllowPersonalProcedureComments", "True"),
    settingText("AllowGlobalTextCommentTemplates", "True"),
    settingText("AllowPersonalTextCommentTemplates", "True"),
    settingTruth("PromptForProcedureNote", true),
    settingText("AdmitProceduresinAdmitHistoryText", "Personal Procedure Template Text"),
    settingTruth("IncludePregnancyHistoryOnAHT", false),
    settingTruth("DocAdmitHistIncResusc", false),
    settingTruth("DocDiaperCountsFN", false),
    settingTruth("DocAdmitHistBirthMeasurements", false),
    settingTruth("AllowCorrectionsToSignedNotes", false),
    settingNumber("NoteDateRangeDays", 1),
    settingTruth("AllowNoteCopy", true),
    settingTruth("AllowTextView", false),
    settingTruth("CheckUnsignedAtBatch", true),
    settingText("ClinicianNameNoteFormat", "LastName, FirstName"),
    settingFormed("NoteHeaderTemplateUnsigned", formNoteHeaderTemplateUnsigned),
    settingFormed("NoteHeaderTemplateSigned", formNoteHeaderTemplateSigned),
    settingText("NoteHeaderTemplateUnsignedBuilder", "###DUMMY###"),
    settingText("NoteHeaderTemplateSignedBuilder", "###DUMMY###"),
    settingFormed("NoteSectionOffset", formNoteSectionOffset),
    settingFormed("notecommentoffset", formNoteCommentOffset),
    settingNumber("notemaxlinelength", 100),
    settingTruth("NoteExportEnabled", false),
    settingText("NotesExportFileNameBuilder", "###DUMMY###"),
    settingFormed("NoteFileName", formNoteFileName),
    settingFormed("SignoutSheetFileName", formSignoutSheetFileName),
    settingFormed("FlowsheetFileName", formFlowsheetFileName),

    // Nursing flowsheet (42)
    settingText("NursingFlowsheetTitle", "Nursing Flowsheet"),
    settingText("NurseAssign", "vitals"),
    settingText("WorkingWtDefault", "Greater of Birth Weight or Current Weight"),
    settingText("BloodDrawScreen", "False"),
    settingText("AutoNurse", "False"),
    settingText("AutoDept", "False"),
    settingText("AllowWoundCaresDefault", "True"),
    settingText("AllowWoundCaresDefaultFromYesterday", "False"),
    settingTruth("ShowGIRCalculation", true),
    settingText("bmi", "False"),
    settingText("RTShowDetailsAutomatically", "False"),
    settingTruth("NursingUseCurrentTime", false),
    settingText("NursingDefaultPrintRev", "prompt"),
    settingTruth("NursingIncludeO2SatsWithouto2ModeOnView", false),
    settingText("S1StartTime", "07:00"),
    settingText("S1PrevDayStart", "00:00"),
    settingText("S1PrevDayEnd", "06:59"),
    settingNumber("S1Hours", 12),
    settingText("S2StartTime", "19:00"),
    settingText("S2PrevDayStart", "00:00"),
    settingText("S2PrevDayEnd", "06:59"),
    settingNumber("S2Hours", 12),
    settingTruth("SetAdmitTimeframe", true),
    settingTruth("SummaryShowValueRangeWarnings", true),
    settingTruth("FlowsheetTooltipShowMinMax", true),
    settingTruth("ShowUpdatedOnInUpdatedByTooltip", true),
    settingTruth("StartFlowsheetMaximized", false),
    settingTruth("EnableNPORestrictions", false),
    settingTruth("BreastMilkVerificationCheckPatientID", false),
    settingText("BreastMilkVerificationWhichID", "Medical Record Number"),
    settingTruth("BreastMilkVerificationRequired", false),
    settingTruth("EyeExamDefaultNormal", false),
    settingText("FluidTargetUnits", "ml/kg/24hrs"),
    settingNumber("FluidTargetPrintTimeframe", 0),
    settingTruth("MlPerHrFluidTarget", false),
    settingTruth("WeightBasedFluidTarget", true),
    settingText("FluidTargetDisplay", "weight-based"),
    settingTruth("FlowsheetExportEnabled", false),
    settingText("FlowsheetExportFolder", ""),
    settingText("FlowsheetExportFileNameFormat", ""),
    settingText("FlowsheetExportFileNameBuilder", "###DUMMY###"),
    settingText("FlowsheetExportFileFormat", "PDF"),

    // Labs, bilirubin and growth charts (8)
    settingText("LabsViewGetPrevOut", "False"),
    settingText("labsmenucheck", "False"),
    settingTruth("showlabuomtooltip", false),
    settingText("ShowBiliTool", "False"),
    settingFormed("BiliToolURL", formBiliToolURL),
    settingFormed("NomogramName", formNomogramName),
    settingText("GrowthChartUnkSex", "noshow"),
    settingText("GrowthChartRef", "userdef"),

    // Discharge planning, reminders and attending list (5)
    settingText("DischargePlanningTitle", "Discharge Planning"),
    settingText("RequireTasksForDischarge", "False"),
    settingTruth("AllowRemiderDateChange", false),
    settingText("ReminderScreenStatusDefault", "Due"),
    settingText("PrintDailyAttending", "True"),

    // Billing labels (14)
    settingText("promptbillingcomplete", "True"),
    settingText("dailybillinglbl99469", "Critical - Less than 29 days old"),
    settingText("dailybillinglbl99472", "Critical - Greater than 28 days old"),
    settingText("dailybillinglbl99478", "VLBW  - Currently less than 1500 g"),
    settingText("dailybillinglbl99479", "LBW - Currently between 1500 - 2500 g"),
    settingText("dailybillinglbl99480", "Currently between 2501 - 5000 g"),
    settingText("dailybillinglbl99233", "High Complexity, only > 5000 g"),
    settingTruth("DailyBillingEnableModerate", false),
    settingText("DailyBillingLBL99232", "Moderate Complexity"),
    settingText("admitbillinglbl99468", "Critical - less than 29 days old"),
    settingText("admitbillinglbl99471", "Critical - greater than 28 days old"),
    settingText("admitbillinglbl99477", "Non-critical"),
    settingText("deliverybillinglbl99464", "Attendance of high risk delivery"),
    settingText("deliverybillinglbl99465", "Neonatal resuscitation IPPV/chest compressions"),

    // Secure file transfer (7)
    settingTruth("SecureTransferEnabled", false),
    settingText("SecureTransferInboundFolderName", "c:\\Export"),
    settingText("SecureTransferOutboundFolderName", "\\\\RemoteServer\\Share\\Export"),
    settingText("SecureTransferVPNConnectionName", ""),
    settingText("SecureTransferVPNUserName", ""),
    settingSecret("SecureTransferVPNPassword"),
    settingTruth("SecureTransferVPNPrompt", false),

    // Info button (4)
    settingTruth("UseInfoButton", false),
    settingText("DiagnosesCodeSystem", "ICD-9"),
    settingText("BaseURL", ""),
    settingText("InfoButtonText", "Info Button"),

    // Vermont Oxford export (10)
    settingTruth("UseVONModule", false),
    settingText("VONCenterNumber", "100"),
    settingNumber("VONDefaultMonthsForLog", 12),
    settingTruth("VONUseExpanded", false),
    settingTruth("VONAssumeTempsInFarenheit", false),
    settingTruth("VONSearchForROP", false),
    settingText("VONeNICQServerName", "(local)\\VONENICQDB"),
    settingText("VONeNICQDatabaseName", "enicqdb"),
    settingText("VONeNICQCommonLoginName", ""),
    settingSecret("VONCommonLoginPassword"),   // a password: never stored in clear

    // Time zone (2)
    settingTruth("TimezoneOffsetEnabled", false),
    settingText("TimezoneOffsetName", ""),

    // Daily extract (9)
    settingTruth("DailyExtractEnabled", false),
    settingText("DailyExtractRunTime", "00:01"),
    settingText("DailyExtractSQLInstance", ""),
    settingText("DailyExtractSQLDatabase", ""),
    settingText("DailyExtractSQLUser", ""),
    settingSecret("DailyExtractSQLPassword"),  // a password: never stored in clear
    settingText("DailyExtractSQLTableName", ""),
    settingText("DailyExtractSQLDateColumnName", ""),
    settingText("DailyExtractXMLColumnName", ""),
};

// The index is built at the first call and kept for the rest of the run; C++ guarantees that this
// happens once, even with several threads. It stores pointers to the table's entries, which stay
// valid because the table is constant and exists as long as the program does.
const QHash<QString, const DefaultSettingEntry*>& defaultSettingIndex() {
    static const auto index = [] {
        QHash<QString, const DefaultSettingEntry*> byKey;
        byKey.reserve(std::size(kDefaultSettings));
        for (const DefaultSettingEntry& entry : kDefaultSettings) {
            // Keys go in as lower case and DefaultConfigItem lowers what it looks up, so a request
            // for "RequireMRN" finds the entry written "requiremrn". Both sides must keep the same
            // conversion.
            const QString key = QString::fromLatin1(entry.key).toLower();
            // Keys are unique; should one repeat, the first keeps deciding.
            if (!byKey.contains(key)) byKey.insert(key, &entry);
        }
        return byKey;
    }();
    return index;
}

// Text, Number and Truth entries always succeed and set a string, an int or a bool. Only a Formed
// entry can decline, or raise an error on the way.
bool formDefaultValue(const DefaultSettingEntry& entry, QVariant& value) {
    switch (entry.kind) {
    case DefaultKind::Text: value = QString::fromLatin1(entry.text); return true;
    case DefaultKind::Number: value = entry.number; return true;
    case DefaultKind::Truth: value = entry.truth; return true;
    // A false result means there is no usable default, as for a report file the installation has
    // not named; it goes to the caller unchanged.
    case DefaultKind::Formed: return entry.form(value);
    }
    return false;
}

} // namespace

// Gives a read-only view of the table itself, in the order written, with no copy made. The view
// stays valid for the whole run.
std::span<const DefaultSettingEntry> defaultSettingTable() { return kDefaultSettings; }

// Returns true only when a value was formed. Either output pointer may be null when the caller
// does not need that part, and on false neither output has been written.
bool DefaultConfigItem(const QString& key, QVariant* value, QVariant* attributes) {
    const DefaultSettingEntry* entry = defaultSettingIndex().value(key.toLower());
    // A key with neither row nor default reads as Null; nothing ends for a missing setting.
    if (!entry) return false;

    // The value is formed in a local first, so a form function that fails halfway cannot leave a
    // partial result in the caller's variable.
    QVariant formed;
    // Starts as false so that an error which interrupts the guarded call before its assignment
    // counts as having no default, should control come back here.
    bool ok = false;
    RunGuarded(QStringLiteral("modSettings"), QStringLiteral("DefaultConfigItem"),
               [&] { ok = formDefaultValue(*entry, formed); });
    if (!ok) return false;
    // The attributes come from the table entry for every kind, formed values included, and are
    // written only after forming has succeeded.
    if (attributes) *attributes = entry->attributes;
    if (value) *value = formed;
    return true;
}

} // namespace tavrel
