/*
 * Runs the audit writers of PregnancyData and InfantHospitalStay, and the free functions
 * WriteListChangesAudit and WriteDeletionAudit, against a real test database and compares the
 * AuditTrail rows they leave. A typical test stores a row, opens it as a record set, assigns new
 * values without saving them, calls a writer and reads the trail back through auditRows. The order
 * matters: a change writer compares pending values with stored ones, so it has to run after the
 * assignments and before CancelUpdate. The record-class writers find their row in the record set
 * that DE1 holds under the table's name, while the free functions are handed one. The globals for
 * organisation, user, current patient, audit switch and database type steer the results, so tests
 * alter them between calls.
 */
#include "support/TestDb.h"
#include "support/References.h"

#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "records/InfantHospitalStay.h"
#include "records/PregnancyData.h"
#include "records/RecordAuditWriter.h"

namespace tavrel {

// The writers are private to their record classes; the tests call them as
// the record's own update steps do.
struct PregnancyDataTestAccess {
    static void audit(PregnancyData& pd, PregnancyData::AuditTable table, std::int32_t patientID) {
        pd.AuditListChanges(table, patientID);
    }
    // Leaves the patient out of the call. The InfantAdmits and Vitals tests use this form, and
    // their audit rows carry patient 7.
    static void audit(PregnancyData& pd, PregnancyData::AuditTable table) { pd.AuditListChanges(table); }
};

struct InfantHospitalStayTestAccess {
    // Neither stay writer takes a patient; the rows they write carry gCurrentPatientID.
    static void change(InfantHospitalStay& stay, InfantHospitalStay::ChangeAuditTable table) {
        stay.AuditStayTableChange(table);
    }
    static void remove(InfantHospitalStay& stay, InfantHospitalStay::DeleteAuditTable table) {
        stay.AuditStayTableDelete(table);
    }
};

} // namespace tavrel

using namespace tavrel;

