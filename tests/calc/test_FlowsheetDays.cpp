/*
 * Checks how entries are assigned to flowsheet days and how those days are counted, singly or as
 * runs of consecutive days. CountDayRuns is tested on plain dates; the remaining tests store
 * entries for patient 5 and call the counting functions. GetDataPointTranslations gives its codes
 * as one comma-separated text, the form in which the counts take them, and gives "-99999" when
 * there are none.
 */
#include "calc/modFlowsheetDays.h"

#include "CalcFixture.h"
#include "data/RuntimeError.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

// Seven hours as a fraction of a day: 420 of its 1440 minutes.
constexpr double kSevenHours = 420.0 / 1440;

TEST(DayRuns, ConsecutiveDaysFormOneRun) {
    EXPECT_EQ(CountDayRuns({}), 0);
    EXPECT_EQ(CountDayRuns({QDate(2026, 3, 1)}), 1);
    // Given out of order on purpose: 1 to 3 March form one run, 7 and 8 March the other.
    EXPECT_EQ(CountDayRuns({QDate(2026, 3, 8), QDate(2026, 3, 1), QDate(2026, 3, 2), QDate(2026, 3, 3),
                            QDate(2026, 3, 7)}),
              2);
    EXPECT_EQ(CountDayRuns({QDate(2025, 12, 31), QDate(2026, 1, 1)}), 1);
}

class FlowsheetDays : public test::CalcDbTest {
protected:
    void SetUp() override {
        CalcDbTest::SetUp();
        test::storeInfant(cn(), QStringLiteral("A1"), 5);
    }
    int next = 1;
    // The codes may be a comma-separated list. By default the entry belongs to site A1 and is not
    // revised.
    void stool(const char* moment, const char* codes, const char* org = "A1", int revised = 0) {
        entry(QStringLiteral("NrsOutputs"), QString::fromLatin1(moment),
              QStringLiteral("NrsOutputsID, OrgID, PatientID, InternalStoolType, Revised"),
              {next++, QString::fromLatin1(org), 5, QString::fromLatin1(codes), revised});
    }
};

TEST_F(FlowsheetDays, TranslationsJoinTheirCodesOrGiveTheSentinel) {
    EXPECT_EQ(GetDataPointTranslations(QStringLiteral("CVLDays"), QStringLiteral("IVSite")), QStringLiteral("-99999"));
    execute(QStringLiteral("insert into DataPointTranslations values ('CVLDays', 'IVSite', 12), "
                           "('CVLDays', 'IVSite', 15), ('CVLDays', 'WoundSite', 7)"));
    const QStringList codes =
        GetDataPointTranslations(QStringLiteral("CVLDays"), QStringLiteral("IVSite")).split(u',');
    // Compared as sets, so the test does not depend on the order in which the codes are joined.
    EXPECT_EQ(QSet<QString>(codes.begin(), codes.end()), (QSet<QString>{QStringLiteral("12"), QStringLiteral("15")}));
    EXPECT_EQ(GetDataPointTranslations(QStringLiteral("CVLDays"), QStringLiteral("WoundSite")), QStringLiteral("7"));

    // One code whatever blanks surround it, asked or stored, and in either letter case.
    execute(QStringLiteral("insert into DataPointTranslations values (' PICCDays\t', 'IVSite', 21)"));
    for (const char* asked : {"CVLDays ", " cvldays", "\tCVLDAYS\r\n"}) {
        const QStringList found = GetDataPointTranslations(QString::fromLatin1(asked), QStringLiteral("IVSite")).split(u',');
        EXPECT_EQ(QSet<QString>(found.begin(), found.end()), (QSet<QString>{QStringLiteral("12"), QStringLiteral("15")}))
            << asked;
    }
    for (const char* asked : {"PICCDays", " piccdays "})
        EXPECT_EQ(GetDataPointTranslations(QString::fromLatin1(asked), QStringLiteral("IVSite")), QStringLiteral("21"))
            << asked;
    // Only blanks around a code are ignored; one inside it makes a different code.
    EXPECT_EQ(GetDataPointTranslations(QStringLiteral("CVL Days"), QStringLiteral("IVSite")), QStringLiteral("-99999"));
}

