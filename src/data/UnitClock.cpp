#include "data/UnitClock.h"

#include "data/Connection.h"
#include "data/DateTimes.h"
#include "data/DbErrorNumbers.h"
#include "data/RuntimeError.h"

#include <QMutex>
#include <algorithm>
#include <ctime>

namespace tavrel {

namespace {

QMutex& zoneLock() {
    static QMutex lock;
    return lock;
}

// The run's clock: chosen by its first session that reads a site's settings,
// kept by every later one until the program is started again.
struct RunClock {
    bool chosen = false;
    QString serverZone;       // the unit's zone as the server names it; empty: the workstation's clock
    QByteArray processZone;   // the name the process's zone files know it by
    bool tzSaved = false;     // the process's own TZ before it followed the unit
    bool hadTz = false;
    QByteArray tzBefore;
};

RunClock& runClock() {
    static RunClock clock;
    return clock;
}

bool setSessionZone(Connection& cn, const QString& zone) {
    try {
        cn.exec(QStringLiteral("select pg_catalog.set_config('TimeZone', $1, false)"), {zone});
        return true;
    } catch (const RuntimeError& e) {
        if (e.number() == dberr::ConnectionFailed) throw;
        return false;
    }
}

bool hasSettings(Connection& cn) {
    return cn.exec(QStringLiteral("select pg_catalog.to_regclass('settings') is not null")).text(0, 0) ==
           QLatin1String("t");
}

// The site's zone; empty where the database has none.
QString siteZone(Connection& cn) {
    // A login that may not read the settings keeps the workstation's clock.
    try {
        const PgResult row = cn.exec(QStringLiteral("select trim(CurrentValue) from Settings where Setting = $1"),
                                     {QString::fromLatin1(kUnitTimeZoneSetting)});
        return row.rows() > 0 ? row.text(0, 0) : QString();
    } catch (const RuntimeError& e) {
        if (e.number() == dberr::ConnectionFailed) throw;
        return {};
    }
}

// A zone name as TZ may give it: a file path (":/usr/share/zoneinfo/America/New_York",
// ":America/New_York") names the zone by what follows the zone files' folder.
QString zoneNameOf(QString name) {
    if (name.startsWith(u':')) name.remove(0, 1);
    if (const qsizetype at = name.lastIndexOf(QLatin1String("zoneinfo/")); at >= 0) name = name.mid(at + 9);
    return name;
}

bool processCanFollow(const QByteArray& zone) {
    return !zone.isEmpty() && (QTimeZone::isTimeZoneIdAvailable(zone) || QTimeZone(zone).isValid());
}

// The workstation's zone by its name. Qt takes no path for a zone, while TZ
// may give one (":/usr/share/zoneinfo/America/New_York"): its name then.
QString workstationZoneName() {
    if (const QByteArray tz = qgetenv("TZ"); !tz.isEmpty()) {
        const QString name = zoneNameOf(QString::fromLocal8Bit(tz));
        if (processCanFollow(name.toUtf8())) return name;
    }
    return zoneNameOf(QString::fromUtf8(QTimeZone::systemTimeZoneId()));
}

// The name the process follows for a zone the server knows: the name itself
// where this machine's zone files have it (aliases, Etc/..., POSIX rules
// alike), else a name they have whose clock the server reads the same for
// three years either side of now; empty when there is none.
QByteArray processZoneFor(Connection& cn, const QString& serverZone) {
    const QByteArray own = serverZone.toUtf8();
    if (processCanFollow(own)) return own;
    const PgResult same = cn.exec(
        QStringLiteral("select n.name from pg_catalog.pg_timezone_names n "
                       "where n.utc_offset = (select utc_offset from pg_catalog.pg_timezone_names where name = $1) "
                       "and n.name <> $1 and not exists (select 1 from pg_catalog.generate_series("
                       "now() - interval '3 years', now() + interval '3 years', interval '1 hour') t "
                       "where pg_catalog.timezone(n.name, t) <> pg_catalog.timezone($1, t)) "
                       "order by n.name like '%/%' desc, n.name like 'Etc/%', n.name"),
        {serverZone});
    QByteArray fallback;
    for (int i = 0; i < same.rows(); ++i) {
        const QByteArray name = same.text(i, 0).toUtf8();
        if (QTimeZone::isTimeZoneIdAvailable(name)) return name;
        if (fallback.isEmpty() && processCanFollow(name)) fallback = name;
    }
    return fallback;
}

// The program's own local time reads the unit's clock: QDate::currentDate(),
// QDateTime::currentDateTime() and Qt's own "today" all follow the process's
// zone, so setting it once reaches every reader (converting at each reader
// would leave Qt's own behind).
void followInProcess(RunClock& run, const QByteArray& zone) {
    run.processZone = zone;
    if (zone.isEmpty() || qgetenv("TZ") == zone) return;
    if (!run.tzSaved) {
        run.tzSaved = true;
        run.hadTz = qEnvironmentVariableIsSet("TZ");
        run.tzBefore = qgetenv("TZ");
    }
    qputenv("TZ", zone);
    tzset();
}

// The workstation's clock, as sessions kept it before a site chose its zone:
// its zone's name, or today's offset where the server does not know the name.
void keepWorkstationClock(Connection& cn) {
    const QString zone = workstationZoneName();
    if (!zone.isEmpty() && setSessionZone(cn, zone)) return;
    const int offset = QDateTime::currentDateTime().offsetFromUtc();
    cn.exec(QStringLiteral("select pg_catalog.set_config('TimeZone', $1, false)"),
            {QString::number(offset / 3600.0, 'f', 4)});
}

// Offset from UTC, in seconds, of the unit's clock at a wall-clock moment.
int offsetAt(const QTimeZone& zone, const QDateTime& wall) {
    const QDateTime asUtc = makeDateTime(wall.date(), wall.time());
    // No zone changes its clock twice within a day and a half.
    const int before = zone.offsetFromUtc(asUtc.addSecs(-36 * 3600));
    const int after = zone.offsetFromUtc(asUtc.addSecs(36 * 3600));
    for (const int offset : {std::max(before, after), std::min(before, after)})
        if (zone.offsetFromUtc(asUtc.addSecs(-offset)) == offset) return offset;
    return before;
}

} // namespace

void keepUnitClock(Connection& cn) {
    QString zone;
    bool chosen = false;
    {
        QMutexLocker locked(&zoneLock());
        chosen = runClock().chosen;
        zone = runClock().serverZone;
    }
    if (!chosen) {
        // A database without settings (no site yet, the server's own) chooses nothing.
        if (!hasSettings(cn)) {
            keepWorkstationClock(cn);
            return;
        }
        zone = siteZone(cn);
        // A zone stored before the server checked names, or a database restored
        // to a server without the name, leaves the workstation's clock.
        if (!zone.isEmpty() && !setSessionZone(cn, zone)) zone.clear();
        const QByteArray followed = zone.isEmpty() ? QByteArray() : processZoneFor(cn, zone);
        QMutexLocker locked(&zoneLock());
        RunClock& run = runClock();
        if (!run.chosen) {
            run.chosen = true;
            run.serverZone = zone;
            followInProcess(run, followed);
        }
        zone = run.serverZone;
    }
    if (!zone.isEmpty() && setSessionZone(cn, zone)) return;
    keepWorkstationClock(cn);
}

void startUnitClockAgain() {
    QMutexLocker locked(&zoneLock());
    RunClock& run = runClock();
    if (run.tzSaved) {
        if (run.hadTz) qputenv("TZ", run.tzBefore);
        else qunsetenv("TZ");
        tzset();
    }
    run = RunClock{};
}

QString runUnitTimeZone() {
    QMutexLocker locked(&zoneLock());
    return runClock().serverZone;
}

QTimeZone unitTimeZone() {
    {
        QMutexLocker locked(&zoneLock());
        if (!runClock().processZone.isEmpty()) return QTimeZone(runClock().processZone);
    }
    const QByteArray own = workstationZoneName().toUtf8();
    return processCanFollow(own) ? QTimeZone(own) : QTimeZone::systemTimeZone();
}

QString ZoneNameOf(const QString& zone) { return zoneNameOf(zone); }

QString workstationZoneAsServerNamesIt(Connection& cn) {
    const QString name = workstationZoneName();
    const PgResult known = cn.exec(QStringLiteral("select name from pg_catalog.pg_timezone_names where lower(name) = "
                                                  "lower($1) order by name = $1 desc limit 1"),
                                   {name});
    if (known.rows() > 0) return known.text(0, 0);
    const PgResult server = cn.exec(QStringLiteral("select n.name from pg_catalog.pg_settings s join "
                                                   "pg_catalog.pg_timezone_names n on lower(n.name) = lower(s.reset_val) "
                                                   "where s.name = 'TimeZone' limit 1"));
    return server.rows() > 0 ? server.text(0, 0) : QStringLiteral("UTC");
}

QString UnitTimeZoneNotChosen(Connection& cn) {
    if (!hasSettings(cn)) return {};
    const PgResult site = cn.exec(
        QStringLiteral("select exists (select 1 from Settings where Setting = 'SiteOrgID' and trim(CurrentValue) <> ''), "
                       "exists (select 1 from Settings where Setting = $1 and trim(CurrentValue) <> '')"),
        {QString::fromLatin1(kUnitTimeZoneSetting)});
    if (site.text(0, 0) != QLatin1String("t") || site.text(0, 1) == QLatin1String("t")) return {};
    return QStringLiteral(
        "The unit's time zone has not been set: every workstation keeps its own clock until an administrator "
        "sets it with tavrel-admin set-setting --key UnitTimeZone --value ZONE (the unit's zone as the database "
        "server names it, America/New_York for instance).");
}

bool ZoneChangesItsClocks(Connection& cn, const QString& zone) {
    // Two offsets within a year: the clocks go forward and back.
    return cn.exec(QStringLiteral("select count(distinct pg_catalog.timezone($1, t) - pg_catalog.timezone('UTC', t)) > 1 "
                                  "from pg_catalog.generate_series(now(), now() + interval '1 year', interval '1 day') t"),
                   {zone})
               .text(0, 0) == QLatin1String("t");
}

qint64 elapsedSeconds(const QDateTime& fromWallClock, const QDateTime& toWallClock) {
    const QDateTime from = makeDateTime(fromWallClock.date(), fromWallClock.time());
    const QDateTime to = makeDateTime(toWallClock.date(), toWallClock.time());
    const qint64 wall = from.secsTo(to);
    const QTimeZone zone = unitTimeZone();
    if (!zone.isValid()) return wall;
    return wall - offsetAt(zone, to) + offsetAt(zone, from);
}

std::optional<QDateTime> firstOfRepeatedMoment(const QDateTime& wallClock) {
    const QTimeZone zone = unitTimeZone();
    if (!zone.isValid()) return std::nullopt;
    const QDateTime asUtc = makeDateTime(wallClock.date(), wallClock.time());
    const int before = zone.offsetFromUtc(asUtc.addSecs(-36 * 3600));
    const int after = zone.offsetFromUtc(asUtc.addSecs(36 * 3600));
    if (before <= after) return std::nullopt;
    const QDateTime first = asUtc.addSecs(-before), second = asUtc.addSecs(-after);
    if (zone.offsetFromUtc(first) != before || zone.offsetFromUtc(second) != after) return std::nullopt;
    return first;
}

QDateTime wallClockFromString(const QString& text, const QString& format) {
    // Parsed as local time: a moment the local clock skips comes back
    // invalid, but with its date and time read.
    const QDateTime local = QDateTime::fromString(text, format);
    if (!local.date().isValid() || !local.time().isValid()) return {};
    return makeDateTime(local.date(), local.time());
}

} // namespace tavrel
