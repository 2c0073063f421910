/*
 * Checks the queries behind the patient list: who is listed for given criteria, in what order,
 * with which names, and by which statement. PatientListCriteria goes into
 * Load_Grid_From_Department_Stays for admitted infants or Load_Grid_From_Infants for those never
 * admitted, and both fill a ListRows. The criteria pick the statement, which comes back in
 * ListLoadResult: the working day alone reads the current stays, another day or a further
 * criterion the department statement, and no criteria at all asks the user first. Further tests
 * write to the tables and check that the list follows, and save nurse assignments from the rows.
 */
#include "support/FakeSettings.h"
#include "support/References.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"
#include "data/RuntimeError.h"
#include "data/TransactionScope.h"

#include "core/Globals.h"
#include "patients/modPatientListQueries.h"
#include "generate-unit/UnitGenerator.h"

#include <QScopedValueRollback>

#include <algorithm>

using namespace tavrel;
using test::scriptedUi;

namespace {

// Fixed, so that the seeded discharges fall on it and on the day before. The list without a date
// does not use it to choose the daily doctors; that goes by the database's current_date.
const QDate kWorkingDay(2024, 3, 5);

// Site A: Adams (open), O'Neil (open, two department stays covering the
// working day), Baker (discharged on the working day), Clark (discharged the
// day before, in the step-down service), Nevers (never admitted). Site B has
// an open stay and a never-admitted infant under the same ids.
const char* const kFixture[] = {
    "insert into Departments (OrgID, DepartmentID, DeptName, OurService) values"
    " ('A','NICU','Neonatal ICU',1), ('A','STEP','Step-down',1), ('A','PEDS','Pediatrics',0), ('B','NICU','B unit',1)",
    "insert into MedicalStaff (MedicalStaffID, LastName, FirstName) values"
    " ('ATT1','Smith','Ann'), ('ATT2','Stone','Al'), ('RES1','Jones','Bob'), ('NUR1','Nurse','Nina'), ('NUR2','Carer','Cy')",
    "insert into Infants (OrgID, PatientID, LastName, FirstName, MiddleName, MedicalRecordNumber, AlternateID) values"
    " ('A',1,'Adams','Amy',null,'M1','ALT1'), ('A',2,'O''Neil','Ben','J','M2','ALT2'), ('A',3,'Baker','Cal','K','M3',null),"
    " ('A',4,'Clark','Dee',null,'M4',null), ('A',5,'Nevers','Eve',null,'N5',null),"
    " ('B',1,'Other','Fay',null,'B1',null), ('B',7,'Nevers','Gus',null,'B7',null)",
    "insert into InfantLiveBirths (OrgID, PatientID, BirthDate) values"
    " ('A',1,'2024-03-01'), ('A',2,'2024-02-28'), ('A',3,'2024-03-02'), ('A',4,'2024-03-01'), ('A',5,'2024-01-10')",
    "insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime, AccountNumber) values"
    " ('A',11,1,'2024-03-01','1899-12-30 08:00','ACC1'), ('A',12,2,'2024-03-01','1899-12-30 09:00','ACC2'),"
    " ('A',13,3,'2024-03-02','1899-12-30 10:00','ACC3'), ('A',14,4,'2024-03-01','1899-12-30 11:00','ACC4'),"
    " ('B',21,1,'2024-03-01','1899-12-30 08:00','B-ACC')",
    "insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate) values"
    " ('A',13,3,'2024-03-05'), ('A',14,4,'2024-03-04')",
    "insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, DepartmentID, DateStarted, TimeStarted, DateEnded) values"
    " ('A',101,1,11,'NICU','2024-03-01','1899-12-30 08:00',null),"
    " ('A',102,2,12,'NICU','2024-03-01','1899-12-30 09:00',null),"
    " ('A',103,2,12,'NICU','2024-03-04','1899-12-30 12:00',null),"
    " ('A',104,3,13,'NICU','2024-03-02','1899-12-30 10:00','2024-03-05'),"
    " ('A',105,4,14,'STEP','2024-03-01','1899-12-30 11:00','2024-03-04'),"
    " ('B',201,1,21,'NICU','2024-03-01','1899-12-30 08:00',null)",
    "insert into AdmissionDataForDate (OrgID, PatientID, AdmitID, DataDate, DoctorIDPrimary, ResidentID) values"
    " ('A',1,11,'2024-03-04','ATT1','RES1'), ('A',1,11,'2024-03-05','ATT1','RES1'),"
    " ('A',2,12,'2024-03-02','ATT2',null), ('A',3,13,'2024-03-03','ATT2','RES1')",
};

// Signs in as NUR2 at site A and loads the fixture afresh for each test. The same patient ids
// exist at site B, so a query that forgets the site shows up as an extra or a wrong row.
class PatientListQueriesTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        settings = &test::installFakeSettings();
        gOrgID = QStringLiteral("A");
        gUserID = QStringLiteral("NUR2");
        for (const char* sql : kFixture) execute(QString::fromLatin1(sql));
    }

    // Keeps the working day fixed and varies the service date, because whether the two are equal
    // decides which statement is used.
    PatientListCriteria onDay(const QDate& day) const {
        PatientListCriteria c;
        c.onServiceDate = day;
        c.listWorkingDate = kWorkingDay;
        return c;
    }

    // Keeps the order of the rows, so comparing with a vector checks the sorting along with the
    // selection. The blank start row is left out, which makes an empty list an empty vector.
    static std::vector<int> ids(const ListRows& rows) {
        std::vector<int> out;
        for (int r = 0; r < rows.count(); ++r)
            if (!rows.isStartRow(r)) out.push_back(rows.value(r, colPatientID).toInt());
        return out;
    }

    // Starts from fresh rows on each call, so nothing carries over between loads in one test. The
    // result is copied out only when the caller passes a place for it.
    std::vector<int> admitted(const PatientListCriteria& c, ListLoadResult* result = nullptr) {
        ListRows rows = ListRows::fresh();
        const ListLoadResult r = Load_Grid_From_Department_Stays(rows, c);
        if (result) *result = r;
        return ids(rows);
    }

    // Points at the settings installed in SetUp. A test changes an entry here before it loads the
    // list.
    QHash<QString, QVariant>* settings = nullptr;
};

