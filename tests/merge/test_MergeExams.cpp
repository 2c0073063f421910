// Exams, cultures, screens and tasks: rows move with the reminder they raised,
// dropped rows take their results, details and reminder with them.
#include "MergeFixture.h"

#include "merge/modMergeExams.h"
#include "support/References.h"

namespace tavrel::test {
namespace {

// Runs ProcessMergeExams for one table at a time and checks where rows, dependents and reminders
// end up, what is reported and how it is audited. Two parameterised fixtures build on this one and
// put table and column names from a case into shared SQL, so that one test body covers many
// tables. Source rows belong to patient 101 and stay 501, target rows to 102 and stay 502. A test
// stores its rows first, calls exams, then queries the tables and ctx.
class ExamMergeTest : public MergeTest {
protected:
    // A failed assertion leaves only this helper, not the calling test, which goes on with its own
    // checks.
    void exams(const QString& table) {
        runStep(QStringLiteral("merge"), [table](MergeContext& c) { ProcessMergeExams(c, table); });
        ASSERT_FALSE(ctx.MergeAborted) << gErrDescription.toStdString();
    }

    // Lists the audits as 'table type patient' in MyKey order, so the tests can compare their
    // sequence as well as their content.
    std::vector<QString> audits() {
        std::vector<QString> found;
        PgResult r = cn().exec(QStringLiteral("select TableName || ' ' || UpdateType || ' ' || PatientID from "
                                              "AuditTrail order by MyKey"));
        for (int i = 0; i < r.rows(); ++i) found.push_back(r.value(i, 0).toString());
        return found;
    }

    QString row(const QString& sql) { return scalar(sql).toString(); }

