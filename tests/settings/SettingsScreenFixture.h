#pragma once
// A database with the settings store installed and a settings screen to drive.
#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "data/DE1.h"
#include "settings/SettingInput.h"
#include "settings/frmSettings.h"
#include "startup/modSettings.h"
#include "startup/modSettingsExt.h"
#include "support/FakeInterop.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <memory>

namespace tavrel::test {

class SettingsScreenTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        interop = &FakeInterop::install();
        installSettingsStore();
        setSettingsEventLogHook([](const QString&, const QString&, const QString&) {});
        setAuditIntegrityHooks({[] {}, [] {}});
        setOutboundDocumentsViewHook([](bool&) {});
        gUserID = QStringLiteral("admin");
        gOrgID = QStringLiteral("NICU1");
        gSettingsCommitted = false;
        // Settings of the catalogue that an installation must hold: they have no built-in default.
        for (const auto& [key, value] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"FlowSheetStartTime", "07:00"}, {"MedicationDisplayType", "Brand"},
                 {"RequireAccountNumber", "False"}, {"RequireAlternateID", "False"}, {"AuditTrailOn", "False"},
                 {"ReminderGenerationEnabled", "False"}, {"FlashReminderButton", "False"},
                 {"RangeChecking", "False"}, {"UnknownPhysicianID", ""}, {"DefaultDischargeRNID", ""},
                 {"IVContinuedTime", "06:00"}, {"NursingDARFormat", "False"}, {"GrowthChartFileName", "growth.pdf"},
                 {"HelpFileLoc", "C:\\Help"}, {"LogoFileName", "logo.bmp"}, {"SQLServerReportsFolder", "C:\\Reports\\"},
                 {"NotesExportFileFormat", "PDF"}, {"NotesExportFileNameFormat", "%DocID%"},
                 {"NotesExportFolder", "C:\\Notes"}, {"LowCriticalColor", "255"}, {"LowWarningColor", "65535"},
                 {"HighWarningColor", "65535"}, {"HighCriticalColor", "255"}, {"SiteOrgID", "NICU1"},
                 {"LockoutScreenFileName", "lock.bmp"}, {"NoteFileName", "note.rpt"},
                 {"SignoutSheetFileName", "signout.rpt"}})
            putSetting(QString::fromLatin1(key), QString::fromLatin1(value));
    }
    void TearDown() override {
        screen.reset();
        gSettingsCommitted = false;
        gAuditTrailOn = false;
        resetInterop();
        DbTest::TearDown();
    }

    void putSetting(const QString& key, const QVariant& value) {
        execute(QStringLiteral("delete from Settings where Setting = $1"), {key});
        execute(QStringLiteral("insert into Settings (Setting, CurrentValue, Attributes) values ($1, $2, 0)"),
                {key, value});
    }
    QVariant stored(const QString& key) {
        return scalar(QStringLiteral("select CurrentValue from Settings where Setting = $1"), {key});
    }

    frmSettings& open() {
        ReloadSettingsRecordset();
        screen = std::make_unique<frmSettings>();
        screen->show();
        return *screen;
    }
    // Clicks the node of a section by its path.
    void choose(const QString& path) {
        for (QTreeWidgetItemIterator it(screen->tvSections); *it; ++it)
            if (frmSettings::NodeFullPath(*it) == path) {
                screen->tvSections_NodeClick(*it);
                return;
            }
        ADD_FAILURE() << "no section " << path.toStdString();
    }
    QString shownPath() const { return frmSettings::NodeFullPath(screen->ShownNode); }
    SettingInput* input(const QString& key) { return qobject_cast<SettingInput*>(screen->FindSettingControl(key)); }
    QCheckBox* check(const QString& key) { return qobject_cast<QCheckBox*>(screen->FindSettingControl(key)); }
    QComboBox* combo(const QString& key) { return qobject_cast<QComboBox*>(screen->FindSettingControl(key)); }
    std::vector<ShownMessage>& messages() { return scriptedUi().messages; }

    FakeInteropState* interop = nullptr;
    std::unique_ptr<frmSettings> screen;
};

} // namespace tavrel::test
