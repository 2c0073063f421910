#pragma once
#include <QString>
#include <QVariant>
#include <cstdint>

namespace tavrel {

// The longest lockout or logout the program's timers can run, in seconds.
inline constexpr std::int32_t kLongestTimerSeconds = 2147483;

// Loads the site's organisation id, its hospital name and the cached settings
// (core/SiteSettings.h, the value-range colours) from a freshly read settings
// store, loads the value ranges while range checking is on, and tells the
// interop host that the settings are loaded. A setting that is Null or not of
// its kind is refused by its name; a lockout or logout setting that is not a
// number is told to the user and its built-in default used. A blank SiteOrgID ends the
// program after telling the user; unexpected errors end in the critical-error
// display.
void Read_Config_Settings();

// Returns the seconds of a lockout or logout setting given in minutes: the
// minutes rounded to a whole number (halves to even), times 60, held within the
// longest timer the program can run. A Null or a value that is not a number
// is refused as an unreadable stored value naming the setting.
std::int32_t MinutesSettingToSeconds(const QVariant& minutes, const QString& key = {});

} // namespace tavrel