TEST_F(PatientListQueriesTest, WorkingDayListsOpenStaysAndThoseDischargedThatDayOncePerInfant) {
    ListRows rows = ListRows::fresh();
    // With 03/05 as both dates, Adams and O'Neil are listed because their stays are open and Baker
    // because the discharge falls on that day.
    const auto result = Load_Grid_From_Department_Stays(rows, onDay(kWorkingDay));
    EXPECT_EQ(result.statement, ListStatement::CurrentStays);
    EXPECT_TRUE(result.firstRowFilled);
    // The literal is 40 characters long, so the comparison stops just before the date and does not
    // depend on how the date is written.
    EXPECT_EQ(result.gridCaption.left(40), QStringLiteral("Admitted Patient List for Working Date: "));
    // Sorted by last name; Clark (discharged the day before) and site B are not listed.
    ASSERT_EQ(ids(rows), (std::vector<int>{1, 3, 2}));
    // The blank after the first name is kept even though Adams has no middle name.
    EXPECT_EQ(rows.value(0, colInfantName).toString(), QStringLiteral("Adams, Amy "));
    EXPECT_EQ(rows.value(0, colAttendingName).toString(), QStringLiteral("Smith, Ann"));
    EXPECT_EQ(rows.value(0, colResidentName).toString(), QStringLiteral("Jones, Bob"));
    EXPECT_EQ(rows.value(0, colDeptName).toString(), QStringLiteral("Neonatal ICU"));
    // Flags in the rows hold -1 for set and 0 for clear. The fixture has no notes, so nothing is
    // waiting for a signature and the flag is set.
    EXPECT_EQ(rows.value(0, colNotesSigned).toInt(), -1);
    EXPECT_EQ(rows.value(0, colRemoveRow).toInt(), 0);
    // O'Neil's latest daily row is older than the day before: no names.
    EXPECT_TRUE(rows.value(2, colAttendingName).isNull());
    // The latest department stay of the hospital stay.
    EXPECT_EQ(rows.value(2, colInfantDepartmentStayID).toInt(), 103);
    EXPECT_TRUE(scriptedUi().messages.empty());
}

TEST_F(PatientListQueriesTest, WorkingDayListFollowsDischargesAsTheyAreWrittenAndUndone) {
    // Runs the whole list again on each call, so every check sees the tables as the statement
    // before it left them.
    const auto census = [&] { return admitted(onDay(kWorkingDay)); };
    // A discharge on 03/03 lies before the working day, so Adams drops out. On 03/05 itself the
    // infant would have stayed, as Baker does.
    execute("insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate) values ('A',11,1,'2024-03-03')");
    EXPECT_EQ(census(), (std::vector<int>{3, 2}));
    // A discharge row without a date leaves the stay on the list, as an open one.
    execute("update InfantDischarges set DischargeDate = null where AdmitID = 11");
    EXPECT_EQ(census(), (std::vector<int>{1, 3, 2}));
    // The date is put back first, so that the stay is closed again and the delete that follows is
    // what reopens it.
    execute("update InfantDischarges set DischargeDate = '2024-03-03' where AdmitID = 11");
    execute("delete from InfantDischarges where OrgID = 'A' and AdmitID = 11");
    EXPECT_EQ(census(), (std::vector<int>{1, 3, 2}));
    // A discharge moved to another stay reopens the first and closes the second.
    execute("update InfantDischarges set AdmitID = 12, PatientID = 2 where OrgID = 'A' and AdmitID = 14");
    // The moved row keeps its date of 03/04. O'Neil is therefore closed the day before the working
    // day and gone, while Clark, now without a discharge, is open and listed.
    EXPECT_EQ(census(), (std::vector<int>{1, 3, 4}));
    // A new stay is open until its discharge is written; a deleted one is gone.
    execute("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate) values ('A',15,5,'2024-03-05')");
    // Infant 5 appears although only an admission was written for it: the working day's list does
    // not need a department stay.
    EXPECT_EQ(census(), (std::vector<int>{1, 3, 4, 5}));
    // Rows that name an admission are deleted before the admission itself. Taking away stays 11
    // and 15 leaves Baker, discharged on the day, and Clark, reopened above.
    execute("delete from InfantDepartmentStays where OrgID = 'A' and AdmitID in (11, 15); "
            "delete from AdmissionDataForDate where OrgID = 'A' and AdmitID in (11, 15); "
            "delete from InfantAdmits where OrgID = 'A' and AdmitID in (11, 15)");
    EXPECT_EQ(census(), (std::vector<int>{3, 4}));
}

TEST_F(PatientListQueriesTest, OpenStaysFindEachDischargeByItsKeyWhileATransactionWritesThousands) {
    // As a unit loaded at once writes them: admissions, then many discharges,
    // then more admissions, in one transaction on tables never analysed.
    TransactionScope transaction(cn(), QStringLiteral("open_stays_batch"));
    // The series gives 20,000 infants with ids 1000 to 20999, and the next statement 300 more from
    // 30000, kept apart so that the measured insert has its own admissions.
    execute("insert into Infants (OrgID, PatientID) select 'A', g from generate_series(1000, 20999) g");
    execute("insert into Infants (OrgID, PatientID) select 'A', g from generate_series(30000, 30299) g");
    execute("insert into InfantAdmits (OrgID, AdmitID, PatientID) select 'A', g, g from generate_series(1000, 20999) g");
    // No DischargeDate is given here, and still the last check expects these stays to be absent
    // from InfantOpenStays.
    execute("insert into InfantDischarges (OrgID, AdmitID, PatientID) select 'A', g, g from generate_series(1000, 20999) g");
    // Sums the rows read from InfantDischarges by sequential scans and those fetched through an
    // index, as PostgreSQL counts them for the current transaction. Either figure can be null, for
    // instance on a table without an index, hence the coalesce.
    const auto discharges_read = [&] {
        return scalar("select coalesce(seq_tup_read, 0) + coalesce(idx_tup_fetch, 0) from pg_stat_xact_user_tables "
                      "where relname = 'infantdischarges'").toLongLong();
    };
    // The counter only grows during the transaction, so the reading before the insert is
    // subtracted to leave what the insert itself caused.
    const qlonglong before = discharges_read();
    execute("insert into InfantAdmits (OrgID, AdmitID, PatientID) select 'A', g, g from generate_series(30000, 30299) g");
    // One probe per admission; reading the site's discharges for each would be 6 million rows.
    EXPECT_LT(discharges_read() - before, 1000);
    // The counts show that the cheap lookup also gave the right answer: the 300 new admissions are
    // open, and a sample of 20 discharged ones is not.
    EXPECT_EQ(scalar("select count(*) from InfantOpenStays where OrgID = 'A' and AdmitID >= 30000").toInt(), 300);
    EXPECT_EQ(scalar("select count(*) from InfantOpenStays where OrgID = 'A' and AdmitID between 1000 and 1019").toInt(), 0);
}

