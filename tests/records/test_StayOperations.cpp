/*
 * Runs the InfantHospitalStay operations against a test database: admission, change, delete, room
 * stays, discharge and the host's entry of a new infant. A test fills a stay through its setters,
 * calls an operation, and reads the outcome from three places: the global error list, the tables,
 * and the audit trail. SetUp seeds two sites so that the next admission gets key 41, a number many
 * tests rely on, and replaces the rules processor with one that records events and can fail on
 * demand. Because the errors, the current admission and the rules flags are globals, entries() is
 * read right after the operation it belongs to, and TearDown resets what was set.
 */
#include "support/TestDb.h"
#include "support/References.h"

#include <functional>

#include <gmock/gmock.h>

#include "core/Globals.h"
#include "core/RulesEvents.h"
#include "core/SiteSettings.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/RuntimeError.h"
#include "data/modDBFunctions.h"
#include "host/InfantEntryDialog.h"
#include "records/HostAdmission.h"
#include "records/InfantHospitalStay.h"
#include "records/RecordValue.h"
#include "records/registerRecords.h"
#include "startup/modSettings.h"

using namespace tavrel;

namespace {

// One reported error copied by value, so that whole lists can be compared. The comparison is exact
// on both texts: doubled blanks, leading blanks and the trailing blank in "AccountNumber " all
// count.
struct Entry {
    QString field;
    QString message;
    bool operator==(const Entry&) const = default;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// Entry. Without it a failed comparison would print raw bytes instead of the two texts.
void PrintTo(const Entry& e, std::ostream* os) {
    *os << "(" << e.field.toStdString() << ", " << e.message.toStdString() << ")";
}

using Entries = std::vector<Entry>;

// Copies the global list in the order the errors were added, so an expected list also fixes the
// order of the checks. A missing list and an empty one both give an empty result, which the tests
// read as "no error".
Entries entries() {
    Entries list;
    // The pointer can be null: TearDown resets it, so a test may start with no list at all.
    if (gInfantHospitalStayErrors)
        for (const auto& item : *gInfantHospitalStayErrors) list.push_back({item->ErrorField(), item->ErrorMessage()});
    return list;
}

// The time defaults to midnight, which makes at(2024, 3, 5) the form of a date column, while
// at(2024, 3, 5, 14, 37) is a full moment as the events carry it.
QDateTime at(int y, int m, int d, int h = 0, int mi = 0, int s = 0) { return makeDateTime(QDate(y, m, d), QTime(h, mi, s)); }
// Times of day are stored on the zero date 1899-12-30, so clock(14, 37) equals the '1899-12-30
// 14:37' written in the SQL texts.
QDateTime clock(int h, int mi, int s = 0) { return timeOnZeroDate(QTime(h, mi, s)); }

// What the recording rules processor was called with, one element per call. The callback's first
// argument is not kept.
struct RaisedEvent {
    QString code;
    QDateTime moment;
    QString key;
    std::int32_t patient;
};

// The seed rows are chosen as pairs: one that passes a check and one that fails it, such as an
// active and an inactive doctor. Changing a seeded key or date shifts the literal numbers and
// messages expected further down.
class StayOperationsTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        gOrgID = QStringLiteral("A1");
        gUserID = QStringLiteral("JD");
        // The global switch and the AuditTrailInsertOn setting below are both on, because the
        // tests count audit rows for inserts as well as for changes and deletes.
        gAuditTrailOn = true;
        // The audit rows must name the stay's infant, not the patient the context holds.
        gCurrentPatientID = 99;
        installSettingsStore();
        // An account number is not required here, yet one already used by another infant is still
        // refused, as the AC8 cases show.
        execute("insert into Settings (Setting, CurrentValue) values ('AuditTrailInsertOn', 'True'), "
                "('RequireAccountNumber', 'False')");
        // The pregnancies go in before the infants because infant 7 names pregnancy 70. No seeded
        // infant belongs to 71, which makes it the control for maternal risks that must raise
        // nothing.
        test::storePregnancy(cn(), QStringLiteral("A1"), 70);
        test::storePregnancy(cn(), QStringLiteral("A1"), 71);
        test::storeInfant(cn(), QStringLiteral("B2"), 3);
        execute("insert into Infants (OrgID, PatientID, MedicalRecordNumber, LastName, PregnancyID) values "
                "('A1', 7, 'M7', 'Doe', 70), ('A1', 8, 'M8', 'Roe', null)");
        // Infant 7's birth on 2024-03-01 08:00 is the lower bound for an admission: 07:59:59 on
        // that day is refused.
        execute("insert into InfantLiveBirths (OrgID, PatientID, BirthDate, BirthTime) values "
                "('A1', 7, '2024-03-01', '1899-12-30 08:00'), ('A1', 8, '2004-01-01', '1899-12-30 08:00')");
        // The refusal of an open room stay shows DeptName, so the text "Pediatrics" in the
        // discharge test comes from this row and not from the key PEDS.
        execute("insert into Departments (OrgID, DepartmentID, DeptName, OurService) values "
                "('A1', 'NICU', 'Intensive Care', 1), ('A1', 'PEDS', 'Pediatrics', 0)");
        // D1 passes the doctor checks, D2 is found but inactive, and a key absent from the table,
        // such as NOPE, tests the third outcome.
        execute("insert into MedicalStaff (MedicalStaffID, Active, FirstName, LastName, StaffCategory) values "
                "('D1', 1, 'Ann', 'Attending', 'D'), ('D2', 0, 'Old', 'Doctor', 'D')");
        execute("insert into Hospitals (HospitalID, Active) values ('H1', 1), ('H0', 0)");
        // Keys count over every site.
        execute("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime, AccountNumber) values "
                "('B2', 40, 3, '2020-01-01', '1899-12-30 10:00', 'X'), "
                "('A1', 20, 8, '2020-01-01', '1899-12-30 10:00', 'AC8')");
        // Closes infant 8's stay, leaving no open admission at site A1 when a test begins.
        execute("insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate, DischargeTime) values "
                "('A1', 20, 8, '2020-01-09', '1899-12-30 10:00')");
        // The same key rule for the location history: 40 at the other site makes 41 the key of the
        // first location an admission writes.
        execute("insert into LocationsHistory (OrgID, LocationsHistoryID, PatientID, AdmitID, DataDate, DataTime) "
                "values ('B2', 40, 3, 40, '2020-01-01', '1899-12-30 10:00')");
        // The lambda holds this fixture through its captured pointer, so it must be taken out
        // again before the fixture is gone. TearDown does that first.
        setRuleEventProcessor([this](const QString&, std::int32_t patient, const QString& code, const QDateTime& moment,
                                     const QString& key) {
            // The call is recorded before the failure is considered, so a failing event also
            // appears in the list.
            events.push_back({code, moment, key, patient});
            // A failure is signalled through the three globals; the return value is 0 either way.
            // A test picks the failing event by putting its code in failEvent.
            if (failEvent == code) {
                gRulesErrorFlag = true;
                gRulesErrorText = QStringLiteral("An error occurred processing the trigger event.");
                // The log entry is handed over as a statement for the operation to run itself.
                // That lets it run after its rollback, which the test of late failures checks by
                // counting these rows.
                gRulesErrorLogSQL = QStringLiteral("insert into CriticalErrorLog (UserID, ErrorMsg) values ('JD', 'rules')");
            }
            return 0;
        });
    }
    void TearDown() override {
        setRuleEventProcessor(nullptr);
        // One test installs an admission function that captures its own local variables by
        // reference. Left in place, it would point at variables that no longer exist.
        setStayAdmission(nullptr);
        // The flag is a global set by the recording processor; left true it would carry a failure
        // into the next test.
        gRulesErrorFlag = false;
        gAuditTrailOn = false;
        gInfantHospitalStayErrors.reset();
        DbTest::TearDown();
    }

    // An admission of infant 7 that passes every test.
    void fillAdmission(InfantHospitalStay& stay) {
        stay.setInfantID(7);
        stay.setDeptID(QStringLiteral("NICU"));
        stay.setAdmitDate(at(2024, 3, 5));
        // The 52 seconds are deliberate: the stored time, the event moment and the measurement's
        // moment are all expected at 14:37.
        stay.setAdmitTime(clock(14, 37, 52));
        stay.setInfantReferredBy(QStringLiteral("P"));
        stay.setAdmitWeight(1500);
        // The working weight is passed as text, the admit weight as a number. The refusal cases
        // can therefore pass blanks or letters here and get separate messages for them.
        stay.setAdmitWorkingWeight(QStringLiteral("1450"));
        stay.setDoctorIDPrimary(QStringLiteral("D1"));
        stay.setHospTransFrom(QStringLiteral("H1"));
        stay.setAccountNumber(QStringLiteral("AC7"));
        stay.setUpdatedBy(QStringLiteral("JD"));
        // Ends up as CurrentLocation1ID of the first location history row.
        stay.setLoc1WriteOnly(QStringLiteral("POD1"));
        // The room stay starts in the admission's minute, the earliest start accepted. It passes
        // although 14:37 is before the typed 14:37:52, because the admission counts as 14:37; a
        // start of 14:36 is refused.
        stay.setDeptDateStarted(at(2024, 3, 5));
        stay.setDeptTimeStarted(clock(14, 37));
    }

