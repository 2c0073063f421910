// Two workstations of one unit at once, the first holding its save open (a
// screen left open, a merge under way): the second does the same for another
// infant, pregnancy or role and finishes while the first is still open, as
// they share no row. The second runs with the program's bound on every wait,
// so a lock the first held would refuse it. On a database tavrel-admin
// makes and on one it upgrades from an older step set.
#include "core/Globals.h"
#include "data/ConnectionWatch.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/RuntimeError.h"
#include "data/SchemaUpgrade.h"
#include "merge/MergeContext.h"
#include "core/StayLookups.h"
#include "merge/modMergeDatedRows.h"
#include "merge/modMergeRun.h"
#include "merge/modMergeStays.h"
#include "support/BuildPaths.h"
#include "support/FakeInterop.h"
#include "support/FakeSettings.h"
#include "support/References.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace tavrel::test {
namespace {

// A new stay as the admission writes it, with its department stay and the
// rows kept beside it; %1 is the infant.
constexpr const char* kAdmission = R"sql(
with a as (insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime)
           values ('ORG1', dbo.NextKey('InfantAdmits', 'AdmitID'), %1, '2026-11-03', '1899-12-30 10:00')
           returning OrgID, AdmitID, PatientID),
     s as (insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, DepartmentID,
                                              DateStarted, TimeStarted)
           select OrgID, dbo.NextKey('InfantDepartmentStays', 'InfantDepartmentStayID'), PatientID, AdmitID, 'N',
                  '2026-11-03', '1899-12-30 10:00' from a returning 1),
     d as (insert into AdmitData (OrgID, PatientID, AdmitID) select OrgID, PatientID, AdmitID from a returning 1),
     i as (insert into DischargeInformation (OrgID, PatientID, AdmitID) select OrgID, PatientID, AdmitID from a
           returning 1),
     b as (insert into InfantDataForStandAloneBilling (OrgID, PatientID) select OrgID, PatientID from a
           on conflict do nothing returning 1)
select count(*) from a, s, d, i)sql";

// A new infant of a new mother and pregnancy, as the birth record enters
// one; %1 numbers its record number.
constexpr const char* kNewInfant = R"sql(
with m as (insert into Mothers (OrgID, MotherID) values ('ORG1', dbo.NextKey('Mothers', 'MotherID'))
           returning MotherID),
     p as (insert into Pregnancies (OrgID, PregnancyID, MotherID)
           select 'ORG1', dbo.NextKey('Pregnancies', 'PregnancyID'), MotherID from m returning PregnancyID, MotherID),
     pc as (insert into PregnancyComments (OrgID, PregnancyID) select 'ORG1', PregnancyID from p returning 1),
     ps as (insert into PregnancyDeliveryStatistics (OrgID, PregnancyID) select 'ORG1', PregnancyID from p
            returning 1),
     pd as (insert into PregnancyMotherDemog (OrgID, PregnancyID) select 'ORG1', PregnancyID from p returning 1),
     f as (insert into Fetuses (OrgID, FetusID, PregnancyID, FetusIDWithinMother)
           select 'ORG1', dbo.NextKey('Fetuses', 'FetusID'), PregnancyID, 1 from p returning FetusID, PregnancyID),
     i as (insert into Infants (OrgID, PatientID, MedicalRecordNumber, MotherID, PregnancyID, FetusID)
           select 'ORG1', dbo.NextKey('Infants', 'PatientID'), 'MRN-%1', p.MotherID, p.PregnancyID, f.FetusID
           from p, f returning PatientID),
     l as (insert into InfantLiveBirths (OrgID, PatientID, BirthDate) select 'ORG1', PatientID, '2026-11-03' from i
           returning 1),
     b as (insert into InfantDataForStandAloneBilling (OrgID, PatientID) select 'ORG1', PatientID from i returning 1)
select count(*) from i, l, b, pc, ps, pd, dbo.HoldInfantIdentifier('ORG1', 'MedicalRecordNumber', 'MRN-%1'))sql";

// Another pregnancy of a stored mother (%1).
constexpr const char* kPregnancy = R"sql(
with p as (insert into Pregnancies (OrgID, PregnancyID, MotherID)
           values ('ORG1', dbo.NextKey('Pregnancies', 'PregnancyID'), %1) returning PregnancyID),
     pc as (insert into PregnancyComments (OrgID, PregnancyID) select 'ORG1', PregnancyID from p returning 1),
     ps as (insert into PregnancyDeliveryStatistics (OrgID, PregnancyID) select 'ORG1', PregnancyID from p
            returning 1),
     pd as (insert into PregnancyMotherDemog (OrgID, PregnancyID) select 'ORG1', PregnancyID from p returning 1)
