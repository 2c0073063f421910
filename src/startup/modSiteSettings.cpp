#include "startup/modSiteSettings.h"

#include "core/ConfigItem.h"
#include "data/DE1.h"
#include "data/DbErrorNumbers.h"
#include "core/Globals.h"
#include "core/QXLICLInterop.h"
#include "core/SiteSettings.h"
#include "data/TypedNumbers.h"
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

bool siteBool(const QString& key) {
    // A copy: the reference handed back is to the setting's temporary value.
    const QVariant value = siteValueRequired(ConfigItem(key), key);
    if (value.typeId() == QMetaType::QString && !ReadsAsSettingYesNo(value.toString())) unreadable(key);
    return NullToBool(value);
}

QDateTime siteDateTime(const QString& key) {
    const QVariant value = siteValueRequired(ConfigItem(key), key);
    try {
        return ToDateTime(value);
    } catch (const RuntimeError& e) {
        if (e.number() != err::TypeMismatch) throw;
        unreadable(key);
    }
}

double siteNumber(const QVariant& value, const QString& key = {}) {
    siteValueRequired(value, key);
    if (value.typeId() == QMetaType::Bool) return value.toBool() ? -1.0 : 0.0;
    const QString text = value.toString().trimmed();
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return -1.0;
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return 0.0;
    if (!ReadTypedNumber(text)) unreadable(key);
    return text.toDouble();
}

double siteColour(const QString& key) {
    const QVariant value = ConfigItem(key);
    siteNumber(value, key);
    return double(ToLong(value));
}

// A lockout or logout setting that cannot be read leaves the run on its
// built-in default; what the administrator should correct is kept to tell.
std::int32_t minutesOrDefault(const QString& key, const QString& builtIn, QStringList& told) {
    const QVariant stored = ConfigItem(key);
    try {
        return MinutesSettingToSeconds(stored, key);
    } catch (const RuntimeError& e) {
        if (e.number() != dberr::UnreadableStoredValue) throw;
        told << QStringLiteral("The site setting %1 holds \"%2\", which is not a number of minutes: %3 minutes are "
                               "used until an administrator corrects it.")
                    .arg(key, NullToString(stored), builtIn);
        return MinutesSettingToSeconds(builtIn, key);
    }
}

void readSiteSettings() {
    ReloadSettingsRecordset();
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
    gFlowsheetStartTime = siteDateTime(QStringLiteral("FlowsheetStartTime"));
    gNursingDARFormat = siteBool(QStringLiteral("NursingDARFormat"));
    gDefaultDischargeRNID = siteText(QStringLiteral("DefaultDischargeRNID"));
    gGrowthChartFileName = siteText(QStringLiteral("GrowthChartFileName"));
    gNomogramName = siteText(QStringLiteral("NomogramName"));
    gIVContinuedTime = siteText(QStringLiteral("IVContinuedTime"));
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
    const double seconds = std::nearbyint(siteNumber(minutes, key)) * 60.0;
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
