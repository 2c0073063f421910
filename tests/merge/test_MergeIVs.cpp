// IVs by flowsheet day: which source IVs move with their versions and pump
// entries, which are deleted with them, and the line that says so.
#include "MergeFixture.h"

#include "merge/modMergeIVs.h"

namespace tavrel::test {
namespace {

// Seeds NrsIVs and NrsIVEntries rows by hand, runs the IV merge step over them and compares whole
// results: report text, owner and stay of each row, and audit order. Rows must be in place before
// the run, since the tests read the database back afterwards through ivs(), entries() and
// audits(), and the report through lines(). runStep() calls ProcessMergeIVs alone and leaves its
// changes to be looked at even in report mode, while run() goes through the complete merge and
// undoes a report run. The line builders repeat the step's wording letter by letter, so spacing
// counts.
class IVMergeTest : public MergeTest {
protected:
    // With 07:00 a flowsheet day runs to 06:59 the next morning: 11/15 06:59 still belongs to day
    // 14, and 11/15 07:00 opens day 15.
    void SetUp() override {
        MergeTest::SetUp();
        settings->insert(QStringLiteral("FlowsheetStartTime"), QStringLiteral("07:00"));
    }

    // One IV version; `more` adds "column = value" pairs as SQL text of the test's own.
    void iv(int id, int patient, const char* start, const char* ivid, const QString& more = {}) {
        // One text feeds both columns: "2026-11-15 06:59" gives StartDate 2026-11-15 and StartTime
        // 1899-12-30 06:59. A null ivid is stored as SQL null, while "" is passed as an empty
        // string. AdmitID is left unset.
        const QString moment = QString::fromLatin1(start);
        execute(QStringLiteral("insert into NrsIVs (NrsIVsID, OrgID, PatientID, StartDate, StartTime, "
                               "IVIDUserAssigned) values ($1, 'ORG1', $2, $3::timestamp::date, "
                               "'1899-12-30'::date + $3::timestamp::time, $4)"),
                {id, patient, moment, ivid ? QVariant(QString::fromLatin1(ivid)) : QVariant()});
        // The text goes into the statement as it stands, so values in `more` need their own SQL
        // quotes, with inner quotes doubled.
        if (!more.isEmpty()) execute(QStringLiteral("update NrsIVs set %1 where NrsIVsID = $1").arg(more), {id});
    }

    // The entry's moment is independent of its IV's start, so a test can put entries on a later
    // flowsheet day than the IV itself.
    void entry(int id, int patient, int ivID, const char* at, int revised = 0) {
        execute(QStringLiteral("insert into NrsIVEntries (NrsIVEntriesID, OrgID, PatientID, NrsIVsID, DataDate, "
                               "DataTime, Revised) values ($1, 'ORG1', $2, $3, $4::timestamp::date, "
                               "'1899-12-30'::date + $4::timestamp::time, $5)"),
                {id, patient, ivID, QString::fromLatin1(at), revised});
    }

    // Gives "id@stay" pairs in id order, such as "10@502,900@-1". A null AdmitID shows as -1,
    // which keeps it apart from the 0 of a moved row that no stay covers. A patient without IVs
    // gives an empty string.
    QString ivs(int patient) {
        return scalar(QStringLiteral("select coalesce(string_agg(NrsIVsID || '@' || coalesce(AdmitID, -1), ',' "
                                     "order by NrsIVsID), '') from NrsIVs where PatientID = $1"),
                      {patient})
            .toString();
    }

    // Same form as ivs(). Revised entries are not filtered out, so they must appear in the
    // expected text too.
    QString entries(int patient) {
        return scalar(QStringLiteral("select coalesce(string_agg(NrsIVEntriesID || '@' || coalesce(AdmitID, -1), ',' "
                                     "order by NrsIVEntriesID), '') from NrsIVEntries where PatientID = $1"),
                      {patient})
            .toString();
    }

    // The merge audit rows in the order written: "type table key".
    QString audits() {
        // The key is the site followed directly by the row id: "ORG110" is row 10 of ORG1, "ORG11"
        // is row 1 and "ORG111" is row 11. Ordering by MyKey makes the order of the step's writes
        // part of the expectation.
        return scalar(QStringLiteral("select coalesce(string_agg(UpdateType || ' ' || TableName || ' ' || tableKey, "
                                     "', ' order by MyKey), '') from AuditTrail"))
            .toString();
    }