TEST_F(FlowsheetDays, AnEntryBelongsToTheDayItsShiftedMomentFallsOn) {
    stool("2026-03-03 06:30", "4");
    stool("2026-03-03 07:30", "4,9");
    stool("2026-03-03 09:00", "4", "B2");
    stool("2026-03-05 09:00", "4", "A1", 1);
    const QString four = QStringLiteral("4");
    // Seven hours back, 06:30 becomes 23:30 on 2 March and 07:30 becomes 00:30 on 3 March. The
    // entries of site B2 and of the revised row add no days.
    EXPECT_EQ(CountStoolTypeDays(5, four, kSevenHours), 2);   // 2 and 3 March
    EXPECT_EQ(CountStoolTypeDays(5, four, 0), 1);             // both 3 March
    EXPECT_EQ(CountStoolTypeRuns(5, four, kSevenHours), 1);
    // The sentinel can be passed on as a code list and simply matches no entry.
    EXPECT_EQ(CountStoolTypeDays(5, QStringLiteral("-99999"), 0), 0);
    stool("2026-03-06 09:00", "9");
    // Either code is enough: 3 March has both and 6 March has a 9, and the gap between them makes
    // two runs.
    EXPECT_EQ(CountStoolTypeRuns(5, QStringLiteral("4,9"), 0), 2);
    // A text that is not a list of numbers is refused with an exception, not counted as zero.
    EXPECT_THROW(CountStoolTypeDays(5, QStringLiteral("4) or (1=1"), 0), RuntimeError);
}

TEST_F(FlowsheetDays, LineDaysCountAnIVAndAWoundOnOneDayOnce) {
    execute(QStringLiteral("insert into NrsIVs (NrsIVsID, OrgID, PatientID, Revised) values (1, 'A1', 5, 0), "
                           "(2, 'A1', 5, 1)"));
    execute(QStringLiteral("insert into NrsNursingCares (NrsNursingCaresID, OrgID, PatientID) values (1, 'A1', 5)"));
    auto iv = [this](int id, int ivID, const char* moment, const char* codes) {
        entry(QStringLiteral("NrsIVEntries"), QString::fromLatin1(moment),
              QStringLiteral("NrsIVEntriesID, OrgID, PatientID, NrsIVsID, InternalSite"),
              {id, QStringLiteral("A1"), 5, ivID, QString::fromLatin1(codes)});
    };
    iv(1, 1, "2026-03-03 08:00", "12");
    iv(2, 1, "2026-03-03 09:00", "15");
    iv(3, 2, "2026-03-05 09:00", "12");   // its IV is not the current revision
    entry(QStringLiteral("NrsWounds"), QStringLiteral("2026-03-03 10:00"),
          QStringLiteral("NrsWoundsID, OrgID, PatientID, NrsNursingCaresID, InternalLocation"),
          {1, QStringLiteral("A1"), 5, 1, QStringLiteral("7")});
    entry(QStringLiteral("NrsWounds"), QStringLiteral("2026-03-04 10:00"),
          QStringLiteral("NrsWoundsID, OrgID, PatientID, NrsNursingCaresID, InternalLocation"),
          {2, QStringLiteral("A1"), 5, 1, QStringLiteral("7")});
    // 3 March has two IV entries and a wound but counts once; 4 March counts through its wound
    // alone. The entry on 5 March hangs on a revised IV and adds nothing.
    EXPECT_EQ(CountLineDays(5, QStringLiteral("12,15"), QStringLiteral("7"), 0), 2);
    EXPECT_EQ(CountLineDays(5, QStringLiteral("-99999"), QStringLiteral("-99999"), 0), 0);
}

TEST_F(FlowsheetDays, GuaiacDaysNeedAStoolAndAPositiveTest) {
    auto fn = [this](const char* moment, QVariant count, QVariant volume, const char* guaic) {
        entry(QStringLiteral("FluidNutrition"), QString::fromLatin1(moment),
              QStringLiteral("OrgID, PatientID, StoolsCount, StoolsVolume, Guaic"),
              {QStringLiteral("A1"), 5, count, volume, QString::fromLatin1(guaic)});
    };
    fn("2026-03-01 08:00", 1, QVariant(), "Positive");
    fn("2026-03-02 08:00", QVariant(), 3.0, "Positive");
    fn("2026-03-04 08:00", 0, 0, "Positive");
    fn("2026-03-05 08:00", 2, QVariant(), "Negative");
    fn("2026-03-06 08:00", 2, QVariant(), "Positive");
    // Either a count or a volume shows a stool, so 1, 2 and 6 March count. 4 March has a count and
    // volume of zero, and 5 March has a negative test.
    EXPECT_EQ(CountGuaiacPositiveDays(5), 3);
    // 1 and 2 March are consecutive and form one run, 6 March the second.
    EXPECT_EQ(CountGuaiacPositiveRuns(5), 2);
}

} // namespace
} // namespace tavrel
