// Oxygen therapy: runs overlapping the target's stay behind, the others move
// (whole runs without the nursing flowsheet; their entries, then a rebuild of
// the target's runs, with it); run keys skip taken ones a bounded number of times.
#include "MergeFixture.h"
#include "support/References.h"

#include "core/SiteSettings.h"
#include "merge/modMergeO2.h"
#include "merge/modMergeO2Rebuild.h"

namespace tavrel::test {
namespace {

// Section label that `o2Lines` passes to `lines`, so the expected texts cover the oxygen section
// alone. It must match the label the step writes, colon included, or the tests would find no
// lines.
const QString kO2 = QStringLiteral("OXYGEN THERAPY:");

// The tests below seed runs and entries with `addRun` and `addEntry`, let `runStep` call the merge
// step, then read back the tables (`runsOf`, `entries`), the audit trail (`audits`) and the report
// (`o2Lines`). The read-back helpers return plain text or counts, so one comparison covers keys,
// patients, moments and stays together. Tests start without the nursing flowsheet and switch it on
// themselves.
class O2Merge : public MergeTest {
protected:
    void SetUp() override {
        MergeTest::SetUp();
        // Clears the runs the base fixture has stored, so that listings and overlap checks see
        // just the runs a test adds. The delete does not set run keys back: the rebuild test still
        // expects its first new run to be 901.
        execute(QStringLiteral("delete from InfantO2TherapyRuns"));
        gNursingFlowsheetEnabled = false;
    }
    // These globals outlive the fixture object. Tests switch the flowsheet on, and the step leaves
    // `gCurrentPatientID` at the target, so without the reset a later test would start with the
    // values of this one.
    void TearDown() override {
        gNursingFlowsheetEnabled = false;
        gCurrentPatientID = 0;
        gCurrentAdmitID = 0;
        MergeTest::TearDown();
    }
    // Moments are "yyyy-MM-dd hh:mm"; an empty end leaves the run open.
    void addRun(int id, int patient, const QString& start, const QString& end, const QString& mode, int admit = 0) {
        // A moment is split over two columns: the day at midnight, and the time of day on
        // 1899-12-30. "2026-11-04 08:00" is stored as StartDate 2026-11-04 00:00 and StartTime
        // 1899-12-30 08:00. For an empty end `nullif` gives null before the cast, so both end
        // columns become null; casting the empty text itself to a timestamp would fail.
        execute(QStringLiteral("insert into InfantO2TherapyRuns (InfantO2TherapyRunID, OrgID, PatientID, AdmitID, "
                               "StartDate, StartTime, EndDate, EndTime, DeliveryMode) values ($1, 'ORG1', $2, $3, "
                               "date_trunc('day', $4::timestamp), '1899-12-30'::timestamp + $4::timestamp::time, "
                               "date_trunc('day', nullif($5, '')::timestamp), "
                               "'1899-12-30'::timestamp + nullif($5, '')::timestamp::time, $6)"),
                {id, patient, admit, start, end, mode});
    }
    // Versions of one entry share `entity`: `revised` is 0 for the current one and 1 for an older
    // one. Each version carries its own moment, which may differ from the current one's. The run
    // is passed as a bare key and need not exist; 0 stands for an entry that belongs to no run.
    // `at` is split into day and time as in `addRun`.
    void addEntry(int id, int run, int patient, int admit, const QVariant& entity, int revised, const QString& at,
                  const QString& mode) {
        execute(QStringLiteral("insert into InfantO2TherapyRunDetails (InfantO2TherapyRunDetailsID, "
                               "InfantO2TherapyRunID, OrgID, PatientID, AdmitID, EntityID, Revised, DataDate, DataTime, "
                               "DeliveryMode, O2Percent) values ($1, $2, 'ORG1', $3, $4, $5, $6, "
                               "date_trunc('day', $7::timestamp), '1899-12-30'::timestamp + $7::timestamp::time, $8, 30)"),
                {id, run, patient, admit, entity, revised, at, mode});
    }
    QString rows(const QString& sql) { return scalar(sql).toString(); }
    // Lists a patient's runs by key, for example "30 NC 11-04 08:00-11-04 12:00 stay 502". The end
    // needs its `coalesce`: joining text with null gives null, and `string_agg` skips nulls, so an
    // open run would vanish from the list instead of showing "open". A patient without runs gives
    // an empty string. Year and seconds are not shown.
    QString runsOf(int patient) {
        return rows(QStringLiteral("select string_agg(InfantO2TherapyRunID || ' ' || DeliveryMode || ' ' || "
                                   "to_char(dbo.CombineDateTime(StartDate, StartTime), 'MM-DD HH24:MI') || '-' || "
                                   "coalesce(to_char(dbo.CombineDateTime(EndDate, EndTime), 'MM-DD HH24:MI'), 'open') "
                                   "|| ' stay ' || AdmitID, '; ' order by InfantO2TherapyRunID) "
                                   "from InfantO2TherapyRuns where PatientID = %1")
                        .arg(patient));
    }
    // id:patient:run:stay of every entry row.
    QString entries() {
        // There is no filter on the patient, so an entry that should have been deleted but still
        // sits with the source shows up here too.
        return rows(QStringLiteral("select string_agg(InfantO2TherapyRunDetailsID || ':' || PatientID || ':' || "
                                   "InfantO2TherapyRunID || ':' || AdmitID, ',' order by InfantO2TherapyRunDetailsID) "
                                   "from InfantO2TherapyRunDetails"));
    }
    long audits(const QString& type, const QString& table) {
        return count(QStringLiteral("select count(*) from AuditTrail where UpdateType = $1 and TableName = $2"),
                     {type, table});
    }
    // Keeps the order in which `lines` returns the texts. Tests rely on it: one reads a text by
    // its position, another takes the last one as the point where the step stopped.
    std::vector<QString> o2Lines() {
        std::vector<QString> texts;
        for (const ReportLine& l : lines(kO2)) texts.push_back(l.message);
        return texts;
    }
};

// One pair of runs and whether they count as overlapping. An empty end means a run still open, for
// the source as well as for the target.
struct OverlapCase {
    const char* name;
    const char* targetStart;
    const char* targetEnd;   // "" while open
    const char* sourceEnd;   // the source run starts 2026-11-05 10:00
    bool overlaps;
};

class O2Overlap : public O2Merge, public ::testing::WithParamInterface<OverlapCase> {};

// Both runs are seeded without entries, so the outcome rests on the run times alone. A run that
// does not overlap changes patient and keeps its key 30. One that overlaps is gone from both
// patients: it is neither moved nor left with the source.
TEST_P(O2Overlap, ASourceRunOverlappingATargetRunStaysBehind) {
    const OverlapCase& c = GetParam();
    addRun(20, kTarget, QString::fromLatin1(c.targetStart), QString::fromLatin1(c.targetEnd), QStringLiteral("NC"), 502);
    addRun(30, kSource, QStringLiteral("2026-11-05 10:00"), QString::fromLatin1(c.sourceEnd), QStringLiteral("CPAP"), 501);
    runStep(QStringLiteral("merge"), ProcessMergeO2);
    ASSERT_FALSE(ctx.MergeAborted);
    EXPECT_EQ(count(QStringLiteral("select count(*) from InfantO2TherapyRuns where InfantO2TherapyRunID = 30 and "
                                   "PatientID = 102")),
              c.overlaps ? 0 : 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from InfantO2TherapyRuns where PatientID = 101")), 0);
    const std::vector<QString> texts = o2Lines();
    // Guards the index below. Five texts come first: the source heading, its one run, the target
    // heading, its one run and a blank line. The sixth is the verdict on run 30.
    ASSERT_GE(texts.size(), 6u);
    EXPECT_EQ(texts[5].startsWith(QStringLiteral("The source run of CPAP starting at 11/05/2026 10:00 will not be moved "
                                                 "to the target because it overlaps a target run of NC starting at ")),
              c.overlaps)
        << texts[5].toStdString();
}

// Both ends of a run belong to it, so touching at a single minute is an overlap: a target ending
// at 10:00 meets a source starting at 10:00, while one ending at 09:59 does not. Likewise a target
// starting at 12:00 meets a source ending at 12:00, and one starting at 12:01 does not. An open
// run reaches every later moment, so two open runs overlap whatever their starts.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, O2Overlap,
    ::testing::Values(OverlapCase{"TargetStartsAtTheStart", "2026-11-05 10:00", "2026-11-05 18:00", "2026-11-05 12:00", true},
                      OverlapCase{"TargetStartsAtTheEnd", "2026-11-05 12:00", "2026-11-05 18:00", "2026-11-05 12:00", true},
                      OverlapCase{"TargetEndsAtTheStart", "2026-11-05 06:00", "2026-11-05 10:00", "2026-11-05 12:00", true},
                      OverlapCase{"TargetOpenFromBefore", "2026-11-04 06:00", "", "2026-11-05 12:00", true},
                      OverlapCase{"TargetSpansToTheEnd", "2026-11-05 08:00", "2026-11-05 12:00", "2026-11-05 12:00", true},
                      OverlapCase{"OpenSourceAfterAnOpenTarget", "2026-11-04 06:00", "", "", true},
                      OverlapCase{"TargetEndsAMinuteBefore", "2026-11-05 06:00", "2026-11-05 09:59", "2026-11-05 12:00", false},
                      OverlapCase{"OpenTargetStartsAfterTheEnd", "2026-11-05 12:01", "", "2026-11-05 12:00", false},
                      OverlapCase{"OpenSourceAfterAnEndedTarget", "2026-11-04 06:00", "2026-11-04 08:00", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

class O2WithoutNursing : public O2Merge, public ::testing::WithParamInterface<const char*> {};

// The source runs are handled in order of their start, and each is compared with the target's runs
// as they stand by then. Run 31 starts at 11:00, inside run 30 (08:00 to 12:00), which has become
// a target run just before; had 31 come first, 30 would have been the one dropped. Both modes must
// leave the same rows and report, and differ in the audit trail alone.
TEST_P(O2WithoutNursing, TheFirstOfTwoOverlappingSourceRunsMovesWholeAndTheSecondIsDropped) {
    // Run 30 moves with its entry and that entry's older version; run 31
    // overlaps it once it is the target's and is deleted with its entries.
    addRun(30, kSource, QStringLiteral("2026-11-04 08:00"), QStringLiteral("2026-11-04 12:00"), QStringLiteral("NC"), 501);
    addRun(31, kSource, QStringLiteral("2026-11-04 11:00"), QString(), QString(), 501);
    addEntry(1, 30, kSource, 501, 7, 0, QStringLiteral("2026-11-04 08:00"), QStringLiteral("NC"));
    addEntry(2, 30, kSource, 501, 7, 1, QStringLiteral("2026-11-02 07:00"), QStringLiteral("NC"));
    addEntry(3, 31, kSource, 501, 8, 0, QStringLiteral("2026-11-04 11:00"), QString());
    addEntry(4, 31, kSource, 501, 8, 1, QStringLiteral("2026-11-04 10:59"), QStringLiteral("Hood"));
    const QString mode = QString::fromLatin1(GetParam());
    runStep(mode, ProcessMergeO2);
    ASSERT_FALSE(ctx.MergeAborted);
    EXPECT_EQ(ctx.StatusMessage, QStringLiteral("Processing oxygen therapy..."));
    // In the run that moves, the older version gets no line of its own, as the line of its current
    // version speaks for it. In the dropped run each version is reported, in order of time: the
    // one of 10:59 comes before the current one of 11:00. Run 31 and its current entry have no
    // delivery mode, which leaves two spaces in their texts.
    EXPECT_EQ(o2Lines(),
              (std::vector<QString>{
                  "Listing of Source Runs BEFORE the Merge: ",
                  "The infant was on NC starting at 11/04/2026 08:00 ending at 11/04/2026 12:00",
                  "The infant was on  starting at 11/04/2026 11:00 and not yet discontinued.",
                  "Listing of Target Runs BEFORE the Merge: ",
                  "The infant did not receive any oxygen therapy.",
                  " ",
                  "The source run of NC starting at 11/04/2026 08:00 will be moved to the target.",
                  "Source O2 Entry of NC at 11/04/2026 08:00 is being moved to the target.  Any prior revisions will "
                  "also be moved.",
                  "The source run of  starting at 11/04/2026 11:00 will not be moved to the target because it overlaps "
                  "a target run of NC starting at 11/04/2026 08:00",
                  "Revised Source entry of Hood at 11/04/2026 10:59 will not be moved because the most recent version "
                  "of this entry is not moving to the target.",
                  "Source O2 Entry of  at 11/04/2026 11:00 will be ignored because the source run overlaps a run on "
                  "the target.",
                  " ",
                  "Listing of Target Runs AFTER the Merge: ",
                  "The infant was on NC starting at 11/04/2026 08:00 ending at 11/04/2026 12:00",
              }));
    EXPECT_EQ(runsOf(kTarget), QStringLiteral("30 NC 11-04 08:00-11-04 12:00 stay 502"));
    // Each version takes the stay of its own moment: the older one lies before the target's stay.
    EXPECT_EQ(entries(), QStringLiteral("1:102:30:502,2:102:30:0"));
    EXPECT_EQ(gCurrentPatientID, kTarget);
    const bool merge = mode == QLatin1String("merge");
    // A move is audited as a delete plus an insert, a drop as a delete alone. Of the two runs one
    // moves and one is dropped: 2 deletes, 1 insert. Of the four entries two move with run 30 and
    // two go with run 31: 4 deletes, 2 inserts. Report mode writes none of these rows.
    EXPECT_EQ(audits(QStringLiteral("DelMrg"), QStringLiteral("InfantO2TherapyRuns")), merge ? 2 : 0);
    EXPECT_EQ(audits(QStringLiteral("InsMrg"), QStringLiteral("InfantO2TherapyRuns")), merge ? 1 : 0);
    EXPECT_EQ(audits(QStringLiteral("DelMrg"), QStringLiteral("InfantO2TherapyRunDetails")), merge ? 4 : 0);
    EXPECT_EQ(audits(QStringLiteral("InsMrg"), QStringLiteral("InfantO2TherapyRunDetails")), merge ? 2 : 0);
    // Whole runs were moved and none was built from entries, so the flag stays unset; the test
    // with the flowsheet expects it set.
    EXPECT_FALSE(ctx.RecalcO2Runs);
}

INSTANTIATE_TEST_SUITE_P(Modes, O2WithoutNursing, ::testing::Values("merge", "report"),
                         [](const auto& info) { return std::string(info.param); });

// With nothing to move, the step ends after the two listings and the blank line: no verdicts and
// no listing after the merge. Run 20 has no entries, so a rebuild from entries could not give it
// back; finding it under its old key in the pass with the flowsheet shows that no rebuild took
// place.
TEST_F(O2Merge, ASourceWithoutRunsListsBothInfantsOnly) {
    addRun(20, kTarget, QStringLiteral("2026-11-04 08:00"), QString(), QStringLiteral("NC"), 502);
    for (bool nursing : {false, true}) {
        gNursingFlowsheetEnabled = nursing;
        // The second pass would otherwise find the lines of the first one as well.
        execute(QStringLiteral("delete from MergeReportRecords"));
        runStep(QStringLiteral("merge"), ProcessMergeO2);
        EXPECT_EQ(o2Lines(), (std::vector<QString>{"Listing of Source Runs BEFORE the Merge: ",
                                                   "The infant did not receive any oxygen therapy.",
                                                   "Listing of Target Runs BEFORE the Merge: ",
                                                   "The infant was on NC starting at 11/04/2026 08:00 and not yet "
                                                   "discontinued.",
                                                   " "}));
        EXPECT_EQ(runsOf(kTarget), QStringLiteral("20 NC 11-04 08:00-open stay 502"));
    }
}

// With the flowsheet on, the entries decide what the target's runs look like, not the run rows.
// After the move the target holds NC at 11-04 08:00, Discontinued at 12:00, CPAP at 11-05 09:00
// and DCO2 at 11:00. Each delivery opens a run and the discontinue after it closes that run, which
// gives 901 and 902. Runs 20, 30 and 40 are all gone, and the entries kept are pointed at the new
// keys.
TEST_F(O2Merge, WithTheFlowsheetEntriesMoveAndTheTargetsRunsAreBuiltAnewFromThem) {
    gNursingFlowsheetEnabled = true;
    // Another site's run holds the largest key stored, the fixture's run 900
    // (deleted by SetUp) the largest ever given: new runs follow that one.
    storeInfant(cn(), QStringLiteral("ORG2"), 7);
    execute(QStringLiteral("insert into InfantO2TherapyRuns (InfantO2TherapyRunID, OrgID, PatientID) values (500, 'ORG2', 7)"));
    addRun(20, kTarget, QStringLiteral("2026-11-04 08:00"), QStringLiteral("2026-11-04 12:00"), QStringLiteral("NC"), 502);
    addEntry(20, 20, kTarget, 502, 20, 0, QStringLiteral("2026-11-04 08:00"), QStringLiteral("NC"));
    addEntry(21, 20, kTarget, 502, 21, 0, QStringLiteral("2026-11-04 12:00"), QStringLiteral("Discontinued"));
    // Inside the target's run: dropped with its older version.
    addRun(30, kSource, QStringLiteral("2026-11-04 10:00"), QStringLiteral("2026-11-04 11:00"), QStringLiteral("NC"), 501);
    addEntry(30, 30, kSource, 501, 30, 0, QStringLiteral("2026-11-04 10:00"), QStringLiteral("NC"));
    addEntry(31, 30, kSource, 501, 30, 1, QStringLiteral("2026-11-04 09:55"), QStringLiteral("NC"));
    // An open run after it moves; its end is its latest entry. The entry at
    // the target's vitals moment stays behind.
    addRun(40, kSource, QStringLiteral("2026-11-05 09:00"), QString(), QStringLiteral("CPAP"), 501);
    addEntry(40, 40, kSource, 501, 40, 0, QStringLiteral("2026-11-05 09:00"), QStringLiteral("CPAP"));
    addEntry(41, 40, kSource, 501, 40, 1, QStringLiteral("2026-11-05 08:58"), QStringLiteral("CPAP"));
    addEntry(42, 40, kSource, 501, 42, 0, QStringLiteral("2026-11-05 10:00"), QStringLiteral("CPAP"));
    addEntry(43, 40, kSource, 501, 43, 0, QStringLiteral("2026-11-05 11:00"), QStringLiteral("DCO2"));
    // The two rows differ in `Revised` and fall on the moments of two source entries. The current
    // one at 10:00 keeps entry 42 from moving. The superseded one at 11:00 must not hold back
    // entry 43, whose DCO2 gives run 902 its end.
    execute(QStringLiteral("insert into NrsVitals (OrgID, NrsVitalsID, PatientID, DataDate, DataTime, Revised) values "
                           "('ORG1', 1, 102, '2026-11-05', '1899-12-30 10:00', 0), "
                           // a superseded vitals entry does not count
                           "('ORG1', 2, 102, '2026-11-05', '1899-12-30 11:00', 1)"));
    // Report mode changes the tables as well, so the rebuilt rows can be checked below.
    runStep(QStringLiteral("report"), ProcessMergeO2);
    ASSERT_FALSE(ctx.MergeAborted);
    EXPECT_EQ(o2Lines(),
              (std::vector<QString>{
                  "Listing of Source Runs BEFORE the Merge: ",
                  "The infant was on NC starting at 11/04/2026 10:00 ending at 11/04/2026 11:00",
                  "The infant was on CPAP starting at 11/05/2026 09:00 and not yet discontinued.",
                  "Listing of Target Runs BEFORE the Merge: ",
                  "The infant was on NC starting at 11/04/2026 08:00 ending at 11/04/2026 12:00",
                  " ",
                  "The source run of NC starting at 11/04/2026 10:00 will not be moved to the target because it "
                  "overlaps a target run of NC starting at 11/04/2026 08:00",
                  "Revised Source entry of NC at 11/04/2026 09:55 will not be moved because the most recent version of "
                  "this entry is not moving to the target.",
                  "Source O2 Entry of NC at 11/04/2026 10:00 will be ignored because the source run overlaps a run on "
                  "the target.",
                  "The source run of CPAP starting at 11/05/2026 09:00 will be moved to the target.",
                  "Source O2 Entry of CPAP at 11/05/2026 09:00 is being moved to the target.  Any prior revisions will "
                  "also be moved.",
                  "Source O2 Entry of CPAP at 11/05/2026 10:00 will be ignored because it overlaps respiratory therapy "
                  "or nursing data on the target.",
                  "Source O2 Entry of DCO2 at 11/05/2026 11:00 is being moved to the target.  Any prior revisions will "
                  "also be moved.",
                  " ",
                  "Listing of Target Runs AFTER the Merge: ",
                  "The infant was on NC starting at 11/04/2026 08:00 ending at 11/04/2026 12:00",
                  "The infant was on CPAP starting at 11/05/2026 09:00 ending at 11/05/2026 11:00",
              }));
    EXPECT_EQ(runsOf(kSource), QString());
    EXPECT_EQ(runsOf(kTarget), QStringLiteral("901 NC 11-04 08:00-11-04 12:00 stay 502; "
                                              "902 CPAP 11-05 09:00-11-05 11:00 stay 502"));
    // The older version at another moment keeps the 0 it moved with.
    EXPECT_EQ(entries(), QStringLiteral("20:102:901:502,21:102:901:502,40:102:902:502,41:102:0:502,43:102:902:502"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from InfantO2TherapyRuns where RunComplete = 1 and UpdatedBy = "
                                   "'merger' and UpdatedOn is not null")),
              2);
    EXPECT_TRUE(ctx.RecalcO2Runs);
    EXPECT_EQ(gCurrentPatientID, kTarget);
}

// The rebuild goes through the target's entries in order of time, and a DCO2 with no run open
// before it leaves nothing to close. The step treats that as fatal and rolls the merge back. Run
// 30 is there to get the step as far as the rebuild, since a source without runs ends it earlier;
// it lies two days before the target's entry and overlaps nothing.
TEST_F(O2Merge, AStayWhoseFirstEntryIsADiscontinueStopsTheMerge) {
    gNursingFlowsheetEnabled = true;
    addRun(30, kSource, QStringLiteral("2026-11-02 10:00"), QString(), QStringLiteral("NC"), 501);
    addEntry(20, 0, kTarget, 502, 20, 0, QStringLiteral("2026-11-04 08:00"), QStringLiteral("DCO2"));
    // Drops what earlier steps may have shown, so that the count of one below belongs to this
    // step.
    scriptedUi().messages.clear();
    runStep(QStringLiteral("merge"), ProcessMergeO2);
    EXPECT_TRUE(ctx.MergeAborted);
    EXPECT_TRUE(ctx.MergeRolledBack);
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              "Oxygen therapy has already been discontinued for this patient.  This is a serious problem.  Please "
              "contact technical support and report this error.");
    EXPECT_EQ(scriptedUi().messages[0].title, "Critical Error");
    // Rolled back: the runs deleted by the rebuild are there again.
    EXPECT_EQ(runsOf(kSource), QStringLiteral("30 NC 11-02 10:00-open stay 501"));
    // No listing after the merge.
    EXPECT_EQ(o2Lines().back(), QStringLiteral("The source run of NC starting at 11/02/2026 10:00 will be moved to the target."));
}

TEST_F(O2Merge, AnEntryThatIsNoLongerCurrentCannotBeMoved) {
    addRun(30, kSource, QStringLiteral("2026-11-04 07:00"), QString(), QStringLiteral("NC"), 501);
    addEntry(2, 30, kSource, 501, 7, 1, QStringLiteral("2026-11-04 07:00"), QStringLiteral("NC"));
    scriptedUi().messages.clear();
    // Calls `Copy_Detail` directly with entry 2 and run 30. That entry exists but is an older
    // version, and no current one is stored, so the lookup finds nothing to move. The merge has to
    // stop and roll back here, not pass over the entry.
    runStep(QStringLiteral("merge"), [](MergeContext& c) { Copy_Detail(c, 2, 30); });
    EXPECT_TRUE(ctx.MergeAborted && ctx.MergeRolledBack);
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, "Oxygen therapy detail could not be located.  This is a serious problem.  "
                                             "Please contact technical support and report this error.");
}

// One way for the insert of a new run to fail, and what `Open_Run` must make of it. `attempts`
// counts the inserts tried, the successful one included, so it is `refusedKeys` + 1 when a key is
// found in the end.
struct KeyCase {
    const char* name;
    const char* sqlState;   // raised by the insert of a refused key
    int refusedKeys;        // keys drawn first that are refused as taken
    long attempts;
    int runKey;             // the run's key past the first drawn; -1: no run was added
    const char* message;    // the start of the one message shown, or ""
};

class O2OpenRun : public O2Merge, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(O2OpenRun, TakenKeysAreSkippedABoundedNumberOfTimesAndOtherFailuresAreNot) {
    const KeyCase& c = GetParam();
    // The draws go on from every key ever given: the first ones drawn are
    // refused as taken, counted on sequences that a rollback leaves alone.
    execute(QStringLiteral("create sequence RunInsertAttempts"));
    execute(QStringLiteral("create sequence FirstRunKeyTried"));
    // `n` numbers the inserts, starting at 1. The first one notes the key it tried, and every
    // insert up to `refusedKeys` is refused with the case's SQLSTATE. Any insert into the runs
    // table counts, so a run added with `addRun` after the trigger exists would use up an attempt
    // and be taken for the first key.
    execute(QStringLiteral("create function RefuseRunKeys() returns trigger language plpgsql as $f$ "
                           "declare n bigint := nextval('RunInsertAttempts'); begin "
                           "if n = 1 then perform setval('FirstRunKeyTried', new.InfantO2TherapyRunID); end if; "
                           "if n <= %1 then "
                           "raise exception 'refused' using errcode = '%2'; end if; return new; end $f$")
                .arg(c.refusedKeys)
                .arg(QString::fromLatin1(c.sqlState)));
    execute(QStringLiteral("create trigger RefuseRunKeys before insert on InfantO2TherapyRuns for each row "
                           "execute function RefuseRunKeys()"));
    scriptedUi().messages.clear();
    runStep(QStringLiteral("merge"), [](MergeContext& c) {
        // `Open_Run` is given neither patient nor stay; the new run gets them from these two
        // globals. Inside this lambda `c` is the merge context, not the test case.
        gCurrentPatientID = kTarget;
        gCurrentAdmitID = 502;
        Open_Run(c, makeDateTime(QDate(2026, 11, 4)), timeOnZeroDate(QTime(8, 30, 15)), QStringLiteral("NC"));
    });
    EXPECT_EQ(scalar(QStringLiteral("select last_value from RunInsertAttempts")).toLongLong(), c.attempts);
    const long long firstKey = scalar(QStringLiteral("select last_value from FirstRunKeyTried")).toLongLong();
    // Each refusal moves on to the next key. With three refused, the keys tried are k, k+1, k+2
    // and k+3, where k is `firstKey`, and the run is stored under k+3. The expected key is
    // relative because the first draw depends on the keys given before this test.
    EXPECT_EQ(runsOf(kTarget), c.runKey >= 0
                                   ? QString::number(firstKey + c.runKey) + QStringLiteral(" NC 11-04 08:30-open stay 502")
                                   : QString());
    EXPECT_EQ(ctx.MergeAborted, c.runKey < 0);
    if (*c.message) {
        ASSERT_EQ(scriptedUi().messages.size(), 1u);
        EXPECT_TRUE(scriptedUi().messages[0].text.startsWith(QString::fromLatin1(c.message)))
            << scriptedUi().messages[0].text.toStdString();
    } else {
        EXPECT_TRUE(scriptedUi().messages.empty());
    }
    // 23505 is PostgreSQL's code for a unique violation, the one failure that is answered with
    // another key. Anything else goes to the general error report, which records the module and
    // procedure checked here.
    if (QLatin1String(c.sqlState) != QLatin1String("23505")) {
        EXPECT_EQ(gErrModule, "modNrsVitals");
        EXPECT_EQ(gErrProcedure, "Open_Run");
    }
}

// The limit lies between the second and third case: one first try and 100 more are allowed. After
// 100 refusals the 101st insert still succeeds; when that one is refused too, the step gives up
// with its own message and aborts the merge. A failure of another kind ends it at the first
// insert.
INSTANTIATE_TEST_SUITE_P(
    Keys, O2OpenRun,
    ::testing::Values(KeyCase{"ThreeTakenKeys", "23505", 3, 4, 3, ""},
                      KeyCase{"AHundredTakenKeys", "23505", 100, 101, 100, ""},
                      KeyCase{"EveryKeyTaken", "23505", 1000, 101, -1,
                              "Your changes were not made.\r\n\r\nOver 100 attempts were made to update the database "
                              "without success"},
                      KeyCase{"AnotherFailure", "23514", 1000, 1, -1, "Error Number: "}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tavrel::test
