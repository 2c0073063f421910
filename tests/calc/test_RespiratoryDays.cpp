/*
 * Checks the lowest blood gas ratio and the day counts for breathing support and apnea against
 * rows in the test database. Helpers store therapy runs, the oxygen details within them, and blood
 * gases; a detail refers to its run by number. CountO2DeviceDays leaves its results in four
 * globals, one per kind of support, which are read after the call. The flowsheet day begins at
 * 06:00 here, so many rows sit exactly on or just past that hour.
 */
#include "calc/modRespiratoryDays.h"

#include "calc/modFlowsheetDays.h"
#include "CalcFixture.h"
#include "core/SiteSettings.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

class RespiratoryDays : public test::CalcDbTest {
protected:
    void SetUp() override {
        CalcDbTest::SetUp();
        // The tests use the same run numbers again, so details kept from an earlier test must not
        // answer for the new rows.
        ResetO2RunDetailCache();
        gFlowsheetDayShift = 0.25;   // flowsheet days start at 06:00
        gFlowsheetStartTime = timeOfDay(6, 0);
        test::storeInfant(cn(), QStringLiteral("A1"), 5);
        // Each mode has a single flag set, which decides the kind of support a run counts as.
        execute(QStringLiteral("insert into O2DeliveryModes (O2DeliveryModeID, IsVent, IsCPAP, IsCannula, IsHood) "
                               "values ('VENT', true, false, false, false), ('CPAP', false, true, false, false), "
                               "('NC', false, false, true, false), ('HOOD', false, false, false, true)"));
    }
    void TearDown() override {
        // These are globals, so the shift of six hours must not reach tests that run later.
        gFlowsheetDayShift = 0;
        gFlowsheetStartTime = QDateTime();
        CalcDbTest::TearDown();
    }
    int nextDetail = 1;
    // The percentage may be null, as for the DCO2 and Discontinued entries below.
    void detail(int run, const char* moment, QVariant percent, const char* mode = "NC") {
        entry(QStringLiteral("InfantO2TherapyRunDetails"), QString::fromLatin1(moment),
              QStringLiteral("InfantO2TherapyRunDetailsID, OrgID, PatientID, InfantO2TherapyRunID, O2Percent, "
                             "DeliveryMode"),
              {nextDetail++, QStringLiteral("A1"), 5, run, percent, QString::fromLatin1(mode)});
    }
    // Date and time go into separate columns, the time on the base date 1899-12-30. A null end
    // leaves both end columns null, which makes the run an open one.
    void run(int id, const char* mode, const char* start, const char* end) {
        execute(QStringLiteral("insert into InfantO2TherapyRuns (InfantO2TherapyRunID, OrgID, PatientID, StartDate, "
                               "StartTime, EndDate, EndTime, DeliveryMode) values ($1, 'A1', 5, $2::timestamp::date, "
                               "'1899-12-30'::date + $2::timestamp::time, $3::timestamp::date, "
                               "'1899-12-30'::date + $3::timestamp::time, $4)"),
                {id, QString::fromLatin1(start), end ? QVariant(QString::fromLatin1(end)) : QVariant(),
                 QString::fromLatin1(mode)});
    }
    void gas(int id, const char* moment, double o2) {
        entry(QStringLiteral("NrsBloodGases"), QString::fromLatin1(moment),
              QStringLiteral("NrsBloodGasesID, OrgID, PatientID, Type, O2"), {id, QStringLiteral("A1"), 5,
                                                                              QStringLiteral("ABG"), o2});
    }
    // Both moments are given in UTC. The upper bound belongs to the window: a gas at exactly 10:00
    // counts when the window ends at 10:00.
    double ratio(const char* from, const char* to) {
        return GetLowestPaFiRatio(5, QDateTime::fromString(QString::fromLatin1(from), Qt::ISODate).toUTC(),
                                  QDateTime::fromString(QString::fromLatin1(to), Qt::ISODate).toUTC());
    }
};

