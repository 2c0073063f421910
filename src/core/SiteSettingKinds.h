#pragma once
#include <QString>
#include <QTime>
#include <cstdint>
#include <optional>
#include <span>

namespace tavrel {

// The kind a site setting is read as. Every setting the program reads is in
// the table with its kind (free text only for names, paths, formats and
// texts); every reader reads through its kind, and every writer (the settings
// screen, tavrel-admin set-setting) refuses a value that would not read as it,
// before anything is written.
enum class SiteSettingKind { Text, Number, YesNo, Date, Time, Zone, FileNameFormat };

// One setting of the table. A number is whole, from least to most.
struct SiteSettingSpec {
    const char* key;
    SiteSettingKind kind;
    std::int32_t least = 0;
    std::int32_t most = 0;
    // A time left blank (no time at all) is one the setting takes.
    bool mayBeBlank = false;
    // The built-in default the settings store gives a site without the setting
    // (the store's own table holds the same); none where it is formed or absent.
    const char* builtIn = nullptr;
};

// Every setting the program reads.
std::span<const SiteSettingSpec> SiteSettingTable();
// The key's entry (any case, blanks around it ignored); nothing for a key the table does not name.
const SiteSettingSpec* FindSiteSetting(const QString& key);
// The key's kind; a key the table does not name is free text here, and refused by its writers.
SiteSettingKind SiteSettingKindOf(const QString& key);

// The readings of a stored or typed text, the same for every reader and writer.
// Yes/no: True or False in any case, or a number (not 0 is yes).
std::optional<bool> ReadSettingYesNo(const QString& text);
bool ReadsAsSettingYesNo(const QString& text);
// A number: as a number box reads it, whole, within the setting's least and most.
std::optional<std::int32_t> ReadSettingNumber(const SiteSettingSpec& spec, const QString& text);
// A time of day as a time box takes it (hh:mm, hhmm, the hour alone); never a date.
std::optional<QTime> ReadSettingTime(const QString& text);

// What a setting of the kind takes, for the words that refuse or tell a value:
// "a whole number from 0 to 7", "True or False", "a time of day (hh:mm)".
QString SiteSettingKindWords(const SiteSettingSpec& spec);
// The text a value is stored as once it reads as its kind: "3" for "3.0",
// "True" for "-1", "07:00" for "700"; the value itself for text.
QString SiteSettingStoredForm(const SiteSettingSpec& spec, const QString& value);

// "" when the value reads as the setting's kind; else the refusal, naming the
// setting as `name` (its key when empty). A zone is checked against the
// server's zones by its writer: here only the names that are no unit's zone
// are refused.
QString SiteSettingKindRefusal(const QString& key, const QString& value, const QString& name = {});
// The refusal of a key the table does not name.
QString UnknownSiteSettingRefusal(const QString& key);
// Whether the zone name is one the zone files hold but no unit's zone is.
bool IsNoUnitZone(const QString& zone);

} // namespace tavrel
