/*
 * Runs the department activity build against a test database and reads back the rows it leaves,
 * then checks the grid where the points of its rules are edited. A test sets the globals for site,
 * user and billing mode, starts a build for a staff type and a window of days and times, and finds
 * the rows again by the run number it returns. The editor tests share the fixture, since the
 * WorkloadValue they change is what the build puts in its rows. The build refuses with a
 * RuntimeError, the editor with a message the scripted UI records.
 */
#include "support/FakeInterop.h"
#include "support/FakeSettings.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include "core/DispatchedScreen.h"
#include "core/Globals.h"
#include "core/ReportRunner.h"
#include "core/SiteSettings.h"
#include "data/Connection.h"
#include "data/DE1.h"
#include "data/RuntimeError.h"
#include "data/modDBFunctions.h"
#include "reports/frmWorkloadPoints.h"
#include "host/reports/ReportQuery.h"
#include "reports/modDepartmentReports.h"

#include <QApplication>
#include <QProgressDialog>
#include <QTimer>
#include <QScopeGuard>
#include <QTableWidget>
#include <algorithm>

using namespace tavrel;

namespace {

// Site A on 2024-03-05. RT1 is a respiratory therapist, RN1 a nurse.
const char* const kFixture[] = {
    "insert into MedicalStaff (MedicalStaffID, LastName, FirstName) values ('RT1','Reyes','Rita'), ('RN1','Nash','Nora')",
    "insert into SecurityInfo (MedStaffID, StaffTypeID) values ('RT1','rt'), ('RN1','Nurse')",
    "insert into Infants (OrgID, PatientID, LastName, FirstName, MiddleName) values ('A',1,'Adams','Amy','Jo')",
    "insert into Infants (OrgID, PatientID) values ('B',1)",
    "insert into NrsVitals (OrgID, NrsVitalsID, PatientID, DataDate, DataTime, Revised, UpdatedBy, O2SatPre, O2SatPost, TransCO2)"
    " values ('A',1,1,'2024-03-05','1899-12-30 09:00:40',0,'RT1',95,97,6),"
    "        ('A',2,1,'2024-03-05','1899-12-30 10:00',0,'RT1',null,96,5),"
    "        ('A',3,1,'2024-03-05','1899-12-30 17:00',0,'RT1',90,null,null),"
    "        ('A',4,1,'2024-03-05','1899-12-30 11:00',0,'RN1',99,null,null),"
    "        ('A',5,1,'2024-03-05','1899-12-30 12:00',1,'RT1',92,null,null),"
    "        ('B',6,1,'2024-03-05','1899-12-30 12:00',0,'RT1',92,null,null)",
    "insert into ProcedureCodes (ProcedureCodeID, Description) values ('P1','Chest PT')",
    "insert into InfantProcedures (OrgID, InfantProcedureID, PatientID, DateStarted, TimeStarted, ProcedureCodeID, UpdatedBy)"
    " values ('A',1,1,'2024-03-05','1899-12-30 09:30','P1','RN1')",
    "insert into DepartmentRecordsReference (ID, OrgID, StaffType, ActivityCode, TableName, FieldName, Comparison,"
    " ComparisonValue, WorkloadValue, BillingReport, Active) values"
    " (1,'A','rt','Pre sat','NrsVitals','o2satpre','>','0',2,1,1),"
    " (2,'A','rt','Post sat','NrsVitals','o2satpost','>','0',3,0,1),"
    " (3,'A','rt','TcCO2','NrsVitals','TransCO2',' > ','5',1,0,1),"
    " (4,'A','rt','ETCO2','InfantProcedures','ProcedureCodeID','=','P1',4,0,1),"
    " (5,'A','rt','Never','NrsVitals','o2satpre','<>','0',9,0,1),"
    " (6,'A','Nurse','Bath','NrsVitals','o2satpre','>','0',9,1,1),"
    " (7,'B','rt','Other site','NrsVitals','o2satpre','>','0',9,1,1)",
};

// Gives a test the two-site fixture seen from site A as user jdoe. Both sites have a patient 1 and
// an NrsVitals entry by RT1, so a build that matched on the patient number or the recorder without
// the site would count entry 6 too.
class DepartmentActivityTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        settings = &test::installFakeSettings();
        gOrgID = QStringLiteral("A");
        gUserID = QStringLiteral("jdoe");
        // The build reads this mode from a global, not from an argument, so it has to be set
        // before the call. Tests that want the billing report switch it on themselves.
        gBillingReportMode = false;
        for (const char* sql : kFixture) execute(QString::fromLatin1(sql));
    }
    void TearDown() override {
        // The flag outlives the test object, so a test that ended in billing mode would otherwise
        // hand that mode to whatever runs next in the process.
        gBillingReportMode = false;
        DbTest::TearDown();
    }

    // The run's rows as "Activity points hh:mm", in a stable order.
    QString rows(const std::optional<qint64>& run) {
        // string_agg over no rows gives Null, and coalesce turns that into an empty text, so a run
        // without rows can be compared with QString(). A run that returned no number is looked up
        // as -1. The order by makes the text independent of the order in which rows were written.
        return scalar(QStringLiteral("select coalesce(string_agg(concat(Activity, ' ', WorkloadValue, ' ', "
                                     "to_char(DataTime, 'HH24:MI:SS')), '; ' order by Activity, DataTime), '') from "
                                     "DepartmentActivityReportRecords where RunID = $1"),
                      {run.value_or(-1)})
            .toString();
    }

    QHash<QString, QVariant>* settings = nullptr;
    // Has to stay the date of the entries in kFixture; the windows in the tests are counted from
    // it.
    const QDate day{2024, 3, 5};
};