    // Reminder 30 raised for the source; 31 belongs to the target.
    void eyeExams(bool targetHasExam) {
        execute(QStringLiteral("insert into Reminders (ReminderID, OrgID, PatientID, AdmitID) values "
                               "(30, 'ORG1', 101, 501), (31, 'ORG1', 102, 502)"));
        execute(QStringLiteral("insert into EyeExam (EyeExamID, OrgID, PatientID, AdmitID, DataDate, DataTime, "
                               "RightEye, ReminderIDGenerated) values "
                               "(1, 'ORG1', 101, 501, '2026-11-05', '1899-12-30 08:00', 'ROP 1', 30)"));
        if (targetHasExam)
            execute(QStringLiteral("insert into EyeExam (EyeExamID, OrgID, PatientID, AdmitID, DataDate, DataTime, "
                                   "RightEye) values (2, 'ORG1', 102, 502, '2026-11-05', '1899-12-30 08:00', 'ROP 1')"));
    }
};

// Reminder 30 is the source's and follows exam 1 to patient 102 and stay 502. Exam 3 names 31,
// which is already the target's: the exam moves, while the reminder is neither rewritten nor
// mentioned.
TEST_F(ExamMergeTest, AnEyeExamMovesTogetherWithItsReminder) {
    eyeExams(false);
    // Names a reminder that is not the source's: moved without one.
    execute(QStringLiteral("insert into EyeExam (EyeExamID, OrgID, PatientID, AdmitID, DataDate, DataTime, "
                           "ReminderIDGenerated) values (3, 'ORG1', 101, 501, '2026-11-06', '1899-12-30 08:00', 31)"));
    exams(QStringLiteral("EyeExam"));

    // The reminder phrase brings its own blanks, so the text reads 'record  and associated
    // reminder  was' with it and 'record  was' without it; the double blanks are part of the
    // expected text.
    EXPECT_EQ(lines(), (std::vector<ReportLine>{
                           {"EYEEXAM:", "Source record found for 11/05/26 08:00 but no target record found.  Source "
                                        "record  and associated reminder  was moved to target."},
                           {"EYEEXAM:", "Source record found for 11/06/26 08:00 but no target record found.  Source "
                                        "record  was moved to target."}}));
    EXPECT_EQ(row(QStringLiteral("select string_agg(EyeExamID || ':' || PatientID || '/' || AdmitID, ',' order by "
                                 "EyeExamID) from EyeExam")),
              "1:102/502,3:102/502");
    EXPECT_EQ(row(QStringLiteral("select string_agg(ReminderID || ':' || PatientID || '/' || AdmitID, ',' order by "
                                 "ReminderID) from Reminders")),
              "30:102/502,31:102/502");
    // A moved row is audited as a deletion for 101 and then an insertion for 102, the exam before
    // its reminder. Exam 3 adds a single pair.
    EXPECT_EQ(audits(), (std::vector<QString>{"EyeExam DelMrg 101", "EyeExam InsMrg 102", "Reminders DelMrg 101",
                                              "Reminders InsMrg 102", "EyeExam DelMrg 101", "EyeExam InsMrg 102"}));
}

// The target's exam at the same moment wins: exam 1 and its reminder 30 are deleted, while exam 2
// and reminder 31 stay as they were.
TEST_F(ExamMergeTest, AnEyeExamTheTargetHasIsDroppedWithItsReminder) {
    eyeExams(true);
    exams(QStringLiteral("EyeExam"));

    // The exam's own key is compared, so the drop is always listed.
    EXPECT_EQ(lines(), (std::vector<ReportLine>{
                           {"EYEEXAM:", "Source record found for 11/05/26 08:00 has the same date/time as one found "
                                        "for target.  The following values are different between source and target: "
                                        "EYEEXAMID: source=1, target=2. Source record  and associated reminder  was "
                                        "ignored in merge."}}));
    EXPECT_EQ(row(QStringLiteral("select string_agg(EyeExamID || ':' || PatientID, ',') from EyeExam")), "2:102");
    EXPECT_EQ(row(QStringLiteral("select string_agg(ReminderID::text, ',') from Reminders")), "31");
    // A drop leaves deletion audits alone, again the exam before its reminder.
    EXPECT_EQ(audits(), (std::vector<QString>{"EyeExam DelMrg 101", "Reminders DelMrg 101"}));
}

// A task matches on code and start together: 12 meets 20 and 15 meets 21, while 14 of code 7 finds
// only 22 of code 8 at its moment and moves.
TEST_F(ExamMergeTest, DroppedTasksAreListedForTheLastStepAndLoseTheirResults) {
    execute(QStringLiteral(
        "insert into Tasks (OrgID, TaskID, PatientID, AdmitID, TaskCodeID, StartDate, StartTime) values "
        "('ORG1', 12, 101, 501, '7', '2026-11-05', '1899-12-30 08:00'), "
        "('ORG1', 15, 101, 501, '7', '2026-11-06', '1899-12-30 08:00'), "
        "('ORG1', 14, 101, 501, '7', '2005-03-15', '1899-12-30 14:20'), "
        "('ORG1', 20, 102, 502, '7', '2026-11-05', '1899-12-30 08:00'), "
        "('ORG1', 21, 102, 502, '7', '2026-11-06', '1899-12-30 08:00'), "
        "('ORG1', 22, 102, 502, '8', '2005-03-15', '1899-12-30 14:20')"));
    // Results 1 to 3 hang on the dropped tasks 12 and 15 and must go; 4 hangs on the moved 14 and
    // 5 on the target's 20.
    execute(QStringLiteral("insert into TaskResults (TaskResultID, OrgID, TaskID) values "
                           "(1, 'ORG1', 12), (2, 'ORG1', 12), (3, 'ORG1', 15), (4, 'ORG1', 14), (5, 'ORG1', 20)"));
    exams(QStringLiteral("Tasks"));

    // ProcessMergeEventFlowsheet reads this list to hold back events linked to these tasks. The
    // two drops appear only here; the report below has a line for the move of 14 alone.
    EXPECT_EQ(ctx.UnmergedTaskIDs, "12,15");
    EXPECT_EQ(row(QStringLiteral("select string_agg(TaskResultID::text, ',' order by TaskResultID) from TaskResults")),
              "4,5");
    // Another task code at the same start is no match; outside every stay a
    // task falls back to the target's stay.
    EXPECT_EQ(lines(), (std::vector<ReportLine>{
                           {"TASKS:", "Source record found for 7 03/15/05 14:20 but no target record found.  Source "
                                      "record  was moved to target."}}));
    EXPECT_EQ(row(QStringLiteral("select string_agg(TaskID || ':' || PatientID || '/' || AdmitID, ',' order by TaskID) "
                                 "from Tasks")),
              "14:102/502,20:102/502,21:102/502,22:102/502");
}

// Each table with dependent rows: a dropped row takes the site's dependent
// rows along, a moved row keeps its own.
struct DependentCase {
    // The names in a case are put into the SQL text, because a statement cannot bind identifiers
    // as values, so they have to be spelled just as the schema has them, SpecimanDate included.
    const char* table;
    const char* key;
    const char* dateColumn;
    const char* timeColumn;
    const char* dependent;
    // Key of the dependent table itself; its link to the parent is a column that bears the
    // parent's key name.
    const char* dependentKey;
    // True where the dependent table has a PatientID column, which a move of the parent then has
    // to rewrite.
    bool dependentHasPatient;
    // GoogleTest finds this by argument-dependent lookup and shows the table name for a failing
    // case instead of the raw bytes of the struct.
    friend void PrintTo(const DependentCase& c, std::ostream* os) { *os << c.table; }
};

// WithParamInterface adds just the parameter, as ExamMergeTest already brings the Test base;
// TestWithParam would bring a second one.
class ExamDependentTest : public ExamMergeTest, public ::testing::WithParamInterface<DependentCase> {};

// Row 1 shares its moment with target row 2 and is dropped with dependents 1 and 2. Row 3 has no
// counterpart and moves with dependent 3. Row 4 has patient 101 and the moment of row 1 but
// belongs to ORG2, so it and dependent 4 have to stay.
TEST_P(ExamDependentTest, ADroppedRowTakesItsDependentRows) {
    const DependentCase& c = GetParam();
    const QString table = QString::fromLatin1(c.table);
    const QString key = QString::fromLatin1(c.key);
    // Row 1 has a target counterpart (2); row 3 has none.
    execute(QStringLiteral("insert into %1 (%2, OrgID, PatientID, AdmitID, %3, %4) values "
                           "(1, 'ORG1', 101, 501, '2026-11-05', '1899-12-30 08:00'), "
                           "(2, 'ORG1', 102, 502, '2026-11-05', '1899-12-30 08:00'), "
                           "(3, 'ORG1', 101, 501, '2026-11-06', '1899-12-30 08:00')")
                .arg(table, key, QString::fromLatin1(c.dateColumn), QString::fromLatin1(c.timeColumn)));
    // Column and value are left out together, each with its trailing comma, so the insert stays
    // well formed for a table without PatientID.
    const QString patient = c.dependentHasPatient ? QStringLiteral("PatientID, ") : QString();
    const QString patientValue = c.dependentHasPatient ? QStringLiteral("101, ") : QString();
    // Another site's row of its own, with its dependent row: neither is touched.
    storeAdmission(cn(), QStringLiteral("ORG2"), 601, 101);
    execute(QStringLiteral("insert into %1 (%2, OrgID, PatientID, AdmitID, %3, %4) values "
                           "(4, 'ORG2', 101, 601, '2026-11-05', '1899-12-30 08:00')")
                .arg(table, key, QString::fromLatin1(c.dateColumn), QString::fromLatin1(c.timeColumn)));
    execute(QStringLiteral("insert into %1 (%2, OrgID, %3%4) values "
                           "(1, 'ORG1', %5 1), (2, 'ORG1', %5 1), (3, 'ORG1', %5 3), (4, 'ORG2', %5 4)")
                .arg(QString::fromLatin1(c.dependent), QString::fromLatin1(c.dependentKey), patient, key,
                     patientValue));
    exams(table);

    EXPECT_EQ(row(QStringLiteral("select string_agg(%1 || ':' || PatientID, ',' order by %1) from %2").arg(key, table)),
              "2:102,3:102,4:101");
    // The audit count below follows from this: dependents 1 and 2 give two deletions, and
    // dependent 3 adds a third where the move rewrites its PatientID.
    EXPECT_EQ(row(QStringLiteral("select string_agg(%1::text, ',' order by %1) from %2")
                      .arg(QString::fromLatin1(c.dependentKey), QString::fromLatin1(c.dependent))),
              "3,4");
    // The moved row's dependents that name the infant move with it, audited as they go.
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail where TableName = $1 and UpdateType = 'DelMrg'"),
                    {QString::fromLatin1(c.dependent)}),
              c.dependentHasPatient ? 3 : 2);
    if (c.dependentHasPatient)
        EXPECT_EQ(row(QStringLiteral("select PatientID::text from %1 where %2 = 3")
                          .arg(QString::fromLatin1(c.dependent), QString::fromLatin1(c.dependentKey))),
                  "102");
}

