/*
 * Loads the site's settings into program-wide globals when the program starts.
 * Read_Config_Settings is the entry point and error boundary; readSiteSettings does the work in a
 * fixed order: reload the store, require the served site, find its hospital, then read the cached
 * settings through the small typed helpers. Complaints about unreadable settings are gathered
 * along the way and shown in one box near the end. An exception breaks off the load, so globals
 * assigned before it keep their new values and later ones keep whatever they held.
 */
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
const QString kSetServedSite =
    QStringLiteral("An administrator sets the site this database serves with tavrel-admin create-site --org-id ID "
                   "--name NAME --make-current.");

// An empty key gives the general wording "a site setting", because MinutesSettingToSeconds lets
// its caller leave the key out.
[[noreturn]] void unreadable(const QString& key) {
    raiseUnreadableStoredValue(key.isEmpty() ? QStringLiteral("a site setting") : QStringLiteral("the site setting ") + key);
}

// The start reads every setting through its kind: a value that does not read
// (or a switch, time or colour without one) is told by name and the new site's
// value, or the built-in default, used; none of them ends the start.
bool siteBool(const QString& key) { return ConfigItemBoolRequired(key); }

QDateTime siteTime(const QString& key) { return timeOnZeroDate(ConfigItemTime(key)); }

double siteColour(const QString& key) { return double(ConfigItemNumber(key)); }

QString siteText(const QString& key) { return ConfigItemText(key); }

// A lockout or logout setting that cannot be read, or has no value, leaves the
// run on its built-in default, told.
std::int32_t minutesOrDefault(const QString& key, QStringList& told) {
    // A Null is told here, before the number is read for use. The result of FindSiteSetting is
    // dereferenced, so key has to be a setting it can find.
    if (ConfigItem(key).isNull())
        told << UnreadableSettingText(key, QVariant(), QString::fromLatin1(FindSiteSetting(key)->builtIn));
    // The key goes along so that a refusal names the setting.
    return MinutesSettingToSeconds(ConfigItemNumber(key), key);
}