    // Reads a single number from the first column of the result, so the statement has to be a
    // count.
    long count(const QString& sql) { return scalar(sql).toLongLong(); }

    // The rows an admission writes, by table.
    std::vector<long> admissionRows() {
        // The order of the seven counts is fixed, so two results compare element by element.
        // Problems are counted only once they name a stay: an unattached problem has AdmitID 0,
        // and attaching it raises the count although no row is added. The audit count covers all
        // patients.
        return {count("select count(*) from InfantAdmits where PatientID = 7"),
                count("select count(*) from Vitals where PatientID = 7"),
                count("select count(*) from LocationsHistory where PatientID = 7"),
                count("select count(*) from InfantDepartmentStays where PatientID = 7"),
                count("select count(*) from InfantDataForStandAloneBilling where PatientID = 7"),
                count("select count(*) from InfantProblems where PatientID = 7 and AdmitID <> 0"),
                count("select count(*) from AuditTrail")};
    }

    // Every row of the tables an admission writes or changes, as text.
    QString admissionRowTexts() {
        // Complements admissionRows, which cannot see a row that was changed in place. Comparing
        // this text before and after shows that a rolled back admission also restored the values.
        QString all;
        // Rows are turned to text and sorted by that text, so a row moved within its table by an
        // update does not matter. coalesce gives an empty table an empty text instead of Null.
        for (const char* table : {"Infants", "InfantAdmits", "Vitals", "LocationsHistory", "InfantDepartmentStays",
                                  "InfantDataForStandAloneBilling", "InfantProblems", "AuditTrail"})
            all += scalar(QStringLiteral("select coalesce(string_agg(t::text, '|' order by t::text), '') from %1 t")
                              .arg(QLatin1String(table)))
                       .toString() +
                   u'\n';
        return all;
    }

    // Infant 7 admitted on 2024-03-05 14:37 (AdmitID 41) with its NICU stay open.
    void admitInfant7() {
        // No room stay is seeded, so this admission's NICU stay gets key 1, which the test of room
        // changes uses directly. The next room stay gets 2.
        InfantHospitalStay stay;
        fillAdmission(stay);
        stay.HospitalAdmit();
        ASSERT_EQ(entries(), Entries{});
        // Drops the events of this admission, so that a test which looks at events afterwards sees
        // its own.
        events.clear();
    }

    // Infant 7's stay 41 as the chart holds it for its delete.
    static void holdStay41(InfantHospitalStay& stay) {
        // The moment is needed along with the keys: the delete uses it to tell the admission's own
        // measurement at 14:37 from later ones, which block the delete. It is given without
        // seconds, as it is stored.
        stay.setInfantID(7);
        stay.setAdmitID(41);
        stay.setAdmitDate(at(2024, 3, 5));
        stay.setAdmitTime(clock(14, 37));
    }

    // In order of the calls; the tests check the order as well as the content.
    std::vector<RaisedEvent> events;
    // The event code at which the recording processor reports a failure. Tests that leave it alone
    // have a processor that succeeds.
    QString failEvent;
};

// Follows one complete admission through the tables it touches. The context holds patient 99, so a
// row or event that took its patient from there instead of from the stay would show up.
TEST_F(StayOperationsTest, AdmissionWritesTheStayAndEverythingThatGoesWithItForTheStaysOwnInfant) {
    // Problem 1 has no stay yet (AdmitID 0) and must be attached to the new one; problem 2 already
    // names stay 20 and must keep it. The result is read as "41,20".
    execute("insert into InfantProblems (OrgID, InfantProblemID, PatientID, AdmitID, ProblemCodeID) values "
            "('A1', 1, 7, 0, 'RDS'), ('A1', 2, 7, 20, 'OLD')");
    // Risks 5, 6 and 7 belong to infant 7's pregnancy and each raises an event. Risk 8 belongs to
    // pregnancy 71 and must not.
    execute("insert into InfMaternalRisks (OrgID, InfMaternalRiskID, PregnancyID) values "
            "('A1', 5, 70), ('A1', 6, 70), ('A1', 7, 70), ('A1', 8, 71)");
    InfantHospitalStay stay;
    fillAdmission(stay);

    stay.HospitalAdmit();

    ASSERT_EQ(entries(), Entries{});
    EXPECT_EQ(stay.AdmitID().toInt(), 41);
    // The new key is published to the global context as well as to the stay object.
    EXPECT_EQ(gCurrentAdmitID, 41);
    EXPECT_EQ(scalar("select AdmitTime from InfantAdmits where OrgID = 'A1' and AdmitID = 41").toDateTime(), clock(14, 37));
    // Joining with || gives Null as soon as one part is Null, so a single column left unwritten
    // fails the whole comparison.
    EXPECT_EQ(scalar("select referredby || Weight || AccountNumber || HospitalIDTransferedFrom from InfantAdmits "
                     "where AdmitID = 41").toString(),
              "P1500AC7H1");
    // The admission's measurement is found by its exact minute, and the text "1450" has become a
    // number.
    EXPECT_EQ(scalar("select WorkingWeight from Vitals where PatientID = 7 and AdmitID = 41 "
                     "and DataDate = '2024-03-05' and DataTime = '1899-12-30 14:37'").toDouble(),
              1450);
    EXPECT_EQ(scalar("select CurrentLocation1ID || '/' || LocationsHistoryID || '/' || UpdatedBy from LocationsHistory "
                     "where PatientID = 7 and AdmitID = 41").toString(),
              "POD1/41/JD");
    EXPECT_EQ(scalar("select DepartmentID from InfantDepartmentStays where AdmitID = 41 and DateEnded is null").toString(),
              "NICU");
    // The referral is copied to the infant's own row too, which accounts for the "Infants:Chg"
    // audit row below.
    EXPECT_EQ(scalar("select referredby from Infants where OrgID = 'A1' and PatientID = 7").toString(), "P");
    // Neither a pediatrician nor the team's return: no empty billing row.
    EXPECT_EQ(count("select count(*) from InfantDataForStandAloneBilling where PatientID = 7"), 0);
    // Sorted by problem key, so the first number is the attached problem and the second the
    // untouched one.
    EXPECT_EQ(scalar("select string_agg(AdmitID::text, ',' order by InfantProblemID) from InfantProblems").toString(),
              "41,20");
    // Inserts, the infant's change and the attached problem, all under infant 7.
    EXPECT_EQ(scalar("select string_agg(TableName || ':' || UpdateType, ',' order by TableName) from AuditTrail "
                     "where PatientID = 7").toString(),
              "InfantAdmits:Ins,InfantDepartmentStays:Ins,InfantProblems:Chg,"
              "Infants:Chg,LocationsHistory:Ins,Vitals:Ins");
    // "is distinct from" also counts rows whose patient is Null; a plain <> would skip them.
    EXPECT_EQ(count("select count(*) from AuditTrail where PatientID is distinct from 7"), 0);

    // The first admission: "admit", then "admit1st" at the admission's minute, then one event per maternal risk.
    ASSERT_EQ(events.size(), 5u);
    // Stops the test on a wrong count above before the list is indexed here, then checks the
    // order: the general event precedes the one for a first admission.
    EXPECT_EQ(events[0].code, "admit");
    EXPECT_EQ(events[1].code, "admit1st");
    for (int i : {0, 1}) {
        EXPECT_EQ(events[i].moment, at(2024, 3, 5, 14, 37));
        // The two admission events carry the key "0", while a risk event carries the key of its
        // risk.
        EXPECT_EQ(events[i].key, "0");
        EXPECT_EQ(events[i].patient, 7);
    }
    // Joins the code of the first risk event with the three keys: "momrisk" + "5" + "6" + "7". It
    // proves that the risks come in key order and that risk 8 is absent.
    EXPECT_EQ(events[2].code + events[2].key + events[3].key + events[4].key, "momrisk567");
}

