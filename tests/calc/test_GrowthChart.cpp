/*
 * Checks the growth reference curves: which weeks each measure covers, sample values, and how an
 * unknown sex or measure is handled. The curves come back as a recordset with one row per week,
 * which the tests walk in order or search with rowAt(). GetReferenceCurve takes the sex and
 * message by reference and may change both, so callers pass variables and inspect them afterwards.
 * The settings are faked, and each test writes the ones it needs through the fixture's pointer.
 */
#include "calc/modGrowthChart.h"

#include "core/Globals.h"
#include "data/RuntimeError.h"
#include "support/FakeSettings.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

struct CurveRow {
    int week;
    double p3, p50, l, m;
};

// Searches from the first row, so the result does not depend on where an earlier walk left the
// recordset. A missing week gives week -1. On success the recordset stays on the row found, and
// callers may go on to read further columns from it.
CurveRow rowAt(Recordset& rs, int week) {
    rs.MoveFirst();
    rs.Find(QStringLiteral("Week = ") + QString::number(week));
    if (rs.eof()) return {-1, 0, 0, 0, 0};
    return {rs["Week"].Value().toInt(), rs["Percent3"].Value().toDouble(), rs["Percent50"].Value().toDouble(),
            rs["LValue"].Value().toDouble(), rs["MValue"].Value().toDouble()};
}

class GrowthChart : public ::testing::Test {
protected:
    void SetUp() override { settings = &test::installFakeSettings(); }
    QHash<QString, QVariant>* settings = nullptr;
};

TEST_F(GrowthChart, EachMeasureHasItsWeeksInOrderWithTheListedValues) {
    struct Case {
        const char* type;
        const char* sex;
        int first;
        long rows;
    };
    // Measure and sex are accepted in either case. The weeks run to 50, so a curve from 23 has 50
    // - 23 + 1 = 28 rows and one from 24 has 27.
    for (const Case c : {Case{"wt", "M", 23, 28}, Case{"WT", "f", 23, 28}, Case{"hc", "m", 24, 27},
                         Case{"Hc", "F", 24, 27}, Case{"lt", "M", 24, 27}, Case{"lt", "f", 24, 27}}) {
        // The message starts with old text to prove that a successful call clears it.
        QString sex = QString::fromLatin1(c.sex), message = QStringLiteral("old");
        auto rs = GetReferenceCurve(QString::fromLatin1(c.type), sex, message);
        EXPECT_TRUE(message.isEmpty());
        ASSERT_EQ(rs->RecordCount(), c.rows) << c.type << c.sex;
        ASSERT_EQ(rs->FieldCount(), 9);
        int expected = c.first;
        for (rs->MoveFirst(); !rs->eof(); rs->MoveNext(), ++expected) {
            EXPECT_EQ((*rs)["Week"].Value().toInt(), expected);
            // The median is the M value of the curve, so the two columns must agree exactly in
            // every row.
            EXPECT_EQ((*rs)["Percent50"].Value().toDouble(), (*rs)["MValue"].Value().toDouble());
            if (QString::fromLatin1(c.type).toLower() != u"wt") {
                EXPECT_EQ((*rs)["LValue"].Value().toDouble(), 1.0);
            }
        }
        // The counter has moved one past the last row, so 51 means that the curve ended at week 50
        // without a gap.
        EXPECT_EQ(expected, 51);
        EXPECT_EQ(rowAt(*rs, 22).week, -1);
        EXPECT_EQ(rowAt(*rs, 51).week, -1);
    }
    QString boy = QStringLiteral("M"), girl = QStringLiteral("F"), message;
    auto wt = GetReferenceCurve(QStringLiteral("wt"), boy, message);
    EXPECT_EQ(rowAt(*wt, 40).p50, 3567.904128);
    EXPECT_EQ(rowAt(*wt, 40).m, 3567.904128);
    EXPECT_EQ(rowAt(*wt, 23).p3, 419.632897);
    EXPECT_EQ(rowAt(*wt, 50).m, 5835);
    auto hc = GetReferenceCurve(QStringLiteral("hc"), girl, message);
    EXPECT_EQ(rowAt(*hc, 24).m, 21.341162);
    EXPECT_EQ(rowAt(*hc, 23).week, -1);
}

