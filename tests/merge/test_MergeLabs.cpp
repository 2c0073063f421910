// Timed labs and observations: each source row moves to the target or is
// dropped in favour of the target's row at its moment.
#include "MergeFixture.h"
#include "support/References.h"

#include "core/SiteSettings.h"
#include "merge/modMergeLabs.h"

#include <cstring>
#include <tuple>

namespace tavrel::test {
namespace {

// Stores rows for the source infant 101 and the target infant 102, runs the lab merge and then
// reads back three results: the rows, the report lines and the audit trail. Some tests go through
// run, which performs a whole merge or report, and others through labs, which runs the step for
// one table. The parameterised suites build on the same fixture and feed it cases for dropped
// rows, text matches and table labels. The nursing flowsheet flag is global and changes a label,
// so it goes back to false after each test.
class LabMergeTest : public MergeTest {
protected:
    void TearDown() override {
        gNursingFlowsheetEnabled = false;
        MergeTest::TearDown();
    }

    // Runs the step alone, in merge mode. The name is handed on in the caller's spelling, which
    // lets a test pass "vitals" as well as "Vitals". Failures are recorded in ctx and
    // gErrDescription, where a test can look for them afterwards.
    void labs(const char* table) {
        runStep(QStringLiteral("merge"),
                [table](MergeContext& c) { ProcessMergeLabs(c, QString::fromLatin1(table)); });
    }

    // Gives entries such as "DelMrg 101" in MyKey order, so comparing the whole vector checks the
    // type, patient, number and order of the audit rows at once. A table without audit rows gives
    // an empty vector.
    std::vector<QString> audits(const QString& table) {
        std::vector<QString> found;
        PgResult r = cn().exec(QStringLiteral("select UpdateType || ' ' || PatientID from AuditTrail "
                                              "where TableName = $1 order by MyKey"),
                               {table});
        for (int i = 0; i < r.rows(); ++i) found.push_back(r.value(i, 0).toString());
        return found;
    }
};

TEST_F(LabMergeTest, AMovedBiliRowIsReportedAndAuditedAroundItsMove) {
    // DataTime carries its time of day on the fixed date 1899-12-30. The moment is DataDate plus
    // that time, here 2005-03-15 and 14:20, which the report prints as 03/15/05 14:20.
    execute(QStringLiteral("insert into Bili (OrgID, PatientID, AdmitID, DataDate, DataTime, Total) values "
                           "('ORG1', 101, 501, '2005-03-15', '1899-12-30 14:20', 7.5)"));
    run(QStringLiteral("merge"));
    ASSERT_FALSE(ctx.MergeAborted) << gErrDescription.toStdString();

    EXPECT_EQ(lines(QStringLiteral("BILI:")),
              (std::vector<ReportLine>{{"BILI:", "Source record found for 03/15/05 14:20 but no target record found.  "
                                                 "Source record was moved to target."}}));
    // The delete is written under the old patient and the insert under the new one, in that order.
    // A drop, by contrast, leaves the delete alone.
    EXPECT_EQ(audits(QStringLiteral("Bili")), (std::vector<QString>{"DelMrg 101", "InsMrg 102"}));
    // No target stay covers 2005: the row has no stay.
    EXPECT_EQ(scalar(QStringLiteral("select PatientID || '/' || AdmitID || '/' || Total from Bili")).toString(),
              "102/0/7.5");
}

TEST_F(LabMergeTest, OfTwoEquivalentTargetRowsTheOneWithTheLowestKeyIsCompared) {
    // The higher key is stored first, so only the key order finds the equal row.
    execute(QStringLiteral("insert into SpecialExam (LabID, OrgID, PatientID, AdmitID, DataDate, DataTime, LabName, "
                           "LabValue) values (3, 'ORG1', 102, 502, '2026-11-05', '1899-12-30 08:00', 'Cortisol', 9), "
                           "(2, 'ORG1', 102, 502, '2026-11-05', '1899-12-30 08:00', 'Cortisol', 5), "
                           "(1, 'ORG1', 101, 501, '2026-11-05', '1899-12-30 08:00', 'Cortisol', 5)"));
    // Key 3 holds 9 and key 2 holds 5, while the source holds 5. A comparison with key 3 would
    // report LABVALUE as different, so the empty report shows that key 2 was chosen.
    labs("SpecialExam");
    ASSERT_FALSE(ctx.MergeAborted) << gErrDescription.toStdString();
    // The streamed message is evaluated only when the expectation fails, that is when there is a
    // line, so front() is not called on an empty vector.
    EXPECT_TRUE(lines().empty()) << lines().front().message.toStdString();
    // Both target rows stay, although they share one moment and one name; the source row is the
    // one that goes.
    EXPECT_EQ(count(QStringLiteral("select count(*) from SpecialExam")), 2);
}

TEST_F(LabMergeTest, AReportRunSaysWillBeAndLeavesEverythingAsItWas) {
    execute(QStringLiteral("insert into Bili (OrgID, PatientID, AdmitID, DataDate, DataTime) values "
                           "('ORG1', 101, 501, '2005-03-15', '1899-12-30 14:20')"));
    // This has to be a full run: it is the run as a whole that leaves the rows as they were. A
    // step called alone in report mode can still change rows, as the medication tests show.
    run(QStringLiteral("report"));
    ASSERT_FALSE(ctx.MergeAborted);
    EXPECT_EQ(lines(QStringLiteral("BILI:")).front().message,
              "Source record found for 03/15/05 14:20 but no target record found.  Source record will be moved to "
              "target.");
    EXPECT_EQ(count(QStringLiteral("select count(*) from Bili where PatientID = 101")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
}

TEST_F(LabMergeTest, AMovedRowTakesTheTargetStayCoveringItsMoment) {
    // The target's stay 502 begins on 11/03 at 10:00. The row at 09:59 that day misses it by one
    // minute and gets stay 0, while the row of 11/05 lies inside and gets 502.
    execute(QStringLiteral("insert into GeneralComments (OrgID, PatientID, AdmitID, DataDate, DataTime, Comments) "
                           "values ('ORG1', 101, 501, '2026-11-05', '1899-12-30 08:00', 'stable'), "
                           "('ORG1', 101, 501, '2026-11-03', '1899-12-30 09:59', 'before')"));
    labs("GeneralComments");
    // Ordering by DataDate puts "before" first although it was inserted second, which keeps the
    // expected text independent of storage order.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(Comments || '=' || AdmitID, ',' order by DataDate) "
                                    "from GeneralComments where PatientID = 102"))
                  .toString(),
              "before=0,stable=502");
}

// A source row and a target row at one moment: the dropped row's line.
struct DropCase {
    // Also becomes the last part of the generated test name, so it must be unique in the suite and
    // made of letters and digits.
    const char* name;
    const char* table;
    const char* columns;        // after OrgID, PatientID, AdmitID, DataDate, DataTime
    // SQL text, not bound values: literals bring their own quotes, and their number and order must
    // follow columns. The same holds for targetValues.
    const char* sourceValues;
    const char* targetValues;
    const char* line;           // "" = no line
    // GoogleTest finds this by argument lookup and prints the name in place of the raw bytes of
    // the struct.
    friend void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }
};