// Covers an infant who was admitted before and already has a measurement at the admission's
// minute, then deletes that admission to see that the join is undone.
TEST_F(StayOperationsTest, ALaterAdmissionRaisesOnlyAdmitAndCompletesTheVitalsAlreadyThere) {
    // The earlier stay makes this admission a later one, so "admit1st" is not raised. It has to be
    // closed by the discharge below, or the new admission would be refused for an open stay. Its
    // key 30 leaves 41 as the next one.
    execute("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime) values "
            "('A1', 30, 7, '2024-03-02', '1899-12-30 09:00')");
    execute("insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate, DischargeTime) values "
            "('A1', 30, 7, '2024-03-03', '1899-12-30 09:00')");
    // Has the admission's exact moment, no weight and no AdmitID. The admission must fill in this
    // row, not add a second one for the same minute.
    execute("insert into Vitals (OrgID, PatientID, DataDate, DataTime, HeartRate) values "
            "('A1', 7, '2024-03-05', '1899-12-30 14:37', 150)");
    execute("insert into InfantDataForStandAloneBilling (OrgID, PatientID, DateTeamReturned) values "
            "('A1', 7, '2024-03-02')");
    InfantHospitalStay stay;
    fillAdmission(stay);
    // Later than the stored 2024-03-02 and different from it, so the check below can tell a kept
    // date from an overwritten one.
    stay.setInfantDateTeamReturned(at(2024, 3, 4));

    stay.HospitalAdmit();

    ASSERT_EQ(entries(), Entries{});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, "admit");
    // The heart rate measured earlier survives, while the weight and the stay's key have been
    // added beside it.
    EXPECT_EQ(scalar("select HeartRate || '/' || Weight || '/' || AdmitID from Vitals where PatientID = 7").toString(),
              "150/1500/41");
    EXPECT_EQ(count("select count(*) from AuditTrail where TableName = 'Vitals' and UpdateType = 'Chg'"), 1);
    // The infant has another admission: the billing row keeps its date.
    EXPECT_EQ(scalar("select DateTeamReturned from InfantDataForStandAloneBilling").toDateTime(), at(2024, 3, 2));

    // Deleted, the admission takes back only what it wrote into the measurement it joined.
    InfantHospitalStay deleted;
    // A fresh object with just the keys and the moment is enough for the delete: what has to be
    // taken back from the measurement is not read from this object.
    deleted.setInfantID(7);
    deleted.setAdmitID(41);
    deleted.setAdmitDate(at(2024, 3, 5));
    deleted.setAdmitTime(clock(14, 37));
    deleted.HospitalAdmitDelete();
    ASSERT_EQ(entries(), Entries{});
    // concat_ws leaves out Null values, so the plain "150" means that weight, working weight and
    // AdmitID are all Null again. The row itself stays because it was there before the admission.
    EXPECT_EQ(scalar("select concat_ws('/', HeartRate, Weight, WorkingWeight, AdmitID) from Vitals where PatientID = 7")
                  .toString(),
              "150");
    // The count goes from 1 to 2: taking the values back is audited as a change, not as a delete.
    EXPECT_EQ(count("select count(*) from AuditTrail where TableName = 'Vitals' and UpdateType = 'Chg'"), 2);
    // The delete leaves no row about the joined measurement behind.
    EXPECT_EQ(count("select count(*) from AdmitJoinedVitals"), 0);
}

