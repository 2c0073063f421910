#pragma once
#include <QString>

namespace tavrel {

// The kind a site setting is read as. Every reader of a setting of a kind
// other than text goes through the typed readers of the start, and every
// writer (the settings screen, tavrel-admin set-setting) refuses a value that
// would not read as its kind, before anything is written.
enum class SiteSettingKind { Text, Number, YesNo, Date, Time, Zone, FileNameFormat };

SiteSettingKind SiteSettingKindOf(const QString& key);

// Whether the text reads as a setting's yes/no: True or False in any case, or
// a number (not 0 is yes).
bool ReadsAsSettingYesNo(const QString& text);

// "" when the value reads as the setting's kind; else the refusal, naming the
// setting. A zone is checked against the server's zones by its writer: here
// only the names that are no unit's zone are refused.
QString SiteSettingKindRefusal(const QString& key, const QString& value);
// The same for a setting read as the given kind.
QString SiteSettingKindRefusal(const QString& key, const QString& value, SiteSettingKind kind);

} // namespace tavrel
