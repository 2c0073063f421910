#include "core/SiteSettingKinds.h"

#include "core/MomentTyping.h"
#include "data/TypedNumbers.h"

#include <QStringList>

#include <cmath>

namespace tavrel {

namespace {

using K = SiteSettingKind;

// Every setting the program reads, by the kind every reader and writer takes
// it as. Numbers carry the limits their readers need (the settings screen's
// boxes show the same); colours are Windows RGB numbers.
constexpr SiteSettingSpec kSettings[] = {
    {"AuditTrailInsertOn", K::YesNo},
    {"AuditViewCopyPrint", K::YesNo},
    {"AuditIntegrity", K::YesNo},
    {"StartupCheck", K::YesNo},
    {"ServerUpdatePath", K::Text},
    {"LoginMessage", K::Text},
    {"AllowDontDisplayMessage", K::YesNo},
    {"LockNFailedAttempts", K::Number, 0, 32767},
    {"FailedCheckMinutes", K::Number, 0, 32767},
    {"FailedLockoutMinutes", K::Number, 0, 32767},
    {"AutoLockoutMinutes", K::Number, 0, 546},
    {"AutoLogoutMinutes", K::Number, 0, 546},
    {"MinPasswordLength", K::Number, 4, 15},
    {"MaxPasswordLength", K::Number, 4, 15},
    {"MaxPasswordDays", K::Number, 0, 32767},
    {"UserInactiveDays", K::Number, 0, 32767},
    {"PasswordsCaseSensitive", K::YesNo},
    {"PasswordsAlphaNum", K::YesNo},
    {"PasswordsSpecialChar", K::YesNo},
    {"AllowOneLogin", K::YesNo},
    {"BreakGlassAllowed", K::YesNo},
    {"DisableUsers", K::YesNo},
    {"RequirePasswordAtSigning", K::YesNo},
    {"SigningPIN", K::YesNo},
    {"SigningPINMinLength", K::Number, 5, 35},
    {"SigningPINMaxLength", K::Number, 5, 35},
    {"SigningPINCaseSensitive", K::YesNo},
    {"SigningPINAlphaNumeric", K::YesNo},
    {"SigningPINSpecialChar", K::YesNo},
    {"PelidraEnabled", K::YesNo},
    {"PelidraSQLServerName", K::Text},
    {"PelidraDatabaseName", K::Text},
    {"PelidraDatabaseLogin", K::Text},
    {"PelidraDatabasePassword", K::Text},
    {"PelidraEXEPath", K::Text},
    {"PelidraEXEStartIn", K::Text},
    {"FHHUsePelidraDB", K::YesNo},
    {"DefaultState", K::Text},
    {"patientlistfastlimit", K::Number, 0, 32767},
    {"requiremrn", K::YesNo},
    {"RequireBandNumber", K::YesNo},
    {"BandNumberLabel", K::Text},
    {"RequirePrimaryID", K::YesNo},
    {"AlternateIDLabel", K::Text},
    {"UseSecondaryID", K::YesNo},
    {"DefaultAdmitDateTime", K::YesNo},
    {"GAWeeksDefault", K::Number, 1, 100},
    {"GAWeeksDefaultWarning", K::YesNo},
    {"BirthWeightDefault", K::Number, 1, 3000},
    {"BirthWeightDefaultWarning", K::YesNo},
    {"OutsideHospitalIDDefault", K::Text},
    {"OutsideHospitalIDDefaultWarning", K::YesNo},
    {"DefaultDeptID", K::Text},
    {"DeptLabel", K::Text},
    {"Location1Label", K::Text},
    {"Location2Label", K::Text},
    {"Location1Required", K::YesNo},
    {"Location2Required", K::YesNo},
    {"DefaultLocation1", K::Text},
    {"DefaultLocation2", K::Text},
    {"admitmatchinglimitminutes", K::Number, 0, 32767},
    {"autoaddpayors", K::YesNo},
    {"LimitAttendingListToNEOSpecialty", K::YesNo},
    {"RequireEDC", K::YesNo},
    {"ADTUseQuickAdmit", K::YesNo},
    {"FeatureLockfrmQuickEntry", K::YesNo},
    {"QuickAdmitFields", K::Text},
    {"QuickAdmitFieldsDraft", K::Text},
    {"AutoCalculateLMPWhenNotOnQuickAdmit", K::YesNo},
    {"UseCorvantaInterface", K::YesNo},
    {"CorvantaHL7Path", K::Text},
    {"CorvantaInterfacePath", K::Text},
    {"CorvantaADT", K::YesNo},
    {"CorvantaADTViewDays", K::Number, 0, 9999},
    {"CorvantaStaleADTDays", K::Number, 0, 9999},
    {"CorvantaADTShowLatestOnly", K::YesNo},
    {"UseTodayAsAdmitOnA02Warning", K::YesNo},
    {"CorvantaUseTodayAsAdmitOnA02", K::YesNo},
    {"CorvantaDepartmentFilter", K::Text},
    {"CorvantaNicuDepartments", K::Text},
    {"CorvantaLabs", K::YesNo},
    {"CorvantaLabUseOBXTXNotes", K::YesNo},
    {"CorvantaLabUseNTENotes", K::YesNo},
    {"CorvantaLabUseSingleOBX", K::YesNo},
    {"CorvantaLabOBXSeparator", K::Text},
    {"CorvantaLabMatchOnMRN", K::YesNo},
    {"CorvantaLabViewDays", K::Number, 0, 9999},
    {"CorvantaStaleLabDays", K::Number, 0, 9999},
    {"CorvantaLabShowWarning", K::YesNo},
    {"CorvantaLabAlwaysShowMCID", K::YesNo},
    {"CorvantaShowFirstViewedDate", K::YesNo},
    {"CorvantaLabsDefaultTime", K::Time},
    {"CorvantaLabsAllowLabWithNoTime", K::YesNo},
    {"CorvantaInterfacePurgeLogFile", K::Number, 0, 9999},
    {"CorvantaInterfacePurgeADT", K::Number, 0, 9999},
    {"CorvantaInterfacePurgeLabs", K::Number, 1, 14},
    {"CorvantaInterfacePurgeDocuments", K::Number, 0, 9999},
    {"CorvantaInterfacePurgeMonitors", K::Number, 0, 9999},
    {"CorvantaMonitors", K::YesNo},
    {"CorvantaMonitorsMatchOnMRN", K::YesNo},
    {"CorvantaMonitorsSortDESC", K::YesNo},
    {"CorvantaMonitorHours", K::Number, 1, 24},
    {"CorvantaMonitorsShowValueRanges", K::YesNo},
    {"CorvantaMonitorsAlsoLogSuccessful", K::YesNo},
    {"CorvantaMonitorsAutomaticallyOpenForNewEntries", K::YesNo},
    {"CorvantaMonitorsAutomaticallyOnRevisions", K::YesNo},
    {"CorvantaMonitorsSelectedItemBackgroundColor", K::Number, 0, 16777215},
    {"CorvantaMonitorsInvalidItemBackgroundColor", K::Number, 0, 16777215},
    {"corvantamonitorsretainselections", K::YesNo},
    {"CorvantaMonitorsAllowTimeTransfer", K::YesNo},
    {"CorvantaMonitorsLockColumnsFromMonitor", K::YesNo},
    {"CorvantaMDM", K::YesNo},
    {"CorvantaMDMAllowUpdates", K::YesNo},
    {"CorvantaMDMNumHoursPending", K::Number, 0, 32767},
    {"CorvantaMDMSendMDDictationCodeAsOriginator", K::YesNo},
    {"MDMMenuText", K::Text},
    {"MDMLineWidth", K::Number, 35, 8000},
    {"MDMNoteIndentOutlineTopic", K::Number, 0, 100},
    {"MDMNoteIndentComment", K::Number, 0, 100},
    {"MDMTranscriptionistID", K::Text},
    {"MDMBatchSendAtDischarge", K::YesNo},
    {"MDMSendAtSign", K::YesNo},
    {"mdmincludecreationdatetime", K::YesNo},
    {"MDMOrgDocCode", K::Text},
    {"MDMCorrDocCode", K::Text},
    {"MDMFSSignerAs", K::Text},
    {"MDMFSPreparerAs", K::Text},
    {"MDMRequireSignerDict", K::YesNo},
    {"MDMRequireSignerNPI", K::YesNo},
    {"MDMRequirePreparerDict", K::YesNo},
    {"MDMRequirePreparerNPI", K::YesNo},
    {"MDMLastNameReorder", K::YesNo},
    {"MDMAllowResendOfOriginal", K::YesNo},
    {"MDMCheckForUnsentAtBatch", K::YesNo},
    {"MDMAllowNewIDChange", K::YesNo},
    {"MDMAllowNewMRN", K::YesNo},
    {"MDMAllowNewActNum", K::YesNo},
    {"MDMAllowNewSecondaryID", K::YesNo},
    {"AgeDisplay", K::Text},
    {"NoteCompleteDefault", K::Text},
    {"GeneralCommentsPrint", K::Text},
    {"PhysicalExamsPrint", K::Text},
    {"AllowGlobalTemplates", K::YesNo},
    {"AllowPersonalTemplates", K::YesNo},
    {"AllowGlobalNoteLineComments", K::YesNo},
    {"AllowPersonalNoteLineComments", K::YesNo},
    {"AllowGlobalPhysicalExamComments", K::YesNo},
    {"AllowPersonalPhysicalExamComments", K::YesNo},
    {"AllowCopyToNewOnPhysicalExam", K::YesNo},
    {"AllowInsertAppendForPhysicalExams", K::YesNo},
    {"AllowGlobalProcedureComments", K::YesNo},
    {"AllowPersonalProcedureComments", K::YesNo},
    {"AllowGlobalTextCommentTemplates", K::YesNo},
    {"AllowPersonalTextCommentTemplates", K::YesNo},
    {"PromptForProcedureNote", K::YesNo},
    {"AdmitProceduresinAdmitHistoryText", K::Text},
    {"IncludePregnancyHistoryOnAHT", K::YesNo},
    {"DocAdmitHistIncResusc", K::YesNo},
    {"DocDiaperCountsFN", K::YesNo},
    {"DocAdmitHistBirthMeasurements", K::YesNo},
    {"AllowCorrectionsToSignedNotes", K::YesNo},
    {"NoteDateRangeDays", K::Number, 0, 7},
    {"AllowNoteCopy", K::YesNo},
    {"AllowTextView", K::YesNo},
    {"CheckUnsignedAtBatch", K::YesNo},
    {"ClinicianNameNoteFormat", K::Text},
    {"NoteHeaderTemplateUnsigned", K::Text},
    {"NoteHeaderTemplateSigned", K::Text},
    {"NoteHeaderTemplateUnsignedBuilder", K::Text},
    {"NoteHeaderTemplateSignedBuilder", K::Text},
    {"NoteSectionOffset", K::Number, 0, 32767},
    {"notecommentoffset", K::Number, 0, 32767},
    {"notemaxlinelength", K::Number, 0, 32767},
    {"NoteExportEnabled", K::YesNo},
    {"NotesExportFileNameBuilder", K::Text},
    {"NoteFileName", K::Text},
    {"SignoutSheetFileName", K::Text},
    {"FlowsheetFileName", K::Text},
    {"NursingFlowsheetTitle", K::Text},
    {"NurseAssign", K::Text},
    {"WorkingWtDefault", K::Text},
    {"BloodDrawScreen", K::YesNo},
    {"AutoNurse", K::YesNo},
    {"AutoDept", K::YesNo},
    {"AllowWoundCaresDefault", K::YesNo},
    {"AllowWoundCaresDefaultFromYesterday", K::YesNo},
    {"ShowGIRCalculation", K::YesNo},
    {"bmi", K::YesNo},
    {"RTShowDetailsAutomatically", K::YesNo},
    {"NursingUseCurrentTime", K::YesNo},
    {"NursingDefaultPrintRev", K::Text},
    {"NursingIncludeO2SatsWithouto2ModeOnView", K::YesNo},
    {"S1StartTime", K::Time},
    {"S1PrevDayStart", K::Time},
    {"S1PrevDayEnd", K::Time},
    {"S1Hours", K::Number, 0, 24},
    {"S2StartTime", K::Time},
    {"S2PrevDayStart", K::Time},
    {"S2PrevDayEnd", K::Time},
    {"S2Hours", K::Number, 0, 24},
    {"SetAdmitTimeframe", K::YesNo},
    {"SummaryShowValueRangeWarnings", K::YesNo},
    {"FlowsheetTooltipShowMinMax", K::YesNo},
    {"ShowUpdatedOnInUpdatedByTooltip", K::YesNo},
    {"StartFlowsheetMaximized", K::YesNo},
    {"EnableNPORestrictions", K::YesNo},
    {"BreastMilkVerificationCheckPatientID", K::YesNo},
    {"BreastMilkVerificationWhichID", K::Text},
    {"BreastMilkVerificationRequired", K::YesNo},
    {"EyeExamDefaultNormal", K::YesNo},
    {"FluidTargetUnits", K::Text},
    {"FluidTargetPrintTimeframe", K::Number, 0, 32767},
    {"MlPerHrFluidTarget", K::YesNo},
    {"WeightBasedFluidTarget", K::YesNo},
    {"FluidTargetDisplay", K::Text},
    {"FlowsheetExportEnabled", K::YesNo},
    {"FlowsheetExportFolder", K::Text},
    {"FlowsheetExportFileNameFormat", K::FileNameFormat},
    {"FlowsheetExportFileNameBuilder", K::Text},
    {"FlowsheetExportFileFormat", K::Text},
    {"LabsViewGetPrevOut", K::YesNo},
    {"labsmenucheck", K::YesNo},
    {"showlabuomtooltip", K::YesNo},
    {"ShowBiliTool", K::YesNo},
    {"BiliToolURL", K::Text},
    {"NomogramName", K::Text},
    {"GrowthChartUnkSex", K::Text},
    {"GrowthChartRef", K::Text},
    {"DischargePlanningTitle", K::Text},
    {"RequireTasksForDischarge", K::YesNo},
    {"AllowRemiderDateChange", K::YesNo},
    {"ReminderScreenStatusDefault", K::Text},
    {"PrintDailyAttending", K::YesNo},
    {"promptbillingcomplete", K::YesNo},
    {"dailybillinglbl99469", K::Text},
    {"dailybillinglbl99472", K::Text},
    {"dailybillinglbl99478", K::Text},
    {"dailybillinglbl99479", K::Text},
    {"dailybillinglbl99480", K::Text},
    {"dailybillinglbl99233", K::Text},
    {"DailyBillingEnableModerate", K::YesNo},
    {"DailyBillingLBL99232", K::Text},
    {"admitbillinglbl99468", K::Text},
    {"admitbillinglbl99471", K::Text},
    {"admitbillinglbl99477", K::Text},
    {"deliverybillinglbl99464", K::Text},
    {"deliverybillinglbl99465", K::Text},
    {"SecureTransferEnabled", K::YesNo},
    {"SecureTransferInboundFolderName", K::Text},
    {"SecureTransferOutboundFolderName", K::Text},
    {"SecureTransferVPNConnectionName", K::Text},
    {"SecureTransferVPNUserName", K::Text},
    {"SecureTransferVPNPassword", K::Text},
    {"SecureTransferVPNPrompt", K::YesNo},
    {"UseInfoButton", K::YesNo},
    {"DiagnosesCodeSystem", K::Text},
    {"BaseURL", K::Text},
    {"InfoButtonText", K::Text},
    {"UseVONModule", K::YesNo},
    {"VONCenterNumber", K::Text},
    {"VONDefaultMonthsForLog", K::Number, 1, 99},
    {"VONUseExpanded", K::YesNo},
    {"VONAssumeTempsInFarenheit", K::YesNo},
    {"VONSearchForROP", K::YesNo},
    {"VONeNICQServerName", K::Text},
    {"VONeNICQDatabaseName", K::Text},
    {"VONeNICQCommonLoginName", K::Text},
    {"VONCommonLoginPassword", K::Text},
    {"TimezoneOffsetEnabled", K::YesNo},
    {"TimezoneOffsetName", K::Text},
    {"DailyExtractEnabled", K::YesNo},
    {"DailyExtractRunTime", K::Time},
    {"DailyExtractSQLInstance", K::Text},
    {"DailyExtractSQLDatabase", K::Text},
    {"DailyExtractSQLUser", K::Text},
    {"DailyExtractSQLPassword", K::Text},
    {"DailyExtractSQLTableName", K::Text},
    {"DailyExtractSQLDateColumnName", K::Text},
    {"DailyExtractXMLColumnName", K::Text},
    {"AuditTrailOn", K::YesNo},
    {"BandNoFormat", K::Text},
    {"DataPointAllCodesOrgID", K::Text},
    {"DefaultDischargeRNID", K::Text},
    {"DisableNewPatientForm", K::YesNo},
    {"DischargeDayBillingPreference", K::Text},
    {"FlashReminderButton", K::YesNo},
    {"FlowsheetStartTime", K::Time},
    {"GrowthChartFileName", K::Text},
    {"GrowthChartRefLockedSites", K::Text},
    {"HelpFileLoc", K::Text},
    {"HighCriticalColor", K::Number, 0, 16777215},
    {"HighWarningColor", K::Number, 0, 16777215},
    {"InterfaceRootFolder", K::Text},
    {"IVContinuedTime", K::Time, 0, 0, true},
    {"LogoFileName", K::Text},
    {"LowCriticalColor", K::Number, 0, 16777215},
    {"LowWarningColor", K::Number, 0, 16777215},
    {"MedFlowsheetEnabled", K::YesNo},
    {"MedicationDisplayType", K::Text},
    {"MRNFormat", K::Text},
    {"NotesExportFileFormat", K::Text},
    {"NotesExportFileNameFormat", K::FileNameFormat},
    {"NotesExportFolder", K::Text},
    {"NursingDARFormat", K::YesNo},
    {"NursingFlowsheetEnabled", K::YesNo},
    {"RangeChecking", K::YesNo},
    {"ReminderGenerationEnabled", K::YesNo},
    {"RequireAccountNumber", K::YesNo},
    {"RequireAlternateID", K::YesNo},
    {"SiteOrgID", K::Text},
    {"SQLServerReportsFolder", K::Text},
    {"StandAloneBillingAllowed", K::YesNo},
    {"UnknownPhysicianID", K::Text},
    {"LockoutScreenFileName", K::Text},
    {"UnitTimeZone", K::Zone},
};

// Zone names the zone files hold that are no place's zone: the machine's own
// link, the zone of an unset machine, the rules' template.
const QStringList kNoUnitZones{QStringLiteral("localtime"), QStringLiteral("Factory"),
                               QStringLiteral("posixrules")};

} // namespace

std::span<const SiteSettingSpec> SiteSettingTable() { return kSettings; }

const SiteSettingSpec* FindSiteSetting(const QString& key) {
    const QString trimmed = key.trimmed();
    for (const SiteSettingSpec& s : kSettings)
        if (trimmed.compare(QLatin1String(s.key), Qt::CaseInsensitive) == 0) return &s;
    return nullptr;
}

SiteSettingKind SiteSettingKindOf(const QString& key) {
    const SiteSettingSpec* spec = FindSiteSetting(key);
    return spec ? spec->kind : SiteSettingKind::Text;
}

std::optional<bool> ReadSettingYesNo(const QString& text) {
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
    if (const std::optional<double> n = ReadTypedNumber(t)) return *n != 0;
    return std::nullopt;
}

bool ReadsAsSettingYesNo(const QString& text) { return ReadSettingYesNo(text).has_value(); }

std::optional<std::int32_t> ReadSettingNumber(const SiteSettingSpec& spec, const QString& text) {
    const std::optional<double> n = ReadTypedNumber(text);
    if (!n || *n != std::trunc(*n) || *n < spec.least || *n > spec.most) return std::nullopt;
    return static_cast<std::int32_t>(*n);
}

std::optional<QTime> ReadSettingTime(const QString& text) { return ReadTypedTime(text.trimmed()); }

bool IsNoUnitZone(const QString& zone) {
    const QString z = zone.trimmed();
    for (const QString& no : kNoUnitZones)
        if (z.compare(no, Qt::CaseInsensitive) == 0 || z.endsWith(u'/' + no, Qt::CaseInsensitive)) return true;
    return false;
}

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
    case SiteSettingKind::Text: break;
    }
    return QStringLiteral("text");
}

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
    default: break;
    }
    return value;
}

