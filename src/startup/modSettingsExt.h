#pragma once
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>
#include <vector>

#include "data/modDBFunctions.h"

namespace tavrel {

// The outside components a settings commit reports to. Start-up installs the
// host's; tests install fakes. A missing one raises error 91 in the commit.
using SettingsEventLogHook =
    std::function<void(const QString& userId, const QString& eventCode, const QString& description)>;
void setSettingsEventLogHook(SettingsEventLogHook hook);

struct AuditIntegrityHooks {
    std::function<void()> EnableIntegrity;
    std::function<void()> DisableIntegrity;
};
void setAuditIntegrityHooks(AuditIntegrityHooks hooks);

// Rebuilds the outbound documents view; the interfaces layer installs it.
using OutboundDocumentsViewHook = std::function<void(bool& force)>;
void setOutboundDocumentsViewHook(OutboundDocumentsViewHook hook);

// Returns the setting's value as last read from the database, before any staged
// change and still enciphered; no value at all when the key has no row. Never
// adds a row.
ScalarResult ConfigItemOriginalValue(const QString& key);

// Stages a new value of an existing setting (enciphered when the setting is) and,
// with commit, writes every staged change with CommitConfig. A key without a
// row ends the program.
void SaveConfig(const QString& key, const QVariant& value, bool commit);

// Stages a new row for a key that has none and no built-in default; the next
// commit inserts it, a reload drops it. Errors end the program.
void AddConfig(const QString& key, const QVariant& value);

// Writes every staged setting in one transaction with its audit rows, the
// interface settings, the settings event rows of the audit switches and, when
// the name order changed, the outbound documents view; once stored, hands the
// time zone to the interop host and tells the audit-integrity service. When
// another workstation changed a staged setting meanwhile, nothing is written,
// the user is told and the staged changes are dropped. Returns false when the
// server could not be reached: the user is told, nothing is stored and what
// the user changed stays staged for the next commit, also while the settings
// cannot be read again. A commit whose answer was lost counts as stored once
// the table is found to hold the changes (now, or at the next commit, which
// then writes nothing again).
bool CommitConfig();

// Returns the setting's value as text; Null reads as the empty text.
QString SettingAsString(const QString& key);

// Copies the 35 interface settings from the settings into InterfaceSettings, on
// the shared connection; errors end the program.
void SaveInterfaceConfig();

// One switch of an audit setting, as the event log records it.
struct SettingsEvent {
    QString code;
    QString description;
};

// Returns the events of the four audit settings whose staged value differs from
// the stored one, in the order AuditTrailOn, AuditTrailInsertOn,
// AuditViewCopyPrint, AuditIntegrity.
std::vector<SettingsEvent> SettingsEventsToLog();
// Reports each event, for gUserID, to the settings event log.
void LogSettingsEvents(const std::vector<SettingsEvent>& events);

// Returns the zone to hand to the interop host when the staged time-zone switch
// differs from the stored one: the zone name when switched on, the empty text
// when switched off; no value otherwise.
std::optional<QString> TimezoneOffsetChange();
// Hands the zone, if any, to the interop host. A zone it refuses after the
// commit turns TimezoneOffsetEnabled off again (stored) and is told by name.
void TimezoneOffsetMaint(const std::optional<QString>& zone);

} // namespace tavrel
