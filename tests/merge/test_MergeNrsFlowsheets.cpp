// Nursing flowsheet tables, user grids included: entries move with their
// revisions or are dropped with their differences reported; nursing cares
// take their wound records along.
#include "MergeFixture.h"

#include "merge/modMergeNrsFlowsheets.h"

namespace tavrel::test {
namespace {

// Runs the flowsheet step on seeded source and target entries and checks report lines, remaining
// rows, audit counts and the list of unmerged event flowsheets. The parameterised tests here go
// through one table at a time in both modes, so an expectation either holds for both or branches
// on the mode. A further fixture sends built-in and user tables through the whole run, and the
// last one hands the step table names it has to refuse. Each test seeds before it runs, as the
// step works on what the database holds then.
class FlowsheetMerge : public MergeTest, public ::testing::WithParamInterface<const char*> {
protected:
    QString mode() const { return QString::fromLatin1(GetParam()); }
    // The one word in which the report lines of the two modes differ, so expected texts are built
    // from it. Whatever is not "merge" reads as "will be".
    QString wording() const { return mode() == QLatin1String("merge") ? QStringLiteral("was") : QStringLiteral("will be"); }
    QString rows(const QString& sql) { return scalar(sql).toString(); }
    // A moved row leaves a DelMrg and an InsMrg entry, a dropped one just DelMrg; a report run is
    // expected to leave none.
    long audits(const QString& type, const QString& table) {
        return count(QStringLiteral("select count(*) from AuditTrail where UpdateType = $1 and TableName = $2"),
                     {type, table});
    }
    // Unlike the notes step, this one takes the table name as its second argument, so the mode is
    // passed to runStep alone.
    void runTable(const QString& table) {
        runStep(mode(), [&](MergeContext& c) { ProcessMergeNrsFlowsheets(c, table); });
    }
};

// An entry is matched by date and time against the target's current entries. EntityID ties
// revisions together, so row 2 follows row 1 although its own date is 11/02, and row 6 goes with
// row 5.
TEST_P(FlowsheetMerge, VitalsMoveWithRevisionsOrAreDroppedAndTheirEventFlowsheetsNoted) {
    execute(QStringLiteral(
        "insert into NrsVitals (OrgID, NrsVitalsID, PatientID, AdmitID, EntityID, Revised, DataDate, DataTime, "
        "HeartRate, O2Mode, O2Percent, EventFlowsheetID, UpdatedBy) values "
        // moves with its older revision
        "('ORG1', 1, 101, 501, 1, 0, '2026-11-04', '1899-12-30 08:00', 150, null, null, null, 'a'), "
        "('ORG1', 2, 101, 501, 1, 1, '2026-11-02', '1899-12-30 07:50', 140, null, null, null, 'a'), "
        // moves; its oxygen entry did not: the oxygen values are cleared
        "('ORG1', 3, 101, 501, 3, 0, '2026-11-04', '1899-12-30 09:00', 150, 'NC', 30, null, 'a'), "
        // moves; its oxygen entry is the target's: the values stay
        "('ORG1', 4, 101, 501, 4, 0, '2026-11-04', '1899-12-30 10:00', 150, 'CPAP', 40, null, 'a'), "
        // the target has an entry here: dropped with its revision, differences reported
        "('ORG1', 5, 101, 501, 5, 0, '2026-11-04', '1899-12-30 11:00', 150, null, null, 12, 'a'), "
        "('ORG1', 6, 101, 501, 5, 1, '2026-11-04', '1899-12-30 11:00', 150, null, null, 12, 'a'), "
        // equal to the target's entry but for its writer: dropped without a line
        "('ORG1', 7, 101, 501, 7, 0, '2026-11-04', '1899-12-30 12:00', 150, null, null, 15, 'a'), "
        // no event flowsheet to note
        "('ORG1', 8, 101, 501, 8, 0, '2026-11-04', '1899-12-30 13:00', 150, null, null, 0, 'a'), "
        "('ORG1', 21, 102, 502, 21, 0, '2026-11-04', '1899-12-30 11:00', 160, '  ', null, 12, 'b'), "
        "('ORG1', 22, 102, 502, 22, 0, '2026-11-04', '1899-12-30 12:00', 150, null, null, 15, 'b'), "
        "('ORG1', 23, 102, 502, 23, 0, '2026-11-04', '1899-12-30 13:00', 150, null, null, 0, 'b'), "
        // a superseded target entry does not count
        "('ORG1', 24, 102, 502, 24, 1, '2026-11-04', '1899-12-30 08:00', 150, null, null, null, 'b')"));
    // What counts is whose patient the run detail names: detail 1 is already the target's, so
    // vitals 4 keep CPAP and 40; detail 2 is still the source's, so vitals 3 lose NC and 30.
    execute(QStringLiteral("insert into InfantO2TherapyRunDetails (InfantO2TherapyRunDetailsID, OrgID, PatientID, "
                           "DataDate, DataTime, NrsVitalsID) values (1, 'ORG1', 102, '2026-11-04', "
                           "'1899-12-30 10:00', 4), (2, 'ORG1', 101, '2026-11-04', '1899-12-30 09:00', 3)"));
    // Both patients' oxygen rows have to be in place by now, because the step looks at them while
    // it moves the vitals.
    runTable(QStringLiteral("NrsVitals"));
    ASSERT_FALSE(ctx.MergeAborted);
    EXPECT_EQ(ctx.StatusMessage, QStringLiteral("Processing Nursing Flowsheet NrsVitals entries..."));
    const QString moved = QStringLiteral(" but no target record found.  Source record ") + wording() +
                          QStringLiteral(" moved to target.");
    // The lines come in order of time, one for a current entry and none for an older revision.
    // Entries 7 and 8 equal the target's and are dropped in silence. The target's O2Mode of two
    // spaces is not listed against the source's Null.
    EXPECT_EQ(lines(), (std::vector<ReportLine>{
                           {"NRSVITALS:", "Source record found for 11/04/26 08:00" + moved},
                           {"NRSVITALS:", "Source record found for 11/04/26 09:00" + moved},
                           {"NRSVITALS:", "Source record for 11/04/26 09:00 was tied to an O2 record, but the O2 record "
                                          "did not move to the target.  Source O2 Percent and Delivery Mode will be "
                                          "cleared."},
                           {"NRSVITALS:", "Source record found for 11/04/26 10:00" + moved},
                           {"NRSVITALS:", "Source record found for 11/04/26 11:00 has the same date/time as one found "
                                          "for target.  The following values are different between source and "
                                          "target: HEARTRATE: source=150, target=160. Source record " +
                                              wording() + " ignored in merge."},
                       }));
    // Number 12 comes from entries 5 and 6 but is listed once. Entry 7 adds 15 although it has no
    // report line, and the 0 of entry 8 is left out.
    EXPECT_EQ(ctx.UnmergedEventFlowsheetIDs, QStringLiteral("12,15"));
    // Each part reads key:stay:mode:percent, with a dash for Null. Entry 21 must still show its
    // two spaces, since a target entry is compared but not changed.
    EXPECT_EQ(rows(QStringLiteral("select string_agg(NrsVitalsID || ':' || AdmitID || ':' || coalesce(O2Mode, '-') || "
                                  "':' || coalesce(O2Percent::text, '-'), ',' order by NrsVitalsID) from NrsVitals "
                                  "where PatientID = 102")),
              QStringLiteral("1:502:-:-,2:502:-:-,3:502:-:-,4:502:CPAP:40,21:502:  :-,22:502:-:-,23:502:-:-,24:502:-:-"));
    // Moved or dropped, no source entry may remain; this holds in report mode too, before the work
    // is undone.
    EXPECT_EQ(count(QStringLiteral("select count(*) from NrsVitals where PatientID = 101")), 0);
    const bool merge = mode() == QLatin1String("merge");
    // Eight deletes are the four moved entries 1 to 4 plus the four dropped ones 5 to 8; the
    // inserts belong to the moved ones alone.
    EXPECT_EQ(audits(QStringLiteral("DelMrg"), QStringLiteral("NrsVitals")), merge ? 8 : 0);
    EXPECT_EQ(audits(QStringLiteral("InsMrg"), QStringLiteral("NrsVitals")), merge ? 4 : 0);
}

TEST_P(FlowsheetMerge, AUserGridComparesEveryColumnButInternalOnesLetterCaseAndSpacesIncluded) {
    // Note is citext, for which the database itself takes "abc" and "Abc" as equal. The case that
    // expects them to be reported therefore fails if the comparison is left to the column's type.
    execute(QStringLiteral("create table NrsUserSkin (NrsUserSkinID integer, OrgID citext, PatientID integer, "
                           "AdmitID integer, DataDate timestamp(3), DataTime timestamp(3), Revised integer, "
                           "EntityID integer, EventFlowsheetID integer, Note citext, internalX citext, "
                           "primary key (OrgID, NrsUserSkinID))"));
    execute(QStringLiteral("insert into GridDefinitions (TableName) values ('NrsUserSkin')"));
    struct Case {
        const char* source;
        const char* target;
        const char* differences;   // after the key column's entry
    };
    // Null, an empty text and a text of blanks count as the same value. Once there is other text,
    // letter case and a trailing space both make a difference.
    const Case cases[] = {
        {nullptr, "   ", ""},
        {"abc", "Abc", ";  NOTE: source=abc, target=Abc"},
        {"abc ", "abc", ";  NOTE: source=abc , target=abc"},
        {"", nullptr, ""},
    };
    // Gives each case its own time and keys so that the pairs cannot match each other: the first
    // uses 08:00 with keys 8 and 108, the second 09:00 with 9 and 109.
    int hour = 8;
    for (const Case& c : cases) {
        const QString at = QStringLiteral("1899-12-30 %1:00").arg(hour, 2, 10, QLatin1Char('0'));
        // No column list is given, so the values must keep the order of the create statement
        // above. The pair differs in EntityID and internalX as well, neither of which may show up
        // in the report. A null pointer is bound as Null, an empty literal as an empty text.
        execute(QStringLiteral("insert into NrsUserSkin values ($1::integer, 'ORG1', 101, 501, '2026-11-04', "
                               "$2::timestamp, 0, $1::integer, 0, $3, 'one'), ($1::integer + 100, 'ORG1', 102, 502, "
                               "'2026-11-04', $2::timestamp, 0, $1::integer + 100, 0, $4, 'two')"),
                {hour, at, c.source ? QVariant(QString::fromLatin1(c.source)) : QVariant(),
                 c.target ? QVariant(QString::fromLatin1(c.target)) : QVariant()});
        ++hour;
    }
    runTable(QStringLiteral("NrsUserSkin"));
    ASSERT_FALSE(ctx.MergeAborted);
    std::vector<ReportLine> expected;
    hour = 8;
    for (const Case& c : cases) {
        // The key column of a user grid is compared like any other, so even the pairs with equal
        // notes get a line: the first reads "source=8, target=108". The hour is used twice, padded
        // to two digits as the time and plain as the key.
        expected.push_back({"NRSUSERSKIN:", QStringLiteral("Source record found for 11/04/26 %1:00 has the same "
                                                           "date/time as one found for target.  The following values "
                                                           "are different between source and target: NRSUSERSKINID: "
                                                           "source=%2, target=%3")
                                                    .arg(hour, 2, 10, QLatin1Char('0'))
                                                    .arg(hour)
                                                    .arg(hour + 100) +
                                                QString::fromLatin1(c.differences) + ". Source record " + wording() +
                                                " ignored in merge."});
        ++hour;
    }
    EXPECT_EQ(lines(), expected);
    // Each of the four source rows met a target row at its time, so none may be left under patient
    // 101.
    EXPECT_EQ(count(QStringLiteral("select count(*) from NrsUserSkin where PatientID = 101")), 0);
}

// Three outcomes in one run: care 1 moves with its older revision and wounds, care 3 differs and
// is dropped with its wound, and care 4 equals the target's, so its wounds are compared one by
// one.
TEST_P(FlowsheetMerge, NursingCaresTakeTheirWoundRecordsAlongOrReportTheOnesTheTargetLacks) {
    execute(QStringLiteral(
        "insert into NrsNursingCares (OrgID, NrsNursingCaresID, PatientID, AdmitID, EntityID, Revised, DataDate, "
        "DataTime, Comments, EventFlowsheetID) values "
        // moves with its older revision
        "('ORG1', 1, 101, 501, 1, 0, '2026-11-04', '1899-12-30 08:00', 'turned', null), "
        "('ORG1', 2, 101, 501, 1, 1, '2026-11-04', '1899-12-30 07:00', 'turned', null), "
        // differs from the target's entry
        "('ORG1', 3, 101, 501, 3, 0, '2026-11-04', '1899-12-30 09:00', 'a', 21), "
        // equals the target's entry; an older revision goes with it
        "('ORG1', 4, 101, 501, 4, 0, '2026-11-04', '1899-12-30 10:00', 'b', null), "
        "('ORG1', 5, 101, 501, 4, 1, '2026-11-04', '1899-12-30 10:00', 'c', null), "
        "('ORG1', 13, 102, 502, 13, 0, '2026-11-04', '1899-12-30 09:00', 'A', 21), "
        "('ORG1', 14, 102, 502, 14, 0, '2026-11-04', '1899-12-30 10:00', 'b', null), "
        // the target's entry of another hour, which the wound 20 belongs to
        "('ORG1', 15, 102, 502, 15, 0, '2026-11-04', '1899-12-30 11:00', 'd', null)"));
    // Wounds are matched by their own time and contents, not by the care they hang on: wound 20
    // belongs to the 11:00 care but carries 10:00, so it can match wound 5, with "arm" equal to
    // "ARM" and empty equal to Null. Wounds 6 and 7 find no partner. Wound 8 hangs on care 5, an
    // older revision, and goes without a line.
    execute(QStringLiteral(
        "insert into NrsWounds (OrgID, NrsWoundsID, PatientID, AdmitID, NrsNursingCaresID, Revised, DataDate, "
        "DataTime, Type, Location, Dressing, Appearance, Drainage) values "
        "('ORG1', 1, 101, 501, 1, 0, '2026-11-04', '1899-12-30 08:00', 'Cut', 'arm', null, null, null), "
        "('ORG1', 2, 101, 501, 1, 1, '2026-11-04', '1899-12-30 08:00', 'Cut', 'arm', null, null, null), "
        "('ORG1', 4, 101, 501, 3, 0, '2026-11-04', '1899-12-30 09:00', 'Cut', 'leg', null, null, null), "
        // an empty Type matches the target's Null one, which is not the matched target entry's
        "('ORG1', 5, 101, 501, 4, 0, '2026-11-04', '1899-12-30 10:00', '', 'arm', null, null, null), "
        "('ORG1', 6, 101, 501, 4, 0, '2026-11-04', '1899-12-30 10:00', 'Burn', 'arm', 'Gauze', 'red', 'none'), "
        "('ORG1', 7, 101, 501, 4, 0, '2026-11-04', '1899-12-30 10:00', null, 'leg', null, null, null), "
        "('ORG1', 8, 101, 501, 5, 0, '2026-11-04', '1899-12-30 10:00', 'Cut', 'leg', null, null, null), "
        "('ORG1', 20, 102, 502, 15, 0, '2026-11-04', '1899-12-30 10:00', null, 'ARM', '', null, null)"));
    runTable(QStringLiteral("NrsNursingCares"));
    ASSERT_FALSE(ctx.MergeAborted);
    EXPECT_EQ(ctx.StatusMessage, QStringLiteral("Processing Nursing Flowsheet NrsNursingCares entries..."));
    const QString w = wording();
    // Shared opening of the lines for wounds 6 and 7; each adds the five wound fields, with Null
    // printed as nothing.
    const QString unmatched = QStringLiteral("Source record found for 11/04/26 10:00 has the same data as one found for "
                                             "target.  However, a source wound care record for that time did not match "
                                             "a target wound care record.   The source wound care record had the "
                                             "following data: ");
    // Care 4 itself gets no line, only its two unmatched wounds do. Comments "a" and "A" count as
    // different, although the same change of case in a wound's location does not.
    EXPECT_EQ(lines(), (std::vector<ReportLine>{
                           {"NRSNURSINGCARES:", "Source record found for 11/04/26 08:00 but no target record found.  "
                                                "Source record " + w + " moved to target along with all related wound "
                                                "care entries for that time."},
                           {"NRSNURSINGCARES:", "Source record found for 11/04/26 09:00 has the same date/time as one "
                                                "found for target.  The following values are different between source "
                                                "and target: COMMENTS: source=a, target=A. Source record " + w +
                                                " ignored in merge. All related wound care records for that time " + w +
                                                " ignored in merge."},
                           {"NRSNURSINGCARES:", unmatched + "Type: Burn, Location: arm, Dressing: Gauze, Appearance: "
                                                "red, Drainage: none The source wound care record " + w +
                                                " ignored in merge. "},
                           {"NRSNURSINGCARES:", unmatched + "Type: , Location: leg, Dressing: , Appearance: , "
                                                "Drainage:  The source wound care record " + w + " ignored in merge. "},
                       }));
    // Comes from care 3, which was dropped; the other dropped cares have no event flowsheet.
    EXPECT_EQ(ctx.UnmergedEventFlowsheetIDs, QStringLiteral("21"));
    // Source cares have keys below 10 and target cares from 13 up, so the filter shows just what
    // became of the source's: 3, 4 and 5 are gone.
    EXPECT_EQ(rows(QStringLiteral("select string_agg(NrsNursingCaresID || ':' || PatientID || ':' || AdmitID, ',' "
                                  "order by NrsNursingCaresID) from NrsNursingCares where NrsNursingCaresID < 10")),
              QStringLiteral("1:102:502,2:102:502"));
    // Wounds 1 and 2 followed care 1 into stay 502. Wound 20 is the target's own and must remain,
    // even though wound 5 matched it.
    EXPECT_EQ(rows(QStringLiteral("select string_agg(NrsWoundsID || ':' || PatientID || ':' || AdmitID, ',' "
                                  "order by NrsWoundsID) from NrsWounds")),
              QStringLiteral("1:102:502,2:102:502,20:102:502"));
    const bool merge = mode() == QLatin1String("merge");
    EXPECT_EQ(audits(QStringLiteral("InsMrg"), QStringLiteral("NrsWounds")), merge ? 2 : 0);
    // Seven deletes are the moved wounds 1 and 2 plus the dropped wounds 4 to 8, the one with a
    // match included.
    EXPECT_EQ(audits(QStringLiteral("DelMrg"), QStringLiteral("NrsWounds")), merge ? 7 : 0);
    // All five source cares leave patient 101: two by moving, three by being dropped.
    EXPECT_EQ(audits(QStringLiteral("DelMrg"), QStringLiteral("NrsNursingCares")), merge ? 5 : 0);
}

// The mode doubles as the end of the test name, so a failure shows at once which of the two runs
// it came from.
INSTANTIATE_TEST_SUITE_P(Modes, FlowsheetMerge, ::testing::Values("merge", "report"),
                         [](const auto& info) { return std::string(info.param); });

// Takes no mode parameter, since its test runs merges alone.
class FlowsheetRun : public MergeTest {};

// First a full run that must place a built-in table and a user grid, then a second one that has to
// stop at a grid without a table.
TEST_F(FlowsheetRun, TheRunMergesEveryFlowsheetTableAndTheUserGridsGridDefinitionsNames) {
    // The test goes through run() instead of handing runStep a lambda, so the step is registered
    // by its name.
    RegisterMergeStep(QStringLiteral("ProcessMergeNrsFlowsheets"), ProcessMergeNrsFlowsheets);
    // The source's stay is joined into the target's: it goes, its entries are placed by their moment.
    // The dated rows that named it name no stay until their steps place them.
    RegisterMergeStep(QStringLiteral("ProcessMergeInfantServiceStay"), [this](MergeContext&, const QString&) {
        // Asks the catalogue for each table whose foreign key to InfantAdmits includes
        // StayAdmitID, and sets AdmitID from 501 to 0 there. A table that gains such a key is
        // covered without a change here. DISTINCT keeps a table with several such keys from being
        // updated twice; the names are in lower case because PostgreSQL folds unquoted names that
        // way.
        execute(QStringLiteral(R"sql(
DO $free$
DECLARE
    t record;
BEGIN
    FOR t IN
        SELECT DISTINCT c.conrelid::regclass AS child FROM pg_constraint c
        JOIN pg_attribute k ON k.attrelid = c.conrelid AND k.attnum = ANY (c.conkey) AND k.attname = 'stayadmitid'
        WHERE c.contype = 'f' AND c.confrelid = 'infantadmits'::regclass
    LOOP
        EXECUTE format('UPDATE %s SET AdmitID = 0 WHERE OrgID = ''ORG1'' AND AdmitID = 501', t.child);
    END LOOP;
END
$free$)sql"));
        // Has to follow the update: by now the dated rows no longer name stay 501, so they are not
        // tied to the stay that is being deleted.
        deleteWithTheirRows(QStringLiteral("InfantAdmits"), QStringLiteral("OrgID = 'ORG1' and PatientID = 101"));
    });
    // This grid has no foreign key, so the loop above passes it by and its row still names stay
    // 501 when the stay is gone.
    execute(QStringLiteral("create table NrsUserSkin (NrsUserSkinID integer primary key, OrgID citext, PatientID "
                           "integer, AdmitID integer, DataDate timestamp(3), DataTime timestamp(3), Revised integer, "
                           "EntityID integer, EventFlowsheetID integer)"));
    execute(QStringLiteral("insert into NrsUserSkin values (1, 'ORG1', 101, 501, '2026-11-04', '1899-12-30 08:00', 0, 1, "
                           "null)"));
    // A built-in flowsheet table, which needs no GridDefinitions row to be included in the run.
    execute(QStringLiteral("insert into NrsABs (OrgID, NrsABsID, PatientID, AdmitID, DataDate, DataTime, EntityID) "
                           "values ('ORG1', 1, 101, 501, '2026-11-04', '1899-12-30 08:00', 1)"));
    // This row is what brings the user grid into the run; here no test code passes the table's
    // name to the step.
    execute(QStringLiteral("insert into GridDefinitions (TableName) values ('NrsUserSkin')"));
    run(QStringLiteral("merge"));
    ASSERT_FALSE(ctx.MergeAborted);
    EXPECT_EQ(ctx.ProgressMaximum, 82);
    // Stay 501 no longer exists at this point, so 502 can only come from the entry's date and
    // time.
    EXPECT_EQ(count(QStringLiteral("select count(*) from NrsUserSkin where PatientID = 102 and AdmitID = 502")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from NrsABs where PatientID = 102 and AdmitID = 502")), 1);
    EXPECT_EQ(lines(QStringLiteral("NRSUSERSKIN:")).size(), 1u);

    // A grid whose table the catalogue lacks stops the merge before anything of it stays.
    execute(QStringLiteral("update NrsUserSkin set PatientID = 101"));
    execute(QStringLiteral("insert into GridDefinitions (TableName) values ('NrsUserGone')"));
    run(QStringLiteral("merge"));
    EXPECT_TRUE(ctx.MergeAborted && ctx.MergeRolledBack);
    // The entry is with patient 101 again, whether or not its grid had been processed before the
    // missing table stopped the run.
    EXPECT_EQ(count(QStringLiteral("select count(*) from NrsUserSkin where PatientID = 101")), 1);
}

// One refused input: the first member names the test case, the second is the text handed to the
// step as a table name.
struct RefusedTable {
    const char* name;
    const char* table;
};

// Kept apart from the mode-driven fixture because its parameter is a table and its test runs in
// merge mode alone.
class FlowsheetTableRefused : public MergeTest, public ::testing::WithParamInterface<RefusedTable> {};

// Whatever the reason for refusal, the outcome has to be the same: aborted, rolled back, the table
// named at the end of the error text, and no row changed.
TEST_P(FlowsheetTableRefused, TakesTheErrorPathNamingTheTable) {
    // A table without event flowsheets fails once an entry meets a target entry.
    execute(QStringLiteral("create table NrsUserPlain (NrsUserPlainID integer, OrgID citext, PatientID integer, "
                           "AdmitID integer, DataDate timestamp(3), DataTime timestamp(3), Revised integer, "
                           "EntityID integer, primary key (OrgID, NrsUserPlainID))"));
    // Both entries carry the same date and time, so the source's meets the target's; that is when
    // the missing EventFlowsheetID column matters.
    execute(QStringLiteral("insert into NrsUserPlain values (1, 'ORG1', 101, 501, '2026-11-04', '1899-12-30 08:00', "
                           "0, 1), (2, 'ORG1', 102, 502, '2026-11-04', '1899-12-30 08:00', 0, 2)"));
    const QString table = QString::fromLatin1(GetParam().table);
    runStep(QStringLiteral("merge"), [&](MergeContext& c) { ProcessMergeNrsFlowsheets(c, table); });
    EXPECT_TRUE(ctx.MergeAborted && ctx.MergeRolledBack);
    // The step appends the name exactly as it was passed in, so the check also holds for a text
    // that is no valid name.
    EXPECT_TRUE(gErrDescription.endsWith(QStringLiteral("   SheetType: ") + table)) << gErrDescription.toStdString();
    EXPECT_EQ(gErrProcedure, "ProcessMergeNrsFlowsheets");
    // Both rows are still there, so the entry that met its counterpart was not dropped before the
    // failure.
    EXPECT_EQ(count(QStringLiteral("select count(*) from NrsUserPlain")), 2);
    // The source and the target patient must both remain; one of the refused texts contains a
    // delete on this very table.
    EXPECT_EQ(count(QStringLiteral("select count(*) from Infants")), 2);
}

// Infants exists but is no flowsheet table, and NrsUserPlain exists but lacks event flowsheets, so
// existing in the catalogue is not enough. The separate names are needed because googletest allows
// no spaces or punctuation such as a semicolon in a parameter's name.
INSTANTIATE_TEST_SUITE_P(Tables, FlowsheetTableRefused,
                         ::testing::Values(RefusedTable{"NotInTheCatalogue", "NrsUserNone"},
                                           RefusedTable{"NotAName", "NrsUserPlain; delete from Infants"},
                                           RefusedTable{"NotAFlowsheetTable", "Infants"},
                                           RefusedTable{"WithoutEventFlowsheets", "NrsUserPlain"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tavrel::test
