/*
 * Gives settings tests a seeded Settings table, a frmSettings opened on it, and helpers that set
 * what the screen shows against what the table holds. SetUp seeds the rows; open() then reloads
 * the settings and builds the form, so a row the screen should start from goes in through
 * putSetting before open(). Helpers that go through screen need open() first, while putSetting,
 * stored, settingsRows and auditRows work on the database alone. A snapshot from settingsRows()
 * can later be handed to changedRows().
 */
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
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tavrel::test {

class SettingsScreenTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        interop = &FakeInterop::install();
        installSettingsStore();
        setSettingsEventLogHook([](const QString&, const QString&, const QString&) {});
        setAuditIntegrityHooks({[] {}, [] {}});
        // This hook leaves its bool as the caller set it.
        setOutboundDocumentsViewHook([](bool&) {});
        gUserID = QStringLiteral("admin");
        gOrgID = QStringLiteral("NICU1");
        // A global outlives a test, so it is cleared here and again in TearDown.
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
        // The form goes first, while the database and the interop fake are still in place for its
        // destructor.
        screen.reset();
        gSettingsCommitted = false;
        gAuditTrailOn = false;
        resetInterop();
        DbTest::TearDown();
    }

    void putSetting(const QString& key, const QVariant& value) {
        // Deleting first makes this a replacement, so a test can override a seeded key without
        // leaving two rows for it.
        execute(QStringLiteral("delete from Settings where Setting = $1"), {key});
        execute(QStringLiteral("insert into Settings (Setting, CurrentValue, Attributes) values ($1, $2, 0)"),
                {key, value});
    }
    QVariant stored(const QString& key) {
        return scalar(QStringLiteral("select CurrentValue from Settings where Setting = $1"), {key});
    }

    frmSettings& open() {
        ReloadSettingsRecordset();
        // A second call destroys the earlier form, so references and control pointers taken from
        // it dangle.
        screen = std::make_unique<frmSettings>();
        screen->show();
        return *screen;
    }
    // Clicks the node of a section by its path.
    void choose(const QString& path) {
        for (QTreeWidgetItemIterator it(screen->tvSections); *it; ++it)
            if (frmSettings::NodeFullPath(*it) == path) {
                // Calls the click handler directly, without a mouse event; the first node with an
                // equal path wins.
                screen->tvSections_NodeClick(*it);
                return;
            }
        ADD_FAILURE() << "no section " << path.toStdString();
    }
    QString shownPath() const { return frmSettings::NodeFullPath(screen->ShownNode); }
    // The cast gives null when the key's control is of another class, so check the pointer before
    // using it.
    SettingInput* input(const QString& key) { return qobject_cast<SettingInput*>(screen->FindSettingControl(key)); }
    QCheckBox* check(const QString& key) { return qobject_cast<QCheckBox*>(screen->FindSettingControl(key)); }
    QComboBox* combo(const QString& key) { return qobject_cast<QComboBox*>(screen->FindSettingControl(key)); }
    std::vector<ShownMessage>& messages() { return scriptedUi().messages; }

    // Shows every section of the tree in turn, as a user walking it would; a
    // refusal or any other message fails the test. `shown` looks at each panel.
    void walkEverySection(const std::function<void(const QString& section)>& shown = {}) {
        QStringList sections;
        // Only leaves are walked, and their paths are gathered before any click, so no iterator is
        // live while handlers run.
        for (QTreeWidgetItemIterator it(screen->tvSections); *it; ++it)
            if ((*it)->childCount() == 0) sections << frmSettings::NodeFullPath(*it);
        // Keeps an empty or stunted tree from passing unnoticed; a failure leaves this helper, not
        // the calling test.
        ASSERT_GT(sections.size(), 15);
        for (const QString& section : sections) {
            SCOPED_TRACE(section.toStdString());
            choose(section);
            EXPECT_EQ(shownPath(), section);
            if (shown) shown(section);
            for (const ShownMessage& m : messages()) ADD_FAILURE() << m.text.toStdString();
            // Cleared so that a message counts against one section only.
            messages().clear();
        }
    }
    // Every row of Settings as it lies in the table: key -> value, attributes, writer and time.
    std::map<QString, QString> settingsRows() {
        // One string carries the whole table: a tab ends the key, a newline the row, as in
        // "LogoFileName", tab, "logo.bmp|0||" for a row without writer or time. The coalesce calls
        // matter because joining a null yields null, and string_agg skips nulls.
        const QString all =
            scalar(QStringLiteral("select string_agg(Setting || E'\\t' || coalesce(CurrentValue, '<null>') || '|' || "
                                  "Attributes || '|' || coalesce(UpdatedBy, '') || '|' || coalesce(UpdatedOn::text, ''), "
                                  "E'\\n' order by Setting) from Settings"))
                .toString();
        std::map<QString, QString> rows;
        for (const QString& line : all.split(u'\n', Qt::SkipEmptyParts)) {
            const qsizetype tab = line.indexOf(u'\t');
            rows[line.left(tab)] = line.mid(tab + 1);
        }
        return rows;
    }
    // The rows of `before` that differ now, or are gone, as "key: before -> now".
    std::vector<std::string> changedRows(const std::map<QString, QString>& before) {
        const std::map<QString, QString> now = settingsRows();
        std::vector<std::string> changed;
        // Walks the old snapshot, so rows added since are not reported; a new writer or time alone
        // counts as a change.
        for (const auto& [key, row] : before) {
            const auto at = now.find(key);
            const QString after = at == now.end() ? QStringLiteral("<gone>") : at->second;
            if (after != row) changed.push_back((key + QStringLiteral(": ") + row + QStringLiteral(" -> ") + after).toStdString());
        }
        return changed;
    }
    long auditRows() { return scalar(QStringLiteral("select count(*) from AuditTrail")).toInt(); }

    // Not owned; set from the reference that install() returns.
    FakeInteropState* interop = nullptr;
    // Null until open().
    std::unique_ptr<frmSettings> screen;
};

} // namespace tavrel::test