// Builds twice over the same entries, once as the ordinary report from 08:00 to 16:00 and once as
// the billing report without times. Between them the runs show which entries a rule takes, which
// old rows a build clears away, and that two runs of one user live side by side in the table.
TEST_F(DepartmentActivityTest, RulesCountTheTherapistsEntriesOfTheWindow) {
    // Rows of other runs: this login's on another workstation and another user's stay; what a run of this site
    // left behind a day ago goes, another site's stays for its own runs to remove.
    execute(QStringLiteral("insert into DepartmentActivityReportRecords (OrgID, UserID, RunID, Activity, BuiltAt) values "
                           "('A','jdoe',-1,'other workstation',now()), ('A','kim',-2,'kept',now() - interval '23 hours'), "
                           "('A','jdoe',-3,'left behind',now() - interval '25 hours'), "
                           "('B','jdoe',-4,'other site',now() - interval '25 hours')"));
    const auto run = Create_DepartmentActivity_Report_Records(QStringLiteral("rt"), day, QStringLiteral("08:00:00"), day,
                                                              QStringLiteral("16:00:00"));
    // An ASSERT, because the checks below dereference run, which is empty when a build was
    // cancelled.
    ASSERT_TRUE(run);
    // Pre sat: entry 1 only (2 has no pre-ductal value, 3 is after 16:00, 4 a nurse's, 5 revised, 6 another site).
    // Post sat: entry 2; entry 1's post-ductal value goes with its pre-ductal one. TcCO2 "> 5": 6 counts, 5 not.
    // The procedure counts though a nurse recorded it, named by its code. The seconds of a time are dropped.
    EXPECT_EQ(rows(run), QStringLiteral("P1 Chest PT 4 09:30:00; Post sat 3 10:00:00; Pre sat 2 09:00:00; TcCO2 1 09:00:00"));
    // The planted rows have negative run numbers, which sets them apart from the rows just built.
    // Of site A's rows, -2 at 23 hours stays and -3 at 25 hours is gone; -4 is just as old but
    // belongs to site B.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(Activity, ',' order by Activity) from DepartmentActivityReportRecords "
                                    "where RunID < 0"))
                  .toString(),
              QStringLiteral("kept,other site,other workstation"));
    // DoctorID receives the recorder's name, "Reyes, Rita", and not the id RT1 that the entry
    // holds. One row matches here, because the window left a single Pre sat entry and no other
    // build has run yet.
    EXPECT_EQ(scalar(QStringLiteral("select concat(PatientName, '|', DoctorID, '|', OrgID, '|', PatientID, '|', "
                                    "to_char(DataDate, 'YYYY-MM-DD'), '|', UserID) from DepartmentActivityReportRecords where "
                                    "Activity = 'Pre sat'"))
                  .toString(),
              QStringLiteral("Adams, Amy Jo|Reyes, Rita|A|1|2024-03-05|jdoe"));

    // The billing report counts only its own rules; each run has a number of its own.
    gBillingReportMode = true;
    // An invalid end date and an end time of blanks count as not given: the entries of 09:00 and
    // 17:00 both appear. Rule 1 is the one active "rt" rule of site A with BillingReport set, so
    // Post sat, TcCO2 and the procedure drop out.
    const auto billing = Create_DepartmentActivity_Report_Records(QStringLiteral("rt"), day, QString(), QDate(), QStringLiteral("  "));
    ASSERT_TRUE(billing);
    EXPECT_NE(*billing, *run);
    EXPECT_EQ(rows(billing), QStringLiteral("Pre sat 2 09:00:00; Pre sat 2 17:00:00"));
    // Rows are removed by run number, not by user or site. Both runs belong to jdoe at site A, so
    // a wider delete would empty the billing run as well.
    deleteDepartmentActivityRows(*run);
    EXPECT_EQ(rows(run), QString());
    EXPECT_EQ(rows(billing), QStringLiteral("Pre sat 2 09:00:00; Pre sat 2 17:00:00"));
}

// Rewrites the two flags of rule 1 for each case and builds again. The ordinary report asks just
// for Active, while the billing report asks for Active and BillingReport together; the last case
// is active yet adds nothing to the billing report for want of the second flag.
TEST_F(DepartmentActivityTest, AnInactiveRuleCountsInNeitherReport) {
    struct Case {
        bool billing;
        // Written to BillingReport and Active of rule 1 before the build.
        int billingRule, active;
        const char* preSat;   // what the pre-ductal rule adds
    } cases[] = {
        {false, 0, 1, "Pre sat 2 09:00:00; Pre sat 2 17:00:00"},
        {false, 0, 0, ""},
        {true, 1, 1, "Pre sat 2 09:00:00; Pre sat 2 17:00:00"},
        {true, 1, 0, ""},
        {true, 0, 1, ""},
    };
    for (const auto& c : cases) {
        gBillingReportMode = c.billing;
        execute(QStringLiteral("update DepartmentRecordsReference set BillingReport = $1, Active = $2 where ID = 1"),
                {c.billingRule, c.active});
        // Without times the whole day counts, so an applied rule 1 gives entries 1 and 3, at 09:00
        // and 17:00.
        const auto run = Create_DepartmentActivity_Report_Records(QStringLiteral("rt"), day, QString(), day, QString());
        // Narrowed to Pre sat because rules 2, 3 and 4 stay active and go on adding rows to the
        // ordinary report, which would hide whether rule 1 was applied.
        EXPECT_EQ(scalar(QStringLiteral("select coalesce(string_agg(concat(Activity, ' ', WorkloadValue, ' ', "
                                        "to_char(DataTime, 'HH24:MI:SS')), '; ' order by DataTime), '') from "
                                        "DepartmentActivityReportRecords where Activity = 'Pre sat' and RunID = $1"),
                         {run.value_or(-1)})
                      .toString(),
                  QLatin1String(c.preSat))
            << c.billing << c.billingRule << c.active;
    }
}