TEST_F(RespiratoryDays, LowestRatioUsesTheDetailInForceAtEachGas) {
    run(1, "NC", "2026-03-01 08:00", nullptr);   // the run its details belong to
    gas(1, "2026-03-01 07:00", 60);   // no detail yet: no ratio
    // -1 means that no ratio could be formed, although a gas lies in the window.
    EXPECT_EQ(ratio("2026-03-01T00:00:00Z", "2026-03-01T12:00:00Z"), -1);
    detail(1, "2026-03-01 08:00", 30);
    detail(1, "2026-03-01 09:00", 0);    // passed over
    gas(2, "2026-03-01 09:30", 90);      // 90 / 30 = 3
    detail(1, "2026-03-01 10:00", 40);
    gas(3, "2026-03-01 10:00", 80);      // a detail at the gas's moment is in force: 2
    EXPECT_DOUBLE_EQ(ratio("2026-03-01T00:00:00Z", "2026-03-01T10:00:00Z"), 2);
    detail(1, "2026-03-01 11:00", QVariant(), "DCO2");
    gas(4, "2026-03-01 11:30", 60);      // the detail before DCO2 says 40: 1.5
    detail(1, "2026-03-01 12:00", QVariant(), "Discontinued");
    gas(5, "2026-03-01 12:30", 21);      // room air: 1
    EXPECT_DOUBLE_EQ(ratio("2026-03-01T00:00:00Z", "2026-03-01T11:30:00Z"), 1.5);
    // Discontinued counts as 21 percent, so the last gas gives 21 / 21 = 1. The ratio divides by
    // the percentage itself, not by a fraction such as 0.21.
    EXPECT_DOUBLE_EQ(ratio("2026-03-01T00:00:00Z", "2026-03-01T13:00:00Z"), 1);
}

TEST_F(RespiratoryDays, EachDayCountsForOneKindOfSupport) {
    // Vent and CPAP days count without any oxygen detail, unlike the cannula and hood days tested
    // further down.
    run(1, "VENT", "2026-03-01 10:00", "2026-03-02 06:00");   // ends at the day's start: 1 March only
    run(2, "CPAP", "2026-03-01 12:00", "2026-03-03 06:01");   // 1 to 3 March
    CountO2DeviceDays(5, 0.25);
    EXPECT_EQ(gVentO2Days, 1);
    // The CPAP run touches three days, the last by one minute. On 1 March the ventilator takes
    // precedence, which leaves 2 and 3 March.
    EXPECT_EQ(gCPAPO2Days, 2);
    // The four counters together give the number of supported days, so a day with two runs must
    // not be counted twice.
    EXPECT_EQ(gVentO2Days + gCPAPO2Days + gCannulaO2Days + gHoodO2Days, 3);
}

TEST_F(RespiratoryDays, CannulaAndHoodDaysNeedMoreThanRoomAir) {
    run(1, "NC", "2026-03-01 08:00", "2026-03-04 12:00");
    run(2, "HOOD", "2026-03-01 08:00", "2026-03-01 20:00");
    detail(1, "2026-03-01 08:00", 21);
    detail(1, "2026-03-02 12:00", 30);   // rises at noon: counts
    // Replaces the 30 percent at the very moment the day begins, so nothing above room air is
    // carried into 4 March.
    detail(1, "2026-03-04 06:00", 21);   // room air at the day's start
    detail(2, "2026-03-01 08:00", 30, "HOOD");
    CountO2DeviceDays(5, 0.25);
    EXPECT_EQ(gHoodO2Days, 1);      // 1 March: the cannula gave room air, the hood more
    EXPECT_EQ(gCannulaO2Days, 2);   // 2 March, and 3 March carried over; not 4 March
}

TEST_F(RespiratoryDays, ApneaDaysNeedBothTranslatedCodesOnOneEntry) {
    auto ab = [this](int id, const char* moment, const char* activity, const char* pattern) {
        entry(QStringLiteral("NrsABs"), QString::fromLatin1(moment),
              QStringLiteral("NrsABsID, OrgID, PatientID, InternalActivity, InternalRespPattern"),
              {id, QStringLiteral("A1"), 5, QString::fromLatin1(activity), QString::fromLatin1(pattern)});
    };
    ab(1, "2026-03-01 08:00", "3", "8");
    ab(2, "2026-03-01 09:00", "3", "8");
    // The activity matches but the pattern does not, so 2 March must not count.
    ab(3, "2026-03-02 09:00", "3", "1");
    EXPECT_EQ(CountApneaDays(5, 0), 0);   // no translations
    execute(QStringLiteral("insert into DataPointTranslations values ('SleepApneaDays', 'ABsActivity', 3), "
                           "('SleepApneaDays', 'RespiratoryPattern', 8)"));
    // The two matching entries of 1 March make one day.
    EXPECT_EQ(CountApneaDays(5, 0), 1);
}

} // namespace
} // namespace tavrel
