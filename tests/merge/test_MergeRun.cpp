// The run control: the fixed step order, stops at the flags, one transaction,
// progress, and the report lines that outlive a report run's rollback.
#include "MergeFixture.h"

namespace tavrel::test {
namespace {

// Fixture whose recorded steps stand in for the real ones, so that a test sees the run control
// alone. A test that never calls recordCalls runs the registered steps themselves.
class MergeRunTest : public MergeTest {
protected:
    // Replaces every step by one that records its call; the step at stopAt refuses.
    void recordCalls(int stopAt = 0, bool fail = false) {
        for (const MergeStepCall& call : MergeStepOrder()) {
            // The marker holds a place in the order and is no procedure. The run puts one
            // ProcessMergeNrsFlowsheets call there for each user-defined nursing table.
            if (call.procedure == kNrsUserTablesMarker) continue;
            // Registration goes by procedure name, so entries that share a procedure and differ in
            // their table share one recorder. The calls are therefore numbered as they come in,
            // not by registered name.
            RegisterMergeStep(call.procedure, [this, stopAt, fail](MergeContext& c, const QString& table) {
                // The pushed text is overwritten two lines below. The push matters because it
                // makes the first call number 1.
                calls.push_back(table.isEmpty() ? c.StatusMessage : table);
                c.BeginStep(QString::number(calls.size()));
                calls.back() = QString::number(calls.size());
                // The size is at least 1 here, so the default stopAt of 0 lets the whole order
                // run.
                if (int(calls.size()) == stopAt) {
                    // Two ways to stop: the exception takes the error path with its log entry and
                    // message, the flag is a quiet refusal.
                    if (fail) throw RuntimeError(3021, QStringLiteral("No current record"));
                    c.MergeAborted = true;
                }
            });
        }
    }
    std::vector<QString> calls;
};

TEST_F(MergeRunTest, TheOrderHoldsEveryStepOnceWithTheTableStepsAndNursingTablesInPlace) {
    const auto& order = MergeStepOrder();
    // An assertion, because the landmarks below index up to 73 and must not read past the end.
    ASSERT_EQ(order.size(), 74u);   // 73 calls and the place of the user-defined nursing tables
    const std::vector<std::pair<int, MergeStepCall>> landmarks = {
        {0, {"ProcessMergeInfant", ""}},
        {3, {"ProcessMergeBirth", ""}},
        {5, {"ProcessMergeMotherPregnancy", ""}},
        {14, {"ProcessMergeAdmitHistory", ""}},
        {16, {"ProcessMergeLabs", "ABs"}},
        {28, {"MoveSourceRecordToTarget", "InfantLines"}},
        {48, {"ProcessMergeExams", "Tasks"}},
        {57, {"ProcessMergeNrsFlowsheets", "NrsABs"}},
        {63, {"ProcessMergeNrsIntakes", ""}},
        {68, {kNrsUserTablesMarker, ""}},
        {72, {"ProcessMergeEventFlowsheet", ""}},
        {73, {"ProcessMergeClassifications", ""}},
    };
    for (const auto& [index, call] : landmarks) {
        EXPECT_EQ(order[index].procedure, call.procedure) << index;
        EXPECT_EQ(order[index].tableName, call.tableName) << index;
    }
}

TEST_F(MergeRunTest, ARefusalAtStepFourRunsNoLaterStepAndRollsBackOnce) {
    recordCalls(4);
    // Gives the marker at index 68 a table to expand, far behind the stop at the fourth call.
    execute(QStringLiteral("insert into GridDefinitions (TableName) values ('NrsUserA')"));
    // A step before the refusal changes patient data; nothing of it may stay.
    RegisterMergeStep(QStringLiteral("ProcessMergeInfantRaces"), [this](MergeContext& c, const QString&) {
        // This step replaces a recorder and has to count itself. Without the push, the count would
        // reach 4 one step later and the refusal would come from the fifth step.
        calls.push_back(QStringLiteral("3"));
        DE1().CNN1.Execute(QStringLiteral("delete from InfantRaces"));
        c.WriteReportLine(QStringLiteral("INFANT RACE:"), QStringLiteral("moved"));
    });
    const QString before = patientData();
    run(QStringLiteral("merge"));

    EXPECT_EQ(calls, (std::vector<QString>{"1", "2", "3", "4"}));
    EXPECT_TRUE(ctx.MergeAborted);
    // The run has rolled back, yet this flag stays false: it is set when a failing step has
    // already done the rollback, as in the next test.
    EXPECT_FALSE(ctx.MergeRolledBack);
    // Rolled back once: a second rollback would fail and be shown and logged.
    EXPECT_FALSE(DE1().CNN1.inTransaction());
    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_EQ(count(QStringLiteral("select count(*) from CriticalErrorLog")), 0);
    EXPECT_EQ(patientData(), before);
    // The merge's lines went with it.
    EXPECT_TRUE(lines().empty());
}

TEST_F(MergeRunTest, AFailingStepRollsBackItselfLogsTheErrorAndTheProgramGoesOn) {
    recordCalls(2, true);
    run(QStringLiteral("report"));

    EXPECT_EQ(calls.size(), 2u);
    EXPECT_TRUE(ctx.MergeAborted);
    EXPECT_TRUE(ctx.MergeRolledBack);
    EXPECT_FALSE(DE1().CNN1.inTransaction());
    EXPECT_EQ(gErrModule, "frmMerge");
    // The name comes from the step's place in the order, here the second, and not from the text
    // "2" that the recorder gave to BeginStep.
    EXPECT_EQ(gErrProcedure, "ProcessMergeFamilyHealthHistory");
    EXPECT_EQ(count(QStringLiteral("select count(*) from CriticalErrorLog")), 1);
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages.back().title, "Critical Error");
}

TEST_F(MergeRunTest, ProgressCountsToEightyOneAndEachUserNursingTableAddsOne) {
    recordCalls();
    run(QStringLiteral("report"));
    EXPECT_EQ(ctx.ProgressMaximum, 81);
    EXPECT_EQ(calls.size(), 73u);

    calls.clear();
    // NrsVitals lacks the NrsUser prefix and adds nothing, so three tables take the maximum from
    // 81 to 84.
    execute(QStringLiteral("insert into GridDefinitions (TableName) values ('NrsUserA'), ('NrsUserB'), ('NrsUserC'), "
                           "('NrsVitals')"));
    std::vector<QString> nursing;
    // Replaces the recorder for the built-in nursing tables too, such as NrsABs. The prefix test
    // keeps those out of the list.
    RegisterMergeStep(QStringLiteral("ProcessMergeNrsFlowsheets"), [&](MergeContext& c, const QString& table) {
        if (table.startsWith(QLatin1String("NrsUser"))) {
            // Checked inside the step: the maximum must be complete before the steps run, not only
            // at the end.
            EXPECT_EQ(c.ProgressMaximum, 84);
            nursing.push_back(table);
        }
    });
    run(QStringLiteral("report"));
    EXPECT_EQ(ctx.ProgressMaximum, 84);
    // Sorted because the order in which the user tables come is not part of this test.
    std::sort(nursing.begin(), nursing.end());
    EXPECT_EQ(nursing, (std::vector<QString>{"NrsUserA", "NrsUserB", "NrsUserC"}));
}

TEST_F(MergeRunTest, AReportRunLeavesThePatientDataAsItWasAndItsLinesStampedWithTheRunMoment) {
    const QString before = patientData();
    run(QStringLiteral("report"));

    EXPECT_FALSE(ctx.MergeAborted);
    EXPECT_EQ(patientData(), before);
    // Makes sure there are lines at all; otherwise the zero count below would prove nothing.
    EXPECT_GT(lines().size(), 3u);
    EXPECT_EQ(count(QStringLiteral("select count(*) from MergeReportRecords where ReportDateTime <> $1 or "
                                   "MergeHistoryID <> 7 or UserID <> 'merger'"),
                    {MergeRunDateTime}),
              0);
    EXPECT_FALSE(DE1().CNN1.inTransaction());
}

TEST_F(MergeRunTest, ASecondRunStartsWithClearedFlagsAndListsButKeepsTheO2Recalculation) {
    // Leftovers of an earlier run, set by hand.
    ctx.MergeAborted = ctx.MergeRolledBack = true;
    ctx.UnmergedTaskIDs = QStringLiteral("5");
    ctx.RecalcO2Runs = true;
    recordCalls();
    run(QStringLiteral("report"));
    EXPECT_FALSE(ctx.MergeAborted);
    EXPECT_TRUE(ctx.UnmergedTaskIDs.isEmpty());
    EXPECT_TRUE(ctx.RecalcO2Runs);
    EXPECT_EQ(ctx.MergeWording, "will be");
}

TEST_F(MergeRunTest, AMergeRunRefusesWhileAStepOfALaterVersionIsMissingAndAReportRunSaysSo) {
    MergeStepRegistry().erase(QStringLiteral("ProcessMergeBills"));
    run(QStringLiteral("report"));
    EXPECT_FALSE(ctx.MergeAborted);
    const ReportLine missing{"MERGE:  ", "The merge step ProcessMergeBills is not available in this version."};
    EXPECT_EQ(lines(QStringLiteral("MERGE:  ")), std::vector<ReportLine>{missing});

    // The report run's lines are still there and would spoil the check for an empty report at the
    // end.
    execute(QStringLiteral("delete from MergeReportRecords"));
    const QString before = patientData();
    run(QStringLiteral("merge"));
    EXPECT_TRUE(ctx.MergeAborted);
    EXPECT_EQ(patientData(), before);
    // The lines of a merge go with it: one that did not happen leaves none.
    EXPECT_TRUE(lines().empty());
}

TEST_F(MergeRunTest, ACommittedMergeRecalculatesTheTargetsO2RunsOnlyWhenAsked) {
    execute(QStringLiteral("insert into InfantO2TherapyRuns (InfantO2TherapyRunID, OrgID, PatientID, StartDate, "
                           "StartTime) values (950, 'ORG1', 102, '2026-11-04', '1899-12-30 10:00'), "
                           "(940, 'ORG1', 102, '2026-11-03', '1899-12-30 10:00')"));
    // Static, because a member function of a local class cannot use the automatic variables of the
    // enclosing function. It is cleared since it would keep its content if the test were repeated
    // in one process.
    static std::vector<double> recalculated;
    recalculated.clear();
    struct RecordingInterop : FakeInterop {
        void RecalculateO2TherapyRun(double id) override { recalculated.push_back(id); }
    };
    resetInterop();
    setInteropFactory([] { return std::make_unique<RecordingInterop>(); });
    ctx.RecalcO2Runs = true;
    // The flag outlasts the report run, so it need not be set again for the merge.
    run(QStringLiteral("report"));
    EXPECT_TRUE(recalculated.empty());
    run(QStringLiteral("merge"));
    ASSERT_FALSE(ctx.MergeAborted);
    // 950 was inserted first but starts a day after 940, so the expected order is not that of
    // insertion.
    EXPECT_EQ(recalculated, (std::vector<double>{940, 950}));
}

} // namespace
} // namespace tavrel::test