    // Ends in two spaces and the parts appended to it begin with another, so three spaces separate
    // the sentences in the full line.
    static QString header(const char* ivid, const char* moment) {
        return QStringLiteral("IV, with ID of ") + QString::fromLatin1(ivid) +
               QStringLiteral(", was found for source with start date/time of  ") + QString::fromLatin1(moment) +
               QStringLiteral(".  ");
    }
    // The verb follows the mode: "was" after a merge run, "will be" after a report run.
    static QString movedLine(const char* ivid, const char* moment, const char* verb = "was") {
        return header(ivid, moment) +
               QStringLiteral(" No equivalent IVs were found for target.  IV and related pump details and component "
                              "medication records ") +
               QString::fromLatin1(verb) + QStringLiteral(" copied to target.");
    }
    // Takes no verb because the tests expect this line from merge runs only.
    static QString overlapLine(const char* ivid, const char* moment) {
        return header(ivid, moment) +
               QStringLiteral(" IV pump details for the source IV overlapped with pump details found for the "
                              "target.   IV, related pump details, and component medication records was ignored in "
                              "the merge.");
    }
    // The caller joins the differences with ";  " itself. An empty text is valid and leaves
    // "source and target: ." in the line.
    static QString sameIdLine(const char* ivid, const char* moment, const QString& differences,
                              const char* verb = "was") {
        return header(ivid, moment) +
               QStringLiteral(" An IV with the same ID was found for target so the source cannot be moved to target. "
                              "  The following values are different between source and target: ") +
               differences + QStringLiteral(".  IV and related pump details and component medication records ") +
               QString::fromLatin1(verb) + QStringLiteral(" ignored in merge.");
    }
    // Here `ivid` is the IV being dropped and `from` the ID in its ContinuedFromID, as with B
    // continuing A.
    static QString continuationLine(const char* ivid, const char* moment, const char* from, const char* verb) {
        return header(ivid, moment) + QStringLiteral(" This IV is marked as being a continuation of IV ID: ") +
               QString::fromLatin1(from) +
               QStringLiteral(" from the prior day.   However, either that IV was not found on the target for the "
                              "prior day or the components do not match.  The source IV and related pump details and "
                              "component medication records ") +
               QString::fromLatin1(verb) + QStringLiteral(" ignored in merge.");
    }
};

// Flowsheet days start at 07:00: the source IV started on the 15th at 06:59
// belongs to day 14, whose target entries and IVs decide its fate.
struct DayCase {
    // Becomes part of the generated test name, so it must be unique within the suite and hold no
    // spaces or punctuation.
    const char* name;
    const char* targetIVStart;      // target IV 900
    const char* targetIVID;
    const char* targetEntries[2];   // entries of target IV 900 (nullptr: none)
    // Overlap and SameId both delete the source IV and differ in the report line; only Moved
    // brings it to the target.
    enum { Moved, Overlap, SameId } outcome;
    // GoogleTest finds this by argument lookup and prints the case's name instead of its raw
    // bytes.
    friend void PrintTo(const DayCase& c, std::ostream* os) { *os << c.name; }
};

class IVFlowsheetDay : public IVMergeTest, public ::testing::WithParamInterface<DayCase> {};

// The source IV's ID is A throughout, so a target ID of B leaves only the entries to decide, while
// a target ID of A without entries leaves only the day of the start.
TEST_P(IVFlowsheetDay, DecidesByTheTargetsEntriesAndIVsOfThatDay) {
    const DayCase& c = GetParam();
    iv(10, kSource, "2026-11-15 06:59", "A");
    entry(1, kSource, 10, "2026-11-15 06:59");
    // Stretches the source's entries from 11/15 06:59 to 11/16 10:00. Target entries at 11/15
    // 07:00 and 08:00 lie inside that span, so only their belonging to the next flowsheet day
    // keeps them from counting.
    entry(2, kSource, 10, "2026-11-16 10:00");
    iv(900, kTarget, c.targetIVStart, c.targetIVID);
    for (int i = 0; i < 2; ++i)
        if (c.targetEntries[i]) entry(90 + i, kTarget, 900, c.targetEntries[i]);

    runStep(QStringLiteral("merge"), ProcessMergeIVs);
    ASSERT_FALSE(ctx.MergeAborted);
    switch (c.outcome) {
    case DayCase::Moved:
        EXPECT_EQ(lines(), (std::vector<ReportLine>{{"IVs:", movedLine("A", "11/15/26 06:59")}}));
        // The moved IV gets the target's stay 502; the target's own IV keeps its null stay.
        EXPECT_EQ(ivs(kTarget), QStringLiteral("10@502,900@-1"));
        break;
    case DayCase::Overlap:
        EXPECT_EQ(lines(), (std::vector<ReportLine>{{"IVs:", overlapLine("A", "11/15/26 06:59")}}));
        EXPECT_EQ(ivs(kTarget), QStringLiteral("900@-1"));
        break;
    case DayCase::SameId:
        // Differences come in column name order, with dates and times in a longer form than the
        // header's "11/15/26 06:59".
        EXPECT_EQ(lines(), (std::vector<ReportLine>{
                               {"IVs:", sameIdLine("A", "11/15/26 06:59",
                                                   QStringLiteral("STARTDATE: source=11/15/2026, target=11/14/2026;  "
                                                                  "STARTTIME: source=6:59:00 AM, target=7:00:00 AM"))}}));
        EXPECT_EQ(ivs(kTarget), QStringLiteral("900@-1"));
        break;
    }
    // Holds for all three outcomes: moved or dropped, neither the IV nor its entries stay with the
    // source.
    EXPECT_EQ(ivs(kSource), QString());
    EXPECT_EQ(count(QStringLiteral("select count(*) from NrsIVEntries where PatientID = 101")), 0);
}

// The pairs sit a minute either side of a limit. A target range ending 06:59 touches the source's
// first entry and overlaps, one ending 06:58 does not. A same-ID IV from 11/14 07:00 shares day 14
// and blocks the move, but one from 11/15 07:00, a minute after the source's start, is on day 15
// and does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, IVFlowsheetDay,
    ::testing::Values(
        DayCase{"TouchingRangesOverlap", "2026-11-14 08:00", "B", {"2026-11-14 08:00", "2026-11-15 06:59"}, DayCase::Overlap},
        DayCase{"RangeEndingAMinuteEarlier", "2026-11-14 08:00", "B", {"2026-11-14 08:00", "2026-11-15 06:58"}, DayCase::Moved},
        DayCase{"EntriesOfTheNextDayDoNotCount", "2026-11-15 07:00", "B", {"2026-11-15 07:00", "2026-11-15 08:00"}, DayCase::Moved},
        DayCase{"SameIdStartedAtTheDaysStart", "2026-11-14 07:00", "A", {nullptr, nullptr}, DayCase::SameId},
        DayCase{"SameIdOnTheNextDay", "2026-11-15 07:00", "A", {nullptr, nullptr}, DayCase::Moved}),
    [](const auto& info) { return std::string(info.param.name); });

// An overlap needs entries on both sides. IV 10 has none on the 20th, where the target has one; IV
// 11 has one on the 21st, where the target has none.
TEST_F(IVMergeTest, ASourceIVWithoutEntriesAndADayWithoutTargetEntriesNeverOverlap) {
    iv(10, kSource, "2026-11-20 08:00", "A");
    iv(11, kSource, "2026-11-21 08:00", "B");
    entry(1, kSource, 11, "2026-11-21 09:00");
    iv(900, kTarget, "2026-11-20 09:00", "C");
    entry(90, kTarget, 900, "2026-11-20 10:00");
    runStep(QStringLiteral("merge"), ProcessMergeIVs);
    EXPECT_EQ(lines(), (std::vector<ReportLine>{{"IVs:", movedLine("A", "11/20/26 08:00")},
                                                {"IVs:", movedLine("B", "11/21/26 08:00")}}));
    EXPECT_EQ(ivs(kTarget), QStringLiteral("10@502,11@502,900@-1"));
}

// Both IVs have an entry at 09:00. Once IV 10 has moved, its entry is the target's, and a test of
// IV 11 against the target as it then stands would find an overlap and drop it.
TEST_F(IVMergeTest, TwoIVsOfOneDayAreBothTestedAgainstTheTargetAsItWasBeforeTheFirstMoved) {
    iv(10, kSource, "2026-11-20 08:00", "A");
    entry(1, kSource, 10, "2026-11-20 09:00");
    iv(11, kSource, "2026-11-20 09:00", "B");
    entry(2, kSource, 11, "2026-11-20 09:00");
    runStep(QStringLiteral("merge"), ProcessMergeIVs);
    EXPECT_EQ(ivs(kTarget), QStringLiteral("10@502,11@502"));
    EXPECT_EQ(entries(kTarget), QStringLiteral("1@502,2@502"));
}

TEST_F(IVMergeTest, AMovedIVTakesEveryVersionAndEntryEachVersionOnTheStayOfItsOwnStart) {
    // Version 11 started before the target's stay (admitted 11/03 10:00): no stay covers it.
    iv(10, kSource, "2026-11-20 08:00", "A", QStringLiteral("EntityID = 77"));
    // The shared EntityID 77 makes this a version of IV 10. It moves along without a report line
    // of its own.
    iv(11, kSource, "2026-11-02 12:00", "A", QStringLiteral("EntityID = 77, Revised = 1"));
    // A revised version whose EntityID 78 no current IV shares: nothing takes it along, so it
    // stays with the source and is not reported.
    iv(12, kSource, "2026-11-20 08:00", "Z", QStringLiteral("EntityID = 78, Revised = 1"));
    entry(1, kSource, 10, "2026-11-20 09:00");
    entry(2, kSource, 10, "2026-11-20 10:00", 1);
    entry(3, kSource, 11, "2026-11-02 13:00");
    runStep(QStringLiteral("merge"), ProcessMergeIVs);
    EXPECT_EQ(lines(), (std::vector<ReportLine>{{"IVs:", movedLine("A", "11/20/26 08:00")}}));
    // Stay 0 marks a moved version that no target stay covers; it is not left null.
    EXPECT_EQ(ivs(kTarget), QStringLiteral("10@502,11@0"));
    EXPECT_EQ(entries(kTarget), QStringLiteral("1@502,2@502,3@0"));
    EXPECT_EQ(ivs(kSource), QStringLiteral("12@-1"));
    // Each row's delete audit comes directly before its insert audit, and each version is written
    // before its own entries, the current version first.
    EXPECT_EQ(audits(), QStringLiteral("DelMrg NrsIVs ORG110, InsMrg NrsIVs ORG110, "
                                       "DelMrg NrsIVEntries ORG11, InsMrg NrsIVEntries ORG11, "
                                       "DelMrg NrsIVEntries ORG12, InsMrg NrsIVEntries ORG12, "
                                       "DelMrg NrsIVs ORG111, InsMrg NrsIVs ORG111, "
                                       "DelMrg NrsIVEntries ORG13, InsMrg NrsIVEntries ORG13"));
}

TEST_F(IVMergeTest, ADroppedIVTakesEveryVersionEntryAndComponentMedicationEntriesBeforeTheirVersion) {
    iv(10, kSource, "2026-11-20 08:00", "A", QStringLiteral("EntityID = 77"));
    // Started a day earlier than the current version, yet it goes with it: the versions are
    // dropped as one IV.
    iv(11, kSource, "2026-11-19 08:00", "A", QStringLiteral("EntityID = 77, Revised = 1"));
    entry(1, kSource, 10, "2026-11-20 09:00");
    entry(2, kSource, 11, "2026-11-19 09:00");
    iv(900, kTarget, "2026-11-20 07:30", "X");
    // Medications 5 and 6 hang on the two source versions. Number 7 hangs on the target's IV and
    // must survive.
    execute(QStringLiteral("insert into NrsIVMedications (NrsIVMedicationsID, OrgID, NrsIVsID) values "
                           "(5, 'ORG1', 10), (6, 'ORG1', 11), (7, 'ORG1', 900)"));
    entry(90, kTarget, 900, "2026-11-20 09:00");
    runStep(QStringLiteral("merge"), ProcessMergeIVs);
    EXPECT_EQ(lines(), (std::vector<ReportLine>{{"IVs:", overlapLine("A", "11/20/26 08:00")}}));
    EXPECT_EQ(ivs(kSource), QString());
    EXPECT_EQ(entries(kSource), QString());
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(NrsIVMedicationsID::text, ',') from NrsIVMedications")).toString(),
              QStringLiteral("7"));
    // Entries of both versions go first, then for each version its medications and the version
    // itself, with the revised version before the current one. No insert audits appear, as nothing
    // moves.
    EXPECT_EQ(audits(), QStringLiteral("DelMrg NrsIVEntries ORG11, "
                                       "DelMrg NrsIVEntries ORG12, DelMrg NrsIVMedications ORG16, DelMrg NrsIVs ORG111, "
                                       "DelMrg NrsIVMedications ORG15, DelMrg NrsIVs ORG110"));
}