void readSiteSettings() {
    ReloadSettingsRecordset();
    // Values read afresh: one still unreadable is told again.
    ForgetToldSettings();
    gConfigItemRetry = false;

    // The one setting the start cannot run on without: the site the database serves.
    const QString siteOrgId = siteText(QStringLiteral("SiteOrgID"));
    // Trimming serves the test only: an id made of blanks counts as unset, while any other id is
    // kept exactly as stored, surrounding blanks included.
    if (siteOrgId.trimmed().isEmpty()) {
        MsgBox(QStringLiteral("The site org ID has not been set in the config table.  Tavrel cannot load.") +
                   QStringLiteral("\r\n\r\n") + kSetServedSite,
               vbOKOnly, QStringLiteral("Error Message"));
        EndProgram();
    }
    // Has to be set before the hospital query, which binds it as $1.
    gOrgID = siteOrgId;

    Recordset& hospitals = DE1().Execute(QStringLiteral("Hospitals"),
                                         QStringLiteral("select * from Hospitals where HospitalID = $1"), {gOrgID});
    // The outcomes differ in weight. With no row the user is told and loading goes on with
    // gHospitalName unchanged; a Null name raises an error, so none of the settings below are
    // read.
    if (hospitals.eof())
        MsgBox(QStringLiteral("Hospital ID for this hospital could not be found."), vbOKOnly,
               QStringLiteral("Critical Error"));
    else if (hospitals[QStringLiteral("Name")].isNull())
        raiseUnreadableStoredValue(QStringLiteral("the hospital's name"));
    else
        gHospitalName = hospitals[QStringLiteral("Name")].toString();

    // Has to exist before the reads below, whose complaints it gathers for the box at the end.
    CollectToldSettings collected;
    gMedicationDisplayType = ConfigItemChoice(QStringLiteral("MedicationDisplayType"));
    gHelpFileLoc = siteText(QStringLiteral("HelpFileLoc")).trimmed();
    QStringList noMinutes;
    gAutoLockoutSeconds = minutesOrDefault(QStringLiteral("AutoLockoutMinutes"), noMinutes);
    gAutoLogoutSeconds = minutesOrDefault(QStringLiteral("AutoLogoutMinutes"), noMinutes);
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
    // A blank time stays an empty text instead of turning into midnight; half past two in the
    // afternoon becomes "14:30".
    const std::optional<QTime> ivContinued = ConfigItemTimeOrBlank(QStringLiteral("IVContinuedTime"));
    gIVContinuedTime = ivContinued ? ivContinued->toString(QStringLiteral("HH:mm")) : QString();
    gInterfaceRootFolder = siteText(QStringLiteral("InterfaceRootFolder"));
    gDischargeDayBillingPreference = siteText(QStringLiteral("DischargeDayBillingPreference"));
    // Takes off a single trailing backslash: "C:\Data\" becomes "C:\Data", and a root ending in
    // two keeps one.
    if (gInterfaceRootFolder.endsWith(u'\\')) gInterfaceRootFolder.chop(1);
    gLogoFileName = siteText(QStringLiteral("LogoFileName"));

    gLabTransferActive = false;

    gMRNFormat = siteText(QStringLiteral("MRNFormat"));
    gBandNoFormat = siteText(QStringLiteral("BandNoFormat"));
    gRangeChecking = siteBool(QStringLiteral("RangeChecking"));
    // With range checking off, the four colour globals keep their earlier values and no ranges are
    // loaded.
    if (gRangeChecking) {
        gLowCriticalColor = siteColour(QStringLiteral("LowCriticalColor"));
        gLowWarningColor = siteColour(QStringLiteral("LowWarningColor"));
        gHighWarningColor = siteColour(QStringLiteral("HighWarningColor"));
        gHighCriticalColor = siteColour(QStringLiteral("HighCriticalColor"));
        LoadValueRanges();
    }

    // The lockout and logout complaints come first, then the others, separated by blank lines in a
    // single box.
    const QStringList told = noMinutes + collected.told();
    if (!told.isEmpty())
        MsgBox(told.join(QStringLiteral("\r\n\r\n")) +
                   QStringLiteral("\r\n\r\nPlease tell your system administrator."),
               vbOKOnly, QStringLiteral("Site Settings"));

    // Comes last, so the host is told only after the globals are filled and the user has closed
    // any box; an exception above skips it.
    gInterop().SettingsLoaded();
}

} // namespace

std::int32_t MinutesSettingToSeconds(const QVariant& minutes, const QString& key) {
    // Whole minutes first, halves to even; then held within what a timer can count.
    const std::optional<double> number =
        minutes.isNull() ? std::nullopt : (minutes.typeId() == QMetaType::QString ? ReadTypedNumber(minutes.toString())
                                                                                  : NumberFromValue(minutes));
    if (!number) unreadable(key);
    // Rounding comes before the multiplication: 2.5 minutes gives 2 and so 120 seconds, while 3.5
    // gives 4 and so 240.
    const double seconds = std::nearbyint(*number) * 60.0;
    // Held in range while still a double, because converting a double too large for 32 bits is
    // undefined. 40000 minutes would be 2400000 seconds and comes back as 2147483; negative values
    // are held the same way on their side.
    return std::int32_t(std::clamp(seconds, -double(kLongestTimerSeconds), double(kLongestTimerSeconds)));
}

void Read_Config_Settings() {
    try {
        readSiteSettings();
    } catch (const RuntimeError& e) {
        // This handler passes the error object itself, so its own details reach the display; the
        // general handler below has only the text of what() to show.
        ShowCriticalError(e, kSiteSettingsModule, kSiteSettingsProcedure);
    } catch (const std::exception& e) {
        ShowCriticalError(QStringLiteral("51"), QString::fromLocal8Bit(e.what()), kSiteSettingsModule,
                          kSiteSettingsProcedure);
    }
}

} // namespace tavrel