// On a single day the two times bound that day. Over several days the start time bounds the first
// day and the end time the last: from 20:00 on the 4th, the entry of 09:00:40 on the 5th counts
// although its clock time is earlier. An end time that is empty or 00:00:00 leaves the end day
// whole.
TEST_F(DepartmentActivityTest, TheWindowBoundsDaysAndTimesAsValues) {
    struct Case {
        const char* name;
        QDate start;
        const char* startTime;
        QDate end;
        const char* endTime;
        // Times as stored in the report, with the seconds dropped, though the window is compared
        // with the full time. Entry 1 was made at 09:00:40, so an end of 09:00:00 leaves it out
        // and 09:01:00 lets it in, yet it is listed as 09:00:00.
        const char* preSat;   // the times counted by the pre-ductal rule
    } cases[] = {
        {"one whole day", day, "00:00:00", day, "", "09:00:00,17:00:00"},
        {"one day from a time", day, "12:00", day, "", "17:00:00"},
        {"one day up to a time", day, "", day, "12:00:00", "09:00:00"},
        {"several days, both times", day.addDays(-1), "20:00:00", day, "09:00:00", ""},
        {"several days, both times reaching the entry", day.addDays(-1), "20:00:00", day, "09:01:00", "09:00:00"},
        {"several whole days", day.addDays(-2), "", day.addDays(-1), "", ""},
        {"several days, the end day whole", day.addDays(-1), "20:00:00", day, "00:00:00", "09:00:00,17:00:00"},
    };
    for (const auto& c : cases) {
        const auto run = Create_DepartmentActivity_Report_Records(QStringLiteral("rt"), c.start, QLatin1String(c.startTime),
                                                                  c.end, QLatin1String(c.endTime));
        EXPECT_EQ(scalar(QStringLiteral("select coalesce(string_agg(to_char(DataTime, 'HH24:MI:SS'), ',' order by DataTime), '') "
                                        "from DepartmentActivityReportRecords where Activity = 'Pre sat' and RunID = $1"),
                         {run.value_or(-1)})
                      .toString(),
                  QLatin1String(c.preSat))
            << c.name;
    }
    // The last argument is the number of the first placeholder. Starting at 3, the criteria use $3
    // for the day and $4 and $5 for the times, and bring three values, so a caller with two
    // parameters of its own can append both text and values.
    const ActivityWindowCriteria sameDay = activityWindowCriteria(QStringLiteral("DataDate"), QStringLiteral("DataTime"), day,
                                                                  QStringLiteral("08:00:00"), day, QStringLiteral("16:00:00"), 3);
    // The text begins with " and ", so it has to follow a where clause that already has a
    // condition.
    EXPECT_EQ(sameDay.sql, QStringLiteral(" and DataDate = $3 and DataTime between $4 and $5"));
    EXPECT_EQ(sameDay.values.size(), 3);
}

