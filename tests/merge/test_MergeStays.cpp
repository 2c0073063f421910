// The hospital-stay step: listings, copying the source's stays to a target
// without stays, key conflicts, and deleting what is left of the source.
#include "MergeFixture.h"
#include "support/References.h"

#include "merge/modMergeLabs.h"
#include "merge/modMergeStays.h"
#include "core/SiteSettings.h"
#include "core/TimeBox.h"
#include "records/AdmissionScreens.h"

#include <QLineEdit>

#include <algorithm>

namespace tavrel::test {
namespace {

// Runs the hospital-stay merge step against rows in a database and compares the report lines, the
// stored rows and the audit counts with fixed expectations. SetUp leaves the source, patient 101,
// with the open stay 501 and its department stay 601, and the target, patient 102, without a stay.
// A test first adds or removes rows through the SQL helpers, then runs the step with runStays, or
// a report run with run, and last reads ctx, lines() and the tables. The expected keys follow from
// the largest keys stored before the run, so a new row in SetUp can shift them.
class MergeStayTest : public MergeTest {
protected:
    void SetUp() override {
        MergeTest::SetUp();
        RegisterMergeStaySteps();
        // The source's stay 501 (open since 11/02/26 09:00) gets a department
        // stay; the target's stay 502 is removed unless a test gives it back.
        execute(QStringLiteral("insert into Departments (OrgID, DepartmentID, DeptName) values ('ORG1', 'N', 'NICU')"));
        // With 502 gone the target has no stay, which is the case in which the step copies the
        // source's stays. The test of joined measurements stores 502 again to reach the other
        // case, where a target stay takes the source's.
        deleteWithTheirRows(QStringLiteral("InfantAdmits"), QStringLiteral("AdmitID = 502"));
        // The source's score and O2 run are the business of other steps, which
        // place them on the target's stays; the stay steps alone leave none behind.
        execute(QStringLiteral("delete from NewBallard; delete from InfantO2TherapyRuns"));
        // The two nulls at the end leave the department stay open, so its report lines end in "to
        // " with nothing after it.
        addDeptStay(601, 101, 501, "'N'", "'2026-11-02'", "'1899-12-30 09:00'", "null", "null");
    }

    // The const char* arguments go into the statement as SQL text. A caller therefore passes a
    // string or date with its own single quotes, as in "'N'", and a missing value as the bare word
    // null. Times carry the day 1899-12-30, which is only a placeholder beside the time of day.
    void addDeptStay(int id, int patient, int admit, const char* dept, const char* started, const char* timeStarted,
                     const char* ended, const char* timeEnded) {
        // The three chained arg calls fill %1 to %3, and the last call fills %4 to %8 in one pass,
        // so a percent sign inside one of those texts would not be taken for a marker.
        execute(QStringLiteral("insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, "
                               "DepartmentID, DateStarted, TimeStarted, DateEnded, TimeEnded) values "
                               "('ORG1', %1, %2, %3, %4, %5, %6, %7, %8)")
                    .arg(id)
                    .arg(patient)
                    .arg(admit)
                    .arg(QLatin1String(dept), QLatin1String(started), QLatin1String(timeStarted),
                         QLatin1String(ended), QLatin1String(timeEnded)));
    }

