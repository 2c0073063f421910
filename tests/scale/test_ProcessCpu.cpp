/*
 * Checks the conversion of process CPU figures to seconds, first from literal stat and schedstat
 * lines, then on real processes. The parsers take their text, and for stat the tick rate, as
 * arguments, so those cases give the same result on every machine. A reading that can't be had is
 * expected as an empty optional, not as zero seconds.
 */
#include "scale-workload/ProcessCpu.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tavrel {
namespace {

using workload::cpuSecondsFromSchedstat;
using workload::cpuSecondsFromStat;

// The fields after the name of a /proc/<pid>/stat line, utime 250 and stime 50 ticks.
const QByteArray kAfterName = " S 1 1234 1234 0 -1 4194560 900 0 0 0 250 50 0 0 20 0 1 0 29676 3133440 375";

TEST(ProcessCpuTest, StatLineGivesUserPlusSystemTicksInSeconds) {
    struct Case {
        const char* what;
        QByteArray line;
        long ticks;
        std::optional<double> seconds;
    };
    // 250 + 50 ticks make 300: 3.0 s at 100 ticks a second, 1.2 s at 250. A name may itself hold
    // blanks and ")", so the fields count from the last ")".
    const Case cases[] = {
        {"plain name", "1234 (postgres)" + kAfterName, 100, 3.0},
        {"other tick rate", "1234 (postgres)" + kAfterName, 250, 1.2},
        {"name with blanks and parentheses", "1234 (a) b (c) d)" + kAfterName, 100, 3.0},
        {"cut short before stime", "1234 (postgres) S 1 1234 1234 0 -1 4194560 900 0 0 0 250", 100, std::nullopt},
        {"no name", "1234 postgres" + kAfterName, 100, std::nullopt},
        {"not a number", "1234 (postgres) S 1 1234 1234 0 -1 4194560 900 0 0 0 x 50", 100, std::nullopt},
        {"no tick rate", "1234 (postgres)" + kAfterName, 0, std::nullopt},
        {"empty", "", 100, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<double> got = cpuSecondsFromStat(c.line, c.ticks);
        // Stops the test on a mismatch, so the comparison below never dereferences an empty
        // expectation.
        ASSERT_EQ(got.has_value(), c.seconds.has_value());
        if (got) EXPECT_DOUBLE_EQ(*got, *c.seconds);
    }
}

TEST(ProcessCpuTest, SchedstatGivesNanosecondsInSecondsAndZerosAsUnknown) {
    EXPECT_DOUBLE_EQ(cpuSecondsFromSchedstat("1234567890 7219455 2\n").value(), 1.23456789);
    // Past what 32 bits hold: a server session busy for an hour.
    EXPECT_DOUBLE_EQ(cpuSecondsFromSchedstat("3600000000000 0 1\n").value(), 3600.0);
    // A zero run time counts as no reading, as do empty text and a negative figure.
    EXPECT_FALSE(cpuSecondsFromSchedstat("0 0 0\n"));
    EXPECT_FALSE(cpuSecondsFromSchedstat(""));
    EXPECT_FALSE(cpuSecondsFromSchedstat("-5 0 0\n"));
}

// The child is waited for before it is read: until then it would remain a zombie that still has
// its /proc entry.
TEST(ProcessCpuTest, ReadsALiveProcessAndNothingOfOneGone) {
    const std::optional<double> own = workload::processCpuSeconds(::getpid());
    ASSERT_TRUE(own);
    EXPECT_GT(*own, 0.0);
    EXPECT_GT(workload::ownCpuSeconds(), 0.0);

    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(workload::processCpuSeconds(child));
    EXPECT_FALSE(workload::processCpuSeconds(0));
}

} // namespace
} // namespace tavrel
