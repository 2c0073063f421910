/*
 * Exercises InfantHospitalStay against a test database whose rows each test adds, then compares
 * the object's properties, the stored rows and the global error collection with fixed values. A
 * test sets the ids on a stay, calls one retrieval, check or reversal, and reads the outcome from
 * the same object, because the calls return nothing the tests use. Problems show up either in
 * CheckMessage or in gInfantHospitalStayErrors, which entries() copies into a comparable list. The
 * site in gOrgID must match the site of the added rows, since lookups are limited to it. Calls
 * that should stop before reaching the database run with the connection closed.
 */
#include "support/TestDb.h"
#include "support/References.h"

#include <functional>

#include "data/DE1.h"
#include "core/Globals.h"
#include "records/InfantHospitalStay.h"
#include "records/RecordValue.h"
#include "startup/modSettings.h"

using namespace tavrel;

namespace {

// Plain copy of one collected error. The defaulted comparison checks field and message exactly,
// spacing included, so whole lists can be compared in one expectation.
struct ErrorEntry {
    QString field;
    QString message;
    bool operator==(const ErrorEntry&) const = default;
};

// GoogleTest finds this through the argument's namespace and prints both texts when a comparison
// fails, instead of the raw bytes of the struct.
void PrintTo(const ErrorEntry& e, std::ostream* os) {
    *os << "(" << e.field.toStdString() << ", " << e.message.toStdString() << ")";
}

// Copies the global collection in its own order. A collection that does not exist gives an empty
// list, so comparing with an empty list does not prove that the collection is there.
std::vector<ErrorEntry> entries() {
    std::vector<ErrorEntry> list;
    if (gInfantHospitalStayErrors)
        for (const auto& item : *gInfantHospitalStayErrors) list.push_back({item->ErrorField(), item->ErrorMessage()});
    return list;
}

using Entries = std::vector<ErrorEntry>;

// Reads ISO text. A date without a time, such as 2024-03-05, becomes midnight of that day, which
// is how the date columns are compared below.
QDateTime moment(const char* text) { return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate); }

// Built from the code point, so the separator expected in the audit text does not depend on the
// encoding of the source file.
const QString kMicro = QString(QChar(0x00B5));

class InfantHospitalStayTest : public test::DbTest {
protected:
    // The site and user set here are the ones the rows of addStays and the audit expectations
    // count on; a different site would make the lookups miss the rows.
    void SetUp() override {
        DbTest::SetUp();
        gOrgID = QStringLiteral("A1");
        gUserID = QStringLiteral("JD");
        installSettingsStore();
    }
    // The globals outlive a test, so they are dropped here. A held stay goes first, while the
    // database environment is still up, because ending a stay closes the shared record sets it
    // opened.
    void TearDown() override {
        gInfantHospitalStay.reset();
        gInfantHospitalStayErrors.reset();
        DbTest::TearDown();
    }