namespace {

using Table = PregnancyData::AuditTable;
using StayChange = InfantHospitalStay::ChangeAuditTable;
using StayDelete = InfantHospitalStay::DeleteAuditTable;

// Separator of the change list, built from its code point so that it does not depend on the source
// file's encoding. A change reads name, old value, new value, each followed by the separator; a
// deletion has a single value after the name. Null is written as one space and an empty string as
// nothing, so the two stay distinguishable.
const QString m = QString(QChar(0x00B5));

// One AuditTrail row as the tests compare it. The key holds the key values run together, so OrgID
// A1 and PregnancyID 7 give "A17"; the literals hold the same values with their column names. The
// update time is left out because it differs from run to run.
struct AuditRow {
    QString table;
    int patientID = 0;
    QString user;
    QString type;
    QString changes;
    QString key;
    QString literals;
    bool operator==(const AuditRow&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// AuditRow. The brackets make empty texts and trailing spaces visible in a failure message.
void PrintTo(const AuditRow& r, std::ostream* os) {
    *os << "{" << r.table.toStdString() << ", " << r.patientID << ", " << r.user.toStdString() << ", "
        << r.type.toStdString() << ", [" << r.changes.toStdString() << "], [" << r.key.toStdString() << "], ["
        << r.literals.toStdString() << "]}";
}

class RecordAuditWriterTest : public test::DbTest {
protected:
    // The globals are set anew for each test because several tests overwrite them, for example the
    // audit switch and the current patient.
    void SetUp() override {
        DbTest::SetUp();
        gOrgID = QStringLiteral("A1");
        gUserID = QStringLiteral("JD");
        gAuditTrailOn = true;
        gCurrentPatientID = 7;
        // The infant and mother the rows stand under.
        test::storeInfant(cn(), QStringLiteral("A1"), 7);
        // Mother 3 is the one addPregnancy refers to.
        test::storeMother(cn(), QStringLiteral("A1"), 3);
    }
    // These error objects are global, so they are reset here to keep one test's errors from
    // reaching the next.
    void TearDown() override {
        gPregnancyDataErrors.reset();
        gInfantHospitalStayErrors.reset();
        DbTest::TearDown();
    }

    // Reads through a record set of its own, so a check on whether DE1's AuditTrail is open still
    // shows what the writer left behind.
    std::vector<AuditRow> auditRows() {
        std::vector<AuditRow> rows;
        Recordset rs;
        rs.setActiveConnection(&cn());
        // Expected lists are written in the order the writers ran, so the comparison relies on
        // MyKey rising with each saved row.
        rs.Open(QStringLiteral("select * from AuditTrail order by MyKey"));
        for (; !rs.eof(); rs.MoveNext()) {
            // The time can't be compared with a fixed value, so it is just checked for presence
            // here.
            EXPECT_FALSE(rs["updateDateTime"].isNull());
            rows.push_back({rs["TableName"].toString(), rs["PatientID"].toInt(), rs["UpdateUser"].toString(),
                            rs["UpdateType"].toString(), rs["listchanges"].toString(), rs["tableKey"].toString(),
                            rs["TableKeyLiterals"].toString()});
        }
        return rows;
    }

    // Opens the table's DE1 record set on its rows, as an update step does.
    Recordset& open(const char* table, const QString& where) {
        // The table name serves both as the DE1 record set's name and in the statement. The result
        // refers to that shared record set, so opening the same table again reuses it and a
        // pending edit should be cancelled first.
        return DE1().Execute(QString::fromLatin1(table),
                             QStringLiteral("select * from %1 where %2").arg(QLatin1String(table), where), {});
    }

    // An updatable record set of the test's own on the statement.
    void openEditable(Recordset& rs, const QString& sql) {
        // Connection and lock type are set before Open, since the lock type decides whether the
        // opened rows can be edited.
        rs.setActiveConnection(&cn());
        rs.setLockType(adLockOptimistic);
        rs.Open(sql);
    }

    void addPregnancy() {
        // The starting values matter to the tests: two Null columns, 'OB1' and 41 are the old
        // values that the change lists are checked against.
        execute("insert into Pregnancies (OrgID, PregnancyID, MotherID, Pregnancies, FatherFirstName, PriorCSection, "
                "DoctorIDPrimaryOB, InternalFeedingPrefCode) values ('A1', 7, 3, 2, null, null, 'OB1', 41)");
    }
};

TEST_F(RecordAuditWriterTest, APregnancyChangeListsItsChangedColumnsInColumnOrderAndNamesTheRowByItsKey) {
    addPregnancy();
    PregnancyData pd;
    Recordset& rs = open("Pregnancies", "PregnancyID = 7");
    // The columns are assigned in the reverse of their expected order, so the order of the list
    // can only come from the record set.
    rs["DoctorIDPrimaryOB"] = QVariant();
    rs["FatherFirstName"] = QStringLiteral("abc");
    rs["Pregnancies"] = 3;
    rs["InternalFeedingPrefCode"] = 42;   // never listed for pregnancies
    // Patient 12 differs from both the current patient and PregnancyID, which are 7, so the number
    // in the audit row must come from this argument.
    PregnancyDataTestAccess::audit(pd, Table::Pregnancies, 12);

    EXPECT_EQ(auditRows(),
              (std::vector<AuditRow>{{"Pregnancies", 12, "JD", "Chg",
                                      "Pregnancies" + m + "2" + m + "3" + m + "FatherFirstName" + m + " " + m + "abc" + m +
                                          "DoctorIDPrimaryOB" + m + "OB1" + m + " " + m,
                                      "A17", "OrgID:  A1   PregnancyID:  7   "}}));
    // The writer leaves the data row pending for its caller, and closes the audit record set.
    EXPECT_EQ(rs.EditMode(), adEditInProgress);
    // The record set still shows the new 3 while the table holds the old 2: the writer has neither
    // saved nor cancelled the caller's edit.
    EXPECT_EQ(rs["Pregnancies"].toInt(), 3);
    EXPECT_EQ(scalar("select Pregnancies from Pregnancies").toInt(), 2);
    EXPECT_FALSE(DE1().rs("AuditTrail").isOpen());
}

TEST_F(RecordAuditWriterTest, ValueTextsOfAChangeFollowTheColumnType) {
    // Texts are compared exactly, so a change of case or a trailing space counts. A Null boolean
    // is written as False, yet Null to false is still a change and gives "False" twice, because
    // the comparison sees Null and false as different.
    const struct {
        const char* column;
        QVariant before;
        QVariant after;
        QString expected;   // empty: no audit row
    } cases[] = {
        {"FatherFirstName", QVariant(), QStringLiteral("abc"), "FatherFirstName" + m + " " + m + "abc" + m},
        {"FatherFirstName", QStringLiteral("abc"), QVariant(), "FatherFirstName" + m + "abc" + m + " " + m},
        {"FatherFirstName", QStringLiteral(""), QVariant(), "FatherFirstName" + m + m + " " + m},
        {"FatherFirstName", QStringLiteral("abc"), QStringLiteral("ABC"), "FatherFirstName" + m + "abc" + m + "ABC" + m},
        {"FatherFirstName", QStringLiteral("abc"), QStringLiteral("abc "), "FatherFirstName" + m + "abc" + m + "abc " + m},
        {"FatherFirstName", QStringLiteral("abc"), QStringLiteral("abc"), ""},
        {"FatherFirstName", QVariant(), QVariant(), ""},
        {"PriorCSection", QVariant(), false, "PriorCSection" + m + "False" + m + "False" + m},
        {"PriorCSection", QVariant(), true, "PriorCSection" + m + "False" + m + "True" + m},
        {"PriorCSection", true, QVariant(), "PriorCSection" + m + "True" + m + "False" + m},
        {"Pregnancies", 2, 10, "Pregnancies" + m + "2" + m + "10" + m},
    };
    addPregnancy();
    PregnancyData pd;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " -> " + c.expected.toStdString());
        // Clears the previous case's row, so that a single row found below belongs to this case.
        execute("delete from AuditTrail");
        // The old value goes straight into the table, and the record set is opened afterwards so
        // that it reads this value as the stored one.
        execute(QStringLiteral("update Pregnancies set %1 = $1").arg(QLatin1String(c.column)), {c.before});
        Recordset& rs = open("Pregnancies", "PregnancyID = 7");
        rs[c.column] = c.after;
        PregnancyDataTestAccess::audit(pd, Table::Pregnancies, 7);
        // Drops the pending value before the next pass opens the same DE1 record set again.
        rs.CancelUpdate();
        if (c.expected.isEmpty()) {
            EXPECT_EQ(auditRows().size(), 0u);
        } else {
            const auto rows = auditRows();
            // ASSERT rather than EXPECT, because the next line indexes the first row.
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0].changes, c.expected);
        }
    }
}

