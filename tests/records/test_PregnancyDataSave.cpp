/*
 * Tests how a PregnancyData record is saved to a PostgreSQL test database: adds, edits and the
 * billing and superbill variants, with the messages, stored rows and audit rows they leave. A
 * typical test gets a record from newRecord() or retrieved(), changes a property, calls a save,
 * and compares entries(), audits() and a few scalar queries with the expected values. The save
 * also takes input from globals such as gNewMother, gCurrentPregnancyID and gCurrentPatientID, so
 * a test sets these after it has made the record and before it saves. Many tests run a table of
 * cases in one database and therefore clear or restore rows between cases.
 */
#include "support/FakeSettings.h"
#include "support/HeldTransaction.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"
#include "support/WorkstationZone.h"

#include "core/ConfigItem.h"
#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/modDBFunctions.h"
#include "data/Recordset.h"
#include "records/PregnancyData.h"
#include "records/RecordValue.h"

using namespace tavrel;

namespace {

// One reported problem, copied out of the error list as plain values so that whole lists can be
// compared with literals in the tests. A vector comparison also covers length and order, so an
// extra message or a different order fails a test just as a wrong text does.
struct ErrorEntry {
    QString field;
    QString message;
    bool operator==(const ErrorEntry&) const = default;
};
using Entries = std::vector<ErrorEntry>;

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the same namespace
// as the struct it prints. With it, a failed comparison shows the field and its message in
// readable form.
void PrintTo(const ErrorEntry& e, std::ostream* os) {
    *os << "(" << e.field.toStdString() << ", " << e.message.toStdString() << ")";
}

// Copies the problems collected so far. A list that does not exist gives an empty result, so "no
// list" and "no problems" look the same to a test. The list grows over repeated saves of one
// record object, while the case loops rely on a newly made record starting with none.
Entries entries() {
    Entries list;
    if (gPregnancyDataErrors)
        for (const auto& item : *gPregnancyDataErrors) list.push_back({item->ErrorField(), item->ErrorMessage()});
    return list;
}

// An audit row as a test compares it.
struct AuditEntry {
    QString table;
    // The kind of change: "Ins" and "Chg" are the values these tests expect. "Ins" is also
    // expected when an existing mother or pregnancy row is assigned to a new infant, so it does
    // not prove that a row was inserted.
    QString type;
    // The infant under whom the change is filed. A change to a shared row, such as the mother of
    // twins, gives one audit row per infant, and those rows differ in this number.
    int patient;
    bool operator==(const AuditEntry&) const = default;
};
// Needed beside the one for ErrorEntry because the overload is picked by type; it makes a mismatch
// in a list of audit rows readable.
void PrintTo(const AuditEntry& e, std::ostream* os) {
    *os << "(" << e.table.toStdString() << ", " << e.type.toStdString() << ", " << e.patient << ")";
}

// Fixture that gives each test a known site, user, settings and code lists, plus helpers to build,
// load, save and clean up records. The code lists hold active and inactive entries side by side,
// so that "not found" and "marked as inactive" can be told apart.
class PregnancyDataSaveTest : public test::DbTest {
protected:
    // Runs before each test. The base class goes first because the inserts below need its
    // database. The globals are process-wide and would otherwise carry a patient, mother or mode
    // over from an earlier test.
    void SetUp() override {
        DbTest::SetUp();
        gOrgID = QStringLiteral("A1");
        gUserID = QStringLiteral("JD");
        gAuditTrailOn = true;
        // Both flags false means "use existing rows". newRecord() turns them on, so a test that
        // joins an infant to an existing mother has to clear them again after that call.
        gNewMother = gNewPregnancy = false;
        gCurrentMotherID = 0;
        gCurrentPregnancyID = 0;
        gFetusID = 0;
        // The returned reference is kept as a pointer so that a test can change a setting between
        // two saves, as the tests of RequireEDC and GAWeeksDefault do.
        settings = &test::installFakeSettings();
        (*settings)[QStringLiteral("RequireEDC")] = QStringLiteral("True");
        (*settings)[QStringLiteral("AlternateIDLabel")] = QStringLiteral("Hospital No");
        (*settings)[QStringLiteral("AuditTrailInsertOn")] = QStringLiteral("True");
        (*settings)[QStringLiteral("GAWeeksDefault")] = QStringLiteral("1");
        (*settings)[QStringLiteral("BandNumberLabel")] = QStringLiteral("Band Number");
        // Adds an inactive gender code. The code F that newRecord() uses is not inserted here, so
        // it has to come with the database that the base class prepares.
        execute("insert into GenderCodes (GenderCodeID, active) values ('X', 0)");
        execute("insert into Ethnics (EthnicID, active) values ('H', 1), ('OLD', 0)");
        execute("insert into Languages (LanguageID, active) values ('EN', 1)");
        // MEDICAID1 is exactly nine characters long. "MEDICAID1-PLAN" cut to nine characters
        // therefore matches it as a primary payer, while the same text looked up whole as a
        // secondary payer is not found.
        execute("insert into Payors (PayorID, active) values ('MEDICAID1', 1), ('SELF', 0)");
        // Three staff rows for three outcomes of the doctor check: OB1 is active and belongs to
        // group GRP, OB2 is inactive, and RN1 is active but has category N instead of D, so it is
        // reported as not found when named as a doctor.
        execute("insert into MedicalStaff (MedicalStaffID, Active, FirstName, LastName, StaffCategory, MedicalGroupID) "
                "values ('OB1', 1, 'Olga', 'Berg', 'D', 'GRP'), ('OB2', 0, 'Old', 'Doc', 'D', null), "
                "('RN1', 1, 'Nina', 'Nurse', 'N', null)");
        execute("insert into Hospitals (HospitalID, Active) values ('H1', 1), ('H0', 0)");
        execute("insert into States (StateName, StateID, Active) values ('Ohio', 'OH', 1), ('Old Ohio', 'OO', 0)");
        // The record carries the numeric id. Saving 41 stores both the code BR and the id 41 in
        // the pregnancy row, and 42 gives the "inactive" message.
        execute("insert into NursingFlowSheetCodes (NursingFlowSheetCodeID, CodeType, Code, Active) values "
                "(41, 'FeedingPreference', 'BR', 1), (42, 'FeedingPreference', 'FO', 0)");
    }
    // The record and the error list are released before the base class takes its environment down,
    // so neither outlives it. The members of the fixture itself would otherwise live until its
    // destructor.
    void TearDown() override {
        record.reset();
        gPregnancyDataErrors.reset();
        DbTest::TearDown();
    }

    // A record with everything a new infant with a new mother and pregnancy needs.
    PregnancyData& newRecord() {
        // Replacing the pointer destroys the previous record, so a reference obtained from an
        // earlier call dangles from here on. Tests that need a value of the old record, such as
        // its infant id, copy it first.
        record = std::make_unique<PregnancyData>();
        PregnancyData& r = *record;
        r.setInfantFirstName(QStringLiteral("Baby"));
        r.setInfantLastName(QStringLiteral("Doe"));
        r.setInfantGender(QStringLiteral("F"));
        // One day before the mother's thirtieth birthday, given her birth date of 1990-06-15
        // below, so the age worked out at delivery is 29. Moving either date by a day changes it
        // to 30.
        r.setInfantBirthDate(QDate(2020, 6, 14));
        r.setInfantBirthTime(QStringLiteral("08:15"));
        r.setInfantBirthWeight(1250);
        r.setBirthGestationalAgeWeeks(30);
        r.setBirthGestationalAgeDays(2);
        r.setSizeVsGestationalAge(QStringLiteral("Appropriate"));
        r.setGestationalAgeBasis(QStringLiteral("Ultrasound"));
        r.setBirthHospital(QStringLiteral("H1"));
        r.setMotherFirstName(QStringLiteral("Jane"));
        r.setMotherLastName(QStringLiteral("Doe"));
        r.setMotherBirthDate(QDate(1990, 6, 15));
        r.setAssignedEDC(QStringLiteral("2020-07-01"));
        r.setEDCBasedOn(QStringLiteral("Ultrasound"));
        r.setUpdatedBy(QStringLiteral("JD"));
        // Puts the next save in the mode that creates a mother and a pregnancy. As this happens at
        // the end of the helper, setting the flags to false before calling it would have no
        // effect.
        gNewMother = gNewPregnancy = true;
        return r;
    }

    // Infants 7 and 8 (twins, fetuses 1 and 2) of mother 3 and pregnancy 5.
    void addTwins() {
        // The rows go in from parent to child: mother, pregnancy, fetuses, infants, and then the
        // rows that hang on these. The references between the tables demand this order, and
        // clearSavedRecords() deletes the other way round.
        execute("insert into Mothers (OrgID, MotherID, CurrentFirstName, CurrentLastName, DateOfBirth) "
                "values ('A1', 3, 'Jane', 'Doe', '1990-06-15')");
        // Exam and P differ from what a new record would bring (Ultrasound, and a referral of O),
        // so a test can see whether an edit kept the stored values.
        execute("insert into Pregnancies (OrgID, PregnancyID, MotherID, MotherFirstName, MotherLastName, AssignedEDC, "
                "AssignedEDCBasedOn, TotalNumberOfFetuses, ReferredToNeonatolgistBy) "
                "values ('A1', 5, 3, 'Jane', 'Doe', '2020-07-01', 'Exam', 2, 'P')");
        execute("insert into Fetuses (OrgID, FetusID, PregnancyID, FetusIDWithinMother, GenderCodeID) "
                "values ('A1', 1, 5, 1, 'F'), ('A1', 2, 5, 2, 'F')");
        execute("insert into Infants (OrgID, PatientID, MotherID, PregnancyID, FetusID, FirstName, LastName, "
                "GenderCodeID, MedicalRecordNumber) values ('A1', 7, 3, 5, 1, 'Ann', 'Doe', 'F', 'MRN7'), "
                "('A1', 8, 3, 5, 2, 'Bea', 'Doe', 'F', 'MRN8')");
        execute("insert into PregnancyMotherDemog (OrgID, PregnancyID, MotherAddrCity) values ('A1', 5, 'Springfield')");
        execute("insert into PregnancyDeliveryStatistics (OrgID, PregnancyID, UltimateDeliveryMethod, MotherAge) "
                "values ('A1', 5, 'C', 29)");
        execute("insert into PregnancyComments (OrgID, PregnancyID, MotherID, BirthHistoryComments) "
                "values ('A1', 5, 3, 'Twins.')");
        // Times of day are stored as timestamps on the fixed day 1899-12-30, with the real date in
        // a column of its own. The twins differ in birth time, weight and birth order, so a mix-up
        // between the two shows.
        execute("insert into InfantLiveBirths (OrgID, PatientID, PregnancyID, BirthDate, BirthTime, BirthWeight, "
                "GestationalAgeWeeks, GestationalAgeDaysAdd, BasisOfGestationalAge, SizeVsGestationalAge, HospitalID, "
                "BirthOrder, OutOfTotalBirths, UltimateDeliveryMethod) values "
                "('A1', 7, 5, '2020-06-14', '1899-12-30 08:15', 1250, 30, 2, 'LMP', 'Small', 'H1', 1, 2, 'C'), "
                "('A1', 8, 5, '2020-06-14', '1899-12-30 08:17', 1190, 30, 2, 'LMP', 'Small', 'H1', 2, 2, 'C')");
    }

    // Infant 7 loaded for an edit.
    PregnancyData& retrieved() {
        // A fresh object is loaded on each call, so edits and messages of an earlier case do not
        // leak into the next one.
        record = std::make_unique<PregnancyData>();
        record->Retrieve(7);
        // A helper that returns a value cannot use the ASSERT macros, which need a void function.
        // A failed load is therefore recorded here, but the test runs on.
        EXPECT_EQ(entries(), Entries{});
        // The record is loaded by its argument, while the edit that follows works with this
        // global, so the two have to name the same infant. The flags for a new mother and
        // pregnancy are left as they are.
        gCurrentPatientID = 7;
        return *record;
    }

