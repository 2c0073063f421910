/*
 * Checks how CallStandardReportFullParams hands a report to the runner made by the installed
 * factory, and how QuoteForReportFormula turns text into a formula expression. A test sets the
 * global selection, title and current IDs, makes the call, and then reads what the fake runner
 * left in the fixture's state. That state outlives the runners, since each call creates and
 * releases its own. Failures are injected through the same state, and their effect is read from
 * the scripted messages and screens, the error globals and the CriticalErrorLog table.
 */
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include "core/Globals.h"
#include "core/ReportRunner.h"
#include "core/modReports.h"
#include "data/RuntimeError.h"

#include <gtest/gtest.h>

using namespace tavrel;
using test::ProgramEnded;

namespace {

// Filled by position in RunStandardReport, so the members must keep this order: swapping two of
// the strings would still compile and record them under the wrong names.
struct RecordedReportCall {
    QString file, selection, title, extra;
    std::int32_t patientId = 0, admitId = 0;
    bool option1 = true, option2 = true, flag = false;
};

// Records RunStandardReport calls; every other operation is unused here.
struct FakeReportRunnerState {
    std::vector<RecordedReportCall> calls;
    int created = 0;
    int released = 0;
    // While set, every run throws a copy of it after the call is recorded; it stays in force until
    // a test resets it.
    std::optional<RuntimeError> failure;
};

class FakeReportRunner : public ReportRunner {
public:
    // The two counters differ by the number of runners alive, which is how a leaked or reused
    // runner shows.
    explicit FakeReportRunner(FakeReportRunnerState& state) : mState(state) { ++mState.created; }
    ~FakeReportRunner() override { ++mState.released; }

    void RunStandardReport(const QString& file, const QString& selection, const QString& title, const QString& extra,
                           std::int32_t patientId, std::int32_t admitId, bool option1, bool option2, bool flag) override {
        // The runner object is still alive while it runs.
        EXPECT_EQ(mState.created, mState.released + 1);
        mState.calls.push_back({file, selection, title, extra, patientId, admitId, option1, option2, flag});
        // Throwing a copy keeps the error valid while unwinding destroys the runner.
        if (mState.failure) throw *mState.failure;
    }
    bool OpenReport(const QString&) override { return false; }
    QString GetLastError() const override { return {}; }
    void CloseReport() override {}
    void SetSelectionFormula(const QString&) override {}
    bool SetFormula(const QString&, const QString&) override { return false; }
    void SetReportTitle(const QString&) override {}
    void SetViewerOptions(int, const QString&) override {}
    void ShowPreview(bool, bool) override {}
    bool PrintReport(bool) override { return false; }
    void SetExportFile(const QString&, int) override {}
    bool Export(bool) override { return false; }
    bool WasPrinted() const override { return false; }
    bool WasExported() const override { return false; }

private:
    FakeReportRunnerState& mState;
};

class StandardReportCallTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // The two texts are globals, so a value left by an earlier test would otherwise reach the
        // first call here.
        gReportSelectionFormula.clear();
        gReportTitle.clear();
        // The lambda holds this fixture's address, so it must be taken out again in TearDown
        // before the fixture is destroyed.
        setReportRunnerFactory([this] { return std::make_unique<FakeReportRunner>(state); });
    }
    void TearDown() override {
        setReportRunnerFactory({});
        DbTest::TearDown();
    }
    FakeReportRunnerState state;
};

TEST_F(StandardReportCallTest, PassesTheParametersInOneCallAndEmptiesTheTexts) {
    gReportSelectionFormula = QStringLiteral("{Infants.PatientID} = 12");
    gReportTitle = QStringLiteral("QXL Report Designer - /reports/dispo.rpt");
    gCurrentPatientID = 12;
    // A fraction above one half tells rounding from truncation, which would give 3.
    gCurrentAdmitID = 3.6;

    CallStandardReportFullParams(QStringLiteral("/reports/dispo.rpt"), true);

    ASSERT_EQ(state.calls.size(), 1u);
    // Refers into the vector, so it must not be used after the second call below, whose push_back
    // may move the elements.
    const RecordedReportCall& call = state.calls[0];
    EXPECT_EQ(call.file, QStringLiteral("/reports/dispo.rpt"));
    EXPECT_EQ(call.selection, QStringLiteral("{Infants.PatientID} = 12"));
    EXPECT_EQ(call.title, QStringLiteral("QXL Report Designer - /reports/dispo.rpt"));
    EXPECT_EQ(call.extra, QString());
    EXPECT_EQ(call.patientId, 12);
    EXPECT_EQ(call.admitId, 4);   // the admission taken to the nearest whole number
    EXPECT_FALSE(call.option1);
    EXPECT_FALSE(call.option2);
    // The flag is the second argument of the call passed through; the second call passes false and
    // records false.
    EXPECT_TRUE(call.flag);
    EXPECT_TRUE(gReportSelectionFormula.isEmpty());
    EXPECT_TRUE(gReportTitle.isEmpty());
    EXPECT_EQ(state.created, 1);
    EXPECT_EQ(state.released, 1);

    // A following call without new values runs without selection and title, on a new runner.
    CallStandardReportFullParams(QStringLiteral("/reports/other.rpt"), false);
    ASSERT_EQ(state.calls.size(), 2u);
    EXPECT_EQ(state.calls[1].selection, QString());
    EXPECT_EQ(state.calls[1].title, QString());
    EXPECT_FALSE(state.calls[1].flag);
    EXPECT_EQ(state.created, 2);
    EXPECT_EQ(state.released, 2);
    EXPECT_TRUE(test::scriptedUi().messages.empty());
}