TEST_F(RecordAuditWriterTest, ARowWithNothingListedGetsNoRowAndTheNextWriterStillWorks) {
    addPregnancy();
    execute("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, referredby) "
            "values ('A1', 40, 7, '2024-03-05', 'O')");
    PregnancyData pd;

    Recordset& pregnancy = open("Pregnancies", "PregnancyID = 7");
    pregnancy["InternalFeedingPrefCode"] = 42;
    pregnancy["PregnancyID"] = 8;   // a key column is never compared
    PregnancyDataTestAccess::audit(pd, Table::Pregnancies, 7);
    pregnancy.CancelUpdate();

    Recordset& admit = open("InfantAdmits", "AdmitID = 40");
    // The verification columns are left out of the change list, so an edit touching just these two
    // gives no audit row.
    admit["VerifiedOn"] = makeDateTime(QDate(2024, 3, 6), QTime(8, 0));
    admit["VerifiedBy"] = QStringLiteral("RN1");
    PregnancyDataTestAccess::audit(pd, Table::InfantAdmits);
    EXPECT_EQ(auditRows().size(), 0u);
    // The cancelled audit row leaves the record set open for the next writer, which closes it first.
    EXPECT_TRUE(DE1().rs("AuditTrail").isOpen());

    // The verification edits are still pending here, so three columns differ from the stored row
    // and the list must name referredby alone.
    admit["referredby"] = QStringLiteral("P");
    PregnancyDataTestAccess::audit(pd, Table::InfantAdmits);
    EXPECT_EQ(auditRows(), (std::vector<AuditRow>{{"InfantAdmits", 7, "JD", "Chg",
                                                   "referredby" + m + "O" + m + "P" + m, "A140",
                                                   "OrgID:  A1   AdmitID:  40   "}}));
}