    // A closed source stay 503 from 10/20/26 08:00 to 10/25/26 10:30 with two
    // department stays, one in a department the site does not know, and its
    // discharge information.
    void giveSourceClosedStay() {
        // Stay 503 has a higher key than 501 but an earlier admission, so a test can tell ordering
        // by date from ordering by key. The account number A-1 marks this stay, so that its copy
        // can be recognised under a new key.
        execute(QStringLiteral("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime, AccountNumber) "
                               "values ('ORG1', 503, 101, '2026-10-20', '1899-12-30 08:00', 'A-1')"));
        execute(QStringLiteral("insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate, DischargeTime) "
                               "values ('ORG1', 503, 101, '2026-10-25', '1899-12-30 10:30')"));
        addDeptStay(602, 101, 503, "'N'", "'2026-10-20'", "'1899-12-30 08:00'", "'2026-10-22'", "'1899-12-30 12:15'");
        // No Departments row exists for X, so the report shows an empty name, visible as two
        // spaces before the date, while the ID itself must still be copied. The stay starts at
        // 10/22/26 12:15, the minute at which 602 ends.
        addDeptStay(603, 101, 503, "'X'", "'2026-10-22'", "'1899-12-30 12:15'", "'2026-10-25'", "'1899-12-30 10:30'");
        execute(QStringLiteral("insert into DischargeInformation (OrgID, PatientID, AdmitID) values ('ORG1', 101, 503)"));
    }

    void runStays(const QString& mode) { runStep(mode, ProcessMergeInfantServiceStay); }

    // Counts over the whole audit trail, without regard to patient or stay. A test that runs the
    // step more than once has to empty AuditTrail in between, or the counts add up.
    long auditRows(const QString& type, const QString& table) {
        return count(QStringLiteral("select count(*) from AuditTrail where UpdateType = $1 and TableName = $2"),
                     {type, table});
    }