    // Infant 7 with a discharged stay 40 (NICU, then PEDS) and an open stay 41
    // (NICU, open). NICU is the unit's own service, PEDS is not.
    void addStays() {
        // Infant 8 gets no admission and serves as the case where nothing is found.
        execute("insert into Infants (OrgID, PatientID, LastName) values ('A1', 7, 'Doe'), ('A1', 8, 'Roe')");
        // The NICU row of site B2 carries the same department id and the own-service mark, so a
        // query that forgot the site would find it and give a different result.
        execute("insert into Departments (OrgID, DepartmentID, DeptName, OurService) values "
                "('A1', 'NICU', 'Intensive Care', 1), ('A1', 'PEDS', 'Pediatrics', 0), ('B2', 'NICU', 'Other', 1)");
        // D2 is an inactive doctor and N1 an active nurse, which lets the staff checks tell a
        // wrong category from an inactive person.
        execute("insert into MedicalStaff (MedicalStaffID, Active, FirstName, LastName, StaffCategory) values "
                "('D1', 1, 'Ann', 'Attending', 'D'), ('R1', 1, 'Rob', 'Resident', 'D'), "
                "('D2', 0, 'Old', 'Doctor', 'D'), ('N1', 1, 'Nina', 'Nurse', 'N')");
        // Times are stored on 1899-12-30, the zero day of OLE dates, apart from the date column.
        // Admission 41 has no resident and no type, which shows later what a null column does to a
        // value already held.
        execute("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime, DoctorIDAdmit, "
                "DoctorIDPrimary, ResidentID, Weight, referredby, AccountNumber, AdmitTypeID) values "
                "('A1', 40, 7, '2024-03-05', '1899-12-30 10:00', 'D1', 'D1', 'R1', 1250, 'O', 'AC40', 'T1'), "
                "('A1', 41, 7, '2024-04-01', '1899-12-30 08:00', 'D1', 'D1', null, 1900, 'P', 'AC41', null)");
        execute("insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate, DischargeTime, "
                "DoctorIDDischarge, DischargeDispositionCodeID, DischargedToDeptID, CauseOfDeath) values "
                "('A1', 40, 7, '2024-03-20', '1899-12-30 12:00', 'D1', 'HOME', 'PEDS', null)");
        // Stay 100 ends at the very moment stay 101 starts, 2024-03-10 09:00, so that moment lies
        // in both of them.
        execute("insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, DepartmentID, "
                "RoomNumber, DateStarted, TimeStarted, DateEnded, TimeEnded) values "
                "('A1', 100, 7, 40, 'NICU', 'R1', '2024-03-05', '1899-12-30 10:00', '2024-03-10', '1899-12-30 09:00'), "
                "('A1', 101, 7, 40, 'PEDS', 'P2', '2024-03-10', '1899-12-30 09:00', '2024-03-20', '1899-12-30 12:00'), "
                "('A1', 102, 7, 41, 'NICU', 'R3', '2024-04-01', '1899-12-30 08:00', null, null)");
        // The working weight of 1240 differs from the weight of 1250, and it is stored only here,
        // so a loaded 1240 must come from this row.
        execute("insert into Vitals (OrgID, PatientID, DataDate, DataTime, Weight, WorkingWeight, AdmitID) values "
                "('A1', 7, '2024-03-05', '1899-12-30 10:00', 1250, 1240, 40)");
    }

    // Runs the call with the connection closed: any statement it tried would
    // end in a critical-error entry.
    void withoutDatabase(const std::function<void()>& call) {
        // The parameters are copied before the connection closes, so the same database is opened
        // again afterwards. The reopening is a plain statement after the call, so the call has to
        // return normally.
        const ConnectionParams params = DE1().CNN1.params();
        DE1().CNN1.Close();
        call();
        DE1().CNN1.Open(params);
    }
};

// Several property names lead to one member. The test writes through one name and reads through
// another, then checks which members refuse a value.
TEST_F(InfantHospitalStayTest, AccessorsShareMembersAndConvertAsHeld) {
    InfantHospitalStay stay;
    EXPECT_EQ(stay.InfantID(), 0);
    // The admission date is held as a real date and starts at the zero day, while the discharge
    // date on the next line can be Empty and starts that way.
    EXPECT_EQ(stay.AdmitDate().toDateTime(), moment("1899-12-30T00:00:00"));
    EXPECT_TRUE(IsEmptyValue(stay.DischargeDate()));
    EXPECT_EQ(stay.DoctorIDPrimary(), "");
    EXPECT_EQ(stay.Loc1WriteOnly().toString(), "");

    stay.setAdmissionDate(QDate(2024, 3, 5));
    EXPECT_EQ(stay.AdmitDate().toDateTime(), moment("2024-03-05T00:00:00"));
    stay.setHospitalID(QStringLiteral("AC9"));
    EXPECT_EQ(stay.AccountNumber().toString(), "AC9");
    stay.setInfantReferredByAdmit(QStringLiteral("O"));
    EXPECT_EQ(stay.InfantReferredBy(), "O");
    // Number and text views of the infant id share one value: the text 12 reads back as the number
    // 12, and the number 7 set afterwards reads back as text.
    stay.setInfantPatientID(QStringLiteral("12"));
    EXPECT_EQ(stay.InfantID(), 12);
    stay.setInfantID(7);
    EXPECT_EQ(stay.InfantPatientID(), "7");

    // The conversion happens on assignment, so text that is no number, Null for a date and Null
    // for a text member all throw in the setter and not at a later read.
    EXPECT_THROW(stay.setInfantPatientID(QStringLiteral("twelve")), RuntimeError);
    EXPECT_THROW(stay.setAdmitDate(NullValue()), RuntimeError);
    EXPECT_THROW(stay.setAdmitDate(QStringLiteral("no date")), RuntimeError);
    EXPECT_THROW(stay.setLoc1WriteOnly(NullValue()), RuntimeError);
    // The discharge date accepts Null and keeps it apart from Empty.
    stay.setDischargeDate(NullValue());
    EXPECT_TRUE(IsNullValue(stay.DischargeDate()));
}