TEST_F(RecordAuditWriterTest, WithAuditingOffNoWriterTouchesTheAuditTrail) {
    addPregnancy();
    test::storeAdmission(cn(), QStringLiteral("A1"), 40, 7);
    execute("insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, RoomNumber) "
            "values ('A1', 57, 7, 40, 'R1')");
    gAuditTrailOn = false;
    PregnancyData pd;
    InfantHospitalStay stay;

    Recordset& pregnancy = open("Pregnancies", "PregnancyID = 7");
    pregnancy["FatherFirstName"] = QStringLiteral("abc");
    PregnancyDataTestAccess::audit(pd, Table::Pregnancies, 7);
    Recordset& deptStay = open("InfantDepartmentStays", "InfantDepartmentStayID = 57");
    deptStay["RoomNumber"] = QStringLiteral("R2");
    InfantHospitalStayTestAccess::change(stay, StayChange::InfantDepartmentStays);
    deptStay.CancelUpdate();
    // The cancelled edit leaves the stay row open in DE1, so the deletion writer has a row it
    // could audit; the switch is what stops it.
    InfantHospitalStayTestAccess::remove(stay, StayDelete::InfantDepartmentStays);

    EXPECT_EQ(auditRows().size(), 0u);
    // A closed record set shows that the writers stopped before opening the trail, not merely that
    // they saved nothing.
    EXPECT_FALSE(DE1().rs("AuditTrail").isOpen());
}

TEST_F(RecordAuditWriterTest, AVitalsMomentIsPartOfTheKeyAndNeverListed) {
    test::storeAdmission(cn(), QStringLiteral("A1"), 40, 7);
    // A time of day is stored with the date 1899-12-30, the zero day of the OLE date type.
    execute("insert into Vitals (OrgID, PatientID, DataDate, DataTime, Weight, AdmitID) "
            "values ('A1', 7, '2024-03-05', '1899-12-30 10:00', 1250, 40)");
    // The key is built from the pending values: the stored row stands at 3/5/2024 10:00, but the
    // audit row names 3/6/2024 10:30:00 AM. Dates carry no leading zeros and times use the 12-hour
    // clock.
    const QString newKey = "A17" + QStringLiteral("3/6/2024") + QStringLiteral("10:30:00 AM");
    const QString weight = "Weight" + m + "1250" + m + "1300" + m;

    PregnancyData pd;
    InfantHospitalStay stay;
    // Pass 0 uses the writer of PregnancyData and pass 1 that of InfantHospitalStay; both must
    // produce the same row from the same edit.
    for (int writer = 0; writer < 2; ++writer) {
        execute("delete from AuditTrail");
        Recordset& vitals = open("Vitals", "PatientID = 7");
        vitals["DataDate"] = makeDateTime(QDate(2024, 3, 6));
        vitals["DataTime"] = makeDateTime(QDate(1899, 12, 30), QTime(10, 30));
        vitals["Weight"] = 1300;
        if (writer == 0) PregnancyDataTestAccess::audit(pd, Table::Vitals);
        else InfantHospitalStayTestAccess::change(stay, StayChange::Vitals);
        // Returns the row to its stored moment and weight, so the second writer starts from 1250
        // again.
        vitals.CancelUpdate();
        EXPECT_EQ(auditRows(), (std::vector<AuditRow>{{"Vitals", 7, "JD", "Chg", weight, newKey,
                                                       "OrgID:  A1   PatientID:  7   DataDate:  3/6/2024   "
                                                       "DataTime:  10:30:00 AM   "}}))
            << "writer " << writer;
    }
}