    // Makes every insert of the table fail as a key conflict while its key is below the limit.
    void conflictBelow(const char* table, const char* column, int limit) {
        // The raised unique_violation carries the same SQLSTATE as a real duplicate key, so the
        // code under test meets it as one. The column and the limit are written into the function
        // body, and there is one function for the whole database: a second call replaces the rule
        // for any trigger that still uses it.
        execute(QStringLiteral("create or replace function conflict_below() returns trigger language plpgsql as $$ "
                               "begin if new.%1 < %2 then raise unique_violation using message = 'taken'; end if; "
                               "return new; end $$")
                    .arg(QLatin1String(column))
                    .arg(limit));
        // The trigger has a fixed name and is created without "or replace", so a second call for
        // the same table fails unless the trigger was dropped first.
        execute(QStringLiteral("create trigger conflict_below before insert on %1 for each row execute function "
                               "conflict_below()")
                    .arg(QLatin1String(table)));
    }
};

// Builds an expected line of the stay section. Lines are compared exactly, so the two spaces after
// the label and the trailing spaces in the messages count.
const ReportLine stay(const char* message) {
    return {QStringLiteral("SERVICE STAY:  "), QString::fromUtf8(message)};
}

TEST_F(MergeStayTest, ATargetWithoutStaysGetsEveryStayCopiedUnderNewKeysAndTheSourceRowsGo) {
    giveSourceClosedStay();
    // Another site's larger key counts.
    storeInfant(cn(), QStringLiteral("ORG2"), 5);
    // Key 900 is above the source's 503, so the copies start at 901 instead of 504, although the
    // row belongs to another OrgID.
    execute(QStringLiteral("insert into InfantAdmits (OrgID, AdmitID, PatientID) values ('ORG2', 900, 5)"));
    // Discharge information of no stay of the source is deleted as well.
    storeAdmission(cn(), QStringLiteral("ORG1"), 777, 103);
    // The row names patient 101 but stay 777, so a delete that went by the source's stay keys 501
    // and 503 would miss it.
    execute(QStringLiteral("insert into DischargeInformation (OrgID, PatientID, AdmitID) values ('ORG1', 101, 777)"));
    runStays(QStringLiteral("merge"));
    ASSERT_FALSE(ctx.MergeAborted);

    // The order is part of the expectation: the source listing, the copying, then the target
    // listing. Stays go by admission, so 503 comes before 501, and one stay is finished with its
    // discharge information and department stays before the next begins. The discharge line writes
    // the year with four digits, the others with two.
    EXPECT_EQ(lines(), (std::vector<ReportLine>{
                           stay("Pre-merge source service stays 10/20/26 08:00 to 10/25/26 10:30"),
                           stay("Pre-merge source department stays NICU 10/20/26 08:00 to 10/22/26 12:15"),
                           stay("Pre-merge source department stays  10/22/26 12:15 to 10/25/26 10:30"),
                           stay("Pre-merge source service stays 11/02/26 09:00 to "),
                           stay("Pre-merge source department stays NICU 11/02/26 09:00 to "),
                           stay("No target service stays, copy source service stays to target. "),
                           stay("Source service stay copied to target patient 10/20/26 08:00 to 10/25/26 10:30"),
                           {QStringLiteral("DISCHARGE INFO:  "),
                            QStringLiteral("Source Discharge Information record copied from source to target for "
                                           "admit starting 10/20/2026 08:00")},
                           stay("Source department stay copied to target patient NICU 10/20/26 08:00 to 10/22/26 12:15"),
                           stay("Source department stay copied to target patient  10/22/26 12:15 to 10/25/26 10:30"),
                           stay("Source service stay copied to target patient 11/02/26 09:00 to "),
                           stay("Source department stay copied to target patient NICU 11/02/26 09:00 to "),
                           stay("Post-merge target service stays 10/20/26 08:00 to 10/25/26 10:30"),
                           stay("Post-merge target department stays NICU 10/20/26 08:00 to 10/22/26 12:15"),
                           stay("Post-merge target department stays  10/22/26 12:15 to 10/25/26 10:30"),
                           stay("Post-merge target service stays 11/02/26 09:00 to "),
                           stay("Post-merge target department stays NICU 11/02/26 09:00 to "),
                       }));

    // The coalesce is needed because joining a null with || gives null, and string_agg would then
    // drop the row unnoticed. A-1 under 901 shows that the earlier stay took the first new key.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(AdmitID || ':' || coalesce(AccountNumber, '-'), ',' order by AdmitID) "
                                    "from InfantAdmits where PatientID = 102")),
              QVariant(QStringLiteral("901:A-1,902:-")));
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(AdmitID::text, ',') from InfantDischarges where PatientID = 102")),
              QVariant(QStringLiteral("901")));
    // Department stay keys are counted apart from admit keys: the largest is 603, so the copies
    // get 604 to 606. Old 602 and 603 follow their stay to 901, and old 601 goes to 902.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(AdmitID || '/' || InfantDepartmentStayID || '/' || "
                                    "coalesce(DepartmentID, '-'), ',' order by InfantDepartmentStayID) "
                                    "from InfantDepartmentStays where PatientID = 102")),
              QVariant(QStringLiteral("901/604/N,901/605/X,902/606/N")));
    // The query has no patient filter, so the single result also proves that both rows of patient
    // 101 are gone.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(PatientID || '/' || AdmitID, ',') from DischargeInformation")),
              QVariant(QStringLiteral("102/901")));
    for (const char* table : {"InfantAdmits", "InfantDischarges", "InfantDepartmentStays"})
        EXPECT_EQ(count(QStringLiteral("select count(*) from %1 where PatientID = 101").arg(QLatin1String(table))), 0)
            << table;
    EXPECT_EQ(auditRows(QStringLiteral("InsMrg"), QStringLiteral("InfantAdmits")), 2);
    EXPECT_EQ(auditRows(QStringLiteral("InsMrg"), QStringLiteral("InfantDepartmentStays")), 3);
    EXPECT_EQ(auditRows(QStringLiteral("DelMrg"), QStringLiteral("InfantDepartmentStays")), 3);
    // The information that moved with its stay and the one left without its stay.
    EXPECT_EQ(auditRows(QStringLiteral("DelMrg"), QStringLiteral("DischargeInformation")), 2);
    EXPECT_EQ(auditRows(QStringLiteral("InsMrg"), QStringLiteral("DischargeInformation")), 1);

    // The source's stays as they were, for the later steps of the run.
    ASSERT_TRUE(ctx.SourceStaysCache);
    // The cache still holds both stays under their old keys although their rows are deleted by
    // now. It stands on its first record, the earlier admission 503.
    EXPECT_EQ(ctx.SourceStaysCache->RecordCount(), 2);
    EXPECT_EQ((*ctx.SourceStaysCache)["AdmitID"].toInt(), 503);
}

