#include "support/FakeInterop.h"
#include "support/FakeSettings.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include "core/DispatchedScreen.h"
#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "data/DE1.h"
#include "data/RuntimeError.h"
#include "data/modDBFunctions.h"
#include "reports/frmWorkloadPoints.h"
#include "reports/modDepartmentReports.h"

#include <QTableWidget>

using namespace tavrel;

namespace {

// Site A on 2024-03-05. RT1 is a respiratory therapist, RN1 a nurse.
const char* const kFixture[] = {
    "insert into MedicalStaff (MedicalStaffID, LastName, FirstName) values ('RT1','Reyes','Rita'), ('RN1','Nash','Nora')",
    "insert into SecurityInfo (MedStaffID, StaffTypeID) values ('RT1','rt'), ('RN1','Nurse')",
    "insert into Infants (OrgID, PatientID, LastName, FirstName, MiddleName) values ('A',1,'Adams','Amy','Jo')",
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

class DepartmentActivityTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        settings = &test::installFakeSettings();
        gOrgID = QStringLiteral("A");
        gUserID = QStringLiteral("jdoe");
        gBillingReportMode = false;
        for (const char* sql : kFixture) execute(QString::fromLatin1(sql));
    }
    void TearDown() override {
        gBillingReportMode = false;
        DbTest::TearDown();
    }

    // The user's rows as "Activity points hh:mm", in a stable order.
    QString rows() {
        return scalar(QStringLiteral("select string_agg(concat(Activity, ' ', WorkloadValue, ' ', to_char(DataTime, 'HH24:MI:SS')),"
                                     " '; ' order by Activity, DataTime) from DepartmentActivityReportRecords where UserID = "
                                     "'jdoe'"))
            .toString();
    }

    QHash<QString, QVariant>* settings = nullptr;
    const QDate day{2024, 3, 5};
};

TEST_F(DepartmentActivityTest, RulesCountTheTherapistsEntriesOfTheWindow) {
    execute(QStringLiteral("insert into DepartmentActivityReportRecords (UserID, Activity) values ('jdoe','old'), ('kim','kept')"));
    Create_DepartmentActivity_Report_Records(QStringLiteral("rt"), day, QStringLiteral("08:00:00"), day,
                                             QStringLiteral("16:00:00"));
    // Pre sat: entry 1 only (2 has no pre-ductal value, 3 is after 16:00, 4 a nurse's, 5 revised, 6 another site).
    // Post sat: entry 2; entry 1's post-ductal value goes with its pre-ductal one. TcCO2 "> 5": 6 counts, 5 not.
    // The procedure counts though a nurse recorded it, named by its code. The seconds of a time are dropped.
    EXPECT_EQ(rows(), QStringLiteral("P1 Chest PT 4 09:30:00; Post sat 3 10:00:00; Pre sat 2 09:00:00; TcCO2 1 09:00:00"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from DepartmentActivityReportRecords where UserID = 'kim'")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select concat(PatientName, '|', DoctorID, '|', OrgID, '|', PatientID, '|', "
                                    "to_char(DataDate, 'YYYY-MM-DD')) from DepartmentActivityReportRecords where Activity = "
                                    "'Pre sat'"))
                  .toString(),
              QStringLiteral("Adams, Amy Jo|Reyes, Rita|A|1|2024-03-05"));

    // The billing report counts only its own rules.
    gBillingReportMode = true;
    Create_DepartmentActivity_Report_Records(QStringLiteral("rt"), day, QString(), QDate(), QStringLiteral("  "));
    EXPECT_EQ(rows(), QStringLiteral("Pre sat 2 09:00:00; Pre sat 2 17:00:00"));
}

TEST_F(DepartmentActivityTest, AnInactiveRuleCountsInNeitherReport) {
    struct Case {
        bool billing;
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
        Create_DepartmentActivity_Report_Records(QStringLiteral("rt"), day, QString(), day, QString());
        EXPECT_EQ(scalar(QStringLiteral("select coalesce(string_agg(concat(Activity, ' ', WorkloadValue, ' ', "
                                        "to_char(DataTime, 'HH24:MI:SS')), '; ' order by DataTime), '') from "
                                        "DepartmentActivityReportRecords where Activity = 'Pre sat'"))
                      .toString(),
                  QLatin1String(c.preSat))
            << c.billing << c.billingRule << c.active;
    }
}