// The fixture already derives from the GoogleTest base class, so only the parameter interface is
// added. TestWithParam would bring in a second copy of that base.
class LabDropTest : public LabMergeTest, public ::testing::WithParamInterface<DropCase> {};

TEST_P(LabDropTest, DropsTheSourceRowWithItsDeleteAudit) {
    const DropCase& c = GetParam();
    // Both rows stand on one stay, neither infant's own.
    storeAdmission(cn(), QStringLiteral("ORG1"), 500, 103);
    // The two rows differ just in patient and values. QString::arg fills the lowest marker left,
    // so the order of the calls matters: table and columns take %1 and %2, then the patient takes
    // %3 and the values %4.
    for (auto [patient, values] : {std::pair{101, c.sourceValues}, std::pair{102, c.targetValues}})
        execute(QStringLiteral("insert into %1 (OrgID, PatientID, AdmitID, DataDate, DataTime, %2) values "
                               "('ORG1', %3, 500, '2005-03-15', '1899-12-30 14:20', %4)")
                    .arg(QString::fromLatin1(c.table), QString::fromLatin1(c.columns))
                    .arg(patient)
                    .arg(QString::fromLatin1(values)));
    labs(c.table);
    ASSERT_FALSE(ctx.MergeAborted) << gErrDescription.toStdString();

    const auto written = lines();
    // Wrapping the pointer in a QByteArray tests the characters; comparing the pointer with ""
    // would compare addresses.
    if (QByteArray(c.line).isEmpty()) {
        EXPECT_TRUE(written.empty()) << written.front().message.toStdString();
    } else {
        // Must be an ASSERT: it ends the test before front() could be called on an empty vector.
        ASSERT_EQ(written.size(), 1u);
        EXPECT_EQ(written.front().heading, QString::fromLatin1(c.table).toUpper() + u':');
        EXPECT_EQ(written.front().message, QString::fromUtf8(c.line));
    }
    EXPECT_EQ(count(QStringLiteral("select count(*) from %1 where PatientID = 101").arg(c.table)), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from %1 where PatientID = 102").arg(c.table)), 1);
    // There is no InsMrg entry, since nothing was written to the target; its row stays as it was.
    EXPECT_EQ(audits(QString::fromLatin1(c.table)), (std::vector<QString>{"DelMrg 101"}));
}

// EqualRow differs in UpdatedBy, ann against bob, and gives no line, so that column is left out of
// the comparison. Null agrees with a text of three blanks, but Abc and abc differ, so case counts.
// With several differences they are joined in column order by a semicolon and two blanks, as in
// TOTAL followed by LABTEXT.
INSTANTIATE_TEST_SUITE_P(
    Cases, LabDropTest,
    ::testing::Values(
        DropCase{"EqualRow", "Bili", "Total, UpdatedBy", "7.5, 'ann'", "7.5, 'bob'", ""},
        DropCase{"BlankTextsAgree", "Bili", "LabText", "null", "'   '", ""},
        DropCase{"DifferentValues", "Bili", "Total, LabText", "7.5, 'Abc'", "8, 'abc'",
                 "Source record found for 03/15/05 14:20 has the same date/time as one found for target.  The "
                 "following values are different between source and target: TOTAL: source=7.5, target=8;  "
                 "LABTEXT: source=Abc, target=abc. Source record was ignored in merge."},
        // A key not named LabID differs from row to row, so every drop is listed.
        DropCase{"OwnKeyIsCompared", "NrsBloodGases", "NrsBloodGasesID, Ph", "1, 7.3", "2, 7.3",
                 "Source record found for 03/15/05 14:20 has the same date/time as one found for target.  The "
                 "following values are different between source and target: NRSBLOODGASESID: source=1, target=2. "
                 "Source record was ignored in merge."},
        DropCase{"LabIDIsNotCompared", "SpecialExam", "LabID, LabName", "1, 'CRP'", "2, 'CRP'", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Special exams and immunizations match their text too; an empty text matches nothing.
struct TextMatchCase {
    const char* name;
    const char* table;
    const char* column;
    // Bound as a parameter, so O'Brien test needs no doubled apostrophe here. A default QVariant
    // is the null case.
    QVariant sourceText;
    QVariant targetText;
    // 2 when the source row moves beside the target's row, 1 when it is dropped.
    long targetRowsAfter;
    const char* line;
    friend void PrintTo(const TextMatchCase& c, std::ostream* os) { *os << c.name; }
};

class LabTextMatchTest : public LabMergeTest, public ::testing::WithParamInterface<TextMatchCase> {};

TEST_P(LabTextMatchTest, MatchesOnTheMomentAndTheText) {
    const TextMatchCase& c = GetParam();
    // strcmp compares the characters of the name. The cases use two tables, so anything other than
    // SpecialExam takes the immunization key.
    const QString key = QString::fromLatin1(strcmp(c.table, "SpecialExam") == 0 ? "LabID" : "Immunizations2ID");
    // Both rows share one moment, so the text alone decides between move and drop. Names can't be
    // bound and go in through %1 to %3, while the two texts are bound as $1 and $2.
    execute(QStringLiteral("insert into %1 (%2, OrgID, PatientID, AdmitID, DataDate, DataTime, %3) values "
                           "(1, 'ORG1', 101, 501, '2005-03-15', '1899-12-30 14:20', $1), "
                           "(2, 'ORG1', 102, 502, '2005-03-15', '1899-12-30 14:20', $2)")
                .arg(QString::fromLatin1(c.table), key, QString::fromLatin1(c.column)),
            {c.sourceText, c.targetText});
    labs(c.table);
    ASSERT_FALSE(ctx.MergeAborted) << gErrDescription.toStdString();
    EXPECT_EQ(count(QStringLiteral("select count(*) from %1 where PatientID = 102").arg(c.table)), c.targetRowsAfter);
    EXPECT_EQ(count(QStringLiteral("select count(*) from %1 where PatientID = 101").arg(c.table)), 0);
    const auto written = lines();
    if (QByteArray(c.line).isEmpty()) {
        EXPECT_TRUE(written.empty()) << written.front().message.toStdString();
    } else {
        ASSERT_EQ(written.size(), 1u);
        EXPECT_EQ(written.front().message, QString::fromUtf8(c.line));
    }
}

// In the moved lines a missing text leaves two blanks before "at", because the text stands between
// fixed parts. SameImmunizationDrops puts its rows on stays 501 and 502, yet the line lists just
// the key, so AdmitID is not reported as a difference.
INSTANTIATE_TEST_SUITE_P(
    Cases, LabTextMatchTest,
    ::testing::Values(
        TextMatchCase{"EmptyLabNameAlwaysMoves", "SpecialExam", "LabName", QString(""), QString(""), 2,
                      "Source record found for  at 03/15/05 14:20 but no target record found.  Source record was "
                      "moved to target."},
        TextMatchCase{"NullLabNameAlwaysMoves", "SpecialExam", "LabName", QVariant(), QVariant(), 2,
                      "Source record found for  at 03/15/05 14:20 but no target record found.  Source record was "
                      "moved to target."},
        TextMatchCase{"OtherLabNameIsNoMatch", "SpecialExam", "LabName", "O'Brien test", "Ferritin", 2,
                      "Source record found for O'Brien test at 03/15/05 14:20 but no target record found.  Source "
                      "record was moved to target."},
        TextMatchCase{"ApostropheMatches", "SpecialExam", "LabName", "O'Brien test", "O'Brien test", 1, ""},
        TextMatchCase{"EmptyImmunizationAlwaysMoves", "Immunizations2", "ImmunizationCodeID", QString(""),
                      QString(""), 2,
                      "Source record found for  at 03/15/05 14:20 but no target record found.  Source record was "
                      "moved to target."},
        TextMatchCase{"SameImmunizationDrops", "Immunizations2", "ImmunizationCodeID", "HepB", "HepB", 1,
                      "Source record found for HepB at 03/15/05 14:20 has the same date/time as one found for "
                      "target.  The following values are different between source and target: IMMUNIZATIONS2ID: "
                      "source=1, target=2. Source record was ignored in merge."}),
    [](const auto& info) { return std::string(info.param.name); });

// Every table the run control passes: it holds the columns the step uses and
// is reported under its label.
struct TableCase {
    const char* passed;
    const char* key;        // a key of its own, or nullptr
    const char* label;
    // Two tables print a text and " at " before the moment. The stored row has no such text, so "
    // at " is all that remains of that part.
    const char* detail;     // before the moment
    friend void PrintTo(const TableCase& c, std::ostream* os) { *os << c.passed; }
};

class LabTableTest : public LabMergeTest, public ::testing::WithParamInterface<TableCase> {};

TEST_P(LabTableTest, MovesARowUnderItsLabel) {
    const TableCase& c = GetParam();
    // With a key, %2 becomes for example "LabID, " and %3 becomes "1, "; without one both vanish.
    // The two conditions must stay in step, or the column list and the values would differ in
    // number.
    execute(QStringLiteral("insert into %1 (%2OrgID, PatientID, AdmitID, DataDate, DataTime) values "
                           "(%3'ORG1', 101, 501, '2005-03-15', '1899-12-30 14:20')")
                .arg(QString::fromLatin1(c.passed), c.key ? QString::fromLatin1(c.key) + QStringLiteral(", ") : QString(),
                     c.key ? QStringLiteral("1, ") : QString()));
    labs(c.passed);
    ASSERT_FALSE(ctx.MergeAborted) << gErrDescription.toStdString();
    // Comparing the full list also proves that the row gave no second line under some other
    // heading.
    EXPECT_EQ(lines(), (std::vector<ReportLine>{
                           {c.label, QStringLiteral("Source record found for ") + QString::fromLatin1(c.detail) +
                                         QStringLiteral("03/15/05 14:20 but no target record found.  Source record "
                                                        "was moved to target.")}}));
    EXPECT_EQ(count(QStringLiteral("select count(*) from %1 where PatientID = 102").arg(c.passed)), 1);
}

// Vitals expects VITALS: here, which holds while the nursing flowsheet flag is false. A new table
// needs an entry with its label in capitals, and a key if its rows need one supplied.
INSTANTIATE_TEST_SUITE_P(
    Tables, LabTableTest,
    ::testing::Values(TableCase{"ABs", nullptr, "ABS:", ""}, TableCase{"Bili", nullptr, "BILI:", ""},
                      TableCase{"BloodDraw", nullptr, "BLOODDRAW:", ""}, TableCase{"CBC", nullptr, "CBC:", ""},
                      TableCase{"ConsultComments", nullptr, "CONSULTCOMMENTS:", ""},
                      TableCase{"DischargePlanMinutes", nullptr, "DISCHARGEPLANMINUTES:", ""},
                      TableCase{"FluidNutrition", nullptr, "FLUIDNUTRITION:", ""},
                      TableCase{"FluidTargets", nullptr, "FLUIDTARGETS:", ""},
                      TableCase{"GeneralComments", nullptr, "GENERALCOMMENTS:", ""},
                      TableCase{"Images", nullptr, "IMAGES:", ""},
                      TableCase{"Immunizations2", "Immunizations2ID", "IMMUNIZATIONS2:", " at "},
                      TableCase{"InformationEvents", nullptr, "INFORMATIONEVENTS:", ""},
                      TableCase{"LFTs", nullptr, "LFTS:", ""}, TableCase{"Neoprofile", nullptr, "NEOPROFILE:", ""},
                      TableCase{"NrsBloodGases", "NrsBloodGasesID", "NRSBLOODGASES:", ""},
                      TableCase{"PhysicalExam", nullptr, "PHYSICALEXAM:", ""},
                      TableCase{"Transfusions", nullptr, "TRANSFUSIONS:", ""},
                      TableCase{"Urinalysis", nullptr, "URINALYSIS:", ""}, TableCase{"Vitals", nullptr, "VITALS:", ""},
                      TableCase{"SpecialExam", "LabID", "SPECIALEXAM:", " at "}),
    [](const auto& info) { return std::string(info.param.passed); });

TEST_F(LabMergeTest, VitalsAreLabelledWeightWhileNursingFlowsheetsAreOn) {
    const char* const insert =
        "insert into Vitals (OrgID, PatientID, AdmitID, DataDate, DataTime) values "
        "('ORG1', 101, 501, '2005-03-15', '1899-12-30 14:20')";
    // The second round passes the name in small letters and still finds the table and its label,
    // so case in the passed name does not matter.
    for (const auto& [enabled, passed, label] :
         {std::tuple{true, "Vitals", "WEIGHT:"}, std::tuple{false, "vitals", "VITALS:"}}) {
        execute(QString::fromLatin1(insert));
        // lines() reads the stored report records, so the first round's WEIGHT: line would
        // otherwise still be there in the second.
        execute(QStringLiteral("delete from MergeReportRecords"));
        // Set before the step runs, since the label depends on it. If an ASSERT leaves the loop
        // early, TearDown still resets it.
        gNursingFlowsheetEnabled = enabled;
        labs(passed);
        ASSERT_FALSE(ctx.MergeAborted) << gErrDescription.toStdString();
        EXPECT_EQ(lines(), (std::vector<ReportLine>{{label, "Source record found for 03/15/05 14:20 but no target "
                                                             "record found.  Source record was moved to target."}}));
        // Clears the row just moved to the target. Left in place, it would match the next round's
        // source row at the same moment, and that row would be dropped rather than moved.
        execute(QStringLiteral("delete from Vitals"));
    }
}

TEST_F(LabMergeTest, ARowWithoutItsMomentFailsTheRunNamingTheTable) {
    // Row 1 is complete and can move; row 2 has a time but no date, so no moment can be formed
    // from it.
    execute(QStringLiteral("insert into SpecialExam (LabID, OrgID, PatientID, DataDate, DataTime, LabName) values "
                           "(1, 'ORG1', 101, '2005-03-15', '1899-12-30 14:20', 'CRP'), "
                           "(2, 'ORG1', 101, null, '1899-12-30 15:00', 'CRP')"));
    run(QStringLiteral("merge"));
    EXPECT_TRUE(ctx.MergeAborted);
    EXPECT_TRUE(ctx.MergeRolledBack);
    EXPECT_EQ(gErrProcedure, "ProcessMergeLabs");
    // The table is appended to the description after three blanks, so the check looks at the
    // ending and leaves the error text before it open.
    EXPECT_TRUE(gErrDescription.endsWith(QStringLiteral("   LabType: SpecialExam"))) << gErrDescription.toStdString();
    // The row moved before the failure is back with the source.
    EXPECT_EQ(count(QStringLiteral("select count(*) from SpecialExam where PatientID = 101")), 2);
}

} // namespace
} // namespace tavrel::test
