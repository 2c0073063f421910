/*
 * Runs InfantHospitalStay::HospitalAdmitUpdateGeneral against a test database with one stored
 * admission and checks what a change writes, refuses and audits. The fixture stores admission 31
 * of infant 7 at 08:00, and fill() loads a stay object with a valid move to 09:30, which the tests
 * then vary. Refusals come back through the global gInfantHospitalStayErrors, which entries()
 * turns into comparable pairs; effects are read from the tables and from AuditTrail by SQL. Global
 * switches decide which dependent rows follow the admission, so they must be set before the call
 * and are cleared after the test.
 */
#include "support/TestDb.h"

#include <functional>

#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "data/DateTimes.h"
#include "records/InfantHospitalStay.h"
#include "startup/modSettings.h"

using namespace tavrel;

namespace {

using Entries = std::vector<std::pair<QString, QString>>;

// Flattens the collected errors into field and message pairs in the order they were added, so a
// test can compare the whole list at once. A missing collection gives the same empty list as an
// empty one; Entries{} therefore stands for "nothing refused".
Entries entries() {
    Entries list;
    if (gInfantHospitalStayErrors)
        for (const auto& item : *gInfantHospitalStayErrors) list.emplace_back(item->ErrorField(), item->ErrorMessage());
    return list;
}

// Hour and minute default to midnight, which makes at(2024, 3, 5) a plain date for the date
// columns.
QDateTime at(int y, int m, int d, int h = 0, int mi = 0) { return makeDateTime(QDate(y, m, d), QTime(h, mi)); }
// Date and time are stored in separate columns, and the time columns carry 1899-12-30 as their
// date. clock(9, 30) therefore equals a stored '1899-12-30 09:30'.
QDateTime clock(int h, int mi, int s = 0) { return timeOnZeroDate(QTime(h, mi, s)); }

// Compared literally, so the two blanks between the sentences count.
const QString kPriorIV = QStringLiteral(
    "A flowsheet IV entry exists prior to the admit date.  Cannot proceed with admit date change.");

// Shared starting point: one infant, one admission and one active doctor, with auditing on and
// billing off. A test adds only the rows its own rule needs.
class AdmissionChangeTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        gOrgID = QStringLiteral("A1");
        gUserID = QStringLiteral("JD");
        gAuditTrailOn = true;
        gCurrentPatientID = 7;
        gCurrentAdmitID = 31;
        installSettingsStore();
        // With insert auditing on, added rows leave an 'Ins' entry that the tests can count.
        // Stand-alone billing is off here; the billing test turns it on itself.
        execute("insert into Settings (Setting, CurrentValue) values ('AuditTrailInsertOn', 'True'), "
                "('RequireAccountNumber', 'False'), ('StandAloneBillingAllowed', 'False')");
        // The stored 'U' differs from the 'P' that fill() gives, so an accepted change alters the
        // infant's row too.
        execute("insert into Infants (OrgID, PatientID, MedicalRecordNumber, LastName, referredby) values "
                "('A1', 7, 'M7', 'Doe', 'U')");
        execute("insert into InfantLiveBirths (OrgID, PatientID, BirthDate, BirthTime) values "
                "('A1', 7, '2024-03-01', '1899-12-30 08:00')");
        // fill() names D1 as attending, so this row has to exist for the change to pass.
        execute("insert into MedicalStaff (MedicalStaffID, Active, FirstName, LastName, StaffCategory) values "
                "('D1', 1, 'Ann', 'Attending', 'D')");
        execute("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime, Weight) values "
                "('A1', 31, 7, '2024-03-05', '1899-12-30 08:00', 1400)");
    }
    void TearDown() override {
        // The switches are globals and outlive the fixture; one left on would make a later test
        // move or write dependent rows it does not expect.
        gMoveAdmitDependents = gWriteAdmitVitals = gWriteAdmitDepartment = gWriteAdmitLocations = false;
        gLabTransferActive = false;
        gAuditTrailOn = false;
        gInfantHospitalStayErrors.reset();
        DbTest::TearDown();
    }

    // A change of admission 31 that passes every check: the moment moves to 09:30.
    void fill(InfantHospitalStay& stay) {
        stay.setAdmitID(31);
        stay.setInfantID(7);
        stay.setAdmitDate(at(2024, 3, 5));
        // The 52 seconds are deliberate: the stored time is expected to be 09:30 exactly.
        stay.setAdmitTime(clock(9, 30, 52));
        stay.setInfantReferredBy(QStringLiteral("P"));
        stay.setAdmitDocID(QStringLiteral("D1"));
        stay.setAdmitWeight(1500);
        stay.setAdmitWorkingWeight(QStringLiteral("1450"));
        stay.setUpdatedBy(QStringLiteral("JD"));
        stay.setDeptID(QStringLiteral("PEDS"));
        // The location shows up in LocationsHistory once the test that moves the dependents has
        // switched that on.
        stay.setLoc1WriteOnly(QStringLiteral("POD2"));
    }

    long count(const QString& sql) { return scalar(sql).toLongLong(); }
};