// A same-ID target IV is always a drop, whatever the comparison finds.
TEST_F(IVMergeTest, SameIdDifferencesLeaveOutSkippedColumnsAndListBlanks) {
    // The first case differs only in skipped columns and lists nothing. The second leaves out the
    // equal KCL and shows both a null and a single space as "blank". The third shows that upper
    // and lower case count as different.
    struct Case {
        const char* sourceColumns;
        const char* targetColumns;
        QString differences;
    } cases[] = {
        {"Revision = 3, UpdatedBy = 'a', VerifiedOn = '2026-11-21', AdmitID = 501",
         "Revision = 0, UpdatedBy = 'b', AdmitID = 502", QString()},
        {"StopDate = '2026-11-21', NormalSaline = 'Yes', KCL = 2", "NormalSaline = ' ', KCL = 2",
         QStringLiteral("NORMALSALINE: source=Yes, target=blank;  STOPDATE: source=11/21/2026, target=blank")},
        {"BloodProduct = 'abc'", "BloodProduct = 'Abc'", QStringLiteral("BLOODPRODUCT: source=abc, target=Abc")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sourceColumns);
        // The cases reuse ids 10 and 900, and lines() must hold this case's line alone.
        execute(QStringLiteral("delete from NrsIVs"));
        execute(QStringLiteral("delete from MergeReportRecords"));
        iv(10, kSource, "2026-11-20 08:00", "A", QString::fromLatin1(c.sourceColumns));
        iv(900, kTarget, "2026-11-20 08:00", "A", QString::fromLatin1(c.targetColumns));
        runStep(QStringLiteral("report"), ProcessMergeIVs);
        EXPECT_EQ(lines(),
                  (std::vector<ReportLine>{{"IVs:", sameIdLine("A", "11/20/26 08:00", c.differences, "will be")}}));
        // Even in report mode the step really deletes the IV; runStep() leaves that visible.
        EXPECT_EQ(ivs(kSource), QString());
    }
}

