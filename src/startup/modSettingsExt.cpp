#include "startup/modSettingsExt.h"
#include "data/Connection.h"
#include "data/DE1.h"
#include "data/DbErrorNumbers.h"
#include "core/Globals.h"
#include "core/QXLICLInterop.h"
#include "data/Recordset.h"
#include "data/VbText.h"
#include "core/SiteSettingKinds.h"
#include "core/SiteSettingRules.h"
#include "core/StoredSecrets.h"
#include "core/modErrorHandling.h"
#include "data/RuntimeError.h"
#include "platform/UiSeam.h"
#include "startup/modEncryption.h"
#include "startup/modSettings.h"
#include "startup/modSettingsAudit.h"

#include <algorithm>
#include <functional>

namespace tavrel {

namespace {

// A stored or staged yes/no as the typed reader reads it; what does not read is no.
bool settingTruth(const QVariant& value) { return ReadSettingYesNo(VbText(value)).value_or(false); }

const QString kSettingsExtModule = QStringLiteral("modSettingsExt");
const QString kSettingsStoreModule = QStringLiteral("modSettings");

SettingsEventLogHook& settingsEventLogHook() {
    static SettingsEventLogHook hook;
    return hook;
}

AuditIntegrityHooks& auditIntegrityHooks() {
    static AuditIntegrityHooks hooks;
    return hooks;
}

OutboundDocumentsViewHook& outboundDocumentsViewHook() {
    static OutboundDocumentsViewHook hook;
    return hook;
}

template <typename Hook>
const Hook& requireSettingsHook(const Hook& hook, const char* component) {
    if (!hook)
        throw RuntimeError(err::ObjectVariableNotSet,
                           QStringLiteral("The component %1 is not available.").arg(QLatin1String(component)),
                           kSettingsExtModule);
    return hook;
}

// The settings copied into the interface engine's options, in the order copied.
constexpr const char* kInterfaceSettingKeys[] = {
    "CorvantaMDMAllowUpdates",
    "CorvantaMDMNumHoursPending",
    "CorvantaMDMSendMDDictationCodeAsOriginator",
    "CorvantaHL7Path",
    "CorvantaInterfacePath",
    "UseCorvantaInterface",
    "CorvantaADT",
    "CorvantaLabs",
    "CorvantaLabsDefaultTime",
    "CorvantaLabsAllowLabWithNoTime",
    "CorvantaMonitors",
    "CorvantaMonitorHours",
    "CorvantaInterfacePurgeADT",
    "CorvantaInterfacePurgeLabs",
    "CorvantaInterfacePurgeDocuments",
    "CorvantaInterfacePurgeMonitors",
    "CorvantaMonitorsAlsoLogSuccessful",
    "CorvantaLabUseOBXTXNotes",
    "CorvantaLabUseNTENotes",
    "CorvantaMDM",
    "CorvantaDepartmentFilter",
    "CorvantaNicuDepartments",
    "CorvantaLabUseSingleOBX",
    "CorvantaLabOBXSeparator",
    "SiteOrgID",
    "DailyExtractXMLColumnName",
    "DailyExtractSQLDateColumnName",
    "UseSecondaryID",
    "DailyExtractEnabled",
    "DailyExtractRunTime",
    "DailyExtractSQLInstance",
    "DailyExtractSQLDatabase",
    "DailyExtractSQLUser",
    "DailyExtractSQLPassword",
    "DailyExtractSQLTableName",
};

// The audit settings whose switches go to the settings event log.
struct AuditSwitchEvents {
    const char* setting;
    const char* onCode;
    const char* onDescription;
    const char* offCode;
    const char* offDescription;
};

constexpr AuditSwitchEvents kAuditSwitchEvents[] = {
    {"AuditTrailOn", "AChgDelOn", "Audit Trail - Change/Delete was enabled.", "AChgDelOff",
     "Audit Trail - Change/Delete was disabled."},
    {"AuditTrailInsertOn", "AInsOn", "Audit Trail - Add was enabled.", "AInsOff", "Audit Trail - Add was disabled."},
    {"AuditViewCopyPrint", "AVCPOn", "Audit Trail - View/Copy/Print was enabled.", "AVCPOff",
     "Audit Trail - View/Copy/Print was disabled."},
    {"AuditIntegrity", "AIntegOn", "Audit Trail Integrity was enabled.", "AIntegOff",
     "Audit Trail Integrity was disabled."},
};

// The commit's transaction on the shared connection; whatever leaves the commit
// early (an error, the end of the program) leaves nothing half written.
class SettingsCommitTransaction {
public:
    explicit SettingsCommitTransaction(Connection& cn) : mConnection(cn) {}
    ~SettingsCommitTransaction() {
        try {
            rollbackIfOpen();
        } catch (...) {
        }
    }
    SettingsCommitTransaction(const SettingsCommitTransaction&) = delete;
    SettingsCommitTransaction& operator=(const SettingsCommitTransaction&) = delete;

