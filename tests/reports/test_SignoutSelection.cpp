/*
 * Runs the statement that picks infants for the sign-out sheet against a small hand-written unit
 * and compares patient numbers. The fixture's rows are laid out around one fixed window, so that
 * the filters keep different infants and each exclusion has a row that would show its failure. The
 * same builder is used in two ways: without a fourth argument its statement returns rows, with an
 * audit type it writes audit rows instead.
 */
#include "support/FakeSettings.h"
#include "support/TestDb.h"

#include "core/Globals.h"
#include "data/DE1.h"
#include "data/modDBFunctions.h"
#include "reports/SignoutSelection.h"

#include <algorithm>

using namespace tavrel;

namespace {

// Site A at the end moment 2024-03-05 12:00: Adams (open), O'Neil (two open
// stays), Baker (left the unit at 11:00 that day), Clark (arrives at 13:00),
// Dunn (step-down unit). Site B has an open stay under Adams' id.
const char* const kFixture[] = {
    "insert into Departments (OrgID, DepartmentID, DeptName, OurService) values"
    " ('A','NICU','Neonatal ICU',1), ('A','STEP','Step-down',1), ('B','NICU','B unit',1)",
    "insert into Infants (OrgID, PatientID, LastName, FirstName, AssignedNurseID) values"
    " ('A',1,'Adams','Amy','NUR1'), ('A',2,'O''Neil','Ben',null), ('A',3,'Baker','Cal','NUR1'),"
    " ('A',4,'Clark','Dee',null), ('A',5,'Dunn','Eli',null), ('B',1,'Other','Fay','NUR1')",
    "insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime) values"
    " ('A',11,1,'2024-03-01','1899-12-30 08:00'), ('A',12,2,'2024-03-01','1899-12-30 09:00'),"
    " ('A',13,3,'2024-03-02','1899-12-30 10:00'), ('A',14,4,'2024-03-05','1899-12-30 13:00'),"
    " ('A',15,5,'2024-03-01','1899-12-30 08:00'), ('B',21,1,'2024-03-01','1899-12-30 08:00')",
    "insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, DepartmentID, DateStarted,"
    " TimeStarted, DateEnded, TimeEnded) values"
    " ('A',101,1,11,'NICU','2024-03-01','1899-12-30 08:00',null,null),"
    " ('A',102,2,12,'NICU','2024-03-01','1899-12-30 09:00',null,null),"
    " ('A',103,2,12,'NICU','2024-03-04','1899-12-30 12:00',null,null),"
    " ('A',104,3,13,'NICU','2024-03-02','1899-12-30 10:00','2024-03-05','1899-12-30 11:00'),"
    " ('A',105,4,14,'NICU','2024-03-05','1899-12-30 13:00',null,null),"
    " ('A',106,5,15,'STEP','2024-03-01','1899-12-30 08:00',null,null),"
    " ('B',201,1,21,'NICU','2024-03-01','1899-12-30 08:00',null,null)",
    // Adams' latest day names ATT1, an earlier day ATT2; O'Neil's only day ATT2.
    "insert into AdmissionDataForDate (OrgID, PatientID, AdmitID, DataDate, DoctorIDPrimary, ResidentID) values"
    " ('A',1,11,'2024-03-04','ATT2','RES1'), ('A',1,11,'2024-03-05','ATT1','RES1'),"
    " ('A',1,11,'2024-03-06','ATT2','RES1'), ('A',2,12,'2024-03-02','ATT2',null)",
    "insert into CodeClassifiers (CodeClassifierID) values ('CL1')",
    "insert into CodeClassifications (CodeClassifierID, CodeType, CodeValue) values"
    " ('CL1','Infants','5'), ('CL1','Problems','1')",
    // NUR2 charted Dunn inside the window, O'Neil only before it.
    "insert into NrsVitals1 (OrgID, NrsVitals1ID, PatientID, DataDate, DataTime, UpdatedBy) values"
    " ('A',1,5,'2024-03-05','1899-12-30 09:00','NUR2'), ('A',2,2,'2024-03-04','1899-12-30 10:00','NUR2')",
};

// Filters with one list chosen.
SignoutFilters with(QString SignoutFilters::*list, const char* boundValue) {
    // The pointer to member names the field to fill, so one helper serves the different lists; the
    // fields not named keep their defaults and do not filter.
    SignoutFilters f;
    f.*list = QString::fromUtf8(boundValue);
    return f;
}

class SignoutSelectionTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // The map is kept so that a test can change a setting after set-up. The site limits the
        // selection to A, and the user name turns up in the audit rows.
        settings = &test::installFakeSettings();
        gOrgID = QStringLiteral("A");
        gUserID = QStringLiteral("jdoe");
        // The inserts run in array order: departments and infants come before the admissions and
        // stays that name them.
        for (const char* sql : kFixture) execute(QString::fromLatin1(sql));
    }

    // From 12:01 to 12:00 the next day is 1439 minutes. The end decides which stays count as open:
    // Baker's ended an hour before it and Clark's begins an hour after it, so neither is selected.
    const QDateTime start{QDate(2024, 3, 4), QTime(12, 1)};
    const QDateTime end{QDate(2024, 3, 5), QTime(12, 0)};

    // Returns patient numbers in ascending order, because the order of rows is not under test.
    // Duplicates are kept: two open stays of one infant must give that number twice.
    std::vector<int> selected(const SignoutFilters& f) {
        const SqlStatement s = signoutSelectionStatement(f, start, end);
        auto rs = OpenReadOnly(s.sql, s.values);
        std::vector<int> ids;
        for (; !rs->eof(); rs->MoveNext()) ids.push_back((*rs)["PatientID"].Value().toInt());
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    QHash<QString, QVariant>* settings = nullptr;
};

