/*
 * Checks the calculators for growth, hospital days, early urine output and regained birth weight.
 * The growth case is a plain table of numbers with no stored rows; the others share a fixture
 * whose stay helper stores an infant, an admission and, when given, a discharge before a counter
 * is asked. Several tests add a row and ask again, so a later expectation rests on the rows stored
 * above it and the order of the lines matters.
 */
#include "calc/modStayCounters.h"

#include "CalcFixture.h"
#include "data/modDBFunctions.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

TEST(GrowthVelocity, WholeGramsPerKilogramPerDayOrNone) {
    struct Case {
        double w1, w2;
        int d1, d2;
        double expected;
    };
    // The change is divided by the later weight in kilograms, then by the days between. Ties go to
    // the even whole number: 25 g over 2 days at 1 kg is 12.5 and gives 12. The result for "none"
    // is -999999, because a loss such as -14 is a real answer.
    const Case cases[] = {
        {1000, 1100, 1, 8, 13},        // 100 / 1.1 / 7 = 12.99
        {1000, 1100, 8, 8, -999999},   // equal days
        {1000, 0, 1, 8, -999999},      // no later weight
        {1100, 1000, 1, 8, -14},       // 100 / 1 / 7 = 14.29 lost
        {975, 1000, 1, 3, 12},         // 12.5 to the even neighbour
        {965, 1000, 1, 3, 18},         // 17.5 to the even neighbour
    };
    for (const Case& c : cases)
        EXPECT_EQ(CalcGrowthVelocity(c.w1, c.w2, c.d1, c.d2), c.expected) << c.w1 << " " << c.w2 << " " << c.d1;
}

class StayCounters : public test::CalcDbTest {
protected:
    // A null discharge leaves the stay open. The weight is in grams, and the admit text must hold
    // both a date and a time, since both columns are cut from it.
    void stay(int admitID, int patient, const char* admit, const char* discharge, double weight = 0,
              const char* org = "A1") {
        test::storeInfant(cn(), QString::fromLatin1(org), patient);
        // The time of day is stored on 1899-12-30, the zero day of OLE dates, apart from the
        // admission date.
        execute(QStringLiteral("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime, Weight) "
                               "values ($5, $1, $2, $3::timestamp::date, '1899-12-30'::date + $3::timestamp::time, $4)"),
                {admitID, patient, QString::fromLatin1(admit), weight, QString::fromLatin1(org)});
        if (discharge)
            execute(QStringLiteral("insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate, "
                                   "DischargeTime) values ($4, $1, $2, $3::date, '1899-12-30 12:00')"),
                    {admitID, patient, QString::fromLatin1(discharge), QString::fromLatin1(org)});
    }
};

TEST_F(StayCounters, HospitalDaysCountBothEndsOfEveryStay) {
    EXPECT_EQ(CountHospitalDays(5), 0);
    stay(1, 5, "2026-03-01 10:00", "2026-03-03");
    EXPECT_EQ(CountHospitalDays(5), 3);
    stay(2, 5, "2026-03-10 10:00", "2026-03-10");
    // The stay of 1 to 3 March counts 3 days, and one that begins and ends on 10 March adds 1.
    EXPECT_EQ(CountHospitalDays(5), 4);
    const QString today = GetServerDate().date().toString(Qt::ISODate);
    // An open stay is counted up to the present day, so one begun on the server's today gives 1.
    stay(3, 6, (today + QStringLiteral(" 08:00")).toLatin1().constData(), nullptr);
    EXPECT_EQ(CountHospitalDays(6), 1);
}