    void begin() {
        mConnection.BeginTrans();
        mOpen = true;
    }
    void commit() {
        mConnection.CommitTrans();
        mOpen = false;
    }
    void rollbackIfOpen() {
        if (!mOpen) return;
        mOpen = false;
        if (mConnection.inTransaction()) mConnection.RollbackTrans();
    }
    bool isOpen() const { return mOpen; }

private:
    Connection& mConnection;
    bool mOpen = false;
};

// A stored value that says nothing: no row, Null or the empty text.
bool isBlankStoredSetting(const ScalarResult& stored) {
    return !stored || stored->isNull() || VbText(*stored).isEmpty();
}

// The steps of a commit that only this program's own state hears of: the
// time zone handed to the interop host and the audit-integrity switch.
struct AfterCommitSteps {
    std::optional<QString> zone;
    std::optional<bool> integrity;   // on or off, when switched
};

// The audit-integrity switch the staged settings make, if any.
std::optional<bool> auditIntegritySwitch(const ScalarResult& before) {
    const QString key = QStringLiteral("AuditIntegrity");
    const bool now = settingTruth(SettingsConfigItem(key));
    // Without a stored value before the commit the service is told the new state either way.
    if (!isBlankStoredSetting(before) && now == settingTruth(*before)) return std::nullopt;
    return now;
}

void rebuildOutboundViewWhenReordered(const ScalarResult& before) {
    const bool wasLastNameFirst = before && settingTruth(*before);
    if (settingTruth(SettingsConfigItem(QStringLiteral("MDMLastNameReorder"))) == wasLastNameFirst) return;
    bool force = true;
    requireSettingsHook(outboundDocumentsViewHook(), "Create_Outbound_Documents_View")(force);
}

// The steps of a commit whose answer was lost with the server: the commit may
// have stored the settings, and the next press that finds them stored runs them.
std::optional<AfterCommitSteps>& unsettledSteps() {
    static std::optional<AfterCommitSteps> steps;
    return steps;
}

// A step of the unsettled commit still matches the stored settings: it ran.
AfterCommitSteps stepsStillMeant(const AfterCommitSteps& unsettled) {
    AfterCommitSteps meant;
    if (unsettled.zone) {
        const bool on = settingTruth(SettingsConfigItem(QStringLiteral("TimezoneOffsetEnabled")));
        if (on ? !unsettled.zone->isEmpty() &&
                     *unsettled.zone == VbText(SettingsConfigItem(QStringLiteral("TimezoneOffsetName")))
               : unsettled.zone->isEmpty())
            meant.zone = unsettled.zone;
    }
    if (unsettled.integrity && settingTruth(SettingsConfigItem(QStringLiteral("AuditIntegrity"))) == *unsettled.integrity)
        meant.integrity = unsettled.integrity;
    return meant;
}

void runAfterCommitSteps(AfterCommitSteps steps) {
    if (unsettledSteps()) {
        const AfterCommitSteps earlier = stepsStillMeant(*unsettledSteps());
        unsettledSteps().reset();
        if (!steps.zone) steps.zone = earlier.zone;
        if (!steps.integrity) steps.integrity = earlier.integrity;
    }
    TimezoneOffsetMaint(steps.zone);
    if (!steps.integrity) return;
    const AuditIntegrityHooks& hooks = auditIntegrityHooks();
    if (*steps.integrity)
        requireSettingsHook(hooks.EnableIntegrity, "AuditIntegrityService")();
    else
        requireSettingsHook(hooks.DisableIntegrity, "AuditIntegrityService")();
}

// The settings were stored, but a step after the commit met the lost server.
void tellStoredDespite(const RuntimeError& error) {
    MsgBox(QStringLiteral("Your settings were stored.") + QStringLiteral("\r\n\r\n") + error.description(), vbOKOnly,
           QStringLiteral("Status Message"));
}

} // namespace

void setSettingsEventLogHook(SettingsEventLogHook hook) { settingsEventLogHook() = std::move(hook); }
void setAuditIntegrityHooks(AuditIntegrityHooks hooks) { auditIntegrityHooks() = std::move(hooks); }
void setOutboundDocumentsViewHook(OutboundDocumentsViewHook hook) { outboundDocumentsViewHook() = std::move(hook); }

ScalarResult ConfigItemOriginalValue(const QString& key) {
    try {
        Recordset& rs = SettingsRecordset();
        if (MoveToSetting(key)) return rs[QStringLiteral("CurrentValue")].OriginalValue();
        return std::nullopt;
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, kSettingsStoreModule, QStringLiteral("ConfigItemOriginalValue"));
    }
}