TEST_F(PatientListQueriesTest, ADailyDoctorMissingFromTheStaffListHasNoName) {
    // Changes both of Adams's daily rows, so whichever one the list picks names a resident who is
    // not on the staff list. The row and the attending must survive that; only the resident's name
    // becomes null.
    execute("update AdmissionDataForDate set ResidentID = 'GONE' where OrgID = 'A' and PatientID = 1");
    ListRows rows = ListRows::fresh();
    Load_Grid_From_Department_Stays(rows, onDay(QDate(2024, 3, 4)));
    ASSERT_EQ(rows.value(0, colPatientID).toInt(), 1);
    EXPECT_EQ(rows.value(0, colAttendingName).toString(), QStringLiteral("Smith, Ann"));
    EXPECT_TRUE(rows.value(0, colResidentName).isNull());
}

// Each criterion on a day other than the working day (the department statement).
struct CriterionCase {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*set)(PatientListCriteria&);
    // In list order, by last name, so a case also fails when the right infants come back wrongly
    // sorted.
    std::vector<int> expected;
};

// The cases are run for 03/04. Clark, discharged that day, is therefore listed, and the order is
// Adams, Baker, Clark, O'Neil. Daily doctors count from that day or the day before: Baker's row of
// 03/03 matches resident RES1, while O'Neil's of 03/02 is too old, so no attending case expects
// infant 2. Values with quotes in them are compared as plain text and match nobody.
const CriterionCase kCriterionCases[] = {
    {"none", [](PatientListCriteria&) {}, {1, 3, 4, 2}},
    {"department", [](PatientListCriteria& c) { c.departmentText = "Step-down"; c.departmentID = "STEP"; }, {4}},
    {"attending", [](PatientListCriteria& c) { c.attendingText = "Smith, Ann"; c.attendingID = "ATT1"; }, {1}},
    {"resident", [](PatientListCriteria& c) { c.residentText = "Jones, Bob"; c.residentID = "RES1"; }, {1, 3}},
    {"last name", [](PatientListCriteria& c) { c.patientLastName = "adams"; }, {1}},
    {"last name with apostrophe", [](PatientListCriteria& c) { c.patientLastName = "O'Neil"; }, {2}},
    {"starts with", [](PatientListCriteria& c) { c.patientLastName = "O'"; c.startsWith = true; }, {2}},
    {"name is not a prefix without starts with", [](PatientListCriteria& c) { c.patientLastName = "O'"; }, {}},
    {"blank name is no condition", [](PatientListCriteria& c) { c.patientLastName = "   "; }, {1, 3, 4, 2}},
    {"birth date", [](PatientListCriteria& c) { c.birthDate = QDate(2024, 3, 2); }, {3}},
    {"MRN", [](PatientListCriteria& c) { c.mrn = "M4"; }, {4}},
    {"account number", [](PatientListCriteria& c) { c.accountNumber = "ACC1"; }, {1}},
    {"alternate id", [](PatientListCriteria& c) { c.alternateID = "ALT2"; }, {2}},
    {"admit start", [](PatientListCriteria& c) { c.serviceAdmitStart = QDate(2024, 3, 2); }, {3}},
    {"admit end", [](PatientListCriteria& c) { c.serviceAdmitEnd = QDate(2024, 3, 1); }, {1, 4, 2}},
    {"discharge start", [](PatientListCriteria& c) { c.serviceDischargeStart = QDate(2024, 3, 5); }, {3}},
    {"discharge range", [](PatientListCriteria& c) {
         // Both ends are inclusive: a range of the single day 03/04 keeps Clark and leaves out
         // Baker, who was discharged on 03/05.
         c.serviceDischargeStart = QDate(2024, 3, 4); c.serviceDischargeEnd = QDate(2024, 3, 4); }, {4}},
    {"injected name", [](PatientListCriteria& c) { c.patientLastName = "x' or '1'='1"; }, {}},
    {"injected starts with", [](PatientListCriteria& c) { c.patientLastName = "x' or '1'='1"; c.startsWith = true; }, {}},
    {"injected MRN", [](PatientListCriteria& c) { c.mrn = "x' or '1'='1"; }, {}},
    {"injected department", [](PatientListCriteria& c) { c.departmentText = "x"; c.departmentID = "x' or '1'='1"; }, {}},
    {"two criteria", [](PatientListCriteria& c) { c.residentText = "Jones, Bob"; c.residentID = "RES1"; c.mrn = "M3"; }, {3}},
};

TEST_F(PatientListQueriesTest, EachCriterionNarrowsTheDepartmentList) {
    for (const auto& tc : kCriterionCases) {
        SCOPED_TRACE(tc.name);
        // Criteria are built anew for each case, so a value set by one case cannot narrow the
        // next.
        PatientListCriteria c = onDay(QDate(2024, 3, 4));
        tc.set(c);
        ListLoadResult result;
        // Has to run before the statement is checked, because this call is what fills result.
        EXPECT_EQ(admitted(c, &result), tc.expected);
        EXPECT_EQ(result.statement, ListStatement::DepartmentForDate);
    }
}

TEST_F(PatientListQueriesTest, ACriterionOnTheWorkingDayUsesTheDepartmentStatement) {
    PatientListCriteria c = onDay(kWorkingDay);
    // The date alone would have been answered from the current stays; adding any one further
    // criterion such as this number moves the load to the department statement.
    c.mrn = QStringLiteral("M2");
    ListLoadResult result;
    EXPECT_EQ(admitted(c, &result), (std::vector<int>{2}));   // two department stays, one row
    EXPECT_EQ(result.statement, ListStatement::DepartmentForDate);
}

TEST_F(PatientListQueriesTest, FragmentsBindTheirValuesAndComposeInOrder) {
    PatientListCriteria c;
    c.patientLastName = QStringLiteral("O'Neil");
    c.startsWith = true;
    // A fragment numbers its placeholders from $1 as if it stood alone, and AppendFragment
    // renumbers them when it joins a statement.
    const SqlFragment name = Build_PatientNameSQL(c);
    EXPECT_EQ(name.text, QStringLiteral(" and LastName like $1"));
    // The percent sign of the prefix search travels in the bound value and the quote in the name
    // is not doubled, since neither is part of the statement text.
    EXPECT_EQ(name.values, QVariantList{QStringLiteral("O'Neil%")});

    c.serviceAdmitEnd = QDate(2024, 3, 9);
    // With just the end date set, that condition takes $1. Once a start date is there too it comes
    // first, and the end date moves on to $2.
    EXPECT_EQ(Build_ServiceAdmitSQL(c).text, QStringLiteral(" and AdmitDate <= $1"));
    c.serviceAdmitStart = QDate(2024, 3, 1);
    EXPECT_EQ(Build_ServiceAdmitSQL(c).text, QStringLiteral(" and AdmitDate >= $1 and AdmitDate <= $2"));

    // The base statement already uses $1 with one value. The name therefore becomes $2 and the two
    // dates, which were $1 and $2 in their own fragment, become $3 and $4.
    QString sql = QStringLiteral("select 1 where OrgID = $1");
    QVariantList values{QStringLiteral("A")};
    AppendFragment(sql, values, name);
    AppendFragment(sql, values, Build_ServiceAdmitSQL(c));
    EXPECT_EQ(sql, QStringLiteral("select 1 where OrgID = $1 and LastName like $2 and AdmitDate >= $3 and AdmitDate <= $4"));
    // One value for each placeholder, in the same order: the site, the name pattern, the start
    // date and the end date. Text and values must grow together or later parameters would bind to
    // the wrong condition.
    EXPECT_EQ(values.size(), 4);
}