TEST_F(RecordAuditWriterTest, EachInfantOfASharedRowGetsItsOwnRow) {
    addPregnancy();
    PregnancyData pd;
    Recordset& rs = open("Pregnancies", "PregnancyID = 7");
    rs["FatherFirstName"] = QStringLiteral("abc");
    // The edit stays pending through all three calls, so each infant gets the same change list and
    // key and just the patient number differs.
    for (int infant : {21, 22, 23}) PregnancyDataTestAccess::audit(pd, Table::Pregnancies, infant);

    const auto rows = auditRows();
    ASSERT_EQ(rows.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[size_t(i)].patientID, 21 + i);
        EXPECT_EQ(rows[size_t(i)].changes, rows[0].changes);
        EXPECT_EQ(rows[size_t(i)].key, "A17");
    }
}

TEST_F(RecordAuditWriterTest, TheStayWritersNameTheCurrentPatientAndOnlyTheKeysTheirRowCarries) {
    execute("insert into InfantDataForStandAloneBilling (OrgID, PatientID, DoctorIDPediatrician) "
            "values ('A1', 7, 'PED1')");
    // The billing row belongs to patient 7 while the current patient is 31. The audit row must
    // therefore show 31 as its patient and still carry 7 in its key.
    gCurrentPatientID = 31;
    InfantHospitalStay stay;
    Recordset& billing = open("InfantDataForStandAloneBilling", "PatientID = 7");
    billing["DoctorIDPediatrician"] = QStringLiteral("PED2");
    InfantHospitalStayTestAccess::change(stay, StayChange::InfantDataForStandAloneBilling);

    EXPECT_EQ(auditRows(), (std::vector<AuditRow>{{"InfantDataForStandAloneBilling", 31, "JD", "Chg",
                                                   "DoctorIDPediatrician" + m + "PED1" + m + "PED2" + m, "A17",
                                                   "OrgID:  A1   PatientID:  7   "}}));
}

TEST_F(RecordAuditWriterTest, ANullKeyStopsTheWriterWithoutARow) {
    // The table has no primary key, so K may be Null. The quotes keep the upper-case column names,
    // which the writer's key list has to match exactly.
    execute("create table nullkeyprobe (\"K\" int, \"A\" text)");
    execute("insert into nullkeyprobe values (null, 'x')");
    const RecordAuditWriter writer{"nullkeyprobe", {"K"}, {}, kWideKeyLiterals, kWideKeyLiterals,
                                   AuditPatientSource::CurrentPatient};
    Recordset rs;
    openEditable(rs, QStringLiteral("select * from nullkeyprobe"));
    rs["A"] = QStringLiteral("y");
    // Caught by hand instead of with a throw assertion, because the error number is checked as
    // well.
    try {
        WriteListChangesAudit(writer, rs, 7);
        FAIL() << "a Null key has no text";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), 94);
    }
    // The failed call must not leave a half-filled audit row behind.
    EXPECT_EQ(auditRows().size(), 0u);
}