// Each case spoils a valid admission in one or more ways and expects the full list of errors in
// order. The cases with several faults show that the checks go on after the first refusal.
TEST_F(StayOperationsTest, AdmissionRefusalsComeInStepOrderAndWriteNothing) {
    // The change receives the filled stay and may alter it, the database, or both. It runs inside
    // the case's transaction.
    struct Case {
        const char* name;
        std::function<void(InfantHospitalStay&)> change;
        Entries expected;
    };
    const Case cases[] = {
        {"open stay",
         [this](InfantHospitalStay&) {
             // A stay without a discharge row is an open one. The stored 09:05:40 is shown as
             // 09:05 in the message.
             execute("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime) values "
                     "('A1', 30, 7, '2024-03-02', '1899-12-30 09:05:40')");
         },
         {{"InfantIDAdmittedNotDischarged",
           "The patient has an open service stay which began on 3/2/2024 09:05, the patient must be discharged from "
           "this service stay before another admission can be entered."}}},
        {"lower-case referral and weights",
         [](InfantHospitalStay& s) {
             // The referral code is case sensitive: "P" passes in the other tests and "p" does
             // not. A weight of 0 counts as entered but out of range, whereas a working weight of
             // blanks counts as not entered.
             s.setInfantReferredBy(QStringLiteral("p"));
             s.setAdmitWeight(0);
             s.setAdmitWorkingWeight(QStringLiteral("  "));
         },
         {{"InfantReferredBy", "Invalid infant referred by."},
          {"AdmitWeight", "Invalid admit weight (out of range)."},
          {"AdmitWorkingWeight", "Infant admit working weight must be entered."}}},
        {"empty weight, letters, inactive hospital",
         [](InfantHospitalStay& s) {
             // The counterpart of the case above: an empty weight is "must be entered" where 0 was
             // "out of range", and letters are "must be numeric" where blanks were "must be
             // entered".
             s.setAdmitWeight(EmptyValue());
             s.setAdmitWorkingWeight(QStringLiteral("heavy"));
             s.setHospTransFrom(QStringLiteral("H0"));
         },
         {{"AdmitWeight", "Infant admit weight must be entered."},
          {"AdmitWorkingWeight", "Infant admit working weight must be numeric."},
          {"HospTransFrom", "Hospital Transported From ID is marked as inactive."}}},
        {"before birth, inactive doctor, account of another infant",
         [](InfantHospitalStay& s) {
             // One second before birth at 08:00. The message shows the minute, 07:59.
             s.setAdmitDate(at(2024, 3, 1));
             s.setAdmitTime(clock(7, 59, 59));
             s.setDoctorIDPrimary(QStringLiteral("D2"));
             // In use on infant 8's stay; the message names that infant by record number, M8.
             s.setAccountNumber(QStringLiteral("AC8"));
         },
         {{"AdmitDate", "Infant admit date/time (3/1/2024 07:59) cannot be prior to infant birth date/time which is "
                        "3/1/2024 08:00"},
          {"InfantDoctorIDPrimary", "Attending doctor ID (D2) is marked as Inactive."},
          {"AccountNumber ", " Account number is already being used on patient with MRN of M8."}}},
        {"no time, no birth record",
         [this](InfantHospitalStay& s) {
             // Removes the birth row itself, so the birth check has nothing to compare with. The
             // missing time is still reported first, and neither error hides the other.
             execute("delete from InfantLiveBirths where PatientID = 7");
             s.setAdmitTime(EmptyValue());
         },
         {{"AdmitTime", "Infant admit time must be provided."}, {"InfantID", "Infant birth data not found."}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Opened before the change, so that rows a case inserts or deletes are undone with it.
        // Otherwise the open stay of the first case would refuse all the later ones.
        cn().BeginTrans();   // each case undone afterwards
        InfantHospitalStay stay;
        fillAdmission(stay);
        c.change(stay);
        // Counted after the change: the stay inserted by the first case is part of the starting
        // point, not something the admission wrote.
        const std::vector<long> before = admissionRows();

        stay.HospitalAdmit();

        EXPECT_EQ(entries(), c.expected);
        EXPECT_TRUE(stay.AdmitErrorFlag());
        EXPECT_EQ(admissionRows(), before);
        // The refusal comes before the rules processor is called at all, so rules cannot act on an
        // admission that does not exist.
        EXPECT_TRUE(events.empty());
        cn().RollbackTrans();
    }
}

// Makes the admission fail at three later and later points, after rows have been written, and
// expects the database, the stay object and the global context to be as if it had not begun.
TEST_F(StayOperationsTest, AFailureLateInTheAdmissionRollsEverythingBackAndKeepsNoKey) {
    // Would be attached to the new stay, so it is one of the changes the rollback has to undo.
    execute("insert into InfantProblems (OrgID, InfantProblemID, PatientID, AdmitID) values ('A1', 1, 7, 0)");
    // Rows the admission changes rather than adds: the measurement at its moment and the billing row.
    execute("insert into Vitals (OrgID, PatientID, DataDate, DataTime, HeartRate) values "
            "('A1', 7, '2024-03-05', '1899-12-30 14:37', 150)");
    execute("insert into InfantDataForStandAloneBilling (OrgID, PatientID, DateTeamReturned) values "
            "('A1', 7, '2024-03-02')");
    // Needed for the third case: without a risk on pregnancy 70 no "momrisk" event would be raised
    // and nothing would fail.
    execute("insert into InfMaternalRisks (OrgID, InfMaternalRiskID, PregnancyID) values ('A1', 5, 70)");
    // logRows is the running total after the case, not the case's own number. Log rows outlive the
    // rollback, so the two rules failures give 1 and then 2.
    struct Case {
        const char* name;
        std::function<void(InfantHospitalStay&)> arrange;
        Entries expected;
        long logRows;
    };
    const Case cases[] = {
        {"department refuses",
         [](InfantHospitalStay& s) { s.setDeptTimeStarted(clock(14, 36)); },
         {{"DeptDateStarted", "Room admit date/time cannot be prior to hospital admit date/time which is 3/5/2024 14:37"}},
         0},
        {"rules processor fails on admit1st",
         [this](InfantHospitalStay&) { failEvent = QStringLiteral("admit1st"); },
         {{"CriticalError", "An error occurred processing the trigger event."}},
         1},
        {"rules processor fails on a maternal risk, after the infant's row changed",
         [this](InfantHospitalStay&) { failEvent = QStringLiteral("momrisk"); },
         {{"CriticalError", "An error occurred processing the trigger event."}},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A value that is neither 0 nor the new key, so the 0 expected below proves that the
        // failed admission cleared the context and did not just leave it alone.
        gCurrentAdmitID = 5;
        // Both pictures are taken anew for each case, since they must match what that case started
        // from.
        const std::vector<long> before = admissionRows();
        const QString rowsBefore = admissionRowTexts();
        InfantHospitalStay stay;
        fillAdmission(stay);
        c.arrange(stay);

        stay.HospitalAdmit();

        EXPECT_EQ(entries(), c.expected);
        EXPECT_EQ(admissionRows(), before);
        EXPECT_EQ(admissionRowTexts(), rowsBefore);
        // The key 41 was assigned before the failure. Left in the object, it would name a stay
        // that was rolled back.
        EXPECT_EQ(stay.AdmitID().toInt(), 0);
        EXPECT_EQ(gCurrentAdmitID, 0);
        // The rules processor's log row is written after the rollback and stays.
        EXPECT_EQ(count("select count(*) from CriticalErrorLog where ErrorMsg = 'rules'"), c.logRows);
        // The operation opened the transaction and must have closed it; one left open would
        // swallow the work of the next case.
        EXPECT_FALSE(DE1().CNN1.inTransaction());
        // The failure is switched off before the next case chooses its own.
        failEvent.clear();
    }
}

// Separates two kinds of failed insert. A duplicate key leads to a new attempt with the next key;
// a violated check constraint is reported at once, although it also concerns AdmitID.
TEST_F(StayOperationsTest, OnlyADuplicateOfTheNewKeyIsRetriedAnyOtherFailureIsReportedAsItself) {
    // Another workstation takes keys 41 and 42 between the read of the largest key and the save.
    execute("create function take_keys() returns trigger language plpgsql as $$ begin "
            "if new.AdmitID in (41, 42) then raise exception 'taken' using errcode = 'unique_violation'; end if; "
            "return new; end $$");
    // The trigger raises the unique violation itself, so keys 41 and 42 look taken without any
    // rows having them.
    execute("create trigger take_keys before insert on InfantAdmits for each row execute function take_keys()");
    InfantHospitalStay stay;
    fillAdmission(stay);
    stay.HospitalAdmit();
    ASSERT_EQ(entries(), Entries{});
    // 41 is refused, 42 is refused, 43 is stored: more than one retry is needed, and the object
    // ends with the key actually saved.
    EXPECT_EQ(stay.AdmitID().toInt(), 43);
    EXPECT_EQ(count("select count(*) from InfantAdmits where PatientID = 7 and AdmitID = 43"), 1);

    // Clears the way for a second admission of the same infant: the open room stay goes, and the
    // discharge below closes stay 43.
    execute("delete from InfantDepartmentStays");
    execute("insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate, DischargeTime) values "
            "('A1', 43, 7, '2024-03-06', '1899-12-30 10:00')");
    // "not valid" skips the rows already there but applies to new ones. The next key is 44, which
    // the constraint refuses with an error other than a duplicate.
    execute("alter table InfantAdmits add constraint no_more check (AdmitID < 44) not valid");
    InfantHospitalStay second;
    fillAdmission(second);
    second.setAdmitDate(at(2024, 3, 7));
    // The room start has to move with the admission. Left at 2024-03-05 it would be before the
    // admission of 2024-03-07 and be a second reason to refuse.
    second.setDeptDateStarted(at(2024, 3, 7));
    second.HospitalAdmit();
    const Entries got = entries();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].field, "CriticalError");
    // The beginning of the message is the database's own text, so only the end, which names the
    // operation, is compared.
    EXPECT_TRUE(got[0].message.endsWith("Occured In: Infant Hospital Stay Class Module - HospitalAdmit"));
    EXPECT_EQ(count("select count(*) from InfantAdmits where PatientID = 7"), 1);
    // One log row for both admissions together: the retried duplicates of the first one were not
    // logged as critical errors.
    EXPECT_EQ(count("select count(*) from CriticalErrorLog where ErrorMsg like '%HospitalAdmit%'"), 1);
}

// One stay object is used for three attempts: without an admission, with bad values, and with good
// ones. Setters called for one attempt remain in force for the next.
TEST_F(StayOperationsTest, DepartmentAdmissionRefusesAndStoresTheStartToTheMinute) {
    InfantHospitalStay stay;
    // Infant 7 has no admission at this point, so the room admission has no stay to belong to.
    stay.setInfantID(7);
    stay.setDeptID(QStringLiteral("PEDS"));
    stay.DepartmentAdmit();
    EXPECT_EQ(entries(), (Entries{{"NoAdmit", "This infant does not have an open hospital admission record.  No  Room "
                                              "admit can be done."}}));

    admitInfant7();
    // Tomorrow by the server's date rather than a fixed day, so the check for future dates is met
    // whenever the test runs.
    stay.setDeptDateStarted(GetServerDate().addDays(1));
    stay.setDeptTimeStarted(clock(15, 0));
    // Ten characters, one over the limit. The nine characters of the next attempt are accepted,
    // which pins the boundary.
    stay.setDeptRoomnumber(QStringLiteral("0123456789"));
    stay.DepartmentAdmit();
    EXPECT_EQ(entries(), (Entries{{"DeptDateStarted", "Room stay start date must be today or earlier."},
                                  {"DeptRoomNumber", "Room number must be no more than 9 characters."}}));
    EXPECT_TRUE(stay.DeptErrorFlag());

    stay.setDeptDateStarted(at(2024, 3, 6));
    stay.setDeptTimeStarted(clock(14, 37, 52));
    stay.setDeptRoomnumber(QStringLiteral("012345678"));
    stay.DepartmentAdmit();
    ASSERT_EQ(entries(), Entries{});
    EXPECT_EQ(scalar("select TimeStarted from InfantDepartmentStays where DepartmentID = 'PEDS'").toDateTime(),
              clock(14, 37));
    // The NICU stay opened by the admission has key 1, so this one gets 2. It is accepted while
    // the NICU stay is still open.
    EXPECT_EQ(stay.DeptStayID().toInt(), 2);
}

// Changes a room stay, then ends it. The end is tried just before the start, in the start's
// minute, and once more after it has been stored.
TEST_F(StayOperationsTest, DepartmentChangeAndDischargeAuditTheirChange) {
    admitInfant7();
    const long auditRows = count("select count(*) from AuditTrail");
    InfantHospitalStay stay;
    // The infant is left unset on this object, yet the audit row is expected under patient 7: the
    // patient has to come from the stay, as the context holds 99.
    stay.setAdmitID(41);
    stay.setDeptStayID(1);
    stay.setDeptID(QStringLiteral("NICU"));
    stay.setDeptDateStarted(at(2024, 3, 5));
    // Moves the start from 14:37 to 15:10. The later discharge is measured against this new start,
    // with the seconds dropped.
    stay.setDeptTimeStarted(clock(15, 10, 30));
    stay.setDeptRoomnumber(QStringLiteral("R9"));
    stay.DepartmentAdmitUpdate();
    ASSERT_EQ(entries(), Entries{});
    EXPECT_EQ(scalar("select RoomNumber || ' ' || TimeStarted from InfantDepartmentStays").toString(),
              "R9 1899-12-30 15:10:00");
    EXPECT_EQ(count("select count(*) from AuditTrail where TableName = 'InfantDepartmentStays' and UpdateType = 'Chg' "
                    "and PatientID = 7"),
              1);

    // No key of the room stay is given: the discharge finds the open stay by infant and
    // department.
    InfantHospitalStay discharge;
    discharge.setInfantID(7);
    discharge.setDeptID(QStringLiteral("NICU"));
    discharge.setDeptDateEnded(at(2024, 3, 5));
    discharge.setDeptTimeEnded(clock(15, 9));
    discharge.DepartmentDischarge();
    EXPECT_EQ(entries(), (Entries{{"DeptDateEnded", "Room discharge date/time cannot be prior to  Room admit date/time "
                                                    "which is 3/5/2024 15:10"}}));
    // 15:10:59 is cut to 15:10 and equals the start. The end may not be before the start, but the
    // same minute is allowed.
    discharge.setDeptTimeEnded(clock(15, 10, 59));
    discharge.DepartmentDischarge();
    ASSERT_EQ(entries(), Entries{});
    EXPECT_EQ(scalar("select TimeEnded from InfantDepartmentStays").toDateTime(), clock(15, 10));
    // One audit row for the change and one for the successful discharge; the refused attempt
    // between them adds none.
    EXPECT_EQ(count("select count(*) from AuditTrail"), auditRows + 2);

    // The same object again: the stay now has an end, so no open one is found.
    discharge.DepartmentDischarge();
    EXPECT_EQ(entries(), (Entries{{"NoDeptStay", "This infant has no open  Room stay.  No  Room discharge can be done."}}));
}

// Walks the discharge through its checks with one admission from 2024-03-05 14:37 and a last blood
// count on 2024-03-15 14:45, ending with a discharge that passes.
TEST_F(StayOperationsTest, DischargeChecksTheAdmissionTheOtherStaysAndTheLastClinicalEntries) {
    admitInfant7();
    // With the NICU stay ended, the open room stay reported further down can only be the PEDS one.
    execute("update InfantDepartmentStays set DateEnded = '2024-03-15', TimeEnded = '1899-12-30 12:00'");
    execute("insert into CBC (OrgID, PatientID, AdmitID, DataDate, DataTime) values "
            "('A1', 7, 41, '2024-03-15', '1899-12-30 14:45')");
    // Sets the whole discharge and runs it, so a call on an object used before overwrites those
    // values. It does not touch the other agency, which keeps what was set earlier.
    auto discharge = [](InfantHospitalStay& stay, const QDateTime& date, const QDateTime& time) {
        stay.setInfantID(7);
        stay.setDeptID(QStringLiteral("NICU"));
        stay.setDischargeDate(date);
        stay.setDischargeTime(time);
        stay.setDischargeDocID(QStringLiteral("D1"));
        stay.setDoctorIDNeoOfRecord(QStringLiteral("D1"));
        stay.setDischargeDispositionCodeID(QStringLiteral("Home"));
        stay.setUpdatedBy(QStringLiteral("JD"));
        stay.HospitalDischarge();
    };
    InfantHospitalStay stay;
    // Exactly the admission's minute. A discharge has to be later, so equality is refused here,
    // unlike the end of a room stay.
    discharge(stay, at(2024, 3, 5), clock(14, 37));
    EXPECT_EQ(entries(), (Entries{{"DischargeDate", "Discharge date/time must be later than admit date/time which is "
                                                    "3/5/2024 14:37"}}));
    // Fifteen minutes before the blood count at 14:45. The message writes its date as 03/15/24,
    // while the admission check writes 3/5/2024.
    discharge(stay, at(2024, 3, 15), clock(14, 30));
    EXPECT_EQ(entries(), (Entries{{"DischargeDate", "Discharge date/time must be later than the last CBC date/time "
                                                    "which is 03/15/24 14:45"}}));

    // Only the fields are spoiled; the date is still 2024-03-15 14:30. The blood count error
    // therefore comes again, after the three field errors. "home" fails where "Home" passes, so
    // the disposition code is case sensitive.
    stay.setDischargeDocID(QString());
    stay.setDischargeDispositionCodeID(QStringLiteral("home"));
    stay.setTransOtherAgencyID(QStringLiteral("NOPE"));
    stay.HospitalDischarge();
    EXPECT_EQ(entries(), (Entries{{"DischargeDocID", "Discharge Doctor ID must be entered."},
                                  {"DischargeDispositionCodeID", "Discharge disposition is an invalid code."},
                                  {"TransOtherAgencyID", "Transfer to agency id not found."},
                                  {"DischargeDate", "Discharge date/time must be later than the last CBC date/time "
                                                    "which is 03/15/24 14:45"}}));

    // A stay left open in another department is named.
    execute("insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, DepartmentID, "
            "DateStarted, TimeStarted) values ('A1', 9, 7, 41, 'PEDS', '2024-03-15', '1899-12-30 12:00')");
    // The date is now past the blood count, so the open PEDS stay is the one remaining reason to
    // refuse.
    InfantHospitalStay other;
    discharge(other, at(2024, 3, 16), clock(9, 0));
    EXPECT_EQ(entries(), (Entries{{"OpenDeptStay", "This infant has an open  Room stay in Pediatrics.  Cannot be "
                                                   "discharged from hospital until this  Room stay is closed."}}));
    execute("delete from InfantDepartmentStays where InfantDepartmentStayID = 9");

    // A new object, because the first one still holds the unknown agency NOPE.
    InfantHospitalStay done;
    discharge(done, at(2024, 3, 16), clock(9, 0, 41));
    ASSERT_EQ(entries(), Entries{});
    EXPECT_EQ(scalar("select DischargeTime from InfantDischarges where AdmitID = 41").toDateTime(), clock(9, 0));
    // The location history closes at the discharge with no location.
    EXPECT_EQ(scalar("select coalesce(CurrentLocation1ID, 'null') || '/' || DataTime from LocationsHistory "
                     "where AdmitID = 41 order by LocationsHistoryID desc limit 1").toString(),
              "/1899-12-30 09:00:00");
    EXPECT_EQ(count("select count(*) from AuditTrail where TableName = 'InfantDischarges' and PatientID = 7"), 1);
}

// The doctor stored on the stay may have become inactive since the admission. Repeating that
// doctor on the discharge is accepted; naming a different one brings the normal checks for
// inactive and unknown doctors.
TEST_F(StayOperationsTest, TheStaysOwnDoctorOfRecordIsCheckedOnlyWhenTheDischargeNamesAnother) {
    admitInfant7();
    execute("update InfantDepartmentStays set DateEnded = '2024-03-05', TimeEnded = '1899-12-30 15:00'");
    // The stay's attending (its doctor of record) was made inactive after the admission.
    execute("update MedicalStaff set Active = 0 where MedicalStaffID = 'D1'");
    // An active doctor for the discharge itself, so that this check passes in each case and the
    // doctor of record decides the outcome.
    execute("insert into MedicalStaff (MedicalStaffID, Active, FirstName, LastName, StaffCategory) values "
            "('D3', 1, 'Dora', 'Discharging', 'D')");
    struct Case {
        const char* doctorOfRecord;
        Entries expected;
    };
    // The accepted case has to be last: it writes the discharge of stay 41, after which there
    // would be no open stay to discharge.
    const Case cases[] = {
        {"D2", {{"DoctorIDNeoOfRecord", "Discharge doctor ID (D2) is marked as Inactive."}}},
        {"NOPE", {{"DoctorIDNeoOfRecord", "Discharge doctor ID (NOPE) cannot be found."}}},
        // Kept as stored, whatever became of it since (blanks and case as the column compares).
        {"d1 ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.doctorOfRecord);
        InfantHospitalStay stay;
        stay.setInfantID(7);
        stay.setDeptID(QStringLiteral("NICU"));
        stay.setDischargeDate(at(2024, 3, 6));
        stay.setDischargeTime(clock(9, 0));
        stay.setDischargeDocID(QStringLiteral("D3"));
        stay.setDoctorIDNeoOfRecord(QString::fromLatin1(c.doctorOfRecord));
        stay.setDischargeDispositionCodeID(QStringLiteral("Home"));
        stay.setUpdatedBy(QStringLiteral("JD"));
        stay.HospitalDischarge();
        EXPECT_EQ(entries(), c.expected);
        // An expected list without errors means the discharge row exists; with errors there must
        // be none.
        EXPECT_EQ(count("select count(*) from InfantDischarges where AdmitID = 41"), c.expected.empty() ? 1 : 0);
    }
}

// User grids are tables named in GridDefinitions, so their names reach the checks as data. A grid
// that exists takes part in the check of last entries; a name without a table stops the discharge.
TEST_F(StayOperationsTest, TheUsersFlowsheetGridsCountOnlyWhenTheCatalogueHasThem) {
    admitInfant7();
    execute("update InfantDepartmentStays set DateEnded = '2024-03-05', TimeEnded = '1899-12-30 15:00'");
    // Has the columns the check needs to find and date an entry: site, stay, infant, date and
    // time.
    execute("create table NrsUserSkin (OrgID citext, AdmitID integer, PatientID integer, DataDate timestamp(3), "
            "DataTime timestamp(3))");
    execute("insert into NrsUserSkin values ('A1', 41, 7, '2024-03-06', '1899-12-30 08:00')");
    // The caption, not the table name, appears in the refusal: "flowsheet Skin entry".
    execute("insert into GridDefinitions (TableName, Caption) values ('NrsUserSkin', 'Skin')");
    InfantHospitalStay stay;
    stay.setInfantID(7);
    stay.setDeptID(QStringLiteral("NICU"));
    stay.setDischargeDate(at(2024, 3, 6));
    // One hour before the grid's entry at 08:00, so that entry alone refuses the discharge.
    stay.setDischargeTime(clock(7, 0));
    stay.setDischargeDocID(QStringLiteral("D1"));
    stay.setDoctorIDNeoOfRecord(QStringLiteral("D1"));
    stay.setDischargeDispositionCodeID(QStringLiteral("Died"));
    stay.HospitalDischarge();
    EXPECT_EQ(entries(), (Entries{{"DischargeDate", "Discharge date/time must be later than the last flowsheet Skin "
                                                    "entry date/time which is 03/06/24 08:00"}}));

    // A grid name the catalogue does not have never reaches a statement.
    execute("delete from NrsUserSkin");
    execute("insert into GridDefinitions (TableName, Caption) values ('NrsUserX; drop table CBC', 'Bad')");
    // The same stay and values as before. The unknown name ends the discharge as a critical error
    // that quotes it, instead of being skipped.
    stay.HospitalDischarge();
    const Entries got = entries();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].field, "CriticalError");
    EXPECT_TRUE(got[0].message.contains("NrsUserX; drop table CBC"));
    EXPECT_EQ(count("select count(*) from InfantDischarges where AdmitID = 41"), 0);
    // CBC holds no rows in this test, so the point is that the count can be run at all: the table
    // is still there.
    EXPECT_EQ(count("select count(*) from CBC"), 0);
}

