#pragma once
#include <QString>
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
// (an export turned on while its folder is blank). The screen checks these
// on the fields themselves, which the switch enables.
std::optional<SiteSettingRuleFailure> SiteSettingSwitchRefusal(const QString& key, const QString& value,
                                                               const SiteSettingRuleReads& reads);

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
