#include "startup/modSiteSettings.h"

#include "core/ConfigItem.h"
#include "data/DE1.h"
#include "data/DbErrorNumbers.h"
#include "core/Globals.h"
#include "core/QXLICLInterop.h"
#include "core/SiteSettings.h"
#include "data/VbText.h"
#include "data/modDBFunctions.h"
#include "core/modErrorHandling.h"
#include "core/modValueRanges.h"
#include "data/RuntimeError.h"
#include "platform/UiSeam.h"
#include "startup/DateConversion.h"
#include "startup/modSettings.h"

#include <algorithm>
#include <cmath>

namespace tavrel {

namespace {

const QString kSiteSettingsModule = QStringLiteral("Module1");
const QString kSiteSettingsProcedure = QStringLiteral("Read_Config_Settings");

// A value the site must have; without one the error names the setting, when given.
const QVariant& siteValueRequired(const QVariant& value, const QString& key = {}) {
    if (!value.isValid() || value.isNull())
        raiseUnreadableStoredValue(key.isEmpty() ? QStringLiteral("a site setting")
                                                 : QStringLiteral("the site setting ") + key);
    return value;
}

QString siteText(const QString& key) { return siteValueRequired(ConfigItem(key), key).toString(); }

bool siteBool(const QString& key) { return NullToBool(siteValueRequired(ConfigItem(key), key)); }

QDateTime siteDateTime(const QString& key) { return ToDateTime(ConfigItem(key)); }

double siteColour(const QString& key) { return double(ToLong(siteValueRequired(ConfigItem(key), key))); }

double siteNumber(const QVariant& value) {
    siteValueRequired(value);
    if (value.typeId() == QMetaType::Bool) return value.toBool() ? -1.0 : 0.0;
    const QString text = value.toString().trimmed();
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return -1.0;
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return 0.0;
    bool ok = false;
    const double number = text.toDouble(&ok);
    if (!ok || std::isnan(number)) raiseError(err::TypeMismatch);
    return number;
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
    gAutoLockoutSeconds = MinutesSettingToSeconds(ConfigItem(QStringLiteral("AutoLockoutMinutes")));
    gAutoLogoutSeconds = MinutesSettingToSeconds(ConfigItem(QStringLiteral("AutoLogoutMinutes")));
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

    gInterop().SettingsLoaded();
}

} // namespace

std::int32_t MinutesSettingToSeconds(const QVariant& minutes) {
    // Whole minutes first, halves to even; then held within what a timer can count.
    const double seconds = std::nearbyint(siteNumber(minutes)) * 60.0;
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