// Works on two stays of infant 7 written straight to the tables: 30, closed, and 31, open. An
// admission change may correct the stay's details but not its moment, and the overlap check runs
// before that refusal.
TEST_F(StayOperationsTest, AdmissionChangeChecksTheOverlapAndStoresWholeMinutes) {
    execute("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime, DoctorIDPrimary, ResidentID) "
            "values ('A1', 30, 7, '2005-03-05', '1899-12-30 14:30', null, null), "
            "('A1', 31, 7, '2005-03-10', '1899-12-30 08:00', 'D1', null)");
    execute("insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate, DischargeTime) values "
            "('A1', 30, 7, '2005-03-09', '1899-12-30 10:00:45')");
    InfantHospitalStay stay;
    // No AdmitID has been set, so the change must end with an error entry and nothing else.
    EXPECT_NO_FATAL_FAILURE(stay.HospitalAdmitUpdate());
    EXPECT_EQ(entries(), (Entries{{"AdmitID", "No active admission record."}}));

    stay.setAdmitID(31);
    stay.setInfantID(7);
    stay.setAdmitDate(at(2005, 3, 9));
    // Stay 30 ended at 10:00:45, shown as 10:00. A start at 10:00:05 lies in that same minute and
    // overlaps; 10:01, tried next, does not.
    stay.setAdmitTime(clock(10, 0, 5));
    stay.setInfantReferredBy(QStringLiteral("O"));
    stay.setAdmitWeight(1400);
    stay.setDoctorIDPrimary(QStringLiteral("D1"));
    stay.HospitalAdmitUpdate();
    // A new moment is Change Admission's, which moves what belongs to it.
    const Entry elsewhere{"AdmitDate", "The admit date and time are changed on Change Admission, which moves the "
                                       "admission's measurement, department stay and location with them."};
    EXPECT_EQ(entries(), (Entries{{"AdmitDate", "Infant admission timeframe overlaps with another service stay that "
                                                "started on 03/05/05 14:30 and ended on 03/09/05 10:00."},
                                  elsewhere}));
    stay.setAdmitTime(clock(10, 1, 0));
    stay.HospitalAdmitUpdate();
    EXPECT_EQ(entries(), Entries{elsewhere});

    // The stored minute with seconds typed is no new moment; a stored Null resident is no reason to stop.
    stay.setAdmitDate(at(2005, 3, 10));
    // 08:00:45 is cut to 08:00, which is what the stay has stored, so the change goes through.
    stay.setAdmitTime(clock(8, 0, 45));
    stay.setResidentID(QStringLiteral("D1"));
    stay.HospitalAdmitUpdate();
    ASSERT_EQ(entries(), Entries{});
    EXPECT_EQ(scalar("select AdmitTime from InfantAdmits where AdmitID = 31").toDateTime(), clock(8, 0));
    EXPECT_EQ(scalar("select referredby from Infants where PatientID = 7").toString(), "O");
    // One audit row for the stay and one for the infant, whose referral became "O".
    EXPECT_EQ(count("select count(*) from AuditTrail where UpdateType = 'Chg' and PatientID = 7"), 2);

    // Moves the closed stay 30 behind the start of stay 31. Since 31 has no discharge it reaches
    // on without end, so 2024's later dates play no part: 2005-03-11 to 2005-03-12 overlaps it,
    // and the message names no end.
    InfantHospitalStay earlier;
    earlier.setAdmitID(30);
    earlier.setInfantID(7);
    earlier.setAdmitDate(at(2005, 3, 11));
    earlier.setAdmitTime(clock(8, 0));
    earlier.setDischargeDate(at(2005, 3, 12));
    earlier.setDischargeTime(clock(8, 0));
    earlier.setInfantReferredBy(QStringLiteral("O"));
    earlier.setAdmitWeight(1400);
    earlier.HospitalAdmitUpdate();
    EXPECT_EQ(entries(), (Entries{{"AdmitDate", "Infant admission timeframe overlaps with another service stay that "
                                                "started on 03/10/05 08:00."},
                                  elsewhere}));
}