    // The audit rows in order of writing; only those of the tables given, when any are.
    std::vector<AuditEntry> audits(const QStringList& tables = {}) {
        // Reads the trail through a Recordset on the shared connection. Ordering by MyKey gives
        // the order of writing, so comparisons also check the order in which a save wrote its
        // tables. The filter is applied after reading and keeps that order.
        std::vector<AuditEntry> rows;
        Recordset rs;
        rs.setActiveConnection(&cn());
        rs.Open(QStringLiteral("select * from AuditTrail order by MyKey"));
        for (; !rs.eof(); rs.MoveNext())
            if (tables.isEmpty() || tables.contains(rs["TableName"].toString()))
                rows.push_back({rs["TableName"].toString(), rs["UpdateType"].toString(), rs["PatientID"].toInt()});
        return rows;
    }

    // Removes every birth record saved by a test (its infants: those that meet the
    // condition), so that the next save starts afresh.
    void clearSavedRecords(const char* infants = "PatientID > 8 or MotherID is not null") {
        // Rows before the rows they stand under.
        for (const char* table : {"InfantLiveBirths", "Vitals", "PregnancyMotherDemog", "PregnancyDeliveryStatistics",
                                  "InfantDataForStandAloneBilling", "PregnancyComments", "AuditTrail"})
            execute(QStringLiteral("delete from %1").arg(QLatin1String(table)));
        // The condition goes into the SQL text as it stands. The default spares infants numbered
        // up to 8 that have no mother, which are the rows some tests insert as existing numbers to
        // collide with; infants written by a save have a mother and go. Passing "true" removes
        // every infant.
        execute(QStringLiteral("delete from Infants where %1").arg(QLatin1String(infants)));
        for (const char* table : {"Fetuses", "Pregnancies", "Mothers"})
            execute(QStringLiteral("delete from %1").arg(QLatin1String(table)));
    }

    // Counts the rows of all sites, so fixtures inserted for site B2 are included in the numbers a
    // test expects. The table name is placed in the SQL text as it is.
    int count(const char* table) {
        return scalar(QStringLiteral("select count(*) from %1").arg(QLatin1String(table))).toInt();
    }

