#pragma once
#include <QString>
#include <QTime>
#include <QVariant>
#include <cstdint>
#include <functional>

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
// A yes/no setting; Null reads as False.
bool ConfigItemBool(const QString& key);
// A whole-number setting within its limits.
std::int32_t ConfigItemNumber(const QString& key);
// A time-of-day setting.
QTime ConfigItemTime(const QString& key);
// A free-text setting; Null reads as empty.
QString ConfigItemText(const QString& key);

// The words that tell a stored value of a setting that does not read as its
// kind, with the default used in its place (none: refused).
QString UnreadableSettingText(const QString& key, const QVariant& stored, const QString& used = {});
// Forgets which unreadable values were told this run, so that they are told again.
void ForgetToldSettings();

} // namespace tavrel