// The source's admission joined a measurement standing at its moment; the
// measurement and what it held before go to the target stay that takes it.
TEST_F(MergeStayTest, AJoinedMeasurementKeepsWhatItHeldThroughTheMerge) {
    // The measurement stands at 09:00, the admission minute of stay 501, and already holds the
    // weights that the admission wrote, 1250 and 1245.
    execute(QStringLiteral("insert into Vitals (OrgID, PatientID, DataDate, DataTime, Weight, WorkingWeight, HeartRate, "
                           "AdmitID, UpdatedBy, UpdatedOn) values ('ORG1', 101, '2026-11-02', '1899-12-30 09:00', "
                           "1250, 1245, 150, 501, 'adm', '2026-11-02 09:05')"));
    // This is the state before the join: weight 1240, no working weight, stay 0 and the stamp of
    // rn. The null and the 0 are there to show that such values survive the move too.
    execute(QStringLiteral("insert into AdmitJoinedVitals (OrgID, AdmitID, DataDate, DataTime, PriorWeight, "
                           "PriorWorkingWeight, PriorAdmitID, PriorUpdatedBy, PriorUpdatedOn, WroteWeight, "
                           "WroteWorkingWeight, KeptStamps) values ('ORG1', 501, '2026-11-02', '1899-12-30 09:00', "
                           "1240, null, 0, 'rn', '2026-11-02 09:01', true, true, true)"));
    // One transaction, as the run's: the measurement names the source's stay until the labs step moves it.
    runStep(QStringLiteral("merge"), [](MergeContext& c) {
        ProcessMergeInfantServiceStay(c);
        // After an abort the labs step must not go on with a half-merged patient.
        if (!c.MergeAborted) ProcessMergeLabs(c, QStringLiteral("Vitals"));
    });
    ASSERT_FALSE(ctx.MergeAborted);
    // The new stay's key is read back and compared inside the queries, so the test does not depend
    // on which key the copy was given.
    const QVariant stay = scalar(QStringLiteral("select AdmitID from InfantAdmits where PatientID = 102"));
    EXPECT_EQ(scalar(QStringLiteral("select concat_ws('/', PatientID, Weight, WorkingWeight, HeartRate, AdmitID = $1) "
                                    "from Vitals"),
                     {stay})
                  .toString()
                  .toStdString(),
              "102/1250/1245/150/t");
    // concat_ws skips nulls, so without the coalesce a lost working weight would shift the fields
    // instead of showing as "-". Casting DataTime to time drops its 1899 day before it is added to
    // the date.
    EXPECT_EQ(scalar(QStringLiteral("select concat_ws('/', AdmitID = $1, to_char(DataDate + DataTime::time, "
                                    "'MM-DD HH24:MI'), PriorWeight, coalesce(PriorWorkingWeight::text, '-'), "
                                    "PriorAdmitID, PriorUpdatedBy) from AdmitJoinedVitals"),
                     {stay})
                  .toString()
                  .toStdString(),
              "t/11-02 09:00/1240/-/0/rn");
}

