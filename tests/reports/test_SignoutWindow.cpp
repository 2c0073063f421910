/*
 * Checks the date and text rules behind the sign-out screen without a database or a window. The
 * proposed window and the timeframe check are tested together, since a window the screen proposes
 * must also be accepted: proposals are 1439 minutes long and 1440 are refused. The other tests fix
 * the wording of captions, row texts and the selection header, and the moment at which a flowsheet
 * day begins.
 */
#include "reports/SignoutWindow.h"
#include "support/WorkstationZone.h"

#include <gtest/gtest.h>

#include <QVariant>

using namespace tavrel;

// The mode is compared with its letter case: "Signout" with a capital counts as discharge
// planning, as an empty mode does.
TEST(SignoutWindow, ModeTextsOnlySignoutGivesTheSignoutSheet) {
    const auto discharge = signoutModeTexts(QString());
    EXPECT_EQ(signoutCaption(QString(), QStringLiteral("jdoe")),
              QStringLiteral("Discharge Planning   -  LOGGED IN USERID: jdoe"));
    EXPECT_EQ(discharge.header, QStringLiteral("Discharge planning report for the following date:"));
    EXPECT_EQ(discharge.runnerTitle, QStringLiteral("Discharge Planning Report"));
    EXPECT_EQ(signoutModeTexts(QStringLiteral("Signout")).caption, QStringLiteral("Discharge Planning"));

    const auto signout = signoutModeTexts(QStringLiteral("signout"));
    EXPECT_EQ(signout.caption, QStringLiteral("Signout Sheet"));
    EXPECT_EQ(signout.reportTitleLabel, QStringLiteral(" Signout Sheet"));
    EXPECT_EQ(signout.header, QStringLiteral("Signout sheet report for the following date:"));
    EXPECT_EQ(signout.runnerTitle, QStringLiteral("Signout Sheet Report"));
}

// With the flowsheet on, the proposal is the last finished flowsheet day. At 06:59 with a 07:00
// start the current day still has its last minute to run, so the window is 27 February 07:00 to 28
// February 06:59; one minute later it moves on a day. With the flowsheet off the window ends now
// and starts a minute later on the clock the day before: 14:55 gives 14:56.
TEST(SignoutWindow, DefaultWindowFollowsTheFlowsheetDayOrTheLast24Hours) {
    const QDate d(2026, 3, 1);  // the day after 28 February: month and leap edges
    struct Case {
        const char* name;
        QTime now;
        bool flowsheet;
        // The flowsheet's start time, which has no bearing on the result when the flowsheet is
        // off.
        QTime start;
        SignoutWindow expected;
    } cases[] = {
        {"before flowsheet start", QTime(6, 59), true, QTime(7, 0),
         {d.addDays(-2), QTime(7, 0), d.addDays(-1), QTime(6, 59)}},
        {"at flowsheet start", QTime(7, 0), true, QTime(7, 0), {d.addDays(-1), QTime(7, 0), d, QTime(6, 59)}},
        {"midnight start", QTime(10, 30), true, QTime(0, 0),
         {d.addDays(-1), QTime(0, 0), d.addDays(-1), QTime(23, 59)}},
        {"flowsheet off", QTime(14, 55), false, QTime(7, 0), {d.addDays(-1), QTime(14, 56), d, QTime(14, 55)}},
        // Start on the same day: the window must stay under 24 hours.
        {"flowsheet off at 23:59", QTime(23, 59), false, QTime(7, 0), {d, QTime(0, 0), d, QTime(23, 59)}},
    };
    for (const auto& c : cases) {
        const auto w = defaultSignoutWindow(d, c.now, c.flowsheet, c.start);
        EXPECT_EQ(w.startDate, c.expected.startDate) << c.name;
        EXPECT_EQ(w.startTime, c.expected.startTime) << c.name;
        EXPECT_EQ(w.endDate, c.expected.endDate) << c.name;
        EXPECT_EQ(w.endTime, c.expected.endTime) << c.name;
        // Every proposed window is 1439 minutes long and passes the check.
        EXPECT_EQ(QDateTime(w.startDate, w.startTime).secsTo(QDateTime(w.endDate, w.endTime)), 1439 * 60) << c.name;
        EXPECT_TRUE(validateTimeframe(w.startDate, w.startTime, w.endDate, w.endTime).ok()) << c.name;
    }
}