TEST_F(InfantHospitalStayTest, StaffChecksGiveTheFragmentTheCallerCompletes) {
    addStays();
    const QStringList doctorsAndNurses{"D", "N"};
    InfantHospitalStay stay;

    // A quote in the id is refused before any statement is sent, which the closed connection
    // proves. The two messages differ in wording and spacing and are compared exactly.
    withoutDatabase([&] {
        stay.Check_Doctor_ID(QStringLiteral("O'Neil"));
        EXPECT_EQ(stay.CheckMessage(), " doctor ID cannot contain the single quote (') character (O'Neil).");
        stay.Check_Staff_ID(QStringLiteral("O'Neil"), doctorsAndNurses);
        EXPECT_EQ(stay.CheckMessage(), " Staff ID cannot contain the single quote (') character(O'Neil) .");
    });
    // A failed staff check speaks through CheckMessage alone; the error collection stays empty.
    EXPECT_EQ(entries(), Entries{});

    // The flag chooses the doctor check or the general staff check. N1 is unknown to the doctor
    // check but accepted as staff, so a wrong category reads as not found, while D2 is found and
    // reported as inactive.
    const struct {
        const char* id;
        bool doctorCheck;
        const char* expected;
    } cases[] = {
        {"D1", true, ""},
        {"N1", true, " doctor ID (N1) cannot be found."},
        {"D2", true, " doctor ID (D2) is marked as Inactive."},
        {"ZZ", true, " doctor ID (ZZ) cannot be found."},
        {"N1", false, ""},
        {"D2", false, " staff ID (D2) is marked as Inactive."},
        {"ZZ", false, " staff ID (ZZ) cannot be found."},
    };
    // One object runs through the whole list. D1 must give an empty message although a refusal
    // came before it, so each check replaces the message left by the last one.
    for (const auto& c : cases) {
        if (c.doctorCheck) stay.Check_Doctor_ID(c.id);
        else stay.Check_Staff_ID(c.id, doctorsAndNurses);
        EXPECT_EQ(stay.CheckMessage(), c.expected) << c.id << " " << c.doctorCheck;
    }
    // The categories are values: a nurse is not staff of category D alone.
    stay.Check_Staff_ID(QStringLiteral("N1"), {QStringLiteral("D")});
    EXPECT_EQ(stay.CheckMessage(), " staff ID (N1) cannot be found.");
    EXPECT_EQ(entries(), Entries{});
}

TEST_F(InfantHospitalStayTest, OpenStayCheckRefusesMissingInput) {
    addStays();
    InfantHospitalStay stay;
    // The values 5 and 6 are markers: if the refusal comes early enough, neither id is changed.
    stay.setAdmitID(5);
    stay.setDeptStayID(6);
    withoutDatabase([&] { stay.RetrieveOpenNoData(); });
    EXPECT_EQ(entries(), (Entries{{"InfantID", "InfantID must be provided."}}));
    EXPECT_EQ(stay.AdmitID().toInt(), 5);
    EXPECT_EQ(stay.DeptStayID().toInt(), 6);

    // Empty, zero and blanks count as no department at all. Null passes that test and is looked up
    // as empty text, which leaves two spaces in its message. The id with quotes is compared as a
    // plain value and matches no department.
    const struct {
        int infant;
        QVariant dept;
        ErrorEntry expected;
    } cases[] = {
        {7, QVariant(), {"Department ID", "Department ID must be provided."}},
        {7, QVariant(0), {"Department ID", "Department ID must be provided."}},
        {7, QVariant(QStringLiteral("   ")), {"Department ID", "Department ID must be provided."}},
        {99, QVariant(QStringLiteral("NICU")), {"InfantID", "Infant with that id not found."}},
        {7, NullValue(), {"DepartmentID", "No Department with the id of  found."}},
        {7, QVariant(QStringLiteral("X' or '1'='1")), {"DepartmentID", "No Department with the id of X' or '1'='1 found."}},
    };
    // Exactly one entry is expected after each call on the same object, so the call has to clear
    // the entries of the one before.
    for (const auto& c : cases) {
        stay.setInfantID(c.infant);
        stay.setDeptID(c.dept);
        stay.RetrieveOpenNoData();
        EXPECT_EQ(entries(), Entries{c.expected}) << c.dept.toString().toStdString();
    }
}