// The source's readmission joined the nurse's measurement at its minute
// (1500/1495 g), writing its own weights into it (1510/1505 g); the target's
// stay that takes the source's is admitted at another minute, with or without
// a measurement of its own there. The join is handed to no stay: the
// measurement gets the nurse's values and stamps back, the pre-merge report
// names the weights not kept, and the target's admission, untouched or moved a
// minute, writes none of the source's weights anywhere.
TEST_F(MergeStayTest, AJoinNoTargetStayIsAdmittedAtGivesTheMeasurementItsOwnValuesBack) {
    // Both expected texts use the format built by measurements below: time, weight, working
    // weight, heart rate, stay and user for one row, with a space between rows.
    struct Case {
        const char* name;
        bool targetOwnMeasurement;
        const char* afterMerge;
        const char* afterMove;   // nullptr: only that no source weight is written
    };
    // In the first case the target's own row moves from 08:30 to 08:31 and takes the stamp of
    // merger, while the nurse's row at 09:00 keeps 1500/1495 and rn. After the merge that row
    // names stay 502, although its prior stay was 0.
    for (const Case& c : {Case{"own measurement", true, "08:30/990/985/140/502/own 09:00/1500/1495/150/502/rn",
                               "08:31/990/985/140/502/merger 09:00/1500/1495/150/502/rn"},
                          Case{"no measurement", false, "09:00/1500/1495/150/502/rn", nullptr}}) {
        SCOPED_TRACE(c.name);
        // Both cases run in one test on the same database, so the rows, audit entries and report
        // lines of the case before have to go first.
        execute(QStringLiteral("delete from AuditTrail; delete from MergeReportRecords; delete from Vitals; "
                               "delete from AdmitJoinedVitals"));
        deleteWithTheirRows(QStringLiteral("InfantAdmits"));
        // The second case finds D1 already stored, and the conflict clause lets the insert pass
        // over it.
        execute(QStringLiteral("insert into MedicalStaff (MedicalStaffID, Active, FirstName, LastName, StaffCategory) "
                               "values ('D1', 1, 'Ann', 'Attending', 'D') on conflict do nothing"));
        // The two admissions lie half an hour apart, 09:00 and 08:30, so no target stay begins at
        // the minute of the joined measurement. That gap is what leaves the join without a taker.
        execute(QStringLiteral("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime, Weight, "
                               "DoctorIDAdmit, DoctorIDPrimary, referredby) values "
                               "('ORG1', 501, 101, '2026-11-02', '1899-12-30 09:00', 1510, 'D1', 'D1', 'U'), "
                               "('ORG1', 502, 102, '2026-11-02', '1899-12-30 08:30', 990, 'D1', 'D1', 'U')"));
        // Both stays get a department stay because a source stay without one stops the run before
        // any merging.
        addDeptStay(601, 101, 501, "'N'", "'2026-11-02'", "'1899-12-30 09:00'", "null", "null");
        addDeptStay(610, 102, 502, "'N'", "'2026-11-02'", "'1899-12-30 08:30'", "null", "null");
        if (c.targetOwnMeasurement)
            execute(QStringLiteral("insert into Vitals (OrgID, PatientID, DataDate, DataTime, Weight, WorkingWeight, "
                                   "HeartRate, AdmitID, UpdatedBy, UpdatedOn) values ('ORG1', 102, '2026-11-02', "
                                   "'1899-12-30 08:30', 990, 985, 140, 502, 'own', '2026-11-02 08:35')"));
        // The row as the admission left it: its weights 1510 and 1505 and the stamp adm stand over
        // the nurse's 1500, 1495 and rn, which are held in AdmitJoinedVitals. The heart rate 150
        // is the nurse's and must not change.
        execute(QStringLiteral("insert into Vitals (OrgID, PatientID, DataDate, DataTime, Weight, WorkingWeight, "
                               "HeartRate, AdmitID, UpdatedBy, UpdatedOn) values ('ORG1', 101, '2026-11-02', "
                               "'1899-12-30 09:00', 1510, 1505, 150, 501, 'adm', '2026-11-02 09:05')"));
        execute(QStringLiteral("insert into AdmitJoinedVitals (OrgID, AdmitID, DataDate, DataTime, PriorWeight, "
                               "PriorWorkingWeight, PriorAdmitID, PriorUpdatedBy, PriorUpdatedOn, WroteWeight, "
                               "WroteWorkingWeight, KeptStamps) values ('ORG1', 501, '2026-11-02', '1899-12-30 09:00', "
                               "1500, 1495, 0, 'rn', '2026-11-02 09:01', true, true, true)"));
        // Reads the target's rows alone, so the source's measurement appears here once the labs
        // step has moved it to patient 102.
        const auto measurements = [this] {
            return scalar(QStringLiteral("select string_agg(concat_ws('/', to_char(DataTime, 'HH24:MI'), Weight, "
                                         "coalesce(WorkingWeight::text, '-'), coalesce(HeartRate::text, '-'), AdmitID, "
                                         "UpdatedBy), ' ' order by DataDate, DataTime) from Vitals "
                                         "where OrgID = 'ORG1' and PatientID = 102"))
                .toString()
                .toStdString();
        };
        // The comparison is exact, including the double spaces. The wording is in the future tense
        // because the line is written before the merge changes the measurement.
        const ReportLine notKept = stay("Source admission weights at 11/02/26 09:00 not kept: Weight 1510;  Working "
                                        "weight 1505.  No target stay is admitted at that minute to take them; the "
                                        "measurement there will be given back its own values. ");

        // The pre-merge report names the weights and leaves every row as it was.
        const auto stored = [this] {
            // Adds the full text of both measurement tables to the patient data, so a change in
            // any of their columns shows. The outer concat treats an empty table's null as empty
            // text; with || the whole part would become null.
            return patientData() +
                   scalar(QStringLiteral("select concat((select string_agg(t::text, '|' order by t::text) from Vitals t), "
                                         "(select string_agg(t::text, '|') from AdmitJoinedVitals t))"))
                       .toString();
        };
        // Has to be taken before the report run, since the comparison afterwards rests on it.
        const QString before = stored();
        run(QStringLiteral("report"));
        ASSERT_FALSE(ctx.MergeAborted);
        const std::vector<ReportLine> reported = lines(QStringLiteral("SERVICE STAY:  "));
        EXPECT_EQ(std::count(reported.begin(), reported.end(), notKept), 1);
        EXPECT_EQ(stored(), before);
        execute(QStringLiteral("delete from MergeReportRecords"));

        runStays(QStringLiteral("merge"));
        ASSERT_FALSE(ctx.MergeAborted);
        // The stay step has settled what happens to the join; this step then brings the
        // measurement over to the target.
        runStep(QStringLiteral("merge"), [](MergeContext& m) { ProcessMergeLabs(m, QStringLiteral("Vitals")); });
        ASSERT_FALSE(ctx.MergeAborted);
        // Still one stay: 502 took in the source's stay, and no copy was added beside it.
        ASSERT_EQ(count(QStringLiteral("select count(*) from InfantAdmits where PatientID = 102")), 1);
        EXPECT_EQ(measurements(), c.afterMerge);
        EXPECT_EQ(count(QStringLiteral("select count(*) from AdmitJoinedVitals")), 0);
        // One change is expected in both cases, since the target's own measurement needs none.
        EXPECT_EQ(auditRows(QStringLiteral("ChgMrg"), QStringLiteral("Vitals")), 1);

        // The screen works on the patient and stay held in globals. Auditing is switched on as
        // well, because the later check for an empty AuditTrail would otherwise prove nothing.
        gAuditTrailOn = true;
        gCurrentPatientID = kTarget;
        gCurrentAdmitID = 502;
        settings->insert(QStringLiteral("RequireAccountNumber"), false);
        settings->insert(QStringLiteral("StandAloneBillingAllowed"), false);
        // Clears the merge's own audit rows, so that what is counted afterwards comes from the
        // screen.
        execute(QStringLiteral("delete from AuditTrail"));
        scriptedUi().messages.clear();
        // Saved untouched, the target's admission writes nothing.
        {
            // Each save gets its own block, so the second screen is a new object that loads the
            // stored admission afresh.
            frmAdmissionChange screen;
            screen.Form_Load();
            screen.cmdSave_Click();
            EXPECT_TRUE(scriptedUi().messages.empty());
        }
        EXPECT_EQ(measurements(), c.afterMerge);
        EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
        // Moved a minute, it takes only its own measurement along.
        {
            frmAdmissionChange screen;
            screen.Form_Load();
            // The time is the one value changed, from 08:30 to 08:31, and it must be set after
            // Form_Load has filled the screen.
            screen.tmAdmitTime->setTime(QTime(8, 31));
            screen.cmdSave_Click();
            EXPECT_TRUE(scriptedUi().messages.empty());
        }
        if (c.afterMove) EXPECT_EQ(measurements(), c.afterMove);
        // Looks across both patients, so it also catches a source weight written to a row that
        // measurements() does not list. For the case without an own measurement this is the whole
        // check after the move.
        EXPECT_EQ(count(QStringLiteral("select count(*) from Vitals where Weight = 1510 or WorkingWeight = 1505")), 0);
        // The flag is global and would otherwise stay on for the next case and for later tests.
        gAuditTrailOn = false;
    }
}

