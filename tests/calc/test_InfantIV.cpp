/*
 * Checks how an IV tells from its properties which kinds of fluid it holds: setters take loose
 * values, and each test method judges them afresh when called.
 */
#include "calc/InfantIV.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

TEST(InfantIV, EachTestReadsItsPropertiesAsTheyStandNow) {
    InfantIV iv;
    EXPECT_FALSE(iv.SolutionDataPresent());
    iv.setKCLUnit(QStringLiteral("mEq"));   // a unit alone is no solution
    iv.setNormalSaline(QStringLiteral("   "));
    EXPECT_FALSE(iv.SolutionDataPresent());
    // Text fields count as filled unless blank, whereas a flag such as EarlyHyperal must be true,
    // so its 0 does not count.
    iv.setNormalSaline(0);                    // the digit 0 is text
    EXPECT_TRUE(iv.SolutionDataPresent());

    iv.setHyperalBagNumber(QStringLiteral("  "));
    iv.setEarlyHyperal(0);
    EXPECT_FALSE(iv.HyperalDataPresent());
    iv.setEarlyHyperal(false);
    EXPECT_FALSE(iv.HyperalDataPresent());
    iv.setEarlyHyperal(true);
    EXPECT_TRUE(iv.HyperalDataPresent());

    iv.setBloodUnitNumber(QString());
    iv.setAlbumin(0);
    EXPECT_TRUE(iv.BloodDataPresent());

    iv.setLipids(20.0);
    EXPECT_TRUE(iv.LipidsDataPresent());
    iv.setLipids(QVariant());
    EXPECT_FALSE(iv.LipidsDataPresent());
}

TEST(InfantIV, RingersSolutionIsTheNumberOneOrTrue) {
    struct Case {
        QVariant value;
        bool present;
    };
    // Not every nonzero number will do: 1, -1 and true count, 2 does not.
    for (const Case& c : {Case{2, false}, Case{1, true}, Case{true, true}, Case{-1, true}, Case{0, false},
                          Case{false, false}, Case{QVariant(), false}}) {
        InfantIV iv;
        iv.setRingersSolution(c.value);
        EXPECT_EQ(iv.RingersSolutionPresent(), c.present) << c.value.toString().toStdString();
    }
}

} // namespace
} // namespace tavrel