TEST_F(PatientListQueriesTest, WithoutADateEveryStayIsListedAfterTheWarning) {
    // listWorkingDate is not a selection criterion. With nothing else set the load asks before it
    // lists everyone.
    PatientListCriteria c;
    c.listWorkingDate = kWorkingDay;
    // Refusing must leave the list empty and report loaded as false, which tells a refusal apart
    // from a list that ran and found nobody.
    scriptedUi().answer(vbNo);
    ListLoadResult result;
    EXPECT_EQ(admitted(c, &result), std::vector<int>{});
    EXPECT_FALSE(result.loaded);
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("WARNING MESSAGE"));
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("You have not entered any selection criteria.  All patients who were ever admitted will be "
                             "listed. This could take a long time and slow the system for other users.  Do you want to proceed?"));

    scriptedUi().answer(vbYes);
    // Once confirmed, the discharged Baker and Clark are listed with the open stays; Nevers is
    // not, having no stay at all.
    EXPECT_EQ(admitted(c, &result), (std::vector<int>{1, 3, 4, 2}));
    EXPECT_EQ(result.statement, ListStatement::DepartmentAsOfToday);
    EXPECT_EQ(result.gridCaption, QStringLiteral("Admitted Patients List"));
}

// The list as of today names each stay's latest daily doctors not after
// today, also while a later day is written, changed or taken back.
TEST_F(PatientListQueriesTest, WithoutADateTheLatestDailyDoctorsUpToTodayFollowTheirWrites) {
    PatientListCriteria c;
    c.listWorkingDate = kWorkingDay;
    // Queues a Yes on each call because each load asks the question again. Row 0 is checked to be
    // Adams, so the returned name cannot belong to another infant.
    const auto adamsAttending = [&] {
        scriptedUi().answer(vbYes);
        ListRows rows = ListRows::fresh();
        Load_Grid_From_Department_Stays(rows, c);
        EXPECT_EQ(rows.value(0, colPatientID).toInt(), 1);
        return rows.value(0, colAttendingName).toString();
    };
    // Adams's latest daily row is that of 03/05/2024, and it names ATT1. There is no day-before
    // limit here as there is with a date, so an old row still gives the name.
    EXPECT_EQ(adamsAttending(), QStringLiteral("Smith, Ann"));
    // A day after today does not count yet.
    execute("insert into AdmissionDataForDate (OrgID, PatientID, AdmitID, DataDate, DoctorIDPrimary) values "
            "('A', 1, 11, current_date + 3, 'ATT2')");
    EXPECT_EQ(adamsAttending(), QStringLiteral("Smith, Ann"));
    execute("update AdmissionDataForDate set DataDate = current_date where OrgID = 'A' and DoctorIDPrimary = 'ATT2' "
            "and PatientID = 1");
    // Moving the row from three days ahead to today makes it the latest one that counts, so the
    // list changes from Smith to Stone without any new row.
    EXPECT_EQ(adamsAttending(), QStringLiteral("Stone, Al"));
    execute("delete from AdmissionDataForDate where OrgID = 'A' and PatientID = 1 and DataDate = current_date");
    EXPECT_EQ(adamsAttending(), QStringLiteral("Smith, Ann"));
    // Changes the doctor in the remaining rows without touching their dates, which covers a write
    // that alters the name and not the choice of day.
    execute("update AdmissionDataForDate set DoctorIDPrimary = 'ATT2' where OrgID = 'A' and PatientID = 1");
    EXPECT_EQ(adamsAttending(), QStringLiteral("Stone, Al"));
}

// Every cell of the list without criteria, one line a row.
QStringList listedCells(const ListRows& rows) {
    // Null is written out as a word, so that a null cell and an empty text do not pass as equal
    // when two lists are compared.
    QStringList lines;
    for (const auto& row : rows.rows()) {
        QStringList cells;
        for (const QVariant& v : row) cells << (v.isNull() ? QStringLiteral("<null>") : v.toString());
        lines << cells.join(u'|');
    }
    return lines;
}

// Gets one list in two ways that must agree. kept() reads what the database keeps ready for each
// infant, and fromStays() has the same load work it out from the stays, so a write that fails to
// refresh the kept rows shows up as a difference.
class AllAdmittedKeptRowsTest : public PatientListQueriesTest {
protected:
    // The list as a user gets it, from the rows kept for each infant.
    QStringList kept() {
        scriptedUi().answer(vbYes);
        ListRows rows = ListRows::fresh();
        PatientListCriteria c;
        c.listWorkingDate = kWorkingDay;
        Load_Grid_From_Department_Stays(rows, c);
        return listedCells(rows);
    }
    // The same list worked out from the stays themselves, as it is inside a transaction.
    QStringList fromStays() {
        // The program lists only with nothing open; the transaction here only picks the statement.
        const QScopedValueRollback<bool> allowed(scriptedUi().allowQuestionsWhileHeld, true);
        // Lives until the function returns, so the transaction is open for this one load and the
        // next call of kept() is outside it again.
        TransactionScope transaction(cn(), QStringLiteral("list_from_stays"));
        return kept();
    }
};