void SaveConfig(const QString& key, const QVariant& value, bool commit) {
    try {
        Recordset& rs = SettingsRecordset();
        if (!MoveToSetting(key))
            ShowCriticalError(QStringLiteral("0"),
                              QStringLiteral("Configuration setting ") + key +
                                  QStringLiteral(" was not found on settings table.  Program will end."),
                              QStringLiteral("Module1"), QStringLiteral("SaveConfig"));
        QVariant stored = value;
        if (ToLong(rs[QStringLiteral("Attributes")].Value()) & 1) stored = EncryptText(VbText(value));
        rs[QStringLiteral("CurrentValue")] = stored.isNull() ? QVariant() : QVariant(VbText(stored));
        rs.Update();
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, kSettingsStoreModule, QStringLiteral("SaveConfig"));
    }
    if (commit) CommitConfig();
}

void AddConfig(const QString& key, const QVariant& value) {
    try {
        Recordset& rs = SettingsRecordset();
        rs.AddNew();
        rs[QStringLiteral("Setting")] = key;
        rs[QStringLiteral("CurrentValue")] = value.isNull() ? QVariant() : QVariant(VbText(value));
        rs[QStringLiteral("Attributes")] = 0;
        rs[QStringLiteral("UpdatedBy")] = gUserID;
        rs[QStringLiteral("UpdatedOn")] = GetServerDateTime();
        rs.Update();
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, kSettingsStoreModule, QStringLiteral("SaveConfig"));
    }
}

