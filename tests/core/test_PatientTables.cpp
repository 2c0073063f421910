/*
 * Checks the PostgreSQL tables and views behind the patient list: their keys and columns, inserts
 * through record sets, the joins of the views, and two long list statements. Keys and object kinds
 * come from the system catalog, the rest from ordinary queries. The view and statement tests first
 * call addSmallStay, whose dates are chosen so that different sources and days give different
 * names. Dates and times of day sit in separate columns, as the two helpers build them.
 */
#include "support/TestDb.h"

#include "data/DateTimes.h"
#include "data/modRecordSetFunctions.h"

#include <utility>
#include <vector>

using namespace tavrel;

namespace {

// The year is fixed at 2024 to match the date literals in the list statements below.
QDateTime patientTablesDay(int month, int day) { return makeDateTime(QDate(2024, month, day)); }
// A time column holds its time on one fixed zero date, so two values compare by time of day alone.
QDateTime patientTablesTime(int hour, int minute) { return timeOnZeroDate(QTime(hour, minute)); }

class PatientTablesTest : public test::DbTest {
protected:
    // The primary key's columns in key order, lower case, comma-separated.
    QString primaryKeyOf(const QString& table) {
        // indkey lists the key's column numbers in key order. Unnesting it with ordinality numbers
        // the entries, so string_agg can put the names back in that order, which the join would
        // not keep. to_regclass folds an unquoted name to lower case and gives null for an unknown
        // table, so a missing table yields empty text and a failed comparison rather than an SQL
        // error.
        return scalar(QStringLiteral(
                          "select string_agg(a.attname, ',' order by k.n) from pg_index i "
                          "cross join unnest(i.indkey) with ordinality k(attnum, n) "
                          "join pg_attribute a on a.attrelid = i.indrelid and a.attnum = k.attnum "
                          "where i.indrelid = to_regclass($1) and i.indisprimary"),
                      {table})
            .toString();
    }