// The nursing day counts wall-clock hours; so does the check, also on the
// nights a workstation's clock goes back (25 real hours) or forward (23).
TEST(SignoutWindow, InNewYorkTheTimeframeCountsWallClockHoursAcrossTheClockChanges) {
    // New York's clocks go forward on 8 March 2026 and back on 1 November 2026. Counting elapsed
    // time would turn the results round: 07:00 to 06:59 over the autumn night lasts 24 hours 59
    // minutes, and 07:00 to 07:59 over the spring night only 23 hours 59 minutes, though the clock
    // shows 1499 minutes.
    test::WorkstationZone newYork("America/New_York");
    const QString tooLong = QStringLiteral("The timeframe must be less than 24 hours.");
    struct Case {
        const char* name;
        QDate sd;
        QTime st;
        QDate ed;
        QTime et;
        bool accepted;
    } cases[] = {
        {"the nursing day the clocks go back", QDate(2026, 10, 31), QTime(7, 0), QDate(2026, 11, 1), QTime(6, 59), true},
        {"an hour more the night they go back", QDate(2026, 10, 31), QTime(7, 0), QDate(2026, 11, 1), QTime(7, 0), false},
        {"the nursing day the clocks go forward", QDate(2026, 3, 7), QTime(7, 0), QDate(2026, 3, 8), QTime(6, 59), true},
        {"an hour more the night they go forward", QDate(2026, 3, 7), QTime(7, 0), QDate(2026, 3, 8), QTime(7, 59), false},
        {"from the hour that is skipped", QDate(2026, 3, 8), QTime(2, 30), QDate(2026, 3, 9), QTime(2, 29), true},
    };
    for (const auto& c : cases) {
        const TimeframeCheck check = validateTimeframe(c.sd, c.st, c.ed, c.et);
        EXPECT_EQ(check.ok(), c.accepted) << c.name;
        // An accepted window has no message to compare here; ok() covers it.
        if (!c.accepted) {
            EXPECT_EQ(check.message, tooLong) << c.name;
        }
    }
    // The window proposed without the nursing flowsheet on those days passes the check.
    for (const QDate day : {QDate(2026, 11, 1), QDate(2026, 3, 8)}) {
        // Going back 1439 elapsed minutes from 14:55 would land on 15:56 in autumn and 13:56 in
        // spring. Expecting 14:56 on both days shows that the start is worked out on the wall
        // clock.
        const SignoutWindow w = defaultSignoutWindow(day, QTime(14, 55), false, QTime(7, 0));
        EXPECT_EQ(w.startDate, day.addDays(-1)) << day.toString().toStdString();
        EXPECT_EQ(w.startTime, QTime(14, 56)) << day.toString().toStdString();
        EXPECT_TRUE(validateTimeframe(w.startDate, w.startTime, w.endDate, w.endTime).ok()) << day.toString().toStdString();
    }
}

// Both times are cut to the minute before they are compared. An end of 06:59:59 still makes 1439
// minutes, and a start of 07:00:45 equals an end of 07:00 instead of lying after it. Missing
// inputs are reported one at a time, the start date first when both dates are empty.
TEST(SignoutWindow, TimeframeCheckRefusesMissingReversedAndFullDayWindows) {
    const QDate d(2026, 5, 10);
    // An optional without a value stands for an input left empty.
    const std::optional<QDate> none;
    const std::optional<QTime> noTime;
    struct Case {
        const char* name;
        std::optional<QDate> sd;
        std::optional<QTime> st;
        std::optional<QDate> ed;
        std::optional<QTime> et;
        const char* message;
        // The input the user is sent to along with the message. A window that is too long or
        // reversed points to the end date.
        SignoutInput focus;
    } cases[] = {
        {"1439 minutes", d, QTime(7, 0), d.addDays(1), QTime(6, 59), "", SignoutInput::None},
        {"equal moments", d, QTime(7, 0), d, QTime(7, 0), "", SignoutInput::None},
        {"1440 minutes", d, QTime(7, 0), d.addDays(1), QTime(7, 0), "The timeframe must be less than 24 hours.",
         SignoutInput::EndDate},
        {"end seconds do not count", d, QTime(7, 0), d.addDays(1), QTime(6, 59, 59), "", SignoutInput::None},
        {"start seconds are cut", d, QTime(7, 0, 45), d, QTime(7, 0), "", SignoutInput::None},
        {"end before start", d, QTime(7, 0), d, QTime(6, 59), "End date cannot be earlier than start date.",
         SignoutInput::EndDate},
        {"both dates empty", none, QTime(7, 0), none, QTime(6, 59), "Start date must be entered.",
         SignoutInput::StartDate},
        {"end date empty", d, QTime(7, 0), none, QTime(6, 59), "End date must be entered.", SignoutInput::EndDate},
        {"start time empty", d, noTime, d, QTime(6, 59), "Start time must be entered.", SignoutInput::StartTime},
        {"end time empty", d, QTime(7, 0), d, noTime, "End time must be entered.", SignoutInput::EndTime},
    };
    for (const auto& c : cases) {
        const auto r = validateTimeframe(c.sd, c.st, c.ed, c.et);
        EXPECT_EQ(r.message, QString::fromLatin1(c.message)) << c.name;
        EXPECT_EQ(r.focus, c.focus) << c.name;
    }
}