// A null source ID and an empty target ID count as the same ID, so the IV is dropped. The ID is
// not listed as a difference either; only the start time is.
TEST_F(IVMergeTest, AnIVWithoutIdIsMatchedAgainstAnEmptyTargetId) {
    iv(10, kSource, "2026-11-20 08:00", nullptr);
    iv(900, kTarget, "2026-11-20 09:00", "");
    runStep(QStringLiteral("merge"), ProcessMergeIVs);
    EXPECT_EQ(lines(), (std::vector<ReportLine>{
                           {"IVs:", sameIdLine("", "11/20/26 08:00",
                                               QStringLiteral("STARTTIME: source=8:00:00 AM, target=9:00:00 AM"))}}));
}

// IV B of day 16 continues IV A of day 15: it moves only when the target runs
// A on day 15 with the same components, counting an A this run moved there.
struct ContinuationCase {
    const char* name;
    const char* targetA;        // extra columns of the target's IV A on day 15; nullptr: the target has none
    const char* components;     // B's components (A's are "D10W 'plain'")
    // Concerns B alone; A gets its own report line in every case.
    bool bMoves;
    friend void PrintTo(const ContinuationCase& c, std::ostream* os) { *os << c.name; }
};

class IVContinuation : public IVMergeTest, public ::testing::WithParamInterface<ContinuationCase> {};