// Every kind of rule over a table of checks with a number, a decimal, a truth
// value and a text column, beside the vital-sign and procedure rules of the
// fixture: the rows are those the rules give entry by entry, compared as the
// rules' values are fixed (numbers numerically, 1 as True and anything else
// as False, texts exactly with letter case), a Null never counting.
TEST_F(DepartmentActivityTest, EveryKindOfRuleGivesTheRowsOfItsEntries) {
    // RtChecks exists in this test alone, so its rules work only if the build takes table and
    // column from the rule itself. Entry 2 has score 5, rate 2, Done false and mode "cpap"; entry
    // 4 has score 4 and a mode with a trailing blank, which keeps it out of "mode eq" but not out
    // of "mode lt". Rules 13 and 14 carry blanks and "5.0" to show that comparison and number are
    // read by meaning, not by spelling.
    for (const char* sql : {
             "create table RtChecks (OrgID citext, RtChecksID integer, PatientID integer, UpdatedBy citext, DataDate timestamp(3),"
             " DataTime timestamp(3), Revised integer, Score integer, Rate numeric, Done boolean, Mode citext)",
             "insert into Infants (OrgID, PatientID, LastName, FirstName, MiddleName) values"
             " ('A',2,'Bartholomew-Fitzwilliam-Montgomery','Maximiliana','Josephine')",
             "insert into RtChecks values ('A',1,1,'RT1','2024-03-05','1899-12-30 09:00:40',0,6,1.5,true,'CPAP'),"
             " ('A',2,1,'RT1','2024-03-05','1899-12-30 09:10',0,5,2,false,'cpap'),"
             " ('A',3,1,'RT1','2024-03-05','1899-12-30 09:20',0,null,null,null,null),"
             " ('A',4,2,'RT1','2024-03-05','1899-12-30 09:30',0,4,null,null,'CPAP '),"
             " ('A',5,1,'RN1','2024-03-05','1899-12-30 09:40',0,9,9,true,'CPAP'),"
             " ('A',6,1,'RT1','2024-03-05','1899-12-30 09:50',1,9,9,true,'CPAP')",
             // A procedure nobody recorded.
             "insert into ProcedureCodes (ProcedureCodeID, Description) values ('P2','Intubation')",
             "insert into InfantProcedures (OrgID, InfantProcedureID, PatientID, DateStarted, TimeStarted, ProcedureCodeID, UpdatedBy)"
             " values ('A',2,1,'2024-03-05','1899-12-30 10:30','P2',null)",
             "insert into DepartmentRecordsReference (ID, OrgID, StaffType, ActivityCode, TableName, FieldName, Comparison,"
             " ComparisonValue, WorkloadValue, BillingReport, Active) values"
             " (10,'A','rt','score gt','RtChecks','Score','>','5',1,0,1), (11,'A','rt','score eq','RtChecks','score','=','5',2,0,1),"
             " (12,'A','rt','score lt','RtChecks','Score','<','5',3,0,1), (13,'A','rt','score le','RtChecks','Score','<=',' 5 ',4,0,1),"
             " (14,'A','rt','score ge','RtChecks','Score',' >= ','5.0',5,0,1), (15,'A','rt','score ne','RtChecks','Score','<>','5',6,0,1),"
             " (16,'A','rt','rate gt','RtChecks','Rate','>','1.75',7,0,1), (17,'A','rt','done true','RtChecks','Done','=','1',8,0,1),"
             " (18,'A','rt','done false','RtChecks','Done','=','0',9,0,1), (19,'A','rt','done other','RtChecks','Done','=','yes',10,0,1),"
             " (20,'A','rt','mode eq','RtChecks','Mode','=','CPAP',11,0,1), (21,'A','rt','mode lt','RtChecks','Mode','<','D',12,0,1),"
             " (22,'A','rt','Chest physical therapy','InfantProcedures','ProcedureCodeID','=','P2',13,0,1),"
             " (23,'A','rt','Suction','InfantProcedures','ProcedureCodeID','>','P',14,0,1)",
         })
        execute(QString::fromLatin1(sql));
    // The window ends at 16:00, so entry 3 of the vital signs, at 17:00, is missing from the
    // expected rows.
    ASSERT_TRUE(Create_DepartmentActivity_Report_Records(QStringLiteral("rt"), day, QStringLiteral("08:00:00"), day,
                                                         QStringLiteral("16:00:00")));
    // concat_ws skips Null arguments together with their separator. The coalesce on DoctorID keeps
    // a place for a procedure without a recorder; without it the patient's name would move up into
    // the recorder's position.
    const auto rs = cn().exec(QStringLiteral(
        "select concat_ws('|', Activity, WorkloadValue::text, to_char(DataTime, 'HH24:MI:SS'), coalesce(DoctorID, '-'), PatientName,"
        " OrgID, PatientID::text, to_char(DataDate, 'YYYY-MM-DD HH24:MI')) from DepartmentActivityReportRecords where UserID = 'jdoe'"));
    QStringList built;
    for (int r = 0; r < rs.rows(); ++r) built << rs.text(r, 0);
    // The end shared by the rows of patient 1: name, site, patient number and date. The date is
    // stored with the time 00:00, the time of day having its own column.
    const QString adams = QStringLiteral("|Adams, Amy Jo|A|1|2024-03-05 00:00");
    // The full name would end in "Josephine", but the stored name stops at 50 characters, which
    // falls after "Jo".
    const QString long50 = QStringLiteral("|Bartholomew-Fitzwilliam-Montgomery, Maximiliana Jo|A|2|2024-03-05 00:00");
    QStringList expected{
        // The vital signs and the procedure of the fixture.
        QStringLiteral("Pre sat|2|09:00:00|Reyes, Rita") + adams, QStringLiteral("Post sat|3|10:00:00|Reyes, Rita") + adams,
        QStringLiteral("TcCO2|1|09:00:00|Reyes, Rita") + adams, QStringLiteral("P1 Chest PT|4|09:30:00|Nash, Nora") + adams,
        // A procedure named by its code under "Chest physical therapy"; no recorder, no name.
        QStringLiteral("P2 Intubation|13|10:30:00|-") + adams, QStringLiteral("Suction|14|09:30:00|Nash, Nora") + adams,
        QStringLiteral("Suction|14|10:30:00|-") + adams,
        // Numbers: entry 3 is all Null, 5 a nurse's, 6 revised; "<>" counts nothing.
        QStringLiteral("score gt|1|09:00:00|Reyes, Rita") + adams, QStringLiteral("score eq|2|09:10:00|Reyes, Rita") + adams,
        QStringLiteral("score lt|3|09:30:00|Reyes, Rita") + long50, QStringLiteral("score le|4|09:10:00|Reyes, Rita") + adams,
        QStringLiteral("score le|4|09:30:00|Reyes, Rita") + long50, QStringLiteral("score ge|5|09:00:00|Reyes, Rita") + adams,
        QStringLiteral("score ge|5|09:10:00|Reyes, Rita") + adams, QStringLiteral("rate gt|7|09:10:00|Reyes, Rita") + adams,
        // Truth values: 1 is True, 0 and "yes" False.
        QStringLiteral("done true|8|09:00:00|Reyes, Rita") + adams, QStringLiteral("done false|9|09:10:00|Reyes, Rita") + adams,
        QStringLiteral("done other|10|09:10:00|Reyes, Rita") + adams,
        // Texts: exact, letter case included ("cpap" is after "D").
        QStringLiteral("mode eq|11|09:00:00|Reyes, Rita") + adams, QStringLiteral("mode lt|12|09:00:00|Reyes, Rita") + adams,
        QStringLiteral("mode lt|12|09:30:00|Reyes, Rita") + long50,
    };
    // The query has no order by, so both lists are sorted before they are compared. Comparing
    // whole lists also catches a surplus or doubled row, which looking up the expected rows one by
    // one would miss.
    built.sort();
    expected.sort();
    EXPECT_EQ(built, expected);
}