TEST_F(InfantHospitalStayTest, OpenStayCheckFindsTheOpenAdmissionAndItsStayInTheDepartment) {
    addStays();
    InfantHospitalStay stay;
    // Needs the collection that exists once a stay has been constructed; the call below must empty
    // it.
    gInfantHospitalStayErrors->Add("Earlier", "gone after the call");
    stay.setInfantID(7);
    // The lower-case id still finds NICU, so the department is matched without regard to case.
    stay.setDeptID(QStringLiteral("nicu"));
    stay.RetrieveOpenNoData();
    EXPECT_EQ(entries(), Entries{});
    EXPECT_EQ(stay.AdmitID().toInt(), 41);
    EXPECT_EQ(stay.DeptStayID().toInt(), 102);

    // The infant's PEDS stay 101 belongs to the discharged admission 40, not to the open admission
    // 41, so the department stay becomes 0.
    stay.setDeptID(QStringLiteral("PEDS"));
    stay.RetrieveOpenNoData();
    EXPECT_EQ(stay.DeptStayID().toInt(), 0);

    // Only discharged stays: no open admission, the department stay is left alone.
    execute("insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate, DischargeTime) values "
            "('A1', 41, 7, '2024-04-10', '1899-12-30 10:00')");
    // 55 is a marker. Without an open admission the admission id turns to 0 and the call ends
    // before it writes the department stay.
    stay.setDeptStayID(55);
    stay.RetrieveOpenNoData();
    EXPECT_EQ(stay.AdmitID(), QVariant(0));
    EXPECT_EQ(stay.DeptStayID().toInt(), 55);
}

TEST_F(InfantHospitalStayTest, RetrieveLastLoadsTheLatestAdmission) {
    addStays();
    InfantHospitalStay stay;
    // Unlike the open-stay check, this retrieval does not clear earlier entries.
    gInfantHospitalStayErrors->Add("Earlier", "kept");
    stay.RetrieveLast(7);
    EXPECT_EQ(entries(), (Entries{{"Earlier", "kept"}}));
    EXPECT_EQ(stay.AdmitID().toInt(), 41);
    EXPECT_EQ(stay.AdmitDate().toDateTime(), moment("2024-04-01T00:00:00"));
    EXPECT_EQ(stay.AccountNumber().toString(), "AC41");
    // The infant is only an argument here; the object's own infant id is not set from it.
    EXPECT_EQ(stay.InfantID(), 0);

    // A later admission that is discharged is still the latest.
    execute("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime) values "
            "('A1', 42, 7, '2024-04-01', '1899-12-30 09:00')");
    // Admission 42 starts on the same day as 41 but at 09:00 instead of 08:00, so the date alone
    // could not tell them apart.
    execute("insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate, DischargeTime) values "
            "('A1', 42, 7, '2024-04-02', '1899-12-30 09:00')");
    stay.RetrieveLast(7);
    EXPECT_EQ(stay.AdmitID().toInt(), 42);
    EXPECT_EQ(stay.DischargeDate().toDateTime(), moment("2024-04-02T00:00:00"));

    InfantHospitalStay none;
    // When the infant has no admission, only the admission id is set to 0 and other values stay,
    // so callers have to test the id before they use the rest.
    none.setAccountNumber(QStringLiteral("keep"));
    none.RetrieveLast(8);
    EXPECT_EQ(none.AdmitID(), QVariant(0));
    EXPECT_EQ(none.AccountNumber().toString(), "keep");
}