select count(*) from p, pc, ps, pd)sql";

// A role of the id typed for it (%1), with a feature's level, as it is made.
constexpr const char* kRole = R"sql(
with r as (insert into UserRoleDefinitions (RoleID, RoleName, DefaultAccessLevel) values (%1, 'Role %1', 1)
           returning RoleID),
     d as (insert into UserRoleDetails (RoleID, Feature, AccessLevel) select RoleID, 'Labs', 2 from r returning 1)
select count(*) from r, d)sql";

enum class Made { ByTheTool, Upgraded };

class KeysOfOneUnitTest : public DbTest, public ::testing::WithParamInterface<Made> {
protected:
    void SetUp() override {
        DbTest::SetUp();
        databaseByTheTool();
        FakeInterop::install();
        installFakeSettings();
        gOrgID = QStringLiteral("ORG1");
        gUserID = QStringLiteral("nurse");
        savedSteps = MergeStepRegistry();
        MergeStepRegistry().clear();
        RegisterMergeStepsOfThisVersion();
        RegisterHistoryAndNursingMergeSteps();
        RegisterMergeStaySteps();
        execute(QStringLiteral("insert into Departments (OrgID, DepartmentID, DeptName) values ('ORG1', 'N', 'NICU')"));
        for (const int infant : {1000, 1001, 1002, 1003, 1004}) storeInfant(infant);
    }
    void TearDown() override {
        setCommitGate(cn(), {});
        CloseMergeReportConnection();
        MergeStepRegistry() = savedSteps;
        MergeSourcePatientID = MergeTargetPatientID = 0;
        CurrentMergeHistoryID = 0;
        DbTest::TearDown();
        Connection admin;
        admin.Open(serverParams(QStringLiteral("postgres")));
        for (const QString& role : {mOwner, mReader}) admin.exec(QStringLiteral("DROP ROLE IF EXISTS ") + role);
    }

    // The test's database goes; tavrel-admin makes a new one in its place,
    // or upgrades one of an older build's steps (up to 0141, with rows each
    // written under a key of its own), and the program works on it.
    void databaseByTheTool() {
        DE1().CNN1.Close();
        mOwner = mDatabase + QStringLiteral("_owner");
        mReader = mDatabase + QStringLiteral("_reader");
        Connection admin;
        admin.Open(serverParams(QStringLiteral("postgres")));
        admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(mDatabase));
        QStringList arguments{QStringLiteral("upgrade"), QStringLiteral("--dbname"), mDatabase};
        if (GetParam() == Made::Upgraded) {
            admin.exec(QStringLiteral("CREATE DATABASE ") + mDatabase);
            Connection older;
            older.Open(serverParams(mDatabase));
            applyStepsUpTo(older, 141);
            storeInfant(older, 900);
            older.exec(QStringLiteral("insert into UserRoleDefinitions (RoleID, RoleName) values (3, 'Nurse')"));
        } else {
            arguments << QStringLiteral("--create-database") << QStringLiteral("--owner") << mOwner
                      << QStringLiteral("--reader") << mReader;
        }
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGDATABASE"), mDatabase);
        tool.setProcessEnvironment(env);
        tool.start(adminTool(), arguments);
        ASSERT_TRUE(tool.waitForFinished(120000));
        ASSERT_EQ(tool.exitCode(), 0) << (tool.readAllStandardOutput() + tool.readAllStandardError()).toStdString();
        DE1().CNN1.Open(serverParams(mDatabase));
    }

    // An infant of its own mother, pregnancy and fetus (one id for all).
    void storeInfant(int id) { storeInfant(cn(), id); }
    static void storeInfant(Connection& db, int id) {
        db.exec(QStringLiteral(
                    "insert into Mothers (OrgID, MotherID) values ('ORG1', $1); "
                    "insert into Pregnancies (OrgID, PregnancyID, MotherID) values ('ORG1', $1, $1); "
                    "insert into PregnancyDeliveryStatistics (OrgID, PregnancyID) values ('ORG1', $1); "
                    "insert into PregnancyMotherDemog (OrgID, PregnancyID) values ('ORG1', $1); "
                    "insert into Fetuses (OrgID, FetusID, PregnancyID, FetusIDWithinMother) values ('ORG1', $1, $1, 1); "
                    "insert into Infants (OrgID, PatientID, FirstName, LastName, MotherID, PregnancyID, FetusID) "
                    "values ('ORG1', $1, 'Ann', 'Baker', $1, $1, $1); "
                    "insert into InfantLiveBirths (OrgID, PatientID, BirthDate) values ('ORG1', $1, '2026-11-02')")
                    .replace(QStringLiteral("$1"), QString::number(id)));
    }
    // A stay of the infant under its own id.
    void admitWithStay(int id) {
        execute(QStringLiteral("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime) values "
                               "('ORG1', $1, $1, '2026-11-02', '1899-12-30 09:00')"),
                {id});
        execute(QStringLiteral("insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, "
                               "DepartmentID, DateStarted, TimeStarted) values ('ORG1', $1, $1, $1, 'N', "
                               "'2026-11-02', '1899-12-30 09:00')"),
                {id});
    }

    // The second workstation's save, in its own transaction: what went wrong, or nothing.
    QString secondSaves(const QString& sql) {
        auto second = otherWorkstation();
        try {
            second->BeginTrans();
            second->exec(sql);
            second->CommitTrans();
        } catch (const RuntimeError& e) {
            return e.description();
        }
        return {};
    }
    long count(const QString& sql) { return scalar(sql).toLongLong(); }

    std::map<QString, MergeStep> savedSteps;
    QString mOwner;
    QString mReader;
};