// What the build writes is all or nothing: a failure, the user's Cancel, the
// run's deadline or more rows than a report shows leave the rows as they
// were, and the program's connection answers on. Stopped while it waits for
// another workstation, the build ends at once: it returns while the other
// still holds what it waits for, and asks nothing more after the stop. The
// run's clock moves only when the test moves it.
TEST_F(DepartmentActivityTest, AStoppedOrFailedBuildChangesNothing) {
    // The time the build sees, in milliseconds. It stands still unless a case moves it, so a slow
    // machine cannot run into the deadline by itself.
    qint64 now = 0;
    // The watch and the clock are set outside this test object and hold references to its local
    // variables. The guard takes them away even when an ASSERT returns early or an exception
    // leaves the test.
    const auto restore = qScopeGuard([] {
        setActivityBuildWatch({});
        setReportRunClock({});
    });
    setReportRunClock([&] { return now; });
    execute(QStringLiteral("insert into DepartmentActivityReportRecords (OrgID, UserID, RunID, Activity) values "
                           "('A','jdoe',-1,'earlier')"));
    // Reads the whole table without regard to the run number, so a single row left by a stopped
    // build would change the text.
    const auto earlier = [&] {
        return scalar(QStringLiteral("select string_agg(Activity, ',') from DepartmentActivityReportRecords")).toString();
    };
    // The build's session waits for the other workstation's lock.
    const auto buildWaits = [&] {
        // Asks the server's list of sessions, which stays readable while the report table is
        // locked. It is asked from the test's own connection while the build's session, known by
        // its application name, stands in the queue for the lock.
        return scalar(QStringLiteral("select count(*) from pg_stat_activity where application_name like '%activity rows' "
                                     "and wait_event_type = 'Lock'"))
                   .toLongLong() > 0;
    };
    // The ways a build can end early. The first and last come from the data; the other three need
    // a build that is held up on the server.
    enum class Stop { MissingCode, Cancel, CancelWindow, Deadline, TooManyRows };
    const struct {
        const char* name;
        Stop stop;
    } cases[] = {{"a procedure code without a description", Stop::MissingCode},
                 {"the user's Cancel while the server works", Stop::Cancel},
                 {"the Cancel of the window offered after a moment", Stop::CancelWindow},
                 {"the deadline while the server works", Stop::Deadline},
                 {"more rows than a report shows", Stop::TooManyRows}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        now = 0;
        // Belongs to one round of the loop, so its session is closed before the next case starts.
        std::unique_ptr<Connection> other;
        if (c.stop == Stop::Cancel || c.stop == Stop::CancelWindow || c.stop == Stop::Deadline) {
            // Another workstation holds the table: the build waits on the server.
            other = otherWorkstation();
            // The lock lasts as long as the transaction, hence the explicit begin. Access
            // exclusive mode shuts out even plain reads, so the table can be looked at again only
            // after the rollback further down.
            other->exec(QStringLiteral("begin"));
            other->exec(QStringLiteral("lock table DepartmentActivityReportRecords in access exclusive mode"));
        }
        bool stopped = false;
        int askedAfterStop = 0;
        // The build calls this again and again while it works: true lets it go on, false cancels
        // it. A new watch is installed in each round because it refers to variables of that round.
        setActivityBuildWatch([&] {
            // Once the stop has been given the build should not ask again. Such calls are counted
            // here and the count is checked to be zero after the build.
            if (stopped) {
                ++askedAfterStop;
                return true;
            }
            // Stops only when the server reports the session as waiting for the lock, so the case
            // covers a query in progress and not a build that has yet to start.
            if ((c.stop == Stop::Cancel || c.stop == Stop::Deadline) && buildWaits()) {
                stopped = true;
                if (c.stop == Stop::Cancel) return false;
                // Returns true afterwards, so it is the run's own clock that ends the build and
                // not the watch.
                now += 3'600'000;   // an hour: the deadline passes
            }
            return true;
        });
        // The window itself, pressed once it shows.
        QTimer press;
        bool offered = false;
        if (c.stop == Stop::CancelWindow) {
            // With no watch set, the build offers its real progress window, which is what this
            // case needs.
            setActivityBuildWatch({});
            QObject::connect(&press, &QTimer::timeout, [&] {
                // The window belongs to the build and appears only after a moment, so the timer
                // looks for it among the top-level widgets every 50 ms. The flag makes sure that
                // it is cancelled once, even if a later tick still finds it visible.
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* d = qobject_cast<QProgressDialog*>(w); d && d->isVisible() && !offered) {
                        offered = true;
                        EXPECT_EQ(d->labelText(), QStringLiteral("Counting the activities of the report..."));
                        d->cancel();
                    }
            });
            press.start(50);
        }
        // The fixture's procedure still carries the code P1, so the build meets a code whose
        // description cannot be found.
        if (c.stop == Stop::MissingCode) execute(QStringLiteral("delete from ProcedureCodes"));
        // Adds as many entries as a report may show, all counted by rule 1. The fixture's own
        // entries then take the total over the limit. Their ids start at 101, which lets the
        // clean-up below tell them apart.
        if (c.stop == Stop::TooManyRows)
            execute(QStringLiteral("insert into NrsVitals (OrgID, NrsVitalsID, PatientID, DataDate, DataTime, Revised, UpdatedBy, "
                                   "O2SatPre) select 'A', 100 + g, 1, '2024-03-05', '1899-12-30 12:00', 0, 'RT1', 90 "
                                   "from generate_series(1, $1) g"),
                    {kReportRowLimit});
        // Starts with a value, so that an empty result afterwards can only have come from the
        // call. If the build throws, the -1 stays and number tells the error.
        std::optional<qint64> built{-1};
        long number = 0;
        QString told;
        try {
            built = Create_DepartmentActivity_Report_Records(QStringLiteral("rt"), day, QString(), day, QString());
        } catch (const RuntimeError& e) {
            number = e.number();
            told = e.description();
        }
        // The other workstation lets go only now: the build ended while it waited.
        if (other) other->exec(QStringLiteral("rollback"));
        // Besides checking the outcome, the cases that changed the fixture put it back here; the
        // later rounds and the last build count on complete data.
        switch (c.stop) {
        case Stop::MissingCode:
            EXPECT_EQ(number, 3021);
            execute(QStringLiteral("insert into ProcedureCodes (ProcedureCodeID, Description) values ('P1','Chest PT')"));
            break;
        case Stop::CancelWindow:
            EXPECT_TRUE(offered);
            // Both ways to cancel end alike: no run number and no error. A cancel is the user's
            // choice and is not reported as a failure.
            [[fallthrough]];
        case Stop::Cancel:
            EXPECT_FALSE(built);
            EXPECT_EQ(number, 0) << told.toStdString();
            break;
        case Stop::Deadline:
            EXPECT_EQ(number, ReportRunnerError) << told.toStdString();
            EXPECT_TRUE(told.startsWith(QLatin1String("The report's query took longer than "))) << told.toStdString();
            break;
        case Stop::TooManyRows:
            EXPECT_TRUE(told.startsWith(QLatin1String("The report's query returned more than 50,000 rows"))) << told.toStdString();
            execute(QStringLiteral("delete from NrsVitals where NrsVitalsID > 100"));
            break;
        }
        // The window case is left out because it runs without a watch, so neither variable could
        // change there.
        if (c.stop == Stop::Cancel || c.stop == Stop::Deadline) {
            EXPECT_TRUE(stopped);
            EXPECT_EQ(askedAfterStop, 0);
        }
        // Asked after the rollback, since until then this read would itself wait for the lock.
        EXPECT_EQ(earlier(), QStringLiteral("earlier"));
    }
    // The next build runs.
    setActivityBuildWatch({});
    const auto next = Create_DepartmentActivity_Report_Records(QStringLiteral("rt"), day, QString(), day, QString());
    ASSERT_TRUE(next);
    // Five rows: Pre sat at 09:00 and 17:00, Post sat, TcCO2 and the procedure. This also shows
    // that the loop left the fixture as it found it.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from DepartmentActivityReportRecords where RunID = $1"), {*next}).toInt(), 5);
}