TEST_F(MergeStayTest, AReportRunWritesTheSameLinesButNoAuditAndLeavesNoRow) {
    const QString before = patientData() + scalar(QStringLiteral("select string_agg(t::text, '|' order by t::text) "
                                                                 "from InfantDepartmentStays t")).toString();
    run(QStringLiteral("report"));
    EXPECT_FALSE(ctx.MergeAborted);
    // The last line lists a stay of the target, which had none before the run. The report run
    // therefore went through the copying to the end, and the comparison below shows that the rows
    // are back as they were.
    EXPECT_EQ(lines(QStringLiteral("SERVICE STAY:  ")).back(),
              stay("Post-merge target department stays NICU 11/02/26 09:00 to "));
    EXPECT_EQ(patientData() + scalar(QStringLiteral("select string_agg(t::text, '|' order by t::text) "
                                                    "from InfantDepartmentStays t")).toString(),
              before);
}

TEST_F(MergeStayTest, WithoutSourceStaysOnlyTheListingsAreWrittenAndNothingChanges) {
    execute(QStringLiteral("delete from InfantDepartmentStays"));
    // Handing 501 to the target leaves the source without a stay. Its department stay 601 named
    // patient 101, so it is deleted first and replaced by 610 for patient 102.
    execute(QStringLiteral("update InfantAdmits set PatientID = 102 where AdmitID = 501"));
    addDeptStay(610, 102, 501, "'N'", "'2026-11-02'", "'1899-12-30 09:00'", "null", "null");
    const QString before = patientData();
    runStays(QStringLiteral("merge"));
    EXPECT_FALSE(ctx.MergeAborted);
    // Neither a copying line nor a post-merge listing appears when the source has nothing to give.
    EXPECT_EQ(lines(), (std::vector<ReportLine>{stay("No source service stays "),
                                                stay("Pre-merge target service stays 11/02/26 09:00 to "),
                                                stay("Pre-merge target department stays NICU 11/02/26 09:00 to ")}));
    EXPECT_EQ(patientData(), before);
    // The cache is set even without stays, as an empty record set and not as null, so later steps
    // can tell "no stays" from "not yet read".
    ASSERT_TRUE(ctx.SourceStaysCache);
    EXPECT_EQ(ctx.SourceStaysCache->RecordCount(), 0);
}