    // A small unit: one infant in its second department stay, with its daily
    // attending and resident and a bed.
    void addSmallStay() {
        // ATT1 and RES1 are named by the admission; ATT2 is the attending of 9 March only.
        execute(QStringLiteral("insert into MedicalStaff (MedicalStaffID, FirstName, LastName, StaffCategory) values "
                               "('ATT1', 'Ann', 'Smith', 'D'), ('RES1', 'Rob', 'Young', 'D'), "
                               "('ATT2', 'Carl', 'Berg', 'D')"));
        // OurService is 1 for both, because the statement for a date drops departments where it is
        // 0.
        execute(QStringLiteral("insert into Departments (OrgID, DepartmentID, DeptName, OurService) values "
                               "('NICU1', 'NICU', 'Intensive Care', 1), ('NICU1', 'SCN', 'Special Care', 1)"));
        execute(QStringLiteral("insert into Locations1 (Location1ID, Description) values ('PODB', 'Pod B')"));
        execute(QStringLiteral("insert into Locations2 (Location2ID, Description) values ('B07', 'Bed 7')"));
        // The doubled quote stores O'Neil, so the name checks also cover a quote inside a name.
        execute(QStringLiteral("insert into Infants (OrgID, PatientID, MedicalRecordNumber, FirstName, MiddleName, "
                               "LastName, AlternateID) values ('NICU1', 7, '4000007', 'Mia', 'Rose', 'O''Neil', 'ALT7')"));
        execute(QStringLiteral("insert into InfantLiveBirths (OrgID, PatientID, BirthDate, BirthTime) "
                               "values ('NICU1', 7, $1, $2)"),
                {patientTablesDay(2, 28), patientTablesTime(23, 10)});
        // No InfantDischarges row is written for admission 101, so it stays open and its discharge
        // date reads as null.
        execute(QStringLiteral("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime, "
                               "AccountNumber, DoctorIDPrimary, ResidentID) "
                               "values ('NICU1', 101, 7, $1, $2, 'V101', 'ATT1', 'RES1')"),
                {patientTablesDay(3, 1), patientTablesTime(8, 30)});
        // $3 and $4 serve twice: the first stay ends on 10 March at 10:00 and the second starts at
        // that same moment. The second has no end, so it is the current one.
        execute(QStringLiteral("insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, "
                               "DepartmentID, RoomNumber, DateStarted, TimeStarted, DateEnded, TimeEnded) values "
                               "('NICU1', 1, 7, 101, 'NICU', 'N-12', $1, $2, $3, $4), "
                               "('NICU1', 2, 7, 101, 'SCN', 'S-3', $3, $4, null, null)"),
                {patientTablesDay(3, 1), patientTablesTime(8, 30), patientTablesDay(3, 10), patientTablesTime(10, 0)});
        // There is no row for 10 March itself. Looking back from that day finds 9 March with ATT2
        // and no resident; looking forward finds 11 March with ATT1 and RES1. The two list
        // statements rely on this to show which way each one looks.
        execute(QStringLiteral("insert into AdmissionDataForDate (OrgID, PatientID, AdmitID, DataDate, DoctorIDPrimary, "
                               "ResidentID) values ('NICU1', 7, 101, $1, 'ATT2', null), "
                               "('NICU1', 7, 101, $2, 'ATT1', 'RES1')"),
                {patientTablesDay(3, 9), patientTablesDay(3, 11)});
        execute(QStringLiteral("insert into LocationsHistory (LocationsHistoryID, OrgID, PatientID, AdmitID, DataDate, "
                               "DataTime, CurrentLocation1ID, CurrentLocation2ID) "
                               "values (1, 'NICU1', 7, 101, $1, $2, 'PODB', 'B07')"),
                {patientTablesDay(3, 10), patientTablesTime(10, 0)});
    }
};

TEST_F(PatientTablesTest, TablesAndViewsExistWithTheirKeys) {
    // Column names are lower case because PostgreSQL folds unquoted names. The keys that start
    // with orgid let two organizations use the same number; LocationsHistory, Locations1 and
    // Locations2 are keyed without it, so their ids must be unique across organizations.
    const std::pair<const char*, const char*> tables[] = {
        {"Infants", "orgid,patientid"},
        {"Mothers", "orgid,motherid"},
        {"PregnancyMotherDemog", "orgid,pregnancyid"},
        {"Pregnancies", "orgid,pregnancyid"},
        {"PregnancyDeliveryStatistics", "orgid,pregnancyid"},
        {"InfantLiveBirths", "orgid,patientid"},
        {"Fetuses", "orgid,fetusid"},
        {"PregnancyComments", "orgid,pregnancyid"},
        {"ReservedIDs", "orgid,qxltablename,qxlid"},
        {"InfantAdmits", "orgid,admitid"},
        {"InfantDischarges", "orgid,admitid"},
        {"InfantDepartmentStays", "orgid,infantdepartmentstayid"},
        {"Vitals", "orgid,patientid,datadate,datatime"},
        {"LocationsHistory", "locationshistoryid"},
        {"AdmitData", "orgid,admitid"},
        {"DischargeInformation", "orgid,admitid"},
        {"AdmissionDataForDate", "orgid,patientid,admitid,datadate"},
        {"Locations1", "location1id"},
        {"Locations2", "location2id"},
    };
    for (const auto& [table, key] : tables) {
        SCOPED_TRACE(table);
        EXPECT_EQ(primaryKeyOf(QString::fromLatin1(table)), QString::fromLatin1(key));
    }

    // The fields the patient list and the stay retrievals read of each view.
    const std::pair<const char*, QStringList> views[] = {
        {"ListInfantDepartmentStays",
         {"PatientID", "OrgID", "AdmitID", "InfantDepartmentStayID", "LastName", "FirstName", "MiddleName",
          "MedicalRecordNumber", "AccountNumber", "AlternateID", "AdmitDate", "DischargeDate", "DeptName", "BirthDate",
          "DepartmentID", "OurService", "DateStarted", "TimeStarted", "DateEnded", "TimeEnded", "RoomNumber",
          "AttendingName", "ResidentName", "DoctorIDPrimary", "ResidentID", "DoctorIDPediatrician", "referredby"}},
        {"ListLastDepartmentStay", {"OrgID", "PatientID", "AdmitID", "DepartmentID", "InfantDepartmentStayID"}},
        {"ListDailyAttendingAndResident",
         {"PatientID", "OrgID", "DataDate", "AttendingLastName", "AttendingFirstName", "ResidentLastName",
          "ResidentFirstName"}},
        {"ListInfantHospitalStays",
         {"OrgID", "PatientID", "AdmitID", "AdmitDate", "AdmitTime", "DischargeDate", "DischargeTime"}},
    };
    for (const auto& [view, fields] : views) {
        SCOPED_TRACE(view);
        // relkind is v for a plain view, so a table or materialized view of the same name fails.
        // The cast makes the one-byte catalog type plain text.
        EXPECT_EQ(scalar(QStringLiteral("select relkind::text from pg_class where oid = to_regclass($1)"),
                         {QString::fromLatin1(view)}),
                  QVariant(QStringLiteral("v")));
        RecordsetVar rs;
        // The condition "where false" gives the columns without any rows, so the check works on
        // empty tables.
        OpenRecordset(rs, QStringLiteral("select * from %1 where false").arg(QString::fromLatin1(view)));
        for (const QString& field : fields) {
            ASSERT_GE(rs->fieldIndex(field), 0) << field.toStdString();
            // PostgreSQL reports unquoted names in lower case, so this also checks that the record
            // set gives back the spelling the program uses, such as DeptName.
            EXPECT_EQ(rs->field(field).Name(), field);
        }
    }
}

TEST_F(PatientTablesTest, RecordSetsInsertARowIntoEachTable) {
    using Fields = std::vector<std::pair<const char*, QVariant>>;
    const QDateTime day = patientTablesDay(3, 5);
    const QDateTime time = patientTablesTime(14, 7);
    // Each entry is a table and the fields to set; columns not listed are left unset, so
    // DischargeInformation must accept a row of ids alone. The room number N-123456 has eight
    // characters and fits the limit of nine. Locations1 and Locations2 come last although
    // LocationsHistory names PODB, so that reference must not be enforced on insert.
    const std::pair<const char*, Fields> rows[] = {
        // Parents before the rows that name them.
        {"Mothers",
         {{"OrgID", "NICU1"}, {"MotherID", 3}, {"CurrentFirstName", "Maria"}, {"CurrentLastName", "Lopez"},
          {"DateOfBirth", patientTablesDay(1, 2)}, {"MedicalRecordNumber", "M3"}}},
        {"Pregnancies",
         {{"OrgID", "NICU1"}, {"PregnancyID", 4}, {"MotherID", 3}, {"Pregnancies", 2}, {"FullTerms", 1},
          {"AssignedEDC", day}, {"PrenatalCare", true}, {"TotalNumberOfFetuses", 1}, {"ReferredToNeonatolgistBy", "O"}}},
        {"Fetuses",
         {{"OrgID", "NICU1"}, {"FetusID", 5}, {"PregnancyID", 4}, {"FetusIDWithinMother", 1}, {"GenderCodeID", "F"},
          {"FluidClear", true}}},
        {"Infants",
         {{"OrgID", "NICU1"}, {"PatientID", 12}, {"MotherID", 3}, {"PregnancyID", 4}, {"FetusID", 5},
          {"MedicalRecordNumber", "4000012"}, {"FirstName", "Ava"}, {"LastName", "Lopez"}, {"GenderCodeID", "F"},
          {"ShowMonitorsInterface", -1}, {"referredby", "O"}, {"AssignedNurseID", "RN1"}, {"UpdatedOn", day}}},
        {"PregnancyMotherDemog",
         {{"OrgID", "NICU1"}, {"PregnancyID", 4}, {"MotherAddrCity", "Springfield"}, {"MotherInsideCity", true},
          {"MotherYearsOfEducation", 14}}},
        {"PregnancyDeliveryStatistics",
         {{"OrgID", "NICU1"}, {"PregnancyID", 4}, {"LaborOnsetDate", day}, {"LaborOnsetTime", time},
          {"UltimateDeliveryMethod", "C"}, {"EstimatedBloodLoss", 800}, {"MotherAge", 31}}},
        {"InfantLiveBirths",
         {{"OrgID", "NICU1"}, {"PatientID", 12}, {"PregnancyID", 4}, {"BirthDate", day}, {"BirthTime", time},
          {"GestationalAgeWeeks", 29}, {"GestationalAgeDaysAdd", 3}, {"BirthWeight", 1265.5}, {"ApgarScore5Min", 7},
          {"HospitalID", "NICU1"}}},
        {"PregnancyComments",
         {{"OrgID", "NICU1"}, {"PregnancyID", 4}, {"MotherID", 3}, {"BirthHistoryComments", "Preterm labour."}}},
        {"ReservedIDs",
         {{"OrgID", "NICU1"}, {"QXLTableName", "Infants"}, {"QXLID", "11"}, {"ReservedOn", day}}},
        {"InfantAdmits",
         {{"OrgID", "NICU1"}, {"AdmitID", 20}, {"PatientID", 12}, {"AdmitDate", day}, {"AdmitTime", time},
          {"referredby", "O"}, {"DoctorIDAdmit", "ATT1"}, {"Weight", 1265.5}, {"AccountNumber", "V20"}}},
        {"InfantDischarges",
         {{"OrgID", "NICU1"}, {"AdmitID", 20}, {"PatientID", 12}, {"DischargeDate", day}, {"DischargeTime", time},
          {"DischargeDispositionCodeID", "HOME"}, {"DischargedFromDeptID", "SCN"}}},
        {"InfantDepartmentStays",
         {{"OrgID", "NICU1"}, {"InfantDepartmentStayID", 30}, {"PatientID", 12}, {"AdmitID", 20},
          {"DepartmentID", "NICU"}, {"RoomNumber", "N-123456"}, {"DateStarted", day}, {"TimeStarted", time}}},
        {"Vitals",
         {{"OrgID", "NICU1"}, {"PatientID", 12}, {"DataDate", day}, {"DataTime", time}, {"Weight", 1265.5},
          {"WorkingWeight", 1265.5}, {"HeadCirc", 27.0}, {"AdmitID", 20}}},
        {"LocationsHistory",
         {{"LocationsHistoryID", 1}, {"OrgID", "NICU1"}, {"PatientID", 12}, {"AdmitID", 20}, {"DataDate", day},
          {"DataTime", time}, {"CurrentLocation1ID", "PODB"}, {"CurrentLocation2ID", ""}}},
        {"AdmitData", {{"OrgID", "NICU1"}, {"PatientID", 12}, {"AdmitID", 20}, {"GeneralComments", "Born at 29 weeks."}}},
        {"DischargeInformation", {{"OrgID", "NICU1"}, {"PatientID", 12}, {"AdmitID", 20}}},
        {"AdmissionDataForDate",
         {{"OrgID", "NICU1"}, {"PatientID", 12}, {"AdmitID", 20}, {"DataDate", day}, {"DoctorIDPrimary", "ATT1"}}},
        {"Locations1", {{"Location1ID", "PODB"}, {"Description", "Pod B"}}},
        {"Locations2", {{"Location2ID", "B07"}, {"Description", "Bed 7"}}},
    };
    for (const auto& [table, fields] : rows) {
        SCOPED_TRACE(table);
        RecordsetVar rs;
        // An empty result is enough here: AddNew needs only the table's columns.
        OpenRecordset(rs, QStringLiteral("select * from %1 where false").arg(QString::fromLatin1(table)));
        rs->AddNew();
        for (const auto& [name, value] : fields) {
            const QString field = QString::fromLatin1(name);
            ASSERT_GE(rs->fieldIndex(field), 0) << name;
            EXPECT_EQ(rs->field(field).Name(), field);
            (*rs)[field] = value;
        }
        rs->Update();
        CloseRecordset(rs);

        // A new query reads what the table really holds, not what the record set was given.
        OpenRecordset(rs, QStringLiteral("select * from %1").arg(QString::fromLatin1(table)));
        // Each table appears once in the list and starts empty, so any other count means a stray
        // or lost row.
        ASSERT_EQ(rs->RecordCount(), 1);
        for (const auto& [name, value] : fields) {
            // Apart from the boolean case, values are compared as text, so a column may return a
            // different numeric type, for instance a 64-bit integer for 3, and still agree.
            const QVariant stored = (*rs)[QString::fromLatin1(name)].Value();
            // An int put into a boolean column comes back as a bool. As text, -1 and true would
            // differ, so both are compared as yes or no.
            if (value.typeId() == QMetaType::Int && stored.typeId() == QMetaType::Bool)
                EXPECT_EQ(stored.toBool(), value.toInt() != 0) << name;
            else
                EXPECT_EQ(stored.toString(), value.toString()) << name;
        }
    }
}

TEST_F(PatientTablesTest, RoomNumbersHoldAtMostNineCharacters) {
    // N-12345678 has ten characters, one over the limit. PostgreSQL raises an error for a value
    // too long for its column instead of cutting it, and execute must pass that on as an
    // exception.
    EXPECT_ANY_THROW(execute(QStringLiteral("insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, "
                                            "PatientID, AdmitID, RoomNumber) values ('NICU1', 1, 7, 101, 'N-12345678')")));
}

TEST_F(PatientTablesTest, DepartmentStayViewJoinsInfantStayDepartmentAndDoctors) {
    addSmallStay();
    RecordsetVar rs;
    // Ordered by id, so that MoveLast reaches stay 2, the one in Special Care; the checks below
    // read that row.
    OpenRecordset(rs, QStringLiteral("select * from ListInfantDepartmentStays where PatientID = 7 "
                                     "order by InfantDepartmentStayID"));
    ASSERT_EQ(rs->RecordCount(), 2);
    rs->MoveLast();
    EXPECT_EQ((*rs)["DeptName"].toString(), QStringLiteral("Special Care"));
    EXPECT_EQ((*rs)["OurService"].toInt(), 1);
    EXPECT_EQ((*rs)["LastName"].toString(), QStringLiteral("O'Neil"));
    EXPECT_EQ((*rs)["MedicalRecordNumber"].toString(), QStringLiteral("4000007"));
    EXPECT_EQ((*rs)["AccountNumber"].toString(), QStringLiteral("V101"));
    EXPECT_EQ((*rs)["BirthDate"].toDateTime(), patientTablesDay(2, 28));
    EXPECT_EQ((*rs)["AdmitDate"].toDateTime(), patientTablesDay(3, 1));
    // Neither a discharge row nor an end of stay exists; the view must keep the stay and show null
    // for both.
    EXPECT_TRUE((*rs)["DischargeDate"].isNull());
    EXPECT_TRUE((*rs)["DateEnded"].isNull());
    // Names read last, first. The resident comes from the admission: once ResidentID is cleared
    // there, the name is gone, though the daily row of 11 March still names RES1.
    EXPECT_EQ((*rs)["AttendingName"].toString(), QStringLiteral("Smith, Ann"));
    EXPECT_EQ((*rs)["ResidentName"].toString(), QStringLiteral("Young, Rob"));

    // No resident: no name rather than a lone comma.
    execute(QStringLiteral("update InfantAdmits set ResidentID = null"));
    OpenRecordset(rs, QStringLiteral("select * from ListInfantDepartmentStays where InfantDepartmentStayID = 2"));
    EXPECT_TRUE((*rs)["ResidentName"].isNull());
}

TEST_F(PatientTablesTest, LastDepartmentStayIsTheLatestStarted) {
    addSmallStay();
    // string_agg puts every row found into one text, so a view that also kept stay 1 would give
    // both ids and fail.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(InfantDepartmentStayID::text, ',') from ListLastDepartmentStay "
                                    "where AdmitID = 101")),
              QVariant(QStringLiteral("2")));
    // Two stays starting at the same moment: the larger id counts as the later one.
    execute(QStringLiteral("insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, "
                           "DepartmentID, DateStarted, TimeStarted) values ('NICU1', 5, 7, 101, 'NICU', $1, $2)"),
            {patientTablesDay(3, 10), patientTablesTime(10, 0)});
    // Stay 5 starts on 10 March at 10:00 like stay 2, and must replace it rather than appear
    // beside it.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(InfantDepartmentStayID::text, ',') from ListLastDepartmentStay "
                                    "where AdmitID = 101")),
              QVariant(QStringLiteral("5")));
}