TEST_F(DepartmentActivityTest, TheWindowBoundsDaysAndTimesAsValues) {
    struct Case {
        const char* name;
        QDate start;
        const char* startTime;
        QDate end;
        const char* endTime;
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
        Create_DepartmentActivity_Report_Records(QStringLiteral("rt"), c.start, QLatin1String(c.startTime), c.end,
                                                 QLatin1String(c.endTime));
        EXPECT_EQ(scalar(QStringLiteral("select coalesce(string_agg(to_char(DataTime, 'HH24:MI:SS'), ',' order by DataTime), '') "
                                        "from DepartmentActivityReportRecords where Activity = 'Pre sat'"))
                      .toString(),
                  QLatin1String(c.preSat))
            << c.name;
    }
    const ActivityWindowCriteria sameDay = activityWindowCriteria(QStringLiteral("DataDate"), QStringLiteral("DataTime"), day,
                                                                  QStringLiteral("08:00:00"), day, QStringLiteral("16:00:00"), 3);
    EXPECT_EQ(sameDay.sql, QStringLiteral(" and DataDate = $3 and DataTime between $4 and $5"));
    EXPECT_EQ(sameDay.values.size(), 3);
}

TEST_F(DepartmentActivityTest, RulesNamingWhatTheDatabaseLacksAreRefusedBeforeAnyQuery) {
    for (const char* bad : {"update ID = 1", "NoSuchColumn"}) {
        execute(QStringLiteral("update DepartmentRecordsReference set FieldName = $1 where ID = 3"), {QString::fromLatin1(bad)});
        try {
            Create_DepartmentActivity_Report_Records(QStringLiteral("rt"), day, QString(), day, QString());
            ADD_FAILURE() << bad;
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), 5) << bad;
        }
    }
    execute(QStringLiteral("update DepartmentRecordsReference set FieldName = 'TransCO2', TableName = 'NrsVitals; drop table "
                           "Infants' where ID = 3"));
    EXPECT_THROW(Create_DepartmentActivity_Report_Records(QStringLiteral("rt"), day, QString(), day, QString()), RuntimeError);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Infants")).toInt(), 1);
}

// ---- the workload points editor ---------------------------------------------

class WorkloadPointsTest : public DepartmentActivityTest {
protected:
    void SetUp() override {
        DepartmentActivityTest::SetUp();
        interop = &test::FakeInterop::install();
        gAuditTrailOn = true;
        execute(QStringLiteral("update DepartmentRecordsReference set WorkloadValue = null where ID = 4"));
        DE1().Execute(QStringLiteral("DepartmentRecordsReference"),
                      QStringLiteral("select * from DepartmentRecordsReference where StaffType = 'rt' order by ActivityCode"), {});
    }
    void TearDown() override {
        gAuditTrailOn = false;
        DepartmentActivityTest::TearDown();
    }
    // The grid row of the activity.
    static int rowOf(frmWorkloadPoints& screen, const char* activity) {
        for (int r = 0; r < screen.Tgrid1->rowCount(); ++r)
            if (screen.Tgrid1->item(r, frmWorkloadPoints::colActivity)->text() == QLatin1String(activity)) return r;
        return -1;
    }
    QString auditRows() {
        return scalar(QStringLiteral("select coalesce(string_agg(concat(TableName, '|', UpdateType, '|', listchanges, '|', tableKey, "
                                     "'|', TableKeyLiterals, '|', UpdateUser), ';' order by MyKey), '') from AuditTrail"))
            .toString();
    }
    test::FakeInteropState* interop = nullptr;
};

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
        test::scriptedUi().messages.clear();
        EXPECT_FALSE(screen.enterPoints(row, QString::fromLatin1(text)));
        ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
        EXPECT_EQ(test::scriptedUi().messages[0].text, QStringLiteral("# of points must be numeric"));
        EXPECT_EQ(screen.Tgrid1->item(row, frmWorkloadPoints::colPoints)->text(), QStringLiteral("1"));
        EXPECT_EQ(auditRows(), QString());
    }

    execute(QStringLiteral("update DepartmentRecordsReference set WorkloadValue = 3 where ID = 3"));
    screen.Form_Load();
    const QString mu = QString(QChar(0x00B5));
    // The grid's own edit goes the same road.
    screen.Tgrid1->item(row, frmWorkloadPoints::colPoints)->setText(QStringLiteral(" 5 "));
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
    execute(QStringLiteral("update DepartmentRecordsReference set UpdatedBy = 'other' where ID = 3"));
    screen.Form_Load();
    EXPECT_FALSE(screen.enterPoints(row, QStringLiteral("5.0")));
    EXPECT_EQ(auditRows(), QString());
    EXPECT_EQ(scalar(QStringLiteral("select UpdatedBy from DepartmentRecordsReference where ID = 3")).toString(),
              QStringLiteral("other"));
    EXPECT_EQ(screen.Tgrid1->item(row, frmWorkloadPoints::colPoints)->text(), QStringLiteral("5"));
    EXPECT_TRUE(screen.enterPoints(rowOf(screen, "ETCO2"), QStringLiteral("4")));
    EXPECT_EQ(auditRows(), QStringLiteral("DepartmentRecordsReference|Chg|WorkloadValue") + mu + u' ' + mu + u'4' + mu +
                               QStringLiteral("|4|ID:  4   |jdoe"));

    execute(QStringLiteral("delete from AuditTrail"));
    gAuditTrailOn = false;
    EXPECT_TRUE(screen.enterPoints(rowOf(screen, "Pre sat"), QStringLiteral("7")));
    EXPECT_EQ(auditRows(), QString());
}