// Goes in through the host's entry, which creates the infant and the stay together. Either both
// are kept or neither is.
TEST_F(StayOperationsTest, TheHostsEntriesAdmitThroughTheStayRecord) {
    registerRecords();
    // The birth record's infant checks read these.
    execute("insert into Settings (Setting, CurrentValue) values ('RequireAlternateID', 'False'), "
            "('StandAloneBillingAllowed', 'False'), ('AlternateIDLabel', 'Hospital No')");
    // The entry names no department or doctor. The stay is still expected in NICU, and the 30
    // seconds are dropped as in the other admissions.
    NewInfantEntry entry{QStringLiteral("Quill"), QStringLiteral("Baby"), QString(), QStringLiteral("M9"),
                         QStringLiteral("AC9"), QDate(2024, 6, 1), QTime(8, 5, 30)};
    const NewInfantKeys keys = CreateInfantWithStay(entry);
    EXPECT_EQ(keys.admitId, 41);
    EXPECT_EQ(scalar("select AdmitTime from InfantAdmits where AdmitID = 41").toDateTime(), clock(8, 5));
    EXPECT_EQ(scalar("select DepartmentID from InfantDepartmentStays where AdmitID = 41").toString(), "NICU");
    // The new infant's key is not fixed in advance, so the audit row is looked up by the key that
    // was returned.
    EXPECT_EQ(count("select count(*) from AuditTrail where TableName = 'InfantAdmits' and PatientID = " +
                    QString::number(keys.patientId)),
              1);

    // A refused admission keeps nothing of the entry, the infant included.
    entry.medicalRecordNumber = QStringLiteral("M10");
    // AC8 belongs to infant 8. The record number is new, so counting M10 afterwards tells whether
    // the infant of this refused entry was kept.
    entry.accountNumber = QStringLiteral("AC8");
    try {
        CreateInfantWithStay(entry);
        // Reached only if no exception came; without this line a wrongly accepted entry would pass
        // unnoticed until the count.
        ADD_FAILURE() << "the admission was not refused";
    } catch (const RuntimeError& e) {
        // A refusal travels as an exception here: the number marks it as the stay's, and the
        // description is the error message without its field name.
        EXPECT_EQ(e.number(), kStayRefused);
        EXPECT_EQ(e.description(), " Account number is already being used on patient with MRN of M8.");
    }
    EXPECT_EQ(count("select count(*) from Infants where MedicalRecordNumber = 'M10'"), 0);
    EXPECT_FALSE(DE1().CNN1.inTransaction());
}

// The birth record's save defers its references inside the new infant's
// transaction and ends the deferral with its own work: a statement of the
// admission that follows and names a parent gone is refused at once, and the
// entry keeps nothing.
TEST_F(StayOperationsTest, ANewInfantsAdmissionMeetingAMissingParentIsToldAtThatStatement) {
    registerRecords();
    execute("insert into Settings (Setting, CurrentValue) values ('RequireAlternateID', 'False'), "
            "('StandAloneBillingAllowed', 'False'), ('AlternateIDLabel', 'Hospital No')");
    // Filled from inside the admission function, and thus shows when the refusal came and not just
    // that there was one.
    QString refusedAtTheStatement;
    // Stands in for the admission step of CreateInfantWithStay. It first runs a statement that
    // must fail, inside the transaction that has just stored the new infant.
    setStayAdmission([&](std::int32_t patientId, const NewInfantEntry& entry) {
        try {
            // Infant 999999 does not exist. If references were still deferred, this insert would
            // pass and the failure would come at the commit, leaving the recorded state empty.
            DE1().CNN1.exec(QStringLiteral("insert into Bili (OrgID, PatientID, AdmitID, DataDate, DataTime) "
                                           "values ('A1', 999999, 0, '2024-06-01', '1899-12-30 09:00')"));
        } catch (const RuntimeError& e) {
            refusedAtTheStatement = e.sqlState();
            // The error has to go on to the caller, which undoes the new infant because of it.
            throw;
        }
        return AdmitHostEntry(patientId, entry);
    });
    EXPECT_THROW(CreateInfantWithStay({QStringLiteral("Quill"), QStringLiteral("Baby"), QString(), QStringLiteral("M9"),
                                       QStringLiteral("AC9"), QDate(2024, 6, 1), QTime(8, 5)}),
                 RuntimeError);
    // 23503 is the SQL state for a violated foreign key.
    EXPECT_EQ(refusedAtTheStatement, QStringLiteral("23503"));
    EXPECT_EQ(count("select count(*) from Infants where MedicalRecordNumber = 'M9'"), 0);
    EXPECT_FALSE(DE1().CNN1.inTransaction());
}