// The newer weight comes first, so 950 after 900 is up. No change also reads as up. The difference
// is rounded, with halves going to the even number: 0.5 gives 0 and 1.5 gives 2.
TEST(SignoutWindow, RowTextsForWeightTemperatureAndBloodPressure) {
    EXPECT_EQ(weightChangeText(950, 900), QStringLiteral(" Up 50 g  "));
    EXPECT_EQ(weightChangeText(900, 950), QStringLiteral(" Down 50 g  "));
    EXPECT_EQ(weightChangeText(900, 900), QStringLiteral(" Up 0 g  "));
    EXPECT_EQ(weightChangeText(900.5, 900), QStringLiteral(" Up 0 g  "));  // halves to even
    EXPECT_EQ(weightChangeText(901.5, 900), QStringLiteral(" Up 2 g  "));

    // The two formats differ for whole degrees: the vitals text keeps the decimal point, the
    // nursing text drops it.
    EXPECT_EQ(vitalsTemperatureText(37), QStringLiteral("37."));
    EXPECT_EQ(vitalsTemperatureText(36.5), QStringLiteral("36.5"));
    EXPECT_EQ(nursingTemperatureText(37), QStringLiteral("37"));
    EXPECT_EQ(nursingTemperatureText(36.5), QStringLiteral("36.5"));

    // A missing reading drops out with its label. The blank after the systolic value belongs to
    // that part and stays even when nothing follows.
    const QVariant null;
    EXPECT_EQ(vitalsBPText(60, 30, 40), QStringLiteral("S:60 D:30 M: 40"));
    EXPECT_EQ(vitalsBPText(null, 30, 40), QStringLiteral("D:30 M: 40"));
    EXPECT_EQ(vitalsBPText(60, null, null), QStringLiteral("S:60 "));
    EXPECT_EQ(vitalsBPText(null, null, null), QString());
}

// A moment before the start time belongs to the day that began yesterday; the start itself already
// opens the new day. With a midnight start no moment falls before it.
TEST(SignoutWindow, FlowsheetDayStartOfAMoment) {
    const QDate d(2026, 3, 12);
    EXPECT_EQ(flowsheetDayStart(QDateTime(d, QTime(6, 59, 59)), QTime(7, 0)), QDateTime(d.addDays(-1), QTime(7, 0)));
    EXPECT_EQ(flowsheetDayStart(QDateTime(d, QTime(7, 0)), QTime(7, 0)), QDateTime(d, QTime(7, 0)));
    EXPECT_EQ(flowsheetDayStart(QDateTime(d, QTime(0, 0)), QTime(0, 0)), QDateTime(d, QTime(0, 0)));
}

TEST(SignoutWindow, SelectionHeaderJoinsTheChosenListsWithTheClassifierLast) {
    SignoutChoices c;
    // With nothing chosen the header is empty, although a date and a department label are passed.
    EXPECT_EQ(signoutSelectionHeader(c, QDate(2026, 3, 12), QStringLiteral("Room")), QString());

    c.nurse = QStringLiteral("Nurse, Nina");
    c.classifierID = QStringLiteral("CL1");
    c.classifier = QStringLiteral("Cardiac");
    EXPECT_EQ(signoutSelectionHeader(c, QDate(2026, 3, 12), QStringLiteral("Room")),
              QStringLiteral("Nurse: Nurse, Nina;       Classification: Cardiac"));

    // Starting afresh keeps the nurse and classifier out of the second header. The last argument
    // is the label put before the department, whose outer blanks are trimmed.
    c = {};
    c.residentID = QStringLiteral("RES1");
    c.resident = QStringLiteral("Jones, Bob");
    c.department = QStringLiteral("  Neonatal ICU ");
    EXPECT_EQ(signoutSelectionHeader(c, QDate(2026, 3, 12), QStringLiteral("Room")),
              QStringLiteral("NNP: Jones, Bob;      Room: Neonatal ICU"));
}
