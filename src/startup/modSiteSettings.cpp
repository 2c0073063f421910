#include "startup/modSiteSettings.h"

#include "core/ConfigItem.h"
#include "data/DE1.h"
#include "data/DbErrorNumbers.h"
#include "core/Globals.h"
#include "core/QXLICLInterop.h"
#include "core/SiteSettings.h"
#include "data/TypedNumbers.h"
#include "data/DateTimes.h"
#include "data/VbText.h"
#include "data/modDBFunctions.h"
#include "core/modErrorHandling.h"
#include "core/modValueRanges.h"
#include "data/RuntimeError.h"
#include "platform/UiSeam.h"
#include "startup/DateConversion.h"
#include "startup/SiteSettingKinds.h"
#include "startup/modSettings.h"

#include <algorithm>
#include <cmath>

namespace tavrel {

namespace {

const QString kSiteSettingsModule = QStringLiteral("Module1");
const QString kSiteSettingsProcedure = QStringLiteral("Read_Config_Settings");

// The typed readers of the site's settings: a value that does not read as
// the setting's kind is refused by the setting's name, as a Null one is.
[[noreturn]] void unreadable(const QString& key) {
    raiseUnreadableStoredValue(key.isEmpty() ? QStringLiteral("a site setting") : QStringLiteral("the site setting ") + key);
}

// A value the site must have; without one the error names the setting, when given.
const QVariant& siteValueRequired(const QVariant& value, const QString& key = {}) {
    if (!value.isValid() || value.isNull()) unreadable(key);
    return value;
}

QString siteText(const QString& key) { return siteValueRequired(ConfigItem(key), key).toString(); }

const SiteSettingSpec& siteSpec(const QString& key) {
    const SiteSettingSpec* spec = FindSiteSetting(key);
    if (!spec) unreadable(key);
    return *spec;
}

// A value that does not read as its kind is refused naming the setting and what it holds.
[[noreturn]] void unreadableAs(const QString& key, const QVariant& value) {
    throw RuntimeError(dberr::UnreadableStoredValue, UnreadableSettingText(key, value));
}

bool siteBool(const QString& key) {
    const QVariant value = siteValueRequired(ConfigItem(key), key);
    const std::optional<bool> yes = ReadSettingYesNo(VbText(value));
    if (!yes) unreadableAs(key, value);
    return *yes;
}

QDateTime siteTime(const QString& key) {
    const QVariant value = siteValueRequired(ConfigItem(key), key);
    const std::optional<QTime> time = ReadSettingTime(VbText(value));
    if (!time) unreadableAs(key, value);
    return timeOnZeroDate(*time);
}

double siteColour(const QString& key) {
    const QVariant value = siteValueRequired(ConfigItem(key), key);
    const std::optional<std::int32_t> colour = ReadSettingNumber(siteSpec(key), VbText(value));
    if (!colour) unreadableAs(key, value);
    return double(*colour);
}

// A lockout or logout setting that cannot be read leaves the run on its
// built-in default; what the administrator should correct is kept to tell.
std::int32_t minutesOrDefault(const QString& key, const QString& builtIn, QStringList& told) {
    const QVariant stored = ConfigItem(key);
    const std::optional<std::int32_t> minutes =
        stored.isNull() ? std::nullopt : ReadSettingNumber(siteSpec(key), VbText(stored));
    if (minutes) return MinutesSettingToSeconds(*minutes, key);
    told << UnreadableSettingText(key, stored, builtIn);
    return MinutesSettingToSeconds(builtIn, key);
}

void readSiteSettings() {
    ReloadSettingsRecordset();
    // Values read afresh: one still unreadable is told again.
    ForgetToldSettings();
    gConfigItemRetry = false;

    const QString siteOrgId = siteText(QStringLiteral("SiteOrgID"));
    if (siteOrgId.trimmed().isEmpty()) {
        MsgBox(QStringLiteral("The site org ID has not been set in the config table.  Tavrel cannot load."), vbOKOnly,
               QStringLiteral("Error Message"));
        EndProgram();
    }
    gOrgID = siteOrgId;

    Recordset& hospitals = DE1().Execute(QStringLiteral("Hospitals"),
                                         QStringLiteral("select * from Hospitals where HospitalID = $1"), {gOrgID});
    if (hospitals.eof())
        MsgBox(QStringLiteral("Hospital ID for this hospital could not be found."), vbOKOnly,
               QStringLiteral("Critical Error"));
    else if (hospitals[QStringLiteral("Name")].isNull())
        raiseUnreadableStoredValue(QStringLiteral("the hospital's name"));
    else
        gHospitalName = hospitals[QStringLiteral("Name")].toString();

    gMedicationDisplayType = siteText(QStringLiteral("MedicationDisplayType"));
    gHelpFileLoc = siteText(QStringLiteral("HelpFileLoc")).trimmed();
    QStringList told;
    gAutoLockoutSeconds = minutesOrDefault(QStringLiteral("AutoLockoutMinutes"), QStringLiteral("10"), told);
    gAutoLogoutSeconds = minutesOrDefault(QStringLiteral("AutoLogoutMinutes"), QStringLiteral("0"), told);
    gAuditTrailOn = siteBool(QStringLiteral("AuditTrailOn"));
    gNursingFlowsheetEnabled = siteBool(QStringLiteral("NursingFlowsheetEnabled"));
    gReminderGenerationEnabled = siteBool(QStringLiteral("ReminderGenerationEnabled"));
    gFlashReminderButton = siteBool(QStringLiteral("FlashReminderButton"));
    gMedFlowsheetEnabled = siteBool(QStringLiteral("MedFlowsheetEnabled"));
    gFlowsheetStartTime = siteTime(QStringLiteral("FlowsheetStartTime"));
    gNursingDARFormat = siteBool(QStringLiteral("NursingDARFormat"));
    gDefaultDischargeRNID = siteText(QStringLiteral("DefaultDischargeRNID"));
    gGrowthChartFileName = siteText(QStringLiteral("GrowthChartFileName"));
    gNomogramName = siteText(QStringLiteral("NomogramName"));
    gIVContinuedTime = siteText(QStringLiteral("IVContinuedTime"));
    if (!gIVContinuedTime.trimmed().isEmpty() && !ReadSettingTime(gIVContinuedTime))
        unreadableAs(QStringLiteral("IVContinuedTime"), gIVContinuedTime);
    gInterfaceRootFolder = siteText(QStringLiteral("InterfaceRootFolder"));
    gDischargeDayBillingPreference = siteText(QStringLiteral("DischargeDayBillingPreference"));
    if (gInterfaceRootFolder.endsWith(u'\\')) gInterfaceRootFolder.chop(1);
    gLogoFileName = siteText(QStringLiteral("LogoFileName"));

    gLabTransferActive = false;

    gMRNFormat = siteText(QStringLiteral("MRNFormat"));
    gBandNoFormat = NullToString(ConfigItem(QStringLiteral("BandNoFormat")));
    gRangeChecking = siteBool(QStringLiteral("RangeChecking"));
    if (gRangeChecking) {
        gLowCriticalColor = siteColour(QStringLiteral("LowCriticalColor"));
        gLowWarningColor = siteColour(QStringLiteral("LowWarningColor"));
        gHighWarningColor = siteColour(QStringLiteral("HighWarningColor"));
        gHighCriticalColor = siteColour(QStringLiteral("HighCriticalColor"));
        LoadValueRanges();
    }

    if (!told.isEmpty())
        MsgBox(told.join(QStringLiteral("\r\n\r\n")) + QStringLiteral("\r\n\r\nPlease tell your system administrator."),
               vbOKOnly, QStringLiteral("Site Settings"));

    gInterop().SettingsLoaded();
}

} // namespace

std::int32_t MinutesSettingToSeconds(const QVariant& minutes, const QString& key) {
    // Whole minutes first, halves to even; then held within what a timer can count.
    const std::optional<double> number =
        minutes.isNull() ? std::nullopt : (minutes.typeId() == QMetaType::QString ? ReadTypedNumber(minutes.toString())
                                                                                  : NumberFromValue(minutes));
    if (!number) unreadable(key);
    const double seconds = std::nearbyint(*number) * 60.0;
    return std::int32_t(std::clamp(seconds, -double(kLongestTimerSeconds), double(kLongestTimerSeconds)));
}

void Read_Config_Settings() {
    try {
        readSiteSettings();
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, kSiteSettingsModule, kSiteSettingsProcedure);
    } catch (const std::exception& e) {
        ShowCriticalError(QStringLiteral("51"), QString::fromLocal8Bit(e.what()), kSiteSettingsModule,
                          kSiteSettingsProcedure);
    }
}

} // namespace tavrel