TEST_F(InfantHospitalStayTest, AdmissionRetrievalLoadsTheStayAndItsDischarge) {
    addStays();
    // As the lab transfer does it: a double id on a new object.
    gInfantHospitalStay = std::make_unique<InfantHospitalStay>();
    InfantHospitalStay& stay = *gInfantHospitalStay;
    stay.setInfantID(7);
    // The id arrives as 41.0 and must still match the whole-number key.
    stay.setAdmitID(41.0);
    stay.RetrieveHospitalAdmitDischageData();
    EXPECT_EQ(entries(), Entries{});
    EXPECT_TRUE(IsEmptyValue(stay.DischargeDate()));
    EXPECT_EQ(stay.AdmitTime().toDateTime(), moment("1899-12-30T08:00:00"));

    // The order 41, 40, 41 matters: the first load shows a stay without discharge on a fresh
    // object, the second fills the discharge values, and the third shows what survives.
    stay.setAdmitID(40);
    stay.RetrieveHospitalAdmitDischageData();
    EXPECT_EQ(stay.AdmitDate().toDateTime(), moment("2024-03-05T00:00:00"));
    EXPECT_EQ(stay.AdmitDocID(), "D1");
    EXPECT_EQ(stay.ResidentID(), "R1");
    EXPECT_EQ(stay.AdmitWeight().toDouble(), 1250.0);
    EXPECT_EQ(stay.AdmitWorkingWeight().toDouble(), 1240.0);
    EXPECT_EQ(stay.InfantReferredBy(), "O");
    EXPECT_EQ(stay.AdmitTypeID(), "T1");
    EXPECT_EQ(stay.DischargeDate().toDateTime(), moment("2024-03-20T00:00:00"));
    EXPECT_EQ(stay.DischargeTime().toDateTime(), moment("1899-12-30T12:00:00"));
    EXPECT_EQ(stay.DischargeDocID(), "D1");
    EXPECT_EQ(stay.DischargeDispositionCodeID(), "HOME");
    EXPECT_EQ(stay.TransToDeptID().toString(), "PEDS");

    // A stay without discharge keeps the discharge values held before.
    stay.setAdmitID(41);
    // Admission 41 has neither a discharge row nor a resident. Both leave the member untouched, so
    // the discharge date and R1 of admission 40 remain.
    stay.RetrieveHospitalAdmitDischageData();
    EXPECT_EQ(stay.AdmitID().toInt(), 41);
    EXPECT_EQ(stay.DischargeDate().toDateTime(), moment("2024-03-20T00:00:00"));
    EXPECT_EQ(stay.ResidentID(), "R1");

    // Empty, Null, zero and an unknown id all end as the number 0 without an error entry, so a
    // caller needs just one test for not found.
    for (const QVariant& id : {QVariant(), NullValue(), QVariant(0), QVariant(999)}) {
        stay.setAdmitID(id);
        stay.RetrieveHospitalAdmitDischageData();
        EXPECT_EQ(stay.AdmitID(), QVariant(0));
    }
    // A stay of another site is not found.
    test::storeAdmission(cn(), QStringLiteral("B2"), 42, 7);
    stay.setAdmitID(42);
    stay.RetrieveHospitalAdmitDischageData();
    EXPECT_EQ(stay.AdmitID(), QVariant(0));
    EXPECT_EQ(entries(), Entries{});
}

TEST_F(InfantHospitalStayTest, AFailedRetrievalLeavesACriticalEntry) {
    addStays();
    // The admission date member cannot hold Null, as its setter shows, so reading this row fails
    // and does not count as not found.
    execute("update InfantAdmits set AdmitDate = null where AdmitID = 40");
    InfantHospitalStay stay;
    stay.setAdmitID(40);
    stay.RetrieveHospitalAdmitDischageData();
    // Stops the test here if the collection is empty, because the lines below read its first item;
    // items count from one.
    ASSERT_EQ(gInfantHospitalStayErrors->count(), 1);
    EXPECT_EQ(gInfantHospitalStayErrors->Item(1L)->ErrorField(), "CriticalError");
    EXPECT_TRUE(gInfantHospitalStayErrors->Item(1L)->ErrorMessage().endsWith(
        "Occured In: Infant Hospital Stay Class Module - RetrieveHospitalAdmitDischargeData"));
    EXPECT_EQ(scalar("select count(*) from CriticalErrorLog").toInt(), 1);

    // A lost database is a failure too, never an open stay.
    stay.setAdmitID(41);
    // The second failure is added to the first, so the count is 2; this retrieval does not clear
    // the collection.
    withoutDatabase([&] { stay.RetrieveHospitalAdmitDischageData(); });
    EXPECT_EQ(gInfantHospitalStayErrors->count(), 2);
}

