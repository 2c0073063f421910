#pragma once
#include <QString>
#include <QVariant>

namespace tavrel {

class Recordset;

// True only while ConfigItem reads a key again after a recoverable database error.
inline bool gConfigItemRetry = false;
// Set by every settings commit that stored its changes, never cleared; the main
// window reloads the site settings after the settings screen when it is set.
inline bool gSettingsCommitted = false;

// Returns the value of a setting (key in any case) from the kept settings record
// set, deciphered when it is stored enciphered; staged changes are seen at once.
// A key without a row is added with its built-in default, which is returned in
// the catalogue's form; Null when the key has no row and no default. Errors end
// in the critical-error display.
QVariant SettingsConfigItem(const QString& key);

// Installs the settings store as the ConfigItem reader of every layer.
void installSettingsStore();

// Returns the kept settings record set, opened first when it is closed.
Recordset& SettingsRecordset();

// Moves the kept settings record set to the key's row (any case) and returns
// true; returns false, with the record set at its end, when no row has the key.
// The record set must be open.
bool MoveToSetting(const QString& key);

// Closes and reopens the kept settings record set; staged changes are thrown
// away. The settings screen's cancel reloads through here.
void ReloadSettingsRecordset();

// Around a commit of the staged settings that the server may never take:
// KeepStagedSettings keeps aside what is staged (while the record set is
// closed after a lost commit, what was kept before stays kept); after a commit
// lost with the server, RestageKeptSettings reads the table again and stages
// once more what the table does not hold yet (while the server is still out
// of reach, the next read of the settings does); DropKeptSettings forgets it
// once the commit is stored. A kept row the table already holds as the edit
// left it (a commit whose answer was lost ran) is neither staged again nor
// taken for another workstation's change.
enum class KeptSettingsState {
    Unknown,       // the table could not be read again
    StagedAgain,   // some of what was kept is staged again, to be written
    AllStored,     // the table holds all that was kept
};
void KeepStagedSettings();
KeptSettingsState RestageKeptSettings();
void DropKeptSettings();

// True when reading the table again (after ConfigItem added a row) found that
// another workstation changed a staged setting after it was read; the staged
// changes are kept, but the next commit refuses them as a conflict.
bool StagedSettingsOutdated();

} // namespace tavrel