// Table and column names cannot be passed to a query as values, so the build has to match them
// with names the database has. One rule with an unknown name stops the whole build, though the
// other rules are in order.
TEST_F(DepartmentActivityTest, RulesNamingWhatTheDatabaseLacksAreRefusedBeforeAnyQuery) {
    for (const char* bad : {"update ID = 1", "NoSuchColumn"}) {
        execute(QStringLiteral("update DepartmentRecordsReference set FieldName = $1 where ID = 3"), {QString::fromLatin1(bad)});
        try {
            // Has to throw; reaching the line after it is reported as a failure with the name that
            // was accepted.
            Create_DepartmentActivity_Report_Records(QStringLiteral("rt"), day, QString(), day, QString());
            ADD_FAILURE() << bad;
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), 5) << bad;
        }
    }
    execute(QStringLiteral("update DepartmentRecordsReference set FieldName = 'TransCO2', TableName = 'NrsVitals; drop table "
                           "Infants' where ID = 3"));
    EXPECT_THROW(Create_DepartmentActivity_Report_Records(QStringLiteral("rt"), day, QString(), day, QString()), RuntimeError);
    // Two infants as in the fixture: the text after the semicolon in the table name was not run.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Infants")).toInt(), 2);
}

// ---- the workload points editor ---------------------------------------------