TEST_F(InfantHospitalStayTest, DepartmentStayRetrievalReadsTheStayWithItsNames) {
    addStays();
    InfantHospitalStay stay;
    stay.setDeptStayID(101);
    // A marker: the retrieval reads the department's name but leaves the department id as the
    // caller set it.
    stay.setDeptID(QStringLiteral("kept"));
    stay.RetrieveDepartmentStayData();
    EXPECT_EQ(stay.DeptRoomnumber().toString(), "P2");
    EXPECT_EQ(stay.DeptName().toString(), "Pediatrics");
    EXPECT_EQ(stay.DeptDateStarted().toDateTime(), moment("2024-03-10T00:00:00"));
    EXPECT_EQ(stay.DeptTimeEnded().toDateTime(), moment("1899-12-30T12:00:00"));
    // The stay row holds no doctors. The names belong to the primary doctor and the resident of
    // admission 40, written as last name, then first name.
    EXPECT_EQ(stay.DeptAttendingName().toString(), "Attending, Ann");
    EXPECT_EQ(stay.DeptResidentName().toString(), "Resident, Rob");
    EXPECT_EQ(stay.DoctorIDPrimary(), "D1");
    EXPECT_EQ(stay.DeptID().toString(), "kept");

    // An open stay leaves the end as it was.
    stay.setDeptStayID(102);
    // Stay 102 brings its own room, but its end is null, so the end time of stay 101 is still
    // held.
    stay.RetrieveDepartmentStayData();
    EXPECT_EQ(stay.DeptRoomnumber().toString(), "R3");
    EXPECT_EQ(stay.DeptTimeEnded().toDateTime(), moment("1899-12-30T12:00:00"));

    stay.setDeptStayID(999);
    stay.RetrieveDepartmentStayData();
    EXPECT_EQ(stay.DeptStayID(), QVariant(0));
    EXPECT_EQ(entries(), Entries{});
}

TEST_F(InfantHospitalStayTest, LatestOpenFindsTheOwnServiceStay) {
    addStays();
    InfantHospitalStay stay;
    // No department is set in this test, because the method looks for the unit's own service by
    // itself.
    stay.RetrieveLatestOpenNoData();
    EXPECT_EQ(entries(), (Entries{{"InfantID", "InfantID must be provided."}}));
    stay.setInfantID(99);
    stay.RetrieveLatestOpenNoData();
    EXPECT_EQ(entries(), (Entries{{"InfantID", "InfantID not found."}}));

    stay.setInfantID(7);
    stay.RetrieveLatestOpenNoData();
    EXPECT_EQ(entries(), Entries{});
    EXPECT_EQ(stay.AdmitID().toInt(), 41);
    EXPECT_EQ(stay.DeptStayID().toInt(), 102);

    // Only site A1 loses its own service. B2 still has a marked NICU, so finding nothing shows
    // that the marks of another site are ignored.
    execute("update Departments set OurService = 0 where OrgID = 'A1' and DepartmentID = 'NICU'");
    stay.RetrieveLatestOpenNoData();
    EXPECT_EQ(stay.DeptStayID(), QVariant(0));
}

TEST_F(InfantHospitalStayTest, StaysForAMomentIncludeBothLimits) {
    addStays();
    InfantHospitalStay stay;
    stay.setInfantID(7);
    // A stay counts when start <= moment <= end, with an open end matching any later moment. At
    // 2024-03-10 09:00 both department stays match, but PEDS is not the own service, so stay 100
    // is the answer.
    const struct {
        const char* date;
        const char* time;
        int admit;
        int deptStay;
        const char* dept;
    } cases[] = {
        {"2024-03-05", "1899-12-30T10:00:00", 40, 100, "NICU"},   // the admission moment
        {"2024-03-10", "1899-12-30T09:00:00", 40, 100, "NICU"},   // the end of the NICU stay
        {"2024-03-15", "1899-12-30T00:00:00", 40, 0, nullptr},    // in Pediatrics, not the own service
        {"2024-03-20", "1899-12-30T12:00:00", 40, 0, nullptr},    // the discharge moment
        {"2024-03-25", "1899-12-30T08:00:00", 0, -1, nullptr},    // between the stays
        {"2024-05-01", "1899-12-30T08:00:00", 41, 102, "NICU"},   // in the open stay
    };
    for (const auto& c : cases) {
        // The marker -1 tells two outcomes apart: 0 means an admission was found without an
        // own-service stay, while -1 means there was no admission and the department stay was not
        // written.
        stay.setDeptStayID(-1);
        stay.setDeptID(QVariant());
        stay.RetrieveStaysForDateNoData(moment(c.date), moment(c.time));
        EXPECT_EQ(entries(), Entries{}) << c.date;
        EXPECT_EQ(stay.AdmitID().toInt(), c.admit) << c.date;
        EXPECT_EQ(stay.DeptStayID().toInt(), c.deptStay) << c.date;
        if (c.dept) {
            EXPECT_EQ(stay.DeptID().toString(), c.dept) << c.date;
        }
    }

    // The own-service departments of another site do not count.
    execute("update Departments set OurService = 0 where OrgID = 'A1'");
    // The admission is still found as 40, so the missing departments are reported after that step,
    // and the department id is set to 0.
    stay.RetrieveStaysForDateNoData(moment("2024-03-05"), moment("1899-12-30T10:00:00"));
    EXPECT_EQ(entries(), (Entries{{"Dept", "Departments for our service have not been established."}}));
    EXPECT_EQ(stay.AdmitID().toInt(), 40);
    EXPECT_EQ(stay.DeptID(), QVariant(0));
}

