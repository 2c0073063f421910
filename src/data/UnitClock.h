#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTimeZone>

namespace tavrel {

class Connection;

// The setting that names the unit's time zone, as the server names zones.
inline constexpr const char* kUnitTimeZoneSetting = "UnitTimeZone";

// Sets a new session's clock to the unit's: the site's time zone, whatever
// the workstation's own. The program's own local time follows it too (the
// process's zone is set to the site's), so that every "today" and "now" of
// the program, Qt's included, is the unit's. A database without a site's
// zone (one that has no site yet) takes the workstation's zone.
void keepUnitClock(Connection& cn);

// The unit's zone as the last session set it; the workstation's before any.
QTimeZone unitTimeZone();

// The zone of the machine this runs on, by the name the server knows it by;
// the server's own zone when the server knows no such name.
QString workstationZoneAsServerNamesIt(Connection& cn);

// The seconds that elapse between two wall-clock moments of the unit's
// clock: a day the clocks go forward lasts 23 hours, one they go back 25.
// A moment the clocks skip counts as the clock before the change reads it,
// a moment they repeat as its first occurrence.
qint64 elapsedSeconds(const QDateTime& fromWallClock, const QDateTime& toWallClock);

// Reads text in a QDateTime format as a wall-clock moment, also one in the
// hour the clocks skip (which QDateTime::fromString calls invalid); an
// invalid moment when the text does not read.
QDateTime wallClockFromString(const QString& text, const QString& format);

} // namespace tavrel