TEST_F(RecordAuditWriterTest, OnAServerKeysMatchOnlyByTheirExactName) {
    // A name the schema does not case: only a record set of our own carries it.
    Recordset rs;
    // Fields are appended before Open, which makes a record set in memory without a connection.
    rs.AppendField(QStringLiteral("orgid"), adVarWChar, 10);
    rs.AppendField(QStringLiteral("PregnancyID"), adInteger);
    rs.Open();
    // On a new row the old values are Null, which is why the expected list shows a space before
    // "A1".
    rs.AddNew();
    rs["orgid"] = QStringLiteral("A1");
    rs["PregnancyID"] = 7;
    // The key list says OrgID but the field is orgid, so the field counts as data: it appears in
    // the change list, and the key shrinks from "A17" to "7".
    const RecordAuditWriter writer{"Pregnancies", {"OrgID", "PregnancyID"}, {}, kWideKeyLiterals, kWideKeyLiterals,
                                   AuditPatientSource::Argument};
    // Only exactly "Access" is a database file.
    for (const char* type : {"SQLServer", "access"}) {
        execute("delete from AuditTrail");
        gDatabaseType = QString::fromLatin1(type);
        WriteListChangesAudit(writer, rs, 7);
        EXPECT_EQ(auditRows(), (std::vector<AuditRow>{{"Pregnancies", 7, "JD", "Chg", "orgid" + m + " " + m + "A1" + m,
                                                       "7", "PregnancyID:  7   "}}))
            << type;
    }
}

TEST_F(RecordAuditWriterTest, OnADatabaseFileTheCatalogueGivesTheKeys) {
    // The column order (K2 before K1) is the opposite of the primary key's order, so the expected
    // key shows which of the two the writer follows.
    execute("create table keyprobe (\"A\" text, \"K2\" int, \"VerifiedBy\" text, \"K1\" int, "
            "primary key (\"K1\", \"K2\"))");
    execute("insert into keyprobe values ('a', 2, 'x', 1)");
    // Without a primary key there are no key columns: the key and its literals stay empty, and K1
    // is listed like other data.
    execute("create table nokeyprobe (\"A\" text, \"K1\" int)");
    execute("insert into nokeyprobe values ('a', 1)");
    gDatabaseType = QStringLiteral("Access");
    // The server list names other columns: on a file it is not read.
    const auto writer = [](const char* table) {
        // The first literal style applies on a server, the second on a database file. Wide puts
        // two spaces after the colon and three after the value; narrow puts one in each place.
        // With "Access" set, both writers here must use the wide style.
        return RecordAuditWriter{table, {"A"}, {}, kNarrowKeyLiterals, kWideKeyLiterals,
                                 AuditPatientSource::CurrentPatient};
    };
    for (const char* table : {"keyprobe", "nokeyprobe"}) {
        Recordset rs;
        openEditable(rs, QStringLiteral("select * from %1").arg(QLatin1String(table)));
        rs["A"] = QStringLiteral("b");
        rs["K1"] = 5;
        WriteListChangesAudit(writer(table), rs, 7);
        // Restores K1 to 1 before the deletion is audited. The change row has the key "25", from
        // K2 = 2 and the pending K1 = 5, whereas the deletion row has "21".
        rs.CancelUpdate();
        WriteDeletionAudit(writer(table), rs, 7);
    }
    // The key follows the record set's column order, not the key's.
    EXPECT_EQ(auditRows(),
              (std::vector<AuditRow>{
                  {"keyprobe", 7, "JD", "Chg", "A" + m + "a" + m + "b" + m, "25", "K2:  2   K1:  5   "},
                  {"keyprobe", 7, "JD", "Del", "A" + m + "a" + m, "21", "K2:  2   K1:  1   "},
                  {"nokeyprobe", 7, "JD", "Chg", "A" + m + "a" + m + "b" + m + "K1" + m + "1" + m + "5" + m, "", ""},
                  {"nokeyprobe", 7, "JD", "Del", "A" + m + "a" + m + "K1" + m + "1" + m, "", ""},
              }));
}