// A record number left blank is stored as none by the insert itself: the insert's audit row is the
// whole truth and no change follows it.
TEST_F(StayOperationsTest, TheHostsEntryStoresABlankRecordNumberAsNoneInItsInsert) {
    registerRecords();
    execute("insert into Settings (Setting, CurrentValue) values ('RequireAlternateID', 'False'), "
            "('StandAloneBillingAllowed', 'False'), ('AlternateIDLabel', 'Hospital No')");
    // Nothing typed and blanks typed must both be stored as Null; a real number is the control and
    // must be stored as given.
    const struct {
        const char* mrn;
        const char* stored;   // nullptr: Null
    } cases[] = {{"", nullptr}, {"  ", nullptr}, {"M5", "M5"}};
    // Each entry gets its own account number, AC1 to AC3, since a number already in use would be
    // refused.
    int account = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mrn);
        const NewInfantKeys keys = CreateInfantWithStay({QStringLiteral("Quill"), QStringLiteral("Baby"), QString(),
                                                         QString::fromLatin1(c.mrn),
                                                         QStringLiteral("AC%1").arg(++account), QDate(2024, 6, 1),
                                                         QTime(8, 5)});
        const QString patient = QString::number(keys.patientId);
        const QVariant stored = scalar("select MedicalRecordNumber from Infants where PatientID = " + patient);
        // A Null and an empty text both turn into an empty QString, so the blank cases ask for
        // Null explicitly.
        if (c.stored) EXPECT_EQ(stored.toString(), QString::fromLatin1(c.stored));
        else EXPECT_TRUE(stored.isNull());
        EXPECT_EQ(count("select count(*) from AuditTrail where TableName = 'Infants' and UpdateType = 'Ins' "
                        "and PatientID = " + patient),
                  1);
        // The audit text of the insert mentions the record number only when one was stored. For M5
        // the pattern also requires the value; for the blank cases any mention of the field would
        // count, and none is expected.
        EXPECT_EQ(count("select count(*) from AuditTrail where TableName = 'Infants' and UpdateType = 'Ins' "
                        "and listchanges ilike '%medical%record%" + QString::fromLatin1(c.stored ? c.stored : "") +
                        "%' and PatientID = " + patient),
                  c.stored ? 1 : 0);
        EXPECT_EQ(count("select count(*) from AuditTrail where TableName = 'Infants' and UpdateType = 'Chg' "
                        "and PatientID = " + patient),
                  0);
    }
}

// Puts one entry of several kinds on the stay and expects them all from one attempt, so the user
// sees everything that stands in the way.
TEST_F(StayOperationsTest, AnAdmissionWithEntriesIsNotDeletedAndEveryKindOfBlockerIsListed) {
    InfantHospitalStay none;
    none.HospitalAdmitDelete();
    EXPECT_EQ(entries(), (Entries{{"AdmitID", "No active admission record."}}));

    admitInfant7();
    execute("insert into NrsIntakes (OrgID, NrsIntakesID, PatientID, AdmitID) values ('A1', 1, 7, 41)");
    execute("insert into CBC (OrgID, PatientID, AdmitID, DataDate, DataTime) values "
            "('A1', 7, 41, '2024-03-06', '1899-12-30 08:00')");
    execute("insert into PatientNotes (PatientNoteID, OrgID, PatientID, AdmitID) values (1, 'A1', 7, 41)");
    // mid(7) cuts off "NrsUser" and leaves the caption, so NrsUserSkin becomes "Skin".
    // NrsUserEmpty is in the catalogue but gets no row, and must not be listed.
    for (const char* grid : {"NrsUserSkin", "NrsUserPain", "NrsUserEmpty"}) {
        execute(QStringLiteral("create table %1 (OrgID citext, PatientID integer, AdmitID integer)").arg(QLatin1String(grid)));
        execute(QStringLiteral("insert into GridDefinitions values ('%1', '%2')")
                    .arg(QLatin1String(grid), QLatin1String(grid).mid(7)));
    }
    execute("insert into NrsUserSkin values ('A1', 7, 41)");
    execute("insert into NrsUserPain values ('A1', 7, 41)");
    // Vitals at another moment than the admission's block, those at it do not.
    execute("insert into Vitals (OrgID, PatientID, DataDate, DataTime, AdmitID) values "
            "('A1', 7, '2024-03-05', '1899-12-30 15:00', 41)");
    // Taken after the set-up, so that an unchanged count proves the refused delete audited
    // nothing.
    const long auditRows = count("select count(*) from AuditTrail");
    InfantHospitalStay stay;
    holdStay41(stay);
    stay.HospitalAdmitDelete();
    const QString tail = QStringLiteral(" exists for this admit.  Cannot proceed with delete.");
    // The order is that of the checks, not of the inserts: the Pain grid comes before Skin
    // although Skin was created and filled first.
    EXPECT_EQ(entries(), (Entries{{"AdmitDate", "A flowsheet intakes entry" + tail},
                                  {"AdmitDate", "A flowsheet Pain entry" + tail},
                                  {"AdmitDate", "A flowsheet Skin entry" + tail},
                                  {"AdmitDate", "A vitals entry" + tail},
                                  {"AdmitDate", "A CBC entry" + tail},
                                  {"AdmitDate", "Atleast one Patient Notes" + tail}}));
    EXPECT_EQ(count("select count(*) from InfantAdmits where AdmitID = 41"), 1);
    EXPECT_EQ(count("select count(*) from AuditTrail"), auditRows);
    EXPECT_FALSE(DE1().CNN1.inTransaction());
}

// The opposite of the test above: only rows that belong to the admission itself exist, and the
// delete takes them along with one audit row each.
TEST_F(StayOperationsTest, ADeleteRemovesTheStayAndWhatBelongsOnlyToItEachRowAudited) {
    admitInfant7();
    // Ends the NICU stay at 16:00 and starts PEDS in the same minute, so the delete has two room
    // stays to remove.
    InfantHospitalStay move;
    move.setInfantID(7);
    move.setDeptID(QStringLiteral("NICU"));
    move.setDeptDateEnded(at(2024, 3, 5));
    move.setDeptTimeEnded(clock(16, 0));
    move.DepartmentDischarge();
    move.setDeptID(QStringLiteral("PEDS"));
    move.setDeptDateStarted(at(2024, 3, 5));
    move.setDeptTimeStarted(clock(16, 0));
    move.DepartmentAdmit();
    ASSERT_EQ(entries(), Entries{});
    execute("insert into DischargeInformation (OrgID, PatientID, AdmitID) values ('A1', 7, 41)");
    execute("insert into AdmitData (OrgID, PatientID, AdmitID) values ('A1', 7, 41)");
    // Another infant's vitals at the same moment stay.
    execute("insert into Vitals (OrgID, PatientID, DataDate, DataTime) values "
            "('A1', 8, '2024-03-05', '1899-12-30 14:37')");
    // Empties the trail, so that the list read below comes from the delete alone.
    execute("delete from AuditTrail");

    InfantHospitalStay stay;
    holdStay41(stay);
    stay.HospitalAdmitDelete();

    ASSERT_EQ(entries(), Entries{});
    for (const char* table : {"InfantAdmits", "InfantDepartmentStays", "DischargeInformation", "AdmitData",
                              "LocationsHistory"})
        EXPECT_EQ(count(QStringLiteral("select count(*) from %1 where AdmitID = 41").arg(QLatin1String(table))), 0)
            << table;
    // The admission created this measurement itself, so the whole row goes. A measurement it had
    // merely joined would stay, with the joined values taken back.
    EXPECT_EQ(count("select count(*) from Vitals where PatientID = 7"), 0);
    EXPECT_EQ(count("select count(*) from Vitals where PatientID = 8"), 1);
    // InfantDepartmentStays appears twice, once for each of the two room stays: the audit is by
    // row, not by table.
    EXPECT_EQ(scalar("select string_agg(TableName, ',' order by TableName) from AuditTrail where UpdateType = 'Del' "
                     "and PatientID = 7").toString(),
              "AdmitData,DischargeInformation,InfantAdmits,InfantDepartmentStays,InfantDepartmentStays,"
              "LocationsHistory,Vitals");

    // A stay of another infant is not this infant's to delete.
    execute("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime) values "
            "('A1', 50, 8, '2024-03-05', '1899-12-30 10:00')");
    // The object still holds infant 7 while stay 50 belongs to infant 8. The key alone is not
    // enough; infant and stay have to match.
    stay.setAdmitID(50);
    stay.HospitalAdmitDelete();
    EXPECT_EQ(entries(), (Entries{{"AdmitID", "No active admission record."}}));
    EXPECT_EQ(count("select count(*) from InfantAdmits where AdmitID = 50"), 1);
}