// The table name becomes part of the test name, which has to be unique, so a table can stand only
// once in this list.
INSTANTIATE_TEST_SUITE_P(
    Tables, ExamDependentTest,
    ::testing::Values(
        DependentCase{"BloodCulture", "BloodCultureID", "DataDate", "DataTime", "BloodCultureResults",
                      "CultureResultID", true},
        DependentCase{"MedLevel", "MedLevelID", "DataDate", "DataTime", "MedLevelDetails", "MedLevelDetailsID", false},
        DependentCase{"SpinalFluidCulture", "SpinalFluidCultureID", "DataDate", "DataTime",
                      "SpinalFluidCultureResults", "CultureResultID", true},
        DependentCase{"TrachealAspirateCulture", "TrachealAspirateCultureID", "DataDate", "DataTime",
                      "TrachealAspirateCultureResults", "CultureResultID", true},
        DependentCase{"UrineCulture", "UrineCultureID", "DataDate", "DataTime", "UrineCultureResults",
                      "CultureResultID", true},
        DependentCase{"InfantBloodScreens", "InfantBloodScreenID", "SpecimanDate", "SpecimanTime",
                      "InfantBloodScreenDetails", "InfantBloodScreenDetailID", false},
        DependentCase{"DrugScreen", "DrugScreenID", "DataDate", "DataTime", "DrugScreenDetails",
                      "DrugScreenDetailsID", false}),
    [](const auto& info) { return std::string(info.param.table); });