// Each write to a table the list shows, made on its own or with others in one
// transaction, leaves the kept rows as the stays themselves give them.
TEST_F(AllAdmittedKeptRowsTest, TheKeptRowsFollowEveryWriteToTheTablesTheListShows) {
    // The entries build on each other and have to stay in this order. For example, the discharge
    // of stay 11 is written, then changed, then deleted, and infant 8 is admitted in one entry and
    // renamed in the next. Statements within an entry run one by one, so an entry with a begin
    // also ends its own transaction before the lists are compared.
    const std::vector<std::pair<const char*, std::vector<const char*>>> writes = {
        {"a renamed infant moves in the order", {"update Infants set LastName = 'Aaron' where OrgID = 'A' and PatientID = 2"}},
        {"a name's case alone", {"update Infants set FirstName = 'AMY' where OrgID = 'A' and PatientID = 1"}},
        {"a record number", {"update Infants set MedicalRecordNumber = 'M1X' where OrgID = 'A' and PatientID = 1"}},
        {"a birth date", {"update InfantLiveBirths set BirthDate = '2024-02-27' where OrgID = 'A' and PatientID = 2"}},
        {"an admission date", {"update InfantAdmits set AdmitDate = '2024-02-29' where OrgID = 'A' and AdmitID = 12"}},
        {"a discharge written", {"insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate) values ('A',11,1,'2024-03-06')"}},
        {"a discharge changed", {"update InfantDischarges set DischargeDate = '2024-03-07' where OrgID = 'A' and AdmitID = 11"}},
        {"a discharge undone", {"delete from InfantDischarges where OrgID = 'A' and AdmitID = 11"}},
        {"a later stay outside our service is not the infant's row",
         {"insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, DepartmentID, DateStarted, TimeStarted)"
          " values ('A',106,1,11,'PEDS','2024-03-06','1899-12-30 08:00')"}},
        {"that department joins our service", {"update Departments set OurService = 1 where OrgID = 'A' and DepartmentID = 'PEDS'"}},
        {"a department renamed", {"update Departments set DeptName = 'Intensive care' where OrgID = 'A' and DepartmentID = 'NICU'"}},
        {"a department leaves our service", {"update Departments set OurService = 0 where OrgID = 'A' and DepartmentID = 'STEP'"}},
        {"a stay moved before another", {"update InfantDepartmentStays set DateStarted = '2024-02-29' where OrgID = 'A' and InfantDepartmentStayID = 103"}},
        {"an infant's stays given to another", {"update InfantDepartmentStays set PatientID = 1 where OrgID = 'A' and PatientID = 3"}},
        {"an infant's row deleted before its stays, in one transaction",
         {"begin", "set constraints all deferred", "delete from Infants where OrgID = 'A' and PatientID = 4",
          "delete from InfantLiveBirths where OrgID = 'A' and PatientID = 4",
          "delete from InfantDischarges where OrgID = 'A' and PatientID = 4",
          "delete from InfantDepartmentStays where OrgID = 'A' and PatientID = 4",
          "delete from InfantAdmits where OrgID = 'A' and PatientID = 4", "commit"}},
        {"a new admission in one transaction",
         {"begin",
          "insert into Infants (OrgID, PatientID, LastName, FirstName, MedicalRecordNumber) values ('A', 8, 'Ash', 'Ivy', 'M8')",
          "insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate) values ('A', 18, 8, '2024-03-05')",
          "insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, DepartmentID, DateStarted)"
          " values ('A', 108, 8, 18, 'NICU', '2024-03-05')",
          "commit"}},
        {"a transaction taken back", {"begin", "update Infants set LastName = 'Gone' where OrgID = 'A' and PatientID = 8", "rollback"}},
        {"a daily row for today names other doctors",
         {"insert into AdmissionDataForDate (OrgID, PatientID, AdmitID, DataDate, DoctorIDPrimary, ResidentID)"
          " values ('A',2,12,current_date,'ATT1','RES1')"}},
        {"a daily row after today leaves today's doctors",
         {"insert into AdmissionDataForDate (OrgID, PatientID, AdmitID, DataDate, DoctorIDPrimary) values ('A',2,12,current_date + 2,'ATT2')"}},
        {"a doctor renamed", {"update MedicalStaff set LastName = 'Smythe' where MedicalStaffID = 'ATT1'"}},
        {"a doctor no longer on the staff list", {"delete from MedicalStaff where MedicalStaffID = 'RES1'"}},
        {"and back under another name", {"insert into MedicalStaff (MedicalStaffID, LastName, FirstName) values ('RES1','Jones','Bo')"}},
        {"an infant's daily rows deleted", {"delete from AdmissionDataForDate where OrgID = 'A' and PatientID = 1"}},
        {"a table emptied", {"truncate InfantLiveBirths"}},
        {"every stay deleted", {"delete from InfantDepartmentStays where OrgID = 'A'"}},
    };
    // Shows that the two agree on the untouched fixture, so a later difference is due to the write
    // named in its message.
    EXPECT_EQ(kept(), fromStays());
    for (const auto& [what, statements] : writes) {
        for (const char* sql : statements) execute(QString::fromLatin1(sql));
        // The expected list is worked out again after each entry, which spares the test from
        // spelling out some two dozen lists by hand. A mismatch is reported with the entry's label
        // and the loop goes on.
        const QStringList expected = fromStays();
        EXPECT_EQ(kept(), expected) << what;
    }
}

TEST_F(AllAdmittedKeptRowsTest, TheListReadsTheKeptRows) {
    const QStringList before = kept();
    ASSERT_FALSE(before.isEmpty());
    // Alters the kept row behind the back of the tables it is made from. The plain list must show
    // the altered name and the one worked out from the stays must not. Without this, the
    // comparison above could be setting one query against itself.
    execute("update ListAdmittedStays set LastName = 'Kept' where OrgID = 'A' and PatientID = 1");
    EXPECT_NE(kept(), before);
    EXPECT_TRUE(kept().join(u'\n').contains(QStringLiteral("Kept")));
    EXPECT_EQ(fromStays(), before);
}

// Two workstations change one infant at once: whichever commits last works the
// row out from what the other committed, so neither change is lost.
TEST_F(AllAdmittedKeptRowsTest, TwoWorkstationsChangingOneInfantAtOnceBothCount) {
    // A second connection, so that its open transaction and the writes made through execute are
    // separate as far as the database is concerned.
    auto other = otherWorkstation();
    other->exec(QStringLiteral("begin"));
    // Stays uncommitted while the new department stay is written and committed on the first
    // connection. The other side then commits last and has to take in a stay that did not exist
    // when it made its change.
    other->exec(QStringLiteral("update Infants set LastName = 'Zed' where OrgID = 'A' and PatientID = 1"));
    execute("insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, DepartmentID, DateStarted,"
            " TimeStarted) values ('A',106,1,11,'STEP','2024-03-05','1899-12-30 12:00')");
    other->exec(QStringLiteral("commit"));

    const QStringList rows = kept();
    EXPECT_EQ(rows, fromStays());
    // The patient id is the first cell of a line, so the separator in the prefix keeps ids such as
    // 11 from matching.
    const auto adams = std::find_if(rows.begin(), rows.end(), [](const QString& r) { return r.startsWith(QStringLiteral("1|")); });
    ASSERT_NE(adams, rows.end());
    EXPECT_TRUE(adams->contains(QStringLiteral("Zed"))) << adams->toStdString();
    // The stay in STEP starts on 03/05, after the one in NICU of 03/01, so it is the one that
    // names Adams's department.
    EXPECT_TRUE(adams->contains(QStringLiteral("Step-down"))) << adams->toStdString();
}