TEST_F(AdmissionChangeTest, WithoutSwitchesOnlyTheAdmissionAndTheInfantChangeInWholeMinutes) {
    // An object without an AdmitID is refused with this single error, although gCurrentAdmitID is
    // 31: the global does not stand in for the missing id.
    InfantHospitalStay none;
    none.HospitalAdmitUpdateGeneral();
    EXPECT_EQ(entries(), (Entries{{"AdmitID", "No active admission record."}}));

    // A vitals row at the old admission moment, which a move of the dependents would take along.
    // With the switches off it has to stay at 08:00.
    execute("insert into Vitals (OrgID, PatientID, DataDate, DataTime, Weight, AdmitID) values "
            "('A1', 7, '2024-03-05', '1899-12-30 08:00', 1400, 31)");
    InfantHospitalStay stay;
    fill(stay);
    stay.HospitalAdmitUpdateGeneral();
    ASSERT_EQ(entries(), Entries{});
    EXPECT_EQ(scalar("select AdmitTime from InfantAdmits where AdmitID = 31").toDateTime(), clock(9, 30));
    EXPECT_EQ(scalar("select Weight from InfantAdmits where AdmitID = 31").toDouble(), 1500);
    EXPECT_EQ(scalar("select referredby from Infants where PatientID = 7").toString(), "P");
    // Two rows changed, two entries: the admission, and the infant whose referral went from 'U' to
    // 'P'.
    EXPECT_EQ(count("select count(*) from AuditTrail where UpdateType = 'Chg' and PatientID = 7"), 2);
    // The vitals keep their moment and weight; billing is not allowed.
    EXPECT_EQ(scalar("select Weight from Vitals where PatientID = 7 and DataTime = '1899-12-30 08:00'").toDouble(), 1400);
    EXPECT_EQ(count("select count(*) from InfantDataForStandAloneBilling"), 0);
}

