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

QByteArray& knownUnitZone() {
    static QByteArray zone;
    return zone;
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

// The site's zone; empty where the database has none (no site yet).
QString siteZone(Connection& cn) {
    if (cn.exec(QStringLiteral("select pg_catalog.to_regclass('settings') is not null")).text(0, 0) != QLatin1String("t"))
        return {};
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

// The program's own local time reads the unit's clock: QDate::currentDate(),
// QDateTime::currentDateTime() and Qt's own "today" all follow the process's
// zone, so setting it once reaches every reader (converting at each reader
// would leave Qt's own behind). A zone the workstation's zone files lack
// leaves the process as it was.
void followInProcess(const QByteArray& zone) {
    QMutexLocker locked(&zoneLock());
    if (!QTimeZone::isTimeZoneIdAvailable(zone)) return;
    knownUnitZone() = zone;
    if (qgetenv("TZ") == zone) return;
    qputenv("TZ", zone);
    tzset();
}

// The workstation's clock, as sessions kept it before a site chose its zone:
// its zone's name, or today's offset where the server does not know the name.
void keepWorkstationClock(Connection& cn) {
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    if (!zone.isEmpty() && setSessionZone(cn, QString::fromUtf8(zone))) return;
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
    const QString zone = siteZone(cn);
    // A zone stored before the server checked names, or a database restored
    // to a server without the name, falls back to the workstation's clock.
    if (!zone.isEmpty() && setSessionZone(cn, zone)) {
        followInProcess(zone.toUtf8());
        return;
    }
    keepWorkstationClock(cn);
}

QTimeZone unitTimeZone() {
    {
        QMutexLocker locked(&zoneLock());
        if (!knownUnitZone().isEmpty()) return QTimeZone(knownUnitZone());
    }
    return QTimeZone::systemTimeZone();
}

QString workstationZoneAsServerNamesIt(Connection& cn) {
    // A zone given as a file path (TZ=:/usr/share/zoneinfo/America/New_York) names its zone by its tail.
    QString name = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    if (name.startsWith(u':')) name.remove(0, 1);
    if (const qsizetype at = name.lastIndexOf(QLatin1String("zoneinfo/")); at >= 0) name = name.mid(at + 9);
    const PgResult known = cn.exec(QStringLiteral("select name from pg_catalog.pg_timezone_names where lower(name) = "
                                                  "lower($1) order by name = $1 desc limit 1"),
                                   {name});
    if (known.rows() > 0) return known.text(0, 0);
    const PgResult server = cn.exec(QStringLiteral("select n.name from pg_catalog.pg_settings s join "
                                                   "pg_catalog.pg_timezone_names n on lower(n.name) = lower(s.reset_val) "
                                                   "where s.name = 'TimeZone' limit 1"));
    return server.rows() > 0 ? server.text(0, 0) : QStringLiteral("UTC");
}

qint64 elapsedSeconds(const QDateTime& fromWallClock, const QDateTime& toWallClock) {
    const QDateTime from = makeDateTime(fromWallClock.date(), fromWallClock.time());
    const QDateTime to = makeDateTime(toWallClock.date(), toWallClock.time());
    const qint64 wall = from.secsTo(to);
    const QTimeZone zone = unitTimeZone();
    if (!zone.isValid()) return wall;
    return wall - offsetAt(zone, to) + offsetAt(zone, from);
}

QDateTime wallClockFromString(const QString& text, const QString& format) {
    // Parsed as local time: a moment the local clock skips comes back
    // invalid, but with its date and time read.
    const QDateTime local = QDateTime::fromString(text, format);
    if (!local.date().isValid() || !local.time().isValid()) return {};
    return makeDateTime(local.date(), local.time());
}

} // namespace tavrel