TEST_F(MergeStayTest, AStayWithoutDepartmentStaysStopsTheRunByFlagAfterItsLine) {
    execute(QStringLiteral("delete from InfantDepartmentStays"));
    runStays(QStringLiteral("merge"));
    EXPECT_TRUE(ctx.MergeAborted);
    // The abort flag alone is set here. Giving up on key conflicts sets both flags.
    EXPECT_FALSE(ctx.MergeRolledBack);
    EXPECT_EQ(lines(), (std::vector<ReportLine>{
                           stay("Pre-merge source service stays 11/02/26 09:00 to "),
                           stay("Pre-merge source service stay has no department stays.  This is a serious problem. "
                                "11/02/26 09:00 to ")}));
    // The stop comes before the deleting, so the source keeps its stay 501.
    EXPECT_EQ(count(QStringLiteral("select count(*) from InfantAdmits where PatientID = 101")), 1);
}

TEST_F(MergeStayTest, KeyConflictsRaiseTheAdmitKeyForEveryRowOfTheStayUntilTheyClear) {
    giveSourceClosedStay();
    // Leaves 503 as the one stay to copy, so each count below speaks of a single stay.
    deleteWithTheirRows(QStringLiteral("InfantAdmits"), QStringLiteral("AdmitID = 501"));
    // 504 is the first candidate; the third one, 506, is free.
    conflictBelow("InfantAdmits", "AdmitID", 506);
    runStays(QStringLiteral("merge"));
    ASSERT_FALSE(ctx.MergeAborted);
    // Keys 504 and 505 are refused and 506 gets through. The trigger sits on InfantAdmits alone,
    // so the rows in the other tables meet no conflict themselves; they must still take the raised
    // key 506, or they would point to a stay that was never stored.
    EXPECT_EQ(count(QStringLiteral("select count(*) from InfantAdmits where PatientID = 102 and AdmitID = 506")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from InfantDischarges where PatientID = 102 and AdmitID = 506")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from DischargeInformation where PatientID = 102 and AdmitID = 506")),
              1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from InfantDepartmentStays where PatientID = 102 and AdmitID = 506")),
              2);
}