namespace {

// The connections whose stored password the pending changes replace.
std::vector<const StoredSecretConnection*> PasswordsTypedAnew() {
    std::vector<const StoredSecretConnection*> typed;
    for (const StoredSecretConnection& connection : StoredSecretConnections()) {
        if (!MoveToSetting(QString::fromLatin1(connection.password))) continue;
        const Field& value = SettingsRecordset()[QStringLiteral("CurrentValue")];
        if (VbText(value.Value()) != VbText(value.OriginalValue())) typed.push_back(&connection);
    }
    return typed;
}

// Whether the screen changes the setting: its row's value is not the one read.
bool changedHere(const QString& key) {
    if (!MoveToSetting(key)) return false;
    const Field& value = SettingsRecordset()[QStringLiteral("CurrentValue")];
    return value.Value().isNull() != value.OriginalValue().isNull() ||
           VbText(value.Value()) != VbText(value.OriginalValue());
}

// Whether a rule between settings (a pair, an export's switch and folder, the
// location rules, a label in use) that the screen changes a setting of would
// refuse what another writer stored since the screen checked it, a row stored
// meanwhile included: the screen's settings as staged, the others as stored
// now, under the rules' one hold (the one tavrel-admin takes).
bool ruleBrokenElsewhere(Connection& cn) {
    QStringList changed;
    for (const QString& key : SiteSettingRuleKeys())
        if (changedHere(key)) changed << key;
    if (changed.isEmpty()) return false;
    cn.exec(HoldSiteSettingRulesStatement());
    // Whether a rule of a changed setting refuses, the others given by `valueOf`.
    const auto refused = [&changed](const std::function<QVariant(const QString&)>& valueOf) {
        const SiteSettingRuleReads reads{
            [&valueOf](const QString& key) { return VbText(valueOf(key)); },
            // Only the rules between settings are checked again here.
            [](const QString&, const QString&) { return true; }, [] { return false; }};
        for (const QString& key : changed) {
            const QString value = VbText(valueOf(key));
            if (!SiteSettingPairRefusal(key, value, valueOf).isEmpty() || SiteSettingRuleRefusal(key, value, reads) ||
                SiteSettingSwitchRefusal(key, value, reads))
                return true;
        }
        return false;
    };
    const auto found = [](const QString& key, bool rowExists, const QVariant& stored) {
        const SiteSettingSpec* spec = FindSiteSetting(key);
        return spec ? SiteSettingAsFound(*spec, rowExists, stored) : stored;
    };
    // As the screen read and staged them; then with the others as stored now.
    const auto asRead = [&found](const QString& key) -> QVariant {
        if (!MoveToSetting(key)) return found(key, false, {});
        return found(key, true, SettingsRecordset()[QStringLiteral("CurrentValue")].Value());
    };
    const auto asStoredNow = [&](const QString& key) -> QVariant {
        if (changedHere(key)) return SettingsRecordset()[QStringLiteral("CurrentValue")].Value();
        const PgResult now =
            cn.exec(QStringLiteral("select CurrentValue from Settings where upper(Setting) = upper($1)"), {key});
        return found(key, now.rows() > 0, now.rows() == 0 || now.isNull(0, 0) ? QVariant() : QVariant(now.text(0, 0)));
    };
    // What the screen's own checks let through is the screen's; only what another writer changed stops the Save.
    return !refused(asRead) && refused(asStoredNow);
}

} // namespace

