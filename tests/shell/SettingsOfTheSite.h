/*
 * Sets up one fixture in a single call: the settings store, hooks that do nothing, the signed-in
 * user and site with auditing on, and then one Settings row for each listed key. The hooks and
 * globals belong to the program and outlast the call, while the rows go wherever the fixture's
 * execute() writes.
 */
#pragma once
// The settings an installation must hold, and the settings screen's hooks, for
// the tests that save System Administration, Settings on a cut connection.
#include "core/Globals.h"
#include "startup/modSettings.h"
#include "startup/modSettingsExt.h"

#include <QString>
#include <initializer_list>
#include <utility>

namespace tavrel {

// Fixture needs just an execute(sql, values) that can be called from here; a class that keeps it
// protected has to expose it first.
template <class Fixture>
void prepareSettingsOfTheSite(Fixture& f) {
    installSettingsStore();
    setSettingsEventLogHook([](const QString&, const QString&, const QString&) {});
    setAuditIntegrityHooks({[] {}, [] {}});
    setOutboundDocumentsViewHook([](bool&) {});
    gUserID = QStringLiteral("admin");
    // The SiteOrgID row below holds the same id, so change the two together.
    gOrgID = QStringLiteral("NICU1");
    gAuditTrailOn = true;
    for (const auto& [key, value] : std::initializer_list<std::pair<const char*, const char*>>{
             {"FlowSheetStartTime", "07:00"}, {"MedicationDisplayType", "Brand"}, {"RequireAccountNumber", "False"},
             {"RequireAlternateID", "False"}, {"AuditTrailOn", "True"}, {"ReminderGenerationEnabled", "False"},
             {"FlashReminderButton", "False"}, {"RangeChecking", "False"}, {"UnknownPhysicianID", ""},
             {"DefaultDischargeRNID", ""}, {"IVContinuedTime", "06:00"}, {"NursingDARFormat", "False"},
             {"GrowthChartFileName", "growth.pdf"}, {"HelpFileLoc", "C:\\Help"}, {"LogoFileName", "logo.bmp"},
             {"SQLServerReportsFolder", "C:\\Reports\\"}, {"NotesExportFileFormat", "PDF"},
             {"NotesExportFileNameFormat", "%DocID%"}, {"NotesExportFolder", "C:\\Notes"}, {"LowCriticalColor", "255"},
             {"LowWarningColor", "65535"}, {"HighWarningColor", "65535"}, {"HighCriticalColor", "255"},
             {"SiteOrgID", "NICU1"}, {"LockoutScreenFileName", "lock.bmp"}, {"NoteFileName", "note.rpt"},
             {"SignoutSheetFileName", "signout.rpt"}, {"StartupCheck", "True"}})
        f.execute(QStringLiteral("insert into Settings (Setting, CurrentValue, Attributes) values ($1, $2, 0)"),
                  {QString::fromLatin1(key), QString::fromLatin1(value)});
}

} // namespace tavrel