TEST_F(AdmissionChangeTest, RefusalsAreCollectedInOrderAndWriteNothing) {
    // One minute before the new 09:30 but after the old 08:00, so it is the move that puts the IV
    // ahead of the admission.
    execute("insert into NrsIVs (NrsIVsID, OrgID, PatientID, AdmitID, StartDate, StartTime) values "
            "(1, 'A1', 7, 31, '2024-03-05', '1899-12-30 09:29')");
    // The user-defined grids are found through this table, and the caption, not the table name,
    // goes into the message. Skin is inserted before Pain, yet Pain is expected first, so the
    // messages do not follow the insert order.
    execute("insert into GridDefinitions (TableName, Caption) values ('NrsUserSkin', 'Skin'), ('NrsUserPain', 'Pain')");
    for (const char* table : {"NrsUserSkin", "NrsUserPain"}) {
        execute(QStringLiteral("create table %1 (OrgID citext, PatientID integer, AdmitID integer, "
                               "DataDate timestamp(3), DataTime timestamp(3))").arg(table));
        execute(QStringLiteral("insert into %1 values ('A1', 7, 31, '2024-03-05', '1899-12-30 09:00')").arg(table));
    }
    // Read once, so that the cases below derive date and time from the same instant.
    const QDateTime now = QDateTime::currentDateTime();
    const Entries guards{
        {"AdmitDate", kPriorIV},
        {"AdmitDate", "A flowsheet  Pain entry exists prior to the admit date.  Cannot proceed with admit date change."},
        {"AdmitDate", "A flowsheet  Skin entry exists prior to the admit date.  Cannot proceed with admit date change."}};
    // A case alters the valid change from fill() and names every error expected, in order. An
    // empty alteration still fails here because of the rows inserted above.
    struct Case {
        const char* name;
        std::function<void(InfantHospitalStay&)> change;
        Entries expected;
    } cases[] = {
        {"an IV one minute before, user grids before", [](InfantHospitalStay&) {}, guards},
        {"blank time and doctor", [](InfantHospitalStay& s) {
             // Without a time there is no moment to compare with: the IV and the grid rows are
             // still there, but none of their messages is expected.
             s.setAdmitTime(QStringLiteral(" "));
             s.setAdmitDocID(QString());
             // Lower case on purpose: 'P' passes in the other cases, 'p' does not.
             s.setInfantReferredBy(QStringLiteral("p"));
         },
         {{"AdmitTime", "Infant admit time must be provided."},
          {"InfantReferredBy", "Invalid infant referred by."},
          {"InfantDoctorIDAdmit", "Attending doctor id must be entered."}}},
        {"two minutes ahead", [&](InfantHospitalStay& s) {
             // Date and time are taken from the same sum, so a run just before midnight moves both
             // to the next day. The stored rows of 2024 lie before this moment as well, which is
             // why all three guard messages follow the two about the future.
             s.setAdmitDate(makeDateTime(now.addSecs(120).date()));
             s.setAdmitTime(timeOnZeroDate(now.addSecs(120).time()));
         },
         {{"AdmitDate", "Infant admit date/time cannot be in the future."},
          {"AdmitDate", "Admit date cannot be in the future."},
          guards[0], guards[1], guards[2]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InfantHospitalStay stay;
        fill(stay);
        stay.setAdmitTime(clock(9, 30));
        // Applied after fill() and the whole-minute time, so that a case can override either.
        c.change(stay);
        stay.HospitalAdmitUpdateGeneral();
        EXPECT_EQ(entries(), c.expected);
        // The cases share one database. The admission must still be at 08:00 with no audit entry
        // after each of them, or the next would start from changed data.
        EXPECT_EQ(scalar("select AdmitTime from InfantAdmits where AdmitID = 31").toDateTime(), clock(8, 0));
        EXPECT_EQ(count("select count(*) from AuditTrail"), 0);
    }

    // The IV at the new moment itself does not refuse; a lab transfer may run 30 minutes ahead.
    execute("delete from GridDefinitions");
    // With the grid definitions gone, the two user tables no longer count; their 09:00 rows would
    // otherwise refuse 09:29 too.
    InfantHospitalStay stay;
    fill(stay);
    stay.setAdmitTime(clock(9, 29));
    stay.HospitalAdmitUpdateGeneral();
    EXPECT_EQ(entries(), Entries{});
    gLabTransferActive = true;
    // The IV of 2024 would lie before an admission of today and refuse it, hiding what the lab
    // transfer allows.
    execute("delete from NrsIVs");
    // Counted from the instant read at the start of the test, so by the time of the call it is no
    // more than 30 minutes ahead.
    const QDateTime ahead = now.addSecs(30 * 60);
    stay.setAdmitDate(makeDateTime(ahead.date()));
    stay.setAdmitTime(timeOnZeroDate(ahead.time()));
    stay.HospitalAdmitUpdateGeneral();
    EXPECT_EQ(entries(), Entries{});
}

TEST_F(AdmissionChangeTest, MovingTheAdmissionTakesItsVitalsLocationAndDepartmentStaysAlong) {
    execute("insert into Vitals (OrgID, PatientID, DataDate, DataTime, Weight, HeartRate, AdmitID) values "
            "('A1', 7, '2024-03-05', '1899-12-30 08:00', 1400, 150, 31)");
    execute("insert into LocationsHistory (OrgID, LocationsHistoryID, PatientID, AdmitID, DataDate, DataTime, "
            "CurrentLocation1ID) values ('A1', 1, 7, 31, '2024-03-05', '1899-12-30 08:00', 'POD1')");
    // The first stay ends at 09:00, before the new admission at 09:30, and the second is still
    // open. The move has to drop the first and start the second at 09:30, which leaves one row.
    execute("insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, DepartmentID, "
            "DateStarted, TimeStarted, DateEnded, TimeEnded) values "
            "('A1', 1, 7, 31, 'NICU', '2024-03-05', '1899-12-30 08:00', '2024-03-05', '1899-12-30 09:00'), "
            "('A1', 2, 7, 31, 'NICU', '2024-03-05', '1899-12-30 09:00', null, null)");
    gMoveAdmitDependents = true;
    InfantHospitalStay stay;
    fill(stay);
    stay.HospitalAdmitUpdateGeneral();
    ASSERT_EQ(entries(), Entries{});
    EXPECT_EQ(count("select count(*) from Vitals where PatientID = 7"), 1);
    // The heart rate is carried over from the old row, while both weights come from the stay
    // object.
    EXPECT_EQ(count("select count(*) from Vitals where DataTime = '1899-12-30 09:30' and HeartRate = 150 "
                    "and Weight = 1500 and WorkingWeight = 1450"), 1);
    // The moved vitals row is audited as a deletion at the old moment plus an insert at the new
    // one, not as a change.
    EXPECT_EQ(count("select count(*) from AuditTrail where TableName = 'Vitals' and UpdateType = 'Del'"), 1);
    EXPECT_EQ(count("select count(*) from AuditTrail where TableName = 'Vitals' and UpdateType = 'Ins'"), 1);
    EXPECT_EQ(count("select count(*) from LocationsHistory where DataTime = '1899-12-30 09:30' "
                    "and CurrentLocation1ID = 'POD2'"), 1);
    EXPECT_EQ(count("select count(*) from InfantDepartmentStays"), 1);
    EXPECT_EQ(scalar("select TimeStarted from InfantDepartmentStays where InfantDepartmentStayID = 2").toDateTime(),
              clock(9, 30));
    // One entry for the stay that was removed and one for the stay whose start was moved.
    EXPECT_EQ(count("select count(*) from AuditTrail where TableName = 'InfantDepartmentStays'"), 2);

    // The same moment again moves nothing and keeps the measurement.
    stay.HospitalAdmitUpdateGeneral();
    ASSERT_EQ(entries(), Entries{});
    // The stay object still carries 09:30:52 while 09:30 is stored. Those seconds must not count
    // as a move, and the row with its heart rate must survive.
    EXPECT_EQ(count("select count(*) from Vitals where DataTime = '1899-12-30 09:30' and HeartRate = 150"), 1);
}

TEST_F(AdmissionChangeTest, WhileBillingIsAllowedTheBillingRowTakesThePediatrician) {
    // The fixture stores 'False', under which no billing row is written at all.
    execute("update Settings set CurrentValue = 'True' where Setting = 'StandAloneBillingAllowed'");
    InfantHospitalStay stay;
    fill(stay);
    stay.setDoctorIDPediatrician(QStringLiteral("D1"));
    stay.HospitalAdmitUpdateGeneral();
    ASSERT_EQ(entries(), Entries{});
    EXPECT_EQ(scalar("select DoctorIDPediatrician from InfantDataForStandAloneBilling where PatientID = 7").toString(), "D1");
    EXPECT_EQ(scalar("select UpdatedBy from InfantDataForStandAloneBilling where PatientID = 7").toString(), "JD");
    // The added row has its insert audit row.
    EXPECT_EQ(scalar("select string_agg(UpdateType, ',') from AuditTrail "
                     "where TableName = 'InfantDataForStandAloneBilling' and PatientID = 7").toString(),
              "Ins");

    // A row there changes only its pediatrician, a blank one included, with its audit.
    execute("update InfantDataForStandAloneBilling set UpdatedBy = 'XX'");
    // A null QString clears the pediatrician, and the column is expected to become null. 'XX', set
    // just before, is a marker: were UpdatedBy written along with the change, it would turn back
    // into "JD".
    stay.setDoctorIDPediatrician(QString());
    stay.HospitalAdmitUpdateGeneral();
    ASSERT_EQ(entries(), Entries{});
    EXPECT_TRUE(scalar("select DoctorIDPediatrician from InfantDataForStandAloneBilling where PatientID = 7").isNull());
    EXPECT_EQ(scalar("select UpdatedBy from InfantDataForStandAloneBilling where PatientID = 7").toString(), "XX");
    EXPECT_EQ(count("select count(*) from AuditTrail where TableName = 'InfantDataForStandAloneBilling' "
                    "and UpdateType = 'Chg'"), 1);

    // The "not known" mark a birth record stores is no doctor to look up.
    stay.setDoctorIDPediatrician(QStringLiteral("UNK"));
    // No MedicalStaff row has this id, so an ordinary lookup would refuse the change.
    stay.HospitalAdmitUpdateGeneral();
    ASSERT_EQ(entries(), Entries{});
    EXPECT_EQ(scalar("select DoctorIDPediatrician from InfantDataForStandAloneBilling where PatientID = 7").toString(), "UNK");
    // The pediatrician left as the admission holds it is no change: no billing row is written for it.
    execute("delete from InfantDataForStandAloneBilling");
    stay.HospitalAdmitUpdateGeneral();
    ASSERT_EQ(entries(), Entries{});
    EXPECT_EQ(count("select count(*) from InfantDataForStandAloneBilling"), 0);
}

TEST_F(AdmissionChangeTest, AVitalsRowTheWeightsAddIsAudited) {
    // Only this switch is on, and no vitals row exists yet. The weights therefore have to create
    // one at the new admission moment, rather than update or move another.
    gWriteAdmitVitals = true;
    InfantHospitalStay stay;
    fill(stay);
    stay.HospitalAdmitUpdateGeneral();
    ASSERT_EQ(entries(), Entries{});
    EXPECT_EQ(count("select count(*) from Vitals where PatientID = 7 and DataTime = '1899-12-30 09:30' "
                    "and Weight = 1500 and WorkingWeight = 1450"), 1);
    EXPECT_EQ(scalar("select string_agg(UpdateType, ',') from AuditTrail where TableName = 'Vitals' "
                     "and PatientID = 7").toString(),
              "Ins");
}

TEST_F(AdmissionChangeTest, NotANumberAndInfinityAreNoWeight) {
    // The texts go through the weight or the working weight, as each setter takes text and each
    // field has its own message.
    struct Case {
        const char* text;
        // Qt's conversion from text to double accepts "nan" and "inf", so a successful conversion
        // alone does not prove that a weight is a usable number.
        bool working;
    } cases[] = {{"NaN", false}, {"inf", false}, {"-Infinity", false}, {"nan", true}, {"INF", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        InfantHospitalStay stay;
        fill(stay);
        if (c.working) stay.setAdmitWorkingWeight(QString::fromLatin1(c.text));
        else stay.setAdmitWeight(QString::fromLatin1(c.text));
        stay.HospitalAdmitUpdateGeneral();
        EXPECT_EQ(entries(), (Entries{c.working ? std::pair<QString, QString>{"AdmitWorkingWeight",
                                                                            "Infant admit working weight must be numeric."}
                                                : std::pair<QString, QString>{"AdmitWeight",
                                                                            "Infant admit weight must be numeric."}}));
        EXPECT_EQ(scalar("select Weight from InfantAdmits where AdmitID = 31").toDouble(), 1400);
    }
}

// A guard whose table or column is missing cannot look: the change stops as a critical error.
TEST_F(AdmissionChangeTest, AGuardThatCannotLookStopsTheChange) {
    // Two ways a lookup can fail: the first statement takes away a whole table, the second only a
    // column. Both have to stop the change instead of being read as "no earlier entry found".
    for (const char* ddl : {"alter table FluidNutrition rename to FluidNutritionGone",
                            "alter table NrsMonitors drop column AdmitID cascade"}) {
        SCOPED_TRACE(ddl);
        execute(ddl);
        InfantHospitalStay stay;
        fill(stay);
        stay.HospitalAdmitUpdateGeneral();
        const Entries got = entries();
        // Exactly one entry: the critical error stands alone, without refusals from other checks
        // beside it.
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].first, "CriticalError");
        EXPECT_EQ(scalar("select AdmitTime from InfantAdmits where AdmitID = 31").toDateTime(), clock(8, 0));
        EXPECT_EQ(count("select count(*) from AuditTrail"), 0);
        // The log entry has to be there although the change itself leaves neither an update nor an
        // audit row.
        EXPECT_GE(count("select count(*) from CriticalErrorLog"), 1);
        // Puts the table back before the second round, which would otherwise fail on it and not on
        // the missing column.
        if (QLatin1String(ddl).contains(QLatin1String("rename")))
            execute("alter table FluidNutritionGone rename to FluidNutrition");
    }
}

TEST_F(AdmissionChangeTest, AnotherWorkstationsChangeOfTheAdmissionIsACollisionAndNothingIsSaved) {
    InfantHospitalStay stay;
    fill(stay);
    // Another workstation's change of the admission row: a collision, nothing saved.
    execute("create function keep_row() returns trigger language plpgsql as $$ begin return null; end $$");
    // In PostgreSQL a "before" row trigger that returns null skips the row, so the update succeeds
    // but affects no rows. That is how the row looks to this change when someone else has altered
    // it meanwhile, and it needs no second connection.
    execute("create trigger keep_admit before update on InfantAdmits for each row execute function keep_row()");
    stay.HospitalAdmitUpdateGeneral();
    EXPECT_EQ(entries(), (Entries{{"MultiuserCollision", "Someone else has updated the same data.  Your changes could not be made."}}));
    execute("drop trigger keep_admit on InfantAdmits");
    EXPECT_EQ(scalar("select AdmitTime from InfantAdmits where AdmitID = 31").toDateTime(), clock(8, 0));
    // Covers the infant as well: its new referral must leave no audit entry when the admission row
    // could not be written.
    EXPECT_EQ(count("select count(*) from AuditTrail"), 0);
}

} // namespace