// Another site has infants 5 and 6 too, with stays of the same numbers that
// end elsewhere, and one stay more: none of its days count here.
TEST_F(StayCounters, HospitalDaysCountOnlyThisSitesStays) {
    const QByteArray today = (GetServerDate().date().toString(Qt::ISODate) + QStringLiteral(" 08:00")).toLatin1();
    stay(1, 5, "2026-03-01 10:00", "2026-03-03");
    stay(2, 6, today.constData(), nullptr);
    stay(1, 5, "2026-03-01 10:00", "2026-03-20", 0, "B2");
    stay(2, 6, "2026-03-01 10:00", "2026-03-02", 0, "B2");
    stay(3, 5, "2026-04-01 10:00", "2026-04-02", 0, "B2");
    struct Case {
        int patient, days;
    };
    const Case cases[] = {{5, 3}, {6, 1}};
    // The batch form must agree with the single one for both infants.
    const auto batch = CountHospitalDays(std::vector<std::int32_t>{5, 6});
    for (const Case& c : cases) {
        EXPECT_EQ(CountHospitalDays(c.patient), c.days) << c.patient;
        EXPECT_EQ(batch.value(c.patient), c.days) << c.patient;
    }
}

TEST_F(StayCounters, UrineOverTheFirstTwelveHoursOfTheFirstAdmission) {
    // Without an admission the answer is -1; with one but no outputs it is 0.
    EXPECT_EQ(GetUrineOutputAfterAdmit(5), -1);
    stay(1, 5, "2026-03-01 08:00", nullptr, 1500);
    stay(2, 5, "2026-03-05 08:00", nullptr, 1500);
    EXPECT_EQ(GetUrineOutputAfterAdmit(5), 0);
    auto output = [this](int id, const char* org, int admit, const char* moment, double urine, int revised = 0) {
        entry(QStringLiteral("NrsOutputs"), QString::fromLatin1(moment),
              QStringLiteral("NrsOutputsID, OrgID, PatientID, AdmitID, UrineCC, Revised"),
              {id, QString::fromLatin1(org), 5, admit, urine, revised});
    };
    output(1, "A1", 1, "2026-03-01 09:00", 20);
    output(2, "A1", 1, "2026-03-01 20:00", 16);   // exactly 12 hours after: counts
    output(3, "A1", 1, "2026-03-01 20:01", 50);
    output(4, "A1", 2, "2026-03-01 10:00", 50);   // another admission
    output(5, "B2", 1, "2026-03-01 10:00", 50);
    // An entry marked as revised is left out, although its time, site and admission fit.
    output(6, "A1", 1, "2026-03-01 10:00", 50, 1);
    EXPECT_DOUBLE_EQ(GetUrineOutputAfterAdmit(5), 2);   // 36 / 1.5 / 12
}

TEST_F(StayCounters, BirthWeightRegainedOnThreeDaysRunning) {
    EXPECT_EQ(GetBirthWeightRegainedDay(5), 0);
    test::storeInfant(cn(), QStringLiteral("A1"), 5);
    execute(QStringLiteral("insert into InfantLiveBirths (OrgID, PatientID, BirthDate, BirthWeight) "
                           "values ('A1', 5, '2026-03-01', 1000)"));
    auto weigh = [this](const char* moment, double grams) {
        entry(QStringLiteral("Vitals"), QString::fromLatin1(moment), QStringLiteral("OrgID, PatientID, Weight"),
              {QStringLiteral("A1"), 5, grams});
    };
    weigh("2026-03-01 09:00", 1200);   // the birth day never counts
    weigh("2026-03-10 08:00", 1000);
    weigh("2026-03-11 08:00", 990);
    weigh("2026-03-12 08:00", 1010);
    weigh("2026-03-13 08:00", 1020);
    // The 990 g on the 11th breaks the run, and the 12th and 13th make just two days.
    EXPECT_EQ(GetBirthWeightRegainedDay(5), 0);
    weigh("2026-03-14 08:00", 1030);
    EXPECT_EQ(GetBirthWeightRegainedDay(5), 12);   // 12 to 14 March
    weigh("2026-03-11 20:00", 1005);
    // The birth day is day 1. The second weight of the 11th reaches 1000 g, so the run now starts
    // on the 10th, where a weight equal to the birth weight is enough.
    EXPECT_EQ(GetBirthWeightRegainedDay(5), 10);
}

} // namespace
} // namespace tavrel