// The 90th and 97th percentile columns, as the published reference gives them.
TEST_F(GrowthChart, TheUpperPercentilesAreTheReferences) {
    struct Case {
        const char* type;
        const char* sex;
        int week;
        double p90, p97;
    };
    const Case cases[] = {
        {"wt", "M", 23, 679.588729, 732.130726},  {"wt", "M", 32, 2235.187745, 2434.169276},
        {"wt", "F", 40, 4108.551913, 4470.595172}, {"hc", "M", 30, 29.383562, 30.24987},
        {"hc", "F", 24, 22.887844, 23.61098},      {"lt", "M", 37, 51.34536, 52.784555},
        {"lt", "F", 50, 60.530288, 61.750791},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + c.sex + std::to_string(c.week));
        QString sex = QString::fromLatin1(c.sex), message;
        auto rs = GetReferenceCurve(QString::fromLatin1(c.type), sex, message);
        // Also places the recordset on the wanted week, from which the two percentile columns
        // below are read. Without a match there would be no row to read, hence ASSERT.
        ASSERT_EQ(rowAt(*rs, c.week).week, c.week);
        EXPECT_DOUBLE_EQ((*rs)["Percent90"].Value().toDouble(), c.p90);
        EXPECT_DOUBLE_EQ((*rs)["Percent97"].Value().toDouble(), c.p97);
    }
}

TEST_F(GrowthChart, UnknownSexFollowsTheSetting) {
    (*settings)[QStringLiteral("GrowthChartUnkSex")] = QStringLiteral("noshow");
    // Just the single letters M and F count as a known sex: a whole word or a leading blank makes
    // it unknown.
    for (const char* unknown : {"U", "male", " m", ""}) {
        QString sex = QString::fromLatin1(unknown), message;
        // Type bad would raise an error if it were checked first, so an empty result with a
        // message shows that the sex is settled before the type.
        auto rs = GetReferenceCurve(QStringLiteral("bad"), sex, message);   // the type is not looked at
        EXPECT_EQ(rs->RecordCount(), 0);
        // Even without rows the recordset carries its nine columns.
        EXPECT_EQ(rs->FieldCount(), 9);
        EXPECT_EQ(message, QStringLiteral("Because the Infant sex is not 'male' or 'female' and the setting "
                                          "'Reference Curves for Unknown Sex' is set to 'Do not display', no "
                                          "reference curves can be generated."));
    }

    (*settings)[QStringLiteral("GrowthChartUnkSex")] = QStringLiteral("F");
    QString sex = QStringLiteral("U"), message;
    auto girls = GetReferenceCurve(QStringLiteral("hc"), sex, message);
    // The sex chosen by the setting is written back to the caller's variable, and the girls' curve
    // is returned.
    EXPECT_EQ(sex, QStringLiteral("F"));
    EXPECT_EQ(rowAt(*girls, 24).m, 21.341162);

    (*settings)[QStringLiteral("GrowthChartUnkSex")] = QString();
    sex = QStringLiteral("U");
    try {
        // A sex still unknown after the setting is applied goes on to the curve's own routine,
        // which refuses it and names itself as the error source.
        GetReferenceCurve(QStringLiteral("lt"), sex, message);
        FAIL();
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), 1502013);
        EXPECT_EQ(e.source(), QStringLiteral("GetReferenceCurveLength_Fenton2013"));
        EXPECT_EQ(e.description(), QStringLiteral("Invalid Sex, can only be M or F"));
    }
}

TEST_F(GrowthChart, AnUnknownRangeTypeIsRefused) {
    QString sex = QStringLiteral("M"), message;
    try {
        // The type is not trimmed, so a trailing blank is enough to have it refused.
        GetReferenceCurve(QStringLiteral("wt "), sex, message);
        FAIL();
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), 150333);
        EXPECT_EQ(e.source(), QStringLiteral("GetReferenceCurve"));
        EXPECT_EQ(e.description(), QStringLiteral("RangeType is invalid.  Must be wt, hc, or lt"));
    }
}

TEST_F(GrowthChart, LockedSitesMayNotChangeTheReference) {
    (*settings)[QStringLiteral("GrowthChartRefLockedSites")] = QStringLiteral("NORTH, South");
    // The list is matched without regard to case, and the blank after its comma does not count.
    for (const char* org : {"north", "SOUTH"}) {
        gOrgID = QString::fromLatin1(org);
        EXPECT_FALSE(GrowthChartRefEditable()) << org;
    }
    for (const char* org : {"EAST", ""}) {
        gOrgID = QString::fromLatin1(org);
        EXPECT_TRUE(GrowthChartRefEditable()) << org;
    }
}

} // namespace
} // namespace tavrel
