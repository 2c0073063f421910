#include "startup/modSettings.h"
#include "host/AuditIntegrityService.h"
#include "host/SettingsEventLogger.h"
#include "startup/modSettingsExt.h"
#include "core/ConfigItem.h"
#include "data/DE1.h"
#include "data/DbErrorNumbers.h"
#include "data/Recordset.h"
#include "data/VbText.h"
#include "data/modDBFunctions.h"
#include "core/modErrorHandling.h"
#include "data/RuntimeError.h"
#include "startup/modEncryption.h"
#include "startup/modSettingsDefaults.h"

#include <QHash>
#include <cstdint>
#include <optional>
#include <vector>

namespace tavrel {

namespace {

const QString kSettingsCommand = QStringLiteral("Settings");
const QString kSettingsModule = QStringLiteral("modSettings");

// Errors after which the key is read once more: another workstation may have
// added the same key a moment before this one did.
bool isRecoverableSettingsError(long number) {
    return number == -2147467259 || number == dberr::DuplicateKey || number == -2147217823;
}

// Upper-cased key -> bookmark of its row in the kept record set. Every hit is
// checked against the row it lands on, so a record set reopened elsewhere
// (the settings screen's cancel, a new connection) only costs one rebuild.
struct SettingsStoreIndex {
    QHash<QString, QVariant> bookmarks;
    const Recordset* owner = nullptr;
};

SettingsStoreIndex& settingsStoreIndex() {
    static SettingsStoreIndex index;
    return index;
}

// Set when reading the table again found a staged row that another workstation
// changed after this one read it: the commit must refuse, as its batch would have.
bool& stagedSettingsOutdatedFlag() {
    static bool outdated = false;
    return outdated;
}

void rebuildSettingsStoreIndex(Recordset& rs) {
    SettingsStoreIndex& index = settingsStoreIndex();
    index.bookmarks.clear();
    index.owner = &rs;
    for (rs.MoveFirst(); !rs.eof(); rs.MoveNext())
        index.bookmarks.insert(rs[QStringLiteral("Setting")].toString().toUpper(), rs.Bookmark());
}

bool landOnIndexedSetting(Recordset& rs, const QString& upperKey) {
    const SettingsStoreIndex& index = settingsStoreIndex();
    const auto it = index.bookmarks.constFind(upperKey);
    if (it == index.bookmarks.constEnd()) return false;
    try {
        rs.setBookmark(it.value());
    } catch (const RuntimeError& e) {
        if (e.number() != err::ArgumentsWrongType) throw;
        return false;
    }
    return rs[QStringLiteral("Setting")].toString().toUpper() == upperKey;
}

void openSettingsCommand() {
    DataEnvironment& de = DE1();
    de.Commands(kSettingsCommand).CommandText = QStringLiteral("Select * from Settings");
    de.Execute(kSettingsCommand);
    rebuildSettingsStoreIndex(de.rs(kSettingsCommand));
    stagedSettingsOutdatedFlag() = false;
}

std::int16_t settingAttributeWord(const QVariant& value) {
    if (value.isNull()) throw RuntimeError(94, QStringLiteral("Invalid use of Null"));
    const std::int32_t n = ToLong(value);
    if (n < -32768 || n > 32767) raiseError(err::Overflow);
    return static_cast<std::int16_t>(n);
}

bool settingValuesDiffer(const QVariant& a, const QVariant& b) {
    if (a.isNull() || b.isNull()) return a.isNull() != b.isNull();
    return a != b;
}

// A change of the settings edit not yet written: the fields it changed (with
// the values they were read with), or all fields of a row the edit added.
struct StagedSettingField {
    QString name;
    QVariant value;
    QVariant original;
};

struct StagedSettingRow {
    QString key;
    bool added = false;
    std::vector<StagedSettingField> fields;
};

std::vector<StagedSettingRow> captureStagedSettings(Recordset& rs) {
    std::vector<StagedSettingRow> staged;
    if (!rs.isOpen()) return staged;
    if (rs.EditMode() != adEditNone) rs.Update();
    auto pending = rs.Clone();
    pending->setFilter(adFilterPendingRecords);
    for (; !pending->eof(); pending->MoveNext()) {
        StagedSettingRow row;
        row.key = (*pending)[QStringLiteral("Setting")].toString();
        // A stored row always has a key; a row the edit added has no original one.
        row.added = (*pending)[QStringLiteral("Setting")].OriginalValue().isNull();
        for (int i = 0; i < pending->FieldCount(); ++i) {
            Field f = pending->field(i);
            if (row.added ? !f.isNull() : settingValuesDiffer(f.Value(), f.OriginalValue()))
                row.fields.push_back({f.Name(), f.Value(), f.OriginalValue()});
        }
        staged.push_back(std::move(row));
    }
    return staged;
}

// What staging read rows again found.
struct Restaged {
    bool outdated = false;   // a staged row was changed meanwhile by another workstation
    int stillToWrite = 0;    // rows staged again; the others were found as the edit left them
};

// A row that already holds every value the edit gave it: a commit whose answer
// was lost stored it, and it is neither written again nor taken for a conflict.
bool holdsStagedValues(Recordset& rs, const StagedSettingRow& row) {
    for (const StagedSettingField& f : row.fields)
        if (settingValuesDiffer(rs[f.name].Value(), f.value)) return false;
    return true;
}

Restaged reapplyStagedSettings(Recordset& rs, const std::vector<StagedSettingRow>& staged) {
    Restaged result;
    bool& outdated = result.outdated;
    for (const StagedSettingRow& row : staged) {
        if (MoveToSetting(row.key) && holdsStagedValues(rs, row)) continue;
        ++result.stillToWrite;
        if (MoveToSetting(row.key)) {
            // Someone else added the edit's new key, or changed what this edit changes.
            if (row.added) outdated = true;
            for (const StagedSettingField& f : row.fields)
                if (!row.added && settingValuesDiffer(rs[f.name].Value(), f.original)) outdated = true;
            for (const StagedSettingField& f : row.fields) rs[f.name] = f.value;
            rs.Update();
        } else if (row.added) {
            rs.AddNew();
            for (const StagedSettingField& f : row.fields) rs[f.name] = f.value;
            rs.Update();
        } else {
            outdated = true;   // removed by another workstation
        }
    }
    return result;
}

// What a commit the server never took had staged, to be staged again once the
// table is read again.
std::optional<std::vector<StagedSettingRow>>& keptForRetry() {
    static std::optional<std::vector<StagedSettingRow>> kept;
    return kept;
}

// Returns how many kept rows still had to be written; -1 when nothing was kept.
int restageKept(Recordset& rs) {
    if (!keptForRetry()) return -1;
    const std::vector<StagedSettingRow> kept = std::move(*keptForRetry());
    keptForRetry().reset();
    const Restaged restaged = reapplyStagedSettings(rs, kept);
    stagedSettingsOutdatedFlag() = restaged.outdated;
    return restaged.stillToWrite;
}

// Reopens the kept record set so that it holds rows added since it was read,
// without losing what the settings screen has staged but not yet committed.
void reloadSettingsKeepingStaged() {
    Recordset& rs = DE1().rs(kSettingsCommand);
    const std::vector<StagedSettingRow> staged = captureStagedSettings(rs);
    const bool wasOutdated = stagedSettingsOutdatedFlag();
    // What a commit under way kept aside for a retry stays kept.
    std::optional<std::vector<StagedSettingRow>> kept = std::move(keptForRetry());
    ReloadSettingsRecordset();
    keptForRetry() = std::move(kept);
    const bool outdated = reapplyStagedSettings(rs, staged).outdated;
    stagedSettingsOutdatedFlag() = outdated || (wasOutdated && !staged.empty());
}

QVariant readSetting(const QString& key) {
    Recordset& rs = SettingsRecordset();
    QVariant value;
    std::int16_t attributes = 0;
    if (MoveToSetting(key)) {
        value = rs[QStringLiteral("CurrentValue")].Value();
        attributes = settingAttributeWord(rs[QStringLiteral("Attributes")].Value());
    } else {
        if (gConfigItemRetry) {
            gConfigItemRetry = false;
            return {};
        }
        QVariant defaultValue, defaultAttributes;
        if (!DefaultConfigItem(key, &defaultValue, &defaultAttributes)) return {};
        attributes = settingAttributeWord(defaultAttributes);
        value = defaultValue;
        QString stored = VbText(defaultValue);
        if (attributes & 1) {
            stored = EncryptText(stored);
            value = stored;
        }
        // The key is whatever the caller passed: it travels as a bound value.
        DE1().CNN1.Execute(QStringLiteral("Insert into Settings (Setting, CurrentValue, Attributes, UpdatedBy, UpdatedOn) "
                                          "Values ($1, $2, $3, 'corvanta', $4)"),
                           {key, stored, int(attributes), GetServerDateTime()});
        reloadSettingsKeepingStaged();
    }
    if (attributes & 1) value = DecryptText(VbText(value));
    return value;
}

} // namespace

Recordset& SettingsRecordset() {
    Recordset& rs = DE1().rs(kSettingsCommand);
    if (!rs.isOpen()) {
        openSettingsCommand();
        restageKept(rs);
    }
    return rs;
}

bool MoveToSetting(const QString& key) {
    Recordset& rs = DE1().rs(kSettingsCommand);
    const QString upperKey = key.toUpper();
    SettingsStoreIndex& index = settingsStoreIndex();
    const bool fresh = index.owner != &rs;
    if (fresh) rebuildSettingsStoreIndex(rs);
    if (landOnIndexedSetting(rs, upperKey)) return true;
    if (!fresh) {
        // Reopened elsewhere, or the key arrived since: look once more over the rows as they are.
        rebuildSettingsStoreIndex(rs);
        if (landOnIndexedSetting(rs, upperKey)) return true;
    }
    if (!rs.eof()) {
        rs.MoveLast();
        rs.MoveNext();
    }
    return false;
}

void KeepStagedSettings() {
    Recordset& rs = DE1().rs(kSettingsCommand);
    // A record set closed by a commit lost with the server holds nothing: what
    // was kept then is what the user changed, until it is stored or cancelled.
    if (!rs.isOpen() && keptForRetry()) return;
    keptForRetry() = captureStagedSettings(rs);
}

void DropKeptSettings() { keptForRetry().reset(); }

KeptSettingsState RestageKeptSettings() {
    Recordset& rs = DE1().rs(kSettingsCommand);
    // Rows the failed batch took for written are read as stored and staged again.
    if (rs.isOpen()) rs.Close();
    try {
        openSettingsCommand();
    } catch (const RuntimeError&) {
        // Still out of reach: the next read of the settings stages them again,
        // into a record set read anew.
        try {
            if (rs.isOpen()) rs.Close();
        } catch (const RuntimeError&) {
        }
        return KeptSettingsState::Unknown;
    }
    return restageKept(rs) > 0 ? KeptSettingsState::StagedAgain : KeptSettingsState::AllStored;
}

void ReloadSettingsRecordset() {
    keptForRetry().reset();
    DataEnvironment& de = DE1();
    Recordset& rs = de.rs(kSettingsCommand);
    if (rs.isOpen()) rs.Close();
    de.Execute(kSettingsCommand);
    rebuildSettingsStoreIndex(rs);
    stagedSettingsOutdatedFlag() = false;
}

bool StagedSettingsOutdated() { return stagedSettingsOutdatedFlag(); }

QVariant SettingsConfigItem(const QString& key) {
    try {
        return readSetting(key);
    } catch (const RuntimeError& e) {
        if (gConfigItemRetry || !isRecoverableSettingsError(e.number()))
            ShowCriticalError(e, kSettingsModule, QStringLiteral("ConfigItem"));
    } catch (const std::exception& e) {
        ShowCriticalError(QStringLiteral("51"), QString::fromLocal8Bit(e.what()), kSettingsModule,
                          QStringLiteral("ConfigItem"));
    }
    // Not trapped here: a failure to reopen reaches the caller's own handling.
    reloadSettingsKeepingStaged();
    gConfigItemRetry = true;
    QVariant value;
    try {
        value = SettingsConfigItem(key);
    } catch (...) {
        gConfigItemRetry = false;
        throw;
    }
    gConfigItemRetry = false;
    if (value.isNull())
        ShowCriticalError(QStringLiteral("0"),
                          QStringLiteral("Attempted to refind the Config Item ") + key +
                              QStringLiteral(" but was not able to."),
                          kSettingsModule, QStringLiteral("ConfigItem"));
    return value;
}

void installSettingsStore() {
    setConfigItemReader(&SettingsConfigItem);
    // A stored value that does not read falls back to the built-in default, where the catalogue has one.
    setConfigItemDefaultReader([](const QString& key) -> QVariant {
        QVariant value;
        return DefaultConfigItem(key, &value) ? value : QVariant();
    });
    // The outside components a commit reports to.
    setSettingsEventLogHook([](const QString& user, const QString& code, const QString& description) {
        SettingsEventLogger().LogEvent(user, code, description);
    });
    setAuditIntegrityHooks({[] { AuditIntegrityService().EnableIntegrity(); },
                            [] { AuditIntegrityService().DisableIntegrity(); }});
}

} // namespace tavrel