// Every site's rules are listed, each with its site; saving one never makes it this site's.
TEST_F(WorkloadPointsTest, EachRuleShowsItsSiteAndKeepsItWhenSaved) {
    frmWorkloadPoints screen;
    screen.Form_Load();
    EXPECT_EQ(screen.Tgrid1->horizontalHeaderItem(frmWorkloadPoints::colSite)->text(), QStringLiteral("Site"));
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
        EXPECT_FALSE(screen.Tgrid1->item(row, frmWorkloadPoints::colSite)->flags() & Qt::ItemIsEditable);
        EXPECT_TRUE(screen.enterPoints(row, QStringLiteral("6")));
        EXPECT_EQ(scalar(QStringLiteral("select concat(OrgID, '|', WorkloadValue) from DepartmentRecordsReference "
                                        "where ID = $1"),
                         {c.id})
                      .toString(),
                  QString::fromLatin1(c.site) + QStringLiteral("|6"));
        EXPECT_EQ(screen.Tgrid1->item(rowOf(screen, c.activity), frmWorkloadPoints::colSite)->text(),
                  QString::fromLatin1(c.site));
    }
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from DepartmentRecordsReference")).toInt(), 7);
}

TEST_F(WorkloadPointsTest, AnotherWorkstationsChangeWinsAndNoChangeRowStays) {
    frmWorkloadPoints screen;
    screen.Form_Load();
    const int row = rowOf(screen, "TcCO2");
    execute(QStringLiteral("update DepartmentRecordsReference set WorkloadValue = 8 where ID = 3"));
    EXPECT_FALSE(screen.enterPoints(row, QStringLiteral("5")));
    ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
    EXPECT_TRUE(test::scriptedUi().messages[0].text.startsWith(
        QStringLiteral("Your changes were not made.\r\n\r\nSomeone else has made changes")));
    EXPECT_EQ(auditRows(), QString());
    EXPECT_EQ(screen.Tgrid1->item(row, frmWorkloadPoints::colPoints)->text(), QStringLiteral("8"));
    EXPECT_EQ(scalar(QStringLiteral("select WorkloadValue from DepartmentRecordsReference where ID = 3")).toInt(), 8);
}

TEST_F(WorkloadPointsTest, AUserWithoutMaintenanceCannotTypePoints) {
    interop->featureLevels.insert(QStringLiteral("frmWorkloadPoints"), 1);
    frmWorkloadPoints screen;
    screen.Form_Load();
    for (int r = 0; r < screen.Tgrid1->rowCount(); ++r)
        for (int c : {frmWorkloadPoints::colActivity, frmWorkloadPoints::colPoints, frmWorkloadPoints::colUpdatedBy})
            EXPECT_FALSE(screen.Tgrid1->item(r, c)->flags() & Qt::ItemIsEditable);
}

} // namespace