TEST_F(PatientListQueriesTest, AnAttendingWithoutADateMatchesAnyDayServed) {
    // ATT2 has O'Neil on 03/02 and Baker on 03/03. Without a date any such day counts, however
    // old, whereas with a date only that day and the one before would. The attending is a
    // criterion in itself, so no answer is queued for a question.
    PatientListCriteria c;
    c.attendingText = QStringLiteral("Stone, Al");
    c.attendingID = QStringLiteral("ATT2");
    ListLoadResult result;
    EXPECT_EQ(admitted(c, &result), (std::vector<int>{3, 2}));
    EXPECT_EQ(result.statement, ListStatement::DepartmentAllDays);
}

TEST_F(PatientListQueriesTest, NotesToBeSignedNeedADateAndKeepOnlyInfantsWithUnsignedNotes) {
    PatientListCriteria c;
    // Unsigned notes are looked up for one day, so without a date the load stops with a message
    // instead of asking whether to go on.
    c.notesToBeSigned = true;
    ListLoadResult result;
    EXPECT_EQ(admitted(c, &result), std::vector<int>{});
    EXPECT_FALSE(result.loaded);
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("Selection date must be entered when using single date selection criteria."));
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Error Message"));

    // The fixture has no infant 2 at site B, and the fourth note below belongs to one.
    test::storeInfant(cn(), QStringLiteral("B"), 2);
    // Each note but the first fails in one respect: the second is signed, the third is from the
    // day before, and the fourth belongs to site B under the id O'Neil has at site A. That leaves
    // Adams alone.
    execute("insert into PatientNotes (PatientNoteID, OrgID, PatientID, NoteDate, SignedDate) values"
            " (1,'A',1,'2024-03-05',null), (2,'A',3,'2024-03-05','2024-03-05'), (3,'A',2,'2024-03-04',null),"
            " (4,'B',2,'2024-03-05',null)");
    c = onDay(kWorkingDay);
    c.notesToBeSigned = true;
    EXPECT_EQ(admitted(c), (std::vector<int>{1}));
}

TEST_F(PatientListQueriesTest, ClassificationKeepsOnlyLinkedInfants) {
    execute("insert into CodeClassifiers (CodeClassifierID) values ('TWINS'), ('OTHER')");
    // Classifier, type and value all have to match. Adams has id 1, which appears under TWINS for
    // another type and under another classifier for Infants, so Baker with id 3 is the single
    // match.
    execute("insert into CodeClassifications (CodeClassifierID, CodeType, CodeValue) values"
            " ('TWINS','Infants','3'), ('TWINS','Problems','1'), ('OTHER','Infants','1')");
    PatientListCriteria c = onDay(kWorkingDay);
    c.classificationID = QStringLiteral("TWINS");
    EXPECT_EQ(admitted(c), (std::vector<int>{3}));
    // Taken as an ordinary classifier id, this text matches no link, and the list is empty.
    c.classificationID = QStringLiteral("x' or '1'='1");
    EXPECT_EQ(admitted(c), std::vector<int>{});
}

TEST_F(PatientListQueriesTest, LocationsAreThoseInForceAtTheEndOfTheDay) {
    execute("insert into Locations1 (Location1ID, Description) values ('B1','Bed 1'), ('B2','Bed 2'), ('B3','Bed 3')");
    test::storeInfant(cn(), QStringLiteral("B"), 3);
    // The times sit close around the end of the day. Adams's entry at 23:59:00 still counts, but
    // O'Neil's at 23:59:30 does not, so O'Neil stays in Bed 3 from 08:00. Baker's entry is from
    // the next day, and the last row is another site's infant 3.
    execute("insert into LocationsHistory (LocationsHistoryID, OrgID, PatientID, DataDate, DataTime, CurrentLocation1ID) values"
            " (1,'A',1,'2024-03-05','1899-12-30 23:59:00','B1'),"
            " (2,'A',2,'2024-03-05','1899-12-30 08:00:00','B3'), (3,'A',2,'2024-03-05','1899-12-30 23:59:30','B2'),"
            " (4,'A',3,'2024-03-06','1899-12-30 01:00:00','B1'), (5,'B',3,'2024-03-05','1899-12-30 01:00:00','B2')");
    PatientListCriteria c = onDay(kWorkingDay);
    c.location1InUse = true;
    ListRows rows = ListRows::fresh();
    Load_Grid_From_Department_Stays(rows, c);
    ASSERT_EQ(ids(rows), (std::vector<int>{1, 3, 2}));
    EXPECT_EQ(rows.value(0, colLocation1Description).toString(), QStringLiteral("Bed 1"));
    EXPECT_EQ(rows.value(0, colCurrentLocation1ID).toString(), QStringLiteral("B1"));
    EXPECT_EQ(rows.value(1, colLocation1Description).toString(), QString());   // moved only the next day
    EXPECT_EQ(rows.value(2, colLocation1Description).toString(), QStringLiteral("Bed 3"));

    c.location1Text = QStringLiteral("Bed 1");
    c.location1ID = QStringLiteral("B1");
    // Baker's entry of 03/06 names B1 too, so the filter has to apply the same end of day as the
    // displayed location or infant 3 would be listed as well.
    EXPECT_EQ(admitted(c), (std::vector<int>{1}));
}