bool CommitConfig() {
    SettingsCommitTransaction transaction(DE1().CNN1);
    // How far the commit got: a loss before the COMMIT was sent stored nothing;
    // a loss of the COMMIT's answer leaves unknown whether it stored.
    enum class Stage { Writing, CommitSent, Stored } stage = Stage::Writing;
    AfterCommitSteps after;
    try {
        // Opened first: after a commit lost with the server, this stages again
        // what the user changed, from what was kept aside.
        SettingsRecordset();
        KeepStagedSettings();
        transaction.begin();
        const ScalarResult integrityBefore =
            GetScalar(QStringLiteral("Select CurrentValue from Settings Where Setting = 'AuditIntegrity'"));
        const ScalarResult nameOrderBefore =
            GetScalar(QStringLiteral("Select CurrentValue from Settings Where Setting = 'MDMLastNameReorder'"));
        Audit_Settings_Change();
        const std::vector<SettingsEvent> events = SettingsEventsToLog();
        after.zone = TimezoneOffsetChange();
        if (StagedSettingsOutdated() || ruleBrokenElsewhere(DE1().CNN1))
            throw RuntimeError(dberr::ConcurrencyConflict,
                               QStringLiteral("Row cannot be located for updating. Some values may have been changed "
                                              "since it was last read."),
                               QStringLiteral("Settings"));
        const std::vector<const StoredSecretConnection*> typedPasswords = PasswordsTypedAnew();
        SettingsRecordset().UpdateBatch();
        // A password typed anew is stored for the place saved with it.
        for (const StoredSecretConnection* connection : typedPasswords) BindStoredPassword(DE1().CNN1, *connection);
        SaveInterfaceConfig();
        // What the database keeps of the switches is stored with the settings or not at all.
        LogSettingsEvents(events);
        rebuildOutboundViewWhenReordered(nameOrderBefore);
        after.integrity = auditIntegritySwitch(integrityBefore);
        stage = Stage::CommitSent;
        transaction.commit();
        stage = Stage::Stored;
        DropKeptSettings();
        // Only stored settings make the program reload them.
        gSettingsCommitted = true;
        // The program's own state hears of a switch only once it is stored.
        runAfterCommitSteps(after);
    } catch (const RuntimeError& e) {
        if (stage == Stage::Stored) {
            if (!IsPassingDbError(e)) ShowCriticalError(e, kSettingsStoreModule, QStringLiteral("CommitConfig"));
            tellStoredDespite(e);
            return true;
        }
        try {
            transaction.rollbackIfOpen();
        } catch (const RuntimeError&) {
            // The server rolls back a transaction whose connection it lost.
        }
        if (IsPassingDbError(e) && !gLabTransferActive) {
            // Nothing is dropped of what the user changed: it is staged again
            // for the next Save once the server is back, apart from what a
            // commit whose answer was lost is found to have stored.
            const KeptSettingsState kept = RestageKeptSettings();
            if (stage == Stage::CommitSent) {
                if (kept == KeptSettingsState::AllStored) {
                    // The server took the commit before the answer was lost.
                    DropKeptSettings();
                    gSettingsCommitted = true;
                    try {
                        runAfterCommitSteps(after);
                    } catch (const RuntimeError& late) {
                        if (!IsPassingDbError(late))
                            ShowCriticalError(late, kSettingsStoreModule, QStringLiteral("CommitConfig"));
                        tellStoredDespite(late);
                    }
                    return true;
                }
                if (kept == KeptSettingsState::Unknown) unsettledSteps() = after;
            }
            ReportPassingDbError(e);
            return false;
        }
        DropKeptSettings();
        // A key another workstation's first save took, a deadlock: the settings changed elsewhere too.
        if (stage != Stage::Writing || !IsChangedElsewhereError(e))
            ShowCriticalError(e, kSettingsStoreModule, QStringLiteral("CommitConfig"));
        MsgBox(QStringLiteral("Your changes were not made.") + QStringLiteral("\r\n\r\n") +
                   QStringLiteral("Someone else has made changes to the configuration settings; requiring your "
                                  "changes to be cancelled.") +
                   QStringLiteral("\r\n\r\n") +
                   QStringLiteral("When you press OK you will exit from the screen.  Come back to this screen to see "
                                  "the most current information."),
               vbOKOnly, QStringLiteral("Error Message"));
        // Part of the batch may have been taken for written before the rollback:
        // read the table again rather than trust the record set.
        try {
            ReloadSettingsRecordset();
        } catch (const RuntimeError& reloadError) {
            ShowCriticalError(reloadError, kSettingsStoreModule, QStringLiteral("CommitConfig"));
        }
    }
    return true;
}

QString SettingAsString(const QString& key) { return VbText(SettingsConfigItem(key)); }

namespace {

// Whether a stored password the interface settings copy goes with the place
// copied beside it; true for any other setting.
bool PasswordCopiedWithItsPlace(const QString& key) {
    for (const StoredSecretConnection& c : StoredSecretConnections())
        if (key.compare(QLatin1String(c.password), Qt::CaseInsensitive) == 0)
            return StoredPasswordIsFor(DE1().CNN1, c, VbText(SettingsConfigItem(QString::fromLatin1(c.server))),
                                       VbText(SettingsConfigItem(QString::fromLatin1(c.database))),
                                       VbText(SettingsConfigItem(QString::fromLatin1(c.login))));
    return true;
}

} // namespace