TEST_F(RecordAuditWriterTest, ADeletedStayRowListsEveryOtherColumnWithItsStoredValue) {
    test::storeAdmission(cn(), QStringLiteral("A1"), 40, 7);
    // Covers the text forms of a deletion: an empty room number, a date, a time, a Null UpdatedBy
    // and end columns that are not supplied. The verification columns are filled in to show that
    // they stay out of the list even when they hold values.
    execute("insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, DepartmentID, "
            "RoomNumber, DateStarted, TimeStarted, UpdatedBy, VerifiedOn, VerifiedBy) values ('A1', 57, 7, 40, "
            "'NICU', '', '2024-03-10', '1899-12-30 09:00', null, '2024-03-11', 'RN1')");
    InfantHospitalStay stay;
    // The returned reference isn't needed; opening the row in DE1 is what lets the stay writer
    // find it.
    open("InfantDepartmentStays", "InfantDepartmentStayID = 57");
    InfantHospitalStayTestAccess::remove(stay, StayDelete::InfantDepartmentStays);
    // Just the database type changes between the two calls, so the rows must agree in changes and
    // key and differ only in the spacing of the literals.
    gDatabaseType = QStringLiteral("Access");
    InfantHospitalStayTestAccess::remove(stay, StayDelete::InfantDepartmentStays);

    const QString changes = "PatientID" + m + "7" + m + "AdmitID" + m + "40" + m + "DepartmentID" + m + "NICU" + m +
                            "RoomNumber" + m + m + "DateStarted" + m + "3/10/2024" + m + "TimeStarted" + m +
                            "9:00:00 AM" + m + "DateEnded" + m + " " + m + "TimeEnded" + m + " " + m + "UpdatedBy" + m +
                            " " + m + "UpdatedOn" + m + " " + m;
    EXPECT_EQ(auditRows(), (std::vector<AuditRow>{
                               {"InfantDepartmentStays", 7, "JD", "Del", changes, "A157",
                                "OrgID: A1 InfantDepartmentStayID: 57 "},
                               {"InfantDepartmentStays", 7, "JD", "Del", changes, "A157",
                                "OrgID:  A1   InfantDepartmentStayID:  57   "},
                           }));
    // A deletion writer leaves its saved row's record set open.
    EXPECT_TRUE(DE1().rs("AuditTrail").isOpen());
}

TEST_F(RecordAuditWriterTest, ADeletionRowListsBooleansAndIsSavedEvenWhenOnlyKeysAreLeft) {
    // Flag is stored as Null and must be listed as False, as in a change list.
    execute("create table flagprobe (\"K\" int, \"Flag\" boolean, \"Other\" boolean, \"VerifiedOn\" text)");
    execute("insert into flagprobe values (1, null, true, 'x')");
    // K is the key and VerifiedBy is not listed, so nothing is left for the change text. A change
    // writer would drop such a row, but a deletion is still recorded with its key.
    execute("create table keysonlyprobe (\"K\" int, \"VerifiedBy\" text)");
    execute("insert into keysonlyprobe values (3, 'x')");
    for (const char* table : {"flagprobe", "keysonlyprobe"}) {
        Recordset rs;
        // No lock type is set, unlike in openEditable, because the test assigns nothing to these
        // rows.
        rs.setActiveConnection(&cn());
        rs.Open(QStringLiteral("select * from %1").arg(QLatin1String(table)));
        WriteDeletionAudit({table, {"K"}, {}, kNarrowKeyLiterals, kWideKeyLiterals, AuditPatientSource::CurrentPatient},
                           rs, 7);
    }
    EXPECT_EQ(auditRows(), (std::vector<AuditRow>{
                               {"flagprobe", 7, "JD", "Del", "Flag" + m + "False" + m + "Other" + m + "True" + m, "1",
                                "K: 1 "},
                               {"keysonlyprobe", 7, "JD", "Del", "", "3", "K: 3 "},
                           }));
}

} // namespace