TEST_P(KeysOfOneUnitTest, TheSecondSaveFinishesWhileTheFirstIsOpen) {
    const struct {
        const char* what;
        const char* save;
        int first;
        int second;
        const char* stored;
    } cases[] = {
        {"two admissions", kAdmission, 1001, 1002,
         "select count(*) from InfantOpenStays o join InfantAdmits a using (OrgID, AdmitID) "
         "where a.PatientID in (1001, 1002)"},
        {"two new infants", kNewInfant, 1, 2,
         "select count(*) from Infants where MedicalRecordNumber in ('MRN-1', 'MRN-2')"},
        {"two pregnancies", kPregnancy, 1003, 1004,
         "select count(*) from Pregnancies where MotherID in (1003, 1004) and PregnancyID > 1004"},
        {"two roles", kRole, 41, 42, "select count(*) from UserRoleDetails where RoleID in (41, 42)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString save = QString::fromLatin1(c.save);
        auto first = otherWorkstation();
        first->BeginTrans();
        first->exec(save.arg(c.first));
        EXPECT_EQ(secondSaves(save.arg(c.second)), QString()) << "the second waited for the first";
        first->CommitTrans();
        EXPECT_EQ(count(QString::fromLatin1(c.stored)), 2);
    }
}

// A merge that makes the source's open stay the target's holds both infants
// to its commit; an admission of a third infant meanwhile waits for nothing.
TEST_P(KeysOfOneUnitTest, AnAdmissionBesideAMergeFinishesWhileTheMergeIsOpen) {
    admitWithStay(1000);
    execute(QStringLiteral("insert into MergeHistory (MergeHistoryID, OrgID, SourcePatientID, TargetPatientID) "
                           "values (dbo.NextKey('MergeHistory', 'MergeHistoryID'), 'ORG1', 1000, 1001)"));
    QString admitted = QStringLiteral("(not tried)");
    setCommitGate(cn(), [&] {
        if (!cn().inTransaction() || admitted != QLatin1String("(not tried)")) return;
        admitted = secondSaves(QString::fromLatin1(kAdmission).arg(1002));
    });
    MergeSourcePatientID = 1000;
    MergeTargetPatientID = 1001;
    CurrentMergeHistoryID = scalar(QStringLiteral("select max(MergeHistoryID) from MergeHistory")).toInt();
    OpenMergeReportConnection(true);
    MergeRunDateTime = makeDateTime(QDate(2026, 12, 1), QTime(9, 30));
    MergeContext ctx;
    ProcessMerge(ctx, QStringLiteral("merge"));
    setCommitGate(cn(), {});
    CloseMergeReportConnection();

    EXPECT_EQ(admitted, QString()) << "the admission waited for the merge";
    EXPECT_FALSE(ctx.MergeRolledBack) << (scriptedUi().messages.empty() ? QString() : scriptedUi().messages.back().text)
                                             .toStdString();
    EXPECT_EQ(count(QStringLiteral("select count(*) from Infants where PatientID = 1000")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from InfantOpenStays o join InfantAdmits a using (OrgID, AdmitID) "
                                   "where a.PatientID in (1001, 1002)")),
              2);
}

INSTANTIATE_TEST_SUITE_P(Databases, KeysOfOneUnitTest, ::testing::Values(Made::ByTheTool, Made::Upgraded),
                         [](const auto& info) {
                             return info.param == Made::ByTheTool ? std::string("MadeByTheTool")
                                                                  : std::string("UpgradedFromAnOlderBuild");
                         });

} // namespace
} // namespace tavrel::test