    // Points at settings owned elsewhere; SetUp() sets it anew for each test. A change made
    // through it is seen by the following save.
    QHash<QString, QVariant>* settings = nullptr;
    // Owns the record that the references returned by newRecord() and retrieved() point to. Some
    // tests assign it directly when they need Retrieve_Superbill() instead of Retrieve().
    std::unique_ptr<PregnancyData> record;
};

// Goes through a complete add once: the keys, the normal form of the values, the age filled in and
// the full audit trail. The later tests look at single parts of this path.
TEST_F(PregnancyDataSaveTest, AddWritesTheInfantMotherAndPregnancyWithTheirInsertAudits) {
    // Sets up the key choice. This site has reserved infants 42 and 43, so the new one is 44. The
    // two reservations of 44 do not push it further, because one belongs to site B2 and the other
    // is for Mothers.
    execute("insert into Infants (OrgID, PatientID) values ('B2', 41)");
    execute("insert into ReservedIDs (OrgID, QXLTableName, QXLID) values ('A1', 'Infants', '42'), "
            "('A1', 'Infants', '43'), ('B2', 'Infants', '44'), ('A1', 'Mothers', '44')");
    // Rows of another site still count for new mother and pregnancy numbers: with mother 9 and
    // pregnancy 12 at B2, the save for A1 is expected to use 10 and 13.
    execute("insert into Mothers (OrgID, MotherID) values ('B2', 9)");
    execute("insert into Pregnancies (OrgID, PregnancyID, MotherID) values ('B2', 12, 9)");
    PregnancyData& r = newRecord();
    r.setInfantBloodType(QStringLiteral("ab"));
    r.setInfantReferredBy(QStringLiteral("p"));
    r.setFeedingPrefCode(QStringLiteral("41"));
    r.setFirstBreastPumpDate(QDate(2020, 6, 15));
    // Seconds are dropped on saving: 07:15:42 is expected back as 07:15:00 on the day 1899-12-30.
    r.setFirstBreastPumpTime(QStringLiteral("07:15:42"));
    r.setPrimaryOB(QStringLiteral("OB1"));
    r.Add();

    EXPECT_EQ(entries(), Entries{});
    EXPECT_EQ(r.InfantID(), 44);
    // The add also publishes the new key in the global, so an edit can follow it for the same
    // infant.
    EXPECT_EQ(gCurrentPatientID, 44);
    EXPECT_EQ(r.MotherID(), 10);
    EXPECT_EQ(gCurrentPregnancyID, 13);
    // concat_ws leaves out null values without a gap. A missing column therefore shortens the
    // joined text and fails the comparison; tests that expect null use coalesce or "is null"
    // instead.
    EXPECT_EQ(scalar("select concat_ws('|', MotherID, PregnancyID, BloodType, referredby, FirstName, UpdatedBy) "
                     "from Infants where OrgID = 'A1' and PatientID = 44").toString(),
              "10|13|AB|P|Baby|JD");
    EXPECT_EQ(scalar("select concat_ws('|', CurrentFirstName, active, DateOfBirth::date) from Mothers "
                     "where OrgID = 'A1' and MotherID = 10").toString(),
              "Jane|t|1990-06-15");
    EXPECT_EQ(scalar("select concat_ws('|', MotherID, ReferredToNeonatolgistBy, FeedingPrefCode, InternalFeedingPrefCode, "
                     "FirstBreastPumpTime, DoctorGroupIDPrimaryOB, Active) from Pregnancies "
                     "where OrgID = 'A1' and PregnancyID = 13").toString(),
              "10|O|BR|41|1899-12-30 07:15:00|GRP|t");
    // The computed age went into the record for the delivery statistics.
    EXPECT_EQ(r.MotherAge().toInt(), 29);
    // The record takes over the very stamp that was stored, so it agrees with the row after the
    // save and does not keep an older or separately read time.
    EXPECT_EQ(r.UpdatedOn().toDateTime(),
              scalar("select UpdatedOn from Infants where OrgID = 'A1' and PatientID = 44").toDateTime());
    EXPECT_EQ(r.UpdatedBy().toString(), "JD");
    // Every row written has its audit row, the infant's link to its fetus included.
    EXPECT_EQ(audits(), (std::vector<AuditEntry>{{"Infants", "Ins", 44},
                                                 {"Mothers", "Ins", 44},
                                                 {"Pregnancies", "Ins", 44},
                                                 {"InfantLiveBirths", "Ins", 44},
                                                 {"Vitals", "Ins", 44},
                                                 {"PregnancyMotherDemog", "Ins", 44},
                                                 {"PregnancyDeliveryStatistics", "Ins", 44},
                                                 {"Fetuses", "Ins", 44},
                                                 {"Infants", "Chg", 44},
                                                 {"PregnancyComments", "Ins", 44}}));
    // A Billing tab left empty adds no billing row.
    EXPECT_EQ(scalar("select count(*) from InfantDataForStandAloneBilling").toInt(), 0);
    // The save closes the transaction it opened; a test that finds one still open would hold locks
    // against the next statement of another session.
    EXPECT_FALSE(cn().inTransaction());
}

// A mother must exist and the pregnancy must be hers. The table goes through no mother, a wrong
// mother, a wrong pregnancy and the right pair. Pregnancy 5 exists in the first two cases and is
// still reported as not found, because it belongs to mother 3.
TEST_F(PregnancyDataSaveTest, AnInfantJoinsAnExistingMotherAndPregnancyOnlyWhenTheyAreHers) {
    addTwins();
    execute("insert into Mothers (OrgID, MotherID, CurrentFirstName, CurrentLastName) values ('A1', 4, 'Other', 'Mum')");
    struct Case {
        int mother;
        double pregnancy;
        Entries expected;
    };
    const Case cases[] = {
        {0, 5, {{"MotherID", "Mother ID not found."}, {"PregnancyID", "Pregnancy ID not found."}}},
        {4, 5, {{"PregnancyID", "Pregnancy ID not found."}}},
        {3, 6, {{"PregnancyID", "Pregnancy ID not found."}}},
        {3, 5, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mother);
        PregnancyData& r = newRecord();
        // Has to come after newRecord(), which turns both flags on. With the flags on, the save
        // would create new rows and the two ids below would not be put to the test.
        gNewMother = gNewPregnancy = false;
        gCurrentMotherID = c.mother;
        gCurrentPregnancyID = c.pregnancy;
        r.Add();
        EXPECT_EQ(entries(), c.expected);
    }
    // The refused saves drew keys of their own (gaps are normal): the infant added is the newest.
    const int added = scalar("select max(PatientID) from Infants").toInt();
    // Only the last case saves. Infants 7 and 8 come from the fixture, so the highest number is
    // above 8, but its exact value is left open because refused saves use up numbers as well.
    EXPECT_GT(added, 8);
    EXPECT_EQ(scalar(QStringLiteral("select concat_ws('|', MotherID, PregnancyID) from Infants where PatientID = %1")
                         .arg(added))
                  .toString(),
              "3|5");
    // Mothers 3 and 4 and pregnancy 5 are what the test put in, so unchanged counts show that the
    // new infant was linked to existing rows and brought none of its own.
    EXPECT_EQ(count("Mothers"), 2);
    EXPECT_EQ(count("Pregnancies"), 1);
    // The existing rows are assigned to the new infant in the audit trail, not written.
    EXPECT_EQ(audits({"Infants", "Mothers", "Pregnancies", "PregnancyMotherDemog", "PregnancyDeliveryStatistics",
                      "PregnancyComments"}),
              (std::vector<AuditEntry>{{"Infants", "Ins", added},
                                       {"Mothers", "Ins", added},
                                       {"Pregnancies", "Ins", added},
                                       {"PregnancyMotherDemog", "Ins", added},
                                       {"PregnancyDeliveryStatistics", "Ins", added},
                                       {"Infants", "Chg", added},
                                       {"PregnancyComments", "Ins", added}}));
}

// A twin entered onto the mother and pregnancy while another workstation
// deletes the last infant on them (holding them as the delete does): the
// entry holds the rows it joins, so it waits and finds them gone, and adds
// no infant linked to nothing.
TEST_F(PregnancyDataSaveTest, AnInfantJoiningRowsDeletedWhileItWaitsIsRefused) {
    addTwins();
    // A second session runs these statements and keeps its transaction open. The rows are deleted
    // from child to parent, and the mother and pregnancy are locked first, so the entry below
    // meets the locks on the rows it wants to join.
    test::HeldTransaction other(
        mDatabase, QStringLiteral("select 1 from Mothers where OrgID = 'A1' and MotherID = 3 for no key update; "
                                  "select 1 from Pregnancies where OrgID = 'A1' and PregnancyID = 5 for no key update; "
                                  "delete from InfantLiveBirths; delete from Infants; delete from Fetuses; "
                                  "delete from PregnancyMotherDemog; delete from PregnancyDeliveryStatistics; "
                                  "delete from PregnancyComments; delete from Pregnancies; delete from Mothers"));
    // Arranged before Add(), because Add() blocks this thread while it waits for the lock and the
    // other transaction has to be committed meanwhile. The process id must belong to the session
    // in which the save runs, or the wait would be looked for in the wrong place.
    other.commitOnceWaiting(scalar("select pg_backend_pid()").toLongLong());
    PregnancyData& r = newRecord();
    gNewMother = gNewPregnancy = false;
    gCurrentMotherID = 3;
    gCurrentPregnancyID = 5;
    r.Add();
    // Without this check the test could pass for the wrong reason: had the entry started after the
    // deletion was finished, it would give the same two messages without any waiting.
    EXPECT_TRUE(other.finish()) << "the entry did not wait for the other workstation";
    EXPECT_EQ(entries(), (Entries{{"MotherID", "Mother ID not found."}, {"PregnancyID", "Pregnancy ID not found."}}));
    // The other session removed both twins, so a count of zero also shows that the entry left no
    // infant behind.
    EXPECT_EQ(count("Infants"), 0);
    EXPECT_FALSE(cn().inTransaction());
}

// One property is changed per case on an otherwise complete record, so the expected list holds
// exactly the messages that value causes. The cases come in pairs around a rule: an apostrophe
// passes in a name but not in a record number, and MRN7 is taken at this site while MRN8 belongs
// to B2 and may be used.
TEST_F(PregnancyDataSaveTest, InfantChecksReportEachProblemWithItsOwnText) {
    execute("insert into Infants (OrgID, PatientID, MedicalRecordNumber, AlternateID) values "
            "('A1', 7, 'MRN7', 'H7'), ('B2', 8, 'MRN8', 'H8')");
    struct Case {
        const char* property;
        QVariant value;
        Entries expected;
    };
    // One character beyond the twenty that a first name may have.
    const QString name21 = QString(21, u'n');
    const Case cases[] = {
        {"InfantFirstName", name21, {{"InfantFirstName", "Infant first name can not be more than 20 characters."}}},
        {"InfantFirstName", QStringLiteral("Ba\"by"),
         {{"InfantFirstName", "Infant first name cannot contain the double quote (\") character."}}},
        {"InfantFirstName", QStringLiteral("O'Brien"), {}},
        {"InfantLastName", QStringLiteral(" "), {{"InfantLastName", "Infant last name must be entered."}}},
        {"InfantAKA", QString(31, u'a'), {{"InfantAKA", "Infant also known as can not be more than 20 characters."}}},
        {"InfantAKA", QString(30, u'a'), {}},
        {"InfantMRN", QStringLiteral("MRN7"), {{"InfantMRN", "This infant MRN already exists."}}},
        {"InfantMRN", QStringLiteral("MRN8"), {}},
        {"InfantMRN", QStringLiteral("M'7"),
         {{"InfantMRN", "Infant Medical Record Number cannot contain the single quote (') character."}}},
        {"AlternateID", QStringLiteral("H7"), {{"AlternateID", "This Hospital No already exists."}}},
        {"AlternateID", QString(31, u'h'), {{"AlternateID", "Hospital No can not be more than 30 characters."}}},
        {"InfantBloodType", QStringLiteral("A+"), {{"InfantBloodType", "Infant Blood Type Can only be A, B, AB, or O."}}},
        {"InfantRh", QStringLiteral("pos"), {{"InfantRh", "Infant Blood Rh Can only be + or -"}}},
        {"InfantGender", QStringLiteral("X"), {{"InfantGender", "Infant gender ID is marked as inactive."}}},
        {"InfantGender", QStringLiteral("Q"), {{"InfantGender", "Infant gender ID not found."}}},
        {"InfantEthnicity", QStringLiteral("OLD"), {{"InfantEthnicity", "Infant Ethnicity ID is marked as inactive."}}},
        {"InfantLanguage", QStringLiteral("FR"), {{"InfantLanguage", "Infant Language Code ID not found."}}},
        // The primary payer is looked up by its first nine characters.
        {"InfantPayer1", QStringLiteral("MEDICAID1-PLAN"), {}},
        {"InfantPayer2", QStringLiteral("MEDICAID1-PLAN"), {{"InfantPayer2", "Infant Secondary Payer Code ID not found."}}},
        {"InfantPayer2", QStringLiteral("SELF"), {{"InfantPayer2", "Infant Secondary Payer Code ID is marked as inactive."}}},
        {"InfantReferredBy", QStringLiteral("x"),
         {{"InfantReferredBy", "Infant Referred By must be either O (Obstetrician), P (Pediatrician), Or U (Unknown)"}}},
        {"FatherHomePhone", QString(21, u'5'), {{"FatherHomePhone", "Father phone must be no more than 20 characters"}}},
        {"InfantLastEncounterDate", QStringLiteral("soon"),
         {{"InfantLastEncounterDate", "Infant Last Encounter Date (soon) is an invalid date."}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property);
        SCOPED_TRACE(c.value.toString().toStdString());
        PregnancyData& r = newRecord();
        // Setting by name lets one loop cover many properties, and a QVariant lets text such as
        // "soon" reach a date property, as it would from a text box.
        r.setValue(QString::fromLatin1(c.property), c.value);
        r.Add();
        EXPECT_EQ(entries(), c.expected);
        const int saved = c.expected.empty() ? 1 : 0;
        // The record holds the number drawn for the infant even when the save is refused, so
        // looking for that number shows whether the row was really stored.
        EXPECT_EQ(scalar("select count(*) from Infants where OrgID = 'A1' and PatientID = $1", {r.InfantID()}).toInt(), saved);
        // The default condition keeps infants 7 and 8, which the cases for duplicate numbers still
        // need.
        clearSavedRecords();
    }
    EXPECT_FALSE(cn().inTransaction());
}

// Blanks and tabs around a number and the case of its letters do not count when numbers are
// compared: "alt-6" meets the stored "ALT-6 ". What gets stored is the trimmed text, so " 5000010
// " ends up as "5000010".
TEST_F(PregnancyDataSaveTest, TheNumbersThatNameAnInfantAreOneNumberWhateverBlanksSurroundThem) {
    // Infant 9 of another site; infant 6 stored its number with blanks before they were trimmed.
    execute("insert into Infants (OrgID, PatientID, MedicalRecordNumber, AlternateID) values "
            "('A1', 7, '5000009', 'ALT-1'), ('B2', 9, '6000001', 'ALT-9'), ('A1', 6, ' 4000131  ', 'ALT-6 ')");
    struct Case {
        const char* property;
        const char* typed;
        Entries expected;
        // A null pointer marks a case that must be refused; the test then checks that the infant
        // has no row at all.
        const char* stored;   // the new infant's column as stored
    };
    const Entries mrnTaken{{"InfantMRN", "This infant MRN already exists."}};
    const Entries altTaken{{"AlternateID", "This Hospital No already exists."}};
    const Case cases[] = {
        {"InfantMRN", "5000009 ", mrnTaken, nullptr},
        {"InfantMRN", "\t5000009", mrnTaken, nullptr},
        {"InfantMRN", "4000131", mrnTaken, nullptr},
        {"InfantMRN", "6000001 ", {}, "6000001"},
        {"InfantMRN", " 5000010  ", {}, "5000010"},
        {"AlternateID", "ALT-1 ", altTaken, nullptr},
        {"AlternateID", "alt-6", altTaken, nullptr},
        {"AlternateID", " ALT-2 ", {}, "ALT-2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        PregnancyData& r = newRecord();
        r.setValue(QString::fromLatin1(c.property), QString::fromLatin1(c.typed));
        r.Add();
        EXPECT_EQ(entries(), c.expected);
        // The property and its column have different names for the record number, so the column to
        // read back is chosen here.
        const QString column = QLatin1String(c.property) == QLatin1String("InfantMRN") ? QStringLiteral("MedicalRecordNumber")
                                                                                       : QStringLiteral("AlternateID");
        const QVariant stored = scalar(QStringLiteral("select %1 from Infants where PatientID = $1").arg(column),
                                       {r.InfantID()});
        if (c.stored) EXPECT_EQ(stored.toString(), c.stored);
        else EXPECT_EQ(scalar("select count(*) from Infants where PatientID = $1", {r.InfantID()}).toInt(), 0);
        clearSavedRecords();
        execute("delete from Infants where PatientID not in (6, 7, 9)");
    }
    // Counts by the normalised key and not by the plain text. The result of one is infant 7
    // itself, so the two refused spellings of its number, with a blank and with a tab, left
    // nothing behind.
    EXPECT_EQ(scalar("select count(*) from Infants where dbo.InfantIdentifierKey(MedicalRecordNumber) = '5000009'").toInt(), 1);
}

// An edit may not take a number that another infant has, but the infant's own number is no
// conflict, even though infant 6 holds the same one here. " mrn8 " is trimmed and compared without
// regard to case, so it meets infant 8.
TEST_F(PregnancyDataSaveTest, AnEditIsRefusedAnotherInfantsNumberAndKeepsItsOwn) {
    addTwins();
    execute("update Infants set AlternateID = 'ALT-8' where PatientID = 8");
    // Infant 6 shares infant 7's number (the records a merge is for).
    execute("insert into Infants (OrgID, PatientID, MedicalRecordNumber) values ('A1', 6, 'MRN7 ')");
    struct Case {
        const char* property;
        const char* typed;
        Entries expected;
        // The record number expected afterwards for infant 7. The case about AlternateID leaves it
        // null, as that case says nothing about the record number.
        const char* stored;
    };
    const Case cases[] = {
        {"InfantMRN", "MRN8", {{"InfantMRN", "This infant MRN already exists."}}, "MRN7"},
        {"InfantMRN", " mrn8 ", {{"InfantMRN", "This infant MRN already exists."}}, "MRN7"},
        {"AlternateID", "ALT-8 ", {{"AlternateID", "This Hospital No already exists."}}, nullptr},
        // Its own number, as stored or with blanks around it, is no change and no conflict.
        {"InfantMRN", "MRN7 ", {}, "MRN7"},
        {"InfantMRN", "MRN9 ", {}, "MRN9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        PregnancyData& r = retrieved();
        // An extra harmless edit that shows whether the save went through as a whole: a refused
        // number must also keep the first name from being stored.
        r.setInfantFirstName(QStringLiteral("Anna"));
        r.setValue(QString::fromLatin1(c.property), QString::fromLatin1(c.typed));
        r.Change();
        EXPECT_EQ(entries(), c.expected);
        EXPECT_EQ(scalar("select FirstName from Infants where PatientID = 7").toString(),
                  c.expected.empty() ? "Anna" : "Ann");
        if (c.stored)
            EXPECT_EQ(scalar("select MedicalRecordNumber from Infants where PatientID = 7").toString(), c.stored);
        // Puts back both columns that an accepted case changes. AlternateID needs no reset because
        // its one case is refused.
        execute("update Infants set FirstName = 'Ann', MedicalRecordNumber = 'MRN7' where PatientID = 7");
    }
}

// Without an age the save computes it from the two birth dates and puts it into the record; with
// an age it compares the two. For a mother born on 1990-06-15, a birth on 2020-06-14 gives 29 and
// one on 2020-06-15 gives 30, so a given 29 is refused on the second day and is left unchanged in
// the record.
TEST_F(PregnancyDataSaveTest, MotherChecksFillTheAgeInOrTestIt) {
    struct Case {
        QVariant age;
        QDate infantBorn;
        QVariant motherBorn;
        Entries expected;
        int ageAfter;
    };
    const Case cases[] = {
        {QVariant(), QDate(2020, 6, 14), QDate(1990, 6, 15), {}, 29},
        {QVariant(), QDate(2020, 6, 15), QDate(1990, 6, 15), {}, 30},
        {29, QDate(2020, 6, 15), QDate(1990, 6, 15),
         {{"MotherBirthDate", "Mother's birth date as of delivery date does not match age."}}, 29},
        {29, QDate(2020, 6, 15), QStringLiteral("31/31/2000"),
         {{"MotherBirthDate", "Mother's birth date (31/31/2000) is not a valid date."}}, 29},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.infantBorn.toString().toStdString());
        PregnancyData& r = newRecord();
        r.setMotherAge(c.age);
        r.setInfantBirthDate(c.infantBorn);
        r.setMotherBirthDate(c.motherBorn);
        r.Add();
        EXPECT_EQ(entries(), c.expected);
        EXPECT_EQ(r.MotherAge().toInt(), c.ageAfter);
    }
    // Several problems at once: the checks go on after the first one, and the messages come in the
    // order of the checks. The first name is set last here and is reported first.
    PregnancyData& r = newRecord();
    r.setMotherBloodType(QStringLiteral("ab"));
    r.setMotherBloodRh(QStringLiteral("pos"));
    r.setMotherMRN(QStringLiteral("M'1"));
    r.setMotherFirstName(QString(21, u'j'));
    r.Add();
    EXPECT_EQ(entries(), (Entries{{"MotherFirstName", "Mother first name must be no more than 20 characters"},
                                  {"MotherBloodRh", "Mother Blood Rh Can only be + or -"},
                                  {"MotherMRN", "Mother Medical Record Number cannot contain the single quote (') character."}}));
    // The blood type is turned into capitals in the record itself, and this stays so although the
    // save was refused.
    EXPECT_EQ(r.MotherBloodType(), "AB");
}

TEST_F(PregnancyDataSaveTest, AMotherMrnIsUniqueAmongTheSitesMothersWhenAdding) {
    // M1 is taken at this site; M2 belongs to a mother of site B2 and must not stand in the way.
    execute("insert into Mothers (OrgID, MotherID, MedicalRecordNumber) values ('A1', 1, 'M1'), ('B2', 2, 'M2')");
    PregnancyData& r = newRecord();
    r.setMotherMRN(QStringLiteral("M1"));
    r.Add();
    EXPECT_EQ(entries(), (Entries{{"MotherMRN", "This mother MRN already exists."}}));
    r.setMotherMRN(QStringLiteral("M2"));
    r.Add();
    // The same object is saved again, so the earlier message is still in the list. A size of one
    // therefore means that the second save added none.
    EXPECT_EQ(entries().size(), 1u);
    // The mother of B2 and the newly added one.
    EXPECT_EQ(scalar("select count(*) from Mothers where MedicalRecordNumber = 'M2'").toInt(), 2);
}

// Limits and cross-checks of the pregnancy values, with both sides of a limit where it matters.
// The assigned EDC of the record is 2020-07-01: an LMP on that same day passes, one a day later is
// refused, and an LMP in 2100 breaks two rules and gives two messages. The date and the time of
// the first breast pump need each other, and the message goes to the one that is missing.
TEST_F(PregnancyDataSaveTest, PregnancyChecks) {
    struct Case {
        const char* property;
        QVariant value;
        Entries expected;
    };
    const Case cases[] = {
        {"G", 100, {}},
        {"G", 2.5, {}},
        {"G", 101, {{"G", "Gravida must be numeric between 0 and 100"}}},
        {"a", QStringLiteral("x"), {{"A", "Number of abortions must be numeric between 0 and 100"}}},
        {"LMP", QStringLiteral("2100-01-02"),
         {{"LMP", "Last menstrual period date is invalid."},
          {"AssignedEDC", "Assigned EDC date cannot be prior to the LMP date."}}},
        {"LMP", QStringLiteral("2020-07-02"), {{"AssignedEDC", "Assigned EDC date cannot be prior to the LMP date."}}},
        {"LMP", QStringLiteral("2020-07-01"), {}},
        {"AssignedEDC", QStringLiteral("2030-01-02"), {{"AssignedEDC", "Assigned EDC is invalid."}}},
        {"EDCBasedOn", QStringLiteral("exam"), {{"EDCBasedOn", "Assigned EDC based on is invalid."}}},
        {"PrimaryOB", QStringLiteral("ZZ"), {{"PrimaryOB", "Primary OB  doctor ID (ZZ) cannot be found."}}},
        {"PrimaryOB", QStringLiteral("RN1"), {{"PrimaryOB", "Primary OB  doctor ID (RN1) cannot be found."}}},
        {"PrimaryOB", QStringLiteral("OB2"), {{"PrimaryOB", "Primary OB  doctor ID (OB2) is marked as Inactive."}}},
        {"PrimaryOB", QStringLiteral("O'B"),
         {{"PrimaryOB", "Primary OB  doctor ID cannot contain the single quote (') character (O'B)."}}},
        {"FeedingPrefCode", QStringLiteral("42"),
         {{"FeedingPreference", "Feeding preference code has been marked as inactive."}}},
        {"FeedingPrefCode", QStringLiteral("4'1"), {{"FeedingPreference", "Feeding preference code not found."}}},
        {"FirstBreastPumpTime", QStringLiteral("07:15"),
         {{"FirstBreastPumpDate", "First breast pump date must be entered if time is entered."}}},
        {"FirstBreastPumpDate", QStringLiteral("2020-06-15"),
         {{"FirstBreastPumpTime", "First breast pump time must be entered if date is entered."}}},
        {"TotalNumberOfFetuses", 32000, {}},
        {"TotalNumberOfFetuses", 0, {{"TotalNumberOfFetuses", "Total number of fetuses must be between 1 and 32,000"}}},
        {"TotalNumberOfFetuses", QStringLiteral("two"), {{"TotalNumberOfFetuses", "Total number of fetuses is non-numeric."}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property);
        SCOPED_TRACE(c.value.toString().toStdString());
        PregnancyData& r = newRecord();
        r.setValue(QString::fromLatin1(c.property), c.value);
        r.Add();
        EXPECT_EQ(entries(), c.expected);
        EXPECT_EQ(count("Infants"), c.expected.empty() ? 1 : 0);
        // This test inserts no infants of its own, so all of them can go; the count above can then
        // be compared with exactly one or zero.
        clearSavedRecords("true");
    }
}

// The setting is read when saving, so changing it between two saves is enough to switch the rule
// on or off.
TEST_F(PregnancyDataSaveTest, TheEdcIsRequiredOnlyWhileTheSettingSaysSo) {
    PregnancyData& r = newRecord();
    r.setAssignedEDC(QVariant());
    r.setEDCBasedOn(QString());
    r.Add();
    EXPECT_EQ(entries(), (Entries{{"AssignedEDC", "Assigned EDC must be entered."},
                                  {"EDCBasedOn", "Assigned EDC based on must be entered."}}));
    // The refusal concerns the pregnancy, but the infant and the mother must not be stored without
    // it either.
    EXPECT_EQ(count("Infants"), 0);
    EXPECT_EQ(count("Mothers"), 0);

    (*settings)[QStringLiteral("RequireEDC")] = QStringLiteral("False");
    // A new record is needed to start with an empty list, since messages stay with repeated saves
    // of the same object. The reference r is no longer valid after this call.
    PregnancyData& again = newRecord();
    again.setAssignedEDC(QVariant());
    again.setEDCBasedOn(QString());
    again.Add();
    EXPECT_EQ(entries(), Entries{});
    // A basis left empty is none: Null, as every emptied text.
    EXPECT_EQ(scalar("select concat_ws('|', coalesce(AssignedEDC::text, 'null'), coalesce(AssignedEDCBasedOn, 'null')) "
                     "from Pregnancies").toString(),
              "null|null");
}

// Edits one value in the mother, the pregnancy and each of the three rows that hang on the
// pregnancy. These rows are shared by the twins, so each changed row is written once but is
// recorded in the audit trail for both infants, 7 and 8.
TEST_F(PregnancyDataSaveTest, AChangeStoresEditedMotherAndPregnancyRowsAndAuditsThemForEveryInfant) {
    addTwins();
    PregnancyData& r = retrieved();
    r.setMotherLastName(QStringLiteral("Smith"));
    // The value lands in the column called Pregnancies, which is why the check below expects the
    // text to begin with 3.
    r.setG(3);
    r.setMotherAdrCity(QStringLiteral("Shelbyville"));
    r.setEstimatedBloodLoss(300);
    r.setBirthHistoryComments(QStringLiteral("Twins, both well."));
    r.Change();

    EXPECT_EQ(entries(), Entries{});
    EXPECT_EQ(scalar("select CurrentLastName from Mothers where MotherID = 3").toString(), "Smith");
    // The referral recorded before is kept; fields the record loaded are written back as they were.
    EXPECT_EQ(scalar("select concat_ws('|', Pregnancies, ReferredToNeonatolgistBy, TotalNumberOfFetuses, "
                     "AssignedEDCBasedOn) from Pregnancies where PregnancyID = 5").toString(),
              "3|P|2|Exam");
    EXPECT_EQ(audits({"Mothers", "Pregnancies"}), (std::vector<AuditEntry>{{"Mothers", "Chg", 7},
                                                 {"Mothers", "Chg", 8},
                                                 {"Pregnancies", "Chg", 7},
                                                 {"Pregnancies", "Chg", 8}}));
    // Both twins get the same description of the change; the audit rows differ in the infant they
    // are filed under.
    EXPECT_EQ(scalar("select listchanges from AuditTrail where TableName = 'Mothers' and PatientID = 8").toString(),
              scalar("select listchanges from AuditTrail where TableName = 'Mothers' and PatientID = 7").toString());
    EXPECT_EQ(r.UpdatedOn().toDateTime(), scalar("select UpdatedOn from Infants where PatientID = 7").toDateTime());
    // The three tables are joined without a condition. That works here because each holds exactly
    // one row; a second row in one of them would make the result ambiguous.
    EXPECT_EQ(scalar("select concat_ws('|', d.MotherAddrCity, s.EstimatedBloodLoss, s.UltimateDeliveryMethod, "
                     "c.BirthHistoryComments) from PregnancyMotherDemog d, PregnancyDeliveryStatistics s, "
                     "PregnancyComments c").toString(),
              "Shelbyville|300|C|Twins, both well.");
    EXPECT_EQ(audits({"PregnancyMotherDemog", "PregnancyDeliveryStatistics", "PregnancyComments"}),
              (std::vector<AuditEntry>{{"PregnancyMotherDemog", "Chg", 7},
                                       {"PregnancyMotherDemog", "Chg", 8},
                                       {"PregnancyDeliveryStatistics", "Chg", 7},
                                       {"PregnancyDeliveryStatistics", "Chg", 8},
                                       {"PregnancyComments", "Chg", 7},
                                       {"PregnancyComments", "Chg", 8}}));
}

TEST_F(PregnancyDataSaveTest, AChangeOfTheInfantAloneLeavesMotherAndPregnancyRowsAlone) {
    addTwins();
    // Marks the shared rows with a name that a rewrite would replace by the current user's. If the
    // marks are still there after the save, the rows were not touched.
    execute("update Mothers set UpdatedBy = 'EARLIER'");
    execute("update Pregnancies set UpdatedBy = 'EARLIER'");
    // Gives the delivery row stored values, including a doctor, so the comparison of loaded and
    // current values has something to go wrong on.
    execute("update PregnancyDeliveryStatistics set UpdatedBy = 'EARLIER', EstimatedBloodLoss = 250, "
            "DoctorIDDelivering = 'OB1'");
    PregnancyData& r = retrieved();
    r.setInfantFirstName(QStringLiteral("Anna"));
    r.setInfantMRN(QStringLiteral("MRN9"));
    r.Change();
    EXPECT_EQ(entries(), Entries{});
    EXPECT_EQ(scalar("select FirstName from Infants where PatientID = 7").toString(), "Anna");
    EXPECT_EQ(scalar("select UpdatedBy from Mothers").toString(), "EARLIER");
    EXPECT_EQ(scalar("select UpdatedBy from Pregnancies").toString(), "EARLIER");
    EXPECT_EQ(scalar("select UpdatedBy from PregnancyDeliveryStatistics").toString(), "EARLIER");
    EXPECT_EQ(audits({"Infants", "Mothers", "Pregnancies", "PregnancyMotherDemog", "PregnancyDeliveryStatistics",
                      "PregnancyComments"}),
              // The rows the record read are stored already: no insert is claimed for them.
              (std::vector<AuditEntry>{{"Infants", "Chg", 7}}));
}

// The infant's key is taken before a later step refuses the save. The rollback removes the rows
// and audit entries, but the number 4, following infant 3, remains in the record.
TEST_F(PregnancyDataSaveTest, AStepFailureRollsBackTheWholeSaveButKeepsTheNewKey) {
    execute("insert into Infants (OrgID, PatientID) values ('A1', 3)");
    PregnancyData& r = newRecord();
    r.setTotalNumberOfFetuses(0);
    r.Add();
    EXPECT_EQ(entries(), (Entries{{"TotalNumberOfFetuses", "Total number of fetuses must be between 1 and 32,000"}}));
    EXPECT_EQ(r.InfantID(), 4);
    // The one infant is number 3 from the first line of the test.
    EXPECT_EQ(count("Infants"), 1);
    EXPECT_EQ(count("Mothers"), 0);
    EXPECT_EQ(count("AuditTrail"), 0);
    EXPECT_FALSE(cn().inTransaction());

    // The same object saves once the problem is mended; the old entry stays.
    r.setTotalNumberOfFetuses(1);
    r.Add();
    EXPECT_EQ(entries().size(), 1u);
    // Infant 3 and the one from the second save. The message count above stays at one because the
    // old entry is still listed and nothing was added.
    EXPECT_EQ(count("Infants"), 2);
}

// A trigger on Mothers makes one step of the save fail with a chosen SQLSTATE. 23505, a unique
// violation, and 22P02, text that cannot be converted, become short entries that name the table.
// The general code P0001 becomes a critical error with the full text and the name of the step, and
// this is the one that is also logged.
TEST_F(PregnancyDataSaveTest, DatabaseFailuresOfAStepAreSortedByKind) {
    struct Case {
        const char* sqlState;
        Entries expected;
        // The number of rows expected in the error log after the case.
        int logRows;
    };
    const Case cases[] = {
        {"23505", {{"DatabaseKeyGen", "Mothers"}}, 0},
        {"22P02", {{"MultiuserCollision", "Mothers"}}, 0},
        // Only a unique violation is a key error: an unspecified failure is critical.
        {"P0001", {{"CriticalError", "Critical error encountered. Please write down the following information and "
                                     "take it to your system administrator:\r\nError Number: -2147217900\r\n"
                                     "Error Description: refused\r\nOccured In: Pregnancy Data Class Module - "
                                     "UpdateMother"}},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sqlState);
        // Replacing the function changes the error code for the next case, while the trigger keeps
        // calling it by the same name.
        execute(QStringLiteral("create or replace function refuse_mother() returns trigger language plpgsql as "
                               "$$ begin raise exception 'refused' using errcode = '%1'; end $$")
                    .arg(QLatin1String(c.sqlState)));
        execute("create or replace trigger refuse_mother before insert on Mothers for each row "
                "execute function refuse_mother()");
        PregnancyData& r = newRecord();
        r.Add();
        EXPECT_EQ(entries(), c.expected);
        // The trail of a successful add begins with the infant and continues with the mother, so a
        // failure at the mother has to undo the infant as well.
        EXPECT_EQ(count("Infants"), 0);
        // The log row outlives the rollback of the save it reports.
        EXPECT_EQ(count("CriticalErrorLog"), c.logRows);
        EXPECT_FALSE(cn().inTransaction());
        // Nothing else needs clearing between the cases, because all of the saves were rolled
        // back.
        execute("delete from CriticalErrorLog");
    }
}

// Covers a failure that appears after all steps have succeeded. The save then has to report it,
// roll back and log it just as it does for a failing step.
TEST_F(PregnancyDataSaveTest, AFailedCommitRollsBackAndLeavesNoTransactionOpen) {
    execute("create function refuse_at_commit() returns trigger language plpgsql as "
            "$$ begin raise exception 'late refusal'; end $$");
    // A deferred constraint trigger does not fire at the insert but when the transaction commits,
    // which is how the commit itself is made to fail.
    execute("create constraint trigger refuse_at_commit after insert on Pregnancies deferrable initially deferred "
            "for each row execute function refuse_at_commit()");
    PregnancyData& r = newRecord();
    r.Add();
    const Entries found = entries();
    // Stops the test here if the count is wrong, because the next lines read the first element.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].field, "CriticalError");
    // The end of the message names the routine that commits instead of one of the single steps.
    EXPECT_TRUE(found[0].message.endsWith("Occured In: Pregnancy Data Class Module - Update_Database"));
    EXPECT_FALSE(cn().inTransaction());
    EXPECT_EQ(count("Infants"), 0);
    EXPECT_EQ(count("AuditTrail"), 0);
    EXPECT_EQ(count("CriticalErrorLog"), 1);
}

// AddFromBilling() neither checks nor stores the referral: "x", which Add() refuses, passes and
// the column stays null. Change_Superbill() does both and stores "o" as "O".
TEST_F(PregnancyDataSaveTest, TheReferralIsCheckedAndWrittenOnlyByTheSavesThatSaySo) {
    PregnancyData& r = newRecord();
    r.setInfantReferredBy(QStringLiteral("x"));
    r.AddFromBilling();
    EXPECT_EQ(entries(), Entries{});
    EXPECT_TRUE(scalar("select referredby from Infants").isNull());

    r.setInfantReferredBy(QStringLiteral("o"));
    // The mother and the pregnancy exist since the first save, so the edit has to work with them
    // and not create a second pair.
    gNewMother = gNewPregnancy = false;
    gCurrentPatientID = r.InfantID();
    r.Change_Superbill();
    EXPECT_EQ(entries(), Entries{});
    EXPECT_EQ(scalar("select referredby from Infants").toString(), "O");
}

// Checks of the birth data, including the edges of the ranges: weeks 17 and 51 are refused and 18
// passes; a weight of 1 and of 30000 passes, 0.5 and 30001 do not. A band number that is too long
// and also has an apostrophe, such as the 13 characters of "B'12345678901", gets the message about
// its length alone. For some values the reported field has another name than the property, as with
// CordVesselsCount.
TEST_F(PregnancyDataSaveTest, BirthDataChecks) {
    struct Case {
        const char* property;
        QVariant value;
        Entries expected;
    };
    const Case cases[] = {
        // Default weeks 1: an age outside the range counts only when it is not the default.
        {"BirthGestationalAgeWeeks", 17, {{"BirthGestationalAgeWeeks", "Gestational age is invalid."}}},
        {"BirthGestationalAgeWeeks", 18, {}},
        {"BirthGestationalAgeWeeks", 51, {{"BirthGestationalAgeWeeks", "Gestational age is invalid."}}},
        {"BirthGestationalAgeWeeks", 1, {}},
        // Wrong days with right weeks are told against the days box.
        {"BirthGestationalAgeDays", 7, {{"BirthGestationalAgeDays", "Gestational age is invalid."}}},
        {"BirthGestationalAgeDays", QStringLiteral("x"), {{"BirthGestationalAgeDays", "Gestational age is invalid (non-numeric)."}}},
        {"Apgar1", 0, {}},
        {"Apgar1", -1, {{"Apgar1", "1 minute APGAR must be between 1 and 32,000."}}},
        {"Apgar10", QStringLiteral("ten"), {{"Apgar10", "10 minute APGAR must be numeric."}}},
        {"InfantBirthWeight", 0.5, {{"InfantBirthWeight", "Invalid Birth weight (out of range)."}}},
        {"InfantBirthWeight", 0, {{"InfantBirthWeight", "Birth weight greater than 0 must be entered."}}},
        {"InfantBirthWeight", 1, {}},
        {"InfantBirthWeight", 30000, {}},
        {"InfantBirthWeight", 30001, {{"InfantBirthWeight", "Invalid Birth weight (out of range)."}}},
        {"InfantBirthWeight", 32000, {{"InfantBirthWeight", "Invalid Birth weight (out of range)."}}},
        // "NaN" and infinity are no weight and no measurement.
        {"InfantBirthWeight", QStringLiteral("NaN"), {{"InfantBirthWeight", "Invalid Birth weight (non-numeric)."}}},
        {"InfantBirthWeight", QStringLiteral("inf"), {{"InfantBirthWeight", "Invalid Birth weight (non-numeric)."}}},
        {"InfantHeadCirc", QStringLiteral("nan"), {{"InfantHeadCirc", "Infant head circ is invalid (non-numeric)."}}},
        {"BirthGestationalAgeDays", QStringLiteral("-inf"),
         {{"BirthGestationalAgeDays", "Gestational age is invalid (non-numeric)."}}},
        {"InfantBirthOrderOutOf", QStringLiteral("x"), {{"InfantBirthOrderOutOf", "Infant Birth Order Out Ofmust be numeric."}}},
        {"InfantNumberOfCordVessels", 101, {{"CordVesselsCount", "Number of cord vessels must be numeric between 0 and 100"}}},
        {"GestationalAgeBasis", QStringLiteral("ultrasound"), {{"GestationalAgeBasis", "Basis of gestational age is invalid."}}},
        {"UltimateDeliveryMethod", QStringLiteral("X"),
         {{"UltimateDeliveryMethod",
           "Delivery method must be either V (Vaginal), C (C-section), or E (Emergency C-section)."}}},
        {"InfantBandNumber", QStringLiteral("B'12345678901"), {{"InfantBandNumber", "Infant Band Number must be 12 characters or less"}}},
        {"InfantBandNumber", QStringLiteral("B'1"),
         {{"InfantBandNumber", "Infant Band Number cannot contain the single quote (') character."}}},
        {"BirthHospital", QStringLiteral("H0"), {{"BirthHospital", "Birth Hospital ID is marked as inactive."}}},
        // An id refused for its apostrophe is not looked up.
        {"BirthHospital", QStringLiteral("H'1"), {{"BirthHospital", "Birth Hospital ID cannot contain the single quote (') character."}}},
        {"InfantMotherTransHosp", QStringLiteral("H9"),
         {{"InfantMotherTransHosp", "Mother Transported from Hospital ID not found."}}},
        {"InfantBirthTime", QStringLiteral("25:99"), {{"InfantBirthTime", "Infant Birth Time is not a valid time."}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property);
        SCOPED_TRACE(c.value.toString().toStdString());
        PregnancyData& r = newRecord();
        r.setValue(QString::fromLatin1(c.property), c.value);
        r.Add();
        EXPECT_EQ(entries(), c.expected);
        // Looks at the birth row, not the infant, since this is the row that the checked values
        // belong to.
        EXPECT_EQ(count("InfantLiveBirths"), c.expected.empty() ? 1 : 0);
        clearSavedRecords();
        execute("delete from Infants");
    }
}

// The default weeks stand for an age not known yet. Left blank there are none,
// and an age out of range is refused; a stored value that does not read is
// told once the save has let go of its rows (the tests' seam fails a message
// shown while they are held), and the built-in 1 week used.
TEST_F(PregnancyDataSaveTest, BlankDefaultWeeksRefuseAnAgeOutOfRangeAndAWrongOneIsToldAfterTheSave) {
    const struct {
        // The stored setting. A null QVariant means that there is no value, which is treated
        // differently from an empty text.
        QVariant stored;
        bool refused;
        // Whether a message about the unusable setting is expected.
        bool told;
    } cases[] = {
        {QStringLiteral(""), true, false},  {QStringLiteral("  "), true, false}, {QStringLiteral("1"), false, false},
        {QVariant(), false, false},         {QStringLiteral("abc"), false, true}, {QStringLiteral("0"), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.isNull() ? std::string("no value") : "\"" + c.stored.toString().toStdString() + "\"");
        (*settings)[QStringLiteral("GAWeeksDefault")] = c.stored;
        // Together with the reset of the scripted messages, this makes each case start afresh. Two
        // cases expect a message about the same setting, so what was told in the first must not
        // count in the second.
        ForgetToldSettings();
        test::scriptedUi().reset();
        PregnancyData& r = newRecord();
        // An age of 1 week is outside the accepted range, so it passes only if it equals the
        // default. With "abc" stored, the built-in 1 is used, the age matches and is saved, and
        // the message follows. With blanks there is no default to match, so the age is refused.
        r.setBirthGestationalAgeWeeks(1);
        r.setBirthGestationalAgeDays(0);
        r.Add();
        const Entries refused{{QStringLiteral("BirthGestationalAgeWeeks"), QStringLiteral("Gestational age is invalid.")}};
        EXPECT_EQ(entries(), c.refused ? refused : Entries{});
        EXPECT_EQ(count("InfantLiveBirths"), c.refused ? 0 : 1);
        EXPECT_FALSE(DE1().CNN1.inTransaction());
        // An ASSERT, because the next step reads the first message and must not run when there is
        // none.
        ASSERT_EQ(test::scriptedUi().messages.size(), c.told ? 1u : 0u);
        if (c.told)
            EXPECT_TRUE(test::scriptedUi().messages[0].text.startsWith(
                QStringLiteral("The site setting GAWeeksDefault holds \"%1\"").arg(c.stored.toString())));
        clearSavedRecords();
        execute("delete from Infants");
    }
}

// The admission is inserted with the replica role, which in PostgreSQL keeps the foreign key
// triggers from firing, so it can exist before its infant does. The third argument of set_config
// limits the role to that transaction, and the save itself runs with the usual checks.
TEST_F(PregnancyDataSaveTest, ABirthMomentAfterAnAdmissionOrAfterNowIsRefused) {
    // A stay under the id the new infant gets, as an older database may hold
    // it (the keys are not checked while it is stored).
    execute("select set_config('session_replication_role', 'replica', true); "
            "insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime) "
            "values ('A1', 1, 1, '2020-06-14', '1899-12-30 08:00')");
    PregnancyData& r = newRecord();
    // One minute after the admission at 08:00, which is enough to be refused.
    r.setInfantBirthTime(QStringLiteral("08:01"));
    r.Add();   // the new infant gets id 1, the admitted infant's
    EXPECT_EQ(entries(), (Entries{{"InfantBirthDate", "Infant birth date/time cannot be later than an admission found for "
                                                      "this infant which began on 06/14/2020 08:00"}}));
    execute("delete from InfantAdmits");
    r.setInfantBirthTime(QStringLiteral("08:00"));
    // Two days ahead is later than now on the server too, whatever zones the test machine and the
    // server are in, as zones lie at most 26 hours apart.
    r.setInfantBirthDate(QDate::currentDate().addDays(2));
    // The first save may already have put the computed age into the record. With the mother's
    // birth date still there, the much later delivery date would no longer fit that age and would
    // add a message of its own.
    r.setMotherBirthDate(QVariant());
    r.Add();
    // The message about the admission is still listed from the first save, so the new one is the
    // second. Its end holds the current time and is therefore not compared.
    ASSERT_EQ(entries().size(), 2u);
    EXPECT_TRUE(entries()[1].message.startsWith("Infant birth date/time cannot be later than the current date/time which is "));
    EXPECT_EQ(count("Infants"), 0);
}

// A unit in New York, its server's sessions in New York or in UTC: "now" is
// the unit's wall clock at an injected instant, for the check, its message
// and the stamps the program and the server write.
TEST_F(PregnancyDataSaveTest, InNewYorkABirthAMinuteAgoIsSavedAndOneAheadRefusedWhateverTheServersZone) {
    // Sets the zone of the workstation for the rest of the test; the zone of the server is varied
    // separately in the loop below.
    test::WorkstationZone newYork("America/New_York");
    struct Case {
        const char* instant;   // the server's clock, in UTC
        QDate day;
        const char* birth;
        const char* wallClock;   // "" when the birth is saved
    };
    // In December New York is five hours behind UTC, so 00:38:20 on the 16th is 19:38:20 on the
    // 15th. A birth in the current minute, 19:38, passes and 19:39 does not. On 2026-03-08 summer
    // time has begun at 07:00 UTC, so 07:30 UTC is 03:30 and no longer 02:30.
    const Case cases[] = {
        {"2026-12-16 00:38:20", QDate(2026, 12, 15), "19:37", ""},
        {"2026-12-16 00:38:20", QDate(2026, 12, 15), "19:38", ""},
        {"2026-12-16 00:38:20", QDate(2026, 12, 15), "19:39", "12/15/2026 19:38"},
        // The morning the clocks went forward at 02:00.
        {"2026-03-08 07:30:00", QDate(2026, 3, 8), "03:29", ""},
        {"2026-03-08 07:30:00", QDate(2026, 3, 8), "03:31", "03/08/2026 03:30"},
    };
    for (const char* serverZone : {"America/New_York", "UTC"}) {
        // PostgreSQL applies a zone set for a database to new sessions only, which is why the
        // connections are dropped and opened again right after this.
        execute(QStringLiteral("alter database %1 set TimeZone = '%2'").arg(mDatabase, QLatin1String(serverZone)));
        DE1().reset();
        cn().Close();
        cn().Open(test::serverParams(mDatabase));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(serverZone) + " " + c.instant + " " + c.birth);
            // Replaces the server's clock with a fixed instant. The cast to a timestamp without
            // zone gives the wall clock of the session's own zone, so with a server on UTC the
            // result is right only if the session has been switched to the unit's zone.
            execute(QStringLiteral("create or replace function dbo.CVTGetDate() returns timestamp(3) language sql "
                                   "stable as $$ select (timestamptz '%1+00')::timestamp(3) $$")
                        .arg(QLatin1String(c.instant)));
            PregnancyData& r = newRecord();
            r.setInfantBirthDate(c.day);
            r.setInfantBirthTime(QString::fromLatin1(c.birth));
            r.setAssignedEDC(c.day.addDays(60).toString(Qt::ISODate));
            r.Add();
            // An empty text has the terminating zero as its first character, so this is true just
            // for the cases that expect a refusal.
            if (*c.wallClock) {
                EXPECT_EQ(entries(), (Entries{{"InfantBirthDate", QStringLiteral("Infant birth date/time cannot be later "
                                                                                 "than the current date/time which is ") +
                                                                      QLatin1String(c.wallClock)}}));
                EXPECT_EQ(count("InfantLiveBirths"), 0);
            } else {
                EXPECT_EQ(entries(), Entries{});
                EXPECT_EQ(count("InfantLiveBirths"), 1);
                // The program's stamp and the server's own (the audit rows) read the unit's clock.
                const QString unitNow = c.day == QDate(2026, 12, 15) ? QStringLiteral("2026-12-15 19:38:20")
                                                                     : QStringLiteral("2026-03-08 03:30:00");
                EXPECT_EQ(scalar("select to_char(UpdatedOn, 'YYYY-MM-DD HH24:MI:SS') from InfantLiveBirths").toString(),
                          unitNow);
                // The distinct stamps of the audit rows are joined into one text. It equals a
                // single time only if all rows carry the same one, so a row stamped in another
                // zone would show as a second value.
                EXPECT_EQ(scalar("select string_agg(distinct to_char(updateDateTime, 'YYYY-MM-DD HH24:MI:SS'), ' ') "
                                 "from AuditTrail")
                              .toString(),
                          unitNow);
            }
            clearSavedRecords();
            execute("delete from Infants");
        }
    }
}

// A session opened before the clocks go forward and used after it reads the
// hour after, also on a workstation whose zone the server knows by no name.
TEST_F(PregnancyDataSaveTest, ASessionOpenedBeforeTheClocksGoForwardReadsTheUnitsHourAfterIt) {
    // Stored before the connection is reopened below, so that the new session finds it. The
    // workstation's zone is given as a file path, which is no zone name the server could take
    // over.
    execute("insert into Settings (Setting, CurrentValue) values ('UnitTimeZone', 'America/New_York')");
    test::WorkstationZone workstation(":/usr/share/zoneinfo/America/New_York");
    // Fixes the server's clock at an instant given in UTC and can be called again while the
    // session stays open. That is the point here: the time moves over the clock change without a
    // reconnect.
    const auto serverNow = [this](const char* instant) {
        execute(QStringLiteral("create or replace function dbo.CVTGetDate() returns timestamp(3) language sql "
                               "stable as $$ select (timestamptz '%1+00')::timestamp(3) $$")
                    .arg(QLatin1String(instant)));
    };
    serverNow("2026-03-08 06:59:00");   // 01:59 in New York
    DE1().reset();
    cn().Close();
    cn().Open(test::serverParams(mDatabase));
    EXPECT_EQ(GetServerDateTime(), makeDateTime(QDate(2026, 3, 8), QTime(1, 59)));
    // Two minutes after the first reading the wall clock has moved from 01:59 to 03:01. A session
    // that had kept the winter offset of five hours would read 02:01 here.
    serverNow("2026-03-08 07:01:00");   // 03:01, the clocks having gone forward
    EXPECT_EQ(GetServerDateTime(), makeDateTime(QDate(2026, 3, 8), QTime(3, 1)));
    // One minute after the current 03:01 and one minute before it: the first birth is refused, the
    // second is saved.
    for (const char* birth : {"03:02", "03:00"}) {
        SCOPED_TRACE(birth);
        PregnancyData& r = newRecord();
        r.setInfantBirthDate(QDate(2026, 3, 8));
        r.setInfantBirthTime(QString::fromLatin1(birth));
        r.setAssignedEDC(QStringLiteral("2026-04-01"));
        r.Add();
        // The comparison goes through QLatin1String because == on two C strings would compare
        // addresses and not text.
        if (QLatin1String(birth) == QLatin1String("03:02")) {
            EXPECT_EQ(entries(), (Entries{{"InfantBirthDate", "Infant birth date/time cannot be later than the current "
                                                              "date/time which is 03/08/2026 03:01"}}));
        } else {
            EXPECT_EQ(entries(), Entries{});
            EXPECT_EQ(scalar("select to_char(UpdatedOn, 'YYYY-MM-DD HH24:MI') from InfantLiveBirths").toString(),
                      QStringLiteral("2026-03-08 03:01"));
        }
    }
}

// Values typed in different forms are stored in one: the method in capitals, the time without
// seconds, and the date as midnight of the day whether it came as a date or as text. The same
// values appear in the birth row, the delivery row and the birth measurement.
TEST_F(PregnancyDataSaveTest, BirthAndDeliveryValuesAreStoredInTheirNormalForm) {
    PregnancyData& r = newRecord();
    r.setUltimateDeliveryMethod(QStringLiteral("c"));
    r.setInfantBirthTime(QStringLiteral("08:15:42"));
    r.setInfantBirthDate(QStringLiteral("6/14/2020"));
    r.setMotherAdrZip4(QStringLiteral("1234"));
    r.setMotherAdrState(QStringLiteral("OH"));
    r.Add();
    EXPECT_EQ(entries(), Entries{});
    EXPECT_EQ(scalar("select concat_ws('|', BirthDate, BirthTime, UltimateDeliveryMethod) from InfantLiveBirths").toString(),
              "2020-06-14 00:00:00|1899-12-30 08:15:00|C");
    // The text "6/14/2020" has been replaced in the record by a real date and time, so later
    // comparisons with the stored value are between equal types.
    EXPECT_EQ(r.InfantBirthDate(), QVariant(QDateTime(QDate(2020, 6, 14), QTime(0, 0))));
    EXPECT_EQ(scalar("select UltimateDeliveryMethod from PregnancyDeliveryStatistics").toString(), "C");
    // The birth measurement is written from the birth data with an AdmitID of 0, the value these
    // rows carry when they belong to no stay.
    EXPECT_EQ(scalar("select concat_ws('|', DataDate, DataTime, Weight, AdmitID) from Vitals").toString(),
              "2020-06-14 00:00:00|1899-12-30 08:15:00|1250|0");
    EXPECT_EQ(scalar("select concat_ws('|', MotherAddrState, MotherAddrZipCode4) from PregnancyMotherDemog").toString(),
              "OH|1234");

    PregnancyData& blank = newRecord();
    blank.Add();
    // A delivery method left blank becomes U, in the record as well as in the stored row.
    EXPECT_EQ(blank.UltimateDeliveryMethod().toString(), "U");
    EXPECT_EQ(scalar("select count(*) from InfantLiveBirths where UltimateDeliveryMethod = 'U'").toInt(), 1);
}

// Checks of the mother's address and payers, the delivery and the doctors. As with the infant, the
// primary payer is matched by its first nine characters and the secondary one as a whole. Some
// messages are listed under a name that differs from the property, such as Motherpager or
// FetusMembranesRuptureDate, so code that looks for the box must use the reported name.
TEST_F(PregnancyDataSaveTest, DemographicsAndDeliveryChecks) {
    struct Case {
        const char* property;
        QVariant value;
        Entries expected;
    };
    const Case cases[] = {
        {"MotherAdrZip4", QStringLiteral("123"), {{"MotherAdrZip4", "Mother zip + 4 must be 4 characters"}}},
        {"MotherAdrState", QStringLiteral("OO"), {{"MotherAdrState", "State Code for mother address is marked as inactive."}}},
        {"MotherAdrState", QStringLiteral("ZZ"), {{"MotherAdrState", "State Code for mother address not found."}}},
        {"MotherPayer1", QStringLiteral("MEDICAID1-PLAN"), {}},
        {"MotherPayer2", QStringLiteral("MEDICAID1-PLAN"), {{"MotherPayer2", "Secondary Payer Code ID not found."}}},
        {"MotherEducation", QStringLiteral("twelve"),
         {{"MotherEducation", "Years of education is non-numeric.  It must be between 0 and 100."}}},
        {"MotherPager", QString(21, u'5'), {{"Motherpager", "Mother pager number must be 20 characters or less"}}},
        {"MotherAge", 151, {{"MotherAge", "Mother age must be between 1 and 150."}}},
        {"MotherAge", 150, {}},
        {"EstimatedBloodLoss", -1, {{"EstimatedBloodLoss", "Estimated blood must be between 0 and 32,000."}}},
        {"WeightGain", QStringLiteral("lots"), {{"WeightGain", "Weight Gain is non-numeric"}}},
        {"DeliveryStartDate", QStringLiteral("soon"), {{"DeliveryStartDate", "Delivery start date (soon) is not a valid date."}}},
        {"DeliveryPhysicianDocId", QStringLiteral("X"),
         {{"DeliveryPhysicianDocId", "Delivery physician  doctor ID (X) cannot be found."}}},
        {"InfantDoctorIDPediatrician", QStringLiteral("X"),
         {{"InfantDoctorIDPediatrician", "Pediatrician ID cannot be found. doctor ID (X) cannot be found."}}},
        {"InfantDateTeamReturned", QStringLiteral("never"),
         {{"InfantDateTeamReturned", "Date Team Returned is not a valid date."}}},
        {"MembranesRuptureDate", QStringLiteral("31/31/2020"),
         {{"FetusMembranesRuptureDate", "Fetus Membranes Rupture Date (31/31/2020) is an invalid date."}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property);
        SCOPED_TRACE(c.value.toString().toStdString());
        PregnancyData& r = newRecord();
        r.setMotherBirthDate(QVariant());   // the age is given, not computed
        r.setValue(QString::fromLatin1(c.property), c.value);
        r.Add();
        EXPECT_EQ(entries(), c.expected);
        EXPECT_EQ(count("Infants"), c.expected.empty() ? 1 : 0);
        clearSavedRecords();
        execute("delete from Infants");
    }
}

// One value on the billing side is enough to write the billing row. The doctor was left empty, and
// UNK is stored in its place.
TEST_F(PregnancyDataSaveTest, BillingWithoutAPediatricianStoresUnknown) {
    PregnancyData& r = newRecord();
    r.setInfantAdmitComments(QStringLiteral("Seen at birth"));
    r.Add();
    EXPECT_EQ(entries(), Entries{});
    EXPECT_EQ(scalar("select concat_ws('|', DoctorIDPediatrician, Comments) from InfantDataForStandAloneBilling").toString(),
              "UNK|Seen at birth");
}

// The stored state OO is inactive, and a new record naming it is refused. Here it was loaded and
// not changed, so the edit passes. The city is changed so that the row is really written.
TEST_F(PregnancyDataSaveTest, AnInactiveStateIsAcceptedWhenAPregnancyIsEdited) {
    addTwins();
    execute("update PregnancyMotherDemog set MotherAddrState = 'OO'");
    PregnancyData& r = retrieved();
    EXPECT_EQ(r.MotherAdrState(), "OO");
    // Even with this flag on, an edit must treat the loaded row as existing: the audit rows
    // expected below are changes and not inserts.
    gNewPregnancy = true;
    r.setMotherAdrCity(QStringLiteral("Shelbyville"));
    r.Change();
    EXPECT_EQ(entries(), Entries{});
    EXPECT_EQ(scalar("select MotherAddrCity from PregnancyMotherDemog").toString(), "Shelbyville");
    EXPECT_EQ(audits({"PregnancyMotherDemog"}),
              (std::vector<AuditEntry>{{"PregnancyMotherDemog", "Chg", 7}, {"PregnancyMotherDemog", "Chg", 8}}));
}

// A code that was loaded and left alone passes, even when its list no longer has it; a code that
// was changed has to be valid. Thus the stored basis Dubowitz is accepted, while Dubowitz2, typed
// over it, is refused.
TEST_F(PregnancyDataSaveTest, AStoredCodeIsCheckedOnlyOnceItsBoxChanges) {
    addTwins();
    // Codes stored before the lists lost them or their doctor was made inactive.
    execute("update InfantLiveBirths set BasisOfGestationalAge = 'Dubowitz', HospitalID = 'H0' where PatientID = 7");
    execute("update Infants set GenderCodeID = 'Z', EthnicID = 'GONE' where PatientID = 7");
    execute("update Fetuses set GenderCodeID = 'Z' where FetusID = 1");
    // OB2 has no group in the staff list, and GONE in the next line has no staff row at all. If
    // the save looked the groups up again for unchanged doctors, OLDGRP and G9 would be lost.
    execute("update Pregnancies set DoctorIDPrimaryOB = 'OB2', DoctorGroupIDPrimaryOB = 'OLDGRP'");
    execute("update PregnancyDeliveryStatistics set DoctorIDDelivering = 'GONE', DoctorGroupIDDelivering = 'G9'");
    execute("update PregnancyMotherDemog set MotherReligionID = 'GONE'");
    struct Case {
        const char* property;
        QVariant value;
        Entries expected;
    };
    const Case cases[] = {
        {nullptr, {}, {}},
        {"GestationalAgeBasis", QStringLiteral("Dubowitz2"), {{"GestationalAgeBasis", "Basis of gestational age is invalid."}}},
        {"InfantGender", QStringLiteral("Y"), {{"InfantGender", "Infant gender ID not found."}}},
        {"InfantEthnicity", QStringLiteral("GONE2"), {{"InfantEthnicity", "Infant Ethnicity ID not found."}}},
        {"BirthHospital", QStringLiteral("H9"), {{"BirthHospital", "Birth Hospital ID not found."}}},
        {"PrimaryOB", QStringLiteral("OB3"), {{"PrimaryOB", "Primary OB  doctor ID (OB3) cannot be found."}}},
        {"MotherReligion", QStringLiteral("NONE"), {{"MotherReligion", "Religion Code ID not found."}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property ? c.property : "untouched codes");
        PregnancyData& r = retrieved();
        // Makes a successful save visible. The refused cases must leave the name at Ann.
        r.setInfantFirstName(QStringLiteral("Anna"));
        r.setMotherAdrCity(QStringLiteral("Shelbyville"));
        if (c.property) r.setValue(QString::fromLatin1(c.property), c.value);
        r.Change();
        EXPECT_EQ(entries(), c.expected);
        EXPECT_EQ(scalar("select FirstName from Infants where PatientID = 7").toString(),
                  c.expected.empty() ? "Anna" : "Ann");
        execute("update Infants set FirstName = 'Ann' where PatientID = 7");
    }
    // The stored codes and the doctors' groups stay as they were.
    EXPECT_EQ(scalar("select concat_ws('|', b.BasisOfGestationalAge, b.HospitalID, i.GenderCodeID, i.EthnicID, "
                     "p.DoctorIDPrimaryOB, p.DoctorGroupIDPrimaryOB, s.DoctorIDDelivering, s.DoctorGroupIDDelivering, "
                     "d.MotherReligionID) from InfantLiveBirths b, Infants i, Pregnancies p, "
                     "PregnancyDeliveryStatistics s, PregnancyMotherDemog d where b.PatientID = 7 and i.PatientID = 7")
                  .toString(),
              "Dubowitz|H0|Z|GONE|OB2|OLDGRP|GONE|G9|GONE");

    // A new infant's codes are checked as typed.
    PregnancyData& added = newRecord();
    // The same text that was accepted as a stored value is refused here, because a new infant has
    // no earlier value to compare with.
    added.setGestationalAgeBasis(QStringLiteral("Dubowitz"));
    added.Add();
    EXPECT_EQ(entries(), (Entries{{"GestationalAgeBasis", "Basis of gestational age is invalid."}}));
}

// Empty text and text made of blanks both end up as null, when a stored value is cleared and also
// when the box of a new infant was never filled.
TEST_F(PregnancyDataSaveTest, AnEmptiedTextIsStoredAsNull) {
    addTwins();
    execute("update Infants set MiddleName = 'Mae', alsoknownas = 'Annie' where PatientID = 7");
    execute("update InfantDataForStandAloneBilling set Comments = 'x'");
    PregnancyData& r = retrieved();
    r.setInfantMiddleName(QString());
    r.setInfantAKA(QStringLiteral("  "));
    r.setMotherAdrCity(QString());
    r.setBirthHistoryComments(QString());
    r.Change();
    EXPECT_EQ(entries(), Entries{});
    EXPECT_EQ(scalar("select count(*) from Infants where PatientID = 7 and MiddleName is null and alsoknownas is null")
                  .toInt(),
              1);
    EXPECT_EQ(scalar("select count(*) from PregnancyMotherDemog where MotherAddrCity is null").toInt(), 1);
    EXPECT_EQ(scalar("select count(*) from PregnancyComments where BirthHistoryComments is null").toInt(), 1);

    // A new infant's boxes left empty are Null too.
    PregnancyData& added = newRecord();
    added.setInfantMiddleName(QString());
    added.setInfantAKA(QStringLiteral(" "));
    added.setMotherAdrCity(QString());
    added.Add();
    EXPECT_EQ(entries(), Entries{});
    EXPECT_EQ(scalar("select count(*) from Infants where PatientID = $1 and MiddleName is null and alsoknownas is null",
                     {added.InfantID()})
                  .toInt(),
              1);
    // coalesce gives the first of the three columns that is not null. A result of zero shows that
    // no infant has an empty text there in place of null.
    EXPECT_EQ(scalar("select count(*) from Infants where coalesce(MiddleName, alsoknownas, FatherEmail)::text = ''")
                  .toInt(),
              0);
}

TEST_F(PregnancyDataSaveTest, AFailingLateDoctorCheckFailsTheSave) {
    // With the column renamed, the query that looks up the doctor and the group fails as a whole.
    // This stands for a database error inside a check, which must end the save and not count as a
    // doctor who was not found.
    execute("alter table MedicalStaff rename column MedicalGroupID to GroupGone");
    PregnancyData& r = newRecord();
    r.setDeliveryPhysicianDocId(QStringLiteral("OB1"));
    r.Add();
    const Entries found = entries();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].field, "CriticalError");
    EXPECT_EQ(count("Infants"), 0);
    // The delivery step comes after the infant, mother and pregnancy have been written, so the
    // zero counts show that the earlier steps were undone too.
    EXPECT_EQ(count("PregnancyDeliveryStatistics"), 0);
    EXPECT_EQ(count("CriticalErrorLog"), 1);
}

TEST_F(PregnancyDataSaveTest, ASecondTwinGetsTheNextFetusNumberAndItsInfantNamesTheNewFetus) {
    addTwins();
    // Turns the twins into a single infant 7 with fetus 1. The birth row and the infant go before
    // the fetus they refer to.
    execute("delete from InfantLiveBirths where PatientID = 8");
    execute("delete from Infants where PatientID = 8");
    execute("delete from Fetuses where FetusID = 2");
    PregnancyData& r = newRecord();
    gNewMother = gNewPregnancy = false;
    gCurrentMotherID = 3;
    gCurrentPregnancyID = 5;
    r.Add();
    EXPECT_EQ(entries(), Entries{});
    // A new key, never the deleted fetus's: its second number within the mother.
    EXPECT_GT(gFetusID, 2);
    EXPECT_EQ(scalar("select concat_ws('|', PregnancyID, FetusIDWithinMother, GenderCodeID) from Fetuses "
                     "where FetusID = $1", {gFetusID}).toString(),
              "5|2|F");
    // The infant is written first and gets the link to its fetus afterwards, so this checks that
    // the second step took place with the new key.
    EXPECT_EQ(scalar("select FetusID from Infants where PatientID = $1", {r.InfantID()}).toInt(), gFetusID);
    EXPECT_EQ(scalar("select FetusIDWithinMother from Fetuses where FetusID = 1").toInt(), 1);

    // A pregnancy without a numbered fetus takes no further infant.
    execute("update Fetuses set FetusIDWithinMother = null");
    PregnancyData& again = newRecord();
    // The ids of mother 3 and pregnancy 5 are still set from the first save; only the flags were
    // changed by newRecord().
    gNewMother = gNewPregnancy = false;
    again.Add();
    EXPECT_EQ(entries(), (Entries{{"PregnancyID", "Pregnancy ID not found for multiple fetuses."}}));
    // Infant 7 and the one added by the first save.
    EXPECT_EQ(count("Infants"), 2);
}

// The birth measurement is found by the birth moment that was stored before and is replaced by one
// at the new moment, here moved from 08:15 to 08:20. The measurement of 06-20 also has AdmitID 0
// and must stay.
TEST_F(PregnancyDataSaveTest, ASaveReplacesOnlyTheBirthMeasurementRow) {
    addTwins();
    execute("insert into Vitals (OrgID, PatientID, DataDate, DataTime, Weight, AdmitID) values "
            "('A1', 7, '2020-06-14', '1899-12-30 08:15', 1250, 0), ('A1', 7, '2020-06-20', '1899-12-30 09:00', 1400, 0)");
    PregnancyData& r = retrieved();
    r.setInfantBirthTime(QStringLiteral("08:20"));
    r.Change();
    EXPECT_EQ(entries(), Entries{});
    // Saves again without an edit. The record has to know by now that the birth row is at 08:20;
    // had it kept looking for 08:15, a second birth row would be left in the result below.
    r.Change();
    EXPECT_EQ(entries(), Entries{});
    EXPECT_EQ(scalar("select string_agg(concat_ws(' ', DataDate::date, DataTime::time, Weight), ', ' order by DataDate) "
                     "from Vitals where PatientID = 7").toString(),
              "2020-06-14 08:20:00 1250, 2020-06-20 09:00:00 1400");
}

// A unit in New York: a birth moved within the hour the clocks skip, or the
// hour they repeat, moves its birth measurement like any other.
TEST_F(PregnancyDataSaveTest, InNewYorkABirthMovedInTheHourOfAClockChangeMovesItsOneBirthMeasurement) {
    execute("insert into Settings (Setting, CurrentValue) values ('UnitTimeZone', 'America/New_York')");
    // The workstation runs on UTC while the unit's setting says New York, so the two disagree
    // during the whole test.
    test::WorkstationZone utc("UTC");
    DE1().reset();
    cn().Close();
    cn().Open(test::serverParams(mDatabase));
    addTwins();
    struct Case {
        const char* day;
        const char* from;
        const char* to;
    };
    // On 2026-03-08 the times from 02:00 to 02:59 do not exist in New York, and on 2026-11-01
    // those from 01:00 to 01:59 occur twice. A conversion through the zone could turn 02:30 into a
    // different time and miss the stored row, so dates and times have to be compared as they are
    // written.
    const Case cases[] = {
        {"2026-03-08", "02:30", "02:45"},   // the clocks go forward at 02:00
        {"2026-03-08", "03:15", "02:15"},
        {"2026-11-01", "01:30", "01:45"},   // and back at 02:00: 01:00 to 01:59 twice
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.day) + " " + c.from + " -> " + c.to);
        execute(QStringLiteral("update InfantLiveBirths set BirthDate = '%1', BirthTime = '1899-12-30 %2' "
                               "where PatientID = 7")
                    .arg(QLatin1String(c.day), QLatin1String(c.from)));
        execute("update Pregnancies set AssignedEDC = $1", {QDate::fromString(QString::fromLatin1(c.day), Qt::ISODate).addDays(30)});
        execute("delete from Vitals");
        // The measurement gets exactly the date and time of the birth row set above, since that is
        // how the save recognises it.
        execute(QStringLiteral("insert into Vitals (OrgID, PatientID, DataDate, DataTime, Weight, AdmitID) values "
                               "('A1', 7, '%1', '1899-12-30 %2', 1250, 0)")
                    .arg(QLatin1String(c.day), QLatin1String(c.from)));
        PregnancyData& r = retrieved();
        r.setInfantBirthTime(QString::fromLatin1(c.to));
        r.Change();
        EXPECT_EQ(entries(), Entries{});
        // All measurements of the infant are joined into one text. If the old row had been missed,
        // the text would hold two entries instead of the moved one.
        EXPECT_EQ(scalar("select string_agg(concat_ws(' ', DataDate::date, to_char(DataTime, 'HH24:MI'), Weight), ', ') "
                         "from Vitals where PatientID = 7")
                      .toString(),
                  QStringLiteral("%1 %2 1250").arg(QLatin1String(c.day), QLatin1String(c.to)));
    }
}

// The birth date and AdmitID 0 are not enough to identify the birth measurement: the row at 20:00
// shares both. The time decides, so a save without edits leaves both rows with their weights.
TEST_F(PregnancyDataSaveTest, AnotherRowOutsideAStayOnTheBirthDateLeavesTheBirthMeasurement) {
    addTwins();
    execute("insert into Vitals (OrgID, PatientID, DataDate, DataTime, Weight, AdmitID) values "
            "('A1', 7, '2020-06-14', '1899-12-30 08:15', 1250, 0), ('A1', 7, '2020-06-14', '1899-12-30 20:00', 1230, 0)");
    PregnancyData& r = retrieved();
    r.Change();
    EXPECT_EQ(entries(), Entries{});
    EXPECT_EQ(scalar("select string_agg(concat_ws(' ', DataTime::time, Weight), ', ' order by DataTime) "
                     "from Vitals where PatientID = 7").toString(),
              "08:15:00 1250, 20:00:00 1230");
}

// A save without a pediatrician stores "UNK"; the next save of that infant takes it back as it is.
TEST_F(PregnancyDataSaveTest, TheStoredUnknownPediatricianPassesTheNextSuperbillSave) {
    PregnancyData& r = newRecord();
    r.setUltimateDeliveryMethod(QStringLiteral("V"));
    r.Add_Superbill();
    ASSERT_EQ(entries(), Entries{});
    // Copied now, because replacing the record below destroys the object that r refers to.
    const std::int32_t infant = r.InfantID();
    ASSERT_EQ(scalar("select DoctorIDPediatrician from InfantDataForStandAloneBilling").toString(), "UNK");
    record = std::make_unique<PregnancyData>();
    record->Retrieve_Superbill(infant);
    gCurrentPatientID = infant;
    // An edit beside the doctor, so that the billing row is written again with UNK in it. No staff
    // row of that name is inserted in SetUp().
    record->setInfantAdmitComments(QStringLiteral("Seen again"));
    record->Change_Superbill();
    EXPECT_EQ(entries(), Entries{});
    EXPECT_EQ(scalar("select concat_ws('|', DoctorIDPediatrician, Comments) from InfantDataForStandAloneBilling")
                  .toString(),
              "UNK|Seen again");
}

// An edit through the superbill calls must not lose what other forms entered: birth order 2 of 2,
// the location, the mother's maiden name and the number of fetuses. An infant added the same way
// gets birth order 1 of 1 and the usual audit rows.
TEST_F(PregnancyDataSaveTest, TheSuperbillFormKeepsATwinsOrderAndLocationAndAuditsWhatItAdds) {
    addTwins();
    execute("update Mothers set MaidenLastName = 'Smith', ssn = '123-45-6789'");
    execute("update InfantLiveBirths set LocationID = 'L2' where PatientID = 8");
    // Two stays of infant 8 with the referral P. The edit sets O, and the result "P,O" shows that
    // it reached the later stay of 2020-07-01 and not the first.
    execute("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime, referredby) values "
            "('A1', 1, 8, '2020-06-14', '1899-12-30 09:00', 'P'), ('A1', 2, 8, '2020-07-01', '1899-12-30 09:00', 'P')");
    record = std::make_unique<PregnancyData>();
    record->Retrieve_Superbill(8);
    gCurrentPatientID = 8;
    record->setInfantReferredBy(QStringLiteral("o"));
    record->Change_Superbill();
    EXPECT_EQ(entries(), Entries{});
    EXPECT_EQ(scalar("select concat_ws('|', BirthOrder, OutOfTotalBirths, LocationID) from InfantLiveBirths "
                     "where PatientID = 8").toString(),
              "2|2|L2");
    EXPECT_EQ(scalar("select concat_ws('|', MaidenLastName, ssn) from Mothers").toString(), "Smith|123-45-6789");
    EXPECT_EQ(scalar("select TotalNumberOfFetuses from Pregnancies").toInt(), 2);
    // Only the latest stay takes the referral.
    EXPECT_EQ(scalar("select string_agg(referredby, ',' order by AdmitID) from InfantAdmits").toString(), "P,O");

    // Removes the audit rows of the edit above, so the comparison below holds just those of the
    // infant added next.
    execute("delete from AuditTrail");
    PregnancyData& added = newRecord();
    added.setUltimateDeliveryMethod(QStringLiteral("V"));
    added.Add_Superbill();
    EXPECT_EQ(entries(), Entries{});
    // Infant 9 follows the twins 7 and 8. In this kind of save the billing row comes right after
    // the infant and before the birth row, and the last entry is the change that links the infant
    // to its fetus.
    EXPECT_EQ(audits({"InfantLiveBirths", "Fetuses", "Infants", "InfantDataForStandAloneBilling"}),
              (std::vector<AuditEntry>{{"Infants", "Ins", 9},
                                       {"InfantDataForStandAloneBilling", "Ins", 9},
                                       {"InfantLiveBirths", "Ins", 9},
                                       {"Fetuses", "Ins", 9},
                                       {"Infants", "Chg", 9}}));
    EXPECT_EQ(scalar("select concat_ws('|', BirthOrder, OutOfTotalBirths) from InfantLiveBirths where PatientID = 9")
                  .toString(),
              "1|1");
}

} // namespace
