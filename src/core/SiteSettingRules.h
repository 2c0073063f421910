#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tavrel {

// The rules the settings screen applies to a value it saves, beyond its kind,
// limits and pairs (SiteSettingKinds.h): one copy, read by the screen's Save
// and by tavrel-admin set-setting alike.

// A value a rule refuses: the screen's message and title, and the text the
// screen puts back in the field, if any.
struct SiteSettingRuleFailure {
    QString message;
    QString title;
    std::optional<QString> reset;
};

// What the rules read besides the value: the text another setting holds
// (staged on the screen, stored for set-setting), whether a staff member of
// the category ("D" physician, "N" nurse) has the id, and whether some
// medication has no generic name.
struct SiteSettingRuleReads {
    std::function<QString(const QString& key)> text;
    std::function<bool(const QString& id, const QString& category)> staffExists;
    std::function<bool()> medicationWithoutGenericName;
};

// The rule of the setting `key` for `value`; nothing when the value passes or
// no rule names the key.
std::optional<SiteSettingRuleFailure> SiteSettingRuleRefusal(const QString& key, const QString& value,
                                                             const SiteSettingRuleReads& reads);

// The rules a switch turned on meets from the settings it brings into use
// (an export turned on while its folder is blank, the admission interface
// while a required location has no default, a location put on the Quick
// Admission screen without its label). The screen checks these on the fields
// themselves, which the switch enables.
std::optional<SiteSettingRuleFailure> SiteSettingSwitchRefusal(const QString& key, const QString& value,
                                                               const SiteSettingRuleReads& reads);

// The settings the rules of `key` read besides it (the other end of a pair
// and its switch, an export's switch or folder, the location rules' settings,
// the settings a label is in use by); none for a setting no rule ties to
// another. Every writer of such a setting takes HoldSiteSettingRulesStatement
// before it reads them.
QStringList SiteSettingsTiedTo(const QString& key);
// Every setting a rule ties to another.
QStringList SiteSettingRuleKeys();

// A text setting's least and most characters and whether it may be left
// empty; nothing for a setting without such limits.
struct SiteSettingTextLimits {
    bool required = false;
    int minChars = 0;
    int maxChars = 0;
};
std::optional<SiteSettingTextLimits> TextLimitsOf(const QString& key);
// The limits refused in the screen's words, the setting named by `caption`.
std::optional<SiteSettingRuleFailure> SiteSettingLengthRefusal(const QString& key, const QString& text,
                                                               const QString& caption);

} // namespace tavrel
