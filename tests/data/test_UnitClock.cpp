#include "support/TestDb.h"
#include "support/WorkstationZone.h"

#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/UnitClock.h"

#include <QDateTime>

using namespace tavrel;

namespace {

class UnitClockTest : public test::DbTest {
protected:
    void setUnitZone(const QString& zone) {
        execute(QStringLiteral("insert into Settings (Setting, CurrentValue) values ('UnitTimeZone', $1) "
                               "on conflict (Setting) do update set CurrentValue = excluded.CurrentValue"),
                {zone});
    }
    // The program started again with its main session.
    void startAgain() {
        DE1().reset();
        cn().Close();
        startUnitClockAgain();
        cn().Open(test::serverParams(mDatabase));
    }
    QString sessionZone(Connection& session) {
        return session.exec(QStringLiteral("select current_setting('TimeZone')")).text(0, 0);
    }
    // The session's offset from UTC at an instant, in seconds.
    int sessionOffsetAt(Connection& session, const char* instant) {
        return session
            .exec(QStringLiteral("select extract(epoch from (timestamptz '%1' at time zone "
                                 "current_setting('TimeZone')) - (timestamptz '%1' at time zone 'UTC'))::int")
                      .arg(QLatin1String(instant)))
            .value(0, 0)
            .toInt();
    }
};

// Every name the server takes for the unit's zone, aliases and POSIX rules
// among them: the sessions and the program's own clock read one clock, on a
// workstation left on UTC, across both changes of the year.
TEST_F(UnitClockTest, EveryNameTheServerTakesGivesTheProgramAndItsSessionsOneClock) {
    const char* const instants[] = {"2026-01-15 12:00+00", "2026-03-08 06:59+00", "2026-03-08 07:01+00",
                                    "2026-07-01 12:00+00", "2026-11-01 05:30+00", "2026-11-01 06:30+00"};
    for (const char* zone : {"US/Eastern", "EST5EDT", "Etc/UTC", "Asia/Calcutta", "America/New_York"}) {
        SCOPED_TRACE(zone);
        setUnitZone(QString::fromLatin1(zone));
        test::WorkstationZone utc("UTC");
        startAgain();
        EXPECT_EQ(sessionZone(cn()), QString::fromLatin1(zone));
        for (const char* instant : instants) {
            const QDateTime at = QDateTime::fromString(QString::fromLatin1(instant).chopped(3), QStringLiteral("yyyy-MM-dd HH:mm"));
            const QDateTime utcAt(at.date(), at.time(), Qt::UTC);
            EXPECT_EQ(utcAt.toLocalTime().offsetFromUtc(), sessionOffsetAt(cn(), instant)) << instant;
            EXPECT_EQ(unitTimeZone().offsetFromUtc(utcAt), sessionOffsetAt(cn(), instant)) << instant;
        }
        // The program's "now" is the session's.
        const QDateTime before = localNow();
        const QDateTime server = scalar(QStringLiteral("select date_trunc('milliseconds', localtimestamp)")).toDateTime();
        const QDateTime after = localNow();
        EXPECT_GE(makeDateTime(server.date(), server.time()), before);
        EXPECT_LE(makeDateTime(server.date(), server.time()), after);
    }
}

// The night the clocks go back lasts 25 hours on the unit's clock, whatever
// the zone's name; a zone without daylight saving has 24.
TEST_F(UnitClockTest, TheNightTheClocksGoBackLastsTwentyFiveHoursUnderEveryNameOfTheZone) {
    const QDateTime from = makeDateTime(QDate(2026, 10, 31), QTime(7, 0));
    const QDateTime to = makeDateTime(QDate(2026, 11, 1), QTime(7, 0));
    const std::pair<const char*, qint64> cases[] = {
        {"US/Eastern", 25 * 3600}, {"EST5EDT", 25 * 3600}, {"Etc/UTC", 24 * 3600}};
    for (const auto& [zone, seconds] : cases) {
        SCOPED_TRACE(zone);
        setUnitZone(QString::fromLatin1(zone));
        test::WorkstationZone utc("UTC");
        startAgain();
        EXPECT_EQ(elapsedSeconds(from, to), seconds);
    }
}

// The zone changed while the program runs: every later session of the run
// (a report's, a reconnect's, another workstation's connection of this
// program) keeps the zone the run started with, and so does the program's
// own clock, until the program is started again.
TEST_F(UnitClockTest, ASessionOpenedAfterTheZoneChangedKeepsTheZoneTheRunStartedWith) {
    setUnitZone(QStringLiteral("America/New_York"));
    test::WorkstationZone utc("UTC");
    startAgain();
    ASSERT_EQ(sessionZone(cn()), QStringLiteral("America/New_York"));
    setUnitZone(QStringLiteral("Asia/Tokyo"));
    const std::unique_ptr<Connection> report = otherWorkstation();
    EXPECT_EQ(sessionZone(*report), QStringLiteral("America/New_York"));
    cn().Close();
    cn().Open(test::serverParams(mDatabase));
    EXPECT_EQ(sessionZone(cn()), QStringLiteral("America/New_York"));
    EXPECT_EQ(QDateTime(QDate(2026, 7, 1), QTime(12, 0)).offsetFromUtc(), -4 * 3600);
    EXPECT_EQ(runUnitTimeZone(), QStringLiteral("America/New_York"));

    startAgain();
    EXPECT_EQ(sessionZone(cn()), QStringLiteral("Asia/Tokyo"));
    EXPECT_EQ(QDateTime(QDate(2026, 7, 1), QTime(12, 0)).offsetFromUtc(), 9 * 3600);
}

// A site without a zone of its own (one upgraded from before sites had
// one): every workstation keeps its own clock, a zone given as a file path
// read by its name, and the administrator is told.
TEST_F(UnitClockTest, ASiteWithoutAZoneKeepsEachWorkstationsClockAndSaysSo) {
    execute("insert into Settings (Setting, CurrentValue) values ('SiteOrgID', 'A')");
    const std::pair<const char*, const char*> workstations[] = {
        {"America/Chicago", "America/Chicago"},
        {":/usr/share/zoneinfo/America/New_York", "America/New_York"},
        {"/usr/share/zoneinfo/Asia/Tokyo", "Asia/Tokyo"}};
    for (const auto& [workstation, name] : workstations) {
        SCOPED_TRACE(workstation);
        test::WorkstationZone zone(workstation);
        startAgain();
        EXPECT_EQ(sessionZone(cn()), QString::fromLatin1(name));
    }
    EXPECT_TRUE(UnitTimeZoneNotChosen(cn()).contains(QStringLiteral("tavrel-admin set-setting --key UnitTimeZone")));
    setUnitZone(QStringLiteral("America/New_York"));
    EXPECT_EQ(UnitTimeZoneNotChosen(cn()), QString());
}

// A workstation whose TZ gives its zone as a zone file's path, on a site
// without a zone: the program's side reads the zone by its name, as the
// server's does, so the night the clocks go back lasts 25 hours there too.
TEST_F(UnitClockTest, AZoneGivenAsAPathIsReadByItsNameOnTheProgramsSide) {
    execute("insert into Settings (Setting, CurrentValue) values ('SiteOrgID', 'A')");
    const QDateTime from = makeDateTime(QDate(2026, 10, 31), QTime(7, 0));
    const QDateTime to = makeDateTime(QDate(2026, 11, 1), QTime(7, 0));
    for (const char* workstation : {":/usr/share/zoneinfo/America/New_York", "/usr/share/zoneinfo/America/New_York",
                                    ":America/New_York"}) {
        SCOPED_TRACE(workstation);
        test::WorkstationZone zone(workstation);
        startAgain();
        EXPECT_EQ(sessionZone(cn()), QStringLiteral("America/New_York"));
        EXPECT_EQ(elapsedSeconds(from, to), 25 * 3600);
        EXPECT_TRUE(firstOfRepeatedMoment(makeDateTime(QDate(2026, 11, 1), QTime(1, 30))).has_value());
    }
}

} // namespace
