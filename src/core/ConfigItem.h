#pragma once
#include <QString>
#include <QTime>
#include <QVariant>
#include <cstdint>
#include <QStringList>
#include <functional>
#include <optional>

namespace tavrel {

// The settings reader every layer calls. The settings store of start-up
// installs itself here; tests install a map.
using ConfigItemReader = std::function<QVariant(const QString& key)>;
void setConfigItemReader(ConfigItemReader reader);
// The built-in default of a setting (Null when it has none), which the typed
// readers fall back to; start-up installs the store's defaults.
void setConfigItemDefaultReader(ConfigItemReader reader);

// The value of a setting (text once the key has a row; Null when unknown).
QVariant ConfigItem(const QString& key);

// The typed readers, one per kind of the kinds table (core/SiteSettingKinds.h).
// A stored value that does not read as its setting's kind is told to the user
// naming the setting and what it holds, once a run, and the setting's
// built-in default is used; a setting without a default that reads is refused
// in words (an unreadable stored value, which the screens tell).
// A stored value that does not read is told once the shared connection's
// transaction is over, never while it holds rows.
// A yes/no setting; Null reads as False.
bool ConfigItemBool(const QString& key);
// A yes/no setting the site must have: no value at all is told as one that does
// not read, and the new site's value (else the built-in default) used.
bool ConfigItemBoolRequired(const QString& key);
// A yes/no setting as a reader outside the settings store holds it (tavrel-admin):
// what does not read gives the same value as ConfigItemBool, and `told` its words.
bool SettingBoolFromStored(const QString& key, const QVariant& stored, QString& told);
// A whole-number setting within its limits.
std::int32_t ConfigItemNumber(const QString& key);
// A whole-number setting whose blank has a meaning of its own: nothing when blank.
std::optional<std::int32_t> ConfigItemNumberOrBlank(const QString& key);
// A time-of-day setting.
QTime ConfigItemTime(const QString& key);
// A time-of-day setting that may be left blank: nothing when blank.
std::optional<QTime> ConfigItemTimeOrBlank(const QString& key);
// A choice: one of its list's values, as the list spells it.
QString ConfigItemChoice(const QString& key);
// A free-text setting; Null reads as empty.
QString ConfigItemText(const QString& key);
// A free-text setting the site must have: no value at all is told, and the new
// site's value (else the built-in default) used; empty where that is empty.
QString ConfigItemTextRequired(const QString& key);

// The words that tell a stored value of a setting that does not read as its
// kind, with the default used in its place (none: refused).
QString UnreadableSettingText(const QString& key, const QVariant& stored, const QString& used = {});
// While one lives, what the typed readers tell is gathered here instead of
// shown (the start tells it in one box).
class CollectToldSettings {
public:
    CollectToldSettings();
    ~CollectToldSettings();
    CollectToldSettings(const CollectToldSettings&) = delete;
    CollectToldSettings& operator=(const CollectToldSettings&) = delete;
    const QStringList& told() const { return mTold; }

private:
    QStringList mTold;
    QStringList* mOuter;
};

// Forgets which unreadable values were told this run, so that they are told again.
void ForgetToldSettings();

} // namespace tavrel