void SaveInterfaceConfig() {
    try {
        DataEnvironment& de = DE1();
        const QString command = QStringLiteral("InterfaceSettings");
        Recordset& rs = de.rs(command);
        if (rs.isOpen()) rs.Close();
        de.Execute(command);
        for (const char* listed : kInterfaceSettingKeys) {
            const QString key = QString::fromLatin1(listed);
            bool found = false;
            if (rs.RecordCount() > 0) {
                rs.MoveFirst();
                rs.Find(QStringLiteral("optionField = '") + key + u'\'');
                found = !rs.eof();
            }
            QVariant value = SettingsConfigItem(key);
            // The extract's password goes to its service only with the place it was stored for.
            if (!PasswordCopiedWithItsPlace(key)) value = QString();
            // A secret setting (the extract's password) leaves the settings store
            // only enciphered, as the settings table itself keeps it.
            if (MoveToSetting(key) && (ToLong(SettingsRecordset()[QStringLiteral("Attributes")].Value()) & 1) &&
                !VbText(value).isEmpty())
                value = EncryptText(VbText(value));
            if (!found) {
                rs.AddNew();
                rs[QStringLiteral("optionField")] = key;
            }
            rs[QStringLiteral("optionValue")] = value;
            rs.Update();
        }
        rs.UpdateBatch();
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, kSettingsStoreModule, QStringLiteral("SaveInterfaceConfig"));
    }
}

std::vector<SettingsEvent> SettingsEventsToLog() {
    std::vector<SettingsEvent> events;
    try {
        for (const AuditSwitchEvents& s : kAuditSwitchEvents) {
            const QString key = QString::fromLatin1(s.setting);
            // The staged value first: a key without a row gets it here, before its stored value is asked for.
            const QString staged = VbText(SettingsConfigItem(key));
            if (staged == NullToString(ConfigItemOriginalValue(key))) continue;
            if (settingTruth(SettingsConfigItem(key)))
                events.push_back({QString::fromLatin1(s.onCode), QString::fromLatin1(s.onDescription)});
            else
                events.push_back({QString::fromLatin1(s.offCode), QString::fromLatin1(s.offDescription)});
        }
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, kSettingsStoreModule, QStringLiteral("LogSettingsEvents"));
    }
    return events;
}

void LogSettingsEvents(const std::vector<SettingsEvent>& events) {
    if (events.empty()) return;
    try {
        const SettingsEventLogHook& logEvent = requireSettingsHook(settingsEventLogHook(), "SettingsEventLogger");
        for (const SettingsEvent& event : events) logEvent(gUserID, event.code, event.description);
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, kSettingsStoreModule, QStringLiteral("LogSettingsEvents"));
    }
}

std::optional<QString> TimezoneOffsetChange() {
    try {
        const QString key = QStringLiteral("TimezoneOffsetEnabled");
        const bool now = settingTruth(SettingsConfigItem(key));
        const ScalarResult stored = ConfigItemOriginalValue(key);
        const bool before = stored && settingTruth(*stored);
        if (now && !before) return VbText(SettingsConfigItem(QStringLiteral("TimezoneOffsetName")));
        if (!now && before) return QString();
        return std::nullopt;
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, kSettingsExtModule, QStringLiteral("TimezoneOffsetMaint"));
    }
}

void TimezoneOffsetMaint(const std::optional<QString>& zone) {
    if (!zone) return;
    try {
        gInterop().SetTimeZone(*zone);
    } catch (const RuntimeError& e) {
        // The settings are stored; the switch is, too. A zone the program's clock
        // cannot take leaves it off again and says so by name: the program runs on.
        if (zone->isEmpty()) throw;
        SaveConfig(QStringLiteral("TimezoneOffsetEnabled"), QStringLiteral("False"), true);
        MsgBox(QStringLiteral("Your settings were stored, but the time zone offset could not be switched on: %1  "
                              "Timezone Offset Enable (TimezoneOffsetEnabled) is off again.")
                   .arg(e.description()),
               vbOKOnly, QStringLiteral("Status Message"));
    }
}

} // namespace tavrel
