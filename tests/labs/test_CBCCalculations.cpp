/*
 * Checks the differential total and the two derived CBC captions against tables of worked cases,
 * with no database or screen. An empty optional is a value not given, which differs from an
 * entered 0.
 */
#include "labs/CBCCalculations.h"

#include <gtest/gtest.h>

using namespace tavrel;

namespace {

using Opt = std::optional<double>;
constexpr Opt none = std::nullopt;

struct DifferentialCase {
    const char* name;
    CBCDifferential values;
    Opt total;
};

// Segs, bands, lymphs, monos, meta, eosino, baso.
const DifferentialCase kDifferentialCases[] = {
    {"whole counts adding to 100", {60, 10, 25, 5, none, none, none}, 100},
    {"meta and eosino alone start no check", {none, none, none, none, 20, 20, none}, none},
    {"a rounded running total reaches 100", {60, 10, 25, 4, 0.6, none, none}, 100},
    {"halves go to the even neighbour", {60, 10, 25, 4, 0.5, none, 0.5}, 100},
    {"a short differential", {40, 5, 30, none, none, none, none}, 75},
    {"baso alone starts the check", {none, none, none, none, none, none, 3}, 3},
    {"entries far beyond a 16-bit total still add up", {40000, 40000, 40000, none, none, none, none}, 120000},
};

// The sum is rounded as it runs, halves to even: 60, 10, 25 and 4 make 99, then 0.5 gives 99.5 and
// so 100, and the last 0.5 gives 100.5 and again 100.
TEST(CBCCalculations, DifferentialTotalFollowsTheRoundedRunningSum) {
    for (const DifferentialCase& c : kDifferentialCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CBCDifferentialTotal(c.values), c.total);
    }
}

struct DerivedCase {
    Opt segs, bands, wbc;
    const char* itRatio;
    const char* anc;
};

// The ratio is bands over segs plus bands, 5 / 50 = 0.10, and the ANC is 50% of 12.0 x 1000 =
// 6000. A zero sum empties the ratio but gives an ANC of 0.
const DerivedCase kDerivedCases[] = {
    {45, 5, 12.0, "I:T Ratio 0.10", "ANC: 6000"},
    {30, 10, 10.0, "I:T Ratio 0.25", "ANC: 4000"},
    {0, 0, 8.5, "", "ANC: 0"},
    {45, 5, none, "I:T Ratio 0.10", ""},
    {none, 5, 12.0, "", ""},
    {2, 1, 1.5, "I:T Ratio 0.33", "ANC: 45"},
    {1, 2, 1.0, "I:T Ratio 0.67", "ANC: 30"},   // 0.666... rounds up
};

TEST(CBCCalculations, ITRatioAndANCCaptions) {
    for (const DerivedCase& c : kDerivedCases) {
        SCOPED_TRACE(c.itRatio);
        EXPECT_EQ(CBCITRatioCaption(c.segs, c.bands), QString::fromLatin1(c.itRatio));
        EXPECT_EQ(CBCANCCaption(c.segs, c.bands, c.wbc), QString::fromLatin1(c.anc));
    }
}

} // namespace