class WorkloadPointsTest : public DepartmentActivityTest {
protected:
    // Adds what the editor needs to the report fixture: the fake interop, the audit trail switched
    // on, and the rules opened as a named recordset.
    void SetUp() override {
        DepartmentActivityTest::SetUp();
        interop = &test::FakeInterop::install();
        gAuditTrailOn = true;
        // Gives the editor a rule whose points are empty, so that a first entry can be told from a
        // change.
        execute(QStringLiteral("update DepartmentRecordsReference set WorkloadValue = null where ID = 4"));
        // Takes the "rt" rules of every site, so six of the fixture's seven rules: the nurse's is
        // left out and site B's is in. The order by activity keeps a rule's row the same when the
        // grid is loaded again.
        DE1().Execute(QStringLiteral("DepartmentRecordsReference"),
                      QStringLiteral("select * from DepartmentRecordsReference where StaffType = 'rt' order by ActivityCode"), {});
    }
    void TearDown() override {
        // A global like the billing flag, cleared so that later tests do not write audit rows.
        gAuditTrailOn = false;
        DepartmentActivityTest::TearDown();
    }
    // The grid row of the activity.
    static int rowOf(frmWorkloadPoints& screen, const char* activity) {
        for (int r = 0; r < screen.Tgrid1->rowCount(); ++r)
            if (screen.Tgrid1->item(r, frmWorkloadPoints::colActivity)->text() == QLatin1String(activity)) return r;
        // Not in the grid. A test uses this to show that a rule of another staff type is not
        // listed.
        return -1;
    }
    // Joins the audit rows in the order they were written, fields parted by "|". An empty text
    // means that nothing was recorded.
    QString auditRows() {
        return scalar(QStringLiteral("select coalesce(string_agg(concat(TableName, '|', UpdateType, '|', listchanges, '|', tableKey, "
                                     "'|', TableKeyLiterals, '|', UpdateUser), ';' order by MyKey), '') from AuditTrail"))
            .toString();
    }
    // Owned by the fake, not by the test. Changes made through it before Form_Load decide what the
    // user may do on the screen.
    test::FakeInteropState* interop = nullptr;
};

// Follows one rule through refused texts, a real change and a repeat of the same value, then saves
// with the audit trail off. After each step the audit rows are compared with what the grid or the
// table holds.
TEST_F(WorkloadPointsTest, ASavedChangeRecordsWhoAndTheOldAndNewPoints) {
    frmWorkloadPoints screen;
    screen.Form_Load();
    EXPECT_EQ(screen.windowTitle(), QStringLiteral("Workload Points   -  LOGGED IN USERID: jdoe"));
    // Every organisation's "rt" rules, none of another staff type.
    EXPECT_EQ(screen.Tgrid1->rowCount(), 6);
    EXPECT_EQ(rowOf(screen, "Bath"), -1);
    EXPECT_EQ(screen.Tgrid1->horizontalHeaderItem(frmWorkloadPoints::colPoints)->text(), QStringLiteral("# Points"));

    const int row = rowOf(screen, "TcCO2");
    // "NaN" and infinity are no number of points either.
    for (const char* text : {"abc", "NaN", "inf", "-Infinity"}) {
        SCOPED_TRACE(text);
        // Messages pile up over the test, so they are cleared to make the count of one belong to
        // this text.
        test::scriptedUi().messages.clear();
        EXPECT_FALSE(screen.enterPoints(row, QString::fromLatin1(text)));
        ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
        EXPECT_EQ(test::scriptedUi().messages[0].text, QStringLiteral("# of points must be numeric"));
        EXPECT_EQ(screen.Tgrid1->item(row, frmWorkloadPoints::colPoints)->text(), QStringLiteral("1"));
        EXPECT_EQ(auditRows(), QString());
    }

    execute(QStringLiteral("update DepartmentRecordsReference set WorkloadValue = 3 where ID = 3"));
    // The points were changed behind the screen's back. Without loading again, the next edit would
    // be refused as another workstation's change instead of being recorded as 3 to 5.
    screen.Form_Load();
    // Parts the entries of the change list: field name, old value, new value, with one more at the
    // end. A change from 3 to 5 reads WorkloadValueµ3µ5µ.
    const QString mu = QString(QChar(0x00B5));
    // The grid's own edit goes the same road.
    screen.Tgrid1->item(row, frmWorkloadPoints::colPoints)->setText(QStringLiteral(" 5 "));
    // The typed " 5 " is recorded without its blanks. The key appears twice, as the plain id and
    // as a labelled text.
    EXPECT_EQ(auditRows(), QStringLiteral("DepartmentRecordsReference|Chg|WorkloadValue") + mu + u'3' + mu + u'5' + mu +
                               QStringLiteral("|3|ID:  3   |jdoe"));
    EXPECT_EQ(scalar(QStringLiteral("select concat(WorkloadValue, '|', UpdatedBy, '|', UpdatedOn is not null) from "
                                    "DepartmentRecordsReference where ID = 3"))
                  .toString(),
              QStringLiteral("5|jdoe|t"));
    EXPECT_EQ(screen.Tgrid1->item(row, frmWorkloadPoints::colUpdatedBy)->text(), QStringLiteral("jdoe"));

    // The same value again, in another form: nothing is written, not even the stamp. Points that
    // were empty are listed with a blank.
    execute(QStringLiteral("delete from AuditTrail"));
    // A marker: a save would stamp jdoe over it, so finding "other" afterwards proves that the row
    // was not written at all.
    execute(QStringLiteral("update DepartmentRecordsReference set UpdatedBy = 'other' where ID = 3"));
    screen.Form_Load();
    // Compared as numbers, 5.0 equals the stored 5. The call answers false because nothing was
    // saved, and the cell goes back to the stored form "5".
    EXPECT_FALSE(screen.enterPoints(row, QStringLiteral("5.0")));
    EXPECT_EQ(auditRows(), QString());
    EXPECT_EQ(scalar(QStringLiteral("select UpdatedBy from DepartmentRecordsReference where ID = 3")).toString(),
              QStringLiteral("other"));
    EXPECT_EQ(screen.Tgrid1->item(row, frmWorkloadPoints::colPoints)->text(), QStringLiteral("5"));
    // Rule 4 had no points, so the old value in the change list is a single blank rather than
    // nothing between the separators.
    EXPECT_TRUE(screen.enterPoints(rowOf(screen, "ETCO2"), QStringLiteral("4")));
    EXPECT_EQ(auditRows(), QStringLiteral("DepartmentRecordsReference|Chg|WorkloadValue") + mu + u' ' + mu + u'4' + mu +
                               QStringLiteral("|4|ID:  4   |jdoe"));

    execute(QStringLiteral("delete from AuditTrail"));
    gAuditTrailOn = false;
    // The change itself is still saved and reported as such; only the audit row is left out.
    EXPECT_TRUE(screen.enterPoints(rowOf(screen, "Pre sat"), QStringLiteral("7")));
    EXPECT_EQ(auditRows(), QString());
}