TEST_F(PatientListQueriesTest, NeverAdmittedListsTheSiteInfantsWithoutAStay) {
    PatientListCriteria c;
    // With No as the answer the load returns false and leaves the rows as they were, which is the
    // one blank start row counted below.
    scriptedUi().answer(vbNo);
    ListRows rows = ListRows::fresh();
    EXPECT_FALSE(Load_Grid_From_Infants(rows, c));
    EXPECT_EQ(rows.count(), 1);
    EXPECT_EQ(scriptedUi().messages.back().text,
              QStringLiteral("You have not entered any relevant selection criteria (Name, Birthdate, MRN, Account "
                             "Number or Alternate ID).  All patients that have never been admitted will be listed This "
                             "could take a long time and slow the system for other users.  Do you want to proceed?"));

    scriptedUi().answer(vbYes);
    EXPECT_TRUE(Load_Grid_From_Infants(rows, c));
    // Gus Nevers of site B was never admitted either, so infant 5 alone shows that the site is
    // respected.
    ASSERT_EQ(ids(rows), (std::vector<int>{5}));
    EXPECT_EQ(rows.value(0, colInfantName).toString(), QStringLiteral("Nevers, Eve "));
    EXPECT_EQ(rows.value(0, colBirthDate).toDateTime().date(), QDate(2024, 1, 10));

    struct Case { const char* name; void (*set)(PatientListCriteria&); std::vector<int> expected; };
    // Each case sets a criterion, so no question is asked. The account number is stored with the
    // admission, and an infant who was never admitted cannot have one; searching by it finds
    // nobody and does not ignore the criterion.
    const Case cases[] = {
        {"MRN", [](PatientListCriteria& c) { c.mrn = "N5"; }, {5}},
        {"admitted infant's MRN", [](PatientListCriteria& c) { c.mrn = "M1"; }, {}},
        {"starts with", [](PatientListCriteria& c) { c.patientLastName = "nev"; c.startsWith = true; }, {5}},
        {"account number lives with the stay", [](PatientListCriteria& c) { c.accountNumber = "ACC1"; }, {}},
        {"injected name", [](PatientListCriteria& c) { c.patientLastName = "x' or '1'='1"; }, {}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        PatientListCriteria cc;
        tc.set(cc);
        ListRows r = ListRows::fresh();
        // True means that the list was run, not that it found someone: the cases that expect
        // nobody return true as well.
        EXPECT_TRUE(Load_Grid_From_Infants(r, cc));
        EXPECT_EQ(ids(r), tc.expected);
    }
}

TEST_F(PatientListQueriesTest, TheNumbersThatNameAnInfantAreFoundWhateverBlanksSurroundThem) {
    // Stored before numbers were trimmed.
    execute("update Infants set MedicalRecordNumber = ' M4  ' where OrgID = 'A' and PatientID = 4");
    // Covers a trailing blank and a leading tab, since trimming spaces alone would miss the
    // second.
    execute("update Infants set MedicalRecordNumber = 'N5 ', AlternateID = E'\tALT5' where OrgID = 'A' and PatientID = 5");
    struct Case {
        const char* name;
        void (*set)(PatientListCriteria&);
        // What the case must find among the admitted infants; the field after it holds what it
        // must find among those never admitted. An infant belongs to one of the two lists, so no
        // case fills both.
        std::vector<int> admitted;
        std::vector<int> neverAdmitted;
    };
    // Blanks are dropped on both sides and case is ignored: a typed m4 finds the stored number
    // with blanks around it. The rest must still match in full, so M alone finds nobody although
    // several numbers begin with it.
    const Case cases[] = {
        {"typed with blanks", [](PatientListCriteria& c) { c.mrn = " M2 "; }, {2}, {}},
        {"stored with blanks", [](PatientListCriteria& c) { c.mrn = "m4"; }, {4}, {}},
        {"both with blanks", [](PatientListCriteria& c) { c.mrn = "N5\t"; }, {}, {5}},
        {"alternate id typed with blanks", [](PatientListCriteria& c) { c.alternateID = "alt2 "; }, {2}, {}},
        {"alternate id stored with blanks", [](PatientListCriteria& c) { c.alternateID = "ALT5"; }, {}, {5}},
        {"a part is no number", [](PatientListCriteria& c) { c.mrn = "M"; }, {}, {}},
        {"another site's number", [](PatientListCriteria& c) { c.mrn = "B7 "; }, {}, {}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        PatientListCriteria c = onDay(QDate(2024, 3, 4));
        tc.set(c);
        EXPECT_EQ(admitted(c), tc.admitted);
        // Left without a date and filled by the same setter, so both loads search for exactly the
        // same text.
        PatientListCriteria never;
        tc.set(never);
        ListRows rows = ListRows::fresh();
        EXPECT_TRUE(Load_Grid_From_Infants(rows, never));
        EXPECT_EQ(ids(rows), tc.neverAdmitted);
    }
}

TEST_F(PatientListQueriesTest, PatientListFromArrayAndDeleteMarkedRows) {
    ListRows rows = ListRows::fresh();
    // Rows that hold just the blank start row give an empty text and not a pair of empty
    // parentheses, which SQL would reject after in.
    EXPECT_EQ(PatientListFromArray(rows), QString());
    rows.setValue(0, colPatientID, 12);
    rows.setValue(rows.appendRow(), colPatientID, 15);
    rows.setValue(rows.appendRow(), colPatientID, 31);
    EXPECT_EQ(PatientListFromArray(rows), QStringLiteral("(12, 15, 31)"));

    // The first and the last row are marked, so the deletion has to cope with indexes that shift
    // as rows go. The ids 12 and 31 leave and 15 remains.
    rows.setValue(0, colRemoveRow, -1);
    rows.setValue(2, colRemoveRow, -1);
    Delete_Marked_Rows(rows);
    EXPECT_EQ(PatientListFromArray(rows), QStringLiteral("(15)"));
}

TEST_F(PatientListQueriesTest, ManualAssignmentsRoundTrip) {
    (*settings)[QStringLiteral("NurseAssign")] = QStringLiteral("manual");
    // Gives Adams and Baker to NUR1 and, as the site is not named, site B's infant 1 too. That one
    // is there to show later that clearing stays within the site.
    execute("update Infants set AssignedNurseID = 'NUR1' where PatientID in (1, 3)");   // also site B's infant 1
    execute("update Infants set AssignedNurseID = 'NUR2' where OrgID = 'A' and PatientID = 2");

    ListRows rows = ListRows::fresh();
    Load_Grid_From_Department_Stays(rows, onDay(kWorkingDay));
    ASSERT_EQ(ids(rows), (std::vector<int>{1, 3, 2}));
    EXPECT_EQ(rows.value(0, colAssignedNurseName).toString(), QStringLiteral("Nurse, Nina"));
    EXPECT_EQ(rows.value(0, colAssignedNurseID).toString(), QStringLiteral("NUR1"));

    // Marks the rows whose assigned nurse is the signed-in user, here NUR2: O'Neil in row 2 gets
    // -1, and Adams with NUR1 gets 0.
    MarkMyNursingPatients(rows);
    EXPECT_EQ(rows.value(0, colMyPatient).toInt(), 0);
    EXPECT_EQ(rows.value(2, colMyPatient).toInt(), -1);

    // NUR2 takes Adams over from NUR1 and gives up O'Neil; Baker stays with NUR1.
    rows.setValue(0, colMyPatient, -1);
    rows.setValue(2, colMyPatient, 0);
    // A marked row is assigned to the user, even if another nurse had the infant. An unmarked one
    // is released only if it was the user's own, which is why Baker keeps NUR1.
    SaveMyNurseAssignments(rows);
    // Reads the table directly, because the rows in memory do not prove what was saved.
    const auto nurseOf = [&](const char* org, int id) {
        return scalar("select AssignedNurseID from Infants where OrgID = $1 and PatientID = $2", {org, id});
    };
    EXPECT_EQ(nurseOf("A", 1).toString(), QStringLiteral("NUR2"));
    EXPECT_TRUE(nurseOf("A", 2).isNull());
    EXPECT_EQ(nurseOf("A", 3).toString(), QStringLiteral("NUR1"));

    PatientListCriteria c = onDay(kWorkingDay);
    c.nurseText = QStringLiteral("Nurse, Nina");
    c.nurseID = QStringLiteral("NUR1");
    // Adams now belongs to NUR2, so the nurse filter finds Baker alone and thereby reads the saved
    // assignments.
    EXPECT_EQ(admitted(c), (std::vector<int>{3}));

    // Clearing touches the listed infants of the site only.
    ClearNurseAssignments(rows);
    EXPECT_EQ(scalar("select count(*) from Infants where OrgID = 'A' and AssignedNurseID is not null").toInt(), 0);
    // Infant 1 of site A was among the listed rows, so clearing by patient id without the site
    // would have emptied this one too.
    EXPECT_EQ(nurseOf("B", 1).toString(), QStringLiteral("NUR1"));
}

TEST_F(PatientListQueriesTest, AnyAdmissionRowKeepsAnInfantOffTheNeverAdmittedList) {
    // An admission whose dates were never filled in is an admission all the same.
    execute("insert into Infants (OrgID, PatientID, LastName, MedicalRecordNumber) values ('A', 6, 'Undated', 'U6')");
    // No AdmitDate is given. The row's existence must be enough to keep infant 6 off the list,
    // which therefore still shows 5 alone.
    execute("insert into InfantAdmits (OrgID, AdmitID, PatientID) values ('A', 16, 6)");
    scriptedUi().answer(vbYes);
    ListRows rows = ListRows::fresh();
    ASSERT_TRUE(Load_Grid_From_Infants(rows, PatientListCriteria{}));
    EXPECT_EQ(ids(rows), (std::vector<int>{5}));
}

TEST_F(PatientListQueriesTest, AFailedAssignmentSaveKeepsTheNursesPatients) {
    gUserID = QStringLiteral("NUR1");
    execute("update Infants set AssignedNurseID = 'NUR1' where OrgID = 'A' and PatientID = 1");
    execute("create function refuse_assignment() returns trigger language plpgsql as "
            "$$ begin raise exception 'refused'; end $$");
    // Fires only when an update would leave a nurse in place. Releasing an infant sets the column
    // to null and passes, so the save gets through its first step and fails at the second.
    execute("create trigger refuse before update on Infants for each row when (new.AssignedNurseID is not null) "
            "execute function refuse_assignment()");
    // Built by hand with Adams unmarked and O'Neil marked for NUR1, the least that makes the save
    // both release and assign.
    ListRows rows = ListRows::fresh();
    rows.setValue(0, colPatientID, 1);
    rows.setValue(rows.appendRow(), colPatientID, 2);
    rows.setValue(1, colMyPatient, -1);   // clears Adams, then fails to assign O'Neil

    EXPECT_THROW(SaveMyNurseAssignments(rows), RuntimeError);
    // The failed save must also close its transaction, or the program's next statements would run
    // inside it.
    EXPECT_FALSE(cn().inTransaction());
    // The release of Adams had already been carried out when the assignment failed, so finding
    // NUR1 here shows that both steps are undone together.
    EXPECT_EQ(scalar("select AssignedNurseID from Infants where OrgID = 'A' and PatientID = 1").toString(),
              QStringLiteral("NUR1"));
}

TEST_F(PatientListQueriesTest, AutomaticModeKeepsInfantsWithTheNursesVitalsOfTheLastDay) {
    // Stores one set of vitals by NUR1, taken the given number of hours ago by the database's
    // clock. The moment is split into a day and a time of day on 1899-12-30, as the tables hold
    // them. The bound values follow the placeholders, so revised comes before hoursAgo.
    const auto vitals = [&](int id, int patient, int hoursAgo, int revised) {
        execute(QStringLiteral("insert into NrsVitals1 (OrgID, NrsVitals1ID, PatientID, DataDate, DataTime, UpdatedBy, Revised)"
                               " select 'A', $1, $2, date_trunc('day', m), '1899-12-30'::timestamp + m::time, 'NUR1', $3"
                               " from (select dbo.CVTGetDate() - make_interval(hours => $4) as m) t"),
                {id, patient, revised, hoursAgo});
    };
    // Infant 1's vitals are 23 hours old and count, infant 2's are 25 hours old and too late, and
    // infant 3's are recent but marked as revised. The 24 hours run back from now and not from the
    // working day of the criteria.
    vitals(1, 1, 23, 0);
    vitals(2, 2, 25, 0);
    vitals(3, 3, 1, 1);
    PatientListCriteria c = onDay(kWorkingDay);
    c.nurseText = QStringLiteral("Nurse, Nina");
    c.nurseID = QStringLiteral("NUR1");
    EXPECT_EQ(admitted(c), (std::vector<int>{1}));
}

// The list over a generated unit agrees with what the tables say.
class PatientListOnGeneratedUnitTest : public test::DbTest {};

TEST_F(PatientListOnGeneratedUnitTest, CensusNotesAndNursesMatchTheTables) {
    test::installFakeSettings();
    UnitGeneratorOptions o;
    // A fixed seed, so that the unit does not change from run to run and a failure can be
    // repeated.
    o.seed = 7;
    o.infants = 150;
    o.years = 1;
    o.census = 12;
    o.orgId = QStringLiteral("GEN");
    o.until = QDate(2024, 6, 30);
    UnitGenerator(o).generate(cn());
    gOrgID = QStringLiteral("GEN");

    PatientListCriteria c;
    c.onServiceDate = c.listWorkingDate = o.until;
    ListRows rows = ListRows::fresh();
    Load_Grid_From_Department_Stays(rows, c);
    // Counts infants and not stays, because the list shows an infant once however many stays
    // match. The condition restates the working day's rule: still open, or discharged on that day.
    const long expected = scalar("select count(distinct PatientID) from ListInfantHospitalStays where OrgID = 'GEN'"
                                 " and (DischargeDate is null or DischargeDate = '2024-06-30')").toLongLong();
    // The unit is generated with a census of 12, and infants discharged on the last day come on
    // top, so 12 is a lower bound. It also keeps the next check from passing with two empty
    // results.
    EXPECT_GE(rows.count(), 12);
    EXPECT_EQ(rows.count(), expected);

    c.notesToBeSigned = true;
    ListRows unsignedRows = ListRows::fresh();
    Load_Grid_From_Department_Stays(unsignedRows, c);
    // Needed before the loop, which would otherwise pass without checking anything if the list
    // were empty.
    EXPECT_GT(unsignedRows.count(), 0);
    for (int r = 0; r < unsignedRows.count(); ++r)
        EXPECT_GT(scalar("select count(*) from PatientNotes where OrgID = 'GEN' and PatientID = $1"
                         " and NoteDate = '2024-06-30' and SignedDate is null",
                         {unsignedRows.value(r, colPatientID)}).toLongLong(), 0);
}

} // namespace