TEST_P(IVContinuation, MovesOnlyWhenTheContinuedIVRunsOnTheTarget) {
    const ContinuationCase& c = GetParam();
    iv(10, kSource, "2026-11-15 08:00", "A", QStringLiteral("ComponentsDescription = 'D10W ''plain'''"));
    iv(11, kSource, "2026-11-16 08:00", "B", QStringLiteral("ContinuedFromID = 'A'"));
    // Bound as a parameter because the text holds single quotes, which also checks that the step
    // compares quoted components correctly.
    execute(QStringLiteral("update NrsIVs set ComponentsDescription = $1 where NrsIVsID = 11"),
            {QString::fromLatin1(c.components)});
    // With this row the source's A is dropped as a same-ID IV, so B depends on the target's own A.
    if (c.targetA)
        iv(900, kTarget, "2026-11-15 09:00", "A",
           QStringLiteral("ComponentsDescription = 'D10W ''plain''', ") + QString::fromLatin1(c.targetA));
    runStep(QStringLiteral("report"), ProcessMergeIVs);
    const auto written = lines();
    // A starts a day earlier and is reported first, so index 1 is B's line.
    ASSERT_EQ(written.size(), 2u);
    if (c.bMoves) {
        EXPECT_EQ(written[1].message, movedLine("B", "11/16/26 08:00", "will be"));
        EXPECT_NE(ivs(kTarget).indexOf(QStringLiteral("11@502")), -1);
    } else {
        EXPECT_EQ(written[1].message, continuationLine("B", "11/16/26 08:00", "A", "will be"));
        EXPECT_EQ(ivs(kTarget).indexOf(QStringLiteral("11@")), -1);
    }
    EXPECT_EQ(ivs(kSource), QString());
}