// The error number decides the road taken. ReportRunnerError gives one message with the error's
// own text, and the program goes on; any other number fills the error globals, adds a log row,
// shows frmErrorDisplay and ends the program, seen here as ProgramEnded.
TEST_F(StandardReportCallTest, ARefusedRunIsToldAndOnlyAnotherFailureEndsInTheCriticalErrorDisplay) {
    const QString refusal = QStringLiteral("The report's query has an unclosed comment.");
    state.failure = RuntimeError(ReportRunnerError, refusal);
    gReportSelectionFormula = QStringLiteral("{Infants.PatientID} = 12");
    gReportTitle = QStringLiteral("Title");

    CallStandardReportFullParams(QStringLiteral("x.rpt"), true);

    ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
    EXPECT_EQ(test::scriptedUi().messages[0].text, refusal);
    EXPECT_TRUE(test::scriptedUi().shownScreens.empty());
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from CriticalErrorLog")).toInt(), 0);
    // The texts are emptied after a failed run too, or the refused report's selection would filter
    // the next one.
    EXPECT_TRUE(gReportSelectionFormula.isEmpty());
    EXPECT_TRUE(gReportTitle.isEmpty());
    EXPECT_EQ(state.released, 1);

    // The next report runs, with what its caller set for it.
    state.failure.reset();
    gReportTitle = QStringLiteral("Next");
    CallStandardReportFullParams(QStringLiteral("y.rpt"), true);
    // The refused run was recorded before it threw, so this is the second entry.
    ASSERT_EQ(state.calls.size(), 2u);
    EXPECT_EQ(state.calls[1].title, QStringLiteral("Next"));
    EXPECT_EQ(state.calls[1].selection, QString());

    state.failure = RuntimeError(7, QStringLiteral("Out of memory"));
    EXPECT_THROW(CallStandardReportFullParams(QStringLiteral("z.rpt"), true), ProgramEnded);
    EXPECT_EQ(gErrNumber, QStringLiteral("7"));
    EXPECT_EQ(gErrModule, QStringLiteral("Module1"));
    EXPECT_EQ(gErrProcedure, QStringLiteral("CallStandardReportFullParams"));
    ASSERT_FALSE(test::scriptedUi().shownScreens.empty());
    EXPECT_EQ(test::scriptedUi().shownScreens.back(), QStringLiteral("frmErrorDisplay"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from CriticalErrorLog")).toInt(), 1);
    // One runner each for x.rpt, y.rpt and z.rpt, two of which left by an exception.
    EXPECT_EQ(state.released, 3);   // the runner is released on the way out
}

TEST_F(StandardReportCallTest, WithoutAnInstalledRunnerTheErrorIsCritical) {
    // Replaces the factory from SetUp with an empty one, so no runner can be made and the failure
    // comes before any report runs.
    setReportRunnerFactory({});
    EXPECT_THROW(CallStandardReportFullParams(QStringLiteral("x.rpt"), true), ProgramEnded);
    EXPECT_EQ(gErrNumber, QStringLiteral("429"));
    EXPECT_EQ(gErrProcedure, QStringLiteral("CallStandardReportFullParams"));
}

TEST(QuoteForReportFormula, BuildsTheFormulaExpression) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // The text is cut at each CR LF, and every break becomes chr(10) & chr(13), in that order. A
    // piece between two breaks carries an extra space on both sides: "A\r\nB\r\nC" gives 'A', the
    // break, then B with the wider spacing, the break, and 'C'. An empty piece in the middle is
    // kept as '', but an empty one after the final break is dropped, so "A\r\n" ends with chr(13).
    // The spacing is compared exactly.
    const Case cases[] = {
        {"", "''"},
        {"Plain text", "'Plain text'"},
        {"A\r\nB", "'A' & chr(10) & chr(13) & 'B'"},
        {"A\r\nB\r\nC", "'A' & chr(10) & chr(13) &  'B'  & chr(10) & chr(13) & 'C'"},
        {"A\r\n", "'A' & chr(10) & chr(13)"},
        {"A\r\nB\r\n", "'A' & chr(10) & chr(13) &  'B'  & chr(10) & chr(13)"},
        {"A\r\n\r\nB", "'A' & chr(10) & chr(13) &  ''  & chr(10) & chr(13) & 'B'"},
        {"\r\n", "'' & chr(10) & chr(13)"},
        // A lone line feed is no line break here; it stays inside the text.
        {"A\nB", "'A\nB'"},
        // Apostrophes are doubled, so they cannot end a piece early.
        {"O'Brien", "'O''Brien'"},
        {"Baby's\r\nmom's", "'Baby''s' & chr(10) & chr(13) & 'mom''s'"},
        {"x\r\n'\r\ny", "'x' & chr(10) & chr(13) &  ''''  & chr(10) & chr(13) & 'y'"},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(QuoteForReportFormula(text), QString::fromUtf8(c.expected));
    }
}

} // namespace