TEST_F(MergeStayTest, TheThousandAndFirstConflictGivesUpWithBothFlagsAndTheTablesMessage) {
    struct Case {
        const char* table;
        const char* column;
        const char* message;
    };
    // The second case lets the admit row in and fails one level deeper, at the department stay, so
    // giving up is tested both before and after a row of the stay was written.
    for (const Case& c :
         {Case{"InfantAdmits", "AdmitID",
               "Over 1000 attempts were made to update the infant admit table without success.  Please contact your "
               "support team."},
          Case{"InfantDepartmentStays", "InfantDepartmentStayID",
               "Over 1000 attempts were made to update the infant department stay table without success.  Please "
               "contact your support team."}}) {
        SCOPED_TRACE(c.table);
        // The limit is out of reach: keys climb by one per attempt, so 1001 attempts from about
        // 502 or 602 end near 1500 or 1600, far below 100000.
        conflictBelow(c.table, c.column, 100000);
        // Cleared for each case, so the message checked below cannot be left over from the one
        // before.
        gErrDescription.clear();
        runStays(QStringLiteral("merge"));
        EXPECT_TRUE(ctx.MergeAborted);
        EXPECT_TRUE(ctx.MergeRolledBack);
        EXPECT_EQ(gErrDescription, QString::fromUtf8(c.message));
        EXPECT_EQ(gErrProcedure, QStringLiteral("AddInfantServiceStay"));
        // In the department stay case the admit row had already been inserted, so the zero shows
        // that it was undone with the rest.
        EXPECT_EQ(count(QStringLiteral("select count(*) from InfantAdmits where PatientID = 102")), 0);
        // Dropping the trigger is necessary, not just tidy. The next case rewrites the shared
        // function to look at InfantDepartmentStayID, a column its trigger would not find in
        // InfantAdmits, and the insert there would fail with a different error.
        execute(QStringLiteral("drop trigger conflict_below on %1").arg(QLatin1String(c.table)));
        resetInterop();
        FakeInterop::install();
    }
}

} // namespace
} // namespace tavrel::test