// Adams has three days: 4 March names ATT2, 5 March ATT1 and 6 March ATT2. The window ends on 5
// March, so that day counts, and ATT2 finds O'Neil's two stays but not Adams. CL1 holds the value
// 5 for infants and 1 for problems; taking both would wrongly add Adams to Dunn.
TEST_F(SignoutSelectionTest, FiltersNarrowTheStaysOpenAtTheEndOfTheWindow) {
    using V = std::vector<int>;
    struct Case {
        const char* name;
        SignoutFilters f;
        V expected;
    } cases[] = {
        {"no filter: one row per open stay of the site", {}, V{1, 2, 2, 5}},
        {"department", with(&SignoutFilters::departmentID, "STEP"), V{5}},
        {"attending of the latest day up to the end date", with(&SignoutFilters::attendingID, "ATT1"), V{1}},
        {"an earlier day's attending does not count", with(&SignoutFilters::attendingID, "ATT2"), V{2, 2}},
        {"resident", with(&SignoutFilters::residentID, "RES1"), V{1}},
        {"classifier of infants only", with(&SignoutFilters::classifierID, "CL1"), V{5}},
        {"nurse who charted in the window", with(&SignoutFilters::nurseID, "NUR2"), V{5}},
        {"nurse nobody found", with(&SignoutFilters::nurseID, "NUR9"), V{}},
        {"blank bound value is no filter", with(&SignoutFilters::departmentID, "  "), V{1, 2, 2, 5}},
        {"a quote in a value is data", with(&SignoutFilters::departmentID, "x' or '1'='1"), V{}},
    };
    for (const auto& c : cases) EXPECT_EQ(selected(c.f), c.expected) << c.name;

    (*settings)[QStringLiteral("NurseAssign")] = QStringLiteral(" manual ");
    // With manual assignment, the setting's outer blanks ignored, the nurse filter goes by
    // AssignedNurseID. NUR1 has Adams and Baker at this site, and Baker has left, so 1 remains.
    // NUR1 charted nothing, so the rule used in the cases above would find nobody.
    EXPECT_EQ(selected(with(&SignoutFilters::nurseID, "NUR1")), V{1});
}

TEST_F(SignoutSelectionTest, AuditWritesOneRowPerSelectedStay) {
    const SqlStatement s = signoutSelectionStatement(with(&SignoutFilters::departmentID, "NICU"), start, end,
                                                     QStringLiteral("V"));
    DE1().CNN1.Execute(s.sql, s.values);
    // The ordered list shows one audit row per stay, O'Neil's twice. Dunn is missing because of
    // the department filter, and a row for site B's patient 1 would show as a second 1. The where
    // clause also checks the user, description and date written.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(ORGPTPATIENTID::text, ',' order by ORGPTPATIENTID) from "
                                    "AuditPatientDataEvents where AuditType = 'V' and AuditQXLUser = 'jdoe' and "
                                    "DataDescription = 'Signout Sheet' and not IncludesMultPts and AuditDate is not null"))
                  .toString(),
              QStringLiteral("1,2,2"));

    // A selection without stays must leave no audit row. Type P keeps this count apart from the V
    // rows written above.
    const SqlStatement none = signoutSelectionStatement(with(&SignoutFilters::nurseID, "NUR9"), start, end,
                                                        QStringLiteral("P"));
    DE1().CNN1.Execute(none.sql, none.values);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from AuditPatientDataEvents where AuditType = 'P'")).toInt(), 0);
}

} // namespace