// Every site's rules are listed, each with its site; saving one never makes it this site's.
TEST_F(WorkloadPointsTest, EachRuleShowsItsSiteAndKeepsItWhenSaved) {
    frmWorkloadPoints screen;
    screen.Form_Load();
    EXPECT_EQ(screen.Tgrid1->horizontalHeaderItem(frmWorkloadPoints::colSite)->text(), QStringLiteral("Site"));
    // One rule of the user's own site A and one of site B, edited in the same way.
    const struct {
        const char* activity;
        int id;
        const char* site;
    } cases[] = {{"Pre sat", 1, "A"}, {"Other site", 7, "B"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.activity);
        const int row = rowOf(screen, c.activity);
        ASSERT_GE(row, 0);
        EXPECT_EQ(screen.Tgrid1->item(row, frmWorkloadPoints::colSite)->text(), QString::fromLatin1(c.site));
        // The site is there to be read: it cannot be typed over even by a user who may change the
        // points.
        EXPECT_FALSE(screen.Tgrid1->item(row, frmWorkloadPoints::colSite)->flags() & Qt::ItemIsEditable);
        EXPECT_TRUE(screen.enterPoints(row, QStringLiteral("6")));
        // The current site is A throughout, so a save that stamped gOrgID on the row would turn
        // rule 7's "B" into "A".
        EXPECT_EQ(scalar(QStringLiteral("select concat(OrgID, '|', WorkloadValue) from DepartmentRecordsReference "
                                        "where ID = $1"),
                         {c.id})
                      .toString(),
                  QString::fromLatin1(c.site) + QStringLiteral("|6"));
        // The row is looked up afresh, so the check holds even if saving filled the grid again.
        EXPECT_EQ(screen.Tgrid1->item(rowOf(screen, c.activity), frmWorkloadPoints::colSite)->text(),
                  QString::fromLatin1(c.site));
    }
    // Still the seven rules of the fixture: a save changes the existing row and does not add one.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from DepartmentRecordsReference")).toInt(), 7);
}

// A save holds only while the points are still those the screen loaded. Otherwise the user's entry
// is dropped, the message explains why, and the grid takes over the other value.
TEST_F(WorkloadPointsTest, AnotherWorkstationsChangeWinsAndNoChangeRowStays) {
    frmWorkloadPoints screen;
    screen.Form_Load();
    const int row = rowOf(screen, "TcCO2");
    // The grid still shows 1 while the table now holds 8, so the 5 typed next rests on an outdated
    // value.
    execute(QStringLiteral("update DepartmentRecordsReference set WorkloadValue = 8 where ID = 3"));
    EXPECT_FALSE(screen.enterPoints(row, QStringLiteral("5")));
    ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
    EXPECT_TRUE(test::scriptedUi().messages[0].text.startsWith(
        QStringLiteral("Your changes were not made.\r\n\r\nSomeone else has made changes")));
    // No audit row remains for a change that was not made.
    EXPECT_EQ(auditRows(), QString());
    EXPECT_EQ(screen.Tgrid1->item(row, frmWorkloadPoints::colPoints)->text(), QStringLiteral("8"));
    EXPECT_EQ(scalar(QStringLiteral("select WorkloadValue from DepartmentRecordsReference where ID = 3")).toInt(), 8);
}

TEST_F(WorkloadPointsTest, AUserWithoutMaintenanceCannotTypePoints) {
    // Set before the screen loads, because Form_Load is what gives the cells their flags. The
    // other editor tests leave the level alone and can edit.
    interop->featureLevels.insert(QStringLiteral("frmWorkloadPoints"), 1);
    frmWorkloadPoints screen;
    screen.Form_Load();
    // Goes through the activity, points and last-user cells of the listed rules; the site column
    // has its own check in the test above that covers both sites.
    for (int r = 0; r < screen.Tgrid1->rowCount(); ++r)
        for (int c : {frmWorkloadPoints::colActivity, frmWorkloadPoints::colPoints, frmWorkloadPoints::colUpdatedBy})
            EXPECT_FALSE(screen.Tgrid1->item(r, c)->flags() & Qt::ItemIsEditable);
}

} // namespace
