#pragma once
#include <QString>
#include <QTime>
#include <QByteArray>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>

namespace tavrel {

// The kind a site setting is read as. Every setting the program reads is in
// the table with its kind (free text only for names, paths, formats and
// texts); every reader reads through its kind, and every writer (the settings
// screen, tavrel-admin set-setting) refuses a value that would not read as it,
// before anything is written.
// Choice: one of the values the settings screen lists. ClockZone: a zone the
// program's own clock can be set to (the time zone offset). Site: the site the
// database serves, which only tavrel-admin create-site changes.
enum class SiteSettingKind { Text, Number, YesNo, Date, Time, Zone, FileNameFormat, Choice, ClockZone, Site };

// One setting of the table. A number is whole, from least to most.
struct SiteSettingSpec {
    const char* key;
    SiteSettingKind kind;
    std::int32_t least = 0;
    std::int32_t most = 0;
    // A time or number left blank (none at all) is one the setting takes.
    bool mayBeBlank = false;
    // The built-in default the settings store gives a site without the setting
    // (the store's own table holds the same); none where it is formed or absent.
    const char* builtIn = nullptr;
    // The value tavrel-admin create-site gives a new site. A setting without a
    // built-in default runs on with it when its stored value does not read; a
    // count that guards the login fails closed with it.
    const char* newSite = nullptr;
};

// Two numbers of which the first, with `gap` added, must not exceed the
// second (least + gap <= most), checked by every writer whatever the pair's
// switch `whileOn` (none: it has none) holds, so that turning the switch on
// never finds the pair crossed; turning it on checks the pair as stored. The
// settings screen refuses a broken pair with `screenWords`.
struct SiteSettingPair {
    const char* least;
    const char* most;
    const char* whileOn;
    const char* screenWords;
    std::int32_t gap = 0;
};
std::span<const SiteSettingPair> SiteSettingPairs();
// The statement every writer of a setting that a rule ties to others (a
// pair's end or switch, an export's switch or folder, a location rule's
// setting, a label a screen uses: SiteSettingsTiedTo) runs, inside its
// transaction, before it reads the others: one hold for all the rules, which
// covers a row not inserted yet as well as one that is stored, so that two
// writers are checked one after the other.
QString HoldSiteSettingRulesStatement();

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

// The values a choice takes, as the settings screen lists them.
QStringList SiteSettingChoices(const SiteSettingSpec& spec);
// The least and most a writer stores for a number: the settings screen's
// limits, where they are narrower than what older sites stored and readers still read.
std::pair<std::int32_t, std::int32_t> SiteSettingWriteLimits(const SiteSettingSpec& spec);
// A zone the program's clock can be set to: a zone Qt knows by its name, or by
// the Windows name older workstations stored. Its id, or nothing.
std::optional<QByteArray> ReadClockZone(const QString& text);
// A zone named after a place ("America/New_York"): never a fixed offset
// ("Etc/GMT+5"), an abbreviation ("EST") or a rule ("PST8PDT").
bool IsPlaceZoneName(const QString& zone);
// The value a stored value that does not read is replaced by: the new site's
// where the setting has one (no built-in default, or a count that must fail
// closed), else the built-in default; Null when it has neither.
QVariant SiteSettingFallback(const SiteSettingSpec& spec);
// Whether the setting guards the login or a secret's length (a lockout count
// or time, a password's age, a password's or PIN's length): a row holding no
// value is told and read as one that does not read, never as the built-in
// default, which for a count is the 0 that switches its guard off.
bool SiteSettingFailsClosed(const SiteSettingSpec& spec);
// What every reader takes in place of a stored value that does not read as the
// setting's kind (`stored` Null: the row holds no value; a missing row reads
// as the built-in default the store adds): the built-in default, silently, for
// a row without a value (unless the site must have the setting, `required`, or
// it fails closed); else the fallback above, told. `value` is Null where the
// setting has neither.
struct SiteSettingInstead {
    QVariant value;
    bool told = false;
};
SiteSettingInstead SiteSettingReadInstead(const SiteSettingSpec& spec, const QVariant& stored, bool required = false);
// A whole-number setting as every reader reads it: the stored number where it
// reads, else what is read instead; nothing where neither reads.
std::optional<std::int32_t> SiteSettingNumberInForce(const SiteSettingSpec& spec, const QVariant& stored);
// A yes/no setting as every reader reads it (a row without a value is no).
bool SiteSettingYesInForce(const SiteSettingSpec& spec, const QVariant& stored);
// The stored value of a setting as a writer finds it: Null for a row without
// a value, the built-in default for a missing row (which the store adds so).
QVariant SiteSettingAsFound(const SiteSettingSpec& spec, bool rowExists, const QVariant& stored);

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
// "" when a writer may store the value; else the refusal naming the setting:
// its kind, the settings screen's limits, and for the served site the command
// that changes it. Pairs are checked by SiteSettingPairRefusal.
QString SiteSettingWriteRefusal(const QString& key, const QString& value, const QString& name = {});
// "" when the value written for `key` keeps each pair it belongs to, or, for a
// pair's switch turned on, when the pair as `other` gives it is not crossed;
// `other` gives what the other settings hold (stored, or staged on the
// screen) as SiteSettingAsFound does, and every end is read as the program
// reads it (SiteSettingNumberInForce): an end that does not read is its
// fallback, never passed over.
QString SiteSettingPairRefusal(const QString& key, const QString& value,
                               const std::function<QVariant(const QString&)>& other);
// The refusal of a key the table does not name.
QString UnknownSiteSettingRefusal(const QString& key);
// Whether the zone name is one the zone files hold but no unit's zone is.
bool IsNoUnitZone(const QString& zone);

} // namespace tavrel