// Every table the run control passes: its key and moment columns, its label.
struct ExamTableCase {
    // Passed to ProcessMergeExams as it is; the report label is its upper-case form with a colon,
    // as in EYEEXAM:.
    const char* passed;
    const char* key;
    const char* dateColumn;
    const char* timeColumn;
    const char* detail;     // before the moment
    friend void PrintTo(const ExamTableCase& c, std::ostream* os) { *os << c.passed; }
};

class ExamTableTest : public ExamMergeTest, public ::testing::WithParamInterface<ExamTableCase> {};

// The row has no target counterpart, so each table takes the moving path, and the moment in the
// report shows that the right date and time columns were read.
TEST_P(ExamTableTest, MovesARowUnderItsLabel) {
    const ExamTableCase& c = GetParam();
    const QString table = QString::fromLatin1(c.passed);
    execute(QStringLiteral("insert into %1 (%2, OrgID, PatientID, AdmitID, %3, %4) values "
                           "(1, 'ORG1', 101, 501, '2005-03-15', '1899-12-30 14:20')")
                .arg(table, QString::fromLatin1(c.key), QString::fromLatin1(c.dateColumn),
                     QString::fromLatin1(c.timeColumn)));
    exams(table);
    EXPECT_EQ(lines(), (std::vector<ReportLine>{
                           {table.toUpper() + u':', QStringLiteral("Source record found for ") +
                                                        QString::fromLatin1(c.detail) +
                                                        QStringLiteral("03/15/05 14:20 but no target record found.  "
                                                                       "Source record  was moved to target.")}}));
    EXPECT_EQ(count(QStringLiteral("select count(*) from %1 where PatientID = 102").arg(table)), 1);
}

// Tasks has a blank as its detail because its text puts the task code and a blank before the
// moment, as in '7 03/15/05 14:20'; the row stored here is given no code, so only the blank
// remains.
INSTANTIATE_TEST_SUITE_P(
    Tables, ExamTableTest,
    ::testing::Values(ExamTableCase{"BloodCulture", "BloodCultureID", "DataDate", "DataTime", ""},
                      ExamTableCase{"MedLevel", "MedLevelID", "DataDate", "DataTime", ""},
                      ExamTableCase{"SpinalFluidCulture", "SpinalFluidCultureID", "DataDate", "DataTime", ""},
                      ExamTableCase{"TrachealAspirateCulture", "TrachealAspirateCultureID", "DataDate", "DataTime", ""},
                      ExamTableCase{"UrineCulture", "UrineCultureID", "DataDate", "DataTime", ""},
                      ExamTableCase{"InfantBloodScreens", "InfantBloodScreenID", "SpecimanDate", "SpecimanTime", ""},
                      ExamTableCase{"DrugScreen", "DrugScreenID", "DataDate", "DataTime", ""},
                      ExamTableCase{"EyeExam", "EyeExamID", "DataDate", "DataTime", ""},
                      ExamTableCase{"HeadUltrasound", "HeadUltrasoundID", "DataDate", "DataTime", ""},
                      ExamTableCase{"HearingTest", "HearingTestID", "DataDate", "DataTime", ""},
                      ExamTableCase{"CTScans", "CTScanID", "DataDate", "DataTime", ""},
                      ExamTableCase{"Tasks", "TaskID", "StartDate", "StartTime", " "}),
    [](const auto& info) { return std::string(info.param.passed); });

// One procedure serves all these tables, so gErrProcedure alone does not tell which was being
// merged; the table name at the end of the description does. The null DataTime is what leaves the
// exam without a moment.
TEST_F(ExamMergeTest, AnExamWithoutItsMomentFailsTheRunNamingTheTable) {
    execute(QStringLiteral("insert into HearingTest (HearingTestID, OrgID, PatientID, AdmitID, DataDate, DataTime) "
                           "values (1, 'ORG1', 101, 501, '2026-11-05', null)"));
    run(QStringLiteral("merge"));
    EXPECT_TRUE(ctx.MergeRolledBack);
    EXPECT_EQ(gErrProcedure, "ProcessMergeExams");
    EXPECT_TRUE(gErrDescription.endsWith(QStringLiteral("   ExamType: HearingTest"))) << gErrDescription.toStdString();
    // After the rollback the exam is still the source's.
    EXPECT_EQ(count(QStringLiteral("select count(*) from HearingTest where PatientID = 101")), 1);
}

} // namespace
} // namespace tavrel::test