TEST_F(PatientTablesTest, DailyAttendingAndResidentByName) {
    addSmallStay();
    RecordsetVar rs;
    // Ordered by day: the first row is 9 March with ATT2 and a null resident, the second 11 March
    // with ATT1 and RES1.
    OpenRecordset(rs, QStringLiteral("select * from ListDailyAttendingAndResident where PatientID = 7 order by DataDate"));
    ASSERT_EQ(rs->RecordCount(), 2);
    EXPECT_EQ((*rs)["AttendingLastName"].toString(), QStringLiteral("Berg"));
    EXPECT_TRUE((*rs)["ResidentLastName"].isNull());
    rs->MoveNext();
    EXPECT_EQ((*rs)["AttendingFirstName"].toString(), QStringLiteral("Ann"));
    EXPECT_EQ((*rs)["ResidentLastName"].toString(), QStringLiteral("Young"));
    EXPECT_EQ((*rs)["ResidentFirstName"].toString(), QStringLiteral("Rob"));
}

// The list's two main statements name several columns without a table; each
// must come from exactly one of the joined sources.
TEST_F(PatientTablesTest, ListStatementsFindEachUnqualifiedColumnOnce) {
    addSmallStay();
    // PostgreSQL rejects an unqualified name found in two joined sources or in none, so opening
    // the statement is itself the check: a new AdmitDate column in ListLastDepartmentStay, say,
    // would break it. T3 takes the patient's latest daily row on or after 10 March, here 11 March.
    // L3 takes the latest location by date and time combined, through the function CombineDateTime
    // in schema dbo. The infant passes the last filter because its discharge date is null.
    const QString currentStays = QStringLiteral(
        " select ListInfantHospitalStays.PatientID, concat(infants.lastname, ', ', infants.FirstName, ' ', "
        "infants.middlename) as InfantName, infants.lastname,"
        " infants.lastname, infants.FirstName, infants.middlename, "
        " MedicalRecordNumber, concat(AttendingLastName, ', ', AttendingFirstName) as AttendingName, "
        "concat(ResidentLastName, ', ', ResidentFirstName) AS ResidentName,"
        " AdmitDate , DischargeDate, BirthDate, DeptName, InfantDepartmentStayID, Loc1Desc, Loc2desc, Loc1ID, "
        "ListInfantHospitalStays.AdmitID"
        " From ListInfantHospitalStays"
        " left join infants on ListInfantHospitalStays.orgid = infants.orgid and  ListInfantHospitalStays.Patientid = "
        "infants.PatientID"
        " left join InfantLiveBirths on InfantLiveBirths.orgid = infants.orgid and InfantLiveBirths.Patientid = "
        "infants.PatientID"
        "  left join ListLastDepartmentStay on ListLastDepartmentStay.OrgID = ListInfantHospitalStays.OrgID   and   "
        "ListLastDepartmentStay.patientid = ListInfantHospitalStays.patientid"
        " and    ListLastDepartmentStay.admitid = ListInfantHospitalStays.admitid"
        " Left join Departments on    ListLastDepartmentStay.DepartmentID = departments.DepartmentID"
        " Left Join (select T1.* from ListDailyAttendingAndResident T1 where T1.datadate ="
        " (select max(T2.Datadate) from ListDailyAttendingAndResident T2 where T2.PatientID = T1.PatientID and  "
        "T2.datadate >= '2024-03-10')) as T3 on"
        " T3.PatientID = ListInfantHospitalStays.PatientID And T3.OrgID = ListInfantHospitalStays.OrgID"
        " Left Join (select L1.*, Locations1.Description as Loc1Desc , Locations1.Location1ID as Loc1ID , "
        "Locations2.description as Loc2Desc from LocationsHistory L1"
        " left join Locations1 on L1.CurrentLocation1ID = Locations1.Location1ID"
        " left join Locations2 on L1.CurrentLocation2ID = Locations2.Location2ID where "
        "dbo.CombineDateTime(L1.datadate, L1.DataTime) ="
        " (select max(dbo.CombineDateTime(Datadate, DataTime)) from LocationsHistory L2 where L2.PatientId = "
        "L1.PatientID)) as L3"
        "  on L3.PatientID = ListInfantHospitalStays.PatientID"
        " where (Dischargedate is null or dischargedate =   '2024-03-11') ");
    RecordsetVar rs;
    OpenRecordset(rs, currentStays);
    // One admission, one row. Every left join has to match at most once; if the last-stay view
    // returned both stays, the infant would be listed twice.
    ASSERT_EQ(rs->RecordCount(), 1);
    EXPECT_EQ((*rs)["InfantName"].toString(), QStringLiteral("O'Neil, Mia Rose"));
    EXPECT_EQ((*rs)["DeptName"].toString(), QStringLiteral("Special Care"));
    EXPECT_EQ((*rs)["InfantDepartmentStayID"].toInt(), 2);
    EXPECT_EQ((*rs)["AttendingName"].toString(), QStringLiteral("Smith, Ann"));
    EXPECT_EQ((*rs)["Loc1Desc"].toString(), QStringLiteral("Pod B"));
    EXPECT_EQ((*rs)["BirthDate"].toDateTime(), patientTablesDay(2, 28));

    // A2 finds the last daily row up to 10 March for each admission, which is 9 March, and A1 adds
    // its doctor ids. Both stays of the infant touch 10 March, as stay 1 ends that day, so only
    // the filter on DepartmentID leaves stay 2 alone. DoctorIDPrimary and ResidentID exist in the
    // view as well as in A3, so they must be qualified.
    const QString forDate = QStringLiteral(
        "SELECT ListInfantDepartmentStays.PatientID, LastName, FirstName, MiddleName, MedicalRecordNumber, "
        "AccountNumber, AlternateID,"
        " (SELECT concat(lastname, ', ', firstname) FROM MedicalStaff WHERE MedicalStaff.MedicalStaffID = "
        "A3.DoctorIDPrimary) AS AttendingName,"
        " (SELECT concat(lastname, ', ', firstname) FROM MedicalStaff WHERE MedicalStaff.MedicalStaffID = "
        "A3.ResidentID) AS ResidentName,"
        " AdmitDate, DischargeDate, ListInfantDepartmentStays.AdmitID, InfantDepartmentStayID, DeptName, BirthDate "
        "FROM ListInfantDepartmentStays"
        " LEFT JOIN (SELECT A1.OrgID, A1.PatientID, A1.AdmitID, A1.DoctorIDPrimary, A1.ResidentID FROM "
        "AdmissionDataForDate A1"
        "               INNER JOIN (SELECT OrgID, Max(DataDate) AS DataDate, PatientID, AdmitID FROM "
        "AdmissionDataForDate"
        "               WHERE DataDate <= '2024-03-10' GROUP BY OrgID, PatientID, AdmitID) A2"
        "               ON (A1.DataDate = A2.DataDate AND A1.PatientID = A2.PatientID AND A1.OrgID = A2.OrgID AND "
        "A1.AdmitID = A2.AdmitID)) A3 ON "
        "(ListInfantDepartmentStays.PatientID = A3.PatientID AND ListInfantDepartmentStays.AdmitID = A3.AdmitID AND "
        "ListInfantDepartmentStays.OrgID = A3.OrgID)"
        " WHERE OurService <> 0 AND ListInfantDepartmentStays.OrgID = 'NICU1' AND DateStarted <= '2024-03-10'"
        " AND (DateEnded IS NULL OR DateEnded >= '2024-03-10')"
        " and DepartmentID = 'SCN' and LastName like 'O''N%' and BirthDate = '2024-02-28' and MedicalRecordNumber = "
        "'4000007' and AccountNumber = 'V101' and AlternateID = 'ALT7' and AdmitDate >= '2024-03-01'"
        " and A3.DoctorIDPrimary = 'ATT2'");
    OpenRecordset(rs, forDate);
    ASSERT_EQ(rs->RecordCount(), 1);
    EXPECT_EQ((*rs)["InfantDepartmentStayID"].toInt(), 2);
    // The attending comes from A3 and so is ATT2 of 9 March, not ATT1 of the admission.
    EXPECT_EQ((*rs)["AttendingName"].toString(), QStringLiteral("Berg, Carl"));
}

} // namespace