TEST_F(InfantHospitalStayTest, ReversingADischargeReopensTheLatestStartedDepartmentStay) {
    addStays();
    // The earlier stay ended later: the latest start still decides.
    execute("update InfantDepartmentStays set DateEnded = '2024-03-21' where InfantDepartmentStayID = 100");
    // Differs from the infant on purpose: the audit rows below must carry 7, taken from the object
    // and not from this global.
    gCurrentPatientID = 99;
    InfantHospitalStay stay;
    stay.setInfantID(7);
    stay.setAdmitID(40);
    // Loads the discharge date first, so the test can show further down that the reversal leaves
    // it in the object.
    stay.RetrieveHospitalAdmitDischageData();
    stay.ReverseDischarge();
    EXPECT_EQ(entries(), Entries{});
    // The reversal opens its own transaction and must have ended it by the time it returns.
    EXPECT_FALSE(cn().inTransaction());

    EXPECT_EQ(scalar("select count(*) from InfantDischarges where AdmitID = 40").toInt(), 0);
    // Stay 101 started on 2024-03-10 and stay 100 on 2024-03-05, so 101 is reopened although 100
    // now ends a day later. Date and time are both cleared.
    EXPECT_TRUE(scalar("select DateEnded from InfantDepartmentStays where InfantDepartmentStayID = 101").isNull());
    EXPECT_TRUE(scalar("select TimeEnded from InfantDepartmentStays where InfantDepartmentStayID = 101").isNull());
    EXPECT_FALSE(scalar("select DateEnded from InfantDepartmentStays where InfantDepartmentStayID = 100").isNull());
    // MyKey follows the order of writing: the deleted discharge comes first, then the changed
    // department stay.
    EXPECT_EQ(scalar("select string_agg(TableName || ':' || UpdateType || ':' || PatientID, ',' order by MyKey) "
                     "from AuditTrail").toString(),
              "InfantDischarges:Del:7,InfantDepartmentStays:Chg:7");
    // The object is not refreshed.
    EXPECT_EQ(stay.DischargeDate().toDateTime(), moment("2024-03-20T00:00:00"));

    // The stay is open again for every open-stay query.
    stay.setDeptID(QStringLiteral("PEDS"));
    stay.RetrieveOpenNoData();
    EXPECT_EQ(stay.AdmitID().toInt(), 41);   // the first open admission in id order
    EXPECT_EQ(scalar("select count(*) from ListInfantHospitalStays where PatientID = 7 and DischargeDate is null").toInt(), 2);
}

TEST_F(InfantHospitalStayTest, AReversalThatCannotReopenChangesNothing) {
    addStays();
    // Leaves the discharge in place with no department stay to reopen, so the reversal fails
    // partway and must put the discharge back, along with any audit row.
    execute("delete from InfantDepartmentStays where AdmitID = 40");
    InfantHospitalStay stay;
    stay.setInfantID(7);
    stay.setAdmitID(40);
    stay.ReverseDischarge();
    EXPECT_EQ(entries(), (Entries{{"AdmitID", "Could not locate any  Room stay records to reopen."}}));
    EXPECT_FALSE(cn().inTransaction());
    EXPECT_EQ(scalar("select count(*) from InfantDischarges where AdmitID = 40").toInt(), 1);
    EXPECT_EQ(scalar("select count(*) from AuditTrail").toInt(), 0);

    // Inside a caller's transaction only the reversal's own part goes back.
    cn().BeginTrans();
    // This change belongs to the caller. It must survive the failed reversal, and the caller must
    // still be able to commit it.
    execute("update Infants set LastName = 'Kept' where PatientID = 7");
    stay.ReverseDischarge();
    EXPECT_TRUE(cn().inTransaction());
    cn().CommitTrans();
    EXPECT_EQ(scalar("select LastName from Infants where PatientID = 7").toString(), "Kept");
    EXPECT_EQ(scalar("select count(*) from InfantDischarges where AdmitID = 40").toInt(), 1);

    // None of these ids names an admission, so the call stops before the database is needed and
    // stores 0 as the id.
    for (const QVariant& id : {QVariant(), NullValue(), QVariant(0)}) {
        stay.setAdmitID(id);
        withoutDatabase([&] { stay.ReverseDischarge(); });
        EXPECT_EQ(entries(), (Entries{{"AdmitID", "No admission record provided."}}));
        EXPECT_EQ(stay.AdmitID(), QVariant(0));
    }

    stay.setAdmitID(41);
    stay.ReverseDischarge();
    EXPECT_EQ(entries(), (Entries{{"AdmitID", "This admission has no discharge to reverse."}}));
    EXPECT_EQ(scalar("select count(*) from AuditTrail").toInt(), 0);
}