QString UnknownSiteSettingRefusal(const QString& key) {
    return QStringLiteral("%1 is no setting Tavrel reads.  Nothing was written.").arg(key.trimmed());
}

QString SiteSettingKindRefusal(const QString& key, const QString& value, const QString& name) {
    const SiteSettingSpec* spec = FindSiteSetting(key);
    if (!spec) return {};
    const QString setting = name.trimmed().isEmpty() ? key.trimmed() : name.trimmed();
    const auto refuse = [&] {
        return QStringLiteral("The setting %1 takes %2; \"%3\" is not one.  Nothing was written.")
            .arg(setting, SiteSettingKindWords(*spec), value);
    };
    switch (spec->kind) {
    case SiteSettingKind::Text: return {};
    case SiteSettingKind::Number: return ReadSettingNumber(*spec, value) ? QString() : refuse();
    case SiteSettingKind::YesNo: return ReadSettingYesNo(value) ? QString() : refuse();
    case SiteSettingKind::Date: return ReadTypedDate(value.trimmed()) ? QString() : refuse();
    case SiteSettingKind::Time:
        return ReadSettingTime(value) || (spec->mayBeBlank && value.trimmed().isEmpty()) ? QString() : refuse();
    case SiteSettingKind::Zone:
        if (IsNoUnitZone(value) || value.trimmed().isEmpty()) return refuse();
        return {};
    case SiteSettingKind::FileNameFormat: {
        if (value.trimmed().isEmpty()) return refuse();
        static const QString forbidden = QStringLiteral("\\/:?*<>\"");
        for (const QChar c : forbidden)
            if (value.contains(c)) return refuse();
        return {};
    }
    }
    return {};
}

} // namespace tavrel
