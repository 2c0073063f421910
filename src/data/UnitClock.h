#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <optional>

namespace tavrel {

class Connection;

// The setting that names the unit's time zone, as the server names zones.
inline constexpr const char* kUnitTimeZoneSetting = "UnitTimeZone";

// Sets a new session's clock to the unit's: the site's time zone, whatever
// the workstation's own. The program's own local time follows it too (the
// process's zone is set to it, by the name this machine's zone files know it
// by), so that every "today" and "now" of the program, Qt's included, is the
// unit's. The first session that reads a site's settings chooses the zone for
// the whole run: every later session (a report's, a reconnect's) keeps it, a
// zone changed meanwhile included, until the program is started again. A
// site without a zone keeps the workstation's clock.
void keepUnitClock(Connection& cn);

// As if the program were started again: the next session chooses the run's
// zone afresh, and the process's zone is its own again.
void startUnitClockAgain();

// The unit's zone the run keeps, as the server names it; empty while the run
// keeps the workstation's clock or has chosen nothing yet.
QString runUnitTimeZone();

// The unit's zone as the run keeps it; the workstation's before any.
QTimeZone unitTimeZone();

// What an administrator is told where a site has no zone of its own (every
// workstation keeps its own clock); empty where it has one, or no site.
QString UnitTimeZoneNotChosen(Connection& cn);

// Whether the zone, as the server knows it, changes its clocks within a year.
bool ZoneChangesItsClocks(Connection& cn, const QString& zone);

// A zone's name as TZ may give it: a zone file's path
// (":/usr/share/zoneinfo/America/New_York", ":America/New_York") names the
// zone by what follows the zone files' folder; any other name stays.
QString ZoneNameOf(const QString& zone);

// The zone of the machine this runs on, by the name the server knows it by
// (a zone given as a file path by its name); the server's own zone when the
// server knows no such name.
QString workstationZoneAsServerNamesIt(Connection& cn);

// The seconds that elapse between two wall-clock moments of the unit's
// clock: a day the clocks go forward lasts 23 hours, one they go back 25.
// A moment the clocks skip counts as the clock before the change reads it,
// a moment they repeat as its first occurrence.
qint64 elapsedSeconds(const QDateTime& fromWallClock, const QDateTime& toWallClock);

// The instant (UTC) of the first of a wall-clock moment's two occurrences,
// where the unit's clocks go back over it; none for any other moment.
std::optional<QDateTime> firstOfRepeatedMoment(const QDateTime& wallClock);

// Reads text in a QDateTime format as a wall-clock moment, also one in the
// hour the clocks skip (which QDateTime::fromString calls invalid); an
// invalid moment when the text does not read.
QDateTime wallClockFromString(const QString& text, const QString& format);

} // namespace tavrel