TEST_F(InfantHospitalStayTest, TheGenericAuditListsEveryColumnAndTheKey) {
    // Two key columns test how the key is joined: 12 and 7 give the key text 127. The quoted names
    // keep their upper case in PostgreSQL.
    execute("create table auditprobe (\"A\" int, \"B\" text, \"K1\" int, \"K2\" int, primary key (\"K1\", \"K2\"))");
    execute("insert into auditprobe values (1, null, 12, 7)");
    // This table has no primary key, and its null boolean and empty text check how such values are
    // written.
    execute("create table auditflags (\"Flag\" boolean, \"Note\" text, \"VerifiedBy\" text, \"VerifiedOn\" text)");
    execute("insert into auditflags values (null, '', 'X', 'Y')");

    InfantHospitalStay stay;
    Recordset probe;
    probe.setActiveConnection(&DE1().CNN1);
    probe.Open(QStringLiteral("select * from auditprobe"));
    stay.AuditStayGeneric(probe, QStringLiteral("auditprobe"), 7);
    Recordset flags;
    flags.setActiveConnection(&DE1().CNN1);
    flags.Open(QStringLiteral("select * from auditflags"));
    stay.AuditStayGeneric(flags, QStringLiteral("auditflags"), 8);

    const QString m = kMicro;
    Recordset audit;
    audit.setActiveConnection(&DE1().CNN1);
    audit.Open(QStringLiteral("select * from AuditTrail order by MyKey"));
    ASSERT_EQ(audit.RecordCount(), 2);
    EXPECT_EQ(audit["TableName"].toString(), "auditprobe");
    EXPECT_EQ(audit["UpdateType"].toString(), "Del");
    EXPECT_EQ(audit["UpdateUser"].toString(), "JD");
    EXPECT_EQ(audit["PatientID"].toInt(), 7);
    EXPECT_EQ(audit["tableKey"].toString(), "127");
    EXPECT_EQ(audit["TableKeyLiterals"].toString(), "K1:  12   K2:  7   ");
    // Each column is written as name, separator, value, separator. A null text becomes one space,
    // while the empty Note below leaves its two separators side by side; the null boolean there
    // reads False.
    EXPECT_EQ(audit["listchanges"].toString(), "A" + m + "1" + m + "B" + m + " " + m + "K1" + m + "12" + m + "K2" + m + "7" + m);
    audit.MoveNext();
    // No key: empty key texts; the verification columns are left out.
    EXPECT_EQ(audit["tableKey"].toString(), "");
    EXPECT_EQ(audit["TableKeyLiterals"].toString(), "");
    EXPECT_EQ(audit["listchanges"].toString(), "Flag" + m + "False" + m + "Note" + m + m);
}

TEST_F(InfantHospitalStayTest, EndingAnObjectClosesOnlyWhatItOpenedAndEmptiesTheErrors) {
    addStays();
    DataEnvironment& de = DE1();
    // Another screen's pending edit survives an object that never touched it.
    de.Commands("InfantAdmits").CommandText = "select * from InfantAdmits where OrgID = 'A1' order by AdmitID";
    de.Execute("InfantAdmits");
    // Changes the current row without saving it. If the ending object closed this record set, the
    // change would be lost.
    de.rs("InfantAdmits")["AccountNumber"] = QStringLiteral("EDIT");
    {
        InfantHospitalStay stay;
        stay.setInfantID(7);
        stay.setAdmitID(40);
        // The reversal opens the shared discharges, which gives the object something of its own to
        // close at the end of the block.
        stay.ReverseDischarge();
        EXPECT_TRUE(gInfantHospitalStayErrors != nullptr);
    }
    // The collection ends with the object, so messages have to be read while the stay still lives.
    EXPECT_EQ(gInfantHospitalStayErrors, nullptr);
    EXPECT_TRUE(de.rs("InfantAdmits").isOpen());
    EXPECT_EQ(de.rs("InfantAdmits")["AccountNumber"].toString(), "EDIT");
    EXPECT_FALSE(de.rs("InfantDischarges").isOpen());
}

} // namespace