TEST_F(AdmissionChangeTest, StoredCodesAreCheckedOnlyWhenTheChangeGivesAnother) {
    // The admission's attending and referring hospital were made inactive after it was stored.
    execute("insert into MedicalStaff (MedicalStaffID, Active, FirstName, LastName, StaffCategory) values "
            "('D2', 0, 'Old', 'Doctor', 'D')");
    execute("insert into Hospitals (HospitalID, Active) values ('H0', 0)");
    // Written by SQL, past the checks, because the change itself is meant to refuse codes like
    // these when they are newly given.
    execute("update InfantAdmits set DoctorIDAdmit = 'D2', HospitalIDTransferedFrom = 'H0' where AdmitID = 31");
    struct Case {
        const char* doctor;
        const char* hospital;
        Entries expected;
    };
    // In the first case the doctor is new and valid, so only the hospital is refused. In the
    // second, H0 is inactive but already stored, so only the unknown D9 is reported. The accepted
    // case has to stay last: it moves the admission to 09:30, after which a refused case would no
    // longer find 08:00.
    const Case cases[] = {
        {"D1", "H9", {{"HospTransFrom", "Hospital ID not found."}}},
        {"D9", "H0", {{"InfantDoctorIDAdmit", "Attending doctor ID (D9) cannot be found."}}},
        // Kept as stored, blanks and letter case aside: neither is looked at again.
        {"d2 ", " h0", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.doctor);
        InfantHospitalStay stay;
        fill(stay);
        stay.setAdmitDocID(QString::fromLatin1(c.doctor));
        stay.setHospTransFrom(QString::fromLatin1(c.hospital));
        stay.HospitalAdmitUpdateGeneral();
        EXPECT_EQ(entries(), c.expected);
        // A refused case leaves the old time in place; the accepted one shows by the new time that
        // the change was really saved.
        EXPECT_EQ(scalar("select AdmitTime from InfantAdmits where AdmitID = 31").toDateTime(),
                  c.expected.empty() ? clock(9, 30) : clock(8, 0));
    }
}