// Every row that names the stay is a check or goes with it: a bill, a
// diagnosis, a Ballard score, a medication given and an event flowsheet
// refuse in words; the infant's per-day row of the stay goes, audited.
TEST_F(StayOperationsTest, EveryRowThatNamesTheStayRefusesItsDeleteOrGoesWithIt) {
    admitInfant7();
    const QString tail = QStringLiteral(" exists for this admit.  Cannot proceed with delete.");
    // The statement that adds the row is also the source of the table name for the clean-up, so it
    // has to begin with "insert into" and the table, separated by single blanks.
    const struct {
        const char* row;
        const char* refusal;   // nullptr: deleted with the stay
    } cases[] = {
        {"insert into Bills (OrgID, BillItemNumber, PatientID, AdmitID, DeletedBy) values ('A1', 1, 7, 41, 'JD')",
         "A bill"},
        {"insert into InfantProblems (OrgID, InfantProblemID, PatientID, AdmitID) values ('A1', 1, 7, 41)",
         "A diagnosis"},
        {"insert into NewBallard (OrgID, PatientID, AdmitID, DataDate, DataTime) values "
         "('A1', 7, 41, '2024-03-05', '1899-12-30 16:00')",
         "A Ballard score"},
        {"insert into MedicationsGivenDetails (OrgID, MedicationsGivenDetailID, PatientID, AdmitID) values "
         "('A1', 1, 7, 41)",
         "A medication given entry"},
        {"insert into EventFlowsheets (OrgID, EventFlowsheetID, PatientID, AdmitID) values ('A1', 1, 7, 41)",
         "An event flowsheet"},
        {"insert into PatientDataForDate (OrgID, PatientID, AdmitID, DataDate, SignoutSheetComments) values "
         "('A1', 7, 41, '2024-03-05', 'watch')",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        // A case that deletes the stay leaves the next one without it. A new admission gets 41
        // again, because 40 is then the largest key once more.
        if (count("select count(*) from InfantAdmits where AdmitID = 41") == 0) admitInfant7();
        execute(QString::fromLatin1(c.row));
        const long audits = count("select count(*) from AuditTrail");
        InfantHospitalStay stay;
    holdStay41(stay);
        stay.HospitalAdmitDelete();
        if (c.refusal) {
            EXPECT_EQ(entries(), (Entries{{"AdmitDate", QString::fromLatin1(c.refusal) + tail}}));
            EXPECT_EQ(count("select count(*) from InfantAdmits where AdmitID = 41"), 1);
            EXPECT_EQ(count("select count(*) from AuditTrail"), audits);
            // The third word of the statement: "insert into Bills (...)" gives "Bills".
            const QString table = QString::fromLatin1(c.row).section(u' ', 2, 2);
            // Removes this blocker, so that the next case is refused by its own row alone.
            execute(QStringLiteral("delete from %1").arg(table));
        } else {
            EXPECT_EQ(entries(), Entries{});
            EXPECT_EQ(count("select count(*) from PatientDataForDate"), 0);
            EXPECT_EQ(count("select count(*) from AuditTrail where TableName = 'PatientDataForDate' and "
                            "UpdateType = 'Del'"),
                      1);
        }
    }
    // After the last case has deleted the stay, no row may be left that refers to a parent that is
    // gone.
    EXPECT_THAT(test::rowsUnderNoParent(cn()), ::testing::IsEmpty());
}

// A document handed to the hospital system holds the admission; one never handed over does not.
TEST_F(StayOperationsTest, ATransmittedDocumentHoldsTheAdmission) {
    admitInfant7();
    // Two documents on the stay, of which only 900 is handed over below. A single one is enough to
    // refuse the delete, and both documents must then remain.
    execute("insert into Flowsheets (OrgID, PatientID, AdmitID, FlowsheetDate, InterfaceID, Revision) values "
            "('A1', 7, 41, '2024-03-05', 900, 0), ('A1', 7, 41, '2024-03-06', 901, 0)");
    execute("insert into InterfaceOutboundDocuments (PatientID, DocumentID, Revision) values (7, 900, 0)");
    InfantHospitalStay stay;
    holdStay41(stay);
    stay.HospitalAdmitDelete();
    EXPECT_EQ(entries(), (Entries{{"AdmitDate", "A Transmitted Document exists for this admit.  Cannot proceed with delete."}}));
    EXPECT_EQ(count("select count(*) from InfantAdmits where AdmitID = 41"), 1);
    EXPECT_EQ(count("select count(*) from Flowsheets where AdmitID = 41"), 2);

    // With no document handed over, the flowsheets no longer hold the stay and are deleted with
    // it.
    execute("delete from InterfaceOutboundDocuments");
    stay.HospitalAdmitDelete();
    EXPECT_EQ(entries(), Entries{});
    EXPECT_EQ(count("select count(*) from InfantAdmits where AdmitID = 41"), 0);
    EXPECT_EQ(count("select count(*) from Flowsheets where AdmitID = 41"), 0);
}

// The stay row is held from before the checks look: nothing can change the stay under them.
TEST_F(StayOperationsTest, TheDeleteHoldsTheStayRowWhileItsChecksLook) {
    admitInfant7();
    // One checked table becomes a view that notes whether the stay row is locked when it is read.
    execute("create table StayHeld (Held boolean)");
    // A row locked by a transaction carries that transaction's number in xmax; a fresh one has 0.
    // The function must be volatile because it writes a row. It returns false, so the view stays
    // empty and the check it stands for passes.
    execute("create function note_stay_held() returns boolean language sql volatile as "
            "$$ insert into StayHeld select xmax::text <> '0' from InfantAdmits where AdmitID = 41; select false $$");
    execute("drop table Images");
    // Takes the place of the table and offers the columns OrgID, PatientID and AdmitID. Reading it
    // for the check runs the function at just that moment.
    execute("create view Images as select 'A1'::citext as OrgID, 7 as PatientID, 41 as AdmitID where note_stay_held()");
    // A fresh row version carries no lock of earlier work.
    execute("update InfantAdmits set AccountNumber = AccountNumber where AdmitID = 41");
    InfantHospitalStay stay;
    holdStay41(stay);
    stay.HospitalAdmitDelete();
    ASSERT_EQ(entries(), Entries{});
    // A single "true": the view was read once, and the stay row was already locked. A check made
    // before the lock would have noted "false".
    EXPECT_EQ(scalar("select string_agg(Held::text, ',') from StayHeld").toString(), "true");
}

// A check whose table or column is missing cannot look: the operation stops as a critical error
// instead of passing the check.
TEST_F(StayOperationsTest, ACheckThatCannotLookStopsTheDeleteAndTheDischarge) {
    admitInfant7();
    execute("update InfantDepartmentStays set DateEnded = '2024-03-05', TimeEnded = '1899-12-30 15:00'");
    // undo puts the schema back for the next case. dischargeReadsIt marks the cases in which the
    // discharge depends on the same table too; HearingTest concerns the delete alone.
    struct Case {
        const char* ddl;
        const char* undo;
        bool dischargeReadsIt;
    } cases[] = {
        {"alter table HearingTest rename to HearingTestGone", "alter table HearingTestGone rename to HearingTest", false},
        {"alter table CBC drop column AdmitID cascade", "alter table CBC add column AdmitID integer", true},
        {"alter table LocationsHistory rename column AdmitID to StayID",
         "alter table LocationsHistory rename column StayID to AdmitID", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ddl);
        execute(c.ddl);
        InfantHospitalStay remove;
        remove.setInfantID(7);
        remove.setAdmitID(41);
        remove.setAdmitDate(at(2024, 3, 5));
        remove.setAdmitTime(clock(14, 37));
        remove.HospitalAdmitDelete();
        Entries got = entries();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].field, "CriticalError");
        EXPECT_EQ(count("select count(*) from InfantAdmits where AdmitID = 41"), 1);
        // The failed statement aborts the transaction, so it has to be rolled back before anything
        // else can run on this connection, the undo included.
        EXPECT_FALSE(DE1().CNN1.inTransaction());
        if (!c.dischargeReadsIt) {
            // The schema has to be restored on this path as well, before the loop goes on.
            execute(c.undo);
            continue;
        }

        // Complete and valid in its other values, with the room stay already ended, so the missing
        // column is what stops it.
        InfantHospitalStay discharge;
        discharge.setInfantID(7);
        discharge.setDeptID(QStringLiteral("NICU"));
        discharge.setDischargeDate(at(2024, 3, 16));
        discharge.setDischargeTime(clock(9, 0));
        discharge.setDischargeDocID(QStringLiteral("D1"));
        discharge.setDoctorIDNeoOfRecord(QStringLiteral("D1"));
        discharge.setDischargeDispositionCodeID(QStringLiteral("Home"));
        discharge.HospitalDischarge();
        got = entries();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].field, "CriticalError");
        EXPECT_EQ(count("select count(*) from InfantDischarges where AdmitID = 41"), 0);
        execute(c.undo);
    }
}

} // namespace