// Without a target A, the source's A moves first and B finds it there. A target A with no StopDate
// serves as well, but one stopped on 11/15 does not carry on into B's day. D5W against A's D10W
// fails on the components.
INSTANTIATE_TEST_SUITE_P(
    Cases, IVContinuation,
    ::testing::Values(ContinuationCase{"MovedEarlierInTheRun", nullptr, "D10W 'plain'", true},
                      ContinuationCase{"TargetsOwnRunningIV", "StopDate = null", "D10W 'plain'", true},
                      ContinuationCase{"TargetsIVStopped", "StopDate = '2026-11-15'", "D10W 'plain'", false},
                      ContinuationCase{"ComponentsDiffer", nullptr, "D5W", false}),
    [](const auto& info) { return std::string(info.param.name); });

// From midnight, 11/15 06:59 is day 15 and 11/14 23:00 is day 14, so the equal IDs do not meet. At
// 07:00 both would fall on day 14 and the source IV would be dropped.
TEST_F(IVMergeTest, WithoutTheSettingTheFlowsheetDayStartsAtMidnight) {
    settings->remove(QStringLiteral("FlowsheetStartTime"));
    iv(10, kSource, "2026-11-15 06:59", "A");
    iv(900, kTarget, "2026-11-14 23:00", "A");
    runStep(QStringLiteral("merge"), ProcessMergeIVs);
    ASSERT_FALSE(ctx.MergeAborted);
    EXPECT_EQ(lines(), (std::vector<ReportLine>{{"IVs:", movedLine("A", "11/15/26 06:59")}}));
}

TEST_F(IVMergeTest, AReportRunCallsTheStepAndUndoesItsMove) {
    iv(10, kSource, "2026-11-20 08:00", "A");
    entry(1, kSource, 10, "2026-11-20 09:00");
    run(QStringLiteral("report"));
    ASSERT_FALSE(ctx.MergeAborted);
    // Asks for the IV section only, since run() may bring lines from other steps. The line
    // outlives the undoing of the move it describes.
    EXPECT_EQ(lines(QStringLiteral("IVs:")),
              (std::vector<ReportLine>{{"IVs:", movedLine("A", "11/20/26 08:00", "will be")}}));
    EXPECT_EQ(ivs(kSource), QStringLiteral("10@-1"));
    EXPECT_EQ(entries(kSource), QStringLiteral("1@-1"));
    EXPECT_EQ(audits(), QString());
}

TEST_F(IVMergeTest, AnIVWithoutStartTakesTheFailurePathAndRollsBack) {
    iv(10, kSource, "2026-11-15 06:59", "A");
    // Without a time the start moment, and with it the flowsheet day, cannot be formed. The step
    // must abort rather than pass over the IV.
    execute(QStringLiteral("update NrsIVs set StartTime = null"));
    runStep(QStringLiteral("merge"), ProcessMergeIVs);
    EXPECT_TRUE(ctx.MergeAborted);
    EXPECT_TRUE(ctx.MergeRolledBack);
    EXPECT_EQ(ivs(kSource), QStringLiteral("10@-1"));
}

} // namespace
} // namespace tavrel::test
